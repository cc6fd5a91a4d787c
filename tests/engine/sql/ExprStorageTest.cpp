// The storage layer with the SQL layer's real expressions: column defaults,
// CHECK constraints, dataset filters, Locate and record-match tests on disk,
// MEMORY and TEMP tables, each step as the session layer's cursor takes it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/VLMExpressionFactory.h"
#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/engines/VLMTempEngine.h"
#include "tests/engine/sql/ExprTestUtil.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/DiskTableTestUtil.h"

namespace quvtest {
namespace {

using namespace vlm;

enum class Kind { Disk, Memory, Temp };

const char* KindName(Kind k) { return k == Kind::Disk ? "disk" : k == Kind::Memory ? "MEMORY" : "TEMP"; }

enum TCol : int32_t { colID, colAmount, colName, colCreated, colQty, colNote, colPlain };

// One row as the tests give it; an empty optional is NULL.
struct Row {
  int32_t ID;
  std::optional<double> Amount;
  std::optional<std::string> Name;
};

// T (ID INTEGER, AMOUNT DOUBLE, NAME VARCHAR(20), CREATED DATE DEFAULT
// CURRENT_DATE, QTY INTEGER DEFAULT 1+1, NOTE VARCHAR(10) DEFAULT 'abc',
// PLAIN INTEGER DEFAULT 5) with CHECK (AMOUNT BETWEEN 0 AND 10000), as a
// table of one of the three kinds with a cursor on it.
class Table {
public:
  explicit Table(Kind K) : FKind(K) {
    TVLMFieldDefs fields;
    AddColumn(fields, "ID", aftInteger);
    AddColumn(fields, "AMOUNT", aftDouble);
    AddColumn(fields, "NAME", aftString, 20);
    AddColumn(fields, "CREATED", aftDate);
    AddColumn(fields, "QTY", aftInteger);
    AddColumn(fields, "NOTE", aftString, 10);
    AddColumn(fields, "PLAIN", aftInteger);
    fields.GetFieldDef(colCreated)->DefaultValue.SetAsAnsiString("CURRENT_DATE");
    fields.GetFieldDef(colQty)->DefaultValue.SetAsAnsiString("1+1");
    fields.GetFieldDef(colNote)->DefaultValue.SetAsAnsiString("'abc'");
    fields.GetFieldDef(colPlain)->DefaultValue.SetAsAnsiString("5");
    TVLMIndexDefs indexes;
    AddIndexDef(indexes, "BY_NAME", {"NAME"});
    TVLMConstraintDefs constraints;
    TVLMConstraintDefCheck* check = constraints.AddCheck();
    check->SetNames("AMOUNT", "T", "");
    check->Name = "AMOUNT_RANGE";
    check->MinValue.SetAsDouble(0);
    check->MaxValue.SetAsDouble(10000);

    if (K == Kind::Disk) {
      FDir = std::make_unique<TempDir>();
      FDisk = std::make_unique<DiskTableDb>(FDir->File("expr.quv"), false, true);
      {
        DiskTableCursor creator(FDisk->db.get(), FDisk->session.get(), "T");
        creator.Create(fields, indexes, constraints);
      }
      OpenDisk();
      return;
    }
    if (!IndexFactory()) RegisterBTreeRecordIndex();
    if (K == Kind::Memory) {
      FDb = std::make_unique<TVLMMemoryDatabaseData>();
    } else {
      FDb = std::make_unique<TVLMTemporaryDatabaseData>();
    }
    FDb->ConnectSession(&FSession);
    FOwnCursor = std::make_unique<TTestCursor>();
    FOwnCursor->Session = &FSession;
    FOwnCursor->TableName = "T";
    FOwnCursor->DisableTempFiles = true;
    FTable = FDb->CreateTableData(FOwnCursor.get());
    FTable->DisableTempFiles = true;
    FOwnCursor->FieldDefs.Assign(fields);
    FTable->CreateTable(FOwnCursor.get(), fields, indexes, constraints);
    FOwnCursor->FieldDefs.Assign(FTable->FieldManager->FieldDefs);
    FOwnCursor->IndexDefs.Assign(FTable->IndexManager->IndexDefs);
    FOwnCursor->InitRecordLayout();
    FOwnCursor->CurrentRecordBuffer = FOwnCursor->AllocateRecordBuffer();
    FTable->OpenTable(FOwnCursor.get());
    FCursor = FOwnCursor.get();
  }
  ~Table() {
    NoFilter();
    if (FKind == Kind::Disk) {
      FDiskCursor.reset();
      FDisk.reset();
      return;
    }
    FTable->CloseTable(FOwnCursor.get());
    FOwnCursor->FreeRecordBuffer(FOwnCursor->CurrentRecordBuffer);
    FDb->DisconnectSession(&FSession);
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  TVLMCursor& Cursor() { return *FCursor; }
  TVLMTableData& Data() { return *FTable; }

  // The cursor layer's insert: a new record with the defaults, the values
  // given, the constraints checked, then the table's insert.
  void Insert(const Row& R) {
    uint8_t* record = FCursor->CurrentRecordBuffer;
    FCursor->InternalInitRecord(record, true);
    FTable->FieldManager->ApplyDefaultValuesToRecordBuffer(FCursor->Session, record);
    TVLMVariant v;
    v.SetAsInteger(R.ID);
    FCursor->SetFieldValue(v, colID, true);
    if (R.Amount) {
      v.Clear();
      v.SetAsDouble(*R.Amount);
      FCursor->SetFieldValue(v, colAmount, true);
    }
    if (R.Name) {
      v.Clear();
      v.SetAsAnsiString(*R.Name);
      FCursor->SetFieldValue(v, colName, true);
    }
    FTable->ConstraintManager->CheckConstraints(FCursor->Session->SessionID, record, nullptr, true,
                                                FCursor->CurrentRecordID, true, true);
    if (FDiskCursor) {
      if (!FDiskCursor->Post()) throw std::logic_error("insert refused");
    } else if (!FTable->InsertRecord(FCursor)) {
      throw std::logic_error("insert refused");
    }
  }

  // The dataset layer's filter: an expression of the SQL layer, made
  // through the factory the storage layer knows.
  void Filter(const std::string& Text, bool CaseInsensitive = false) {
    auto e = ExpressionFactory()->CreateExpression();
    e->ParseForFilter(FCursor, Text, CaseInsensitive, false);
    FCursor->FilterExpression = std::move(e);
    FCursor->DisableRecordBitmap();
  }
  // A query's WHERE: parsed without a cursor, bound by the cursor.
  void SQLFilter(const std::string& Text) {
    TVLMLexer lexer(Text, nullptr, false);
    lexer.GetNextCommand();
    FWhere = std::make_unique<TVLMExpression>();
    FWhere->ParseForBooleanExpression(nullptr, &lexer);
    FCursor->SetSQLFilter(FWhere.get(), nullptr, nullptr);
  }
  void NoFilter() {
    FCursor->FilterExpression.reset();
    FCursor->SetSQLFilter(nullptr, nullptr, nullptr);
  }

  // IDs of the visible records in physical order.
  std::vector<int32_t> Walk() {
    std::vector<int32_t> ids;
    FCursor->InternalFirst();
    while (FTable->GetRecordBuffer(FCursor, grmNext) == grrOK) ids.push_back(CurrentID());
    return ids;
  }
  int64_t Count() {
    FCursor->DisableRecordBitmap();
    return FTable->GetRecordCount(FCursor);
  }
  int32_t CurrentID() { return static_cast<int32_t>(Value(colID)->AsInteger()); }
  std::unique_ptr<TVLMVariant> Value(int32_t Col) {
    auto v = std::make_unique<TVLMVariant>();
    FCursor->GetFieldValue(*v, Col, true);
    return v;
  }

  // Locate through an expression made by the factory, as the cursor layer
  // does it; the cursor stands on the record found.
  bool Locate(const std::string& Fields, const std::vector<TVLMVariant*>& Keys, bool CaseInsensitive,
              bool PartialKey) {
    auto e = ExpressionFactory()->CreateExpression();
    e->ParseForLocate(FCursor, Fields, Keys, CaseInsensitive, PartialKey);
    return FoundBy(*e);
  }
  bool AnyMatch(const std::string& Field, TVLMDataOperator Op, const TVLMVariant& V) {
    auto e = ExpressionFactory()->CreateExpression();
    e->ParseForIsAnyRecordMatchCondition(FCursor, Field, Op, V);
    return FoundBy(*e);
  }

  // Closes the disk table and opens it again from the file.
  void Reopen() {
    if (FKind != Kind::Disk) return;
    FDiskCursor.reset();
    OpenDisk();
  }

private:
  bool FoundBy(IVLMValueExpression& E) {
    auto* scan = dynamic_cast<IVLMScanExpression*>(&E);
    if (!scan) throw std::logic_error("not a scan expression");
    if (!FTable->Locate(FCursor, scan)) return false;
    return FTable->GetRecordBuffer(FCursor, grmCurrent) == grrOK;
  }
  void OpenDisk() {
    FDiskCursor = std::make_unique<DiskTableCursor>(FDisk->db.get(), FDisk->session.get(), "T");
    FDiskCursor->Open();
    FCursor = FDiskCursor.get();
    FTable = FDiskCursor->Table;
  }

  Kind FKind;
  std::unique_ptr<TempDir> FDir;
  std::unique_ptr<DiskTableDb> FDisk;
  std::unique_ptr<DiskTableCursor> FDiskCursor;
  std::unique_ptr<TVLMDatabaseData> FDb;
  std::unique_ptr<TVLMExpression> FWhere;
  TestSession FSession;
  std::unique_ptr<TTestCursor> FOwnCursor;
  TVLMCursor* FCursor = nullptr;
  TVLMTableData* FTable = nullptr;
};

class ExprStorage : public ::testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, ExprStorage, ::testing::Values(Kind::Disk, Kind::Memory, Kind::Temp),
                         [](const auto& Info) { return std::string(KindName(Info.param)); });

TEST(ExprStorageFactory, RegisteredWhenTheEngineStarts) {
  ASSERT_NE(ExpressionFactory(), nullptr);
  EXPECT_EQ(ExpressionFactory(), &SQLExpressionFactory());
}

TEST_P(ExprStorage, DefaultExpressionsFillNewRows) {
  Table t(GetParam());
  t.Insert({1, 5.0, std::string("x")});
  t.Insert({2, std::nullopt, std::nullopt});
  t.Reopen();
  ASSERT_EQ(t.Walk(), (std::vector<int32_t>{1, 2}));
  const double today = std::trunc(Value(nullptr, "CURRENT_DATE").Get()->AsTDate());
  t.Cursor().InternalFirst();
  while (t.Data().GetRecordBuffer(&t.Cursor(), grmNext) == grrOK) {
    EXPECT_NEAR(t.Value(colCreated)->AsTDate(), today, 1.0);
    EXPECT_EQ(t.Value(colQty)->AsInteger(), 2);
    EXPECT_EQ(t.Value(colNote)->AsAnsiString(), "abc");
    EXPECT_EQ(t.Value(colPlain)->AsInteger(), 5);
  }
  // Only the expressions were parsed: the literal 5 was not.
  const TVLMFieldDefs& defs = t.Data().FieldManager->FieldDefs;
  EXPECT_NE(defs.GetFieldDef(colCreated)->DefaultValueExpr, nullptr);
  EXPECT_NE(defs.GetFieldDef(colQty)->DefaultValueExpr, nullptr);
  EXPECT_NE(defs.GetFieldDef(colNote)->DefaultValueExpr, nullptr);
  EXPECT_EQ(defs.GetFieldDef(colPlain)->DefaultValueExpr, nullptr);
}

TEST_P(ExprStorage, CheckConstraintRefusesARowAndStoresNothing) {
  Table t(GetParam());
  t.Insert({1, 10000.0, std::string("edge")});
  EVLMException e = Raised([&] { t.Insert({2, 10000.5, std::string("too much")}); });
  EXPECT_EQ(e.NativeError(), 30030);
  EXPECT_EQ(std::string(e.Message()),
            "Constraint 'AMOUNT_RANGE' violated. Value in field 'AMOUNT' cannot be greater than '10000' - Native error: 30030");
  EXPECT_EQ(Raised([&] { t.Insert({3, -1.0, std::nullopt}); }).NativeError(), 30029);
  t.Insert({4, std::nullopt, std::string("no amount")});
  t.Reopen();
  EXPECT_EQ(t.Walk(), (std::vector<int32_t>{1, 4}));
}

// Rows with NULLs, both cases of M and names that only start like the
// pattern; the model applies the engine's rules: a NULL amount is not
// above 100, a NULL name is below 'M' and matches no prefix.
std::vector<Row> FilterRows() {
  const char* names[] = {"Maier", "Mueller", "mats", "Schmidt", "M", "Ma", "Zander", "MAIER"};
  std::mt19937 rng(1812);
  std::vector<Row> rows;
  for (int32_t id = 1; id <= 300; ++id) {
    Row r{id, std::nullopt, std::nullopt};
    if (rng() % 7 != 0) r.Amount = static_cast<double>(rng() % 30000) / 100.0;
    if (rng() % 9 != 0) r.Name = names[rng() % 8];
    rows.push_back(r);
  }
  return rows;
}

bool ModelAccepts(const Row& r, bool CaseInsensitive) {
  if (!r.Amount || !(*r.Amount > 100)) return false;
  if (!r.Name || r.Name->empty()) return false;
  const char c = (*r.Name)[0];
  return c == 'M' || (CaseInsensitive && c == 'm');
}

TEST_P(ExprStorage, FilterGivesTheModelsRows) {
  Table t(GetParam());
  const std::vector<Row> rows = FilterRows();
  for (const Row& r : rows) t.Insert(r);
  t.Reopen();
  for (bool ci : {false, true}) {
    std::vector<int32_t> expected;
    for (const Row& r : rows)
      if (ModelAccepts(r, ci)) expected.push_back(r.ID);
    t.Filter("Amount > 100 and Name like 'M%'", ci);
    EXPECT_EQ(t.Walk(), expected) << "case-insensitive " << ci;
    EXPECT_EQ(t.Count(), static_cast<int64_t>(expected.size()));
    // The same with a LIKE that is no prefix test.
    t.Filter("Amount > 100 and Name like 'M%' and Name like '%'", ci);
    EXPECT_EQ(t.Walk(), expected) << "case-insensitive " << ci;
  }
  // The same condition as a query's WHERE, case-sensitive.
  t.NoFilter();
  t.SQLFilter("Amount > 100 and Name like 'M%'");
  std::vector<int32_t> expected;
  for (const Row& r : rows)
    if (ModelAccepts(r, false)) expected.push_back(r.ID);
  EXPECT_EQ(t.Walk(), expected);
  EXPECT_EQ(t.Count(), static_cast<int64_t>(expected.size()));
  t.NoFilter();
  t.Filter("Amount is null or Name is null");
  std::vector<int32_t> nulls;
  for (const Row& r : rows)
    if (!r.Amount || !r.Name) nulls.push_back(r.ID);
  EXPECT_EQ(t.Walk(), nulls);
  t.NoFilter();
  EXPECT_EQ(t.Count(), 300);
  // A filter naming a column the table does not have raises at once.
  EXPECT_EQ(Raised([&] { t.Filter("Price > 1"); }).NativeError(), 30115);
}

TEST_P(ExprStorage, LocateAndRecordMatch) {
  Table t(GetParam());
  t.Insert({1, 50.0, std::string("Schmidt")});
  t.Insert({2, 150.0, std::string("Maier")});
  t.Insert({3, 250.0, std::string("maier")});
  t.Insert({4, std::nullopt, std::nullopt});
  TVLMVariant name;
  name.SetAsAnsiString("maier");
  ASSERT_TRUE(t.Locate("NAME", {&name}, false, false));
  EXPECT_EQ(t.CurrentID(), 3);
  ASSERT_TRUE(t.Locate("NAME", {&name}, true, false));
  EXPECT_EQ(t.CurrentID(), 2);
  TVLMVariant prefix;
  prefix.SetAsAnsiString("Sch");
  ASSERT_TRUE(t.Locate("name", {&prefix}, false, true));
  EXPECT_EQ(t.CurrentID(), 1);
  EXPECT_FALSE(t.Locate("NAME", {&prefix}, false, false));
  // Several fields: all must match; a NULL key finds the NULL column.
  TVLMVariant amount, none;
  amount.SetAsInteger(250);
  ASSERT_TRUE(t.Locate("AMOUNT;NAME", {&amount, &name}, false, false));
  EXPECT_EQ(t.CurrentID(), 3);
  ASSERT_TRUE(t.Locate("NAME", {&none}, false, false));
  EXPECT_EQ(t.CurrentID(), 4);
  EXPECT_EQ(Raised([&] { t.Locate("AMOUNT;NAME", {&amount}, false, false); }).NativeError(), 30112);
  TVLMVariant limit;
  limit.SetAsInteger(200);
  EXPECT_TRUE(t.AnyMatch("AMOUNT", doGT, limit));
  EXPECT_EQ(t.CurrentID(), 3);
  limit.SetAsInteger(300);
  EXPECT_FALSE(t.AnyMatch("AMOUNT", doGT, limit));
}

}  // namespace
}  // namespace quvtest
