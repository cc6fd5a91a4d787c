#pragma once
// The abstract byte stream that every stream of the program derives from:
// reads and writes of a count of bytes at a current position, seeks from the
// start, the position or the end, and a size that can be set.
#include <cstdint>

#include "platform/os/Exception.h"

namespace plat::os {

enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class EStreamError : public Exception {
public:
  using Exception::Exception;
};
// ReadBuffer could not read all the bytes asked for.
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
// WriteBuffer could not write all the bytes given.
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

class TStream {
public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Transfer up to Count bytes at the position and advance it; the result is
  // the number of bytes moved (0 at the end, for Count < 1 and on failure).
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  // Cuts or extends the stream to NewSize bytes.
  virtual void SetSize(int64_t NewSize) = 0;
  // The size: by default found by seeking to the end and back.
  virtual int64_t GetSize();

  int64_t Size() { return GetSize(); }
  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }

  // Read or write exactly Count bytes, or raise EReadError / EWriteError.
  void ReadBuffer(void* Buffer, int32_t Count);
  void WriteBuffer(const void* Buffer, int32_t Count);
};

}  // namespace plat::os
