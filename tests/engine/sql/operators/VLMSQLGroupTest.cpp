// GROUP BY, HAVING and the aggregates end to end through the processor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/VLMTable.h"
#include "tests/engine/foundation/Raised.h"
#include "tests/engine/sql/SQLTestQuery.h"

namespace {

using namespace vlm;
using quvtest::ColumnsOf;
using quvtest::RowsOf;
using quvtest::RunQuery;
using vlm::test::Raised;

// Each test gets its own fixture object, so SetUp builds T and E again before every test and a
// test adds only the tables it needs. The sums of V that the tests rely on are 8 for the NULL
// group (3 + 5), 5 for a (1 + 4) and 2 for b (2 and a NULL).
class Grouping : public ::testing::Test {
protected:
  void SetUp() override {
    // Must come before the Make calls, which create their tables in the database named Books.
    e.OpenBooks();
    // T: groups a, b and NULL, two rows each, one NULL value.
    Make("T", {{"ID", aftAutoInc, 0}, {"G", aftString, 5}, {"V", aftInteger, 0}, {"M", aftCurrency, 0}},
         {"G", "V", "M"},
         {{"a", "1", "0.1"}, {"b", "2", "0.2"}, {"", "3", "0.3"}, {"a", "4", "0.2"}, {"", "5", ""}, {"b", "", "0.1"}});
    // No rows are passed, so the table exists but stays empty.
    Make("E", {{"G", aftString, 5}, {"V", aftInteger, 0}}, {}, {});
  }
  struct Column {
    const char* Name;
    TVLMAdvancedFieldType Type;
    int32_t Size;
  };
  // A table of the books file; an empty text is NULL.
  void Make(const std::string& Name, const std::vector<Column>& Columns, const std::vector<std::string>& Names,
            const std::vector<std::vector<std::string>>& Rows) {
    TVLMTable t;
    t.SetDatabaseName("Books");
    t.SetTableName(Name);
    // The definitions have to be in place before CreateTable, which builds the table from them.
    for (const Column& c : Columns) t.AdvFieldDefs().Add(c.Name, c.Type, c.Size);
    t.CreateTable();
    t.Open();
    for (const auto& row : Rows) {
      t.Append();
      for (size_t i = 0; i < Names.size(); ++i)
        if (!row[i].empty()) t.FieldByName(Names[i]).SetAsString(row[i]);
      t.Post();
    }
  }
  // Renders the whole result as one text: rows parted by a space, columns by a bar, NULL as a
  // dash, and no rows as an empty text. The text is built while run is still alive, because
  // Result() gives access to a table reached through it.
  std::string Rows(const std::string& Sql, bool Live = false) {
    quvtest::TRanQuery run = RunQuery(e.Query, Sql, Live);
    return RowsOf(run.Result());
  }

  quvtest::TQueryEngine e;
};

TEST_F(Grouping, AggregatesOverValuesWithNull) {
  // The NULL row tells COUNT(V) = 2 from COUNT(*) = 3, and makes AVG 4 / 2 = 2 rather than 4 / 3.
  Make("X", {{"V", aftInteger, 0}}, {"V"}, {{"1"}, {""}, {"3"}});
  quvtest::TRanQuery run =
      RunQuery(e.Query, "SELECT COUNT(V) AS c, COUNT(*) AS n, SUM(V) AS s, AVG(V) AS av, MIN(V), MAX(V) FROM X");
  TVLMTable& r = run.Result();
  // MIN(V) and MAX(V) have no alias, so only the nine characters of the aliased names are
  // compared.
  EXPECT_EQ(ColumnsOf(r).substr(0, 9), "c,n,s,av,");
  EXPECT_EQ(RowsOf(r), "2|3|4|2|1|3");
  EXPECT_EQ(r.FieldByName("av").DataType(), plat::db::ftFloat);
  EXPECT_DOUBLE_EQ(r.FieldByName("av").AsFloat(), 2.0);
  // The sum of an INTEGER column is widened to 64 bits, while its average above is a float.
  EXPECT_EQ(r.FieldByName("s").DataType(), plat::db::ftLargeint);
}

TEST_F(Grouping, EmptyInput) {
  // Without GROUP BY exactly one row, with NULL sums and zero counts; with
  // GROUP BY no group at all.
  EXPECT_EQ(Rows("SELECT SUM(V) FROM E"), "-");
  EXPECT_EQ(Rows("SELECT COUNT(*), COUNT(V), MAX(G) FROM E"), "0|0|-");
  EXPECT_EQ(Rows("SELECT G, SUM(V) FROM E GROUP BY G"), "");
  // V is at most 5 in T, so a WHERE that drops every row must act like an empty table.
  EXPECT_EQ(Rows("SELECT SUM(V) FROM T WHERE V > 100"), "-");
}

TEST_F(Grouping, GroupsNullKeysAndHaving) {
  // NULL keys form one group; groups come in key order, NULL first.
  EXPECT_EQ(Rows("SELECT G, SUM(V), COUNT(*), COUNT(V) FROM T GROUP BY G"), "-|8|2|2 a|5|2|2 b|2|2|1");
  // The sum of b is exactly 2 and fails the strict comparison.
  EXPECT_EQ(Rows("SELECT G, SUM(V) FROM T GROUP BY G HAVING SUM(V) > 2"), "-|8 a|5");
  // HAVING by a select alias, by a GROUP BY column, and together.
  EXPECT_EQ(Rows("SELECT G, SUM(V) AS s FROM T GROUP BY G HAVING s < 6"), "a|5 b|2");
  EXPECT_EQ(Rows("SELECT G, COUNT(*) FROM T GROUP BY G HAVING G = 'b' AND COUNT(*) = 2"), "b|2");
  // WHERE filters rows before they are grouped.
  EXPECT_EQ(Rows("SELECT G, COUNT(*) FROM T WHERE V > 1 GROUP BY G"), "-|2 a|1 b|1");
  // HAVING without GROUP BY tests the one group of the whole input.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM T HAVING COUNT(*) > 10"), "");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM T HAVING COUNT(*) > 5"), "6");
  // Ordered by an aggregate, and DISTINCT over the groups' rows.
  EXPECT_EQ(Rows("SELECT G, SUM(V) AS s FROM T GROUP BY G ORDER BY s DESC"), "-|8 a|5 b|2");
  // All three groups count 2, so DISTINCT leaves a single row.
  EXPECT_EQ(Rows("SELECT DISTINCT COUNT(*) FROM T GROUP BY G"), "2");
  // Expressions of GROUP BY columns and of aggregates.
  EXPECT_EQ(Rows("SELECT G || '!', SUM(V) * 2 - MIN(V) FROM T WHERE G IS NOT NULL GROUP BY G"), "a!|9 b!|2");
}

TEST_F(Grouping, ByComputedColumnAndByAlias) {
  // Integer division makes the keys: 1 gives 0, 2 and 3 give 1, 4 and 5 give 2.
  EXPECT_EQ(Rows("SELECT V / 2 AS h, COUNT(*) FROM T WHERE V IS NOT NULL GROUP BY h"), "0|1 1|2 2|2");
  // NULL + 1 stays NULL and forms a group of its own, ahead of the numbers.
  EXPECT_EQ(Rows("SELECT V + 1 AS b FROM T GROUP BY b"), "- 2 3 4 5 6");
  EXPECT_EQ(Rows("SELECT G AS k, MAX(V) FROM T GROUP BY k"), "-|5 a|4 b|2");
  // Several GROUP BY columns.
  EXPECT_EQ(Rows("SELECT G, V, COUNT(*) FROM T WHERE G = 'a' OR V = 2 GROUP BY G, V"), "a|1|1 a|4|1 b|2|1");
}

TEST_F(Grouping, OverDerivedTablesAndInSubqueries) {
  // The inner WHERE leaves V = 2, 3, 4 and 5, so the NULL key sums 30 + 50 = 80.
  EXPECT_EQ(Rows("SELECT k, COUNT(*), SUM(w) FROM (SELECT G AS k, V * 10 AS w FROM T WHERE V > 1) d GROUP BY k"),
            "-|2|80 a|1|40 b|1|20");
  EXPECT_EQ(Rows("SELECT s FROM (SELECT G, SUM(V) AS s FROM T GROUP BY G) d WHERE s > 4"), "8 5");
  // The maximum 5 sits in a row whose G is NULL, hence the dash.
  EXPECT_EQ(Rows("SELECT G FROM T WHERE V = (SELECT MAX(V) FROM T)"), "-");
  // The average is 15 / 5 = 3. Counting the NULL as a value would give 2.5 and let the row with V
  // = 3 through.
  EXPECT_EQ(Rows("SELECT G, V FROM T WHERE V > (SELECT AVG(V) FROM T) ORDER BY V"), "a|4 -|5");
}

TEST_F(Grouping, CostCentreSumsOverAJoin) {
  Make("Kst", {{"Nr", aftString, 12}, {"Bezeichnung", aftString, 40}}, {"Nr", "Bezeichnung"},
       {{"10", "Verwaltung"}, {"20", "Schule"}, {"30", "Ohne Buchungen"}});
  // The posting without a Kst joins no centre, and centre 30 has no posting, so neither may show
  // up in the result.
  Make("Journal", {{"Kst", aftString, 12}, {"Betrag", aftCurrency, 0}, {"MwstBetr", aftCurrency, 0}},
       {"Kst", "Betrag", "MwstBetr"},
       {{"10", "100.10", "10.01"}, {"20", "50", "5"}, {"", "7", "0.7"}, {"10", "0.2", "0.02"}, {"20", "0.1", "0"}});
  quvtest::TRanQuery run = RunQuery(e.Query,
                                    "select k.Nr, k.Bezeichnung, sum(j.Betrag) - sum(j.MwstBetr) as Betrag from Kst "
                                    "as k, Journal as j where k.Nr=j.Kst  Group by k.Nr,k.Bezeichnung;");
  TVLMTable& r = run.Result();
  EXPECT_EQ(ColumnsOf(r), "Nr,Bezeichnung,Betrag");
  std::vector<std::string> rows;
  std::vector<double> amounts;
  // Amounts are collected as doubles apart from the text, so that they can be compared for exact
  // equality: 100.30 - 10.03 = 90.27 and 50.10 - 5 = 45.10.
  for (r.First(); !r.Eof(); r.Next()) {
    rows.push_back(r.FieldByName("Nr").AsString() + "|" + r.FieldByName("Bezeichnung").AsString());
    amounts.push_back(r.FieldByName("Betrag").AsFloat());
  }
  // One row per cost centre with postings, right to the cent.
  EXPECT_EQ(rows, (std::vector<std::string>{"10|Verwaltung", "20|Schule"}));
  EXPECT_EQ(amounts, (std::vector<double>{90.27, 45.1}));

  // GROUP BY compares qualifiers: j.Kst is not the grouping column k.Nr.
  EXPECT_EQ(Raised([&] {
              RunQuery(e.Query, "select j.Kst, count(*) from Kst k, Journal j where k.Nr = j.Kst group by k.Nr");
            }).NativeError(),
            10342);
  // Grouping by the very column selected is accepted, and each centre has two joined postings.
  EXPECT_EQ(Rows("select j.Kst, count(*) from Kst k, Journal j where k.Nr = j.Kst group by j.Kst having count(*) > 1"),
            "10|2 20|2");
}

TEST_F(Grouping, EveryCountAllGetsTheCount) {
  // The same aggregate written several times must be filled in at each place, also inside an
  // expression.
  EXPECT_EQ(Rows("SELECT COUNT(*) AS a, COUNT(*) AS b, COUNT(*) + 1 FROM T"), "6|6|7");
  EXPECT_EQ(Rows("SELECT COUNT(*) AS a, COUNT(*) AS b FROM T WHERE V >= 3"), "3|3");
}

TEST_F(Grouping, DistinctAggregatesTakeEachValueOnce) {
  // The distinct values 1, 2 and 3 give 6, 3 and 2, while the plain aggregates in the same query
  // still see all five values, 9 and 5. NULL counts for neither.
  Make("D", {{"V", aftInteger, 0}}, {"V"}, {{"1"}, {"1"}, {"2"}, {""}, {"2"}, {"3"}});
  EXPECT_EQ(Rows("SELECT SUM DISTINCT (V), COUNT DISTINCT (V), AVG DISTINCT (V), SUM(V), COUNT(V) FROM D"),
            "6|3|2|9|5");
}

TEST_F(Grouping, MoneySumsAreExact) {
  quvtest::TRanQuery run = RunQuery(e.Query, "SELECT G, SUM(M) AS s FROM T GROUP BY G");
  TVLMTable& r = run.Result();
  // The sum keeps the currency type of its column.
  EXPECT_EQ(r.FieldByName("s").DataType(), plat::db::ftCurrency);
  std::vector<double> sums;
  for (r.First(); !r.Eof(); r.Next()) sums.push_back(r.FieldByName("s").AsFloat());
  // 0.1 + 0.2 and 0.2 + 0.1 are 0.3 exactly, not 0.30000000000000004.
  EXPECT_EQ(sums, (std::vector<double>{0.3, 0.3, 0.3}));

  // A thousand cents make ten units.
  std::vector<std::vector<std::string>> cents(1000, std::vector<std::string>{"0.01"});
  // 0.01 has no exact binary form, so adding it up a thousand times as a double would drift away
  // from 10.
  Make("C", {{"M", aftCurrency, 0}}, {"M"}, cents);
  quvtest::TRanQuery total = RunQuery(e.Query, "SELECT SUM(M) AS s, AVG(M) AS av FROM C");
  EXPECT_EQ(total.Result().FieldByName("s").AsFloat(), 10.0);
  EXPECT_EQ(total.Result().FieldByName("av").AsFloat(), 0.01);
}

TEST_F(Grouping, GroupedResultIsReadOnly) {
  // The last argument asks for a live result, yet a grouped one still has to come back read-only.
  quvtest::TRanQuery run = RunQuery(e.Query, "SELECT G, COUNT(*) FROM T GROUP BY G", true);
  EXPECT_TRUE(run.ReadOnly);
  EXPECT_EQ(RowsOf(run.Result()), "-|2 a|2 b|2");
}

TEST_F(Grouping, Errors) {
  struct Case {
    const char* Sql;
    int32_t Code;
  };
  // A bare column outside GROUP BY gives 10342, also through * or with an aggregate and no GROUP
  // BY at all, but inside an expression it gives 20269. Unknown names have separate codes for
  // GROUP BY and HAVING, and so do SUM and AVG over text.
  const Case cases[] = {
      {"SELECT G, V FROM T GROUP BY G", 10342},
      {"SELECT V, COUNT(*) FROM T", 10342},
      {"SELECT * FROM T GROUP BY G", 10342},
      {"SELECT V + 1, COUNT(*) FROM T GROUP BY G", 20269},
      {"SELECT G FROM T GROUP BY X", 20245},
      // The qualifier counts: U is no table of this query.
      {"SELECT G FROM T GROUP BY U.G", 20245},
      {"SELECT SUM(G) FROM T", 30132},
      {"SELECT AVG(G) FROM T", 30133},
      {"SELECT G FROM T GROUP BY G HAVING X > 1", 20244},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Raised([&] { RunQuery(e.Query, c.Sql); }).NativeError(), c.Code);
  }
  const std::string text = Raised([&] { RunQuery(e.Query, "SELECT G, V FROM T GROUP BY G"); }).what();
  EXPECT_NE(text.find("Field is not included in GROUP BY list"), std::string::npos) << text;
}

// The scalar aggregates the books send.
TEST_F(Grouping, BooksScalarAggregates) {
  // The dates are stored out of order and chosen so that comparing them as text would pick
  // 29.02.2024 instead of 02.03.2024.
  Make("Journal", {{"Ref", aftInteger, 0}, {"Datum", aftDate, 0}, {"Art", aftString, 2}},
       {"Ref", "Datum", "Art"}, {{"7", "02.03.2024", "1"}, {"9", "01.03.2024", "2"}, {"2", "29.02.2024", "1"}});
  quvtest::TRanQuery count = RunQuery(e.Query, "select count(*) as Ct from \"Journal\"");
  EXPECT_EQ(ColumnsOf(count.Result()), "Ct");
  EXPECT_EQ(RowsOf(count.Result()), "3");
  // Double quotes enclose a table name after FROM but a text value in this comparison.
  EXPECT_EQ(Rows("select count(*) as Ct from \"Journal\" where Art=\"1\""), "2");
  EXPECT_EQ(Rows("select Max(Ref) as Ct from Journal;"), "9");
  EXPECT_EQ(Rows("select max(Datum) as Datum from Journal"), "02.03.2024");
  // No Ref exceeds 100, so the maximum is one row holding NULL, not an empty result.
  EXPECT_EQ(Rows("select max(Datum) as Datum from Journal where Ref > 100"), "-");
}

}  // namespace
