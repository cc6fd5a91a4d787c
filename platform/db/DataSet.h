#pragma once
// TDataSet: the dataset of the framework. It keeps a window of record
// buffers over a store it knows only through the virtual hooks below, a
// state, the position flags BOF and EOF, the fields, and the events; data
// sources (DataSource.h) pass its changes on to controls and detail datasets.
//
// ---------------------------------------------------------------- states
// dsInactive   closed.
// dsBrowse     open, positioned; fields read the active record.
// dsEdit       the active record is being changed (Edit).
// dsInsert     a new record is being made (Insert, Append).
// dsSetKey     fields write the dataset's key buffer (table components).
// dsCalcFields fields read and write the record whose calculated fields are
//              being computed (OnCalcFields, lookups).
// dsFilter     fields read the record under test (OnFilterRecord, Locate).
// dsNewValue, dsOldValue  fields read the new and the stored value of the
//              record being edited.
// The last four are temporary: the dataset returns to the state it was in.
//
// ------------------------------------------------------ order of events
// Every Before event may raise: the operation then ends at once and changes
// nothing, and no later event of it fires. After events fire when the
// operation has been done; one that raises does not undo it.
//
// Insert / Append:
//   (a pending edit or insert is first posted, or cancelled when nothing was
//    changed: CheckBrowseMode, with that operation's own events)
//   BeforeInsert, BeforeScroll,
//   [the new record buffer is initialised: InternalInitRecord, then the
//    fields' DefaultExpression values]
//   InternalInsert, state dsInsert, OnNewRecord,
//   AfterInsert, AfterScroll.
//   OnNewRecord raising cancels the new record (InternalCancel) and passes on.
// Edit (on an empty dataset Edit inserts, as above):
//   BeforeEdit, InternalEdit (OnEditError), state dsEdit, AfterEdit.
// Post (in dsEdit or dsInsert; in dsBrowse it raises "Dataset not in edit or
// insert mode"):
//   the controls write their pending input (deUpdateRecord),
//   BeforePost, the required-field check ("Field '%s' must have a value"),
//   InternalPost (OnPostError), state dsBrowse, the record is read back,
//   AfterPost.
//   A failure before or in InternalPost (BeforePost, the check, the store)
//   leaves the dataset in dsEdit or dsInsert with the typed values kept.
// Cancel (in dsEdit or dsInsert; otherwise nothing):
//   BeforeCancel, InternalCancel, state dsBrowse, the record is read back
//   (an edited record shows its stored values again; after an insert the
//   record that was active before it is active again), AfterCancel.
// Delete:
//   in dsInsert it is Cancel (with Cancel's events) and nothing more; in
//   dsEdit the edit is cancelled first (Cancel's events), then as in browse:
//   BeforeDelete, BeforeScroll, InternalDelete (OnDeleteError), the record
//   that followed (or else the one before) becomes active, AfterDelete,
//   AfterScroll. An empty dataset raises "Cannot perform this operation on
//   an empty dataset".
// Navigation (First, Last, Next, Prior, MoveBy, SetRecNo, GotoBookmark,
// Locate that finds):
//   CheckBrowseMode, BeforeScroll, the move, AfterScroll. Next on the last
//   record sets EOF and stays on it; Prior on the first sets BOF.
// Open: BeforeOpen, the store opens, state dsBrowse, AfterOpen, AfterScroll
//   (when there is a record). Close: BeforeClose, a pending edit or insert
//   is dropped (InternalCancel, no Cancel events), state dsInactive, the
//   store closes, AfterClose.
// Refresh: CheckBrowseMode, BeforeRefresh, InternalRefresh, the records are
//   read again, AfterRefresh.
// Error events (OnEditError, OnPostError, OnDeleteError) get the exception
// and an action: daFail (the default) passes it on, daAbort ends the
// operation silently (EAbort), daRetry runs the operation again.
//
// ------------------------------------------------------- record buffers
// A dataset that derives from TDataSet implements the protected hooks. The
// framework never looks inside a record buffer except for its calculated-
// field area; the dataset decides its layout and size. Buffers are made and
// freed only through AllocRecordBuffer and FreeRecordBuffer. The layout a
// dataset must provide:
//   - the values of the data fields, read and written through
//     GetRecordFieldData / SetRecordFieldData in each field's native form
//     (Fields.h);
//   - a bookmark of BookmarkSize bytes (SetBookmarkSize when opening), read
//     and written through GetBookmarkData / SetBookmarkData, and a bookmark
//     flag (TBookmarkFlag) through GetBookmarkFlag / SetBookmarkFlag;
//   - at CalcFieldsOffset (SetCalcFieldsOffset when opening) an area of
//     CalcFieldsSize bytes for the calculated and lookup fields, which the
//     framework manages: per field a presence byte and the value's DataSize
//     bytes, at the field's Offset.
//
// The cursor. The dataset keeps a cursor of its own: a position on one of
// its records or in one of the two cracks before the first and after the
// last. The hooks move it; the framework remembers on which window buffer
// it stands and moves it back (InternalSetToRecord) before it asks for the
// record after or before that buffer. Contracts:
//   InternalOpen       opens the store, makes the field definitions and the
//                      fields: InternalInitFieldDefs(); if (DefaultFields())
//                      CreateFields(); BindFields(true); sets BookmarkSize
//                      and CalcFieldsOffset. The cursor stands before the
//                      first record afterwards.
//   InternalClose      closes the store; BindFields(false) and, with
//                      DefaultFields(), DestroyFields().
//   GetRecord          gmNext / gmPrior move the cursor one record and copy
//                      it into Buffer; gmCurrent copies the record the
//                      cursor stands on. It sets the buffer's bookmark and
//                      flag bfCurrent and computes the calculated fields
//                      (GetCalcFields). At the ends grEOF / grBOF, the
//                      cursor then stands in the crack; grError raises when
//                      DoCheck is set.
//   InternalFirst/Last the cursor goes into the crack before the first /
//                      after the last record.
//   InternalSetToRecord / InternalGotoBookmark  the cursor goes to the
//                      record of that buffer / bookmark (a bookmark of a
//                      deleted record raises "Record not found").
//   InternalInitRecord empties a new record buffer (all fields null, or the
//                      store's defaults).
//   InternalInsert     the cursor stands on the record before which the new
//                      one goes (or in a crack); a buffer flagged bfEOF is
//                      an append.
//   InternalEdit       the cursor stands on the record to edit; may lock it.
//   InternalPost       stores the active buffer (state dsInsert: a new
//                      record, dsEdit: the edited one) and leaves the
//                      cursor on the stored record.
//   InternalCancel     drops what InternalEdit / InternalInsert took.
//   InternalDelete     deletes the record the cursor stands on and leaves
//                      the cursor on the record that followed it (or in the
//                      crack after the last).
// The framework checks required fields before InternalPost and runs the
// field events (OnValidate, OnChange) around SetRecordFieldData.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Component.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/os/Variant.h"

namespace plat::db {

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsInternalCalc,
  dsOpening,
};

// What changed, as told to data sources and links. Info carries the field
// (deFieldChange, deRecordChange, deFocusControl; a TField*, may be null) or
// the distance the window's records moved (deDataSetScroll).
enum TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
};

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TResyncModeFlag : uint8_t {
  rmExact = 1u << 0,   // the record the cursor stands on must be there
  rmCenter = 1u << 1,  // and shown in the middle of the window
};
using TResyncMode = uint8_t;

enum TDataAction : uint8_t { daFail, daAbort, daRetry };

enum TLocateOption : uint8_t {
  loCaseInsensitive = 1u << 0,
  loPartialKey = 1u << 1,  // a text key matches the start of the value
};
using TLocateOptions = uint8_t;

enum TFilterOption : uint8_t {
  foCaseInsensitive = 1u << 0,
  foNoPartialCompare = 1u << 1,
};
using TFilterOptions = uint8_t;

using TRecordBuffer = uint8_t*;
// A bookmark: BookmarkSize bytes; empty means none.
using TBookmark = std::vector<uint8_t>;

class TDataSet;
class TDataSource;
class TFilterExpression;
class TDataLink;

using TDataSetNotifyEvent = std::function<void(TDataSet& DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet& DataSet, plat::os::Exception& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet& DataSet, bool& Accept)>;

class TDataSet : public TComponent, public TFieldDataAccess {
public:
  TDataSet();
  ~TDataSet() override;
  std::string_view ClassName() const override { return "TDataSet"; }

  // ---- opening and state
  bool Active() const { return FState != dsInactive && FState != dsOpening; }
  // While loading (csLoading) only remembered, and applied by Loaded.
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }
  // A field of the record being edited was changed.
  bool Modified() const { return FModified; }

  // ---- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves Distance records; the result is how far it went (negative
  // backwards).
  int32_t MoveBy(int32_t Distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return FRecordCount == 0; }
  // The active record's number from 1, -1 when the dataset does not count
  // (the default); SetRecNo moves there (by default through MoveBy).
  virtual int32_t RecNo();
  virtual void SetRecNo(int32_t Value);
  // The number of records, -1 when the dataset does not count them.
  virtual int32_t RecordCount();

  // ---- editing (the order of events is at the top of this header)
  void Insert();
  void Append();
  void Edit();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Posts a pending edit or insert (cancels it when nothing was changed).
  virtual void CheckBrowseMode();
  // Lets the controls write their pending input into the fields.
  void UpdateRecord();
  // Empties every field of the record being edited.
  void ClearFields();
  // A new record with Values for the fields in their order (fewer values
  // leave the rest as a new record has them; an empty variant too), posted.
  void AppendRecord(const std::vector<Variant>& Values);
  void InsertRecord(const std::vector<Variant>& Values);
  // Values into the fields of the active record (editing it first).
  void SetFields(const std::vector<Variant>& Values);
  virtual bool CanModify();

  // ---- reading again
  void Refresh();
  void Resync(TResyncMode Mode);
  // Puts the cursor on the active record; CursorPosChanged says it was
  // moved elsewhere.
  void UpdateCursorPos();
  void CursorPosChanged() { FCurrentRecord = -1; }
  // Something the window's records depend on changed without a read (the
  // order, a range): the next Append and post read them again.
  void ForgetKeptWindow() { FWindowKept = false; }

  // ---- bookmarks
  // Empty when there is no stored active record.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& Bookmark);
  // Whether the bookmark names a record that is still there.
  virtual bool BookmarkValid(const TBookmark& Bookmark);
  // Order of two bookmarks: -1, 0, 1. An empty one comes after any other
  // (two empty ones are equal); datasets that can order their records
  // override it (by default bookmarks of records compare equal).
  virtual int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);
  int32_t BookmarkSize() const { return FBookmarkSize; }

  // ---- search
  // Makes the first record whose KeyFields (";"-separated) equal KeyValues
  // the active one; false (and no move) when there is none.
  virtual bool Locate(std::string_view KeyFields, const std::vector<Variant>& KeyValues, TLocateOptions Options);
  bool Locate(std::string_view KeyFields, const Variant& KeyValue, TLocateOptions Options) {
    return Locate(KeyFields, std::vector<Variant>{KeyValue}, Options);
  }
  // ResultField of the first record whose KeyFields equal KeyValues; Null
  // when there is none. The dataset does not move.
  virtual Variant Lookup(std::string_view KeyFields, const std::vector<Variant>& KeyValues,
                         std::string_view ResultField);
  // The next (GoForward) or prior record that passes OnFilterRecord, also
  // while the dataset is not Filtered; Restart starts from the first or the
  // last record.
  virtual bool FindRecord(bool Restart, bool GoForward);
  bool FindFirst() { return FFound = FindRecord(true, true); }
  bool FindLast() { return FFound = FindRecord(true, false); }
  bool FindNext() { return FFound = FindRecord(false, true); }
  bool FindPrior() { return FFound = FindRecord(false, false); }
  bool Found() const { return FFound; }

  // ---- filters: a filter acts only while Filtered is set.
  const std::string& Filter() const { return FFilterText; }
  virtual void SetFilterText(std::string Value);
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool Value);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions Value);
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent Value);

  // ---- fields
  TFields& Fields() { return FFields; }
  const TFields& Fields() const { return FFields; }
  int32_t FieldCount() const { return FFields.Count(); }
  TField* FindField(std::string_view FieldName) const { return FFields.FindField(FieldName); }
  TField& FieldByName(std::string_view FieldName) const { return FFields.FieldByName(FieldName); }
  Variant FieldValue(std::string_view FieldName) const { return FieldByName(FieldName).Value(); }
  void SetFieldValue(std::string_view FieldName, const Variant& Value) { FieldByName(FieldName).SetValue(Value); }
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  // The fields were made from the field definitions when the dataset
  // opened (there were none of the program's own).
  bool DefaultFields() const { return FDefaultFields; }
  // Fills FieldDefs from the store (opening it briefly when closed).
  virtual void InitFieldDefs();
  // Field's value as it reads in State (dsOldValue, dsNewValue, ...).
  Variant StateFieldValue(TDataSetState State, const TField& Field);
  // Computed fields are computed again after every change of a data field
  // while editing (true), or only when a record is read (false).
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
  int32_t CalcFieldsSize() const { return FCalcFieldsSize; }

  // ---- controls
  // While disabled (the calls nest), data sources and their links (controls
  // and detail datasets) are not told of changes; enabling tells them once.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }
  // The data source this dataset follows as a detail, or nullptr.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // Whether DataSource's dataset is this one or follows this one, directly
  // or through other masters (so that making DataSource this dataset's
  // master would make a circle).
  bool IsLinkedTo(const TDataSource* DataSource) const;

  // Tells the data sources (and through them the links) of a change;
  // datasets that override it call the base.
  virtual void DataEvent(TDataEvent Event, intptr_t Info = 0);

  // ---- events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

  // ---- field data (what the fields call)
  bool GetFieldData(const TField& Field, void* Buffer) override;
  void SetFieldData(const TField& Field, const void* Buffer) override;
  std::unique_ptr<plat::os::TStream> CreateBlobStream(const TField& Field, TBlobStreamMode Mode) override;
  // The buffer fields address in the current state: the active record in
  // browse (none when empty), edit, insert and dsNewValue; the record being
  // computed in dsCalcFields; the record under test in dsFilter; the active
  // record in dsOldValue (datasets that keep the stored record answer that);
  // none in dsSetKey (table components answer their key buffer).
  virtual TRecordBuffer GetActiveRecordBuffer();
  // The active window buffer, nullptr when the window is empty.
  TRecordBuffer ActiveBuffer() const { return FRecordCount > 0 ? FBuffers[static_cast<size_t>(FActiveRecord)] : nullptr; }
  // Runs Read while the fields read record number RecNo (from 1, as RecNo
  // counts) instead of the active record: the active record, the window and
  // the cursor stay where they are and no scroll event fires, so a grid can
  // show rows far from the current one. Read only reads fields. False, and
  // Read is not run, when the dataset is closed, has no such record or
  // cannot read records by number.
  bool ReadRecordAt(int32_t RecNo, const std::function<void()>& Read);
  // Whether the record being inserted is a new one appended at the end
  // (else it goes before the record that was active).
  bool InsertIsAppend();
  // Whether the active record is known to be the last record the dataset
  // shows without asking the store: the window was read up to that record
  // (an Append and the post of the record it appended keep it so) and the
  // store is as this process saw it then. Its RecNo is then RecordCount.
  // False says nothing either way.
  bool ActiveIsLastKept();

protected:
  // ---- hooks of the record-buffer interface (contracts at the top)
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  // Bytes of a record as the dataset stores it (informational).
  virtual int32_t GetRecordSize() { return 0; }
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  virtual void InternalPost() = 0;
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  virtual void InternalGotoBookmark(const uint8_t* Bookmark) = 0;
  // By default: InternalGotoBookmark with the buffer's bookmark.
  virtual void InternalSetToRecord(TRecordBuffer Buffer);
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
  virtual void GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) = 0;
  virtual void SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) = 0;
  // A data field's native value in RecordBuffer: false for null (Buffer
  // untouched; Buffer may be nullptr to ask only that). Writing nullptr
  // makes it null.
  virtual bool GetRecordFieldData(TRecordBuffer RecordBuffer, const TField& Field, void* Buffer) = 0;
  virtual void SetRecordFieldData(TRecordBuffer RecordBuffer, const TField& Field, const void* Buffer) = 0;
  // Searches from the first record for KeyValues and leaves the cursor on
  // the record found, copied into TempBuffer() (with its calculated fields);
  // the window is left alone (the cursor is moved back before the next
  // move). By default a scan through GetRecord.
  virtual bool LocateRecord(std::string_view KeyFields, const std::vector<Variant>& KeyValues,
                            TLocateOptions Options);
  // Copies record number RecNo into Buffer with its calculated fields and
  // leaves the cursor where it stood; false when there is no such record.
  // By default a dataset cannot (false).
  virtual bool GetRecordAt(int32_t RecNo, TRecordBuffer Buffer);

  // ---- steps the framework runs that datasets may extend
  // InternalInitRecord, empty calculated fields, flag bfInserted.
  virtual void InitRecord(TRecordBuffer Buffer);
  virtual void ClearCalcFields(TRecordBuffer Buffer);
  // The fields' DefaultExpression values, then OnNewRecord.
  virtual void DoOnNewRecord();
  // Opens the store and fills the window (InfoQuery: only the field
  // definitions); CloseCursor frees the window and closes the store.
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();
  // Raises for the first required data field that is null.
  virtual void CheckRequiredFields();
  // Lookup fields, then OnCalcFields, into Buffer (state dsCalcFields).
  virtual void CalculateFields(TRecordBuffer Buffer);
  // Raises when the dataset cannot be changed.
  void CheckCanModify();
  void CheckActive() const;
  void CheckInactive() const;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // ---- helpers for datasets
  // The destructor of every dataset class calls it first: it drops a
  // pending change and closes the store without events, while the
  // dataset's hooks still exist.
  void CloseForDestroy() noexcept;
  // Makes a field for each definition that is not hidden. Fields the last
  // close set aside are taken again instead, renewed as new ones are made,
  // when the definitions are those they were made for (the same names,
  // types and sizes in the same order); otherwise they go.
  void CreateFields();
  void DestroyFields();
  // Takes the fields out of the list as DestroyFields does, but keeps them
  // for CreateFields of the next open: a dataset that opens again and again
  // on the same columns does not make and free its fields each time.
  void SetFieldsAside();
  // Binding: data fields get the FieldNo of their definition (a missing one
  // or one of another type or size raises), computed fields their place in
  // the calculated-field area; unbinding clears the area's size.
  void BindFields(bool Binding);
  // Computes the calculated and lookup fields of Buffer.
  void GetCalcFields(TRecordBuffer Buffer);
  // Runs the compiled filter text, then OnFilterRecord (state dsFilter) on
  // Buffer; true without either.
  bool DoFilterRecord(TRecordBuffer Buffer);
  // The filter text compiled by a dataset that evaluates it itself, bound to
  // its fields; nullptr for datasets whose store filters (the default).
  virtual const TFilterExpression* ActiveFilterExpression() const { return nullptr; }
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  void SetState(TDataSetState Value);
  void SetModified(bool Value) { FModified = Value; }
  void SetBookmarkSize(int32_t Value) { FBookmarkSize = Value; }
  void SetCalcFieldsOffset(int32_t Value) { FCalcFieldsOffset = Value; }
  int32_t CalcFieldsOffset() const { return FCalcFieldsOffset; }
  // A buffer of the dataset's own for searches; valid while open.
  TRecordBuffer TempBuffer() const { return FTempBuffer; }
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  TRecordBuffer FilterBuffer() const { return FFilterBuffer; }
  // Whether Field's value equals Key under Options (Locate's comparison).
  static bool FieldMatches(const TField& Field, const Variant& Key, TLocateOptions Options);
  // Whether the first Values.size() of Fields, read from Buffer (state
  // dsFilter), match Values.
  bool RecordMatches(TRecordBuffer Buffer, const std::vector<TField*>& Fields, const std::vector<Variant>& Values,
                     TLocateOptions Options);

  void DoEvent(const TDataSetNotifyEvent& Event) {
    if (Event) Event(*this);
  }

  // An operation that reads several records as one view of the store (a
  // search with the window read after it, a refresh, the re-read after a
  // change, a move): a store that other processes share may take that view
  // once for the whole operation instead of once per record. Begin and end
  // pair up, the outermost of nested operations only; the operation is left
  // while the links are told or calculated fields run, as those may read
  // other datasets. Neither raises: a view that cannot be had at once
  // leaves every read to take its own.
  virtual void BeginReadOperation() noexcept {}
  virtual void EndReadOperation() noexcept {}

  // ---- the window (the links read it)
  int32_t BufferCount() const { return FBufferCount; }
  int32_t WindowRecordCount() const { return FRecordCount; }
  int32_t ActiveRecord() const { return FActiveRecord; }

private:
  friend class TDataSource;
  friend class TDataLink;

  template <class Operation>
  void CheckOperation(Operation&& Op, const TDataSetErrorEvent& ErrorEvent);
  class TTempState;
  class TReadOperation;
  class TReadPause;
  void BeginInsertAppend();
  void EndInsertAppend();
  void PositionForCancelledInsert();
  void AllocateBuffers();
  void FreeBuffers();
  void ClearBuffers();
  void SetCurrentRecord(int32_t Index);
  bool FetchAdjacent(TGetMode Mode);
  bool GetNextRecord();
  bool GetPriorRecord();
  void GetNextRecords();
  void GetPriorRecords();
  void MoveToEnd(bool ToFirst);
  // Whether the window may be kept between an Append and the post of its
  // record and the next Append: the dataset's store keeps a change stamp,
  // the window holds more than one record, and no calculated or lookup
  // field nor filter handler makes a record's values depend on anything
  // but the record.
  bool CanKeepWindow() const;
  // Append without reading again the records before the new one, when the
  // window still holds them: a full window that ends at the last record,
  // at the stamp the store still has. False (nothing done) otherwise.
  bool AppendToKeptWindow();
  // The resync after the post of an appended record, reading only that
  // record and the one before it: when the store took nothing since the
  // window was read but this post, and the record before the new one is
  // the window's, the other records stand as they were read. False
  // (nothing told) when the whole resync has to run.
  bool ResyncAfterAppendedPost();
  // Whether the records in two buffers carry the same bookmark.
  bool SameBookmark(TRecordBuffer A, TRecordBuffer B);
  // Resync after Position has put the cursor on its record, both in one
  // reading operation; false (nothing read, nothing told) when Position
  // returns false.
  bool ResyncAfter(const std::function<bool()>& Position, TResyncMode Mode);
  void SetBufferCount(int32_t Value);
  void UpdateBufferCount();
  void SetActiveRecord(int32_t Index);
  void NotifyDataSources(TDataEvent Event, intptr_t Info);
  void CalculateLookup(TField& Field);
  bool GetCalcFieldData(TRecordBuffer RecordBuffer, const TField& Field, void* Buffer) const;
  void SetCalcFieldData(TRecordBuffer RecordBuffer, const TField& Field, const void* Buffer);

  TDataSetState FState = dsInactive;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FFound = false;
  bool FDefaultFields = false;
  bool FAutoCalcFields = true;
  bool FStreamedActive = false;
  bool FFiltered = false;
  TFilterOptions FFilterOptions = 0;
  std::string FFilterText;
  TFilterRecordEvent FOnFilterRecord;

  TFields FFields{this};
  TFieldDefs FFieldDefs{this};
  // The fields the last close set aside, and the size of the definition
  // each was made for (a field's own size may differ: an integer's is 0).
  // FMadeSizes belongs to the fields CreateFields made while they are in
  // the list.
  std::vector<std::unique_ptr<TField>> FAsideFields;
  std::vector<int32_t> FMadeSizes;
  // Moves the fields set aside into the list, renewed, when they are of the
  // definitions (CreateFields); false, nothing moved, when not.
  bool TakeFieldsAsideBack();
  // The stamps of the definitions and of the list when CreateFields last
  // made or took back the fields in the list.
  uint64_t FMadeDefsStamp = 0;
  uint64_t FMadeFieldsStamp = 0;
  // Those when BindFields last bound exactly the fields CreateFields made
  // to the definitions they were made for, all data fields, each keeping
  // the FieldNo it had; 0 when the last binding was not such.
  uint64_t FBoundDefsStamp = 0;
  uint64_t FBoundFieldsStamp = 0;
  // The definitions' stamp at such a binding of the fields set aside (0:
  // they were not so bound). Taken back while the definitions are
  // unchanged, renewed as they are, they are of those definitions and bind
  // to them as they are.
  uint64_t FAsideBoundDefsStamp = 0;
  bool FTakenBackAsBound = false;

  // The window: FBuffers holds FBufferCount + 1 buffers while open; the
  // first FRecordCount are records, the one after them is free.
  std::vector<TRecordBuffer> FBuffers;
  TRecordBuffer FTempBuffer = nullptr;
  TRecordBuffer FReadBuffer = nullptr;  // ReadRecordAt's record
  int32_t FBufferCount = 1;
  int32_t FRecordCount = 0;
  int32_t FActiveRecord = 0;
  // The window buffer the cursor stands on; -1 when that is not known.
  int32_t FCurrentRecord = -1;
  int32_t FBookmarkSize = 0;
  int32_t FCalcFieldsSize = 0;
  int32_t FCalcFieldsOffset = 0;
  TRecordBuffer FCalcBuffer = nullptr;
  TRecordBuffer FFilterBuffer = nullptr;

  // The window's records end with the last record the dataset shows and
  // were read when the store's change stamp was FKeptStamp (set by Append
  // and by the post of an appended record). Whatever else reads into the
  // window or changes what it shows forgets it.
  bool FWindowKept = false;
  uint64_t FKeptStamp = 0;

  int32_t FDisableCount = 0;
  int32_t FReadOperationDepth = 0;
  TDataSetState FDisableState = dsInactive;
  std::vector<TDataSource*> FDataSources;
};

}  // namespace plat::db
