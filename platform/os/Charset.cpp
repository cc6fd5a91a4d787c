/*
 * Converts text between Windows-1252 bytes, UTF-16 and UTF-8. Bytes become characters through
 * AnsiCharToWide and go back through WideCharToAnsi, while the UTF-8 conversions work one code
 * point at a time through DecodeUtf8 and AppendUtf8. Bad text does not stop a conversion: a
 * character without a Windows-1252 byte becomes '?', and malformed UTF-8 or a lone surrogate
 * becomes U+FFFD where the two Unicode forms are converted into each other.
 */
#include "platform/os/Charset.h"

#include <cstring>

namespace plat::os {


namespace {

constexpr char16_t Replacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Reads one code point of UTF-8 at s[i]; advances i; U+FFFD when malformed.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  // The caller makes sure that i is inside the text. One byte is taken whatever it is, so the
  // callers' loops move on even through malformed input.
  const auto b0 = static_cast<uint8_t>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra;
  char32_t cp, min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return Replacement;
  }
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks the sequence is not consumed and is decoded afresh by the next call: E2
    // 41 gives U+FFFD and then "A".
    if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return Replacement;
    cp = (cp << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
  }
  // min is the smallest value that needs this many bytes, which rules out overlong forms: C1 81
  // decodes to 0x41, below 0x80. Surrogates and values past U+10FFFF are no characters in UTF-8
  // either.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Replacement;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E4 shows the split: its upper bits are 3, giving C3, and its lower six are 0x24, giving
    // A4.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool WideCharToAnsi(char16_t c, char& out) noexcept {
  // These characters have the same number as their byte. The five single values are bytes that
  // Windows-1252 leaves unassigned; they pass through unchanged.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 ||
      c == 0x9D) {
    out = static_cast<char>(c);
    return true;
  }
  // U+0152 is the lowest character that Windows-1252 assigns in the range 80 to 9F, so smaller
  // ones can skip the search.
  if (c < 0x0152) return false;
  for (int b = 0x80; b < 0xA0; ++b) {
    if (charset_detail::Cp1252ToUtf16[b] == c) {
      out = static_cast<char>(b);
      return true;
    }
  }
  // out is not set on this path; callers may use it only after true.
  return false;
}

std::u16string AnsiToWide(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = AnsiCharToWide(text[i]);
  return out;
}

bool WideToAnsiExact(std::u16string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  bool exact = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char c;
    if (WideCharToAnsi(text[i], c)) {
      out += c;
      continue;
    }
    exact = false;
    out += '?';
    // A surrogate pair is one character, so it gives one '?' and its second half is skipped.
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
  }
  return exact;
}

std::string WideToAnsi(std::u16string_view text) {
  std::string out;
  WideToAnsiExact(text, out);
  return out;
}

std::string AnsiToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) AppendUtf8(out, AnsiCharToWide(c));
  return out;
}

std::string Utf8ToAnsi(std::string_view text) {
  // ASCII is the same in both: the run of it that starts the text (mostly
  // all of it, as in SQL text) is taken over whole.
  size_t i = 0;
  for (uint64_t word; i + sizeof word <= text.size(); i += sizeof word) {
    // Copied because the text need not be aligned for a 64-bit read. The mask then tests the top
    // bit of eight bytes at once, and the byte loop after this one finds where the ASCII run
    // really ends.
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (i < text.size() && static_cast<uint8_t>(text[i]) < 0x80) ++i;
  if (i == text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  out.assign(text.substr(0, i));
  while (i < text.size()) {
    const char32_t cp = DecodeUtf8(text, i);
    char c;
    // The range test must come before the cast, which would cut U+10041 down to "A".
    out += (cp <= 0xFFFF && WideCharToAnsi(static_cast<char16_t>(cp), c)) ? c : '?';
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = DecodeUtf8(text, i);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      // U+1F600 less 0x10000 is 0xF600: its upper ten bits are 0x3D and its lower ten 0x200,
      // giving D83D DE00. WideToUtf8 reverses this sum.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Half a pair has no valid UTF-8 form.
      cp = Replacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string WideToUtf16LEBytes(std::u16string_view text) {
  std::string out(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // Split by arithmetic, so the low byte comes first on any machine: U+20AC becomes AC 20.
    out[2 * i] = static_cast<char>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return out;
}

std::u16string Utf16LEBytesToWide(std::string_view bytes) {
  // An odd last byte is dropped: 5 bytes give 2 units.
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return out;
}

}  // namespace plat::os
