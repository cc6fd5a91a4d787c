#pragma once
// Expressions of report templates. There is no script language: an
// expression is a value, a comparison or a logical combination of them.
//
//   <src."Field">  <src.Field>   a field of a data source (a user source is
//                                asked through its OnGetValue)
//   src."Field"                  the same without the angle brackets
//   <Line#> Line#                the row number within the data band, from 1
//   <Page#> Page# <Page> Page    the number of the page being laid out
//   <Date> Date <Time> Time      the moment the preparation began
//   123  1.5  'text'  true false literals ('' inside a text is one quote)
//   = <> < > <= >=               comparisons: numbers (integers, amounts,
//                                dates, flags) compare by value, anything
//                                else by its text
//   mod  not  and  or            in this order of binding, tightest first;
//                                comparisons bind tighter than not
//   -x  ( )                      a negative number, grouping
//   SUM(expr)  SUM(expr, Band)   the sum of expr over the rows of a data
//                                band (the enclosing one when none is
//                                named), taken as each row is laid out
//
// A "<" directly followed by a letter opens a reference; a comparison with
// "<" is written with a blank after it.
//
// Texts of text objects hold expressions in square brackets: "Seite:
// [Page#]", "[dbVar."DatVonBis"]". Formats of text objects apply to the
// values of the bracketed parts: "%2.2n" and other Format patterns, "%g%%",
// date patterns such as "dd.mm.yyyy" and number patterns such as "##0.00" or
// "#,##0.00". An empty or null value prints nothing, whatever the format.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Exception.h"
#include "platform/os/Variant.h"

namespace plat::report {

using plat::os::Variant;

// Any failure of the report component: a template that does not load, an
// expression that does not parse, a source that is not registered.
class EReportError : public plat::os::Exception {
public:
  using Exception::Exception;
};

enum class TSystemVar : uint8_t { Line, Page, Date, Time };

struct TExprNode;

// What an expression reads while it is evaluated.
class TEvalContext {
public:
  virtual ~TEvalContext() = default;
  virtual Variant FieldValue(const std::string& Source, const std::string& Field) = 0;
  virtual Variant SystemValue(TSystemVar Var) = 0;
};

// A running sum of a SUM() node: what the rows laid out so far added.
struct TAggregate {
  TExprNode* Arg = nullptr;
  std::string Band;     // the data band named in SUM(), empty for the enclosing one
  int64_t Units = 0;    // the sum in ten-thousandths
  int64_t Pending = 0;  // the value of the row being laid out, not yet placed
  bool HasPending = false;
  void Reset() { Units = Pending = 0, HasPending = false; }
};

class TExpr {
public:
  TExpr();
  ~TExpr();
  TExpr(TExpr&&) noexcept;
  TExpr& operator=(TExpr&&) noexcept;

  // Raises EReportError naming the expression and the position of the fault.
  static TExpr Parse(std::string_view Text);

  bool Empty() const { return !FRoot; }
  const std::string& Text() const { return FText; }
  Variant Eval(TEvalContext& Context) const;
  // Empty expressions are true (a missing condition shows the band).
  bool Test(TEvalContext& Context) const;
  // The SUM() nodes of this expression, for the engine to feed.
  std::vector<TAggregate*> Aggregates() const;

private:
  std::unique_ptr<TExprNode> FRoot;
  std::string FText;
};

// The value of a SUM()'s argument on the current row.
Variant EvalAggregateArg(const TAggregate& Agg, TEvalContext& Context);

// A text with bracketed expressions.
class TTextTemplate {
public:
  static TTextTemplate Parse(std::string_view Text);
  std::string Eval(TEvalContext& Context, std::string_view Format) const;
  std::vector<TAggregate*> Aggregates() const;
  bool Empty() const { return FParts.empty(); }

private:
  struct Part {
    std::string Literal;
    TExpr Expr;  // empty for a literal part
  };
  std::vector<Part> FParts;
};

// The truth of a value: a flag; a number other than 0; a text other than
// the empty text, "0" and "False".
bool Truth(const Variant& Value);
// A value as a report prints it: amounts with the decimal comma, dates
// "dd.mm.yyyy", flags "True"/"False"; with a format as the header says.
std::string ValueText(const Variant& Value, std::string_view Format = {});
// A date-time pattern: d dd m mm yy yyyy h hh n nn s ss, other characters
// as they are.
std::string FormatDate(std::string_view Pattern, double DateTime);
// A number pattern: "0" a digit always shown, "#" a digit when needed, ","
// anywhere before the point: thousands separators, "." the decimal comma.
std::string FormatNumber(std::string_view Pattern, double Value);

}  // namespace plat::report
