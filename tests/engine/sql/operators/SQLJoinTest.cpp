// Joins end to end: every join kind against a nested-loop model, join
// columns of different types, NATURAL and USING, column names, conditions
// in ON and WHERE and where they are evaluated, select aliases.
#include <gtest/gtest.h>

#include <algorithm>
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
  const char* Name;
  TVLMAdvancedFieldType Type;
  int32_t Size = 0;
};

// Queries on tables of the MEMORY database.
class Joins : public ::testing::Test {
protected:
  void SetUp() override { e.Query.SetDatabaseName("MEMORY"); }
  void TearDown() override {
    for (const std::string& name : FTables) {
      TVLMTable t;
      t.SetInMemory(true);
      t.SetTableName(name);
      if (t.Exists()) t.DeleteTable();
    }
  }
  // A new table with the rows given as text; "-" leaves a value NULL.
  void Table(const std::string& Name, const std::vector<TColumn>& Columns,
             const std::vector<std::vector<std::string>>& Rows) {
    TVLMTable t;
    t.SetInMemory(true);
    t.SetTableName(Name);
    if (t.Exists()) t.DeleteTable();
    for (const TColumn& c : Columns) t.AdvFieldDefs().Add(c.Name, c.Type, c.Size);
    t.CreateTable();
    t.Open();
    for (const auto& row : Rows) {
      t.Append();
      for (size_t i = 0; i < Columns.size(); ++i)
        if (row[i] != "-") t.FieldByName(Columns[i].Name).SetAsString(row[i]);
      t.Post();
    }
    if (std::find(FTables.begin(), FTables.end(), Name) == FTables.end()) FTables.push_back(Name);
  }
  std::string Rows(const std::string& Sql) {
    quvtest::TRanQuery run = RunQuery(e.Query, Sql);
    return RowsOf(run.Result());
  }
  // The result's rows, sorted, so that a join's own order does not matter.
  std::vector<std::string> SortedRows(const std::string& Sql) {
    quvtest::TRanQuery run = RunQuery(e.Query, Sql);
    std::vector<std::string> rows;
    plat::db::TDataSet& data = run.Result();
    for (data.First(); !data.Eof(); data.Next()) {
      std::string row;
      for (const auto& field : data.Fields()) {
        if (!field->Visible()) continue;
        row += (row.empty() ? "" : "|") + (field->IsNull() ? std::string("-") : field->AsString());
      }
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  quvtest::TQueryEngine e;
  std::vector<std::string> FTables;
};

// ------------------------------------------------------------ the model

struct TModelRow {
  int Id;
  std::optional<double> Key;
  std::optional<int> Value;
};

enum class TKind { Inner, Left, Right, Full, Cross };

const char* KindText(TKind Kind) {
  switch (Kind) {
    case TKind::Inner: return "INNER JOIN";
    case TKind::Left: return "LEFT OUTER JOIN";
    case TKind::Right: return "RIGHT JOIN";
    case TKind::Full: return "FULL OUTER JOIN";
    case TKind::Cross: return "CROSS JOIN";
  }
  return "";
}

// Pairs of row ids ("-" for the null side) by nested loops: every pair whose
// keys are equal and not NULL and whose values pass the Extra condition of
// the ON clause, then the unmatched rows of a kept side once each.
enum class TExtra { None, Both, Right };  // -, L.V < R.V, R.V >= 2

std::vector<std::string> ModelJoin(const std::vector<TModelRow>& L, const std::vector<TModelRow>& R, TKind Kind,
                                   TExtra Extra) {
  std::vector<std::string> rows;
  std::vector<bool> rightMatched(R.size(), false);
  for (const TModelRow& l : L) {
    bool matched = false;
    for (size_t j = 0; j < R.size(); ++j) {
      const TModelRow& r = R[j];
      bool pair = true;
      if (Kind != TKind::Cross) {
        pair = l.Key && r.Key && *l.Key == *r.Key;
        if (Extra == TExtra::Both) pair = pair && l.Value && r.Value && *l.Value < *r.Value;
        if (Extra == TExtra::Right) pair = pair && r.Value && *r.Value >= 2;
      }
      if (!pair) continue;
      matched = true;
      rightMatched[j] = true;
      rows.push_back(std::to_string(l.Id) + "|" + std::to_string(r.Id));
    }
    if (!matched && (Kind == TKind::Left || Kind == TKind::Full)) rows.push_back(std::to_string(l.Id) + "|-");
  }
  for (size_t j = 0; j < R.size(); ++j)
    if (!rightMatched[j] && (Kind == TKind::Right || Kind == TKind::Full))
      rows.push_back("-|" + std::to_string(R[j].Id));
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The model's rows that Keep accepts, given the V values of their two
// sides (none for a null side).
template <class F>
std::vector<std::string> Where(const std::vector<std::string>& Rows, const std::vector<TModelRow>& L,
                               const std::vector<TModelRow>& R, F&& Keep) {
  auto value = [](const std::vector<TModelRow>& Side, const std::string& Id) -> std::optional<int> {
    if (Id == "-") return std::nullopt;
    return Side[static_cast<size_t>(std::stoi(Id) - 1)].Value;
  };
  std::vector<std::string> kept;
  for (const std::string& row : Rows) {
    const size_t bar = row.find('|');
    if (Keep(value(L, row.substr(0, bar)), value(R, row.substr(bar + 1)))) kept.push_back(row);
  }
  return kept;
}

std::string Text(const std::optional<double>& V) {
  if (!V) return "-";
  return *V == static_cast<int>(*V) ? std::to_string(static_cast<int>(*V)) : "2.5";
}

std::string JoinSql(TKind Kind, TExtra Extra) {
  std::string sql = std::string("SELECT L.ID AS LI, R.ID AS RI FROM L ") + KindText(Kind) + " R";
  const char* extra[] = {"", " AND L.V < R.V", " AND R.V >= 2"};
  if (Kind != TKind::Cross) sql += std::string(" ON L.K = R.K") + extra[static_cast<int>(Extra)];
  return sql;
}

class JoinModel : public Joins {
public:
  void Load(const std::string& Name, TVLMAdvancedFieldType KeyType, const std::vector<TModelRow>& Rows) {
    std::vector<std::vector<std::string>> text;
    for (const TModelRow& r : Rows)
      text.push_back({std::to_string(r.Id), Text(r.Key), r.Value ? std::to_string(*r.Value) : "-"});
    Table(Name, {{"ID", aftInteger}, {"K", KeyType}, {"V", aftInteger}}, text);
  }
  void Check(const std::vector<TModelRow>& L, const std::vector<TModelRow>& R, TKind Kind, TExtra Extra) {
    SCOPED_TRACE(JoinSql(Kind, Extra));
    EXPECT_EQ(SortedRows(JoinSql(Kind, Extra)), ModelJoin(L, R, Kind, Extra));
  }
};

std::vector<TModelRow> Keys(std::initializer_list<std::optional<double>> Keys) {
  std::vector<TModelRow> rows;
  int id = 1;
  for (const auto& k : Keys) rows.push_back({id++, k, 0});
  return rows;
}

TEST_F(JoinModel, DuplicateAndNullKeysInEveryKind) {
  const auto l = Keys({1, 1, 2, std::nullopt});
  const auto r = Keys({1, 1, 1, 3, std::nullopt});
  Load("L", aftInteger, l);
  Load("R", aftInteger, r);
  const std::pair<TKind, size_t> counts[] = {
      {TKind::Inner, 6}, {TKind::Left, 8}, {TKind::Right, 8}, {TKind::Full, 10}, {TKind::Cross, 20}};
  for (const auto& [kind, count] : counts) {
    EXPECT_EQ(SortedRows(JoinSql(kind, TExtra::None)).size(), count) << KindText(kind);
    Check(l, r, kind, TExtra::None);
  }
  // Six equal rows of the inner join give one distinct row.
  EXPECT_EQ(Rows("SELECT DISTINCT L.K, R.K FROM L JOIN R ON L.K = R.K"), "1|1");
  EXPECT_EQ(Rows("SELECT DISTINCT R.K FROM L FULL JOIN R ON L.K = R.K ORDER BY R.K DESC"), "3 1 -");
}

TEST_F(JoinModel, FullJoinGivesEachUnmatchedRowOnce) {
  Load("L", aftInteger, Keys({1}));
  Load("R", aftInteger, Keys({1, 2}));
  EXPECT_EQ(Rows("SELECT L.K, R.K FROM L FULL JOIN R ON L.K = R.K ORDER BY 2"), "1|1 -|2");
  // Equal keys whose further condition fails leave both rows unmatched.
  Load("L", aftInteger, {{1, 1, 5}});
  Load("R", aftInteger, {{1, 1, 2}, {2, 1, 9}});
  EXPECT_EQ(SortedRows(JoinSql(TKind::Full, TExtra::Both)), (std::vector<std::string>{"-|1", "1|2"}));
  Load("R", aftInteger, {{1, 1, 2}});
  EXPECT_EQ(SortedRows(JoinSql(TKind::Full, TExtra::Both)), (std::vector<std::string>{"-|1", "1|-"}));
  EXPECT_EQ(SortedRows(JoinSql(TKind::Right, TExtra::Both)), (std::vector<std::string>{"-|1"}));
}

TEST_F(JoinModel, RandomTablesAgreeWithNestedLoops) {
  std::mt19937 random(20241213);
  auto table = [&](bool Fractions) {
    std::vector<TModelRow> rows;
    const int n = static_cast<int>(random() % 13);
    for (int i = 0; i < n; ++i) {
      TModelRow row{i + 1, std::nullopt, std::nullopt};
      const int k = static_cast<int>(random() % 7);
      if (k < 6) row.Key = Fractions && k == 5 ? 2.5 : k % 5;
      if (random() % 5) row.Value = static_cast<int>(random() % 4);
      rows.push_back(row);
    }
    return rows;
  };
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    const auto l = table(false);
    const auto r = table(true);
    // INTEGER keys on the left, FLOAT keys on the right.
    Load("L", aftInteger, l);
    Load("R", aftDouble, r);
    for (TKind kind : {TKind::Inner, TKind::Left, TKind::Right, TKind::Full, TKind::Cross}) {
      Check(l, r, kind, TExtra::None);
      if (kind == TKind::Cross) continue;
      Check(l, r, kind, TExtra::Both);
      Check(l, r, kind, TExtra::Right);
    }
    // WHERE on the joined rows: on one side (moved to that table when the
    // join does not give it null rows) and on both.
    for (TKind kind : {TKind::Inner, TKind::Left, TKind::Right, TKind::Full}) {
      SCOPED_TRACE(KindText(kind));
      const std::string sql = JoinSql(kind, TExtra::None);
      EXPECT_EQ(SortedRows(sql + " WHERE R.V >= 2"),
                Where(ModelJoin(l, r, kind, TExtra::None), l, r, [](auto, auto rv) { return rv && *rv >= 2; }));
      EXPECT_EQ(SortedRows(sql + " WHERE L.V <= 1"),
                Where(ModelJoin(l, r, kind, TExtra::None), l, r, [](auto lv, auto) { return lv && *lv <= 1; }));
      EXPECT_EQ(SortedRows(sql + " WHERE L.V = 1 OR R.V IS NULL"),
                Where(ModelJoin(l, r, kind, TExtra::None), l, r, [](auto lv, auto rv) { return (lv && *lv == 1) || !rv; }));
    }
    // A FROM list with the equality in WHERE is the inner join.
    EXPECT_EQ(SortedRows("SELECT L.ID, R.ID FROM L, R WHERE R.K = L.K"), ModelJoin(l, r, TKind::Inner, TExtra::None));
  }
}

// ---------------------------------------------------- names and forms

TEST_F(Joins, NaturalUsingAndColumnNames) {
  Table("A", {{"X", aftInteger}, {"P", aftString, 5}}, {{"1", "a1"}, {"2", "a2"}});
  Table("B", {{"X", aftInteger}, {"Q", aftString, 5}}, {{"2", "b2"}, {"3", "b3"}});
  Table("C", {{"X", aftInteger}, {"Q", aftString, 5}}, {{"2", "b2"}, {"2", "c2"}});
  EXPECT_EQ(Rows("SELECT * FROM A NATURAL JOIN B"), "2|a2|2|b2");
  EXPECT_EQ(Rows("SELECT A.P, B.Q FROM A JOIN B USING (X)"), "a2|b2");
  // NATURAL pairs every shared name: X and Q.
  EXPECT_EQ(Rows("SELECT C.Q FROM B NATURAL JOIN C"), "b2");
  quvtest::TRanQuery three = RunQuery(e.Query, "SELECT A.X, B.X, C.X FROM A, B, C WHERE A.X = B.X AND B.X = C.X");
  EXPECT_EQ(ColumnsOf(three.Result()), "X,X_1,X_12");
  EXPECT_EQ(RowsOf(three.Result()), "2|2|2 2|2|2");
  quvtest::TRanQuery all = RunQuery(e.Query, "SELECT * FROM A JOIN B ON A.X = B.X JOIN C ON C.Q = B.Q");
  EXPECT_EQ(ColumnsOf(all.Result()), "X,P,X_1,Q,X_12,Q_1");
  EXPECT_EQ(RowsOf(all.Result()), "2|a2|2|b2|2|b2");
  // A table joined with itself under two aliases; a join copied INTO a
  // table.
  EXPECT_EQ(Rows("SELECT u.P, v.P FROM A u JOIN A v ON u.X + 1 = v.X"), "a1|a2");
  EXPECT_EQ(Rows("SELECT u.P, v.P FROM A u JOIN A v ON u.X > v.X"), "a2|a1");
  RunQuery(e.Query, "SELECT A.P, B.Q INTO MEMORY J FROM A JOIN B ON A.X = B.X");
  FTables.push_back("J");
  EXPECT_EQ(Rows("SELECT * FROM J"), "a2|b2");
  // CROSS and NATURAL chains bind to the right: A NATURAL JOIN (B NATURAL
  // JOIN C) pairs A with the rows B and C share.
  EXPECT_EQ(Rows("SELECT A.P FROM A NATURAL JOIN B NATURAL JOIN C"), "a2");
  EXPECT_EQ(SortedRows("SELECT A.P, B.Q, C.Q FROM A CROSS JOIN B CROSS JOIN C WHERE C.Q = 'c2'").size(), 4u);
}

TEST_F(Joins, SubqueriesAndDerivedTables) {
  Table("A", {{"X", aftInteger}, {"P", aftString, 5}}, {{"1", "a1"}, {"2", "a2"}});
  Table("B", {{"X", aftInteger}, {"Q", aftString, 5}}, {{"2", "b2"}, {"3", "b3"}});
  // A column of two tables of the subquery is ambiguous there, never a
  // column of the outer query.
  quvtest::ExpectErrors(e.Query, {{"SELECT P FROM A WHERE EXISTS (SELECT * FROM B, A WHERE X = 2)", 10404}});
  Table("C", {{"X", aftInteger}}, {{"1"}, {"2"}, {"3"}});
  EXPECT_EQ(Rows("SELECT P FROM A WHERE EXISTS (SELECT * FROM B JOIN C ON B.X = C.X WHERE B.X = A.X)"), "a2");
  EXPECT_EQ(Rows("SELECT d.P, B.Q FROM (SELECT X, P FROM A) d JOIN B ON d.X = B.X"), "a2|b2");
  EXPECT_EQ(Rows("SELECT d.P, B.Q FROM B RIGHT JOIN (SELECT X, P FROM A WHERE X > 0) d ON d.X = B.X ORDER BY d.P"),
            "a1|- a2|b2");
}

TEST_F(Joins, JoinConditionsAndErrors) {
  Table("T1", {{"X", aftInteger}, {"Z", aftInteger}}, {{"1", "1"}, {"2", "3"}});
  Table("T2", {{"X", aftInteger}, {"Y", aftInteger}}, {{"1", "10"}, {"2", "20"}, {"3", "30"}});
  // t1.x = t1.z is no join pair: it filters T1, every T2 row joins.
  EXPECT_EQ(SortedRows("SELECT T1.X, T2.Y FROM T1 JOIN T2 ON T1.X = T1.Z"),
            (std::vector<std::string>{"1|10", "1|20", "1|30"}));
  // A column of both tables named without its table.
  quvtest::ExpectErrors(e.Query, {
                                    {"SELECT T1.Z FROM T1 JOIN T2 ON X = Y", 10404},
                                    {"SELECT T1.Z FROM T1 JOIN T2 ON Y = X", 10405},
                                    {"SELECT T1.Z FROM T1, T2 WHERE X > 1", 10404},
                                    {"SELECT T1.Z FROM T1 JOIN T2 ON T1.X = T2.Y JOIN T1 U ON T3.X = U.X", 20270},
                                    {"SELECT T1.Z FROM T1 JOIN T2 USING (Q)", 10331},
                                });
  EVLMException ambiguous = Raised([&] { RunQuery(e.Query, "SELECT T1.Z FROM T1 JOIN T2 ON X = Y"); });
  EXPECT_NE(std::string(ambiguous.what()).find("Ambiguous field reference to 'X'"), std::string::npos);
}

TEST_F(Joins, ConditionsStayAboveOuterJoins) {
  Table("L", {{"ID", aftInteger}, {"K", aftInteger}}, {{"1", "1"}, {"2", "2"}, {"3", "-"}});
  Table("R", {{"K", aftInteger}, {"W", aftInteger}}, {{"1", "5"}, {"2", "-"}});
  // Tested below the join, W IS NULL would keep no R row and give all L rows.
  EXPECT_EQ(Rows("SELECT L.ID FROM L LEFT JOIN R ON L.K = R.K WHERE R.W IS NULL ORDER BY L.ID"), "2 3");
  // A WHERE on the kept side filters its rows; an ON part on the other side
  // only decides which rows match.
  EXPECT_EQ(Rows("SELECT L.ID, R.W FROM L LEFT JOIN R ON L.K = R.K AND R.W > 1 WHERE L.ID < 3 ORDER BY L.ID"),
            "1|5 2|-");
  // Inner joins take conjuncts of one table to that table, of both to the
  // join.
  EXPECT_EQ(Rows("SELECT L.ID FROM L JOIN R ON L.K = R.K AND L.ID + R.W > 5 WHERE L.ID >= 1"), "1");
}

TEST_F(Joins, SelectAliasesInWhereAndOn) {
  Table("T", {{"B", aftInteger}, {"C", aftInteger}}, {{"1", "2"}, {"2", "1"}});
  Table("U", {{"A", aftInteger}, {"N", aftString, 5}}, {{"1", "one"}, {"2", "two"}});
  // Each alias is replaced once, by the column it names: a stands for b.
  EXPECT_EQ(Rows("SELECT B AS A, C AS B FROM T WHERE A = 1"), "1|2");
  // A real column wins over an alias of the same name.
  EXPECT_EQ(Rows("SELECT T.C AS A, U.N FROM T JOIN U ON T.B = U.A WHERE A = 2"), "1|two");
  EXPECT_EQ(Rows("SELECT T.C AS KEYC, U.N FROM T JOIN U ON KEYC = U.A ORDER BY U.N"), "1|one 2|two");
  // An alias of a computed column filters the joined rows.
  EXPECT_EQ(Rows("SELECT T.B * 10 + U.A AS S, U.N FROM T JOIN U ON T.C = U.A WHERE S > 13"), "21|one");
}

TEST_F(Joins, TextKeysAndKeysOfOtherTypes) {
  Table("P", {{"Code", aftString, 4}, {"N", aftInteger}}, {{"b", "1"}, {"a", "2"}, {"B", "3"}, {"-", "4"}});
  Table("Q", {{"Code", aftString, 8}, {"D", aftString, 3}}, {{"B", "x"}, {"b", "y"}, {"a", "z"}, {"a", "w"}});
  EXPECT_EQ(SortedRows("SELECT P.N, Q.D FROM P JOIN Q ON P.Code = Q.Code"),
            (std::vector<std::string>{"1|y", "2|w", "2|z", "3|x"}));
  // Text against numbers: the join finds exactly the pairs the comparison
  // accepts row by row.
  Table("S", {{"T", aftString, 4}}, {{"1"}, {"02"}, {"x"}, {"-"}});
  Table("I", {{"V", aftInteger}}, {{"1"}, {"2"}, {"10"}, {"-"}});
  const std::vector<std::string> pairs = SortedRows("SELECT S.T, I.V FROM S CROSS JOIN I WHERE S.T = I.V");
  EXPECT_FALSE(pairs.empty());
  EXPECT_EQ(SortedRows("SELECT S.T, I.V FROM S JOIN I ON S.T = I.V"), pairs);
  EXPECT_EQ(SortedRows("SELECT S.T, I.V FROM S JOIN I ON I.V = S.T"), pairs);
}

// The journal with the text of its VAT code.
TEST_F(Joins, JournalWithVatTexts) {
  Table("Journal", {{"Datum", aftDate}, {"Ref", aftInteger}, {"Betrag", aftDouble}, {"MwSt", aftString, 4}},
        {{"02.03.2024", "7", "100", "V19"},
         {"01.03.2024", "9", "50", "-"},
         {"01.03.2024", "2", "20", "V7"},
         {"29.02.2024", "5", "10", "X"},
         {"01.03.2024", "4", "30", "V19"}});
  Table("Mwst", {{"Code", aftString, 4}, {"Text", aftString, 20}, {"Satz", aftDouble}},
        {{"V19", "19 % Vorsteuer", "19"}, {"V7", "7 % Vorsteuer", "7"}, {"U19", "19 % Umsatzsteuer", "19"}});
  quvtest::TRanQuery run = RunQuery(
      e.Query, "select j.*, m.Text as MwstText from Journal j left join Mwst m on (j.MwSt = m.Code) "
               "order by Datum,Ref");
  EXPECT_TRUE(run.ReadOnly);
  EXPECT_EQ(ColumnsOf(run.Result()), "Datum,Ref,Betrag,MwSt,MwstText");
  EXPECT_EQ(RowsOf(run.Result()),
            "29.02.2024|5|10|X|- 01.03.2024|2|20|V7|7 % Vorsteuer 01.03.2024|4|30|V19|19 % Vorsteuer "
            "01.03.2024|9|50|-|- 02.03.2024|7|100|V19|19 % Vorsteuer");
}

// The cost-centre report: a FROM list joined on WHERE, then grouped.
TEST_F(Joins, CostCentreSums) {
  Table("Kst", {{"Nr", aftInteger}, {"Bezeichnung", aftString, 20}}, {{"1", "Bau"}, {"2", "Schule"}, {"3", "Leer"}});
  Table("Journal", {{"Kst", aftInteger}, {"Betrag", aftDouble}, {"MwstBetr", aftDouble}},
        {{"1", "119", "19"}, {"2", "50", "0"}, {"1", "10.5", "0.5"}, {"-", "99", "9"}, {"7", "5", "1"}});
  EXPECT_EQ(Rows("select k.Nr, k.Bezeichnung, sum(j.Betrag) - sum(j.MwstBetr) as Betrag from Kst as k, Journal as j "
                 "where k.Nr=j.Kst Group by k.Nr,k.Bezeichnung;"),
            "1|Bau|110 2|Schule|50");
}

}  // namespace
