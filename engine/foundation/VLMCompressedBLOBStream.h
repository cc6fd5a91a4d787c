#pragma once
// A BLOB value as a stream. The storage layers hand over the stream that
// holds (or will hold) the stored bytes and the BLOB's descriptor; callers
// read and write the plain value.
//
// Compressed, the value is cut into blocks of BlockSize plain bytes, each
// compressed on its own and stored behind a 20-byte header, one right behind
// the other from StartPosition on:
//   [header 0][data 0][header 1][data 1] ...
// Reads decompress only the blocks they touch; appends recompress only the
// last block; a value is never changed in the middle (it is rewritten from
// size 0). Uncompressed (acaNone), the value is its plain bytes from
// StartPosition on and the stream is a window on the underlying one.
#include <cstdint>
#include <vector>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMStream.h"

namespace vlm {

#pragma pack(push, 1)
// Kept by the storage layer beside the BLOB's data; 32 bytes, little-endian.
struct TVLMBLOBDescriptor {
  int32_t BlockSize = 0;  // 0 in a new descriptor: the default of the mode
  int64_t NumBlocks = 0;
  int64_t UncompressedSize = 0;
  int64_t StartPosition = 0;
  TVLMCompressionAlgorithm CompressionAlgorithm = acaNone;
  uint8_t CompressionMode = 0;
  uint8_t Reserved[2] = {0, 0};
};

// In front of each compressed block; 20 bytes, little-endian.
struct TVLMCompressedStreamBlockHeader {
  int32_t CompressedSize = 0;    // bytes of data behind the header
  int32_t UncompressedSize = 0;  // BlockSize, the remainder for the last block
  uint32_t Crc32 = 0;            // UpdateCrc32 of the plain block from 0
  int64_t OffsetToNextHeader = 0;  // 20 + CompressedSize
};
#pragma pack(pop)
static_assert(sizeof(TVLMBLOBDescriptor) == 32);
static_assert(sizeof(TVLMCompressedStreamBlockHeader) == 20);

inline constexpr int32_t VLMBlockHeaderSize = sizeof(TVLMCompressedStreamBlockHeader);

// Plain bytes per block of a new BLOB whose descriptor leaves it 0.
int32_t DefaultBLOBBlockSize(uint8_t CompressionMode);

// The block chain in memory: one header per block and the position of each
// header in the underlying stream (ascending). Grows and shrinks in steps
// like the engine's other arrays.
class TVLMCompressedStreamBlockHeadersArray {
public:
  int64_t AllocBy = 10;
  int64_t DeAllocBy = 10;
  int64_t MaxAllocBy = 10000;
  int64_t AllocItemCount = 0;
  std::vector<TVLMCompressedStreamBlockHeader> Items;
  std::vector<int64_t> Positions;
  int64_t ItemCount = 0;

  void SetSize(int64_t NewSize);
  void AppendItem(const TVLMCompressedStreamBlockHeader& Value, int64_t Pos);
  // The block whose header lies at or before Pos: the largest i with
  // Positions[i] <= Pos; 0 when empty or before the first.
  int32_t FindPosition(int64_t Pos) const;
};

class TVLMCompressedBLOBStream : public TVLMStream {
public:
  // Opens the BLOB that BLOBDescriptor describes in Stream (not owned), or,
  // with ToCreate, starts a new empty one at its StartPosition. ToRepair
  // accepts a chain that the stream ends too early: the BLOB is then the
  // blocks whose headers are complete.
  TVLMCompressedBLOBStream(plat::os::TStream* Stream, const TVLMBLOBDescriptor& BLOBDescriptor, bool ToCreate,
                           bool ToRepair = false);
  ~TVLMCompressedBLOBStream() override = default;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t GetSize() override { return FUncompressedSize; }

  plat::os::TStream* CompressedStream() const { return FCompressedStream; }
  // (1 - compressed / plain) x 100; 0 when uncompressed or empty.
  double CompressionRate();
  TVLMCompressionAlgorithm CompressionAlgorithm() const { return FCompressionAlgorithm; }
  uint8_t CompressionMode() const { return FCompressionMode; }
  // The size of the whole underlying stream.
  int64_t CompressedSize() { return FCompressedStream->Size(); }
  // The current descriptor, for the storage layer to keep after writing.
  const TVLMBLOBDescriptor& BLOBDescriptor() const { return FBLOBDescriptor; }
  const TVLMCompressedStreamBlockHeadersArray& Headers() const { return FHeaders; }

private:
  bool Compressed() const { return FCompressionAlgorithm != acaNone; }
  void LoadHeaders();
  // 10088 for a block whose header gives a plain size that cannot be.
  [[noreturn]] void ThrowBadBlockSize(int32_t HeaderSize) const;
  // Block I's plain bytes in a std::malloc block (freed by the caller).
  void* DecompressBlock(int64_t I, int32_t& PlainSize);
  // Compresses Size plain bytes into header I; the compressed bytes come back
  // in a std::malloc block of Header.CompressedSize bytes.
  void* CompressBlock(int64_t I, const void* Plain, int32_t Size);
  void WriteBlock(int64_t I, const void* Plain, int32_t Size);
  void AppendBlocks(const uint8_t* Buffer, int32_t Count);
  void UpdateSizes();
  void Truncate(int64_t NewSize);

  bool FRepair;
  TVLMCompressedStreamBlockHeadersArray FHeaders;
  int64_t FUncompressedSize = 0;
  int64_t FCompressedSize = 0;
  int64_t FStartPosition = 0;
  int64_t FCurrentHeader = 0;
  int64_t FPosition = 0;
  uint8_t FCompressionMode;
  TVLMCompressionAlgorithm FCompressionAlgorithm;
  double FCompressionRate = 0;
  plat::os::TStream* FCompressedStream;
  TVLMBLOBDescriptor FBLOBDescriptor;
};

}  // namespace vlm
