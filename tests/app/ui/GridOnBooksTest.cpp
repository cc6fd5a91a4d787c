// The grid on the books' engine tables: painting and scrolling read the
// rows without moving the journal.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <string>

#include "app/data/services/Folders.h"
#include "app/data/services/FormatSettings.h"
#include "app/data/services/Settings.h"
#include "app/ui/DBFrame.h"
#include "platform/db/DataSource.h"
#include "platform/gui/DBGrid.h"
#include "tests/app/data/books/SampleBooksFixture.h"
#include "tests/app/data/services/FolderFixture.h"
#include "tests/platform/gui/QtFixture.h"

namespace quvtest {
namespace {

// Puts a grid, and the frame that holds one, on the journal of generated sample books and compares
// the cells with the journal's own fields. The application base comes first, so it exists before
// the books and the grid are built. The constructor goes to the first record and ties the grid to
// the journal before it sets AfterScroll, so Scrolls counts just what happens after that. The
// tests on the frame add postings, settings or a filter of their own.
struct GridOnBooksTest : TQtAppFirst, SampleBooksTest {
  plat::db::TDataSource Src;
  plat::gui::TDBGrid Grid;
  int Scrolls = 0;

  GridOnBooksTest() {
    quv::PostRandomEntries(*dbm, 120, 7);
    dbm->aJournal->First();
    Src.SetDataSet(dbm->aJournal.get());
    Grid.Model().SetFieldNames({"Ref", "Text"});
    Grid.Model().SetDataSource(&Src);
    Grid.resize(400, 200);
    Grid.show();
    dbm->aJournal->AfterScroll = [this](plat::db::TDataSet&) { ++Scrolls; };
  }
  // The handler captures this, while the journal belongs to the base fixture and outlives Scrolls,
  // so it has to be removed here.
  ~GridOnBooksTest() override { dbm->aJournal->AfterScroll = nullptr; }
  QString Cell(int Row, int Column) { return Grid.Model().data(Grid.Model().index(Row, Column)).toString(); }
};

TEST_F(GridOnBooksTest, PaintingAndScrollingMoveTheJournalZeroTimes) {
  plat::db::TDataSet& jou = *dbm->aJournal;
  const int rows = Grid.Model().rowCount();
  // The model reports the whole journal at once, not just the rows that fit on screen.
  ASSERT_EQ(rows, jou.RecordCount());
  ASSERT_GT(rows, 100);
  (void)Grid.grab();
  // Each grab paints the grid and so makes it read rows, here at the top, the bottom and the
  // middle in turn.
  Grid.scrollToBottom();
  (void)Grid.grab();
  Grid.verticalScrollBar()->setValue(Grid.verticalScrollBar()->maximum() / 2);
  (void)Grid.grab();
  // Read while the journal still stands on its first record; the journal itself is moved there
  // later to compare.
  const QString last = Cell(rows - 1, 0), middle = Cell(rows / 2, 1);
  EXPECT_EQ(Scrolls, 0);
  EXPECT_EQ(jou.RecNo(), 1);

  // What was painted far from the current record is that record's.
  jou.Last();
  EXPECT_EQ(last.toStdString(), jou.FieldByName("Ref").AsString());
  // Grid rows count from 0 and RecNo from 1, so row 60 would be record 61.
  jou.SetRecNo(rows / 2 + 1);
  EXPECT_EQ(middle.toStdString(), jou.FieldByName("Text").AsString());
}

TEST_F(GridOnBooksTest, AStoredLayoutAppliesToTheJournal) {
  TFolderFixture folders;
  // Has to run before RegWrite, so that the settings are set up when the layout is stored.
  quv::InitProgram(true);
  quv::RegWrite("#t\\Grid", "fJournal", "Text:50%,Ref:40");
  quv::TDBFrame frame;
  // The frame finds its layout under its object name, so this must match the name used in
  // RegWrite.
  frame.setObjectName("fJournal");
  frame.resize(400, 300);
  frame.show();
  frame.AutoPos(true);
  frame.exec(dbm->aJournal.get(), "Ref,Datum,Text");
  ASSERT_EQ(frame.Grid().width(), 400);
  // Half of the grid's 400 pixels gives Text 200, Ref keeps its fixed 40, and Datum, which the
  // stored layout doesn't name, follows after them.
  EXPECT_EQ(frame.getPos().rfind("Text:200,Ref:40,Datum:", 0), 0u) << frame.getPos();
  EXPECT_EQ(Scrolls, 0);
}

TEST_F(GridOnBooksTest, TheQuickFilterOnTheJournalTakesTypedTextAsItIs) {
  Post(Day(2024, 3, 1), quv::kKtoExpense, quv::kKtoBank, 10, "Rabatt 50%");
  Post(Day(2024, 3, 2), quv::kKtoExpense, quv::kKtoBank, 10, "Rabatt 500");
  Post(Day(2024, 3, 3), quv::kKtoExpense, quv::kKtoBank, 10, "O'Neil x");
  plat::gui::TScriptedMessageUI errors;
  quv::TDBFrame frame;
  frame.SetQFilter("Text");
  frame.exec(dbm->aJournal.get(), "Ref,Text");
  frame.show();
  struct Case {
    const char* Typed;
    int Rows;
  };
  // "50%" must miss "Rabatt 500", which it would match if the percent sign were a wildcard. The
  // quotes are searched for as text too, so the third input finds no row instead of turning the
  // condition true for all of them.
  for (const Case& c : {Case{"50%", 1}, Case{"O'Neil", 1}, Case{"x' or 'a'='a", 0}, Case{"Rabatt", 2}}) {
    SCOPED_TRACE(c.Typed);
    frame.QuickEdit().clear();
    QTest::keyClicks(&frame.QuickEdit(), QString::fromUtf8(c.Typed));
    EXPECT_EQ(frame.Grid().Model().rowCount(), c.Rows);
  }
  // A filter the engine rejects would show up here as a message.
  EXPECT_TRUE(errors.Shown().empty());
}

// The journal's amounts in the grid: thousands separators and two decimals
// to read, plain to edit; the generated journal holds whole cents.
TEST_F(GridOnBooksTest, TheJournalShowsItsAmountsAsMoney) {
  // The format settings hold for this test's scope: a point between thousands and a comma before
  // the decimals.
  quv::TScopedFormatSettings german({});
  Post(Day(2024, 3, 1), quv::kKtoExpense, quv::kKtoBank, 3444.68, "Miete");
  Post(Day(2024, 3, 2), quv::kKtoExpense, quv::kKtoBank, 1234567.5, "Bau");
  plat::db::TDataSet& jou = *dbm->aJournal;
  for (jou.First(); !jou.Eof(); jou.Next()) {
    const std::string stored = jou.FieldByName("Betrag").AsString();
    const size_t comma = stored.find_first_of(",.");
    // The difference includes the separator, so 3 means two decimals: "12,34" gives 5 - 2 = 3. An
    // amount without a separator passes as well.
    EXPECT_TRUE(comma == std::string::npos || stored.size() - comma <= 3) << stored;
  }
  // Replaces the fixture's columns, so column 1 is now Betrag and column 2 MwstBetr.
  Grid.Model().SetFieldNames({"Ref", "Betrag", "MwstBetr"});
  struct Case {
    double Betrag;
    const char *Shown, *Edited;
  };
  for (const Case& c : {Case{3444.68, "3.444,68", "3444,68"}, Case{1234567.5, "1.234.567,50", "1234567,50"}}) {
    SCOPED_TRACE(c.Shown);
    ASSERT_TRUE(jou.Locate("Betrag", plat::os::Variant(c.Betrag), 0));
    EXPECT_EQ(jou.FieldByName("Betrag").AsFloat(), c.Betrag);
    // Locate has moved the journal to the posting, and its grid row is one less than RecNo.
    const int row = jou.RecNo() - 1;
    EXPECT_EQ(Cell(row, 1).toStdString(), c.Shown);
    EXPECT_EQ(jou.FieldByName("Betrag").Text(), c.Edited);
    // A null amount leaves the cell empty, while a stored zero is shown as "0,00".
    EXPECT_EQ(Cell(row, 2).toStdString(), jou.FieldByName("MwstBetr").IsNull() ? "" : "0,00");
  }
}

}  // namespace
}  // namespace quvtest
