/*
 * Looks up built-in data by name in a table of entries. ResourceTable gives the program's own
 * table unless a TScopedResources has set the shared override.
 */
#include "app/data/services/Resources.h"

#include <optional>

namespace quv {
namespace {

// No value means no override; an empty table is an override in which nothing is found.
std::optional<std::span<const TResourceEntry>>& Override() {
  static std::optional<std::span<const TResourceEntry>> table;
  return table;
}

char ResourceChar(char c) {
  if (c == '.') return '_';
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(std::string_view stored, std::string_view name) {
  if (stored.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (ResourceChar(stored[i]) != ResourceChar(name[i])) return false;
  return true;
}

}  // namespace

// The first match wins, and the view points into the table's data without copying it.
std::string_view FindResource(std::span<const TResourceEntry> table, std::string_view name) {
  for (const TResourceEntry& e : table)
    if (SameName(e.Name, name)) return {reinterpret_cast<const char*>(e.Data), e.Size};
  return {};
}

std::span<const TResourceEntry> ResourceTable() { return Override() ? *Override() : ProgramResources(); }

TScopedResources::TScopedResources(std::span<const TResourceEntry> table)
    : FPrevious(Override().value_or(std::span<const TResourceEntry>())), FHadPrevious(Override().has_value()) {
  Override() = table;
}

// Puts back what the constructor found, so nested scopes must end in reverse order.
TScopedResources::~TScopedResources() {
  if (FHadPrevious)
    Override() = FPrevious;
  else
    Override().reset();
}

}  // namespace quv
