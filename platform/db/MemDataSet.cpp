/*
 * Keeps a dataset's records in memory and hands them to TDataSet through record buffers. Each
 * record has a numbered slot holding a compact stored row, where long texts are references into
 * FTexts and BLOBs are ids into FBlobs; ExpandRow turns a row into a buffer and StoreRow does the
 * reverse. FAll lists the slots in record order, FView the filtered, ranged or sorted ones when a
 * view is needed, and FCursor indexes whichever list is in use. Edits stay in the buffer until
 * InternalPost or InternalCancel. Code that shifts rows has to call PositionsChanged, or
 * PositionOf answers from stale numbers.
 */
#include "platform/db/MemDataSet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>

#include "platform/os/Locale.h"

namespace plat::db {

namespace {

// Columns are packed without padding, so a value may sit at any address; memcpy reads it where a
// cast pointer would need alignment.
template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
int Compare(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A set bit means null. Column 10 is bit 2 of byte 1, as 10 >> 3 is 1 and 10 & 7 is 2.
bool NullBit(const uint8_t* Row, size_t Index) { return (Row[Index >> 3] >> (Index & 7)) & 1; }

void SetNullBit(uint8_t* Row, size_t Index, bool Null) {
  const auto mask = static_cast<uint8_t>(1u << (Index & 7));
  Row[Index >> 3] = Null ? static_cast<uint8_t>(Row[Index >> 3] | mask) : static_cast<uint8_t>(Row[Index >> 3] & ~mask);
}

// The bytes of a wide text in its native form (Size bytes): the code units
// before the first zero one.
size_t WideTextBytes(const uint8_t* Text, size_t Size) {
  // Goes by pairs of bytes, and only a pair that is all zero ends the text: 41 00 42 00 00 00
  // gives 4, although single zero bytes come earlier. A text that fills its field needs no
  // terminator.
  size_t n = 0;
  while (n + 1 < Size && (Text[n] | Text[n + 1]) != 0) n += 2;
  return n;
}

// The characters of a text in its native form of Size bytes.
std::string_view NativeText(const uint8_t* Text, size_t Size, bool Wide) {
  // The result points into Text and is valid only as long as those bytes are.
  const auto* p = reinterpret_cast<const char*>(Text);
  return {p, Wide ? WideTextBytes(Text, Size) : strnlen(p, Size)};
}

}  // namespace

// ---- BLOB streams ----------------------------------------------------------------

// A stream over one BLOB value of the dataset. Writing marks the field
// changed when the stream is freed.
class TMemDataSet::TBlobStream : public TBlobBytesStream {
public:
  // Holds references to the dataset and the field, so it must be freed before either of them.
  TBlobStream(TMemDataSet& DataSet, const TField& Field, uint32_t Id, bool Writable)
      : TBlobBytesStream(Writable), FDataSet(DataSet), FField(Field), FId(Id) {}
  ~TBlobStream() override {
    if (!FModified) return;
    try {
      FDataSet.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&FField));
    } catch (...) {
      // A destructor cannot pass an OnChange failure on; the value is stored.
    }
  }

protected:
  // Looked up by id at each use, so the stream keeps no reference into FBlobs while other BLOB
  // values are added.
  std::string& Data() override { return FDataSet.FBlobs[FId]; }
  void Written() override { FModified = true; }

private:
  TMemDataSet& FDataSet;
  const TField& FField;
  uint32_t FId;
  bool FModified = false;
};

// ---- life ------------------------------------------------------------------------

TMemDataSet::TMemDataSet() : FMasterLink(this) {
  // The link calls back into this object; the destructor takes both handlers away again.
  FMasterLink.OnMasterChange = [this] { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

TMemDataSet::~TMemDataSet() {
  // Closing has to happen here, while the overrides of this class can still be called; in the base
  // destructor they are gone.
  CloseForDestroy();
  // The link outlives this body as a member, so without handlers its own teardown cannot reach a
  // half-destroyed dataset.
  FMasterLink.OnMasterChange = nullptr;
  FMasterLink.OnMasterDisable = nullptr;
}

void TMemDataSet::InternalInitFieldDefs() {
  // Definitions that are already there win. Otherwise they are derived from the fields, data
  // fields only, since calculated ones have no stored column.
  if (FieldDefs().Count() > 0) return;
  for (const auto& f : Fields())
    if (f->FieldKind() == fkData) FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
}

// Lays out two forms of a record. The buffer form gives each column its full width; the stored row
// replaces each long text by a TTextRef. Both start with the null bits, one per field definition.
void TMemDataSet::InternalOpen() {
  FOpen = true;  // from here a failure is undone by InternalClose
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // Only now do the fields exist that the filter names; an unknown name makes opening fail.
  if (FFilterExpression) FFilterExpression->Bind(Fields(), this);

  const int32_t n = FieldDefs().Count();
  FColumns.assign(static_cast<size_t>(n), TColumn{});
  FNullBytes = (n + 7) / 8;
  // FPieces describes how to copy between the two forms: runs that are equal in both, and single
  // long texts. The first run begins with the null bits.
  FPieces.assign(1, TPiece{0, 0, FNullBytes, tkNone});
  int32_t offset = FNullBytes, rowOffset = FNullBytes;
  for (int32_t i = 0; i < n; ++i) {
    const TFieldDef& def = FieldDefs()[i];
    // A temporary field, made only to ask how many bytes its type takes.
    const std::unique_ptr<TField> probe = plat::db::CreateField(def.DataType(), def.Name(), def.Size());
    TColumn& c = FColumns[static_cast<size_t>(i)];
    c.Type = def.DataType();
    c.Blob = probe->IsBlob();
    // The record carries only the id of a BLOB; the bytes are in FBlobs.
    c.Size = c.Blob ? static_cast<int32_t>(sizeof(uint32_t)) : probe->DataSize();
    switch (c.Type) {
      case ftString: case ftFixedChar: case ftGuid: c.Text = tkAnsi; break;
      case ftWideString: case ftFixedWideChar: c.Text = tkWide; break;
      default: c.Text = tkNone; break;
    }
    c.Long = c.Text != tkNone && c.Size > kLongText;
    c.Offset = offset;
    c.RowOffset = rowOffset;
    offset += c.Size;
    rowOffset += c.Long ? static_cast<int32_t>(sizeof(TTextRef)) : c.Size;
    // A column that directly continues the last plain run in both forms is merged into it, so
    // copying a row takes few memcpy calls. With one null byte, an integer, a long text and a
    // double, there are three pieces: 5 bytes of null bits and integer, the text, then the double.
    TPiece& last = FPieces.back();
    if (c.Long)
      FPieces.push_back({c.Offset, c.RowOffset, c.Size, c.Text});
    else if (last.Text == tkNone && last.Offset + last.Size == c.Offset && last.RowOffset + last.Size == c.RowOffset)
      last.Size += c.Size;
    else
      FPieces.push_back({c.Offset, c.RowOffset, c.Size, tkNone});
  }
  // Scratch room for StoreRow, one entry per piece, sized here so that storing a row need not
  // allocate it.
  FNewTexts.assign(FPieces.size(), 0);
  // At least one byte, so that a dataset without fields still gives its rows a size and NewChunk
  // never asks for zero bytes.
  FStoredSize = std::max(rowOffset, 1);
  // After the columns the buffer holds the row id, one flag byte and then the calculated fields;
  // none of these are part of the stored row.
  FBookmarkOffset = offset;
  FRowSize = offset + static_cast<int32_t>(sizeof(TRowId)) + 1;
  SetBookmarkSize(static_cast<int32_t>(sizeof(TRowId)));
  SetCalcFieldsOffset(FRowSize);
  FBufferSize = FRowSize + CalcFieldsSize();
  FAutoIncValues.assign(static_cast<size_t>(n), 0);

  FIndexFields = GetFieldList(Fields(), FIndexFieldNames);
  FIndexColumns.clear();
  // Rows are compared in stored form, so a sort field needs a column of its own with comparable
  // bytes. A computed field has none, and a BLOB has just an id.
  for (TField* f : FIndexFields) {
    if (f->IsComputed() || f->IsBlob()) DatabaseErrorFmt("Cannot order records by field '%s'", f->FieldName(), this);
    FIndexColumns.push_back(f->FieldNo() - 1);
  }
  FRangeActive = false;
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
    // Master values are matched with the index fields from the first on, so there must be at least
    // as many of those.
    if (FMasterLink.Fields().size() > FIndexFields.size())
      DatabaseError("IndexFieldNames must name a field for each master field", this);
    FRangeValues.clear();
    for (TField* f : FMasterLink.Fields()) FRangeValues.push_back(f->Value());
    FRangeActive = true;
  }
  FHasView = NeedsView();
  FCursor = -1;
  FOldValueBuffer = AllocRecordBuffer();
}

// Drops every record and value but keeps the column layout. FAutoIncValues is left alone, so after
// EmptyDataSet the numbering goes on; only opening resets it.
void TMemDataSet::ClearStore() {
  FChunks.clear();
  FBlocks.clear();
  FSlotGeneration.clear();
  FFreeSlots.clear();
  FSlotPosition.clear();
  FPositionsValid = true;
  FAll.clear();
  FView.clear();
  // The first four bytes are a length of zero, so reference 0 reads as the empty text without
  // special treatment.
  FTexts.assign(sizeof(uint32_t), '\0');
  FDeadText = 0;
  FSpareTexts = TTextBytes();
  // Id 0 means no BLOB value and has an empty string of its own, so reading it needs no check.
  FBlobs.assign(1, std::string());
  FFreeBlobs.clear();
  FPendingBlobs.clear();
  FCursor = -1;
}

void TMemDataSet::InternalClose() {
  if (FOldValueBuffer) FreeRecordBuffer(FOldValueBuffer);
  ClearStore();
  FIndexFields.clear();
  FIndexColumns.clear();
  FRangeActive = false;
  FOpen = false;
  // Has to come before DestroyFields, since the expression holds plain pointers to the fields.
  if (FFilterExpression) FFilterExpression->Unbind();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

void TMemDataSet::EmptyDataSet() {
  CheckBrowseMode();
  ClearStore();
  Resync(0);
}

// The "()" clears the memory. InternalInitRecord reads the BLOB ids of a buffer before it resets
// them, and in a new buffer they must read as 0.
TRecordBuffer TMemDataSet::AllocRecordBuffer() { return new uint8_t[static_cast<size_t>(FBufferSize)](); }

void TMemDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

// ---- slots and positions -------------------------------------------------------------

void TMemDataSet::TBlockFree::operator()(uint8_t* Block) const noexcept { std::free(Block); }

// FBlocks owns the memory and FChunks only points into it. The bytes are not cleared, so a row
// must be written whole before anything reads it.
uint8_t* TMemDataSet::NewChunk() {
  const size_t bytes = static_cast<size_t>(kRowsPerChunk) * static_cast<size_t>(FStoredSize);
  std::unique_ptr<uint8_t, TBlockFree> block(static_cast<uint8_t*>(std::malloc(bytes)));
  if (!block) throw std::bad_alloc();
  uint8_t* chunk = block.get();
  FBlocks.push_back(std::move(block));
  return chunk;
}

uint32_t TMemDataSet::AllocSlot() {
  if (!FFreeSlots.empty()) {
    // The last slot freed is used first. Its generation was raised by FreeSlot, which sets the new
    // record apart from the old one in row ids.
    const uint32_t slot = FFreeSlots.back();
    FFreeSlots.pop_back();
    return slot;
  }
  const auto slot = static_cast<uint32_t>(FSlotGeneration.size());
  // Slots fill the chunks in order, so a new chunk is due exactly when the slot number is a
  // multiple of kRowsPerChunk.
  if (slot % kRowsPerChunk == 0)
    FChunks.push_back(NewChunk());
  FSlotGeneration.push_back(0);
  // Positions are kept for every slot while they are valid; otherwise
  // PositionOf makes them anew for all.
  if (FPositionsValid) FSlotPosition.push_back(-1);
  return slot;
}

void TMemDataSet::FreeSlot(uint32_t Slot) {
  // Row ids and bookmarks carry the generation, so those taken before the record was freed no
  // longer match the slot.
  ++FSlotGeneration[Slot];
  if (FPositionsValid) FSlotPosition[Slot] = -1;
  FFreeSlots.push_back(Slot);
}

// Gives the place of a slot in the current list, or -1 when the record is hidden or gone. After
// PositionsChanged the first call renumbers all rows once; for rows {5, 2}, slot 5 gets 0 and slot
// 2 gets 1.
int32_t TMemDataSet::PositionOf(uint32_t Slot) {
  if (!FPositionsValid) {
    FSlotPosition.assign(FSlotGeneration.size(), -1);
    const auto& rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i) FSlotPosition[rows[i]] = static_cast<int32_t>(i);
    FPositionsValid = true;
  }
  return Slot < FSlotPosition.size() ? FSlotPosition[Slot] : -1;
}

TMemDataSet::TRowId TMemDataSet::RowIdOf(const uint8_t* Buffer) const {
  TRowId id;
  std::memcpy(&id, Buffer + FBookmarkOffset, sizeof id);
  return id;
}

const TMemDataSet::TColumn& TMemDataSet::ColumnOf(const TField& Field) const {
  // FieldNo counts from 1. A field whose number maps to no stored column raises here and never
  // indexes past FColumns.
  const int32_t i = Field.FieldNo() - 1;
  if (i < 0 || i >= static_cast<int32_t>(FColumns.size())) DatabaseErrorFmt(SFieldNotFound, Field.FieldName(), this);
  return FColumns[static_cast<size_t>(i)];
}

// ---- the view ------------------------------------------------------------------------

bool TMemDataSet::NeedsView() const {
  return FilterActive() || FRangeActive || !FIndexColumns.empty();
}

// Overwrites the shared temporary buffer with the row, so nothing the caller needs may be kept
// there.
bool TMemDataSet::RowVisible(uint32_t Slot) {
  const bool filter = FilterActive();
  if (!FRangeActive && !filter) return true;
  TRecordBuffer t = TempBuffer();
  ExpandRow(Slot, t);
  ClearCalcFields(t);
  // The range is tested first: it needs no calculated fields, so rows outside it are spared
  // computing them. The filter may use them, so they are filled in before it runs.
  if (FRangeActive && !RecordMatches(t, FIndexFields, FRangeValues, 0)) return false;
  if (!filter) return true;
  GetCalcFields(t);
  return DoFilterRecord(t);
}

// Both arguments are stored rows, not buffers, so values are read at RowOffset. The first index
// field that differs decides.
int TMemDataSet::CompareRows(const uint8_t* A, const uint8_t* B) const {
  for (const int32_t i : FIndexColumns) {
    const TColumn& c = FColumns[static_cast<size_t>(i)];
    const bool an = NullBit(A, static_cast<size_t>(i)), bn = NullBit(B, static_cast<size_t>(i));
    if (an || bn) {
      // Null sorts before any value, and two nulls are equal, so the next field decides.
      if (an && bn) continue;
      return an ? -1 : 1;
    }
    const uint8_t* a = A + c.RowOffset;
    const uint8_t* b = B + c.RowOffset;
    int r = 0;
    switch (c.Type) {
      case ftString: case ftFixedChar: case ftGuid:
        r = plat::os::CompareAnsiText(TextOf(A, c), TextOf(B, c), 0);
        break;
      case ftWideString: case ftFixedWideChar: {
        const std::string_view ta = TextOf(A, c), tb = TextOf(B, c);
        // The units are copied out because they may lie at an odd address, which a char16_t view
        // must not have.
        std::u16string wa(ta.size() / 2, u'\0'), wb(tb.size() / 2, u'\0');
        std::memcpy(wa.data(), ta.data(), wa.size() * 2);
        std::memcpy(wb.data(), tb.data(), wb.size() * 2);
        r = plat::os::CompareWideText(wa, wb, 0);
        break;
      }
      case ftSmallint: r = Compare(Load<int16_t>(a), Load<int16_t>(b)); break;
      case ftWord: r = Compare(Load<uint16_t>(a), Load<uint16_t>(b)); break;
      case ftInteger: case ftAutoInc: r = Compare(Load<int32_t>(a), Load<int32_t>(b)); break;
      case ftLargeint: r = Compare(Load<int64_t>(a), Load<int64_t>(b)); break;
      // Compared as truth values, so different non-zero forms of true count as equal.
      case ftBoolean: r = Compare(Load<int16_t>(a) != 0, Load<int16_t>(b) != 0); break;
      case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftDate: case ftTime: case ftDateTime:
      case ftTimeStamp:
        r = Compare(Load<double>(a), Load<double>(b));
        break;
      default: r = std::memcmp(a, b, static_cast<size_t>(c.Size)); break;
    }
    if (r != 0) return r < 0 ? -1 : 1;
  }
  return 0;
}

// Finds the place after all rows with an equal key. FView must be sorted and must not contain Slot
// itself, or the binary search would run over a key that is out of order.
size_t TMemDataSet::SortedPosition(uint32_t Slot) {
  const uint8_t* row = RowPtr(Slot);
  const auto it = std::upper_bound(FView.begin(), FView.end(), row,
                                   [this](const uint8_t* r, uint32_t s) { return CompareRows(r, RowPtr(s)) < 0; });
  return static_cast<size_t>(it - FView.begin());
}

void TMemDataSet::RebuildView() {
  FHasView = NeedsView();
  FView.clear();
  if (FHasView) {
    FView.reserve(FAll.size());
    for (const uint32_t slot : FAll)
      if (RowVisible(slot)) FView.push_back(slot);
    // A stable sort keeps rows with equal keys in the order of FAll.
    if (!FIndexColumns.empty())
      std::stable_sort(FView.begin(), FView.end(),
                       [this](uint32_t a, uint32_t b) { return CompareRows(RowPtr(a), RowPtr(b)) < 0; });
  }
  PositionsChanged();
  // The old index means nothing in the new list, so each caller has to place the cursor
  // afterwards.
  FCursor = -1;
}

// For changes after which the old place no longer matters: the dataset goes to the first record. A
// closed dataset needs nothing, since opening decides about the view anew.
void TMemDataSet::ViewChanged() {
  if (!Active()) return;
  CheckBrowseMode();
  RebuildView();
  First();
}

void TMemDataSet::SetIndexFieldNames(std::string Value) {
  if (Value == FIndexFieldNames) return;
  // While closed only the text is kept; the names are checked by InternalOpen.
  if (!Active()) {
    FIndexFieldNames = std::move(Value);
    return;
  }
  CheckBrowseMode();
  // Everything that can be refused is checked on local copies first, so that a bad name leaves the
  // old order in force.
  std::vector<TField*> fields = GetFieldList(Fields(), Value);
  std::vector<int32_t> columns;
  for (TField* f : fields) {
    if (f->IsComputed() || f->IsBlob()) DatabaseErrorFmt("Cannot order records by field '%s'", f->FieldName(), this);
    columns.push_back(f->FieldNo() - 1);
  }
  if (FRangeActive && FMasterLink.Fields().size() > fields.size())
    DatabaseError("IndexFieldNames must name a field for each master field", this);
  // Taken before the rebuild, which resets the cursor.
  const TBookmark current = GetBookmark();
  FIndexFieldNames = std::move(Value);
  FIndexFields = std::move(fields);
  FIndexColumns = std::move(columns);
  RebuildView();
  // The active record stays active in its new place.
  if (BookmarkValid(current))
    GotoBookmark(current);
  else
    First();
}

void TMemDataSet::SetMasterSource(TDataSource* Value) {
  // A dataset that depends on itself through its master would keep updating itself.
  if (Value && IsLinkedTo(Value)) DatabaseError(SCircularDataLink, this);
  FMasterLink.SetDataSource(Value);
}

void TMemDataSet::SetMasterFields(std::string Value) { FMasterLink.SetFieldNames(std::move(Value)); }

void TMemDataSet::MasterChanged() {
  if (!Active()) return;
  CheckBrowseMode();
  const std::vector<TField*>& master = FMasterLink.Fields();
  if (master.size() > FIndexFields.size())
    DatabaseError("IndexFieldNames must name a field for each master field", this);
  // The values are copied from the master's fields, so the range stays fixed until the link
  // reports the next change.
  FRangeValues.clear();
  for (TField* f : master) FRangeValues.push_back(f->Value());
  FRangeActive = true;
  ViewChanged();
}

void TMemDataSet::MasterDisabled() {
  if (!FRangeActive) return;
  // The flag is cleared first, because RebuildView consults it; the detail then shows its records
  // without the range.
  FRangeActive = false;
  ViewChanged();
}

void TMemDataSet::SetFilterText(std::string Value) {
  // Compiled first, so that a text that fails leaves the old filter.
  std::unique_ptr<TFilterExpression> expression;
  if (!Value.empty()) {
    expression = std::make_unique<TFilterExpression>(Value, this);
    // Binding comes before the old filter is given up too, so an unknown field name also leaves
    // that filter in place. While closed, InternalOpen binds.
    if (Active()) expression->Bind(Fields(), this);
  }
  TDataSet::SetFilterText(std::move(Value));
  FFilterExpression = std::move(expression);
  if (Filtered()) ViewChanged();
}

void TMemDataSet::SetFiltered(bool Value) {
  if (Value == Filtered()) return;
  TDataSet::SetFiltered(Value);
  ViewChanged();
}

void TMemDataSet::SetFilterOptions(TFilterOptions Value) {
  if (Value == FilterOptions()) return;
  TDataSet::SetFilterOptions(Value);
  // The options concern only the compiled text; without one a rebuild would give the same rows.
  if (Filtered() && FFilterExpression) ViewChanged();
}

void TMemDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  TDataSet::SetOnFilterRecord(std::move(Value));
  if (Filtered()) ViewChanged();
}

void TMemDataSet::InternalRefresh() {
  // The record the cursor stands on keeps it, when it is still in view.
  const auto& rows = Rows();
  const int32_t old = FCursor;
  // The cursor may also stand before the first row (-1) or after the last (the row count), where
  // there is no record to keep.
  const bool on = old >= 0 && old < static_cast<int32_t>(rows.size());
  const uint32_t slot = on ? rows[static_cast<size_t>(old)] : 0;
  RebuildView();
  const int32_t pos = on ? PositionOf(slot) : -1;
  // If the record has left the view, the cursor keeps its number within the new bounds: from 4,
  // with three rows left, it goes to 3, just past the last.
  FCursor = pos >= 0 ? pos : std::clamp(old, -1, RowCount());
}

// ---- records -----------------------------------------------------------------------

TGetResult TMemDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool) {
  const auto& rows = Rows();
  const auto n = static_cast<int32_t>(rows.size());
  switch (GetMode) {
    case gmNext:
      // FCursor is -1 before the first row and n after the last. In an empty dataset, from -1, the
      // test is -1 >= -1 and the answer is grEOF at once.
      if (FCursor >= n - 1) {
        FCursor = n;
        return grEOF;
      }
      ++FCursor;
      break;
    case gmPrior:
      if (FCursor <= 0) {
        FCursor = -1;
        return grBOF;
      }
      --FCursor;
      break;
    case gmCurrent:
      if (FCursor < 0) return grBOF;
      if (FCursor >= n) return grEOF;
      break;
  }
  CopyRow(rows[static_cast<size_t>(FCursor)], Buffer);
  return grOK;
}

// RecNo counts from 1. The cursor is not moved.
bool TMemDataSet::GetRecordAt(int32_t RecNo, TRecordBuffer Buffer) {
  const auto& rows = Rows();
  if (RecNo < 1 || RecNo > static_cast<int32_t>(rows.size())) return false;
  CopyRow(rows[static_cast<size_t>(RecNo - 1)], Buffer);
  return true;
}

void TMemDataSet::CopyRow(uint32_t Slot, TRecordBuffer Buffer) {
  ExpandRow(Slot, Buffer);
  GetCalcFields(Buffer);
}

// Fills the columns, row id and flag, but not the calculated fields, which the caller computes or
// clears. BLOB ids are copied as they are, so the buffer shares the stored BLOBs until a field is
// written.
void TMemDataSet::ExpandRow(uint32_t Slot, uint8_t* Buffer) const {
  const uint8_t* row = RowPtr(Slot);
  for (const TPiece& p : FPieces) {
    if (p.Text == tkNone) {
      std::memcpy(Buffer + p.Offset, row + p.RowOffset, static_cast<size_t>(p.Size));
      continue;
    }
    TTextRef ref;
    std::memcpy(&ref, row + p.RowOffset, sizeof ref);
    const std::string_view text = TextAt(ref);
    std::memcpy(Buffer + p.Offset, text.data(), text.size());
    // The rest of the field is cleared, so no characters of a longer text that was in the buffer
    // before remain.
    std::memset(Buffer + p.Offset + text.size(), 0, static_cast<size_t>(p.Size) - text.size());
  }
  const TRowId id{Slot, FSlotGeneration[Slot]};
  std::memcpy(Buffer + FBookmarkOffset, &id, sizeof id);
  Buffer[FBookmarkOffset + sizeof id] = bfCurrent;
}

void TMemDataSet::StoreRow(const uint8_t* Buffer, uint32_t Slot, bool Fresh) {
  // Must run before any reference is read, since it moves the texts and rewrites the references.
  // It visits only slots in FAll; a fresh slot is not there yet, and its bytes hold nothing
  // meaningful.
  CompactTexts();
  uint8_t* row = RowPtr(Slot);
  // The new texts first, so that a failure leaves the row as it was.
  for (size_t i = 0; i < FPieces.size(); ++i) {
    const TPiece& p = FPieces[i];
    if (p.Text == tkNone) continue;
    const std::string_view text = NativeText(Buffer + p.Offset, static_cast<size_t>(p.Size), p.Text == tkWide);
    TTextRef old = 0;
    if (!Fresh) std::memcpy(&old, row + p.RowOffset, sizeof old);
    // An unchanged text keeps its reference, so editing another field does not grow FTexts. In a
    // fresh row old is 0, and only an empty text matches that.
    FNewTexts[i] = TextAt(old) == text ? old : NewText(text);
  }
  if (!Fresh)
    for (const TColumn& c : FColumns)
      if (c.Blob) {
        // The buffer holds another id if the edit wrote or cleared the BLOB. The stored value is
        // then no longer referred to and its id can be reused.
        const uint32_t old = RowBlobId(row, c);
        if (old != 0 && old != BlobId(Buffer, c)) FreeBlob(old);
      }
  for (size_t i = 0; i < FPieces.size(); ++i) {
    const TPiece& p = FPieces[i];
    if (p.Text == tkNone) {
      std::memcpy(row + p.RowOffset, Buffer + p.Offset, static_cast<size_t>(p.Size));
      continue;
    }
    if (!Fresh) {
      TTextRef old;
      std::memcpy(&old, row + p.RowOffset, sizeof old);
      // Only counts the old text as dead; its bytes stay until CompactTexts runs.
      if (old != FNewTexts[i]) FreeText(old);
    }
    std::memcpy(row + p.RowOffset, &FNewTexts[i], sizeof(TTextRef));
  }
}

// ---- long texts ----------------------------------------------------------------------

std::string_view TMemDataSet::TextOf(const uint8_t* Row, const TColumn& Column) const {
  if (Column.Long) return TextAt(TextRefOf(Row, Column));
  return NativeText(Row + Column.RowOffset, static_cast<size_t>(Column.Size), Column.Text == tkWide);
}

TMemDataSet::TTextRef TMemDataSet::NewText(std::string_view Characters) {
  if (Characters.empty()) return 0;
  // A text is stored as a four-byte length and its characters, and its reference is the offset of
  // the length. With FTexts at its initial 4 bytes, a text of 10 bytes gets reference 4 and the
  // next one 18.
  const TTextRef ref = FTexts.size();
  const auto n = static_cast<uint32_t>(Characters.size());
  FTexts.resize(ref + sizeof n + n);
  std::memcpy(FTexts.data() + ref, &n, sizeof n);
  std::memcpy(FTexts.data() + ref + sizeof n, Characters.data(), n);
  return ref;
}

void TMemDataSet::FreeText(TTextRef Ref) {
  if (Ref != 0) FDeadText += sizeof(uint32_t) + TextAt(Ref).size();
}

void TMemDataSet::CompactTexts() {
  // Packing has to pay: the dead bytes must reach the minimum and make up at least half of the
  // block.
  if (FDeadText < kTextsWorthPacking || FDeadText < FTexts.size() / 2) return;
  // Into the spare room kept from the last time, with as much again for
  // the texts to come, so that a run of edits settles on the same two
  // blocks instead of taking fresh memory each time.
  TTextBytes& texts = FSpareTexts;
  texts.clear();
  // Reserved ahead, so the loop copies without growing the block. Rows are pointed at the new
  // block one by one, and a failure halfway would leave some of them reading the wrong one.
  texts.reserve(2 * (FTexts.size() - FDeadText) + kTextsWorthPacking);
  texts.assign(sizeof(uint32_t), '\0');
  for (const uint32_t slot : FAll) {
    uint8_t* row = RowPtr(slot);
    for (const TPiece& p : FPieces) {
      if (p.Text == tkNone) continue;
      TTextRef ref;
      std::memcpy(&ref, row + p.RowOffset, sizeof ref);
      if (ref == 0) continue;
      const size_t bytes = sizeof(uint32_t) + TextAt(ref).size();
      const auto* from = FTexts.data() + ref;
      ref = texts.size();
      texts.insert(texts.end(), from, from + bytes);
      std::memcpy(row + p.RowOffset, &ref, sizeof ref);
    }
  }
  // The old block becomes the spare, to be filled at the next packing.
  FTexts.swap(texts);
  FDeadText = 0;
}

void TMemDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  for (const TColumn& c : FColumns)
    if (c.Blob) {
      // A buffer may be used again with an unposted BLOB still in it. Only pending ids are freed;
      // any other belongs to a stored row.
      if (const uint32_t id = BlobId(Buffer, c); IsPendingBlob(id)) FreeBlob(id);
      SetBlobId(Buffer, c, 0);
    }
  // All ones makes every field null. A BLOB counts as empty by its id 0, not by its null bit.
  std::memset(Buffer, 0xFF, static_cast<size_t>(FNullBytes));
  std::memset(Buffer + FNullBytes, 0, static_cast<size_t>(FBookmarkOffset - FNullBytes));
}

// Remembered now, since fetching records may move the cursor before the post.
void TMemDataSet::InternalInsert() { FInsertPosition = std::clamp(FCursor, 0, RowCount()); }

// A null field gets the next number, and a given one raises the counter. With the counter at 7, a
// given 20 makes the next number 21, while a given 3 changes nothing.
void TMemDataSet::AssignAutoIncs(uint8_t* Buffer) {
  for (size_t i = 0; i < FColumns.size(); ++i) {
    if (FColumns[i].Type != ftAutoInc) continue;
    int64_t& last = FAutoIncValues[i];
    if (NullBit(Buffer, i)) {
      const auto v = static_cast<int32_t>(++last);
      std::memcpy(Buffer + FColumns[i].Offset, &v, sizeof v);
      SetNullBit(Buffer, i, false);
    } else {
      last = std::max<int64_t>(last, Load<int32_t>(Buffer + FColumns[i].Offset));
    }
  }
}

void TMemDataSet::InternalPost() {
  TRecordBuffer buffer = ActiveBuffer();
  if (State() == dsInsert) {
    AssignAutoIncs(buffer);
    const uint32_t slot = AllocSlot();
    try {
      StoreRow(buffer, slot, true);
    } catch (...) {
      // The BLOBs are still pending at this point, so the user can post again or cancel. A number
      // assigned above stays in the buffer and is used for the next try.
      FreeSlot(slot);
      throw;
    }
    // The stored row owns these BLOBs now; left in the list, a later cancel would free them.
    FPendingBlobs.clear();

    auto& rows = Rows();
    const auto n = static_cast<int32_t>(rows.size());
    const int32_t at = InsertIsAppend() ? n : std::clamp(FInsertPosition, 0, n);
    if (!FHasView) {
      FAll.insert(FAll.begin() + at, slot);
      // A row added at the end shifts no other, so its own number is enough. This keeps a run of
      // appends from renumbering all rows each time.
      if (at == n && FPositionsValid)
        FSlotPosition[slot] = at;
      else
        PositionsChanged();
      FCursor = at;
      return;
    }
    // The new slot goes into FAll just before the record it precedes in the view, so it keeps a
    // sensible place when the filter or order is taken away.
    if (at >= n)
      FAll.push_back(slot);
    else
      FAll.insert(std::find(FAll.begin(), FAll.end(), FView[static_cast<size_t>(at)]), slot);
    if (!RowVisible(slot)) {
      FCursor = at;  // the record that follows the hidden new one
      return;
    }
    // With an index the key decides the place, and where the user inserted does not matter.
    const size_t pos = FIndexColumns.empty() ? static_cast<size_t>(at) : SortedPosition(slot);
    FView.insert(FView.begin() + static_cast<std::ptrdiff_t>(pos), slot);
    if (pos + 1 == FView.size() && FPositionsValid)
      FSlotPosition[slot] = static_cast<int32_t>(pos);
    else
      PositionsChanged();
    FCursor = static_cast<int32_t>(pos);
    return;
  }

  const TRowId id = RowIdOf(buffer);
  // The row id in the buffer names the record being edited, wherever the cursor has moved since.
  if (!IsLive(id)) DatabaseError(SRecordNotFound, this);
  StoreRow(buffer, id.Slot, false);
  FPendingBlobs.clear();
  const int32_t pos = PositionOf(id.Slot);
  FCursor = pos;
  if (!FHasView) return;
  const bool visible = RowVisible(id.Slot);
  if (visible && FIndexColumns.empty()) return;
  // The record leaves the view or moves to its new sorted place.
  if (pos >= 0) FView.erase(FView.begin() + pos);
  PositionsChanged();
  if (!visible) return;  // the cursor stands on the record that followed
  const size_t to = SortedPosition(id.Slot);
  FView.insert(FView.begin() + static_cast<std::ptrdiff_t>(to), id.Slot);
  FCursor = static_cast<int32_t>(to);
}

void TMemDataSet::InternalCancel() { DropPendingBlobs(); }

void TMemDataSet::InternalDelete() {
  auto& rows = Rows();
  const auto n = static_cast<int32_t>(rows.size());
  if (FCursor < 0 || FCursor >= n) DatabaseError(SRecordNotFound, this);
  const uint32_t slot = rows[static_cast<size_t>(FCursor)];
  // Read from the row before its slot is freed, since only the row knows which texts and BLOBs it
  // holds.
  FreeRowValues(RowPtr(slot));
  rows.erase(rows.begin() + FCursor);
  // With a view, rows is FView and the slot must leave FAll too; without one, rows is FAll
  // already.
  if (FHasView) FAll.erase(std::find(FAll.begin(), FAll.end(), slot));
  FreeSlot(slot);
  // FCursor stays, and so stands on the next record or past the end. Deleting the last row shifts
  // no other, so the positions remain valid.
  if (FCursor != n - 1) PositionsChanged();
}

void TMemDataSet::DoOnNewRecord() {
  // A new detail record starts with the master's values in the linked fields, so it falls into the
  // range being shown. This comes first, so the base class's handling already sees them.
  if (FRangeActive)
    for (size_t i = 0; i < FRangeValues.size(); ++i) FIndexFields[i]->SetValue(FRangeValues[i]);
  TDataSet::DoOnNewRecord();
}

// ---- the store as a whole -------------------------------------------------------------

void TMemDataSet::AppendStoredRows(size_t Count) {
  // Slots that were freed count too: once a slot has been made, only ClearStore makes the store
  // empty again.
  if (!FSlotGeneration.empty()) DatabaseError("Records are filled in one go only into an empty store", this);
  if (Count == 0) return;
  // One block for all of them, in the allocator's ordinary pages: large
  // pages would make a fresh block's first touch wait while the kernel
  // compacts memory, milliseconds a page on a busy machine, and again each
  // time the allocator has given the block back to the system. The rows
  // are written whole by the loader, so the block is not cleared first.
  const size_t chunks = (Count + kRowsPerChunk - 1) / kRowsPerChunk;
  const size_t chunkBytes = static_cast<size_t>(kRowsPerChunk) * static_cast<size_t>(FStoredSize);
  std::unique_ptr<uint8_t, TBlockFree> block(static_cast<uint8_t*>(std::malloc(chunks * chunkBytes + kStoredRowSlack)));
  if (!block) throw std::bad_alloc();
  FChunks.reserve(chunks);
  for (size_t c = 0; c < chunks; ++c) FChunks.push_back(block.get() + c * chunkBytes);
  FBlocks.push_back(std::move(block));
  FSlotGeneration.assign(Count, 0);
  // The positions are made when first asked for, not cleared here first.
  PositionsChanged();
  FAll.resize(Count);
  // Slot i holds record i. The caller must write all rows before anything reads them and then call
  // StoreLoaded for the view and the counters.
  std::iota(FAll.begin(), FAll.end(), uint32_t{0});
}

void TMemDataSet::TakeStore(TMemDataSet& From) {
  // Compares the row size and the number of columns; that the types and their order agree is up to
  // the caller.
  if (From.FStoredSize != FStoredSize || From.FColumns.size() != FColumns.size())
    DatabaseError("The records do not fit the dataset's fields", this);
  // These members belong together: rows refer to texts by offset and to BLOBs by id, so swapping
  // only some would leave references into the wrong store. Both views end up empty; StoreLoaded
  // builds the one here.
  FChunks.swap(From.FChunks);
  FBlocks.swap(From.FBlocks);
  FSlotGeneration.swap(From.FSlotGeneration);
  FFreeSlots.swap(From.FFreeSlots);
  FSlotPosition.swap(From.FSlotPosition);
  FAll.swap(From.FAll);
  FTexts.swap(From.FTexts);
  std::swap(FDeadText, From.FDeadText);
  FBlobs.swap(From.FBlobs);
  FFreeBlobs.swap(From.FFreeBlobs);
  FView.clear();
  PositionsChanged();
  From.FView.clear();
  From.PositionsChanged();
  FCursor = -1;
  From.FCursor = -1;
}

// Bytes must have the form NewText writes, with the empty text at offset 0, and the rows in FAll
// must already hold their references into it, since packing may follow at once.
void TMemDataSet::TakeStoredTexts(TTextBytes&& Bytes, size_t Dead) {
  FTexts = std::move(Bytes);
  FDeadText = Dead;
  // With 3 MB in use, more than 6 MB plus kTextsWorthPacking must be dead. That also exceeds the
  // limits in CompactTexts, so the call below does pack.
  if (Dead <= 2 * (FTexts.size() - Dead) + kTextsWorthPacking) return;
  CompactTexts();
  FSpareTexts = TTextBytes();  // the handed-over bytes are not kept as room
}

void TMemDataSet::SetStoredBlob(uint8_t* Row, int32_t Column, std::string Data) {
  const TColumn& c = FColumns[static_cast<size_t>(Column)];
  // The row's id is freed first, so it must be 0 or a valid id already when the row comes from a
  // loader.
  FreeBlob(RowBlobId(Row, c));
  SetRowBlobId(Row, c, Data.empty() ? 0 : NewBlob(std::move(Data)));
}

void TMemDataSet::StoreLoaded() {
  for (size_t i = 0; i < FColumns.size(); ++i) {
    if (FColumns[i].Type != ftAutoInc) continue;
    // The stored numbers raise the counter, so the next new record gets one above the highest
    // loaded.
    for (const uint32_t slot : FAll)
      if (!NullBit(RowPtr(slot), i))
        FAutoIncValues[i] = std::max<int64_t>(FAutoIncValues[i], Load<int32_t>(RowPtr(slot) + FColumns[i].RowOffset));
  }
  RebuildView();
  Resync(0);
  First();
}

// ---- bookmarks and numbers -----------------------------------------------------------

void TMemDataSet::InternalGotoBookmark(const uint8_t* Bookmark) {
  TRowId id;
  std::memcpy(&id, Bookmark, sizeof id);
  // A record that is deleted or hidden by the filter or range cannot be gone to.
  const int32_t pos = IsLive(id) ? PositionOf(id.Slot) : -1;
  if (pos < 0) DatabaseError(SRecordNotFound, this);
  FCursor = pos;
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  // The flag is the single byte after the row id.
  return static_cast<TBookmarkFlag>(Buffer[FBookmarkOffset + sizeof(TRowId)]);
}

void TMemDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[FBookmarkOffset + sizeof(TRowId)] = Value;
}

void TMemDataSet::GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) {
  std::memcpy(Data, Buffer + FBookmarkOffset, sizeof(TRowId));
}

void TMemDataSet::SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) {
  std::memcpy(Buffer + FBookmarkOffset, Data, sizeof(TRowId));
}

// Valid means it can be gone to now: the bookmark of a record the filter hides is not valid, but
// becomes so when the record shows again.
bool TMemDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (!FOpen || Bookmark.size() != sizeof(TRowId)) return false;
  TRowId id;
  std::memcpy(&id, Bookmark.data(), sizeof id);
  return IsLive(id) && PositionOf(id.Slot) >= 0;
}

int32_t TMemDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() || Bookmark2.empty()) return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
  if (Bookmark1.size() != sizeof(TRowId) || Bookmark2.size() != sizeof(TRowId)) DatabaseError(SBookmarkInvalid, this);
  TRowId a, b;
  std::memcpy(&a, Bookmark1.data(), sizeof a);
  std::memcpy(&b, Bookmark2.data(), sizeof b);
  const int32_t pa = IsLive(a) ? PositionOf(a.Slot) : -1;
  const int32_t pb = IsLive(b) ? PositionOf(b.Slot) : -1;
  if (pa >= 0 && pb >= 0) return Compare(pa, pb);
  // When either record is not in view there are no two positions to compare. Slot and generation
  // give a fixed order instead, which says nothing about the order of the view.
  return Compare(std::make_pair(a.Slot, a.Generation), std::make_pair(b.Slot, b.Generation));
}

int32_t TMemDataSet::RecNo() {
  if (!Active() || State() == dsInsert) return -1;
  // Taken from the active buffer, not from FCursor, which moves as neighbouring records are
  // fetched.
  TRecordBuffer b = TDataSet::GetActiveRecordBuffer();
  if (!b || GetBookmarkFlag(b) != bfCurrent) return -1;
  const TRowId id = RowIdOf(b);
  const int32_t pos = IsLive(id) ? PositionOf(id.Slot) : -1;
  return pos < 0 ? -1 : pos + 1;
}

void TMemDataSet::SetRecNo(int32_t Value) {
  CheckBrowseMode();
  const int32_t n = RowCount();
  if (n == 0) return;
  // Numbers out of range go to the nearest record: 0 means the first one, and anything above n the
  // last.
  Value = std::clamp(Value, 1, n);
  if (Value == RecNo()) return;
  DoEvent(BeforeScroll);
  FCursor = Value - 1;
  Resync(rmExact | rmCenter);
  DoEvent(AfterScroll);
}

int32_t TMemDataSet::RecordCount() { return FOpen ? RowCount() : 0; }

// ---- field data --------------------------------------------------------------------

TRecordBuffer TMemDataSet::GetActiveRecordBuffer() {
  if (State() != dsOldValue) return TDataSet::GetActiveRecordBuffer();
  TRecordBuffer b = ActiveBuffer();
  if (!b || GetBookmarkFlag(b) != bfCurrent) return nullptr;  // a new record has no stored value
  const TRowId id = RowIdOf(b);
  if (!IsLive(id)) return nullptr;
  // The stored row still has the values from before the edit, because StoreRow runs only at post.
  // The one buffer is shared, so the next call overwrites the result.
  ExpandRow(id.Slot, FOldValueBuffer);
  ClearCalcFields(FOldValueBuffer);
  return FOldValueBuffer;
}

bool TMemDataSet::GetRecordFieldData(TRecordBuffer RecordBuffer, const TField& Field, void* Buffer) {
  const TColumn& c = ColumnOf(Field);
  if (c.Blob) {
    const uint32_t id = BlobId(RecordBuffer, c);
    // An empty BLOB counts as null. Buffer is not filled; the bytes are read through a stream.
    return id != 0 && !FBlobs[id].empty();
  }
  if (NullBit(RecordBuffer, static_cast<size_t>(Field.FieldNo() - 1))) return false;
  // A null Buffer only asks whether the field has a value.
  if (Buffer) std::memcpy(Buffer, RecordBuffer + c.Offset, static_cast<size_t>(c.Size));
  return true;
}

void TMemDataSet::SetRecordFieldData(TRecordBuffer RecordBuffer, const TField& Field, const void* Buffer) {
  const TColumn& c = ColumnOf(Field);
  if (c.Blob) {
    if (Buffer) DatabaseErrorFmt("BLOB field '%s' is written through a BLOB stream", Field.FieldName(), this);
    // A pending BLOB belongs to this edit alone and goes at once; a stored one stays until
    // StoreRow sees that the id is gone, so a cancel still finds it.
    if (const uint32_t id = BlobId(RecordBuffer, c); IsPendingBlob(id)) FreeBlob(id);
    SetBlobId(RecordBuffer, c, 0);
    return;
  }
  const auto i = static_cast<size_t>(Field.FieldNo() - 1);
  SetNullBit(RecordBuffer, i, Buffer == nullptr);
  if (Buffer)
    std::memcpy(RecordBuffer + c.Offset, Buffer, static_cast<size_t>(c.Size));
  else
    std::memset(RecordBuffer + c.Offset, 0, static_cast<size_t>(c.Size));
}

std::unique_ptr<plat::os::TStream> TMemDataSet::CreateBlobStream(const TField& Field, TBlobStreamMode Mode) {
  const TColumn& c = ColumnOf(Field);
  if (!c.Blob) DatabaseErrorFmt("Field '%s' is not a BLOB field", Field.FieldName(), this);
  TRecordBuffer rec = GetActiveRecordBuffer();
  // Without a record the stream reads id 0, which is empty.
  if (Mode == bmRead) return std::make_unique<TBlobStream>(*this, Field, rec ? BlobId(rec, c) : 0, false);
  if (State() != dsEdit && State() != dsInsert) DatabaseError(SNotEditing, this);
  if (Field.ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, Field.DisplayName(), this);
  uint32_t id = BlobId(rec, c);
  if (!IsPendingBlob(id)) {
    // The edit gets a value of its own; the stored one stays until Post.
    id = NewBlob(Mode == bmReadWrite ? FBlobs[id] : std::string());
    FPendingBlobs.push_back(id);
    SetBlobId(rec, c, id);
  } else if (Mode == bmWrite) {
    FBlobs[id].clear();
  }
  return std::make_unique<TBlobStream>(*this, Field, id, true);
}

uint32_t TMemDataSet::NewBlob(std::string Data) {
  if (!FFreeBlobs.empty()) {
    const uint32_t id = FFreeBlobs.back();
    FFreeBlobs.pop_back();
    FBlobs[id] = std::move(Data);
    return id;
  }
  FBlobs.push_back(std::move(Data));
  return static_cast<uint32_t>(FBlobs.size() - 1);
}

// Must be called only once per id in use, or the id would be on the free list twice and be given
// to two fields.
void TMemDataSet::FreeBlob(uint32_t Id) {
  if (Id == 0) return;
  // Assigning a new string is meant to give the memory back, where clear() would keep the
  // capacity.
  FBlobs[Id] = std::string();
  FFreeBlobs.push_back(Id);
  FPendingBlobs.erase(std::remove(FPendingBlobs.begin(), FPendingBlobs.end(), Id), FPendingBlobs.end());
}

bool TMemDataSet::IsPendingBlob(uint32_t Id) const {
  return Id != 0 && std::find(FPendingBlobs.begin(), FPendingBlobs.end(), Id) != FPendingBlobs.end();
}

void TMemDataSet::DropPendingBlobs() {
  // FreeBlob removes ids from FPendingBlobs, so the loop must go over a list of its own.
  const std::vector<uint32_t> pending = std::move(FPendingBlobs);
  FPendingBlobs.clear();
  for (const uint32_t id : pending) FreeBlob(id);
}

// Releases what the row refers to but leaves the references in it, so the row must be dropped or
// overwritten right after.
void TMemDataSet::FreeRowValues(const uint8_t* Row) {
  for (const TColumn& c : FColumns)
    if (c.Blob)
      FreeBlob(RowBlobId(Row, c));
    else if (c.Long)
      FreeText(TextRefOf(Row, c));
}

}  // namespace plat::db
