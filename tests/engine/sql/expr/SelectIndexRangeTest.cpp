// A query whose condition gives a range on the index of its order: the live
// result (the table walked in that index's order) and the copied one give
// the rows and the order the same query gives on a table without indexes,
// ascending and descending; a three-valued comparison never takes a NULL key
// through the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/VLMTable.h"
#include "tests/engine/sql/SQLTestQuery.h"

namespace {

using namespace vlm;

constexpr int32_t kRows = 90;

// Qty: 0 to 9 with repeats, NULL in every sixth row; Datum: February to
// April 2024, NULL in every seventh row.
std::optional<int32_t> QtyOf(int32_t ID) {
  if (ID % 6 == 0) return std::nullopt;
  return (ID * 7) % 10;
}
std::optional<std::string> DatumOf(int32_t ID) {
  if (ID % 7 == 0) return std::nullopt;
  const int32_t day = (ID * 11) % 75;  // days after 2024-02-10
  static const char* months[] = {"02", "03", "04"};
  static const int32_t lengths[] = {20, 31, 30};
  int32_t d = day, m = 0;
  while (m < 2 && d >= lengths[m]) d -= lengths[m], ++m;
  const int32_t dayOfMonth = (m == 0 ? 10 : 1) + d;
  return (dayOfMonth < 10 ? "0" : "") + std::to_string(dayOfMonth) + "." + months[m] + ".2024";
}

class SelectIndexRange : public ::testing::Test {
protected:
  void SetUp() override {
    e.OpenBooks();
    // P with indexes on Qty and Datum both ways; Q the same rows without.
    for (const char* name : {"P", "Q"}) {
      TVLMTable t;
      t.SetDatabaseName("Books");
      t.SetTableName(name);
      t.AdvFieldDefs().Add("ID", aftInteger);
      t.AdvFieldDefs().Add("Qty", aftInteger);
      t.AdvFieldDefs().Add("Datum", aftDate);
      if (std::string(name) == "P") {
        t.AdvIndexDefs().Add("BY_QTY", "Qty");
        t.AdvIndexDefs().Add("BY_QTY_DESC", "Qty", 0, false, "Qty");
        t.AdvIndexDefs().Add("BY_DATUM", "Datum");
        t.AdvIndexDefs().Add("BY_DATUM_DESC", "Datum", 0, false, "Datum");
      }
      t.CreateTable();
      t.Open();
      for (int32_t id = 1; id <= kRows; ++id) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(id);
        if (auto qty = QtyOf(id)) t.FieldByName("Qty").SetAsInteger(*qty);
        if (auto datum = DatumOf(id)) t.FieldByName("Datum").SetAsString(*datum);
        t.Post();
      }
    }
  }

  // The values of Column in the result's order, and the result's IDs in
  // ascending order, as one text.
  std::string Run(const std::string& Sql, const std::string& Column, bool Live, std::optional<int32_t> P) {
    auto processor = std::make_unique<TVLMSQLProcessor>(&e.Query);
    TVLMSQLParam* p = processor->SQLParams().AddCreated();
    p->Name = "p";
    p->Clear(bftSignedInt32);
    if (P) p->SetAsInteger(*P);
    processor->SetRequestLive(Live);
    processor->PrepareStatement(Sql);
    processor->OpenQuery();
    TVLMTable& result = *processor->CurrentStatement()->GetResultDataset();
    std::string keys;
    std::vector<int32_t> ids;
    for (result.First(); !result.Eof(); result.Next()) {
      plat::db::TField& key = result.FieldByName(Column);
      keys += (key.IsNull() ? std::string("-") : key.AsString()) + " ";
      ids.push_back(result.FieldByName("ID").AsInteger());
    }
    std::sort(ids.begin(), ids.end());
    std::string text = keys + "|";
    for (int32_t id : ids) text += " " + std::to_string(id);
    return text;
  }

  quvtest::TQueryEngine e;
};

TEST_F(SelectIndexRange, RangeOnTheOrderIndexKeepsRowsAndOrder) {
  struct Case {
    const char* Where;
    std::optional<int32_t> P;
  };
  const std::vector<Case> cases = {
      {"Qty < 5", {}},
      {"Qty >= 3 and Qty <= 6", {}},
      {"Qty between 3 and 6", {}},
      {"Qty > 2 and Qty < 7 and Datum >= '2024-03-01'", {}},
      {"Qty = :p", {}},
      {"Qty = :p", 4},
      {"Qty <= :p", 4},
      {"Qty <= :p", {}},
      {"Qty < null", {}},
      {"Qty is null", {}},
      {"Qty is not null and Qty < 2", {}},
      {"Datum >= '2024-03-01' and Datum <= '2024-03-31'", {}},
      {"Datum between '2024-03-01' and '2024-03-31'", {}},
      {"Datum < '2024-03-05'", {}},
      {"Datum > '2024-04-30'", {}},
  };
  for (const Case& c : cases) {
    for (const char* column : {"Qty", "Datum"}) {
      for (const char* direction : {"", " DESC"}) {
        const std::string tail = std::string(" WHERE ") + c.Where + " ORDER BY " + column + direction;
        const std::string expected = Run("SELECT * FROM Q" + tail, column, false, c.P);
        for (bool live : {true, false})
          EXPECT_EQ(Run("SELECT * FROM P" + tail, column, live, c.P), expected) << tail << (live ? " live" : "");
      }
    }
  }
}

// The model's counts, through the index ranges both ways: a three-valued
// comparison (a column against a number, also a parameter's) never takes a
// NULL key, only IS NULL does. A column against a NULL constant, also a
// parameter without a value, compares two-valued and finds the NULL keys as
// it does without an index.
TEST_F(SelectIndexRange, NullKeysPassOnlyWhereTheComparisonAcceptsThem) {
  int32_t below5 = 0, equal4 = 0, nulls = 0;
  for (int32_t id = 1; id <= kRows; ++id) {
    const std::optional<int32_t> qty = QtyOf(id);
    below5 += qty && *qty < 5;
    equal4 += qty && *qty == 4;
    nulls += !qty;
  }
  auto count = [&](const std::string& Sql, std::optional<int32_t> P) {
    const std::string ids = Run(Sql, "ID", true, P);
    return static_cast<int32_t>(std::count(ids.begin() + static_cast<std::ptrdiff_t>(ids.find('|')), ids.end(), ' '));
  };
  for (const char* order : {"Qty", "Qty DESC"}) {
    const std::string by = std::string(" ORDER BY ") + order;
    EXPECT_EQ(count("SELECT * FROM P WHERE Qty < 5" + by, {}), below5) << by;
    EXPECT_EQ(count("SELECT * FROM P WHERE Qty <= :p" + by, 4), below5) << by;
    EXPECT_EQ(count("SELECT * FROM P WHERE Qty = :p" + by, 4), equal4) << by;
    EXPECT_EQ(count("SELECT * FROM P WHERE Qty is null" + by, {}), nulls) << by;
    EXPECT_EQ(count("SELECT * FROM P WHERE Qty = :p" + by, {}), nulls) << by;
  }
}

}  // namespace
