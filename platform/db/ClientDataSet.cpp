#include "platform/db/ClientDataSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <zlib.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/os/AtomicFile.h"
#include "platform/os/Charset.h"
#include "platform/os/File.h"

namespace plat::db {

namespace {

constexpr uint8_t kMagic[4] = {0x96, 0x19, 0xE0, 0xBD};
constexpr size_t kHeaderSize = 6;
constexpr size_t kFlushSize = 256 * 1024;
// No field of ours is longer; larger sizes mark a damaged file.
constexpr int32_t kMaxFieldSize = 1 << 20;

// The zip checksum (CRC-32 of zlib). Where the processor multiplies
// without carries, long runs fold 64 bytes at a time with it; zlib does the
// rest, and all of it on other processors.
#if defined(__x86_64__) && defined(__GNUC__)
#define QUV_FOLD_CRC __attribute__((target("pclmul,sse4.1")))
QUV_FOLD_CRC inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// x times both halves of k, added to next: 128 bits carried forward.
QUV_FOLD_CRC inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

QUV_FOLD_CRC uint32_t FoldCrc32(uint32_t Crc, const uint8_t* Data, size_t Size) {
  // Size is at least 64 and a multiple of 16. The constants are powers of
  // x modulo the polynomial, bit-reflected: x^(4*128+32), x^(4*128-32)
  // (by four blocks), x^(128+32), x^(128-32) (by one), x^64, and the
  // polynomial with its Barrett quotient.
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i x1 = _mm_xor_si128(load(Data), _mm_cvtsi32_si128(static_cast<int>(~Crc)));
  __m128i x2 = load(Data + 16), x3 = load(Data + 32), x4 = load(Data + 48);
  Data += 64;
  Size -= 64;
  for (; Size >= 64; Data += 64, Size -= 64) {
    x1 = fold(x1, k1k2, load(Data));
    x2 = fold(x2, k1k2, load(Data + 16));
    x3 = fold(x3, k1k2, load(Data + 32));
    x4 = fold(x4, k1k2, load(Data + 48));
  }
  x1 = fold(fold(fold(x1, k3k4, x2), k3k4, x3), k3k4, x4);
  for (; Size >= 16; Data += 16, Size -= 16) x1 = fold(x1, k3k4, load(Data));
  // 128 bits to 64, to 32, then the Barrett reduction to the remainder.
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x10), _mm_srli_si128(x1, 8));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), _mm_srli_si128(x1, 4));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  return ~static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(t, x1), 1));
}

const bool kFoldCrc = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif

// zlib counts lengths in uInt: feed large buffers in slices.
uint32_t Crc32(uint32_t Crc, const char* Data, size_t Size) {
  const auto* p = reinterpret_cast<const Bytef*>(Data);
#if defined(__x86_64__) && defined(__GNUC__)
  if (kFoldCrc && Size >= 64) {
    const size_t folded = Size & ~size_t{15};
    Crc = FoldCrc32(Crc, p, folded);
    p += folded;
    Size -= folded;
  }
#endif
  uLong c = Crc;
  while (Size > 0) {
    const uInt n = static_cast<uInt>(std::min<size_t>(Size, size_t{1} << 30));
    c = crc32(c, p, n);
    p += n;
    Size -= n;
  }
  return static_cast<uint32_t>(c);
}

// ---- how each field type is kept ------------------------------------------------

enum class TKeep : uint8_t { Unsupported, AnsiText, WideText, AnsiMemo, WideMemo, I16, U16, I32, I64, Bool, F64, Money, Bytes, VarBytes, Blob };

TKeep KeepOf(TFieldType Type) {
  switch (Type) {
    case ftString: case ftFixedChar: case ftGuid: return TKeep::AnsiText;
    case ftWideString: case ftFixedWideChar: return TKeep::WideText;
    case ftMemo: case ftFmtMemo: case ftOraClob: return TKeep::AnsiMemo;
    case ftWideMemo: return TKeep::WideMemo;
    case ftSmallint: return TKeep::I16;
    case ftWord: return TKeep::U16;
    case ftInteger: case ftAutoInc: return TKeep::I32;
    case ftLargeint: return TKeep::I64;
    case ftBoolean: return TKeep::Bool;
    case ftFloat: case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: return TKeep::F64;
    case ftCurrency: case ftBCD: case ftFMTBcd: return TKeep::Money;
    case ftBytes: return TKeep::Bytes;
    case ftVarBytes: return TKeep::VarBytes;
    case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
      return TKeep::Blob;
    default: return TKeep::Unsupported;
  }
}

struct TColumnInfo {
  TKeep Keep;
  int32_t Size;      // characters of a text, bytes of a bytes field
  int32_t DataSize;  // bytes of the native form
};

std::vector<TColumnInfo> ColumnsOf(const TFieldDefs& Defs, const TComponent* Component) {
  std::vector<TColumnInfo> columns;
  for (int32_t i = 0; i < Defs.Count(); ++i) {
    const TFieldDef& d = Defs[i];
    const TKeep keep = KeepOf(d.DataType());
    if (keep == TKeep::Unsupported)
      DatabaseErrorFmt("Field '%s' cannot be kept in a client dataset file", d.Name(), Component);
    const std::unique_ptr<TField> probe = CreateField(d.DataType(), d.Name(), d.Size());
    columns.push_back({keep, probe->Size(), probe->DataSize()});
  }
  return columns;
}

template <class T>
T LoadAs(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// True when every byte of the text is ASCII, the same in UTF-8 and in the
// single-byte form, so that it can be copied as it is.
bool IsAscii(std::string_view Text) {
  const char* p = Text.data();
  size_t n = Text.size();
  uint64_t high = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    high |= w;
  }
  for (; n > 0; ++p, --n) high |= static_cast<uint8_t>(*p);
  return (high & 0x8080808080808080ull) == 0;
}

// ---- writing ----------------------------------------------------------------------

class TWriter {
public:
  explicit TWriter(const std::function<void(const char*, size_t)>& Sink)
      : FSink(Sink), FBuffer(std::make_unique_for_overwrite<char[]>(kFlushSize)) {}

  void Bytes(const void* Data, size_t Size) {
    if (Size > kFlushSize - FUsed) {
      Flush();
      if (Size >= kFlushSize) {
        Pass(static_cast<const char*>(Data), Size);
        return;
      }
    }
    std::memcpy(FBuffer.get() + FUsed, Data, Size);
    FUsed += Size;
  }
  template <class T>
  void Put(T Value) {
    Bytes(&Value, sizeof Value);
  }
  void Counted(std::string_view Data) {
    if (Data.size() > std::numeric_limits<uint32_t>::max()) throw EDatabaseError("A value is too large for a client dataset file");
    Put(static_cast<uint32_t>(Data.size()));
    Bytes(Data.data(), Data.size());
  }
  // Writes the checksum of everything before it and hands the rest on.
  void Finish() {
    Flush();
    const uint32_t crc = FCrc;
    Put(crc);
    Flush();
  }

private:
  void Pass(const char* Data, size_t Size) {
    FCrc = Crc32(FCrc, Data, Size);
    FSink(Data, Size);
  }
  void Flush() {
    if (FUsed == 0) return;
    Pass(FBuffer.get(), FUsed);
    FUsed = 0;
  }

  const std::function<void(const char*, size_t)>& FSink;
  std::unique_ptr<char[]> FBuffer;
  size_t FUsed = 0;
  uint32_t FCrc = 0;
};

// ---- reading ----------------------------------------------------------------------

class TReader {
public:
  TReader(std::string_view Data, const std::string& Source) : FData(Data), FSource(Source) {}

  [[noreturn]] void Damaged(const std::string& Why) const {
    throw EDatabaseError(FSource + " is not a readable client dataset file: " + Why);
  }
  const uint8_t* Take(size_t Size) {
    if (Size > FData.size() - FPos) Damaged("it ends too early");
    const auto* p = reinterpret_cast<const uint8_t*>(FData.data() + FPos);
    FPos += Size;
    return p;
  }
  template <class T>
  T Get() {
    return LoadAs<T>(Take(sizeof(T)));
  }
  std::string_view Counted() {
    const auto n = Get<uint32_t>();
    const uint8_t* p = Take(n);
    return {reinterpret_cast<const char*>(p), n};
  }
  bool AtEnd() const { return FPos == FData.size(); }

private:
  std::string_view FData;
  size_t FPos = 0;
  const std::string& FSource;
};

}  // namespace

TClientDataSet::~TClientDataSet() { CloseForDestroy(); }

// ---- saving ---------------------------------------------------------------------------

void TClientDataSet::Save(const std::function<void(const char*, size_t)>& Sink) {
  CheckActive();
  CheckBrowseMode();
  const std::vector<TColumnInfo> columns = ColumnsOf(FieldDefs(), this);
  TWriter w(Sink);
  w.Bytes(kMagic, sizeof kMagic);
  w.Put(FileVersion);
  w.Put(static_cast<uint32_t>(columns.size()));
  for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
    const TFieldDef& d = FieldDefs()[i];
    w.Put(static_cast<uint16_t>(d.Name().size()));
    w.Bytes(d.Name().data(), d.Name().size());
    w.Put(static_cast<uint8_t>(d.DataType()));
    w.Put(d.Size());
    w.Put(d.Precision());
    w.Put(d.Attributes());
  }
  const size_t rows = StoredRowCount();
  if (rows > std::numeric_limits<uint32_t>::max()) DatabaseError("Too many records for a client dataset file", this);
  w.Put(static_cast<uint32_t>(rows));
  const size_t nullBytes = (columns.size() + 7) / 8;
  std::vector<uint8_t> nulls(nullBytes);
  std::string text;
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* row = StoredRow(r);
    std::fill(nulls.begin(), nulls.end(), 0);
    for (size_t c = 0; c < columns.size(); ++c)
      if (StoredIsNull(row, static_cast<int32_t>(c))) nulls[c >> 3] = static_cast<uint8_t>(nulls[c >> 3] | 1u << (c & 7));
    w.Bytes(nulls.data(), nullBytes);
    for (size_t c = 0; c < columns.size(); ++c) {
      const auto col = static_cast<int32_t>(c);
      if (nulls[c >> 3] & (1u << (c & 7))) continue;
      const TColumnInfo& info = columns[c];
      const uint8_t* v = StoredValue(row, col);
      switch (info.Keep) {
        case TKeep::AnsiText: {
          const std::string_view text = StoredText(row, col);
          if (IsAscii(text))
            w.Counted(text);
          else
            w.Counted(plat::os::AnsiToUtf8(text));
          break;
        }
        case TKeep::WideText: {
          const std::string_view bytes = StoredText(row, col);
          std::u16string u(bytes.size() / 2, u'\0');
          std::memcpy(u.data(), bytes.data(), u.size() * 2);
          w.Counted(plat::os::WideToUtf8(u));
          break;
        }
        case TKeep::AnsiMemo: w.Counted(plat::os::AnsiToUtf8(StoredBlob(row, col))); break;
        case TKeep::WideMemo: w.Counted(plat::os::WideToUtf8(plat::os::Utf16LEBytesToWide(StoredBlob(row, col)))); break;
        case TKeep::Blob: w.Counted(StoredBlob(row, col)); break;
        case TKeep::I16: w.Put(LoadAs<int16_t>(v)); break;
        case TKeep::U16: w.Put(LoadAs<uint16_t>(v)); break;
        case TKeep::I32: w.Put(LoadAs<int32_t>(v)); break;
        case TKeep::I64: w.Put(LoadAs<int64_t>(v)); break;
        case TKeep::Bool: w.Put(static_cast<uint8_t>(LoadAs<int16_t>(v) != 0)); break;
        case TKeep::F64: w.Put(LoadAs<double>(v)); break;
        case TKeep::Money: {
          const double scaled = std::round(LoadAs<double>(v) * 10000.0);
          if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
            DatabaseErrorFmt("Field '%s' holds an amount too large for a client dataset file", FieldDefs()[col].Name(), this);
          w.Put(static_cast<int64_t>(scaled));
          break;
        }
        case TKeep::Bytes: w.Counted(std::string_view(reinterpret_cast<const char*>(v), static_cast<size_t>(info.Size))); break;
        case TKeep::VarBytes: {
          const size_t n = std::min<size_t>(LoadAs<uint16_t>(v), static_cast<size_t>(info.Size));
          w.Counted(std::string_view(reinterpret_cast<const char*>(v) + 2, n));
          break;
        }
        case TKeep::Unsupported: break;
      }
    }
  }
  w.Finish();
}

void TClientDataSet::SaveToStream(plat::os::TStream& Stream) {
  Save([&Stream](const char* Data, size_t Size) {
    while (Size > 0) {
      const auto n = static_cast<int32_t>(std::min<size_t>(Size, 1 << 30));
      Stream.WriteBuffer(Data, n);
      Data += n;
      Size -= static_cast<size_t>(n);
    }
  });
}

void TClientDataSet::SaveToFile(const std::string& FileName) {
  CheckActive();
  plat::os::TAtomicFile file(FileName);
  Save([&file](const char* Data, size_t Size) {
    if (file.File().Write(Data, static_cast<int64_t>(Size)) != static_cast<int64_t>(Size))
      plat::os::RaiseOSError(ENOSPC, "Cannot write " + file.Target());
  });
  file.Commit();
}

// ---- loading ----------------------------------------------------------------------------

namespace {

// Reads the records into the store through Store.NewRow() (a new row, every
// column null and zeroed), Store.Value(Row, Column) (a column's bytes, no
// longer null), Store.Text(Row, Column, Characters) and Store.Blob(Row,
// Column, Bytes); every value is checked as it is read, and the first fault
// raises.
template <class TStore>
void ReadRecords(TReader& R, const std::vector<TColumnInfo>& Columns, uint32_t Rows, TStore& Store) {
  const size_t nullBytes = (Columns.size() + 7) / 8;
  const unsigned spare = static_cast<unsigned>(Columns.size() % 8);
  for (uint32_t r = 0; r < Rows; ++r) {
    const uint8_t* nulls = R.Take(nullBytes);
    if (spare != 0 && (nulls[nullBytes - 1] >> spare) != 0) R.Damaged("a record's null flags are wrong");
    uint8_t* row = Store.NewRow();
    for (size_t c = 0; c < Columns.size(); ++c) {
      if (nulls[c >> 3] & (1u << (c & 7))) continue;
      const TColumnInfo& info = Columns[c];
      const auto col = static_cast<int32_t>(c);
      switch (info.Keep) {
        case TKeep::AnsiText: {
          const std::string_view s = R.Counted();
          const auto room = static_cast<size_t>(info.DataSize - 1);
          if (IsAscii(s)) {
            if (s.size() > room) R.Damaged("a text is longer than its field");
            Store.Text(row, col, s);
          } else {
            const std::string a = plat::os::Utf8ToAnsi(s);
            if (a.size() > room) R.Damaged("a text is longer than its field");
            Store.Text(row, col, a);
          }
          break;
        }
        case TKeep::WideText: {
          const std::u16string s = plat::os::Utf8ToWide(R.Counted());
          if (s.size() > static_cast<size_t>(info.DataSize / 2 - 1)) R.Damaged("a text is longer than its field");
          Store.Text(row, col, std::string_view(reinterpret_cast<const char*>(s.data()), s.size() * 2));
          break;
        }
        case TKeep::AnsiMemo: Store.Blob(row, col, plat::os::Utf8ToAnsi(R.Counted())); break;
        case TKeep::WideMemo: Store.Blob(row, col, plat::os::WideToUtf16LEBytes(plat::os::Utf8ToWide(R.Counted()))); break;
        case TKeep::Blob: Store.Blob(row, col, std::string(R.Counted())); break;
        case TKeep::I16: case TKeep::U16: std::memcpy(Store.Value(row, col), R.Take(2), 2); break;
        case TKeep::I32: std::memcpy(Store.Value(row, col), R.Take(4), 4); break;
        case TKeep::I64: case TKeep::F64: std::memcpy(Store.Value(row, col), R.Take(8), 8); break;
        case TKeep::Bool: {
          const uint8_t b = *R.Take(1);
          if (b > 1) R.Damaged("a boolean is neither true nor false");
          const int16_t v = b;
          std::memcpy(Store.Value(row, col), &v, 2);
          break;
        }
        case TKeep::Money: {
          const double v = static_cast<double>(R.Get<int64_t>()) / 10000.0;
          std::memcpy(Store.Value(row, col), &v, 8);
          break;
        }
        case TKeep::Bytes: {
          const std::string_view s = R.Counted();
          if (s.size() != static_cast<size_t>(info.Size)) R.Damaged("a bytes value does not fit its field");
          std::memcpy(Store.Value(row, col), s.data(), s.size());
          break;
        }
        case TKeep::VarBytes: {
          const std::string_view s = R.Counted();
          if (s.size() > static_cast<size_t>(info.Size)) R.Damaged("a bytes value does not fit its field");
          const auto n = static_cast<uint16_t>(s.size());
          uint8_t* v = Store.Value(row, col);
          std::memcpy(v, &n, 2);
          std::memcpy(v + 2, s.data(), s.size());
          break;
        }
        case TKeep::Unsupported: R.Damaged("a field has an unknown type");
      }
    }
  }
}

}  // namespace

void TClientDataSet::Load(std::string_view Data, const std::string& Source) {
  TReader r(Data, Source);
  if (Data.size() < kHeaderSize + 4 || std::memcmp(Data.data(), kMagic, sizeof kMagic) != 0)
    r.Damaged("it does not begin as one");
  r.Take(sizeof kMagic);
  const auto version = r.Get<uint16_t>();
  if (version == 0) r.Damaged("its format version is 0");
  if (version > FileVersion)
    r.Damaged("it was written in format " + std::to_string(version) + ", newer than this program's " +
              std::to_string(FileVersion));
  uint32_t stored;
  std::memcpy(&stored, Data.data() + Data.size() - 4, 4);
  if (Crc32(0, Data.data(), Data.size() - 4) != stored) r.Damaged("its checksum does not match (the file is damaged)");
  TReader body(Data.substr(0, Data.size() - 4), Source);
  body.Take(kHeaderSize);

  // The definitions, checked into a list of their own first.
  TFieldDefs defs;
  const auto count = body.Get<uint32_t>();
  if (count == 0 || count > 4096) body.Damaged("it has " + std::to_string(count) + " fields");
  for (uint32_t i = 0; i < count; ++i) {
    const auto nameLength = body.Get<uint16_t>();
    std::string name(reinterpret_cast<const char*>(body.Take(nameLength)), nameLength);
    const auto type = static_cast<TFieldType>(body.Get<uint8_t>());
    const auto size = body.Get<int32_t>();
    const auto precision = body.Get<int32_t>();
    const auto attributes = body.Get<uint8_t>();
    if (static_cast<int>(type) >= kFieldTypeCount || KeepOf(type) == TKeep::Unsupported)
      body.Damaged("field " + std::to_string(i + 1) + " has an unknown type");
    if (size < 0 || size > kMaxFieldSize || precision < 0 || precision > 64)
      body.Damaged("field " + std::to_string(i + 1) + " has a wrong size");
    const TKeep keep = KeepOf(type);
    if ((keep == TKeep::AnsiText || keep == TKeep::WideText || keep == TKeep::Bytes || keep == TKeep::VarBytes) &&
        type != ftGuid && size == 0)
      body.Damaged("field " + std::to_string(i + 1) + " has a wrong size");
    if (name.empty() || defs.IndexOf(name) >= 0)
      body.Damaged("field " + std::to_string(i + 1) + " has an empty or repeated name");
    TFieldDef& d = defs.Add(std::move(name), type, size);
    d.SetPrecision(precision);
    d.SetAttributes(attributes);
  }
  const std::vector<TColumnInfo> columns = ColumnsOf(defs, this);
  const auto rows = body.Get<uint32_t>();
  // A record takes at least its null flags; a count beyond that is damage,
  // found before anything is reserved for it.
  if (rows > 0 && (Data.size() - 4) / ((columns.size() + 7) / 8) < rows) body.Damaged("its record count is wrong");
  // The records go into a store of their own, checked as they are read;
  // the dataset takes them only when all of them are sound.
  TClientDataSet loaded;
  loaded.FieldDefs().Assign(defs);
  loaded.Open();
  // Texts in the single-byte form take no more room than in the file.
  loaded.ReserveStoredRows(rows, Data.size());
  struct TLoadedStore {
    TClientDataSet& DataSet;
    uint8_t* NewRow() { return DataSet.AppendStoredRow(); }
    uint8_t* Value(uint8_t* Row, int32_t Column) { return DataSet.StoredValueToWrite(Row, Column); }
    void Text(uint8_t* Row, int32_t Column, std::string_view Characters) {
      DataSet.SetStoredText(Row, Column, Characters);
    }
    void Blob(uint8_t* Row, int32_t Column, std::string Bytes) { DataSet.SetStoredBlob(Row, Column, std::move(Bytes)); }
  } store{loaded};
  ReadRecords(body, columns, rows, store);
  if (!body.AtEnd()) body.Damaged("there are bytes after the last record");

  Close();
  FieldDefs().Assign(defs);
  Open();
  TakeStore(loaded);
  StoreLoaded();
}

void TClientDataSet::LoadFromStream(plat::os::TStream& Stream) {
  const int64_t size = Stream.Size() - Stream.Position();
  std::string data(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  size_t done = 0;
  while (done < data.size()) {
    const auto n = Stream.Read(data.data() + done, static_cast<int32_t>(std::min<size_t>(data.size() - done, 1 << 30)));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  Load(data, "The data");
}

void TClientDataSet::LoadFromFile(const std::string& FileName) {
  // Read whole at its size, not grown piece by piece; one byte more shows
  // a file that grew meanwhile, which is then read to its end.
  plat::os::TFile file(FileName, plat::os::TFileAccess::Read, plat::os::TFileShare::DenyNone,
                       plat::os::TFileCreation::OpenExisting);
  const auto size = static_cast<size_t>(std::max<int64_t>(file.Size(), 0)) + 1;
  const auto bytes = std::make_unique_for_overwrite<char[]>(size);
  size_t done = 0;
  for (int64_t n; done < size && (n = file.Read(bytes.get() + done, static_cast<int64_t>(size - done))) > 0;)
    done += static_cast<size_t>(n);
  if (done < size) {
    Load(std::string_view(bytes.get(), done), "\"" + FileName + "\"");
    return;
  }
  std::string data(bytes.get(), done);
  char more[4096];
  for (int64_t n; (n = file.Read(more, sizeof more)) > 0;) data.append(more, static_cast<size_t>(n));
  Load(data, "\"" + FileName + "\"");
}

}  // namespace plat::db
