#pragma once
// BLOB values as tables hand them out and take them back. A table opens a
// value as a compressed BLOB stream over a stored form of its own
// (TVLMMemoryBLOBStream). The session layer may wrap that stream in a stream
// of its own before it hands the value back to be written; such a wrapper
// shows the table the stream it stages through IVLMStagedBLOBStream, so that
// storage never needs to know the session layer's classes.
#include <algorithm>
#include <cstdint>

#include "engine/foundation/VLMCompressedBLOBStream.h"
#include "engine/foundation/VLMStream.h"

namespace vlm {

// A BLOB value's figures beside its stored form (the compressed BLOB
// stream's bytes): what the direct copies between tables pass, and what
// stands in front of each value in a temporary table's BLOB store.
#pragma pack(push, 1)
struct TVLMPartialTemporaryBLOBDescriptor {
  int32_t NumBlocks;
  int64_t UncompressedSize;
  int64_t CompressedSize;
};
#pragma pack(pop)
static_assert(sizeof(TVLMPartialTemporaryBLOBDescriptor) == 20);

// A stream that stages a BLOB value in another stream: the compressed BLOB
// stream a table handed out.
class IVLMStagedBLOBStream {
public:
  virtual TVLMStream* TemporaryStream() const = 0;

protected:
  ~IVLMStagedBLOBStream() = default;
};

// The compressed BLOB stream behind a stream handed back to a table: the
// stream itself, or the one it stages; nullptr when it is neither.
TVLMCompressedBLOBStream* StagedBLOBValue(TVLMStream* Stream);

// The temporary stream that holds a BLOB's stored form, first in line so
// that it exists before the compressed stream over it is built.
struct TStoredFormHolder {
  explicit TStoredFormHolder(bool DisableTempFiles) : Stored(DisableTempFiles) {}
  TVLMTemporaryStream Stored;
};

// A table's BLOB value as a stream (every engine hands values out so): the
// compressed BLOB stream over a stored form of its own. Writes mark it
// modified.
class TVLMMemoryBLOBStream : private TStoredFormHolder, public TVLMCompressedBLOBStream {
public:
  TVLMMemoryBLOBStream(bool DisableTempFiles, const TVLMBLOBDescriptor& Descriptor, const uint8_t* Data,
                       int64_t Size)
      : TStoredFormHolder(DisableTempFiles), TVLMCompressedBLOBStream(Fill(Stored, Data, Size), Descriptor, Data == nullptr) {}
  int32_t Write(const void* Buffer, int32_t Count) override {
    SetModified(true);
    return TVLMCompressedBLOBStream::Write(Buffer, Count);
  }
  void SetSize(int64_t NewSize) override {
    SetModified(true);
    TVLMCompressedBLOBStream::SetSize(NewSize);
  }

private:
  static TVLMTemporaryStream* Fill(TVLMTemporaryStream& Stream, const uint8_t* Data, int64_t Size) {
    for (int64_t done = 0; done < Size;) {
      const auto chunk = static_cast<int32_t>(std::min<int64_t>(Size - done, 1 << 30));
      WriteStreamChecked(Data + done, chunk, Stream, 10112);
      done += chunk;
    }
    Stream.SetPosition(0);
    return &Stream;
  }
};

}  // namespace vlm
