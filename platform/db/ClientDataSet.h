#pragma once
// TClientDataSet: the in-memory dataset that keeps its records in a file of
// its own, used as a table's backup and as a working table of the program.
//
// The file (all numbers little-endian):
//   magic      96 19 E0 BD, then the format version as 2 bytes (01 00)
//   u32        number of field definitions, then each:
//                u16 length + the name (UTF-8), u8 field type (TFieldType),
//                i32 size, i32 precision, u8 attributes
//   u32        number of records, then each:
//                the null flags, one bit per field (bit set: null), then the
//                value of every field that is not null:
//                  texts (strings, wide strings, GUIDs, memos): u32 length +
//                    UTF-8;
//                  smallint i16, integer and autoincrement i32, word u16,
//                    largeint i64, boolean u8 (0 or 1);
//                  float, date, time, date-time and time stamp: f64;
//                  currency and BCD: i64, a count of ten-thousandths;
//                  bytes and BLOBs: u32 length + the bytes, whole.
//   u32        CRC-32 of every byte before it.
// An empty text is a value, not null; an empty BLOB is null.
//
// SaveToFile writes the whole file under a temporary name beside the target
// and renames it over the target, so that a failure leaves the old file.
// Loading reads and checks everything before it touches the dataset: a file
// that is not one of ours, is cut short, damaged, or of a newer format
// raises EDatabaseError and leaves the dataset as it was.
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/MemDataSet.h"
#include "platform/os/Stream.h"

namespace plat::db {

class TClientDataSet : public TMemDataSet {
public:
  TClientDataSet() = default;
  ~TClientDataSet() override;
  std::string_view ClassName() const override { return "TClientDataSet"; }

  // The dataset must be open; a pending edit is posted first.
  void SaveToStream(plat::os::TStream& Stream);
  void SaveToFile(const std::string& FileName);
  // Replaces definitions and records by those of the data, from the
  // stream's position to its end; the dataset is open afterwards, on the
  // first record.
  void LoadFromStream(plat::os::TStream& Stream);
  void LoadFromFile(const std::string& FileName);

  // The format version this program writes.
  static constexpr uint16_t FileVersion = 1;

private:
  void Save(const std::function<void(const char*, size_t)>& Sink);
  // Bytes for data of Size bytes, after the 4 that long-text bytes begin
  // with.
  static TTextBytes TextBytesFor(size_t Size);
  class TLoader;
  // Loads the data in Bytes after their first 4; its long texts may stay
  // there, and Bytes are then taken. Crc, when given, is the checksum of
  // all of the data but its last 4 bytes. Ahead, when given, has read the
  // data's definitions and its first records already (without a fault).
  void Load(TTextBytes& Bytes, const std::string& Source, std::optional<uint32_t> Crc = std::nullopt,
            TLoader* Ahead = nullptr);
};

}  // namespace plat::db
