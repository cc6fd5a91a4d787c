#pragma once
// The filter texts of in-memory datasets, compiled once when the text is set
// and evaluated for each record in the dataset's filter state.
//
// The language is the one the books program writes:
//   condition  := term { OR term }
//   term       := factor { AND factor }
//   factor     := NOT factor | "(" condition ")" | comparison
//   comparison := operand ( op operand | [NOT] LIKE operand [ESCAPE 'c']
//                 | IS [NOT] NULL | [NOT] IN "(" operand { "," operand } ")" )
//   op         := "=" | "<>" | "!=" | "<" | ">" | "<=" | ">="
//   operand    := [name] | name | 'text' | number | TRUE | FALSE | NULL
// Keywords are read without regard to case; a quote inside a text is
// doubled ('O''Brien'). A bracketed name may hold blanks.
//
// Values are compared by the field's kind: a text written against a number,
// date or boolean field is read as one (a date in the locale's short form,
// "01.03.2024", or as yyyy-mm-dd), a number against a text field is
// compared as its text. A comparison with a null value is false, except
// "= NULL" and "<> NULL", which mean IS NULL and IS NOT NULL. LIKE knows "%"
// and "_"; after its ESCAPE character either stands for itself. With foCaseInsensitive texts compare without regard to case;
// without foNoPartialCompare a text ending in "*" matches with "=" every
// value that begins with what comes before it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DataSet.h"

namespace plat::db {

class TFilterExpression {
public:
  // Parses Text; a text that is not a condition raises EDatabaseError
  // "Invalid filter expression: ..." (preceded by Component's name).
  TFilterExpression(std::string_view Text, const TComponent* Component);
  ~TFilterExpression();
  TFilterExpression(const TFilterExpression&) = delete;
  TFilterExpression& operator=(const TFilterExpression&) = delete;

  // Finds the named fields among Fields; an unknown name raises "Field '%s'
  // not found". Called whenever the dataset's fields are made anew.
  void Bind(const TFields& Fields, const TComponent* Component);
  // Forgets the fields (they are about to be freed).
  void Unbind();
  bool Bound() const { return FBound; }
  // Whether the record the fields read now passes the filter.
  bool Evaluate(TFilterOptions Options) const;

  struct TNode;

private:
  std::vector<TNode> FNodes;
  int32_t FRoot = -1;
  bool FBound = false;
};

}  // namespace plat::db
