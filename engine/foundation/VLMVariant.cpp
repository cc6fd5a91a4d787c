/*
 * Converts, compares and calculates with typed raw values that lie in untyped memory blocks, and
 * wraps one such block as a value with a type, a size and a null flag. A conversion runs in two
 * steps: Decode turns the source bytes into a canonical form, then Encode writes that form as a
 * new block of the target type. Comparison tries pairs it can read directly and converts to a
 * common type last. The value class builds its casts, typed access, arithmetic and streaming on
 * these functions. A block is either owned or linked, and the link flag decides whether it is
 * freed, so code that replaces the block must keep pointer, size, type and both flags in step.
 */
#include "engine/foundation/VLMVariant.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStream.h"
#include "engine/foundation/VLMValueUtils.h"
#include "platform/os/Charset.h"
#include "platform/os/Exception.h"

namespace vlm {

// The 64-bit mantissa matters in two places: an Extended is stored as the first 10 bytes of a long
// double, and a 64-bit integer converts to long double without loss, which NumberOf needs for
// exact comparisons.
static_assert(std::numeric_limits<long double>::digits == 64, "Extended values need the x87 80-bit format");

namespace {

using plat::os::EConvertError;

constexpr int32_t MsPerDay = VLMMSecsPerDay;

// ---- Blocks --------------------------------------------------------------------

uint8_t* NewBlock(const void* Source, int32_t Size) {
  // A size of 0 still allocates one byte, so that an empty value has a block of its own and its
  // pointer differs from the null pointer that stands for no block.
  auto* p = static_cast<uint8_t*>(GlobalMemoryManager().GetMem(Size > 0 ? Size : 1));
  if (Size > 0) std::memcpy(p, Source, static_cast<size_t>(Size));
  return p;
}

// Frees a temporary block on every path.
struct BlockGuard {
  // The block to free, or null when there is none. Callers assign it directly after an allocation,
  // so a guard may be declared before it is known whether a temporary is needed.
  uint8_t* P = nullptr;
  BlockGuard() = default;
  // Not copyable, since two guards holding the same pointer would free it twice.
  BlockGuard(const BlockGuard&) = delete;
  BlockGuard& operator=(const BlockGuard&) = delete;
  ~BlockGuard() {
    if (!P) return;
    // The destructor also runs while another exception unwinds the stack; an error of the memory
    // manager that left it then would end the program.
    try {
      GlobalMemoryManager().FreeMem(P);
    } catch (...) {
    }
  }
  // Hands the block to the caller and leaves the guard empty, so its destructor frees nothing.
  // LoadFromStream uses it once the data has passed the checks.
  uint8_t* Release() {
    uint8_t* p = P;
    P = nullptr;
    return p;
  }
};

// Code tells two cases apart: 30052 means that no conversion exists between the types, 30051 that
// one exists but this value did not go through it.
[[noreturn]] void RaiseCast(int32_t Code, TVLMBaseFieldType S, TVLMBaseFieldType T) {
  throw EVLMException(Code, "Cannot cast from '%s' to '%s'", {SqlTypeNameOfBase(S), SqlTypeNameOfBase(T)});
}

// ---- Raw values ----------------------------------------------------------------

bool IsIntegerType(TVLMBaseFieldType t) { return t >= bftSignedInt8 && t <= bftUnsignedInt32; }
bool IsAnsiType(TVLMBaseFieldType t) { return t == bftChar || t == bftVarchar; }

// Values may start at odd addresses, for example inside a record buffer. Copying the bytes works
// at any alignment, while reading through a typed pointer would be undefined behaviour there.
template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Put(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Widens to 64 bits by the type's signedness: the byte 0xFF gives -1 as bftSignedInt8 and 255 as
// bftUnsignedInt8. The default case reads bftUnsignedInt32, so the caller must already know that t
// is an integer type. No type here is unsigned 64-bit, so int64_t holds the full range.
int64_t LoadInteger(TVLMBaseFieldType t, const void* p) {
  switch (t) {
    case bftSignedInt8: return Load<int8_t>(p);
    case bftSignedInt16: return Load<int16_t>(p);
    case bftSignedInt32: return Load<int32_t>(p);
    case bftSignedInt64: return Load<int64_t>(p);
    case bftUnsignedInt8: return Load<uint8_t>(p);
    case bftUnsignedInt16: return Load<uint16_t>(p);
    default: return Load<uint32_t>(p);
  }
}

// Tells whether PutInteger would store v unchanged: 300 fits bftSignedInt16 but not
// bftUnsignedInt8. As in LoadInteger, the default case stands for bftUnsignedInt32.
bool IntegerFits(TVLMBaseFieldType t, int64_t v) {
  switch (t) {
    case bftSignedInt8: return v >= INT8_MIN && v <= INT8_MAX;
    case bftSignedInt16: return v >= INT16_MIN && v <= INT16_MAX;
    case bftSignedInt32: return v >= INT32_MIN && v <= INT32_MAX;
    case bftSignedInt64: return true;
    case bftUnsignedInt8: return v >= 0 && v <= UINT8_MAX;
    case bftUnsignedInt16: return v >= 0 && v <= UINT16_MAX;
    default: return v >= 0 && v <= UINT32_MAX;
  }
}

// Two's complement at the type's width.
void PutInteger(TVLMBaseFieldType t, uint64_t v, void* p) {
  // Signed and unsigned types of one width share a case because the stored bits are the same: -1
  // goes into 8 bits as 0xFF either way. Nothing is checked here; Encode tests the range with
  // IntegerFits before, while Wrap relies on the upper bits being cut off.
  switch (t) {
    case bftSignedInt8: case bftUnsignedInt8: Put(p, static_cast<uint8_t>(v)); break;
    case bftSignedInt16: case bftUnsignedInt16: Put(p, static_cast<uint16_t>(v)); break;
    case bftSignedInt32: case bftUnsignedInt32: Put(p, static_cast<uint32_t>(v)); break;
    default: Put(p, v); break;
  }
}

long double LoadFloat(TVLMBaseFieldType t, const void* p) {
  switch (t) {
    case bftSingle: return Load<float>(p);
    // The stored form has 10 bytes, fewer than sizeof(long double), so loading it with Load would
    // read past the end of the value. The padding of v keeps its initial state and takes no part
    // in the number.
    case bftExtended: {
      long double v = 0;
      std::memcpy(&v, p, 10);
      return v;
    }
    default: return Load<double>(p);
  }
}

void PutFloat(TVLMBaseFieldType t, long double v, void* p) {
  switch (t) {
    case bftSingle: Put(p, static_cast<float>(v)); break;
    // Writes the 10 significant bytes without the padding, so a 10-byte buffer, as in
    // SetAsExtended, is large enough.
    case bftExtended: std::memcpy(p, &v, 10); break;
    default: Put(p, static_cast<double>(v)); break;
  }
}

TVLMDateTime LoadDateTime(const void* p) { return Load<TVLMDateTime>(p); }

// True is stored as -1, all 16 bits set. The readers test for a value other than 0, so they also
// accept a stored 1 as true.
int16_t LogicalWord(bool b) { return b ? int16_t{-1} : int16_t{0}; }

// Length in bytes without the terminator. A negative size means that the text is known to end in a
// zero; otherwise the scan stops at the first zero or after size bytes, so a full buffer without a
// terminator is not read past its end.
size_t AnsiLength(const void* p, int32_t size) {
  const char* s = static_cast<const char*>(p);
  return size < 0 ? std::strlen(s) : strnlen(s, static_cast<size_t>(size));
}

// Wide text may lie unaligned in a record buffer: read it byte-wise. A size
// of -1 (only with StopAtZero) reads up to the terminating zero.
std::u16string LoadWide(const void* p, int32_t size, bool stopAtZero) {
  const auto* b = static_cast<const uint8_t*>(p);
  std::u16string out;
  // Two bytes must remain for a character, so an odd last byte is ignored: a size of 5 gives two
  // characters. The low byte comes first whatever the machine's own byte order.
  for (size_t i = 0; size < 0 || i + 2 <= static_cast<size_t>(size); i += 2) {
    const char16_t c = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
    if (stopAtZero && c == 0) break;
    out += c;
  }
  return out;
}

// ---- Conversion ----------------------------------------------------------------

// No conversion exists between the two types.
struct NoRule {};

// A source value in a canonical form.
struct Decoded {
  // Tells which of the members below hold the value; the others keep their defaults. Raw stays set
  // when nothing was decoded, and the conversion functions answer it with NoRule.
  enum Kind { Text, Wide, Int, Float, Currency, Date, Time, DateTime, Logical, Raw } K = Raw;
  std::string Ansi;
  std::u16string WideText;
  int64_t I = 0;
  long double F = 0;
  // The source's float type. F is wider than a Single or a Double, so FloatText needs this to
  // narrow the number again before it is formatted.
  TVLMBaseFieldType FloatType = bftDouble;
  double Cur = 0;
  TVLMDateTime DT{0, 0};
  bool B = false;
  bool Literals = false;  // ANSI strings read the SQL literal forms as dates

  // For kinds other than Wide this returns Ansi, which is empty unless the kind is Text, so
  // callers check the kind first.
  std::string AsAnsi() const { return K == Wide ? plat::os::WideToAnsi(WideText) : Ansi; }
};

// First half of a conversion. A size of -1 is accepted for strings, which are then read up to
// their terminator; fixed-size types ignore size. Types without a case, such as BLOB and byte
// values, raise NoRule, so they have no conversion as a source beyond those ConvertValue handles
// itself.
Decoded Decode(const void* src, int32_t size, TVLMBaseFieldType s) {
  Decoded d;
  switch (s) {
    case bftChar: case bftVarchar:
      d.K = Decoded::Text, d.Ansi.assign(static_cast<const char*>(src), AnsiLength(src, size)), d.Literals = true;
      break;
    case bftWideChar: case bftWideVarchar:
      d.K = Decoded::Wide, d.WideText = LoadWide(src, size, true);
      break;
    case bftClob:
      // A CLOB carries no terminator to search for, so its length can come only from the caller.
      // Zero characters inside it belong to the text and are kept, unlike in the string types
      // above.
      if (size < 0) throw EConvertError("Unknown size");
      d.K = Decoded::Text, d.Ansi.assign(static_cast<const char*>(src), static_cast<size_t>(size));
      break;
    case bftWideClob:
      if (size < 0) throw EConvertError("Unknown size");
      d.K = Decoded::Wide, d.WideText = LoadWide(src, size, false);
      break;
    case bftSignedInt8: case bftSignedInt16: case bftSignedInt32: case bftSignedInt64:
    case bftUnsignedInt8: case bftUnsignedInt16: case bftUnsignedInt32:
      d.K = Decoded::Int, d.I = LoadInteger(s, src);
      break;
    case bftSingle: case bftDouble: case bftExtended:
      d.K = Decoded::Float, d.F = LoadFloat(s, src), d.FloatType = s;
      break;
    case bftCurrency: d.K = Decoded::Currency, d.Cur = Load<double>(src); break;
    case bftDate: d.K = Decoded::Date, d.DT.Date = Load<int32_t>(src); break;
    case bftTime: d.K = Decoded::Time, d.DT.Time = Load<int32_t>(src); break;
    case bftDateTime: d.K = Decoded::DateTime, d.DT = LoadDateTime(src); break;
    case bftLogical: d.K = Decoded::Logical, d.B = Load<int16_t>(src) != 0; break;
    default: throw NoRule{};
  }
  return d;
}

std::string FloatText(const Decoded& d) {
  switch (d.FloatType) {
    // Narrowing first formats the number at the precision it was stored with. A Single of 0.1 is
    // about 0.10000000149 once widened, and those extra digits should not reach the text.
    case bftSingle: return plat::os::FloatToStr(static_cast<float>(d.F));
    case bftExtended: return plat::os::FloatToStr(d.F);
    default: return plat::os::FloatToStr(static_cast<double>(d.F));
  }
}

std::string TextOf(const Decoded& d) {
  switch (d.K) {
    case Decoded::Text: case Decoded::Wide: return d.AsAnsi();
    case Decoded::Int: return std::to_string(d.I);
    case Decoded::Float: return FloatText(d);
    case Decoded::Currency: return plat::os::CurrToStr(d.Cur);
    case Decoded::Date:
      // A missing date has no day to format and becomes empty text.
      return d.DT.Date == VLMMissingDate ? std::string() : plat::os::DateToStr(VLMDateToDate(d.DT.Date));
    case Decoded::Time: return d.DT.Time == 0 ? std::string() : plat::os::TimeToStr(VLMTimeToTime(d.DT.Time));
    case Decoded::DateTime:
      // Without a date just the time of day is written, and with neither a date nor a time the
      // text is empty.
      if (d.DT.Date == VLMMissingDate)
        return d.DT.Time == 0 ? std::string() : plat::os::TimeToStr(VLMTimeToTime(d.DT.Time));
      return plat::os::DateTimeToStr(EngineDateTimeToDateTime(d.DT));
    case Decoded::Logical: return d.B ? "True" : "False";
    default: throw NoRule{};
  }
}

int64_t TruncToInt64(long double f) {
  // The range is tested before the cast because casting a value that does not fit is undefined.
  // The upper bound is exclusive, since 2^63 itself is one too large, while -2^63 fits. The
  // condition is written negated so that a NaN, for which both comparisons are false, is refused
  // too.
  const long double t = std::trunc(f);
  if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L)) throw EConvertError("Out of range");
  return static_cast<int64_t>(t);
}

int32_t ToInt32(int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) throw EConvertError("Out of range");
  return static_cast<int32_t>(v);
}

// The whole number a value stands for, not yet checked against the range of t, which Encode does
// next. Fractions are cut toward zero, a date gives its day number, a time its milliseconds, and a
// date-time its day number without the time.
int64_t IntegerOf(const Decoded& d, TVLMBaseFieldType t) {
  switch (d.K) {
    case Decoded::Text: case Decoded::Wide: {
      const std::string s = d.AsAnsi();
      int64_t v;
      int32_t v32;
      // An unsigned 32-bit target needs the 64-bit parser as well: 3000000000 is valid for it but
      // too large for a signed 32-bit integer. Narrower targets parse as 32 bits and are cut down
      // to size by the range check in Encode.
      if (t == bftSignedInt64 || t == bftUnsignedInt32) {
        if (!plat::os::TryStrToInt64(s, v)) throw EConvertError("Not an integer");
      } else {
        if (!plat::os::TryStrToInt(s, v32)) throw EConvertError("Not an integer");
        v = v32;
      }
      return v;
    }
    case Decoded::Int: return d.I;
    case Decoded::Float: return TruncToInt64(d.F);
    case Decoded::Currency: return TruncToInt64(d.Cur);
    case Decoded::Date: return d.DT.Date;
    case Decoded::Time: return d.DT.Time;
    case Decoded::DateTime: return d.DT.Date;
    case Decoded::Logical: return d.B ? 1 : 0;
    default: throw NoRule{};
  }
}

// toCurrency selects the parser for texts and refuses logical values, which have a number, 1 or 0,
// for float targets but none for an amount.
long double FloatOf(const Decoded& d, bool toCurrency) {
  switch (d.K) {
    case Decoded::Text: case Decoded::Wide: {
      const std::string s = d.AsAnsi();
      if (toCurrency) {
        double c;
        if (!plat::os::TryStrToCurr(s, c)) throw EConvertError("Not an amount");
        return c;
      }
      long double v;
      // The decimal separator is fixed to a point here instead of being taken from the locale.
      if (!plat::os::TryStrToFloat(s, v, '.')) throw EConvertError("Not a number");
      return v;
    }
    case Decoded::Int: return static_cast<long double>(d.I);
    case Decoded::Float: return d.F;
    case Decoded::Currency: return d.Cur;
    case Decoded::Date: return d.DT.Date;
    case Decoded::Time: return d.DT.Time;
    // Days plus the time as a fraction of a day: day 100 with 43200000 milliseconds gives 100.5. A
    // missing date counts as 0 days, so a bare time gives just its fraction.
    case Decoded::DateTime:
      return (d.DT.Date == VLMMissingDate ? 0.0L : static_cast<long double>(d.DT.Date)) +
             static_cast<long double>(d.DT.Time) / MsPerDay;
    case Decoded::Logical:
      if (toCurrency) throw NoRule{};
      return d.B ? 1 : 0;
    default: throw NoRule{};
  }
}

// The date-time of a text: the SQL literal forms (for ANSI strings) first,
// then the locale's parsers.
TVLMDateTime DateTimeOfText(const Decoded& d, TVLMBaseFieldType t) {
  const std::string s = d.AsAnsi();
  TVLMDateTime dt;
  // A literal parser returns false when the text has another form, and the locale's parsers below
  // then get their turn. When the form matches but the date is impossible, as in 2024-13-01, it
  // throws instead, so such a text fails without being tried as a locale date. For a date target
  // both the timestamp and the date form are accepted, and Encode drops the time.
  if (d.Literals) {
    if (t == bftTime) {
      if (ParseTimeLiteral(s, dt)) return dt;
    } else if (ParseTimestampLiteral(s, dt) || ParseDateLiteral(s, dt)) {
      return dt;
    }
  }
  TDateTime v;
  bool ok;
  switch (t) {
    case bftDate: ok = plat::os::TryStrToDate(s, v); break;
    case bftTime: ok = plat::os::TryStrToTime(s, v); break;
    default: ok = plat::os::TryStrToDateTime(s, v); break;
  }
  if (!ok) throw EConvertError("Not a date");
  return DateTimeToEngineDateTime(v);
}

// Builds both parts, though the caller may want one: Encode takes Date or Time out of the result.
// Encode handles a time read as a date and a date read as a time before calling this, since the
// part it needs would come out missing or 0 here.
TVLMDateTime DateTimeOf(const Decoded& d, TVLMBaseFieldType t) {
  switch (d.K) {
    case Decoded::Text: case Decoded::Wide: return DateTimeOfText(d, t);
    // An integer is read in the unit of the target: milliseconds for a time, a day number for a
    // date or date-time.
    case Decoded::Int: return t == bftTime ? TVLMDateTime{0, ToInt32(d.I)} : TVLMDateTime{ToInt32(d.I), 0};
    case Decoded::Float: {
      // For a time the whole part counts as milliseconds and is reduced to one day: 90000000.7
      // becomes 90000000 and then 3600000, which is 01:00:00.
      if (t == bftTime) return {0, static_cast<int32_t>(std::fmod(static_cast<long double>(TruncToInt64(d.F)), MsPerDay))};
      const int32_t date = ToInt32(TruncToInt64(d.F));
      // The fraction is the time of day: 2.25 gives day 2 and 21600000 milliseconds, 06:00:00.
      // Milliseconds are cut, not rounded, so the result cannot reach a full day.
      return {date, static_cast<int32_t>(std::trunc((d.F - std::trunc(d.F)) * MsPerDay))};
    }
    case Decoded::Date: return {d.DT.Date, 0};
    case Decoded::Time: return {VLMMissingDate, d.DT.Time};
    case Decoded::DateTime: return d.DT;
    default: throw NoRule{};  // currency and logical values are no dates
  }
}

bool LogicalOf(const Decoded& d) {
  switch (d.K) {
    case Decoded::Text: case Decoded::Wide: {
      const std::string u = plat::os::AnsiUpperCase(d.AsAnsi());
      // Just these two texts count as true, the word in any letter case. Other texts, such as
      // "yes" or "2", are false and raise no error.
      return u == "1" || u == "TRUE";
    }
    case Decoded::Int: return d.I != 0;
    case Decoded::Float: return d.F != 0;
    case Decoded::Currency: return d.Cur != 0;
    case Decoded::Date: return d.DT.Date != VLMMissingDate;
    case Decoded::Time: return d.DT.Time != 0;
    case Decoded::DateTime: return !(d.DT.Date == VLMMissingDate && d.DT.Time == 0);
    case Decoded::Logical: return d.B;
    default: throw NoRule{};
  }
}

// The size counts the terminator: "abc" gives 4. StrLen and the readers that subtract one from a
// converted size depend on this.
uint8_t* AnsiBlock(const std::string& s, int32_t& size) {
  size = static_cast<int32_t>(s.size() + 1);
  return NewBlock(s.c_str(), size);
}

uint8_t* WideBlock(const std::u16string& w, int32_t& size) {
  // The terminator of wide text takes two bytes, so "abc" gives a block of 8 bytes.
  const std::string bytes = plat::os::WideToUtf16LEBytes(w) + std::string(2, '\0');
  size = static_cast<int32_t>(bytes.size());
  return NewBlock(bytes.data(), size);
}

// Second half of a conversion. Variable-size targets return their own block from inside the
// switch; fixed-size targets write into buf, and the code after the switch copies as many bytes as
// the type takes.
uint8_t* Encode(const Decoded& d, TVLMBaseFieldType t, int32_t& size) {
  uint8_t buf[16] = {};
  switch (t) {
    case bftChar: case bftVarchar:
      return AnsiBlock(TextOf(d), size);
    case bftWideChar: case bftWideVarchar:
      // Wide text is passed on directly. Going through TextOf would turn it into ANSI first and
      // could lose characters outside that character set.
      return WideBlock(d.K == Decoded::Wide ? d.WideText : plat::os::AnsiToWide(TextOf(d)), size);
    case bftSignedInt8: case bftSignedInt16: case bftSignedInt32: case bftSignedInt64:
    case bftUnsignedInt8: case bftUnsignedInt16: case bftUnsignedInt32: {
      const int64_t v = IntegerOf(d, t);
      // PutInteger would cut the value silently, so it has to be checked first: 300 for
      // bftUnsignedInt8 raises an error instead of being stored as 44.
      if (!IntegerFits(t, v)) throw EConvertError("Out of range");
      PutInteger(t, static_cast<uint64_t>(v), buf);
      break;
    }
    case bftSingle: case bftDouble: case bftExtended: {
      const long double v = FloatOf(d, false);
      // A finite number too large for the target is an error, while infinities and NaN pass
      // through as they are.
      if (std::isfinite(v) && std::fabs(v) > (t == bftSingle ? std::numeric_limits<float>::max()
                                                              : t == bftDouble ? std::numeric_limits<double>::max()
                                                                               : std::numeric_limits<long double>::max()))
        throw EConvertError("Out of range");
      PutFloat(t, v, buf);
      break;
    }
    case bftCurrency: {
      const long double v = FloatOf(d, true);
      if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<double>::max()) throw EConvertError("Out of range");
      Put(buf, static_cast<double>(v));
      break;
    }
    case bftDate: {
      // DateTimeOf would answer a time with the missing date, so this case is taken before it.
      if (d.K == Decoded::Time) {  // the milliseconds as the day number
        Put(buf, d.DT.Time);
        break;
      }
      if (d.K == Decoded::Float) {
        Put(buf, ToInt32(TruncToInt64(d.F)));
        break;
      }
      Put(buf, DateTimeOf(d, t).Date);
      break;
    }
    case bftTime: {
      if (d.K == Decoded::Date) {  // the day number modulo a day
        Put(buf, d.DT.Date % MsPerDay);
        break;
      }
      Put(buf, DateTimeOf(d, t).Time);
      break;
    }
    case bftDateTime: Put(buf, DateTimeOf(d, t)); break;
    case bftLogical: Put(buf, LogicalWord(LogicalOf(d))); break;
    case bftBlob:
      if (d.K == Decoded::Text) {
        // The BLOB keeps the terminator of the text and is therefore one byte longer than the text
        // itself.
        size = static_cast<int32_t>(d.Ansi.size() + 1);
        return NewBlock(d.Ansi.c_str(), size);
      }
      if (d.K == Decoded::Wide) return WideBlock(d.WideText, size);
      throw NoRule{};
    default:
      throw NoRule{};
  }
  size = DataTypeSize(t, 0);
  return NewBlock(buf, size);
}

// A copy of a value of the same type.
uint8_t* CopySameType(const void* src, int32_t size, TVLMBaseFieldType t, int32_t& resultSize) {
  switch (t) {
    case bftChar: case bftVarchar:
      resultSize = size >= 0 ? size : static_cast<int32_t>(std::strlen(static_cast<const char*>(src)) + 1);
      return NewBlock(src, resultSize);
    case bftWideChar: case bftWideVarchar:
      resultSize = size >= 0 ? size : static_cast<int32_t>(2 * (LoadWide(src, -1, true).size() + 1));
      return NewBlock(src, resultSize);
    case bftClob: case bftWideClob: case bftBlob: case bftBytes: case bftVarBytes:
      if (size < 0) throw EConvertError("Unknown size");
      resultSize = size;
      return NewBlock(src, size);
    case bftUnknown: case bftBFile:
      throw NoRule{};
    default:
      resultSize = DataTypeSize(t, 0);
      return NewBlock(src, resultSize);
  }
}

}  // namespace

// Returns a new block that the caller must free, as BlockGuard or TakeBlock does. SourceSize may
// be -1 for zero-terminated strings and for fixed-size types. Whatever goes wrong inside,
// including a failed allocation, leaves as an EVLMException naming both types.
uint8_t* ConvertValue(const void* Source, int32_t SourceSize, TVLMBaseFieldType SourceType, int32_t& ResultSize,
                      TVLMBaseFieldType TargetType) {
  try {
    if (!Source) throw EConvertError("No value");
    int32_t size = 0;
    // A BLOB's bytes are a BYTES or VARBYTES value as they stand (the only
    // way a byte value is written in SQL is MimeToBin, which gives a BLOB).
    const bool bytesOfBlob = SourceType == bftBlob && (TargetType == bftBytes || TargetType == bftVarBytes);
    uint8_t* block = SourceType == TargetType || bytesOfBlob
                         ? CopySameType(Source, SourceSize, SourceType, size)
                         : Encode(Decode(Source, SourceSize, SourceType), TargetType, size);
    // Assigned after the conversion has succeeded, so a caller's size is untouched when an
    // exception leaves the function.
    ResultSize = size;
    return block;
  } catch (const NoRule&) {
    // This handler has to stand before the general one, which would otherwise report a missing
    // conversion as a failed one.
    RaiseCast(30052, SourceType, TargetType);
  } catch (...) {
    RaiseCast(30051, SourceType, TargetType);
  }
}

void CopyValueToNewBuffer(TVLMBaseFieldType Type, const void* Value, uint8_t*& Block, int32_t& Size) {
  // Counts characters, without the terminator, and stays 0 for types that are not strings.
  int32_t length = 0;
  if (Value && IsStringBaseType(Type))
    length = static_cast<int32_t>(IsWideStringBaseType(Type) ? LoadWide(Value, -1, true).size() : std::strlen(static_cast<const char*>(Value)));
  const int32_t size = DataTypeSize(Type, length);
  auto* block = static_cast<uint8_t*>(GlobalMemoryManager().GetMem(size));
  if (!Value) {
    // Freed before the exception is raised, so the block does not leak; Block and Size keep what
    // the caller had in them.
    GlobalMemoryManager().FreeMem(block);
    throw EVLMException(30054, "Cannot copy data into new memory");
  }
  std::memcpy(block, Value, static_cast<size_t>(size));
  Block = block;
  Size = size;
}

// ---- Comparison ----------------------------------------------------------------

namespace {

// Without branches: key comparisons come out at random, and a mispredicted
// branch costs more than the comparison itself.
template <class T>
TVLMCompareResult Order(T a, T b) {
  // The index is 0, 1 or 2: for a = 1 and b = 2 it is 0 - 1 + 1 = 0, cmprLower; equal values give
  // 1 and a greater a gives 2.
  static constexpr TVLMCompareResult kOrder[3] = {cmprLower, cmprEqual, cmprGreater};
  return kOrder[static_cast<int>(b < a) - static_cast<int>(a < b) + 1];
}

// Like IsIntegerType, this tests a range of the enumeration. A new type placed between these
// bounds would be read as a number by LoadInteger or LoadFloat.
bool IsNumberType(TVLMBaseFieldType t) { return t >= bftSignedInt8 && t <= bftExtended; }

// Long double holds both sides exactly. The Int64 9007199254740993 and the Double 9007199254740992
// stay different here, while both would be the same number as doubles.
long double NumberOf(TVLMBaseFieldType t, const void* p) {
  return IsIntegerType(t) ? static_cast<long double>(LoadInteger(t, p)) : LoadFloat(t, p);
}

[[noreturn]] void RaiseValueIsNull() { throw EVLMException(30140, "Value is Null"); }

const char* const UnicodeNotSupported =
    "Unicode is not supported by this version of Windows. Please download the Microsoft Layer for Unicode "
    "for Windows 95/98/Me from the Microsoft web site and put the \"unicows.dll\" file into the folder of "
    "the application";

// Both values must already have the type t. partial is the number of characters to compare on both
// sides, or -1 for whole zero-terminated texts; it has no effect on types that are not compared as
// text.
TVLMCompareResult CompareSameType(const void* p1, const void* p2, TVLMBaseFieldType t, int32_t partial, bool ci,
                                  uint32_t locale) {
  if (!p1 || !p2) RaiseValueIsNull();
  const uint32_t flags = plat::os::SORT_STRINGSORT | (ci ? plat::os::NORM_IGNORECASE : 0);
  switch (t) {
    case bftChar: case bftVarchar: case bftBytes: {
      const int r = plat::os::CompareStringA(locale, flags, static_cast<const char*>(p1), partial,
                                             static_cast<const char*>(p2), partial);
      // The comparison answers 1, 2 or 3 for lower, equal and greater; 0 is its sign of failure.
      if (r < 1 || r > 3) throw EVLMException(30045, "Unknown return code: %d", {r});
      return r == 1 ? cmprLower : r == 2 ? cmprEqual : cmprGreater;
    }
    case bftWideChar: case bftWideVarchar: {
      int r;
      // Combining the two addresses tests both for oddness at once. Wide text at an odd address is
      // copied into aligned strings first, and aligned text is compared where it lies.
      if ((reinterpret_cast<uintptr_t>(p1) | reinterpret_cast<uintptr_t>(p2)) & 1) {
        const std::u16string a = LoadWide(p1, -1, true), b = LoadWide(p2, -1, true);
        r = plat::os::CompareStringW(locale, flags, a.c_str(), partial, b.c_str(), partial);
      } else {
        r = plat::os::CompareStringW(locale, flags, static_cast<const char16_t*>(p1), partial,
                                     static_cast<const char16_t*>(p2), partial);
      }
      if (r < 1 || r > 3) throw EVLMException(30046, UnicodeNotSupported);
      return r == 1 ? cmprLower : r == 2 ? cmprEqual : cmprGreater;
    }
    case bftSignedInt8: case bftSignedInt16: case bftSignedInt32: case bftSignedInt64:
    case bftUnsignedInt8: case bftUnsignedInt16: case bftUnsignedInt32:
      return Order(LoadInteger(t, p1), LoadInteger(t, p2));
    case bftDate: case bftTime: return Order(Load<int32_t>(p1), Load<int32_t>(p2));
    case bftSingle: case bftDouble: case bftExtended: return Order(LoadFloat(t, p1), LoadFloat(t, p2));
    case bftCurrency: return Order(Load<double>(p1), Load<double>(p2));
    case bftDateTime: {
      const TVLMDateTime a = LoadDateTime(p1), b = LoadDateTime(p2);
      return a.Date != b.Date ? Order(a.Date, b.Date) : Order(a.Time, b.Time);
    }
    // Both words are reduced to true or false first, so a stored 1 and a stored -1 are equal;
    // false comes before true.
    case bftLogical: return Order(Load<int16_t>(p1) != 0, Load<int16_t>(p2) != 0);
    default: throw EVLMException(30047, "Unknown DataType: '%s'", {SqlTypeNameOfBase(t)});
  }
}

}  // namespace

TVLMCompareResult CompareRawValues(const void* Buffer1, const void* Buffer2, TVLMBaseFieldType Type1,
                                   TVLMBaseFieldType Type2, bool Null1, bool Null2, int32_t PartialLength,
                                   bool CaseInsensitive, uint32_t Locale) {
  // Nulls are settled before a buffer is touched, so the buffer of a null value may be a null
  // pointer. From here on a null pointer is an error and ends in RaiseValueIsNull.
  if (Null1 || Null2) return Null1 && Null2 ? cmprBothNull : Null1 ? cmprLeftNull : cmprRightNull;
  // The keys of one index column share their type: the common numeric
  // cases first, without a further call.
  if (Type1 == Type2 && Buffer1 && Buffer2) {
    switch (Type1) {
      case bftSignedInt32: case bftDate: case bftTime: return Order(Load<int32_t>(Buffer1), Load<int32_t>(Buffer2));
      case bftSignedInt64: return Order(Load<int64_t>(Buffer1), Load<int64_t>(Buffer2));
      case bftDouble: case bftCurrency: return Order(Load<double>(Buffer1), Load<double>(Buffer2));
      default: break;
    }
  }
  // An amount against a whole number, as in Amount > 100: a 32-bit integer
  // is exact as a double.
  if (Buffer1 && Buffer2) {
    if (Type1 == bftDouble && Type2 == bftSignedInt32)
      return Order(Load<double>(Buffer1), static_cast<double>(Load<int32_t>(Buffer2)));
    if (Type1 == bftSignedInt32 && Type2 == bftDouble)
      return Order(static_cast<double>(Load<int32_t>(Buffer1)), Load<double>(Buffer2));
  }
  if (Type1 == Type2 && Type1 != bftClob && Type1 != bftWideClob)
    return CompareSameType(Buffer1, Buffer2, Type1, PartialLength, CaseInsensitive, Locale);
  // Fixed and variable strings of one kind share their form.
  if ((IsAnsiType(Type1) && IsAnsiType(Type2)) || (IsWideStringBaseType(Type1) && IsWideStringBaseType(Type2)))
    return CompareSameType(Buffer1, Buffer2, Type2, PartialLength, CaseInsensitive, Locale);
  // Two integers compare by value, whatever their widths and signedness;
  // other pairs of numbers by their exact values, without converting one
  // into the other's (possibly narrower) type.
  if (IsIntegerType(Type1) && IsIntegerType(Type2)) {
    if (!Buffer1 || !Buffer2) RaiseValueIsNull();
    // Both sides are widened to 64 bits, so a signed -1 is lower than the unsigned 4294967295,
    // although their 32-bit patterns are the same.
    return Order(LoadInteger(Type1, Buffer1), LoadInteger(Type2, Buffer2));
  }
  if (IsNumberType(Type1) && IsNumberType(Type2)) {
    if (!Buffer1 || !Buffer2) RaiseValueIsNull();
    return Order(NumberOf(Type1, Buffer1), NumberOf(Type2, Buffer2));
  }
  // Pairs that none of the cases above could read directly are compared in a common type. A side
  // that already has this type is used as it is, and the other is converted into a temporary
  // block.
  const TVLMBaseFieldType r = GetOperationResultType(Type1, Type2, true);
  if (r == bftUnknown)
    throw EVLMException(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                        {SqlTypeNameOfBase(Type1), SqlTypeNameOfBase(Type2)});
  // The guards free the temporaries on return and also when the second conversion or the
  // comparison throws.
  BlockGuard g1, g2;
  int32_t size;
  if (Type1 != r && Buffer1) Buffer1 = g1.P = ConvertValue(Buffer1, -1, Type1, size, r);
  if (Type2 != r && Buffer2) Buffer2 = g2.P = ConvertValue(Buffer2, -1, Type2, size, r);
  return CompareSameType(Buffer1, Buffer2, r, PartialLength, CaseInsensitive, Locale);
}

int CompareKeyValues(const void* Buffer1, const void* Buffer2, TVLMBaseFieldType Type1, TVLMBaseFieldType Type2,
                     bool Null1, bool Null2, int32_t PartialLength, bool CaseInsensitive, uint32_t Locale) {
  // cmprEqual, cmprLower, cmprGreater, cmprLeftNull, cmprRightNull, cmprBothNull
  static constexpr int8_t kKeyOrder[6] = {0, -1, 1, -1, 1, 0};
  // The result serves directly as an index, so the table must follow the order of the enumeration.
  // In key order a null comes before a value, and two nulls are equal.
  return kKeyOrder[CompareRawValues(Buffer1, Buffer2, Type1, Type2, Null1, Null2, PartialLength, CaseInsensitive,
                                    Locale)];
}

// ---- TVLMVariant: life cycle ----------------------------------------------------

void TVLMVariant::FreeOwned() {
  // A linked block belongs to someone else, so just the pointer is dropped. Size, type and null
  // flag are left as they were, and the caller has to set them.
  if (FPData && !FIsDataLinked) GlobalMemoryManager().FreeAndNillMem(FPData);
  FPData = nullptr;
  FIsDataLinked = false;
}

// Block must be a separate allocation, since the current block is freed first. Callers finish the
// new block before they call this, so a failing conversion or read cannot cost them the value they
// hold.
void TVLMVariant::TakeBlock(uint8_t* Block, int32_t Size, TVLMBaseFieldType DataType) {
  FreeOwned();
  FPData = Block;
  FDataSize = Size;
  FDataType = DataType;
  FIsNull = false;
}

void TVLMVariant::Clear(TVLMBaseFieldType DataType) {
  FreeOwned();
  FDataSize = 0;
  FIsNull = true;
  FDataType = DataType;
}

// Keeps the type and the block, unlike Clear, so that Store can later write a new value of the
// same type into that block.
void TVLMVariant::SetNull(TVLMBaseFieldType) { FIsNull = true; }

void TVLMVariant::SetDataType(TVLMBaseFieldType Value) {
  if (IsNull()) {
    Clear(Value);
    return;
  }
  // Changing the type does not fail on a value that cannot be converted: the value is given up and
  // becomes a null of the new type. Cast itself raises the error.
  try {
    Cast(Value);
  } catch (const plat::os::Exception&) {
    Clear(Value);
  }
}

void TVLMVariant::Assign(const TVLMVariant& Source, bool CopyDataFlag) {
  // Without this test Clear would free the very block that is about to be copied.
  if (&Source == this) return;
  // A copy of the size of this value's own block goes into that block: a
  // prepared statement takes values of the same type at every run, and
  // definitions copied into those of the last open hold the same sizes.
  if (CopyDataFlag && !Source.FIsNull && FPData && !FIsDataLinked && FDataSize > 0 &&
      FDataSize == Source.FDataSize) {
    // The source may be linked to this block, so the two ranges can be the same memory, which
    // memcpy does not allow.
    std::memmove(FPData, Source.FPData, static_cast<size_t>(FDataSize));
    FDataType = Source.FDataType;
    FIsNull = false;
    return;
  }
  Clear(Source.FDataType);
  FDataSize = Source.FDataSize;
  FIsNull = Source.FIsNull;
  if (Source.IsNull()) return;
  if (CopyDataFlag) {
    FPData = NewBlock(Source.FPData, Source.FDataSize);
  } else {
    FPData = Source.FPData;
    // Now both values point at one block. The owner must outlive this value and must not replace
    // its block while the link is in use.
    FIsDataLinked = true;
  }
}

void TVLMVariant::SetData(const void* Buffer, int32_t Size, TVLMBaseFieldType DataType, bool CopyDataFlag) {
  if (Size < 0) Size = 0;
  if (CopyDataFlag) {
    if (FPData && !FIsDataLinked && FDataSize == Size && Size > 0) {
      if (FPData != Buffer && Buffer) std::memmove(FPData, Buffer, static_cast<size_t>(Size));
    } else {
      // The copy is made before the old block is freed, because Buffer may point into that block.
      uint8_t* block = Buffer ? NewBlock(Buffer, Size) : nullptr;
      FreeOwned();
      FPData = block;
    }
  } else if (!(Buffer && FPData == Buffer && !FIsDataLinked)) {  // our own block stays ours
    // Reached when Buffer is not the block this value owns. Freeing an owned block that was passed
    // back in would leave the value pointing at released memory.
    FreeOwned();
    FPData = static_cast<uint8_t*>(const_cast<void*>(Buffer));
    FIsDataLinked = Buffer != nullptr;
  }
  FDataType = DataType;
  FDataSize = Size;
  FIsNull = false;
}

// Copies the whole block, for strings with the terminator, so the room needed is the data size and
// not StrLen. A null or an empty string returns false and leaves Buffer untouched; a MaxSize of -1
// means no limit.
bool TVLMVariant::CopyDataToAddress(void* Buffer, int32_t MaxSize) const {
  if (IsNull() || (IsStringDataType() && StrLen() <= 0)) return false;
  if (MaxSize != -1 && MaxSize < FDataSize) throw EVLMException(20056, "Buffer size exceeded");
  std::memcpy(Buffer, FPData, static_cast<size_t>(FDataSize));
  return true;
}

int32_t TVLMVariant::StrLen() const {
  if (IsNull() || !IsStringDataType()) return -1;
  // The terminator is not counted: 4 bytes of ANSI text and 8 bytes of wide text are both 3
  // characters.
  return IsWideStringDataType() ? FDataSize / 2 - 1 : FDataSize - 1;
}

// ---- Streams -------------------------------------------------------------------

void TVLMVariant::SaveToStream(plat::os::TStream& Stream) const {
  // Layout: one byte for the type, one for null, then four for the size and the data itself. A
  // null ends after the second byte. LoadFromStream reads the same order, so both must change
  // together.
  const uint8_t type = FDataType;
  const uint8_t null = IsNull() ? 255 : 0;
  WriteStreamChecked(&type, 1, Stream, 10179);
  WriteStreamChecked(&null, 1, Stream, 10180);
  if (null) return;
  uint8_t size[4];
  Put(size, FDataSize);  // little-endian on every supported machine
  WriteStreamChecked(size, 4, Stream, 10181);
  WriteStreamChecked(FPData, FDataSize, Stream, 10182);
}

void TVLMVariant::LoadFromStream(plat::os::TStream& Stream) {
  // The old value goes first, so a stream that fails on the way leaves a null of unknown type and
  // not a half-loaded value.
  Clear(bftUnknown);
  uint8_t type, null;
  ReadStreamChecked(&type, 1, Stream, 10183);
  // The byte is checked before it becomes a type, because later code chooses sizes and readers by
  // it.
  if (type > bftBFile) throw EVLMException(10183, "Invalid value type %d in stream", {static_cast<int>(type)});
  const auto t = static_cast<TVLMBaseFieldType>(type);
  ReadStreamChecked(&null, 1, Stream, 10184);
  if (null) {
    Clear(t);
    return;
  }
  uint8_t sizeBytes[4];
  ReadStreamChecked(sizeBytes, 4, Stream, 10185);
  const int32_t size = Load<int32_t>(sizeBytes);
  // The size must fit the type and what the stream still holds, so that a
  // damaged stream never leads to a huge allocation or a value without its
  // terminator.
  const int64_t left = Stream.Size() - Stream.Position();
  bool valid = size >= 0 && size <= left;
  // A string needs room for its terminator, one byte or two, and wide text an even size. This also
  // makes the look at the last bytes further down valid.
  if (valid && IsStringBaseType(t)) valid = IsWideStringBaseType(t) ? size >= 2 && size % 2 == 0 : size >= 1;
  else if (valid && !IsBlobBaseType(t) && t != bftBytes && t != bftVarBytes && t != bftUnknown && t != bftBFile)
    valid = size == DataTypeSize(t, 0);
  if (!valid) throw EVLMException(10185, "Invalid value size %d in stream", {size});
  // The read or the terminator test below can still throw; the guard then frees the block.
  BlockGuard g;
  g.P = static_cast<uint8_t*>(GlobalMemoryManager().GetMem(size > 0 ? size : 1));
  ReadStreamChecked(g.P, size, Stream, 10186);
  if (IsStringBaseType(t)) {
    const bool terminated = IsWideStringBaseType(t) ? g.P[size - 1] == 0 && g.P[size - 2] == 0 : g.P[size - 1] == 0;
    if (!terminated) throw EVLMException(10186, "Invalid value data in stream");
  }
  TakeBlock(g.Release(), size, t);
}

// ---- Casts ---------------------------------------------------------------------

void TVLMVariant::Cast(TVLMBaseFieldType NewDataType) {
  if (NewDataType == FDataType) return;
  if (IsNull()) {
    Clear(NewDataType);
    return;
  }
  // A CLOB has no terminator, so one is added and the value grows by a byte. ConvertValue would
  // give the same bytes but would copy them through a temporary string.
  if (FDataType == bftClob && NewDataType == bftVarchar) {
    uint8_t* block = static_cast<uint8_t*>(GlobalMemoryManager().GetMem(FDataSize + 1));
    std::memcpy(block, FPData, static_cast<size_t>(FDataSize));
    block[FDataSize] = 0;
    TakeBlock(block, FDataSize + 1, bftVarchar);
    return;
  }
  int32_t size;
  // The new block stands before TakeBlock frees the old one, so a cast that throws leaves the
  // value unchanged.
  uint8_t* block = ConvertValue(FPData, FDataSize, FDataType, size, NewDataType);
  TakeBlock(block, size, NewDataType);
}

void TVLMVariant::TryToReduceWideStringToAnsiString() {
  if (IsNull() || !IsWideStringDataType()) return;
  std::string ansi;
  // The text becomes ANSI just when the conversion reports success; otherwise the value keeps its
  // wide type and its data.
  if (!plat::os::WideToAnsiExact(LoadWide(FPData, FDataSize, true), ansi)) return;
  int32_t size;
  uint8_t* block = AnsiBlock(ansi, size);
  TakeBlock(block, size, bftVarchar);
}

// ---- Typed access --------------------------------------------------------------

void TVLMVariant::Store(TVLMBaseFieldType T, const void* V, int32_t Size, bool HasContent) {
  if (FDataType != T || !FPData || FIsDataLinked || IsStringBaseType(T)) {
    // A type once set is kept and the new value is converted to it: storing the integer 5 in a
    // VARCHAR value gives the text "5" with a size of 2. A value of unknown type takes over T.
    const TVLMBaseFieldType type = FDataType == bftUnknown ? T : FDataType;
    uint8_t* block = nullptr;
    int32_t size = 0;
    if (HasContent) {
      if (type == T) {
        block = NewBlock(V, Size);
        size = Size;
      } else {
        block = ConvertValue(V, Size, T, size, type);
      }
    }
    // Freed after the new block is complete, so the old value survives a failed conversion.
    FreeOwned();
    FDataType = type;
    FPData = block;
    FDataSize = size;
    FIsNull = !HasContent;
  } else {
    // Same fixed-size type and a block of our own: the block already has the right size and is
    // overwritten without an allocation.
    std::memcpy(FPData, V, static_cast<size_t>(Size));
    FIsNull = false;
  }
  FIsDataLinked = false;
}

// Meant for fixed-size types: Size must be the stored size of T, and Out must have room for that
// many bytes. A null raises an error here, while the string getters return an empty text for it.
void TVLMVariant::Fetch(TVLMBaseFieldType T, void* Out, int32_t Size) const {
  if (IsNull()) throw EVLMException(30016, "Value is Null");
  if (FDataType == T) {
    std::memcpy(Out, FPData, static_cast<size_t>(Size));
    return;
  }
  BlockGuard g;
  int32_t size;
  g.P = ConvertValue(FPData, FDataSize, FDataType, size, T);
  std::memcpy(Out, g.P, static_cast<size_t>(Size));
}

// Both directions pass through a zeroed buffer, so the C++ value and the stored bytes need no
// alignment in common. For a new line below, CType must have the same size as the stored form of
// BaseType.
#define VLM_FIXED_ACCESSOR(Name, CType, BaseType)                        \
  CType TVLMVariant::As##Name() const {                                  \
    uint8_t buf[16] = {};                                                \
    Fetch(BaseType, buf, DataTypeSize(BaseType, 0));                     \
    CType v;                                                             \
    std::memcpy(&v, buf, sizeof v);                                      \
    return v;                                                            \
  }                                                                      \
  void TVLMVariant::SetAs##Name(CType Value) {                           \
    uint8_t buf[16] = {};                                                \
    std::memcpy(buf, &Value, sizeof Value);                              \
    Store(BaseType, buf, DataTypeSize(BaseType, 0), true);               \
  }

VLM_FIXED_ACCESSOR(Shortint, int8_t, bftSignedInt8)
VLM_FIXED_ACCESSOR(Smallint, int16_t, bftSignedInt16)
VLM_FIXED_ACCESSOR(Integer, int32_t, bftSignedInt32)
VLM_FIXED_ACCESSOR(Int64, int64_t, bftSignedInt64)
VLM_FIXED_ACCESSOR(Byte, uint8_t, bftUnsignedInt8)
VLM_FIXED_ACCESSOR(Word, uint16_t, bftUnsignedInt16)
VLM_FIXED_ACCESSOR(Cardinal, uint32_t, bftUnsignedInt32)
VLM_FIXED_ACCESSOR(Single, float, bftSingle)
VLM_FIXED_ACCESSOR(Double, double, bftDouble)
VLM_FIXED_ACCESSOR(VLMDate, int32_t, bftDate)
VLM_FIXED_ACCESSOR(VLMTime, int32_t, bftTime)
VLM_FIXED_ACCESSOR(Currency, double, bftCurrency)
#undef VLM_FIXED_ACCESSOR

long double TVLMVariant::AsExtended() const {
  uint8_t buf[10];
  Fetch(bftExtended, buf, 10);
  return LoadFloat(bftExtended, buf);
}

void TVLMVariant::SetAsExtended(long double Value) {
  uint8_t buf[10];
  PutFloat(bftExtended, Value, buf);
  Store(bftExtended, buf, 10, true);
}

TVLMDateTime TVLMVariant::AsVLMDateTime() const {
  uint8_t buf[8];
  Fetch(bftDateTime, buf, 8);
  return LoadDateTime(buf);
}

void TVLMVariant::SetAsVLMDateTime(const TVLMDateTime& Value) { Store(bftDateTime, &Value, 8, true); }

bool TVLMVariant::AsBoolean() const {
  uint8_t buf[2];
  Fetch(bftLogical, buf, 2);
  return Load<int16_t>(buf) != 0;
}

void TVLMVariant::SetAsBoolean(bool Value) {
  const int16_t w = LogicalWord(Value);
  Store(bftLogical, &w, 2, true);
}

std::string TVLMVariant::AsAnsiString() const {
  if (IsNull()) return {};
  if (IsAnsiType(FDataType)) return std::string(reinterpret_cast<const char*>(FPData), AnsiLength(FPData, FDataSize));
  BlockGuard g;
  int32_t size;
  g.P = ConvertValue(FPData, FDataSize, FDataType, size, bftVarchar);
  // The size from the conversion counts the terminator, which must not become part of the string.
  return std::string(reinterpret_cast<const char*>(g.P), static_cast<size_t>(size - 1));
}

void TVLMVariant::SetAsAnsiString(std::string_view Value) {
  // A string_view need not end in a zero, but the stored form must, so the text is copied into a
  // string that has one.
  const std::string s(Value);
  Store(bftVarchar, s.c_str(), static_cast<int32_t>(s.size() + 1), !s.empty());
}

std::u16string TVLMVariant::AsWideString() const {
  if (IsNull()) return {};
  if (IsWideStringDataType()) return LoadWide(FPData, FDataSize, true);
  BlockGuard g;
  int32_t size;
  g.P = ConvertValue(FPData, FDataSize, FDataType, size, bftWideVarchar);
  // Two bytes less leaves out the terminator. The exact length is known here, so zero characters
  // inside the text do not end it.
  return LoadWide(g.P, size - 2, false);
}

void TVLMVariant::SetAsWideString(std::u16string_view Value) {
  const std::u16string s(Value);
  Store(bftWideVarchar, s.c_str(), static_cast<int32_t>(2 * (s.size() + 1)), !s.empty());
}

TDateTime TVLMVariant::AsTDate() const { return VLMDateToDate(AsVLMDate()); }
void TVLMVariant::SetAsTDate(TDateTime Value) { SetAsVLMDate(DateToVLMDate(Value)); }
TDateTime TVLMVariant::AsTTime() const { return VLMTimeToTime(AsVLMTime()); }
// Takes the fraction of the day and drops the days: 2.25 stores 21600000 milliseconds, 06:00:00.
void TVLMVariant::SetAsTTime(TDateTime Value) { SetAsVLMTime(DateTimeToEngineDateTime(Value).Time); }
TDateTime TVLMVariant::AsTDateTime() const { return EngineDateTimeToDateTime(AsVLMDateTime()); }
void TVLMVariant::SetAsTDateTime(TDateTime Value) { SetAsVLMDateTime(DateTimeToEngineDateTime(Value)); }

plat::os::Variant TVLMVariant::AsVariant() const {
  using plat::os::Variant;
  if (IsNull()) return Variant::Null();
  switch (FDataType) {
    case bftChar: case bftVarchar: case bftBlob: return Variant(AsAnsiString());
    case bftWideChar: case bftWideVarchar: return Variant(AsWideString());
    case bftSignedInt8: return Variant(AsShortint());
    case bftSignedInt16: return Variant(AsSmallint());
    case bftSignedInt32: return Variant(AsInteger());
    case bftSignedInt64: return Variant(AsInt64());
    case bftUnsignedInt8: return Variant(AsByte());
    case bftUnsignedInt16: return Variant(AsWord());
    case bftUnsignedInt32: return Variant(AsCardinal());
    // These four types leave as a double, so an Extended is rounded to double precision on the way
    // out.
    case bftSingle: case bftDouble: case bftExtended: case bftCurrency: return Variant(AsDouble());
    case bftDate: return Variant::FromDate(AsTDate());
    case bftTime: return Variant::FromDate(AsTTime());
    case bftDateTime: return Variant::FromDate(AsTDateTime());
    case bftLogical: return Variant(AsBoolean());
    default: throw EVLMException(30114, "Unsupported Variant Type %s", {SqlTypeNameOfBase(FDataType)});
  }
}

// Goes through the typed setters, so a type this value already has is kept and the variant's
// content is converted to it. Empty and null variants keep the type as well.
void TVLMVariant::SetAsVariant(const plat::os::Variant& Value) {
  using namespace plat::os;
  switch (Value.VarType()) {
    case varEmpty: case varNull: SetNull(); break;
    case varSmallint: SetAsSmallint(static_cast<int16_t>(Value.AsInt64())); break;
    case varInteger: SetAsInteger(Value.AsInteger()); break;
    case varSingle: SetAsSingle(static_cast<float>(Value.AsDouble())); break;
    case varDouble: SetAsDouble(Value.AsDouble()); break;
    case varCurrency: SetAsCurrency(Value.AsCurrency()); break;
    case varDate: SetAsTDateTime(Value.AsDateTime()); break;
    case varOleStr: case varUString: SetAsWideString(Value.AsWideString()); break;
    case varBoolean: SetAsBoolean(Value.AsBoolean()); break;
    case varShortInt: SetAsShortint(static_cast<int8_t>(Value.AsInt64())); break;
    case varByte: SetAsByte(static_cast<uint8_t>(Value.AsInt64())); break;
    case varWord: SetAsWord(static_cast<uint16_t>(Value.AsInt64())); break;
    case varLongWord: SetAsCardinal(static_cast<uint32_t>(Value.AsInt64())); break;
    case varInt64: SetAsInt64(Value.AsInt64()); break;
    case varString: SetAsAnsiString(Value.AsAnsiString()); break;
    default:
      throw EVLMException(30113, "Unsupported Variant Type %s", {std::to_string(Value.VarType())});
  }
}

// ---- Arithmetic ----------------------------------------------------------------

namespace {

// The order is fixed: the numbers index OpChars and are added to 30124 to form the error code of
// an operator that does not suit its operands.
enum ArithOp { OpAdd, OpSub, OpMul, OpDiv };
constexpr char OpChars[] = {'+', '-', '*', '/'};

[[noreturn]] void RaiseDivision(const std::string& Message) {
  throw EVLMException(30128, "Division error: %s", {Message});
}

[[noreturn]] void RaiseIntOverflow() { throw plat::os::EIntOverflow("Integer overflow"); }

// Wraps at the type's width, as the integer operations do.
int64_t Wrap(TVLMBaseFieldType t, uint64_t v) {
  // Storing and loading again cuts the value to the width and restores the sign: as
  // bftUnsignedInt8, 200 + 100 gives 44, and as bftSignedInt8, 127 + 1 gives -128.
  uint8_t buf[8];
  PutInteger(t, v, buf);
  return LoadInteger(t, buf);
}

int64_t IntegerResult(TVLMBaseFieldType t, int64_t a, int64_t b, ArithOp op) {
  // Calculated unsigned because signed overflow is undefined in C++, while unsigned arithmetic
  // wraps and yields the same low bits.
  const auto ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  switch (op) {
    case OpAdd: return Wrap(t, ua + ub);
    case OpSub: return Wrap(t, ua - ub);
    case OpMul: return Wrap(t, ua * ub);
    default:
      if (b == 0) RaiseDivision("Division by zero");
      // The smallest number divided by -1 has no positive counterpart at the same width, and for
      // 64 bits the division itself would be undefined. Other quotients are cut toward zero: -7 /
      // 2 is -3.
      if (b == -1 && ((t == bftSignedInt32 && a == INT32_MIN) || (t == bftSignedInt64 && a == INT64_MIN)))
        RaiseDivision("Integer overflow");
      return Wrap(t, static_cast<uint64_t>(a / b));
  }
}

// Date, time and date-time parts: no wrap, an overflow is an error.
int32_t NumberResult(int64_t a, int64_t b, ArithOp op) {
  // Operands come from 32-bit fields, so 64 bits hold the exact result, even of a product, and the
  // range can be tested afterwards.
  int64_t r;
  switch (op) {
    case OpAdd: r = a + b; break;
    case OpSub: r = a - b; break;
    case OpMul: r = a * b; break;
    default:
      if (b == 0) RaiseDivision("Division by zero");
      r = a / b;
      break;
  }
  if (r < INT32_MIN || r > INT32_MAX) {
    if (op == OpDiv) RaiseDivision("Integer overflow");
    RaiseIntOverflow();
  }
  return static_cast<int32_t>(r);
}

// Inlined: it is the inner step of every sum and product over a column.
[[gnu::always_inline]] inline long double FloatResult(TVLMBaseFieldType t, long double a, long double b, ArithOp op) {
  long double r;
  switch (op) {
    case OpAdd: r = a + b; break;
    case OpSub: r = a - b; break;
    case OpMul: r = a * b; break;
    default:
      // A NaN divided by zero stays a NaN. Other numbers raise an error, with a separate message
      // for zero by zero.
      if (b == 0 && !std::isnan(a)) RaiseDivision(a == 0 ? "Invalid floating point operation" : "Floating point division by zero");
      r = a / b;
      break;
  }
  // The calculation runs in long double, which can hold results too large for the result type. Two
  // doubles giving 1e309 are therefore caught by this limit and not by the calculation.
  const long double max = t == bftSingle ? std::numeric_limits<float>::max()
                          : t == bftExtended ? std::numeric_limits<long double>::max()
                                             : std::numeric_limits<double>::max();
  // Overflow is an error just for finite operands; an infinity or a NaN that was already there is
  // carried into the result.
  if (std::isfinite(a) && std::isfinite(b) && !(std::fabs(r) <= max)) {
    if (op == OpDiv) RaiseDivision("Floating point overflow");
    throw plat::os::EOverflow("Floating point overflow");
  }
  return r;
}

}  // namespace

void TVLMVariant::Arithmetic(const TVLMVariant& Value, int Op) {
  const auto op = static_cast<ArithOp>(Op);
  // Two doubles into a double block of our own, the case of every
  // expression over amounts: the general path below gives the same.
  if (FDataType == bftDouble && Value.FDataType == bftDouble && FPData && Value.FPData && !FIsDataLinked &&
      FDataSize == 8) {
    // The result is calculated before the block is written, so an overflow or a division by zero
    // leaves the old value in place.
    const long double r = FloatResult(bftDouble, Load<double>(FPData), Load<double>(Value.FPData), op);
    Put(FPData, static_cast<double>(r));
    FIsNull = false;
    return;
  }
  const TVLMBaseFieldType r = GetOperationResultType(FDataType, Value.FDataType, false);
  if (r == bftUnknown)
    throw EVLMException(30052, "Cannot cast from '%s' to '%s'", {SqlTypeNameOfBase(FDataType), std::string("Unknown")});
  const bool text = IsStringBaseType(r);
  const bool numeric = IsNumericBaseType(r) || IsDateTimeBaseType(r) || r == bftLogical;
  // Texts can be added, which joins them, but take no other operator. The error code and the
  // character shown both follow from Op.
  if ((text && op != OpAdd) || (!text && !numeric))
    throw EVLMException(30124 + Op, "Non-numeric argument in numeric operator '%s'", {OpChars[Op]});

  // Both operands are read as the result type; Self changes only once the
  // result stands.
  BlockGuard lg, rg;
  // These point at the operands themselves unless a conversion replaces them. Results are built in
  // buf or in a new block before this value changes, so Value may also be this very object.
  const uint8_t* l = FPData;
  const uint8_t* v = Value.FPData;
  int32_t lSize = FDataSize, vSize = Value.FDataSize;
  if (FDataType != r) l = lg.P = ConvertValue(FPData, FDataSize, FDataType, lSize, r);
  if (Value.FDataType != r) v = rg.P = ConvertValue(Value.FPData, Value.FDataSize, Value.FDataType, vSize, r);

  uint8_t buf[16] = {};
  int32_t size;
  uint8_t* block;
  // Both texts are read without their terminators and the new block gets a single one: "ab" plus
  // "c" makes 8 bytes of wide text.
  if (IsWideStringBaseType(r)) {
    block = WideBlock(LoadWide(l, lSize, true) + LoadWide(v, vSize, true), size);
  } else if (text) {
    block = AnsiBlock(std::string(reinterpret_cast<const char*>(l), AnsiLength(l, lSize)) +
                          std::string(reinterpret_cast<const char*>(v), AnsiLength(v, vSize)),
                      size);
  } else {
    switch (r) {
      case bftSignedInt8: case bftSignedInt16: case bftSignedInt32: case bftSignedInt64:
      case bftUnsignedInt8: case bftUnsignedInt16: case bftUnsignedInt32:
        PutInteger(r, static_cast<uint64_t>(IntegerResult(r, LoadInteger(r, l), LoadInteger(r, v), op)), buf);
        break;
      case bftSingle: case bftDouble: case bftExtended:
        PutFloat(r, FloatResult(r, LoadFloat(r, l), LoadFloat(r, v), op), buf);
        break;
      case bftCurrency: {
        // A currency amount has four decimal places: the result is the
        // double nearest to that amount (0.3 - 0.1 is 0.2, not
        // 0.19999999999999998), so sums and differences of amounts stay
        // exact to the cent.
        const long double r = FloatResult(bftDouble, Load<double>(l), Load<double>(v), op);
        // The limit keeps the scaled number inside llround's 64-bit range: 1e14 times 10000 is
        // 1e18, and that range ends near 9.22e18. Larger amounts are stored without this rounding.
        // One divided by three becomes 0.3333.
        Put(buf, std::fabs(r) < 1e14L ? static_cast<double>(std::llround(r * 10000.0L)) / 10000.0
                                      : static_cast<double>(r));
        break;
      }
      case bftDate: case bftTime:
        Put(buf, NumberResult(Load<int32_t>(l), Load<int32_t>(v), op));
        break;
      case bftDateTime: {
        const TVLMDateTime a = LoadDateTime(l), b = LoadDateTime(v);
        // A missing date counts as no days, so that a time moves a date-time.
        TVLMDateTime res;
        res.Date = a.Date == VLMMissingDate && b.Date == VLMMissingDate
                       ? VLMMissingDate
                       : NumberResult(a.Date == VLMMissingDate ? 0 : a.Date, b.Date == VLMMissingDate ? 0 : b.Date, op);
        res.Time = NumberResult(a.Time, b.Time, op);
        // A time of a day or more is carried into the date: 14 hours plus 14 hours is 100800000
        // milliseconds, which adds one day and leaves 14400000, 04:00:00. With a missing date the
        // carried days count from 0.
        if (res.Time >= MsPerDay) {
          res.Date = NumberResult(res.Date == VLMMissingDate ? 0 : res.Date, res.Time / MsPerDay, OpAdd);
          res.Time %= MsPerDay;
        }
        Put(buf, res);
        break;
      }
      default:  // bftLogical
        Put(buf, LogicalWord(Load<int16_t>(l) != 0 || Load<int16_t>(v) != 0));
        break;
    }
    size = DataTypeSize(r, 0);
    // A block of our own of the result's type takes the result in place:
    // a sum over many rows allocates nothing.
    if (FPData && !FIsDataLinked && FDataType == r && FDataSize == size) {
      std::memcpy(FPData, buf, static_cast<size_t>(size));
      FIsNull = false;
      return;
    }
    block = NewBlock(buf, size);
  }
  TakeBlock(block, size, r);
}

// Null is handled by type. A null operand turns a number into null but leaves a string as it is; a
// null string takes over the operand with its type, while a null of another type stays null.
void TVLMVariant::Add(const TVLMVariant& Value) {
  if (Value.IsNull()) {
    if (!IsStringDataType()) Clear(FDataType);
    return;
  }
  if (IsNull()) {
    if (IsStringDataType()) Assign(Value, true);
    return;
  }
  Arithmetic(Value, OpAdd);
}

void TVLMVariant::Sub(const TVLMVariant& Value) {
  // A null operand makes the result null but keeps the type, so later rows still calculate in it.
  if (Value.IsNull()) return Clear(FDataType);
  if (!IsNull()) Arithmetic(Value, OpSub);
}

void TVLMVariant::Mul(const TVLMVariant& Value) {
  if (Value.IsNull()) return Clear(FDataType);
  if (!IsNull()) Arithmetic(Value, OpMul);
}

void TVLMVariant::Division(const TVLMVariant& Value) {
  if (Value.IsNull()) return Clear(FDataType);
  if (IsNull()) return;
  try {
    Arithmetic(Value, OpDiv);
  } catch (const EVLMException&) {
    throw;
  } catch (const plat::os::Exception& e) {
    RaiseDivision(e.Message());
  }
}

void TVLMVariant::InvertValue() {
  if (IsNull()) return;
  uint8_t buf[16] = {};
  switch (FDataType) {
    case bftSignedInt8: case bftSignedInt16: case bftUnsignedInt8: case bftUnsignedInt16: case bftUnsignedInt32:
      // Negated modulo the width, without an error: the bftUnsignedInt8 value 5 becomes 251, and
      // the bftSignedInt8 value -128 stays -128.
      PutInteger(FDataType, 0 - static_cast<uint64_t>(LoadInteger(FDataType, FPData)), buf);
      break;
    case bftSignedInt32: case bftDate: {
      const int32_t v = Load<int32_t>(FPData);
      // The smallest 32-bit number has no positive counterpart, and negating it would be
      // undefined, so it is refused first.
      if (v == INT32_MIN) RaiseIntOverflow();
      Put(buf, -v);
      break;
    }
    case bftSignedInt64: {
      const int64_t v = Load<int64_t>(FPData);
      if (v == INT64_MIN) RaiseIntOverflow();
      Put(buf, -v);
      break;
    }
    case bftSingle: case bftDouble: case bftExtended:
      PutFloat(FDataType, -LoadFloat(FDataType, FPData), buf);
      break;
    case bftCurrency: Put(buf, -Load<double>(FPData)); break;
    // For a logical value inverting means NOT.
    case bftLogical: Put(buf, LogicalWord(Load<int16_t>(FPData) == 0)); break;
    default:
      throw EVLMException(30123, "Cannot invert value with non-numeric type '%s'", {SqlTypeNameOfBase(FDataType)});
  }
  // A linked block belongs to someone else: the result goes into a block of
  // our own.
  if (FIsDataLinked) {
    TakeBlock(NewBlock(buf, FDataSize), FDataSize, FDataType);
  } else {
    std::memcpy(FPData, buf, static_cast<size_t>(FDataSize));
  }
}

// ---- Comparison of values --------------------------------------------------------

TVLMCompareResult TVLMVariant::Compare(const TVLMVariant& Value, bool TrueFalseNullLogic, bool CaseInsensitive,
                                       bool PartialKey) const {
  // A partial comparison looks at as many characters as Value has, so Value is the prefix: "abc"
  // equals the partial key "ab". For a Value that is no string StrLen gives -1, which means no
  // limit.
  const int32_t partial = PartialKey ? Value.StrLen() : -1;
  const TVLMCompareResult r = CompareRawValues(FPData, Value.FPData, FDataType, Value.FDataType, IsNull(),
                                               Value.IsNull(), partial, CaseInsensitive, plat::os::LOCALE_USER_DEFAULT);
  // With TrueFalseNullLogic the caller sees which side was null. Without it nulls are put in
  // order: a null is lower than a value, and two nulls are equal, as in CompareKeyValues.
  if (TrueFalseNullLogic) return r;
  switch (r) {
    case cmprLeftNull: return cmprLower;
    case cmprRightNull: return cmprGreater;
    case cmprBothNull: return cmprEqual;
    default: return r;
  }
}

}  // namespace vlm
