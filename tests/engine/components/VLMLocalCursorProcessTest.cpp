// Two real processes on one multi-user database file, each with its own
// local session and cursor: the second process is forked before the first
// opens the file, so that the two share no handle and no lock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using quvtest::Connected;
using quvtest::Signal;
using quvtest::TDataCursor;

namespace {

constexpr int32_t kA = 1;
constexpr int32_t kN = 2;

void CreateTable(const std::string& Path) {
  quvtest::CreateFile(Path);
  quvtest::CreateKeyedTable(Connected(Path, true).get(), "T", {1, 2});
}

// Runs Child in a forked process and Parent here; a parent that failed
// does not wait for the child.
int RunWithChild(const std::function<int()>& Child, const std::function<void()>& Parent) {
  return quvtest::InChild(Child, [&] {
    Parent();
    return !::testing::Test::HasFatalFailure();
  });
}

class LocalCursorProcesses : public ::testing::Test {
protected:
  void SetUp() override { CreateTable(path); }
  TVLMEngineScope engine;
  quvtest::TempDir dir;
  std::string path = dir.File("mu.quv");
  Signal toChild, toParent;
};

}  // namespace

// A edits R; B's edit of R waits for the record lock (the engine's wait of
// 15 x 100 ms), ends with -12 and holds nothing. A posts a change; B's edit
// from its old copy ends with -4, keeps the values B had shown and locks
// nothing. A deletes R; B's edit ends with -6 and its delete with -7.
TEST_F(LocalCursorProcesses, SecondProcessMeetsLockedChangedAndDeletedRecord) {
  const int rc = RunWithChild(
      [&]() -> int {
        auto session = Connected(path, true);
        TDataCursor b(session.get(), "T");
        b.Cursor.LockWaits = TVLMCursorLockWaits{};  // the engine's own waits
        b.Open();
        if (!b.Seek(kA, 1)) return 1;
        toParent.Post();
        if (!toChild.Wait()) return 2;  // A has R in edit
        if (b.Edit() != cecRecordLocked) return 3;
        if (!b.LocksHeld().empty() || b.Cursor.HoldsRecordLock()) return 4;
        toParent.Post();
        if (!toChild.Wait()) return 5;  // A has posted R
        if (b.Edit() != cecUpdateRecordChanged) return 6;
        if (!b.LocksHeld().empty()) return 7;
        if (b.Text(kN) != "") return 8;
        toParent.Post();
        if (!toChild.Wait()) return 9;  // A has deleted R
        if (b.Edit() != cecUpdateRecordDeleted) return 10;
        if (b.Delete() != cecDeleteRecordDeleted) return 11;
        if (!b.LocksHeld().empty()) return 12;
        if (b.Column(kA) != std::vector<int64_t>{2}) return 13;
        return 0;
      },
      [&] {
        ASSERT_TRUE(toParent.Wait());  // B has read R
        auto session = Connected(path, true);
        EXPECT_EQ(session->GetDBFileConnectionsCount(), 2);
        TDataCursor a(session.get(), "T");
        a.Open();
        ASSERT_TRUE(a.Seek(kA, 1));
        ASSERT_EQ(a.Edit(), cecOK);
        toChild.Post();
        ASSERT_TRUE(toParent.Wait());
        a.SetText(kN, "von A");
        ASSERT_EQ(a.Post(), cecOK);
        toChild.Post();
        ASSERT_TRUE(toParent.Wait());
        ASSERT_EQ(a.Delete(), cecOK);
        toChild.Post();
      });
  EXPECT_EQ(rc, 0);
}

// A's insert that breaks the unique key stores nothing and leaves no lock:
// B posts at once, with a single try for its table lock.
TEST_F(LocalCursorProcesses, UniqueViolationLeavesTheTableFreeForTheOtherProcess) {
  const int rc = RunWithChild(
      [&]() -> int {
        auto session = Connected(path, true);
        TDataCursor b(session.get(), "T");
        b.Cursor.LockWaits.PostTable = {.TryCount = 1, .DelayMS = 0};
        b.Cursor.LockWaits.Record = {.TryCount = 1, .DelayMS = 0};
        b.Open();
        if (!toChild.Wait()) return 1;  // A's insert has failed
        if (b.Count() != 2) return 2;
        if (b.Insert({{kA, 3}}) != cecOK) return 3;
        if (!b.Seek(kA, 2)) return 4;
        if (b.Edit() != cecOK) return 5;
        b.SetText(kN, "von B");
        if (b.Post() != cecOK) return 6;
        toParent.Post();
        return 0;
      },
      [&] {
        auto session = Connected(path, true);
        TDataCursor a(session.get(), "T");
        a.Open();
        ASSERT_EQ(a.Insert({{kA, 2}}), cecEngineException);
        EXPECT_EQ(a.Cursor.ErrorMessage,
                  "Constraint unique 'C_Unique$A' violated. Duplicate found. - Native error: 30320");
        EXPECT_TRUE(a.LocksHeld().empty());
        toChild.Post();
        ASSERT_TRUE(toParent.Wait());
        EXPECT_EQ(a.Column(kA), (std::vector<int64_t>{1, 2, 3}));
        ASSERT_TRUE(a.Seek(kA, 2));
        EXPECT_EQ(a.Text(kN), "von B");
      });
  EXPECT_EQ(rc, 0);
}

// B edits R and holds it, first inside a transaction (as a posting does),
// then outside one. Inside, A (another process) is refused the table, and
// B's post stores its change without reading R again: nothing could have
// moved. Outside, A is refused R but commits a change to the other row;
// B's post loads the table's counters, reads R again, finds it as its edit
// did and stores it. Both changes are there for A.
TEST_F(LocalCursorProcesses, APostReadsItsRecordAgainAfterAnotherProcessCommitted) {
  const int rc = RunWithChild(
      [&]() -> int {
        auto session = Connected(path, true);
        TDataCursor b(session.get(), "T");
        b.Open();
        const struct {
          bool Transaction;
          const char* Text;
          uint64_t Reads;  // by edit and post together
        } rounds[] = {{true, "B", 1}, {false, "B2", 2}};
        int code = 1;
        for (const auto& round : rounds) {
          if (round.Transaction) session->StartTransaction();
          if (!b.Seek(kA, 1)) return code;
          const uint64_t before = b.Cursor.StoredRecordReads();
          if (b.Edit() != cecOK) return code + 1;
          toParent.Post();
          if (!toChild.Wait()) return code + 2;  // A has done its part
          b.SetText(kN, round.Text);
          if (b.Post() != cecOK) return code + 3;
          if (b.Cursor.StoredRecordReads() - before != round.Reads) return code + 4;
          if (round.Transaction) session->Commit(false);
          code += 10;
        }
        toParent.Post();
        return 0;
      },
      [&] {
        auto session = Connected(path, true);
        TDataCursor a(session.get(), "T");
        a.Open();
        const auto childReady = [&] { return toParent.Posted(60000) && toParent.Wait(); };
        ASSERT_TRUE(childReady());  // B holds R in edit inside its transaction
        for (int64_t v : {1, 2}) {
          ASSERT_TRUE(a.Seek(kA, v));
          EXPECT_EQ(a.Edit(), cecTableLocked);
        }
        toChild.Post();
        ASSERT_TRUE(childReady());  // B holds R in edit again
        ASSERT_TRUE(a.Seek(kA, 1));
        EXPECT_EQ(a.Edit(), cecRecordLocked);
        ASSERT_TRUE(a.Seek(kA, 2));
        ASSERT_EQ(a.Edit(), cecOK);
        a.SetText(kN, "A");
        ASSERT_EQ(a.Post(), cecOK);
        toChild.Post();
        ASSERT_TRUE(childReady());  // B has posted
        std::vector<std::string> texts;
        for (int64_t v : {1, 2}) {
          ASSERT_TRUE(a.Seek(kA, v));
          texts.push_back(a.Text(kN));
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"B2", "A"}));
      });
  EXPECT_EQ(rc, 0);
}

// A reads R by its address, as the checks of an edit or a delete do; B
// changes R and commits; A sees the change at its next read, and its delete
// takes R as B left it: the check passes and the index keeps exactly the
// row left.
TEST_F(LocalCursorProcesses, ADeleteTakesTheRecordAnotherProcessChanged) {
  const int rc = RunWithChild(
      [&]() -> int {
        auto session = Connected(path, true);
        TDataCursor b(session.get(), "T");
        b.Open();
        if (!toChild.Wait()) return 1;  // A has read R
        if (b.Change(kA, 2, 20) != cecOK) return 2;
        toParent.Post();
        return 0;
      },
      [&] {
        auto session = Connected(path, true);
        TDataCursor a(session.get(), "T");
        a.Open();
        ASSERT_TRUE(a.Seek(kA, 2));
        ASSERT_EQ(a.Cursor.GetRecordBuffer(grmCurrent), grrOK);
        toChild.Post();
        ASSERT_TRUE(toParent.Wait());
        ASSERT_TRUE(a.Seek(kA, 20));
        EXPECT_EQ(a.Delete(), cecOK);
        a.Cursor.SetIndexName("IX_A");
        EXPECT_EQ(a.Column(kA), std::vector<int64_t>{1});
        a.Cursor.SetIndexName("");
        EXPECT_EQ(a.Column(kA), std::vector<int64_t>{1});
      });
  EXPECT_EQ(rc, 0);
}
