/*
 * Expands a format string in one left-to-right pass: plain text is copied, and a specifier is
 * parsed, matched with its argument, turned into text and padded to its width. Values, "*" numbers
 * and the index prefix share one argument position, so the order in which the parts are read
 * decides which argument each one gets. The floating-point helpers let snprintf do the rounding
 * and then rework its text with the separators from TFormatChars. A mismatch throws EConvertError,
 * so the caller never gets a partly built text.
 */
#include "platform/os/Format.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/os/Exception.h"

namespace plat::os {
namespace {

[[noreturn]] void Invalid(std::string_view spec) {
  throw EConvertError("Format '" + std::string(spec) + "' invalid or incompatible with argument");
}

// Expects bare digits without a sign. A separator goes in wherever a multiple of three digits is
// left: "1234567" gets one before the 2 (six left) and one before the 5 (three left). The i > 0
// test keeps "123" from starting with a separator.
std::string WithThousands(const std::string& digits, char sep) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

// Fixed notation with the given number of decimals; optional thousands grouping.
std::string FixedText(long double v, int decimals, const TFormatChars& c, bool thousands) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*Lf", decimals, v);
  std::string s(buf);
  // The sign comes off before grouping, because WithThousands would count it as a digit and turn
  // "-123" into "-.123".
  bool neg = false;
  if (!s.empty() && s[0] == '-') {
    neg = true;
    s.erase(0, 1);
  }
  std::string intPart = s, frac;
  auto dot = s.find('.');
  if (dot != std::string::npos) {
    intPart = s.substr(0, dot);
    frac = s.substr(dot + 1);
  }
  if (thousands) intPart = WithThousands(intPart, c.ThousandSeparator);
  std::string out = intPart;
  if (!frac.empty()) out += c.DecimalSeparator + frac;
  // A value that rounds to zero prints without a sign.
  bool allZero = out.find_first_not_of("0.,") == std::string::npos;
  if (neg && !allZero) out.insert(out.begin(), '-');
  return out;
}

// Scientific notation: precision significant digits, exponent "E+ddd".
std::string ScientificText(long double v, int precision, const TFormatChars& c) {
  // %Le counts the digits after the point, so one is taken off for the digit before it. With
  // precision 3, 1234.5 prints as "1.23e+03" and leaves here as "1,23E+003" with the default
  // separators.
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*Le", precision - 1, v);
  std::string s(buf);
  auto e = s.find('e');
  std::string mant = s.substr(0, e);
  int exp = std::atoi(s.c_str() + e + 1);
  for (char& ch : mant)
    if (ch == '.') ch = c.DecimalSeparator;
  char eb[16];
  std::snprintf(eb, sizeof eb, "E%c%03d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  return mant + eb;
}

// General notation: the shortest of fixed and scientific for precision digits.
std::string GeneralText(long double v, int precision, const TFormatChars& c) {
  // Unlike ScientificText, a precision outside 1 to 18 is not clamped but replaced by 15.
  if (precision < 1 || precision > 18) precision = 15;
  if (v == 0) return "0";
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*Le", precision - 1, v);
  // The exponent is read from the rounded text, not computed from v, so a carry is already in it:
  // 99.9 with precision 2 rounds to "1.0e+02", which gives exponent 2 and therefore "1E+2".
  int exp = std::atoi(std::string(buf).substr(std::string(buf).find('e') + 1).c_str());
  std::string out;
  if (exp >= precision || exp < -5) {
    std::string s(buf);
    auto e = s.find('e');
    std::string mant = s.substr(0, e);
    if (mant.find('.') != std::string::npos) {
      while (mant.back() == '0') mant.pop_back();
      if (mant.back() == '.') mant.pop_back();
    }
    for (char& ch : mant)
      if (ch == '.') ch = c.DecimalSeparator;
    out = mant + "E" + (exp < 0 ? "-" : "+") + std::to_string(exp < 0 ? -exp : exp);
  } else {
    // The digits before the point use up part of the precision: 1234.5 with precision 15 has
    // exponent 3, so 11 decimals are printed and the trailing zeros are then cut to give "1234,5".
    std::snprintf(buf, sizeof buf, "%.*Lf", std::max(0, precision - 1 - exp), v);
    std::string s(buf);
    // Zeros are only cut behind a point; without this test "100" would shrink to "1".
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    for (char& ch : s)
      if (ch == '.') ch = c.DecimalSeparator;
    out = s;
  }
  return out;
}

std::string HexText(unsigned long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llX", v);
  return buf;
}

}  // namespace

std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args) {
  static const TFormatChars defaults;
  return Format(fmt, args, defaults);
}

std::string Format(std::string_view fmt, std::initializer_list<TVarRec> argList,
                   const TFormatChars& chars) {
  // Pointers give the arguments random access for the index prefix without copying them; they stay
  // valid because argList outlives the call.
  std::vector<const TVarRec*> args;
  args.reserve(argList.size());
  for (const TVarRec& a : argList) args.push_back(&a);

  std::string out;
  size_t argIndex = 0;
  size_t i = 0;
  const size_t n = fmt.size();
  while (i < n) {
    char ch = fmt[i];
    if (ch != '%') {
      out += ch;
      ++i;
      continue;
    }
    const size_t start = i++;
    if (i < n && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // The specifier as read so far, for the error message; the end is clamped because i may
    // already stand at the end of fmt.
    auto spec = [&]() { return fmt.substr(start, std::min(n, i + 1) - start); };
    auto nextArg = [&]() -> const TVarRec& {
      if (argIndex >= args.size()) Invalid(spec());
      return *args[argIndex++];
    };
    // Reads digits, or takes the number from the next argument for "*". The result tells "no
    // number" from the number 0, and value is set to 0 when there are no digits.
    auto readNumber = [&](int& value) -> bool {
      if (i < n && fmt[i] == '*') {
        ++i;
        const TVarRec& a = nextArg();
        if (a.GetKind() != TVarRec::Kind::Int && a.GetKind() != TVarRec::Kind::UInt) Invalid(spec());
        value = static_cast<int>(a.GetKind() == TVarRec::Kind::Int ? a.AsInt() : a.AsUInt());
        return true;
      }
      bool any = false;
      value = 0;
      while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
        // Stops growing at six digits so that a long run of digits cannot overflow the int; the
        // remaining digits are still skipped.
        if (value < 100000) value = value * 10 + (fmt[i] - '0');
        ++i;
        any = true;
      }
      return any;
    };

    int number = 0;
    bool leftAlign = false;
    int width = -1, precision = -1;
    // Optional "index:" prefix, then "-", width, ".precision".
    {
      // Digits may be an index or already the width, which only the ":" decides. For "%5d" the
      // position goes back to the 5, which is then read again as the width. A "*" is kept out
      // because rewinding i would not give back the argument it consumed.
      size_t save = i;
      if (i < n && fmt[i] != '*' && readNumber(number) && i < n && fmt[i] == ':') {
        ++i;
        // Moves the shared position, so later specifiers carry on from here: "%1:s %s" prints
        // arguments 1 and 2, counted from 0.
        argIndex = static_cast<size_t>(number);
      } else {
        i = save;
      }
    }
    if (i < n && fmt[i] == '-') {
      leftAlign = true;
      ++i;
    }
    if (readNumber(number)) width = number;
    if (i < n && fmt[i] == '.') {
      ++i;
      // A "." without a number means precision 0, not the default: "%.f" prints no decimals and
      // "%.s" prints nothing.
      if (!readNumber(number)) number = 0;
      precision = number;
    }
    if (i >= n) Invalid(fmt.substr(start));
    const char type = static_cast<char>(fmt[i] | 0x20);
    // Taken only after width and precision, so "%*.*f" uses its arguments in the order width,
    // precision, value.
    const TVarRec& a = nextArg();
    ++i;
    std::string text;
    using K = TVarRec::Kind;
    const bool isInt = a.GetKind() == K::Int || a.GetKind() == K::UInt;
    switch (type) {
      case 'd':
      case 'u': {
        if (!isInt) Invalid(fmt.substr(start, i - start));
        bool neg = false;
        unsigned long long mag;
        if (a.GetKind() == K::Int) {
          long long v = a.AsInt();
          if (type == 'u' && v < 0) {
            mag = static_cast<unsigned long long>(static_cast<unsigned int>(v));
          } else {
            neg = v < 0;
            // Negating in unsigned arithmetic also works for the smallest long long, whose
            // positive counterpart does not fit the signed type.
            mag = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
          }
        } else {
          mag = a.AsUInt();
        }
        std::string digits = std::to_string(mag);
        // For integers the precision is a minimum number of digits. The zeros go in before the
        // sign, so -5 with precision 3 becomes "-005".
        if (precision > 0 && static_cast<int>(digits.size()) < precision)
          digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
        text = (neg ? "-" : "") + digits;
        break;
      }
      case 'x': {
        if (!isInt) Invalid(fmt.substr(start, i - start));
        unsigned long long v = a.GetKind() == K::Int ? static_cast<unsigned long long>(a.AsInt()) : a.AsUInt();
        // A negative value that fits 32 bits prints as 32 bits, so -1 gives FFFFFFFF; a smaller
        // one keeps all 64 bits.
        if (a.GetKind() == K::Int && a.AsInt() < 0 && a.AsInt() >= INT32_MIN)
          v = static_cast<uint32_t>(a.AsInt());
        text = HexText(v);
        if (precision > 0 && static_cast<int>(text.size()) < precision)
          text.insert(0, static_cast<size_t>(precision) - text.size(), '0');
        break;
      }
      case 'p': {
        if (a.GetKind() != K::Ptr) Invalid(fmt.substr(start, i - start));
        text = HexText(reinterpret_cast<uintptr_t>(a.AsPtr()));
        text.insert(0, sizeof(void*) * 2 - text.size(), '0');
        break;
      }
      case 's': {
        if (a.GetKind() != K::Str) Invalid(fmt.substr(start, i - start));
        text = a.AsStr();
        // For strings the precision is a maximum length in bytes; a negative one, whether unset or
        // from "*", cuts nothing.
        if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(static_cast<size_t>(precision));
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        // Integers are not converted: "%f" with the int 5 raises EConvertError.
        if (a.GetKind() != K::Float) Invalid(fmt.substr(start, i - start));
        long double v = a.AsFloat();
        // These have no digits or exponent for the helpers to take apart, so they are settled
        // first.
        if (std::isnan(v)) {
          text = "NAN";
        } else if (std::isinf(v)) {
          text = v < 0 ? "-INF" : "INF";
        } else if (type == 'e') {
          text = ScientificText(v, precision < 0 ? 15 : precision, chars);
        } else if (type == 'f') {
          text = FixedText(v, precision < 0 ? 2 : std::min(precision, 18), chars, false);
        } else if (type == 'n') {
          text = FixedText(v, precision < 0 ? 2 : std::min(precision, 18), chars, true);
        } else if (type == 'g') {
          text = GeneralText(v, precision < 0 ? 15 : precision, chars);
        } else {
          // Currency: "1.234,56 <currency>", the sign in front.
          text = FixedText(v, precision < 0 ? chars.CurrencyDecimals : std::min(precision, 18), chars, true) +
                 " " + chars.CurrencyString;
        }
        break;
      }
      default:
        Invalid(fmt.substr(start, i - start));
    }
    // The width only pads and never cuts; a zero or negative one, such as -4 from "*", does
    // nothing.
    if (width > 0 && static_cast<int>(text.size()) < width) {
      const size_t pad = static_cast<size_t>(width) - text.size();
      if (leftAlign)
        text.append(pad, ' ');
      else
        text.insert(0, pad, ' ');
    }
    out += text;
  }
  return out;
}

}  // namespace plat::os
