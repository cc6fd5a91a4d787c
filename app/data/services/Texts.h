#pragma once
// Small text routines of the books program: string arrays with name=value
// entries and bracketed section blocks, token cutting with separator
// detection, replacing and searching, HTML entities, URL encoding and hex
// text. Texts are UTF-8. Positions are byte positions counted from 1 (0: not
// found); widths count characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quv {

// ---- String arrays ------------------------------------------------------------
// A growable array of texts indexed from 0. A section block is the lines after
// a line "[name]..." up to the next line that begins with "[".
using TStrArr = std::vector<std::string>;

void StrArrClear(TStrArr& a);
// Removes the empty entries.
void StrArrPack(TStrArr& a);
int StrArrCount(const TStrArr& a);
// Empty text outside the array.
std::string StrArrGet(const TStrArr& a, int index);
// Stores at the index (below 0: after the last entry), growing as needed.
void StrArrPut(TStrArr& a, std::string text, int index = -1);
// Appends unless an equal entry exists; with `always` appends in any case.
void StrArrAdd(TStrArr& a, std::string text, bool always = false);
// Removes the entry (below 0: the last); an index outside does nothing.
void StrArrDelete(TStrArr& a, int index = -1);
// First index >= from whose entry equals the text, or contains it when
// `partial`; -1 when none.
int StrArrIndexOf(const TStrArr& a, std::string_view text, bool partial = false, int from = 0);
// Entries "name" + separator + "value" (separator "=" unless given).
bool StrArrHasName(const TStrArr& a, std::string_view name, std::string_view sep = "=");
std::string StrArrGetValue(const TStrArr& a, std::string_view name, std::string_view sep = "=");
// Replaces the first entry of the name or appends one; an empty value stores
// the bare name.
void StrArrSetValue(TStrArr& a, std::string_view name, std::string_view value,
                    std::string_view sep = "=");
// The lines of the named block joined with CR LF; for "*" the names of all
// blocks; empty for an empty name. Case-sensitive.
std::string StrArrSection(const TStrArr& a, std::string_view name);
// Splits at CR LF or a lone LF; empty lines inside stay, a final empty piece
// is dropped.
TStrArr TextToStrArr(std::string_view text);
// Splits at the separator with the same rules.
TStrArr SplitStr(std::string_view text, std::string_view sep);
std::string StrArrToText(const TStrArr& a);
std::string StrArrJoin(const TStrArr& a, std::string_view sep);

// ---- Lists with sections (built-in category lists and charts) -------------------
// The lines of the section whose start line is "[name]" (ignoring case and
// surrounding blanks), each followed by CR LF, up to the next line that begins
// with "["; blank lines skipped unless `keepBlanks`.
std::string IniSection(const TStrArr& list, std::string_view name, bool keepBlanks = false);
// The same lines appended to `target` (cleared first when asked); true when
// the section exists.
bool IniSectionList(const TStrArr& source, TStrArr& target, std::string_view name, bool clear = true,
                    bool keepBlanks = false);
// Every line that begins with "[", trimmed, "[" and "]" removed.
void IniSectionNames(const TStrArr& source, TStrArr& target, bool clear = true);

// ---- Tokens, replacing, searching -------------------------------------------------
// With candidates: the first candidate character found in the line, else the
// first candidate. Without: the last of ",", "<br>", "|", "¦", ";", tab (in
// this order) found in the line; tab when none.
std::string GetSep(std::string_view line, std::string_view candidates = {});
// Cuts the text before the first separator off `text` and returns it (the
// separator is dropped); without a separator the whole text is returned and
// `text` left empty. An empty separator is found by GetSep.
std::string CutToken(std::string& text, std::string_view sep);
// The n-th token (from 1); empty when there are fewer.
std::string GetToken(std::string_view text, std::string_view sep, int n);
// True when sep + value + sep occurs in sep + list + sep ("B" in "2,4,6,B,D").
bool InList(std::string_view value, std::string_view list, bool ignoreCase = false,
            std::string_view sep = ",");
std::string ReplStr(std::string_view text, std::string_view oldPart, std::string_view newPart,
                    bool ignoreCase = false);
// Removes the part until none is left.
std::string DelStr(std::string_view text, std::string_view part);
// Removes the part repeatedly from the beginning and from the end.
std::string TrimStr(std::string_view text, std::string_view part);
// The first `width` characters, filled with blanks to `width`.
std::string PadRight(std::string_view text, int width);
// The text followed by fill characters up to `width`; longer texts unchanged.
std::string PadText(std::string_view text, int width, char fill = ' ');
// First or last position of the part ignoring case; 0 when none or either
// text is empty. PosNoCaseFrom searches after the first `skip` bytes and
// counts in the whole text.
int PosNoCase(std::string_view part, std::string_view text);
int LastPosNoCase(std::string_view part, std::string_view text);
int PosNoCaseFrom(std::string_view part, std::string_view text, int skip);
// Every character a digit (true for empty text).
bool IsDigits(std::string_view text);
// Lower case character by character, keeping every byte position (a
// character whose lower case is longer in UTF-8 stays as it is).
std::string LowerCase(std::string_view text);

// ---- Encoders -----------------------------------------------------------------------
// mode < 0 decodes "&auml;" ... "&szlig;" (the seven German letters), below -1
// also "&lt;", "&gt;", "&quot;", "&nbsp;". mode >= 0 encodes the seven
// letters, above 0 also "<", ">", the double quote and every blank (as
// "&nbsp;"), above 1 also CR LF (as "<br>"). "&" is never touched.
std::string HtmlEntities(std::string_view text, int mode);
// The text's Windows-1252 bytes: a blank becomes "+" with `plus`, else "%20";
// * - . / 0-9 : @ A-Z _ a-z { } stay; every other byte becomes %XX.
std::string URLEncode(std::string_view text, bool plus = false);
// Upper-case hex of the first `count` bytes (0: up to the first zero byte).
std::string BinToHexStr(std::string_view bytes, size_t count = 0);
// Bytes of the hex pairs after an optional "0x"; stops at the first pair that
// is not hex. Returns the number of bytes.
size_t HexToBin(std::string_view text, std::string& bytes);

}  // namespace quv
