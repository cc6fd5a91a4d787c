/*
 * Builds one LIKE pattern from the typed text and repeats it for each field.
 */
#include "app/ui/QuickFilter.h"

namespace quv {

namespace {
constexpr char kEscape = '\\';
}

std::string QuickFilterExpr(const std::vector<std::string>& Fields, std::string_view Typed) {
  if (Typed.empty() || Fields.empty()) return {};
  const bool escaped = Typed.find_first_of("%_") != std::string_view::npos;
  std::string pattern = "%";
  for (char c : Typed) {
    if (c == '\'') pattern += '\'';
    // With "%" or "_" present the escape character needs escaping too, or it would swallow its
    // neighbour: 50% becomes like '%50\%%' escape '\'.
    if (escaped && (c == '%' || c == '_' || c == kEscape)) pattern += kEscape;
    pattern += c;
  }
  pattern += '%';
  std::string like = " like '" + pattern + "'";
  if (escaped) like += std::string(" escape '") + kEscape + "'";
  std::string expr;
  for (const std::string& field : Fields) {
    if (!expr.empty()) expr += " or ";
    expr += field + like;
  }
  return expr;
}

}  // namespace quv
