#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "platform/db/DataSource.h"
#include "tests/engine/components/ComponentTestUtil.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using plat::os::Variant;
using quvtest::CodeOf;
using quvtest::DatabaseErrorOf;

namespace {

using TRows = std::vector<std::tuple<int32_t, std::string, int32_t>>;

class TableKeys : public ::testing::Test {
protected:
  void SetUp() override {
    db.SetDatabaseName("Books");
    db.SetDatabaseFileName(dir.File("books.quv"));
    db.CreateDatabase();
    db.Open();
  }

  // Table Name: ID (autoincrement), Y (integer), K (text of 2), Amount
  // (integer), with the index "YK" on Y and K, filled with Rows.
  void MakeTable(const std::string& Name, const TRows& Rows) {
    TVLMIndexDefs indexes;
    quvtest::AddIndex(indexes, "YK", {"Y", "K"});
    quvtest::AddIndex(indexes, "ByAmount", {"Amount"});
    quvtest::TDataCursor(db.Handle(), Name)
        .Create({{"ID", aftAutoInc}, {"Y", aftInteger}, {"K", aftString, 2}, {"Amount", aftInteger}}, &indexes);
    TVLMTable t;
    Bind(t, Name, "");
    t.Open();
    for (const auto& [y, k, amount] : Rows) t.AppendRecord({Variant(), Variant(y), Variant(k), Variant(amount)});
  }

  void Bind(TVLMTable& Table, const std::string& Name, const std::string& Index) {
    Table.SetDatabaseName("Books");
    Table.SetTableName(Name);
    Table.SetIndexName(Index);
  }

  // Master opened on a new table M of Rows, in the order of Y and K.
  void OpenMaster(TVLMTable& Master, const TRows& Rows) {
    MakeTable("M", Rows);
    Bind(Master, "M", "YK");
    Master.Open();
  }

  // Detail opened on table D, following Master's record on Y and K.
  void OpenDetail(TVLMTable& Detail, plat::db::TDataSource& Master) {
    Bind(Detail, "D", "YK");
    Detail.SetMasterFields("Y;K");
    Detail.SetMasterSource(&Master);
    Detail.Open();
  }

  // The amounts of the table's records from the first to the last.
  static std::vector<int32_t> Amounts(TVLMTable& Table) {
    std::vector<int32_t> a;
    for (Table.First(); !Table.Eof(); Table.Next()) a.push_back(Table.FieldByName("Amount").AsInteger());
    return a;
  }
  static int32_t Amount(TVLMTable& Table) { return Table.FieldByName("Amount").AsInteger(); }

  const TRows rows{{2024, "A", 2}, {2023, "A", 1}, {2024, "B", 3}, {2025, "A", 5}, {2024, "A", 4}};

  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  TVLMDatabase db;
};

}  // namespace

TEST_F(TableKeys, FindKeySearchesTheLeadingFieldsItIsGiven) {
  MakeTable("T", rows);
  TVLMTable t;
  Bind(t, "T", "YK");
  t.Open();
  // One value on a two-field index: the first record of that year.
  EXPECT_TRUE(t.FindKey({Variant(2024)}));
  EXPECT_EQ(Amount(t), 2);
  EXPECT_TRUE(t.FindKey({Variant(2024), Variant("B")}));
  EXPECT_EQ(Amount(t), 3);
  // A miss leaves the dataset where it was.
  EXPECT_FALSE(t.FindKey({Variant(2024), Variant("C")}));
  EXPECT_FALSE(t.FindKey({Variant(2026)}));
  EXPECT_EQ(Amount(t), 3);
  EXPECT_EQ(t.State(), plat::db::dsBrowse);

  // The same through the key-entry state: the field count says how many
  // fields count, all of them by default.
  t.SetKey();
  EXPECT_EQ(t.State(), plat::db::dsSetKey);
  EXPECT_EQ(t.KeyFieldCount(), 0);
  t.FieldByName("Y").SetAsInteger(2025);
  t.FieldByName("K").SetAsString("A");
  EXPECT_TRUE(t.GotoKey());
  EXPECT_EQ(Amount(t), 5);
  t.EditKey();
  EXPECT_EQ(t.FieldByName("Y").AsInteger(), 2025);
  t.FieldByName("Y").SetAsInteger(2023);
  t.FieldByName("K").SetAsString("Z");
  t.SetKeyFieldCount(1);
  EXPECT_TRUE(t.GotoKey());
  EXPECT_EQ(Amount(t), 1);
}

TEST_F(TableKeys, GotoKeyThatMissesScrollsNeitherWayButTheBeforeEvent) {
  MakeTable("T", rows);
  TVLMTable t;
  Bind(t, "T", "YK");
  t.Open();
  int before = 0, after = 0;
  t.BeforeScroll = [&](plat::db::TDataSet&) { ++before; };
  t.AfterScroll = [&](plat::db::TDataSet&) { ++after; };
  t.SetKey();
  t.FieldByName("Y").SetAsInteger(1999);
  EXPECT_FALSE(t.GotoKey());
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(Amount(t), 1);
  t.SetKey();
  t.FieldByName("Y").SetAsInteger(2025);
  t.FieldByName("K").SetAsString("A");
  EXPECT_TRUE(t.GotoKey());
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(Amount(t), 5);
}

TEST_F(TableKeys, GotoNearestLandsOnTheNextKeyOrTheLastRecord) {
  MakeTable("T", rows);
  TVLMTable t;
  Bind(t, "T", "ByAmount");
  t.Open();
  struct TCase {
    int32_t Key;
    bool Exclusive;
    int32_t Expected;
  };
  for (const TCase& c : {TCase{3, false, 3}, TCase{3, true, 4}, TCase{0, false, 1}, TCase{6, false, 5},
                         TCase{5, true, 5}}) {
    t.SetKey();
    t.FieldByName("Amount").SetAsInteger(c.Key);
    t.SetKeyExclusive(c.Exclusive);
    t.GotoNearest();
    EXPECT_EQ(Amount(t), c.Expected) << c.Key << (c.Exclusive ? " exclusive" : "");
  }
  // Beyond the last key the dataset stands on the last record, not after it.
  t.FindNearest({Variant(99)});
  EXPECT_EQ(Amount(t), 5);
  EXPECT_FALSE(t.Eof());
  t.Prior();
  EXPECT_EQ(Amount(t), 4);
}

TEST_F(TableKeys, RangesRestrictToTheirKeysAndApplyOnlyWhatChanged) {
  MakeTable("T", rows);
  TVLMTable t;
  Bind(t, "T", "YK");
  t.Open();
  t.SetRange({Variant(2024)}, {Variant(2024)});
  EXPECT_EQ(Amounts(t), (std::vector<int32_t>{2, 4, 3}));
  EXPECT_EQ(t.RecordCount(), 3);

  // Applying the same buffers again keeps the cursor's range and the
  // position.
  t.First();
  t.Next();
  const auto* bitmap = t.Handle()->RecordBitmap.get();
  ASSERT_NE(bitmap, nullptr);
  int scrolls = 0;
  t.AfterScroll = [&](plat::db::TDataSet&) { ++scrolls; };
  t.ApplyRange();
  EXPECT_EQ(Amount(t), 4);
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(t.Handle()->RecordBitmap.get(), bitmap);
  t.AfterScroll = nullptr;

  // Cancel while editing the start gives back the start as it was.
  t.EditRangeStart();
  EXPECT_EQ(t.FieldByName("Y").AsInteger(), 2024);
  t.FieldByName("Y").SetAsInteger(2023);
  t.Cancel();
  EXPECT_EQ(t.State(), plat::db::dsBrowse);
  t.EditRangeStart();
  EXPECT_EQ(t.FieldByName("Y").AsInteger(), 2024);
  t.Cancel();
  t.ApplyRange();
  EXPECT_EQ(Amount(t), 4);

  // An end edited with Post moves the range and goes to its first record.
  t.EditRangeEnd();
  t.FieldByName("Y").SetAsInteger(2025);
  t.Post();
  t.ApplyRange();
  EXPECT_EQ(Amount(t), 2);
  EXPECT_EQ(Amounts(t), (std::vector<int32_t>{2, 4, 3, 5}));

  // A start without an end: the range is open at the end.
  t.SetRangeStart();
  t.FieldByName("Y").SetAsInteger(2024);
  t.FieldByName("K").SetAsString("B");
  t.SetRangeEnd();
  t.ApplyRange();
  EXPECT_EQ(Amounts(t), (std::vector<int32_t>{3, 5}));
  // Exclusive ends leave the keys themselves out.
  t.SetRangeStart();
  t.FieldByName("Y").SetAsInteger(2023);
  t.SetKeyExclusive(true);
  t.SetKeyFieldCount(1);
  t.SetRangeEnd();
  t.FieldByName("Y").SetAsInteger(2025);
  t.SetKeyExclusive(true);
  t.SetKeyFieldCount(1);
  t.ApplyRange();
  EXPECT_EQ(Amounts(t), (std::vector<int32_t>{2, 4, 3}));

  // Searches stay inside the range; a range without rows leaves the table
  // empty.
  EXPECT_FALSE(t.FindKey({Variant(2025)}));
  t.FindNearest({Variant(2025)});
  EXPECT_EQ(Amount(t), 3);
  t.SetRange({Variant(2030)}, {Variant(2031)});
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_TRUE(t.Eof());

  t.CancelRange();
  EXPECT_EQ(Amounts(t), (std::vector<int32_t>{1, 2, 4, 3, 5}));
  EXPECT_EQ(t.RecordCount(), 5);
}

TEST_F(TableKeys, ADetailTableFollowsItsMasterOnTwoFields) {
  MakeTable("D", rows);
  TVLMTable master;
  OpenMaster(master, {{2023, "A", 0}, {2024, "A", 0}, {2024, "B", 0}, {2026, "A", 0}});
  plat::db::TDataSource source(&master);

  TVLMTable detail;
  OpenDetail(detail, source);
  EXPECT_EQ(Amounts(detail), (std::vector<int32_t>{1}));
  master.Next();
  EXPECT_EQ(Amounts(detail), (std::vector<int32_t>{2, 4}));
  master.Next();
  EXPECT_EQ(Amounts(detail), (std::vector<int32_t>{3}));
  master.Next();
  EXPECT_TRUE(detail.IsEmpty());

  // A new detail row takes the master's values into its index fields.
  master.Prior();
  detail.Append();
  EXPECT_EQ(detail.FieldByName("Y").AsInteger(), 2024);
  EXPECT_EQ(detail.FieldByName("K").AsString(), "B");
  detail.FieldByName("Amount").SetAsInteger(6);
  detail.Post();
  EXPECT_EQ(Amounts(detail), (std::vector<int32_t>{3, 6}));

  // A master's key changed under an edit moves the detail along.
  master.Edit();
  master.FieldByName("K").SetAsString("A");
  EXPECT_EQ(Amounts(detail), (std::vector<int32_t>{2, 4}));
  master.Cancel();
  EXPECT_EQ(Amounts(detail), (std::vector<int32_t>{3, 6}));
  // A closed detail lets its master move and takes up the master's row when
  // it opens.
  detail.Close();
  master.Prior();
  detail.Open();
  EXPECT_EQ(Amounts(detail), (std::vector<int32_t>{2, 4}));

  // Without an open master the detail shows every row.
  master.Close();
  EXPECT_EQ(detail.RecordCount(), 6);
  // A master that follows the detail would close a circle.
  TVLMTable other;
  Bind(other, "M", "YK");
  plat::db::TDataSource detailSource(&detail);
  other.SetMasterSource(&detailSource);
  plat::db::TDataSource otherSource(&other);
  EXPECT_EQ(DatabaseErrorOf([&] { detail.SetMasterSource(&otherSource); }), plat::db::SCircularDataLink);
}

// A master field set again to the value it has leaves the detail's range
// as it is, and the detail's data sources see the row the detail stands on,
// never the key being filled; a range given by hand in between is replaced
// by the master's again.
TEST_F(TableKeys, AMasterFieldSetToItsValueLeavesTheDetailAsItIs) {
  MakeTable("D", rows);
  TVLMTable master;
  OpenMaster(master, {{2024, "B", 0}});
  plat::db::TDataSource source(&master);
  TVLMTable detail;
  OpenDetail(detail, source);
  plat::db::TDataSource detailSource(&detail);
  std::vector<std::string> seen;
  detailSource.OnDataChange = [&](plat::db::TDataSource&, plat::db::TField*) {
    seen.push_back(detail.FieldByName("Amount").AsString());
  };
  master.Edit();
  for (int i = 0; i < 2; ++i) master.FieldByName("K").SetAsString("B");
  EXPECT_EQ(seen, std::vector<std::string>{});
  EXPECT_EQ(Amounts(detail), (std::vector<int32_t>{3}));
  detail.SetRange({Variant(2024), Variant("A")}, {Variant(2024), Variant("A")});
  EXPECT_EQ(Amounts(detail), (std::vector<int32_t>{2, 4}));
  master.FieldByName("K").SetAsString("B");
  EXPECT_EQ(Amounts(detail), (std::vector<int32_t>{3}));
  master.Cancel();
}

// While a key is typed only the fields of the current index take values.
TEST_F(TableKeys, AKeyTakesOnlyTheFieldsOfTheCurrentIndex) {
  MakeTable("T", rows);
  TVLMTable t;
  Bind(t, "T", "YK");
  t.Open();
  t.SetKey();
  std::string message;
  EXPECT_EQ(CodeOf([&] { t.FieldByName("Amount").SetAsInteger(3); }, &message), 20019);
  EXPECT_NE(message.find("Field Amount is not in the current index"), std::string::npos) << message;
  t.FieldByName("Y").SetAsInteger(2024);
  t.FieldByName("K").SetAsString("B");
  EXPECT_TRUE(t.GotoKey());
  EXPECT_EQ(Amount(t), 3);
  t.SetRangeEnd();
  EXPECT_EQ(CodeOf([&] { t.FieldByName("ID").SetAsInteger(1); }), 20019);
  t.Cancel();
  EXPECT_EQ(t.State(), plat::db::dsBrowse);
}

TEST_F(TableKeys, KeyOperationsRefuseWhatTheyCannotDo) {
  MakeTable("T", rows);
  TVLMTable t;
  Bind(t, "T", "");
  // A closed table has no cursor to search with.
  const std::vector<std::pair<int32_t, std::function<void()>>> closed{
      {10286, [&] { t.SetKey(); }},
      {10286, [&] { t.EditRangeEnd(); }},
      {10289, [&] { t.FindKey({Variant(1)}); }},
      {10289, [&] { t.FindNearest({Variant(1)}); }},
      {10289, [&] { t.SetRange({Variant(1)}, {Variant(2)}); }},
      {10290, [&] { t.GotoKey(); }},
      {10291, [&] { t.GotoNearest(); }},
      {10296, [&] { t.ApplyRange(); }},
      {10287, [&] { t.CancelRange(); }},
      {10282, [&] { t.KeyExclusive(); }},
      {10285, [&] { t.SetKeyFieldCount(1); }},
  };
  for (const auto& [code, operation] : closed) EXPECT_EQ(CodeOf(operation), code);

  t.Open();
  // Key values need an index to go into.
  EXPECT_EQ(DatabaseErrorOf([&] { t.FindKey({Variant(2024)}); }), plat::db::SNoKeyIndex);
  EXPECT_EQ(DatabaseErrorOf([&] { t.SetRange({Variant(1)}, {Variant(2)}); }), plat::db::SNoKeyIndex);
  // The key's settings exist only while a key is edited.
  EXPECT_EQ(DatabaseErrorOf([&] { t.KeyExclusive(); }), plat::db::SNotEditing);
  EXPECT_EQ(DatabaseErrorOf([&] { t.SetKeyFieldCount(1); }), plat::db::SNotEditing);
  // More values than the index has fields.
  t.SetIndexName("ByAmount");
  EXPECT_EQ(DatabaseErrorOf([&] { t.FindKey({Variant(1), Variant(2)}); }), plat::db::SFieldIndexError);
  EXPECT_EQ(t.State(), plat::db::dsBrowse);
  EXPECT_TRUE(t.FindKey({Variant(5)}));
}

// On a file shared by several users the searches and range changes read
// under a shared table lock and give it back: another session can take the
// table for writing straight afterwards.
TEST_F(TableKeys, SearchesAndRangesOnASharedFileLeaveNoTableLock) {
  const std::string path = dir.File("shared.quv");
  quvtest::CreateFile(path);
  {
    TVLMIndexDefs indexes;
    quvtest::AddIndex(indexes, "YK", {"Y", "K"});
    auto session = quvtest::Connected(path, true);
    quvtest::TDataCursor maker(session.get(), "S");
    maker.Create({{"ID", aftAutoInc}, {"Y", aftInteger}, {"K", aftString, 2}, {"Amount", aftInteger}}, &indexes);
  }
  TVLMDatabase shared;
  shared.SetDatabaseName("Shared");
  shared.SetDatabaseFileName(path);
  shared.SetMultiUser(true);
  shared.Open();
  TVLMTable t;
  t.SetDatabaseName("Shared");
  t.SetTableName("S");
  t.SetIndexName("YK");
  t.Open();
  for (const auto& [y, k, amount] : rows) t.AppendRecord({Variant(), Variant(y), Variant(k), Variant(amount)});
  EXPECT_TRUE(t.FindKey({Variant(2024), Variant("B")}));
  t.FindNearest({Variant(2030)});
  t.SetRange({Variant(2024)}, {Variant(2024)});
  EXPECT_EQ(t.RecordCount(), 3);
  t.CancelRange();

  auto other = quvtest::Connected(path, true);
  quvtest::TDataCursor probe(other.get(), "S");
  probe.Open();
  EXPECT_TRUE(probe.Cursor.LockTable(ltRW, 1, 0, false));
  probe.Cursor.UnlockTable(ltRW, true);
}
