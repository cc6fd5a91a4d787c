#pragma once
// An observer of file changes that takes down the writes, for the storage
// tests that look at what a commit writes and in how many pieces.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/file/VLMDatabaseFile.h"

namespace quvtest {

// Takes down the writes to one file (to every file: an empty name), in
// order, each as it was told, with the sizes of the parts it was made of.
class TFileWrites : public vlm::TVLMFileChangeObserver {
public:
  explicit TFileWrites(std::string Name = {}) : FName(std::move(Name)) {}
  void Created(const std::string&) override {}
  void Written(const std::string& F, int64_t Pos, const void* Buffer, int64_t Count) override {
    if (!FName.empty() && F != FName) return;
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    Writes.push_back({Pos, std::vector<uint8_t>(bytes, bytes + Count)});
  }
  void WrittenParts(const std::string& F, int64_t Pos, std::span<const vlm::TVLMWritePart> Parts,
                    int64_t Count) override {
    if (FName.empty() || F == FName) {
      std::vector<int64_t> sizes;
      for (const vlm::TVLMWritePart& part : Parts) sizes.push_back(part.Count);
      PartSizes.push_back(std::move(sizes));
    }
    TVLMFileChangeObserver::WrittenParts(F, Pos, Parts, Count);
  }
  void Resized(const std::string&, int64_t) override {}
  void Synced(const std::string&) override {}
  void Removed(const std::string&) override {}
  void FolderSynced(const std::string&) override {}
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> Writes;
  // Beside each of Writes.
  std::vector<std::vector<int64_t>> PartSizes;

private:
  std::string FName;
};

}  // namespace quvtest
