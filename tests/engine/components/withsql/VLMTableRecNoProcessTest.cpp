// The number of the record a table component stands on, asked after
// another process has committed rows around it: the answer counts those
// rows wherever they sort, at the end of the order as anywhere else. The
// table is big enough for an index of several levels, and has rows
// deleted between its others.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMTable.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::Signal;

namespace {

constexpr int32_t kRows = 4000;

struct TOrder {
  const char* Name;
  const char* Index;   // "" for the order of the file
  const char* Filter;  // "" for none
};

void PrintTo(const TOrder& Order, std::ostream* Out) { *Out << Order.Name; }

void SetOrder(TVLMTable& Table, const TOrder& Order) {
  Table.SetDatabaseName("Books");
  Table.SetTableName("T");
  if (*Order.Index) Table.SetIndexName(Order.Index);
  if (*Order.Filter) {
    Table.SetFilterText(Order.Filter);
    Table.SetFiltered(true);
  }
  Table.Open();
}

// One process's multi-user view of table T in one order.
struct TView {
  TView(const std::string& Path, const TOrder& Order) : FOrder(Order) {
    db.SetDatabaseName("Books");
    db.SetDatabaseFileName(Path);
    db.SetMultiUser(true);
    db.Open();
    SetOrder(t, Order);
  }
  // The place of the record with key A in the view's order, counted by
  // stepping through it on a table of its own.
  int32_t Walk(int32_t A) {
    TVLMTable w;
    SetOrder(w, FOrder);
    int32_t n = 0;
    for (w.First(); !w.Eof(); w.Next()) {
      ++n;
      if (w.FieldByName("A").AsInteger() == A) return n;
    }
    return -1;
  }
  TOrder FOrder;
  TVLMDatabase db;
  TVLMTable t;
};

class TableRecNoProcesses : public ::testing::TestWithParam<TOrder> {
protected:
  // Keys 10, 20, ...; every seventh row "x", the others "y"; every fifth
  // row deleted again.
  void SetUp() override {
    TVLMDatabase db;
    db.SetDatabaseName("Setup");
    db.SetDatabaseFileName(path);
    db.CreateDatabase();
    TVLMTable t;
    t.SetDatabaseName("Setup");
    t.SetTableName("T");
    t.FieldDefs().Add("A", plat::db::ftInteger);
    t.FieldDefs().Add("B", plat::db::ftString, 10);
    t.CreateTable();
    t.AddIndex("ByA", "A");
    t.SetIndexName("ByA");
    t.Open();
    db.StartTransaction();
    for (int32_t i = 1; i <= kRows; ++i) {
      t.Append();
      t.FieldByName("A").SetAsInteger(i * 10);
      t.FieldByName("B").SetAsString(i % 7 == 0 ? "x" : "y");
      t.Post();
    }
    db.Commit(true);
    for (t.First(); !t.Eof();) {
      if (t.FieldByName("A").AsInteger() % 50 == 0)
        t.Delete();
      else
        t.Next();
    }
  }
  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  std::string path = dir.File("mu.quv");
  Signal toChild, toParent;
};

}  // namespace

// A stands on its last record and the ones before it, back across the
// start of the index's last leaf, and on the first ones; B then commits one row that sorts before
// all others and one after A's last. A's record keeps its place among the
// rows counted afresh: one more in front of it, and it is no longer the
// last.
TEST_P(TableRecNoProcesses, NumberAtTheEndCountsRowsAnotherProcessCommitted) {
  const TOrder order = GetParam();
  const int rc = quvtest::InChild(
      [&]() -> int {
        if (!toChild.Wait()) return 1;
        TView b(path, {"", "", ""});
        for (const int32_t a : {5, kRows * 10 + 5}) {
          b.t.Append();
          b.t.FieldByName("A").SetAsInteger(a);
          b.t.FieldByName("B").SetAsString("y");
          b.t.Post();
        }
        toParent.Post();
        return 0;
      },
      [&] {
        TView a(path, order);
        const int32_t count = a.t.RecordCount();
        a.t.Last();
        EXPECT_EQ(a.t.RecNo(), count) << order.Name;
        // Back across the start of the index's last leaf.
        for (int32_t back = 1; back <= kRows / 5; ++back) {
          a.t.Prior();
          const int32_t n = a.t.RecNo();
          EXPECT_EQ(n, count - back) << order.Name;
          if (n != count - back) break;
        }
        // And forward across the end of its first leaf.
        a.t.First();
        for (int32_t n = 1; n <= kRows / 5; ++n, a.t.Next()) {
          EXPECT_EQ(a.t.RecNo(), n) << order.Name;
          if (a.t.RecNo() != n) break;
        }
        a.t.Last();
        const int32_t key = a.t.FieldByName("A").AsInteger();

        toChild.Post();
        EXPECT_TRUE(toParent.Wait());
        const int32_t expected = a.Walk(key);
        EXPECT_EQ(a.t.FieldByName("A").AsInteger(), key);
        EXPECT_EQ(a.t.RecordCount(), count + 2) << order.Name;
        EXPECT_EQ(a.t.RecNo(), expected) << order.Name;
        if (*order.Index) {
          EXPECT_EQ(expected, count + 1) << order.Name;
        }
        return !::testing::Test::HasFailure();
      });
  EXPECT_EQ(rc, 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, TableRecNoProcesses,
                         ::testing::Values(TOrder{"index", "ByA", ""}, TOrder{"filtered index", "ByA", "B = 'y'"},
                                           TOrder{"file", "", ""}, TOrder{"filtered file", "", "B = 'y'"}),
                         [](const ::testing::TestParamInfo<TOrder>& Info) {
                           std::string name = Info.param.Name;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });
