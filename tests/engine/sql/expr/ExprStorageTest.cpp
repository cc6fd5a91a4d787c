// The storage layer with the SQL layer's real expressions: column defaults,
// CHECK constraints, dataset filters, Locate and record-match tests on disk,
// MEMORY and TEMP tables, each step as the session layer's cursor takes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/expr/VLMExpressionFactory.h"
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
  bool SetQty = false;  // QTY is given (else its default)
  std::optional<int32_t> Qty = std::nullopt;
  bool SetCreated = false;  // CREATED is given (else its default)
  std::optional<int32_t> Created = std::nullopt;  // days after 2024-03-01
};

// 2024-03-01 as days since 1899-12-30.
constexpr int32_t kMarch2024 = 45352;

using IndexMaker = std::function<void(TVLMIndexDefs&)>;

// T (ID INTEGER, AMOUNT DOUBLE, NAME VARCHAR(20), CREATED DATE DEFAULT
// CURRENT_DATE, QTY INTEGER DEFAULT 1+1, NOTE VARCHAR(10) DEFAULT 'abc',
// PLAIN INTEGER DEFAULT 5) with CHECK (AMOUNT BETWEEN 0 AND 10000), as a
// table of one of the three kinds with a cursor on it.
class Table {
public:
  // Indexes, when given, makes the table's indexes in place of BY_NAME.
  explicit Table(Kind K, const IndexMaker& Indexes = {}) : FKind(K) {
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
    if (Indexes) {
      Indexes(indexes);
    } else {
      AddIndexDef(indexes, "BY_NAME", {"NAME"});
    }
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
    if (R.SetQty) {
      v.Clear();
      if (R.Qty) {
        v.SetAsInteger(*R.Qty);
      } else {
        v.SetNull(bftSignedInt32);
      }
      FCursor->SetFieldValue(v, colQty, true);
    }
    if (R.SetCreated) {
      v.Clear(bftDate);
      if (R.Created) {
        v.SetAsTDate(kMarch2024 + *R.Created);
      } else {
        v.SetNull(bftDate);
      }
      FCursor->SetFieldValue(v, colCreated, true);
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
  void SQLFilter(const std::string& Text, const TVLMSQLParams* Params = nullptr) {
    TVLMLexer lexer(Text, Params, false);
    lexer.GetNextCommand();
    FWhere = std::make_unique<TVLMExpression>();
    FWhere->ParseForBooleanExpression(nullptr, &lexer);
    FCursor->SetSQLFilter(FWhere.get(), nullptr, nullptr);
  }
  TVLMExpression* Where() { return FWhere.get(); }
  void NoFilter() {
    FCursor->FilterExpression.reset();
    FCursor->SetSQLFilter(nullptr, nullptr, nullptr);
  }

  // IDs of the visible records in the cursor's order (physical order
  // unless an index is set), from the first on or from the last back.
  std::vector<int32_t> Walk(bool Forward = true) {
    std::vector<int32_t> ids;
    if (Forward) {
      FCursor->InternalFirst();
    } else {
      FCursor->InternalLast();
    }
    while (FTable->GetRecordBuffer(FCursor, Forward ? grmNext : grmPrior) == grrOK) ids.push_back(CurrentID());
    return ids;
  }
  // Orders the cursor by the index Name; empty: physical order.
  void Order(const std::string& Name) {
    FCursor->SetIndexName(Name);
    FCursor->DisableRecordBitmap();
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

// ---------------------------------------------------------------------------
// Index conditions taken from filters, WHERE and Locate

// Indexes by name: "QTY" (ascending), "QTY DESC", "QTY,NAME", "NAME NO_CASE",
// "NAME DESC"; the columns of each entry are separated by ",".
IndexMaker Indexes(const std::vector<std::string>& Specs) {
  return [Specs](TVLMIndexDefs& defs) {
    int n = 0;
    for (const std::string& spec : Specs) {
      std::vector<std::string> fields, desc, nocase;
      size_t pos = 0;
      while (pos <= spec.size()) {
        const size_t end = std::min(spec.find(',', pos), spec.size());
        std::string column = spec.substr(pos, end - pos);
        auto marker = [&](const std::string& m) {
          const size_t at = column.find(" " + m);
          if (at == std::string::npos) return std::string();
          column.erase(at);
          return m;
        };
        const std::string nc = marker("NO_CASE");
        desc.push_back(marker("DESC"));
        nocase.push_back(nc);
        fields.push_back(column);
        pos = end + 1;
      }
      TVLMIndexDef* def = defs.AddCreated();
      def->Name = "IX" + std::to_string(n++);
      def->AssignByNames(fields, desc, nocase);
    }
  };
}

// QTY with NULLs and repeats, NAME in several cases, NULL, and as long as
// the column (20 characters); CREATED around March 2024, NULL, or today.
std::vector<Row> IndexRows() {
  const char* names[] = {"Maier", "MAIER", "maier", "Schmidt", "Abc", "ABC", "Zwanzig_Zeichen_lang", "M"};
  std::mt19937 rng(4711);
  std::vector<Row> rows;
  for (int32_t id = 1; id <= 240; ++id) {
    Row r{id, static_cast<double>(id), std::nullopt};
    if (rng() % 6 != 0) r.Name = names[rng() % 8];
    r.SetQty = true;
    if (rng() % 5 != 0) r.Qty = static_cast<int32_t>(rng() % 10);
    r.SetCreated = id % 11 != 0;
    if (id % 13 != 0) r.Created = (id * 7) % 61 - 20;
    rows.push_back(r);
  }
  return rows;
}

std::vector<int32_t> Sorted(std::vector<int32_t> Ids) {
  std::sort(Ids.begin(), Ids.end());
  return Ids;
}

// Index use never changes results: every condition gives, with each set of
// indexes, the rows the table without indexes gives, as a query's WHERE
// (three-valued: no NULL key matches a comparison) and as a dataset filter,
// in physical order and walked forward and back in the order of the first
// index, which the condition's range on it then drives.
TEST_P(ExprStorage, IndexesNeverChangeTheRowsAConditionGives) {
  const std::vector<std::string> conditions = {
      "Qty < 5", "Qty <= 5", "Qty > 5", "Qty >= 5", "Qty = 5", "5 > Qty", "5 <= Qty", "0 = Qty",
      "Qty = 5 and Name = 'Maier'", "Qty = 5 and Name > 'M'", "Qty > 2 and Qty < 7", "Qty = 5 or Name = 'Maier'",
      "Qty is null", "Qty is not null", "Qty is null and Name is null", "Qty = 3 and Name is null",
      "Qty = null", "null < Qty", "Qty = 2.5", "Qty < 2.5", "Qty >= 2.5", "Qty <> 5",
      "Name = 'Maier'", "Name < 'M'", "Name >= 'M'", "UPPER(Name) = 'MAIER'", "UPPER(Name) = 'Maier'",
      "LOWER(Name) = 'maier'", "UPPER(Name) < 'M'", "Name = 'Zwanzig_Zeichen_lang'", "Name like 'Ma%'",
      "Name is not null and Qty < 3", "Qty between 2 and 6", "Qty between 6 and 2", "Qty not between 2 and 6",
      "Qty between null and 6", "Qty between 2 and 6 and Name = 'Maier'", "Qty between 2.5 and 6",
      "Name between 'maier' and 'Schmidt'", "Name between 'A' and 'Zwanzig_Zeichen_lang'",
      "Created between '2024-03-01' and '2024-03-31'", "Created >= '2024-03-01' and Created <= '2024-03-31'",
      "Created < '2024-02-20'", "Created = '2024-03-10'", "'2024-03-10' < Created and Qty = 5",
      "Created between '2024-03-31' and '2024-03-01'", "Created is not null and Created > '2024-03-20'"};
  const std::vector<std::vector<std::string>> indexSets = {
      {"QTY"}, {"QTY DESC"}, {"QTY,NAME"}, {"QTY DESC,NAME DESC"}, {"NAME NO_CASE"}, {"NAME"}, {"NAME DESC"},
      {"NAME NO_CASE", "QTY", "QTY,NAME"}, {"CREATED"}, {"CREATED DESC", "QTY"}};
  const std::vector<Row> rows = IndexRows();
  Table model(GetParam(), Indexes({}));
  for (const Row& r : rows) model.Insert(r);
  std::vector<std::vector<int32_t>> where, filter;
  for (const std::string& c : conditions) {
    model.NoFilter();
    model.SQLFilter(c);
    where.push_back(Sorted(model.Walk()));
    model.NoFilter();
    model.Filter(c);
    filter.push_back(Sorted(model.Walk()));
  }
  // The model itself: a three-valued comparison never takes a NULL key; a
  // column against the NULL literal compares two-valued and finds them.
  size_t qtyBelow5 = 0, qtyNull = 0;
  for (const Row& r : rows) qtyBelow5 += r.Qty && *r.Qty < 5, qtyNull += !r.Qty;
  EXPECT_EQ(where[0].size(), qtyBelow5);
  EXPECT_EQ(where[16].size(), qtyNull) << "Qty = null";
  size_t march = 0;
  for (const Row& r : rows) march += r.SetCreated && r.Created && *r.Created >= 0 && *r.Created <= 30;
  const size_t between = std::find(conditions.begin(), conditions.end(),
                                   "Created between '2024-03-01' and '2024-03-31'") - conditions.begin();
  ASSERT_LT(between, conditions.size());
  EXPECT_EQ(where[between].size(), march);
  EXPECT_EQ(where[between + 1], where[between]);
  for (const auto& set : indexSets) {
    Table t(GetParam(), Indexes(set));
    for (const Row& r : rows) t.Insert(r);
    t.Reopen();
    for (size_t i = 0; i < conditions.size(); ++i) {
      const std::string what = conditions[i] + " with " + set[0];
      t.NoFilter();
      t.SQLFilter(conditions[i]);
      EXPECT_EQ(Sorted(t.Walk()), where[i]) << "WHERE " << what;
      EXPECT_EQ(t.Count(), static_cast<int64_t>(where[i].size())) << what;
      t.Order("IX0");
      const std::vector<int32_t> forward = t.Walk();
      EXPECT_EQ(Sorted(forward), where[i]) << "WHERE " << what << " in its order";
      std::vector<int32_t> back = t.Walk(false);
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, forward) << "WHERE " << what << " walked back";
      t.Order("");
      t.NoFilter();
      t.Filter(conditions[i]);
      EXPECT_EQ(Sorted(t.Walk()), filter[i]) << "filter " << what;
    }
  }
}

// The conditions the planner is offered: which predicates serve which
// index, by which search operator and over how many key columns.
TEST_P(ExprStorage, WherePredicatesBecomeIndexConditions) {
  struct Case {
    std::vector<std::string> Indexes;
    std::string Where;
    std::vector<std::string> Expected;  // "index operator columns"
  };
  auto op = [](TVLMSearchCondition c) {
    switch (c) {
      case scEqual: return "=";
      case scLower: return "<";
      case scGreater: return ">";
      case scLowerEqual: return "<=";
      case scGreaterEqual: return ">=";
      default: return "?";
    }
  };
  const std::vector<Case> cases = {
      {{"QTY", "NAME"}, "Qty = 1 and Name > 'B'", {"IX0 = 1", "IX1 > 1"}},
      {{"QTY,NAME"}, "Qty = 1 and Name > 'B'", {"IX0 = 1"}},
      {{"QTY,NAME"}, "Qty = 1 and Name = 'B'", {"IX0 = 2"}},
      {{"QTY,NAME"}, "Name = 'B' and Qty = 1", {"IX0 = 2"}},
      {{"QTY", "NAME"}, "Qty = 1 or Name = 'B'", {}},
      {{"QTY"}, "5 < Qty", {"IX0 > 1"}},
      {{"QTY DESC"}, "5 < Qty", {"IX0 < 1"}},
      {{"QTY DESC"}, "Qty <= 5", {"IX0 >= 1"}},
      {{"QTY"}, "Qty <> 1", {}},
      {{"NAME"}, "Name like 'Ab%'", {}},
      {{"NAME NO_CASE"}, "UPPER(Name) = 'ABC'", {"IX0 = 1"}},
      {{"NAME NO_CASE"}, "UPPER(Name) = 'Abc'", {}},
      {{"NAME"}, "UPPER(Name) = 'ABC'", {}},
      {{"NAME NO_CASE"}, "Name = 'ABC'", {}},
      {{"NAME"}, "Name = 'Zwanzig_Zeichen_lang'", {"IX0 = 1"}},
      {{"NAME"}, "Name = 'Einundzwanzig_Zeichen'", {}},
      {{"QTY"}, "Qty is null", {"IX0 = 1"}},
      {{"QTY"}, "Qty is not null", {"IX0 > 1"}},
      {{"QTY DESC"}, "Qty is not null", {"IX0 < 1"}},
      {{"QTY,NAME"}, "Qty = 1 and Name is null", {"IX0 = 2"}},
      {{"QTY,NAME"}, "Qty is null and Name is not null", {"IX0 = 1"}},
      // Two-valued against the NULL literal: the NULL keys by equality.
      {{"QTY"}, "Qty = null", {"IX0 = 1"}},
      {{"QTY"}, "Qty > null", {}},
      {{"QTY"}, "Qty = 2.5", {}},
      {{"QTY"}, "Qty = 2.0", {"IX0 = 1"}},
      {{"AMOUNT"}, "Amount < 2.5", {"IX0 < 1"}},
      // BETWEEN: a range on the first column only; text compares without
      // regard to case there.
      {{"QTY"}, "Qty between 2 and 6", {"IX0 >= 1", "IX0 <= 1"}},
      {{"QTY DESC"}, "Qty between 2 and 6", {"IX0 <= 1", "IX0 >= 1"}},
      {{"QTY,NAME"}, "Qty = 1 and Name between 'A' and 'B'", {"IX0 = 1"}},
      {{"QTY"}, "Qty not between 2 and 6", {}},
      {{"QTY"}, "Qty between null and 6", {}},
      {{"QTY"}, "Qty between 2.5 and 6", {}},
      {{"NAME"}, "Name between 'A' and 'B'", {}},
      {{"NAME NO_CASE"}, "Name between 'A' and 'B'", {"IX0 >= 1", "IX0 <= 1"}},
      // A date written as text is a key of a date column; other text is not.
      {{"CREATED"}, "Created >= '2024-03-01' and Created < '2024-04-01'", {"IX0 >= 1", "IX0 < 1"}},
      {{"CREATED"}, "Created between '2024-03-01' and '2024-03-31'", {"IX0 >= 1", "IX0 <= 1"}},
      {{"CREATED"}, "Created = 'no date'", {}},
  };
  for (const Case& c : cases) {
    Table t(GetParam(), Indexes(c.Indexes));
    t.SQLFilter(c.Where);
    TVLMScanSearchConditionArray conditions;
    conditions.AddExpression(t.Where());
    TVLMIndexDefs& defs = t.Data().IndexManager->IndexDefs;
    conditions.CreateIndexScanConditionsFromExpressions(&defs, t.Cursor().Session->SessionID);
    std::vector<std::string> got;
    for (const auto& item : conditions.Items) {
      if (item->Expression) continue;
      std::string name = "?";
      for (int32_t i = 0; i < defs.Count(); ++i)
        if (defs.GetIndexDef(i)->ObjectID == item->IndexID) name = defs.GetIndexDef(i)->Name;
      got.push_back(name + " " + op(item->Condition) + " " + std::to_string(item->KeyFieldCount));
    }
    EXPECT_EQ(got, c.Expected) << c.Where;
  }
}

// What one planning hands the scan of an expression: each condition's index,
// operator, key columns, key bytes, exactness and the predicates it takes
// out (by their place among the top conjuncts), and which comparisons
// compare case-insensitively afterwards.
std::vector<std::string> PlannedConditions(Table& T, TVLMExpression& Where, bool EachIndexAlone) {
  TVLMExpression& where = Where;
  TVLMIndexDefs& defs = T.Data().IndexManager->IndexDefs;
  const int32_t session = T.Cursor().Session->SessionID;
  TVLMScanSearchConditionArray conditions;
  TVLMExprNode* root = where.Root();
  std::vector<TVLMExprNode*> conjuncts;
  if (root && root->Operator == doAND && dynamic_cast<TVLMExprNodeBoolean*>(root)) {
    for (size_t i = 0; i < root->ChildCount(); ++i) conjuncts.push_back(root->Child(i));
  } else if (root) {
    conjuncts.push_back(root);
  }
  if (EachIndexAlone) {
    // The general loop: every index asked on its own.
    for (TVLMExprNode* n : conjuncts) n->TVLMExprNode::AddIndexScanConditions(defs, &conditions, &where, session);
  } else {
    conditions.AddExpression(&where);
    conditions.CreateIndexScanConditionsFromExpressions(&defs, session);
  }
  std::vector<std::string> got;
  for (const auto& item : conditions.Items) {
    if (item->Expression) continue;
    std::string line = std::to_string(item->IndexID) + " " + std::to_string(item->Condition) + " " +
                       std::to_string(item->KeyFieldCount) + (item->PartialCompare ? " partial" : "") +
                       (item->CreatedFromExpression ? "" : " not from expression") + " key";
    for (int32_t b = 0; b < item->KeyRecordBufferSize; ++b) line += " " + std::to_string(item->KeyRecordBuffer[b]);
    for (TVLMExprNode* n : item->ParentExpressionNodes)
      line += " takes " + std::to_string(std::find(conjuncts.begin(), conjuncts.end(), n) - conjuncts.begin());
    got.push_back(line);
  }
  std::string cases = "case-insensitive:";
  std::vector<TVLMExprNode*> nodes{root};
  while (!nodes.empty()) {
    TVLMExprNode* n = nodes.back();
    nodes.pop_back();
    if (!n) continue;
    cases += n->FCaseInsensitive ? " 1" : " 0";
    for (size_t i = 0; i < n->ChildCount(); ++i) nodes.push_back(n->Child(i));
  }
  got.push_back(cases);
  return got;
}

// A comparison weighs its operands, its column and its constant's key once
// for all the indexes of one planning. Over filters with UPPER and LOWER
// (whose weighing makes the comparison case-insensitive, and only where an
// index with a column is asked), LIKE, NULL, text, dates as text, values
// the column would round and parameters of every type, with indexes on
// the same column several times, descending, without regard to case and
// none at all, it hands over exactly what asking each index on its own
// does, as a query's WHERE and as a dataset filter.
TEST_P(ExprStorage, APlanningWeighsAComparisonOnceForAllItsIndexes) {
  const std::vector<std::vector<std::string>> indexSets = {
      {}, {"QTY"}, {"QTY", "QTY DESC", "QTY,NAME"}, {"NAME NO_CASE", "NAME", "NAME DESC"},
      {"AMOUNT", "CREATED DESC", "NAME NO_CASE", "QTY"}, {"CREATED", "CREATED"}};
  const std::vector<std::string> filters = {
      "Qty = 5", "5 >= Qty", "Qty <> 5", "Qty = 2.5", "Qty = 2.0", "Qty > null", "Qty = null", "Amount < 2.5",
      "Name = 'Maier'", "UPPER(Name) = 'MAIER'", "UPPER(Name) = 'Maier'", "LOWER(Name) = 'maier'",
      "LOWER(Name) = 'Maier'", "Name like 'Ma%'", "Name = 'Zwanzig_Zeichen_lang'", "Name = 'Einundzwanzig_Zeichen'",
      "Created = '2024-03-10'", "Created > 'no date'", "Qty = 5 and UPPER(Name) = 'MAIER' and Amount >= 1",
      "Qty is null and Name < 'M'", "Qty between 2 and 6 and Created <= '2024-03-31'", "Qty = :p", ":p < Qty",
      "Name = :p", "UPPER(Name) = :p", "Created = :p", "Amount > :p and Qty = 3"};
  // The parameter's values, a new type each.
  std::vector<TVLMVariant> values(6);
  values[0].SetAsInteger(5);
  values[1].SetAsDouble(2.5);
  values[2].SetAsAnsiString("MAIER");
  values[3].SetAsAnsiString("Maier");
  values[4].SetNull(bftSignedInt32);
  values[5].SetAsTDate(kMarch2024 + 9);
  for (const auto& set : indexSets) {
    for (const std::string& filter : filters) {
      for (const TVLMVariant& value : values) {
        if (value.DataType() != values[0].DataType() && filter.find(":p") == std::string::npos) break;
        TVLMSQLParams params;
        TVLMSQLParam* p = params.AddCreated();
        p->Name = "p";
        p->Assign(value, true);
        const std::string what = filter + " with " + (set.empty() ? "no index" : set[0]) + ", :p of type " +
                                 std::to_string(value.DataType());
        Table once(GetParam(), Indexes(set)), alone(GetParam(), Indexes(set));
        for (Table* t : {&once, &alone}) t->SQLFilter(filter, &params);
        EXPECT_EQ(PlannedConditions(once, *once.Where(), false), PlannedConditions(alone, *alone.Where(), true))
            << what;
        // A dataset filter compares two-valued.
        if (filter.find(":p") != std::string::npos) continue;
        once.Filter(filter);
        alone.Filter(filter);
        auto filterOf = [](Table& T) -> TVLMExpression& {
          return *dynamic_cast<TVLMExpression*>(T.Cursor().FilterExpression.get());
        };
        EXPECT_EQ(PlannedConditions(once, filterOf(once), false), PlannedConditions(alone, filterOf(alone), true))
            << "filter " << what;
      }
    }
  }
}

// A chosen predicate leaves the expression for the scan and comes back
// after it: the expression is whole again and gives the same rows.
TEST_P(ExprStorage, ChosenPredicatesLeaveTheExpressionAndComeBack) {
  Table t(GetParam(), Indexes({"QTY"}));
  for (const Row& r : IndexRows()) t.Insert(r);
  t.SQLFilter("Qty = 5 and Name = 'Maier'");
  const std::vector<int32_t> before = Sorted(t.Walk());
  TVLMScanSearchConditionArray conditions;
  conditions.AddExpression(t.Where());
  conditions.CreateIndexScanConditionsFromExpressions(&t.Data().IndexManager->IndexDefs,
                                                      t.Cursor().Session->SessionID);
  ASSERT_EQ(conditions.Count(), 2);
  TVLMExprNode* root = t.Where()->Root();
  ASSERT_EQ(root->ChildCount(), 2u);
  conditions.ExtractChosenConditionsFromExpressions(1, -1);
  EXPECT_EQ(root->ChildCount(), 1u);  // Qty = 5 is enforced by the range
  conditions.ReturnExtractedConditionsToExpressions(1, -1);
  EXPECT_EQ(root->ChildCount(), 2u);
  EXPECT_EQ(Sorted(t.Walk()), before);
}

// Locate by an indexed column: a NULL key finds the NULL row, a key finds
// its row, both with the index and in the model without it.
TEST_P(ExprStorage, LocateThroughAnIndexFindsWhatTheScanFinds) {
  for (bool indexed : {false, true}) {
    Table t(GetParam(), indexed ? Indexes({"QTY", "NAME NO_CASE"}) : Indexes({}));
    for (const Row& r : IndexRows()) t.Insert(r);
    TVLMVariant none, qty, name;
    qty.SetAsInteger(7);
    name.SetAsAnsiString("schmidt");
    ASSERT_TRUE(t.Locate("QTY", {&none}, false, false)) << indexed;
    EXPECT_TRUE(t.Value(colQty)->IsNull());
    ASSERT_TRUE(t.Locate("QTY", {&qty}, false, false)) << indexed;
    EXPECT_EQ(t.Value(colQty)->AsInteger(), 7);
    ASSERT_TRUE(t.Locate("NAME", {&name}, true, false)) << indexed;
    EXPECT_EQ(t.Value(colName)->AsAnsiString(), "Schmidt");
    EXPECT_FALSE(t.Locate("NAME", {&name}, false, false)) << indexed;
  }
}

}  // namespace
}  // namespace quvtest
