/*
 * Moves bytes between memory, files and other streams, and turns short transfers into engine
 * errors. The concrete streams report a failed read or write as a smaller count; the checked
 * routines and the copy loops compare that count with the request and raise EVLMException. The
 * copy loops sit in the base class and use just the virtual primitives, so they work for each kind
 * of stream. The temporary stream builds on this: it starts as a memory stream and, once a write
 * could pass its limit, copies itself into a file and stays there.
 */
#include "engine/foundation/VLMStream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"

namespace vlm {
namespace {

constexpr const char* ReadErrorText =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
constexpr const char* WriteErrorText =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
constexpr const char* SeekErrorText = "Cannot set stream position to %d. Position = %d, Size = %d";
constexpr const char* BlockSizeErrorText = "Stream block size = 0 is not allowed";

// The largest block the memory manager can describe.
constexpr int64_t MaxMemoryBlock = INT32_MAX - VLMBlockOverhead;

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  // A sum can overflow only when both terms have the same sign, so the sign of b tells which end
  // of the range was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// to - from, held within the 64-bit range.
int64_t Distance(int64_t from, int64_t to) {
  int64_t r;
  if (__builtin_sub_overflow(to, from, &r)) return to > from ? INT64_MAX : INT64_MIN;
  return r;
}

void CheckBlockSize(int32_t blockSize, int32_t native) {
  // A negative block size is as unusable as 0.
  if (blockSize <= 0) throw EVLMException(native, BlockSizeErrorText);
}

// The copies' buffer, taken once per copy from the heap and zero-filled: one
// block, but never more than the bytes there are to copy, so that a block
// size or a length read from a damaged file cannot ask for gigabytes.
std::vector<uint8_t> CopyBuffer(int32_t blockSize, int64_t bytesToCopy) {
  // At least one byte is taken so that data() is usable even for an empty copy. The clamp needs
  // blockSize to be 1 or more, so CheckBlockSize must run first. Copying 300 bytes with a block
  // size of 4096 takes 300 bytes.
  return std::vector<uint8_t>(static_cast<size_t>(std::clamp<int64_t>(bytesToCopy, 1, blockSize)));
}

double Percent(int64_t part, int64_t whole) {
  // An empty whole counts as finished, which also avoids dividing by zero.
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) * 100.0 : 100.0;
}

}  // namespace

// --- checked routines ------------------------------------------------------

// A short transfer advances the position by the bytes moved, so the position
// before it is found only when it failed; the common path costs one call.
void WriteStreamChecked(const void* Buffer, int32_t Count, plat::os::TStream& Stream, int32_t Native) {
  const int32_t written = Stream.Write(Buffer, Count);
  if (written != Count)
    throw EVLMException(Native, WriteErrorText, {Stream.Position() - written, Stream.Size(), Count, written});
}

void ReadStreamChecked(void* Buffer, int32_t Count, plat::os::TStream& Stream, int32_t Native) {
  const int32_t read = Stream.Read(Buffer, Count);
  if (read != Count)
    throw EVLMException(Native, ReadErrorText, {Stream.Position() - read, Stream.Size(), Count, read});
}

// Success is judged by the position found afterwards, not by what Seek returns. It doesn't prove
// that the position lies inside the data: a memory stream accepts offsets beyond its end.
void SeekStreamChecked(plat::os::TStream& Stream, int32_t Native, int64_t Position) {
  const int64_t before = Stream.Position();
  Stream.Seek(Position, soBeginning);
  if (Stream.Position() != Position) throw EVLMException(Native, SeekErrorText, {Position, before, Stream.Size()});
}

std::string MakeTempFileName() { return plat::os::CreateTempFile(plat::os::GetTempPath(), VLMTempFilePrefix); }

// --- TVLMStream --------------------------------------------------------------

void TVLMStream::SaveToStream(plat::os::TStream& Stream) {
  CheckBlockSize(FBlockSize, 10418);
  const int64_t ownPosition = Position();
  const int64_t otherPosition = Stream.Position();
  SetPosition(0);
  DoProgress(0.0);
  const int64_t size = GetSize();
  std::vector<uint8_t> buffer = CopyBuffer(FBlockSize, size);
  int64_t copied = 0;
  while (copied < size) {
    // With a block size of 4096, 10000 bytes go out as 4096, 4096 and 1808.
    const int32_t chunk = FBlockSize < size - copied ? FBlockSize : static_cast<int32_t>(size - copied);
    // Noted before the read because the error text reports where the failed block began.
    const int64_t readAt = Position();
    const int32_t read = Read(buffer.data(), chunk);
    if (read != chunk) throw EVLMException(10146, ReadErrorText, {readAt, GetSize(), chunk, read});
    const int64_t writeAt = Stream.Position();
    const int32_t written = Stream.Write(buffer.data(), chunk);
    if (written != chunk) throw EVLMException(10147, WriteErrorText, {writeAt, Stream.Size(), chunk, written});
    copied += chunk;
    DoProgress(Percent(copied, size));
  }
  SetPosition(ownPosition);
  Stream.SetPosition(otherPosition);
  DoProgress(100.0);
}

void TVLMStream::LoadFromStream(plat::os::TStream& Stream) { LoadFromStreamWithPosition(Stream, 0, Stream.Size()); }

// Replaces the whole content with the bytes from FromPosition up to FromPosition + StreamSize. The
// old content is dropped before the first read, so a failed load doesn't bring it back.
void TVLMStream::LoadFromStreamWithPosition(plat::os::TStream& Stream, int64_t FromPosition, int64_t StreamSize) {
  CheckBlockSize(FBlockSize, 10419);
  const int64_t ownPosition = Position();
  const int64_t otherPosition = Stream.Position();
  Stream.Seek(FromPosition, soBeginning);
  SetSize(0);
  SetPosition(0);
  DoProgress(0.0);
  // Saturating, so that a huge StreamSize gives a far end instead of a negative one that would
  // skip the loop and look like success.
  const int64_t end = SaturatingAdd(FromPosition, StreamSize);
  const int64_t sourceSize = Stream.Size();
  int64_t at = Stream.Position();
  // A source that could not be moved to FromPosition would hand out the
  // wrong bytes: that is a read that failed before it began.
  if (at != FromPosition && FromPosition < end)
    throw EVLMException(10148, ReadErrorText,
                        {at, sourceSize, static_cast<int32_t>(std::min<int64_t>(FBlockSize, Distance(FromPosition, end))), 0});
  // Nothing can be read before the start of a stream.
  const int64_t available = at < 0 ? 0 : Distance(at, sourceSize);
  // The buffer follows the smaller of what is asked for and what the source has. Asking for 2 GB
  // from a 500-byte source takes 500 bytes; the first read then falls short of its chunk and
  // raises 10148.
  std::vector<uint8_t> buffer = CopyBuffer(FBlockSize, std::min(Distance(at, end), available));
  const auto bufferSize = static_cast<int32_t>(buffer.size());
  while (at < end) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(FBlockSize, Distance(at, end)));
    // A chunk larger than the buffer reaches behind the source's end: the
    // read comes back short as it would with a full-size buffer.
    const int32_t read = Stream.Read(buffer.data(), std::min(chunk, bufferSize));
    if (read != chunk) throw EVLMException(10148, ReadErrorText, {at, sourceSize, chunk, read});
    const int64_t writeAt = Position();
    const int32_t written = Write(buffer.data(), chunk);
    if (written != chunk) throw EVLMException(10149, WriteErrorText, {writeAt, GetSize(), chunk, written});
    // Taken from the source again, so the loop and the next error text follow its real position.
    at = Stream.Position();
    // Measured against the whole source, not the requested range: 100 bytes from position 500 of a
    // 1000-byte source reach 60 before the closing 100.
    DoProgress(Percent(at, sourceSize));
  }
  // This is the position from before the load, not the end of the loaded data.
  SetPosition(ownPosition);
  Stream.SetPosition(otherPosition);
  DoProgress(100.0);
}

void TVLMStream::LoadFromFile(const std::string& FileName) {
  TVLMFileStream file(FileName, VLMLoadFileMode);
  LoadFromStream(file);
}

void TVLMStream::SaveToFile(const std::string& FileName) {
  // The create mode replaces an existing file of that name, so its old content is gone even if the
  // copy then fails.
  TVLMFileStream file(FileName, VLMCreateFileMode, false);
  SaveToStream(file);
}

// --- TVLMMemoryStream --------------------------------------------------------

TVLMMemoryStream::TVLMMemoryStream(void* Buffer, int32_t DefaultAllocatedSize) {
  // A given block must come from the global memory manager, since its size is asked there, and the
  // stream owns it from then on. The whole block counts as content, and DefaultAllocatedSize is
  // ignored.
  if (Buffer) {
    const auto size = static_cast<int32_t>(GlobalMemoryManager().GetMemoryBufferSize(Buffer));
    FBuffer = static_cast<uint8_t*>(Buffer);
    FBufferSize = FAllocatedBufferSize = size;
  } else if (DefaultAllocatedSize > 0) {
    FBuffer = GlobalMemoryManager().GetMemAs<uint8_t>(DefaultAllocatedSize);
    // Only capacity is reserved; the content size isn't touched, so reads find nothing until
    // something is written.
    FAllocatedBufferSize = DefaultAllocatedSize;
  }
}

TVLMMemoryStream::~TVLMMemoryStream() {
  try {
    SetSize(0);
  } catch (const plat::os::Exception&) {
    // The block is freed even when its guard reports an overrun; a
    // destructor has no one to tell.
  }
}

// Keeps the content size apart from the allocated size. Shrinking to a positive size keeps the
// block, while 0 or less frees it. The first allocation is exact and later growth doubles: a block
// of 100 bytes that must hold 101 becomes 202.
void TVLMMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize > 0) {
    if (!FBuffer) {
      FBuffer = GlobalMemoryManager().GetMemAs<uint8_t>(NewSize);
      FAllocatedBufferSize = static_cast<int32_t>(NewSize);
    } else if (NewSize > FAllocatedBufferSize) {
      // Doubling keeps a stream written in small pieces from reallocating
      // often; the manager refuses sizes beyond what a block can hold.
      const int64_t capacity = std::max(NewSize, std::min(NewSize * 2, MaxMemoryBlock));
      GlobalMemoryManager().ReallocMem(FBuffer, capacity, false);
      FAllocatedBufferSize = static_cast<int32_t>(capacity);
    }
    FBufferSize = static_cast<int32_t>(NewSize);
  } else {
    // The fields are cleared before the block is freed, so if the manager raises, the stream is
    // already empty and doesn't point at the old block.
    uint8_t* old = FBuffer;
    FBuffer = nullptr;
    FBufferSize = FAllocatedBufferSize = 0;
    if (FPosition > 0) FPosition = 0;
    GlobalMemoryManager().FreeAndNillMem(old);
  }
  if (FPosition > FBufferSize) FPosition = FBufferSize;
}

// Hands the block to the caller and leaves an empty, reusable stream. The block is first cut to
// the content size, so the size the manager knows equals the content, as the constructor expects
// when it adopts a block. An empty stream gives nullptr and keeps any reserved block.
uint8_t* TVLMMemoryStream::ReleaseBuffer() {
  if (FBufferSize <= 0) return nullptr;
  if (FAllocatedBufferSize != FBufferSize) {
    try {
      GlobalMemoryManager().ReallocMem(FBuffer, FBufferSize, false);
    } catch (...) {
      // The block may have been cut all the same: count only what is sure.
      FAllocatedBufferSize = FBufferSize;
      // The stream still owns the block here, since the fields are cleared only after the cut
      // succeeded.
      throw;
    }
    FAllocatedBufferSize = FBufferSize;
  }
  uint8_t* content = FBuffer;
  FBuffer = nullptr;
  FBufferSize = FAllocatedBufferSize = 0;
  FPosition = 0;
  return content;
}

int32_t TVLMMemoryStream::Read(void* Buffer, int32_t Count) {
  if (Count < 1 || FPosition < 0 || FPosition >= FBufferSize) return 0;
  // At position 5 of 8 bytes, a request for 10 returns 3. The cast is sound because the position
  // was just found to be below the 32-bit size.
  const int32_t n = std::min<int32_t>(Count, FBufferSize - static_cast<int32_t>(FPosition));
  std::memcpy(Buffer, FBuffer + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t TVLMMemoryStream::Write(const void* Buffer, int32_t Count) {
  // Nothing can be written before the start or past what 32 bits address.
  if (Count < 1 || FPosition < 0 || FPosition + Count > INT32_MAX) return 0;
  const int64_t end = FPosition + Count;
  // The new end lies behind FPosition, so the clamp at the end of SetSize can't move the write
  // position.
  if (end > FBufferSize) SetSize(end);
  std::memcpy(FBuffer + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

// Takes any offset without a range check; Read and Write return 0 for positions they can't serve.
// An offset from the end is added, so -10 on 100 bytes gives 90.
int64_t TVLMMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition = SaturatingAdd(FPosition, Offset); break;
    case soEnd: FPosition = SaturatingAdd(FBufferSize, Offset); break;
  }
  return FPosition;
}

// --- TVLMFileStream ------------------------------------------------------------

namespace {

plat::os::TFile OpenStreamFile(const std::string& fileName, uint16_t mode, bool isTemporary) {
  using namespace plat::os;
  if (mode == VLMCreateFileMode) {
    try {
      // Exclusive sharing keeps others out while the stream is open. The temporary flag matters on
      // this path alone; opening an existing file ignores it.
      return TFile(fileName, TFileAccess::ReadWrite, TFileShare::Exclusive, TFileCreation::CreateAlways, isTemporary);
    } catch (const EOSError&) {
      throw EVLMException(10104, "Cannot create file. FileName = %s", {fileName});
    }
  }
  const auto fail = [&] { return EVLMException(10105, "Cannot open file. FileName = %s, Mode = %d", {fileName, static_cast<int>(mode)}); };
  TFileAccess access;
  TFileShare share;
  // A mode that can't be decoded fails before the file is touched, with the same error as a failed
  // open.
  if (!DecodeOpenMode(mode, access, share)) throw fail();
  try {
    return TFile(fileName, access, share, TFileCreation::OpenExisting);
  } catch (const EOSError&) {
    throw fail();
  }
}

}  // namespace

TVLMFileStream::TVLMFileStream(const std::string& FileName, uint16_t Mode, bool IsTemporary)
    : FFile(OpenStreamFile(FileName, Mode, IsTemporary)), FFileName(FileName), FMode(Mode), FIsTemporary(IsTemporary) {
  SetBlockSize(VLMDefaultFileStreamBlockSize);
}

int32_t TVLMFileStream::Read(void* Buffer, int32_t Count) {
  if (Count < 1) return 0;
  try {
    return static_cast<int32_t>(FFile.Read(Buffer, Count));
  } catch (const plat::os::EOSError&) {
    // A system error becomes a count of 0, so the callers that compare counts raise their own
    // error number with position and size.
    return 0;
  }
}

int32_t TVLMFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count < 1) return 0;
  try {
    return static_cast<int32_t>(FFile.Write(Buffer, Count));
  } catch (const plat::os::EOSError&) {
    return 0;
  }
}

int64_t TVLMFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  try {
    return FFile.Seek(Offset, Origin);
  } catch (const plat::os::EOSError&) {
    return -1;
  }
}

// System errors pass through here, unlike in Read, Write, Seek and GetSize. The position is
// restored but held at the new end: position 500 after a cut to 200 becomes 200.
void TVLMFileStream::SetSize(int64_t NewSize) {
  const int64_t position = FFile.Position();
  FFile.SetSize(NewSize);
  FFile.Seek(std::min(position, NewSize), soBeginning);
}

int64_t TVLMFileStream::GetSize() {
  try {
    return FFile.Size();
  } catch (const plat::os::EOSError&) {
    return -1;
  }
}

// --- TVLMTemporaryStream -------------------------------------------------------

TVLMTemporaryStream::TVLMTemporaryStream(bool DisableTempFiles)
    : FMemoryStream(std::make_unique<TVLMMemoryStream>()), FDisableTempFiles(DisableTempFiles) {
  SetBlockSize(VLMDefaultTemporaryStreamBlockSize);
}

// FInMemory tells which of the two streams exists; MoveToFile switches both the pointers and the
// flag.
TVLMStream& TVLMTemporaryStream::Inner() const {
  if (FInMemory) return *FMemoryStream;
  return *FFileStream;
}

int32_t TVLMTemporaryStream::Read(void* Buffer, int32_t Count) { return Inner().Read(Buffer, Count); }
int64_t TVLMTemporaryStream::Seek(int64_t Offset, TSeekOrigin Origin) { return Inner().Seek(Offset, Origin); }
// Growing this way doesn't check the memory limit; the next Write does.
void TVLMTemporaryStream::SetSize(int64_t NewSize) { Inner().SetSize(NewSize); }
int64_t TVLMTemporaryStream::GetSize() { return Inner().GetSize(); }

int32_t TVLMTemporaryStream::Write(const void* Buffer, int32_t Count) {
  if (FInMemory && !FDisableTempFiles && Count > 0) {
    // Past the limit by growing at the end, or by a write far behind the end.
    const int64_t grown = std::max<int64_t>(FMemoryStream->GetSize(), FMemoryStream->Position()) + Count;
    if (grown > FMemoryLimit) MoveToFile();
  }
  return Inner().Write(Buffer, Count);
}

// Members change only after the file is completely filled, so an exception on the way leaves the
// memory stream in use with its content.
void TVLMTemporaryStream::MoveToFile() {
  std::string name;
  try {
    name = MakeTempFileName();
  } catch (const plat::os::EOSError&) {
    throw EVLMException(10104, "Cannot create file. FileName = %s",
                        {plat::os::GetTempPath() + VLMTempFilePrefix});
  }
  std::unique_ptr<TVLMFileStream> file;
  try {
    file = std::make_unique<TVLMFileStream>(name, VLMCreateFileMode, true);
  } catch (...) {
    try {
      plat::os::DeleteFile(name);
    } catch (const plat::os::EOSError&) {
      // Already gone.
    }
    throw;
  }
  file->LoadFromStream(*FMemoryStream);
  // LoadFromStream put the memory stream's position back, so it can be read here. The file needs
  // it set explicitly, or the pending write would land in the wrong place.
  file->SetPosition(FMemoryStream->Position());
  FFileName = std::move(name);
  FFileStream = std::move(file);
  FMemoryStream.reset();
  FInMemory = false;
}

}  // namespace vlm
