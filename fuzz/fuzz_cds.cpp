// The client dataset's file reader. Each input is read twice: as it is
// (the checksum stops almost all of it), and with a correct CRC-32 put
// behind it, so that the reader's checks of definitions and records see
// arbitrary bytes. Loading must either work or raise the platform's errors;
// what loads is walked and saved again.
#include <zlib.h>

#include <cstdint>
#include <string>

#include "platform/db/ClientDataSet.h"
#include "platform/os/BytesStream.h"

namespace {

void Read(std::string Bytes) {
  plat::db::TClientDataSet ds;
  plat::os::TBytesStream in(std::move(Bytes));
  try {
    ds.LoadFromStream(in);
  } catch (const plat::os::Exception&) {
    return;
  }
  for (ds.First(); !ds.Eof(); ds.Next())
    for (int32_t i = 0; i < ds.FieldCount(); ++i) {
      try {
        (void)ds.Fields()[i].AsString();
      } catch (const plat::os::Exception&) {
        // A date beyond the calendar is kept as stored and refused as text,
        // as the field does for a value set in memory.
      }
    }
  plat::os::TBytesStream out;
  try {
    ds.SaveToStream(out);
  } catch (const plat::os::Exception&) {
    // An amount at the very end of the range may not go back into the file.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  Read(bytes);
  const auto crc = static_cast<uint32_t>(crc32(0L, Data, static_cast<uInt>(Size)));
  std::string sealed = bytes;
  for (int i = 0; i < 4; ++i) sealed += static_cast<char>((crc >> (8 * i)) & 0xFF);
  Read(std::move(sealed));
  return 0;
}
