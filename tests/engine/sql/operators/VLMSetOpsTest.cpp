// UNION, INTERSECT and EXCEPT (with and without ALL, CORRESPONDING [BY]),
// ORDER BY over a set operation, and TOP n[, m], run through the processor
// on tables of a books file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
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

struct TColumn {
  std::string Name;
  TVLMAdvancedFieldType Type;
  int32_t Size = 0;
};

class SetOps : public ::testing::Test {
protected:
  void SetUp() override { e.OpenBooks(); }

  // A table of the books file; an empty text leaves the value null.
  void Make(const std::string& Name, const std::vector<TColumn>& Columns,
            const std::vector<std::vector<std::string>>& Rows) {
    TVLMTable t;
    t.SetDatabaseName("Books");
    t.SetTableName(Name);
    if (t.Exists()) t.DeleteTable();
    for (const TColumn& c : Columns) t.AdvFieldDefs().Add(c.Name, c.Type, c.Size);
    t.CreateTable();
    t.Open();
    for (const auto& row : Rows) {
      t.Append();
      for (size_t i = 0; i < Columns.size(); ++i)
        if (!row[i].empty()) t.FieldByName(Columns[i].Name).SetAsString(row[i]);
      t.Post();
    }
  }
  std::string Rows(const std::string& Sql) {
    quvtest::TRanQuery run = RunQuery(e.Query, Sql);
    return RowsOf(run.Result());
  }
  // The rows of the result as a sorted multiset, for results in no
  // particular order.
  std::string SortedRows(const std::string& Sql) {
    quvtest::TRanQuery run = RunQuery(e.Query, Sql);
    std::vector<std::string> rows;
    TVLMTable& result = run.Result();
    for (result.First(); !result.Eof(); result.Next()) {
      std::string row;
      for (const auto& field : result.Fields())
        if (field->Visible()) row += (row.empty() ? "" : "|") + (field->IsNull() ? std::string("-") : field->AsString());
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (const std::string& r : rows) text += (text.empty() ? "" : " ") + r;
    return text;
  }

  void ExpectSortedRows(const std::vector<std::pair<std::string, std::string>>& Cases) {
    for (const auto& [sql, rows] : Cases) {
      SCOPED_TRACE(sql);
      EXPECT_EQ(SortedRows(sql), rows);
    }
  }

  quvtest::TQueryEngine e;
};

TEST_F(SetOps, EveryKindOverTwoSmallTables) {
  Make("L", {{"A", aftInteger}}, {{"1"}, {"1"}, {"2"}});
  Make("R", {{"A", aftInteger}}, {{"2"}, {"3"}});
  struct Case {
    const char* Op;
    const char* Rows;
  };
  const Case cases[] = {
      {"UNION", "1 2 3"},         {"UNION ALL", "1 1 2 2 3"},  {"EXCEPT", "1"},    {"MINUS", "1"},
      {"EXCEPT ALL", "1 1"},      {"INTERSECT", "2"},          {"INTERSECT ALL", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Op);
    EXPECT_EQ(SortedRows(std::string("SELECT A FROM L ") + c.Op + " SELECT A FROM R"), c.Rows);
  }
  // An empty right side: INTERSECT gives nothing, EXCEPT the left side.
  EXPECT_EQ(SortedRows("SELECT A FROM L INTERSECT SELECT A FROM R WHERE A > 5"), "");
  EXPECT_EQ(SortedRows("SELECT A FROM L EXCEPT ALL SELECT A FROM R WHERE A > 5"), "1 1 2");
  // The result is a copy, shown under the left side's names.
  quvtest::TRanQuery run = RunQuery(e.Query, "SELECT A AS V FROM L UNION SELECT A FROM R", true);
  EXPECT_TRUE(run.ReadOnly);
  EXPECT_EQ(ColumnsOf(run.Result()), "V");
}

TEST_F(SetOps, AllCountsRepeatsAndNullsMatchNulls) {
  Make("L", {{"A", aftInteger}, {"B", aftString, 5}},
       {{"1", "x"}, {"1", "x"}, {"1", "x"}, {"2", ""}, {"2", ""}, {"", "y"}});
  Make("R", {{"A", aftInteger}, {"B", aftString, 5}}, {{"1", "x"}, {"2", ""}, {"2", ""}, {"2", ""}, {"", "y"}, {"1", "X"}});
  ExpectSortedRows({
      {"SELECT A, B FROM L INTERSECT ALL SELECT A, B FROM R", "-|y 1|x 2|- 2|-"},
      {"SELECT A, B FROM L INTERSECT SELECT A, B FROM R", "-|y 1|x 2|-"},
      {"SELECT A, B FROM L EXCEPT ALL SELECT A, B FROM R", "1|x 1|x"},
      {"SELECT A, B FROM R EXCEPT ALL SELECT A, B FROM L", "1|X 2|-"},
      {"SELECT A, B FROM R EXCEPT SELECT A, B FROM L", "1|X"},
      // Text compares with its case.
      {"SELECT A, B FROM L UNION SELECT A, B FROM R", "-|y 1|X 1|x 2|-"},
  });
}

// Every kind against a model of multisets, over random tables with
// repeated keys and nulls.
TEST_F(SetOps, MatchesAMultisetModel) {
  std::mt19937 random(20241213);
  using TKey = std::optional<int>;
  for (int round = 0; round < 6; ++round) {
    std::map<TKey, int> counts[2];
    for (int side = 0; side < 2; ++side) {
      std::vector<std::vector<std::string>> rows;
      const int n = static_cast<int>(random() % 9);
      for (int i = 0; i < n; ++i) {
        const int v = static_cast<int>(random() % 5);
        const TKey key = v == 4 ? TKey() : TKey(v);
        ++counts[side][key];
        rows.push_back({key ? std::to_string(*key) : ""});
      }
      Make(side == 0 ? "L" : "R", {{"A", aftInteger}}, rows);
    }
    struct Kind {
      const char* Op;
      int (*Count)(int, int);
    };
    const Kind kinds[] = {
        {"UNION", [](int m, int n) { return m + n > 0 ? 1 : 0; }},
        {"UNION ALL", [](int m, int n) { return m + n; }},
        {"INTERSECT", [](int m, int n) { return m > 0 && n > 0 ? 1 : 0; }},
        {"INTERSECT ALL", [](int m, int n) { return std::min(m, n); }},
        {"EXCEPT", [](int m, int n) { return m > 0 && n == 0 ? 1 : 0; }},
        {"EXCEPT ALL", [](int m, int n) { return std::max(m - n, 0); }},
    };
    for (const Kind& kind : kinds) {
      std::map<TKey, int> keys = counts[0];
      for (const auto& [k, n] : counts[1]) keys[k] += 0;
      std::string expected;
      for (const auto& [k, unused] : keys) {
        (void)unused;
        const int m = counts[0].count(k) ? counts[0].at(k) : 0;
        const int n = counts[1].count(k) ? counts[1].at(k) : 0;
        for (int i = kind.Count(m, n); i > 0; --i) expected += (expected.empty() ? "" : " ") + (k ? std::to_string(*k) : "-");
      }
      SCOPED_TRACE(std::string(kind.Op) + " round " + std::to_string(round));
      EXPECT_EQ(Rows(std::string("SELECT A FROM L ") + kind.Op + " SELECT A FROM R ORDER BY 1"), expected);
    }
  }
}

TEST_F(SetOps, PairsTakeTheCommonType) {
  Make("I", {{"N", aftInteger}, {"T", aftString, 2}}, {{"9", "9"}, {"10", "10"}, {"2", "2"}});
  Make("F", {{"X", aftDouble}, {"T", aftString, 2}}, {{"2.5", "10"}, {"2", "9"}});
  ExpectSortedRows({
      // An INTEGER with a FLOAT gives FLOAT: 2.5 stays 2.5, 2 meets 2.0.
      {"SELECT N FROM I UNION SELECT X FROM F", "10 2 2,5 9"},
      {"SELECT N FROM I UNION ALL SELECT X FROM F", "10 2 2 2,5 9"},
      {"SELECT N FROM I INTERSECT SELECT X FROM F", "2"},
      // A number with a text compares as text on both sides, so no match
      // is missed although 9 < 10 as numbers and '10' < '9' as texts.
      {"SELECT N FROM I INTERSECT SELECT T FROM F", "10 9"},
      {"SELECT T FROM F INTERSECT ALL SELECT N FROM I", "10 9"},
      {"SELECT N FROM I EXCEPT SELECT T FROM F", "2"},
      // A text column too short for the numbers of the other side is
      // widened.
      {"SELECT T FROM F UNION ALL SELECT X * 1000 FROM F", "10 2000 2500 9"},
  });
  EXPECT_EQ(Rows("SELECT N FROM I UNION SELECT X FROM F ORDER BY 1"), "2 2,5 9 10");
}

TEST_F(SetOps, PairsThatCannotBeComparedRaise) {
  Make("B", {{"A", aftInteger}, {"Data", aftBlob}, {"G", aftGuid}, {"Raw", aftBytes, 4}, {"D", aftDate}, {"L", aftBoolean}},
       {{"1", "", "", "", "", ""}});
  const char* cases[] = {
      "SELECT Data FROM B UNION SELECT Data FROM B",   "SELECT A FROM B UNION ALL SELECT Data FROM B",
      "SELECT G FROM B INTERSECT SELECT G FROM B",     "SELECT Raw FROM B EXCEPT SELECT Raw FROM B",
      "SELECT D FROM B UNION SELECT L FROM B",
  };
  for (const char* sql : cases) {
    SCOPED_TRACE(sql);
    EVLMException error = Raised([&] { RunQuery(e.Query, sql); });
    EXPECT_EQ(error.NativeError(), 10335);
    EXPECT_NE(std::string(error.what()).find("Cannot compare values for fields: "), std::string::npos);
  }
}

TEST_F(SetOps, ColumnsPairByPositionOrByName) {
  Make("T", {{"A", aftInteger}, {"B", aftString, 5}}, {{"1", "one"}, {"2", "two"}});
  Make("U", {{"B", aftString, 5}, {"A", aftInteger}, {"C", aftInteger}}, {{"two", "2", "7"}, {"six", "6", "8"}});
  // By position; surplus columns of either side are dropped.
  quvtest::TRanQuery run = RunQuery(e.Query, "SELECT A, B FROM T UNION SELECT C FROM U ORDER BY 1");
  EXPECT_EQ(ColumnsOf(run.Result()), "A");
  EXPECT_EQ(RowsOf(run.Result()), "1 2 7 8");
  EXPECT_EQ(Rows("SELECT A FROM T UNION ALL SELECT C, A, B FROM U ORDER BY A"), "1 2 7 8");
  // A NULL stands in for a column of any type.
  EXPECT_EQ(SortedRows("SELECT A, NULL FROM T UNION SELECT A, B FROM U"), "1|- 2|- 2|two 6|six");
  // CORRESPONDING pairs equal names, in the left side's order.
  run = {};
  run = RunQuery(e.Query, "SELECT A, B FROM T UNION CORRESPONDING SELECT * FROM U ORDER BY A");
  EXPECT_EQ(ColumnsOf(run.Result()), "A,B");
  EXPECT_EQ(RowsOf(run.Result()), "1|one 2|two 6|six");
  EXPECT_EQ(Rows("SELECT A, B FROM T INTERSECT CORRESPONDING SELECT * FROM U"), "2|two");
  EXPECT_EQ(Rows("SELECT A, B FROM T EXCEPT CORRESPONDING SELECT * FROM U"), "1|one");
  // CORRESPONDING BY pairs the listed names; a name missing on a side is
  // skipped.
  run = {};
  run = RunQuery(e.Query, "SELECT * FROM T UNION CORRESPONDING BY (B, C) SELECT * FROM U ORDER BY 1");
  EXPECT_EQ(ColumnsOf(run.Result()), "B");
  EXPECT_EQ(RowsOf(run.Result()), "one six two");
  // No pair at all.
  EXPECT_EQ(Raised([&] { RunQuery(e.Query, "SELECT A FROM T UNION CORRESPONDING SELECT C FROM U"); }).NativeError(),
            10339);
  EXPECT_EQ(
      Raised([&] { RunQuery(e.Query, "SELECT A FROM T UNION CORRESPONDING BY (X) SELECT A FROM U"); }).NativeError(),
      10339);
}

TEST_F(SetOps, OrderByOverTheWholeExpression) {
  Make("T", {{"A", aftInteger}, {"B", aftString, 5}}, {{"3", "c"}, {"1", "a"}});
  Make("U", {{"X", aftInteger}, {"Y", aftString, 5}}, {{"2", "b"}, {"4", "a"}});
  EXPECT_EQ(Rows("SELECT A, B FROM T UNION SELECT X, Y FROM U ORDER BY A DESC"), "4|a 3|c 2|b 1|a");
  EXPECT_EQ(Rows("SELECT A, B FROM T UNION ALL SELECT X, Y FROM U ORDER BY 2, 1"), "1|a 4|a 2|b 3|c");
  EXPECT_EQ(Rows("SELECT A AS N FROM T UNION SELECT X FROM U ORDER BY N"), "1 2 3 4");
  // Three operands; INTERSECT binds tighter than UNION and EXCEPT.
  EXPECT_EQ(Rows("SELECT A FROM T UNION SELECT X FROM U INTERSECT SELECT A FROM T ORDER BY 1"), "1 3");
  EXPECT_EQ(Rows("SELECT A FROM T UNION ALL SELECT X FROM U EXCEPT SELECT X FROM U ORDER BY 1"), "1 3");
  EXPECT_EQ(Raised([&] { RunQuery(e.Query, "SELECT A FROM T UNION SELECT X FROM U ORDER BY X"); }).NativeError(),
            30195);
  // Computed columns and a DISTINCT block as operands.
  EXPECT_EQ(Rows("SELECT A * 10 AS V FROM T UNION SELECT DISTINCT 7 FROM U ORDER BY V"), "7 10 30");
  EXPECT_EQ(Rows("SELECT B || '!' FROM T EXCEPT SELECT Y || '!' FROM U ORDER BY 1"), "c!");
}

TEST_F(SetOps, DerivedSetOperationIsFilteredAsAWhole) {
  Make("L", {{"A", aftInteger}}, {{"1"}, {"1"}, {"2"}, {"5"}});
  Make("R", {{"A", aftInteger}}, {{"2"}, {"3"}, {"5"}});
  // WHERE filters the result of both operands, never one operand alone
  // (the left operand filtered alone would leave 2 of the right one).
  EXPECT_EQ(Rows("SELECT * FROM (SELECT A FROM L UNION SELECT A FROM R) x WHERE A > 2 ORDER BY A"), "3 5");
  EXPECT_EQ(Rows("SELECT * FROM (SELECT A FROM L EXCEPT SELECT A FROM R) x WHERE x.A < 5"), "1");
  EXPECT_EQ(Rows("SELECT A * 2 AS D FROM (SELECT A FROM L INTERSECT SELECT A FROM R) x ORDER BY D DESC"), "10 4");
  EXPECT_EQ(Rows("SELECT TOP 2, 2 A FROM (SELECT A FROM L UNION ALL SELECT A FROM R) x ORDER BY A DESC"), "5 3");
  // A grouped operand.
  EXPECT_EQ(Rows("SELECT A, COUNT(*) FROM L GROUP BY A EXCEPT SELECT A, 1 FROM R"), "1|2");
  // A set operation over derived tables with TOP in them.
  EXPECT_EQ(Rows("SELECT * FROM (SELECT TOP 2 A FROM L ORDER BY A DESC) x UNION SELECT A FROM R ORDER BY 1"),
            "2 3 5");
}

TEST_F(SetOps, MemoColumnsAreAppendedButNotOrdered) {
  Make("T", {{"N", aftMemo}}, {{"a long note"}, {"short"}});
  Make("U", {{"S", aftString, 10}}, {{"short"}, {"other"}});
  EXPECT_EQ(SortedRows("SELECT N FROM T UNION ALL SELECT S FROM U"), "a long note other short short");
  // The other kinds order their rows, which memo values cannot be.
  for (const char* op : {"UNION", "INTERSECT", "EXCEPT ALL"}) {
    SCOPED_TRACE(op);
    EVLMException error = Raised([&] { RunQuery(e.Query, std::string("SELECT N FROM T ") + op + " SELECT S FROM U"); });
    EXPECT_EQ(error.NativeError(), 10335);
    EXPECT_NE(std::string(error.what()).find("CAST"), std::string::npos);
  }
  EXPECT_EQ(Rows("SELECT CAST(N AS VARCHAR(20)) FROM T INTERSECT SELECT S FROM U"), "short");
}

// ------------------------------------------------------------------ TOP

class Top : public SetOps {
protected:
  void SetUp() override {
    SetOps::SetUp();
    // Twenty rows, A from 1 to 20 stored out of order; Seq is the place
    // stored, Odd 0 for odd places and 1 for even ones.
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 20; ++i) rows.push_back({std::to_string((i * 7) % 20 + 1), std::to_string(i), std::to_string(1 - i % 2)});
    Make("T", {{"A", aftInteger}, {"Seq", aftInteger}, {"Odd", aftInteger}}, rows);
  }
  static std::string Range(int From, int To) {
    std::string text;
    for (int i = From; i <= To; ++i) text += (text.empty() ? "" : " ") + std::to_string(i);
    return text;
  }
};

// Each case runs on the table without an index on A (the rows are picked
// in one read of the table) and with one (the index is walked).
TEST_F(Top, TakesTheFirstRowsOfTheOrderOnce) {
  const std::pair<const char*, std::string> cases[] = {
      {"SELECT TOP 3 A FROM T ORDER BY A DESC", "20 19 18"},
      {"SELECT TOP 2 * FROM T ORDER BY A", "1|0|1 2|3|0"},
      {"SELECT TOP 3 A FROM T WHERE A > 10 ORDER BY A", "11 12 13"},
      {"SELECT TOP 0 A FROM T ORDER BY A", ""},
      {"SELECT TOP 50 A FROM T WHERE A < 4 ORDER BY A", "1 2 3"},
      {"SELECT TOP 60000 A FROM T WHERE A > 17 ORDER BY A DESC", "20 19 18"},
      {"SELECT DISTINCT TOP 2 A / 10 FROM T ORDER BY 1", "0 1"},
      // Equal keys keep the stored order.
      {"SELECT TOP 4 Seq FROM T ORDER BY Odd", "1 3 5 7"},
      // Without ORDER BY the rows come as stored.
      {"SELECT TOP 3 Seq FROM T", "0 1 2"},
      // TOP n, m: rows m to m + n - 1.
      {"SELECT TOP 10, 5 A FROM T ORDER BY A", Range(5, 14)},
      {"SELECT TOP 10, 15 A FROM T ORDER BY A", Range(15, 20)},
      {"SELECT TOP 3, 1 A FROM T ORDER BY A DESC", "20 19 18"},
      {"SELECT TOP 2, 30 A FROM T ORDER BY A", ""},
      // Over an input that is itself copied (computed columns, without and
      // with ORDER BY) the rows before m are skipped once.
      {"SELECT TOP 3, 2 Seq * 1 AS P FROM T", "1 2 3"},
      {"SELECT TOP 10, 5 A + 0 AS V FROM T ORDER BY V", Range(5, 14)},
      {"SELECT TOP 10, 5 A + 0 AS V FROM T ORDER BY A", Range(5, 14)},
  };
  for (const char* index : {"", "CREATE INDEX ByA ON T (A)"}) {
    if (*index) RunQuery(e.Query, index);
    for (const auto& [sql, rows] : cases) {
      SCOPED_TRACE(std::string(sql) + (*index ? " with an index" : ""));
      EXPECT_EQ(Rows(sql), rows);
    }
  }
  // Live or not, the result is a read-only copy.
  quvtest::TRanQuery live = RunQuery(e.Query, "SELECT TOP 3 A AS Big FROM T ORDER BY A DESC", true);
  EXPECT_TRUE(live.ReadOnly);
  EXPECT_EQ(ColumnsOf(live.Result()), "Big");
  EXPECT_NE(live.Result().TableName(), "T");
  EXPECT_EQ(RowsOf(live.Result()), "20 19 18");
}

// Once TOP has its n rows, each further record is weighed against the last
// row kept where its keys lie: NULLs (lowest), equal keys (the earlier row
// stays), a second key and both directions must give the order a sort of
// every row gives.
TEST_F(Top, KeysWeighedInPlaceGiveTheOrderOfAFullSort) {
  struct TRowModel {
    int Seq;
    std::optional<int> N;
    int M;
  };
  std::vector<TRowModel> model;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 40; ++i) {
    TRowModel r{i, i % 4 == 1 ? std::nullopt : std::optional<int>((i * 7) % 5), (i * 3) % 4};
    model.push_back(r);
    rows.push_back({std::to_string(i), r.N ? std::to_string(*r.N) : "", std::to_string(r.M)});
  }
  Make("U", {{"Seq", aftInteger}, {"N", aftInteger}, {"M", aftInteger}}, rows);
  // NULL below every value; a descending key turns that round as well.
  auto compare = [](const std::optional<int>& A, const std::optional<int>& B) {
    if (A == B) return 0;
    if (!A) return -1;
    if (!B) return 1;
    return *A < *B ? -1 : 1;
  };
  struct TCase {
    const char* sql;
    bool nDesc;
    bool byM;  // then M DESC
    size_t from, count;
  };
  const TCase cases[] = {
      {"SELECT TOP 6 Seq FROM U ORDER BY N", false, false, 0, 6},
      {"SELECT TOP 6 Seq FROM U ORDER BY N DESC", true, false, 0, 6},
      {"SELECT TOP 7 Seq FROM U ORDER BY N, M DESC", false, true, 0, 7},
      {"SELECT TOP 5, 4 Seq FROM U ORDER BY N DESC, M DESC", true, true, 3, 5},
  };
  for (const TCase& c : cases) {
    std::vector<TRowModel> sorted = model;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const TRowModel& A, const TRowModel& B) {
      int r = compare(A.N, B.N) * (c.nDesc ? -1 : 1);
      if (r == 0 && c.byM) r = compare(B.M, A.M);
      return r < 0;
    });
    std::string want;
    for (size_t i = c.from; i < c.from + c.count; ++i)
      want += (want.empty() ? "" : " ") + std::to_string(sorted[i].Seq);
    EXPECT_EQ(Rows(c.sql), want) << c.sql;
  }
}

// TOP over a table of many record pages with holes (deleted rows, pages
// emptied whole, freed slots taken again), NULLs and equal keys: each row
// once, in the order a stable sort of the rows as stored gives, also for a
// TOP larger than the table and for a transaction's own changes.
TEST_F(Top, OverManyPagesWithHolesEachRowOnceInOrder) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 200; ++i)
    rows.push_back({std::to_string(i), i % 9 == 4 ? "" : std::to_string((i * 37) % 11), "pad"});
  // The wide column leaves room for a few rows per page.
  Make("W", {{"Seq", aftInteger}, {"K", aftInteger}, {"Pad", aftString, 400}}, rows);
  auto split = [](const std::string& Text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < Text.size();) {
      const size_t end = std::min(Text.find(' ', at), Text.size());
      out.push_back(Text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  };
  auto join = [](const std::vector<std::string>& Items, size_t From, size_t Count) {
    std::string text;
    for (size_t i = From; i < std::min(Items.size(), From + Count); ++i) text += (text.empty() ? "" : " ") + Items[i];
    return text;
  };
  // Each case against a stable sort of the rows as the table stores them
  // (a plain SELECT gives them so); K NULL comes first.
  auto check = [&](const char* When) {
    SCOPED_TRACE(When);
    const std::vector<std::string> stored = split(Rows("SELECT Seq, K FROM W"));
    struct TCase {
      const char* Sql;
      bool Desc;
      size_t From, Count;
    };
    const TCase cases[] = {
        {"SELECT TOP 1000 Seq FROM W ORDER BY K", false, 0, 1000},
        {"SELECT TOP 1000 Seq FROM W ORDER BY K DESC", true, 0, 1000},
        {"SELECT TOP 12 Seq FROM W ORDER BY K DESC", true, 0, 12},
        {"SELECT TOP 15, 40 Seq FROM W ORDER BY K", false, 39, 15},
    };
    for (const TCase& c : cases) {
      std::vector<std::pair<std::string, std::string>> sorted;  // K, Seq
      for (const std::string& row : stored) sorted.push_back({row.substr(row.find('|') + 1), row.substr(0, row.find('|'))});
      std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& A, const auto& B) {
        const bool nullA = A.first == "-", nullB = B.first == "-";
        if (nullA || nullB) return c.Desc ? nullB && !nullA : nullA && !nullB;
        return c.Desc ? std::stoi(B.first) < std::stoi(A.first) : std::stoi(A.first) < std::stoi(B.first);
      });
      std::vector<std::string> seq;
      for (const auto& [k, s] : sorted) seq.push_back(s);
      EXPECT_EQ(Rows(c.Sql), join(seq, c.From, c.Count)) << c.Sql;
    }
    return stored.size();
  };
  EXPECT_EQ(check("all rows"), 200u);
  std::string gone;
  size_t left = 200;
  for (int i = 0; i < 200; ++i)
    if ((i >= 60 && i <= 110) || i % 7 == 3) {
      gone += (gone.empty() ? "" : ", ") + std::to_string(i);
      --left;
    }
  RunQuery(e.Query, "DELETE FROM W WHERE Seq IN (" + gone + ")");
  EXPECT_EQ(check("after deletes"), left);
  // New rows take freed slots before the end.
  for (int i = 200; i < 230; ++i)
    RunQuery(e.Query, "INSERT INTO W (Seq, K) VALUES (" + std::to_string(i) + ", " + (i % 4 ? "5" : "NULL") + ")");
  EXPECT_EQ(check("after inserts"), left + 30);
  RunQuery(e.Query, "START TRANSACTION");
  RunQuery(e.Query, "DELETE FROM W WHERE Seq < 30");
  RunQuery(e.Query, "INSERT INTO W (Seq, K) VALUES (300, 5)");
  // 26 of the first 30 rows were left.
  EXPECT_EQ(check("in a transaction"), left + 30 - 26 + 1);
  RunQuery(e.Query, "ROLLBACK");
  EXPECT_EQ(check("after the rollback"), left + 30);
}

TEST_F(Top, OverGroupingSkipsOnce) {
  // The grouping delivers the groups up to the last one taken, after
  // HAVING; TOP alone skips the first ones.
  EXPECT_EQ(Rows("SELECT TOP 3, 2 A FROM T GROUP BY A HAVING A > 5"), "7 8 9");
  EXPECT_EQ(Rows("SELECT TOP 3, 2 A, COUNT(*) FROM T GROUP BY A HAVING A > 5 ORDER BY A DESC"), "19|1 18|1 17|1");
  EXPECT_EQ(Rows("SELECT TOP 1 Odd, SUM(A) FROM T GROUP BY Odd ORDER BY 2 DESC"), "0|110");
}

TEST_F(Top, OverAJoinSkipsOnce) {
  std::vector<std::vector<std::string>> rows;
  for (int nr = 1; nr <= 20; ++nr) rows.push_back({std::to_string(nr), "k" + std::to_string(nr)});
  Make("K", {{"Nr", aftInteger}, {"Name", aftString, 10}}, rows);
  EXPECT_EQ(Rows("SELECT TOP 10, 5 T.A FROM T JOIN K ON T.A = K.Nr ORDER BY T.A"), Range(5, 14));
  EXPECT_EQ(Rows("SELECT TOP 2, 5 K.Name, T.A FROM T, K WHERE T.A = K.Nr ORDER BY T.A DESC"), "k16|16 k15|15");
  // Without ORDER BY the join takes TOP itself; its rows 2 to 4 come out.
  const std::string all = Rows("SELECT T.Seq FROM T JOIN K ON T.A = K.Nr");
  std::vector<std::string> seq;
  for (size_t at = 0; at < all.size();) {
    const size_t end = std::min(all.find(' ', at), all.size());
    seq.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(seq.size(), 20u);
  EXPECT_EQ(Rows("SELECT TOP 3, 2 T.Seq FROM T JOIN K ON T.A = K.Nr"), seq[1] + " " + seq[2] + " " + seq[3]);
}

TEST_F(Top, IntoATable) {
  quvtest::TRanQuery run = RunQuery(e.Query, "SELECT TOP 2, 3 A INTO Best FROM T ORDER BY A DESC");
  EXPECT_EQ(RowsOf(run.Result()), "18 17");
  TVLMTable best;
  best.SetDatabaseName("Books");
  best.SetTableName("Best");
  best.Open();
  EXPECT_EQ(RowsOf(best), "18 17");
}

}  // namespace
