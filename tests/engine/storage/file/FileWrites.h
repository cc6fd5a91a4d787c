#pragma once
// An observer of file changes that takes down the writes, for the storage
// tests that look at what a commit writes and in how many pieces.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/file/VLMDatabaseFile.h"
#include "engine/storage/file/VLMJournal.h"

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

// The write (or, with "syscr:", read) calls of this process so far, as the
// kernel counts them; -1 where it does not. Taking the count costs a read
// itself (CountingReads).
inline int64_t WriteCalls(const char* Key = "syscw:") {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == Key) return value;
  return -1;
}
inline int64_t ReadCalls() { return WriteCalls("syscr:"); }
// The read calls that taking the counts before and after costs.
inline int64_t CountingReads() {
  const int64_t before = ReadCalls();
  return ReadCalls() - before;
}

// Looks at every old image the rollback journal of a database file takes
// down, as it is written: the journal goes to its file before the writes it
// guards, so each image must be the bytes the database file holds there at
// that moment. Counts the images, those that differ, and the read calls it
// made itself (one for each image).
class TJournalImages : public vlm::TVLMFileChangeObserver {
public:
  explicit TJournalImages(std::string Database)
      : FDatabase(std::move(Database)), FJournal(vlm::TVLMRollbackJournal::JournalName(FDatabase)) {}
  void Created(const std::string&) override {}
  void Written(const std::string& F, int64_t Pos, const void* Buffer, int64_t Count) override {
    // The header (512 bytes) comes alone, or with the entries right behind it.
    constexpr int64_t kHeader = 512, kEntryHeader = 24;
    if (F != FJournal || Pos < 0 || (Pos == 0 && Count <= kHeader)) return;
    const int fd = ::open(FDatabase.c_str(), O_RDONLY | O_CLOEXEC);
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    for (int64_t at = Pos == 0 ? kHeader : 0; at + kEntryHeader <= Count;) {
      int64_t offset = 0;
      int32_t length = 0;
      uint32_t kind = 0;
      std::memcpy(&offset, bytes + at, 8);
      std::memcpy(&length, bytes + at + 8, 4);
      std::memcpy(&kind, bytes + at + 12, 4);
      at += kEntryHeader;
      if (kind != 0) continue;
      std::vector<uint8_t> held(static_cast<size_t>(length));
      ++Images;
      ++Reads;
      if (fd < 0 || ::pread(fd, held.data(), held.size(), offset) != length || at + length > Count ||
          std::memcmp(held.data(), bytes + at, held.size()) != 0)
        ++Differing;
      at += length;
    }
    if (fd >= 0) ::close(fd);
  }
  void Resized(const std::string&, int64_t) override {}
  void Synced(const std::string&) override {}
  void Removed(const std::string&) override {}
  void FolderSynced(const std::string&) override {}
  int64_t Images = 0;
  int64_t Differing = 0;
  int64_t Reads = 0;

private:
  std::string FDatabase;
  std::string FJournal;
};

// An observer of file changes for the life of the object.
class TObserving {
public:
  explicit TObserving(vlm::TVLMFileChangeObserver* Observer) { vlm::SetFileChangeObserver(Observer); }
  ~TObserving() { vlm::SetFileChangeObserver(nullptr); }
  TObserving(const TObserving&) = delete;
  TObserving& operator=(const TObserving&) = delete;
};

}  // namespace quvtest
