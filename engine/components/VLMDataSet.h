#pragma once
// TVLMDataSet: the engine's dataset, the common base of the table and query
// components. It fills the dataset framework's record-buffer interface
// (platform/db/DataSet.h) with an engine cursor: the framework keeps a
// window of record buffers and asks the dataset to fill, position, edit,
// post and delete them; the dataset points the cursor at the buffer
// concerned and runs the matching cursor operation.
//
// The cursor. The dataset never makes one itself: CreateHandle gives none
// here, and the table and query components supply theirs. A cursor handed
// in from outside (a query's result, a projection) is used but never freed.
//
// Record buffers are the cursor's record buffers (VLMLocalCursor.h): null
// bits, field values, at BookmarkOffset the 7-byte bookmark area (record id:
// PageNo int32 and PageItemNo uint16, then the flag byte: 0 current, 1 before
// the first, 2 after the last, 3 inserted), and behind it the framework's
// calculated fields. A bookmark is 7 bytes, of which the first 6 (the record
// id) are used.
//
// The database. From the first reason to the last (the flags of SetDBFlag:
// the cursor is open, a query is prepared, a structure operation runs, ...)
// the dataset holds the database component named DatabaseName of its
// session (VLMSessions.h) and stands in the component's list of datasets;
// the component closes its datasets before it closes itself.
//
// Errors. A cursor record operation that ends with a result code other than
// 0 raises EVLMEngineError with that code (VLMEngineError.h). A failed edit
// leaves the dataset in browse with the record as it was shown; a failed post
// leaves it in edit or insert with the typed values, to post again or
// cancel. The dataset's own checks raise EVLMException with their codes;
// storage and SQL errors pass through.
//
// Field data. Fields read and write the active record buffer of the state
// (GetActiveRecordBuffer) in the framework's buffer form (Fields.h), dates
// and times as TDateTime. The framework's native date and time form, which
// the NativeFormat overloads and DataConvert speak, is exact to the
// millisecond: a date is its day number (0001-01-01 is day 1), a time its
// milliseconds of the day, both int32; a date-time is day number *
// 86,400,000 + milliseconds of the day as a double; a time stamp a
// TVLMSQLTimeStamp. Calculated and lookup fields live in the calculated-
// field area behind the record, a presence byte and the value each.
//
// Filters. The filter text (compiled by the SQL layer, so "Art=1" on a text
// column compares as text) and the OnFilterRecord event act while Filtered
// is set, and during FindRecord, where they are the search condition. A
// text that does not compile raises and leaves the dataset filtered as it
// was. LocateRecord, Locate and Lookup search through the cursor with the
// SQL layer's comparisons.
//
// Form streaming: the dataset is built in code. While its owner loads,
// property writers only store and the framework's Loaded opens it; field and
// index definitions are never streamed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/components/VLMAdvDefs.h"
#include "engine/components/VLMServices.h"
#include "engine/storage/schema/VLMSchema.h"
#include "engine/storage/tables/VLMCursor.h"
#include "platform/db/DataSet.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Params.h"
#include "platform/db/Provider.h"

namespace vlm {

class TVLMDatabase;
class TVLMLocalCursor;
class TVLMSession;

// The framework's error of opening without a database name.
inline constexpr const char* SVLMDatabaseNameBlank = "DatabaseName property is blank";

// Reasons for which a dataset holds its database (SetDBFlag).
enum TVLMDBFlag : int32_t {
  dbfOpened = 0,             // the cursor is open
  dbfPrepared = 1,           // a query is prepared
  dbfExecuting = 2,          // a query runs
  dbfTableStructure = 3,     // a table structure operation
  dbfFieldDefs = 4,          // field definitions are read without an open cursor
  dbfIndexDefs = 5,          // index definitions are updated
  dbfProviderTransaction = 10,
  dbfRepairTable = 11,
};

// The six key buffers of a table component.
enum TVLMKeyIndex : int32_t {
  kiLookup,
  kiRangeStart,
  kiRangeEnd,
  kiCurRangeStart,
  kiCurRangeEnd,
  kiSave,
};
inline constexpr int32_t VLMKeyBufferCount = 6;

// The framework's native form of a time stamp field.
struct TVLMSQLTimeStamp {
  int16_t Year;
  uint16_t Month;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint32_t Fractions;  // milliseconds
};

// The size of a record's bookmark and of a GUID field's text.
inline constexpr int32_t VLMBookmarkSize = 7;
inline constexpr int32_t VLMGuidFieldSize = 38;

static_assert(std::is_same_v<TVLMLocateOptions, plat::db::TLocateOptions> &&
              static_cast<int>(vlm::loCaseInsensitive) == plat::db::loCaseInsensitive &&
              static_cast<int>(vlm::loPartialKey) == plat::db::loPartialKey);

class TVLMDataSet : public plat::db::TDataSet,
                    public IVLMAdvIndexDefsOwner,
                    public virtual IVLMDataSet,
                    public plat::db::IProviderSupport {
public:
  // Owners make it with Create<T>().
  TVLMDataSet();
  // Frees the edit copy, closes without events, frees the definitions.
  ~TVLMDataSet() override;
  std::string_view ClassName() const override { return "TVLMDataSet"; }

  // ------------------------------------------------------- properties
  // Reading always gives the engine's version.
  std::string CurrentVersion() const;
  void SetCurrentVersion(std::string Value) { FCurrentVersion = std::move(Value); }
  const std::string& DatabaseName() const { return FDatabaseName; }
  std::string DatabaseName() override { return FDatabaseName; }
  // Only while closed and without a database ("Cannot perform this operation
  // on an open database"); InMemory follows the name.
  void SetDatabaseName(const std::string& Value) override;
  const std::string& SessionName() const { return FSessionName; }
  std::string SessionName() override { return FSessionName; }
  // Only while closed.
  void SetSessionName(const std::string& Value) override;
  bool InMemory() const { return FInMemory; }
  bool InMemory() override { return FInMemory; }
  // Only while closed; true also makes the database name "MEMORY".
  void SetInMemory(bool Value) override;
  // No inserts, edits or deletes through this dataset.
  bool ReadOnly() const { return FReadOnly; }
  bool ReadOnly() override { return FReadOnly; }
  void SetReadOnly(bool Value) override { FReadOnly = Value; }
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool Value) { FStoreDefs = Value; }

  // The cursor while open, nullptr otherwise.
  TVLMCursor* Handle() const { return FHandle; }
  TVLMCursor* Handle() override { return FHandle; }
  // The database component while the dataset holds it.
  TVLMDatabase* Database() const { return FDatabase; }
  // For a component its database keeps between statements
  // (TVLMDatabase::KeepStatementTable), open but set aside: LeaveDatabase
  // makes it no dataset of the database and no user of its connection,
  // JoinDatabase makes it both again.
  void LeaveDatabase();
  void JoinDatabase(TVLMDatabase& Database);
  // The database component's session when one is held, else the session
  // named SessionName, else the default session.
  TVLMSession* DBSession() const;
  plat::db::TIndexDefs& IndexDefs() { return FIndexDefs; }
  // Copies the given definitions.
  void SetIndexDefs(const plat::db::TIndexDefs& Value) { FIndexDefs.Assign(Value); }
  int32_t KeySize() const { return FKeySize; }
  int32_t IndexFieldCount() const { return FIndexFieldCount; }
  // For each column of the cursor's index the 1-based number of its field
  // among the cursor's columns.
  const std::vector<uint16_t>& IndexFieldMap() const { return FIndexFieldMap; }
  // The engine definitions of the open table: visible columns, indexes and
  // constraints.
  const TVLMFieldDefs& VLMFieldDefs() const { return FVLMFieldDefs; }
  const TVLMIndexDefs& VLMIndexDefs() const { return FVLMIndexDefs; }
  const TVLMConstraintDefs& VLMConstraintDefs() const { return FVLMConstraintDefs; }
  uint16_t DBFlags() const { return FDBFlags; }
  // The advanced definitions of the open table's columns and indexes, and
  // the target definitions of a restructure (a copy of the columns when the
  // dataset opened).
  TVLMAdvFieldDefs& AdvFieldDefs() override {
    TakeRestructureCopy();
    FRestructureAsOpened = false;
    return FAdvFieldDefs;
  }
  TVLMAdvIndexDefs& AdvIndexDefs() override { return FAdvIndexDefs; }
  TVLMAdvFieldDefs& RestructureFieldDefs() override {
    TakeRestructureCopy();
    FRestructureAsOpened = false;
    return FRestructureFieldDefs;
  }
  TVLMAdvIndexDefs& RestructureIndexDefs() override { return FRestructureIndexDefs; }
  // Reads the index definitions back from the table; the table component
  // does, other datasets have none to read.
  void UpdateIndexDefs() override {}

  // ------------------------------------------------- database attachment
  // Closes the dataset.
  virtual void Disconnect();
  // Sets or clears one reason to hold the database: the first one set
  // attaches the database component, clearing the last releases it.
  virtual void SetDBFlag(int32_t Flag, bool Value);
  // The session named SessionName (empty: the default; unknown: 20002)
  // opens the database component named DatabaseName for the dataset's
  // owner and counts the reference.
  TVLMDatabase& OpenDatabase();
  // The database's session lets go of it.
  void CloseDatabase(TVLMDatabase* Database);

  // --------------------------------------------------------- records
  int32_t RecNo() override;
  void SetRecNo(int32_t Value) override;
  int32_t RecordCount() override;
  bool CanModify() override;
  int32_t CompareBookmarks(const plat::db::TBookmark& Bookmark1, const plat::db::TBookmark& Bookmark2) override;
  bool BookmarkValid(const plat::db::TBookmark& Bookmark) override;
  // Reads the active record as stored into Buffer: false without a cursor,
  // for an empty dataset, for a record not yet stored or when it is gone.
  bool GetCurrentRecord(plat::db::TRecordBuffer Buffer);
  plat::db::TRecordBuffer GetActiveRecordBuffer() override;
  // Whether a field is a column of the cursor's current index.
  bool GetIsIndexField(const plat::db::TField& Field) const;
  // The cursor shows each combination of its distinct columns once; no
  // cursor: 10326.
  bool IsDistinctApplied() override;

  // ------------------------------------------------------ field data
  // The framework's buffer form (NativeFormat false, what fields use) or its
  // native date and time form (above). Reading a null field answers false
  // and leaves Buffer as it was; writing nullptr makes the field null.
  // Writing outside edit, insert and the temporary states raises 10007; in
  // the set-key state a field outside the current index 20019.
  bool GetFieldData(const plat::db::TField& Field, void* Buffer) override;
  bool GetFieldData(const plat::db::TField& Field, void* Buffer, bool NativeFormat);
  void SetFieldData(const plat::db::TField& Field, const void* Buffer) override;
  void SetFieldData(const plat::db::TField& Field, const void* Buffer, bool NativeFormat);
  // Date, time and time stamp values between the native form (ToNative) and
  // TDateTime; other types are copied as they are.
  void DataConvert(const plat::db::TField& Field, const void* Source, void* Dest, bool ToNative);
  using plat::db::TDataSet::CreateBlobStream;
  std::unique_ptr<plat::os::TStream> CreateBlobStream(plat::db::TField* Field,
                                                      plat::db::TBlobStreamMode Mode) override;

  // The value of SrcFieldNo of this dataset's active record into DestFieldNo
  // (visible) of DestDataset's.
  void CopyFieldValue(int32_t SrcFieldNo, bool UseDirectFieldAccess, int32_t DestFieldNo,
                      IVLMDataSet* DestDataset) override;
  // The same into an engine dataset known as such: a copy of many rows
  // field by field finds the destination's record without a cast per field.
  void CopyFieldValue(int32_t SrcFieldNo, bool UseDirectFieldAccess, int32_t DestFieldNo, TVLMDataSet* DestDataset);
  // No destination at all is refused as by the first (10503).
  void CopyFieldValue(int32_t SrcFieldNo, bool UseDirectFieldAccess, int32_t DestFieldNo, std::nullptr_t) {
    CopyFieldValue(SrcFieldNo, UseDirectFieldAccess, DestFieldNo, static_cast<IVLMDataSet*>(nullptr));
  }
  // The names of the database components of the dataset's session.
  void GetDatabaseNameList(std::vector<std::string>& List);

  // ------------------------------------------------ filters, search
  void SetFiltered(bool Value) override;
  void SetFilterText(std::string Value) override;
  void SetFilterOptions(plat::db::TFilterOptions Value) override;
  // Stores text and options together; an open, filtered dataset filters by
  // them at once and goes to its first record.
  void SetFilterData(const std::string& Text, plat::db::TFilterOptions Options);
  void SetOnFilterRecord(plat::db::TFilterRecordEvent Value) override;
  // Hands the filter text (none when empty) and the OnFilterRecord event to
  // the cursor; DeactivateFilters takes both away again.
  void ActivateFilters();
  void DeactivateFilters();
  // The cursor's SQL filter (a query's WHERE); nullptr removes it.
  void SetSQLFilter(IVLMValueExpression* FilterExpr, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) override;
  // Only the listed columns, under the aliases (empty: the column's name;
  // an alias met twice gets "_1", "_2", ...): the dataset reopens on the
  // same cursor. A failure leaves it open on all columns and passes on.
  void ApplyProjection(const std::vector<std::string>& FieldNamesList,
                       const std::vector<std::string>& AliasList) override;
  using plat::db::TDataSet::Locate;
  // The record found is shown as LocateRecord read it: the resync that
  // follows takes it from there instead of reading it a second time.
  bool Locate(std::string_view KeyFields, const std::vector<plat::os::Variant>& KeyValues,
              plat::db::TLocateOptions Options) override;
  bool FindRecord(bool Restart, bool GoForward) override;

  // ----------------------------------------------- provider support
  // Runs the statement with the parameters' values through a query
  // component of this dataset's database and session; the rows it changed.
  int32_t PSExecuteStatement(const std::string& ASQL, const plat::db::TParams& AParams) override;
  std::string PSGetQuoteChar() override { return "`"; }
  bool PSInTransaction() override;
  bool PSIsSQLBased() override { return true; }
  bool PSIsSQLSupported() override { return true; }
  void PSReset() override;
  void PSStartTransaction() override;
  void PSEndTransaction(bool Commit) override;
  bool PSUpdateRecord(plat::db::TUpdateKind UpdateKind, plat::db::TDataSet& Delta) override;
  plat::db::TUpdateRecordEvent OnUpdateRecord;

  // ---------------------------------------------------------- BLOBs
  // (VLMDataSetBlob.cpp, the stream in VLMDataSetBlobStream.h)
  // A TVLMBLOBStream on Field of the active record. Writing modes on a
  // ReadOnly dataset raise 10107. When the cursor gave no stream because
  // another session deleted the browsed record, the dataset refreshes once
  // and the stream reads nothing; a value the cursor cannot reach for any
  // other reason raises EVLMEngineError (see the stream).
  std::unique_ptr<plat::os::TStream> CreateBlobStream(const plat::db::TField& Field,
                                                      plat::db::TBlobStreamMode Mode) override;
  // The cursor's stream on Field of the active record, opened for the
  // record's state; nullptr when the cursor gives none (its ErrorCode says
  // why). No cursor: 10108; writing outside edit and insert: 10111.
  TVLMStream* OpenBlobStream(const plat::db::TField& Field, plat::db::TBlobStreamMode Mode);
  // Closes the cursor's streams of Field: a written value goes into the
  // active record. No cursor: 10108.
  void CloseBlob(const plat::db::TField& Field);
  // Field FieldNo of the active record as an engine value (visible
  // numbering, physical with DirectAccess); NULL for a NULL field. BLOB
  // values pass through a TVLMBLOBStream, so one that cannot be reached
  // raises EVLMEngineError instead of reading as NULL. No cursor: 10315.
  void GetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool DirectAccess) override;
  // Writes Value into field FieldNo of the active record; a BLOB value
  // through a TVLMBLOBStream. No cursor: 10316.
  void SetFieldValue(const TVLMVariant& Value, int32_t FieldNo, bool DirectAccess) override;
  using plat::db::TDataSet::SetFieldValue;

  // ----------------------------------------------------- key buffers
  // Empties Buffer as a key of the cursor's columns.
  void InitKeyBuffer(uint8_t* Buffer);
  // Six key buffers of the cursor's KeyBufferSize, emptied.
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  uint8_t* KeyBuffers(TVLMKeyIndex Index) const { return FKeyBuffers[static_cast<size_t>(Index)]; }

  // -------------------------------------------------------- indexes
  // The cursor's index: its column count, field map and key size.
  void GetIndexInfo();
  void SwitchToIndex(const std::string& IndexName);
  // Drops the cursor's range; true when a current range was set.
  bool ResetCursorRange();
  bool IsCursorIndexApplied() const;

  // ------------------------------------------------ statement reads
  // A statement's scan of this table (the rows of one table copied into a
  // result, nothing else read meanwhile) is one read operation: the shared
  // lock its first read takes at once stays held across every move until
  // EndStatementRead, so the table's counters are checked once and the rows
  // are one view of the table, as another process's commit is seen at the
  // next statement. A writer waits for one statement at most. When the
  // lock is not had at once, each read takes its own as before.
  // TakeNow tries the lock at once rather than at the first read, so that
  // the reads of other datasets on the table nest in it from the start.
  // True when this call began the statement read (false when one runs).
  bool BeginStatementRead(bool TakeNow = false) noexcept;
  void EndStatementRead() noexcept;

  // ------------------------------------------------------ change stamps
  // The table's change stamp (Fresh: as a read would see it now, another
  // process's commits included), false when the dataset's table keeps none.
  bool TableChangeStamp(bool Fresh, uint64_t& Stamp) const;
  // From now on the dataset notes the run of its own edits, for a reader
  // that asked about its stamp.
  void WatchChangeRun() noexcept { FChangeRun.Watched = true; }
  // Whether everything the table took from stamp Since to Now was edits
  // posted through this dataset that changed none of Watched.
  bool OnlyOwnEditsSince(uint64_t Since, uint64_t Now, const std::vector<const plat::db::TField*>& Watched) const;
  // How many record counts and record numbers were asked of the table
  // rather than taken from what this moment already read.
  int64_t PositionReads() const noexcept { return FPositionReads; }

protected:
  // ------------------------------------------------------ cursor
  // The cursor to open on; none here.
  virtual std::unique_ptr<TVLMCursor> CreateHandle() { return nullptr; }
  // Frees the cursor unless it was handed in.
  virtual void DestroyHandle();
  // Called at the end of opening.
  virtual void CursorOpened() {}
  // A cursor made elsewhere, used until the dataset closes and never freed.
  void SetExternalHandle(TVLMCursor* Cursor);
  // Query components are closed before the other datasets of a database.
  virtual bool IsQuery() const { return false; }
  // For a dataset that may open again on a handed-in cursor whose
  // definitions cannot have changed since (a query's result refilled where
  // it lies): set while open, the next close sets the engine's column
  // definitions aside with their cursor instead of dropping them; set
  // before an open that knows its cursor unchanged, that open takes them
  // back, when the cursor is the same, instead of making the cursor and
  // the dataset read them again. Any other open drops them. Only for a
  // dataset without calculated fields at the close: the cursor's record
  // size is then as the last open left it.
  void KeepDefinitionsAtClose(bool Value) { FKeepDefsAtClose = Value; }
  void TakeDefinitionsBack(bool Value) { FTakeDefsBack = Value; }

  // ----------------------------------------- the framework's hooks
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  plat::db::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(plat::db::TRecordBuffer& Buffer) override;
  int32_t GetRecordSize() override;
  void InternalInitRecord(plat::db::TRecordBuffer Buffer) override;
  void InitRecord(plat::db::TRecordBuffer Buffer) override;
  void ClearCalcFields(plat::db::TRecordBuffer Buffer) override;
  plat::db::TGetResult GetRecord(plat::db::TRecordBuffer Buffer, plat::db::TGetMode GetMode, bool DoCheck) override;
  bool GetRecordAt(int32_t RecNo, plat::db::TRecordBuffer Buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(plat::db::TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const uint8_t* Bookmark) override;
  plat::db::TBookmarkFlag GetBookmarkFlag(plat::db::TRecordBuffer Buffer) override;
  void SetBookmarkFlag(plat::db::TRecordBuffer Buffer, plat::db::TBookmarkFlag Value) override;
  void GetBookmarkData(plat::db::TRecordBuffer Buffer, uint8_t* Data) override;
  void SetBookmarkData(plat::db::TRecordBuffer Buffer, const uint8_t* Data) override;
  bool GetRecordFieldData(plat::db::TRecordBuffer RecordBuffer, const plat::db::TField& Field, void* Buffer) override;
  void SetRecordFieldData(plat::db::TRecordBuffer RecordBuffer, const plat::db::TField& Field,
                          const void* Buffer) override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  // A shared lock on the table for the whole operation, taken at its first
  // read when one is had at once: its reads then nest in it, one view of the
  // table with its counters checked once. Otherwise each read takes its own,
  // waiting and failing as it always did. An operation that reads nothing
  // takes none.
  void BeginReadOperation() noexcept override;
  void EndReadOperation() noexcept override;
  bool LocateRecord(std::string_view KeyFields, const std::vector<plat::os::Variant>& KeyValues,
                    plat::db::TLocateOptions Options) override;
  // The cursor's callback for each candidate record while the
  // OnFilterRecord event filters: InternalFilterRecord.
  bool FilterRecord(const uint8_t* Buffer, void* Dataset);
  // The event's answer for Buffer (true while it does not act).
  bool InternalFilterRecord(const uint8_t* Buffer);
  // Stores Buffer as a new record (the dataset in the insert state).
  void InternalAddRecord(plat::db::TRecordBuffer Buffer, bool Append);

  // The edit copy: the record as it was when editing began.
  uint8_t* EditRecordBuffer() const { return FEditRecordBuffer; }
  // Key buffer in use in the set-key state.
  uint8_t* FKeyBuffer = nullptr;
  // Buffer under test while a record filter runs.
  uint8_t* FFilterBuffer = nullptr;
  // A refresh started by a BLOB stream is under way.
  bool FIsRefreshing = false;

private:
  // Raises EVLMEngineError when the cursor's last operation ended with a
  // code other than 0.
  void CheckCursorResult();
  // Gives back the lock BeginReadOperation took, also before the cursor
  // goes.
  void ReleaseReadLock() noexcept;
  // The cursor, or EVLMException Code "Nil pointer occured".
  TVLMCursor& RequireHandle(int32_t Code) const;
  void FreeEditCopy();
  // Moves a database component named DatabaseName that still sits in the
  // default session into the session SessionName when that session has none
  // of that name for this dataset's owner.
  void MoveDatabaseToNamedSession();
  // Leaves the database component's list of datasets and lets go of it.
  void ReleaseDatabase();
  // The visible column behind a data field, or nullptr for a computed one.
  const TVLMFieldDef* ColumnOfField(const plat::db::TField& Field) const;
  // The active record's native date and time value of a data field.
  bool GetNativeDateTimeData(const plat::db::TField& Field, void* Buffer);
  // Runs Body with the cursor's position and current buffer saved, restoring
  // both afterwards, also when Body raises.
  template <class F>
  auto AtSavedPosition(F&& Body);

  std::string FCurrentVersion;
  TVLMCursor* FHandle = nullptr;
  std::unique_ptr<TVLMCursor> FOwnedHandle;  // FHandle when the dataset made it
  TVLMCursor* FExternalHandle = nullptr;     // FHandle when it was handed in
  TVLMLocalCursor* FReadLockCursor = nullptr;  // runs the operation's shared lock
  bool FStatementRead = false;                  // the lock stays to EndStatementRead
  std::string FSessionName;
  int32_t FIndexFieldCount = 0;
  std::vector<uint16_t> FIndexFieldMap;
  int32_t FKeySize = 0;
  uint16_t FDBFlags = 0;
  TVLMDatabase* FDatabase = nullptr;
  std::string FDatabaseName;
  bool FInMemory = false;
  bool FReadOnly = false;
  bool FStoreDefs = false;
  uint8_t* FEditRecordBuffer = nullptr;
  TVLMConstraintDefs FVLMConstraintDefs;
  plat::db::TIndexDefs FIndexDefs{this};
  TVLMFieldDefs FVLMFieldDefs;
  TVLMIndexDefs FVLMIndexDefs;
  TVLMAdvIndexDefs FAdvIndexDefs{this};
  TVLMAdvFieldDefs FAdvFieldDefs;
  TVLMAdvIndexDefs FRestructureIndexDefs{this};
  TVLMAdvFieldDefs FRestructureFieldDefs;
  // The restructure definitions are a copy of the column definitions as
  // the open made them. While nobody has asked for either list since, the
  // copy is not made: the first ask makes it, and the close hands the
  // column definitions themselves over instead (TakeOver).
  bool FRestructureCopyDue = false;
  void TakeRestructureCopy() {
    if (FRestructureCopyDue) MakeRestructureCopy();
  }
  void MakeRestructureCopy();
  // The restructure definitions are the column definitions a close that
  // set its definitions aside took over, and nobody has asked for either
  // list since: the next open taking those definitions back takes these
  // back as its column definitions.
  bool FRestructureAsOpened = false;
  // The stamp of the framework definitions when the last open found them
  // holding its cursor's columns; 0 when it did not.
  uint64_t FHeldDefsStamp = 0;
  // The definitions a close set aside, and the cursor they belong to; the
  // cursor FVLMFieldDefs were read from by this open.
  bool FKeepDefsAtClose = false;
  bool FTakeDefsBack = false;
  TVLMCursor* FDefsCursor = nullptr;
  TVLMFieldDefs FAsideFieldDefs;
  TVLMCursor* FAsideDefsCursor = nullptr;
  std::array<uint8_t*, VLMKeyBufferCount> FKeyBuffers{};
  // The key buffers of a close that set its definitions aside, kept for
  // the next open's cursor when its keys are of their size, and that size.
  std::array<uint8_t*, VLMKeyBufferCount> FAsideKeyBuffers{};
  int32_t FAsideKeyBufferSize = 0;
  void FreeAsideKeyBuffers();
  // Record buffers freed by a close, all of FSpareRecordBufferSize bytes,
  // handed out again emptied to the next open whose records are of that
  // size: a dataset reopened again and again needs the same buffers.
  std::vector<uint8_t*> FSpareRecordBuffers;
  int64_t FSpareRecordBufferSize = 0;
  void FreeSpareRecordBuffers();
  // FindRecord runs: the filter text and event are its search condition.
  bool FFinding = false;
  // Locate runs: the record LocateRecord finds may serve the read after it.
  bool FLocating = false;
  // The buffer holding the record Locate found, until the next read takes
  // it; nullptr when that read must go to the table.
  uint8_t* FLocated = nullptr;
  // The run of edits this dataset posted one right after the other in its
  // table (each moved the stamp by exactly one): from stamp From to To.
  // Changed holds a nonzero byte wherever one of its edits changed a byte
  // of the memory record (null bits included); Post, the bytes the edit
  // being posted changes. Kept only once a reader asked (Watched); any
  // other change ends it (Valid false).
  struct TChangeRun {
    bool Watched = false;
    bool Valid = false;
    uint64_t From = 0, To = 0;
    std::vector<uint8_t> Changed;
    std::vector<uint8_t> Post;
  };
  TChangeRun FChangeRun;
  // A record count or record number read in a stamp moment (TStampMoment):
  // while the moment lasts and this process's view of the table still has
  // the stamp it had then, the same question over the same view (cursor,
  // index, record bitmap of a restricted view, record) has the same answer.
  // The bitmap is held so that a new one cannot take its address. Moment 0:
  // nothing kept.
  struct TPositionKept {
    uint64_t Moment = 0, Stamp = 0;
    const TVLMCursor* Cursor = nullptr;
    std::shared_ptr<TVLMRecordBitmap> Bitmap;
    int32_t IndexID = -1;
    bool Restricted = false;
    std::array<uint8_t, 6> Record{};
    int64_t Value = 0;
    bool Matches(const TPositionKept& Now) const {
      return Moment != 0 && Moment == Now.Moment && Stamp == Now.Stamp && Cursor == Now.Cursor &&
             Bitmap == Now.Bitmap && IndexID == Now.IndexID && Restricted == Now.Restricted && Record == Now.Record;
    }
  };
  TPositionKept FKeptCount, FKeptRecNo;
  int64_t FPositionReads = 0;
  // The key of a question asked now of Cursor about Record (nullptr: the
  // count); false outside a moment, when the table keeps no stamp, or when
  // the filter event decides the view (its answers may change unseen).
  bool PositionKey(TVLMCursor& Cursor, const uint8_t* Record, TPositionKept& Key) const;
  // Kept's answer when it was read for the key of now, else Read's, kept.
  template <class F>
  int64_t KeptPosition(TPositionKept& Kept, TVLMCursor& Cursor, const uint8_t* Record, F&& Read);
  // A new view (filter, open, close, refresh) asks afresh.
  void ForgetPositions() noexcept;
  // Notes a post: an edit from stamp Before to After that changed the
  // bytes in FChangeRun.Post; any other change (Edit false) ends the run.
  void NoteChangeRun(bool Edit, uint64_t Before, uint64_t After);
};

// Holds DataSet's reads as one statement's scan while it lives (nothing
// for nullptr). Inside a statement read of the same dataset it does
// nothing: the outer one keeps the lock to its own end.
class TVLMStatementRead {
public:
  explicit TVLMStatementRead(TVLMDataSet* DataSet, bool TakeNow = false) noexcept
      : FDataSet(DataSet && DataSet->BeginStatementRead(TakeNow) ? DataSet : nullptr) {}
  ~TVLMStatementRead() {
    if (FDataSet) FDataSet->EndStatementRead();
  }
  TVLMStatementRead(const TVLMStatementRead&) = delete;
  TVLMStatementRead& operator=(const TVLMStatementRead&) = delete;

private:
  TVLMDataSet* FDataSet;
};

}  // namespace vlm
