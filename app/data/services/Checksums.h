#pragma once
// Text to numbers and other text: the 99-modulus checksum that is the stored
// form of a client password, the password strength score, digests, and the
// symmetric scrambler of stored report templates. All are pure functions.
#include <cstdint>
#include <string>
#include <string_view>

namespace quv {

// The 99-modulus checksum of a byte string; its decimal digits read as four
// two-digit groups. Chk99("abc") is 3082417, Chk99("") 99999999.
int32_t Chk99(std::string_view bytes);
// Strength of a password, 0..100: character classes used, repeats counted
// against it.
int PwStrength(std::string_view text);

// Digest codes of HashStr.
inline constexpr int hashSHA1 = 1;
inline constexpr int hashMD5 = 5;
inline constexpr int hashSHA256 = 256;  // also every code not listed
inline constexpr int hashSHA512 = 512;
// The digest of the text as lower-case hex, over its UTF-8 bytes or, with
// `ansi` or a negative code, its Windows-1252 bytes.
std::string HashStr(std::string_view text, int code, bool ansi = false);

// Scrambles (and, applied again with the same key, restores) a text: every
// UTF-16 code unit of 32 or more is combined with a mask of 1..31 taken from
// the key; control characters stay. The key must not be empty.
std::u16string CodeStr(std::u16string_view text, std::u16string_view key);
// The same over UTF-8 text.
std::string CodeStr(std::string_view text, std::string_view key);

}  // namespace quv
