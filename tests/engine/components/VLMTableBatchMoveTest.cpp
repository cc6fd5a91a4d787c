// The table's batch move: each move type, progress and its events, abort,
// refused records, and the wait window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMTable.h"
#include "tests/engine/components/DataSetTestUtil.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using plat::os::Variant;

namespace {

using TRows = std::vector<std::pair<int, std::string>>;

// The base class supplies the Books database as db and the recorded windows. Each test makes its
// tables in that database and reads them back through a separate component, so the results come
// from the stored table and not from the state of the one that did the move.
class BatchMove : public quvtest::BooksDatabaseTest {
protected:
  static void Bind(TVLMTable& T, const std::string& Name) {
    T.SetDatabaseName("Books");
    T.SetTableName(Name);
  }
  // Table Name (K integer, V text of 20) with Rows; Keyed gives it a primary
  // index on K, UniqueV a unique index on V.
  void MakeTable(const std::string& Name, const TRows& Rows, bool Keyed, bool UniqueV = false) {
    // A local component, so the new table is closed again before a test binds its own component to
    // it.
    TVLMTable t;
    Bind(t, Name);
    t.AdvFieldDefs().Add("K", aftInteger);
    t.AdvFieldDefs().Add("V", aftString, 20);
    if (Keyed) t.AdvIndexDefs().Add("PK", "K", ixPrimary);
    if (UniqueV) t.AdvIndexDefs().Add("IV", "V", ixUnique);
    t.CreateTable();
    t.Open();
    for (const auto& [k, v] : Rows) t.AppendRecord({k, v});
  }
  // The rows of a table as "K:V", in the order of K.
  TRows Rows(const std::string& Name) {
    TVLMTable t;
    Bind(t, Name);
    t.Open();
    TRows rows;
    for (t.First(); !t.Eof(); t.Next()) rows.push_back({t.FieldByName("K").AsInteger(), t.FieldByName("V").AsString()});
    // Pairs sort by K and then by V, so rows with equal keys come out in a fixed order even from a
    // table without an index.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

// Key 1 exists in the destination alone, key 2 in both with different texts, and keys 3 and 4 in
// the source alone. This makes the results of the move types distinguishable, except that
// synchronize and copy end with the same rows.
const TRows kDest = {{1, "x"}, {2, "y"}};
const TRows kSource = {{2, "b"}, {3, "c"}, {4, "d"}};

}  // namespace

TEST_F(BatchMove, EachMoveTypeByAPrimaryIndex) {
  struct Case {
    TVLMBatchMoveType Type;
    TRows Expected;
  };
  const Case cases[] = {
      {bmtAppend, {{1, "x"}, {2, "y"}, {3, "c"}, {4, "d"}}},  // only new keys
      {bmtAppendUpdate, {{1, "x"}, {2, "b"}, {3, "c"}, {4, "d"}}},
      {bmtUpdate, {{1, "x"}, {2, "b"}}},
      {bmtDelete, {{1, "x"}}},
      {bmtSynchronize, {{2, "b"}, {3, "c"}, {4, "d"}}},  // exactly the source's keys
      {bmtCopy, {{2, "b"}, {3, "c"}, {4, "d"}}},         // the table made anew
  };
  // The source has no index, so matching by key rests on the primary index of the destination.
  MakeTable("S", kSource, false);
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.Type));
    // Each type starts from a fresh destination, and the table is deleted at the end of the round
    // so that the name is free again.
    MakeTable("D", kDest, true);
    TVLMTable src, dst;
    Bind(src, "S");
    Bind(dst, "D");
    std::string log;
    EXPECT_TRUE(dst.BatchMove(src, k.Type, {}, log));
    EXPECT_EQ(log, "");
    dst.Close();
    EXPECT_EQ(Rows("D"), k.Expected);
    TVLMTable d;
    Bind(d, "D");
    d.DeleteTable();
  }
}

TEST_F(BatchMove, CopyInsertsEverySourceRowAndMakesAMissingTable) {
  MakeTable("S", {{1, "a"}, {1, "a"}, {2, "b"}}, false);  // a duplicate too
  TVLMTable src, dst;
  Bind(src, "S");
  Bind(dst, "New");
  // The table New does not exist beforehand, so its structure comes from the source. It has no
  // unique key, so both rows {1, "a"} fit.
  EXPECT_TRUE(dst.BatchMove(src, bmtCopy));
  EXPECT_EQ(Rows("New"), (TRows{{1, "a"}, {1, "a"}, {2, "b"}}));
}

TEST_F(BatchMove, WithoutAnyIndexEqualRecordsAreFoundByAllFieldsAndTheHelperIndexGoes) {
  MakeTable("S", {{1, "a"}, {2, "b"}}, false);
  MakeTable("D", {{1, "a"}, {2, "z"}}, false);
  TVLMTable src, dst;
  Bind(src, "S");
  Bind(dst, "D");
  // The row {1, "a"} is equal in both fields and is skipped. The row {2, "b"} shares its key with
  // {2, "z"} but differs in V, so it counts as new and is added.
  EXPECT_TRUE(dst.BatchMove(src, bmtAppend));
  EXPECT_EQ(Rows("D"), (TRows{{1, "a"}, {2, "b"}, {2, "z"}}));
  // Reads the indexes of the stored table again. A count of 0 on both sides shows that the index
  // made for the search has been removed.
  dst.UpdateIndexDefs();
  EXPECT_EQ(dst.IndexDefs().Count(), 0);
  src.UpdateIndexDefs();
  EXPECT_EQ(src.IndexDefs().Count(), 0);
}

TEST_F(BatchMove, SynchronizeFromADatasetThatIsNoTableSearchesIt) {
  MakeTable("S", kSource, false);
  MakeTable("D", kDest, true);
  // Shows the rows of S through a dataset that is not a TVLMTable, so the move cannot treat its
  // source as a table.
  quvtest::TTableDataSet src("Books", "S");
  TVLMTable dst;
  Bind(dst, "D");
  EXPECT_TRUE(dst.BatchMove(src, bmtSynchronize));
  dst.Close();
  // Key 1 is missing from the source and is deleted, key 2 takes the text "b", and keys 3 and 4
  // are added.
  EXPECT_EQ(Rows("D"), kSource);
}

TEST_F(BatchMove, EventsAndProgressOfFourRecords) {
  MakeTable("S", {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}}, false);
  MakeTable("D", {}, true);
  TVLMTable src, dst;
  Bind(src, "S");
  Bind(dst, "D");
  std::vector<std::string> seen;
  // The before and after events pass the source dataset, while the progress event passes the
  // destination table.
  dst.BeforeBatchMove = [&](plat::db::TDataSet& Sender) {
    EXPECT_EQ(&Sender, &src);
    seen.push_back("before");
  };
  dst.OnBatchMoveProgress = [&](TVLMTable& Sender, int32_t Percent, bool&) {
    EXPECT_EQ(&Sender, &dst);
    seen.push_back(std::to_string(Percent));
  };
  dst.AfterBatchMove = [&](plat::db::TDataSet& Sender) {
    EXPECT_EQ(&Sender, &src);
    seen.push_back("after");
  };
  EXPECT_TRUE(dst.BatchMove(src, bmtAppend));
  // One report for each of four records gives steps of 25 percent.
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "25", "50", "75", "100", "after"}));
  // With a progress handler assigned, no wait window is left to be found.
  EXPECT_EQ(windows.LastWaitView(), nullptr);
}

TEST_F(BatchMove, AbortKeepsTheRecordsMovedSoFar) {
  MakeTable("S", {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}}, false);
  MakeTable("D", {}, true);
  TVLMTable src, dst;
  Bind(src, "S");
  Bind(dst, "D");
  int reports = 0;
  bool after = false;
  // The first two reports go on and the third stops. A record is reported before it is moved, so
  // the third one is not inserted and two rows remain.
  dst.OnBatchMoveProgress = [&](TVLMTable&, int32_t, bool& Continue) { Continue = ++reports < 3; };
  dst.AfterBatchMove = [&](plat::db::TDataSet&) { after = true; };
  std::string log;
  EXPECT_FALSE(dst.BatchMove(src, bmtAppend, {}, log));
  EXPECT_EQ(log, "Terminated by User.\r\n");
  // The after event also runs when the move was stopped, so a handler can rely on it for cleaning
  // up.
  EXPECT_TRUE(after);
  dst.Close();
  EXPECT_EQ(Rows("D"), (TRows{{1, "a"}, {2, "b"}}));
}

TEST_F(BatchMove, RefusedRecordsAreCountedLoggedAndAnswerFalseUnlessIgnored) {
  MakeTable("S", {{3, "x"}, {4, "d"}, {5, "y"}}, false);  // "x" and "y" are taken
  for (const bool ignore : {false, true}) {
    MakeTable("D", kDest, true, true);
    TVLMTable src, dst;
    Bind(src, "S");
    Bind(dst, "D");
    std::string log;
    // The flag changes nothing but the answer: the log and the moved rows are the same in both
    // rounds.
    EXPECT_EQ(dst.BatchMove(src, bmtAppend, {}, log, ignore), ignore);
    // The number is the position in the source. Records 1 and 3 are refused, and record 2 between
    // them is inserted.
    const std::string first = "Batch move into table \"D\". Record #1 was not inserted due to error: ";
    const std::string second = "Batch move into table \"D\". Record #3 was not inserted due to error: ";
    const std::string count = "Batch move into table \"D\": 2 records were not inserted.\r\n";
    EXPECT_EQ(log.rfind(first, 0), 0u) << log;
    EXPECT_NE(log.find("\r\n" + second), std::string::npos) << log;
    // The total stands at the very end of the log, after the lines for the single records.
    EXPECT_EQ(log.substr(log.size() - count.size()), count);
    // A refused insert has been cancelled, so the table is not left in the middle of an edit.
    EXPECT_EQ(dst.State(), plat::db::dsBrowse);
    dst.Close();
    EXPECT_EQ(Rows("D"), (TRows{{1, "x"}, {2, "y"}, {4, "d"}}));
    TVLMTable d;
    Bind(d, "D");
    d.DeleteTable();
  }
}

TEST_F(BatchMove, AFailingUpdateEndsTheMoveAfterTheAfterEvent) {
  MakeTable("S", {{1, "y"}, {3, "c"}}, false);  // "y" belongs to key 2
  MakeTable("D", kDest, true, true);
  TVLMTable src, dst;
  Bind(src, "S");
  Bind(dst, "D");
  // The table's own index differs from the one passed to the move, so the check further down can
  // tell whether it was put back.
  dst.SetIndexName("IV");
  bool after = false;
  dst.AfterBatchMove = [&](plat::db::TDataSet&) { after = true; };
  // Key 1 is found through PK, and giving it the text "y" breaks the unique index on V because key
  // 2 has it. A failed update raises an error instead of being logged and skipped, so {3, "c"} is
  // never added.
  EXPECT_ANY_THROW(dst.BatchMove(src, bmtAppendUpdate, "PK"));
  EXPECT_TRUE(after);
  EXPECT_EQ(dst.IndexName(), "IV");  // the table's own index again
  EXPECT_EQ(dst.State(), plat::db::dsBrowse);
  dst.Close();
  EXPECT_EQ(Rows("D"), kDest);
}

TEST_F(BatchMove, WithoutHandlersTheWaitWindowShowsUnlessSilent) {
  MakeTable("S", {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}}, false);
  for (const bool silent : {false, true}) {
    MakeTable("D", {}, true);
    db.SetSilentMode(silent);
    TVLMTable src, dst;
    Bind(src, "S");
    Bind(dst, "D");
    int posts = 0;
    // Runs in the middle of the move, after each inserted record, which is where the wait window
    // can be looked at.
    dst.AfterPost = [&](plat::db::TDataSet&) {
      ++posts;
      TVLMHeadlessWaitView* view = windows.LastWaitView();
      // Inside a lambda a failed ASSERT leaves just the lambda, not the test.
      ASSERT_EQ(view != nullptr, !silent);
      if (!view) return;
      EXPECT_EQ(view->Message, "Batch Moving...");
      windows.Clock.Advance(TVLMWaitWindow::ShowDelay);  // a quarter done: it shows
      EXPECT_TRUE(view->Visible);
      view->ClickAbort();  // the next report stops the move
    };
    std::string log;
    EXPECT_EQ(dst.BatchMove(src, bmtAppend, {}, log), silent);
    // The abort is clicked after the first record, and the report for the second one stops the
    // move before it is posted. In silent mode there is no window to click, so all four go
    // through.
    EXPECT_EQ(posts, silent ? 4 : 1);
    EXPECT_EQ(windows.LastWaitView(), nullptr);  // closed and gone
    EXPECT_EQ(dst.frmWait, nullptr);
    dst.Close();
    TVLMTable d;
    Bind(d, "D");
    d.DeleteTable();
  }
}

TEST_F(BatchMove, CopyOntoItselfIsRefusedAndLosesNothing) {
  MakeTable("D", kDest, true);
  TVLMTable same, other;
  Bind(same, "D");
  Bind(other, "D");
  // Once the very same component and once a second one bound to the same table. The check
  // therefore has to compare tables, not objects.
  for (TVLMTable* source : {&same, &other}) {
    try {
      same.BatchMove(*source, bmtCopy);
      // Does not end the test, so the second source is still tried after a failure with the first.
      ADD_FAILURE() << "no error";
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError(), 30447);
    }
  }
  same.Close();
  other.Close();
  EXPECT_EQ(Rows("D"), kDest);
}
