/*
 * Builds random tables and random SELECT statements over them, writing each query twice as a pair
 * of texts: one in the dialect of the engine under test, one for SQLite worded to give the same
 * answer. World comes first, since its tables feed both the schema functions and Query. Query asks
 * Block for one or two blocks; From fills the scope of visible columns, and items, conditions and
 * aggregates then pick from that scope. Random choices are made once per pair, so both texts
 * describe one query. The FAliasNo counter runs through the whole generator and keeps generated
 * aliases apart.
 */
#include "tests/engine/sql/differential/SqlDiffGen.h"

#include <algorithm>
#include <cstdio>

namespace quvtest::sqldiff {

namespace {

// Upper and lower case, a two-byte UTF-8 letter and the empty text are mixed so that collation
// differences show. The literal before "b" is split because a hex escape takes in every hex digit
// that follows, and b is one.
const char* const kTexts[] = {"a", "A", "b", "B", "ab", "aB", "Ab", "ba", "abc", "c", "C", "x", "\xC3\xA4",
                              "\xC3\x84" "b", "ae", ""};

// Two decimals lose nothing for generated values: Value produces multiples of 0.25 or 0.5, such as
// (5 - 8) / 4.0 = -0.75.
std::string Number(double Value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", Value);
  return buffer;
}

}  // namespace

// Day 0 gives 2024-01-01, day 30 gives 2024-01-31, and day 31 gives 31 - 30, the first of
// February. Value draws 0 to 39, so the latest date is 2024-02-09. Zero-padded text also sorts in
// date order, which SQLite relies on because its date columns are TEXT.
std::string IsoDate(int64_t Day) {
  // Days after 2024-01-01, within January and February.
  const int32_t day = static_cast<int32_t>(Day);
  char buffer[32];
  if (day < 31) {
    std::snprintf(buffer, sizeof buffer, "2024-01-%02d", day + 1);
  } else {
    std::snprintf(buffer, sizeof buffer, "2024-02-%02d", day - 30);
  }
  return buffer;
}

namespace {

std::string OursType(TKind Kind) {
  switch (Kind) {
    case TKind::Int: return "INTEGER";
    case TKind::Float: return "FLOAT";
    case TKind::Money: return "CURRENCY";
    case TKind::Text: return "VARCHAR(12)";
    case TKind::Date: return "DATE";
    case TKind::Bool: return "BOOLEAN";
  }
  return "";
}

// Booleans become integers to match the 1 and 0 that Literal writes. The QUV collation is not
// built into SQLite, so the connection must have it registered before a text column is compared.
std::string LiteType(TKind Kind) {
  switch (Kind) {
    case TKind::Int: case TKind::Bool: return "INTEGER";
    case TKind::Float: case TKind::Money: return "REAL";
    case TKind::Text: return "TEXT COLLATE QUV";
    case TKind::Date: return "TEXT";
  }
  return "";
}

bool IsNumber(TKind Kind) { return Kind == TKind::Int || Kind == TKind::Float || Kind == TKind::Money; }

// An operand of a comparison, with what decides whether the comparison is
// two-valued.
struct TOperand {
  // Field marks a bare column and Const a literal. An operand with neither, such as a subquery or
  // UPPER(x), is a computed value.
  TText Text;
  TKind Kind;
  bool Field = false;
  bool Const = false;
};

// One half of the two-valued test: the operand must be a constant that is NULL, a text or a date.
// An integer constant does not count, so a column compared with 3 stays out.
bool TextDateOrNullConst(const TOperand& O, bool Null) {
  return O.Const && (Null || O.Kind == TKind::Text || O.Kind == TKind::Date);
}

const char* const kOperators[] = {"=", "<>", "<", ">", "<=", ">="};

// Rule 1: a comparison never yields NULL. Two-valued ones order NULL first.
TText Compare(const TOperand& L, const char* Op, const TOperand& R, bool LeftNull = false, bool RightNull = false) {
  // Two-valued are a column against a NULL, text or date constant, and a text constant against
  // anything that is not constant, on either side. So pt = 'a' and LOWER(pt) = 'a' both count,
  // while k = 3 and k = a2.k do not.
  const bool twoValued = (L.Field && TextDateOrNullConst(R, RightNull)) ||
                         (R.Field && TextDateOrNullConst(L, LeftNull)) ||
                         (L.Const && !LeftNull && L.Kind == TKind::Text && !R.Const) ||
                         (R.Const && !RightNull && R.Kind == TKind::Text && !L.Const);
  // The collation is attached to the left operand only, because SQLite gives an explicit collation
  // there precedence. The CASE below keeps l on the left in each comparison for the same reason.
  const std::string collate = L.Kind == TKind::Text || R.Kind == TKind::Text ? " COLLATE QUV" : "";
  TText t;
  t.Ours = L.Text.Ours + " " + Op + " " + R.Text.Ours;
  const std::string l = "(" + L.Text.Lite + ")" + collate, r = "(" + R.Text.Lite + ")";
  // The CASE ranks the pair as -1, 0 or 1, and Op is then applied to that rank and 0. With NULL on
  // the left and 'b' on the right the rank is -1, so "<" is true and "=" is false; two NULLs rank
  // 0, so "=" is true.
  if (twoValued) {
    t.Lite = "((CASE WHEN " + l + " IS NULL AND " + r + " IS NULL THEN 0 WHEN " + l + " IS NULL THEN -1 WHEN " + r +
             " IS NULL THEN 1 WHEN " + l + " < " + r + " THEN -1 WHEN " + l + " > " + r + " THEN 1 ELSE 0 END) " +
             Op + " 0)";
  } else {
    // NULL must become 0 here, not later: inside NOT a NULL would stay NULL and drop the row,
    // whereas NOT 0 keeps it.
    t.Lite = "COALESCE(" + l + " " + Op + " " + r + ", 0)";
  }
  return t;
}

// The separator goes in once the text is non-empty, so an empty list gives an empty text and
// callers must check for that before writing WHERE or HAVING.
std::string Joined(const std::vector<TText>& Parts, const std::string& Sep, bool Lite) {
  std::string s;
  for (const TText& p : Parts) s += (s.empty() ? "" : Sep) + (Lite ? p.Lite : p.Ours);
  return s;
}

std::string ItemList(const TBlock& B, bool Lite) {
  std::string s;
  for (const TItem& item : B.Items) {
    s += s.empty() ? "" : ", ";
    s += Lite ? item.Expr.Lite : item.Expr.Ours;
    if (!item.Alias.empty()) s += " AS " + item.Alias;
  }
  return s;
}

std::string BlockText(const TBlock& B, bool Lite) {
  std::string s = "SELECT ";
  if (B.Distinct) s += "DISTINCT ";
  // TOP belongs to the block in one dialect only; for SQLite the limit has to follow ORDER BY, so
  // TQuery::Lite adds it. A First of 0 means no start row was chosen and leaves out the second
  // number.
  if (!Lite && B.Top >= 0) s += "TOP " + std::to_string(B.Top) + (B.First > 0 ? ", " + std::to_string(B.First) : "") + " ";
  s += ItemList(B, Lite);
  s += " FROM " + (Lite ? B.From.Lite : B.From.Ours);
  if (!B.Where.empty()) s += " WHERE " + Joined(B.Where, " AND ", Lite);
  if (!B.GroupBy.empty()) s += " GROUP BY " + Joined(B.GroupBy, ", ", Lite);
  if (!B.Having.empty()) s += " HAVING " + Joined(B.Having, " AND ", Lite);
  return s;
}

// A key is the item's alias or its position counted from 1, so ByAlias may be set only for an item
// that has an alias. Text keys name the collation for SQLite, since an item such as a function
// call does not carry the column's own.
std::string OrderText(const TQuery& Q, bool Lite) {
  if (Q.Order.empty()) return "";
  std::string s = " ORDER BY ";
  for (size_t i = 0; i < Q.Order.size(); ++i) {
    const TOrderItem& o = Q.Order[i];
    const TItem& item = Q.Main.Items[static_cast<size_t>(o.Column)];
    s += i == 0 ? "" : ", ";
    s += o.ByAlias ? item.Alias : std::to_string(o.Column + 1);
    if (Lite && item.Expr.Kind == TKind::Text) s += " COLLATE QUV";
    if (o.Desc) s += " DESC";
  }
  return s;
}

}  // namespace

// ------------------------------------------------------------- queries

namespace {

std::string QueryText(const TQuery& Q, bool Lite) {
  // Indexed by the value of TSetOp, so the order of these texts must follow the enumerators. ORDER
  // BY is added after both blocks because it sorts the combined result.
  static const char* const kOperations[] = {"", " UNION ", " UNION ALL ", " EXCEPT ", " INTERSECT "};
  std::string s = BlockText(Q.Main, Lite);
  if (Q.Op != TSetOp::None) s += kOperations[static_cast<int>(Q.Op)] + BlockText(Q.Second, Lite);
  return s + OrderText(Q, Lite);
}

}  // namespace

std::string TQuery::Ours() const { return QueryText(*this, false); }

std::string TQuery::Lite() const {
  std::string s = QueryText(*this, true);
  // Rule 6.
  if (Main.Top >= 0) s += " LIMIT " + std::to_string(Main.Top) + " OFFSET " + std::to_string(std::max(Main.First, 1) - 1);
  return s;
}

// -------------------------------------------------------------- schema

std::vector<std::string> OursSchema(const TWorld& World, bool WithIndexes) {
  // The statements must run in this order, as each table is followed by its own indexes. Leaving
  // the indexes out gives the same tables, so a query can be run with and without them.
  std::vector<std::string> out;
  for (const TTable& t : World.Tables) {
    std::string create = "CREATE TABLE " + t.Name + " (";
    for (size_t i = 0; i < t.Columns.size(); ++i)
      create += (i ? ", " : "") + t.Columns[i].Name + " " + OursType(t.Columns[i].Kind) +
                (t.Columns[i].NotNull ? " NOT NULL" : "");
    out.push_back(create + ")");
    if (WithIndexes)
      for (const std::string& c : t.Indexed) out.push_back("CREATE INDEX i_" + t.Name + "_" + c + " ON " + t.Name + " (" + c + ")");
  }
  return out;
}

// NOT NULL and the indexes are left out, as neither changes which rows a query returns.
std::vector<std::string> LiteSchema(const TWorld& World) {
  std::vector<std::string> out;
  for (const TTable& t : World.Tables) {
    std::string create = "CREATE TABLE " + t.Name + " (";
    for (size_t i = 0; i < t.Columns.size(); ++i)
      create += (i ? ", " : "") + t.Columns[i].Name + " " + LiteType(t.Columns[i].Kind);
    out.push_back(create + ")");
  }
  return out;
}

std::vector<std::string> DropStatements(const TWorld& World) {
  std::vector<std::string> out;
  for (const TTable& t : World.Tables) out.push_back("DROP TABLE " + t.Name);
  return out;
}

// ----------------------------------------------------------- generator

TKind TGenerator::SomeKind() {
  // The list is a weighting: Int and Text stand twice and so are drawn twice as often as each
  // other kind.
  static const std::vector<TKind> kinds{TKind::Int, TKind::Int, TKind::Float, TKind::Money,
                                        TKind::Text, TKind::Text, TKind::Date, TKind::Bool};
  return Pick(kinds);
}

// A new TValue is NULL, so the early return yields NULL and other paths must clear the flag. A
// text may still come out empty with Null false, which Literal turns into NULL for SQLite; callers
// that need a real text replace it.
TValue TGenerator::Value(TKind Kind, bool Nullable) {
  TValue v;
  if (Nullable && Chance(20)) return v;
  v.Null = false;
  switch (Kind) {
    // The ranges are narrow so that equal values turn up often: integers run from -3 to 12, floats
    // from -2.00 to 4.75 by quarters, money from -2.00 to 14.50 by halves. Such fractions are
    // exact in binary, so equality tests are not upset by rounding.
    case TKind::Int: v.I = Below(16) - 3; break;
    case TKind::Float: v.F = (Below(28) - 8) / 4.0; break;
    case TKind::Money: v.F = (Below(34) - 4) / 2.0; break;
    case TKind::Text: v.S = kTexts[Below(static_cast<int32_t>(std::size(kTexts)))]; break;
    case TKind::Date: v.I = Below(40); break;
    case TKind::Bool: v.I = Below(2); break;
  }
  return v;
}

// The texts go into the SQL without escaping, so entries of kTexts must not contain a quote.
TText TGenerator::Literal(TKind Kind, const TValue& V) {
  if (V.Null) return {"NULL", "NULL"};
  switch (Kind) {
    case TKind::Int: return {std::to_string(V.I), std::to_string(V.I)};
    case TKind::Float:
    case TKind::Money: return {Number(V.F), Number(V.F)};
    // Rule 5: '' is stored as NULL.
    case TKind::Text: return {"'" + V.S + "'", V.S.empty() ? "NULL" : "'" + V.S + "'"};
    case TKind::Date: return {"DATE '" + IsoDate(V.I) + "'", "'" + IsoDate(V.I) + "'"};
    case TKind::Bool: return {V.I ? "TRUE" : "FALSE", V.I ? "1" : "0"};
  }
  return {};
}

TExpr TGenerator::Constant(TKind Kind) {
  TValue v = Value(Kind, false);
  if (Kind == TKind::Text && v.S.empty()) v.S = "q";  // '' would be NULL
  TExpr e;
  // Only the two texts of the expression are assigned here; Kind and Constant are separate members
  // and have to be set as well.
  static_cast<TText&>(e) = Literal(Kind, v);
  e.Kind = Kind;
  e.Constant = true;
  return e;
}

// Column positions matter to the rest of the generator: id is at 0 and k at 1 in each table, and
// code elsewhere takes inner[1] to be k. The text column guarantees at least one text in each
// scope built directly from a table.
TWorld TGenerator::World() {
  TWorld w;
  static const char* const kLetters = "pqrsuvw";
  for (int32_t t = 0; t < 3; ++t) {
    TTable table;
    table.Name = "t" + std::to_string(t);
    table.Columns.push_back({"id", TKind::Int, true});
    table.Columns.push_back({"k", TKind::Int, false});
    table.Columns.push_back({std::string(1, kLetters[t]) + "t", TKind::Text, false});
    const int32_t more = 2 + Below(2);
    // The letter is shifted by table and column and followed by both numbers, so these names do
    // not repeat: table 0 starts with s00, and table 2, column 2 wraps round to p22. Only id and k
    // are shared between tables.
    for (int32_t c = 0; c < more; ++c)
      table.Columns.push_back({std::string(1, kLetters[(t + c + 3) % 7]) + std::to_string(t) + std::to_string(c), SomeKind(), false});
    // A table is either empty or has 2 to 14 rows; empty ones exercise outer joins, aggregates and
    // ALL over no rows.
    const int32_t rows = Chance(6) ? 0 : 2 + Below(13);
    std::vector<int64_t> ids;
    for (int32_t i = 1; i <= rows; ++i) ids.push_back(i);
    // The ids stay unique from 1 to rows but are inserted in mixed order, so insertion order
    // cannot pass for a sort by id.
    std::shuffle(ids.begin(), ids.end(), FRandom);
    for (int32_t r = 0; r < rows; ++r) {
      std::vector<TValue> row;
      for (const TColumn& c : table.Columns) {
        if (c.Name == "id") {
          TValue v;
          v.Null = false;
          v.I = ids[static_cast<size_t>(r)];
          row.push_back(v);
        } else if (c.Name == "k") {
          // The first draw only decides whether k is NULL. A non-NULL k is drawn again from 0 to
          // 5, so that joins on k find partners and also duplicates.
          TValue v = Value(TKind::Int, true);
          if (!v.Null) v.I = Below(6);
          row.push_back(v);
        } else {
          row.push_back(Value(c.Kind, true));
        }
      }
      table.Rows.push_back(std::move(row));
    }
    for (const TColumn& c : table.Columns)
      if (Chance(45)) table.Indexed.push_back(c.Name);
    w.Tables.push_back(std::move(table));
  }
  return w;
}

TText TGenerator::ColumnRef(const TScopeColumn& C) {
  const std::string s = C.Qualifier.empty() ? C.Column.Name : C.Qualifier + "." + C.Column.Name;
  return {s, s};
}

// Gives no value when the scope lacks the kind, for instance in a derived table with few columns;
// callers then use another kind or a constant.
std::optional<TGenerator::TScopeColumn> TGenerator::ColumnOf(const TScope& Scope, TKind Kind) {
  std::vector<TScopeColumn> fit;
  for (const TScopeColumn& c : Scope)
    if (c.Column.Kind == Kind) fit.push_back(c);
  if (fit.empty()) return std::nullopt;
  return Pick(fit);
}

// Scope and Where are outputs as well as the returned text: the caller must pass an empty Scope,
// because kOf(0) means the first table here, and must keep Where, which may receive a join
// condition. Depth above 0 yields a single table, so a derived table never contains another.
TText TGenerator::From(const TWorld& World, TScope& Scope, std::vector<TText>& Where, int32_t Depth) {
  // A table gets an alias in each case, but its columns go into the scope unqualified only when it
  // stands alone; with two tables a bare k or id would be ambiguous.
  auto table = [&](bool Qualify) {
    const TTable& t = Pick(World.Tables);
    const std::string alias = "a" + std::to_string(++FAliasNo);
    for (const TColumn& c : t.Columns) Scope.push_back({Qualify ? alias : "", c});
    return TText{t.Name + " " + alias, t.Name + " " + alias};
  };
  // Looks for k from a given position, so that the start of a table's columns in Scope selects the
  // table. The start must therefore be noted before that table is added.
  auto kOf = [&](size_t From) {
    for (size_t i = From; i < Scope.size(); ++i)
      if (Scope[i].Column.Name == "k") return ColumnRef(Scope[i]);
    return TText{"NULL", "NULL"};
  };
  const int32_t shape = Below(100);
  if (shape < 40 || Depth > 0) return table(Depth > 0 || Chance(50));
  if (shape < 85) {
    TText left = table(true);
    const size_t rightStart = Scope.size();
    TText right = table(true);
    TOperand lk{kOf(0), TKind::Int, true}, rk{kOf(rightStart), TKind::Int, true};
    // Kinds 0 to 3 index kJoins, 4 is a cross join without a condition, and 5 is a comma join
    // whose condition goes to WHERE.
    const int32_t kind = Below(6);
    if (kind == 5) {
      Where.push_back(Compare(lk, "=", rk));
      return {left.Ours + ", " + right.Ours, left.Lite + ", " + right.Lite};
    }
    if (kind == 4) return {left.Ours + " CROSS JOIN " + right.Ours, left.Lite + " CROSS JOIN " + right.Lite};
    static const char* const kJoins[] = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
    TText on = Compare(lk, "=", rk);
    if (Chance(25)) {
      // Begin and end are drawn separately, so the extra ON condition may see the left table, the
      // right one or both. Starting and ending at rightStart gives nothing, and since Comparison
      // must have a column to pick, the whole scope is used then.
      TScope side(Scope.begin() + static_cast<std::ptrdiff_t>(Chance(50) ? 0 : rightStart),
                  Chance(50) ? Scope.begin() + static_cast<std::ptrdiff_t>(rightStart) : Scope.end());
      if (side.empty()) side = Scope;
      TText extra = Comparison(World, side, 1);
      on.Ours += " AND " + extra.Ours;
      on.Lite += " AND " + extra.Lite;
    }
    return {left.Ours + kJoins[kind] + right.Ours + " ON " + on.Ours,
            left.Lite + kJoins[kind] + right.Lite + " ON " + on.Lite};
  }
  if (shape < 93) {
    TText a = table(true);
    const size_t bStart = Scope.size();
    TText b = table(true);
    const size_t cStart = Scope.size();
    TText c = table(true);
    TText ab = Compare({kOf(0), TKind::Int, true}, "=", {kOf(bStart), TKind::Int, true});
    // The third table is joined to the first or the second. After a LEFT JOIN its columns may be
    // NULL.
    TText bc = Compare({kOf(Chance(50) ? 0 : bStart), TKind::Int, true}, "=", {kOf(cStart), TKind::Int, true});
    const char* second = Chance(50) ? " JOIN " : " LEFT JOIN ";
    return {a.Ours + " JOIN " + b.Ours + " ON " + ab.Ours + second + c.Ours + " ON " + bc.Ours,
            a.Lite + " JOIN " + b.Lite + " ON " + ab.Lite + second + c.Lite + " ON " + bc.Lite};
  }
  // A derived table of a few columns of one table, named d0, d1, ...
  TScope inner;
  std::vector<TText> innerWhere;
  // The inner columns go to a scope of their own; the outer query sees only the renamed columns
  // added to Scope below, as the inner aliases are not visible outside the parentheses.
  TText innerFrom = From(World, inner, innerWhere, Depth + 1);
  const std::string alias = "d" + std::to_string(++FAliasNo);
  std::string oursItems, liteItems;
  const int32_t count = 2 + Below(2);
  for (int32_t i = 0; i < count; ++i) {
    const TScopeColumn& c = i == 0 ? inner[1] : Pick(inner);  // k first: joins may use it
    const std::string name = i == 0 ? "k" : "c" + std::to_string(i);
    const TText ref = ColumnRef(c);
    oursItems += (i ? ", " : "") + ref.Ours + " AS " + name;
    liteItems += (i ? ", " : "") + ref.Lite + " AS " + name;
    Scope.push_back({alias, {name, c.Column.Kind, false}});
  }
  if (Chance(40)) innerWhere.push_back(Condition(World, inner, 1));
  const bool distinct = Chance(20);
  std::string ours = "(SELECT " + std::string(distinct ? "DISTINCT " : "") + oursItems + " FROM " + innerFrom.Ours;
  std::string lite = "(SELECT " + std::string(distinct ? "DISTINCT " : "") + liteItems + " FROM " + innerFrom.Lite;
  if (!innerWhere.empty()) {
    ours += " WHERE " + Joined(innerWhere, " AND ", false);
    lite += " WHERE " + Joined(innerWhere, " AND ", true);
  }
  TText derived{ours + ") " + alias, lite + ") " + alias};
  if (Chance(40)) {
    const size_t start = Scope.size();
    TText t = table(true);
    // The derived table's k is its first column, which lies count entries before start. With two
    // columns and start at 2 that is Scope[0].
    TText on = Compare({ColumnRef(Scope[start - static_cast<size_t>(count)]), TKind::Int, true}, "=",
                       {kOf(start), TKind::Int, true});
    return {derived.Ours + " JOIN " + t.Ours + " ON " + on.Ours, derived.Lite + " JOIN " + t.Lite + " ON " + on.Lite};
  }
  return derived;
}

// Falls back twice: a Float may be served by an Int column, and a scope without a fitting column
// yields a constant. The flags Column and Constant tell Comparison how the result counts in the
// two-valued test, so a form that wraps the column must leave them unset.
TExpr TGenerator::ValueExpr(const TWorld& World, const TScope& Scope, TKind Kind, int32_t Depth) {
  TExpr e;
  e.Kind = Kind;
  std::optional<TScopeColumn> column = ColumnOf(Scope, Kind);
  if (!column && Kind == TKind::Float) column = ColumnOf(Scope, TKind::Int);
  if (!column) return Constant(Kind);
  const TText ref = ColumnRef(*column);
  // Beyond depth 1 the form is fixed to the bare column, which ends the recursion.
  const int32_t form = Depth > 1 ? 0 : Below(10);
  if (form < 4) {
    e.Ours = ref.Ours;
    e.Lite = ref.Lite;
    e.Column = true;
    return e;
  }
  // CASE is made only at depth 0. Deeper down form 4 falls through to the switch, where it acts
  // like form 7: a product, a division by 4 or LOWER.
  if (form == 4 && Depth == 0) {
    // CASE WHEN on a condition that is never NULL.
    TText condition = Comparison(World, Scope, 1);
    TExpr a = ValueExpr(World, Scope, Kind, Depth + 1), b = ValueExpr(World, Scope, Kind, Depth + 1);
    e.Ours = "CASE WHEN " + condition.Ours + " THEN " + a.Ours + " ELSE " + b.Ours + " END";
    e.Lite = "CASE WHEN " + condition.Lite + " THEN " + a.Lite + " ELSE " + b.Lite + " END";
    return e;
  }
  if (form == 5) {
    TExpr fallback = Constant(Kind);
    e.Ours = "COALESCE(" + ref.Ours + ", " + fallback.Ours + ")";
    e.Lite = "COALESCE(" + ref.Lite + ", " + fallback.Lite + ")";
    return e;
  }
  switch (Kind) {
    case TKind::Int:
      if (form < 8) {
        const std::string n = std::to_string(Below(5) + 1);
        const char* op = form == 6 ? " + " : " * ";
        e.Ours = ref.Ours + op + n;
        e.Lite = ref.Lite + op + n;
      } else {
        e.Ours = "-" + ref.Ours;
        e.Lite = "-" + ref.Lite;
      }
      return e;
    case TKind::Float:
    case TKind::Money: {
      // Dividing by a power of two keeps quotients of the stored fractions exact in binary: 4.75 /
      // 4 is 1.1875.
      const std::string n = form < 8 ? "4" : "2";
      e.Ours = ref.Ours + " / " + n;
      e.Lite = ref.Lite + " / " + n;
      return e;
    }
    case TKind::Text:
      if (form < 8) {
        const char* f = form == 6 ? "UPPER" : "LOWER";
        e.Ours = std::string(f) + "(" + ref.Ours + ")";
        // SQLite's own UPPER and LOWER change only ASCII letters by default, and kTexts holds
        // others, so functions registered on the connection take their place.
        e.Lite = std::string("QUV_") + f + "(" + ref.Lite + ")";
      } else {
        // Rule 8.
        e.Ours = ref.Ours + " || 'x'";
        // Plain || yields NULL for a NULL operand in SQLite; with COALESCE a NULL column gives
        // 'x'.
        e.Lite = "COALESCE(" + ref.Lite + ", '') || 'x'";
      }
      return e;
    default:
      // Dates and booleans have no arithmetic here, so they stay a bare column and are flagged as
      // one.
      e.Ours = ref.Ours;
      e.Lite = ref.Lite;
      e.Column = true;
      return e;
  }
}

// The column is drawn first and its kind steers the rest. A form that does not suit the kind, such
// as a scalar subquery for a text, drops through to the last line, so a comparison always results.
// Scope must not be empty.
TText TGenerator::Comparison(const TWorld& World, const TScope& Scope, int32_t Depth) {
  const TScopeColumn& c = Pick(Scope);
  const TKind kind = c.Column.Kind;
  TOperand left{ColumnRef(c), kind, true, false};
  const char* op = kOperators[Below(6)];
  if (kind == TKind::Bool) op = Chance(50) ? "=" : "<>";
  const int32_t form = Below(10);
  if (form < 5) {
    TValue v = Value(kind, false);
    if (kind == TKind::Text && v.S.empty()) v.S = "b";
    return Compare(left, op, {Literal(kind, v), kind, false, true});
  }
  // The search cannot fail, as the column drawn above fits its own kind; it may also be drawn
  // again and compared with itself.
  if (form < 7) {
    if (std::optional<TScopeColumn> other = ColumnOf(Scope, kind))
      return Compare(left, op, {ColumnRef(*other), kind, true, false});
  }
  if (form < 8 && kind != TKind::Bool) {
    // An expression against a constant.
    TExpr e = ValueExpr(World, Scope, kind, Depth + 1);
    TValue v = Value(kind, false);
    if (kind == TKind::Text && v.S.empty()) v.S = "b";
    // Passing on the expression's own flags matters: if ValueExpr returned a bare date column,
    // this is two-valued, while a COALESCE around that column is not.
    return Compare({e, kind, e.Column, e.Constant}, op, {Literal(kind, v), kind, false, true});
  }
  if (form < 9 && Depth < 2 && IsNumber(kind)) {
    // A scalar subquery against a constant (it may open the condition).
    TText s = Subquery(World, Scope, kind, "scalar", Depth + 1);
    return Compare({s, kind, false, false}, op, {Literal(kind, Value(kind, false)), kind, false, true});
  }
  // An empty text is kept here. Then pt = '' is paired with the ranking CASE against NULL, which
  // is true for rows where pt is NULL.
  return Compare(left, "=", {Literal(kind, Value(kind, false)), kind, false, true});
}

// Outcome chooses the select list: "scalar" one aggregate, which returns a single row even over no
// rows, "exists" a star, and any other value the column for IN. The text comes back in
// parentheses.
TText TGenerator::Subquery(const TWorld& World, const TScope& Outer, TKind Kind, const std::string& Outcome,
                           int32_t Depth) {
  TScope inner;
  std::vector<TText> where;
  const TTable& t = Pick(World.Tables);
  const std::string alias = "s" + std::to_string(++FAliasNo);
  for (const TColumn& c : t.Columns) inner.push_back({alias, c});
  const TText from{t.Name + " " + alias, t.Name + " " + alias};
  // Correlated on k with a column of the outer query.
  if (Chance(55)) {
    // Only qualified outer columns can be used: a bare k would be taken as the inner table's own
    // k, and the subquery would no longer depend on the outer row.
    std::vector<TScopeColumn> outerInts;
    for (const TScopeColumn& c : Outer)
      if (c.Column.Kind == TKind::Int && !c.Qualifier.empty()) outerInts.push_back(c);
    if (!outerInts.empty())
      where.push_back(Compare({ColumnRef(inner[1]), TKind::Int, true}, Chance(70) ? "=" : "<",
                              {ColumnRef(Pick(outerInts)), TKind::Int, true}));
  }
  if (Chance(40)) where.push_back(Condition(World, inner, Depth + 1));
  std::optional<TScopeColumn> column = ColumnOf(inner, Kind);
  if (!column && Kind == TKind::Float) column = ColumnOf(inner, TKind::Int);
  auto render = [&](const std::string& OursItem, const std::string& LiteItem, const std::vector<TText>& Where) {
    TText s{"(SELECT " + OursItem + " FROM " + from.Ours, "(SELECT " + LiteItem + " FROM " + from.Lite};
    if (!Where.empty()) {
      s.Ours += " WHERE " + Joined(Where, " AND ", false);
      s.Lite += " WHERE " + Joined(Where, " AND ", true);
    }
    s.Ours += ")";
    s.Lite += ")";
    return s;
  };
  if (Outcome == "scalar") {
    if (!column || Chance(30)) return render("COUNT(*)", "COUNT(*)", where);
    const TText ref = ColumnRef(*column);
    static const char* const kAggregates[] = {"MAX", "MIN", "SUM", "COUNT"};
    // Non-numeric kinds draw from the first two names only, so the order of the array matters: MAX
    // and MIN must stay in front.
    const char* f = kAggregates[Below(Kind == TKind::Int || Kind == TKind::Float || Kind == TKind::Money ? 4 : 2)];
    return render(std::string(f) + "(" + ref.Ours + ")", std::string(f) + "(" + ref.Lite + ")", where);
  }
  if (Outcome == "exists") return render("*", "*", where);
  // "in": the column, and for SQLite only its non-NULL values (rule 2).
  const TText ref = column ? ColumnRef(*column) : TText{"NULL", "NULL"};
  std::vector<TText> liteWhere = where;
  // The first text can stay empty because this list is joined only for SQLite. With no fitting
  // column the test reads NULL IS NOT NULL, which leaves an empty set.
  liteWhere.push_back({"", ref.Lite + " IS NOT NULL"});
  TText s = render(ref.Ours, ref.Lite, where);
  // Only the SQLite text is replaced; the other keeps the conditions without the extra NULL test.
  s.Lite = render(ref.Ours, ref.Lite, liteWhere).Lite;
  return s;
}

// Depth limits both nested AND, OR, NOT and subqueries. The bands of form are tested in turn, and
// one that does not suit the kind passes on to the next: a boolean with form 9 skips BETWEEN and
// becomes an IN list.
TText TGenerator::Condition(const TWorld& World, const TScope& Scope, int32_t Depth) {
  if (Depth < 2 && Chance(25)) {
    TText a = Condition(World, Scope, Depth + 1);
    const int32_t form = Below(3);
    if (form == 0) return {"NOT (" + a.Ours + ")", "NOT (" + a.Lite + ")"};
    TText b = Condition(World, Scope, Depth + 1);
    const char* op = form == 1 ? " OR " : " AND ";
    return {"(" + a.Ours + op + b.Ours + ")", "(" + a.Lite + op + b.Lite + ")"};
  }
  const TScopeColumn& c = Pick(Scope);
  const TKind kind = c.Column.Kind;
  const TText ref = ColumnRef(c);
  const int32_t form = Below(20);
  if (form < 7) return Comparison(World, Scope, Depth);
  if (form < 9) {
    const bool negated = Chance(40);
    const std::string is = negated ? " IS NOT NULL" : " IS NULL";
    return {ref.Ours + is, ref.Lite + is};
  }
  if (form < 11 && kind != TKind::Bool) {
    // Rule 2: BETWEEN without regard to case.
    TValue a = Value(kind, false), b = Value(kind, false);
    // The bounds are not put in order, so a low bound above the high one, and with it an empty
    // range, is a wanted case. Empty texts are replaced, since a NULL bound would change the
    // meaning.
    if (kind == TKind::Text) {
      if (a.S.empty()) a.S = "a";
      if (b.S.empty()) b.S = "c";
    }
    const TText lo = Literal(kind, a), hi = Literal(kind, b);
    const std::string nt = Chance(30) ? " NOT" : "";
    const std::string lite = kind == TKind::Text ? ref.Lite + " COLLATE QUVCI" : ref.Lite;
    return {ref.Ours + nt + " BETWEEN " + lo.Ours + " AND " + hi.Ours, lite + nt + " BETWEEN " + lo.Lite + " AND " + hi.Lite};
  }
  if (form < 13) {
    // Rule 2: an IN list without regard to case.
    std::string ours, lite;
    const int32_t n = 1 + Below(3);
    for (int32_t i = 0; i < n; ++i) {
      TValue v = Value(kind, false);
      if (kind == TKind::Text && v.S.empty()) v.S = "B";
      const TText l = Literal(kind, v);
      ours += (i ? ", " : "") + l.Ours;
      lite += (i ? ", " : "") + l.Lite;
    }
    const std::string nt = Chance(30) ? " NOT" : "";
    // SQLite takes the collation of an IN list from the left operand, so it is enough to put it
    // there.
    const std::string left = kind == TKind::Text ? ref.Lite + " COLLATE QUVCI" : ref.Lite;
    return {ref.Ours + nt + " IN (" + ours + ")", left + nt + " IN (" + lite + ")"};
  }
  if (form < 14 && kind == TKind::Text) {
    // Rule 3.
    static const char* const kPatterns[] = {"a%", "A%", "%b", "%a%", "a_", "_b%", "ab%"};
    const std::string p = kPatterns[Below(7)];
    const std::string nt = Chance(30) ? " NOT" : "";
    // A NULL is matched as an empty text. Each pattern needs at least one character, so LIKE is
    // then false and NOT LIKE true, never NULL.
    return {ref.Ours + nt + " LIKE '" + p + "'", "COALESCE(" + ref.Lite + ", '')" + nt + " LIKE '" + p + "'"};
  }
  // Past this point come the subquery forms, so deep conditions turn back here and nesting ends.
  if (Depth >= 2) return Comparison(World, Scope, Depth);
  if (form < 16) {
    TText s = Subquery(World, Scope, TKind::Int, "exists", Depth + 1);
    const std::string nt = Chance(30) ? "NOT " : "";
    return {nt + "EXISTS " + s.Ours, nt + "EXISTS " + s.Lite};
  }
  if (form < 18 && (kind == TKind::Int || kind == TKind::Float || kind == TKind::Text)) {
    // Rule 2: IN (SELECT ...) is exact and never NULL.
    TText s = Subquery(World, Scope, kind, "in", Depth + 1);
    const bool negated = Chance(30);
    const std::string collate = kind == TKind::Text ? " COLLATE QUV" : "";
    const std::string test = "COALESCE(" + ref.Lite + collate + " IN " + s.Lite + ", 0)";
    // NOT stands outside COALESCE: a NULL test becomes 0 first and NOT then makes it 1. Inside,
    // NOT IN would end as 0 for the same row.
    return {ref.Ours + (negated ? " NOT IN " : " IN ") + s.Ours, negated ? "NOT " + test : test};
  }
  // The qualifier is needed because SQLite has no ANY or ALL: the outer column moves inside an
  // EXISTS, where a bare name could be taken for a column of the inner table.
  if (form < 19 && IsNumber(kind) && !c.Qualifier.empty()) {
    // Rule 7: x op ANY/ALL with NULL as the lowest value.
    TScope inner;
    const TTable& t = Pick(World.Tables);
    const std::string alias = "s" + std::to_string(++FAliasNo);
    for (const TColumn& col : t.Columns) inner.push_back({alias, col});
    std::optional<TScopeColumn> column = ColumnOf(inner, kind);
    if (!column) column = inner[1];
    const TText sub = ColumnRef(*column);
    const char* op = kOperators[Below(6)];
    const bool all = Chance(40);
    std::string oursWhere, liteWhere;
    if (Chance(50)) {
      TText w = Comparison(World, inner, Depth + 1);
      oursWhere = " WHERE " + w.Ours;
      liteWhere = w.Lite + " AND ";
    }
    const std::string l = "(" + ref.Lite + ")", r = "(" + sub.Lite + ")";
    // The same ranking as in Compare, without a collation because only numbers get here.
    const std::string cmp = "(CASE WHEN " + l + " IS NULL AND " + r + " IS NULL THEN 0 WHEN " + l +
                            " IS NULL THEN -1 WHEN " + r + " IS NULL THEN 1 WHEN " + l + " < " + r + " THEN -1 WHEN " +
                            l + " > " + r + " THEN 1 ELSE 0 END)";
    const std::string rows = "SELECT 1 FROM " + t.Name + " " + alias + " WHERE " + liteWhere;
    std::string lite;
    // ALL becomes "no row fails the test". The leading EXISTS makes it false over no rows. For 5 >
    // ALL over 3 and NULL both ranks are 1, no row fails, and the result is true. The text in rows
    // ends in an open WHERE, which the "1" completes.
    if (all) {
      lite = "(EXISTS (" + rows + "1) AND NOT EXISTS (" + rows + "NOT (" + cmp + " " + op + " 0)))";
    } else {
      lite = "EXISTS (" + rows + cmp + " " + op + " 0)";
    }
    return {ref.Ours + " " + op + (all ? " ALL " : " ANY ") + "(SELECT " + sub.Ours + " FROM " + t.Name + " " + alias +
                oursWhere + ")",
            lite};
  }
  return Comparison(World, Scope, Depth);
}

TExpr TGenerator::Aggregate(const TScope& Scope) {
  TExpr e;
  e.Kind = TKind::Int;
  // Form 0 counts rows, form 1 counts a column, and forms 2 to 5 index kNames after subtracting 2.
  // A scope without numbers also ends in COUNT, which takes any kind.
  const int32_t form = Below(6);
  if (form == 0) {
    e.Ours = e.Lite = "COUNT(*)";
    return e;
  }
  std::vector<TScopeColumn> numbers;
  for (const TScopeColumn& c : Scope)
    if (IsNumber(c.Column.Kind)) numbers.push_back(c);
  const TScopeColumn& any = Pick(Scope);
  if (form == 1 || numbers.empty()) {
    const TText ref = ColumnRef(any);
    e.Ours = "COUNT(" + ref.Ours + ")";
    e.Lite = "COUNT(" + ref.Lite + ")";
    return e;
  }
  const TScopeColumn& c = Pick(numbers);
  const TText ref = ColumnRef(c);
  static const char* const kNames[] = {"SUM", "AVG", "MIN", "MAX"};
  const char* f = kNames[form - 2];
  // Form 3 is AVG, whose result is a fraction even over integers; the others keep the column's
  // kind.
  e.Kind = form == 3 ? TKind::Float : c.Column.Kind;
  e.Ours = std::string(f) + "(" + ref.Ours + ")";
  e.Lite = std::string(f) + "(" + ref.Lite + ")";
  return e;
}

void TGenerator::AliasItems(std::vector<TItem>& Items, const TScope& Scope) {
  std::vector<std::string> used;
  for (TItem& item : Items) {
    if (!Chance(45)) continue;
    // Now and then the name of a column of the source (the item still
    // means itself).
    std::string alias = Chance(35) ? Pick(Scope).Column.Name : "al" + std::to_string(++FAliasNo);
    // Two items may draw the same column name; the second then gets a fresh numbered alias, so an
    // ORDER BY on an alias stays unambiguous.
    if (std::find(used.begin(), used.end(), alias) != used.end()) alias = "al" + std::to_string(++FAliasNo);
    used.push_back(alias);
    item.Alias = alias;
  }
}

std::vector<TItem> TGenerator::Items(const TWorld& World, const TScope& Scope, int32_t Depth) {
  std::vector<TItem> items;
  const int32_t count = 1 + Below(4);
  for (int32_t i = 0; i < count; ++i) {
    TItem item;
    const int32_t form = Below(20);
    if (form < 9) {
      const TScopeColumn& c = Pick(Scope);
      const TText ref = ColumnRef(c);
      item.Expr.Ours = ref.Ours;
      item.Expr.Lite = ref.Lite;
      item.Expr.Kind = c.Column.Kind;
    } else if (form < 17 || Depth > 0) {
      item.Expr = ValueExpr(World, Scope, SomeKind(), 0);
    } else if (form < 19) {
      const TKind kind = Chance(50) ? TKind::Int : TKind::Float;
      TText s = Subquery(World, Scope, kind, "scalar", Depth + 1);
      item.Expr.Ours = s.Ours;
      item.Expr.Lite = s.Lite;
      item.Expr.Kind = kind;
    } else {
      item.Expr = Constant(SomeKind());
    }
    items.push_back(std::move(item));
  }
  AliasItems(items, Scope);
  return items;
}

// From has to run first: it fills the scope that all later parts pick from, and may already have
// put a join condition into Where, to which the conditions below are added.
TBlock TGenerator::Block(const TWorld& World, bool Grouped, int32_t Depth) {
  TBlock b;
  TScope scope;
  b.From = From(World, scope, b.Where, Depth);
  if (Grouped) {
    // With no group columns the aggregates make one group of all rows, even of none. A column
    // drawn twice is skipped, so one or two draws may leave a single key.
    const int32_t groups = Chance(25) ? 0 : 1 + Below(2);
    std::vector<std::string> taken;
    for (int32_t g = 0; g < groups; ++g) {
      const TScopeColumn& c = Pick(scope);
      const TText ref = ColumnRef(c);
      if (std::find(taken.begin(), taken.end(), ref.Ours) != taken.end()) continue;
      taken.push_back(ref.Ours);
      b.GroupBy.push_back(ref);
      TItem item;
      item.Expr.Ours = ref.Ours;
      item.Expr.Lite = ref.Lite;
      item.Expr.Kind = c.Column.Kind;
      b.Items.push_back(item);
    }
    const int32_t aggregates = 1 + Below(2);
    for (int32_t a = 0; a < aggregates; ++a) b.Items.push_back({Aggregate(scope), ""});
    std::shuffle(b.Items.begin(), b.Items.end(), FRandom);
    for (size_t i = 0; i < b.Items.size(); ++i)
      if (Chance(40)) b.Items[i].Alias = "g" + std::to_string(++FAliasNo);
    if (Chance(30)) {
      TExpr a = Aggregate(scope);
      const char* op = kOperators[Below(6)];
      const TValue v = Value(TKind::Int, false);
      // An aggregate is neither a column nor a constant, and the other side is an integer, so this
      // is never the two-valued form: a SUM that is NULL fails the test.
      b.Having.push_back(Compare({a, a.Kind, false, false}, op, {Literal(TKind::Int, v), TKind::Int, false, true}));
    }
  } else {
    b.Items = Items(World, scope, Depth);
  }
  const int32_t conditions = Below(3);
  for (int32_t i = 0; i < conditions; ++i) b.Where.push_back(Condition(World, scope, 0));
  b.Distinct = Chance(15);
  return b;
}

TQuery TGenerator::Query(const TWorld& World) {
  TQuery q;
  const bool grouped = Chance(20);
  q.Main = Block(World, grouped, 0);
  if (!grouped && Chance(12)) {
    // A set operation over two blocks of the same kinds of columns, named
    // c0, c1, ...
    static const TSetOp kOps[] = {TSetOp::Union, TSetOp::UnionAll, TSetOp::Except, TSetOp::Intersect};
    q.Op = kOps[Below(4)];
    q.Second = Block(World, false, 0);
    std::vector<TItem> second;
    TScope scope;
    for (size_t i = 0; i < q.Main.Items.size(); ++i) {
      TItem item;
      const TKind kind = q.Main.Items[i].Expr.Kind;
      // The second block's columns come from its own FROM: rebuilt there.
      item.Expr = q.Second.Items.size() > i && q.Second.Items[i].Expr.Kind == kind ? q.Second.Items[i].Expr
                                                                                   : TExpr{};
      // An item of the second block stays if its kind matches at the same position; otherwise a
      // constant fills in. For Int, Text against Int, Date the second block keeps its first item
      // and gets a text constant for the second.
      if (item.Expr.Ours.empty()) item.Expr = Constant(kind);
      item.Alias = "c" + std::to_string(i);
      q.Main.Items[i].Alias = "c" + std::to_string(i);
      second.push_back(item);
    }
    q.Second.Items = std::move(second);
    q.Second.Distinct = false;
    // DISTINCT on the first block is kept only with UNION and UNION ALL; the second block never
    // has it.
    q.Main.Distinct = q.Main.Distinct && q.Op != TSetOp::Except && q.Op != TSetOp::Intersect;
    if (Chance(50)) {
      // Keys of a set operation are positions, not aliases, and need not cover each column, so
      // tied rows have no fixed order.
      for (int32_t i = 0; i < static_cast<int32_t>(q.Main.Items.size()); ++i)
        if (Chance(60)) q.Order.push_back({i, false, Chance(30)});
    }
    return q;
  }
  const int32_t n = static_cast<int32_t>(q.Main.Items.size());
  if (Chance(15)) {
    // TOP over an order of every column: the rows taken are certain.
    for (int32_t i = 0; i < n; ++i) q.Order.push_back({i, !q.Main.Items[i].Alias.empty() && Chance(50), Chance(30)});
    std::shuffle(q.Order.begin(), q.Order.end(), FRandom);
    // Top runs from 0 to 4 and First, when set, from 1 to 4, so the window may be empty or start
    // past the last row. Rows that tie on all keys are equal in each column, so cutting between
    // them does not change the result.
    q.Main.Top = Below(5);
    if (Chance(40)) q.Main.First = 1 + Below(4);
  } else if (Chance(50)) {
    // Without TOP a partial order is enough, as no rows are cut off; rows that tie on the chosen
    // keys may still come in either order.
    for (int32_t i = 0; i < n; ++i)
      if (Chance(50)) q.Order.push_back({i, !q.Main.Items[i].Alias.empty() && Chance(50), Chance(30)});
    std::shuffle(q.Order.begin(), q.Order.end(), FRandom);
  }
  return q;
}

}  // namespace quvtest::sqldiff
