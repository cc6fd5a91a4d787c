// Renders every window of the program to a PNG file, so that anyone can look
// at them: quv_screens <folder>. Run under the offscreen platform
// (scripts/screens.sh). Each modal form is shown through the modal seam and
// photographed as the user would first see it.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QEnterEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QMenu>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <cstdio>
#include <functional>
#include <string>

#include "app/data/books/DataModule.h"
#include "app/data/books/SampleBooks.h"
#include "app/data/books/RecordHelpers.h"
#include "app/data/services/Pictures.h"
#include "app/data/books/YearEnd.h"
#include "app/data/services/Folders.h"
#include "app/reports/datatool/TdbTool.h"
#include "app/ui/DBFrame.h"
#include "app/ui/DBNavi.h"
#include "app/ui/windows/DBForm.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/sql/VLMSQLEngine.h"
#include "app/ui/windows/AboutBox.h"
#include "app/ui/windows/CalendarDialog.h"
#include "app/ui/windows/FileCopyDialog.h"
#include "app/ui/windows/FormFont.h"
#include "app/ui/windows/FolderDialog.h"
#include "app/ui/windows/KaduBuch.h"
#include "app/ui/windows/NewYearDialog.h"
#include "app/ui/windows/PasswordDialog.h"
#include "app/ui/windows/RtfForm.h"
#include "app/ui/windows/SkinDialog.h"
#include "app/ui/windows/VarForm.h"
#include "engine/components/VLMMain.h"
#include "engine/sql/VLMSQLEngine.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/DBRichEdit.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/Modal.h"
#include "platform/gui/base/Application.h"
#include "platform/gui/base/QtColors.h"
#include "platform/gui/ZButton.h"
#include "platform/gui/ZPanel.h"

using namespace plat::gui;

// The main window's pages (MainWindowScreens.cpp).
void MainWindowScreens(const std::function<void(QWidget&, const char*)>& Save);
// The splash and the main window as the program starts (StartScreens.cpp).
void StartScreens(const std::function<void(QWidget&, const char*)>& Save);

namespace {

// Set once in main before the first picture is taken. It is absolute, so a later change of the
// working directory would not move the output.
QString Folder;
int Written = 0;

void Save(QWidget& w, const char* name) {
  const QString file = Folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
  // grab paints the widget into a pixmap, so nothing has to be visible on a real screen. A picture
  // that cannot be written ends the program with code 1, so a script that calls it notices.
  if (!w.grab().save(file)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    std::exit(1);
  }
  std::printf("%s\n", qPrintable(file));
  ++Written;
}

// Shows a form through the modal seam, photographs it, closes it.
void Modal(const char* name, const std::function<void()>& show, const std::function<void(QDialog&)>& prepare = {}) {
  // The step is queued before show is called, because show blocks until the form is closed.
  // prepare runs ahead of the event processing, so that what it changes is painted before the
  // picture is taken. The captured references stay valid, as the form is done when show returns.
  TModalScript script;
  script.Then([&](QDialog& form) {
    if (prepare) prepare(form);
    QApplication::processEvents();
    Save(form, name);
  });
  show();
}

// Small pictures for the bar, drawn in code: a triangle, a plus, a cross.
TImageList Pictures() {
  // The order of the calls below fixes the indexes: 0 is the triangle, 1 the plus and 2 the cross.
  // TBar picks its images by these numbers.
  TImageList list(16, 16);
  auto picture = [&](const std::function<void(QPainter&)>& draw) {
    QImage img(16, 16, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before anything is drawn.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // The painter has to let go of the image before the list gets it.
    p.end();
    list.Add(img);
  };
  picture([](QPainter& p) {
    QPainterPath path;
    path.moveTo(4, 2);
    path.lineTo(13, 8);
    path.lineTo(4, 14);
    path.closeSubpath();
    p.fillPath(path, QColor(0x1F, 0x6F, 0x2F));
  });
  picture([](QPainter& p) {
    p.fillRect(7, 2, 3, 12, QColor(0x1F, 0x4E, 0x8C));
    p.fillRect(2, 7, 12, 3, QColor(0x1F, 0x4E, 0x8C));
  });
  picture([](QPainter& p) {
    p.setPen(QPen(QColor(0xB0, 0x20, 0x20), 3));
    p.drawLine(3, 3, 13, 13);
    p.drawLine(13, 3, 3, 13);
  });
  return list;
}

// A bar as the program's windows carry it: a gradient panel of painted
// buttons in the window colour.
struct TBar {
  // The panel is given the address of the picture list, so the list has to outlive the bar, as it
  // does in Bars. The panel and the buttons are children of window and are deleted with it; the
  // vector only points to them.
  explicit TBar(TImageList& pictures) {
    QPalette p = window.palette();
    p.setColor(QPalette::Window, ToQColor(15780518));
    window.setPalette(p);
    // Without this the window would not fill its background with the palette colour set above.
    window.setAutoFillBackground(true);
    window.setFont(quv::FormFont());
    window.resize(520, 40);
    panel = new TZPanel(&window);
    panel->setGeometry(0, 0, 520, 30);
    panel->SetBorder(false);
    panel->SetColor1(clBtnFace);
    panel->SetGradient(TZPanel::grBottomToTop);
    panel->SetImages(&pictures);
    const char* captions[] = {"Neu", "Speichern", "Löschen", "Buchen", "Suchen", "Abbrechen"};
    TZButton* previous = nullptr;
    for (int i = 0; i < 6; ++i) {
      auto* b = new TZButton(panel);
      b->setGeometry(1, 1, 75, 28);
      b->SetCaption(captions[i]);
      b->SetGradient(TZButton::zgBottomToTop);
      b->SetPenWidth(0);
      b->SetAutoWidth(true);
      // Six buttons share three pictures: i % 3 gives 0, 1, 2, 0, 1, 2.
      b->SetImageIndex(i % 3);
      // All buttons start with the same geometry, so each one after the first is tied to its
      // predecessor. The caption and the automatic width are set before that.
      if (previous) b->Clip(*previous, "r", 1);
      buttons.push_back(b);
      previous = b;
    }
    window.setFocusPolicy(Qt::StrongFocus);
    window.show();
    QApplication::processEvents();
    window.setFocus();  // no painted button has the focus
    // Showing the window may leave a button in its hovered look, depending on where the pointer
    // stands. A Leave event to each button takes that away, so all bars start alike.
    QEvent leave(QEvent::Leave);
    for (TZButton* b : buttons) QApplication::sendEvent(b, &leave);
  }
  QWidget window;
  TZPanel* panel;
  std::vector<TZButton*> buttons;
};

void Bars() {
  // Declared outside the loop, since each bar refers to this list.
  TImageList pictures = Pictures();
  struct Look {
    const char* Name;
    std::function<void(TZButton&)> Set;
  } looks[] = {
      {"bar_normal", [](TZButton&) {}},
      {"bar_hovered",
       [](TZButton& b) {
         // No real pointer moves here, so the event is made by hand for a point 3 pixels inside
         // the button and sent straight to it.
         QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), b.mapToGlobal(QPointF(3, 3)));
         QApplication::sendEvent(&b, &enter);
       }},
      {"bar_pressed", [](TZButton& b) { QTest::mousePress(&b, Qt::LeftButton); }},
      {"bar_focused",
       [](TZButton& b) {
         // Switched on before the focus arrives, which is given with the reason that the Tab key
         // would have.
         b.SetOnFocusedShow(true);
         b.setFocus(Qt::TabFocusReason);
       }},
      {"bar_default", [](TZButton& b) { b.SetDefault(true); }},
      {"bar_disabled", [](TZButton& b) { b.setEnabled(false); }},
  };
  for (const Look& look : looks) {
    // Each look gets a new bar. A press without a release, for one, leaves its button down, and
    // that must not show in the next picture.
    TBar bar(pictures);
    // A widget gets the keyboard focus only in the active window, so the bar is activated first.
    // The focus then goes to the window itself, and no button has it until the look asks for it.
    bar.window.activateWindow();
    QApplication::setActiveWindow(&bar.window);
    QApplication::processEvents();
    bar.window.setFocus();
    // The look is given to the second button; the others stay normal.
    look.Set(*bar.buttons[1]);
    QApplication::processEvents();
    Save(bar.window, look.Name);
  }
}

void Windows() {
  quv::TPasswort passwort;
  passwort.ConvertId = 1;
  Modal("password_ask", [&] { passwort.exec("3082417", "Anna"); });
  Modal("password_new", [&] {
    // execNew works on the caller's variable. This picture and the next differ in whether that
    // variable was given a value before the call.
    std::string stored;
    passwort.execNew(stored);
  }, [](QDialog& f) { QTest::keyClicks(static_cast<quv::TPasswort&>(f).pw1, "Ab3x"); });
  Modal("password_change", [&] {
    std::string stored = "3082417";
    passwort.execNew(stored);
  });

  quv::TSkin skin;
  // The dialog is handed the default colour before it is shown.
  skin.Ini(quv::DefaultFormColor);
  Modal("skin", [&] { skin.exec(); });

  quv::TPathForm path;
  Modal("folder", [&] {
    std::string folder = "/home/anna/QUV2-portabel/";
    path.exec("Ziel für Portable wählen", folder);
  });

  quv::TDateiDlg copy;
  // One dialog serves both pictures; the word in the first argument, "kop" or "rest", tells them
  // apart.
  Modal("file_copy", [&] { copy.exec("kop", "/home/anna/Dokumente/QUV2/Firma 2024.quv"); });
  Modal("file_restore", [&] { copy.exec("rest", "/home/anna/Dokumente/QUV2/Firma 2024.quv"); });

  quv::TdbKalForm calendar;
  Modal("calendar", [&] { calendar.exec(plat::os::EncodeDate(2024, 3, 15)); });

  quv::TAboutBox about;
  Modal("about", [&] { about.exec(); });

  // The note editor on a client's header of two fonts, sizes, colours,
  // alignments, an indent and bullets; the caret on line 3, column 5.
  plat::db::TClientDataSet client;
  // A dataset in memory with a single memo field is enough for the editor, so no books file is
  // needed here. The field has to be defined before the dataset is created.
  client.FieldDefs().Add("KopfZeile", plat::db::ftFmtMemo);
  client.CreateDataSet();
  client.AppendRecord({plat::os::Variant::FromBytes(
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil Times New Roman;}}"
      "{\\colortbl ;\\red31\\green78\\blue140;\\red128\\green128\\blue128;}"
      "\\pard\\qc\\f1\\fs36\\b\\cf1 Gemeinde Musterdorf\\par"
      "\\pard\\qc\\f0\\fs20\\b0\\i\\cf2 K\\'e4mmerei \\endash  Haushalt 2024\\par"
      "\\pard\\li400\\i0\\cf0 Rathausplatz 1, 12345 Musterdorf\\par"
      "\\pard{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'b7}}\\fi-300\\li700 Telefon 01234 5678\\par"
      "{\\pntext\\'b7\\tab}\\ul kaemmerei@musterdorf.example\\ulnone\\par"
      "\\pard\\qr\\fs16 Stand: M\\'e4rz 2024}")});
  client.First();
  // A title that is already set is kept.
  if (Application().Title.empty()) Application().Title = "QUV2";
  quv::TDBRtfForm notes;
  Modal("rtf_editor", [&] { notes.exec(&client, "KopfZeile"); }, [](QDialog& f) {
    auto& form = static_cast<quv::TDBRtfForm&>(f);
    // Blocks count from 0, so number 2 is the third line, the one with the street. Four characters
    // on from its start the caret stands in column 5.
    QTextCursor c(form.Editor->document()->findBlockByNumber(2));
    c.setPosition(c.position() + 4);
    form.Editor->setTextCursor(c);
  });
}

// The year-end dialog over sample books in its four states: a normal year,
// an empty journal, a balance sheet that does not balance, and year files
// whose next year exists already.
void NewYear() {
  vlm::TVLMEngineScope engine;
  vlm::TVLMSQLEngineScope sql;
  QTemporaryDir dir;
  // The slash at the end lets the file names below simply be appended.
  const std::string folder = dir.path().toStdString() + "/";
  quv::Tdbm dbm;
  quv::TNeuForm form;
  // Each call makes a new service over the books as they are at that moment, while the form is
  // used again. The four pictures therefore depend on the order of the steps below.
  auto show = [&](const char* name) {
    quv::TYearEnd service(dbm);
    TModalScript script;
    script.Then([&](QDialog& f) {
      QApplication::processEvents();
      Save(f, name);
    });
    form.exec(service);
  };
  quv::MakeSampleBooks(dbm, folder + "buch.quv");
  show("new_year_empty_journal");
  // The two postings mirror each other through the bank account, 238.00 out and 238.00 in. This is
  // the normal year; the random postings that follow bring up the balance warning.
  quv::PostEntry(dbm, plat::os::EncodeDate(2024, 3, 1), quv::kKtoExpense, quv::kKtoBank, 238.00, "Material", "V19");
  quv::PostEntry(dbm, plat::os::EncodeDate(2024, 3, 1), quv::kKtoBank, quv::kKtoRevenue, 238.00, "Verkauf", "U19");
  show("new_year");
  quv::PostRandomEntries(dbm, 200, 2024);
  show("new_year_balance_warning");
  // The same data module moves on to a second file. Its name carries the year, so the file for the
  // next year has a name that can be looked for.
  quv::MakeSampleBooks(dbm, folder + "gem_2024.quv");
  quv::PostRandomEntries(dbm, 50, 2025);
  QFile next(QString::fromStdString(folder + "gem_2025.quv"));
  // Opening for writing and closing again leaves an empty file, which is enough, since it only has
  // to exist.
  next.open(QIODevice::WriteOnly);
  next.close();
  show("new_year_next_exists");
  // Closed by hand while the engine scopes and the folder with the file are still there.
  dbm.VlmDatabase1->Close();
}

// The data tool's pages over the lists' sample books (dir is their folder):
// the accounts, a journal row with a picture and one with a PDF attached,
// the client's notes.
void DataTool(quv::Tdbm& dbm, const QTemporaryDir& dir) {
  const std::string jpg = (dir.path() + QStringLiteral("/beleg.jpg")).toStdString();
  QImage receipt(220, 140, QImage::Format_RGB32);
  receipt.fill(QColor(250, 248, 240));
  {
    // The inner block ends the painter before the image is encoded below.
    QPainter p(&receipt);
    p.setPen(QColor(31, 78, 140));
    p.drawRect(4, 4, 211, 131);
    p.drawText(QRect(4, 10, 211, 30), Qt::AlignCenter, QStringLiteral("Quittung Nr. 17"));
    p.drawText(QRect(16, 60, 190, 60), Qt::AlignLeft, QStringLiteral("Büromaterial\n238,00 EUR"));
  }
  plat::gui::TPicture picture;
  // The picture gets the image twice, as encoded BMP bytes and as the decoded pixels, and is then
  // saved as a JPEG of quality 90.
  picture.Assign(plat::gui::TGraphicKind::Bitmap, plat::gui::EncodeImage(receipt, "BMP"), receipt);
  quv::SaveJpeg(picture, jpg, 90);
  const std::string pdf = (dir.path() + QStringLiteral("/rechnung.pdf")).toStdString();
  QFile pdfFile(QString::fromStdString(pdf));
  pdfFile.open(QIODevice::WriteOnly);
  // Only the header line is that of a PDF: 9 bytes, followed by 1225 blanks, 1234 in all. It
  // serves as an attachment and could not be displayed.
  pdfFile.write(QByteArray("%PDF-1.4\n") + QByteArray(1225, ' '));
  pdfFile.close();
  vlm::TVLMTable& jou = *dbm.aJournal;
  {
    // Switched off while attachments are added to rows that are already posted; the guard ends
    // with the block.
    const quv::TRulesOff rulesOff(dbm);
    jou.First();
    jou.Edit();
    quv::DBFileToBlob(&jou, "Data", jpg);
    jou.FieldByName("DataName").SetAsString("beleg.jpg");
    jou.Post();
    // The first row must be posted before the move. The pictures of the two attachments below rely
    // on this order: the JPEG on the first row, the PDF on the second.
    jou.Next();
    jou.Edit();
    quv::DBFileToBlob(&jou, "Data", pdf);
    jou.FieldByName("DataName").SetAsString("rechnung.pdf");
    jou.Post();
  }
  vlm::TVLMTable& man = *dbm.aMan;
  man.First();
  man.Edit();
  man.FieldByName("Notiz").SetAsString("Kassenprüfung am 12. März.\r\nBelege der Handkasse liegen im Ordner 3.");
  man.Post();

  quv::TdbTool tool;
  // A plain pointer for the calls below; dbm keeps the ownership and outlives this function.
  vlm::TVLMTable* kto = dbm.aKonto.get();
  // The lambdas here ignore the dialog they are handed, because the controls can be reached
  // through tool itself.
  Modal("datatool_search", [&] { tool.Search(kto, "", "Bezeichnung"); },
        [&](QDialog&) { QTest::keyClicks(tool.eSuch, QStringLiteral("Bank")); });
  Modal("datatool_search_filter", [&] { tool.SearchFilter(kto, "", "Kat"); },
        [&](QDialog&) { tool.Pages->setCurrentWidget(tool.tsFieldFilter); });
  Modal("datatool_filter", [&] { tool.Filter(kto, "", false); }, [&](QDialog&) {
    // Fills two conditions joined by "and": Kat is 1, and Bezeichnung fits Bank*.
    tool.edFeld[0]->setCurrentText(QStringLiteral("Kat"));
    tool.edWert[0]->setEditText(QStringLiteral("1"));
    tool.edAnd[0]->setCurrentText(QStringLiteral("and"));
    tool.edFeld[1]->setCurrentText(QStringLiteral("Bezeichnung"));
    tool.edWert[1]->setEditText(QStringLiteral("Bank*"));
  });
  Modal("datatool_sort", [&] { tool.Sort(kto, "", 3); },
        [&](QDialog&) { tool.eSort[0]->setCurrentText(QStringLiteral("KtoNr")); });
  Modal("datatool_set_values", [&] { tool.setValue(kto, ""); });
  Modal("datatool_change_values", [&] { tool.chgValue(kto, ""); });
  Modal("datatool_memo", [&] { tool.Memo(&man, "Notiz", false); });
  // Back to the row with the JPEG; the Next further down leads to the one with the PDF.
  jou.First();
  Modal("datatool_image", [&] { tool.Image(&jou, "Data", "beleg.jpg"); });
  jou.Next();
  Modal("datatool_blob", [&] { tool.Blob(&jou, "Data", "rechnung.pdf"); });
  kto->First();
  Modal("datatool_document", [&] { tool.Dok(kto, "l", "KtoNr,Kat,Art,Bezeichnung"); });
  std::string fields = "KtoNr,Kat,Art,Bezeichnung,Betre";
  // The list passed in names five fields. Item 4, counted from 0, is the fifth entry and is
  // unchecked, so the picture shows both states.
  Modal("datatool_fields", [&] { tool.selField(fields); },
        [&](QDialog&) { tool.ListField->item(4)->setCheckState(Qt::Unchecked); });
  Modal("datatool_mapping", [&] { tool.selFields("KtoNr;Bezeichnung;Bemerkung", kto, "KtoNr,Kat,Art,Bezeichnung"); });
}

// The lists over a small sample books file (the sample the tests start
// from, with 40 postings): the journal frame in the rights of the journal
// page and read-only, zebra on and off, its tool menu, and the
// browse-and-pick window picking an account and browsing the accounts.
void Lists() {
  // The scopes and the folder come before the books, so the books are closed while the engine and
  // their file still exist.
  vlm::TVLMSQLEngineScope engine;
  vlm::TVLMHeadlessWindows windows;
  vlm::TVLMEngineWindowsScope windowsScope{windows};
  QTemporaryDir dir;
  quv::Tdbm dbm;
  quv::MakeSampleBooks(dbm, (dir.path() + QStringLiteral("/sample.quv")).toStdString());
  quv::PostRandomEntries(dbm, 40, 7);
  dbm.aJournal->First();

  quv::TDBFrame frame;
  frame.setObjectName(QStringLiteral("fJournal"));
  frame.resize(760, 360);
  frame.SetQFilter("Text");
  frame.exec(dbm.aJournal.get(), "Ref,Datum,Beleg,SKto,HKto,Betrag,MwSt,Text");
  frame.GridMut(false);
  frame.Navi().SetAct("w+,Upd");
  frame.show();
  // The stripe colour is not part of the frame but a setting outside it. After each change onShow
  // is therefore called by hand, so that the frame takes it up.
  quv::SetZebraColor(quv::ZebraOn());
  frame.onShow();
  QApplication::processEvents();
  Save(frame, "journal_w+Upd_zebra");
  // An invalid colour stands for no stripes.
  quv::SetZebraColor(QColor());
  frame.onShow();
  Save(frame, "journal_w+Upd_plain");
  QMenu& tool = *frame.Navi().ToolMenu();
  // popup returns at once, while exec would wait for a choice, so the open menu can be
  // photographed from here.
  tool.popup(frame.mapToGlobal(QPoint(0, frame.Navi().height())));
  QApplication::processEvents();
  Save(tool, "journal_tool_menu");
  tool.hide();
  frame.Navi().SetAct("r");
  quv::SetZebraColor(quv::ZebraOn());
  frame.onShow();
  Save(frame, "journal_r");
  frame.hide();

  quv::TDBForm form;
  // Set before wahl, so that only accounts of kind 1 are offered.
  form.Filter = "Art='1'";
  Modal("pick_account", [&] {
    form.wahl("Konto wählen", dbm.aKonto.get(), "\"1000\"", true, "KtoNr,Synonym,Kat,Art,Bezeichnung,Betre");
  });
  // The pick above worked with a filter on the same table. It is switched off here, or the browse
  // window would list only part of the accounts.
  dbm.aKonto->SetFiltered(false);
  // Called directly and not through Modal, because this exec returns while the window stays open.
  form.exec("Konten", dbm.aKonto.get(), false, "KtoNr,Bezeichnung,Kat,Art");
  QApplication::processEvents();
  Save(form, "browse_accounts");
  form.close();
  // The colour would otherwise stay in force for the windows still to come.
  quv::SetZebraColor(QColor());
  DataTool(dbm, dir);
}

// Every page of the multi-page dialog over the sample books, and the
// pending-postings window with a row the posting rules refused.
void DialogPages() {
  vlm::TVLMSQLEngineScope engine;
  vlm::TVLMHeadlessWindows windows;
  vlm::TVLMEngineWindowsScope windowsScope{windows};
  QTemporaryDir dir;
  quv::Tdbm dbm;
  quv::MakeSampleBooks(dbm, (dir.path() + QStringLiteral("/sample.quv")).toStdString());
  quv::PostRandomEntries(dbm, 12, 3);
  // Three templates in two groups, "Miete" twice and "Strom" once, so the pages have both a group
  // of several and a group of one.
  for (const char* group : {"Miete", "Miete", "Strom"}) {
    dbm.aVorlage->Append();
    dbm.aVorlage->FieldByName("Gruppe").SetAsString(group);
    dbm.aVorlage->FieldByName("SKto").SetAsString(quv::kKtoExpense);
    dbm.aVorlage->FieldByName("HKto").SetAsString(quv::kKtoBank);
    dbm.aVorlage->FieldByName("Betrag").SetAsFloat(100);
    dbm.aVorlage->FieldByName("Text").SetAsString(group);
    dbm.aVorlage->Post();
  }
  dbm.aJournal->First();
  quv::TVarForm form(dbm);
  // The dates come from the books themselves and are set before any page is opened.
  form.DatStart = dbm.aMan->FieldByName("Datum").AsDateTime();
  form.DatLast = dbm.getDatLast();
  // word is what exec is given to choose the page, name is the picture's file name, and prepare is
  // left empty where the page needs no input.
  const struct {
    const char* word;
    const char* name;
    std::function<void(quv::TVarForm&)> prepare;
  } pages[] = {
      {"neu", "varform_neu", {}},
      {"vgrop", "varform_vgrop", {}},
      {"vkto", "varform_vkto",
       [](quv::TVarForm& f) {
         // Setting the row only selects the account, so the click handler is called by hand. The
         // function text follows last, so the click cannot overwrite it.
         f.KtoPlan->setCurrentRow(1);
         f.btKtoPlanClick();
         f.edFunk->setText(QStringLiteral("011"));
       }},
      {"opt", "varform_opt", {}},
      {"rep", "varform_rep", {}},
      {"DatSel", "varform_datsel", {}},
      {"KtoSel", "varform_ktosel", {}},
      {"def", "varform_def", [](quv::TVarForm& f) { f.edDefField->setCurrentIndex(1); }},
      {"FnkKto", "varform_fnkkto", {}},
  };
  for (const auto& p : pages)
    Modal(p.name, [&] { form.exec(p.word); },
          [&](QDialog& d) {
            // Calling an empty std::function throws, hence the test.
            if (p.prepare) p.prepare(static_cast<quv::TVarForm&>(d));
          });

  quv::TKaduBuch buch;
  buch.aJournal = dbm.aJournal.get();
  // The file name has to be known before the database is opened.
  buch.Ini((dir.path() + QStringLiteral("/pendent.quvp")).toStdString());
  buch.OpenDb({}, true);
  // The second row names account 9999, which the sample books lack, so booking it is refused. The
  // rows around it are ordinary ones.
  const struct {
    const char* s;
    const char* h;
    double betrag;
    const char* text;
  } rows[] = {{quv::kKtoExpense, quv::kKtoBank, 120.0, "Büromaterial"},
              {"9999", quv::kKtoBank, 80.0, "Konto fehlt"},
              {quv::kKtoBank, quv::kKtoRevenue, 300.0, "Gebühren"}};
  for (const auto& r : rows) {
    buch.qBuch->Append();
    // Date values count days, so the rows are dated 40 days after the date in the client's record.
    buch.qBuch->FieldByName("Datum").SetAsDateTime(dbm.aMan->FieldByName("Datum").AsDateTime() + 40);
    buch.qBuch->FieldByName("SKto").SetAsString(r.s);
    buch.qBuch->FieldByName("HKto").SetAsString(r.h);
    buch.qBuch->FieldByName("Betrag").SetAsFloat(r.betrag);
    buch.qBuch->FieldByName("Text").SetAsString(r.text);
    buch.qBuch->Post();
  }
  // The second row is booked while the window shows, as "Buchen" does.
  Modal("pending", [&] { buch.exec(); },
        [&](QDialog&) {
          // First and then Next lead to the second row, whatever row was current. It is booked
          // only while the window is open, so the refusal is in the picture.
          buch.qBuch->First();
          buch.qBuch->Next();
          buch.mkJouBuch();
        });
}

}  // namespace

int main(int argc, char** argv) {
  // Qt needs the application object before any widget or pixmap is made.
  QApplication app(argc, argv);
  // Without an argument the pictures go to build/screens under the current directory.
  Folder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screens")).absolutePath();
  QDir().mkpath(Folder);
  quv::InitProgram(false);  // the version the about box shows
  Bars();
  Windows();
  NewYear();
  Lists();
  DialogPages();
  // Save is passed in because it is hidden in this file's unnamed namespace. Pictures taken by the
  // two functions thus land in the same folder and count in the same total.
  MainWindowScreens(Save);
  StartScreens(Save);
  std::printf("%d screens written\n", Written);
  return 0;
}
