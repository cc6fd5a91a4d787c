/*
 * Read, Write and Seek share one position over a byte string; reads stop at its end and writes
 * grow it. The position may lie past the end, where Read returns 0 and Write fills the gap with
 * zeros: seeking to 5 in 3 bytes and writing 2 gives 7 bytes.
 */
#include "platform/os/BytesStream.h"

#include <algorithm>
#include <cstring>

namespace plat::os {

int32_t TBytesStream::Read(void* Buffer, int32_t Count) {
  const int64_t size = GetSize();
  if (Count < 1 || FPosition >= size) return 0;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, size - FPosition));
  std::memcpy(Buffer, FBytes.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t TBytesStream::Write(const void* Buffer, int32_t Count) {
  if (Count < 1) return 0;
  const size_t end = static_cast<size_t>(FPosition) + static_cast<size_t>(Count);
  if (end > FBytes.size()) FBytes.resize(end);
  std::memcpy(FBytes.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = static_cast<int64_t>(end);
  return Count;
}

int64_t TBytesStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : GetSize();
  // Held at 0 from below only; there is no upper limit.
  FPosition = std::max<int64_t>(0, base + Offset);
  return FPosition;
}

void TBytesStream::SetSize(int64_t NewSize) {
  FBytes.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
  // After shrinking, the position moves back to the new end.
  FPosition = std::min(FPosition, GetSize());
}

}  // namespace plat::os
