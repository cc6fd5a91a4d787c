#pragma once
// The program's built-in data: every file of resources/ is compiled into the
// program (cmake/embed_resources.cmake) and found by its file-like name with
// "." turned into "_" ("db_crea.sql" is "DB_CREA_SQL"), without regard to case.
#include <cstddef>
#include <span>
#include <string_view>

namespace quv {

struct TResourceEntry {
  const char* Name;  // upper case, "." as "_"
  const unsigned char* Data;
  size_t Size;
};

// The resources compiled from resources/.
std::span<const TResourceEntry> ProgramResources();

// The resource type of raw data, the only type the program holds.
inline constexpr std::string_view RT_RCDATA = "RCDATA";

// The content of a resource of the table, by its file-like or resource name;
// empty when there is none.
std::string_view FindResource(std::span<const TResourceEntry> table, std::string_view name);

// The table LoadResText searches: ProgramResources() unless a test put
// another one in place for its lifetime.
std::span<const TResourceEntry> ResourceTable();
class TScopedResources {
public:
  explicit TScopedResources(std::span<const TResourceEntry> table);
  ~TScopedResources();
  TScopedResources(const TScopedResources&) = delete;
  TScopedResources& operator=(const TScopedResources&) = delete;

private:
  std::span<const TResourceEntry> FPrevious;
  bool FHadPrevious;
};

}  // namespace quv
