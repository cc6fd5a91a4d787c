#pragma once
// A fresh database file for the record page and record manager tests, laid
// out as the disk database lays out a new file (system directory on page 2,
// then the session and table lists), committed.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/pages/VLMDiskPageManager.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace quvtest {

inline constexpr int32_t kRecordSession = 1;

struct TRecordFile {
  explicit TRecordFile(uint16_t PageSize = 4096) : path(dir.File("records.quv")) {
    pm = std::make_unique<vlm::TVLMDiskPageManager>();
    pm->CreateAndOpenDatabase(path, {}, PageSize, 8);
    for (uint16_t type : {vlm::ptFileSystemDirectory, vlm::ptActiveSessionList, vlm::ptTableList})
      pm->PutPage(pm->AddPage(-2, type));
    pm->ApplyChanges(-2);
  }
  // Closes and opens the file again with a new page manager (empty cache).
  void Reopen() {
    pm->CloseDatabase();
    pm = std::make_unique<vlm::TVLMDiskPageManager>();
    bool readOnly = false, repair = false, multiUser = false;
    pm->OpenDatabase(path, {}, readOnly, repair, false, multiUser);
  }

  TempDir dir;
  std::string path;
  std::unique_ptr<vlm::TVLMDiskPageManager> pm;
};

}  // namespace quvtest
