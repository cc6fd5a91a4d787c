/*
 * Compresses and expands memory buffers with an adaptive context model that feeds a range coder.
 * Both directions run the same TPPMModel::Step for each symbol: it codes the symbol in the current
 * context, escapes to shorter ones while it is not found, then updates the model, so encoder and
 * decoder build identical models. A four-byte header carries the order and memory size, because
 * running out of model memory restarts the model and must happen at the same symbol on both sides.
 * One process-wide model serves all calls under a lock, and its memory is released as a call ends.
 */
#include "engine/foundation/VLMPPM.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/mman.h>

#include "platform/os/Exception.h"

namespace vlm {
namespace {

using plat::os::Exception;

const char* const kCompressionError = "PPM Compression error";
const char* const kDecompressionError = "PPM Decompression error";

// Model memory is cut into 12-byte units. The first reserve bytes are kept
// back and handed out only once the rest is exhausted.
constexpr uint32_t kUnit = 12;
constexpr int kClasses = 38;
// Divides exactly into 128 blocks of kReserveBlockUnits units: 128 * 128 * 12 = 196608.
constexpr uint32_t kReserve = 196608;
constexpr uint32_t kReserveBlockUnits = 128;
// Frequencies live in one byte. A hit adds 4 and Rescale adds 4 more before halving, so a table
// state peaks at 124 + 4 + 4 = 132 and cannot wrap.
constexpr int kMaxFreq = 124;
constexpr uint32_t kVariant = 6;  // 'G' - 'A'

// Range coder constants.
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;
constexpr int kBinShift = 14;
constexpr uint32_t kBinScale = 1u << kBinShift;

struct TModeRow {
  uint32_t MemoryMB;
  uint32_t MaxOrder;
};
// The header keeps MaxOrder - 1 in 4 bits and MemoryMB - 1 in 8 bits, so rows may not go beyond
// order 16 or 256 MB.
constexpr TModeRow kModeTable[9] = {{2, 2},   {3, 3},   {7, 4},    {16, 5},  {22, 7},
                                    {25, 8},  {40, 10}, {100, 13}, {100, 16}};

constexpr uint16_t kBinaryEscapeSeed[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                            0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};
constexpr uint8_t kEscapeStartTable[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Copied bytewise because records are not aligned: the successor of the first state in a table
// lies at offset 2 of its unit.
inline uint16_t Rd16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Wr16(uint8_t* p, uint32_t v) {
  uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}
inline void Wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Carry-less range coder (32-bit low, bytes out from the top).
class TRangeEncoder {
public:
  static constexpr bool kDecoder = false;
  TRangeEncoder(uint8_t* Out, size_t Pos, size_t Capacity) : FOut(Out), FPos(Pos), FCapacity(Capacity) {}

  // Scales the range to units of one frequency; Take then narrows it to a slice of such units. A
  // total larger than the range would leave a unit of 0, which could code nothing, hence the
  // throw.
  void SetTotal(uint32_t Total) {
    FRange /= Total;
    if (FRange == 0) throw Exception(kCompressionError);
  }
  void SetShift() { FRange >>= kBinShift; }
  void Take(uint32_t Lo, uint32_t Size) {
    FLow += FRange * Lo;
    FRange *= Size;
  }
  // Sends out top bytes that can no longer change. If low and low + range still differ in the top
  // byte while the range is under kBot, the range is cut to end at the boundary, so no carry is
  // ever needed. With low 0x12FFFFF0 and range 0x100 the range becomes 0x10, 0x12 goes out, and
  // low is 0xFFFFF000 with range 0x1000. On exit the range is at least kBot, so SetShift leaves at
  // least 2.
  void Normalize() {
    while ((FLow ^ (FLow + FRange)) < kTop || (FRange < kBot && ((FRange = (0u - FLow) & (kBot - 1)), true))) {
      Put(static_cast<uint8_t>(FLow >> 24));
      FLow <<= 8;
      FRange <<= 8;
    }
  }
  // Writes out all of low, matching the four bytes the decoder reads ahead in its constructor.
  void Flush() {
    for (int i = 0; i < 4; i++) {
      Put(static_cast<uint8_t>(FLow >> 24));
      FLow <<= 8;
    }
  }
  size_t Position() const { return FPos; }

private:
  void Put(uint8_t b) {
    if (FPos >= FCapacity) throw Exception(kCompressionError);
    FOut[FPos++] = b;
  }
  uint8_t* FOut;
  size_t FPos;
  size_t FCapacity;
  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
};

// Keeps the same low and range as the encoder and adds FCode, the window of input bytes that lies
// inside that range. Normalize must take the same decisions as the encoder's, or the two drift
// apart for the rest of the stream.
class TRangeDecoder {
public:
  static constexpr bool kDecoder = true;
  TRangeDecoder(const uint8_t* In, size_t Size) : FIn(In), FSize(Size) {
    for (int i = 0; i < 4; i++) FCode = (FCode << 8) | Get();
  }

  void SetTotal(uint32_t Total) {
    FRange /= Total;
    if (FRange == 0) throw Exception(kDecompressionError);
  }
  void SetShift() { FRange >>= kBinShift; }
  // Valid between SetTotal or SetShift and Take, while FRange is the size of one unit. The
  // subtraction is modulo 2^32, so a wrapped low does no harm.
  uint32_t Count() const { return (FCode - FLow) / FRange; }
  void Take(uint32_t Lo, uint32_t Size) {
    FLow += FRange * Lo;
    FRange *= Size;
  }
  void Normalize() {
    while ((FLow ^ (FLow + FRange)) < kTop || (FRange < kBot && ((FRange = (0u - FLow) & (kBot - 1)), true))) {
      FCode = (FCode << 8) | Get();
      FLow <<= 8;
      FRange <<= 8;
    }
  }

private:
  // Bytes past the end of the input read as 0xFF.
  uint32_t Get() { return FPos < FSize ? FIn[FPos++] : 0xFFu; }
  const uint8_t* FIn;
  size_t FSize;
  size_t FPos = 0;
  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
  uint32_t FCode = 0;
};

// Adaptive escape frequency for one class of contexts: Sum >> Shift is the estimate, and Count is
// the number of hits left until Shift grows and the estimate adapts more slowly.
struct TEscapeCell {
  uint16_t Sum;
  uint8_t Shift;
  uint8_t Count;
};

// The model. All records live in one memory block and refer to each other
// by 32-bit offsets into it; offset 0 is nil (the block starts with one unit
// that is never handed out).
//
// Context node, 12 bytes: +0 SymbolCount (16), +2 FreqSum (16) | SingleState
// (6 bytes), +4 States (32), +8 ShorterContext (32).
// State, 6 bytes: +0 Symbol, +1 Frequency, +2 NextContext (32).
class TPPMModel {
public:
  TPPMModel() {
    // Block sizes in units: 1 to 4, then 6 to 12 by 2, 15 to 24 by 3 and 28 to 128 by 4.
    // FUnitsToClass maps a unit count to the smallest class that holds it, so 5 units take class
    // 4, a block of 6.
    for (int i = 0; i < kClasses; i++) {
      if (i < 4) FClassUnits[i] = static_cast<uint8_t>(i + 1);
      else if (i < 8) FClassUnits[i] = static_cast<uint8_t>(4 + 2 * (i - 3));
      else if (i < 12) FClassUnits[i] = static_cast<uint8_t>(12 + 3 * (i - 7));
      else FClassUnits[i] = static_cast<uint8_t>(24 + 4 * (i - 11));
    }
    for (int n = 1, c = 0; n <= 128; n++) {
      if (FClassUnits[c] < n) c++;
      FUnitsToClass[n - 1] = static_cast<uint8_t>(c);
    }
  }
  ~TPPMModel() { Release(); }

  // Takes the model memory (zero-filled) and restarts the model. The memory
  // is mapped directly: a model touches only part of its up to 256 MB, and
  // untouched pages then cost nothing.
  void Start(uint32_t MemoryMB, uint32_t MaxOrder) {
    size_t size = static_cast<size_t>(MemoryMB) << 20;
    if (FMem && FMemSize != size) Release();
    if (!FMem) {
      // The extra unit pays for the nil unit at offset 0, so the whole of size stays usable.
      void* p = mmap(nullptr, size + kUnit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw plat::os::EOutOfMemory("Out of memory");
      FMem = static_cast<uint8_t*>(p);
      FMemSize = size;
    }
    FMaxOrder = MaxOrder;
    RestartModel();
  }

  void Release() {
    if (FMem) munmap(FMem, FMemSize + kUnit);
    FMem = nullptr;
    FMemSize = 0;
  }

  void Compress(const uint8_t* In, int32_t InSize, TRangeEncoder& Coder) {
    for (int32_t i = 0; i <= InSize; i++) {
      int symbol = i < InSize ? In[i] : -1;  // -1: the end symbol, held by no state
      if (!Step(Coder, symbol)) return;
    }
  }

  int32_t Decompress(TRangeDecoder& Coder, uint8_t* Out, int32_t Capacity) {
    int32_t count = 0;
    for (;;) {
      int symbol = 0;
      if (!Step(Coder, symbol)) return count;
      // Tested after Step, so that the end symbol can still be read when the output is exactly
      // full.
      if (count >= Capacity) throw Exception(kDecompressionError);
      Out[count++] = static_cast<uint8_t>(symbol);
    }
  }

private:
  // --- record access ---
  uint8_t* At(uint32_t Off) { return FMem + Off; }
  uint32_t NumStats(uint32_t c) { return Rd16(At(c)); }
  void SetNumStats(uint32_t c, uint32_t v) { Wr16(At(c), v); }
  uint32_t FreqSum(uint32_t c) { return Rd16(At(c + 2)); }
  void SetFreqSum(uint32_t c, uint32_t v) { Wr16(At(c + 2), v); }
  uint32_t States(uint32_t c) { return Rd32(At(c + 4)); }
  void SetStates(uint32_t c, uint32_t v) { Wr32(At(c + 4), v); }
  uint32_t Suffix(uint32_t c) { return Rd32(At(c + 8)); }
  void SetSuffix(uint32_t c, uint32_t v) { Wr32(At(c + 8), v); }
  // The single state overlays FreqSum and States. Those two fields therefore mean something only
  // while the context holds a table, and a change between the two forms must save the old contents
  // first.
  static uint32_t SingleState(uint32_t c) { return c + 2; }

  uint8_t& Sym(uint32_t s) { return FMem[s]; }
  uint8_t& Freq(uint32_t s) { return FMem[s + 1]; }
  uint32_t Succ(uint32_t s) { return Rd32(At(s + 2)); }
  void SetSucc(uint32_t s, uint32_t v) { Wr32(At(s + 2), v); }
  void SetState(uint32_t s, uint32_t Symbol, uint32_t Frequency, uint32_t Successor) {
    Sym(s) = static_cast<uint8_t>(Symbol);
    Freq(s) = static_cast<uint8_t>(Frequency);
    SetSucc(s, Successor);
  }
  void SwapStates(uint32_t a, uint32_t b) {
    uint8_t t[6];
    std::memcpy(t, At(a), 6);
    std::memmove(At(a), At(b), 6);
    std::memcpy(At(b), t, 6);
  }

  // State of Symbol in context c, 0 when c does not hold it.
  uint32_t FindState(uint32_t c, uint32_t Symbol) {
    uint32_t n = NumStats(c);
    if (n == 1) return Sym(SingleState(c)) == Symbol ? SingleState(c) : 0;
    uint32_t s = States(c);
    for (uint32_t i = 0; i < n; i++, s += 6)
      if (Sym(s) == Symbol) return s;
    return 0;
  }

  // --- sub-allocator ---
  void InsertNode(uint32_t p, int Class) {
    // The link overwrites the first four bytes of the block, so its contents must have been copied
    // before it is freed.
    Wr32(At(p), FFreeList[Class]);
    FFreeList[Class] = p;
  }
  uint32_t RemoveNode(int Class) {
    uint32_t p = FFreeList[Class];
    FFreeList[Class] = Rd32(At(p));
    return p;
  }
  int ClassOf(uint32_t Units) const { return FUnitsToClass[Units - 1]; }

  // Returns the tail of a block of class OldClass beyond the units of NewClass
  // to the free lists.
  void SplitBlock(uint32_t p, int OldClass, int NewClass) {
    // The tail need not match a class. Cutting 128 units down to 1 leaves 127, which goes back as
    // 124 and 3; the second piece is at most 3 units, and those sizes always have an exact class.
    uint32_t rest = FClassUnits[OldClass] - FClassUnits[NewClass];
    uint32_t tail = p + FClassUnits[NewClass] * kUnit;
    int c = ClassOf(rest);
    if (FClassUnits[c] != rest) {
      c--;
      uint32_t k = FClassUnits[c];
      InsertNode(tail + k * kUnit, ClassOf(rest - k));
      rest = k;
    }
    InsertNode(tail, c);
  }

  // Last resort once the fitting free list and the gap are used up: adds the reserve once per
  // restart, then cuts the smallest larger free block. Free blocks are never merged, so this can
  // return 0 although enough memory is free in small pieces; the caller then has the model
  // restarted.
  uint32_t AllocUnitsRare(int Class) {
    if (!FReserveUsed) {
      FReserveUsed = true;
      for (uint32_t i = 0; i < kReserve / (kReserveBlockUnits * kUnit); i++)
        InsertNode(kUnit + i * kReserveBlockUnits * kUnit, kClasses - 1);
    }
    for (int i = Class; i < kClasses; i++) {
      if (FFreeList[i]) {
        uint32_t p = RemoveNode(i);
        if (i != Class) SplitBlock(p, i, Class);
        return p;
      }
    }
    return 0;
  }

  uint32_t AllocUnits(uint32_t Units) {
    int c = ClassOf(Units);
    if (FFreeList[c]) return RemoveNode(c);
    uint32_t size = FClassUnits[c] * kUnit;
    // State tables grow upwards from FLowMark and contexts downwards from FHighMark; the gap
    // between them is fresh memory.
    if (FLowMark + size <= FHighMark) {
      uint32_t p = FLowMark;
      FLowMark += size;
      return p;
    }
    return AllocUnitsRare(c);
  }

  uint32_t AllocContext() {
    if (FHighMark > FLowMark) return FHighMark -= kUnit;
    if (FFreeList[0]) return RemoveNode(0);
    return AllocUnitsRare(0);
  }

  uint32_t ExpandUnits(uint32_t p, uint32_t OldUnits) {
    int c0 = ClassOf(OldUnits), c1 = ClassOf(OldUnits + 1);
    if (c0 == c1) return p;
    uint32_t q = AllocUnits(OldUnits + 1);
    // On failure the old block stays untouched and 0 is returned. On success the copy comes before
    // InsertNode, which overwrites the start of p.
    if (q) {
      std::memcpy(At(q), At(p), OldUnits * kUnit);
      InsertNode(p, c0);
    }
    return q;
  }

  uint32_t ShrinkUnits(uint32_t p, uint32_t OldUnits, uint32_t NewUnits) {
    int c0 = ClassOf(OldUnits), c1 = ClassOf(NewUnits);
    if (c0 == c1) return p;
    // Prefers moving into a free block of the right size, which gives the old block back whole,
    // over cutting it up. The table may thus move, and callers must use the returned offset.
    if (FFreeList[c1]) {
      uint32_t q = RemoveNode(c1);
      std::memcpy(At(q), At(p), NewUnits * kUnit);
      InsertNode(p, c0);
      return q;
    }
    SplitBlock(p, c0, c1);
    return p;
  }

  // --- model ---
  void RestartModel() {
    std::fill(std::begin(FFreeList), std::end(FFreeList), 0u);
    FReserveUsed = false;
    FLowMark = kUnit + kReserve;
    FHighMark = kUnit + static_cast<uint32_t>(FMemSize / kUnit) * kUnit;

    uint32_t root = AllocContext();
    SetNumStats(root, 256);
    // 256 states of frequency 1, plus 1 as the share of the escape.
    SetFreqSum(root, 257);
    SetSuffix(root, 0);
    uint32_t states = AllocUnits(128);
    SetStates(root, states);
    for (uint32_t i = 0; i < 256; i++) SetState(states + 6 * i, i, 1, 0);
    FLastHit = 0;
    // The coding context set below is one order under the maximum.
    FOrderDrop = 1;

    // A chain of contexts for the symbol 0 up to the maximum order; its last
    // node is the pending node of the current position.
    uint32_t prevContext = root, prevState = states;
    for (uint32_t order = 1; order <= FMaxOrder; order++) {
      uint32_t node = AllocContext();
      SetSuffix(node, prevContext);
      SetSucc(prevState, node);
      if (order < FMaxOrder) {
        SetNumStats(node, 1);
        SetState(SingleState(node), 0, 1, 0);
        prevState = SingleState(node);
        prevContext = node;
      } else {
        SetNumStats(node, 0);
        SetState(SingleState(node), 0, 0, 0);
        FPendingNode = node;
      }
    }
    FCodingContext = FLongestContext = prevContext;

    for (int i = 0; i < 256; i++) {
      // Columns are even, leaving the lowest bit for FLastHit: 14 + 1 = 15 is the last of the 16
      // columns.
      FBinaryColumnTable[i] = static_cast<uint8_t>(i < 6 ? 2 * i : i < 50 ? 12 : 14);
      // Groups the number of unmasked symbols more coarsely as it grows. The highest index, 255,
      // gives 16 + 211 / 8 = 42, the last row of FEscapeCells.
      FEscapeRowTable[i] = static_cast<uint8_t>(i < 4 ? i : i < 12 ? 4 + (i - 4) / 2 : i < 44 ? 8 + (i - 12) / 4 : 16 + (i - 44) / 8);
    }
    for (int i = 0; i < 128; i++)
      for (int k = 0; k < 16; k++) FBinaryProbability[i][k] = static_cast<uint16_t>(0x4000 - kBinaryEscapeSeed[k] / (i + 2));
    for (int i = 0; i < 43; i++)
      for (int j = 0; j < 8; j++) FEscapeCells[i][j] = TEscapeCell{static_cast<uint16_t>((4 * i + 10) << 3), 3, 3};
    // Shift 7 keeps CodeMasked from ever adapting this cell's Shift and Count.
    FDummyCell = TEscapeCell{0, 7, 0};
    std::memset(FSymbolMask, 0, sizeof(FSymbolMask));
    FMaskGeneration = 1;
  }

  // Codes one symbol (the decoder: finds it). False when the end symbol left
  // the root context.
  template <class TCoder>
  bool Step(TCoder& Coder, int& Symbol) {
    uint32_t ctx = FCodingContext;
    if (NumStats(ctx) == 1) CodeBinary(Coder, ctx, Symbol);
    else CodeFirstPass(Coder, ctx, Symbol);
    while (FMatchedState == 0) {
      Coder.Normalize();
      // Shorter contexts hold the symbols of the longer ones too, so a context with no more states
      // than are already masked has nothing new to offer and is passed without coding an escape.
      do {
        FOrderDrop++;
        ctx = Suffix(ctx);
        FCodingContext = ctx;
        if (!ctx) return false;
      } while (NumStats(ctx) == FMaskedCount);
      CodeMasked(Coder, ctx, Symbol);
    }
    // Read before UpdateModel, which may restart the model and overwrite the state.
    if constexpr (TCoder::kDecoder) Symbol = Sym(FMatchedState);
    uint32_t next = Succ(FMatchedState);
    // At maximum order with a finished successor there is no context to add to or create, so the
    // model just moves on. A count of 0 marks a pending node, which UpdateModel has to complete
    // first.
    if (FOrderDrop == 0 && next && NumStats(next) > 0) {
      FCodingContext = FLongestContext = next;
    } else {
      UpdateModel();
      // Zero comes from a restart or from the byte counter wrapping after 255. Old marks could
      // then match a reused generation, so they are wiped. CodeMasked, which advances the counter,
      // always leaves FOrderDrop above 0, so a wrap is sure to reach this branch.
      if (FMaskGeneration == 0) {
        FMaskGeneration = 1;
        std::memset(FSymbolMask, 0, sizeof(FSymbolMask));
      }
    }
    Coder.Normalize();
    return true;
  }

  // Codes hit or escape in a one-state context with a 14-bit probability instead of frequencies.
  // It is picked by the state's frequency, the size of the next shorter context and whether the
  // last symbol was well predicted.
  template <class TCoder>
  void CodeBinary(TCoder& Coder, uint32_t ctx, int Symbol) {
    uint32_t s = SingleState(ctx);
    uint16_t& p = FBinaryProbability[Freq(s) - 1][FLastHit + FBinaryColumnTable[NumStats(Suffix(ctx)) - 1]];
    Coder.SetShift();
    bool hit;
    if constexpr (TCoder::kDecoder) hit = Coder.Count() < p;
    else hit = Sym(s) == Symbol;
    if (hit) {
      Coder.Take(0, p);
      // Moves p by about 1/128 of its distance to the full scale: 8192 becomes 8256 on a hit and
      // 8128 on an escape. The rounding stops the rise at 16352, so an escape keeps at least 32 of
      // 16384.
      p = static_cast<uint16_t>(p + 128 - ((p + 32) >> 7));
      // The limit matches the 128 rows of FBinaryProbability, indexed by the frequency less 1.
      if (Freq(s) < 128) Freq(s)++;
      FLastHit = 1;
      FMatchedState = s;
    } else {
      Coder.Take(p, kBinScale - p);
      p = static_cast<uint16_t>(p - ((p + 32) >> 7));
      // Kept for UpdateModel, which uses it as the escape share if this context grows into a
      // table.
      FStartEscape = kEscapeStartTable[p >> 10];
      FMaskedCount = 1;
      FSymbolMask[Sym(s)] = FMaskGeneration;
      FLastHit = 0;
      FMatchedState = 0;
    }
  }

  // Sets the coder's total and finds the state among Count states (StateAt)
  // that the encoder's symbol names or the decoder's count falls into. Returns
  // its index with Lo the frequencies before it, or -1 for an escape with Lo
  // the frequencies of all of them.
  template <class TCoder, class TStateAt>
  int32_t Locate(TCoder& Coder, uint32_t Total, int Symbol, uint32_t Count, TStateAt StateAt, uint32_t& Lo) {
    Coder.SetTotal(Total);
    uint32_t count = 0;
    if constexpr (TCoder::kDecoder) count = Coder.Count();
    Lo = 0;
    // With frequencies 5, 3 and 2, a decoder count of 6 falls into the second state and gives
    // index 1 with Lo 5. The encoder's end symbol, -1, matches no byte and so always escapes.
    for (uint32_t i = 0; i < Count; i++) {
      uint32_t s = StateAt(i);
      bool hit;
      if constexpr (TCoder::kDecoder) hit = count < Lo + Freq(s);
      else hit = Sym(s) == static_cast<uint32_t>(Symbol);
      if (hit) return static_cast<int32_t>(i);
      Lo += Freq(s);
    }
    return -1;
  }

  // Codes in a context with a table and nothing masked yet. FreqSum exceeds the sum of the
  // frequencies by the share of the escape, which is what remains after the last state.
  template <class TCoder>
  void CodeFirstPass(TCoder& Coder, uint32_t ctx, int Symbol) {
    uint32_t n = NumStats(ctx), total = FreqSum(ctx), states = States(ctx);
    uint32_t lo = 0;
    int32_t i = Locate(Coder, total, Symbol, n, [&](uint32_t k) { return states + 6 * k; }, lo);
    if (i >= 0) {
      uint32_t s = states + 6 * i;
      uint32_t f = Freq(s);
      Coder.Take(lo, f);
      FMatchedState = s;
      FLastHit = i == 0 && 2 * f > total ? 1 : 0;
      Freq(s) = static_cast<uint8_t>(f + 4);
      SetFreqSum(ctx, total + 4);
      // One step forward per hit keeps frequent symbols near the front, where Locate finds them
      // sooner. FMatchedState has to follow the swap, as Rescale and UpdateModel work from it.
      if (i > 0 && Freq(s) > Freq(s - 6)) {
        SwapStates(s, s - 6);
        FMatchedState = s - 6;
      }
      if (Freq(FMatchedState) > kMaxFreq) Rescale(ctx);
      return;
    }
    if (lo >= total) throw Exception(TCoder::kDecoder ? kDecompressionError : kCompressionError);
    Coder.Take(lo, total - lo);
    FLastHit = 0;
    FMaskedCount = n;
    for (uint32_t k = 0; k < n; k++) FSymbolMask[Sym(states + 6 * k)] = FMaskGeneration;
    FMatchedState = 0;
  }

  // Codes in a shorter context after an escape, leaving out symbols already ruled out by the
  // longer ones. The escape frequency comes from a shared cell, not from FreqSum.
  template <class TCoder>
  void CodeMasked(TCoder& Coder, uint32_t ctx, int Symbol) {
    const char* error = TCoder::kDecoder ? kDecompressionError : kCompressionError;
    uint32_t n = NumStats(ctx);
    if (n <= FMaskedCount) throw Exception(error);
    uint32_t d = n - FMaskedCount;
    TEscapeCell* cell;
    uint32_t escape;
    // A context with all 256 symbols can be left only by the end symbol, so the escape gets the
    // smallest frequency.
    if (n == 256) {
      cell = &FDummyCell;
      escape = 1;
    } else {
      // The column groups contexts by three signs: fewer symbols open here than the next shorter
      // context adds, an average frequency under 11, and more symbols masked than open.
      int b0 = static_cast<int>(d) < static_cast<int>(NumStats(Suffix(ctx))) - static_cast<int>(n);
      int b1 = FreqSum(ctx) < 11 * n;
      int b2 = FMaskedCount > d;
      cell = &FEscapeCells[FEscapeRowTable[d - 1]][b0 + 2 * b1 + 4 * b2];
      uint32_t e = cell->Sum >> cell->Shift;
      // The estimate is taken out at each use and the total put back only on an escape, so hits
      // lower it and escapes raise it. Sum 80 at Shift 3 gives 10 and leaves 70; an escape with
      // total 24 makes it 94, an estimate of 11.
      cell->Sum = static_cast<uint16_t>(cell->Sum - e);
      escape = e & 0x3FF;
      if (escape == 0) escape = 1;
    }
    uint32_t unmasked[256];
    uint32_t k = 0, sum = 0, s = States(ctx);
    // Without branches: which symbols are masked follows no pattern.
    for (uint32_t i = 0; i < n; i++, s += 6) {
      uint32_t open = FSymbolMask[Sym(s)] != FMaskGeneration ? 1u : 0u;
      // Written unconditionally and kept only if k advances; k never exceeds i, so the index stays
      // below 256.
      unmasked[k] = s;
      k += open;
      sum += Freq(s) & (0u - open);
    }
    if (k != d) throw Exception(error);
    uint32_t total = sum + escape;
    uint32_t lo = 0;
    int32_t i = Locate(Coder, total, Symbol, k, [&](uint32_t j) { return unmasked[j]; }, lo);
    if (i >= 0) {
      s = unmasked[i];
      uint32_t f = Freq(s);
      Coder.Take(lo, f);
      // Doubling Sum while raising Shift keeps the estimate and halves its rate of change. From
      // Shift 3 and Count 3, the third hit gives Shift 4 and Count 24.
      if (cell->Shift < 7 && --cell->Count == 0) {
        cell->Sum = static_cast<uint16_t>(cell->Sum * 2);
        cell->Count = static_cast<uint8_t>(3 << cell->Shift);
        cell->Shift++;
      }
      FMatchedState = s;
      Freq(s) = static_cast<uint8_t>(f + 4);
      SetFreqSum(ctx, FreqSum(ctx) + 4);
      if (Freq(s) > kMaxFreq) Rescale(ctx);
      // Lifts all masks at once without touching the table.
      FMaskGeneration++;
      return;
    }
    Coder.Take(sum, escape);
    for (uint32_t j = 0; j < k; j++) FSymbolMask[Sym(unmasked[j])] = FMaskGeneration;
    cell->Sum = static_cast<uint16_t>(cell->Sum + total);
    FMaskedCount = n;
    FMatchedState = 0;
  }

  // Halves the frequencies of a context whose found state grew too large;
  // states that fall to 0 are dropped.
  void Rescale(uint32_t ctx) {
    uint32_t n = NumStats(ctx), states = States(ctx), s = FMatchedState;
    // The found state goes to the front. It stands above 124 and the others at 124 or less, so it
    // is still first after the halving.
    if (s != states) {
      uint8_t t[6];
      std::memcpy(t, At(s), 6);
      std::memmove(At(states + 6), At(states), s - states);
      std::memcpy(At(states), t, 6);
    }
    Freq(states) = static_cast<uint8_t>(Freq(states) + 4);
    SetFreqSum(ctx, FreqSum(ctx) + 4);
    int escFreq = static_cast<int>(FreqSum(ctx)) - Freq(states);
    // Below the maximum order the halving rounds up, so a frequency of 1 stays 1 and no state is
    // dropped; at the maximum order it becomes 0.
    uint32_t adder = FOrderDrop != 0 ? 1 : 0;
    Freq(states) = static_cast<uint8_t>((Freq(states) + adder) >> 1);
    uint32_t sum = Freq(states);
    for (uint32_t i = 1; i < n; i++) {
      uint32_t p = states + 6 * i;
      escFreq -= Freq(p);
      Freq(p) = static_cast<uint8_t>((Freq(p) + adder) >> 1);
      sum += Freq(p);
      if (Freq(p) > Freq(p - 6)) {
        uint8_t t[6];
        std::memcpy(t, At(p), 6);
        uint32_t q = p;
        do {
          std::memcpy(At(q), At(q - 6), 6);
          q -= 6;
        } while (q != states && t[1] > Freq(q - 6));
        std::memcpy(At(q), t, 6);
      }
    }
    if (Freq(states + 6 * (n - 1)) == 0) {
      uint32_t zeros = 0;
      while (Freq(states + 6 * (n - 1 - zeros)) == 0) zeros++;
      // The escape gains 1 for each dropped state, as those symbols must now be reached through
      // it.
      escFreq += static_cast<int>(zeros);
      uint32_t left = n - zeros;
      SetNumStats(ctx, left);
      if (left == 1) {
        // Saved first, since freeing the table overwrites its start. The loop scales the frequency
        // down along with the escape share: 65 and 5 become 33 and 2, then 17 and 1. Rounding up
        // keeps the frequency above 0.
        uint8_t t[6];
        std::memcpy(t, At(states), 6);
        do {
          t[1] = static_cast<uint8_t>(t[1] - (t[1] >> 1));
          escFreq >>= 1;
        } while (escFreq > 1);
        InsertNode(states, ClassOf((n + 1) >> 1));
        std::memcpy(At(SingleState(ctx)), t, 6);
        FMatchedState = SingleState(ctx);
        return;
      }
      uint32_t u0 = (n + 1) >> 1, u1 = (left + 1) >> 1;
      if (u0 != u1) SetStates(ctx, ShrinkUnits(states, u0, u1));
    }
    SetFreqSum(ctx, sum + escFreq - (escFreq >> 1));
    FMatchedState = States(ctx);
  }

  // Builds the contexts that follow the found symbol, through the pending
  // node U that the found state leads to. Skip 0 includes the found state's
  // own successor, 1 starts at the coding context, 2 one order below it.
  bool CreateSuccessors(int Skip, uint32_t P) {
    uint32_t U = Succ(FMatchedState);
    uint32_t symbol = Sym(FMatchedState);
    if (!U || NumStats(U) != 0) return false;
    uint32_t c = FCodingContext;
    uint32_t list[64];
    uint32_t count = 0;
    uint32_t st = 0;
    if (Skip == 0) {
      list[count++] = FMatchedState;
      if (!Suffix(c)) goto newState;
    } else if (Skip == 2) {
      c = Suffix(c);
    }
    // UpdateModel has already found the symbol in the next shorter context, which saves searching
    // it again.
    if (P) {
      st = P;
      c = Suffix(c);
      goto test;
    }
    for (;;) {
      c = Suffix(c);
      if (!c) return false;
      st = FindState(c, symbol);
      if (!st) return false;
    test:
      // A state that leads elsewhere already has its own following context, which becomes the
      // suffix of the new chain. States still pointing to U are collected to receive new contexts.
      if (Succ(st) != U) {
        c = Succ(st);
        if (!c || NumStats(c) == 0) return false;
        break;
      }
      if (count >= 64) return false;
      list[count++] = st;
      if (!Suffix(c)) break;
    }
  newState:
    uint32_t upSymbol = Sym(SingleState(U));
    uint32_t upFreq;
    if (NumStats(c) == 1) {
      upFreq = Freq(SingleState(c));
    } else {
      uint32_t p = FindState(c, upSymbol);
      if (!p) return false;
      // Estimates the inherited symbol's frequency from its share in c. Frequency 9 with FreqSum
      // 40 and 10 states gives cf 8 and s0 22, hence 2; frequency 21 with FreqSum 40 and 6 states
      // gives 20 and 14, hence 3.
      uint32_t cf = Freq(p) - 1u;
      uint32_t s0 = FreqSum(c) - NumStats(c) - cf;
      if (2 * cf <= s0) upFreq = 1 + (5 * cf > s0 ? 1 : 0);
      else upFreq = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
    }
    Freq(SingleState(U)) = static_cast<uint8_t>(upFreq);
    // Taken from the end of the list, the shortest context is built first and becomes the suffix
    // of the next longer one. Each starts with the single state copied from U: the symbol that
    // followed last time.
    while (count > 0) {
      uint32_t node = AllocContext();
      if (!node) return false;
      SetNumStats(node, 1);
      std::memcpy(At(SingleState(node)), At(SingleState(U)), 6);
      SetSuffix(node, c);
      SetSucc(list[--count], node);
      c = node;
    }
    // At maximum order U itself becomes the finished context, so no further node is allocated for
    // it.
    if (FOrderDrop == 0) {
      SetNumStats(U, 1);
      SetSuffix(U, c);
    }
    return true;
  }

  // Records the found symbol in the contexts that escaped and chooses the next coding context. Any
  // failure, such as lack of memory, restarts the model; since both directions hold the same
  // model, they restart at the same symbol.
  void UpdateModel() {
    uint32_t fs = FMatchedState;
    uint32_t symbol = Sym(fs), f = Freq(fs), S0 = Succ(fs);
    uint32_t coding = FCodingContext;
    uint32_t P = 0;
    // A symbol still rare here is also strengthened in the next shorter context. P keeps its state
    // there for CreateSuccessors.
    if (f < kMaxFreq / 4 && Suffix(coding)) {
      uint32_t pc = Suffix(coding);
      if (NumStats(pc) != 1) {
        uint32_t p = States(pc);
        if (Sym(p) != symbol) {
          p = FindState(pc, symbol);
          if (!p) goto restart;
          if (Freq(p) >= Freq(p - 6)) {
            SwapStates(p, p - 6);
            p -= 6;
          }
        }
        if (Freq(p) < 108) {
          Freq(p) = static_cast<uint8_t>(Freq(p) + 2);
          SetFreqSum(pc, FreqSum(pc) + 2);
        }
        P = p;
      } else {
        P = SingleState(pc);
        if (Freq(P) < 32) Freq(P)++;
      }
    }
    if (FOrderDrop == 0) {
      if (!CreateSuccessors(2, 0)) goto restart;
      FCodingContext = FLongestContext = S0;
      return;
    }
    {
      FOrderDrop--;
      uint32_t N;
      int flag;
      // N is the node for the position after this symbol. Just reaching the maximum order reuses
      // the found state's successor; otherwise a zeroed context is taken, whose count of 0 marks
      // it as pending.
      if (FOrderDrop == 0) {
        N = S0;
        flag = 1;
      } else {
        N = AllocContext();
        if (!N) goto restart;
        std::memset(At(N), 0, kUnit);
        flag = 0;
      }
      // The pending node now learns which symbol followed it and where that leads;
      // CreateSuccessors later copies this state.
      if (FPendingNode && NumStats(FPendingNode) == 0) {
        Sym(SingleState(FPendingNode)) = static_cast<uint8_t>(symbol);
        SetSucc(SingleState(FPendingNode), N);
      }
      uint32_t ns = NumStats(coding);
      uint32_t s0 = FreqSum(coding) - ns - (f - 1);
      for (uint32_t c = FLongestContext; c != coding; c = Suffix(c)) {
        if (!c) goto restart;
        uint32_t ns1 = NumStats(c);
        if (ns1 != 1) {
          // Two states fit in one unit, so an even count means the table is full: a fifth state
          // needs a third unit.
          if ((ns1 & 1) == 0) {
            uint32_t p = ExpandUnits(States(c), ns1 >> 1);
            if (!p) goto restart;
            SetStates(c, p);
          }
          uint32_t sf = FreqSum(c);
          SetFreqSum(c, sf + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sf <= 8 * ns1)));
        } else {
          uint32_t p = AllocUnits(1);
          if (!p) goto restart;
          // The state is copied out before SetStates and SetFreqSum, which overwrite the place
          // where it was kept.
          std::memcpy(At(p), At(SingleState(c)), 6);
          SetStates(c, p);
          Freq(p) = static_cast<uint8_t>(Freq(p) < kMaxFreq / 4 - 1 ? 2 * Freq(p) : kMaxFreq - 4);
          SetFreqSum(c, Freq(p) + FStartEscape + (ns > 3));
        }
        // The new state's start frequency, 1 to 7, follows the symbol's weight in the coding
        // context. For f 5, FreqSum 10 and s0 20, cf is 160 and sf 30; 160 is below 180 and at
        // least 120, so the frequency is 3.
        uint32_t cf = 2 * f * (FreqSum(c) + 6);
        uint32_t sf = s0 + FreqSum(c);
        if (cf < 6 * sf) {
          cf = 1 + (cf > sf) + (cf >= 4 * sf);
          SetFreqSum(c, FreqSum(c) + 3);
        } else {
          cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
          SetFreqSum(c, FreqSum(c) + cf);
        }
        SetState(States(c) + 6 * ns1, symbol, cf, N);
        SetNumStats(c, ns1 + 1);
      }
      // Without a successor to move to, the coding context stays as it is and the decrease of
      // FOrderDrop is undone.
      if (!S0) {
        SetSucc(fs, N);
        FOrderDrop++;
      } else if (NumStats(S0) > 0 || CreateSuccessors(flag, P)) {
        FCodingContext = Succ(fs);
      } else {
        goto restart;
      }
      FLongestContext = FCodingContext;
      FPendingNode = N;
      return;
    }
  restart:
    RestartModel();
    FMaskGeneration = 0;
  }

  uint8_t* FMem = nullptr;
  size_t FMemSize = 0;
  uint32_t FMaxOrder = 2;

  uint8_t FClassUnits[kClasses];
  uint8_t FUnitsToClass[128];
  uint32_t FFreeList[kClasses] = {};
  uint32_t FLowMark = 0;
  uint32_t FHighMark = 0;
  bool FReserveUsed = false;

  uint32_t FCodingContext = 0;
  uint32_t FLongestContext = 0;
  // Node for the current position, with count 0 until a later visit completes it; 0 when there is
  // none.
  uint32_t FPendingNode = 0;
  // 0 after an escape, which keeps the loop in Step going.
  uint32_t FMatchedState = 0;
  // How many orders the coding context lies below the maximum.
  int32_t FOrderDrop = 0;
  uint32_t FMaskedCount = 0;
  uint8_t FStartEscape = 0;
  uint8_t FMaskGeneration = 1;
  uint32_t FLastHit = 0;
  uint8_t FSymbolMask[256] = {};

  uint8_t FBinaryColumnTable[256] = {};
  uint8_t FEscapeRowTable[256] = {};
  uint16_t FBinaryProbability[128][16] = {};
  TEscapeCell FEscapeCells[43][8] = {};
  TEscapeCell FDummyCell = {};
};

std::mutex& PPMLock() {
  static std::mutex lock;
  return lock;
}

// Shared by all calls, so it may be used only while PPMLock is held.
TPPMModel& PPMModel() {
  static TPPMModel model;
  return model;
}

// Frees the model memory when a call ends, however it ends.
struct TModelRelease {
  ~TModelRelease() { PPMModel().Release(); }
};

}  // namespace

// On success OutBuf is a malloc block that the caller must free; on an exception it stays null. An
// empty input is accepted and yields the header and the coded end symbol. Mode is clamped to 1 to
// 9.
void PPMCompressBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t Mode, int32_t& OutSize) {
  OutBuf = nullptr;
  OutSize = 0;
  // Room for input that grows: 1000 bytes get 1000 + 50 + 50 = 1100. Running past it makes the
  // encoder throw. The sum is 64-bit so that it can be checked against the int32_t limit.
  int64_t capacity = int64_t{InSize} + InSize / 20 + 50;
  if (InSize < 0 || (InSize > 0 && !InBuf) || capacity > INT32_MAX) throw Exception(kCompressionError);
  uint8_t* out = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(capacity), 1));
  if (!out) throw plat::os::EOutOfMemory("Out of memory");
  const TModeRow& row = kModeTable[std::clamp(Mode, 1, 9) - 1];
  // Mode 5, with 22 MB and order 7, gives 6 | 21 << 4 | 6 << 12 = 0x6156.
  Wr32(out, (row.MaxOrder - 1) | ((row.MemoryMB - 1) << 4) | (kVariant << 12));
  size_t produced = 0;
  try {
    std::lock_guard<std::mutex> guard(PPMLock());
    // Declared after the guard and so destroyed before it: the memory is released while the lock
    // is still held.
    TModelRelease release;
    PPMModel().Start(row.MemoryMB, row.MaxOrder);
    TRangeEncoder coder(out, 4, static_cast<size_t>(capacity));
    PPMModel().Compress(static_cast<const uint8_t*>(InBuf), InSize, coder);
    coder.Flush();
    produced = coder.Position();
  } catch (...) {
    std::free(out);
    throw;
  }
  // If shrinking fails, the original block is still valid and is returned as it is.
  if (void* shrunk = std::realloc(out, produced)) out = static_cast<uint8_t*>(shrunk);
  OutBuf = out;
  OutSize = static_cast<int32_t>(produced);
}

// OutSize goes in as the largest size the caller expects and comes out as the size decoded, which
// may be smaller. More data than expected, or none at all, throws. The caller frees OutBuf.
void PPMDecompressBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize) {
  OutBuf = nullptr;
  if (OutSize <= 0) throw Exception("PPM DecpmpressBuf: OutSize must be set");
  int32_t expected = OutSize;
  OutSize = 0;
  if (!InBuf || InSize < 4) throw Exception(kDecompressionError);
  const uint8_t* in = static_cast<const uint8_t*>(InBuf);
  uint32_t header = Rd32(in);
  uint32_t maxOrder = (header & 0xF) + 1;
  uint32_t memoryMB = ((header >> 4) & 0xFF) + 1;
  // Order 1 is never written and its model has no room for the successor
  // chains, so such a header is as bad as a wrong variant.
  if (((header >> 12) & 0xF) != kVariant || maxOrder < 2) throw Exception(kDecompressionError);
  uint8_t* out = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(expected), 1));
  if (!out) throw plat::os::EOutOfMemory("Out of memory");
  int32_t decoded = 0;
  try {
    std::lock_guard<std::mutex> guard(PPMLock());
    TModelRelease release;
    PPMModel().Start(memoryMB, maxOrder);
    TRangeDecoder coder(in + 4, static_cast<size_t>(InSize) - 4);
    decoded = PPMModel().Decompress(coder, out, expected);
    if (decoded <= 0) throw Exception(kDecompressionError);
  } catch (...) {
    std::free(out);
    throw;
  }
  OutBuf = out;
  OutSize = decoded;
}

}  // namespace vlm
