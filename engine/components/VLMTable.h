#pragma once
// TVLMTable: the engine dataset on one stored table, named by TableName in
// the database component named DatabaseName. Besides the rows it reads and
// writes through the dataset framework, it creates, deletes, empties and
// renames its table, renames columns, adds and deletes indexes, and selects
// its current index by name (IndexName) or by a field list
// (IndexFieldNames).
//
// Four views of the table's structure are kept in step:
//   - FieldDefs / IndexDefs: the framework's reduced view;
//   - AdvFieldDefs / AdvIndexDefs: the full description (types, sizes,
//     defaults, limits, autoincrement settings, BLOB compression, descending
//     and case-insensitive columns, indexed sizes), authoritative where both
//     are given;
//   - RestructureFieldDefs / RestructureIndexDefs: copies of the advanced
//     definitions whenever those are read from the table, for the caller to
//     edit before RestructureTable;
//   - the engine's own definitions and constraints, built from the advanced
//     ones just before a table is created.
//
// Structure operations (CreateTable, DeleteTable, RenameTable, RenameField,
// AddIndex, DeleteIndex, DeleteAllIndexes) are refused inside a transaction
// of the database; EmptyTable is not. Each works through a cursor of its own
// that it frees in every case, and a failed operation leaves the component
// as it was and the stored table as the cursor operation left it.
//
// CreateTable over an existing table of that name validates the new
// structure completely and builds the new table under a temporary name
// before the old one goes, so that a create that fails keeps the old table
// and its rows.
//
// Names (table, index, field lists) are UTF-8 here and Windows-1252 in the
// engine; the component converts them where it hands them to a cursor.
//
// The key, range and master-detail navigation lives in VLMTableKeys.cpp,
// table copy, import, export and restructure in VLMTableCopy.cpp, the batch
// move in VLMTableBatchMove.cpp, the SQL script in VLMSQLScriptExport.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMSQLScriptExport.h"
#include "engine/components/VLMWindows.h"
#include "engine/foundation/VLMTypes.h"
#include "platform/db/DataSource.h"
#include "platform/db/Params.h"

namespace vlm {

class TVLMTable;

// The platform's error of a component without a table name.
inline constexpr const char* SVLMMissingTableName = "Missing TableName property";

// The before and after events of the long table operations, and their
// progress events (Continue false cancels).
using TVLMDataSetNotifyEvent = std::function<void(plat::db::TDataSet& DataSet)>;
using TVLMTableProgressEvent = std::function<void(TVLMTable& Sender, int32_t PercentDone, bool& Continue)>;

class TVLMTable : public TVLMDataSet, public IVLMTable {
public:
  // Closed, not temporary, not repairing, temporary files allowed, with its
  // master link.
  TVLMTable();
  ~TVLMTable() override;
  std::string_view ClassName() const override { return "TVLMTable"; }

  // ------------------------------------------------------- properties
  const std::string& TableName() const { return FTableName; }
  std::string TableName() override { return FTableName; }
  // While loading only stored; otherwise a change needs the table closed
  // and marks IndexDefs out of date.
  void SetTableName(const std::string& Value) override;
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  bool Temporary() const { return FTemporary; }
  bool Temporary() override { return FTemporary; }
  // Closed only; true also makes the database name "TEMP".
  void SetTemporary(bool Value) override;
  bool DisableTempFiles() const { return FDisableTempFiles; }
  bool DisableTempFiles() override { return FDisableTempFiles; }
  void SetDisableTempFiles(bool Value) override { FDisableTempFiles = Value; }
  // Empty while the index was chosen by IndexFieldNames.
  std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
  std::string GetIndexName() override { return IndexName(); }
  void SetIndexName(const std::string& Value) override;
  // Empty while the index was chosen by IndexName.
  std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
  // ";"-separated; the first index on these fields becomes current (empty:
  // no index).
  void SetIndexFieldNames(const std::string& Value);
  // Whether the stored table exists. False without a DatabaseName or when
  // the database file or the table is not there; a database that cannot be
  // opened or read (wrong password, lock, damage) raises its error.
  bool Exists();
  bool GetExists() override { return Exists(); }
  // The field of column Index of the current index: "Field index out of
  // range" outside 0 .. IndexFieldCount - 1, "Cannot access index field
  // '%s'" when the column has no field object.
  plat::db::TField* IndexFields(int32_t Index) { return GetIndexField(Index); }
  plat::db::TField* GetIndexField(int32_t Index);
  // Assigns Value's value to IndexFields(Index).
  void SetIndexField(int32_t Index, const plat::db::TField& Value);
  // How each cursor of this table waits for table and record locks, and
  // how AddIndex waits for the exclusive lock it needs.
  TVLMCursorLockWaits LockWaits;
  TVLMLockWait ExclusiveLockWait{.TryCount = 50, .DelayMS = 100};

  // ---------------------------------------------- structure operations
  // Creates the table from AdvFieldDefs/AdvIndexDefs, or from FieldDefs/
  // IndexDefs when the advanced ones are empty (filling them), replacing a
  // table of that name. Closed only.
  void CreateTable() override;
  void DeleteTable() override;
  // Removes all rows; closed only.
  void EmptyTable() override;
  // Closed only; TableName follows.
  void RenameTable(const std::string& NewTableName) override;
  // Closed only.
  void RenameField(const std::string& FieldName, const std::string& NewFieldName) override;
  // Field lists separated by ";".
  void AddIndex(const std::string& Name, const std::string& Fields, TVLMIndexOptions Options = 0,
                const std::string& DescFields = {}, const std::string& CaseInsFields = {}) override;
  void DeleteIndex(const std::string& Name) override;
  void DeleteAllIndexes();
  // Open only: the name of an index on those fields, orders ("ASC"/"DESC")
  // and case rules ("CASE"/"NO_CASE"), created when missing.
  std::string FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                const std::vector<std::string>& AscDescList,
                                const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) override;
  bool IndexExists(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AscDescList,
                   const std::vector<std::string>& CaseSensitivityList) override;
  // Each distinct combination of the fields once; the index used becomes
  // current.
  void ApplyDistinct(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AscDescList,
                     const std::vector<std::string>& CaseSensitivityList) override;
  // Takes over DataSet's index and distinct field count.
  void ApplyDistinct(TVLMDataSet& DataSet);
  // The same for an engine dataset (raises "Nil pointer occured", 10319,
  // for any other).
  void ApplyDistinct(IVLMDataSet* DataSet) override;
  int64_t LastAutoincValue(int32_t FieldIndex);
  int64_t LastAutoincValue(const std::string& FieldName) override;
  // False while closed.
  bool IsRecordLocked();
  // Opens the table once in repairing mode, so that the storage layer mends
  // what it can.
  void RepairTable();
  // A statement run again and again on the same table keeps this component
  // open between its runs without holding anything of the stored table:
  // SetTableAside lets the cursor go of the table, with every lock a close
  // gives back, and answers an image of the definitions the fields were made
  // for. Empty, with the component left as it was, where the fields rest on
  // more than the table's columns (BLOB caches, calculated fields, a filter,
  // a master, a projection) or the component is not browsing. Only
  // TakeTableBack or Close may follow. The image of this component's own
  // last take-back, still open since, is answered as it is (nothing can
  // change the definitions of an open table under its cursor).
  std::string SetTableAside();
  // Opens the stored table again under the component set aside with Image.
  // True when its definitions are still Image's, so that the fields stand
  // as they were; otherwise the component is closed (an open that fails
  // closes it too, and its error passes on). The image carries the table's
  // definitions stamp: while that has not moved, the definitions are not
  // read again.
  bool TakeTableBack(std::string Image);

  // Reads the index definitions back from the table when they are out of
  // date, filling IndexDefs, AdvIndexDefs and RestructureIndexDefs.
  void UpdateIndexDefs() override;
  // Reads the field definitions: with an open cursor the dataset's way,
  // otherwise through a cursor opened for the purpose.
  void InitFieldDefs() override;

  // ------------------------------------------------ provider support
  // What a provider asks of the table: its name; a command text names the
  // table; its indexes (those with one of IndexTypes, all when none is
  // given); the key fields (the first primary or unique index whose fields
  // are all fields of the dataset, else every field); the default order
  // (the current index, else the first primary, else the first unique one,
  // each only when its fields are fields of the dataset; false for none);
  // parameters restrict the open table to the rows whose index fields equal
  // them (named parameters by field name, unnamed ones by index column),
  // and without parameters an open table shows all rows again.
  std::string PSGetTableName() const { return FTableName; }
  void PSSetCommandText(const std::string& CommandText);
  void PSGetIndexDefs(plat::db::TIndexOptions IndexTypes, plat::db::TIndexDefs& Result);
  std::string PSGetKeyFields();
  bool PSGetDefaultOrder(plat::db::TIndexDef& Order);
  void PSSetParams(const plat::db::TParams& Params);

  // ------------------------- keys, ranges, master-detail (VLMTableKeys.cpp)
  int32_t KeyFieldCount();
  void SetKeyFieldCount(int32_t Value);
  bool KeyExclusive();
  void SetKeyExclusive(bool Value);
  void SetKey();
  void EditKey();
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  bool FindKey(const std::vector<plat::os::Variant>& KeyValues);
  void FindNearest(const std::vector<plat::os::Variant>& KeyValues);
  bool GotoKey();
  void GotoNearest();
  void SetRange(const std::vector<plat::os::Variant>& StartValues, const std::vector<plat::os::Variant>& EndValues);
  void ApplyRange();
  void CancelRange();
  // A key edit (SetKey, SetRangeStart, ...) ends with Post, kept, or with
  // Cancel, undone.
  void Post() override;
  void Cancel() override;
  plat::db::TDataSource* MasterSource() const { return FMasterLink->DataSource(); }
  void SetMasterSource(plat::db::TDataSource* Value);
  const std::string& MasterFields() const { return FMasterLink->FieldNames(); }
  void SetMasterFields(const std::string& Value);
  plat::db::TMasterDataLink& MasterLink() { return *FMasterLink; }
  plat::db::TDataSource* GetDataSource() const override { return MasterSource(); }
  // A property change marks IndexDefs out of date.
  void DataEvent(plat::db::TDataEvent Event, intptr_t Info = 0) override;

  // ------------- copy, import, export, restructure (VLMTableCopy.cpp)
  bool CopyTable(const std::string& NewTableName, std::string& Log, bool& Continue,
                 const std::string& DestDatabaseFileName, const std::string& DestDatabasePassword,
                 bool IgnoreErrors, bool OverwriteExistingTable, bool CopyIndexes, int32_t MinProgress,
                 int32_t MaxProgress);
  bool CopyTable(const std::string& NewTableName, const std::string& DestDatabaseFileName = {},
                 const std::string& DestDatabasePassword = {});
  bool ImportTable(plat::db::TDataSet& SourceTable, std::string& Log, plat::db::TIndexDefs* aIndexDefs);
  bool ImportTable(plat::db::TDataSet& SourceTable);
  // The same for the lower layers: SourceTable must be a dataset of the
  // framework; aIndexDefs, when given, stand for its index definitions.
  bool ImportTable(IVLMDataSet* SourceTable, std::string& Log, IVLMAdvIndexDefs* aIndexDefs) override;
  bool ExportTable(plat::db::TDataSet& DestinationTable, const std::function<void()>& CreateTablePointer,
                   std::string& Log);
  bool ExportTable(plat::db::TDataSet& DestinationTable, const std::function<void()>& CreateTablePointer);
  bool RestructureTable(std::string& Log) override;
  bool RestructureTable();
  // The wait window of a running long operation.
  std::unique_ptr<TVLMWaitWindow> frmWait;

  // ------------------------------------- batch move (VLMTableBatchMove.cpp)
  // Merges the records of SourceTableOrQuery into this table by MoveType,
  // identifying equal records through the index named (empty: the current
  // index, else the first primary one, else one made on the source's fields
  // for the move). The table is made from the source's definitions when it
  // does not exist, and anew for bmtCopy. A record this table refuses to
  // insert is cancelled, logged with its number and counted in Log, and the
  // move goes on; the answer is false then unless IgnoreErrors, and false
  // when the progress handler stopped the move (the records moved so far
  // stay). A failing update, delete or lookup ends the move with its error.
  bool BatchMove(TVLMDataSet& SourceTableOrQuery, TVLMBatchMoveType MoveType,
                 const std::string& DstTableIndexNameToIdentifyEqualRecords, std::string& Log,
                 bool IgnoreErrors = false);
  bool BatchMove(TVLMDataSet& SourceTableOrQuery, TVLMBatchMoveType MoveType,
                 const std::string& DstTableIndexNameToIdentifyEqualRecords = {});

  // ------------------------------- SQL script (VLMSQLScriptExport.cpp)
  // Which parts ExportToSQL writes.
  TVLMExportToSqlOptions& ExportToSqlOptions() { return FExportToSqlOptions; }
  void SetExportToSqlOptions(const TVLMExportToSqlOptions& Value) { FExportToSqlOptions.Assign(Value); }
  // The table, closed before, opened for the export and closed again also
  // when it fails, as a script of the engine's SQL dialect: into Stream at
  // its position, in Windows-1252; into the file FileName, made anew or
  // replaced only once the script is whole; or as the text returned.
  void ExportToSQL(plat::os::TStream& Stream);
  void ExportToSQL(const std::string& FileName);
  std::string ExportToSQL();

  // ------------------------------------------------------------ events
  TVLMDataSetNotifyEvent BeforeCopy, AfterCopy, BeforeImport, AfterImport, BeforeExport, AfterExport,
      BeforeRestructure, AfterRestructure, BeforeBatchMove, AfterBatchMove;
  TVLMTableProgressEvent OnCopyProgress, OnImportProgress, OnExportProgress, OnRestructureProgress,
      OnBatchMoveProgress;

protected:
  // ------------------------------------------------- dataset hooks
  std::unique_ptr<TVLMCursor> CreateHandle() override;
  void OpenCursor(bool InfoQuery) override;
  void CursorOpened() override;
  void DoOnNewRecord() override;
  // Closing drops the advanced index definitions: IndexDefs are read again
  // with them when next asked for.
  void InternalClose() override;

  // A new local cursor on the database's session for TableName, with this
  // component's settings, opened on the stored table (the open cursor of
  // the dataset, or a temporary one for reading definitions).
  std::unique_ptr<TVLMLocalCursor> CreateCursor();
  // A new closed cursor for a structure operation: not read-only,
  // exclusive.
  std::unique_ptr<TVLMLocalCursor> CreateStructureCursor(bool ApplyDisableTempFiles = false);
  // "Missing TableName property" when TableName is blank.
  void CheckTableName() const;
  // EVLMException Code "Cannot perform '%s' operation on a database in a
  // transaction" when the attached database is in one.
  void CheckNotInTransaction(int32_t Code, const char* Operation) const;
  // The index name to hand to the cursor for the current choice (UTF-8),
  // empty for none.
  std::string ResolveIndexName(const std::string& Value, bool FieldsIndex);
  // Copies the master link's fields into the index fields of a new record.
  void CopyMasterFieldsToIndexFields();
  // After opening and after a change of index: when the master link is
  // active and has fields, the link's range is given to the cursor without
  // moving.
  void ApplyMasterLinkRange();

  // The link range and the range given to the cursor (VLMTableKeys.cpp).
  void SetLinkRanges(const std::vector<plat::db::TField*>& MasterFields);
  bool SetCursorRange();
  // Whether the range the link last gave the cursor from Values still
  // stands in all four range buffers: filling them again would change
  // nothing.
  bool LinkRangeStands(const std::vector<plat::os::Variant>& Values) const;
  // The master link's field values, and the range just set from them.
  std::vector<plat::os::Variant> LinkValues() const;
  void RememberLinkRange(std::vector<plat::os::Variant> Values);
  void MasterChanged();
  void MasterDisabled();

  // Whether DisableTempFiles is to be set on the cursors of this component.
  bool CursorDisableTempFiles() const;
  // Whether the table or its database is read-only.
  bool CursorReadOnly() const;

  bool FIsRepairing = false;
  std::unique_ptr<plat::db::TMasterDataLink> FMasterLink;
  // The master values the link's range was last set from, and the key
  // bytes that left in every range buffer (LinkRangeStands).
  std::vector<plat::os::Variant> FLinkValues;
  std::vector<uint8_t> FLinkKey;

private:
  // The cursor's columns, visible columns and constraints while the table
  // is set aside: a take-back that finds the table's definitions as they
  // were gives them back instead of deriving them again.
  struct TAsideDefs {
    TVLMFieldDefs Fields, Visible;
    TVLMConstraintDefs Constraints;
  };
  TAsideDefs FAsideDefs;
  // The image TakeTableBack last found true, while the cursor it took back
  // stays open: what SetTableAside answers then without making it again.
  std::string FTakenBackImage;
  // Key editing (VLMTableKeys.cpp): Buffer becomes the key buffer the
  // fields write in the key-entry state, cleared or as it was.
  void BeginKeyEdit(TVLMKeyIndex Buffer, bool Clear);
  // Back to browse, the key kept or undone.
  void EndKeyEdit(bool Keep);
  // Buffer filled with Values for the leading fields of the current index.
  void FillKeyBuffer(TVLMKeyIndex Buffer, const std::vector<plat::os::Variant>& Values);

  // Adds every persistent data field that FieldDefs lacks to FieldDefs.
  void AddPersistentFieldsToFieldDefs();
  // Normalises and validates the advanced field definitions and fixes the
  // indexed sizes of AdvIndexDefs, bringing FieldDefs and IndexDefs in
  // step (steps before anything is written).
  void PrepareDefinitionsForCreate();
  // Creates the table, under a temporary name first when one of that name
  // exists.
  void CreateStoredTable(TVLMFieldDefs& Fields, TVLMIndexDefs& Indexes, TVLMConstraintDefs& Constraints);
  // Reads the definitions of Cursor into IndexDefs and the advanced views.
  void ReadIndexDefs(TVLMCursor& Cursor);
  // The cursor of an index operation: the open one (pending edits posted),
  // else one opened for the purpose and handed over in Temporary.
  TVLMCursor& IndexOperationCursor(std::unique_ptr<TVLMLocalCursor>& Temporary);
  // Sets the index choice (name or field list).
  void SetIndex(const std::string& Value, bool FieldsIndex);
  // Writes the default text of every BLOB or CLOB column with a default
  // into the new record.
  void WriteBlobDefaults();
  // The script of ExportToSQL, handed to Sink piece by piece (Windows-1252).
  void WriteSQLScript(const std::function<void(std::string_view)>& Sink);

  std::string FTableName;
  bool FExclusive = false;
  bool FTemporary = false;
  std::string FIndexName;
  bool FFieldsIndex = false;
  bool FDisableTempFiles = false;
  TVLMExportToSqlOptions FExportToSqlOptions;
};

// Validates advanced field definitions for a table to be created (TableName
// for the messages): 30499 for a field without name, 30453 for a string or
// bytes field of size 0 or below, 20257 for a compressed BLOB field whose
// compression mode is not 1 to 9.
void ValidateAdvFieldDefs(const TVLMAdvFieldDefs& AdvFieldDefs, const std::string& TableName);
// Normalises advanced field definitions before a create: an empty-text
// default, minimum or maximum becomes null; a default that is not an
// expression, and every minimum and maximum, is cast to the column's base
// type; the size of a type without size becomes 0; a GUID gets size 38.
void NormalizeAdvFieldDefs(TVLMAdvFieldDefs& AdvFieldDefs);

}  // namespace vlm
