#include "app/data/services/Numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/data/services/FormatSettings.h"
#include "app/data/services/Texts.h"
#include "platform/os/Charset.h"

namespace quv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number at the front of a text that uses "." as decimal point: sign,
// digits with at most one point, an exponent when digits follow its "e".
double LeadingNumber(std::string_view s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  const size_t start = i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  size_t end = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) ++j;
      end = j;
    }
  }
  double v = 0;
  const auto r = std::from_chars(s.data() + start, s.data() + end, v);
  if (r.ec != std::errc()) return 0;  // out of range
  return neg ? -v : v;
}

// An amount in the form LeadingNumber reads, in one pass: which of "." and
// "," is the decimal point is settled first (a text without "." reads "," as
// the point; when both occur the later one is the point and every one of the
// other kind groups thousands), then the locale's own decimal separator
// becomes a point too, and the thousands marks "'", "’" and, when asked,
// blanks go.
std::string Normalized(std::string_view text, char localePoint, bool dropBlanks) {
  const size_t dot = text.rfind('.'), comma = text.rfind(',');
  const bool commaIsPoint = dot == std::string_view::npos || (comma != std::string_view::npos && comma > dot);
  const char group = dot != std::string_view::npos && comma != std::string_view::npos ? (commaIsPoint ? '.' : ',') : 0;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == group || c == '\'' || (dropBlanks && c == ' ')) continue;
    if (c == '\xE2' && text.substr(i, 3) == "\xE2\x80\x99") {  // typographic apostrophe
      i += 2;
      continue;
    }
    if (c == ',') {
      if (commaIsPoint) out += '.';
      continue;
    }
    out += c == localePoint ? '.' : c;
  }
  return out;
}

std::string SeparatorText(char ansi) { return plat::os::AnsiToUtf8(std::string_view(&ansi, 1)); }

}  // namespace

std::string VarToText(const plat::os::Variant& value) { return plat::os::WideToUtf8(value.AsWideString()); }

std::string IntToText(int64_t n) { return std::to_string(n); }

std::string BoolToText(bool flag, std::string_view pair) {
  std::string rest(pair.empty() ? std::string_view("1,0") : pair);
  std::string yes = CutToken(rest, ",");
  return flag ? yes : CutToken(rest, ",");
}

int32_t TextToInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    base = 16, ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16, i += 2;
  }
  uint64_t v = 0;
  size_t digits = 0;
  for (; i < s.size(); ++i, ++digits) {
    const int d = base == 16 ? HexDigit(s[i]) : (IsDigit(s[i]) ? s[i] - '0' : -1);
    if (d < 0) break;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (v > 0xFFFFFFFFull) return 0;
  }
  if (digits == 0) return 0;
  if (base == 10 && v > (neg ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  // Hexadecimal takes the 32 bits as they are.
  const uint32_t bits = static_cast<uint32_t>(v);
  return static_cast<int32_t>(neg ? 0u - bits : bits);
}

double TextToFloat(std::string_view text) { return LeadingNumber(Normalized(text, '.', true)); }

double TextToFloatLoc(std::string_view text) {
  return LeadingNumber(Normalized(text, FormatSettings().DecimalSeparator, false));
}

bool TextToBool(std::string_view text) {
  if (text.empty() || text == "0") return false;
  static constexpr std::string_view Yes[] = {"j", "ja", "o", "oui", "y", "yes", "w", "wahr", "x", "true", "an", "on"};
  const std::string lower = LowerCase(text);
  for (std::string_view y : Yes)
    if (lower == y) return true;
  return TextToInt(text) != 0;
}

double RoundTo(double step, double value) {
  if (step == 0) step = 0.01;
  // One rounding for all money: the quotient in IEEE double (no extended
  // precision, no fused operations), halves to even under the default
  // rounding mode.
  const double units = std::nearbyint(value / step);
  // A step of a whole fraction (0.01, 0.05) divides by the whole number of
  // steps per unit: 344468 / 100 is the double nearest to 3444.68, while
  // 344468 * 0.01 is 3444.6800000000003, which every text then shows.
  const double perUnit = std::nearbyint(1 / step);
  if (perUnit > 1 && std::fabs(perUnit * step - 1) < 1e-12) return units / perUnit;
  return step * units;
}

std::string AmountToText(double value) {
  const double v = RoundTo(0.01, value) + 0.0;  // + 0.0 turns -0 into 0
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string NormAmountText(std::string_view text) { return AmountToText(TextToFloat(text)); }

std::string FmtBetr(bool showZero, bool plain, double value) {
  const double v = RoundTo(0.01, value);
  if (v == 0 && !showZero) return {};
  const std::string digits = AmountToText(std::fabs(v));  // "1234.50"
  const size_t point = digits.find('.');
  const TFormatSettings& fs = FormatSettings();
  std::string out = v < 0 ? "-" : "";
  const std::string group = SeparatorText(fs.ThousandSeparator);
  for (size_t i = 0; i < point; ++i) {
    if (!plain && i > 0 && (point - i) % 3 == 0) out += group;
    out += digits[i];
  }
  return out + SeparatorText(fs.DecimalSeparator) + digits.substr(point + 1);
}

plat::gui::TColor ColorFromText(std::string_view text) {
  if (text.size() > 6 && text[0] == '#') {
    std::string bgr = "$";
    bgr.append(text.substr(5, 2)).append(text.substr(3, 2)).append(text.substr(1, 2));
    return TextToInt(bgr);
  }
  return TextToInt(text);
}

plat::gui::TColor ColorToRGB(plat::gui::TColor color) {
  if (color < 0) return plat::gui::GetSysColor(color & 0xFF);
  if (color > 0x2FFFFFF) return plat::gui::clBlack;
  return color & 0xFFFFFF;
}

}  // namespace quv
