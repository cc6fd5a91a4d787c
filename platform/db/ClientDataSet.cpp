#include "platform/db/ClientDataSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/db/Crc32.h"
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

// A long text's place in a stored row.
using TTextRefBytes = uint64_t;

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

// Texts are looked at eight bytes at a time; a run that is not a multiple
// of eight ends with a word that overlaps the one before it.
inline uint64_t Word(const void* At) { return LoadAs<uint64_t>(static_cast<const uint8_t*>(At)); }
// The lowest byte that is zero in W is the lowest flagged.
inline uint64_t ZeroBytes(uint64_t W) { return (W - 0x0101010101010101ull) & ~W & 0x8080808080808080ull; }

// The length of a short text kept as its characters followed by zeros in
// Size bytes.
inline size_t ShortTextLength(const uint8_t* Text, size_t Size) {
  if (Size < 8) {
    size_t n = 0;
    while (n < Size && Text[n] != 0) ++n;
    return n;
  }
  size_t n = 0;
  for (; n + 8 <= Size; n += 8)
    if (const uint64_t zero = ZeroBytes(Word(Text + n)); zero != 0) return n + static_cast<size_t>(__builtin_ctzll(zero) >> 3);
  if (n < Size)
    if (const uint64_t zero = ZeroBytes(Word(Text + Size - 8)); zero != 0)
      return Size - 8 + static_cast<size_t>(__builtin_ctzll(zero) >> 3);
  return Size;
}

// Copies Size bytes of Text to Out; true when all of them are ASCII.
inline bool CopyAscii(const char* Text, size_t Size, char* Out) {
  uint64_t high = 0;
  if (Size < 8) {
    for (size_t i = 0; i < Size; ++i) {
      high |= static_cast<uint8_t>(Text[i]);
      Out[i] = Text[i];
    }
  } else {
    size_t i = 0;
    for (; i + 8 <= Size; i += 8) {
      const uint64_t w = Word(Text + i);
      high |= w;
      std::memcpy(Out + i, &w, 8);
    }
    if (i < Size) {
      const uint64_t w = Word(Text + Size - 8);
      high |= w;
      std::memcpy(Out + Size - 8, &w, 8);
    }
  }
  return (high & 0x8080808080808080ull) == 0;
}

// Windows-1252 characters as UTF-8 at Out (three bytes a character at
// most); the end of what was written.
inline char* AnsiToUtf8At(std::string_view Text, char* Out) {
  for (const char c : Text) {
    const char16_t u = plat::os::AnsiCharToWide(c);
    if (u < 0x80) {
      *Out++ = static_cast<char>(u);
    } else if (u < 0x800) {
      *Out++ = static_cast<char>(0xC0 | (u >> 6));
      *Out++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      *Out++ = static_cast<char>(0xE0 | (u >> 12));
      *Out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *Out++ = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return Out;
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
  // Room for Size bytes (at most kFlushSize) written in place and then
  // kept with Used.
  char* Room(size_t Size) {
    if (Size > kFlushSize - FUsed) Flush();
    return FBuffer.get() + FUsed;
  }
  void Used(const char* End) { FUsed = static_cast<size_t>(End - FBuffer.get()); }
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
  // The bytes not yet read, for a reader of its own that moves on with
  // MoveTo.
  const uint8_t* Here() const { return reinterpret_cast<const uint8_t*>(FData.data() + FPos); }
  const uint8_t* End() const { return reinterpret_cast<const uint8_t*>(FData.data() + FData.size()); }
  void MoveTo(const uint8_t* At) { FPos = static_cast<size_t>(reinterpret_cast<const char*>(At) - FData.data()); }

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
  // Each record is written in place into room made for it at once: numbers
  // and Windows-1252 texts (whose bytes in UTF-8 are three a character at
  // most) are "direct"; the others go through the writer one by one.
  const size_t nullBytes = (columns.size() + 7) / 8;
  constexpr size_t kDirectRoom = 4096;
  struct TSaveColumn {
    TKeep Keep;
    bool Direct;
    bool Short;   // a text kept in the row as its characters
    bool Blob;
    uint32_t Size;
    uint32_t Offset;
    size_t Room;  // bytes of the direct columns from this one on
  };
  std::vector<TSaveColumn> plan(columns.size());
  bool anyBlob = false;
  size_t direct = 0;
  for (size_t c = 0; c < columns.size(); ++c) {
    const auto col = static_cast<int32_t>(c);
    const TColumnInfo& info = columns[c];
    TSaveColumn& p = plan[c];
    p.Keep = info.Keep;
    p.Size = static_cast<uint32_t>(std::max(info.Size, 0));
    p.Offset = static_cast<uint32_t>(StoredOffset(col));
    p.Blob = info.Keep == TKeep::AnsiMemo || info.Keep == TKeep::WideMemo || info.Keep == TKeep::Blob;
    p.Short = info.Keep == TKeep::AnsiText && !StoredTextIsLong(col);
    anyBlob = anyBlob || p.Blob;
    switch (info.Keep) {
      case TKeep::I16: case TKeep::U16: case TKeep::I32: case TKeep::I64: case TKeep::Bool: case TKeep::F64:
      case TKeep::Money:
        p.Direct = true;
        p.Room = 8;
        break;
      case TKeep::AnsiText:
        p.Direct = 4 + 3 * size_t{p.Size} <= kDirectRoom;
        p.Room = p.Direct ? 4 + 3 * size_t{p.Size} : 0;
        break;
      default:
        p.Direct = false;
        p.Room = 0;
        break;
    }
    // A record's room stays well within the writer's buffer.
    if (p.Direct && nullBytes + direct + p.Room > kFlushSize / 2) {
      p.Direct = false;
      p.Room = 0;
    }
    direct += p.Room;
  }
  for (size_t c = columns.size(); c-- > 0;)
    if (c + 1 < columns.size()) plan[c].Room += plan[c + 1].Room;
  const size_t firstRoom = nullBytes + (plan.empty() ? 0 : plan[0].Room);
  // The spare bits of the last flag byte are set in a row, clear in the file.
  const auto lastMask =
      static_cast<uint8_t>(columns.size() % 8 == 0 ? 0xFF : (1u << (columns.size() % 8)) - 1);
  // The flags are kept apart: a value written through the writer may pass
  // the bytes before it on and take their room.
  std::vector<uint8_t> flags(nullBytes);
  uint8_t* const nulls = flags.data();
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* row = StoredRow(r);
    char* out = w.Room(firstRoom);
    for (size_t i = 0; i < nullBytes; ++i) nulls[i] = row[i];
    if (nullBytes > 0) nulls[nullBytes - 1] &= lastMask;
    if (anyBlob)
      for (size_t c = 0; c < columns.size(); ++c)
        if (plan[c].Blob) {
          const auto bit = static_cast<uint8_t>(1u << (c & 7));
          if (StoredIsNull(row, static_cast<int32_t>(c)))
            nulls[c >> 3] |= bit;
          else
            nulls[c >> 3] &= static_cast<uint8_t>(~bit);
        }
    for (size_t i = 0; i < nullBytes; ++i) out[i] = static_cast<char>(nulls[i]);
    out += nullBytes;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (nulls[c >> 3] & (1u << (c & 7))) continue;
      const auto col = static_cast<int32_t>(c);
      const TSaveColumn& p = plan[c];
      const uint8_t* v = row + p.Offset;
      if (p.Direct) {
        switch (p.Keep) {
          case TKeep::I16: case TKeep::U16: std::memcpy(out, v, 2); out += 2; break;
          case TKeep::I32: std::memcpy(out, v, 4); out += 4; break;
          case TKeep::I64: case TKeep::F64: std::memcpy(out, v, 8); out += 8; break;
          case TKeep::Bool: *out++ = static_cast<char>(LoadAs<int16_t>(v) != 0); break;
          case TKeep::Money: {
            const double scaled = std::round(LoadAs<double>(v) * 10000.0);
            if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
              DatabaseErrorFmt("Field '%s' holds an amount too large for a client dataset file", FieldDefs()[col].Name(),
                               this);
            const auto money = static_cast<int64_t>(scaled);
            std::memcpy(out, &money, 8);
            out += 8;
            break;
          }
          default: {  // TKeep::AnsiText
            const std::string_view text =
                p.Short ? std::string_view(reinterpret_cast<const char*>(v), ShortTextLength(v, p.Size))
                        : StoredText(row, col);
            if (text.size() > p.Size) {  // more than its room: as the others
              w.Used(out);
              w.Counted(plat::os::AnsiToUtf8(text));
              out = w.Room(c + 1 < columns.size() ? plan[c + 1].Room : 0);
              break;
            }
            const auto n = static_cast<uint32_t>(CopyAscii(text.data(), text.size(), out + 4)
                                                      ? text.size()
                                                      : AnsiToUtf8At(text, out + 4) - (out + 4));
            std::memcpy(out, &n, 4);
            out += 4 + n;
            break;
          }
        }
        continue;
      }
      w.Used(out);
      switch (p.Keep) {
        case TKeep::AnsiText: w.Counted(plat::os::AnsiToUtf8(StoredText(row, col))); break;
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
        case TKeep::Bytes: w.Counted(std::string_view(reinterpret_cast<const char*>(v), size_t{p.Size})); break;
        case TKeep::VarBytes: {
          const size_t n = std::min<size_t>(LoadAs<uint16_t>(v), size_t{p.Size});
          w.Counted(std::string_view(reinterpret_cast<const char*>(v) + 2, n));
          break;
        }
        default: break;
      }
      out = w.Room(c + 1 < columns.size() ? plan[c + 1].Room : 0);
    }
    w.Used(out);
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

template <class TStore>
using TTextBytesOf = typename TStore::TTextBytes;

// How the reader puts a column of a record, or a run of them, into its
// stored row.
struct TStep {
  TKeep Keep;
  bool Long;          // a text kept in the long-text bytes
  bool Run;           // numbers whose bytes in the file and in the row are the same
  uint8_t NullMask;   // the flags of its columns in their flag byte
  uint32_t NullByte;
  uint32_t Column;    // the first of them
  uint32_t Count;     // columns in a run
  uint32_t Offset;    // in the stored row
  uint32_t Native;    // bytes of the native value(s) in the row
  uint32_t Room;      // a text's characters that fit, a bytes value's size
  // The common values, read without a check of their bounds in a record
  // that is known to lie whole in the bytes read (see TSureRecords): a run
  // of numbers, an amount, a boolean, a text in ASCII; Most bytes in the
  // file at most.
  enum class TSure : uint8_t { None, Copy, Money, Bool, ShortText, ShortText16, LongText } Sure;
  uint32_t Most;
};

// An amount from its count of ten-thousandths: the quotient rounded once,
// as a division rounds it.
inline double AmountOf(int64_t Count) { return static_cast<double>(Count) / 10000.0; }

// Small copies, a vector register at a time: they read and write whole
// 16-byte blocks, so the caller makes sure that the bytes past the value
// may be read and overwritten.
#if defined(__SSE2__)
// 32 bytes of 0xFF, then 32 of 0. The 16 bytes at 32 - n in it keep the
// first n bytes of a block of 16 and clear the others (n from -16 to 32).
alignas(64) constexpr uint8_t kLeading[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline __m128i Leading(const uint8_t* At) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(At)); }

// The Size (at most 32) bytes at From, and zeros after them to 32 bytes;
// true when they are ASCII.
inline bool LoadShort(const uint8_t* From, size_t Size, __m128i& Low, __m128i& High) {
  Low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(From)), Leading(kLeading + 32 - Size));
  High = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(From + 16)), Leading(kLeading + 48 - Size));
  return _mm_movemask_epi8(_mm_or_si128(Low, High)) == 0;
}

// The same for at most 16 bytes, in one block.
inline bool LoadShort16(const uint8_t* From, size_t Size, __m128i& Low) {
  Low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(From)), Leading(kLeading + 32 - Size));
  return _mm_movemask_epi8(Low) == 0;
}

// Writes 16 or 32 bytes: enough for a native value of Native bytes.
inline void StoreShort(uint8_t* To, size_t Native, __m128i Low, __m128i High) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(To), Low);
  if (Native > 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(To + 16), High);
}

// Makes the compiler forget what it knows of V's value: a value that
// equals another one read from memory is then not taken for it, and what
// is computed from V does not wait for that read.
template <class T>
inline void Unknown(T& V) {
  asm("" : "+r"(V));
}

// True when the Size bytes at From are ASCII. It reads at least 16 bytes
// from From and none past From + max(Size, 16): the last block ends with
// the text, overlapping the one before it.
inline bool IsAsciiBlocks(const uint8_t* From, size_t Size) {
  if (Size < 16)
    return _mm_movemask_epi8(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(From)),
                                           Leading(kLeading + 32 - Size))) == 0;
  __m128i any = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + Size - 16));
  if (Size <= 64) {
    // The common lengths without a loop: four blocks that cover the text,
    // overlapping where it is shorter.
    const auto block = [From](size_t At) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + At)); };
    any = _mm_or_si128(_mm_or_si128(any, block(0)),
                       _mm_or_si128(block(std::min<size_t>(16, Size - 16)), block(std::min<size_t>(32, Size - 16))));
    return _mm_movemask_epi8(any) == 0;
  }
  for (size_t i = 0; i + 16 < Size; i += 16)
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + i)));
  return _mm_movemask_epi8(any) == 0;
}

// Reads records the sure way: a record of none but common values (runs of
// numbers, amounts, booleans, ASCII texts), none of them null, whose bytes
// are all there at their longest (and 32 more may be read), takes no check
// of its values' bounds. The steps are made once for the load into
// operations of their own, so that a value costs its own work and a jump
// to it. A record where a value is not of the common kind after all (a
// text that is not ASCII or too long, a boolean that is neither 0 nor 1)
// is left to the careful reading whole, as it was.
class TSureRecords {
public:
  TSureRecords(const std::vector<TStep>& Steps, size_t NullBytes, const std::vector<uint8_t>& Always, size_t Stride)
      : FNullBytes(NullBytes), FStride(Stride), FAlways(Always) {
    FMost = NullBytes;
    for (const TStep& step : Steps) {
      if (step.Sure == TStep::TSure::None) return;
      FMost += step.Most;
      TOp op{};
      op.Offset = step.Offset;
      op.Room = step.Room;
      op.Size = step.Native;
      switch (step.Sure) {
        case TStep::TSure::Copy: op.Kind = step.Native <= 16 ? kCopy16 : kCopy32; break;
        case TStep::TSure::Money: op.Kind = kMoney; break;
        case TStep::TSure::Bool: op.Kind = kBool; break;
        case TStep::TSure::ShortText: op.Kind = kShort32; break;
        case TStep::TSure::ShortText16: op.Kind = kShort16; break;
        case TStep::TSure::LongText: op.Kind = kLong; break;
        case TStep::TSure::None: break;
      }
      FOps.push_back(op);
    }
    // Runs of short texts are led by a group of two or three that takes
    // them together while all of their lengths are the guessed ones.
    std::vector<TOp> ops;
    for (size_t i = 0; i < FOps.size();) {
      size_t run = 0;
      while (i + run < FOps.size() && FOps[i + run].Kind == kShort16) ++run;
      if (run < 2) {
        ops.push_back(FOps[i++]);
        continue;
      }
      for (size_t left = run; left > 0;) {
        const size_t k = left == 4 || left == 2 ? 2 : std::min<size_t>(left, 3);
        if (k < 2) {
          ops.push_back(FOps[i++]);
          --left;
          continue;
        }
        TOp group{};
        group.Kind = k == 2 ? kGroup2 : kGroup3;
        ops.push_back(group);
        for (size_t m = 0; m < k; ++m) {
          ops.push_back(FOps[i++]);
          ops.back().Back = static_cast<uint8_t>(m + 1);
        }
        left -= k;
      }
    }
    FOps = std::move(ops);
    FOps.push_back(TOp{});
    if (NullBytes <= 8) {
      FFlagMask = NullBytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * NullBytes)) - 1;
      std::memcpy(&FAlwaysWord, Always.data(), NullBytes);
    }
    FUsable = true;
  }
  bool Usable() const { return FUsable; }

  // Reads records from At on into the rows from Row on (the row of record
  // Done, the rows one after another) while they are sure, up to record
  // Rows and while at least Reserve bytes are left before End; Limit is
  // where the bytes that may be read end. Moves At and Done on past the
  // records read; answers the bytes of the long-text entries they point at
  // in Texts.
  size_t Read(const uint8_t*& At, uint32_t& Done, uint32_t Rows, const uint8_t* End, const uint8_t* Limit,
              size_t Reserve, const char* Texts, uint8_t* Row) {
    if (!FCoded) {
      // The operations' kinds become the addresses of their code; a text
      // begins by guessing its length.
      static const void* const kCode[] = {&&whole,   &&copy16,  &&copy32, &&money,     &&boolean,
                                          &&short16, &&short32, &&text,   &&skipGroup, &&skipGroup};
      static const void* const kGuess[] = {&&whole,   &&copy16,  &&copy32,   &&money,  &&boolean,
                                           &&guess16, &&guess32, &&guessText, &&group2, &&group3};
      for (TOp& op : FOps) {
        op.Checked = kCode[op.Kind];
        op.Code = kGuess[op.Kind];
      }
      FCoded = true;
      FFirst = Done;
    }
    const uint8_t* at = At;
    uint32_t done = Done;
    // The last place where a record may begin.
    const ptrdiff_t toEnd = (End - at) - static_cast<ptrdiff_t>(std::max(FMost, Reserve));
    const ptrdiff_t toLimit = (Limit - at) - static_cast<ptrdiff_t>(FMost + 32);
    if (std::min(toEnd, toLimit) < 0) return 0;
    const uint8_t* const stop = at + std::min(toEnd, toLimit);
    const size_t nullBytes = FNullBytes;
    const size_t stride = FStride;
    const uint64_t flagMask = FFlagMask, alwaysWord = FAlwaysWord;
    TOp* const ops = FOps.data();
    uint8_t* row = Row;
    size_t live = 0;
    for (; done < Rows && at <= stop; ++done, row += stride) {
      // The null flags: none set, then the row's own.
      if (nullBytes <= 8) {
        if ((LoadAs<uint64_t>(at) & flagMask) != 0) break;
        std::memcpy(row, &alwaysWord, 8);
      } else {
        bool none = true;
        for (size_t i = 0; i < nullBytes; ++i) none = none && at[i] == 0;
        if (!none) break;
        std::memcpy(row, FAlways.data(), nullBytes);
      }
      const uint8_t* p = at + nullBytes;
      // The bytes of the long-text entries the row points at.
      size_t texts = 0;
      // An ASCII long text's entry of Step bytes at At is the same as in
      // the file: it stays there (an empty one, when it may be, points at
      // none).
      const auto keepText = [&](const TOp& Op, const uint8_t* At, size_t Step, bool MayBeEmpty) {
        const bool empty = MayBeEmpty && Step == 4;
        const TTextRefBytes ref = empty ? 0 : static_cast<TTextRefBytes>(reinterpret_cast<const char*>(At) - Texts);
        std::memcpy(row + Op.Offset, &ref, sizeof ref);
        texts += empty ? 0 : Step;
      };
      // Each operation ends by going straight to the next one's code.
      TOp* op = ops;
      goto *op->Code;
    copy16:
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + op->Offset), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      p += op->Size;
      goto *(++op)->Code;
    copy32:
      StoreShort(row + op->Offset, 32, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
      p += op->Size;
      goto *(++op)->Code;
    money : {
      // Divided here, where the division's wait overlaps the rest of the
      // record, rather than in a pass of its own over the rows afterwards,
      // which costs each row's instructions and reading once more.
      const double v = AmountOf(LoadAs<int64_t>(p));
      std::memcpy(row + op->Offset, &v, 8);
      p += 8;
      goto *(++op)->Code;
    }
    boolean : {
      const int16_t v = *p;
      if (v > 1) goto partly;
      std::memcpy(row + op->Offset, &v, 2);
      p += 1;
      goto *(++op)->Code;
    }
    short16 : {
      const auto n = LoadAs<uint32_t>(p);
      __m128i low;
      if (n > op->Room || !LoadShort16(p + 4, n, low)) goto partly;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + op->Offset), low);
      p += 4 + n;
      goto *(++op)->Code;
    }
    short32 : {
      const auto n = LoadAs<uint32_t>(p);
      __m128i low, high;
      if (n > op->Room || !LoadShort(p + 4, n, low, high)) goto partly;
      StoreShort(row + op->Offset, op->Size, low, high);
      p += 4 + n;
      goto *(++op)->Code;
    }
    text : {
      // An ASCII text's entry (length and characters) is the same bytes
      // as in the file: it stays there.
      const auto n = LoadAs<uint32_t>(p);
      if (n > op->Room || !IsAsciiBlocks(p + 4, n)) goto partly;
      keepText(*op, p, size_t{n} + 4, true);
      p += 4 + n;
      goto *(++op)->Code;
    }
    // A text whose length is the one guessed: where the next value begins
    // does not wait for the length to be read, so that the reading of one
    // record's values and of the next record overlap. The length read
    // still decides whether the text is taken: one that differs goes on
    // at miss.
    guess16 : {
      const auto n = LoadAs<uint32_t>(p);
      size_t step = op->Step;
      if (size_t{n} + 4 != step) goto miss;
      const __m128i low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)), op->Low);
      if (_mm_movemask_epi8(low) != 0) goto partly;
      Unknown(step);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + op->Offset), low);
      p += step;
      goto *(++op)->Code;
    }
    // Two or three short texts whose lengths are all the guessed ones (their
    // members' guesses), checked and put together; else the members go on
    // one by one.
    group2 : {
      const TOp* const m = op + 1;
      const size_t s1 = m[0].Step, s2 = m[1].Step;
      const uint8_t* const p2 = p + s1;
      if (((LoadAs<uint32_t>(p) + size_t{4}) ^ s1) | ((LoadAs<uint32_t>(p2) + size_t{4}) ^ s2)) goto skipGroup;
      const __m128i c1 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)), m[0].Low);
      const __m128i c2 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + 4)), m[1].Low);
      if (_mm_movemask_epi8(_mm_or_si128(c1, c2)) != 0) goto partly;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + m[0].Offset), c1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + m[1].Offset), c2);
      p = p2 + s2;
      op += 3;
      goto *op->Code;
    }
    group3 : {
      const TOp* const m = op + 1;
      const size_t s1 = m[0].Step, s2 = m[1].Step, s3 = m[2].Step;
      const uint8_t* const p2 = p + s1;
      const uint8_t* const p3 = p2 + s2;
      if (((LoadAs<uint32_t>(p) + size_t{4}) ^ s1) | ((LoadAs<uint32_t>(p2) + size_t{4}) ^ s2) |
          ((LoadAs<uint32_t>(p3) + size_t{4}) ^ s3))
        goto skipGroup;
      const __m128i c1 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)), m[0].Low);
      const __m128i c2 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + 4)), m[1].Low);
      const __m128i c3 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p3 + 4)), m[2].Low);
      if (_mm_movemask_epi8(_mm_or_si128(c1, _mm_or_si128(c2, c3))) != 0) goto partly;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + m[0].Offset), c1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + m[1].Offset), c2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + m[2].Offset), c3);
      p = p3 + s3;
      op += 4;
      goto *op->Code;
    }
    skipGroup:
      goto *(++op)->Code;
    guess32 : {
      const auto n = LoadAs<uint32_t>(p);
      size_t step = op->Step;
      if (size_t{n} + 4 != step) goto miss;
      const __m128i low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)), op->Low);
      const __m128i high = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 20)), op->High);
      if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) goto partly;
      Unknown(step);
      StoreShort(row + op->Offset, op->Size, low, high);
      p += step;
      goto *(++op)->Code;
    }
    // A long text whose guessed length is at most 16 is checked as one
    // block, and one of 17 to 64 as four blocks placed when the length was
    // learnt.
    guessText16 : {
      const auto n = LoadAs<uint32_t>(p);
      size_t step = op->Step;
      if (size_t{n} + 4 != step) goto miss;
      Unknown(step);
      if (_mm_movemask_epi8(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)), op->Low)) != 0)
        goto partly;
      keepText(*op, p, step, true);
      p += step;
      goto *(++op)->Code;
    }
    guessText64 : {
      const auto n = LoadAs<uint32_t>(p);
      size_t step = op->Step;
      if (size_t{n} + 4 != step) goto miss;
      Unknown(step);
      const auto block = [](const uint8_t* At) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(At)); };
      const uint8_t* const t = p + 4;
      const __m128i any = _mm_or_si128(_mm_or_si128(block(t), block(t + op->Mid1)),
                                       _mm_or_si128(block(t + op->Mid2), block(p + step - 16)));
      if (_mm_movemask_epi8(any) != 0) goto partly;
      keepText(*op, p, step, false);
      p += step;
      goto *(++op)->Code;
    }
    guessText : {
      const auto n = LoadAs<uint32_t>(p);
      size_t step = op->Step;
      if (size_t{n} + 4 != step) goto miss;
      Unknown(step);
      if (!IsAsciiBlocks(p + 4, step - 4)) goto partly;
      keepText(*op, p, step, true);
      p += step;
      goto *(++op)->Code;
    }
    miss : {
      // The next guess is this length, if it fits; a text whose length
      // changes too often is no longer guessed (a miss costs more than
      // the wait). Then the text is read as without a guess.
      TOp& o = *op;
      const auto n = LoadAs<uint32_t>(p);
      if (n <= o.Room) {
        o.Step = n + 4;
        if (n <= 32) {
          o.Low = Leading(kLeading + 32 - n);
          o.High = Leading(kLeading + 48 - n);
        }
        if (o.Kind == kLong) {
          o.Mid1 = 16 < n ? std::min<uint32_t>(16, n - 16) : 0;
          o.Mid2 = 16 < n ? std::min<uint32_t>(32, n - 16) : 0;
          o.Code = n <= 16 ? &&guessText16 : n <= 64 ? &&guessText64 : &&guessText;
        }
      }
      if (++o.Misses > kFreeMisses + (done - FFirst) / kRecordsPerMiss) {
        o.Code = o.Checked;
        if (o.Back != 0) (&o - o.Back)->Code = (&o - o.Back)->Checked;
      }
      goto *o.Checked;
    }
    whole:
      at = p;
      live += texts;
    }
  partly:
    At = at;
    Done = done;
    return live;
  }

private:
  enum : uint8_t { kEnd, kCopy16, kCopy32, kMoney, kBool, kShort16, kShort32, kLong, kGroup2, kGroup3 };
  // Misses a text's guess may take, beside one for so many records read.
  static constexpr uint32_t kFreeMisses = 8, kRecordsPerMiss = 8;
  struct TOp {
    const void* Code;     // where its code begins, once Read has begun
    const void* Checked;  // its code without a guess
    uint8_t Kind;
    uint32_t Offset;  // in the row
    uint32_t Room;    // a text's characters that fit
    uint32_t Size;    // bytes of a run in the file and the row; a text's native bytes
    // A text's guess: its bytes in the file (4 + the length; none at
    // first), and what keeps the guessed characters of a block of 32.
    size_t Step = 0;
    uint32_t Misses = 0;
    uint32_t Mid1 = 0, Mid2 = 0;  // a long text's second and third block
    uint8_t Back = 0;             // a group's member: how far its group is before it
    __m128i Low = _mm_setzero_si128(), High = _mm_setzero_si128();
  };
  std::vector<TOp> FOps;
  bool FCoded = false;
  uint32_t FFirst = 0;  // the record Read began with
  size_t FNullBytes, FStride, FMost = 0;
  const std::vector<uint8_t>& FAlways;
  uint64_t FFlagMask = 0, FAlwaysWord = 0;
  bool FUsable = false;
};
#endif

// Reads the records into rows that Store.Row(Index) gives, one after
// another Store.Stride() bytes apart, writing every byte of each (see
// TMemDataSet::AppendStoredRows); BLOBs go to
// Store.Blob(Row, Column, Bytes). The records lie in long-text bytes that
// begin at Texts: the long texts they hold in ASCII stay there, and the
// others are added to Added, whose bytes are to follow at the offset
// AddedAt. Every value is checked as it is read, in the file's order, and
// the first fault raises. Limit is where the bytes that may be read end
// (at or past the records). Reading goes on from record Done, which
// follows it, and stops before a record with fewer than Reserve bytes left
// before the reader's end. Answers the bytes of the entries the new rows
// point at.
template <class TStore>
size_t ReadRecords(TReader& R, const char* Texts, const char* Limit, const std::vector<TStep>& Steps,
                   const std::vector<TStep>& Columns, uint32_t Rows, uint32_t& Done, size_t Reserve,
                   TTextBytesOf<TStore>& Added, size_t AddedAt, TStore& Store) {
  const size_t columns = Columns.size();
  const size_t nullBytes = (columns + 7) / 8;
  const unsigned spare = static_cast<unsigned>(columns % 8);
  // The flags a stored row has set beside the nulls: BLOB columns, and
  // the bits past the last column.
  std::vector<uint8_t> always(nullBytes, 0);
  for (const TStep& c : Columns)
    if (c.Keep == TKeep::AnsiMemo || c.Keep == TKeep::WideMemo || c.Keep == TKeep::Blob)
      always[c.NullByte] = static_cast<uint8_t>(always[c.NullByte] | c.NullMask);
  if (spare != 0) always[nullBytes - 1] = static_cast<uint8_t>(always[nullBytes - 1] | (0xFFu << spare));

  const uint8_t* p = R.Here();
  const uint8_t* const end = R.End();
  const auto* const limit = reinterpret_cast<const uint8_t*>(Limit);
  const auto damaged = [&](const char* Why) {
    R.MoveTo(p);
    R.Damaged(Why);
  };
  const auto take = [&](size_t Size) {
    if (Size > static_cast<size_t>(end - p)) damaged("it ends too early");
    const uint8_t* at = p;
    p += Size;
    return at;
  };
  const auto counted = [&] {
    const auto n = LoadAs<uint32_t>(take(4));
    return std::string_view(reinterpret_cast<const char*>(take(n)), n);
  };

  constexpr size_t kBlock = 16;
  size_t live = 0;
  // An amount from its count of ten-thousandths.
  const auto money = [](uint8_t* To, const uint8_t* From) {
    const double v = AmountOf(LoadAs<int64_t>(From));
    std::memcpy(To, &v, 8);
  };
  // An ASCII long text whose entry (length and characters) at Entry is the
  // same as in the file: it stays there.
  const auto keepText = [&](uint8_t* To, const uint8_t* Entry, uint32_t Size) {
    TTextRefBytes ref = 0;
    if (Size > 0) {
      ref = static_cast<TTextRefBytes>(reinterpret_cast<const char*>(Entry) - Texts);
      live += 4 + Size;
    }
    std::memcpy(To, &ref, sizeof ref);
  };
  const auto text = [&](uint8_t* At, const TStep& Step, std::string_view Characters) {
    if (!Step.Long) {
      std::memcpy(At, Characters.data(), Characters.size());
      std::memset(At + Characters.size(), 0, Step.Native - Characters.size());
      return;
    }
    // A long text's entry: a 4-byte length and the characters.
    TTextRefBytes ref = 0;
    if (!Characters.empty()) {
      const auto n = static_cast<uint32_t>(Characters.size());
      ref = AddedAt + Added.size();
      Added.insert(Added.end(), reinterpret_cast<const char*>(&n), reinterpret_cast<const char*>(&n) + 4);
      Added.insert(Added.end(), Characters.begin(), Characters.end());
      live += 4 + n;
    }
    std::memcpy(At, &ref, sizeof ref);
  };
  // One column, in full.
  const auto column = [&](uint8_t* Row, const TStep& Step, bool Null) {
    uint8_t* to = Row + Step.Offset;
    if (Null) {
      std::memset(to, 0, Step.Native);
      return;
    }
    switch (Step.Keep) {
      case TKeep::AnsiText: {
        const std::string_view s = counted();
        if (IsAscii(s)) {
          if (s.size() > Step.Room) damaged("a text is longer than its field");
          text(to, Step, s);
        } else {
          const std::string a = plat::os::Utf8ToAnsi(s);
          if (a.size() > Step.Room) damaged("a text is longer than its field");
          text(to, Step, a);
        }
        break;
      }
      case TKeep::WideText: {
        const std::u16string s = plat::os::Utf8ToWide(counted());
        if (s.size() > Step.Room) damaged("a text is longer than its field");
        text(to, Step, std::string_view(reinterpret_cast<const char*>(s.data()), s.size() * 2));
        break;
      }
      case TKeep::AnsiMemo: case TKeep::WideMemo: case TKeep::Blob: {
        std::memset(to, 0, Step.Native);
        const std::string_view s = counted();
        const auto col = static_cast<int32_t>(Step.Column);
        if (Step.Keep == TKeep::AnsiMemo)
          Store.Blob(Row, col, plat::os::Utf8ToAnsi(s));
        else if (Step.Keep == TKeep::WideMemo)
          Store.Blob(Row, col, plat::os::WideToUtf16LEBytes(plat::os::Utf8ToWide(s)));
        else
          Store.Blob(Row, col, std::string(s));
        break;
      }
      case TKeep::I16: case TKeep::U16: std::memcpy(to, take(2), 2); break;
      case TKeep::I32: std::memcpy(to, take(4), 4); break;
      case TKeep::I64: case TKeep::F64: std::memcpy(to, take(8), 8); break;
      case TKeep::Bool: {
        const uint8_t b = *take(1);
        if (b > 1) damaged("a boolean is neither true nor false");
        const int16_t v = b;
        std::memcpy(to, &v, 2);
        break;
      }
      case TKeep::Money: money(to, take(8)); break;
      case TKeep::Bytes: {
        const std::string_view s = counted();
        if (s.size() != Step.Room) damaged("a bytes value does not fit its field");
        std::memcpy(to, s.data(), s.size());
        break;
      }
      case TKeep::VarBytes: {
        const std::string_view s = counted();
        if (s.size() > Step.Room) damaged("a bytes value does not fit its field");
        const auto n = static_cast<uint16_t>(s.size());
        std::memcpy(to, &n, 2);
        std::memcpy(to + 2, s.data(), s.size());
        std::memset(to + 2 + s.size(), 0, Step.Native - 2 - s.size());
        break;
      }
      case TKeep::Unsupported: damaged("a field has an unknown type");
    }
  };

  // The loop reads through a cursor of its own (at) and a count of its
  // own, which stay in registers: the helpers above share p, and it only
  // follows the cursor around their calls.
  const uint8_t* at = p;
  uint32_t done = Done;
  const auto slow = [&](auto&& Read) {
    p = at;
    Read();
    at = p;
  };
#if defined(__SSE2__)
  TSureRecords sure(Steps, nullBytes, always, Store.Stride());
#endif
  for (; done < Rows && static_cast<size_t>(end - at) >= Reserve; ++done) {
#if defined(__SSE2__)
    // The sure way as far as it goes; the careful way for the record
    // where it stops.
    if (sure.Usable()) {
      live += sure.Read(at, done, Rows, end, limit, Reserve, Texts, Store.Row(done));
      if (done == Rows || static_cast<size_t>(end - at) < Reserve) break;
    }
#endif
    const uint8_t* nulls = at;
    if (nullBytes > static_cast<size_t>(end - at)) slow([&] { damaged("it ends too early"); });
    at += nullBytes;
    if (spare != 0 && (nulls[nullBytes - 1] >> spare) != 0) slow([&] { damaged("a record's null flags are wrong"); });
    uint8_t* row = Store.Row(done);
    if (nullBytes == 1)
      row[0] = static_cast<uint8_t>(nulls[0] | always[0]);
    else
      for (size_t i = 0; i < nullBytes; ++i) row[i] = static_cast<uint8_t>(nulls[i] | always[i]);
    const TStep* it = Steps.data();
    const TStep* const last = it + Steps.size();
    for (; it != last; ++it) {
      const TStep& step = *it;
      uint8_t* to = row + step.Offset;
      const uint8_t flags = nulls[step.NullByte] & step.NullMask;
#if defined(__SSE2__)
      // The common cases inline: a run of numbers none of which is null,
      // and texts in ASCII.
      if (step.Run) {
        if (flags == 0 && step.Native <= 32 && static_cast<size_t>(end - at) >= step.Native && limit - at >= 32) {
          StoreShort(to, step.Native, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)));
          at += step.Native;
          continue;
        }
      } else if (step.Keep == TKeep::Money && flags == 0 && end - at >= 8) {
        money(to, at);
        at += 8;
        continue;
      } else if (step.Keep == TKeep::AnsiText && flags == 0 && end - at >= 4 && limit - at >= 4 + 32) {
        const auto n = LoadAs<uint32_t>(at);
        const uint8_t* from = at + 4;
        if (n <= static_cast<size_t>(end - from)) {
          if (!step.Long) {
            __m128i low, high;
            if (n <= 32 && LoadShort(from, n, low, high)) {
              if (n > step.Room) slow([&] { damaged("a text is longer than its field"); });
              StoreShort(to, step.Native, low, high);
              at = from + n;
              continue;
            }
          } else if (n <= step.Room && static_cast<size_t>(limit - from) >= n + kBlock) {
            // An ASCII text's entry is the same bytes as in the file: it
            // stays there.
            if (IsAsciiBlocks(from, n)) {
              keepText(to, at, n);
              at = from + n;
              continue;
            }
          }
        }
      } else if (!step.Long && flags != 0 && (step.Keep == TKeep::AnsiText || step.Keep == TKeep::WideText) &&
                 step.Native <= 32) {
        StoreShort(to, step.Native, _mm_setzero_si128(), _mm_setzero_si128());
        continue;
      }
#endif
      if (!step.Run) {
        slow([&] { column(row, step, flags != 0); });
        continue;
      }
      slow([&] {
        for (uint32_t c = step.Column; c < step.Column + step.Count; ++c) {
          const TStep& one = Columns[c];
          column(row, one, (nulls[one.NullByte] & one.NullMask) != 0);
        }
      });
    }
  }
  Done = done;
  R.MoveTo(at);
  return live;
}

}  // namespace

// Reads the definitions and records of data in Bytes after their first 4
// into a store of its own, checked as they are read; the dataset takes
// them only when all of them are sound. The records may be read while the
// data is still coming in, a part at a time.
class TClientDataSet::TLoader {
public:
  // Total: the bytes of the data when it is all there.
  TLoader(TTextBytes& Bytes, size_t Total, const std::string& Source)
      : FBytes(Bytes), FTotal(Total), FSource(Source) {}

  // Reads the definitions and makes the records' store from the first
  // Ready bytes of the data.
  void Begin(size_t Ready);
  // Reads the records that begin at least Reserve bytes before Ready;
  // all of them with Reserve 0, and then the data must end there.
  void Records(size_t Ready, size_t Reserve);
  // Bytes the store of the records takes.
  size_t StoreSize() const { return FRows * static_cast<size_t>(FLoaded.StoredRowSize()); }
  // Gives the definitions and records to Into.
  void Finish(TClientDataSet& Into);

private:
  std::string_view Data(size_t Ready) const { return {FBytes.data() + sizeof(uint32_t), Ready}; }

  TTextBytes& FBytes;
  size_t FTotal;
  const std::string& FSource;
  TFieldDefs FDefs;
  TClientDataSet FLoaded;
  std::vector<TStep> FEach, FSteps;
  uint32_t FRows = 0, FDone = 0;
  size_t FAt = 0;  // where the next record begins
  TTextBytes FAdded;
  size_t FLive = 0;
};

void TClientDataSet::TLoader::Begin(size_t Ready) {
  TReader body(Data(Ready), FSource);
  body.Take(kHeaderSize);

  // The definitions, checked into a list of their own first.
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
    if (name.empty() || FDefs.IndexOf(name) >= 0)
      body.Damaged("field " + std::to_string(i + 1) + " has an empty or repeated name");
    TFieldDef& d = FDefs.Add(std::move(name), type, size);
    d.SetPrecision(precision);
    d.SetAttributes(attributes);
  }
  const std::vector<TColumnInfo> columns = ColumnsOf(FDefs, &FLoaded);
  FRows = body.Get<uint32_t>();
  // A record takes at least its null flags; a count beyond that is damage,
  // found before anything is made for it.
  if (FRows > 0 && (FTotal - 4) / ((columns.size() + 7) / 8) < FRows) body.Damaged("its record count is wrong");
  FLoaded.FieldDefs().Assign(FDefs);
  FLoaded.Open();
  // One step for each column, then runs of numbers joined into one.
  for (size_t c = 0; c < columns.size(); ++c) {
    const TColumnInfo& info = columns[c];
    const auto col = static_cast<int32_t>(c);
    TStep step{};
    step.Keep = info.Keep;
    step.Long = FLoaded.StoredTextIsLong(col);
    step.NullByte = static_cast<uint32_t>(c >> 3);
    step.NullMask = static_cast<uint8_t>(1u << (c & 7));
    step.Column = static_cast<uint32_t>(c);
    step.Count = 1;
    step.Offset = static_cast<uint32_t>(FLoaded.StoredOffset(col));
    step.Native = static_cast<uint32_t>(info.DataSize);
    switch (info.Keep) {
      case TKeep::AnsiText: step.Room = static_cast<uint32_t>(info.DataSize - 1); break;
      case TKeep::WideText: step.Room = static_cast<uint32_t>(info.DataSize / 2 - 1); break;
      case TKeep::Bytes: case TKeep::VarBytes: step.Room = static_cast<uint32_t>(info.Size); break;
      case TKeep::AnsiMemo: case TKeep::WideMemo: case TKeep::Blob: step.Native = sizeof(uint32_t); break;
      default: break;
    }
    if (step.Long) step.Native = sizeof(TTextRefBytes);
    FEach.push_back(step);
  }
  for (const TStep& step : FEach) {
    const bool same = step.Keep == TKeep::I16 || step.Keep == TKeep::U16 || step.Keep == TKeep::I32 ||
                      step.Keep == TKeep::I64 || step.Keep == TKeep::F64;
    if (same && !FSteps.empty() && FSteps.back().Run && FSteps.back().NullByte == step.NullByte &&
        FSteps.back().Offset + FSteps.back().Native == step.Offset) {
      TStep& run = FSteps.back();
      run.NullMask |= step.NullMask;
      run.Native += step.Native;
      ++run.Count;
      continue;
    }
    FSteps.push_back(step);
    FSteps.back().Run = same;
  }
  for (TStep& step : FSteps) {
    step.Sure = TStep::TSure::None;
    step.Most = 0;
    if (step.Run && step.Native <= 32) {
      step.Sure = TStep::TSure::Copy;
      step.Most = step.Native;
    } else if (step.Keep == TKeep::Money) {
      step.Sure = TStep::TSure::Money;
      step.Most = 8;
    } else if (step.Keep == TKeep::Bool) {
      step.Sure = TStep::TSure::Bool;
      step.Most = 1;
    } else if (step.Keep == TKeep::AnsiText && (step.Long || step.Native <= 32)) {
      step.Sure = step.Long               ? TStep::TSure::LongText
                  : step.Native <= 16 ? TStep::TSure::ShortText16
                                      : TStep::TSure::ShortText;
      step.Most = 4 + step.Room;
    }
  }
  FLoaded.AppendStoredRows(FRows);
  FAt = static_cast<size_t>(body.Here() - reinterpret_cast<const uint8_t*>(Data(Ready).data()));
}

void TClientDataSet::TLoader::Records(size_t Ready, size_t Reserve) {
  struct TLoadedStore {
    using TTextBytes = TClientDataSet::TTextBytes;
    TClientDataSet& DataSet;
    uint8_t* Row(size_t Index) { return DataSet.StoredRowToFill(Index); }
    size_t Stride() const { return static_cast<size_t>(DataSet.StoredRowSize()); }
    void Blob(uint8_t* Row, int32_t Column, std::string Bytes) { DataSet.SetStoredBlob(Row, Column, std::move(Bytes)); }
  } store{FLoaded};
  TReader body(Data(Ready), FSource);
  body.Take(FAt);
  // The long texts added are to follow the whole data.
  FLive += ReadRecords(body, FBytes.data(), FBytes.data() + FBytes.size(), FSteps, FEach, FRows, FDone, Reserve,
                       FAdded, sizeof(uint32_t) + FTotal, store);
  FAt = static_cast<size_t>(body.Here() - reinterpret_cast<const uint8_t*>(Data(Ready).data()));
  if (Reserve == 0 && !body.AtEnd()) body.Damaged("there are bytes after the last record");
}

void TClientDataSet::TLoader::Finish(TClientDataSet& Into) {
  if (FLive > 0) {
    FBytes.insert(FBytes.end(), FAdded.begin(), FAdded.end());
    const size_t dead = FBytes.size() - sizeof(uint32_t) - FLive;
    FLoaded.TakeStoredTexts(std::move(FBytes), dead);
  }
  Into.Close();
  Into.FieldDefs().Assign(FDefs);
  Into.Open();
  Into.TakeStore(FLoaded);
  Into.StoreLoaded();
}

void TClientDataSet::Load(TTextBytes& Bytes, const std::string& Source, std::optional<uint32_t> Crc, TLoader* Ahead) {
  const std::string_view Data(Bytes.data() + sizeof(uint32_t), Bytes.size() - sizeof(uint32_t));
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
  if ((Crc ? *Crc : Crc32(0, Data.data(), Data.size() - 4)) != stored)
    r.Damaged("its checksum does not match (the file is damaged)");
  // Read as far as it was while it came in, or from the start.
  std::optional<TLoader> own;
  TLoader& loader = Ahead ? *Ahead : own.emplace(Bytes, Data.size(), Source);
  if (!Ahead) loader.Begin(Data.size() - 4);
  loader.Records(Data.size() - 4, 0);
  loader.Finish(*this);
}

// The data is read into the bytes that then keep the long texts: its own
// entries of them stay where they are.
TClientDataSet::TTextBytes TClientDataSet::TextBytesFor(size_t Size) {
  TTextBytes bytes;
  bytes.resize(sizeof(uint32_t) + Size);
  std::memset(bytes.data(), 0, sizeof(uint32_t));
  return bytes;
}

void TClientDataSet::LoadFromStream(plat::os::TStream& Stream) {
  const int64_t size = Stream.Size() - Stream.Position();
  TTextBytes data = TextBytesFor(static_cast<size_t>(std::max<int64_t>(size, 0)));
  size_t done = sizeof(uint32_t);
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
  // a file that grew meanwhile, which is then read to its end. The
  // checksum follows the reading a piece at a time, while the piece is
  // still in the processor's cache; it covers all but the last 4 bytes.
  // So do the records, read ahead as their bytes come in: that reading
  // only counts once the whole file is there and its checksum is right,
  // and any fault in it leaves the file to be read again from the start,
  // so that a damaged file meets its checks in their usual order.
  plat::os::TFile file(FileName, plat::os::TFileAccess::Read, plat::os::TFileShare::DenyNone,
                       plat::os::TFileCreation::OpenExisting);
  const auto total = static_cast<size_t>(std::max<int64_t>(file.Size(), 0));
  const size_t size = total + 1;
  TTextBytes data = TextBytesFor(size);
  char* const bytes = data.data() + sizeof(uint32_t);
  const std::string source = "\"" + FileName + "\"";
  constexpr size_t kPiece = 256 * 1024;
  // A record longer than this may end past the bytes read so far.
  constexpr size_t kReserve = 64 * 1024;
  std::optional<TLoader> ahead;
  bool reading = total > kPiece;
  size_t done = 0, summed = 0;
  uint32_t crc = 0;
  for (int64_t n;
       done < size && (n = file.Read(bytes + done, static_cast<int64_t>(std::min(size - done, kPiece)))) > 0;) {
    done += static_cast<size_t>(n);
    if (done >= summed + 4 + 64) {
      crc = Crc32(crc, bytes + summed, done - 4 - summed);
      summed = done - 4;
    }
    if (!reading || done < kPiece || done > total) continue;
    try {
      if (!ahead) {
        ahead.emplace(data, total, source);
        ahead->Begin(done - 4);
        // Not for stores far larger than the file: a damaged count or
        // definitions would take that memory before the checksum is known.
        if (ahead->StoreSize() > 4 * total + kPiece) throw EDatabaseError("too large to read ahead");
      }
      ahead->Records(done - 4, kReserve);
    } catch (...) {
      ahead.reset();
      reading = false;
    }
  }
  if (done < size) {
    if (done >= 4) crc = Crc32(crc, bytes + summed, done - 4 - summed);
    data.resize(sizeof(uint32_t) + done);
    Load(data, source, done >= 4 ? std::optional(crc) : std::nullopt, done == total && ahead ? &*ahead : nullptr);
    return;
  }
  ahead.reset();
  char more[4096];
  for (int64_t n; (n = file.Read(more, sizeof more)) > 0;) data.insert(data.end(), more, more + n);
  Load(data, source);
}

}  // namespace plat::db
