#pragma once
// TMemDataSet: a dataset whose records live in memory, for as long as it is
// open. Opening it (Open or CreateDataSet) makes an empty store from
// FieldDefs, or, when FieldDefs is empty, from the data fields the program
// added; closing it drops the records.
//
// Besides the framework's operations it keeps its records in insertion
// order or sorted by IndexFieldNames, shows only the records that pass
// OnFilterRecord while Filtered, and follows a master (MasterSource,
// MasterFields): then it shows only the records whose leading
// IndexFieldNames fields equal the master's fields, and a new record takes
// the master's values into them. Autoincrement fields count from 1.
//
// Bookmarks name records, not positions: they stay valid while other
// records come and go, and a bookmark of a deleted record is invalid.
// BLOB streams of a record being edited belong to that edit: they are
// kept by Post and dropped by Cancel, and must be freed before either.
//
// A filter text (Filter) is compiled when it is set (FilterExpression.h);
// a text that does not compile, or names a field the open dataset lacks,
// raises and leaves the filter as it was. While Filtered, a record is shown
// when it passes the text and OnFilterRecord.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/FilterExpression.h"

namespace plat::db {

class TMemDataSet : public TDataSet {
public:
  TMemDataSet();
  ~TMemDataSet() override;
  std::string_view ClassName() const override { return "TMemDataSet"; }

  // Opens the dataset with an empty store.
  void CreateDataSet() { Open(); }
  // Deletes every record (without delete events).
  void EmptyDataSet();

  // Field names separated by ";": the order of the records, and the fields
  // that match a master's. Empty: insertion order. The sort compares texts
  // as the locale does and puts nulls first.
  const std::string& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(std::string Value);

  TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
  // A source linked back to this dataset: "Circular datalinks are not allowed".
  void SetMasterSource(TDataSource* Value);
  const std::string& MasterFields() const { return FMasterLink.FieldNames(); }
  void SetMasterFields(std::string Value);
  TDataSource* GetDataSource() const override { return MasterSource(); }

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool CanModify() override { return !FReadOnly; }

  int32_t RecNo() override;
  void SetRecNo(int32_t Value) override;
  int32_t RecordCount() override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;

  void SetFilterText(std::string Value) override;
  void SetFiltered(bool Value) override;
  void SetFilterOptions(TFilterOptions Value) override;
  void SetOnFilterRecord(TFilterRecordEvent Value) override;

  TRecordBuffer GetActiveRecordBuffer() override;
  std::unique_ptr<plat::os::TStream> CreateBlobStream(const TField& Field, TBlobStreamMode Mode) override;

protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  bool GetRecordAt(int32_t RecNo, TRecordBuffer Buffer) override;
  int32_t GetRecordSize() override { return FRowSize; }
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FOpen; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = RowCount(); }
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void InternalGotoBookmark(const uint8_t* Bookmark) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) override;
  bool GetRecordFieldData(TRecordBuffer RecordBuffer, const TField& Field, void* Buffer) override;
  void SetRecordFieldData(TRecordBuffer RecordBuffer, const TField& Field, const void* Buffer) override;
  void DoOnNewRecord() override;

  // ---- the store as a whole, for datasets that save and load it. Columns
  // are the field definitions in order; values are in the fields' native
  // form (Fields.h), texts as their characters without the closing zero,
  // BLOBs as their bytes.
  size_t StoredRowCount() const { return FAll.size(); }
  // Every stored record in insertion order, whether in view or not.
  const uint8_t* StoredRow(size_t Index) const { return RowPtr(FAll[Index]); }
  bool StoredIsNull(const uint8_t* Row, int32_t Column) const {
    const auto i = static_cast<size_t>(Column);
    if (FColumns[i].Blob) return FBlobs[RowBlobId(Row, FColumns[i])].empty();
    return (Row[i >> 3] >> (i & 7)) & 1;
  }
  // The native value of a column that is neither a text nor a BLOB.
  const uint8_t* StoredValue(const uint8_t* Row, int32_t Column) const {
    return Row + FColumns[static_cast<size_t>(Column)].RowOffset;
  }
  // The characters of a text column: Windows-1252 bytes, or UTF-16 code
  // units as bytes for wide texts.
  std::string_view StoredText(const uint8_t* Row, int32_t Column) const {
    return TextOf(Row, FColumns[static_cast<size_t>(Column)]);
  }
  const std::string& StoredBlob(const uint8_t* Row, int32_t Column) const {
    return FBlobs[RowBlobId(Row, FColumns[static_cast<size_t>(Column)])];
  }
  // ---- filling an empty store in one go. AppendStoredRows makes Count
  // records whose bytes are unset; the loader then writes every byte of
  // each one, in order (StoredRowSize bytes at StoredRowToFill): the null
  // flags as the record buffer has them (a BLOB column's bit and the spare
  // bits of the last flag byte set), and at StoredOffset each column's
  // native value, zeros when null. A text column's value is its characters
  // followed by zeros; a long one (StoredTextIsLong) keeps instead the
  // offset (8 bytes) of its entry in the long-text bytes, a 4-byte length
  // and the characters, or 0 for the empty text. A BLOB column keeps 0
  // until SetStoredBlob. While the records after it are still to be
  // written, a record may be written up to kStoredRowSlack bytes past its
  // end. The records lie one after another, StoredRowSize bytes apart.
  // StoreLoaded ends the fill.
  static constexpr size_t kStoredRowSlack = 32;
  void AppendStoredRows(size_t Count);
  uint8_t* StoredRowToFill(size_t Index) { return RowPtr(static_cast<uint32_t>(Index)); }
  int32_t StoredRowSize() const { return FStoredSize; }
  int32_t StoredOffset(int32_t Column) const { return FColumns[static_cast<size_t>(Column)].RowOffset; }
  bool StoredTextIsLong(int32_t Column) const { return FColumns[static_cast<size_t>(Column)].Long; }
  // Bytes grown only to be written at once, so that new ones are not
  // zeroed first.
  template <class T>
  struct TUnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
      using other = TUnsetAllocator<U>;
    };
    TUnsetAllocator() = default;
    template <class U>
    TUnsetAllocator(const TUnsetAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* At) noexcept {
      ::new (static_cast<void*>(At)) U;
    }
    template <class U, class... A>
    void construct(U* At, A&&... Args) {
      ::new (static_cast<void*>(At)) U(std::forward<A>(Args)...);
    }
  };
  using TTextBytes = std::vector<char, TUnsetAllocator<char>>;
  // The long-text bytes: a 4-byte zero (the empty text), then the entries.
  // A loader may hand over bytes of its own whose entries lie among others
  // (Dead bytes in all) that no row points at; where those outweigh the
  // entries by far, they are dropped at once.
  void TakeStoredTexts(TTextBytes&& Bytes, size_t Dead);
  void SetStoredBlob(uint8_t* Row, int32_t Column, std::string Data);
  // Takes the records of From, which is open on the same field
  // definitions, in place of this dataset's own; From keeps this one's.
  void TakeStore(TMemDataSet& From);
  // Counts autoincrement values on from the loaded ones and shows the
  // records from the first.
  void StoreLoaded();

  const TFilterExpression* ActiveFilterExpression() const override {
    return FFilterExpression && FFilterExpression->Bound() ? FFilterExpression.get() : nullptr;
  }

private:
  class TBlobStream;
  friend class TBlobStream;

  // Where one data field lies in a record buffer (Offset, Size) and in a
  // stored row (RowOffset). A stored row holds the buffer's null flags and
  // values in the same order, except that a long text (Long) keeps there
  // only the place of its characters in FTexts (a TTextRef), so that a row
  // costs what its texts hold, not what they could hold.
  enum TTextKind : uint8_t { tkNone, tkAnsi, tkWide };
  struct TColumn {
    int32_t Offset = 0;
    int32_t Size = 0;  // native size; a BLOB keeps a 4-byte id
    int32_t RowOffset = 0;
    TFieldType Type = ftUnknown;
    bool Blob = false;
    TTextKind Text = tkNone;
    bool Long = false;
  };
  // One piece of the copy between a stored row and a record buffer: bytes
  // that are the same in both, or one long text.
  struct TPiece {
    int32_t Offset;     // in the buffer
    int32_t RowOffset;  // in the row
    int32_t Size;       // bytes in the buffer
    TTextKind Text;     // tkNone: a plain copy
  };
  // A long text's place in FTexts: the offset of a 4-byte length followed
  // by the characters. Offset 0 is the empty text, shared by all.
  using TTextRef = uint64_t;
  // Texts whose native form is longer than this are kept as a TTextRef.
  static constexpr int32_t kLongText = 32;
  // Dead long-text bytes fewer than this are not worth packing away.
  static constexpr size_t kTextsWorthPacking = 64 * 1024;
  // A record's address: its slot and the slot's generation.
  struct TRowId {
    uint32_t Slot;
    uint32_t Generation;
  };

  static constexpr uint32_t kRowsPerChunk = 1024;

  // The records in view: sorted, filtered or in a master's range, or all.
  std::vector<uint32_t>& Rows() { return FHasView ? FView : FAll; }
  int32_t RowCount() { return static_cast<int32_t>(Rows().size()); }
  uint8_t* RowPtr(uint32_t Slot) const {
    return FChunks[Slot / kRowsPerChunk] + static_cast<size_t>(Slot % kRowsPerChunk) * FStoredSize;
  }
  TRowId RowIdOf(const uint8_t* Buffer) const;
  // The stored record of Slot into a record buffer, flagged and computed.
  void CopyRow(uint32_t Slot, TRecordBuffer Buffer);
  // The stored record of Slot into a record buffer as it was posted, with
  // its bookmark; calculated fields are left as they are.
  void ExpandRow(uint32_t Slot, uint8_t* Buffer) const;
  // A record buffer's values into the stored row of Slot.
  // A record buffer's values into the stored row of Slot; a Fresh row
  // holds nothing yet.
  void StoreRow(const uint8_t* Buffer, uint32_t Slot, bool Fresh);

  // ---- long texts
  std::string_view TextAt(TTextRef Ref) const {
    uint32_t n;
    std::memcpy(&n, FTexts.data() + Ref, sizeof n);
    return {FTexts.data() + Ref + sizeof n, n};
  }
  static TTextRef TextRefOf(const uint8_t* Row, const TColumn& Column) {
    TTextRef ref;
    std::memcpy(&ref, Row + Column.RowOffset, sizeof ref);
    return ref;
  }
  // The characters of a text column of a stored row, as StoredText.
  std::string_view TextOf(const uint8_t* Row, const TColumn& Column) const;
  TTextRef NewText(std::string_view Characters);
  void FreeText(TTextRef Ref);
  // Packs the live texts together once the dead ones outweigh them.
  void CompactTexts();
  bool IsLive(TRowId Id) const { return Id.Slot < FSlotGeneration.size() && FSlotGeneration[Id.Slot] == Id.Generation; }
  uint32_t AllocSlot();
  void FreeSlot(uint32_t Slot);
  // The position of a slot among Rows(), -1 when it is not in view.
  int32_t PositionOf(uint32_t Slot);
  void PositionsChanged() { FPositionsValid = false; }

  void ClearStore();
  bool NeedsView() const;
  bool FilterActive() const { return Filtered() && (OnFilterRecord() || FFilterExpression); }
  bool RowVisible(uint32_t Slot);
  void RebuildView();
  // Where a row goes in the sorted view (after rows with equal keys).
  size_t SortedPosition(uint32_t Slot);
  int CompareRows(const uint8_t* A, const uint8_t* B) const;
  void ViewChanged();  // rebuild and go to the first record
  void MasterChanged();
  void MasterDisabled();

  // The BLOB id a record buffer (at the column's Offset) or a stored row
  // (at its RowOffset) keeps for a column (0: none).
  static uint32_t BlobIdAt(const uint8_t* Bytes, int32_t Offset) {
    uint32_t id;
    std::memcpy(&id, Bytes + Offset, sizeof id);
    return id;
  }
  static void SetBlobIdAt(uint8_t* Bytes, int32_t Offset, uint32_t Id) { std::memcpy(Bytes + Offset, &Id, sizeof Id); }
  static uint32_t BlobId(const uint8_t* Buffer, const TColumn& Column) { return BlobIdAt(Buffer, Column.Offset); }
  static void SetBlobId(uint8_t* Buffer, const TColumn& Column, uint32_t Id) { SetBlobIdAt(Buffer, Column.Offset, Id); }
  static uint32_t RowBlobId(const uint8_t* Row, const TColumn& Column) { return BlobIdAt(Row, Column.RowOffset); }
  static void SetRowBlobId(uint8_t* Row, const TColumn& Column, uint32_t Id) { SetBlobIdAt(Row, Column.RowOffset, Id); }
  uint32_t NewBlob(std::string Data);
  void FreeBlob(uint32_t Id);
  bool IsPendingBlob(uint32_t Id) const;
  void DropPendingBlobs();
  // Frees the BLOBs and long texts of a stored row.
  void FreeRowValues(const uint8_t* Row);
  void AssignAutoIncs(uint8_t* Buffer);
  const TColumn& ColumnOf(const TField& Field) const;

  bool FOpen = false;
  bool FReadOnly = false;
  std::vector<TColumn> FColumns;
  std::vector<TPiece> FPieces;
  std::vector<TTextRef> FNewTexts;  // StoreRow's new long texts, one per long piece
  int32_t FNullBytes = 0;
  int32_t FBookmarkOffset = 0;
  int32_t FRowSize = 0;     // a record buffer's record, up to its calculated fields
  int32_t FStoredSize = 0;  // a stored row
  int32_t FBufferSize = 0;

  // Rows live in fixed-size slots of chunks; a freed slot is used again with
  // its generation raised, so that old bookmarks of it stay invalid.
  // A chunk lies in a block of memory of its own or, when many rows were
  // filled at once (AppendStoredRows), in one block with the others.
  struct TBlockFree {
    void operator()(uint8_t* Block) const noexcept;
  };
  std::vector<uint8_t*> FChunks;
  std::vector<std::unique_ptr<uint8_t, TBlockFree>> FBlocks;
  uint8_t* NewChunk();
  std::vector<uint32_t> FSlotGeneration;
  std::vector<uint32_t> FFreeSlots;
  std::vector<int32_t> FSlotPosition;
  bool FPositionsValid = true;

  std::vector<uint32_t> FAll;   // every record, in insertion order
  std::vector<uint32_t> FView;  // the records in view, when FHasView
  bool FHasView = false;
  // The cursor: a position among Rows(); -1 and RowCount() are the cracks.
  int32_t FCursor = -1;
  int32_t FInsertPosition = 0;

  // Long texts, one after the other; a text no longer used stays until
  // CompactTexts (FDeadText counts its bytes).
  TTextBytes FTexts = TTextBytes(sizeof(uint32_t), '\0');
  size_t FDeadText = 0;
  TTextBytes FSpareTexts;  // CompactTexts' room

  std::vector<std::string> FBlobs{std::string()};  // id 0: none
  std::vector<uint32_t> FFreeBlobs;
  std::vector<uint32_t> FPendingBlobs;
  std::vector<int64_t> FAutoIncValues;
  TRecordBuffer FOldValueBuffer = nullptr;

  std::unique_ptr<TFilterExpression> FFilterExpression;
  std::string FIndexFieldNames;
  std::vector<int32_t> FIndexColumns;  // columns of IndexFieldNames
  std::vector<TField*> FIndexFields;
  TMasterDataLink FMasterLink;
  bool FRangeActive = false;
  std::vector<Variant> FRangeValues;
};

}  // namespace plat::db
