#pragma once
// A stream over bytes held in memory, growing as it is written.
#include <string>

#include "platform/os/Stream.h"

namespace plat::os {

class TBytesStream : public TStream {
public:
  TBytesStream() = default;
  explicit TBytesStream(std::string Bytes) : FBytes(std::move(Bytes)) {}

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t GetSize() override { return static_cast<int64_t>(FBytes.size()); }

  const std::string& Bytes() const noexcept { return FBytes; }

private:
  std::string FBytes;
  int64_t FPosition = 0;
};

}  // namespace plat::os
