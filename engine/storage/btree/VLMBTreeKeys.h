#pragma once
// Key descriptions of the B-trees: how a key is laid out, built and
// compared. Record indexes use TVLMRecordKeyRef: one part per index column,
// each a marker byte (0 value present, 1 NULL) and the column's value image.
// Index pages hold the short key, in which long values are cut to the
// column's MaxIndexedSize bytes (plus two zero bytes); the full key exists
// only in memory and is read from the records when two cut values cannot
// decide. The page lists use TVLMPageKeyRef, a plain Int32 page number.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMSQLTypes.h"

namespace vlm {

class TVLMBaseFieldManager;
class TVLMBaseRecordManager;
class TVLMIndexDef;
class TVLMFieldDef;
class TVLMFieldDefs;

// What a record key needs of its table, read at each use: the columns it
// is laid out on, and the record store that holds the full values of cut
// keys. The table object implements it.
class IVLMRecordKeyTable {
public:
  virtual TVLMBaseFieldManager* GetFieldManager() = 0;
  virtual TVLMBaseRecordManager* GetRecordManager() = 0;

protected:
  ~IVLMRecordKeyTable() = default;
};

struct TVLMKeyPart {
  int32_t OffsetInShortKeyBuffer = 0;
  int32_t OffsetInFullKeyBuffer = 0;
  int32_t OffsetInRecordBuffer = 0;
  int32_t FieldNo = 0;
  int32_t ShortSize = 0;
  int32_t FullSize = 0;
  int32_t AddedSize = 0;
  TVLMBaseFieldType DataType = bftUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TVLMBTreeKeyRef {
public:
  TVLMBTreeKeyRef() = default;
  virtual ~TVLMBTreeKeyRef() = default;
  TVLMBTreeKeyRef(const TVLMBTreeKeyRef&) = delete;
  TVLMBTreeKeyRef& operator=(const TVLMBTreeKeyRef&) = delete;

  int32_t ShortKeySize() const { return FShortKeySize; }
  int32_t FullKeySize() const { return FFullKeySize; }
  uint16_t ReferenceSize() const { return FReferenceSize; }
  void SetReferenceSize(uint16_t Value) { FReferenceSize = Value; }
  bool KeyIsReference() const { return FKeyIsReference; }
  int32_t CompareFieldCount() const { return FCompareFieldCount; }
  void SetCompareFieldCount(int32_t Value) { FCompareFieldCount = Value; }
  int32_t PartCount() const { return static_cast<int32_t>(Parts.size()); }

  virtual void SetPartCount(int32_t Value);
  // Whether short keys hold cut values, which only the full values order.
  virtual bool HasCutParts() const { return false; }
  // -1, 0, 1. KeyBuffer1 is the key searched for, KeyBuffer2 a stored one;
  // the references are the records the keys belong to (nullptr: unknown).
  virtual int32_t CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2, bool MayUseFullKeys,
                                   int32_t SessionID, const uint8_t* Reference1, const uint8_t* Reference2) = 0;
  virtual int32_t CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) = 0;
  // Node searches: the search key against a separator (a short key without
  // record). Decided is false when only the full value behind a cut
  // separator could tell; the caller then asks the child's first entry.
  virtual int32_t CompareWithSeparator(const uint8_t* KeyBuffer, const uint8_t* Separator, int32_t SessionID,
                                       const uint8_t* Reference, bool& Decided) {
    Decided = true;
    return CompareShortKeys(KeyBuffer, Separator, false, SessionID, Reference, nullptr);
  }

  // Whether the keys are of a kind whose order IntegerKeyImage gives (see
  // VLMBTreeSortKeys.h), and whether that order runs descending: searches
  // then weigh each key as one number instead of through this description.
  // Asked at each search, as the compared parts may change between them.
  struct TImageOrder {
    bool Active = false;
    bool Descending = false;
  };
  virtual TImageOrder ImageOrder() const { return {}; }

  // Zero-filled buffers from the engine memory manager.
  uint8_t* AllocShortKeyBuffer() const;
  uint8_t* AllocFullKeyBuffer() const;
  static void FreeAndNilKeyBuffer(uint8_t*& KeyBuffer);
  // -1, 0, 1. Record ids (Size 6) compare by page number (signed), then item
  // number (unsigned); any other size as unsigned bytes from the first on.
  static int32_t CompareReferences(const void* Reference1, const void* Reference2, int32_t Size);

  std::vector<TVLMKeyPart> Parts;

protected:
  int32_t FShortKeySize = 0;
  int32_t FFullKeySize = 0;
  uint16_t FReferenceSize = 0;
  bool FKeyIsReference = false;
  int32_t FCompareFieldCount = 0;
};

// A key buffer of the engine memory manager, freed when it goes out of scope.
class TVLMKeyBuffer {
public:
  TVLMKeyBuffer() = default;
  explicit TVLMKeyBuffer(uint8_t* Buffer) : FBuffer(Buffer) {}
  ~TVLMKeyBuffer() { TVLMBTreeKeyRef::FreeAndNilKeyBuffer(FBuffer); }
  TVLMKeyBuffer(const TVLMKeyBuffer&) = delete;
  TVLMKeyBuffer& operator=(const TVLMKeyBuffer&) = delete;
  uint8_t* get() const { return FBuffer; }
  void Reset(uint8_t* Buffer) {
    TVLMBTreeKeyRef::FreeAndNilKeyBuffer(FBuffer);
    FBuffer = Buffer;
  }

private:
  uint8_t* FBuffer = nullptr;
};

// A zeroed key buffer of Size bytes for the length of one change or
// comparison: on the stack for the keys of nearly every index, from the
// memory manager only for longer ones.
class TVLMScopedKey {
public:
  explicit TVLMScopedKey(int32_t Size) {
    const auto size = static_cast<size_t>(std::max(Size, 1));
    if (size <= sizeof(FInline)) {
      std::memset(FInline, 0, size);
      FData = FInline;
    } else {
      FHeap.Reset(GlobalMemoryManager().AllocMemAs<uint8_t>(static_cast<int64_t>(size)));
      FData = FHeap.get();
    }
  }
  TVLMScopedKey(const TVLMScopedKey&) = delete;
  TVLMScopedKey& operator=(const TVLMScopedKey&) = delete;
  uint8_t* get() const { return FData; }

private:
  uint8_t FInline[256];
  TVLMKeyBuffer FHeap;
  uint8_t* FData = nullptr;
};

class TVLMRecordKeyRef : public TVLMBTreeKeyRef {
public:
  TVLMRecordKeyRef();

  // Lays the key out after the index's columns on the table's fields.
  // Raises 20044 / 20045 without field manager / field definitions, 20043
  // for a column that is no field and 20295 for a BLOB column.
  void Assign(const TVLMIndexDef& IndexDef, IVLMRecordKeyTable* Table);
  // The sizes of a column's part: the short part cuts long texts to
  // MaxIndexedSize bytes (and adds two zero bytes).
  static void GetPartSizes(const TVLMFieldDef& Field, int32_t MaxIndexedSize, int32_t& ShortSize,
                           int32_t& FullSize, int32_t& AddedSize);
  // The short key size of an index over these fields; columns that are no
  // field, or BLOBs, count nothing (Assign refuses them).
  static int32_t GetShortKeySize(const TVLMIndexDef& IndexDef, const TVLMFieldDefs& FieldDefs);
  void SetPartCount(int32_t Value) override;
  bool HasCutParts() const override;
  TImageOrder ImageOrder() const override;

  void MakeShortKeyFromRecordBuffer(const uint8_t* RecordBuffer, uint8_t* KeyBuffer);
  void MakeFullKeyFromRecordBuffer(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) const;
  // Reads the record through the table's record store; 20170 when it cannot.
  void MakeFullKeyFromRecordID(const uint8_t* RecordID, uint8_t* KeyBuffer, int32_t SessionID);
  // With PartialCompare, string parts compare only as many characters as
  // the record's value has; without, whole values.
  void SetPartialCompare(const uint8_t* RecordBuffer, bool PartialCompare);

  int32_t CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2, bool MayUseFullKeys,
                           int32_t SessionID, const uint8_t* Reference1, const uint8_t* Reference2) override;
  int32_t CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) override;
  int32_t CompareWithSeparator(const uint8_t* KeyBuffer, const uint8_t* Separator, int32_t SessionID,
                               const uint8_t* Reference, bool& Decided) override;

  const std::vector<int32_t>& CompareLengths() const { return FCompareLengths; }
  IVLMRecordKeyTable* Table() const { return LTable; }

private:
  // Out of line, so that the callers' paths for integer keys stay short.
  [[gnu::noinline]] int32_t ComparePart(const TVLMKeyPart& Part, const uint8_t* Value1, bool Null1,
                                        const uint8_t* Value2, bool Null2, int32_t CompareLength) const;
  // Part PartNo of two short keys: the values after the markers, their NULL
  // flags, the compare length, and whether the short values decide.
  struct TShortPart {
    const TVLMKeyPart& Part;
    const uint8_t* Value1;
    const uint8_t* Value2;
    bool Null1, Null2;
    int32_t Length;
    bool Decisive;
  };
  TShortPart ShortPart(int32_t PartNo, const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) const;
  // Part PartNo of two short keys compared, for a part the short key holds
  // whole (nothing cut): what ShortPart and ComparePart give it, sooner.
  int32_t CompareWholePart(int32_t PartNo, const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) const;
  // CompareShortKeys and CompareWithSeparator from part From on, after
  // equal leading parts.
  [[gnu::noinline]] int32_t CompareShortKeysFrom(int32_t From, const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2,
                                                 bool MayUseFullKeys, int32_t SessionID, const uint8_t* Reference1,
                                                 const uint8_t* Reference2);
  [[gnu::noinline]] int32_t CompareWithSeparatorFrom(int32_t From, const uint8_t* KeyBuffer, const uint8_t* Separator,
                                                     int32_t SessionID, const uint8_t* Reference, bool& Decided);
  // Whether two cut values of a part compare as their full values would:
  // both end inside the indexed length, or a partial comparison stops there.
  static bool IsCutPartDecisive(const TVLMKeyPart& Part, const uint8_t* Value1, const uint8_t* Value2,
                                int32_t CompareLength);
  // Whether a cut value ends inside the indexed length (it is the whole value).
  static bool IsValueComplete(const TVLMKeyPart& Part, const uint8_t* Value);
  // Full keys of both sides, read from the records, compared.
  int32_t CompareByRecords(int32_t SessionID, const uint8_t* Reference1, const uint8_t* Reference2);

  const uint8_t* LRecordBuffer = nullptr;
  IVLMRecordKeyTable* LTable = nullptr;
  std::vector<int32_t> FCompareLengths;
};

class TVLMPageKeyRef : public TVLMBTreeKeyRef {
public:
  TVLMPageKeyRef();

  int32_t CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2, bool MayUseFullKeys,
                           int32_t SessionID, const uint8_t* Reference1, const uint8_t* Reference2) override;
  int32_t CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) override;
};

}  // namespace vlm
