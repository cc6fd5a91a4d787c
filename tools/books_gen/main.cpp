// books_gen FILE [COUNT [SEED]]: writes the sample books to FILE (which must
// not exist) and posts COUNT random valid postings (default 0) through the
// posting rules.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "app/data/books/DataModule.h"
#include "app/data/books/SampleBooks.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/sql/VLMSQLEngine.h"

namespace {

// The whole text must be a number: "12x" stops at the x and fails, and "-3" parses but fails the
// sign test. Value is overwritten even when the result is false.
bool ReadCount(const char* Text, long& Value) {
  char* end = nullptr;
  Value = std::strtol(Text, &end, 10);
  return end && *end == 0 && Value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  long count = 0, seed = 1;
  // The argc tests come first in each pair, so an absent argument is not read and its default
  // stays.
  if (argc < 2 || argc > 4 || (argc > 2 && !ReadCount(argv[2], count)) || (argc > 3 && !ReadCount(argv[3], seed))) {
    std::fprintf(stderr, "usage: books_gen FILE [COUNT [SEED]]\n");
    return 2;
  }
  const std::string file = argv[1];
  // Checked before the try block, so the removal in the handler cannot hit books that were already
  // there.
  if (std::filesystem::exists(file)) {
    std::fprintf(stderr, "books_gen: %s exists already\n", file.c_str());
    return 1;
  }
  try {
    // Locals are destroyed in reverse order, so dbm goes while the engine and windows still exist.
    vlm::TVLMSQLEngineScope engine;
    vlm::TVLMHeadlessWindows windows;
    vlm::TVLMEngineWindowsScope windowsScope{windows};
    quv::Tdbm dbm;
    quv::MakeSampleBooks(dbm, file);
    quv::PostRandomEntries(dbm, static_cast<int32_t>(count), static_cast<uint32_t>(seed));
    std::printf("%s: sample books with %ld postings\n", file.c_str(), count);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "books_gen: %s\n", e.what());
    // Unwinding has already destroyed dbm here. The error_code overload reports a failed removal
    // without throwing, so the exit code stays 1.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return 1;
  }
}
