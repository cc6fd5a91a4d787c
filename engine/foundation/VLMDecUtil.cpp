/*
 * Transforms buffers, streams, files and strings through a chain of linked protections, and
 * converts bytes to and from text formats. The Code methods of TProtection bracket the work with
 * BeginAction and EndAction and feed the data to TransformBuffer, whose base version just passes
 * it down the chain. CodeString joins both halves: it decodes the text before the transform or
 * encodes the bytes after it. Formats are single instances held by pointer in a process-wide
 * registry behind a mutex, and EncodeToFormat and DecodeFromFormat look them up by number and
 * validate the input before converting.
 */
#include "engine/foundation/VLMDecUtil.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <strings.h>

#include "engine/foundation/VLMStream.h"
#include "platform/os/Format.h"

namespace vlm {

using plat::os::Format;

// ---------------------------------------------------------------------------
// Bit routines

void XorBuffers(const void* Source1, const void* Source2, int32_t Size, void* Dest) noexcept {
  const auto* a = static_cast<const uint8_t*>(Source1);
  const auto* b = static_cast<const uint8_t*>(Source2);
  auto* d = static_cast<uint8_t*>(Dest);
  int32_t i = 0;
  // Eight bytes at a time, then the rest singly: Size 20 takes two wide steps and four single
  // ones. Going through memcpy keeps unaligned buffers legal, and since both operands are loaded
  // before the store, Dest may be the same buffer as either source.
  for (; i + 8 <= Size; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(d + i, &x, 8);
  }
  for (; i < Size; ++i) d[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

int32_t CompareBytes(const void* Buffer1, const void* Buffer2, int32_t Size) noexcept {
  const auto* a = static_cast<const uint8_t*>(Buffer1);
  const auto* b = static_cast<const uint8_t*>(Buffer2);
  // Bytes compare as unsigned, and the first difference decides: 0x01 against 0xFF gives -254. A
  // Size of 0 or less counts as equal.
  for (int32_t i = 0; i < Size; ++i)
    if (a[i] != b[i]) return static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
  return 0;
}

void FillSecure(void* Buffer, size_t Size, uint8_t Value) noexcept {
  std::memset(Buffer, Value, Size);
  // Tell the compiler the bytes are used, so the fill stays.
  __asm__ __volatile__("" : : "r"(Buffer) : "memory");
}

void RaiseNotImplemented(const char* Text) { throw plat::os::Exception(Text); }

// ---------------------------------------------------------------------------
// TProtection

TProtection::TProtection(std::shared_ptr<TProtection> AProtection) : FProtection(std::move(AProtection)) {}

TProtection::~TProtection() = default;

// The new chain is walked before it is linked, because a chain that leads back to this object
// would make the forwarding calls below recurse without end. With A linked to B,
// B.SetProtection(A) meets B on the walk and throws, and B keeps the link it had.
void TProtection::SetProtection(std::shared_ptr<TProtection> Value) {
  if (Value == FProtection) return;
  for (const TProtection* p = Value.get(); p != nullptr; p = p->FProtection.get())
    if (p == this) throw EProtection("Circular Protection detected, Protection Object is invalid.");
  FProtection = std::move(Value);
}

// The base version has no work of its own: it forwards to the linked protection, and without one
// the call does nothing. EndAction and TransformBuffer follow the same pattern.
void TProtection::BeginAction(TPAction Action) {
  if (FProtection) FProtection->BeginAction(Action);
}

void TProtection::EndAction(TPAction Action) {
  if (FProtection) FProtection->EndAction(Action);
}

void TProtection::TransformBuffer(void* Buffer, int32_t Size, TPAction Action) {
  if (FProtection) FProtection->TransformBuffer(Buffer, Size, Action);
}

// Transforms the buffer in place and returns BufferSize as given. EndAction runs on success and on
// an exception from the transform, but not when BeginAction itself throws, since that call stands
// outside the try.
int32_t TProtection::CodeBuffer(void* Buffer, int32_t BufferSize, TPAction Action) {
  BeginAction(Action);
  try {
    TransformBuffer(Buffer, BufferSize, Action);
  } catch (...) {
    EndAction(Action);
    throw;
  }
  EndAction(Action);
  return BufferSize;
}

// A negative DataSize means the whole of Source from position 0; otherwise DataSize bytes are
// taken from the current position. Without a Dest the result overwrites Source. Data moves in
// blocks of up to 4096 bytes, so 10000 bytes arrive as 4096, 4096 and 1808 when the reads are
// full. A Source that ends early stops the loop without an error.
void TProtection::CodeStream(plat::os::TStream* Source, plat::os::TStream* Dest, int32_t DataSize, TPAction Action) {
  if (Source == nullptr) return;
  if (Dest == nullptr) Dest = Source;
  int64_t remaining = DataSize;
  if (DataSize < 0) {
    remaining = Source->Size();
    Source->SetPosition(0);
  }
  constexpr int32_t BlockSize = 4096;
  BeginAction(Action);
  try {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[BlockSize]);
    // paCalc just shows the data to TransformBuffer; nothing is written back, and Dest is left
    // alone.
    if (Action == paCalc) {
      while (remaining > 0) {
        const int32_t n = Source->Read(buffer.get(), static_cast<int32_t>(std::min<int64_t>(BlockSize, remaining)));
        if (n <= 0) break;
        TransformBuffer(buffer.get(), n, Action);
        remaining -= n;
      }
    } else {
      // Separate read and write positions, so that Source and Dest may be
      // one stream.
      int64_t readPos = Source->Position();
      // Taken after the rewind above, so an in-place run over the whole stream starts writing at 0
      // as well. Each block is then read at readPos and written at writePos, whichever way the
      // shared position moved in between.
      int64_t writePos = Dest->Position();
      while (remaining > 0) {
        Source->SetPosition(readPos);
        const int32_t n = Source->Read(buffer.get(), static_cast<int32_t>(std::min<int64_t>(BlockSize, remaining)));
        if (n <= 0) break;
        readPos = Source->Position();
        TransformBuffer(buffer.get(), n, Action);
        Dest->SetPosition(writePos);
        if (Dest->Write(buffer.get(), n) != n) throw plat::os::Exception("Stream write error");
        writePos = Dest->Position();
        remaining -= n;
      }
    }
  } catch (...) {
    EndAction(Action);
    throw;
  }
  EndAction(Action);
}

// A Dest that is blank or equals Source without regard to case means working in place on one
// read-write stream. paCalc with a different or blank Dest opens Source for reading and creates no
// file.
void TProtection::CodeFile(const std::string& Source, const std::string& Dest, TPAction Action) {
  const bool blankDest = Dest.find_first_not_of(" \t") == std::string::npos;
  std::unique_ptr<TVLMFileStream> source, dest;
  if (strcasecmp(Source.c_str(), Dest.c_str()) != 0 && (!blankDest || Action == paCalc)) {
    source = std::make_unique<TVLMFileStream>(Source, plat::os::fmOpenRead | plat::os::fmShareDenyNone);
    if (Action != paCalc) dest = std::make_unique<TVLMFileStream>(Dest, plat::os::fmCreate);
  } else {
    source = std::make_unique<TVLMFileStream>(Source, plat::os::fmOpenReadWrite);
  }
  const int64_t size = source->Size();
  // CodeStream takes its length as int32_t, so a larger size has to be refused before the cast
  // below.
  if (size > std::numeric_limits<int32_t>::max())
    throw plat::os::Exception(Format("File \"%s\" is too large.", {Source}));
  CodeStream(source.get(), dest ? dest.get() : source.get(), static_cast<int32_t>(size), Action);
  source.reset();
  // The file is made to end where the last write ended.
  if (dest) dest->SetSize(dest->Position());
}

// For paDecode, Source is text in Format, which is turned into bytes first and comes back as raw
// bytes. Other actions take Source as raw bytes and return the result as text in Format. An empty
// Source returns at once, without looking at Format.
std::string TProtection::CodeString(const std::string& Source, TPAction Action, int32_t Format) {
  if (Source.empty()) return {};
  const std::string bytes =
      Action == paDecode ? DecodeFromFormat(Source.data(), static_cast<int32_t>(Source.size()), Format) : Source;
  TVLMMemoryStream m;
  m.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Writing left the position at the end; the -1 makes CodeStream rewind and cover the whole
  // stream in place.
  CodeStream(&m, nullptr, -1, Action);
  const char* data = reinterpret_cast<const char*>(m.Buffer());
  const int32_t size = static_cast<int32_t>(m.Size());
  if (Action == paDecode) return std::string(data, static_cast<size_t>(size));
  return EncodeToFormat(data, size, Format);
}

void TProtection::Identity() { RaiseNotImplemented("Not implemented 13"); }

// ---------------------------------------------------------------------------
// Text formats

namespace {

// Lets the conversions accept zero-terminated text: a negative Len is measured with strlen and
// capped at the int32_t maximum. A null Value counts as empty whatever Len says, so callers that
// test the length need no null check of their own.
int32_t EffectiveLength(const char* Value, int32_t Len) {
  if (Value == nullptr) return 0;
  if (Len < 0) {
    const size_t n = std::strlen(Value);
    return static_cast<int32_t>(std::min<size_t>(n, static_cast<size_t>(std::numeric_limits<int32_t>::max())));
  }
  return Len;
}

}  // namespace

std::string TStringFormat::ToStr(const char* Value, int32_t Len) const {
  return std::string(Value ? Value : "", static_cast<size_t>(EffectiveLength(Value, Len)));
}

// The qualified call copies the bytes even when a subclass overrides ToStr.
std::string TStringFormat::StrTo(const char* Value, int32_t Len) const { return TStringFormat::ToStr(Value, Len); }

std::string TStringFormat::Name() const {
  // The base class names itself; a subclass without a name of its own is
  // known by its class name after the first "_".
  const std::string cls = ClassName();
  if (cls == "TStringFormat") return "copy Input to Output";
  // A class named "TStringFormat_ABC" is shown as "ABC"; a name without "_" is shown whole.
  const size_t p = cls.find('_');
  return p == std::string::npos ? cls : cls.substr(p + 1);
}

bool TStringFormat::IsValid(const char*, int32_t, bool) const { return true; }

TStringFormatClass TStringFormat::Class() {
  // The one instance stands for the class in the registry. It is built on the first call, so the
  // registry can ask for it at any point of program start.
  static const TStringFormat instance;
  return &instance;
}

// HEX, HEXL, UU and XX have no alphabet in this system: any non-empty
// conversion through them raises the alphabet's "not implemented" text.

std::string TStringFormat_HEX::ToStr(const char* Value, int32_t Len) const {
  if (EffectiveLength(Value, Len) > 0) CharTable();
  return {};
}

std::string TStringFormat_HEX::StrTo(const char* Value, int32_t Len) const { return ToStr(Value, Len); }

bool TStringFormat_HEX::IsValid(const char* Value, int32_t Len, bool) const {
  if (EffectiveLength(Value, Len) > 0) CharTable();
  return true;
}

std::string TStringFormat_HEX::Name() const { return "Hexadecimal"; }
const char* TStringFormat_HEX::CharTable() const { RaiseNotImplemented("Not Implemented 2"); }

TStringFormatClass TStringFormat_HEX::Class() {
  static const TStringFormat_HEX instance;
  return &instance;
}

std::string TStringFormat_HEXL::Name() const { return "Hexadecimal lowercase"; }
const char* TStringFormat_HEXL::CharTable() const { RaiseNotImplemented("Not implemented 3"); }

TStringFormatClass TStringFormat_HEXL::Class() {
  static const TStringFormat_HEXL instance;
  return &instance;
}

std::string TStringFormat_UU::ToStr(const char* Value, int32_t Len) const {
  if (EffectiveLength(Value, Len) > 0) CharTable();
  return {};
}

std::string TStringFormat_UU::StrTo(const char* Value, int32_t Len) const { return ToStr(Value, Len); }

bool TStringFormat_UU::IsValid(const char* Value, int32_t Len, bool) const {
  if (EffectiveLength(Value, Len) > 0) CharTable();
  return true;
}

std::string TStringFormat_UU::Name() const { return "UU Coding"; }
const char* TStringFormat_UU::CharTable() const { RaiseNotImplemented("Not implemented 5"); }

TStringFormatClass TStringFormat_UU::Class() {
  static const TStringFormat_UU instance;
  return &instance;
}

std::string TStringFormat_XX::Name() const { return "XX Coding"; }
const char* TStringFormat_XX::CharTable() const { RaiseNotImplemented("Not implemented 6"); }

TStringFormatClass TStringFormat_XX::Class() {
  static const TStringFormat_XX instance;
  return &instance;
}

// Base64

namespace {

constexpr char Mime64Table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// Character -> index in Mime64Table (0..64), or -1.
struct TMime64Decode {
  int8_t Index[256];
  constexpr TMime64Decode() : Index{} {
    for (int i = 0; i < 256; ++i) Index[i] = -1;
    // 65 covers the alphabet and "=" but not the terminating zero, so a zero byte stays -1. "A"
    // gets 0, "/" gets 63 and "=" gets 64, which ToStr treats as padding.
    for (int i = 0; i < 65; ++i) Index[static_cast<uint8_t>(Mime64Table[i])] = static_cast<int8_t>(i);
  }
};
constexpr TMime64Decode Mime64Decode;

}  // namespace

const char* TStringFormat_MIME64::CharTable() const { return Mime64Table; }
std::string TStringFormat_MIME64::Name() const { return "MIME Base 64"; }

// Despite its name this is the encoding direction, from bytes to text. Three bytes form a 24-bit
// number that is cut into four 6-bit indexes: "abc" is 0x616263, giving 24, 22, 9, 35 and so
// "YWJj".
std::string TStringFormat_MIME64::StrTo(const char* Value, int32_t Len) const {
  const int32_t n = EffectiveLength(Value, Len);
  if (n <= 0) return {};
  const auto* in = reinterpret_cast<const uint8_t*>(Value);
  std::string out;
  // Rounds up to whole groups of four, so 4 bytes need 8 characters. The 64-bit sum cannot
  // overflow for an n near the int32_t maximum.
  out.resize(static_cast<size_t>((static_cast<int64_t>(n) + 2) / 3 * 4));
  char* o = out.data();
  int32_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *o++ = Mime64Table[v >> 18];
    *o++ = Mime64Table[(v >> 12) & 63];
    *o++ = Mime64Table[(v >> 6) & 63];
    *o++ = Mime64Table[v & 63];
  }
  // One or two bytes are left over; the missing ones count as zero bits and "=" fills the group.
  // "a" becomes "YQ==" and "ab" becomes "YWI=".
  if (i < n) {
    const bool two = i + 1 < n;
    const uint32_t v = (uint32_t{in[i]} << 16) | (two ? uint32_t{in[i + 1]} << 8 : 0u);
    *o++ = Mime64Table[v >> 18];
    *o++ = Mime64Table[(v >> 12) & 63];
    *o++ = two ? Mime64Table[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
  return out;
}

std::string TStringFormat_MIME64::ToStr(const char* Value, int32_t Len) const {
  const int32_t len = EffectiveLength(Value, Len);
  if (len <= 0) return {};
  // The text counts as padded with "=" to a multiple of 4; every character of
  // that length counts, also those outside the alphabet, which are skipped
  // when gathering (so such text decodes to extra zero bytes).
  const int64_t padded = (static_cast<int64_t>(len) + 3) / 4 * 4;
  const auto* in = reinterpret_cast<const uint8_t*>(Value);
  // The most bytes the text can hold; each "=" met below takes one off. For "YQ==" n starts at 3
  // and drops to 1, v is 0x610000, and the one byte kept is "a". "YQ" gives the same, as positions
  // past len read as "=".
  int64_t n = padded * 3 / 4;
  std::string out;
  out.reserve(static_cast<size_t>(n));
  int64_t pos = 0;
  while (n > 0) {
    uint32_t v = 0;
    int got = 0;
    while (got < 4 && pos < padded) {
      const int idx = pos < len ? Mime64Decode.Index[in[pos]] : 64;
      ++pos;
      if (idx < 0) continue;
      v <<= 6;
      if (idx == 64)
        --n;
      else
        v |= static_cast<uint32_t>(idx);
      ++got;
    }
    // Padding can push n below zero, as "====" does with 3 - 4 = -1, so the lower bound is needed
    // before the cast to size_t.
    const int64_t keep = std::clamp<int64_t>(n, 0, 3);
    const char bytes[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    out.append(bytes, static_cast<size_t>(keep));
    n -= 3;
  }
  return out;
}

// ToStr tells the direction: any bytes can be encoded, while text to decode may hold nothing but
// alphabet characters and "=". Spaces and line breaks are therefore refused by DecodeFromFormat,
// and the skipping in the decoder matters to direct callers.
bool TStringFormat_MIME64::IsValid(const char* Value, int32_t Len, bool ToStr) const {
  if (!ToStr) return true;
  const int32_t n = EffectiveLength(Value, Len);
  for (int32_t i = 0; i < n; ++i)
    if (Mime64Decode.Index[static_cast<uint8_t>(Value[i])] < 0) return false;
  return true;
}

TStringFormatClass TStringFormat_MIME64::Class() {
  static const TStringFormat_MIME64 instance;
  return &instance;
}

// Registry

namespace {

// Starts out with the six built-in formats. The entries are plain pointers that the registry does
// not own, so a registered instance must outlive its use here.
struct TFormatRegistry {
  std::mutex Lock;
  std::vector<TStringFormatClass> Classes{TStringFormat::Class(),      TStringFormat_HEX::Class(),
                                          TStringFormat_HEXL::Class(), TStringFormat_MIME64::Class(),
                                          TStringFormat_UU::Class(),   TStringFormat_XX::Class()};
};

TFormatRegistry& FormatRegistry() {
  static TFormatRegistry registry;
  return registry;
}

// Turns the null of StringFormatById into an exception. The lock is already released on return, so
// conversions run outside it.
TStringFormatClass FindFormat(int32_t Format) {
  TStringFormatClass cls = StringFormatById(Format);
  if (cls == nullptr) throw EStringFormat(plat::os::Format("String Format \"%d\" not exists.", {Format}));
  return cls;
}

}  // namespace

// Keeps one entry per format number: a known number is replaced at its place, a new one is
// appended, and of two equal numbers in Classes the later wins. Null entries are skipped, and so
// is -1, which StringFormatById reserves for the default. Format() is called with the lock held,
// so it must not call back into the registry.
void RegisterStringFormats(const std::vector<TStringFormatClass>& Classes) {
  TFormatRegistry& r = FormatRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  for (TStringFormatClass cls : Classes) {
    if (cls == nullptr || cls->Format() == -1) continue;
    auto it = std::find_if(r.Classes.begin(), r.Classes.end(),
                           [&](TStringFormatClass c) { return c->Format() == cls->Format(); });
    if (it != r.Classes.end())
      *it = cls;
    else
      r.Classes.push_back(cls);
  }
}

std::vector<TStringFormatClass> RegisteredStringFormats() {
  TFormatRegistry& r = FormatRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  // A copy, so the caller can walk it without the lock.
  return r.Classes;
}

TStringFormatClass StringFormatById(int32_t Format) {
  if (Format == -1) Format = DefaultStringFormat;
  TFormatRegistry& r = FormatRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  for (TStringFormatClass cls : r.Classes)
    if (cls->Format() == Format) return cls;
  return nullptr;
}

std::string EncodeToFormat(const void* Value, int32_t Len, int32_t Format) {
  const char* v = static_cast<const char*>(Value);
  const int32_t n = EffectiveLength(v, Len);
  // Empty input returns before the lookup, so even an unknown Format raises nothing here.
  if (n == 0) return {};
  TStringFormatClass cls = FindFormat(Format);
  if (!cls->IsValid(v, n, false))
    throw EStringFormat(plat::os::Format("Input can not be convert to %s Format.", {cls->Name()}));
  return cls->StrTo(v, n);
}

// The mirror of EncodeToFormat: the true passed to IsValid asks for the check of encoded text, and
// ToStr does the decoding.
std::string DecodeFromFormat(const void* Value, int32_t Len, int32_t Format) {
  const char* v = static_cast<const char*>(Value);
  const int32_t n = EffectiveLength(v, Len);
  if (n == 0) return {};
  TStringFormatClass cls = FindFormat(Format);
  if (!cls->IsValid(v, n, true))
    throw EStringFormat(plat::os::Format("Input is not an valid %s Format.", {cls->Name()}));
  return cls->ToStr(v, n);
}

}  // namespace vlm
