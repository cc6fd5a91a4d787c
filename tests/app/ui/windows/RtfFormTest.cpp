// The note editor driven as a user would: typed keys, the ruler's markers
// dragged with the mouse, files opened, dropped and saved, questions
// answered through the scripted message backend.
#include "app/ui/windows/RtfForm.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QUrl>
#include <QtTest/QTest>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/ui/windows/RtfRuler.h"
#include "app/ui/windows/RtfSearch.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/DBRichEdit.h"
#include "platform/gui/Modal.h"
#include "platform/gui/base/Application.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "platform/rtf/Rtf.h"
#include "tests/platform/gui/QtFixture.h"
#include "tests/platform/os/TempDir.h"

using namespace quv;
using plat::db::TBlobField;
using plat::gui::TModalScript;
using plat::os::Variant;

namespace {

// The first paragraph is centred and bold; \fs24 counts half points, so it is 12 pt. \'df takes
// exactly two hex digits and stands for ß, so the e after it is plain text and the line reads
// "Hauptstraße 1".
const std::string kHeader =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\f0\\fs24\\b Gemeinde Musterdorf\\b0\\par"
    "\\pard Hauptstra\\'dfe 1}";

std::string ReadFile(const std::string& file) {
  // Binary mode keeps the bytes as they are, so the result can be compared with stored RTF. A file
  // that cannot be opened yields an empty string.
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& file, const std::string& bytes) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the caller goes on.
  std::ofstream(file, std::ios::binary) << bytes;
}

// The application's title before the window takes it into its caption.
struct TTitled {
  TTitled() { plat::gui::Application().Title = "QUV2"; }
  ~TTitled() { plat::gui::Application().Title.clear(); }
};

// Bases are built left to right and before the members, so the title is set by the time form is
// constructed, and it is cleared only after form is gone.
struct TRtfFormTest : TQtTest, TTitled {
  TRtfFormTest() {
    ds.FieldDefs().Add("Nr", plat::db::ftInteger);
    ds.FieldDefs().Add("KopfZeile", plat::db::ftFmtMemo);
    ds.CreateDataSet();
    ds.AppendRecord({Variant(1), Variant::FromBytes(kHeader)});
    ds.First();
    // Hooked up after the record is in place, so posts does not count the setup but just what the
    // editor or a test body posts.
    ds.BeforePost = [this](plat::db::TDataSet&) { posts++; };
  }

  // Opens the editor on the header and runs `act` in it; the window is
  // closed afterwards (Escape) unless `act` closed it.
  void Run(std::function<void(TDBRtfForm&)> act) {
    // act may be captured by reference because exec is modal: it returns after the handler has
    // run, while act still exists. Assertions on what was stored belong after Run, when closing
    // has written the field.
    TModalScript script;
    script.Then([&](QDialog& shown) { act(static_cast<TDBRtfForm&>(shown)); });
    form.exec(&ds, "KopfZeile");
  }
  // The next file dialog chooses the file.
  static plat::gui::TModalHandler Choose(const std::string& file) {
    // The file name is copied into the handler, which runs long after Choose has returned. The
    // child name belongs to Qt's own file dialog; a native one has no such child to find.
    return [file](QDialog& shown) {
      auto& d = static_cast<QFileDialog&>(shown);
      // Typed into the name box: the dialog's folder list fills later.
      d.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(file));
      shown.accept();  // the dialog's own OK: it checks the name
    };
  }
  std::string Stored() { return static_cast<TBlobField&>(ds.FieldByName("KopfZeile")).AsBytes(); }
  // Reads the stored RTF back into a document, so tests can compare the text without depending on
  // the exact markup.
  QString StoredText() {
    QTextDocument doc;
    plat::rtf::Read(Stored(), doc);
    return doc.toPlainText();
  }
  void Drop(const std::vector<std::string>& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f));
    mime.setUrls(urls);
    // The events carry a pointer to mime and do not own it, so it has to live until both have been
    // sent. Enter goes first, as in a real drag, and must be accepted before a drop makes sense.
    QDragEnterEvent enter(QPoint(50, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
  }

  // The message backend and the dataset come before form, so they are destroyed after the window
  // that works with them.
  plat::gui::TScriptedMessageUI ui;
  plat::db::TClientDataSet ds;
  TDBRtfForm form;
  TTempDir dir;
  int posts = 0;
};

TEST_F(TRtfFormTest, ShowsTheHeaderWithItsFormatAndTheUntitledCaption) {
  EXPECT_EQ(form.windowTitle(), "Unbenannt - QUV2");
  Run([](TDBRtfForm& f) {
    EXPECT_EQ(f.Editor->toPlainText(), QString::fromUtf8("Gemeinde Musterdorf\nHauptstraße 1"));
    f.Editor->moveCursor(QTextCursor::Start);
    // One step in, the caret stands behind a character of the bold, centred title, so the buttons
    // must reflect its format; \fs24 in half points shows as 12.
    f.Editor->moveCursor(QTextCursor::Right);
    EXPECT_TRUE(f.btBold->isChecked());
    EXPECT_TRUE(f.CenterAlign->isChecked());
    EXPECT_EQ(f.FontSize->text(), "12");
    // Saving to the current file is hidden while a field is being edited, and the command is back
    // once exec has returned.
    EXPECT_FALSE(f.FileSaveCmd->isVisible());
    EXPECT_EQ(f.StatusModified->text(), "");
  });
  EXPECT_TRUE(form.FileSaveCmd->isVisible());
}

// ---- Null on empty -----------------------------------------------------------------

TEST_F(TRtfFormTest, AHeaderWhoseTextIsDeletedIsStoredAsNull) {
  Run([](TDBRtfForm& f) {
    f.Editor->selectAll();
    QTest::keyClick(f.Editor, Qt::Key_Delete);
    // Return after the deletion leaves a line break, so the document is not quite empty. A header
    // without characters must still be stored as null, not as RTF of blank paragraphs.
    QTest::keyClick(f.Editor, Qt::Key_Return);
    EXPECT_EQ(f.StatusModified->text(), QString::fromUtf8("geändert"));
  });
  EXPECT_TRUE(ds.FieldByName("KopfZeile").IsNull());
  EXPECT_EQ(ds.State(), plat::db::dsBrowse);
}

TEST_F(TRtfFormTest, AnEmptyHeaderOpenedAndClosedUnchangedIsNotWritten) {
  ds.Edit();
  ds.FieldByName("KopfZeile").Clear();
  ds.Post();
  // The Post above ran BeforePost as well, so the count restarts here to cover just the opening
  // and closing of the editor.
  posts = 0;
  Run([](TDBRtfForm& f) { EXPECT_TRUE(f.Editor->toPlainText().isEmpty()); });
  EXPECT_EQ(posts, 0);
  EXPECT_TRUE(ds.FieldByName("KopfZeile").IsNull());
}

TEST_F(TRtfFormTest, TypedTextIsPostedAsRtf) {
  Run([](TDBRtfForm& f) {
    f.Editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.Editor, " b");
  });
  // Two typed characters make a single post, because the record is written when the window closes
  // and not per key.
  EXPECT_EQ(posts, 1);
  EXPECT_TRUE(plat::rtf::IsRtf(Stored()));
  EXPECT_EQ(StoredText(), QString::fromUtf8("Gemeinde Musterdorf\nHauptstraße 1 b"));
}

// ---- Size box ------------------------------------------------------------------------

TEST_F(TRtfFormTest, TheSizeBoxRefusesTextThatIsNoNumberAndSetsANumber) {
  Run([this](TDBRtfForm& f) {
    // Selects the second paragraph backwards from its end, leaving the first as the control for
    // the size check further down.
    f.Editor->moveCursor(QTextCursor::End);
    f.Editor->moveCursor(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    ASSERT_EQ(f.FontSize->text(), "12");
    f.FontSize->setFocus();
    // Drops a selection that taking the focus may have made and puts the cursor behind "12", so
    // that the key yields "12a" rather than replacing the number.
    f.FontSize->end(false);
    QTest::keyClick(f.FontSize, Qt::Key_A);
    ASSERT_FALSE(ui.Shown().empty());
    EXPECT_EQ(ui.Last().Text(), "'12a' ist kein gültiger Integerwert");
    EXPECT_EQ(f.Editor->textCursor().charFormat().fontPointSize(), 12);

    f.FontSize->selectAll();
    QTest::keyClicks(f.FontSize, "20");
    const QTextCursor sel = f.Editor->textCursor();
    ASSERT_TRUE(sel.hasSelection());
    QTextCursor inside(f.Editor->document());
    // charFormat() describes the character before the position, so start + 2 looks at the second
    // selected character. A separate cursor leaves the editor's selection alone.
    inside.setPosition(sel.selectionStart() + 2);
    EXPECT_EQ(inside.charFormat().fontPointSize(), 20);
    inside.setPosition(2);  // the first paragraph is not selected
    EXPECT_EQ(inside.charFormat().fontPointSize(), 12);
  });
  QTextDocument doc;
  plat::rtf::Read(Stored(), doc);
  // RTF gives font sizes in half points, so 20 pt must appear as \fs40.
  EXPECT_NE(plat::rtf::Write(doc).find("\\fs40"), std::string::npos);
}

TEST_F(TRtfFormTest, TheUpAndDownButtonsStepTheSizeWithinSixToFortyEight) {
  Run([](TDBRtfForm& f) {
    // The first click reaches the limit and the second must stay there: 47, 48, 48, and below 7,
    // 6, 6.
    f.FontSize->setText("47");
    QTest::mouseClick(f.FontSizeUp, Qt::LeftButton);
    QTest::mouseClick(f.FontSizeUp, Qt::LeftButton);
    EXPECT_EQ(f.FontSize->text(), "48");
    f.FontSize->setText("7");
    QTest::mouseClick(f.FontSizeDown, Qt::LeftButton);
    QTest::mouseClick(f.FontSizeDown, Qt::LeftButton);
    EXPECT_EQ(f.FontSize->text(), "6");
  });
}

// ---- Files -----------------------------------------------------------------------------

TEST_F(TRtfFormTest, OpeningAnRtfFileStoresItsExactBytes) {
  const std::string file = dir / "brief.rtf";
  const std::string bytes = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0\\i Neuer Kopf\\i0\\par}";
  WriteFile(file, bytes);
  TModalScript script;
  script.Then([&](QDialog& shown) {
    auto& f = static_cast<TDBRtfForm&>(shown);
    f.FileOpenCmd->trigger();
    // The field holds the file's bytes while the window is still open. The same check after exec
    // shows that closing does not replace them with RTF written by the editor.
    EXPECT_EQ(Stored(), bytes);
    EXPECT_TRUE(f.Editor->toPlainText().startsWith("Neuer Kopf"));
    EXPECT_EQ(f.StatusModified->text(), QString::fromUtf8("geändert"));
    EXPECT_EQ(f.windowTitle(), "brief.rtf - QUV2");
  });
  // Triggering the command opens the file dialog inside the first handler, so this answer is used
  // while that handler is still running. Both have to be queued before exec.
  script.Then(Choose(file));
  form.exec(&ds, "KopfZeile");
  EXPECT_EQ(Stored(), bytes);
  EXPECT_EQ(posts, 1);
}

TEST_F(TRtfFormTest, ADroppedTextFileBecomesRichTextOfItsLinesAndOnlyTheFirstFileCounts) {
  const std::string txt = dir / "zeilen.txt", rtf = dir / "zweite.rtf";
  WriteFile(txt, "Erste Zeile\r\nZweite Zeile\r\n");
  WriteFile(rtf, "{\\rtf1 nicht diese}");
  Run([&](TDBRtfForm&) { Drop({txt, rtf}); });
  EXPECT_TRUE(plat::rtf::IsRtf(Stored())) << Stored();
  // The CRLF pairs become paragraph breaks, and the break at the end of the file leaves an empty
  // last paragraph, hence the final newline.
  EXPECT_EQ(StoredText(), "Erste Zeile\nZweite Zeile\n");
  EXPECT_EQ(form.FileName(), txt);
}

TEST_F(TRtfFormTest, ADroppedPictureLeavesTheHeaderAndSaysWhy) {
  const std::string png = dir / "logo.png";
  // The explicit length is needed because the bytes contain zeros: without it the string would end
  // after the first 8 of 16.
  WriteFile(png, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  Run([&](TDBRtfForm& f) {
    Drop({png});
    EXPECT_EQ(f.StatusModified->text(), "");
  });
  ASSERT_FALSE(ui.Shown().empty());
  EXPECT_EQ(ui.Last().Text(), "Datei ist keine RTF- oder Textdatei: " + png);
  EXPECT_EQ(Stored(), kHeader);
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(form.windowTitle(), "Unbenannt - QUV2");
}

TEST_F(TRtfFormTest, SavingOverAnExistingFileNeedsYes) {
  const std::string file = dir / "alt.rtf";
  WriteFile(file, "alt");
  // Yes comes last because it changes the file; No and Cancel before it must both find "alt"
  // untouched.
  for (const int answer : {plat::gui::mrNo, plat::gui::mrCancel, plat::gui::mrYes}) {
    SCOPED_TRACE(answer);
    ui.Clear();
    ui.Press(answer);
    TModalScript script;
    script.Then([](QDialog& shown) { static_cast<TDBRtfForm&>(shown).FileSaveAsCmd->trigger(); });
    script.Then(Choose(file));
    form.exec(&ds, "KopfZeile");
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Last().Text(), "Ueberschreiben " + file);
    EXPECT_EQ(ui.Last().Buttons(), (std::vector<std::string>{"Ja", "Nein", "Abbrechen"}));
    // Nothing was edited, so the saved file must equal the field's original bytes and not a
    // rewritten form of them.
    EXPECT_EQ(ReadFile(file), answer == plat::gui::mrYes ? kHeader : "alt");
  }
  EXPECT_EQ(form.windowTitle(), "alt.rtf - QUV2");
}

TEST_F(TRtfFormTest, NewAsksAndOnYesClearsTheHeader) {
  ui.No();
  Run([](TDBRtfForm& f) { f.FileNewCmd->trigger(); });
  EXPECT_EQ(ui.Last().Text(), "Alles löschen?");
  EXPECT_EQ(Stored(), kHeader);
  ui.Yes();
  Run([](TDBRtfForm& f) {
    f.FileNewCmd->trigger();
    EXPECT_TRUE(f.Editor->toPlainText().isEmpty());
  });
  EXPECT_TRUE(ds.FieldByName("KopfZeile").IsNull());
  EXPECT_EQ(form.windowTitle(), "Unbenannt - QUV2");
}

// ---- Find and replace ------------------------------------------------------------------

TEST_F(TRtfFormTest, FindSelectsTheNextMatchAndReplaceChangesEveryOne) {
  Run([this](TDBRtfForm& f) {
    f.Editor->moveCursor(QTextCursor::Start);
    f.SearchFind->trigger();
    ASSERT_NE(f.FindDialog, nullptr);
    QTest::keyClicks(f.FindDialog->FindText, "dorf");
    QTest::mouseClick(f.FindDialog->btFindNext, Qt::LeftButton);
    EXPECT_EQ(f.Editor->textCursor().selectedText(), "dorf");
    // "dorf" occurs once, so searching on from the match finds nothing. The message shows that the
    // search does not start again at the top.
    QTest::mouseClick(f.FindDialog->btFindNext, Qt::LeftButton);
    EXPECT_EQ(ui.Last().Text(), "\"dorf\" nicht gefunden");

    f.SearchReplace->trigger();
    ASSERT_NE(f.ReplaceDialog, nullptr);
    // Five matches in two paragraphs: three in "Gemeinde", one in "Musterdorf", one in
    // "Hauptstraße". The caret stands at "dorf", so the ones before it must be replaced too.
    QTest::keyClicks(f.ReplaceDialog->FindText, "e");
    QTest::keyClicks(f.ReplaceDialog->ReplaceText, "E");
    QTest::mouseClick(f.ReplaceDialog->btReplaceAll, Qt::LeftButton);
    EXPECT_EQ(f.Editor->toPlainText(), QString::fromUtf8("GEmEindE MustErdorf\nHauptstraßE 1"));
  });
  EXPECT_EQ(StoredText(), QString::fromUtf8("GEmEindE MustErdorf\nHauptstraßE 1"));
}

// ---- Ruler and status ------------------------------------------------------------------

TEST_F(TRtfFormTest, TheRulerShowsAndSetsTheIndents) {
  Run([](TDBRtfForm& f) {
    f.Editor->moveCursor(QTextCursor::Start);
    QTextBlockFormat indent;
    // Margins are pixels at 96 per inch, so 20 px are 20 * 72 / 96 = 15 pt. A marker at rest sits
    // 2 px right of its indent, which gives the 22 below.
    indent.setLeftMargin(20);  // 15 pt
    f.Editor->textCursor().mergeBlockFormat(indent);
    f.Editor->moveCursor(QTextCursor::EndOfBlock);
    EXPECT_EQ(f.Ruler->FirstInd->x(), 22);
    EXPECT_EQ(f.Ruler->LeftInd->x(), 22);

    TRulerMarker* left = f.Ruler->LeftInd;
    QTest::mousePress(left, Qt::LeftButton, Qt::NoModifier, QPoint(5, 3));
    EXPECT_EQ(f.FDragOfs, 5);
    // Its left + FDragOfs - 6 = 40 px, that is 30 pt.
    QTest::mouseMove(left, QPoint(41 - left->x() + 5, 3));
    // The move position is relative to the marker: 41 - 22 + 5 = 24, and 22 + 24 - 5 puts the
    // marker at 41.
    EXPECT_EQ(left->x(), 41);
    QTest::mouseRelease(left, Qt::LeftButton, Qt::NoModifier, QPoint(5, 3));
    const QTextBlockFormat b = f.Editor->textCursor().blockFormat();
    EXPECT_DOUBLE_EQ(b.leftMargin(), 40.0);   // the other lines at 30 pt
    // Dragging the left marker moves the other lines and keeps the first where it was. With the
    // margin now at 40 px, the first line needs -20 to stay at 20, so FirstInd remains at 22 while
    // LeftInd settles at 40 + 2.
    EXPECT_DOUBLE_EQ(b.textIndent(), -20.0);  // left indent 30 - 15 pt
    EXPECT_EQ(f.Ruler->FirstInd->x(), 22);
    EXPECT_EQ(f.Ruler->LeftInd->x(), 42);
  });
  QTextDocument doc;
  plat::rtf::Read(Stored(), doc);
  EXPECT_EQ(doc.begin().blockFormat().leftMargin(), 40.0);
}

TEST_F(TRtfFormTest, TheStatusShowsLineAndColumnOfTheCaret) {
  ds.Edit();
  ds.FieldByName("KopfZeile").SetAsString(plat::rtf::FromPlainText("eins\nzwei\ndreier", QFont("Arial", 10)));
  ds.Post();
  Run([](TDBRtfForm& f) {
    // Block numbers start at 0, so block 2 is the line "dreier". Four characters in, the caret is
    // in column 5, since the status counts both from 1.
    QTextCursor c(f.Editor->document()->findBlockByNumber(2));
    c.setPosition(c.position() + 4);
    f.Editor->setTextCursor(c);
    EXPECT_EQ(f.StatusPos->text(), " 3 / 5 ");
  });
}

}  // namespace
