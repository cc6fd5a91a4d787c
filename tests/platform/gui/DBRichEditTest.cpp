// The rich-text edit bound to a formatted memo: it shows the field's RTF,
// stores what is typed as RTF when it loses the focus or the record is
// posted, stores a blank text as Null, and refuses typing where the field
// cannot be changed.
#include "platform/gui/DBRichEdit.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "platform/db/ClientDataSet.h"
#include "platform/rtf/Rtf.h"
#include "tests/platform/gui/QtFixture.h"

using namespace plat::db;
using plat::gui::TDBRichEdit;
using plat::os::Variant;

namespace {

// The TQtTest base makes the QApplication before the member edit is built, as a widget cannot
// exist without one. The three records are the three cases: RTF bytes, plain text and Null. Each
// test starts on the first.
struct TRichEditTest : TQtTest {
  TRichEditTest() {
    ds.FieldDefs().Add("Nr", ftInteger);
    ds.FieldDefs().Add("Kopf", ftFmtMemo);
    ds.CreateDataSet();
    ds.AppendRecord({Variant(1), Variant::FromBytes("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\b Fett\\b0  normal}")});
    ds.AppendRecord({Variant(2), Variant("nur Text")});
    ds.AppendRecord({Variant(3), Variant()});
    ds.First();
    edit.SetDataSource(&source);
    edit.SetDataField("Kopf");
  }
  std::string Stored() { return static_cast<TBlobField&>(ds.FieldByName("Kopf")).AsBytes(); }

  TClientDataSet ds;
  // Points at ds, so it is declared after it; members are destroyed in reverse order, the edit
  // first and the dataset last.
  TDataSource source{&ds};
  TDBRichEdit edit;
};

TEST_F(TRichEditTest, ShowsRtfAsRichTextAndOtherBytesAsText) {
  EXPECT_EQ(edit.toPlainText(), "Fett normal");
  QTextCursor c(edit.document());
  // A cursor's character format is that of the character before it, so position 1 reads the bold
  // F.
  c.setPosition(1);
  EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
  EXPECT_FALSE(edit.Modified());
  ds.Next();
  EXPECT_EQ(edit.toPlainText(), "nur Text");
  ds.Next();
  EXPECT_EQ(edit.toPlainText(), "");
}

TEST_F(TRichEditTest, TypingEditsTheRecordAndThePostStoresRtf) {
  edit.moveCursor(QTextCursor::End);
  QTest::keyClicks(&edit, " mehr");
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_TRUE(edit.Modified());
  ds.Post();
  const std::string stored = Stored();
  EXPECT_TRUE(plat::rtf::IsRtf(stored)) << stored;
  QTextDocument doc;
  ASSERT_TRUE(plat::rtf::Read(stored, doc));
  EXPECT_EQ(doc.toPlainText(), "Fett normal mehr");
}

TEST_F(TRichEditTest, LosingTheFocusStoresTheTypedText) {
  edit.moveCursor(QTextCursor::End);
  QTest::keyClicks(&edit, "!");
  // Sent straight to the edit, as the test shows no window that could lose the focus. The record
  // takes the text but stays in dsEdit: nothing is posted.
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(&edit, &out);
  EXPECT_EQ(ds.State(), dsEdit);
  QTextDocument doc;
  ASSERT_TRUE(plat::rtf::Read(Stored(), doc));
  EXPECT_EQ(doc.toPlainText(), "Fett normal!");
  EXPECT_EQ(edit.toPlainText(), "Fett normal!");
}

TEST_F(TRichEditTest, ABlankTextIsStoredAsNull) {
  edit.selectAll();
  QTest::keyClick(&edit, Qt::Key_Delete);
  // Two blanks and a line break: the text is not empty, yet it counts as blank.
  QTest::keyClicks(&edit, "  ");
  QTest::keyClick(&edit, Qt::Key_Return);
  ds.Post();
  EXPECT_TRUE(ds.FieldByName("Kopf").IsNull());
}

TEST_F(TRichEditTest, UnchangedTextIsNotWrittenBack) {
  ds.Next();  // plain text: writing it back would turn it into RTF
  // Starts the edit state without a key press, so the post meets an edit whose text nobody
  // changed.
  ASSERT_TRUE(edit.DataLink().Edit());
  ds.Post();
  EXPECT_EQ(Stored(), "nur Text");
}

TEST_F(TRichEditTest, KeysAreRefusedWhereTheFieldCannotChange) {
  // Without AutoEdit a key may not start editing, so neither the text nor the state moves.
  source.SetAutoEdit(false);
  edit.moveCursor(QTextCursor::End);
  QTest::keyClicks(&edit, "xy");
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.toPlainText(), "Fett normal");
  EXPECT_EQ(ds.State(), dsBrowse);
}

}  // namespace
