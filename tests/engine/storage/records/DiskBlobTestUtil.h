#pragma once
// Shared by the BLOB page and disk BLOB manager tests: a database file on a
// temp folder, stored forms of a given size, and the count of used pages.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/pages/VLMFreeSpaceManager.h"
#include "engine/storage/records/VLMBlobPage.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace quvtest {

inline constexpr int32_t kBlobSession = 1;

// An open database file of the given page size, with the system pages a
// disk database starts with.
struct BlobFile {
  TempDir dir;
  vlm::TVLMDiskPageManager pm;
  explicit BlobFile(uint16_t pageSize = 4096) {
    pm.CreateAndOpenDatabase(dir.File("blobs.quv"), {}, pageSize, 8);
    for (uint16_t type : {vlm::ptFileSystemDirectory, vlm::ptActiveSessionList, vlm::ptTableList})
      pm.PutPage(pm.AddPage(-2, type));
    pm.ApplyChanges(-2);
  }
  ~BlobFile() {
    pm.CancelChanges(kBlobSession);
    pm.CancelChanges(-2);
  }

  // Pages the free-space map marks used.
  int32_t UsedPages() {
    int32_t used = 0;
    for (int32_t n = 0, count = pm.GetPageCount(); n < count; ++n) used += pm.FreeSpaceManager()->GetPageUsageFromPFS(n);
    return used;
  }
};

// Size bytes that differ from page to page and from value to value.
inline std::vector<uint8_t> Pattern(int64_t size, uint8_t seed = 1) {
  std::vector<uint8_t> v(static_cast<size_t>(size));
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return v;
}

inline std::vector<uint8_t> DataOf(const vlm::TVLMDiskBLOBCache& c) {
  return c.BlobData ? std::vector<uint8_t>(c.BlobData, c.BlobData + c.DataSize()) : std::vector<uint8_t>{};
}

}  // namespace quvtest
