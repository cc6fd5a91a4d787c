#pragma once
// The quick filter's expression: every field "like" the typed text,
// joined by " or ". The text is a value, never part of the expression's
// logic: single quotes are doubled, and "%" and "_" are matched as
// themselves through LIKE's ESCAPE, which is added only when the text holds
// one of them (or the escape character), so that a plain word gives the
// plain expression.
#include <string>
#include <string_view>
#include <vector>

namespace quv {

// Empty when the text is empty (no filter).
std::string QuickFilterExpr(const std::vector<std::string>& Fields, std::string_view Typed);

}  // namespace quv
