// The main window over small sample books: the journal page browsing and
// inserting, a posting just booked with the collective account open, the
// simple-posting page with its finance account, and the filter tree open.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "app/data/books/CommandWords.h"
#include "app/data/books/DataModule.h"
#include "app/data/books/SampleBooks.h"
#include "app/ui/MainWindow.h"
#include "app/ui/windows/DBForm.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/sql/VLMSQLEngine.h"
#include "platform/gui/DBCtrls.h"
#include "platform/gui/Modal.h"
#include "platform/gui/ZButton.h"
#include "platform/os/Locale.h"

void MainWindowScreens(const std::function<void(QWidget&, const char*)>& Save) {
  // Locals are destroyed in reverse order, so the main window goes first, then the books, then the
  // folder with their file, and the engine scopes last. Keep the declarations in this order.
  vlm::TVLMSQLEngineScope engine;
  vlm::TVLMHeadlessWindows windows;
  vlm::TVLMEngineWindowsScope windowsScope{windows};
  QTemporaryDir dir;
  quv::Tdbm dbm;
  quv::MakeSampleBooks(dbm, (dir.path() + QStringLiteral("/sample.quv")).toStdString());
  {
    // The guard lives only in this block, so it is gone before the postings below are made.
    const quv::TRulesOff off(dbm);
    dbm.aKonto->AppendRecord({plat::os::Variant("1020"), plat::os::Variant("1020"), plat::os::Variant(0),
                              plat::os::Variant("1"), plat::os::Variant("1")});
    dbm.aKonto->Edit();
    dbm.aKonto->FieldByName("Bezeichnung").SetAsString("Postkonto");
    dbm.aKonto->Post();
  }
  dbm.aKto1->Refresh();
  quv::PostRandomEntries(dbm, 30, 7);
  const double day = plat::os::EncodeDate(2024, 5, 15);
  // Account 1020 stands once on each side, with 50 and with 30, so its page has postings of both
  // kinds to show.
  quv::PostEntry(dbm, day, "1020", quv::kKtoRevenue, 50, "Verkauf");
  quv::PostEntry(dbm, day, quv::kKtoExpense, "1020", 30, "Papier");

  quv::TKaduMain w;
  w.resize(900, 640);
  w.show();
  QApplication::processEvents();
  Save(w, "main_journal_browse");
  w.btNew->Click();
  QApplication::processEvents();
  Save(w, "main_journal_insert");
  // Ends the insert that was opened for the picture, before the next one begins.
  w.btCancel->Click();
  // A posting to the collective account, booked: "gebucht" and the panel.
  w.btNew->Click();
  plat::db::TDataSet& jou = *dbm.aJournal;
  jou.FieldByName("SKto").SetAsString(quv::kKtoBank);
  jou.FieldByName("HKto").SetAsString("*");
  jou.FieldByName("Betrag").SetAsCurrency(12.50);
  jou.FieldByName("Text").SetAsString("offen");
  // The fields are filled through the dataset; the text box is set as well, so that both hold the
  // same text when the posting is booked.
  w.eText->setEditText(QStringLiteral("offen"));
  w.btBuchOk->Click();
  w.btCancel->Click();
  // Shown by hand after the cancel, so that the label is in the picture.
  w.lBuch->show();
  QApplication::processEvents();
  Save(w, "main_journal_gebucht_sammel");

  w.tJou->expandAll();
  w.tJou->setCurrentItem(w.NodeAt(17));
  w.tJouClick(17);
  QApplication::processEvents();
  Save(w, "main_filter_tree");
  // Goes back to node 0, so that the choice of node 17 does not carry over into the pages that
  // follow.
  w.tJouClick(0);

  w.TabChange(w.TabBuch);
  // The script has to be ready before the click, because the click opens a modal form and returns
  // only once that is closed. The step moves the account table to 1020 and presses OK in the form.
  plat::gui::TModalScript script;
  script.Then([&](QDialog& form) {
    dbm.aKonto->Locate("KtoNr", plat::os::Variant("1020"), 0);
    static_cast<quv::TDBForm&>(form).btOk->click();
  });
  w.btFinanzkt->Click();
  quv::DBAct(dbm.aJournal.get(), "first");
  QApplication::processEvents();
  Save(w, "main_simple_finance");
  w.hide();
}
