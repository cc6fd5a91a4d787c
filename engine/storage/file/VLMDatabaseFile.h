#pragma once
// The handle of one open database file: positioned reads and writes, size,
// flush and one-byte locks. Every failing primitive is tried once more after
// the handle has been reopened when it went bad (a network file whose
// connection broke).
//
// A file opened exclusively has no other handle anywhere (every open takes
// a whole-file lock first), so its byte locks are kept in the handle object
// alone, with the same answers, instead of asking the system each time; its
// size too changes only through this handle, which therefore knows it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/VLMTypes.h"

namespace vlm {

// A part of one write: Count bytes at Data.
struct TVLMWritePart {
  const void* Data = nullptr;
  int64_t Count = 0;
};

class TVLMDatabaseFile {
  // A kept image: the bytes the file holds from its key on (see
  // KeepWrittenImages).
  struct TKeptImage {
    std::vector<uint8_t> Bytes;
    uint64_t Serial = 0;
  };

public:
  // A kept image handed over by TakeKeptImages, with its buffer.
  using TKeptImageNode = std::map<int64_t, TKeptImage>::node_type;
  static const std::vector<uint8_t>& BytesOf(const TKeptImageNode& Node) { return Node.mapped().Bytes; }

  TVLMDatabaseFile();
  ~TVLMDatabaseFile();
  TVLMDatabaseFile(const TVLMDatabaseFile&) = delete;
  TVLMDatabaseFile& operator=(const TVLMDatabaseFile&) = delete;

  void CreateAndOpenFile(const std::string& FileName);
  void OpenFile(const std::string& FileName, TVLMAccessMode AccessMode, TVLMShareMode ShareMode);
  void CloseFile();
  bool ReopenDatabaseFile();

  // Reads Count bytes at Position; a read that ends before Count bytes (the
  // file ends first) fails like any other: false, or ErrorCode raised.
  void ReadBuffer(void* Buffer, int64_t Count, int64_t Position, int32_t ErrorCode);
  bool ReadBuffer(void* Buffer, int64_t Count, int64_t Position);
  void WriteBuffer(const void* Buffer, int64_t Count, int64_t Position, int32_t ErrorCode);
  // WriteBuffer of Head followed by Tail, both in one call of the system
  // where they fit in one.
  void WriteBuffers(const void* Head, int64_t HeadCount, const void* Tail, int64_t TailCount, int64_t Position,
                    int32_t ErrorCode);
  // WriteBuffer of Parts one behind the other, taken by the system from
  // where they lie (no copy joins them first), in as few calls as they fit
  // in; an observer hears of one write.
  void WriteParts(std::span<const TVLMWritePart> Parts, int64_t Position, int32_t ErrorCode);
  void FlushFileBuffers();

  // The images of bytes written lately, so that reading them back (the old
  // images the next commit journals) costs no call of the system. Only a
  // handle that nobody else writes the file through may keep them: the file
  // is open for this process alone. Limit bounds the bytes kept, the latest
  // writes kept first; 0 keeps none. Every write, resize and reopen through
  // this handle drops the images it may change, so what is kept always
  // equals the file.
  void KeepWrittenImages(int64_t Limit);
  // WriteBuffer, and keeps the image of what it wrote.
  void WriteAndKeepBuffer(const void* Buffer, int64_t Count, int64_t Position, int32_t ErrorCode);
  // WriteParts, and keeps the image of what it wrote, as WriteAndKeepBuffer
  // of the parts joined would.
  void WriteAndKeepParts(std::span<const TVLMWritePart> Parts, int64_t Position, int32_t ErrorCode);
  // ReadBuffer, and keeps the image of what it read.
  bool ReadAndKeepBuffer(void* Buffer, int64_t Count, int64_t Position);
  // Copies Count bytes at Position from the kept images: false, with Buffer
  // in any state, when they do not hold every one of those bytes.
  bool ReadKeptBuffer(void* Buffer, int64_t Count, int64_t Position) const;
  // Keeps Buffer as the image of Count bytes at Position, which the caller
  // knows the file holds there (what it last read or wrote through this
  // handle, unchanged since), unless every one of those bytes is kept
  // already.
  void KeepImageOf(const void* Buffer, int64_t Count, int64_t Position);
  // Hands over the kept images that hold exactly the Count bytes at
  // Position, side by side, at most Most of them, appending them to Into in
  // order: they are no longer kept (a taker about to overwrite those bytes,
  // whose write would drop them anyway, uses them where they lie instead of
  // a copy). False, taking none, when they do not.
  bool TakeKeptImages(int64_t Position, int64_t Count, size_t Most, std::vector<TKeptImageNode>& Into);
  // An image taken and no longer needed lends its buffer to a later one.
  void GiveBackKeptImage(TKeptImageNode Node);
  // Makes the written data and the size durable (not the timestamps).
  void FlushFileData();

  bool LockByte(int64_t Offset, int32_t Count);
  bool UnlockByte(int64_t Offset, int32_t Count);
  bool IsByteLocked(int64_t Offset);
  bool IsRegionLocked(int64_t Offset, int32_t Count);

  bool FindSignature(int64_t& Offset);

  int64_t Position();
  void SetPosition(int64_t Value);
  int64_t Size();
  void SetSize(int64_t Value);

  const std::string& FileName() const { return FFileName; }
  bool IsOpened() const { return FIsOpened; }
  TVLMAccessMode AccessMode() const { return FAccessMode; }
  TVLMShareMode ShareMode() const { return FShareMode; }
  int Handle() const { return FHandle; }

private:
  void CheckOpened(const char* Operation) const;
  bool OpenHandle(int& errorCode);
  void CloseHandle();
  bool TryLock(int64_t Offset, int32_t Count, bool Lock);
  bool OwnLocks() const { return FShareMode == smExclusive; }
  bool OwnRangeLocked(int64_t Offset, int64_t Count) const;
  bool SeekTo(int64_t Position);
  bool TrySize(int64_t& size);
  void Flush(int (*Sync)(int));

  std::string FFileName;
  TVLMAccessMode FAccessMode = amReadWrite;
  TVLMShareMode FShareMode = smExclusive;
  int FHandle = -1;
  bool FIsOpened = false;
  bool FWasCriticalError = false;
  // The byte locks of an exclusive handle: first byte, count.
  std::map<int64_t, int64_t> FOwnLocks;

  // Kept images by their first byte, none overlapping another; the order
  // they were kept in, oldest first, to drop the oldest past the limit (an
  // entry whose serial no longer matches was dropped or taken already).
  // Dropped: nothing kept overlaps those bytes (a write through this handle
  // just dropped it).
  void KeepImage(std::span<const TVLMWritePart> Parts, int64_t Count, int64_t Position, bool Dropped);
  // Copies Count bytes at Position from the kept images into Buffer, or
  // only looks whether they hold them when Buffer is nullptr.
  bool CopyKept(void* Buffer, int64_t Count, int64_t Position) const;
  void DropKeptImages(int64_t Position, int64_t Count);
  std::map<int64_t, TKeptImage>::iterator DropKeptImage(std::map<int64_t, TKeptImage>::iterator It);
  void ForgetKeptImages();
  std::map<int64_t, TKeptImage> FKept;
  std::vector<std::map<int64_t, TKeptImage>::node_type> FSpareImages;
  std::deque<std::pair<int64_t, uint64_t>> FKeptOrder;
  int64_t FKeptBytes = 0;
  int64_t FKeepLimit = 0;
  uint64_t FKeptSerial = 0;
  // The size of a file opened exclusively as its last change through this
  // handle left it; -1: ask the system.
  int64_t FKnownSize = -1;
};

// Told of every change made through a database file object (the database
// and its journal), in order, before it is made: tests replay the changes
// to build what a power cut at any moment could leave on the disk.
class TVLMFileChangeObserver {
public:
  virtual ~TVLMFileChangeObserver() = default;
  virtual void Created(const std::string& FileName) = 0;
  virtual void Written(const std::string& FileName, int64_t Position, const void* Buffer, int64_t Count) = 0;
  // A write of Count bytes made of Parts one behind the other; told to
  // Written as one buffer unless an observer wants the parts.
  virtual void WrittenParts(const std::string& FileName, int64_t Position, std::span<const TVLMWritePart> Parts,
                            int64_t Count);
  virtual void Resized(const std::string& FileName, int64_t Size) = 0;
  virtual void Synced(const std::string& FileName) = 0;
  virtual void Removed(const std::string& FileName) = 0;
  // The folder that holds FileName was synced: its removals are durable.
  virtual void FolderSynced(const std::string& FileName) = 0;
};
void SetFileChangeObserver(TVLMFileChangeObserver* Observer);
TVLMFileChangeObserver* FileChangeObserver();
// True in test binaries, which skip the waits for the disk.
bool DiskSyncsSkipped();

// Calls Action up to TryCount times until it answers true, sleeping DelayMS
// after every false answer (the last one too).
bool TryRepeatedly(int32_t TryCount, uint32_t DelayMS, const std::function<bool()>& Action);

// Whether the last system error of this thread (errno) is one that a broken
// handle, a broken network connection or a failing device gives.
bool IsCriticalFileError();

}  // namespace vlm
