#pragma once
// The vocabulary every engine layer shares: enumerations, the small records
// passed between layers, and a few containers (integer array, bit map, index
// scan conditions).
//
// Enumerations are one byte each and some of their ordinals are stored in
// database files and table metadata: never reorder them.
#include <cstdint>
#include <memory>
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

enum TVLMJoinType : uint8_t { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };

enum TVLMUnionType : uint8_t { autUnion, autIntersect, autExcept };

// Kinds of FROM items.
enum TVLMTableType : uint8_t { attTable, attJoinedTable, attSubQuery };

enum TVLMQueryExprType : uint8_t { qetSelect, qetUnion, qetExcept, qetIntersect };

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

class TVLMKeyPath;  // a position in a B-tree, from the B-tree unit

// A cursor's remembered place in an index, so that it can return there
// without a new search. It owns its key path; its constructor and destructor
// are defined with TVLMKeyPath in the B-tree unit, where the path is a
// complete type.
class TVLMIndexPositionCache {
public:
  TVLMIndexPositionCache();  // a new empty key path, IndexID and TableState -1
  ~TVLMIndexPositionCache();
  TVLMIndexPositionCache(const TVLMIndexPositionCache&) = delete;
  TVLMIndexPositionCache& operator=(const TVLMIndexPositionCache&) = delete;

  std::unique_ptr<TVLMKeyPath> Position;
  int32_t IndexID = -1;  // -1: nothing remembered
  TVLMPageItemID RecordID{};
  int32_t TableState = -1;  // set and compared by the table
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

class TVLMExprNode;  // a node of an expression tree, from the SQL layer
class TVLMIndexDef;  // an index definition, from the schema definitions
class TVLMScanSearchCondition;
class TVLMScanSearchConditionArray;

// What the scan conditions need of a table's index definitions; the schema's
// index definition list implements it.
class IVLMScanIndexDefs {
public:
  // The definition of the index with that object id and its number of
  // columns; nullptr when the list has none.
  virtual TVLMIndexDef* FindScanIndexDef(int32_t IndexID, int32_t& ColumnCount) = 0;

protected:
  ~IVLMScanIndexDefs() = default;
};

// What the scan conditions need of a WHERE expression; the SQL layer's
// expression implements it. The expression offers the index conditions it
// can enforce, extends a condition over further index columns, takes the
// chosen conditions' predicates out for the duration of a scan and takes
// them back.
class IVLMScanExpression {
public:
  // Appends (AddCondition) a condition for every predicate that can use an
  // index of IndexDefs.
  virtual void CreateIndexScanConditions(IVLMScanIndexDefs* IndexDefs,
                                         TVLMScanSearchConditionArray* ScanConditions,
                                         int32_t SessionID) = 0;
  // Extends the condition by one more column of the index; true when it did.
  virtual bool ExtendMultiFieldIndexCondition(TVLMScanSearchCondition* ScanCondition,
                                              TVLMIndexDef* IndexDef) = 0;
  // Removes the predicates of the two chosen conditions, recording each one
  // and itself in the condition's parent lists.
  virtual void RemoveExtractedNodes(TVLMScanSearchConditionArray* ScanConditions,
                                    int32_t ScanConditionNo, int32_t ScanEndConditionNo) = 0;
  // Puts a removed predicate back.
  virtual void AddNode(TVLMExprNode* Node) = 0;

protected:
  ~IVLMScanExpression() = default;
};

// One condition an index scan can apply: an index condition (no Expression;
// Condition applied to the first KeyFieldCount columns of index IndexID with
// the key values in KeyRecordBuffer) or an expression still to be turned into
// index conditions.
class TVLMScanSearchCondition {
public:
  // With ExternalKeyRecordBuffer the key buffer belongs to the caller and is
  // never freed here.
  explicit TVLMScanSearchCondition(bool ExternalKeyRecordBuffer = false);
  ~TVLMScanSearchCondition();
  TVLMScanSearchCondition(const TVLMScanSearchCondition&) = delete;
  TVLMScanSearchCondition& operator=(const TVLMScanSearchCondition&) = delete;

  // Frees the key buffer unless it is external; the pointer is cleared.
  void ClearKeyRecordBuffer();
  // Copies Source; the key buffer becomes a private copy owned from then on.
  void Assign(const TVLMScanSearchCondition& Source);

  IVLMScanExpression* Expression = nullptr;  // not owned
  TVLMSearchCondition Condition = scNone;
  uint8_t* KeyRecordBuffer = nullptr;  // an engine-memory record buffer
  int32_t KeyRecordBufferSize = 0;
  int32_t KeyFieldCount = 0;
  int32_t IndexID = -1;
  bool CreatedFromExpression = false;
  // For every key column: the expression and the node it came from.
  std::vector<IVLMScanExpression*> ParentExpressions;
  std::vector<TVLMExprNode*> ParentExpressionNodes;
  bool FExternalKeyRecordBuffer;
  // String keys compare only as far as the key's own length.
  bool PartialCompare = false;
};

// The conditions of one scan, built from a cursor's conditions and its WHERE
// expressions. Around an index scan the table calls, in this order:
// CreateIndexScanConditionsFromExpressions, (its own choice of a start and an
// end condition), RemoveUnusedConditionsCreatedFromExpressions,
// ExtractChosenConditionsFromExpressions, the scan,
// ReturnExtractedConditionsToExpressions.
class TVLMScanSearchConditionArray {
public:
  std::vector<std::unique_ptr<TVLMScanSearchCondition>> Items;
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }

  // Appends an item that only carries the expression.
  void AddExpression(IVLMScanExpression* Expression);
  // Appends a copy of the condition, which must have an expression or an
  // index (10388).
  void AddCondition(const TVLMScanSearchCondition& ScanSearchCondition);
  void Delete(int32_t ItemNo);

  void CreateIndexScanConditionsFromExpressions(IVLMScanIndexDefs* IndexDefs, int32_t SessionID);
  void RemoveUnusedConditionsCreatedFromExpressions(int32_t& ScanConditionNo,
                                                    int32_t& ScanEndConditionNo);
  void ExtractChosenConditionsFromExpressions(int32_t ScanConditionNo, int32_t ScanEndConditionNo);
  void ReturnExtractedConditionsToExpressions(int32_t ScanConditionNo, int32_t ScanEndConditionNo);
};

}  // namespace vlm
