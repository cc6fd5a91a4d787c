#pragma once
// The vocabulary every engine layer shares: enumerations, the small records
// passed between layers, and two containers (integer array, bit map).
//
// Enumerations are one byte each and some of their ordinals are stored in
// database files and table metadata: never reorder them.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/VLMSQLTypes.h"
#include "platform/os/Stream.h"

namespace vlm {

enum TVLMGetRecordMode : uint8_t { grmCurrent, grmNext, grmPrior };

enum TVLMGetRecordResult : uint8_t { grrOK, grrBOF, grrEOF, grrError };

enum TVLMBLOBOpenMode : uint8_t { bomWrite, bomRead, bomReadWrite };

// Internal files of the system directory.
enum TVLMDBFileType : uint8_t { dbftUnknown, dbftTablesList, dbftActiveSessionsList };

enum TVLMLockType : uint8_t { ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX };

enum TVLMShareMode : uint8_t { smExclusive, smShareDenyNone, smShareDenyWrite };

enum TVLMAccessMode : uint8_t { amReadOnly, amReadWrite };

enum TVLMBatchMoveType : uint8_t {
  bmtAppend,
  bmtAppendUpdate,
  bmtCopy,
  bmtDelete,
  bmtUpdate,
  bmtSynchronize,
};

enum TVLMConstraintType : uint8_t { ctPK, ctFK, ctUnique, ctNotNull, ctCheck };

// Result of comparing two values; lower and greater describe the left
// operand against the right one.
enum TVLMCompareResult : uint8_t {
  cmprEqual,      // 0
  cmprLower,      // 1
  cmprGreater,    // 2
  cmprLeftNull,   // 3
  cmprRightNull,  // 4
  cmprBothNull,   // 5
};

// The comparison an index scan condition applies to its key.
enum TVLMSearchCondition : uint8_t {
  scNone,
  scEqual,
  scLower,
  scGreater,
  scLowerEqual,
  scGreaterEqual,
};

// The field EXTRACT takes out of a date-time.
enum TVLMDateTimeExtractField : uint8_t {
  dtefYear,
  dtefMonth,
  dtefDay,
  dtefHour,
  dtefMinute,
  dtefSecond,
};

// Operators and functions of expression nodes.
enum TVLMDataOperator : uint8_t {
  doUNDEFINED,     // 0
  doEQ,            // 1
  doNE,            // 2
  doGT,            // 3
  doLT,            // 4
  doGE,            // 5
  doLE,            // 6
  doNOT,           // 7
  doAND,           // 8
  doOR,            // 9
  doIN,            // 10
  doNOTIN,         // 11
  doEXISTS,        // 12
  doBETWEEN,       // 13
  doNOTBETWEEN,    // 14
  doLIKE,          // 15
  doNOTLIKE,       // 16
  doISNULL,        // 17
  doISNOTNULL,     // 18
  doTRUE,          // 19
  doFALSE,         // 20
  doADD,           // 21
  doSUB,           // 22
  doMUL,           // 23
  doDIV,           // 24
  doCONCAT,        // 25
  doUPPER,         // 26
  doLOWER,         // 27
  doTRIM,          // 28
  doLTRIM,         // 29
  doRTRIM,         // 30
  doLENGTH,        // 31
  doPOS,           // 32
  doSUBSTRING,     // 33
  doSUM,           // 34
  doAVG,           // 35
  doMIN,           // 36
  doMAX,           // 37
  doCOUNT,         // 38
  doCOUNTALL,      // 39
  doSYSDATE,       // 40
  doCURRENT_DATE,  // 41
  doCURRENT_TIME,  // 42
  doTODATE,        // 43
  doTOSTRING,      // 44
  doEXTRACT,       // 45
  doCAST,          // 46
  doLASTAUTOINC,   // 47
  doMIMETOBIN,     // 48
  doROWNUM,        // 49
  doABS,           // 50
  doACOS,          // 51
  doASIN,          // 52
  doATAN,          // 53
  doCEIL,          // 54
  doCOS,           // 55
  doEXP,           // 56
  doFLOOR,         // 57
  doLOG,           // 58
  doPOWER,         // 59
  doRAND,          // 60
  doROUND,         // 61
  doSIGN,          // 62
  doSIN,           // 63
  doSQR,           // 64
  doSQRT,          // 65
};
inline constexpr int kDataOperatorCount = static_cast<int>(doSQRT) + 1;

// One ORDER BY item.
struct TVLMSortSpecification {
  std::string TableName;
  std::string ColumnName;
  bool Descending = false;
};

// Address of a record or BLOB inside its store. Six bytes without padding:
// it is kept as is in record buffers, bookmarks and lock files.
#pragma pack(push, 1)
struct TVLMPageItemID {
  int32_t PageNo;
  uint16_t PageItemNo;
};
#pragma pack(pop)
static_assert(sizeof(TVLMPageItemID) == 6);

// Request and answer of one navigation step of a record store.
struct TVLMNavigationInfo {
  TVLMGetRecordMode GetRecordMode = grmCurrent;
  int32_t IndexID = -1;  // -1: physical order
  TVLMPageItemID RecordID{};
  uint8_t* RecordBuffer = nullptr;  // supplied by the caller
  bool FirstPosition = false;
  bool LastPosition = false;
  TVLMGetRecordResult GetRecordResult = grrOK;
};

// A growable array of Int32. Items holds AllocItemCount entries of which the
// first ItemCount are in use; capacity grows and shrinks in steps that double
// up to MaxAllocBy, so that long runs of Append and Delete rarely reallocate.
class TVLMIntegerArray {
public:
  TVLMIntegerArray(int32_t Size, int32_t DefaultAllocBy, int32_t MaximumAllocBy);

  std::vector<int32_t> Items;
  int32_t ItemCount = 0;
  int32_t AllocBy;
  int32_t deAllocBy;
  int32_t MaxAllocBy;
  int32_t AllocItemCount = 0;

  void SetSize(int32_t NewSize);
  void Append(int32_t Value);
  void Delete(int32_t ItemNo);
  bool IsValueExists(int32_t Value) const;
  // First index of Value, -1 when absent.
  int32_t IndexOf(int32_t Value) const;
  void Assign(const TVLMIntegerArray& Source);
  // Inserts Value at ItemNo; an ItemNo at or beyond ItemCount appends.
  void Insert(int32_t ItemNo, int32_t Value);
  // Neighbours swap. A move towards the front puts the item at NewItemNo; a
  // move towards the end by more than one puts it just before the item that
  // stood at NewItemNo.
  void MoveTo(int32_t ItemNo, int32_t NewItemNo);
  // Copies Count items from ItemNo on into Dest.
  void CopyTo(int32_t* Dest, int32_t ItemNo, int32_t Count) const;

private:
  void CheckItemNo(int32_t ItemNo, int32_t Limit) const;
};

// A map of bits with rank and select. Bit n lies in byte n div 8 under the
// mask 1 shl (n mod 8); the bytes are an engine-memory block.
//
// Stream form (little-endian): bit count (Int32), set-bit count (Int32),
// then ceil(bit count / 8) bytes of bits when the bit count is positive.
class TVLMBitsArray {
public:
  TVLMBitsArray() = default;
  ~TVLMBitsArray();
  TVLMBitsArray(const TVLMBitsArray&) = delete;
  TVLMBitsArray& operator=(const TVLMBitsArray&) = delete;

  int32_t Size() const { return FBitCount; }
  // Resizes; new bits are clear.
  void SetSize(int32_t Value);
  int32_t NonZeroBitCount() const { return FNonZeroBitCount; }

  bool GetBit(int32_t BitNo) const;
  void SetBit(int32_t BitNo, bool Value);
  void SetAllBits();
  // Select: the number of the BitPosition-th set bit, counting from 0.
  int32_t GetBitNoByBitPosition(int32_t BitPosition) const;
  // Rank: the number of set bits among bits 0 to BitNo, minus one.
  int32_t GetBitPositionByBitNo(int32_t BitNo) const;
  // The first bit whose value equals Value.
  bool FindBit(bool Value, int32_t& BitNo) const;
  // The next set bit after (GoForward) or before CurBitNo; with Restart the
  // search starts at bit 0 or at the last bit itself.
  bool Find(bool Restart, bool GoForward, int32_t CurBitNo, int32_t& FoundBitNo) const;

  // Reads the stream form. A set-bit count that does not match the bits, or
  // a bit count the stream cannot hold, is refused and the map kept as it was.
  void LoadFromStream(plat::os::TStream& Stream);
  void SaveToStream(plat::os::TStream& Stream) const;

  const uint8_t* Bits() const { return FBits; }

private:
  int64_t ByteCount() const { return (int64_t{FBitCount} + 7) / 8; }
  // Set bits among bits 0 .. BitCount - 1.
  int32_t CountBits(int32_t BitCount) const;
  // First bit at or after From whose value is Value, -1 when none.
  int32_t NextBit(int32_t From, bool Value) const;
  // Last set bit at or before From, -1 when none.
  int32_t PriorSetBit(int32_t From) const;

  uint8_t* FBits = nullptr;
  int32_t FBitCount = 0;
  int32_t FNonZeroBitCount = 0;
};

}  // namespace vlm
