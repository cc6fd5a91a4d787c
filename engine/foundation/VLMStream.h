#pragma once
// The engine's byte streams. Values, bit maps and schema definitions
// serialise themselves into them, the MEMORY and TEMP engines keep their data
// in them, and the compressed BLOB stream is one of them.
//
//   TVLMStream           the base: block-wise copies with progress, a lock
//   TVLMMemoryStream     one growable buffer from the engine memory manager
//   TVLMFileStream       an operating-system file, optionally temporary
//   TVLMTemporaryStream  memory first, a temporary file past a memory limit
//
// Beside them: checked read, write and seek routines that raise the caller's
// own native error code, and the temporary-file namer.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os/File.h"
#include "platform/os/Stream.h"

namespace vlm {

using plat::os::TSeekOrigin;
using plat::os::soBeginning;
using plat::os::soCurrent;
using plat::os::soEnd;

inline constexpr int32_t VLMDefaultStreamBlockSize = 102400;
inline constexpr int32_t VLMDefaultFileStreamBlockSize = 102400;
inline constexpr int32_t VLMDefaultTemporaryStreamBlockSize = 102400;
inline constexpr int32_t VLMDefaultTemporaryStreamMemoryLimit = 1048576;

// Open-mode words of TVLMFileStream (see plat::os for the share bits).
inline constexpr uint16_t VLMCreateFileMode = plat::os::fmCreate;
inline constexpr uint16_t VLMLoadFileMode = plat::os::fmOpenRead | plat::os::fmShareDenyWrite;

// The prefix of the engine's temporary files.
inline constexpr const char* VLMTempFilePrefix = "VLM";

class TVLMStream;
// Progress of a copy in percent; the copy cannot be cancelled.
using TVLMNoCancelProgressEvent = std::function<void(TVLMStream* Sender, double PercentDone)>;

class TVLMStream : public plat::os::TStream {
public:
  TVLMStream() = default;
  ~TVLMStream() override = default;

  int32_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t Value) { FBlockSize = Value; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  TVLMNoCancelProgressEvent OnProgress;

  // Copies the whole content of this stream to Stream at Stream's position,
  // BlockSize bytes at a time. Both positions are kept.
  void SaveToStream(plat::os::TStream& Stream);
  // LoadFromStreamWithPosition(Stream, 0, Stream's size).
  void LoadFromStream(plat::os::TStream& Stream);
  // Empties this stream and fills it with StreamSize bytes of Stream from
  // FromPosition on. Both positions are kept.
  void LoadFromStreamWithPosition(plat::os::TStream& Stream, int64_t FromPosition, int64_t StreamSize);
  // Through a TVLMFileStream opened read-only, deny-write.
  void LoadFromFile(const std::string& FileName);
  // Through a TVLMFileStream in create mode.
  void SaveToFile(const std::string& FileName);

  // The stream's own lock; the engine's own layers never take it.
  virtual void Lock() { FCSect.lock(); }
  virtual void Unlock() { FCSect.unlock(); }

protected:
  void DoProgress(double PercentDone) {
    if (OnProgress) OnProgress(this, PercentDone);
  }

private:
  std::recursive_mutex FCSect;
  int32_t FBlockSize = VLMDefaultStreamBlockSize;
  bool FModified = false;
};

// One buffer of the engine memory manager; sizes and positions are 32-bit.
class TVLMMemoryStream : public TVLMStream {
public:
  // With Buffer (a block of the engine memory manager) the stream takes it
  // over, its size being the block's size. Without, DefaultAllocatedSize > 0
  // preallocates that capacity at size 0.
  explicit TVLMMemoryStream(void* Buffer = nullptr, int32_t DefaultAllocatedSize = 0);
  ~TVLMMemoryStream() override;

  uint8_t* Buffer() const { return FBuffer; }
  int32_t AllocatedBufferSize() const { return FAllocatedBufferSize; }
  // Hands the content over as a block of the engine memory manager of
  // exactly Size() bytes, owned by the caller, and leaves the stream empty;
  // nullptr for an empty stream. When the block cannot be cut to size the
  // stream keeps its content and the error passes on.
  uint8_t* ReleaseBuffer();

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t GetSize() override { return FBufferSize; }

private:
  uint8_t* FBuffer = nullptr;
  int32_t FBufferSize = 0;
  int32_t FAllocatedBufferSize = 0;
  // May lie beyond the size, or outside what 32 bits hold, after a seek;
  // reads and writes there transfer nothing.
  int64_t FPosition = 0;
};

class TVLMFileStream : public TVLMStream {
public:
  // Mode VLMCreateFileMode (0xFF00) creates the file anew, read/write and
  // unshared, deleted when the stream is freed if IsTemporary; raises 10104.
  // Any other Mode opens an existing file with that open-mode word; raises
  // 10105.
  TVLMFileStream(const std::string& FileName, uint16_t Mode, bool IsTemporary = false);
  ~TVLMFileStream() override = default;

  int Handle() const { return FFile.Handle(); }
  const std::string& FileName() const { return FFileName; }
  uint16_t Mode() const { return FMode; }
  bool IsTemporary() const { return FIsTemporary; }

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  // Returns -1 when the system refuses the move (the position stays).
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Raises plat::os::EOSError when the system refuses.
  void SetSize(int64_t NewSize) override;
  int64_t GetSize() override;

private:
  plat::os::TFile FFile;
  std::string FFileName;
  uint16_t FMode;
  bool FIsTemporary;
};

// Memory up to MemoryLimit bytes; the write that would grow it past the limit
// moves the data, once and for good, into a temporary file.
class TVLMTemporaryStream : public TVLMStream {
public:
  explicit TVLMTemporaryStream(bool DisableTempFiles = false);
  ~TVLMTemporaryStream() override = default;

  int32_t MemoryLimit() const { return FMemoryLimit; }
  void SetMemoryLimit(int32_t Value) { FMemoryLimit = Value; }
  TVLMMemoryStream* MemoryStream() const { return FMemoryStream.get(); }
  TVLMFileStream* FileStream() const { return FFileStream.get(); }
  const std::string& FileName() const { return FFileName; }
  bool InMemory() const { return FInMemory; }
  bool DisableTempFiles() const { return FDisableTempFiles; }

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Never moves the data to a file, however large.
  void SetSize(int64_t NewSize) override;
  int64_t GetSize() override;

private:
  TVLMStream& Inner() const;
  void MoveToFile();

  int32_t FMemoryLimit = VLMDefaultTemporaryStreamMemoryLimit;
  std::unique_ptr<TVLMMemoryStream> FMemoryStream;
  std::unique_ptr<TVLMFileStream> FFileStream;
  std::string FFileName;
  bool FInMemory = true;
  bool FDisableTempFiles;
};

// Write / read exactly Count bytes, or raise EVLMException(Native) with the
// position before, the size after, Count and the bytes moved.
void WriteStreamChecked(const void* Buffer, int32_t Count, plat::os::TStream& Stream, int32_t Native);
void ReadStreamChecked(void* Buffer, int32_t Count, plat::os::TStream& Stream, int32_t Native);
// Sets the position, or raises EVLMException(Native) when the stream is not
// there afterwards.
void SeekStreamChecked(plat::os::TStream& Stream, int32_t Native, int64_t Position);

// Creates a new empty file "VLM<hex>.tmp" in the system's temporary folder
// and returns its full name.
std::string MakeTempFileName();

}  // namespace vlm
