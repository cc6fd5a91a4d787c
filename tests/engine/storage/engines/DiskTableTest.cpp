#include "engine/storage/engines/VLMDiskTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/VLMFinally.h"
#include "engine/storage/records/VLMDiskRecordManager.h"
#include "platform/os/Sleep.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/DiskTableTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::DiskTableCursor;
using quvtest::DiskTableDb;

namespace {

// Columns: ID (autoincrement), A, B (integers).
void CreateT(TVLMDiskDatabaseData* db, TVLMBaseSession* s, const std::string& name = "T", bool withIndex = false) {
  TVLMFieldDefs fields;
  quvtest::AddColumn(fields, "ID", aftAutoInc);
  quvtest::AddColumn(fields, "A", aftInteger);
  quvtest::AddColumn(fields, "B", aftInteger);
  TVLMIndexDefs indexes;
  if (withIndex) quvtest::AddIndexDef(indexes, "IX_A", {"A"});
  DiskTableCursor c(db, s, name);
  c.Create(fields, indexes);
}

class DiskTable : public ::testing::Test {
protected:
  quvtest::TempDir dir;
  std::string path = dir.File("t.vlm");
};

TEST_F(DiskTable, CreateInsertReopenKeepsRowsAndCounters) {
  {
    DiskTableDb d(path, false, true);
    CreateT(d.db.get(), d.session.get());
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(c.Insert({{1, i * 10}, {2, -i}}));
    EXPECT_EQ(c.Count(), 5);
    EXPECT_EQ(c.Column(0), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  }
  DiskTableDb d(path);
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  EXPECT_EQ(c.Count(), 5);
  EXPECT_EQ(c.Column(1), (std::vector<int64_t>{10, 20, 30, 40, 50}));
  EXPECT_EQ(c.Column(2), (std::vector<int64_t>{-1, -2, -3, -4, -5}));
  ASSERT_TRUE(c.Insert({{1, 60}}));
  EXPECT_EQ(c.Column(0).back(), 6);
}

// Two sessions of one process insert into one table in turn, inside a
// transaction and outside one: each insert starts from the counters of its
// own session's view, also when the other session loaded or stored its
// counters in between, and after a rollback.
TEST_F(DiskTable, SessionsOfOneProcessInsertFromTheirOwnCounters) {
  DiskTableDb d(path, false, true);
  CreateT(d.db.get(), d.session.get());
  quvtest::DiskTableSession other(d.db.get(), false);
  d.db->ConnectSession(&other);
  {
    DiskTableCursor a(d.db.get(), d.session.get(), "T");
    DiskTableCursor b(d.db.get(), &other, "T");
    a.Open();
    b.Open();
    d.session->StartTransaction();
    ASSERT_TRUE(a.Insert({{1, 1}}));
    ASSERT_TRUE(a.Insert({{1, 2}}));
    ASSERT_TRUE(b.Insert({{1, 3}}));
    ASSERT_TRUE(a.Insert({{1, 4}}));
    EXPECT_EQ(a.Count(), 4);
    EXPECT_EQ(b.Count(), 4);
    d.session->Commit(false);
    ASSERT_TRUE(b.Insert({{1, 5}}));
    d.session->StartTransaction();
    ASSERT_TRUE(a.Insert({{1, 6}}));
    d.session->Rollback();
    ASSERT_TRUE(a.Insert({{1, 7}}));
    ASSERT_TRUE(b.Insert({{1, 8}}));
    // A post refused after it took its autoincrement value (a constraint,
    // say) stores nothing: the next insert takes the value again.
    a.InternalInitRecord(a.CurrentRecordBuffer, true);
    a.Table->LoadMostUpdated(a.SessionID());
    a.Table->FieldManager->ApplyAutoincsToRecordBuffer(d.session.get(), a.CurrentRecordBuffer);
    ASSERT_TRUE(a.Insert({{1, 9}}));
    EXPECT_EQ(a.Count(), 8);
    EXPECT_EQ(b.Count(), 8);
    for (auto* c : {&a, &b}) {
      EXPECT_EQ(c->Column(1), (std::vector<int64_t>{1, 2, 3, 4, 5, 7, 8, 9}));
      EXPECT_EQ(c->Column(0), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    }
  }
  d.db->DisconnectSession(&other);
}

TEST_F(DiskTable, CreateWithoutFieldsIsRefused) {
  DiskTableDb d(path, false, true);
  TVLMFieldDefs fields;
  TVLMIndexDefs indexes;
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  EXPECT_EQ(CodeOf([&] { c.Create(fields, indexes); }), 20128);
  std::vector<std::string> names;
  d.db->GetTablesList(names);
  EXPECT_TRUE(names.empty());
}

TEST_F(DiskTable, ExclusiveOpenBesideOtherCursorOfProcessIsRefused) {
  DiskTableDb d(path, false, true);
  CreateT(d.db.get(), d.session.get());
  DiskTableCursor a(d.db.get(), d.session.get(), "T");
  a.Open();
  DiskTableCursor b(d.db.get(), d.session.get(), "T", true);
  std::string msg;
  EXPECT_EQ(CodeOf([&] { b.Open(); }, &msg), 20242);
  EXPECT_EQ(msg, "Cannot access table 'T' in exclusive mode. Table is open by other cursors - Native error: 20242");
  // The refused cursor left nothing behind: A still works, and a second
  // shared cursor opens.
  ASSERT_TRUE(a.Insert({{1, 1}}));
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  EXPECT_EQ(c.Count(), 1);
}

// A table object kept from its last close opens again without reading the
// table list, and then without the list's lock where no other process can
// change the file (this one holds every session slot): there a lock held
// by another handle is not waited for. In a file shared by several users
// the open still waits for it and is refused.
TEST_F(DiskTable, KeptTableOpensWithoutTheListLockOnlyWhereTheProcessWritesAlone) {
  std::vector<uint32_t> pauses;
  plat::os::SetSleepHook([&](uint32_t ms) { pauses.push_back(ms); });
  TFinally unhook([] { plat::os::SetSleepHook(nullptr); });
  for (const bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
    const std::string file = dir.File(multiUser ? "multi.vlm" : "single.vlm");
    DiskTableDb d(file, multiUser, true);
    CreateT(d.db.get(), d.session.get());
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    ASSERT_TRUE(c.Insert({{1, 7}}));
    TVLMDiskTableData* table = std::exchange(c.Table, nullptr);
    c.IsOpen = false;
    table->CloseTable(&c);
    ASSERT_TRUE(table->KeptOpen());
    DiskTableDb other(file, multiUser);
    other.db->LockTables();
    pauses.clear();
    const int32_t code = CodeOf([&] { table->OpenTable(&c); });
    other.db->UnlockTables();
    EXPECT_EQ(code, multiUser ? 20210 : 0);
    EXPECT_EQ(pauses.empty(), !multiUser);
    if (code == 0) {
      c.Table = table;
      c.IsOpen = true;
      EXPECT_EQ(c.Count(), 1);
      c.Close();
    } else {
      d.db->FreeTableDataIfUnused(table);
    }
  }
}

// A table object's definitions stamp moves with every load and change of
// its definitions and with nothing else, and a value it left never comes
// back: rows, a close that keeps the object and the open that takes it up
// again, and an index found instead of made leave it; an index made or
// dropped (a temporary one too), a column renamed, and the load of an open
// after another process's commit move it.
TEST_F(DiskTable, DefinitionsStampMovesWithTheDefinitionsAlone) {
  DiskTableDb d(path, true, true);
  CreateT(d.db.get(), d.session.get(), "T", true);
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  TVLMDiskTableData* table = c.Table;
  const auto index = [&](const std::string& Column) {
    bool created = false;
    table->FindOrCreateIndex(&c, {Column}, {""}, {""}, created);
  };
  // The cursor's table closed as the session layer closes it, the object
  // kept, and opened again after Between.
  const auto closeAndOpen = [&](const std::function<void()>& Between) {
    c.Table = nullptr;
    c.IsOpen = false;
    table->CloseTable(&c);
    ASSERT_TRUE(table->KeptOpen());
    Between();
    table->OpenTable(&c);
    c.Table = table;
    c.IsOpen = true;
  };
  int32_t madeID = -1;
  struct TStep {
    const char* Name;
    std::function<void()> Run;
    bool Moves;
  };
  const TStep steps[] = {
      {"rows", [&] { ASSERT_TRUE(c.Insert({{1, 5}, {2, 6}})); }, false},
      {"closed and opened again", [&] { closeAndOpen([] {}); }, false},
      {"index found", [&] { index("A"); }, false},
      {"temporary index made", [&] { index("B"); }, true},
      {"index made",
       [&] {
         TVLMIndexDefs defs;
         quvtest::AddIndexDef(defs, "IX_B", {"B"});
         table->AddIndex(*defs.GetIndexDef(0), &c);
         madeID = defs.GetIndexDef(0)->ObjectID;
       },
       true},
      {"index dropped", [&] { table->DeleteIndex(madeID, &c); }, true},
      {"column renamed", [&] { table->RenameField("B", "C"); }, true},
      {"another process's commit, then an open",
       [&] {
         closeAndOpen([&] {
           DiskTableDb other(path, true);
           DiskTableCursor o(other.db.get(), other.session.get(), "T");
           o.Open();
           ASSERT_TRUE(o.Insert({{1, 7}}));
           o.Close();
         });
       },
       true}};
  std::vector<int64_t> seen{table->DefinitionsStamp()};
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Run();
    const int64_t stamp = table->DefinitionsStamp();
    EXPECT_EQ(stamp != seen.back(), step.Moves);
    if (step.Moves) EXPECT_EQ(std::find(seen.begin(), seen.end(), stamp), seen.end());
    seen.push_back(stamp);
  }
  c.Close();
}

// Where the cursor stands after deleting a record: the next one in the
// cursor's order, else the prior one, else before the first; in a file of
// one user and of several alike. Physical order and the order of an index
// differ for the rows 3, 1, 2 (the next after 3 by the index is none, the
// prior 2; physically the next is 1), and a slot freed before lies between
// the victim and its next row on the page.
// A cursor told that its caller places it before each step
// (NoPositionAfterDelete) stays before the first record instead.
TEST_F(DiskTable, DeletePlacesCursorOnNeighbour) {
  struct Case {
    std::vector<int64_t> rows;
    int64_t victim;
    bool beforeFirst;
    int64_t landsOn;
    bool noPosition = false;
    bool byIndex = false;
    int64_t goneBefore = 0;
  };
  const Case cases[] = {
      {{7}, 7, true, 0},
      {{1, 2, 3}, 2, false, 3},
      {{1, 2, 3}, 3, false, 2},
      {{1, 2, 3}, 1, false, 2},
      {{1, 2, 3}, 2, true, 0, true},
      {{1, 2, 3}, 1, true, 0, true},
      {{3, 1, 2}, 3, false, 1},
      {{3, 1, 2}, 3, false, 2, false, true},
      {{3, 1, 2}, 2, false, 3, false, true},
      {{1, 2, 3, 4}, 2, false, 4, false, false, 3},
      {{1, 2, 3, 4}, 4, false, 2, false, false, 3},
  };
  for (const bool multiUser : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "victim " << k.victim << (k.byIndex ? " by index" : "")
                                      << (multiUser ? " multi-user" : ""));
      quvtest::TempDir tmp;
      const std::string file = tmp.File("d.vlm");
      { DiskTableDb create(file, false, true); }
      DiskTableDb d(file, multiUser);
      CreateT(d.db.get(), d.session.get(), "T", true);
      DiskTableCursor c(d.db.get(), d.session.get(), "T");
      c.Open();
      for (int64_t v : k.rows) ASSERT_TRUE(c.Insert({{1, v}}));
      if (k.goneBefore != 0) {
        ASSERT_TRUE(c.Seek(1, k.goneBefore));
        ASSERT_TRUE(c.Delete());
      }
      if (k.byIndex) c.SetIndexName("IX_A");
      ASSERT_TRUE(c.Seek(1, k.victim));
      c.NoPositionAfterDelete = k.noPosition;
      ASSERT_TRUE(c.Delete());
      EXPECT_EQ(c.FirstPosition, k.beforeFirst);
      EXPECT_FALSE(c.LastPosition);
      if (!k.beforeFirst) {
        ASSERT_EQ(c.Step(grmCurrent), grrOK);
        EXPECT_EQ(c.GetInt(1), k.landsOn);
      }
      EXPECT_EQ(c.Count(), static_cast<int64_t>(k.rows.size()) - (k.goneBefore != 0 ? 2 : 1));
    }
  }
}

// The last record of a page is followed by the first of the next listed
// page, and the first record of a page by its second.
TEST_F(DiskTable, DeleteAtThePageEndPlacesCursorOnTheNextPage) {
  DiskTableDb d(path, false, true);
  CreateT(d.db.get(), d.session.get());
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  for (int64_t v = 1; v <= 1000; ++v) ASSERT_TRUE(c.Insert({{1, v}}));
  // The first row of the second page.
  c.InternalFirst();
  ASSERT_EQ(c.Step(grmNext), grrOK);
  const int32_t firstPage = c.CurrentRecordID.PageNo;
  int64_t nextPageRow = 0;
  while (c.Step(grmNext) == grrOK)
    if (c.CurrentRecordID.PageNo != firstPage) {
      nextPageRow = c.GetInt(1);
      break;
    }
  ASSERT_GT(nextPageRow, 2);
  for (const auto& [victim, landsOn] : {std::pair{nextPageRow - 1, nextPageRow}, std::pair{nextPageRow, nextPageRow + 1}}) {
    SCOPED_TRACE(victim);
    ASSERT_TRUE(c.Seek(1, victim));
    ASSERT_TRUE(c.Delete());
    ASSERT_FALSE(c.FirstPosition);
    ASSERT_EQ(c.Step(grmCurrent), grrOK);
    EXPECT_EQ(c.GetInt(1), landsOn);
  }
}

TEST_F(DiskTable, RenameKeepsRowsAndIndexesAndOldNameIsGone) {
  DiskTableDb d(path, false, true);
  CreateT(d.db.get(), d.session.get(), "T", true);
  {
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    for (int v : {3, 1, 2}) ASSERT_TRUE(c.Insert({{1, v}}));
  }
  {
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    auto* table = d.db->FindOrCreateTableData(&c);
    table->RenameTable("U", &c);
    d.db->FreeTableDataIfUnused(table);
  }
  DiskTableCursor u(d.db.get(), d.session.get(), "U");
  u.Open();
  EXPECT_EQ(u.Column(1), (std::vector<int64_t>{3, 1, 2}));
  EXPECT_EQ(u.ColumnByIndex("IX_A", 1), (std::vector<int64_t>{1, 2, 3}));
  u.SetIndexName("IX_A");
  ASSERT_TRUE(u.FindEqual(1, 2));
  EXPECT_EQ(u.GetInt(0), 3);
  EXPECT_FALSE(u.FindEqual(1, 4));
  DiskTableCursor t(d.db.get(), d.session.get(), "T");
  EXPECT_NE(CodeOf([&] { t.Open(); }), 0);
}

TEST_F(DiskTable, DeleteTableRemovesItAndRefusesWhileOpen) {
  DiskTableDb d(path, false, true);
  CreateT(d.db.get(), d.session.get());
  DiskTableCursor a(d.db.get(), d.session.get(), "T");
  a.Open();
  ASSERT_TRUE(a.Insert({{1, 1}}));
  DiskTableCursor b(d.db.get(), d.session.get(), "T");
  EXPECT_EQ(CodeOf([&] { d.db->DeleteTable(d.db->FindOrCreateTableData(&b), &b, false); }), 20017);
  a.Close();
  d.db->DeleteTable(d.db->FindOrCreateTableData(&b), &b, false);
  std::vector<std::string> names;
  d.db->GetTablesList(names);
  EXPECT_TRUE(names.empty());
  // The name can be used again.
  CreateT(d.db.get(), d.session.get());
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  EXPECT_EQ(c.Count(), 0);
}

TEST_F(DiskTable, EmptyTableDropsRowsAndRestartsCounters) {
  DiskTableDb d(path, false, true);
  CreateT(d.db.get(), d.session.get());
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  {
    DiskTableCursor w(d.db.get(), d.session.get(), "T");
    w.Open();
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(w.Insert({{1, i}}));
  }
  d.db->FindOrCreateTableData(&c)->EmptyTable(&c);
  d.db->FreeTableDataIfUnused(d.db->FindOrCreateTableData(&c));
  c.Open();
  EXPECT_EQ(c.Count(), 0);
  ASSERT_TRUE(c.Insert({{1, 5}}));
  EXPECT_EQ(c.Column(0), (std::vector<int64_t>{1}));
}

TEST_F(DiskTable, UpdateChangesStoredRowAndItsIndexEntry) {
  DiskTableDb d(path, false, true);
  CreateT(d.db.get(), d.session.get(), "T", true);
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(c.Insert({{1, i}}));
  ASSERT_TRUE(c.Seek(1, 2));
  c.Edit();
  c.SetInt(1, 9);
  c.SetInt(2, 99);
  ASSERT_TRUE(c.Update());
  EXPECT_EQ(c.Column(2), (std::vector<int64_t>{0, 99, 0}));
  EXPECT_EQ(c.ColumnByIndex("IX_A", 1), (std::vector<int64_t>{1, 3, 9}));
}

// Rows changed where they lie, on a file held alone: a row refused late in
// the walk, many pages after the first, leaves every row as it was, inside
// a transaction too; otherwise the rows the view shows are changed and
// counted, and stay so after the file is opened again.
TEST_F(DiskTable, ChangeInPlaceIsAllOrNothing) {
  {
    DiskTableDb d(path, false, true);
    CreateT(d.db.get(), d.session.get());
  }
  constexpr int kRows = 3000;
  {
    DiskTableDb held(path, false, false, 8, true);
    quvtest::DiskTableSession& s = *held.session;
    {
      DiskTableCursor c(held.db.get(), &s, "T"), view(held.db.get(), &s, "T");
      c.Open();
      for (int i = 1; i <= kRows; ++i) ASSERT_TRUE(c.Insert({{1, i}, {2, 0}}));
      view.Open();
      const int32_t b = 2;
      auto setB = [&](int64_t Value, int64_t RefusedA) {
        return [&c, Value, RefusedA](uint8_t* Record) {
          if (c.GetInt(1, Record) == RefusedA) return false;
          c.SetInt(b, Value, Record);
          return true;
        };
      };
      const std::vector<int64_t> zeros(kRows, 0);
      EXPECT_EQ(c.Table->ChangeViewInPlace(&c, &view, setB(7, kRows - 5)), -1);
      EXPECT_EQ(c.Column(b), zeros);
      s.StartTransaction();
      EXPECT_EQ(c.Table->ChangeViewInPlace(&c, &view, setB(7, kRows - 5)), -1);
      EXPECT_EQ(c.Column(b), zeros);
      EXPECT_EQ(c.Table->ChangeViewInPlace(&c, &view, setB(7, -1)), kRows);
      s.Commit(false);
    }
  }
  DiskTableDb d(path);
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  EXPECT_EQ(c.Column(2), std::vector<int64_t>(kRows, 7));
  EXPECT_EQ(c.Column(1).back(), kRows);
}

// BLOB values of several sizes go through the table's stream hooks, come
// back after reopening, follow an update and go with a delete.
TEST_F(DiskTable, BlobValuesRoundTrip) {
  auto bytes = [](int32_t n, char seed) {
    std::string v(static_cast<size_t>(n), '\0');
    for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<char>(seed + i * 7);
    return v;
  };
  auto put = [](DiskTableCursor& c, const std::string& v) {
    std::unique_ptr<TVLMStream> s = c.Table->InternalCreateBlobStream(&c, true, 2, bomWrite);
    if (!v.empty()) s->WriteBuffer(v.data(), static_cast<int32_t>(v.size()));
    c.Table->WriteBLOBFieldToRecordBuffer(&c, 2, s.get());
  };
  auto get = [](DiskTableCursor& c) {
    std::unique_ptr<TVLMStream> s = c.Table->InternalCreateBlobStream(&c, false, 2, bomRead);
    std::string v(static_cast<size_t>(s->Size()), '\0');
    if (!v.empty()) s->ReadBuffer(v.data(), static_cast<int32_t>(v.size()));
    c.Table->ClearBLOBFieldInRecordBuffer(c.CurrentRecordBuffer, 2);
    return v;
  };
  const int32_t sizes[] = {1, 300, 5000, 70000};
  {
    DiskTableDb d(path, false, true);
    TVLMFieldDefs fields;
    quvtest::AddColumn(fields, "ID", aftAutoInc);
    quvtest::AddColumn(fields, "A", aftInteger);
    quvtest::AddColumn(fields, "C", aftBlob);
    TVLMIndexDefs indexes;
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Create(fields, indexes);
    c.Open();
    for (int32_t n : sizes) {
      c.InternalInitRecord(c.CurrentRecordBuffer, true);
      c.SetInt(1, n);
      put(c, bytes(n, 'a'));
      ASSERT_TRUE(c.Post());
    }
  }
  DiskTableDb d(path);
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  for (int32_t n : sizes) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(c.Seek(1, n));
    EXPECT_EQ(get(c), bytes(n, 'a'));
  }
  ASSERT_TRUE(c.Seek(1, 5000));
  put(c, bytes(9000, 'z'));
  ASSERT_TRUE(c.Update());
  ASSERT_TRUE(c.Seek(1, 5000));
  EXPECT_EQ(get(c), bytes(9000, 'z'));
  ASSERT_TRUE(c.Seek(1, 70000));
  ASSERT_TRUE(c.Delete());
  EXPECT_EQ(c.Column(1), (std::vector<int64_t>{1, 300, 5000}));
  ASSERT_TRUE(c.Seek(1, 300));
  EXPECT_EQ(get(c), bytes(300, 'a'));
}

// A stored record count that the record page list does not add up to: a
// plain open believes it, the repair open rebuilds the list and rewrites
// the count.
TEST_F(DiskTable, RepairOpenRebuildsPageListFromRecordPages) {
  {
    DiskTableDb d(path, false, true);
    CreateT(d.db.get(), d.session.get());
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(c.Insert({{1, i}}));
    c.Table->RecordManager->RecordCount += 4;
    c.Table->DiskRecordManager()->SaveMostUpdatedFile(c.SessionID());
    c.Table->PageManager->ApplyChanges(c.SessionID());
  }
  DiskTableDb d(path);
  {
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    EXPECT_EQ(c.Count(), 7);
  }
  {
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.IsRepairing = true;
    c.Open();
    EXPECT_EQ(c.Count(), 3);
  }
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(c.Column(1), (std::vector<int64_t>{1, 2, 3}));
  ASSERT_TRUE(c.Insert({{1, 4}}));
  EXPECT_EQ(c.Column(0), (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST_F(DiskTable, RecordLocksInSingleUserModeBelongToNobodyElse) {
  DiskTableDb d(path, false, true);
  CreateT(d.db.get(), d.session.get());
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Open();
  ASSERT_TRUE(c.Insert({{1, 1}}));
  EXPECT_TRUE(c.Table->LockRecord(c.SessionID(), c.CurrentRecordID, 1, 0));
  EXPECT_FALSE(c.Table->IsRecordLocked(c.SessionID(), c.CurrentRecordID));
  EXPECT_TRUE(c.Table->UnlockRecord(c.SessionID(), c.CurrentRecordID));
}

}  // namespace

// ---------------------------------------------------------------------
// A failed record change leaves nothing behind.

namespace {

// An index that keeps no entries and fails on demand, to break a record
// change after the record store has done its part.
class FaultIndex : public TVLMIndex {
public:
  using TVLMIndex::TVLMIndex;
  static inline bool failInsert = false, failUpdate = false, failDelete = false;
  void CreateIndex(TVLMCursor* Cursor, TVLMIndexDef* aIndexDef) override {
    TVLMIndex::CreateIndex(Cursor, aIndexDef);
    IndexDef->RootPageNo = aIndexDef->RootPageNo = 1;
  }
  void DropIndex(int32_t) override {}
  void EmptyIndex(int32_t) override {}
  void RebuildTemporaryIndex(TVLMCursor*) override {}
  void GetRecordBuffer(int32_t, TVLMNavigationInfo& Info, TVLMIndexPositionCache*, int32_t) override {
    Info.GetRecordResult = grrEOF;
  }
  void GetClosestRecordBuffer(int32_t, TVLMNavigationInfo& Info, TVLMIndexPositionCache*, int32_t) override {
    Info.GetRecordResult = grrEOF;
  }
  TVLMKeyPath* CreateIndexPosition() override { return nullptr; }
  void FreeIndexPosition(TVLMKeyPath*& P) override { P = nullptr; }
  bool GetIndexPosition(int32_t, const TVLMPageItemID&, const uint8_t*, TVLMKeyPath*) override { return false; }
  int32_t CompareRecordPositionsInIndex(TVLMKeyPath*, TVLMKeyPath*) override { return 0; }
  int64_t GetRecNoByRecordID(int32_t, const TVLMPageItemID&, const uint8_t*) override { return -1; }
  TVLMPageItemID GetRecordIDByRecNo(int32_t, int64_t) override { return {-1, 0}; }
  void ApplyDistinctToRecordBitmap(int32_t, TVLMRecordBitmap*, int32_t) override {}
  TVLMIndexSearchInfo* CreateSearchInfo() override { return new TVLMIndexSearchInfo; }
  void FreeSearchInfo(TVLMIndexSearchInfo* S) override { delete S; }
  bool FindRecord(int32_t, bool, bool, TVLMScanSearchCondition*, TVLMScanSearchCondition*, uint8_t*, TVLMPageItemID&,
                  TVLMIndexSearchInfo*) override {
    return false;
  }
  int32_t CompareRecordBuffersByIndex(const uint8_t*, const uint8_t*, int32_t) override { return 0; }
  int32_t CompareConditions(TVLMScanSearchCondition*, TVLMScanSearchCondition*) override { return 0; }
  int64_t GetApproxRangeRecordCount(int32_t, int64_t, TVLMScanSearchCondition*, TVLMScanSearchCondition*) override {
    return 0;
  }
  bool CanInsertRecord(int32_t, const uint8_t*) override { return true; }
  bool CanUpdateRecord(int32_t, const uint8_t*, const uint8_t*) override { return true; }
  void InsertRecord(TVLMCursor*) override {
    if (failInsert) throw EVLMException(99001, "index refused");
  }
  void DeleteRecord(TVLMCursor*) override {
    if (failDelete) throw EVLMException(99002, "index refused");
  }
  void UpdateRecord(TVLMCursor*, bool Before) override {
    if (failUpdate && !Before) throw EVLMException(99003, "index refused");
  }
  int32_t GetMaxEntriesPerPage() override { return 100; }
  void GetRecordIDByIndexPosition(int32_t, TVLMKeyPath*, TVLMPageItemID& R) override { R = {-1, 0}; }
};

std::unique_ptr<TVLMIndex> NewFaultIndex(TVLMBaseIndexManager* M) { return std::make_unique<FaultIndex>(M); }

class DiskTableFailedChange : public DiskTable {
protected:
  void SetUp() override {
    saved = IndexFactory();
    SetIndexFactory(&NewFaultIndex);
  }
  void TearDown() override {
    FaultIndex::failInsert = FaultIndex::failUpdate = FaultIndex::failDelete = false;
    SetIndexFactory(saved);
  }
  TVLMIndexFactory saved = nullptr;
};

// Each row: the change that fails, and what the table holds afterwards
// (values of column A in physical order) once a later change committed
// and the file was opened again.
TEST_F(DiskTableFailedChange, NextCommitStoresNothingOfIt) {
  enum Kind { Insert, Update, Delete };
  struct Case {
    Kind kind;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {Insert, {1, 2, 100}},
      {Update, {1, 2, 100}},
      {Delete, {1, 2, 100}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    quvtest::TempDir tmp;
    const std::string file = tmp.File("f.vlm");
    {
      DiskTableDb d(file, false, true);
      CreateT(d.db.get(), d.session.get(), "T", true);
      DiskTableCursor c(d.db.get(), d.session.get(), "T");
      c.Open();
      ASSERT_TRUE(c.Insert({{1, 1}}));
      ASSERT_TRUE(c.Insert({{1, 2}}));
      int32_t code = 0;
      switch (k.kind) {
        case Insert:
          FaultIndex::failInsert = true;
          code = CodeOf([&] { c.Insert({{1, 3}}); });
          break;
        case Update:
          ASSERT_TRUE(c.Seek(1, 2));
          c.SetInt(1, 20);
          FaultIndex::failUpdate = true;
          code = CodeOf([&] { c.Update(); });
          break;
        case Delete:
          ASSERT_TRUE(c.Seek(1, 1));
          FaultIndex::failDelete = true;
          code = CodeOf([&] { c.Delete(); });
          break;
      }
      EXPECT_GT(code, 99000);
      FaultIndex::failInsert = FaultIndex::failUpdate = FaultIndex::failDelete = false;
      EXPECT_EQ(c.Count(), 2);
      ASSERT_TRUE(c.Insert({{1, 100}}));
    }
    DiskTableDb d(file);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Open();
    EXPECT_EQ(c.Column(1), k.expected);
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(c.Column(0), (std::vector<int64_t>{1, 2, 3}));
  }
}

}  // namespace
