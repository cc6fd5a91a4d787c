#pragma once
// Sort keys of the user's locale (Locale.h): a byte string of fixed size per
// text (of at most MaxChars characters; the caller cuts it at its
// terminating zero), such that two keys made with the same MaxChars and
// Flags compare with memcmp as CompareAnsiText / CompareWideText compare the
// texts. Built once per text, they spare a sort the collation walk of every
// comparison.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plat::os {

size_t AnsiSortKeySize(size_t MaxChars, uint32_t Flags) noexcept;
void AnsiSortKey(std::string_view Text, size_t MaxChars, uint32_t Flags, uint8_t* Out) noexcept;
size_t WideSortKeySize(size_t MaxChars, uint32_t Flags) noexcept;
void WideSortKey(std::u16string_view Text, size_t MaxChars, uint32_t Flags, uint8_t* Out) noexcept;

}  // namespace plat::os
