// Collation and case tables of the user's locale.
#include "platform/os/Locale.h"
#include "platform/os/LocaleSortKeys.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/os/Charset.h"

namespace plat::os {
namespace {

// One collation element. A character gives one element, or two when it
// expands ("ß" = "s" "s"): P2 is then the primary weight of the second one;
// both share the character's accent and case weights.
struct CollElem {
  // Each table element has a nonzero P1, because zero is reserved: as P2 it means "no expansion",
  // and in a sort key it is the padding behind a shorter text.
  uint32_t P1 = 0;   // base letter, digit or symbol
  uint32_t P2 = 0;   // second primary of an expansion, else 0
  uint8_t Sec = 0;   // accent
  uint8_t Ter = 0;   // case: 0 lower (or none), 1 variant, 2 upper, 3 superscript/ordinal
  uint8_t Kind = 0;  // KLetter, KSymbol, KHyphen
};

// The values are bit positions in the skip masks (1 << Kind), so a new kind must stay below 8 to
// fit the uint8_t mask.
enum : uint8_t { KLetter = 0, KSymbol = 1, KHyphen = 2 };

// Accent weights, in the order in which accented letters follow their base.
enum : uint8_t {
  // Level 2 compares these numbers directly, so reordering the enumerators changes the sort order
  // of accented letters.
  DNone, DAcute, DGrave, DBreve, DCircumflex, DCaron, DRing, DDiaeresis, DDoubleAcute, DTilde,
  DDot, DStroke, DCedilla, DOgonek, DMacron, DOther
};

enum : uint8_t { TLower = 0, TVariant = 1, TUpper = 2, TSuper = 3 };

// Primary weight ranges: controls < blanks < symbols < digits < Latin
// letters < Greek < Cyrillic < everything else.
constexpr uint32_t WBlank = 0x0400;
// The highest possible sum is 0x0500 + 0x04FF = 0x09FF, just below WPunct, so the two symbol
// ranges cannot meet.
constexpr uint32_t WSymbol = 0x0500;      // + code point below 0x500
// The last sum is 0x0A00 + 0x1FF = 0x0BFF, which stays below the digits.
constexpr uint32_t WPunct = 0x0A00;       // + code point - 0x2000, for U+2000..U+21FF
constexpr uint32_t WDigit = 0x1000;
constexpr uint32_t WLatin = 0x1100;       // + 0x10 per letter a..z, thorn after z
constexpr uint32_t WGreek = 0x1200;
constexpr uint32_t WCyrillic = 0x1300;
constexpr uint32_t WCyrillicExt = 0x1600;
constexpr uint32_t WCyrillicMore = 0x1800;
constexpr uint32_t WOther = 0x10000;      // + code point

// Characters up to U+04FF are looked up in a table; WideElem computes the weights of those above
// it.
constexpr size_t TableSize = 0x500;

struct CharInfo {
  CollElem Coll;
  char16_t Upper = 0;
  char16_t Lower = 0;
};

using WideTable = std::array<CharInfo, TableSize>;

// Takes a lower-case ASCII letter only; for example 'c' gives 0x1100 + 2 * 0x10 = 0x1120.
constexpr uint32_t Latin(char base) { return WLatin + 0x10u * static_cast<uint32_t>(base - 'a'); }

struct Builder {
  WideTable t{};

  // Links both characters to each other for case mapping and gives them the same primary and
  // accent weights, so they differ only at the case level. The mapping of each character to itself
  // (upper of up, lower of lo) is left as the identity set beforehand.
  constexpr void Pair(char16_t up, char16_t lo, uint32_t p1, uint32_t p2, uint8_t dia) {
    t[up].Coll = {p1, p2, dia, TUpper, KLetter};
    t[up].Lower = lo;
    t[lo].Coll = {p1, p2, dia, TLower, KLetter};
    t[lo].Upper = up;
  }
  // Changes only the weights. The character keeps its identity case mapping unless the caller sets
  // Upper or Lower separately.
  constexpr void Single(char16_t c, uint32_t p1, uint32_t p2, uint8_t dia, uint8_t ter) {
    t[c].Coll = {p1, p2, dia, ter, KLetter};
  }
};

// Fills every slot with a default first and then overwrites the known characters. Later
// assignments win, so the order of the blocks below matters.
constexpr WideTable BuildWideTable() {
  Builder b;
  auto& t = b.t;
  for (size_t c = 0; c < TableSize; ++c) {
    // Identity mapping: a character that no later step pairs up is its own upper and lower case.
    t[c].Upper = t[c].Lower = static_cast<char16_t>(c);
    uint32_t cp = static_cast<uint32_t>(c);
    // Controls get 0x10 + code, at most 0xAF and so below WBlank; the 0x10 keeps the weight of
    // U+0000 from being zero. The remaining codes are split into letters, ordered by code point
    // above WOther, and symbols.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
      t[c].Coll = {0x10 + cp, 0, 0, 0, KSymbol};
    else if ((c >= 0x180 && c < 0x2B0) || c >= 0x300)
      t[c].Coll = {WOther + cp, 0, 0, 0, KLetter};
    else
      t[c].Coll = {WSymbol + cp, 0, 0, 0, KSymbol};
  }
  t[0x20].Coll = {WBlank, 0, 0, 0, KSymbol};
  // Shares the primary weight of the ordinary blank, so the two differ only at the accent level
  // and are equal when accents are ignored.
  t[0xA0].Coll = {WBlank, 0, DOther, 0, KSymbol};
  // Only the kind changes. The symbol weight stays, and it counts when SORT_STRINGSORT is set and
  // hyphens are no longer skipped.
  t['-'].Coll.Kind = KHyphen;
  t['\''].Coll.Kind = KHyphen;
  t[0xAD].Coll.Kind = KHyphen;  // soft hyphen

  // Digits are of kind KLetter, so NORM_IGNORESYMBOLS does not drop them.
  for (int d = 0; d < 10; ++d) b.Single(static_cast<char16_t>('0' + d), WDigit + d, 0, DNone, TLower);
  // A superscript has the primary weight of its digit and a higher case weight: "2" sorts before
  // "²", and NORM_IGNORECASE makes them equal.
  b.Single(0xB9, WDigit + 1, 0, DNone, TSuper);
  b.Single(0xB2, WDigit + 2, 0, DNone, TSuper);
  b.Single(0xB3, WDigit + 3, 0, DNone, TSuper);

  for (int i = 0; i < 26; ++i)
    b.Pair(static_cast<char16_t>('A' + i), static_cast<char16_t>('a' + i), Latin('a' + i), 0, DNone);

  // Latin-1 letters: upper case at 0xC0..0xDE, lower case 0x20 above.
  struct L1 { char16_t up; char base; uint8_t dia; };
  // U+00D7 and U+00F7 are the multiplication and division signs; they are left out here and keep
  // their symbol weights.
  constexpr L1 latin1[] = {
      {0xC0, 'a', DGrave}, {0xC1, 'a', DAcute}, {0xC2, 'a', DCircumflex}, {0xC3, 'a', DTilde},
      {0xC4, 'a', DDiaeresis}, {0xC5, 'a', DRing}, {0xC7, 'c', DCedilla}, {0xC8, 'e', DGrave},
      {0xC9, 'e', DAcute}, {0xCA, 'e', DCircumflex}, {0xCB, 'e', DDiaeresis}, {0xCC, 'i', DGrave},
      {0xCD, 'i', DAcute}, {0xCE, 'i', DCircumflex}, {0xCF, 'i', DDiaeresis}, {0xD0, 'd', DStroke},
      {0xD1, 'n', DTilde}, {0xD2, 'o', DGrave}, {0xD3, 'o', DAcute}, {0xD4, 'o', DCircumflex},
      {0xD5, 'o', DTilde}, {0xD6, 'o', DDiaeresis}, {0xD8, 'o', DStroke}, {0xD9, 'u', DGrave},
      {0xDA, 'u', DAcute}, {0xDB, 'u', DCircumflex}, {0xDC, 'u', DDiaeresis}, {0xDD, 'y', DAcute},
  };
  for (const auto& l : latin1) b.Pair(l.up, static_cast<char16_t>(l.up + 0x20), Latin(l.base), 0, l.dia);
  // Two primaries make "æ" match "ae" at level 1; the accent weight DOther then puts it behind the
  // plain spelling.
  b.Pair(0xC6, 0xE6, Latin('a'), Latin('e'), DOther);              // Æ æ
  b.Pair(0xDE, 0xFE, Latin('z') + 0x10, 0, DNone);                 // Þ þ after z
  // Differs from "ss" only by the case weight TVariant, so NORM_IGNORECASE makes "ß" and "ss"
  // equal. Being a Single, it has no upper-case counterpart and is left unchanged by case mapping.
  b.Single(0xDF, Latin('s'), Latin('s'), DNone, TVariant);         // ß = ss
  // Set apart from the loop above because the upper-case form is not 0x20 below the lower-case
  // one.
  b.Pair(0x178, 0xFF, Latin('y'), 0, DDiaeresis);                  // Ÿ ÿ
  b.Single(0xAA, Latin('a'), 0, DNone, TSuper);                    // ª
  b.Single(0xBA, Latin('o'), 0, DNone, TSuper);                    // º

  // Latin Extended-A.
  struct LA { char16_t up; char16_t lo; char base; uint8_t dia; };
  constexpr LA latinA[] = {
      {0x100, 0x101, 'a', DMacron}, {0x102, 0x103, 'a', DBreve}, {0x104, 0x105, 'a', DOgonek},
      {0x106, 0x107, 'c', DAcute}, {0x108, 0x109, 'c', DCircumflex}, {0x10A, 0x10B, 'c', DDot},
      {0x10C, 0x10D, 'c', DCaron}, {0x10E, 0x10F, 'd', DCaron}, {0x110, 0x111, 'd', DStroke},
      {0x112, 0x113, 'e', DMacron}, {0x114, 0x115, 'e', DBreve}, {0x116, 0x117, 'e', DDot},
      {0x118, 0x119, 'e', DOgonek}, {0x11A, 0x11B, 'e', DCaron}, {0x11C, 0x11D, 'g', DCircumflex},
      {0x11E, 0x11F, 'g', DBreve}, {0x120, 0x121, 'g', DDot}, {0x122, 0x123, 'g', DCedilla},
      {0x124, 0x125, 'h', DCircumflex}, {0x126, 0x127, 'h', DStroke}, {0x128, 0x129, 'i', DTilde},
      {0x12A, 0x12B, 'i', DMacron}, {0x12C, 0x12D, 'i', DBreve}, {0x12E, 0x12F, 'i', DOgonek},
      {0x134, 0x135, 'j', DCircumflex}, {0x136, 0x137, 'k', DCedilla}, {0x139, 0x13A, 'l', DAcute},
      {0x13B, 0x13C, 'l', DCedilla}, {0x13D, 0x13E, 'l', DCaron}, {0x13F, 0x140, 'l', DDot},
      {0x141, 0x142, 'l', DStroke}, {0x143, 0x144, 'n', DAcute}, {0x145, 0x146, 'n', DCedilla},
      {0x147, 0x148, 'n', DCaron}, {0x14A, 0x14B, 'n', DOther}, {0x14C, 0x14D, 'o', DMacron},
      {0x14E, 0x14F, 'o', DBreve}, {0x150, 0x151, 'o', DDoubleAcute}, {0x154, 0x155, 'r', DAcute},
      {0x156, 0x157, 'r', DCedilla}, {0x158, 0x159, 'r', DCaron}, {0x15A, 0x15B, 's', DAcute},
      {0x15C, 0x15D, 's', DCircumflex}, {0x15E, 0x15F, 's', DCedilla}, {0x160, 0x161, 's', DCaron},
      {0x162, 0x163, 't', DCedilla}, {0x164, 0x165, 't', DCaron}, {0x166, 0x167, 't', DStroke},
      {0x168, 0x169, 'u', DTilde}, {0x16A, 0x16B, 'u', DMacron}, {0x16C, 0x16D, 'u', DBreve},
      {0x16E, 0x16F, 'u', DRing}, {0x170, 0x171, 'u', DDoubleAcute}, {0x172, 0x173, 'u', DOgonek},
      {0x174, 0x175, 'w', DCircumflex}, {0x176, 0x177, 'y', DCircumflex}, {0x179, 0x17A, 'z', DAcute},
      {0x17B, 0x17C, 'z', DDot}, {0x17D, 0x17E, 'z', DCaron}, {0x191, 0x192, 'f', DOther},
  };
  // For U+0191 and U+0192 this replaces the default weight above WOther, so "ƒ" sorts beside "f".
  for (const auto& l : latinA) b.Pair(l.up, l.lo, Latin(l.base), 0, l.dia);
  b.Pair(0x132, 0x133, Latin('i'), Latin('j'), DOther);  // Ĳ ĳ
  b.Pair(0x152, 0x153, Latin('o'), Latin('e'), DOther);  // Œ œ
  b.Single(0x130, Latin('i'), 0, DDot, TUpper);          // İ
  // One-way mapping: İ becomes "i", while "i" still becomes the plain "I". Using Pair here would
  // overwrite the entry of the ASCII letter.
  t[0x130].Lower = u'i';
  b.Single(0x131, Latin('i'), 0, DOther, TLower);        // ı
  // One-way as well: ı becomes "I", but the lower case of "I" remains "i".
  t[0x131].Upper = u'I';
  b.Single(0x138, Latin('k'), 0, DOther, TLower);        // ĸ
  b.Single(0x149, Latin('n'), 0, DOther, TLower);        // ŉ
  b.Single(0x17F, Latin('s'), 0, DOther, TLower);        // ſ

  // Greek: 0x391.. upper, 0x3B1.. lower; 0x3A2 is unassigned, 0x3C2 is the
  // final sigma.
  for (int i = 0; i < 25; ++i) {
    // Index 17 would hit U+03A2 in the upper row and U+03C2 in the lower one; the latter is set
    // separately below. The weight of this index stays free.
    if (i == 17) continue;
    b.Pair(static_cast<char16_t>(0x391 + i), static_cast<char16_t>(0x3B1 + i), WGreek + 0x10u * i, 0, DNone);
  }
  // Index 18 is sigma, so the final form shares its primary weight. Its upper case is U+03A3,
  // whose lower case remains the ordinary U+03C3.
  b.Single(0x3C2, WGreek + 0x10u * 18, 0, DOther, TLower);
  t[0x3C2].Upper = 0x3A3;
  struct GA { char16_t up; char16_t lo; int letter; uint8_t dia; };
  constexpr GA greekAccented[] = {
      {0x386, 0x3AC, 0, DAcute}, {0x388, 0x3AD, 4, DAcute}, {0x389, 0x3AE, 6, DAcute},
      {0x38A, 0x3AF, 8, DAcute}, {0x38C, 0x3CC, 14, DAcute}, {0x38E, 0x3CD, 19, DAcute},
      {0x38F, 0x3CE, 23, DAcute}, {0x3AA, 0x3CA, 8, DDiaeresis}, {0x3AB, 0x3CB, 19, DDiaeresis},
  };
  for (const auto& g : greekAccented) b.Pair(g.up, g.lo, WGreek + 0x10u * g.letter, 0, g.dia);
  // Case mapping leaves the micro sign as it is, since only its weights are set.
  b.Single(0xB5, WGreek + 0x10u * 11, 0, DOther, TLower);  // micro sign beside mu

  // Cyrillic.
  for (int i = 0; i < 32; ++i)
    b.Pair(static_cast<char16_t>(0x410 + i), static_cast<char16_t>(0x430 + i), WCyrillic + 0x10u * i, 0, DNone);
  // This loop also covers U+0401 and U+0451 (i = 1), which is why the line for Ё must follow it.
  for (int i = 0; i < 16; ++i)
    b.Pair(static_cast<char16_t>(0x400 + i), static_cast<char16_t>(0x450 + i), WCyrillicExt + 0x10u * i, 0, DNone);
  b.Pair(0x401, 0x451, WCyrillic + 0x10u * 5, 0, DDiaeresis);  // Ё ё beside Е е
  // Walks a block in which upper and lower case alternate, the upper-case code first; "to" is the
  // last lower-case code. Weights grow by 0x20 per pair: U+0460 gets 0x1800, U+0462 gets 0x1820.
  // Codes between the blocks, such as U+0482, keep their default weight.
  auto evenPairs = [&](char16_t from, char16_t to, bool oddUpper) {
    for (char16_t c = from; c + 1 <= to; c += 2) {
      if ((c % 2 == 1) != oddUpper) continue;
      b.Pair(c, static_cast<char16_t>(c + 1), WCyrillicMore + 0x10u * (c - 0x460), 0, DNone);
    }
  };
  evenPairs(0x460, 0x481, false);
  evenPairs(0x48A, 0x4BF, false);
  evenPairs(0x4C1, 0x4CE, true);
  evenPairs(0x4D0, 0x4FF, false);
  return b.t;
}

// Evaluated at compile time, so the table is ready before any dynamic initialisation runs, and an
// index outside it while building would be a compile error.
constexpr WideTable Wide = BuildWideTable();

// Works on single UTF-16 code units, so each half of a surrogate pair is weighed on its own. The
// largest result is 0x10000 + 0xFFFF = 0x1FFFF, which fits the three bytes a wide sort key
// reserves.
inline CollElem WideElem(char16_t c) noexcept {
  if (c < TableSize) return Wide[c].Coll;
  if (c >= 0x2000 && c < 0x2200) {
    const uint8_t kind = (c == 0x2010 || c == 0x2011) ? KHyphen : KSymbol;
    return {WPunct + (c - 0x2000u), 0, 0, 0, kind};
  }
  return {WOther + c, 0, 0, 0, KLetter};
}

struct AnsiTables {
  std::array<CollElem, 256> Coll{};
  std::array<char, 256> Upper{};
  std::array<char, 256> Lower{};
};

// Reverse lookup by linear search. The fallback is returned when the code page has no byte for w.
constexpr char AnsiOf(char16_t w, char fallback) {
  for (int b = 0; b < 256; ++b)
    if (charset_detail::Cp1252ToUtf16[b] == w) return static_cast<char>(b);
  return fallback;
}

// Derives the byte tables from the wide one, so Windows-1252 and UTF-16 texts follow the same
// weights. It needs Wide to be defined first.
constexpr AnsiTables BuildAnsiTables() {
  AnsiTables a;
  for (int b = 0; b < 256; ++b) {
    const char16_t w = charset_detail::Cp1252ToUtf16[b];
    const char self = static_cast<char>(b);
    if (w < TableSize) {
      a.Coll[b] = Wide[w].Coll;
      // "ÿ" finds its upper case because U+0178 is in the code page; "ƒ" stays unchanged because
      // U+0191 is not.
      a.Upper[b] = AnsiOf(Wide[w].Upper, self);
      a.Lower[b] = AnsiOf(Wide[w].Lower, self);
    } else {
      // Must agree with the formula in WideElem: "€" is U+20AC and gets 0x0A00 + 0xAC = 0x0AAC.
      // The subtraction relies on the code page's characters beyond the table lying in U+2000 to
      // U+21FF.
      a.Coll[b] = {WPunct + (w - 0x2000u), 0, 0, 0, KSymbol};  // € and the typographic marks
      a.Upper[b] = a.Lower[b] = self;
    }
  }
  return a;
}

constexpr AnsiTables Ansi = BuildAnsiTables();

// The cast matters where char is signed: "ä" (0xE4) would otherwise become a negative index.
inline CollElem ElemOf(char c) noexcept { return Ansi.Coll[static_cast<uint8_t>(c)]; }
inline CollElem ElemOf(char16_t c) noexcept { return WideElem(c); }

// Walks the collation elements of a text, skipping the kinds in SkipMask.
template <class Ch>
struct ElemIter {
  const Ch* P;
  const Ch* E;
  uint8_t SkipMask;
  // True while the second primary of an expansion in Cur is still to be delivered.
  bool Half = false;
  CollElem Cur{};

  // Delivers one primary per call and false at the end. "ß" gives "s" twice: first P1, which sets
  // Half, then P2. Cur stays on the character for both, so the caller reads the same accent and
  // case weights twice.
  bool Next(uint32_t& prim) noexcept {
    if (Half) {
      Half = false;
      prim = Cur.P2;
      return true;
    }
    while (P != E) {
      Cur = ElemOf(*P++);
      if (SkipMask & (1u << Cur.Kind)) continue;
      prim = Cur.P1;
      Half = Cur.P2 != 0;
      return true;
    }
    return false;
  }
};

// Without flags the mask is 4 (hyphens skipped), with SORT_STRINGSORT alone it is 0, and with
// NORM_IGNORESYMBOLS it is 6 whether or not SORT_STRINGSORT is set.
uint8_t SkipMaskOf(uint32_t flags) noexcept {
  uint8_t skip = 0;
  if (flags & NORM_IGNORESYMBOLS) skip |= (1u << KSymbol) | (1u << KHyphen);
  if (!(flags & SORT_STRINGSORT)) skip |= 1u << KHyphen;
  return skip;
}

// Most texts differ in the base letter of their first differing character:
// decides that case (-1 or +1) without walking the texts; 0 when the full
// comparison is needed.
template <class Ch>
int QuickDecide(Ch a, Ch b, uint8_t skip) noexcept {
  const CollElem ea = ElemOf(a), eb = ElemOf(b);
  // Holds only if the texts are equal up to a and b. A skipped character contributes no element,
  // so the next one would have to be compared instead; expansions are left to the full walk, too.
  if (ea.P1 != eb.P1 && !ea.P2 && !eb.P2 && !(skip & ((1u << ea.Kind) | (1u << eb.Kind))))
    return ea.P1 < eb.P1 ? -1 : 1;
  return 0;
}

// Returns -1, 0 or +1. Each level is consulted only when the ones before it found no difference.
template <class Ch>
int CompareLevels(const Ch* a, size_t na, const Ch* b, size_t nb, uint32_t flags) noexcept {
  // A common prefix gives the same elements on every level.
  const size_t m = na < nb ? na : nb;
  size_t k = 0;
  while (k < m && a[k] == b[k]) ++k;
  if (k == na && k == nb) return 0;
  a += k, na -= k, b += k, nb -= k;

  const uint8_t skip = SkipMaskOf(flags);
  // When one text is used up the rest of the other may still consist of skipped characters, so the
  // levels below have to decide.
  if (na && nb) {
    if (const int r = QuickDecide(*a, *b, skip)) return r;
  }

  // Level 1: base letters.
  {
    ElemIter<Ch> ia{a, a + na, skip}, ib{b, b + nb, skip};
    for (;;) {
      uint32_t pa = 0, pb = 0;
      const bool ha = ia.Next(pa), hb = ib.Next(pb);
      if (!ha || !hb) {
        // The text with elements left is the greater one, so a prefix sorts first.
        if (ha != hb) return ha ? 1 : -1;
        break;
      }
      if (pa != pb) return pa < pb ? -1 : 1;
    }
  }
  // Levels 2 and 3 in one pass: the first accent difference decides, else
  // the first case difference. The element sequences have equal length here.
  {
    // Starts again from the first difference with new iterators, because level 1 has consumed its
    // own.
    ElemIter<Ch> ia{a, a + na, skip}, ib{b, b + nb, skip};
    int caseDiff = 0;
    const bool accents = !(flags & NORM_IGNORENONSPACE), cases = !(flags & NORM_IGNORECASE);
    uint32_t pa, pb;
    while (ia.Next(pa) && ib.Next(pb)) {
      if (accents && ia.Cur.Sec != ib.Cur.Sec) return ia.Cur.Sec < ib.Cur.Sec ? -1 : 1;
      // Only remembered, since an accent difference further on outranks it: in "Aa" against "aá"
      // the case says +1, but the accent of the second letter makes the result -1.
      if (cases && caseDiff == 0 && ia.Cur.Ter != ib.Cur.Ter) caseDiff = ia.Cur.Ter < ib.Cur.Ter ? -1 : 1;
    }
    if (caseDiff != 0) return caseDiff;
  }
  // Level 4: identical texts only are equal, unless something is ignored.
  if (flags & (NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS)) return 0;
  // Reached when only skipped characters tell the texts apart: "co-op" and "coop" agree on all
  // levels, and "-" (0x2D) against "o" (0x6F) gives -1. With the common prefix gone, the first
  // units differ or one text is empty.
  const size_t n = na < nb ? na : nb;
  for (size_t i = 0; i < n; ++i) {
    using U = std::make_unsigned_t<Ch>;
    // Compared unsigned, so that bytes from 0x80 up sort above ASCII even where char is signed.
    if (a[i] != b[i]) return static_cast<U>(a[i]) < static_cast<U>(b[i]) ? -1 : 1;
  }
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

constexpr uint32_t KnownFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | SORT_STRINGSORT;

// A count is an upper limit: the scan stops at a terminating zero before it or after n characters,
// whichever comes first.
size_t LengthOf(const char* s, int n) noexcept {
  return n < 0 ? std::strlen(s) : strnlen(s, static_cast<size_t>(n));
}

size_t LengthOf(const char16_t* s, int n) noexcept {
  if (n < 0) return std::char_traits<char16_t>::length(s);
  // find returns a null pointer when there is no zero within n units; the whole count then
  // applies.
  const char16_t* z = std::char_traits<char16_t>::find(s, static_cast<size_t>(n), u'\0');
  return z ? static_cast<size_t>(z - s) : static_cast<size_t>(n);
}

template <class Ch>
int CompareCall(uint32_t flags, const Ch* s1, int n1, const Ch* s2, int n2) noexcept {
  // The 0 for invalid arguments is distinct from equality, which is CSTR_EQUAL (2).
  if (!s1 || !s2 || n1 < -1 || n2 < -1 || (flags & ~KnownFlags)) return 0;
  if (n1 < 0 && n2 < 0) {
    // Zero-terminated on both sides: skip the common prefix and try the
    // quick decision before measuring what is left.
    size_t k = 0;
    // Cannot run past either end: if one text ends first the units differ and the loop stops; if
    // both end together they are identical.
    while (s1[k] == s2[k]) {
      if (!s1[k]) return CSTR_EQUAL;
      ++k;
    }
    s1 += k, s2 += k;
    if (*s1 && *s2) {
      // Adding CSTR_EQUAL turns -1, 0 and +1 into 1, 2 and 3.
      if (const int r = QuickDecide(*s1, *s2, SkipMaskOf(flags))) return r + CSTR_EQUAL;
    }
  }
  // The pointers were advanced only if both counts are -1, so an explicit count still refers to
  // the start of its text.
  return CompareLevels(s1, LengthOf(s1, n1), s2, LengthOf(s2, n2), flags) + CSTR_EQUAL;
}

// Dense ranks of the primary weights that Windows-1252 characters use, so
// that an Ansi sort key spends one byte per collation element.
struct AnsiPrimaryRanks {
  // Both arrays are indexed by the character's byte. Rank 0 in P2 means that it has no second
  // primary.
  std::array<uint8_t, 256> P1{};
  std::array<uint8_t, 256> P2{};
  size_t Count = 0;
};

// Collects all weights in use, sorts them, removes duplicates and numbers them from 1. Ranks
// therefore compare exactly as the weights do.
constexpr AnsiPrimaryRanks BuildAnsiPrimaryRanks() {
  // 512 leaves room for two weights for each of the 256 bytes.
  std::array<uint32_t, 512> weights{};
  size_t n = 0;
  for (size_t b = 0; b < 256; ++b) {
    weights[n++] = Ansi.Coll[b].P1;
    if (Ansi.Coll[b].P2) weights[n++] = Ansi.Coll[b].P2;
  }
  for (size_t i = 1; i < n; ++i)
    for (size_t j = i; j > 0 && weights[j - 1] > weights[j]; --j) {
      const uint32_t t = weights[j];
      weights[j] = weights[j - 1];
      weights[j - 1] = t;
    }
  // Compacts in place: 5, 5, 7 becomes 5, 7 with m = 2. m never overtakes i, so no unread weight
  // is overwritten.
  size_t m = 0;
  for (size_t i = 0; i < n; ++i)
    if (m == 0 || weights[m - 1] != weights[i]) weights[m++] = weights[i];
  AnsiPrimaryRanks r;
  r.Count = m;
  const auto rank = [&](uint32_t w) -> uint8_t {
    if (w == 0) return 0;
    for (size_t i = 0; i < m; ++i)
      if (weights[i] == w) return static_cast<uint8_t>(i + 1);
    return 0;
  };
  for (size_t b = 0; b < 256; ++b) {
    r.P1[b] = rank(Ansi.Coll[b].P1);
    r.P2[b] = rank(Ansi.Coll[b].P2);
  }
  return r;
}

constexpr AnsiPrimaryRanks AnsiRanks = BuildAnsiPrimaryRanks();
static_assert(AnsiRanks.Count < 256, "every Ansi primary weight needs a rank of one byte");

// A primary weight in PrimaryBytes big-endian bytes: Ansi ranks take one,
// wide weights (below 0x20000) three.
template <class Ch>
constexpr size_t PrimaryBytes = sizeof(Ch) == 1 ? 1 : 3;

// Moves the caller's write position forward by one primary, or two for an expansion.
template <class Ch>
void PutPrimaries(Ch c, const CollElem& e, uint8_t*& out) noexcept {
  if constexpr (sizeof(Ch) == 1) {
    *out++ = AnsiRanks.P1[static_cast<uint8_t>(c)];
    if (e.P2) *out++ = AnsiRanks.P2[static_cast<uint8_t>(c)];
  } else {
    // High byte first makes a bytewise comparison agree with the numeric one: "a" (0x1100) is
    // written as 00 11 00, which is still above the padding 00 00 00.
    for (const uint32_t w : {e.P1, e.P2}) {
      if (!w) continue;
      *out++ = static_cast<uint8_t>(w >> 16);
      *out++ = static_cast<uint8_t>(w >> 8);
      *out++ = static_cast<uint8_t>(w);
    }
  }
}

// The levels of CompareLevels, each in an area of its own sized for the
// longest text (every character may expand to two elements), zero-filled
// behind the text: primaries, never zero, so a shorter sequence sorts first;
// accents and cases, compared only between equal primary sequences, so of
// equal length; and the code units, none of them zero.
template <class Ch>
size_t SortKeySize(size_t MaxChars, uint32_t Flags) noexcept {
  // For 10 characters and no flags, char needs 20 + 20 + 20 + 10 = 70 bytes and char16_t needs 60
  // + 20 + 20 + 20 = 120. With NORM_IGNORECASE the char key shrinks to 40, as the code units are
  // dropped as well.
  size_t size = 2 * MaxChars * PrimaryBytes<Ch>;
  if (!(Flags & NORM_IGNORENONSPACE)) size += 2 * MaxChars;
  if (!(Flags & NORM_IGNORECASE)) size += 2 * MaxChars;
  if (!(Flags & (NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS))) size += MaxChars * sizeof(Ch);
  return size;
}

// Out must hold SortKeySize bytes for the same arguments. Keys can be compared bytewise only if
// they were made with the same character type, MaxChars and Flags.
template <class Ch>
void MakeSortKey(const Ch* Text, size_t Length, size_t MaxChars, uint32_t Flags, uint8_t* Out) noexcept {
  std::memset(Out, 0, SortKeySize<Ch>(MaxChars, Flags));
  // Longer texts are cut, so texts that differ only behind MaxChars characters get the same key.
  if (Length > MaxChars) Length = MaxChars;
  const uint8_t skip = SkipMaskOf(Flags);
  uint8_t* primary = Out;
  uint8_t* accent = Out + 2 * MaxChars * PrimaryBytes<Ch>;
  // A level that is ignored has no width, and the next area begins in its place. These offsets
  // must match the sums in SortKeySize.
  uint8_t* casing = accent + ((Flags & NORM_IGNORENONSPACE) ? 0 : 2 * MaxChars);
  uint8_t* units = casing + ((Flags & NORM_IGNORECASE) ? 0 : 2 * MaxChars);
  for (size_t i = 0; i < Length; ++i) {
    const CollElem e = ElemOf(Text[i]);
    // Skipped characters leave no gap in the first three areas; they appear only among the code
    // units below.
    if (skip & (1u << e.Kind)) continue;
    PutPrimaries(Text[i], e, primary);
    // An expansion writes its accent and case weights twice, as ElemIter reports them, so "ß"
    // fills as many positions as "ss".
    for (int half = e.P2 ? 2 : 1; half > 0; --half) {
      if (!(Flags & NORM_IGNORENONSPACE)) *accent++ = e.Sec;
      if (!(Flags & NORM_IGNORECASE)) *casing++ = e.Ter;
    }
  }
  if (Flags & (NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS)) return;
  // Includes the characters skipped above, so that "co-op" and "coop" get different keys.
  for (size_t i = 0; i < Length; ++i) {
    using U = std::make_unsigned_t<Ch>;
    const auto u = static_cast<U>(Text[i]);
    if constexpr (sizeof(Ch) == 2) *units++ = static_cast<uint8_t>(u >> 8);
    *units++ = static_cast<uint8_t>(u);
  }
}

}  // namespace

// Takes the lengths from the views, so a zero character inside a text is compared like any other.
int CompareAnsiText(std::string_view a, std::string_view b, uint32_t flags) noexcept {
  return CompareLevels(a.data(), a.size(), b.data(), b.size(), flags);
}

int CompareWideText(std::u16string_view a, std::u16string_view b, uint32_t flags) noexcept {
  return CompareLevels(a.data(), a.size(), b.data(), b.size(), flags);
}

// The locale argument is not looked at; the result depends on the flags and texts alone.
int CompareStringA(uint32_t, uint32_t Flags, const char* s1, int n1, const char* s2, int n2) noexcept {
  return CompareCall(Flags, s1, n1, s2, n2);
}

int CompareStringW(uint32_t, uint32_t Flags, const char16_t* s1, int n1, const char16_t* s2,
                   int n2) noexcept {
  return CompareCall(Flags, s1, n1, s2, n2);
}

// Characters from U+0500 up are returned unchanged.
char16_t CharUpperW(char16_t c) noexcept { return c < TableSize ? Wide[c].Upper : c; }
char16_t CharLowerW(char16_t c) noexcept { return c < TableSize ? Wide[c].Lower : c; }
char CharUpperA(char c) noexcept { return Ansi.Upper[static_cast<uint8_t>(c)]; }
char CharLowerA(char c) noexcept { return Ansi.Lower[static_cast<uint8_t>(c)]; }

// Maps one code unit to one code unit, so the buffer never has to grow; "ß" stays as it is.
size_t CharUpperBuffW(char16_t* Text, size_t Length) noexcept {
  for (size_t i = 0; i < Length; ++i) Text[i] = CharUpperW(Text[i]);
  return Length;
}

size_t CharLowerBuffW(char16_t* Text, size_t Length) noexcept {
  for (size_t i = 0; i < Length; ++i) Text[i] = CharLowerW(Text[i]);
  return Length;
}

// Works on a copy, byte by byte through the Windows-1252 table; the text must not be UTF-8.
std::string AnsiUpperCase(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = CharUpperA(c);
  return s;
}

std::string AnsiLowerCase(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = CharLowerA(c);
  return s;
}

std::u16string WideUpperCase(std::u16string_view text) {
  std::u16string s(text);
  CharUpperBuffW(s.data(), s.size());
  return s;
}

std::u16string WideLowerCase(std::u16string_view text) {
  std::u16string s(text);
  CharLowerBuffW(s.data(), s.size());
  return s;
}

size_t AnsiSortKeySize(size_t MaxChars, uint32_t Flags) noexcept { return SortKeySize<char>(MaxChars, Flags); }

// Out needs AnsiSortKeySize bytes for the same MaxChars and Flags. The key holds ranks, so it
// cannot be compared with one from WideSortKey, which holds the weights themselves.
void AnsiSortKey(std::string_view Text, size_t MaxChars, uint32_t Flags, uint8_t* Out) noexcept {
  MakeSortKey(Text.data(), Text.size(), MaxChars, Flags, Out);
}

size_t WideSortKeySize(size_t MaxChars, uint32_t Flags) noexcept { return SortKeySize<char16_t>(MaxChars, Flags); }

// Out needs WideSortKeySize bytes for the same MaxChars and Flags; MaxChars counts UTF-16 code
// units, not code points.
void WideSortKey(std::u16string_view Text, size_t MaxChars, uint32_t Flags, uint8_t* Out) noexcept {
  MakeSortKey(Text.data(), Text.size(), MaxChars, Flags, Out);
}

}  // namespace plat::os
