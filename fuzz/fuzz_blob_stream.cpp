// The compressed BLOB stream over arbitrary stored bytes. Input layout:
//   [0] algorithm (mod 4), [1] mode (mod 10), [2..3] block size - 1,
//   [4] block count, [5] start position (mod 16), [6] bit 0: repair,
//   [7..] the underlying stream's bytes.
// Opening, reading everything in pieces, seeking around, then cutting and
// appending must either work or raise the engine's errors.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/foundation/VLMCompressedBLOBStream.h"
#include "platform/os/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 7) return 0;
  vlm::TVLMBLOBDescriptor d;
  d.CompressionAlgorithm = static_cast<vlm::TVLMCompressionAlgorithm>(Data[0] % 4);
  d.CompressionMode = Data[1] % 10;
  d.BlockSize = (Data[2] | Data[3] << 8) + 1;
  d.NumBlocks = Data[4];
  d.StartPosition = Data[5] % 16;
  d.UncompressedSize = static_cast<int64_t>(Size) - 7;
  const bool repair = Data[6] & 1;
  vlm::TVLMMemoryStream store;
  store.Write(Data + 7, static_cast<int32_t>(Size - 7));
  try {
    vlm::TVLMCompressedBLOBStream blob(&store, d, false, repair);
    const int64_t size = blob.Size();
    std::vector<uint8_t> buffer(4096);
    blob.Seek(0, vlm::soBeginning);
    for (int i = 0; i < 64; i++) {
      if (blob.Read(buffer.data(), static_cast<int32_t>(buffer.size())) <= 0) break;
    }
    for (int64_t at : {size / 3, size - 1, int64_t{d.BlockSize} - 1, int64_t{d.BlockSize}}) {
      blob.Seek(at, vlm::soBeginning);
      blob.Read(buffer.data(), 100);
    }
    blob.SetSize(size / 2);
    blob.Seek(0, vlm::soEnd);
    blob.Write(Data, static_cast<int32_t>(std::min<size_t>(Size, 3000)));
    blob.Seek(0, vlm::soBeginning);
    blob.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
  } catch (const plat::os::Exception&) {
  }
  return 0;
}
