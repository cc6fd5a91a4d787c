/*
 * Presents a value held in another stream as a seekable stream of plain bytes, stored either as it
 * is or as a chain of separately compressed blocks. Each block is a header followed by its packed
 * data, and the headers are kept in memory with their stream positions. A plain position is turned
 * into a block by dividing by the block size, so every block but the last must be full. Reads
 * unpack whole blocks and check them; compressed writes only extend the end, filling up a partial
 * last block before adding new ones. Sizes, block count and compression rate are brought up to
 * date after each change.
 */
#include "engine/foundation/VLMCompressedBLOBStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"

namespace vlm {
namespace {

const char* const kSeekError = "Cannot set stream position to %d. Position = %d, Size = %d";
const char* const kTooSmall = "Stream size = %d too small. Should be at least = %d";
const char* const kReadError = "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
const char* const kWriteError =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
const char* const kInvalidSize = "Invalid stream size = %d. Should be = %d";

// A std::malloc block freed at the end of its scope.
struct THeapBlock {
  // Assigning nullptr to P hands the block over to someone else, as DecompressBlock does on
  // success. Copying is disabled because two owners would free the same pointer twice.
  void* P = nullptr;
  explicit THeapBlock(void* p = nullptr) : P(p) {}
  THeapBlock(const THeapBlock&) = delete;
  THeapBlock& operator=(const THeapBlock&) = delete;
  ~THeapBlock() { std::free(P); }
};

// A block of the engine memory manager freed at the end of its scope.
struct TEngineBlock {
  // Stays null for a size of zero or less. Memory from here must go back to the engine manager, so
  // it cannot be mixed with THeapBlock, which uses std::free.
  uint8_t* P = nullptr;
  explicit TEngineBlock(int64_t Size) {
    if (Size > 0) P = static_cast<uint8_t*>(GlobalMemoryManager().GetMem(Size));
  }
  TEngineBlock(const TEngineBlock&) = delete;
  TEngineBlock& operator=(const TEngineBlock&) = delete;
  ~TEngineBlock() {
    if (P) GlobalMemoryManager().FreeMem(P);
  }
};

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
  // which limit was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

}  // namespace

// Higher modes get larger blocks: mode 0 uses 102400 bytes, modes 1-3 use 524288, 4-6 use 1048576
// and all above 1572864.
int32_t DefaultBLOBBlockSize(uint8_t CompressionMode) {
  if (CompressionMode == 0) return 102400;
  if (CompressionMode <= 3) return 524288;
  if (CompressionMode <= 6) return 1048576;
  return 1572864;
}

// --- TVLMCompressedStreamBlockHeadersArray -----------------------------------

void TVLMCompressedStreamBlockHeadersArray::SetSize(int64_t NewSize) {
  if (NewSize <= 0) {
    Items.clear();
    Items.shrink_to_fit();
    Positions.clear();
    Positions.shrink_to_fit();
    ItemCount = AllocItemCount = 0;
    return;
  }
  if (NewSize > AllocItemCount) {
    // The growth step doubles up to MaxAllocBy, so appending one item at a time seldom
    // reallocates. With 100 entries allocated and a step that has just become 40, asking for 101
    // allocates 140.
    AllocBy = std::min(AllocBy * 2, MaxAllocBy);
    AllocItemCount = AllocItemCount + AllocBy > NewSize ? AllocItemCount + AllocBy : NewSize;
    Items.resize(static_cast<size_t>(AllocItemCount));
    Positions.resize(static_cast<size_t>(AllocItemCount));
  } else if (NewSize < ItemCount && AllocItemCount - NewSize > DeAllocBy) {
    DeAllocBy = std::min(DeAllocBy * 2, MaxAllocBy);
    AllocItemCount = NewSize;
    Items.resize(static_cast<size_t>(NewSize));
    Items.shrink_to_fit();
    Positions.resize(static_cast<size_t>(NewSize));
    Positions.shrink_to_fit();
  }
  ItemCount = NewSize;
}

void TVLMCompressedStreamBlockHeadersArray::AppendItem(const TVLMCompressedStreamBlockHeader& Value, int64_t Pos) {
  SetSize(ItemCount + 1);
  Items[static_cast<size_t>(ItemCount - 1)] = Value;
  Positions[static_cast<size_t>(ItemCount - 1)] = Pos;
}

// Finds the last item that starts at or before Pos, which needs Positions in ascending order. With
// positions 0, 100 and 250, both 100 and 249 give item 1. An empty list and a Pos before the first
// item both give 0, so the caller has to tell them apart.
int32_t TVLMCompressedStreamBlockHeadersArray::FindPosition(int64_t Pos) const {
  if (ItemCount <= 0 || Pos < Positions[0]) return 0;
  // The search ends at ItemCount, since the spare entries behind it do not hold valid positions.
  auto end = Positions.begin() + ItemCount;
  return static_cast<int32_t>(std::upper_bound(Positions.begin(), end, Pos) - Positions.begin() - 1);
}

// --- TVLMCompressedBLOBStream ------------------------------------------------

TVLMCompressedBLOBStream::TVLMCompressedBLOBStream(plat::os::TStream* Stream, const TVLMBLOBDescriptor& BLOBDescriptor,
                                                   bool ToCreate, bool ToRepair)
    : FRepair(ToRepair),
      FCompressionMode(BLOBDescriptor.CompressionMode),
      FCompressionAlgorithm(BLOBDescriptor.CompressionAlgorithm),
      FCompressedStream(Stream),
      FBLOBDescriptor(BLOBDescriptor) {
  SeekStreamChecked(*Stream, 10103, BLOBDescriptor.StartPosition);
  SetBlockSize(BLOBDescriptor.BlockSize);
  FStartPosition = BLOBDescriptor.StartPosition;
  if (Compressed()) {
    if (ToCreate) {
      // A new value may leave the block size open; the size chosen here is put into the
      // descriptor, because reading the value back depends on the same one.
      if (BlockSize() <= 0) SetBlockSize(DefaultBLOBBlockSize(FCompressionMode));
      FBLOBDescriptor.BlockSize = BlockSize();
      FBLOBDescriptor.NumBlocks = 0;
    } else if (BlockSize() <= 0) {
      // Every position maps to a block through the block size.
      throw EVLMException(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                          {static_cast<int>(FCompressionAlgorithm), 0, BlockSize()});
    }
    // For a new value NumBlocks is 0, so this reads no headers and just resets the sizes and the
    // list.
    LoadHeaders();
    FCurrentHeader = 0;
    FPosition = 0;
  } else {
    const int64_t position = Stream->Position();
    if (position != FStartPosition) throw EVLMException(10079, kSeekError, {FStartPosition, position, Stream->Size()});
    if (ToCreate) {
      FUncompressedSize = FCompressedSize = 0;
      FBLOBDescriptor.UncompressedSize = 0;
    } else {
      FUncompressedSize = FCompressedSize = BLOBDescriptor.UncompressedSize;
      const int64_t size = Stream->Size();
      // Repair mode accepts a stream shorter than the descriptor claims, but a negative size is
      // refused in either mode. Subtracting the position, rather than adding the claimed size to
      // it, keeps a huge size from overflowing the test.
      if (FUncompressedSize < 0 || (!FRepair && size - position < FUncompressedSize))
        throw EVLMException(10081, kTooSmall, {size, SaturatingAdd(position, FUncompressedSize)});
    }
  }
  UpdateSizes();
}

// Walks the chain from the start position, reading headers and skipping over the packed data. The
// plain size of the value is the sum found here, not the figure in the descriptor.
void TVLMCompressedBLOBStream::LoadHeaders() {
  FUncompressedSize = FCompressedSize = 0;
  plat::os::TStream& stream = *FCompressedStream;
  const int64_t start = stream.Position();
  if (start != FStartPosition) throw EVLMException(10080, kSeekError, {FStartPosition, start, stream.Size()});
  FHeaders.SetSize(0);
  for (int64_t i = 0; i < FBLOBDescriptor.NumBlocks; i++) {
    const int64_t p = stream.Position();
    const int64_t size = stream.Size();
    if (size - p < VLMBlockHeaderSize) {
      // Repair keeps the blocks found so far when the stream ends before the next header. The
      // other header checks below still throw in repair mode.
      if (FRepair) {
        FBLOBDescriptor.NumBlocks = i;
        FHeaders.SetSize(i);
        break;
      }
      throw EVLMException(10082, kTooSmall, {size, p + VLMBlockHeaderSize});
    }
    TVLMCompressedStreamBlockHeader h;
    stream.ReadBuffer(&h, VLMBlockHeaderSize);
    // A block holds 1 to BlockSize plain bytes; other sizes would make the
    // value's length a fiction.
    if (h.UncompressedSize <= 0 || h.UncompressedSize > BlockSize()) ThrowBadBlockSize(h.UncompressedSize);
    FUncompressedSize += h.UncompressedSize;
    FCompressedSize += h.CompressedSize;
    FHeaders.AppendItem(h, p);
    // A header must lead forward past itself, or the chain never ends.
    const int64_t next = static_cast<int64_t>(static_cast<uint64_t>(p) + static_cast<uint64_t>(h.OffsetToNextHeader));
    if (h.OffsetToNextHeader < VLMBlockHeaderSize || next < p)
      throw EVLMException(10083, kSeekError, {next, p + VLMBlockHeaderSize, size});
    SeekStreamChecked(stream, 10083, next);
  }
}

void TVLMCompressedBLOBStream::ThrowBadBlockSize(int32_t HeaderSize) const {
  throw EVLMException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                      {BlockSize(), HeaderSize});
}

// Returns a std::malloc block of PlainSize bytes that the caller must free. On a throw nothing is
// handed over and PlainSize stays 0.
void* TVLMCompressedBLOBStream::DecompressBlock(int64_t I, int32_t& PlainSize) {
  PlainSize = 0;
  const int64_t count = FHeaders.ItemCount;
  const int32_t headerSize = I >= 0 && I < count ? FHeaders.Items[static_cast<size_t>(I)].UncompressedSize : 0;
  // Every block but the last holds a whole block size, the last one at most
  // that: anything else cannot be placed in the value.
  const bool last = I == count - 1;
  // An index outside the list is reported with a header size of 0. The test is repeated here
  // because the headers also change after loading, through writes and truncation.
  if (I < 0 || I >= count || headerSize <= 0 || headerSize > BlockSize() || (!last && headerSize != BlockSize()))
    ThrowBadBlockSize(headerSize);
  const TVLMCompressedStreamBlockHeader h = FHeaders.Items[static_cast<size_t>(I)];
  plat::os::TStream& stream = *FCompressedStream;
  const int64_t at = FHeaders.Positions[static_cast<size_t>(I)] + VLMBlockHeaderSize;
  const int64_t size = stream.Size();
  // Never take a buffer larger than what the stream can still deliver.
  if (h.CompressedSize < 0 || h.CompressedSize > size - at) {
    const int64_t available = std::clamp<int64_t>(size - at, 0, std::max(h.CompressedSize, 0));
    throw EVLMException(10086, kReadError, {at, size, h.CompressedSize, available});
  }
  TEngineBlock packed(h.CompressedSize);
  if (h.CompressedSize > 0) {
    if (stream.Seek(at, soBeginning) != at) throw EVLMException(10086, kReadError, {at, size, h.CompressedSize, 0});
    ReadStreamChecked(packed.P, h.CompressedSize, stream, 10086);
  }
  int32_t plainSize = h.UncompressedSize;
  void* plain = nullptr;
  if (!DecompressBuffer(FCompressionAlgorithm, packed.P, h.CompressedSize, plainSize, plain, h.UncompressedSize)) {
    std::free(plain);
    throw EVLMException(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                        {static_cast<int>(FCompressionAlgorithm), h.CompressedSize, plainSize});
  }
  // From here on the guard frees the plain bytes if the size or checksum test throws.
  THeapBlock guard(plain);
  // The length must be confirmed before the checksum runs over plainSize bytes; the checksum
  // covers the plain data, so it can only be tested after unpacking.
  if (plainSize != h.UncompressedSize)
    throw EVLMException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                        {plainSize, h.UncompressedSize});
  const uint32_t crc = UpdateCrc32(0, plain, plainSize);
  if (crc != h.Crc32)
    throw EVLMException(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                        {int64_t{crc}, int64_t{h.Crc32}});
  guard.P = nullptr;
  PlainSize = plainSize;
  return plain;
}

void* TVLMCompressedBLOBStream::CompressBlock(int64_t I, const void* Plain, int32_t Size) {
  TVLMCompressedStreamBlockHeader& h = FHeaders.Items[static_cast<size_t>(I)];
  h.UncompressedSize = Size;
  h.Crc32 = UpdateCrc32(0, Plain, Size);
  void* packed = nullptr;
  int32_t packedSize = 0;
  if (!CompressBuffer(FCompressionAlgorithm, FCompressionMode, Plain, Size, packed, packedSize)) {
    std::free(packed);
    throw EVLMException(10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                        {static_cast<int>(FCompressionAlgorithm), static_cast<int>(FCompressionMode), Size, packedSize});
  }
  h.CompressedSize = packedSize;
  // Counts from the start of this header, so the next block follows directly after the packed
  // data.
  h.OffsetToNextHeader = int64_t{packedSize} + VLMBlockHeaderSize;
  return packed;
}

// Positions[I] must be set beforehand. Packing comes before the seek, so a compression failure
// leaves the stream as it was. The packed size can change, so only the last block or a new one may
// be written this way; a larger result would run into the block behind it.
void TVLMCompressedBLOBStream::WriteBlock(int64_t I, const void* Plain, int32_t Size) {
  THeapBlock packed(CompressBlock(I, Plain, Size));
  const TVLMCompressedStreamBlockHeader& h = FHeaders.Items[static_cast<size_t>(I)];
  SeekStreamChecked(*FCompressedStream, 10099, FHeaders.Positions[static_cast<size_t>(I)]);
  WriteStreamChecked(&h, VLMBlockHeaderSize, *FCompressedStream, 10100);
  WriteStreamChecked(packed.P, h.CompressedSize, *FCompressedStream, 10101);
}

// Adds up the packed sizes again instead of adjusting a running total, so it is correct after
// rewriting, appending and truncating alike. Block headers are not counted in the total.
void TVLMCompressedBLOBStream::UpdateSizes() {
  if (Compressed()) {
    FCompressedSize = 0;
    for (int64_t i = 0; i < FHeaders.ItemCount; i++) FCompressedSize += FHeaders.Items[static_cast<size_t>(i)].CompressedSize;
    FBLOBDescriptor.NumBlocks = FHeaders.ItemCount;
  } else {
    FCompressedSize = FUncompressedSize;
  }
  FBLOBDescriptor.UncompressedSize = FUncompressedSize;
  // The rate is the percentage saved: 1000 plain bytes packed into 250 give 75. It turns negative
  // when packing makes the data larger, and an empty value gives 0 instead of dividing by zero.
  FCompressionRate = Compressed() && FUncompressedSize > 0
                         ? (1.0 - static_cast<double>(FCompressedSize) / static_cast<double>(FUncompressedSize)) * 100.0
                         : 0.0;
}

double TVLMCompressedBLOBStream::CompressionRate() {
  UpdateSizes();
  return FCompressionRate;
}

// Unpacks each block it touches on every call, since nothing is cached, so many small reads repeat
// the work. With a block size of 1000, reading 1000 bytes from position 2500 takes 500 from block
// 2 at offset 500 and 500 from the start of block 3.
int32_t TVLMCompressedBLOBStream::Read(void* Buffer, int32_t Count) {
  if (!Compressed()) {
    const int32_t read = FCompressedStream->Read(Buffer, Count);
    FPosition = FCompressedStream->Position() - FStartPosition;
    return read;
  }
  if (Count <= 0 || FPosition < 0 || FPosition >= FUncompressedSize) return 0;
  uint8_t* out = static_cast<uint8_t*>(Buffer);
  int32_t copied = 0;
  FCurrentHeader = FPosition / BlockSize();
  while (FPosition < FUncompressedSize && copied < Count) {
    int32_t plainSize = 0;
    THeapBlock plain(DecompressBlock(FCurrentHeader, plainSize));
    const int64_t offset = FPosition % BlockSize();
    // The smallest of three limits: what is left in the block, in the request and in the value.
    const int64_t n = std::min({int64_t{BlockSize()} - offset, int64_t{Count} - copied, FUncompressedSize - FPosition});
    // An n of zero would loop forever, and a range past plainSize would copy from beyond the
    // unpacked buffer.
    if (n <= 0 || offset + n > plainSize) throw EVLMException(10090, "Cannot read from stream. ReadSize = %d", {n});
    std::memcpy(out + copied, static_cast<uint8_t*>(plain.P) + offset, static_cast<size_t>(n));
    copied += static_cast<int32_t>(n);
    if (copied < Count) FCurrentHeader++;
    // Advances with each block copied, so after a throw the position stands behind the last block
    // delivered.
    FPosition += n;
  }
  return copied;
}

// Adds Count bytes as new blocks after the last one. The last block must already be full and the
// position at the end of the value; Write sees to both before calling.
void TVLMCompressedBLOBStream::AppendBlocks(const uint8_t* Buffer, int32_t Count) {
  const int64_t blocks = FHeaders.ItemCount;
  int64_t append = FStartPosition;
  if (blocks > 0) {
    const size_t last = static_cast<size_t>(blocks - 1);
    append = FHeaders.Positions[last] + FHeaders.Items[last].OffsetToNextHeader;
  }
  // Rounds up to whole blocks: 2500 bytes with a block size of 1000 need 3. The 64-bit sum keeps a
  // large Count from overflowing.
  FHeaders.SetSize(blocks + (int64_t{Count} + BlockSize() - 1) / BlockSize());
  FCurrentHeader = blocks;
  const int64_t before = FCompressedStream->Position();
  FCompressedStream->Seek(append, soBeginning);
  if (FCompressedStream->Position() != append)
    throw EVLMException(10102, kSeekError, {append, before, FCompressedStream->Size()});
  int32_t done = 0;
  try {
    while (done < Count) {
      const int32_t n = std::min(Count - done, BlockSize());
      // Recorded before WriteBlock, which seeks to this position. The previous write ended exactly
      // there, so the blocks lie back to back.
      FHeaders.Positions[static_cast<size_t>(FCurrentHeader)] = FCompressedStream->Position();
      WriteBlock(FCurrentHeader, Buffer + done, n);
      done += n;
      FUncompressedSize += n;
      FPosition += n;
      FCurrentHeader++;
    }
  } catch (...) {
    // Keep only the blocks that reached the stream.
    FHeaders.SetSize(FCurrentHeader);
    UpdateSizes();
    throw;
  }
}

int32_t TVLMCompressedBLOBStream::Write(const void* Buffer, int32_t Count) {
  if (!Compressed()) {
    const int32_t written = FCompressedStream->Write(Buffer, Count);
    FUncompressedSize = FCompressedStream->Size() - FStartPosition;
    FPosition = FCompressedStream->Position() - FStartPosition;
    UpdateSizes();
    return written;
  }
  // A compressed value cannot be overwritten in the middle: a write before its end stores nothing
  // and returns 0.
  if (Count <= 0 || FPosition < FUncompressedSize) return 0;
  if (FPosition > FUncompressedSize) {
    // Zeros up to the position first.
    const int64_t target = FPosition;
    FPosition = 0;
    // SetSize calls Write again to add the zeros, but with the position exactly at the end, so
    // this branch is not entered a second time.
    SetSize(target);
    Seek(target, soBeginning);
    if (FPosition != target) throw EVLMException(10091, kSeekError, {target, FPosition, FUncompressedSize});
    if (FUncompressedSize != target) throw EVLMException(10092, kInvalidSize, {FUncompressedSize, target});
  }
  const uint8_t* in = static_cast<const uint8_t*>(Buffer);
  int32_t done = 0;
  FCurrentHeader = FHeaders.ItemCount > 0 ? FHeaders.ItemCount - 1 : 0;
  // The position equals the size here, and all earlier blocks are full, so a remainder means the
  // last block is partial. With 2500 bytes stored, a block size of 1000 and a Count of 800, 500
  // bytes fill block 2 and 300 go to AppendBlocks.
  const int64_t offset = FPosition % BlockSize();
  if (offset > 0) {
    // The last block is partial: fill it up and write it again in place.
    int32_t plainSize = 0;
    THeapBlock plain(DecompressBlock(FCurrentHeader, plainSize));
    TEngineBlock block(BlockSize());
    std::memcpy(block.P, plain.P, static_cast<size_t>(offset));
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, BlockSize() - offset));
    std::memcpy(block.P + offset, in, static_cast<size_t>(n));
    WriteBlock(FCurrentHeader, block.P, static_cast<int32_t>(offset + n));
    done = n;
    FUncompressedSize += n;
    FPosition += n;
    FCurrentHeader++;
  }
  if (done < Count) AppendBlocks(in + done, Count - done);
  UpdateSizes();
  // A compressed write either stores everything or throws, so there is no partial count to return.
  return Count;
}

// Expects NewSize below the current size. With a block size of 1000, cutting to 2500 gives k = 2
// and r = 500: blocks 0 and 1 stay, and block 2 is packed again from its first 500 bytes. With r =
// 0 only the header list shrinks.
void TVLMCompressedBLOBStream::Truncate(int64_t NewSize) {
  const int64_t k = NewSize / BlockSize();
  const int32_t r = static_cast<int32_t>(NewSize % BlockSize());
  THeapBlock packed;
  if (r > 0) {
    int32_t plainSize = 0;
    // Must run while the header list still has its old length, because DecompressBlock uses the
    // count to decide whether a short block is allowed. It also has to come before the stream is
    // cut, which removes the packed data.
    THeapBlock plain(DecompressBlock(k, plainSize));
    packed.P = CompressBlock(k, plain.P, r);
  }
  FHeaders.SetSize(k + (r > 0 ? 1 : 0));
  FBLOBDescriptor.NumBlocks = FHeaders.ItemCount;
  if (r > 0) {
    plat::os::TStream& stream = *FCompressedStream;
    const int64_t at = FHeaders.Positions[static_cast<size_t>(k)];
    // Cuts the stream at the start of the shortened block, so neither its old data nor the blocks
    // behind it remain when the new version is written.
    stream.SetSize(at);
    if (stream.Size() != at) throw EVLMException(10093, kInvalidSize, {stream.Size(), at});
    const int64_t before = stream.Position();
    stream.Seek(at, soBeginning);
    if (stream.Position() != at) throw EVLMException(10094, kSeekError, {at, before, stream.Size()});
    const TVLMCompressedStreamBlockHeader& h = FHeaders.Items[static_cast<size_t>(k)];
    if (stream.Write(&h, VLMBlockHeaderSize) != VLMBlockHeaderSize) throw EVLMException(10095, "Error writing to stream");
    if (stream.Write(packed.P, h.CompressedSize) != h.CompressedSize) throw EVLMException(10096, "Error writing to stream");
  }
}

void TVLMCompressedBLOBStream::SetSize(int64_t NewSize) {
  NewSize = std::max<int64_t>(NewSize, 0);
  if (!Compressed()) {
    FCompressedStream->SetSize(FStartPosition + NewSize);
  } else if (NewSize > FUncompressedSize) {
    // Growing appends zeros through Write, which accepts data only at the end; the position is
    // therefore left at the new end.
    Seek(0, soEnd);
    // One buffer of at most a block is reused for every pass, however large the extension is.
    TEngineBlock zeros(std::min<int64_t>(BlockSize(), NewSize - FUncompressedSize));
    std::memset(zeros.P, 0, static_cast<size_t>(std::min<int64_t>(BlockSize(), NewSize - FUncompressedSize)));
    while (FUncompressedSize < NewSize) {
      const int64_t extension = NewSize - FUncompressedSize;
      if (extension <= 0)
        throw EVLMException(10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                            {NewSize, FUncompressedSize, extension});
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(extension, BlockSize()));
      const int64_t before = FPosition;
      // Write raises FUncompressedSize itself, and that is what ends the loop.
      const int32_t written = Write(zeros.P, n);
      if (written != n) throw EVLMException(10097, kWriteError, {before, FUncompressedSize, n, written});
    }
  } else if (NewSize < FUncompressedSize) {
    Truncate(NewSize);
  }
  FUncompressedSize = NewSize;
  UpdateSizes();
  if (FPosition > NewSize) FPosition = NewSize;
}

// Without compression the underlying stream decides where the position ends up. With compression a
// target past the end is kept as it is: Read then returns 0, and the next Write fills the gap with
// zeros. Negative targets become 0.
int64_t TVLMCompressedBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target = Offset;
  if (Origin == soCurrent) target = SaturatingAdd(FPosition, Offset);
  else if (Origin == soEnd) target = SaturatingAdd(FUncompressedSize, Offset);
  if (!Compressed()) {
    FCompressedStream->Seek(SaturatingAdd(FStartPosition, target), soBeginning);
    FPosition = FCompressedStream->Position() - FStartPosition;
    return FPosition;
  }
  if (target <= 0) {
    FPosition = 0;
    FCurrentHeader = 0;
  } else {
    FPosition = target;
    // Limited to the last existing block, because a position at or past the end may divide to an
    // index that has no header.
    FCurrentHeader = FHeaders.ItemCount > 0 ? std::min(target / BlockSize(), FHeaders.ItemCount - 1) : 0;
  }
  return FPosition;
}

}  // namespace vlm
