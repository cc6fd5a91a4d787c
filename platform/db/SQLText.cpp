/*
 * Reads two facts out of a SQL text without a full parser: the table a simple SELECT reads, and
 * the ORDER BY as an index definition. Both functions split the text with Words, which drops
 * spaces, comments and string literals, and then look for keywords outside parentheses, so that
 * those of subqueries do not count. A text that gives no answer yields an empty string or false.
 */
#include "platform/db/SQLText.h"

#include <cctype>
#include <vector>

#include "platform/db/Component.h"
#include "platform/db/DataSet.h"

namespace plat::db {

namespace {

struct TWord {
  std::string Text;
  bool Quoted = false;  // a name in double quotes or brackets
  // A quoted name never matches, so a column written [Order] is not taken for the keyword.
  bool Is(std::string_view Keyword) const { return !Quoted && SameName(Text, Keyword); }
};

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

std::vector<TWord> Words(std::string_view SQL) {
  std::vector<TWord> words;
  size_t i = 0;
  while (i < SQL.size()) {
    const char c = SQL[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < SQL.size() && SQL[i + 1] == '-') {
      // When nothing is found, i becomes npos, which is beyond any size and ends the loop; the
      // other searches here rely on this too.
      i = SQL.find('\n', i);
    } else if (c == '/' && i + 1 < SQL.size() && SQL[i + 1] == '*') {
      i = SQL.find("*/", i + 2);
      if (i != std::string_view::npos) i += 2;
    } else if (c == '\'') {
      // A literal; a doubled quote stays inside it.
      do {
        // For 'it''s' the first pass moves behind the quote at index 3, sees another at 4, and the
        // second pass ends behind the one at 6.
        i = SQL.find('\'', i + 1);
        if (i != std::string_view::npos) ++i;
      } while (i != std::string_view::npos && i < SQL.size() && SQL[i] == '\'');
    } else if (c == '"' || c == '[') {
      const size_t end = SQL.find(c == '"' ? '"' : ']', i + 1);
      words.push_back({std::string(SQL.substr(i + 1, end == std::string_view::npos ? end : end - i - 1)), true});
      i = end == std::string_view::npos ? end : end + 1;
    } else if (IsNameChar(c)) {
      const size_t start = i;
      while (i < SQL.size() && IsNameChar(SQL[i])) ++i;
      words.push_back({std::string(SQL.substr(start, i - start))});
    } else {
      words.push_back({std::string(1, c)});
      ++i;
    }
  }
  return words;
}

// The column part of "table.column".
std::string ColumnOf(const std::string& Name) {
  const size_t dot = Name.rfind('.');
  return dot == std::string::npos ? Name : Name.substr(dot + 1);
}

}  // namespace

std::string GetTableNameFromSQL(std::string_view SQL) {
  const std::vector<TWord> words = Words(SQL);
  if (words.empty() || !words[0].Is("SELECT")) return {};
  int depth = 0;
  // Zero can stand for "not found" because word 0 is SELECT.
  size_t from = 0;
  for (size_t i = 0; i < words.size() && from == 0; ++i) {
    if (words[i].Is("(")) ++depth;
    if (words[i].Is(")")) --depth;
    if (depth == 0 && words[i].Is("FROM")) from = i;
  }
  if (from == 0 || from + 1 >= words.size() || words[from + 1].Is("(")) return {};
  for (size_t i = from + 2; i < words.size(); ++i) {
    const TWord& w = words[i];
    // The scan must stop here: in "FROM Orders ORDER BY a, b" the comma would otherwise count as a
    // second table.
    if (w.Is("WHERE") || w.Is("GROUP") || w.Is("ORDER") || w.Is("HAVING") || w.Is("UNION") || w.Is(";")) break;
    if (w.Is(",") || w.Is("JOIN") || w.Is("NATURAL") || w.Is("CROSS")) return {};
  }
  return words[from + 1].Text;
}

bool GetIndexForOrderBy(std::string_view SQL, const TDataSet& DataSet, TIndexDef& Order) {
  const std::vector<TWord> words = Words(SQL);
  int depth = 0;
  size_t by = 0;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i].Is("(")) ++depth;
    if (words[i].Is(")")) --depth;
    // The last match at depth 0 wins; the one in "OVER (ORDER BY x)" is at depth 1 and is passed
    // over.
    if (depth == 0 && words[i].Is("ORDER") && words[i + 1].Is("BY")) by = i + 1;
  }
  if (by == 0) return false;
  std::string fields, descFields;
  for (size_t i = by + 1; i < words.size() && !words[i].Is(";");) {
    std::string name = words[i].Text;
    if (!words[i].Quoted && std::isdigit(static_cast<unsigned char>(name[0]))) {
      // A number is a column position counted from 1, so "ORDER BY 2" takes the name of
      // Fields()[1].
      const int position = std::atoi(name.c_str());
      if (position < 1 || position > DataSet.FieldCount()) return false;
      name = DataSet.Fields()[position - 1].FieldName();
    } else {
      name = ColumnOf(name);
    }
    fields += (fields.empty() ? "" : ";") + name;
    ++i;
    if (i < words.size() && (words[i].Is("ASC") || words[i].Is("DESC"))) {
      // A descending name goes into both lists: "o.Name DESC, City" gives "Name;City" and "Name".
      if (words[i].Is("DESC")) descFields += (descFields.empty() ? "" : ";") + name;
      ++i;
    }
    if (i < words.size() && words[i].Is(",")) ++i;
  }
  if (fields.empty()) return false;
  // Order is written only on success; each false return above leaves it untouched.
  Order = TIndexDef({}, fields, 0);
  Order.SetDescFields(descFields);
  return true;
}

}  // namespace plat::db
