/*
 * Splits, joins, searches and converts UTF-8 texts and arrays of texts. One splitter serves both
 * lines and separated lists, one lookup serves the name entries, and GetToken reads its tokens by
 * repeated cuts with CutToken. Searches that ignore case compare copies made by LowerCase, which
 * must keep the byte length of every character, because positions found in the copy are used on
 * the original text. The functions share no changing state; results are new strings or go into the
 * caller's array or string.
 */
#include "app/data/services/Texts.h"

#include <algorithm>

#include "platform/os/Charset.h"
#include "platform/os/Locale.h"

namespace quv {
namespace {

constexpr std::string_view CRLF = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result points into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Length in bytes of the UTF-8 sequence led by `c` (1 for stray bytes).
size_t SeqLen(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  // Bytes from F8 up lead no sequence and count as 1, so a loop that steps by this length moves on
  // with any input.
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

// Byte length of the first `chars` characters of s (all of s when shorter).
size_t BytesOfChars(std::string_view s, size_t chars) {
  size_t pos = 0;
  while (chars-- > 0 && pos < s.size()) pos = std::min(s.size(), pos + SeqLen(static_cast<unsigned char>(s[pos])));
  return pos;
}

size_t CharCount(std::string_view s) {
  // Counts the bytes that are not of the form 10xxxxxx, the continuation bytes: "ä" is C3 A4 and
  // counts once.
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Splits at `sep` (and at a lone LF as well when `lines`); a final empty piece
// is dropped.
TStrArr Split(std::string_view text, std::string_view sep, bool lines) {
  TStrArr out;
  // An empty separator would be found at every position with length 0 and the loop would never
  // advance, so the text stays one piece.
  if (sep.empty()) {
    if (!text.empty()) out.emplace_back(text);
    return out;
  }
  size_t start = 0;
  while (start <= text.size()) {
    size_t at = text.find(sep, start), len = sep.size();
    if (lines) {
      const size_t lf = text.find('\n', start);
      // The nearer break wins. In "a\r\nb\nc" the CR LF at 1 comes before its own LF at 2 and is
      // taken as one break; the LF at 4 stands alone.
      if (lf != std::string_view::npos && (at == std::string_view::npos || lf < at)) at = lf, len = 1;
    }
    if (at == std::string_view::npos) {
      // After a final separator the start equals the size and nothing is added: "a,b," gives two
      // pieces, "a,,b" three.
      if (start < text.size()) out.emplace_back(text.substr(start));
      break;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + len;
  }
  return out;
}

size_t Find(std::string_view text, std::string_view part, size_t from, bool ignoreCase) {
  if (!ignoreCase) return text.find(part, from);
  return LowerCase(text).find(LowerCase(part), from);
}

std::string Bracketed(std::string_view name) {
  std::string s = "[";
  s.append(name).append("]");
  return s;
}

// The block name of a line "[name]..." (the text up to "]").
std::string_view BlockName(std::string_view line) {
  // The line must not be empty; callers first check that it begins with "[". Without a "]" the
  // whole rest is the name.
  line.remove_prefix(1);
  return line.substr(0, line.find(']'));
}

}  // namespace

// ---- String arrays ------------------------------------------------------------

void StrArrClear(TStrArr& a) { a.clear(); }

void StrArrPack(TStrArr& a) {
  a.erase(std::remove_if(a.begin(), a.end(), [](const std::string& s) { return s.empty(); }), a.end());
}

int StrArrCount(const TStrArr& a) { return static_cast<int>(a.size()); }

std::string StrArrGet(const TStrArr& a, int index) {
  return index >= 0 && index < StrArrCount(a) ? a[static_cast<size_t>(index)] : std::string();
}

void StrArrPut(TStrArr& a, std::string text, int index) {
  if (index < 0) index = StrArrCount(a);
  // A gap is filled with empty entries: index 5 in an array of 2 leaves entries 2 to 4 empty.
  if (index >= StrArrCount(a)) a.resize(static_cast<size_t>(index) + 1);
  a[static_cast<size_t>(index)] = std::move(text);
}

void StrArrAdd(TStrArr& a, std::string text, bool always) {
  if (always || std::find(a.begin(), a.end(), text) == a.end()) a.push_back(std::move(text));
}

void StrArrDelete(TStrArr& a, int index) {
  // In an empty array this gives -1, which the next test turns away.
  if (index < 0) index = StrArrCount(a) - 1;
  if (index >= 0 && index < StrArrCount(a)) a.erase(a.begin() + index);
}

int StrArrIndexOf(const TStrArr& a, std::string_view text, bool partial, int from) {
  for (int i = std::max(from, 0); i < StrArrCount(a); ++i) {
    const std::string& e = a[static_cast<size_t>(i)];
    // With `partial` an empty text matches the first entry looked at.
    if (partial ? e.find(text) != std::string::npos : e == text) return i;
  }
  return -1;
}

namespace {
// The first entry that is the bare name or begins with name + sep; -1 when none.
int EntryOf(const TStrArr& a, std::string_view name, std::string_view sep) {
  for (int i = 0; i < StrArrCount(a); ++i) {
    const std::string_view e = a[static_cast<size_t>(i)];
    // The separator must follow the name directly, so "a" does not find "ab=1".
    if (e == name || (StartsWith(e, name) && e.substr(name.size(), sep.size()) == sep)) return i;
  }
  return -1;
}
}  // namespace

bool StrArrHasName(const TStrArr& a, std::string_view name, std::string_view sep) {
  return EntryOf(a, name, sep) >= 0;
}

std::string StrArrGetValue(const TStrArr& a, std::string_view name, std::string_view sep) {
  const int i = EntryOf(a, name, sep);
  if (i < 0) return {};
  const std::string& e = a[static_cast<size_t>(i)];
  // An entry longer than the name is sure to have the separator behind it. A bare name and a
  // missing one both give empty text; StrArrHasName tells them apart.
  return e.size() > name.size() ? e.substr(name.size() + sep.size()) : std::string();
}

void StrArrSetValue(TStrArr& a, std::string_view name, std::string_view value, std::string_view sep) {
  std::string entry(name);
  if (!value.empty()) entry.append(sep).append(value);
  const int i = EntryOf(a, name, sep);
  if (i >= 0) a[static_cast<size_t>(i)] = std::move(entry);
  else a.push_back(std::move(entry));
}

std::string StrArrSection(const TStrArr& a, std::string_view name) {
  TStrArr lines;
  if (name == "*") {
    for (const std::string& line : a)
      if (StartsWith(line, "[") && !BlockName(line).empty()) lines.emplace_back(BlockName(line));
  } else if (!name.empty()) {
    const std::string start = Bracketed(name);
    bool inside = false;
    for (const std::string& line : a) {
      if (StartsWith(line, "[")) {
        // Only the first block of the name is read, even if a later one has the same name.
        if (inside) break;
        // The start includes the "]", so "[Ab]" does not match "[Abc]", while text behind the
        // bracket is allowed.
        inside = StartsWith(line, start);
      } else if (inside) {
        lines.push_back(line);
      }
    }
  }
  return StrArrToText(lines);
}

TStrArr TextToStrArr(std::string_view text) { return Split(text, CRLF, true); }

TStrArr SplitStr(std::string_view text, std::string_view sep) { return Split(text, sep, false); }

std::string StrArrToText(const TStrArr& a) { return StrArrJoin(a, CRLF); }

std::string StrArrJoin(const TStrArr& a, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(a[i]);
  }
  return out;
}

// ---- Lists with sections --------------------------------------------------------

bool IniSectionList(const TStrArr& source, TStrArr& target, std::string_view name, bool clear,
                    bool keepBlanks) {
  // Done before the search, so the target is also empty when the section is missing. Source and
  // target must be different arrays, since the target changes while the source is read.
  if (clear) target.clear();
  const std::string start = LowerCase(Bracketed(name));
  // The whole trimmed line must be the bracketed name; unlike in StrArrSection, text behind the
  // bracket prevents a match. The end of the section is tested on the untrimmed line, so an
  // indented "[" line counts as content.
  auto it = std::find_if(source.begin(), source.end(),
                         [&](const std::string& line) { return LowerCase(Trim(line)) == start; });
  if (it == source.end()) return false;
  for (++it; it != source.end() && !StartsWith(*it, "["); ++it)
    if (keepBlanks || !Trim(*it).empty()) target.push_back(*it);
  return true;
}

std::string IniSection(const TStrArr& list, std::string_view name, bool keepBlanks) {
  TStrArr lines;
  IniSectionList(list, lines, name, true, keepBlanks);
  std::string out;
  for (const std::string& line : lines) out.append(line).append(CRLF);
  return out;
}

void IniSectionNames(const TStrArr& source, TStrArr& target, bool clear) {
  if (clear) target.clear();
  // DelStr removes every bracket of the line and keeps what follows: "[a] x" gives "a x".
  for (const std::string& line : source)
    if (StartsWith(line, "[")) target.push_back(DelStr(DelStr(Trim(line), "["), "]"));
}

// ---- Tokens, replacing, searching -------------------------------------------------

std::string GetSep(std::string_view line, std::string_view candidates) {
  if (!candidates.empty()) {
    for (size_t i = 0; i < candidates.size();) {
      // Steps by whole characters, so a candidate of several bytes such as "¦" is compared as one.
      const size_t n = std::min(candidates.size() - i, SeqLen(static_cast<unsigned char>(candidates[i])));
      if (line.find(candidates.substr(i, n)) != std::string_view::npos) return std::string(candidates.substr(i, n));
      i += n;
    }
    return std::string(candidates.substr(0, BytesOfChars(candidates, 1)));
  }
  std::string_view found = "\t";
  // Every hit replaces the one before, so the order runs from weakest to strongest: "a,b;c" gives
  // ";".
  for (std::string_view sep : {",", "<br>", "|", "\xC2\xA6", ";", "\t"})
    if (line.find(sep) != std::string_view::npos) found = sep;
  return std::string(found);
}

std::string CutToken(std::string& text, std::string_view sep) {
  // Detection looks only at what is left, so the separator can change between calls: "a;b,c" is
  // cut at ";" first and then at ",". Pass a fixed separator to keep one for the whole text.
  const std::string s = sep.empty() ? GetSep(text) : std::string(sep);
  const size_t at = text.find(s);
  std::string token;
  if (at == std::string::npos) {
    // The swap leaves the text empty, which ends loops that run until nothing is left.
    token.swap(text);
  } else {
    token = text.substr(0, at);
    text.erase(0, at + s.size());
  }
  return token;
}

std::string GetToken(std::string_view text, std::string_view sep, int n) {
  std::string rest(text), token;
  for (int i = 0; i < n; ++i) {
    // A text used up early ends the search: "a," has no second token. An empty token in the middle
    // gives the same empty result as a missing one.
    if (rest.empty()) return {};
    token = CutToken(rest, sep);
  }
  return n > 0 ? token : std::string();
}

bool InList(std::string_view value, std::string_view list, bool ignoreCase, std::string_view sep) {
  // The added separators make only whole entries match: ",4," is not in ",14,24,". A value that
  // itself holds separators matches neighbouring entries, as "4,6" does in "2,4,6". An empty value
  // is found in an empty list or where an entry is empty.
  const std::string v = std::string(sep) + std::string(value) + std::string(sep);
  const std::string l = std::string(sep) + std::string(list) + std::string(sep);
  return Find(l, v, 0, ignoreCase) != std::string::npos;
}

std::string ReplStr(std::string_view text, std::string_view oldPart, std::string_view newPart, bool ignoreCase) {
  // An empty part would be found at every position without moving the search on.
  if (oldPart.empty()) return std::string(text);
  // Lower case keeps byte positions, so positions found there hold in the text.
  const std::string hay = ignoreCase ? LowerCase(text) : std::string(text);
  const std::string needle = ignoreCase ? LowerCase(oldPart) : std::string(oldPart);
  std::string out;
  size_t start = 0;
  // The search goes on behind the part found and never looks at inserted text, so replacing "a" by
  // "aa" ends. Pieces between the hits come from the original and keep their case.
  for (size_t at; (at = hay.find(needle, start)) != std::string::npos; start = at + needle.size())
    out.append(text.substr(start, at - start)).append(newPart);
  out.append(text.substr(start));
  return out;
}

std::string DelStr(std::string_view text, std::string_view part) {
  std::string s(text);
  if (part.empty()) return s;
  // Starts from the front each time because a removal can form the part anew: "aabb" without "ab"
  // becomes "ab" and then empty.
  for (size_t at; (at = s.find(part)) != std::string::npos;) s.erase(at, part.size());
  return s;
}

std::string TrimStr(std::string_view text, std::string_view part) {
  if (!part.empty()) {
    while (StartsWith(text, part)) text.remove_prefix(part.size());
    // The size is compared first because the unsigned subtraction would wrap round for a shorter
    // text.
    while (text.size() >= part.size() && text.substr(text.size() - part.size()) == part)
      text.remove_suffix(part.size());
  }
  return std::string(text);
}

std::string PadRight(std::string_view text, int width) {
  if (width <= 0) return {};
  // Cuts between characters, never inside a UTF-8 sequence; PadText then fills up what is missing.
  std::string out(text.substr(0, BytesOfChars(text, static_cast<size_t>(width))));
  return PadText(out, width);
}

std::string PadText(std::string_view text, int width, char fill) {
  std::string out(text);
  // Measured in characters, so "ä" with width 3 gets two fill characters although it takes two
  // bytes itself.
  const size_t n = CharCount(text);
  if (width > 0 && n < static_cast<size_t>(width)) out.append(static_cast<size_t>(width) - n, fill);
  return out;
}

int PosNoCase(std::string_view part, std::string_view text) { return PosNoCaseFrom(part, text, 0); }

int LastPosNoCase(std::string_view part, std::string_view text) {
  if (part.empty() || text.empty()) return 0;
  const size_t at = LowerCase(text).rfind(LowerCase(part));
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

int PosNoCaseFrom(std::string_view part, std::string_view text, int skip) {
  if (part.empty() || text.empty()) return 0;
  // A skip beyond the end finds nothing. Passing the last result as `skip` continues one byte
  // after the start of that hit: "a" in "banana" gives 2, then 4, then 6.
  const size_t at = Find(text, part, static_cast<size_t>(std::max(skip, 0)), true);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

bool IsDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size();) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
      ++i;
      continue;
    }
    // A sequence cut off at the end of the text is limited to the bytes that are there.
    const size_t n = std::min(out.size() - i, SeqLen(c));
    const std::u16string wide = plat::os::Utf8ToWide(std::string_view(out).substr(i, n));
    // Characters that need two UTF-16 units are left as they are.
    if (wide.size() == 1) {
      const std::string lower = plat::os::WideToUtf8(std::u16string(1, plat::os::CharLowerW(wide[0])));
      // Replaced only at equal byte length; otherwise all later positions would shift and ReplStr
      // would cut the original in the wrong places.
      if (lower.size() == n) out.replace(i, n, lower);
    }
    i += n;
  }
  return out;
}

// ---- Encoders -----------------------------------------------------------------------

namespace {
struct TEntity {
  std::string_view Char, Entity;
};
// Both tables are read in either direction: character to entity when encoding, entity to character
// when decoding.
constexpr TEntity Letters[] = {{"ä", "&auml;"}, {"ö", "&ouml;"}, {"ü", "&uuml;"}, {"Ä", "&Auml;"},
                               {"Ö", "&Ouml;"}, {"Ü", "&Uuml;"}, {"ß", "&szlig;"}};
constexpr TEntity Markup[] = {{"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {" ", "&nbsp;"}};
}  // namespace

std::string HtmlEntities(std::string_view text, int mode) {
  std::string s(text);
  if (mode < 0) {
    for (const TEntity& e : Letters) s = ReplStr(s, e.Entity, e.Char);
    if (mode < -1)
      for (const TEntity& e : Markup) s = ReplStr(s, e.Entity, e.Char);
    return s;
  }
  for (const TEntity& e : Letters) s = ReplStr(s, e.Char, e.Entity);
  if (mode > 0)
    for (const TEntity& e : Markup) s = ReplStr(s, e.Char, e.Entity);
  // Must come after the markup step, which would turn the new "<br>" into "&lt;br&gt;".
  if (mode > 1) s = ReplStr(s, CRLF, "<br>");
  return s;
}

std::string URLEncode(std::string_view text, bool plus) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  // Encodes the converted single bytes, so "ü" becomes "%FC" and not the two UTF-8 bytes "%C3%BC".
  for (const char ch : plat::os::Utf8ToAnsi(text)) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += plus ? "+" : "%20";
    } else if ((c >= '0' && c <= ':') || (c >= '@' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               std::string_view("*-./_{}").find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += Hex[c >> 4];
      out += Hex[c & 15];
    }
  }
  return out;
}

std::string BinToHexStr(std::string_view bytes, size_t count) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  // Without a zero byte find returns the largest value and the minimum is the whole size. Binary
  // data that may contain zero bytes needs an explicit count.
  if (count == 0) count = std::min(bytes.find('\0'), bytes.size());
  count = std::min(count, bytes.size());
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += Hex[c >> 4];
    out += Hex[c & 15];
  }
  return out;
}

size_t HexToBin(std::string_view text, std::string& bytes) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  bytes.clear();
  // Takes whole pairs only; a single last digit is ignored, so "0x1A2" gives the one byte 1A.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    // The bytes read so far are kept. A result of 0 can mean empty text as well as a first pair
    // that is not hex.
    if (hi < 0 || lo < 0) break;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes.size();
}

}  // namespace quv
