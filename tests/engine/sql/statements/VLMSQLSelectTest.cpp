// Single-table queries end to end, on a disk, a MEMORY and a TEMP table:
// projection, WHERE, ORDER BY, DISTINCT, live and copied results, INTO.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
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

// The database a table lives in: a file, MEMORY or TEMP.
class SelectOn : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    if (GetParam() == "disk") {
      e.OpenBooks();
    } else {
      e.Query.SetDatabaseName(GetParam());
    }
    // T: ID autoinc, A integer, B text, K text, D date; rows out of order,
    // with a repeated (A, B) pair that is not adjacent.
    TVLMTable t;
    Bind(t, "T");
    t.AdvFieldDefs().Add("ID", aftAutoInc);
    t.AdvFieldDefs().Add("A", aftInteger);
    t.AdvFieldDefs().Add("B", aftString, 20);
    t.AdvFieldDefs().Add("K", aftString, 2);
    t.AdvFieldDefs().Add("D", aftDate);
    t.CreateTable();
    t.Open();
    quvtest::AppendRows(t, {"A", "B", "K", "D"},
                        {{"3", "c", "3", "05.03.2024"},
                         {"1", "a", "10", "28.02.2024"},
                         {"2", "b", "4", "01.03.2024"},
                         {"1", "a", "3", "01.03.2024"},
                         {"4", "d", "2", "10.04.2024"}});
  }
  void TearDown() override {
    if (GetParam() == "disk") return;
    for (const char* name : {"T", "U"}) {
      TVLMTable t;
      Bind(t, name);
      if (t.Exists()) t.DeleteTable();
    }
  }
  void Bind(TVLMTable& T, const std::string& Name) {
    if (GetParam() == "disk") {
      T.SetDatabaseName("Books");
    } else if (GetParam() == "MEMORY") {
      T.SetInMemory(true);
    } else {
      T.SetTemporary(true);
    }
    T.SetTableName(Name);
  }
  std::string Rows(const std::string& Sql, bool Live = false) {
    quvtest::TRanQuery run = RunQuery(e.Query, Sql, Live);
    return RowsOf(run.Result());
  }

  quvtest::TQueryEngine e;
};

TEST_P(SelectOn, ProjectionWhereAndOrder) {
  quvtest::TRanQuery run = RunQuery(e.Query, "SELECT B, A AS x, A FROM T WHERE A >= 2 ORDER BY x DESC");
  EXPECT_EQ(ColumnsOf(run.Result()), "B,x,A_1");
  EXPECT_EQ(RowsOf(run.Result()), "d|4|4 c|3|3 b|2|2");
  EXPECT_TRUE(run.ReadOnly);

  // A repeated column gets a name of its own.
  quvtest::TRanQuery twice = RunQuery(e.Query, "SELECT A, A FROM T WHERE A = 4");
  EXPECT_EQ(ColumnsOf(twice.Result()), "A,A_1");
  EXPECT_EQ(RowsOf(twice.Result()), "4|4");

  // By position, and by a column that is not selected.
  EXPECT_EQ(Rows("SELECT B FROM T WHERE A < 3 ORDER BY 1"), "a a b");
  EXPECT_EQ(Rows("SELECT B FROM T ORDER BY D DESC, ID"), "d c b a a");
  EXPECT_EQ(Rows("SELECT A + 1, B FROM T WHERE B = 'a' OR A = 4 ORDER BY 2, ID"), "2|a 2|a 5|d");
  EXPECT_EQ(Rows("SELECT T.B FROM T t WHERE t.A = 3"), "c");
  EXPECT_EQ(Rows("SELECT * FROM T WHERE A = 4"), "5|4|d|2|10.04.2024");
}

TEST_P(SelectOn, TextAndDateComparisons) {
  // A text column compares as text: '10' is below '3'.
  EXPECT_EQ(Rows("select B from T where A=1 and K in ('3','4')"), "a");
  EXPECT_EQ(Rows("select B from T where K < '3' order by B"), "a d");
  // A date column compares with the date the text names.
  EXPECT_EQ(Rows("select B from T where D = '2024-03-01' order by ID"), "b a");
  EXPECT_EQ(Rows("select B from T where D > '2024-03-01'order by B"), "c d");
}

TEST_P(SelectOn, DistinctRemovesRepeatsThatAreNotAdjacent) {
  EXPECT_EQ(Rows("SELECT DISTINCT A, B FROM T ORDER BY A"), "1|a 2|b 3|c 4|d");
  EXPECT_EQ(Rows("SELECT DISTINCT A, B FROM T", true), "1|a 2|b 3|c 4|d");
  EXPECT_EQ(Rows("SELECT DISTINCT B FROM T WHERE A < 3"), "a b");
}

TEST_P(SelectOn, LiveResultWritesThroughCopyDoesNot) {
  quvtest::TRanQuery live = RunQuery(e.Query, "select * from T order by D, ID", true);
  EXPECT_FALSE(live.ReadOnly);
  TVLMTable& result = live.Result();
  EXPECT_EQ(RowsOf(result).substr(0, 18), "2|1|a|10|28.02.202");
  result.First();
  if (GetParam() == "TEMP") {
    // The engine keeps rows of TEMP tables unchangeable.
    EXPECT_THROW(result.Edit(), std::exception);
  } else {
    result.Edit();
    result.FieldByName("B").SetAsString("z");
    result.Post();
    EXPECT_EQ(Rows("SELECT B FROM T WHERE A = 1 ORDER BY ID"), "z a");
  }

  // A live result that lists columns shows them under their aliases and
  // still writes to the table.
  quvtest::TRanQuery listed = RunQuery(e.Query, "select B AS name, A from T where A > 2 order by A", true);
  EXPECT_FALSE(listed.ReadOnly);
  EXPECT_EQ(ColumnsOf(listed.Result()), "name,A");
  EXPECT_EQ(RowsOf(listed.Result()), "c|3 d|4");
  if (GetParam() != "TEMP") {
    TVLMTable& shown = listed.Result();
    shown.Last();
    shown.Edit();
    shown.FieldByName("name").SetAsString("y");
    shown.Post();
    EXPECT_EQ(Rows("SELECT B FROM T WHERE A = 4"), "y");
  }

  quvtest::TRanQuery copy = RunQuery(e.Query, "select * from T", false);
  EXPECT_TRUE(copy.ReadOnly);
  EXPECT_FALSE(copy.Result().CanModify());
  EXPECT_NE(copy.Result().TableName(), "T");
}

TEST_P(SelectOn, SelectInto) {
  quvtest::TRanQuery run = RunQuery(e.Query, "SELECT * INTO U FROM T WHERE A > 2");
  EXPECT_EQ(RowsOf(run.Result()), "1|3|c|3|05.03.2024 5|4|d|2|10.04.2024");
  TVLMTable u;
  Bind(u, "U");
  u.Open();
  EXPECT_EQ(u.RecordCount(), 2);
  u.Close();
  // With RequestLive the INTO table is the result, and it can be edited.
  run = {};
  run = RunQuery(e.Query, "SELECT * INTO U FROM T WHERE A = 4", true);
  EXPECT_FALSE(run.ReadOnly);
  EXPECT_EQ(run.Result().TableName(), "U");
  EXPECT_EQ(run.Result().RecordCount(), 1);
  run = {};
  run = RunQuery(e.Query, "SELECT B, A * 2 AS A2 INTO MEMORY M FROM T WHERE A = 3");
  TVLMTable m;
  m.SetInMemory(true);
  m.SetTableName("M");
  m.Open();
  EXPECT_EQ(ColumnsOf(m), "B,A2");
  EXPECT_EQ(RowsOf(m), "c|6");
  m.Close();
  run = {};
  m.DeleteTable();
}

TEST_P(SelectOn, Errors) {
  struct Case {
    const char* Sql;
    int32_t Code;
  };
  const Case cases[] = {
      {"SELECT A FROM T ORDER BY 0", 20243},      {"SELECT A, B FROM T ORDER BY 3", 20243},
      {"SELECT A FROM T ORDER BY X", 30195},      {"SELECT X FROM T", 10305},
      {"SELECT A FROM T WHERE X = 1", 30144},     {"SELECT A FROM Missing", 10303},
      {"SELECT A FROM T, T WHERE A = 1", 10404},              {"SELECT A FROM T x y", 20260},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Raised([&] { RunQuery(e.Query, c.Sql); }).NativeError(), c.Code);
  }
  EVLMException position = Raised([&] { RunQuery(e.Query, "SELECT A FROM T ORDER BY 0"); });
  EXPECT_NE(std::string(position.what()).find("Invalid field number in ORDER BY clause: 0"), std::string::npos);
}

// A select item names a real column even where an earlier item's alias has
// the same name. ORDER BY names the result's columns, so there the alias
// comes first.
TEST_P(SelectOn, ColumnOfTheTableWinsOverAnEarlierAlias) {
  TVLMTable u;
  Bind(u, "U");
  u.AdvFieldDefs().Add("A", aftInteger);
  u.AdvFieldDefs().Add("C", aftString, 10);
  u.CreateTable();
  u.Open();
  quvtest::AppendRows(u, {"A", "C"}, {{"3", "three"}, {"4", "four"}});
  struct Case {
    const char* Sql;
    const char* Columns;
    const char* Rows;
  };
  const Case cases[] = {
      {"SELECT A AS B, B AS name FROM T WHERE A > 2 ORDER BY ID", "B,name", "3|c 4|d"},
      {"SELECT K AS A, A AS x, B FROM T WHERE B = 'c'", "A,x,B", "3|3|c"},
      {"SELECT A AS B, B AS name FROM T ORDER BY B DESC", "B,name", "4|d 3|c 2|b 1|a 1|a"},
      {"SELECT T.A AS B, B AS name, C FROM T JOIN U ON T.A = U.A ORDER BY C", "B,name,C", "4|d|four 3|c|three"},
      {"SELECT U.C AS B, B AS name FROM T, U WHERE T.A = U.A ORDER BY name", "B,name", "three|c four|d"},
  };
  for (const Case& c : cases) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(std::string(c.Sql) + (live ? " (live)" : " (copied)"));
      quvtest::TRanQuery run = RunQuery(e.Query, c.Sql, live);
      EXPECT_EQ(ColumnsOf(run.Result()), c.Columns);
      EXPECT_EQ(RowsOf(run.Result()), c.Rows);
    }
  }
}

// TOP n, m by columns no index serves picks its rows in one pass over the
// table: they are the rows m to m + n - 1 of the whole ordered result, with
// NULLs, '' as NULL, texts of both cases and a gap left by a deleted row;
// equal keys keep the stored order.
TEST_P(SelectOn, TopTakesTheRowsOfTheWholeOrder) {
  TVLMTable t;
  Bind(t, "T");
  t.Open();
  quvtest::AppendRows(t, {"A", "B", "K", "D"},
                      {{"2", "", "5", "01.03.2024"}, {"5", "C", "6", "02.03.2024"}, {"2", "B", "7", "03.03.2024"}});
  t.Close();
  RunQuery(e.Query, "INSERT INTO T (B, K) VALUES ('n', '9')");
  // A TEMP table deletes no rows through SQL; the others leave a gap.
  const bool gap = GetParam() != "TEMP";
  if (gap) RunQuery(e.Query, "DELETE FROM T WHERE ID = 3");
  // Stored (ID, A, B): 1 (3, c), 2 (1, a), [3 (2, b),] 4 (1, a), 5 (4, d),
  // 6 (2, NULL), 7 (5, C), 8 (2, B), 9 (NULL, n).
  EXPECT_EQ(Rows("SELECT TOP 3 ID FROM T ORDER BY A"), "9 2 4");
  EXPECT_EQ(Rows("SELECT TOP 3 ID, B FROM T ORDER BY A DESC"), "7|C 5|d 1|c");
  EXPECT_EQ(Rows("SELECT TOP 2, 4 ID FROM T ORDER BY A"), gap ? "6 8" : "3 6");
  // K is text: '10' comes before '4'.
  EXPECT_EQ(Rows("SELECT TOP 3, 2 ID FROM T WHERE K > '4' ORDER BY A"), "6 8 7");
  for (const char* order : {"A, ID", "A DESC, ID", "B, ID", "B DESC, ID DESC", "K, ID", "D DESC, B, ID"}) {
    for (const char* where : {"", " WHERE A >= 2 OR B IS NULL"}) {
      const std::string all = Rows(std::string("SELECT ID, A, B FROM T") + where + " ORDER BY " + order);
      std::vector<std::string> rows;
      for (size_t at = 0; at <= all.size();) {
        const size_t end = std::min(all.find(' ', at), all.size());
        if (end > at) rows.push_back(all.substr(at, end - at));
        at = end + 1;
      }
      for (const auto& [n, m] : {std::pair<size_t, size_t>{3, 1}, {2, 4}, {20, 1}, {1, 8}}) {
        std::string expected;
        for (size_t i = m - 1; i < rows.size() && i < m - 1 + n; ++i) expected += (expected.empty() ? "" : " ") + rows[i];
        const std::string sql = "SELECT TOP " + std::to_string(n) + ", " + std::to_string(m) + " ID, A, B FROM T" +
                                where + " ORDER BY " + order;
        EXPECT_EQ(Rows(sql), expected) << sql;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, SelectOn, ::testing::Values("disk", "MEMORY", "TEMP"));

}  // namespace

namespace {

// The queries the books send to their journal.
class JournalQueries : public ::testing::Test {
protected:
  void SetUp() override {
    e.OpenBooks();
    TVLMTable j;
    j.SetDatabaseName("Books");
    j.SetTableName("Journal");
    j.AdvFieldDefs().Add("Datum", aftDate);
    j.AdvFieldDefs().Add("Ref", aftInteger);
    j.AdvFieldDefs().Add("Art", aftString, 2);
    j.AdvFieldDefs().Add("Kat", aftString, 2);
    j.AdvFieldDefs().Add("Text", aftString, 20);
    j.AdvFieldDefs().Add("Note", aftMemo);
    j.CreateTable();
    j.Open();
    quvtest::AppendRows(j, {"Datum", "Ref", "Art", "Kat", "Text", "Note"},
                        {{"02.03.2024", "7", "1", "3", "rent", "March rent for the office"},
                         {"01.03.2024", "9", "1", "4", "fee", ""},
                         {"01.03.2024", "2", "2", "3", "refund", "returned"},
                         {"29.02.2024", "5", "1", "5", "tax", ""},
                         {"01.03.2024", "4", "11", "3", "misc", ""}});
  }
  std::string Texts(const std::string& Sql) {
    quvtest::TRanQuery run = RunQuery(e.Query, Sql);
    std::string text;
    for (run.Result().First(); !run.Result().Eof(); run.Result().Next())
      text += (text.empty() ? "" : " ") + run.Result().FieldByName("Text").AsString();
    return text;
  }

  quvtest::TQueryEngine e;
};

TEST_F(JournalQueries, OrderedLiveJournalIsEditable) {
  quvtest::TRanQuery live = RunQuery(e.Query, "select * from Journal order by Datum,Ref", true);
  EXPECT_FALSE(live.ReadOnly);
  TVLMTable& journal = live.Result();
  EXPECT_EQ(journal.TableName(), "Journal");
  std::string order;
  for (journal.First(); !journal.Eof(); journal.Next()) order += journal.FieldByName("Text").AsString() + " ";
  EXPECT_EQ(order, "tax refund misc fee rent ");
  journal.First();
  journal.Edit();
  journal.FieldByName("Text").SetAsString("tax 2024");
  journal.Post();
  EXPECT_EQ(Texts("select * from Journal where Ref = 5"), "tax 2024");
}

TEST_F(JournalQueries, CopiedResultKeepsMemoText) {
  quvtest::TRanQuery run = RunQuery(e.Query, "select Ref, Note from Journal where Kat = '3' order by Ref");
  EXPECT_EQ(RowsOf(run.Result()), "2|returned 4|- 7|March rent for the office");
}

TEST_F(JournalQueries, TextAndDateColumnsCompareAsTheirType) {
  // Art is text: Art=1 compares with the text "1", so "11" is not taken.
  EXPECT_EQ(Texts("select * from Journal where Art=1 and Kat in ('3','4') order by Ref"), "rent fee");
  EXPECT_EQ(Texts("select * from Journal where Datum = '2024-03-01' order by Ref"), "refund misc fee");
  EXPECT_EQ(Texts("select * from Journal where Datum < '2024-03-01'order by Datum,Ref"), "tax");
}

}  // namespace
