#pragma once
// The contract of the session and dataset layer: the local session and
// cursor that implement the storage layer's abstract session and cursor, and
// the database, table and query components through which the SQL processor
// runs its statements.
//
// The storage layer sits below this layer and knows none of it. The SQL
// processor sits above it: it works on these interfaces and creates cursors
// and components through ComponentFactory(), which the session layer
// registers (SetComponentFactory) when the engine starts. What this layer
// needs of the SQL processor in turn is in VLMSQLProcessorIntf.h.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMSQLTypes.h"
#include "engine/foundation/VLMSecurity.h"
#include "engine/foundation/VLMStream.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/storage/schema/VLMSchema.h"
#include "engine/storage/schema/VLMSession.h"
#include "engine/storage/tables/VLMCursor.h"
#include "platform/db/Fields.h"
#include "platform/os/Variant.h"

namespace vlm {

class TVLMAO;  // a query operator of the SQL processor
class TVLMDatabaseData;
class TVLMTableData;

// ------------------------------------------------------------------ names

inline constexpr std::string_view VLMMemoryDatabaseName = "MEMORY";
inline constexpr std::string_view VLMTemporaryDatabaseName = "TEMP";

// Whether a dataset of that database name works in the MEMORY database: the
// name "MEMORY" in any letter case.
inline bool IsMemoryDatabaseName(std::string_view DatabaseName) {
  if (DatabaseName.size() != VLMMemoryDatabaseName.size()) return false;
  for (size_t i = 0; i < DatabaseName.size(); ++i) {
    char c = DatabaseName[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != VLMMemoryDatabaseName[i]) return false;
  }
  return true;
}

// ------------------------------------------------- errors of the contract

struct TVLMServiceError {
  int32_t Code;
  const char* Text;  // a format text where it has placeholders
};

// Local session.
inline constexpr TVLMServiceError VLMErrDatabasePasswordInvalid{20298, "Database password is invalid."};
inline constexpr TVLMServiceError VLMErrDatabaseAlreadyOpen{20092, "Cannot create database. Database is already open"};
// Local cursor, renaming a table (argument: the table name).
inline constexpr TVLMServiceError VLMErrRenameTableNotFound{20134, "Table '%s' not found"};
inline constexpr TVLMServiceError VLMErrRenameTableExists{30451, "Table %s already exists"};
inline constexpr TVLMServiceError VLMErrRenameTableIntoItself{30452, "Cannot rename table '%s' into itself"};
// Local BLOB stream opened for reading only.
inline constexpr TVLMServiceError VLMErrBLOBWriteReadOnly{10115, "Cannot write to read only stream"};
inline constexpr TVLMServiceError VLMErrBLOBSetSizeReadOnly{10116, "Cannot write to read only stream"};
// A local BLOB stream made without a value to read.
inline constexpr TVLMServiceError VLMErrNoBLOBValue{20931, "Nil pointer occured"};
// Dataset components.
inline constexpr TVLMServiceError VLMErrDatasetReadOnly{10107, "Dataset is in read only mode"};
inline constexpr TVLMServiceError VLMErrGetFieldValueNoCursor{10315, "Nil pointer occured"};
inline constexpr TVLMServiceError VLMErrFindOrCreateIndexNoCursor{10311, "Nil pointer occured"};
inline constexpr TVLMServiceError VLMErrRecordCountNoCursor{10056, "Nil pointer occured"};
inline constexpr TVLMServiceError VLMErrAdvFieldNotFound{30349, "Field '%s' not found"};
// The lower layers found no session layer registered.
inline constexpr TVLMServiceError VLMErrNoSessionLayer{20930, "No session layer is available to create a %s"};

// Refusals that are the dataset framework's database errors, without a
// native code.
inline constexpr const char* VLMMsgOpenDatabase = "Cannot perform this operation on an open database";
inline constexpr const char* VLMMsgAlreadyInTransaction = "Database is already within a transaction";
inline constexpr const char* VLMMsgNilPointer = "Nil pointer occured";

[[noreturn]] inline void RaiseServiceError(const TVLMServiceError& Error) {
  throw EVLMException(Error.Code, Error.Text);
}
[[noreturn]] inline void RaiseServiceError(const TVLMServiceError& Error,
                                           std::initializer_list<plat::os::TVarRec> Args) {
  throw EVLMException(Error.Code, Error.Text, Args);
}

// ---------------------------------------------------------- local session

// Settings a database component gives a new database file.
inline constexpr int32_t VLMDefaultDatabasePageSize = 4096;
inline constexpr int32_t VLMDefaultPageCountInExtent = 8;
inline constexpr int32_t VLMDefaultMaxConnections = 500;

// The session layer's session on one database object. Connecting (the
// storage session's SetConnected) finds the database object in the
// process-wide list by name (MEMORY, TEMP) or by file and session name, or
// creates and lists a disk database object; connects to it; takes over its
// ReadOnly; refuses a password that differs from the one an encrypted file
// was opened with (VLMErrDatabasePasswordInvalid); and takes over its
// password, cipher, page size, pages per extent and session count.
// Disconnecting frees a disk database object after its last session.
// CreateDatabase refuses a file whose object is open
// (VLMErrDatabaseAlreadyOpen), else creates the file through a new object
// and frees the object again, also on failure.
class IVLMLocalSession : public TVLMBaseSession {
public:
  // The database object while connected, nullptr otherwise.
  virtual TVLMDatabaseData* DatabaseData() = 0;
  // Filled by the database component before connecting, read back after.
  virtual TVLMPassword& Password() = 0;
  virtual int32_t PageSize() = 0;
  virtual void SetPageSize(int32_t Value) = 0;
  virtual int32_t PageCountInExtent() = 0;
  virtual void SetPageCountInExtent(int32_t Value) = 0;
  // These forward to a connected disk database and do nothing (0) otherwise.
  virtual void TruncateDatabase() = 0;
  virtual int32_t GetDBFileConnectionsCount() = 0;
};

// ----------------------------------------------------------- local cursor

// The outcome of a record operation, in the cursor's ErrorCode. With
// cecEngineException the exception's message is in ErrorMessage
// (constraint violations arrive this way).
enum TVLMCursorErrorCode : int32_t {
  cecOK = 0,
  cecInsertFailed = -1,
  cecUpdateFailed = -2,
  cecDeleteFailed = -3,
  cecUpdateRecordChanged = -4,  // the stored record differs from the one read
  cecDeleteRecordChanged = -5,
  cecUpdateRecordDeleted = -6,  // the record no longer exists
  cecDeleteRecordDeleted = -7,
  cecEngineException = -8,
  cecEditTemporaryTable = -9,
  cecDeleteTemporaryTable = -10,
  cecCancelTemporaryTable = -11,
  cecRecordLocked = -12,
  cecTableLocked = -13,
};

// The session layer's cursor. A new one is closed, without table, with
// IndexID -1 and a fresh index position cache; the caller sets Session and
// TableName before opening it. Its record operations report through
// ErrorCode (TVLMCursorErrorCode) instead of raising.
class IVLMLocalCursor : public TVLMCursor {
public:
  // Opens the cursor on a table object the caller found, under the
  // database object's lock: the cursor stands before the first record, in
  // physical order, with the table's columns, indexes and constraints
  // copied and a new record bitmap.
  virtual void OpenTable(TVLMTableData* TableData) = 0;
  // The open table object, nullptr while closed.
  virtual TVLMTableData* TableData() = 0;
};

// -------------------------------------------------------- dataset layer

// Index options of a component-level index definition (a set of bits).
enum TVLMIndexOption : uint32_t {
  ixPrimary = 1u << 0,
  ixUnique = 1u << 1,
  ixDescending = 1u << 2,
  ixCaseInsensitive = 1u << 3,
};
using TVLMIndexOptions = uint32_t;

// Options of Locate; none: exact and case-sensitive.
// The bits are the dataset framework's TLocateOptions.
enum TVLMLocateOption : uint8_t {
  loCaseInsensitive = 1u << 0,
  loPartialKey = 1u << 1,
};
using TVLMLocateOptions = uint8_t;

// One column as the SQL processor defines it for CREATE and ALTER TABLE.
// EngineDefsToAdvFieldDefs sets every member of a definition it reuses: a
// member added here is set there too.
struct TVLMAdvFieldDef {
  std::string Name;
  int32_t ObjectID = -1;
  TVLMAdvancedFieldType DataType = aftUnknown;
  bool Required = false;
  int32_t Size = 0;
  TVLMVariant DefaultValue;
  TVLMVariant MinValue;
  TVLMVariant MaxValue;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = INT64_MAX;
  bool AutoincCycled = false;
  TVLMCompressionAlgorithm BLOBCompressionAlgorithm = acaNone;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = VLMDefaultBLOBBlockSize;

  // Every field; the three values by value.
  void Assign(const TVLMAdvFieldDef& Source) {
    Name = Source.Name;
    ObjectID = Source.ObjectID;
    DataType = Source.DataType;
    Required = Source.Required;
    Size = Source.Size;
    DefaultValue.Assign(Source.DefaultValue, true);
    MinValue.Assign(Source.MinValue, true);
    MaxValue.Assign(Source.MaxValue, true);
    AutoincIncrement = Source.AutoincIncrement;
    AutoincInitialValue = Source.AutoincInitialValue;
    AutoincMinValue = Source.AutoincMinValue;
    AutoincMaxValue = Source.AutoincMaxValue;
    AutoincCycled = Source.AutoincCycled;
    BLOBCompressionAlgorithm = Source.BLOBCompressionAlgorithm;
    BLOBCompressionMode = Source.BLOBCompressionMode;
    BLOBBlockSize = Source.BLOBBlockSize;
  }
};

class IVLMAdvFieldDefs {
public:
  virtual void Clear() = 0;
  // Appends a new definition with the defaults above; owned by the list.
  virtual TVLMAdvFieldDef* AddFieldDef() = 0;
  // The first definition of that name without regard to case, or nullptr.
  virtual TVLMAdvFieldDef* Find(std::string_view Name) = 0;
  // Removes and frees it; an unknown name raises VLMErrAdvFieldNotFound.
  virtual void DeleteFieldDef(std::string_view Name) = 0;
  virtual int32_t GetCount() = 0;
  virtual TVLMAdvFieldDef* GetDef(int32_t Index) = 0;

protected:
  ~IVLMAdvFieldDefs() = default;
};

// One index as the SQL processor defines it; the column lists are
// separated by "," or ";".
struct TVLMAdvIndexDef {
  std::string Name;
  std::string Fields;
  std::string DescFields;
  std::string CaseInsFields;
  TVLMIndexOptions Options = 0;
  // Per column, how many characters or bytes of it the index keeps (20
  // where an entry is missing or empty).
  std::string MaxIndexedSizes;
  // Made for one search or order and never stored; copies of a table's
  // definitions may leave it out.
  bool Temporary = false;

  void Assign(const TVLMAdvIndexDef& Source) { *this = Source; }
};

class IVLMAdvIndexDefs {
public:
  virtual void Clear() = 0;
  // Appends a new empty definition; owned by the list.
  virtual TVLMAdvIndexDef* AddIndexDef() = 0;

protected:
  ~IVLMAdvIndexDefs() = default;
};

// The database component a statement connects through. New: page size
// 4096, 8 pages per extent, cipher craRijndael_128, 500 connections,
// single-user, KeepConnection on. The SQL processor sets MultiUser,
// DisableTempFiles, Password and SilentMode directly and frees it after the
// table component it serves.
class IVLMDatabase {
public:
  virtual ~IVLMDatabase() = default;

  // Connects the component's session (asking for a repair or a password
  // unless SilentMode), then takes over ReadOnly, the cipher, the page
  // size, the pages per extent and the maximum connections.
  virtual void Open() = 0;
  virtual void SetDatabaseFileName(const std::string& Name) = 0;
  virtual void SetSessionName(const std::string& Name) = 0;
  // The name table components use as their DatabaseName; raises when the
  // session already has a component of that name.
  virtual void SetDatabaseName(const std::string& Name) = 0;
  virtual std::string DatabaseName() = 0;
  virtual bool MultiUser() = 0;
  virtual void SetMultiUser(bool Value) = 0;
  virtual bool DisableTempFiles() = 0;
  virtual void SetDisableTempFiles(bool Value) = 0;
  virtual std::string Password() = 0;
  virtual void SetPassword(const std::string& Value) = 0;
  virtual bool SilentMode() = 0;
  virtual void SetSilentMode(bool Value) = 0;
  virtual bool ReadOnly() = 0;
  // Raises VLMMsgAlreadyInTransaction when a transaction is open.
  virtual void StartTransaction() = 0;
  // With DoFlushBuffers the file buffers are flushed after the commit.
  virtual void Commit(bool DoFlushBuffers) = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() = 0;
};

// What the lower layers use of a table or query component beyond the
// dataset framework's own operations (open and close, navigation, insert,
// edit, post, cancel and delete, bookmarks, fields), which the components
// inherit from the framework's dataset and are not repeated here.
class IVLMDataSet {
public:
  virtual ~IVLMDataSet() = default;

  // Closed and not attached to an open database, else
  // VLMMsgOpenDatabase.
  virtual void SetDatabaseName(const std::string& Value) = 0;
  virtual std::string DatabaseName() = 0;
  // Closed only.
  virtual void SetSessionName(const std::string& Value) = 0;
  virtual std::string SessionName() = 0;
  // Closed only; true also makes the database name "MEMORY".
  virtual void SetInMemory(bool Value) = 0;
  // True when the database name is "MEMORY" in any letter case.
  virtual bool InMemory() = 0;
  // Opened with it, the component allows no changes.
  virtual bool ReadOnly() = 0;
  virtual void SetReadOnly(bool Value) = 0;

  // The cursor of the open component, nullptr otherwise.
  virtual TVLMCursor* Handle() = 0;
  // Attaches FilterExpr (not owned) as the cursor's SQL filter, bound to the
  // cursor and to an outer query's operator and cursor; nullptr removes it.
  // Without a cursor: VLMMsgNilPointer.
  virtual void SetSQLFilter(IVLMValueExpression* FilterExpr, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) = 0;
  // Shows only the listed columns under the aliases (empty: the column's
  // own name), reopened on the same cursor.
  virtual void ApplyProjection(const std::vector<std::string>& FieldNamesList,
                               const std::vector<std::string>& AliasList) = 0;
  // Field FieldNo of the current record (visible numbering, physical with
  // DirectAccess); NULL for a NULL field. Without a cursor:
  // VLMErrGetFieldValueNoCursor.
  virtual void GetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool DirectAccess) = 0;
  virtual void SetFieldValue(const TVLMVariant& Value, int32_t FieldNo, bool DirectAccess) = 0;
  virtual void CopyFieldValue(int32_t SrcFieldNo, bool UseDirectFieldAccess, int32_t DestFieldNo,
                              IVLMDataSet* DestDataset) = 0;
  virtual bool IsDistinctApplied() = 0;
  // A new stream over the field's value in the current record, owned by the
  // caller. Writing modes on a read-only dataset: VLMErrDatasetReadOnly.
  virtual std::unique_ptr<plat::os::TStream> CreateBlobStream(plat::db::TField* Field,
                                                              plat::db::TBlobStreamMode Mode) = 0;
  // Makes the first record whose key fields (separated by ";") equal the
  // values (one for each field) current and answers whether there was one;
  // the framework dataset's own Locate.
  virtual bool Locate(std::string_view KeyFields, const std::vector<plat::os::Variant>& KeyValues,
                      TVLMLocateOptions Options) = 0;
  // 0 while closed; open without a cursor: VLMErrRecordCountNoCursor. The
  // framework's dataset counts in int32 too.
  virtual int32_t RecordCount() = 0;

  virtual IVLMAdvFieldDefs& AdvFieldDefs() = 0;
  virtual IVLMAdvIndexDefs& AdvIndexDefs() = 0;
  virtual IVLMAdvFieldDefs& RestructureFieldDefs() = 0;
  virtual IVLMAdvIndexDefs& RestructureIndexDefs() = 0;
};

// A table component. New: closed, not temporary, temporary files allowed.
// The structure operations are refused inside a transaction.
class IVLMTable : public virtual IVLMDataSet {
public:
  // Closed only.
  virtual void SetTableName(const std::string& Value) = 0;
  virtual std::string TableName() = 0;
  // Closed only; true also makes the database name "TEMP".
  virtual void SetTemporary(bool Value) = 0;
  virtual bool Temporary() = 0;
  // A temporary table then keeps all its data in memory.
  virtual void SetDisableTempFiles(bool Value) = 0;
  virtual bool DisableTempFiles() = 0;
  // Whether the table exists (false without a database name or when the
  // database cannot be opened).
  virtual bool GetExists() = 0;

  // From AdvFieldDefs and AdvIndexDefs.
  virtual void CreateTable() = 0;
  virtual void DeleteTable() = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(const std::string& NewTableName) = 0;
  // The structure and indexes of SourceTable (its own advanced index
  // definitions unless aIndexDefs is given), then all its rows; false with
  // a text in Log on failure.
  virtual bool ImportTable(IVLMDataSet* SourceTable, std::string& Log, IVLMAdvIndexDefs* aIndexDefs) = 0;
  // Rebuilds the table to RestructureFieldDefs and RestructureIndexDefs.
  virtual bool RestructureTable(std::string& Log) = 0;
  virtual void RenameField(const std::string& FieldName, const std::string& NewFieldName) = 0;
  // Field lists separated by ";".
  virtual void AddIndex(const std::string& Name, const std::string& Fields, TVLMIndexOptions Options,
                        const std::string& DescFields, const std::string& CaseInsFields) = 0;
  virtual void DeleteIndex(const std::string& Name) = 0;
  // The name of an index on those columns, orders and case rules, created
  // as a temporary index when there is none. Without an open cursor:
  // VLMErrFindOrCreateIndexNoCursor.
  virtual std::string FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                        const std::vector<std::string>& AscDescList,
                                        const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) = 0;
  virtual bool IndexExists(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AscDescList,
                           const std::vector<std::string>& CaseSensitivityList) = 0;
  // Empty: no index selected.
  virtual std::string GetIndexName() = 0;
  virtual void SetIndexName(const std::string& Name) = 0;
  // Each distinct combination of the columns once, through an index on
  // them that becomes the table's index.
  virtual void ApplyDistinct(const std::vector<std::string>& FieldNamesList,
                             const std::vector<std::string>& AscDescList,
                             const std::vector<std::string>& CaseSensitivityList) = 0;
  // Takes over Dataset's index name and distinct column count.
  virtual void ApplyDistinct(IVLMDataSet* Dataset) = 0;
  // The last value the autoincrement column of that name handed out.
  virtual int64_t LastAutoincValue(const std::string& FieldName) = 0;
};

// The query component a statement runs for. The SQL processor reads it and
// writes nothing on it except, during SELECT ... INTO, its database
// component's SilentMode.
class IVLMQuery : public virtual IVLMDataSet {
public:
  // The database component the query is connected through; may be nullptr.
  virtual IVLMDatabase* Database() = 0;
};

// ------------------------------------------------------------- factory

// The session layer's constructors, registered once at engine start.
class IVLMComponentFactory {
public:
  // A new closed local cursor (the index build reads tables through one).
  virtual std::unique_ptr<IVLMLocalCursor> CreateLocalCursor() = 0;
  // A new database component without owner.
  virtual std::unique_ptr<IVLMDatabase> CreateDatabase() = 0;
  // A new table component without owner.
  virtual std::unique_ptr<IVLMTable> CreateTable() = 0;

protected:
  ~IVLMComponentFactory() = default;
};

namespace detail {
inline std::atomic<IVLMComponentFactory*> GComponentFactory{nullptr};
}

// Registers the session layer's factory (not owned; nullptr removes it).
inline void SetComponentFactory(IVLMComponentFactory* Factory) { detail::GComponentFactory.store(Factory); }
inline IVLMComponentFactory* ComponentFactory() { return detail::GComponentFactory.load(); }

// The registered factory; raises VLMErrNoSessionLayer (What names the object
// wanted) when there is none.
inline IVLMComponentFactory& RequireComponentFactory(std::string_view What) {
  IVLMComponentFactory* factory = ComponentFactory();
  if (!factory) RaiseServiceError(VLMErrNoSessionLayer, {What});
  return *factory;
}

}  // namespace vlm
