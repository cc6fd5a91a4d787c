/*
 * Implements a growable array of 32-bit integers and a bit map that converts between bit numbers
 * and positions among the set bits. The array keeps spare capacity behind ItemCount, and
 * operations that change its length mostly go through SetSize, which adapts its step sizes as it
 * runs. The bit map keeps a running count of set bits beside the bytes; range checks and the
 * full-map shortcuts rest on that count, so each change to the bits must keep it exact. Bits past
 * the size in the last byte may hold anything, so scans and counts mask or bound them. Loading and
 * saving pass the map through the checked stream routines, with a separate error code for each
 * part.
 */
#include "engine/foundation/VLMTypes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStream.h"

namespace vlm {

namespace {

constexpr const char* kInvalidItemNo = "Invalid item number - ItemNo = %d, ItemCount = %d";
constexpr const char* kInvalidBitNo = "Invalid bit no = %d, number of bits = %d";

// Set bits among bits 0 .. BitCount - 1 of Bits.
int32_t CountSetBits(const uint8_t* Bits, int32_t BitCount) {
  // A BitCount of 0 reads no memory, so a null Bits is fine then.
  const int64_t wholeBytes = BitCount / 8;
  int64_t count = 0;
  int64_t i = 0;
  for (; i + 8 <= wholeBytes; i += 8) {
    // The copy allows any alignment, and the host's byte order does not affect the number of set
    // bits.
    uint64_t word;
    std::memcpy(&word, Bits + i, 8);
    count += std::popcount(word);
  }
  for (; i < wholeBytes; ++i) count += std::popcount(Bits[i]);
  if (BitCount % 8 != 0) {
    // Masks off the bits past BitCount in the last byte. For BitCount 12 the mask is 0x0F, so bits
    // 8 to 11 count and 12 to 15 do not.
    count += std::popcount(static_cast<uint8_t>(Bits[wholeBytes] & ((1u << (BitCount % 8)) - 1)));
  }
  return static_cast<int32_t>(count);
}

// Builds the bytes by shifting, lowest first, so the stream form is the same on any host.
void WriteInt32(plat::os::TStream& Stream, int32_t Value, int32_t Native) {
  const auto u = static_cast<uint32_t>(Value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                            static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
  WriteStreamChecked(bytes, 4, Stream, Native);
}

// Mirror of WriteInt32. The bytes are joined as unsigned values because the top byte may reach the
// sign bit.
int32_t ReadInt32(plat::os::TStream& Stream, int32_t Native) {
  uint8_t bytes[4];
  ReadStreamChecked(bytes, 4, Stream, Native);
  return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                              uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
}

}  // namespace

// ---------------------------------------------------------------------------
// TVLMIntegerArray

TVLMIntegerArray::TVLMIntegerArray(int32_t Size, int32_t DefaultAllocBy, int32_t MaximumAllocBy)
    : AllocBy(DefaultAllocBy), deAllocBy(DefaultAllocBy), MaxAllocBy(MaximumAllocBy) {
  // A nonzero Size already runs a growth step, so AllocBy has been doubled, up to MaxAllocBy, once
  // construction ends.
  SetSize(Size);
}

void TVLMIntegerArray::CheckItemNo(int32_t ItemNo, int32_t Limit) const {
  if (ItemNo < 0 || ItemNo >= Limit) throw EVLMException(10413, kInvalidItemNo, {ItemNo, ItemCount});
}

// Sets the item count and adjusts capacity when needed. A size of 0 gives the storage back but
// keeps the step sizes reached so far.
void TVLMIntegerArray::SetSize(int32_t NewSize) {
  if (NewSize < 0) throw EVLMException(10413, kInvalidItemNo, {NewSize, ItemCount});
  if (NewSize == 0) {
    Items.clear();
    Items.shrink_to_fit();
    AllocItemCount = 0;
  } else if (NewSize > AllocItemCount) {
    // The step doubles before use. With AllocBy 10, MaxAllocBy 1000 and no capacity, a request for
    // 1 item sets AllocBy to 20 and allocates 20 entries; a request for 50 allocates exactly 50.
    AllocBy = static_cast<int32_t>(std::min<int64_t>(int64_t{AllocBy} * 2, MaxAllocBy));
    const int64_t grown = int64_t{AllocItemCount} + AllocBy;
    AllocItemCount = grown > NewSize ? static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX))
                                     : NewSize;
    Items.resize(AllocItemCount);
  } else if (NewSize < ItemCount && AllocItemCount - NewSize > deAllocBy) {
    // Capacity is cut to the exact size when the spare exceeds deAllocBy, which then doubles so
    // that later cuts are rarer. With capacity 20 and deAllocBy 10, going from 15 items to 5
    // leaves 15 spare, so it shrinks to 5.
    deAllocBy = static_cast<int32_t>(std::min<int64_t>(int64_t{deAllocBy} * 2, MaxAllocBy));
    Items.resize(NewSize);
    Items.shrink_to_fit();
    AllocItemCount = NewSize;
  }
  ItemCount = NewSize;
}

void TVLMIntegerArray::Append(int32_t Value) {
  SetSize(ItemCount + 1);
  Items[ItemCount - 1] = Value;
}

void TVLMIntegerArray::Delete(int32_t ItemNo) {
  CheckItemNo(ItemNo, ItemCount);
  std::copy(Items.begin() + ItemNo + 1, Items.begin() + ItemCount, Items.begin() + ItemNo);
  if (ItemCount == 1) {
    SetSize(0);
  } else {
    // Capacity stays as it is here; a later SetSize that lowers the count may trim it.
    --ItemCount;
  }
}

bool TVLMIntegerArray::IsValueExists(int32_t Value) const { return IndexOf(Value) >= 0; }

int32_t TVLMIntegerArray::IndexOf(int32_t Value) const {
  // The search stops at ItemCount because the spare entries behind it can still hold old values.
  const auto end = Items.begin() + ItemCount;
  const auto it = std::find(Items.begin(), end, Value);
  return it == end ? -1 : static_cast<int32_t>(it - Items.begin());
}

void TVLMIntegerArray::Assign(const TVLMIntegerArray& Source) {
  if (&Source == this) return;
  SetSize(Source.ItemCount);
  std::copy(Source.Items.begin(), Source.Items.begin() + Source.ItemCount, Items.begin());
}

void TVLMIntegerArray::Insert(int32_t ItemNo, int32_t Value) {
  if (ItemNo >= ItemCount) {
    Append(Value);
    return;
  }
  // Large item numbers were appended above, so this rejects negative ones.
  CheckItemNo(ItemNo, ItemCount);
  SetSize(ItemCount + 1);
  // ItemCount already includes the new slot, and copying from the back keeps the overlapping items
  // intact. Inserting 9 at 1 into 5, 6, 7 moves 6 and 7 up one place and gives 5, 9, 6, 7.
  std::copy_backward(Items.begin() + ItemNo, Items.begin() + ItemCount - 1,
                     Items.begin() + ItemCount);
  Items[ItemNo] = Value;
}

void TVLMIntegerArray::MoveTo(int32_t ItemNo, int32_t NewItemNo) {
  CheckItemNo(ItemNo, ItemCount);
  CheckItemNo(NewItemNo, ItemCount);
  const auto at = [this](int32_t i) { return Items.begin() + i; };
  if (NewItemNo == ItemNo + 1 || NewItemNo == ItemNo - 1) {
    std::swap(Items[ItemNo], Items[NewItemNo]);
  } else if (NewItemNo < ItemNo) {
    // Moving item 3 to 1 in A B C D E gives A D B C E.
    std::rotate(at(NewItemNo), at(ItemNo), at(ItemNo + 1));
  } else if (NewItemNo > ItemNo) {
    // The range ends before NewItemNo, whose item stays put. Moving item 1 to 4 in A B C D E gives
    // A C D B E.
    std::rotate(at(ItemNo), at(ItemNo + 1), at(NewItemNo));
  }
}

void TVLMIntegerArray::CopyTo(int32_t* Dest, int32_t ItemNo, int32_t Count) const {
  // An empty array or a Count of 0 or less returns before ItemNo is checked.
  if (ItemCount == 0 || Count <= 0) return;
  CheckItemNo(ItemNo, ItemCount);
  if (Count > ItemCount - ItemNo) throw EVLMException(10413, kInvalidItemNo, {ItemNo + Count - 1, ItemCount});
  std::copy(Items.begin() + ItemNo, Items.begin() + ItemNo + Count, Dest);
}

// ---------------------------------------------------------------------------
// TVLMBitsArray

TVLMBitsArray::~TVLMBitsArray() { FreeMemQuietly(FBits); }

void TVLMBitsArray::SetSize(int32_t Value) {
  if (Value < 0) throw EVLMException(10395, kInvalidBitNo, {Value, FBitCount});
  auto& mm = GlobalMemoryManager();
  const int64_t bytes = (int64_t{Value} + 7) / 8;
  if (bytes == 0) {
    mm.FreeAndNillMem(FBits);
    FNonZeroBitCount = 0;
  } else {
    // Bits above the old size in its last byte may be stale (cleared by a
    // shrink or set by SetAllBits); they become new bits and must read 0.
    if (Value > FBitCount && FBitCount % 8 != 0) {
      FBits[FBitCount / 8] &= static_cast<uint8_t>((1u << (FBitCount % 8)) - 1);
    }
    if (FBits == nullptr) {
      FBits = mm.AllocMemAs<uint8_t>(bytes);
    } else if (bytes != ByteCount()) {
      mm.ReallocMem(FBits, bytes, true);
    }
  }
  // FBitCount changes after the block does, because ByteCount() above must still give the old
  // length.
  const int32_t oldCount = FBitCount;
  FBitCount = Value;
  // Growth adds clear bits and leaves the count alone; a shrink may drop set bits, so the rest are
  // recounted.
  if (Value < oldCount && Value != 0) FNonZeroBitCount = CountBits(Value);
}

bool TVLMBitsArray::GetBit(int32_t BitNo) const {
  if (BitNo < 0 || BitNo >= FBitCount) throw EVLMException(10394, kInvalidBitNo, {BitNo, FBitCount});
  // Bit 10 is in byte 1 under mask 4.
  return (FBits[BitNo >> 3] >> (BitNo & 7)) & 1;
}

void TVLMBitsArray::SetBit(int32_t BitNo, bool Value) {
  if (BitNo < 0 || BitNo >= FBitCount) throw EVLMException(10395, kInvalidBitNo, {BitNo, FBitCount});
  uint8_t& byte = FBits[BitNo >> 3];
  const uint8_t mask = static_cast<uint8_t>(1u << (BitNo & 7));
  // Returning when the bit already has this value keeps FNonZeroBitCount in step with real
  // changes.
  if (((byte & mask) != 0) == Value) return;
  if (Value) {
    byte |= mask;
    ++FNonZeroBitCount;
  } else {
    byte &= static_cast<uint8_t>(~mask);
    --FNonZeroBitCount;
  }
}

void TVLMBitsArray::SetAllBits() {
  // This also sets the unused bits of the last byte, which is why SetSize clears them before
  // growing and the searches bound their results.
  if (FBits != nullptr) std::memset(FBits, 0xFF, static_cast<size_t>(ByteCount()));
  FNonZeroBitCount = FBitCount;
}

int32_t TVLMBitsArray::CountBits(int32_t BitCount) const { return CountSetBits(FBits, BitCount); }

int32_t TVLMBitsArray::GetBitNoByBitPosition(int32_t BitPosition) const {
  if (BitPosition < 0 || BitPosition >= FNonZeroBitCount) {
    throw EVLMException(10428, kInvalidBitNo, {BitPosition, FNonZeroBitCount});
  }
  // With every bit set, position and bit number are the same.
  if (FNonZeroBitCount == FBitCount) return BitPosition;
  // Skip whole words and bytes while the running count stays at or below
  // BitPosition, then walk the bits of the byte that holds it.
  const int64_t bytes = ByteCount();
  int64_t remaining = BitPosition;  // set bits still to pass
  int64_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t word;
    std::memcpy(&word, FBits + i, 8);
    const int n = std::popcount(word);
    // The word holding the wanted bit is left to the byte loop, which resumes at the same i. With
    // bytes 0x05 and 0x0A and position 2, byte 0 uses up both of its set bits, byte 1 stops the
    // loop with remaining 0, and the walk returns bit 9.
    if (n > remaining) break;
    remaining -= n;
  }
  for (; i < bytes; ++i) {
    const int n = std::popcount(FBits[i]);
    if (n > remaining) break;
    remaining -= n;
  }
  for (int64_t bitNo = i * 8; bitNo < FBitCount; ++bitNo) {
    if ((FBits[bitNo >> 3] >> (bitNo & 7)) & 1) {
      if (remaining == 0) return static_cast<int32_t>(bitNo);
      --remaining;
    }
  }
  // Only reachable when the set-bit count disagrees with the bits.
  throw EVLMException(10428, kInvalidBitNo, {BitPosition, FNonZeroBitCount});
}

int32_t TVLMBitsArray::GetBitPositionByBitNo(int32_t BitNo) const {
  if (BitNo < 0 || BitNo >= FBitCount) throw EVLMException(10429, kInvalidBitNo, {BitNo, FBitCount});
  if (FNonZeroBitCount == FBitCount) return BitNo;
  // With bits 0, 2, 9 and 11 set, bit 9 gives 3 - 1 = 2. A clear bit gives the position of the
  // last set bit before it, or -1 when there is none.
  return CountBits(BitNo + 1) - 1;
}

void TVLMBitsArray::LoadFromStream(plat::os::TStream& Stream) {
  const int32_t bitCount = ReadInt32(Stream, 10401);
  const int32_t setCount = ReadInt32(Stream, 10426);
  constexpr const char* kInvalidMap = "Invalid bit map: number of bits = %d, set bits = %d";
  if (bitCount < 0) throw EVLMException(10401, kInvalidMap, {bitCount, setCount});
  if (setCount < 0 || setCount > bitCount) throw EVLMException(10426, kInvalidMap, {bitCount, setCount});

  // The bits are read into a new block, so that a damaged stream leaves the
  // map as it was; a bit count larger than the stream allocates nothing.
  const int32_t bytes = static_cast<int32_t>((int64_t{bitCount} + 7) / 8);
  uint8_t* bits = nullptr;
  if (bytes > 0) {
    const int64_t position = Stream.Position();
    const int64_t available = std::max<int64_t>(Stream.Size() - position, 0);
    if (available < bytes) {
      throw EVLMException(
          10402,
          "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
          {position, Stream.Size(), bytes, available});
    }
    bits = GlobalMemoryManager().AllocMemAs<uint8_t>(bytes);
    try {
      ReadStreamChecked(bits, bytes, Stream, 10402);
      // The count is compared before the block is adopted, since the select and rank shortcuts
      // rely on it.
      if (CountSetBits(bits, bitCount) != setCount) {
        throw EVLMException(10426, kInvalidMap, {bitCount, setCount});
      }
    } catch (...) {
      FreeMemQuietly(bits);
      throw;
    }
  } else if (setCount != 0) {
    throw EVLMException(10426, kInvalidMap, {bitCount, setCount});
  }
  // Nothing above has touched the map; from here it owns the new block, or none for an empty map.
  GlobalMemoryManager().FreeAndNillMem(FBits);
  FBits = bits;
  FBitCount = bitCount;
  FNonZeroBitCount = setCount;
}

void TVLMBitsArray::SaveToStream(plat::os::TStream& Stream) const {
  if (FBitCount > 0 && FBits == nullptr) throw EVLMException(10399, "Nil pointer occured");
  // The order of the two counts and the bits must match LoadFromStream.
  WriteInt32(Stream, FBitCount, 10398);
  WriteInt32(Stream, FNonZeroBitCount, 10427);
  if (FBitCount > 0) WriteStreamChecked(FBits, static_cast<int32_t>(ByteCount()), Stream, 10400);
}

int32_t TVLMBitsArray::NextBit(int32_t From, bool Value) const {
  if (From < 0) From = 0;
  const uint8_t flip = Value ? 0x00 : 0xFF;  // search for set bits in (byte ^ flip)
  for (int64_t bitNo = From; bitNo < FBitCount;) {
    const int64_t byteNo = bitNo >> 3;
    // Flipping turns a search for clear bits into one for set bits, and the shift drops the bits
    // below bitNo. For byte 0xF7 and Value false the result is 0x08, so bit 3 is found.
    const uint8_t bits = static_cast<uint8_t>((FBits[byteNo] ^ flip) >> (bitNo & 7));
    if (bits != 0) {
      const int64_t found = bitNo + std::countr_zero(bits);
      // A hit past the size lies in the unused bits of the last byte and means there is no match.
      return found < FBitCount ? static_cast<int32_t>(found) : -1;
    }
    bitNo = (byteNo + 1) * 8;
  }
  return -1;
}

int32_t TVLMBitsArray::PriorSetBit(int32_t From) const {
  // Clamping keeps the unused bits of the last byte out of the search; an empty map gives -1 and
  // skips the loop.
  if (From >= FBitCount) From = FBitCount - 1;
  for (int64_t bitNo = From; bitNo >= 0;) {
    const int64_t byteNo = bitNo >> 3;
    const int shift = 7 - static_cast<int>(bitNo & 7);
    // The shift puts bitNo at the top and drops the bits above it. For byte 0x05 and From 1 the
    // result is 0x40, whose one leading zero gives bit 0.
    const uint8_t bits = static_cast<uint8_t>(FBits[byteNo] << shift);
    if (bits != 0) return static_cast<int32_t>(bitNo - std::countl_zero(bits));
    bitNo = byteNo * 8 - 1;
  }
  return -1;
}

bool TVLMBitsArray::FindBit(bool Value, int32_t& BitNo) const {
  const int32_t found = NextBit(0, Value);
  // BitNo is left unchanged when nothing is found.
  if (found < 0) return false;
  BitNo = found;
  return true;
}

bool TVLMBitsArray::Find(bool Restart, bool GoForward, int32_t CurBitNo,
                         int32_t& FoundBitNo) const {
  int32_t found;
  if (GoForward) {
    // CurBitNo is compared with the size before 1 is added, so the largest integer cannot
    // overflow. A negative CurBitNo starts the search at bit 0.
    found = Restart ? NextBit(0, true) : (CurBitNo >= FBitCount ? -1 : NextBit(CurBitNo + 1, true));
  } else {
    found = Restart ? PriorSetBit(FBitCount - 1) : (CurBitNo <= 0 ? -1 : PriorSetBit(CurBitNo - 1));
  }
  if (found < 0) return false;
  FoundBitNo = found;
  return true;
}

}  // namespace vlm
