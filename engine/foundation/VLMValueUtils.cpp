#include "engine/foundation/VLMValueUtils.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/os/Charset.h"
#include "platform/os/Guid.h"
#include "platform/os/Locale.h"

namespace vlm {

// ---- LIKE ----------------------------------------------------------------------

namespace {

// The pattern as tokens: a literal character, "_" (one character) or "%"
// (any run of characters), escapes resolved.
template <class Ch>
struct LikeToken {
  enum Kind : uint8_t { Literal, One, Any, Never } K;
  Ch C;
};

// A list of at most Capacity tokens, on the stack when they are few.
template <class Token>
class TokenList {
public:
  explicit TokenList(size_t Capacity) {
    if (Capacity > kInline) {
      FHeap.resize(Capacity);
      FData = FHeap.data();
    }
  }
  void push_back(Token T) { FData[FSize++] = T; }
  void resize(size_t N) { FSize = N; }
  size_t size() const { return FSize; }
  const Token& operator[](size_t I) const { return FData[I]; }

private:
  static constexpr size_t kInline = 64;
  Token FInline[kInline];
  std::vector<Token> FHeap;
  Token* FData = FInline;
  size_t FSize = 0;
};

// The matcher walks value and pattern once, going back only to the last "%"
// seen (the classic wildcard walk): time O(value x pattern) at worst, no
// recursion, so no pattern can exhaust the stack or take exponential time.
//
// It gives the same answers as the character-by-character definition, in
// which "%" followed by more pattern must leave at least one character of the
// value for the rest: that only differs from "%" matching the empty run when
// the pattern ends in two or more "%", and such an end is read as "_%" (at
// least one more character).
template <class Ch>
bool MatchLike(const Ch* v, size_t nv, const Ch* p, size_t np, bool useEscape, Ch escape, bool ci) {
  using Token = LikeToken<Ch>;
  // Patterns are short: their tokens go on the stack, a filter tests one
  // per record.
  TokenList<Token> tokens(np + 2);
  for (size_t i = 0; i < np; ++i) {
    const Ch c = p[i];
    if (c == Ch('%')) {
      tokens.push_back({Token::Any, c});
    } else if (c == Ch('_')) {
      tokens.push_back({Token::One, c});
    } else if (useEscape && c == escape) {
      if (++i == np) {
        tokens.push_back({Token::Never, c});  // an escape at the end matches nothing
      } else {
        tokens.push_back({Token::Literal, p[i]});
      }
    } else {
      tokens.push_back({Token::Literal, c});
    }
  }
  size_t run = 0;
  while (run < tokens.size() && tokens[tokens.size() - 1 - run].K == Token::Any) ++run;
  if (run >= 2) {
    tokens.resize(tokens.size() - run);
    tokens.push_back({Token::One, Ch('_')});
    tokens.push_back({Token::Any, Ch('%')});
  }

  const uint32_t flags = plat::os::SORT_STRINGSORT | (ci ? plat::os::NORM_IGNORECASE : 0);
  auto same = [&](Ch a, Ch b) {
    if (a == b) return true;
    if (!ci) return false;
    if constexpr (sizeof(Ch) == 1)
      return plat::os::CompareAnsiText({&a, 1}, {&b, 1}, flags) == 0;
    else
      return plat::os::CompareWideText({&a, 1}, {&b, 1}, flags) == 0;
  };

  const size_t nt = tokens.size(), none = static_cast<size_t>(-1);
  size_t iv = 0, it = 0, starT = none, starV = 0;
  while (iv < nv) {
    if (it < nt && (tokens[it].K == Token::One || (tokens[it].K == Token::Literal && same(v[iv], tokens[it].C)))) {
      ++iv, ++it;
    } else if (it < nt && tokens[it].K == Token::Any) {
      starT = it++;
      starV = iv;
    } else if (starT != none) {
      it = starT + 1;
      iv = ++starV;
    } else {
      return false;
    }
  }
  while (it < nt && tokens[it].K == Token::Any) ++it;
  return it == nt;
}

}  // namespace

bool MatchLikePatternAnsi(std::string_view Value, std::string_view Pattern, bool UseEscape, char EscapeChar,
                          bool CaseInsensitive) {
  return MatchLike(Value.data(), Value.size(), Pattern.data(), Pattern.size(), UseEscape, EscapeChar,
                   CaseInsensitive);
}

bool MatchLikePatternAnsi(const char* Value, const char* Pattern, bool UseEscape, char EscapeChar,
                          bool CaseInsensitive) {
  return MatchLikePatternAnsi(std::string_view(Value ? Value : ""), std::string_view(Pattern ? Pattern : ""),
                              UseEscape, EscapeChar, CaseInsensitive);
}

bool MatchLikePatternWide(std::u16string_view Value, std::u16string_view Pattern, bool UseEscape,
                          char16_t EscapeChar, bool CaseInsensitive) {
  return MatchLike(Value.data(), Value.size(), Pattern.data(), Pattern.size(), UseEscape, EscapeChar,
                   CaseInsensitive);
}

bool MatchLikePatternWide(const char16_t* Value, const char16_t* Pattern, bool UseEscape, char16_t EscapeChar,
                          bool CaseInsensitive) {
  return MatchLikePatternWide(std::u16string_view(Value ? Value : u""), std::u16string_view(Pattern ? Pattern : u""),
                              UseEscape, EscapeChar, CaseInsensitive);
}

std::u16string WideTextToUpper(std::u16string_view Text) { return plat::os::WideUpperCase(Text); }
std::u16string WideTextToLower(std::u16string_view Text) { return plat::os::WideLowerCase(Text); }

// ---- Literals ------------------------------------------------------------------

namespace {

// Reads digit groups of the given widths; see ParseDateLiteral.
bool ReadGroups(std::string_view text, std::initializer_list<int> widths, int* values) {
  size_t pos = 0;  // 0-based position of the next character
  for (const int width : widths) {
    int n = 0, value = 0;
    // A group longer than its width is refused below; its surplus digits
    // are counted, not added up.
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++n)
      if (n < width) value = value * 10 + (text[pos] - '0');
    if (n != width) return false;
    *values++ = value;
    ++pos;  // the character that stopped the group, whatever it is
  }
  return pos >= text.size();
}

void CheckDate(int y, int m, int d) {
  if (!plat::os::IsValidDate(y, m, d)) throw plat::os::EConvertError("Invalid argument to date encode");
}

void CheckTime(int h, int n, int s) {
  if (h > 23 || n > 59 || s > 59) throw plat::os::EConvertError("Invalid argument to time encode");
}

int32_t DayNumber(int y, int m, int d) {
  return DateToVLMDate(plat::os::EncodeDate(y, m, d));
}

int32_t Millis(int h, int n, int s) { return ((h * 60 + n) * 60 + s) * 1000; }

}  // namespace

TDateTime EngineDateTimeToDateTime(const TVLMDateTime& Value) {
  const double days = Value.Date == VLMMissingDate ? 0.0 : static_cast<double>(Value.Date) - VLMDateDelta;
  const double frac = static_cast<double>(Value.Time) / VLMMSecsPerDay;
  return days < 0 ? days - frac : days + frac;
}

TVLMDateTime DateTimeToEngineDateTime(TDateTime Value) {
  if (!std::isfinite(Value)) throw plat::os::EConvertError("Invalid date and time");
  const double frac = std::fabs(Value - std::trunc(Value));
  return {DateToVLMDate(Value), static_cast<int32_t>(std::nearbyint(frac * VLMMSecsPerDay))};
}

bool ParseDateLiteral(std::string_view Text, TVLMDateTime& Value) {
  int g[3];
  if (!ReadGroups(Text, {4, 2, 2}, g)) return false;
  CheckDate(g[0], g[1], g[2]);
  Value = {DayNumber(g[0], g[1], g[2]), 0};
  return true;
}

bool ParseTimeLiteral(std::string_view Text, TVLMDateTime& Value) {
  int g[3];
  if (!ReadGroups(Text, {2, 2, 2}, g)) return false;
  CheckTime(g[0], g[1], g[2]);
  Value = {VLMMissingDate, Millis(g[0], g[1], g[2])};
  return true;
}

bool ParseTimestampLiteral(std::string_view Text, TVLMDateTime& Value) {
  int g[6];
  if (!ReadGroups(Text, {4, 2, 2, 2, 2, 2}, g)) return false;
  CheckDate(g[0], g[1], g[2]);
  CheckTime(g[3], g[4], g[5]);
  Value = {DayNumber(g[0], g[1], g[2]), Millis(g[3], g[4], g[5])};
  return true;
}

bool ParseDateLiteral(std::string_view Text, TDateTime& Value) {
  TVLMDateTime v;
  if (!ParseDateLiteral(Text, v)) return false;
  Value = EngineDateTimeToDateTime(v);
  return true;
}

bool ParseTimeLiteral(std::string_view Text, TDateTime& Value) {
  TVLMDateTime v;
  if (!ParseTimeLiteral(Text, v)) return false;
  Value = EngineDateTimeToDateTime(v);
  return true;
}

bool ParseTimestampLiteral(std::string_view Text, TDateTime& Value) {
  TVLMDateTime v;
  if (!ParseTimestampLiteral(Text, v)) return false;
  Value = EngineDateTimeToDateTime(v);
  return true;
}

std::string MakeUniqueName(std::string_view Prefix) {
  return std::string(Prefix) + plat::os::GUIDToString(plat::os::CreateGUID());
}

// ---- Field copies --------------------------------------------------------------

namespace {

using namespace plat::db;

bool IsWideStringField(const TField& f) { return f.DataType() == ftWideString || f.DataType() == ftFixedWideChar; }

// Copies BLOB bytes stream to stream in blocks, so that a large value is never
// held twice in memory.
void CopyBlob(const TBlobField& Source, TBlobField& Dest) {
  auto in = Source.CreateBlobStream(bmRead);
  const int64_t size = in->Size();
  in->SetPosition(0);
  // A BLOB written with an 8-byte header (16-bit 1, 16-bit 256, 32-bit length
  // of the rest) is copied without it.
  if (size >= 8) {
    unsigned char h[8];
    in->ReadBuffer(h, 8);
    const uint16_t a = static_cast<uint16_t>(h[0] | (h[1] << 8)), b = static_cast<uint16_t>(h[2] | (h[3] << 8));
    const uint32_t len = static_cast<uint32_t>(h[4]) | (static_cast<uint32_t>(h[5]) << 8) |
                         (static_cast<uint32_t>(h[6]) << 16) | (static_cast<uint32_t>(h[7]) << 24);
    if (!(a == 1 && b == 256 && static_cast<int64_t>(len) == size - 8)) in->SetPosition(0);
  }
  auto out = Dest.CreateBlobStream(bmWrite);
  std::vector<char> block(65536);
  for (;;) {
    const int32_t n = in->Read(block.data(), static_cast<int32_t>(block.size()));
    if (n <= 0) break;
    out->WriteBuffer(block.data(), n);
  }
}

}  // namespace

void CopyFieldValueAcrossTypes(const TField& Source, TField& Dest) {
  if (Source.DataType() == ftVarBytes) {
    const Variant v = Source.Value();
    if (!(v == Dest.Value())) Dest.SetValue(v);
    return;
  }
  if (Source.IsNull()) return Dest.Clear();
  if (Source.DataType() == ftLargeint) {
    if (Dest.DataType() == ftLargeint) return Dest.SetAsLargeInt(Source.AsLargeInt());
    return Dest.Assign(Source);
  }
  if (Source.DataType() == ftWideMemo) return Dest.SetValue(Variant(Source.AsWideString()));
  if (Source.IsBlob() && Dest.IsBlob()) {
    if (Dest.DataType() == ftWideMemo) return Dest.SetValue(Variant(Source.Value().AsWideString()));
    return CopyBlob(static_cast<const TBlobField&>(Source), static_cast<TBlobField&>(Dest));
  }
  if (IsWideStringField(Source) && Dest.IsBlob()) {
    const std::u16string w = Source.AsWideString();
    if (w.empty()) return Dest.Clear();
    return static_cast<TBlobField&>(Dest).SetAsBytes(plat::os::WideToUtf16LEBytes(w));
  }
  if (IsWideStringField(Dest) && Source.IsBlob()) {
    return Dest.SetValue(Variant(plat::os::Utf16LEBytesToWide(static_cast<const TBlobField&>(Source).AsBytes())));
  }
  // Widened from the source's integer value (no cut to 32 bits).
  if (Dest.DataType() == ftLargeint) return Dest.SetAsLargeInt(Source.AsLargeInt());
  Dest.Assign(Source);
}

}  // namespace vlm
