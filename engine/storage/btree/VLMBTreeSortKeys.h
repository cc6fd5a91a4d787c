#pragma once
// Sort keys of record keys: a byte string per short key whose memcmp order
// is TVLMRecordKeyRef::CompareShortKeys' order of whole keys (NULLs,
// descending parts, the locale's text order and case rule), for sorting
// many keys at once without a comparison through the key description each.
#include <cstdint>
#include <cstring>

#include "engine/storage/btree/VLMBTreeKeys.h"

namespace vlm {

// 0 when a part has none: cut values, a narrowed or partial comparison, a
// type other than integers, dates, times and texts.
int32_t RecordSortKeySize(const TVLMRecordKeyRef& KeyRef);
// Writes RecordSortKeySize bytes; false for a text without its terminating
// zero inside the part.
bool MakeRecordSortKey(const TVLMRecordKeyRef& KeyRef, const uint8_t* KeyBuffer, uint8_t* Out);
// One part's share of the record sort key (its bytes follow each other in
// part order, so the whole key's order is the parts' orders one after the
// other): its size, and the bytes of the part of the short key at
// KeyBuffer, under the same conditions as the whole key's.
int32_t PartSortKeySize(const TVLMKeyPart& Part);
bool MakePartSortKey(const TVLMKeyPart& Part, const uint8_t* KeyBuffer, uint8_t* Out);

// Whether the keys are of one whole part, a 32-bit integer, a date or a
// time (the usual index key), so that IntegerKeyImage orders them.
bool HasIntegerKeyImage(const TVLMRecordKeyRef& KeyRef);
// Such a key as one number in CompareShortKeys' order: NULL (marker 1)
// below every value, values by their sign-flipped image, all reversed for a
// descending column (Descending, the part's). 33 bits are used.
inline uint64_t IntegerKeyImage(const uint8_t* KeyBuffer, bool Descending) {
  int32_t value;
  std::memcpy(&value, KeyBuffer + 1, 4);
  const uint64_t image = KeyBuffer[0] == 1 ? 0 : (uint64_t{1} << 32) | (static_cast<uint32_t>(value) ^ 0x80000000u);
  return Descending ? ~image & ((uint64_t{1} << 33) - 1) : image;
}

}  // namespace vlm
