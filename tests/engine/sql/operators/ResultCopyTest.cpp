// A query whose result is copied into a work table gives the values, nulls
// and types the table itself shows, whatever way each column is copied.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/VLMTable.h"
#include "tests/engine/sql/SQLTestQuery.h"

namespace {

using namespace vlm;
using quvtest::RowsOf;
using quvtest::RunQuery;

class ResultCopy : public ::testing::Test {
protected:
  void SetUp() override {
    e.OpenBooks();
    TVLMTable v;
    v.SetDatabaseName("Books");
    v.SetTableName("V");
    v.AdvFieldDefs().Add("ID", aftAutoInc);
    v.AdvFieldDefs().Add("I", aftInteger);
    v.AdvFieldDefs().Add("S", aftSmallint);
    v.AdvFieldDefs().Add("L", aftLargeint);
    v.AdvFieldDefs().Add("F", aftDouble);
    v.AdvFieldDefs().Add("C", aftCurrency);
    v.AdvFieldDefs().Add("B", aftBoolean);
    v.AdvFieldDefs().Add("D", aftDate);
    v.AdvFieldDefs().Add("T", aftTime);
    v.AdvFieldDefs().Add("TS", aftDateTime);
    v.AdvFieldDefs().Add("X", aftString, 12);
    v.AdvFieldDefs().Add("W", aftWideString, 8);
    v.AdvFieldDefs().Add("Y", aftString, 1);
    v.AdvFieldDefs().Add("M", aftMemo);
    v.CreateTable();
    v.Open();
    struct TRow {
      int32_t I;
      double F, C;
      bool B;
      double When;
      const char *X, *W, *Y, *M;
    };
    // A full row, one of empty texts and zeros, one of nulls only, and rows
    // whose texts are shorter than those before them.
    const TRow rows[] = {{7, 2.5, 1234.5678, true, 45352.5, "K1000.01.999", "äöü€", "Z", "note"},
                         {0, 0, 0, false, 45292.0, "", "", "", ""},
                         {-3, -1e10, -0.01, true, 45300.25, "x", "ß", "a", "a longer note than before"}};
    for (const TRow& r : rows) {
      v.Append();
      v.FieldByName("I").SetAsInteger(r.I);
      v.FieldByName("S").SetAsInteger(r.I * 100);
      v.FieldByName("L").SetAsLargeInt(int64_t{r.I} * 10000000000);
      v.FieldByName("F").SetAsFloat(r.F);
      v.FieldByName("C").SetAsCurrency(r.C);
      v.FieldByName("B").SetAsBoolean(r.B);
      v.FieldByName("D").SetAsDateTime(static_cast<int>(r.When));
      v.FieldByName("T").SetAsDateTime(r.When - static_cast<int>(r.When));
      v.FieldByName("TS").SetAsDateTime(r.When);
      v.FieldByName("X").SetAsString(r.X);
      v.FieldByName("W").SetAsString(r.W);
      v.FieldByName("Y").SetAsString(r.Y);
      v.FieldByName("M").SetAsString(r.M);
      v.Post();
    }
    v.Append();
    v.Post();
    TVLMTable u;
    u.SetDatabaseName("Books");
    u.SetTableName("U");
    u.AdvFieldDefs().Add("I", aftInteger);
    u.AdvFieldDefs().Add("N", aftString, 8);
    u.CreateTable();
    u.Open();
    quvtest::AppendRows(u, {"I", "N"}, {{"7", "seven"}, {"-3", "minus"}});
  }

  // Every visible field of every row: name, type, null or value.
  static std::string Dump(plat::db::TDataSet& Data) {
    std::string text;
    for (Data.First(); !Data.Eof(); Data.Next()) {
      for (const auto& field : Data.Fields()) {
        if (!field->Visible()) continue;
        text += field->FieldName() + ":" + std::to_string(static_cast<int>(field->DataType())) + "=" +
                (field->IsNull() ? std::string("null") : field->AsString()) + " ";
      }
      text += "\n";
    }
    return text;
  }

  quvtest::TQueryEngine e;
};

TEST_F(ResultCopy, CopiedRowsAreTheTablesRows) {
  // The live result reads the table itself; the copy must show the same.
  for (const char* sql : {"select I, S, L, F, C, B, D, T, TS, X, W, Y from V where ID > 0",
                          "select Y, X, W, TS, C, I from V where ID > 0 order by ID desc",
                          "select I, X, M, W from V where ID > 0"}) {
    SCOPED_TRACE(sql);
    quvtest::TRanQuery live = RunQuery(e.Query, sql, true);
    ASSERT_FALSE(live.ReadOnly);
    quvtest::TRanQuery copy = RunQuery(e.Query, sql);
    ASSERT_TRUE(copy.ReadOnly);
    const std::string shown = Dump(live.Result());
    EXPECT_EQ(Dump(copy.Result()), shown);
    EXPECT_EQ(copy.Result().RecordCount(), 4);
  }
}

TEST_F(ResultCopy, ComputedJoinedAndOrderedColumns) {
  struct TCase {
    const char* Sql;
    const char* Rows;
  };
  for (const TCase& c : {
           // A row of V without a partner in U shows nulls there, not the
           // partner of the row before. An empty text is stored as null.
           TCase{"select V.ID, V.X, U.N from V left join U on V.I = U.I order by V.ID",
                 "1|K1000.01.999|seven 2|-|- 3|x|minus 4|-|-"},
           TCase{"select X, I * 2, C, I from V where I <> 0 order by I", "x|-6|-0,01|-3 K1000.01.999|14|1234,5678|7"},
           // An autoincrement column is copied as a plain number.
           TCase{"select * from V where I = 7", "1|7|700|70000000000|2,5|1234,5678|True|01.03.2024|12:00:00|"
                                               "01.03.2024 12:00:00|K1000.01.999|äöü€|Z|note"},
           // Texts sort as stored, so nothing of a longer text before them
           // may linger behind a shorter one.
           TCase{"select X from V where ID > 0 order by X", "- - K1000.01.999 x"},
           TCase{"select Y, count(*) from V group by Y", "-|2 a|1 Z|1"},
       }) {
    SCOPED_TRACE(c.Sql);
    quvtest::TRanQuery run = RunQuery(e.Query, c.Sql);
    EXPECT_EQ(RowsOf(run.Result()), c.Rows);
  }
  quvtest::TRanQuery all = RunQuery(e.Query, "select * from V where ID > 0");
  EXPECT_EQ(all.Result().FieldByName("ID").DataType(), plat::db::ftInteger);
}

}  // namespace
