// Two real processes on one multi-user database file, each with its own
// local session and cursor, both changing table T. In most cases the first
// holds its changes in an open transaction while the second's changes wait
// for the table lock; in the others the first changes T outside a
// transaction while the second's transaction is open. The second opens T
// before the first changes it and reads nothing before its own changes, as
// an INSERT statement does. Afterwards a fresh process finds every change of
// both exactly once: the autoincrement values in the order the commits
// landed, the record count equal to the rows, and each index equal to the
// records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/os/Sleep.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using quvtest::Signal;
using quvtest::TDataCursor;

namespace {

enum TColumn : int32_t { colID, colA, colN };

using TRows = std::map<int64_t, int64_t>;  // ID -> A

// One change of a side: an insert of A, or an update or delete of the row
// whose A is given.
struct TChange {
  enum TKind { Insert, Update, Delete } Kind;
  int64_t A;
  int64_t NewA = 0;
};

// One process's session and cursor on T, waiting for locks as long as the
// engine does.
struct TView {
  explicit TView(const std::string& Path) : session(quvtest::Connected(Path, true)), t(session.get(), "T") {
    t.Cursor.LockWaits = TVLMCursorLockWaits{};
    t.Open();
  }
  bool Apply(const TChange& c) {
    if (c.Kind == TChange::Insert) return t.Insert({{colA, c.A}}) == cecOK;
    if (!t.Seek(colA, c.A)) return false;
    if (c.Kind == TChange::Delete) return t.Delete() == cecOK;
    if (t.Edit() != cecOK) return false;
    t.Set(colA, c.NewA);
    return t.Post() == cecOK;
  }
  bool ApplyAll(const std::vector<TChange>& Changes) {
    return std::all_of(Changes.begin(), Changes.end(), [&](const TChange& c) { return Apply(c); });
  }
  std::vector<int64_t> ColumnByIndex(const std::string& Index, int32_t Field) {
    t.Cursor.SetIndexName(Index);
    std::vector<int64_t> out = t.Column(Field);
    t.Cursor.SetIndexName("");
    return out;
  }
  // The rows as the records hold them; empty Problem when the table agrees
  // with itself: no ID twice, the count and both indexes equal to the
  // records.
  TRows Rows(std::string& Problem) {
    const std::vector<int64_t> ids = t.Column(colID), values = t.Column(colA);
    TRows rows;
    for (size_t i = 0; i < ids.size(); ++i) rows[ids[i]] = values[i];
    std::vector<int64_t> sortedIDs, sortedValues = values;
    for (const auto& [id, a] : rows) sortedIDs.push_back(id);
    std::sort(sortedValues.begin(), sortedValues.end());
    if (rows.size() != ids.size()) Problem = "an ID is in the records twice";
    else if (t.Count() != static_cast<int64_t>(ids.size())) Problem = "the record count differs from the records";
    else if (ColumnByIndex("IX_ID", colID) != sortedIDs) Problem = "IX_ID differs from the records";
    else if (ColumnByIndex("IX_A", colA) != sortedValues) Problem = "IX_A differs from the records";
    return rows;
  }
  std::unique_ptr<TVLMLocalSession> session;
  TDataCursor t;
};

// What the changes leave on Rows, new rows numbered from NextID on.
void Expect(TRows& Rows, int64_t& NextID, const std::vector<TChange>& Changes) {
  for (const TChange& c : Changes) {
    if (c.Kind == TChange::Insert) {
      Rows[NextID++] = c.A;
      continue;
    }
    auto it = std::find_if(Rows.begin(), Rows.end(), [&](const auto& r) { return r.second == c.A; });
    if (c.Kind == TChange::Delete)
      Rows.erase(it);
    else
      it->second = c.NewA;
  }
}

struct TCase {
  const char* Name;
  bool FirstInTransaction;
  bool SecondInTransaction;
  std::vector<TChange> First, Second;
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

const std::vector<TChange> kFirstInserts{{TChange::Insert, 101}, {TChange::Insert, 102}};
const std::vector<TChange> kSecondInserts{{TChange::Insert, 201}, {TChange::Insert, 202}};
const std::vector<TChange> kFirstMix{{TChange::Insert, 101}, {TChange::Update, 1, 11}, {TChange::Delete, 2},
                                     {TChange::Insert, 102}};
const std::vector<TChange> kSecondMix{{TChange::Insert, 201}, {TChange::Update, 3, 33}, {TChange::Delete, 4},
                                      {TChange::Insert, 202}};

class TransactionProcesses : public ::testing::TestWithParam<TCase> {
protected:
  // T (ID autoincrement, A integer, N text) with an index on each of ID and
  // A, holding the rows A = 1 .. 6 (IDs 1 .. 6).
  void SetUp() override {
    quvtest::CreateFile(path);
    auto session = quvtest::Connected(path, true);
    TVLMIndexDefs indexes;
    quvtest::AddIndex(indexes, "IX_ID", {"ID"});
    quvtest::AddIndex(indexes, "IX_A", {"A"});
    TDataCursor t(session.get(), "T");
    t.Create({{"ID", aftAutoInc}, {"A", aftInteger}, {"N", aftString, 20}}, &indexes);
    t.Open();
    for (int64_t a = 1; a <= 6; ++a) {
      ASSERT_EQ(t.Insert({{colA, a}}), cecOK);
      base[a] = a;
    }
  }
  TVLMEngineScope engine;
  quvtest::TempDir dir;
  std::string path = dir.File("tx.quv");
  TRows base;
  Signal toChild, toParent;
};

// The second side runs in the child, the first here; the codes the child
// returns name the step that failed.
TEST_P(TransactionProcesses, BothSidesCommitAndSeeEachOther) {
  const TCase& k = GetParam();
  bool secondWaited = false;
  const int rc = quvtest::InChild(
      [&]() -> int {
        TView second(path);
        if (!k.FirstInTransaction) second.session->StartTransaction();
        toParent.Post();
        if (!toChild.Wait()) return 1;  // the first side's changes are there
        if (k.FirstInTransaction && k.SecondInTransaction) second.session->StartTransaction();
        toParent.Post();
        if (!second.ApplyAll(k.Second)) return 2;
        if (k.SecondInTransaction) second.session->Commit(false);
        toParent.Post();
        std::string problem;
        second.Rows(problem);
        return problem.empty() ? 0 : 3;
      },
      [&] {
        if (!toParent.Wait()) return false;  // the second side has T open
        TView first(path);
        if (k.FirstInTransaction) first.session->StartTransaction();
        EXPECT_TRUE(first.ApplyAll(k.First));
        toChild.Post();
        if (!toParent.Wait()) return false;  // the second side starts its changes
        if (k.FirstInTransaction) {
          // Its first change waits for the table lock of the open transaction.
          plat::os::Sleep(400);
          secondWaited = !toParent.Posted(0);
          first.session->Commit(false);
        }
        return toParent.Wait() != 0;
      });
  ASSERT_EQ(rc, 0) << "1: no go, 2: a change refused, 3: the table disagrees with itself";
  EXPECT_TRUE(secondWaited || !k.FirstInTransaction) << "the second side did not wait for the open transaction";

  TRows expected = base;
  int64_t nextID = 7;
  Expect(expected, nextID, k.First);
  Expect(expected, nextID, k.Second);
  EXPECT_EQ(quvtest::InChild([&]() -> int {
              TView check(path);
              std::string problem;
              const TRows rows = check.Rows(problem);
              if (!problem.empty()) {
                std::fprintf(stderr, "%s\n", problem.c_str());
                return 1;
              }
              if (rows == expected) return 0;
              for (const auto& [id, a] : rows) std::fprintf(stderr, "found ID %lld: A %lld\n", (long long)id, (long long)a);
              return 2;
            }),
            0)
      << "1: the table disagrees with itself, 2: rows other than both sides' changes";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransactionProcesses,
    ::testing::Values(TCase{"both in transactions, inserts", true, true, kFirstInserts, kSecondInserts},
                      TCase{"both in transactions, mixed changes", true, true, kFirstMix, kSecondMix},
                      TCase{"second outside a transaction, inserts", true, false, kFirstInserts, kSecondInserts},
                      TCase{"second outside a transaction, mixed", true, false, kFirstMix, kSecondMix},
                      TCase{"first outside a transaction, inserts", false, true, kFirstInserts, kSecondInserts},
                      TCase{"first outside a transaction, mixed", false, true, kFirstMix, kSecondMix}),
    [](const ::testing::TestParamInfo<TCase>& info) {
      std::string name = info.param.Name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
