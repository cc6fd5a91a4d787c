#pragma once
// Internal files: variable-length structures kept inside the database file
// as chains of pages of one page type, named by their first page. The first
// page's data begin with a 10-byte file header:
//   [0] header length (10), [1..4] Size, [5..8] DecompressedSize,
//   [9] compression algorithm.
// Transacted files are read and written whole through the page cache inside
// a session's changes; direct files are read and written in place, straight
// to the file, and their bytes are lock targets.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/VLMTypes.h"

namespace vlm {

class TVLMDiskPageManager;
class TVLMPage;

inline constexpr int32_t VLMInternalFileHeaderSize = 10;

class TVLMInternalDBTransactedAccessFile {
public:
  TVLMInternalDBTransactedAccessFile(TVLMDiskPageManager* PageManager, uint16_t PageTypeID);

  void CreateFile(int32_t SessionID);
  void OpenFile(int32_t StartPageNo);
  void DeleteFile(int32_t SessionID, int32_t StartPageNo);
  void InitFileHeader(int32_t SessionID);
  void GetFileSize(int32_t SessionID, int32_t& Size, int32_t& DecompressedSize, uint8_t& CompressionAlgorithm,
                   bool& FileWasChanged, bool SyncronizeAllowed);
  int32_t GetSize(int32_t SessionID);
  void SetFileSize(int32_t SessionID, int32_t NewSize, int32_t DecompressedSize, uint8_t CompressionAlgorithm);
  void ReadFile(int32_t SessionID, void* Buffer, int32_t Count, bool SynchronizeAllowed);
  void WriteFile(int32_t SessionID, const void* Buffer, int32_t Count, uint8_t Algorithm, uint8_t CompressionMode);
  // The whole content; a recorded size that the file's pages cannot hold is
  // refused (30388) before anything is allocated for it, and memory grows
  // only with the pages read and the content unpacked.
  std::vector<uint8_t> ReadAll(int32_t SessionID, bool SynchronizeAllowed);
  bool LockFile();
  bool UnlockFile();

  TVLMDiskPageManager* PageManager() const { return LPageManager; }
  int32_t StartPageNo() const { return FStartPageNo; }

private:
  void CheckOpened(const char* Operation) const;
  TVLMPage* TakePage(int32_t SessionID, int32_t PageNo, bool Synchronize);
  // Takes the page of chain index Index (0: the first page).
  TVLMPage* TakeChainPage(int32_t SessionID, int32_t Index);
  // The first Target bytes the chain holds after the header; 30388 when it
  // ends before (Size is the recorded stored size, for the message).
  std::vector<uint8_t> ReadChain(int32_t SessionID, int32_t Target, int32_t Size, bool SynchronizeAllowed);
  // The first Count bytes of the content, unpacked when stored packed.
  std::vector<uint8_t> ReadContent(int32_t SessionID, int32_t Count, bool SynchronizeAllowed);

  TVLMDiskPageManager* LPageManager;
  int32_t FStartPageNo = -1;
  uint16_t FPageTypeID;
};

class TVLMInternalDBDirectAccessFile {
public:
  TVLMInternalDBDirectAccessFile(TVLMDiskPageManager* PageManager, uint16_t PageTypeID);

  void CreateFile(int32_t Size);
  void OpenFile(int32_t StartPageNo);
  void DeleteFile(int32_t StartPageNo);
  int32_t GetSize();
  void ReadBuffer(void* Buffer, int32_t Count, int32_t Position);
  void WriteBuffer(const void* Buffer, int32_t Count, int32_t Position);
  // As ReadBuffer and WriteBuffer, through the pages and size found when the
  // file was created or opened, without reading its size and page headers
  // again: for a file whose pages stay the same while it is open (a table's
  // lock file, which goes only with its table). 20159 outside the file.
  void ReadKnownPages(void* Buffer, int32_t Count, int32_t Position);
  void WriteKnownPages(const void* Buffer, int32_t Count, int32_t Position);
  bool LockByte(int32_t ByteNo);
  bool UnlockByte(int32_t ByteNo);
  bool IsByteLocked(int32_t ByteNo);
  bool IsRegionLocked(int32_t ByteNo, int32_t ByteCount);
  bool LockFile();
  bool UnlockFile();

  TVLMDiskPageManager* PageManager() const { return LPageManager; }
  int32_t StartPageNo() const { return FStartPageNo; }
  int32_t FileSize() const { return FFileSize; }
  const std::vector<int32_t>& FilePages() const { return FFilePages; }

private:
  void CheckOpened(const char* Operation) const;
  // The page and page offset of content byte ByteNo (20159 past the end).
  void MapByte(int32_t ByteNo, int32_t& PageNo, int32_t& PageOffset) const;
  // Reads a page header from disk and checks its type. WithoutFirstByte skips
  // the first byte, the guard byte that another process may hold locked.
  int32_t ReadNextPageNo(int32_t PageNo, bool WithoutFirstByte);
  // Runs Step(PageNo, PageOffset, Done, Chunk) for each piece of the range
  // on the pages known since the open.
  template <class F>
  void ForKnownPages(int32_t Count, int32_t Position, F&& Step);

  TVLMDiskPageManager* LPageManager;
  int32_t FStartPageNo = -1;
  uint16_t FPageTypeID;
  int32_t FFileSize = 0;
  std::vector<int32_t> FFilePages;
};

struct TVLMSystemDirectoryListItem {
  TVLMDBFileType FileID;
  int32_t FirstPageNo;
};

// The transacted file at page 2 listing the first pages of the system files.
class TVLMSystemDirectory {
public:
  explicit TVLMSystemDirectory(TVLMDiskPageManager* PageManager);

  void CreateDirectory();
  void LoadDirectory();
  void SaveDirectory();
  void CreateFile(TVLMDBFileType FileType, int32_t FirstPageNo);
  int32_t GetFileFirstPageNo(TVLMDBFileType FileType) const;

  TVLMDiskPageManager* PageManager() const { return LPageManager; }
  const std::vector<TVLMSystemDirectoryListItem>& FileList() const { return FFileList; }

private:
  TVLMDiskPageManager* LPageManager;
  std::unique_ptr<TVLMInternalDBTransactedAccessFile> FHandle;
  std::vector<TVLMSystemDirectoryListItem> FFileList;
};

}  // namespace vlm
