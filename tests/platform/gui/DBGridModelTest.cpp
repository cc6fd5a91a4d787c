// The data-aware grid model: rows served without moving the dataset, the
// count kept until the records change, current record and row in step.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTableView>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/ClientDataSet.h"
#include "platform/gui/DBGridModel.h"
#include "tests/platform/gui/QtFixture.h"
#include "tests/platform/gui/StampedStore.h"

using namespace plat::db;
using plat::gui::TDBGridModel;

namespace {

// A client dataset that counts how often it is asked for its count and
// for a record's number.
class TCountingDataSet : public TClientDataSet {
public:
  int32_t RecordCount() override {
    ++CountCalls;
    return TClientDataSet::RecordCount();
  }
  int32_t RecNo() override {
    ++RecNoCalls;
    return TClientDataSet::RecNo();
  }
  int CountCalls = 0;
  int RecNoCalls = 0;
};

struct DBGridModelTest : TQtTest {
  TCountingDataSet Ds;
  TDataSource Src{&Ds};
  TDBGridModel Model;
  int Scrolls = 0;
  int Resets = 0;

  DBGridModelTest() {
    Ds.FieldDefs().Add("Nr", ftInteger);
    Ds.FieldDefs().Add("Text", ftString, 40);
    Ds.CreateDataSet();
    for (int i = 1; i <= 340; ++i) Ds.AppendRecord({Variant(i), Variant("Zeile " + std::to_string(i))});
    Ds.First();
    Ds.AfterScroll = [this](TDataSet&) { ++Scrolls; };
    QObject::connect(&Model, &QAbstractItemModel::modelReset, [this] { ++Resets; });
    Model.SetPageRows(10);
    Model.SetDataSource(&Src);
    Resets = 0;
  }
  QString Cell(int Row, int Column) { return Model.data(Model.index(Row, Column)).toString(); }
};

TEST_F(DBGridModelTest, ServesEveryFieldOfTheWindowAsColumns) {
  EXPECT_EQ(Model.rowCount(), 340);
  ASSERT_EQ(Model.columnCount(), 2);
  EXPECT_EQ(Model.headerData(1, Qt::Horizontal).toString(), "Text");
  EXPECT_EQ(Cell(0, 0), "1");
  EXPECT_EQ(Cell(9, 1), "Zeile 10");
  EXPECT_EQ(Model.CurrentRow(), 0);
  EXPECT_EQ(Model.headerData(0, Qt::Vertical).toString(), "▶");
  EXPECT_EQ(Model.headerData(1, Qt::Vertical).toString(), "");
}

TEST_F(DBGridModelTest, FieldNamesChooseAndOrderTheColumns) {
  Model.SetFieldNames({"Text", "Nr", "Fehlt"});
  ASSERT_EQ(Model.columnCount(), 2);
  EXPECT_EQ(Cell(2, 0), "Zeile 3");
  EXPECT_EQ(Cell(2, 1), "3");
}

TEST_F(DBGridModelTest, ReadingCellsNeverMovesTheCurrentRecord) {
  for (int i = 0; i < 100; ++i) Ds.Next();  // the window slides over rows 0..100
  Scrolls = 0;
  for (int r = 0; r < Model.rowCount(); ++r)
    for (int c = 0; c < Model.columnCount(); ++c) (void)Cell(r, c);
  EXPECT_EQ(Scrolls, 0);
  EXPECT_EQ(Ds.RecNo(), 101);
  EXPECT_EQ(Cell(100, 1), "Zeile 101");
  // Rows far from the window are read in place of it too.
  EXPECT_EQ(Cell(0, 1), "Zeile 1");
  EXPECT_EQ(Cell(200, 1), "Zeile 201");
  EXPECT_EQ(Cell(339, 0), "340");
}

TEST_F(DBGridModelTest, ReadRecordAtLeavesTheDataSetWhereItStood) {
  Ds.MoveBy(6);
  Scrolls = 0;
  std::string text;
  EXPECT_TRUE(Ds.ReadRecordAt(300, [&] { text = Ds.FieldByName("Text").AsString(); }));
  EXPECT_EQ(text, "Zeile 300");
  EXPECT_EQ(Ds.FieldByName("Text").AsString(), "Zeile 7");
  EXPECT_EQ(Ds.RecNo(), 7);
  EXPECT_EQ(Scrolls, 0);
  Ds.Next();
  EXPECT_EQ(Ds.FieldByName("Text").AsString(), "Zeile 8");  // the cursor came back too
  for (int32_t none : {0, -1, 341}) EXPECT_FALSE(Ds.ReadRecordAt(none, [] { FAIL(); })) << none;
  Ds.SetFilterText("Nr > 330");
  Ds.SetFiltered(true);
  Scrolls = 0;
  EXPECT_TRUE(Ds.ReadRecordAt(2, [&] { text = Ds.FieldByName("Text").AsString(); }));
  EXPECT_EQ(text, "Zeile 332");  // numbers count the records in view
  EXPECT_EQ(Scrolls, 0);
}

TEST_F(DBGridModelTest, PaintingAndScrollingMoveTheCurrentRecordZeroTimes) {
  QTableView view;
  view.setModel(&Model);
  view.resize(300, 200);
  view.show();
  Scrolls = 0;
  (void)view.grab();
  view.scrollToBottom();
  (void)view.grab();
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
  (void)view.grab();
  EXPECT_EQ(Scrolls, 0);
  EXPECT_EQ(Ds.RecNo(), 1);
}

TEST_F(DBGridModelTest, RecordCountIsAskedOnceUntilTheRecordsChange) {
  Ds.CountCalls = 0;
  for (int i = 0; i < 50; ++i) (void)Model.rowCount();
  Ds.MoveBy(3);
  (void)Model.rowCount();
  EXPECT_EQ(Ds.CountCalls, 1);  // asked once, kept across the move

  struct Case {
    const char* What;
    std::function<void(TCountingDataSet&)> Change;
    int Rows;
  };
  const Case cases[] = {
      {"filter", [](TCountingDataSet& d) { d.SetFilterText("Nr < 11"); d.SetFiltered(true); }, 10},
      {"insert", [](TCountingDataSet& d) { d.AppendRecord({Variant(0), Variant("neu")}); }, 11},
      {"delete", [](TCountingDataSet& d) { d.First(); d.Delete(); }, 10},
      {"refresh", [](TCountingDataSet& d) { d.Refresh(); }, 10},
      {"close", [](TCountingDataSet& d) { d.Close(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const int before = Ds.CountCalls;
    c.Change(Ds);
    EXPECT_EQ(Model.rowCount(), c.Rows);
    (void)Model.rowCount();
    EXPECT_LE(Ds.CountCalls - before, 1);
  }
}

TEST_F(DBGridModelTest, AFilterResetsTheModelOnce) {
  Ds.SetFilterText("Nr > 300");
  Ds.SetFiltered(true);
  EXPECT_EQ(Resets, 1);
  EXPECT_EQ(Model.rowCount(), 40);
  EXPECT_EQ(Cell(0, 1), "Zeile 301");
}

TEST_F(DBGridModelTest, CurrentRecordAndCurrentRowFollowEachOther) {
  int told = -2;
  Model.OnCurrentRowChanged = [&](int Row) { told = Row; };
  Ds.MoveBy(11);
  EXPECT_EQ(told, 11);
  EXPECT_EQ(Model.CurrentRow(), 11);

  told = -2;
  EXPECT_TRUE(Model.SetCurrentRow(250));
  EXPECT_EQ(Ds.RecNo(), 251);
  EXPECT_EQ(Model.CurrentRow(), 250);
  EXPECT_EQ(told, -2);  // the view chose it: not told back
  EXPECT_EQ(Cell(250, 1), "Zeile 251");

  EXPECT_FALSE(Model.SetCurrentRow(340));
  EXPECT_FALSE(Model.SetCurrentRow(-1));
  EXPECT_EQ(Ds.RecNo(), 251);
}

TEST_F(DBGridModelTest, AnEditShowsInTheRowAtOnce) {
  Ds.MoveBy(4);
  Ds.Edit();
  Ds.FieldByName("Text").SetAsString("geändert");
  EXPECT_EQ(Cell(4, 1), "geändert");
  Ds.Post();
  Ds.First();
  EXPECT_EQ(Cell(4, 1), "geändert");
}

// Held edits drop the row's texts at once and tell the view once, when the
// hold ends; a reset meanwhile has told it of every row already.
TEST_F(DBGridModelTest, HeldEditsAreToldOnceWhenTheHoldEnds) {
  std::vector<std::pair<int, int>> told;
  QObject::connect(&Model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& From, const QModelIndex& To) { told.emplace_back(From.row(), To.row()); });
  Ds.MoveBy(4);
  EXPECT_EQ(Cell(4, 1), "Zeile 5");
  Ds.Edit();
  told.clear();
  Model.HoldEdits();
  Ds.FieldByName("Text").SetAsString("eins");
  Ds.FieldByName("Nr").SetAsInteger(55);
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(Cell(4, 1), "eins");
  Model.ReleaseEdits();
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{4, 4}}));
  // Not held: each edit is told.
  Ds.FieldByName("Text").SetAsString("zwei");
  EXPECT_EQ(told.size(), 2u);
  // Dropping the edit tells every row; the end of the hold adds nothing.
  Model.HoldEdits();
  Ds.FieldByName("Text").SetAsString("drei");
  Ds.Cancel();
  told.clear();
  Model.ReleaseEdits();
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(Cell(4, 1), "Zeile 5");
}

// A new record posted while edits are held is told to the view when the
// hold ends, or before anything else is told; a record appended after it
// takes its row as current first, and the posted one is not told at all.
TEST_F(DBGridModelTest, ARenewalWhileHeldIsToldOnceOrNotAtAllWhenAnAppendFollows) {
  std::vector<std::string> told;
  Model.OnRecordsRenewed = [&](int Row) { told.push_back("renewed " + std::to_string(Row)); };
  Model.OnRowAppended = [&](int Row) { told.push_back("appended " + std::to_string(Row)); };
  Model.OnCurrentRowChanged = [&](int Row) { told.push_back("current " + std::to_string(Row)); };
  struct Case {
    const char* Name;
    std::function<void()> AfterPost;  // while held
    std::vector<std::string> Told;    // in the hold and at its end
  };
  const Case cases[] = {
      {"nothing more", [] {}, {"renewed 340"}},
      {"an append", [&] { Ds.Append(); }, {"appended 341"}},
      {"a move", [&] { Ds.First(); }, {"renewed 340", "current 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Ds.Append();
    Ds.FieldByName("Nr").SetAsInteger(900);
    told.clear();
    Model.HoldEdits();
    Ds.Post();
    c.AfterPost();
    Model.ReleaseEdits();
    EXPECT_EQ(told, c.Told);
    if (Ds.State() == dsInsert) Ds.Cancel();
    Ds.Last();
    Ds.Delete();
  }
}

// The cells a new record posted renews are told at once, or while edits
// are held once at the end of the hold, together with the edits made
// meanwhile, which therefore need no telling of their own.
TEST_F(DBGridModelTest, ARenewalWhileHeldTellsItsCellsWithTheEdits) {
  std::vector<std::pair<int, int>> told;
  QObject::connect(&Model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& From, const QModelIndex& To) { told.emplace_back(From.row(), To.row()); });
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "not held");
    Ds.Append();
    Ds.FieldByName("Nr").SetAsInteger(900);
    told.clear();
    if (held) Model.HoldEdits();
    Ds.Post();
    const std::vector<std::pair<int, int>> atPost = held ? std::vector<std::pair<int, int>>{}
                                                         : std::vector<std::pair<int, int>>{{0, 340}};
    EXPECT_EQ(told, atPost);
    // The posted record edited again, as a posting's rules do: told at
    // once only when not held.
    told.clear();
    Ds.Edit();
    Ds.FieldByName("Text").SetAsString("nachgebucht");
    EXPECT_EQ(Cell(340, 1), "nachgebucht");
    EXPECT_EQ(told.empty(), held);
    told.clear();
    Model.ReleaseEdits();
    const std::vector<std::pair<int, int>> atEnd = held ? std::vector<std::pair<int, int>>{{0, 340}}
                                                        : std::vector<std::pair<int, int>>{};
    EXPECT_EQ(told, atEnd);
    Ds.Cancel();
    Ds.Last();
    Ds.Delete();
  }
}

// Rows appended while the view is out of sight wait at the end, uncounted,
// and are told in one step: when the view catches up, or before anything
// else the model tells a view in sight again. The rows a view counts from
// what it was told always agree with rowCount.
TEST_F(DBGridModelTest, RowsAppendedOutOfSightWaitAndAreToldBeforeAnythingElse) {
  bool hidden = false;
  Model.ViewHidden = [&] { return hidden; };
  int viewRows = Model.rowCount();
  std::vector<std::pair<int, int>> inserted;
  std::vector<std::string> faults;
  const auto check = [&](const char* What, int Row) {
    if (Row >= viewRows || viewRows != Model.rowCount())
      faults.push_back(std::string(What) + " row " + std::to_string(Row) + " of " + std::to_string(viewRows));
  };
  QObject::connect(&Model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int First, int Last) {
    inserted.emplace_back(First, Last);
    viewRows += Last - First + 1;
    check("inserted", Last);
  });
  QObject::connect(&Model, &QAbstractItemModel::modelReset, [&] { viewRows = Model.rowCount(); });
  QObject::connect(&Model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex&, const QModelIndex& BottomRight) { check("changed", BottomRight.row()); });
  QObject::connect(&Model, &QAbstractItemModel::headerDataChanged,
                   [&](Qt::Orientation, int, int Last) { check("title", Last); });
  // Out of sight, the view follows its current row only when shown again.
  Model.OnCurrentRowChanged = [&](int Row) {
    if (!hidden) check("current", Row);
  };
  struct Case {
    const char* Name;
    std::function<void()> InSight;
    bool Reset;  // the records changed as a whole
  };
  const std::vector<Case> cases{
      {"caught up", [&] { Model.CatchUp(); }, false},
      {"an edit", [&] { Ds.FieldByName("Text").SetAsString("getippt"); }, false},
      {"a post", [&] { Ds.Post(); }, false},
      {"a move", [&] {
         Ds.Cancel();
         Ds.Last();
       }, true},
      {"a row chosen", [&] { Model.SetCurrentRow(Model.rowCount() - 2); }, false},
      {"held edits released", [&] {
         Model.HoldEdits();
         Ds.FieldByName("Text").SetAsString("gehalten");
         Model.ReleaseEdits();
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (Ds.State() != dsInsert) Ds.Append();
    hidden = true;
    const int shown = Model.rowCount();
    const int rowsBefore = Ds.RecordCount() + 1;
    inserted.clear();
    for (int nr = 1; nr <= 3; ++nr) {
      Ds.FieldByName("Nr").SetAsInteger(1000 + nr);
      Ds.Post();
      Ds.Append();
    }
    EXPECT_EQ(Model.rowCount(), shown);
    EXPECT_TRUE(inserted.empty());
    EXPECT_EQ(Model.CurrentRow(), rowsBefore + 2);
    hidden = false;
    c.InSight();
    if (!c.Reset) EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{shown, shown + 2}}));
    EXPECT_EQ(viewRows, Model.rowCount());
    EXPECT_EQ(Model.rowCount(), Ds.RecordCount() + (Ds.State() == dsInsert ? 1 : 0));
    EXPECT_EQ(Model.CurrentRow(), Ds.State() == dsInsert ? Model.rowCount() - 1 : Ds.RecNo() - 1);
    EXPECT_EQ(Cell(rowsBefore - 1, 0), "1001");
    EXPECT_TRUE(faults.empty()) << faults.front();
    faults.clear();
  }
  Model.OnCurrentRowChanged = nullptr;
  if (Ds.State() == dsInsert) Ds.Cancel();
}

// A record appended and posted that stays the last one takes the last row
// without the dataset being asked its number, held or not; when anything
// else changed the store in between, the number is asked. Either way the
// model shows what a model set up afresh on the records shows.
TEST_F(DBGridModelTest, APostedLastRecordTakesTheLastRowWithoutAskingItsNumber) {
  TStampedStore store(Ds);
  Ds.Last();
  struct Case {
    const char* Name;
    bool Held;
    std::function<void()> BeforePost;
    bool Asked;
  };
  const Case cases[] = {
      {"posted", false, [] {}, false},
      {"posted while held", true, [] {}, false},
      {"the store changed before the post", false, [&] { store.Other(); }, true},
      {"posted again", false, [] {}, false},
      {"the store changed before the post, held", true, [&] { store.Other(); }, true},
      {"posted while held again", true, [] {}, false},
  };
  int nr = 900;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Ds.Append();
    Ds.FieldByName("Nr").SetAsInteger(nr);
    Ds.FieldByName("Text").SetAsString("Neu " + std::to_string(nr++));
    c.BeforePost();
    Ds.RecNoCalls = 0;
    if (c.Held) Model.HoldEdits();
    Ds.Post();
    EXPECT_EQ(Ds.RecNoCalls > 0, c.Asked);
    if (c.Held) Model.ReleaseEdits();
    TDBGridModel fresh;
    fresh.SetPageRows(10);
    fresh.SetDataSource(&Src);
    ASSERT_EQ(Model.rowCount(), fresh.rowCount());
    EXPECT_EQ(Model.CurrentRow(), fresh.CurrentRow());
    EXPECT_EQ(Model.CurrentRow(), Model.rowCount() - 1);
    for (int row = 0; row < fresh.rowCount(); ++row) {
      EXPECT_EQ(Model.headerData(row, Qt::Vertical), fresh.headerData(row, Qt::Vertical)) << row;
      for (int column = 0; column < fresh.columnCount(); ++column)
        ASSERT_EQ(Cell(row, column), fresh.data(fresh.index(row, column)).toString()) << row << " " << column;
    }
  }
}

TEST_F(DBGridModelTest, AClosedOrMissingDataSetShowsNothing) {
  Model.SetDataSource(nullptr);
  EXPECT_EQ(Model.rowCount(), 0);
  EXPECT_EQ(Model.columnCount(), 0);
  EXPECT_FALSE(Model.SetCurrentRow(0));
  EXPECT_FALSE(Model.data(Model.index(0, 0)).isValid());
}

}  // namespace

// A grid first shown at the last record (its window widened backwards
// while the page was hidden) paints the rows that stand there.
TEST_F(DBGridModelTest, AWindowWidenedAtTheEndShowsTheRowsThatStandThere) {
  Model.SetPageRows(1);
  Ds.Last();
  Model.SetPageRows(30);
  for (int row : {310, 330, 338, 339}) EXPECT_EQ(Cell(row, 0), QString::number(row + 1)) << row;
  EXPECT_EQ(Model.CurrentRow(), 339);
}

TEST_F(DBGridModelTest, NumbersLineUpOnTheRightAndTextsOnTheLeft) {
  const auto align = [&](int Column) { return Model.data(Model.index(0, Column), Qt::TextAlignmentRole); };
  EXPECT_EQ(align(0).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_FALSE(align(1).isValid());
}
