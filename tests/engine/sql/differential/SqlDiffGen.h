#pragma once
// A seeded generator of small tables and of SELECTs over them, each query
// written twice: in our dialect, and in SQLite's with our dialect's rules
// spelled out, so that both engines must give the same rows.
//
// The rules of our dialect that the SQLite text spells out:
//   1. A comparison never yields NULL. Most are three-valued in the sense
//      that a NULL operand makes them false (a = NULL, a <> NULL and a < NULL
//      are all false); those of a column with a text, date or NULL constant,
//      and of a text constant with anything but a constant, are two-valued:
//      NULL is the lowest value and equals NULL (so s <> 'x' holds for a
//      NULL s, and s < 'b' too).
//   2. An IN list compares without regard to case; an IN subquery compares
//      exactly, never yields NULL and finds no NULL (x NOT IN (SELECT ...)
//      holds for a NULL x); BETWEEN compares without regard to case.
//   3. LIKE is case-sensitive and reads a NULL value as the empty text.
//   4. Text sorts as a German user sees it, case last (the QUV collation,
//      which calls our own comparison); NULL sorts first, and last with DESC.
//   5. '' is NULL: the empty text is stored as NULL.
//   6. TOP n, m gives n rows from row m on (LIMIT n OFFSET m - 1).
//   7. x op ANY/ALL (SELECT c ...) compares with NULL as the lowest value;
//      ALL over no rows is false.
//   8. "||" reads NULL as the empty text.
// Rules the generator keeps clear of, checked on their own in the test: a
// searched CASE on a NULL condition raises 30016; COUNT(DISTINCT x) is
// refused (the dialect writes COUNT DISTINCT (x)); MIN and MAX compare text
// without regard to case and keep the first of equal values.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quvtest::sqldiff {

enum class TKind { Int, Float, Money, Text, Date, Bool };

struct TColumn {
  std::string Name;
  TKind Kind;
  bool NotNull = false;
};

// A stored value: Int, Bool and Date (days since 2024-01-01) in I, Float
// and Money in F, Text in S.
struct TValue {
  bool Null = true;
  int64_t I = 0;
  double F = 0;
  std::string S;
};

struct TTable {
  std::string Name;
  std::vector<TColumn> Columns;
  std::vector<std::vector<TValue>> Rows;
  std::vector<std::string> Indexed;  // columns with an index of their own
};

struct TWorld {
  std::vector<TTable> Tables;
};

// One piece of SQL in both dialects.
struct TText {
  std::string Ours, Lite;
};

struct TExpr : TText {
  TKind Kind = TKind::Int;
  bool Column = false;    // a plain column reference
  bool Constant = false;  // a literal
};

struct TItem {
  TExpr Expr;
  std::string Alias;  // empty: none
};

struct TOrderItem {
  int32_t Column;  // position in the select list, from 0
  bool ByAlias;
  bool Desc;
};

struct TBlock {
  bool Distinct = false;
  int32_t Top = -1, First = -1;
  std::vector<TItem> Items;
  TText From;
  std::vector<TText> Where;  // conjuncts
  std::vector<TText> GroupBy;
  std::vector<TText> Having;
};

enum class TSetOp { None, Union, UnionAll, Except, Intersect };

struct TQuery {
  TBlock Main;
  TSetOp Op = TSetOp::None;
  TBlock Second;
  std::vector<TOrderItem> Order;

  std::string Ours() const;
  std::string Lite() const;
};

// "2024-01-01" for day 0, within January and February.
std::string IsoDate(int64_t Day);

// The statements that create and fill a world's tables, one per entry.
std::vector<std::string> OursSchema(const TWorld& World, bool WithIndexes);
std::vector<std::string> LiteSchema(const TWorld& World);
std::vector<std::string> DropStatements(const TWorld& World);

class TGenerator {
public:
  explicit TGenerator(uint64_t Seed) : FRandom(Seed) {}
  TWorld World();
  TQuery Query(const TWorld& World);

private:
  struct TScopeColumn {
    std::string Qualifier;
    TColumn Column;
  };
  using TScope = std::vector<TScopeColumn>;

  int32_t Below(int32_t N) { return static_cast<int32_t>(FRandom() % static_cast<uint64_t>(N)); }
  bool Chance(int32_t Percent) { return Below(100) < Percent; }
  template <class T>
  const T& Pick(const std::vector<T>& List) {
    return List[static_cast<size_t>(Below(static_cast<int32_t>(List.size())))];
  }

  TValue Value(TKind Kind, bool Nullable);
  TText Literal(TKind Kind, const TValue& Value);
  // A literal of Kind, never the empty text.
  TExpr Constant(TKind Kind);
  TText ColumnRef(const TScopeColumn& Column);
  std::optional<TScopeColumn> ColumnOf(const TScope& Scope, TKind Kind);
  TKind SomeKind();

  TBlock Block(const TWorld& World, bool Grouped, int32_t Depth);
  TText From(const TWorld& World, TScope& Scope, std::vector<TText>& Where, int32_t Depth);
  TExpr ValueExpr(const TWorld& World, const TScope& Scope, TKind Kind, int32_t Depth);
  TText Condition(const TWorld& World, const TScope& Scope, int32_t Depth);
  TText Comparison(const TWorld& World, const TScope& Scope, int32_t Depth);
  TText Subquery(const TWorld& World, const TScope& Outer, TKind Kind, const std::string& Outcome, int32_t Depth);
  TExpr Aggregate(const TScope& Scope);
  std::vector<TItem> Items(const TWorld& World, const TScope& Scope, int32_t Depth);
  void AliasItems(std::vector<TItem>& Items, const TScope& Scope);

  std::mt19937_64 FRandom;
  int32_t FAliasNo = 0;
};

}  // namespace quvtest::sqldiff
