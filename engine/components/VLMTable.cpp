/*
 * Implements a dataset component over one table, stored, temporary or in memory: opening and
 * closing it, switching indexes, filling new records, changing the table's structure and following
 * a master dataset. CreateCursor opens the table for browsing, for reading definitions while the
 * dataset is closed and for repair; CreateStructureCursor prepares an exclusive cursor for making,
 * emptying, renaming or deleting a table. Definitions are kept in several parallel forms
 * (framework, advanced, restructure, engine), and the Updated flag of IndexDefs decides when they
 * are read again. TDBFlagScope brackets the work done on a closed dataset. SetTableAside and
 * TakeTableBack form a pair that closes and reopens the table under a dataset that stays active.
 */
#include "engine/components/VLMTable.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMEngineError.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMSessions.h"
#include "engine/foundation/VLMCast.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/foundation/VLMSQLTypes.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/storage/schema/VLMExpressionIntf.h"
#include "engine/storage/tables/VLMScanRunner.h"
#include "engine/storage/tables/VLMTableData.h"
#include "platform/os/BytesStream.h"
#include "platform/os/Charset.h"

namespace vlm {

namespace {

using plat::os::AnsiToUtf8;
using plat::os::Utf8ToAnsi;

constexpr const char* kNilPointer = "Nil pointer occured";
constexpr const char* kInTransaction = "Cannot perform '%s' operation on a database in a transaction";
// Tables being built to replace one of the same name.
constexpr std::string_view kReplacementTablePrefix = "VLMNewTable";

// An empty text has no non-blank character either, so it counts as blank just like one made of
// spaces.
bool IsBlank(std::string_view Text) { return Text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Whether a base type is declared with a size.
bool IsSizedBaseType(TVLMBaseFieldType Base) {
  return IsStringBaseType(Base) || Base == bftBytes || Base == bftVarBytes;
}

// Clears a flag of the dataset when the scope ends; a failure to let go of
// the database never hides the error that ended the scope.
class TDBFlagScope {
public:
  // If SetDBFlag throws here, the object was never constructed and its destructor does not run, so
  // no flag is cleared that was not set.
  TDBFlagScope(TVLMDataSet& DataSet, int32_t Flag) : FDataSet(DataSet), FFlag(Flag) { DataSet.SetDBFlag(Flag, true); }
  ~TDBFlagScope() {
    try {
      FDataSet.SetDBFlag(FFlag, false);
    } catch (...) {
    }
  }
  TDBFlagScope(const TDBFlagScope&) = delete;
  TDBFlagScope& operator=(const TDBFlagScope&) = delete;

private:
  TVLMDataSet& FDataSet;
  int32_t FFlag;
};

// An empty-text value becomes a null of Base; any other value is cast to it.
void NormalizeLimit(TVLMVariant& Value, TVLMBaseFieldType Base) {
  if (!Value.IsNull() && Value.AsAnsiString().empty()) {
    Value.Clear(Base);
  } else if (Value.IsNull()) {
    Value.SetDataType(Base);
  } else {
    Value.Cast(Base);
  }
}

// Whether a column default is an expression evaluated for each record (the
// SQL layer decides; without it, or when it cannot tell, it is a literal).
bool IsDefaultExpression(const TVLMVariant& Value) {
  IVLMExpressionFactory* factory = ExpressionFactory();
  if (!factory) return false;
  try {
    return factory->IsDefaultValueExpression(Value);
  } catch (...) {
    return false;
  }
}

}  // namespace

// ------------------------------------------------------------ definitions

void NormalizeAdvFieldDefs(TVLMAdvFieldDefs& AdvFieldDefs) {
  // Changes the definitions in place and throws nothing for a bad name or size; judging them is
  // left to ValidateAdvFieldDefs, which therefore runs after this. Example: an integer column
  // declared with size 10 leaves with size 0, while a string column keeps its size.
  for (int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
    TVLMAdvFieldDef& def = *AdvFieldDefs.Def(i);
    const TVLMBaseFieldType base = SqlTypeBaseOfAdvanced(def.DataType);
    TVLMVariant& value = def.DefaultValue;
    if (!value.IsNull() && value.AsAnsiString().empty()) {
      value.Clear(base);
    } else if (value.IsNull()) {
      value.SetDataType(base);
    } else if (!IsBlobBaseType(base) && !IsDefaultExpression(value)) {
      // A BLOB column's default is the text written into each new record.
      value.Cast(base);
    }
    NormalizeLimit(def.MinValue, base);
    NormalizeLimit(def.MaxValue, base);
    if (!IsSizedBaseType(base)) def.Size = 0;
    // Comes after the reset of the size above, so a GUID column ends with the one fixed size
    // whatever was declared for it and whether or not its base type is a sized one.
    if (def.DataType == aftGuid) def.Size = VLMGuidFieldSize;
  }
}

// Stops at the first definition that breaks a rule. It expects sizes already settled by
// NormalizeAdvFieldDefs. FieldNo in the message counts from 0, so a missing name in the second
// column is reported as FieldNo=1.
void ValidateAdvFieldDefs(const TVLMAdvFieldDefs& AdvFieldDefs, const std::string& TableName) {
  const std::string table = Utf8ToAnsi(TableName);
  for (int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
    const TVLMAdvFieldDef& def = *AdvFieldDefs.Def(i);
    if (def.Name.empty()) throw EVLMException(30499, "Missing field name. FieldNo=%d, table '%s'", {i, table});
    const TVLMBaseFieldType base = SqlTypeBaseOfAdvanced(def.DataType);
    if (IsSizedBaseType(base) && def.Size <= 0)
      throw EVLMException(30453, "Cannot create table '%s' with field: %s %s(%d)",
                          {table, def.Name, SqlTypeNameOfBase(base), def.Size});
    // The mode matters only together with an algorithm: acaNone with mode 0 passes, while any
    // other algorithm needs a mode from 1 to 9.
    if (IsBlobBaseType(base) && def.BLOBCompressionAlgorithm != acaNone &&
        (def.BLOBCompressionMode == 0 || def.BLOBCompressionMode > 9))
      throw EVLMException(20257,
                          "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot create "
                          "table '%s'",
                          {def.Name, table});
  }
}

// ------------------------------------------------------------- life cycle

TVLMTable::TVLMTable() : FMasterLink(std::make_unique<plat::db::TMasterDataLink>(this)) {
  // The callbacks hold a bare this. That is sound because the link belongs to the table and is
  // freed in its destructor, so no callback outlives the object it calls.
  FMasterLink->OnMasterChange = [this] { MasterChanged(); };
  FMasterLink->OnMasterDisable = [this] { MasterDisabled(); };
}

TVLMTable::~TVLMTable() {
  // The cursor hooks of this class must still exist while it closes.
  CloseForDestroy();
  // Freed only after the close: methods of this class dereference FMasterLink without testing it,
  // so it must exist for as long as they can still be called.
  FMasterLink.reset();
}

// ------------------------------------------------------------- properties

void TVLMTable::SetTableName(const std::string& Value) {
  // While the component is being loaded the name is stored as it comes, without the check for an
  // inactive dataset and without an event.
  if (Loading()) {
    FTableName = Value;
    return;
  }
  // Tested before CheckInactive, so giving an open table the name it already has is no error.
  if (Value == FTableName) return;
  CheckInactive();
  FTableName = Value;
  // The event comes back to DataEvent of this class, which marks the index definitions as out of
  // date; the next UpdateIndexDefs then reads those of the newly named table.
  DataEvent(plat::db::dePropertyChange);
}

void TVLMTable::SetExclusive(bool Value) {
  CheckInactive();
  FExclusive = Value;
}

void TVLMTable::SetTemporary(bool Value) {
  CheckInactive();
  FTemporary = Value;
  // Switching the property on also moves the component to the temporary database. Switching it off
  // leaves the database name as it is, so the caller has to set another one.
  if (Value) SetDatabaseName(std::string(VLMTemporaryDatabaseName));
}

void TVLMTable::SetIndexName(const std::string& Value) { SetIndex(Value, false); }

// An empty list is stored as an empty index name, not as a field list, so clearing either property
// leaves the same state: no index chosen.
void TVLMTable::SetIndexFieldNames(const std::string& Value) { SetIndex(Value, !Value.empty()); }

// On a closed table only the two fields change, and CreateHandle resolves them at the next open.
// On an open one the cursor switches first and the fields follow, so a failed switch leaves
// FIndexName and FFieldsIndex describing the index still in use.
void TVLMTable::SetIndex(const std::string& Value, bool FieldsIndex) {
  if (Active()) CheckBrowseMode();
  if (FIndexName == Value && FFieldsIndex == FieldsIndex) return;
  if (Active()) {
    const std::string index = ResolveIndexName(Value, FieldsIndex);
    // Taken from the cursor and not from FIndexName: it is already in the cursor's ANSI form, and
    // it names the real index even when the component was given a field list.
    const std::string previous = Handle()->IndexName;
    try {
      SwitchToIndex(Utf8ToAnsi(index));
    } catch (...) {
      // An index the table does not have leaves the one in use.
      try {
        SwitchToIndex(previous);
      } catch (...) {
      }
      throw;
    }
    // A range belongs to the columns of an index, so the master's values have to be applied again
    // to the new one.
    ApplyMasterLinkRange();
  }
  FIndexName = Value;
  FFieldsIndex = FieldsIndex;
  if (Active()) Resync(0);
}

std::string TVLMTable::ResolveIndexName(const std::string& Value, bool FieldsIndex) {
  // An empty value means no index and needs no definitions. A field list such as "City;Name" is
  // turned into the name of the index over those fields; a plain name is returned unchecked, so an
  // unknown one shows up only when the cursor switches to it.
  if (Value.empty()) return {};
  UpdateIndexDefs();
  if (FieldsIndex) return IndexDefs().FindIndexForFields(Value).Name();
  return Value;
}

// An attached database is asked directly. Otherwise the database is opened just for this question
// and released again, so the call can be made on a closed dataset.
bool TVLMTable::Exists() {
  if (DatabaseName().empty()) return false;
  if (TVLMDatabase* attached = Database()) return attached->TableExists(FTableName);
  TVLMSessionList* list = EngineSessionList();
  if (!list) RaiseServiceError(VLMErrEngineNotInitialized);
  // A database file that is not there holds no table; every other failure
  // to look (password, locks, damage) is the caller's to see.
  TVLMDatabase* named = list->GetSessionByName(SessionName()).FindDatabaseForOwner(DatabaseName(), Owner());
  if (named && !named->Connected() && !named->Temporary() && !named->Exists()) return false;
  TVLMDatabase& database = OpenDatabase();
  // Gives the opened database back however the question ends. The answer is worked out before this
  // runs, and a failure to close is swallowed, so it neither changes the answer nor replaces an
  // error from TableExists.
  TFinally release([&] {
    try {
      CloseDatabase(&database);
    } catch (...) {
    }
  });
  return database.TableExists(FTableName);
}

// Index is a position within the current index, from 0, while the map holds field numbers from 1.
// With a map of {3, 1}, Index 0 means field number 3, whose definition is FieldDefs()[2]. A column
// of the index for which the dataset has no field object raises an error with that name.
plat::db::TField* TVLMTable::GetIndexField(int32_t Index) {
  if (Index < 0 || Index >= IndexFieldCount()) plat::db::DatabaseError("Field index out of range", this);
  const int32_t fieldNo = IndexFieldMap()[static_cast<size_t>(Index)];
  for (const auto& field : Fields())
    if (field->FieldNo() == fieldNo && !field->IsComputed()) return field.get();
  std::string name;
  if (fieldNo >= 1 && fieldNo <= FieldDefs().Count()) name = FieldDefs()[fieldNo - 1].Name();
  plat::db::DatabaseErrorFmt("Cannot access index field '%s'", name, this);
}

void TVLMTable::SetIndexField(int32_t Index, const plat::db::TField& Value) {
  GetIndexField(Index)->SetValue(Value.Value());
}

// ------------------------------------------------------------------ cursors

void TVLMTable::CheckTableName() const {
  if (IsBlank(FTableName)) plat::db::DatabaseError(SVLMMissingTableName, this);
}

void TVLMTable::CheckNotInTransaction(int32_t Code, const char* Operation) const {
  // Without an attached database the check passes. The structure methods therefore call it after a
  // TDBFlagScope or after Open, not as their first step.
  if (Database() && Database()->InTransaction()) throw EVLMException(Code, kInTransaction, {std::string(Operation)});
}

// The order of the tests decides which setting counts: an in-memory table has no use for temporary
// files, a temporary one follows its own property, and a stored one follows its database, with
// false while none is attached.
bool TVLMTable::CursorDisableTempFiles() const {
  if (InMemory()) return true;
  if (FTemporary) return FDisableTempFiles;
  return Database() && Database()->DisableTempFiles();
}

bool TVLMTable::CursorReadOnly() const { return ReadOnly() || (Database() && Database()->ReadOnly()); }

void TVLMTable::AddPersistentFieldsToFieldDefs() {
  for (const auto& field : Fields()) {
    // Only data fields are added, since calculated and lookup fields have no column. A definition
    // that already exists under the name wins over the field object.
    if (field->FieldKind() != plat::db::fkData || FieldDefs().IndexOf(field->FieldName()) >= 0) continue;
    FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
  }
}

// Sets up a cursor but opens nothing; the caller's create, delete, empty or rename does the work.
// It is writable and exclusive whatever the component's ReadOnly and FExclusive say.
std::unique_ptr<TVLMLocalCursor> TVLMTable::CreateStructureCursor(bool ApplyDisableTempFiles) {
  auto cursor = std::make_unique<TVLMLocalCursor>();
  cursor->Session = Database() ? Database()->Handle() : nullptr;
  cursor->TableName = Utf8ToAnsi(FTableName);
  cursor->InMemory = InMemory();
  cursor->Temporary = FTemporary;
  cursor->ReadOnly = false;
  cursor->Exclusive = true;
  if (ApplyDisableTempFiles) cursor->DisableTempFiles = CursorDisableTempFiles();
  cursor->LockWaits = LockWaits;
  return cursor;
}

// Returns a cursor on the opened table without installing it as the dataset's handle, so it also
// serves for reading definitions and for repair. The component's settings are copied now; changing
// a property later does not reach a cursor already made.
std::unique_ptr<TVLMLocalCursor> TVLMTable::CreateCursor() {
  auto cursor = std::make_unique<TVLMLocalCursor>();
  cursor->Session = Database() ? Database()->Handle() : nullptr;
  cursor->TableName = Utf8ToAnsi(FTableName);
  cursor->Exclusive = FExclusive;
  cursor->ReadOnly = CursorReadOnly();
  cursor->InMemory = InMemory();
  cursor->Temporary = FTemporary;
  cursor->DisableTempFiles = CursorDisableTempFiles();
  cursor->IsDesignMode = false;
  cursor->IsRepairing = FIsRepairing;
  cursor->LockWaits = LockWaits;
  AddPersistentFieldsToFieldDefs();
  TVLMFieldDefs fields;
  TVLMIndexDefs indexes;
  TVLMConstraintDefs constraints;
  // Only temporary and in-memory tables get definitions from the component. For a stored table the
  // three lists stay empty and it opens on the definitions it was stored with.
  if (FTemporary || InMemory()) {
    if (FieldDefs().Count() == 0)
      AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
    else
      FieldDefsToEngineFieldDefs(FieldDefs(), fields);
    if (IndexDefs().Count() > 0) {
      IndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs());
      AdvIndexDefsToEngineIndexDefs(AdvIndexDefs(), FieldDefs(), indexes);
    }
  }
  cursor->OpenTableByFieldDefs(fields, indexes, constraints);
  return cursor;
}

void TVLMTable::OpenCursor(bool InfoQuery) {
  if (!Handle()) CheckTableName();
  // Marked out of date before the open, so that definitions read earlier, perhaps from another
  // state of the table, are not taken for those of the new cursor.
  IndexDefs().SetUpdated(false);
  TVLMDataSet::OpenCursor(InfoQuery);
}

std::unique_ptr<TVLMCursor> TVLMTable::CreateHandle() {
  std::unique_ptr<TVLMLocalCursor> cursor = CreateCursor();
  // Has to come before ResolveIndexName. It marks the index definitions as updated, so the
  // UpdateIndexDefs inside that call returns at once; otherwise, with no handle installed yet, it
  // would open a second cursor on the same table.
  ReadIndexDefs(*cursor);
  const std::string index = ResolveIndexName(FIndexName, FFieldsIndex);
  if (!index.empty()) cursor->SetIndexName(Utf8ToAnsi(index));
  // The cursor is read-only when either the table or its database is, so this makes the
  // component's own property show what the cursor really allows.
  SetReadOnly(cursor->ReadOnly);
  return cursor;
}

void TVLMTable::CursorOpened() { ApplyMasterLinkRange(); }

void TVLMTable::InternalClose() {
  // The image describes the table under the cursor being closed. A later open may find other
  // definitions, so SetTableAside must then make a new one.
  FTakenBackImage.clear();
  TVLMDataSet::InternalClose();
  IndexDefs().SetUpdated(false);
}

void TVLMTable::ReadIndexDefs(TVLMCursor& Cursor) {
  EngineIndexDefsToAdvIndexDefs(Cursor.GetIndexDefs(), AdvIndexDefs());
  AdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
  RestructureIndexDefs().Assign(AdvIndexDefs());
  // Set last, so that a failure in one of the conversions above leaves the definitions marked as
  // out of date and the next caller reads them again.
  IndexDefs().SetUpdated(true);
}

void TVLMTable::UpdateIndexDefs() {
  if (IndexDefs().Updated()) return;
  // Declared before the cursor below. Locals go in reverse order, so the cursor is destroyed while
  // the flag is still set, and the database is let go only afterwards. Keep this order here and in
  // the other methods that pair a flag with a cursor.
  TDBFlagScope flag(*this, dbfIndexDefs);
  FieldDefs().Update();
  if (Handle()) {
    ReadIndexDefs(*Handle());
    return;
  }
  CheckTableName();
  std::unique_ptr<TVLMLocalCursor> cursor = CreateCursor();
  ReadIndexDefs(*cursor);
}

void TVLMTable::InitFieldDefs() {
  // An open dataset reads the definitions from its own handle. Only a closed one needs the flag
  // and a cursor of its own, which lives no longer than this call.
  if (Handle()) {
    InternalInitFieldDefs();
    return;
  }
  TDBFlagScope flag(*this, dbfFieldDefs);
  CheckTableName();
  std::unique_ptr<TVLMLocalCursor> cursor = CreateCursor();
  cursor->InternalInitFieldDefs();
  FieldDefs().Clear();
  EngineDefsToFieldDefs(cursor->VisibleFieldDefs, cursor->ConstraintDefs, FieldDefs());
  EngineDefsToAdvFieldDefs(cursor->VisibleFieldDefs, cursor->FieldDefs, cursor->ConstraintDefs, AdvFieldDefs());
  RestructureFieldDefs().Assign(AdvFieldDefs());
  FieldDefs().SetUpdated(true);
}

void TVLMTable::DataEvent(plat::db::TDataEvent Event, intptr_t Info) {
  if (Event == plat::db::dePropertyChange) IndexDefs().SetUpdated(false);
  TVLMDataSet::DataEvent(Event, Info);
}

// ------------------------------------------------------------- new records

void TVLMTable::DoOnNewRecord() {
  // The master's values go in first, so the inherited step and whatever it runs already find them
  // in the record and can still change them. The BLOB defaults come last.
  CopyMasterFieldsToIndexFields();
  TVLMDataSet::DoOnNewRecord();
  WriteBlobDefaults();
}

void TVLMTable::CopyMasterFieldsToIndexFields() {
  if (!FMasterLink->Active()) return;
  const std::vector<plat::db::TField*>& master = FMasterLink->Fields();
  // Pairs by position: the first linked master field fills the first column of the current index,
  // the second fills the second. If more fields are linked than the index has columns,
  // GetIndexField raises an error.
  for (size_t i = 0; i < master.size(); ++i)
    GetIndexField(static_cast<int32_t>(i))->SetValue(master[i]->Value());
}

void TVLMTable::WriteBlobDefaults() {
  TVLMCursor* cursor = Handle();
  plat::db::TRecordBuffer record = ActiveBuffer();
  if (!cursor || !record) return;
  for (int32_t i = 0; i < cursor->VisibleFieldDefs.Count(); ++i) {
    // Two numberings are in use. The visible number i goes to the BLOB calls of the cursor, while
    // the physical number finds the column that holds the type and the default. A visible field
    // without a physical column is skipped.
    const int32_t physical = cursor->VisibleFieldDefs.GetFieldDef(i)->FieldNoReference;
    if (physical < 0 || physical >= cursor->FieldDefs.Count()) continue;
    TVLMFieldDef& column = *cursor->FieldDefs.GetFieldDef(physical);
    if ((column.BaseFieldType != bftBlob && column.BaseFieldType != bftClob) || column.DefaultValue.IsNull())
      continue;
    std::string text;
    bool evaluated = false;
    // An expression that yields null counts as evaluated and gives an empty text. Only when there
    // is no expression, it throws or it returns no value is the default's own text used instead.
    if (column.DefaultValueExpr) {
      try {
        if (TVLMVariant* value = column.DefaultValueExpr->GetValue(true)) {
          text = value->IsNull() ? std::string() : value->AsAnsiString();
          evaluated = true;
        }
      } catch (...) {
      }
    }
    if (!evaluated) text = column.DefaultValue.AsAnsiString();
    // The BLOB calls below work on the cursor's current record buffer, so it must point at the new
    // record before a stream is asked for; it is set anew for each column.
    cursor->CurrentRecordBuffer = record;
    TVLMStream* stream = cursor->InternalCreateBlobStream(true, false, i, bomWrite, false);
    // A multi-user table whose shared lock could not be had says why.
    if (!stream) throw EVLMEngineError(cursor->ErrorCode, cursor->ErrorMessage);
    if (!text.empty()) stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    cursor->InternalCloseBLOB(i);
  }
}

// --------------------------------------------------- structure operations

void TVLMTable::PrepareDefinitionsForCreate() {
  // Brings the framework and the advanced definitions into step before a table is made. The
  // advanced ones win when there are any; otherwise they are derived from the framework ones.
  // Fields and indexes are decided separately, so one may come from each side.
  AddPersistentFieldsToFieldDefs();
  if (AdvFieldDefs().Count() == 0) {
    for (int32_t i = 0; i < FieldDefs().Count(); ++i)
      if (FieldDefs()[i].DataType() == plat::db::ftGuid) FieldDefs()[i].SetSize(VLMGuidFieldSize);
    FieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
    NormalizeAdvFieldDefs(AdvFieldDefs());
    ValidateAdvFieldDefs(AdvFieldDefs(), FTableName);
  } else {
    // Normalized and validated before FieldDefs is overwritten, so a refused definition does not
    // replace the framework definitions.
    NormalizeAdvFieldDefs(AdvFieldDefs());
    ValidateAdvFieldDefs(AdvFieldDefs(), FTableName);
    AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
  }
  if (AdvIndexDefs().Count() == 0)
    IndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs());
  else
    AdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
  // Only columns of a sized type keep an indexed size of their own; every
  // other column is indexed whole, which the index stores as 20.
  for (int32_t i = 0; i < AdvIndexDefs().Count(); ++i) {
    TVLMAdvIndexDef& def = *AdvIndexDefs().GetDef(i);
    // A scratch definition, used only to split the field and size lists into columns; the advanced
    // definition itself changes at most in MaxIndexedSizes.
    TVLMIndexDef trial;
    FillEngineIndexDef(trial, def.Name, def.Fields, def.Options, def.Temporary, def.DescFields, def.CaseInsFields,
                       def.MaxIndexedSizes, FieldDefs());
    bool corrected = false;
    std::string sizes;
    for (const auto& column : trial.Columns) {
      const TVLMAdvFieldDef* field = AdvFieldDefs().Find(column->FieldName);
      // Example: an index on "Name;Id" with sizes "30;8", where Name is a string and Id an
      // integer. Name keeps 30, Id goes back to 20, and the list becomes "30;20". A field that has
      // no definition keeps its size if it is positive.
      const bool keep = column->MaxIndexedSize > 0 && (!field || IsSizedAdvancedType(field->DataType));
      if (!keep && column->MaxIndexedSize != VLMDefaultMaxIndexedSize) {
        column->MaxIndexedSize = VLMDefaultMaxIndexedSize;
        corrected = true;
      }
      if (!sizes.empty()) sizes += ';';
      sizes += std::to_string(column->MaxIndexedSize);
    }
    // Written back only when a column was changed, so an index whose sizes were right, or were
    // left out, keeps its text as it was given.
    if (corrected) def.MaxIndexedSizes = sizes;
  }
}

void TVLMTable::CreateTable() {
  CheckInactive();
  CheckTableName();
  TDBFlagScope flag(*this, dbfTableStructure);
  PrepareDefinitionsForCreate();
  TVLMIndexDefs indexes;
  // The engine's index definitions are built before the columns, because the conversion of the
  // columns below takes them as an argument together with the constraints.
  AdvIndexDefsToEngineIndexDefs(AdvIndexDefs(), FieldDefs(), indexes);
  TVLMFieldDefs fields;
  TVLMConstraintDefs constraints;
  AdvFieldDefsToEngineDefs(AdvFieldDefs(), fields, indexes, FTemporary, constraints);
  CheckNotInTransaction(20182, "CreateTable");
  CreateStoredTable(fields, indexes, constraints);
  IndexDefs().SetUpdated(false);
}

void TVLMTable::CreateStoredTable(TVLMFieldDefs& Fields, TVLMIndexDefs& Indexes, TVLMConstraintDefs& Constraints) {
  std::unique_ptr<TVLMLocalCursor> cursor = CreateStructureCursor(true);
  // Relies on the database being attached, which the caller arranges with its TDBFlagScope; the
  // pointer is not tested here.
  if (!Database()->TableExists(FTableName)) {
    cursor->CreateTable(Fields, Indexes, Constraints);
    return;
  }
  // The new table is made beside the old one, which goes only once the new
  // one stands: a structure the storage layer refuses leaves the old table
  // and its rows untouched.
  const std::string finalName = cursor->TableName;
  cursor->TableName = MakeUniqueName(kReplacementTablePrefix);
  cursor->CreateTable(Fields, Indexes, Constraints);
  try {
    std::unique_ptr<TVLMLocalCursor> old = CreateStructureCursor();
    old->DeleteTable();
  } catch (...) {
    // The old table could not be deleted, so the new one is removed and the old one stays the only
    // table. A failure of this removal is swallowed so that the caller sees the first error.
    try {
      cursor->DeleteTable();
    } catch (...) {
    }
    throw;
  }
  // The final name is free only now that the old table is gone.
  cursor->RenameTable(finalName);
}

void TVLMTable::DeleteTable() {
  // An open table is closed here, whereas CreateTable, EmptyTable and RenameTable refuse to run on
  // one.
  if (Active()) Close();
  CheckTableName();
  TDBFlagScope flag(*this, dbfTableStructure);
  std::unique_ptr<TVLMLocalCursor> cursor = CreateStructureCursor();
  CheckNotInTransaction(20183, "DeleteTable");
  cursor->DeleteTable();
  IndexDefs().SetUpdated(false);
}

void TVLMTable::EmptyTable() {
  CheckInactive();
  CheckTableName();
  TDBFlagScope flag(*this, dbfTableStructure);
  std::unique_ptr<TVLMLocalCursor> cursor = CreateStructureCursor();
  cursor->EmptyTable();
}

void TVLMTable::RenameTable(const std::string& NewTableName) {
  CheckInactive();
  CheckTableName();
  {
    // The inner block ends the cursor and the flag before the component takes the new name. If the
    // rename fails, SetTableName is not reached and the component still names the existing table.
    TDBFlagScope flag(*this, dbfTableStructure);
    std::unique_ptr<TVLMLocalCursor> cursor = CreateStructureCursor();
    CheckNotInTransaction(20181, "RenameTable");
    cursor->RenameTable(Utf8ToAnsi(NewTableName));
  }
  SetTableName(NewTableName);
}

void TVLMTable::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  CheckInactive();
  const bool exclusive = FExclusive;
  FExclusive = true;
  // Writes the field directly because SetExclusive refuses an active dataset, and the table is
  // still open here. It runs on success and on failure, so the caller's setting returns and the
  // table ends closed either way.
  auto restore = [&] {
    FExclusive = exclusive;
    Close();
  };
  try {
    Open();
    CheckNotInTransaction(20179, "RenameField");
    Handle()->RenameField(Utf8ToAnsi(FieldName), Utf8ToAnsi(NewFieldName));
  } catch (...) {
    try {
      restore();
    } catch (...) {
    }
    throw;
  }
  restore();
  FieldDefs().SetUpdated(false);
  IndexDefs().SetUpdated(false);
}

// Yields the dataset's own handle when it is open, else a new cursor stored in Temporary. The
// caller must keep Temporary alive for as long as it uses the reference.
TVLMCursor& TVLMTable::IndexOperationCursor(std::unique_ptr<TVLMLocalCursor>& Temporary) {
  if (Active() && Handle()) {
    CheckBrowseMode();
    // Tells the dataset that the cursor may no longer stand on the active record, since work on
    // the indexes can move it.
    CursorPosChanged();
    return *Handle();
  }
  CheckTableName();
  Temporary = CreateCursor();
  return *Temporary;
}

void TVLMTable::AddIndex(const std::string& Name, const std::string& Fields, TVLMIndexOptions Options,
                         const std::string& DescFields, const std::string& CaseInsFields) {
  FieldDefs().Update();
  TDBFlagScope flag(*this, dbfIndexDefs);
  std::unique_ptr<TVLMLocalCursor> temporary;
  TVLMCursor* cursor = &IndexOperationCursor(temporary);
  if (Name.empty()) throw EVLMException(20046, "Invalid index name '%s'", {std::string()});
  if (Fields.empty()) throw EVLMException(20047, "Cannot find index field '%s'", {std::string()});
  CheckNotInTransaction(20175, "AddIndex");
  TVLMIndexDef def;
  FillEngineIndexDef(def, Utf8ToAnsi(Name), Utf8ToAnsi(Fields), Options, false, Utf8ToAnsi(DescFields),
                     Utf8ToAnsi(CaseInsFields), {}, FieldDefs());
  cursor->InternalInitFieldDefs();
  // Tries as often, and with such pauses, as ExclusiveLockWait says. Every path after this point
  // has to release the lock; the failing one ignores an error from the unlock so that the reason
  // from AddIndex gets through.
  if (!cursor->LockTable(ltX, ExclusiveLockWait.TryCount, ExclusiveLockWait.DelayMS, false))
    throw EVLMException(20228, "Cannot access table '%s' in exclusive mode. Table is open by another user",
                        {Utf8ToAnsi(FTableName)});
  try {
    cursor->AddIndex(def);
  } catch (...) {
    try {
      cursor->UnlockTable(ltX, true);
    } catch (...) {
    }
    throw;
  }
  cursor->UnlockTable(ltX, true);
  IndexDefs().SetUpdated(false);
}

void TVLMTable::DeleteIndex(const std::string& Name) {
  TDBFlagScope flag(*this, dbfIndexDefs);
  std::unique_ptr<TVLMLocalCursor> temporary;
  TVLMCursor* cursor = &IndexOperationCursor(temporary);
  CheckNotInTransaction(20177, "DeleteIndex");
  cursor->InternalInitFieldDefs();
  cursor->DeleteIndex(Utf8ToAnsi(Name));
  IndexDefs().SetUpdated(false);
}

void TVLMTable::DeleteAllIndexes() {
  TDBFlagScope flag(*this, dbfIndexDefs);
  std::unique_ptr<TVLMLocalCursor> temporary;
  TVLMCursor* cursor = &IndexOperationCursor(temporary);
  CheckNotInTransaction(20178, "DeleteAllIndexes");
  cursor->InternalInitFieldDefs();
  cursor->DeleteAllIndexes();
  IndexDefs().SetUpdated(false);
}

namespace {

// Gives one item for each item in the same order, so the names still line up with the direction
// and case lists passed beside them.
std::vector<std::string> ToAnsi(const std::vector<std::string>& List) {
  std::vector<std::string> result;
  result.reserve(List.size());
  for (const std::string& item : List) result.push_back(Utf8ToAnsi(item));
  return result;
}

}  // namespace

std::string TVLMTable::FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                         const std::vector<std::string>& AscDescList,
                                         const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) {
  if (!Handle()) throw EVLMException(VLMErrFindOrCreateIndexNoCursor.Code, kNilPointer);
  const std::string name =
      Handle()->FindOrCreateIndex(ToAnsi(FieldNamesList), AscDescList, CaseSensitivityList, IsCreated);
  // An index that was merely found changes nothing, so the definitions are read again only after a
  // new one was made.
  if (IsCreated) IndexDefs().SetUpdated(false);
  return AnsiToUtf8(name);
}

bool TVLMTable::IndexExists(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AscDescList,
                            const std::vector<std::string>& CaseSensitivityList) {
  if (!Handle()) throw EVLMException(10514, kNilPointer);
  return Handle()->IndexExists(ToAnsi(FieldNamesList), AscDescList, CaseSensitivityList);
}

void TVLMTable::ApplyDistinct(const std::vector<std::string>& FieldNamesList,
                              const std::vector<std::string>& AscDescList,
                              const std::vector<std::string>& CaseSensitivityList) {
  if (!Handle()) throw EVLMException(10319, kNilPointer);
  Handle()->ApplyDistinct(ToAnsi(FieldNamesList), AscDescList, CaseSensitivityList);
  // Marked before SetIndexName, which looks at the definitions through UpdateIndexDefs: it then
  // reads the current ones, including an index the cursor may just have made.
  IndexDefs().SetUpdated(false);
  SetIndexName(AnsiToUtf8(Handle()->IndexName));
}

void TVLMTable::ApplyDistinct(TVLMDataSet& DataSet) {
  if (!Handle() || !DataSet.Handle()) throw EVLMException(10319, kNilPointer);
  // Brings this table to the same index as DataSet before copying its distinct field count. The
  // index is taken over by name, so this table must have one of that name.
  IndexDefs().SetUpdated(false);
  SetIndexName(AnsiToUtf8(DataSet.Handle()->IndexName));
  Handle()->DistinctFieldCount = DataSet.Handle()->DistinctFieldCount;
  Handle()->DisableRecordBitmap();
}

void TVLMTable::ApplyDistinct(IVLMDataSet* DataSet) {
  auto* engine = dynamic_cast<TVLMDataSet*>(DataSet);
  if (!engine) throw EVLMException(10319, kNilPointer);
  ApplyDistinct(*engine);
}

bool TVLMTable::ImportTable(IVLMDataSet* SourceTable, std::string& Log, IVLMAdvIndexDefs* aIndexDefs) {
  auto* source = dynamic_cast<plat::db::TDataSet*>(SourceTable);
  if (!source) plat::db::DatabaseError(VLMMsgNilPointer, this);
  auto* indexes = dynamic_cast<TVLMAdvIndexDefs*>(aIndexDefs);
  // Without definitions of the engine's own class the source's own indexes are left to apply.
  if (!indexes) return ImportTable(*source, Log, nullptr);
  // An engine dataset gives its advanced index definitions: the ones
  // given stand in for them during the import.
  if (auto* engine = dynamic_cast<TVLMDataSet*>(source)) {
    TVLMAdvIndexDefs own;
    own.Assign(engine->AdvIndexDefs());
    engine->AdvIndexDefs().Assign(*indexes);
    // Puts the source's definitions back even when the import throws. The guard is declared after
    // the saved copy and so runs before that copy is destroyed.
    TFinally restore([&] { engine->AdvIndexDefs().Assign(own); });
    return ImportTable(*source, Log, nullptr);
  }
  plat::db::TIndexDefs frameworkIndexes;
  AdvIndexDefsToIndexDefs(*indexes, frameworkIndexes);
  return ImportTable(*source, Log, &frameworkIndexes);
}

int64_t TVLMTable::LastAutoincValue(int32_t FieldIndex) {
  if (!Handle()) throw EVLMException(10311, kNilPointer);
  return Handle()->LastAutoincValue(FieldIndex);
}

int64_t TVLMTable::LastAutoincValue(const std::string& FieldName) {
  return LastAutoincValue(Fields().IndexOf(&FieldByName(FieldName)));
}

bool TVLMTable::IsRecordLocked() {
  if (!Handle()) return false;
  // Moves the cursor to the active record first, so the answer is about the record the dataset
  // shows and not about wherever the cursor was left.
  if (Active() && !IsEmpty()) UpdateCursorPos();
  return Handle()->IsRecordLocked();
}

void TVLMTable::RepairTable() {
  TDBFlagScope flag(*this, dbfRepairTable);
  CheckTableName();
  // CreateCursor hands this flag to the cursor, and opening the table in that mode is all that is
  // done here. The cursor is dropped at once, and the flag is cleared even when the open throws,
  // so a later open is an ordinary one.
  FIsRepairing = true;
  TFinally done([this] { FIsRepairing = false; });
  CreateCursor().reset();
}

namespace {

template <class T>
void Put(std::string& Image, const T& Value) {
  // Copies the raw bytes of the value. T must be trivially copyable and free of padding, since
  // stray padding bytes could make equal definitions compare as different.
  Image.append(reinterpret_cast<const char*>(&Value), sizeof(Value));
}

void PutText(std::string& Image, const std::string& Text) {
  // The length in front keeps neighbouring texts apart: "ab" then "c" and "a" then "bc" would
  // otherwise give the same bytes.
  Put(Image, Text.size());
  Image += Text;
}

void PutFields(std::string& Image, const TVLMFieldDefs& Defs) {
  Put(Image, Defs.GetCount());
  for (int32_t i = 0; i < Defs.GetCount(); ++i) {
    const TVLMFieldDef& f = *Defs.GetFieldDef(i);
    PutText(Image, f.Name);
    // One append for the members: the image is made at every run.
    const int64_t values[] = {
        int64_t{f.ObjectID}, int64_t{f.BaseFieldType}, int64_t{f.AdvancedFieldType}, int64_t{f.FieldSize},
        int64_t{f.DiskDataSize}, int64_t{f.MemoryDataSize}, int64_t{f.DiskOffset}, int64_t{f.MemoryOffset},
        int64_t{f.FieldNoReference}, int64_t{f.BLOBCompressionAlgorithm}, int64_t{f.BLOBCompressionMode},
        int64_t{f.BLOBBlockSize}, f.AutoincIncrement, f.AutoincInitialValue, f.AutoincMinValue, f.AutoincMaxValue,
        int64_t{f.AutoincCycled}, int64_t{f.DefaultValue.IsNull()}};
    Put(Image, values);
    // Whether the default is null is already the last number above, so leaving out the value here
    // cannot be confused with an empty one.
    if (f.DefaultValue.IsNull()) continue;
    plat::os::TBytesStream value;
    f.DefaultValue.SaveToStream(value);
    PutText(Image, value.Bytes());
  }
}

// The image of a table's definitions starts with the table's definitions
// stamp (TVLMTableData::DefinitionsStamp) at which they were read or last
// found the same; the definitions follow.
constexpr size_t kImageStampSize = sizeof(int64_t);

// What a cursor's fields and the component's fields made from them rest
// on: the stored table's columns, indexes and constraints, from which the
// cursor derives its own and the layout of its records. Ids are part of it,
// so a table made again never compares equal. Image is emptied first and
// keeps its room, so that a buffer used again costs no allocation.
void PutDefinitionImage(std::string& Image, TVLMTableData& Table) {
  Image.clear();
  Image.reserve(1024);
  Put(Image, Table.DefinitionsStamp());
  PutFields(Image, Table.GetTableFieldDefs());
  const TVLMIndexDefs& indexes = Table.GetTableIndexDefs();
  Put(Image, indexes.GetCount());
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TVLMIndexDef& index = *indexes.GetIndexDef(i);
    PutText(Image, index.Name);
    const int64_t values[] = {int64_t{index.ObjectID}, int64_t{index.IndexType}, int64_t{index.Unique},
                              int64_t{index.Primary},  int64_t{index.Temporary}, int64_t{index.ColumnCount()}};
    Put(Image, values);
    for (int32_t c = 0; c < index.ColumnCount(); ++c) {
      const TVLMIndexColumn& column = *index.GetIndexColumn(c);
      PutText(Image, column.FieldName);
      const int64_t columnValues[] = {int64_t{column.Descending}, int64_t{column.CaseInsensitive},
                                      int64_t{column.MaxIndexedSize}};
      Put(Image, columnValues);
    }
  }
  const int32_t constraintCount = Table.ConstraintManager ? Table.ConstraintManager->ConstraintDefs.GetCount() : 0;
  // Written even when it is 0 or there is no constraint manager, so a table without constraints
  // has one fixed form.
  Put(Image, constraintCount);
  if (constraintCount > 0) {
    plat::os::TBytesStream constraints;
    Table.ConstraintManager->ConstraintDefs.SaveToStream(constraints);
    PutText(Image, constraints.Bytes());
  }
}

// Whether Image holds the definitions Table holds now. While the table's
// stamp stays where Image was made or last found true, nothing changed the
// definitions since, and they are not read; otherwise they are compared,
// and when they are still Image's, Image takes the stamp of now.
bool StillTheDefinitions(std::string& Image, TVLMTableData& Table) {
  // An empty image, as SetTableAside returns when it declines, holds no stamp and matches no
  // table.
  if (Image.size() < kImageStampSize) return false;
  int64_t stamp;
  std::memcpy(&stamp, Image.data(), kImageStampSize);
  if (stamp == Table.DefinitionsStamp()) return true;
  // Made at every run where the stamp moved: compared in a buffer that stays.
  thread_local std::string now;
  PutDefinitionImage(now, Table);
  // Both sides are compared from behind the stamp, which is known to differ at this point; only
  // the definitions decide.
  if (now.compare(kImageStampSize, std::string::npos, Image, kImageStampSize, std::string::npos) != 0) return false;
  std::memcpy(Image.data(), now.data(), kImageStampSize);
  return true;
}

// The stored table under a cursor of this component; nullptr when none.
TVLMTableData* StoredTableOf(TVLMCursor* Cursor) {
  auto* local = CastVia<IVLMLocalCursor, TVLMLocalCursor>(Cursor);
  return local ? local->TableData() : nullptr;
}

// Exchanges the definitions a cursor derives from its table with Defs.
template <class TDefs>
void SwapDefs(TVLMCursor& Cursor, TDefs& Defs) {
  // Exchanges the lists together with their loaded counts and copies no definition, so it is cheap
  // and undoes itself when called a second time. SetTableAside relies on that when the close
  // fails.
  for (auto [own, kept] : {std::pair<TVLMMetaObjectDefs*, TVLMMetaObjectDefs*>{&Cursor.FieldDefs, &Defs.Fields},
                           {&Cursor.VisibleFieldDefs, &Defs.Visible},
                           {&Cursor.ConstraintDefs, &Defs.Constraints}}) {
    own->DefsList.swap(kept->DefsList);
    std::swap(own->LoadedItemCount, kept->LoadedItemCount);
  }
}

template <class TDefs>
void ForgetDefs(TDefs& Defs) {
  Defs.Fields.Clear();
  Defs.Visible.Clear();
  Defs.Constraints.Clear();
}

}  // namespace

// Closes the stored table while the dataset stays active and keeps its cursor object. The returned
// image must be handed to TakeTableBack before the dataset is used again; an empty result means
// nothing was closed and the table is still open.
std::string TVLMTable::SetTableAside() {
  TVLMCursor* cursor = Handle();
  // Accepts only a plain dataset in browse state: calculated fields, filters, a master link, a
  // repair or a projection make it decline, and so does a BLOB column in the check that follows.
  if (!Active() || !cursor || State() != plat::db::dsBrowse || CalcFieldsSize() != 0 || Filtered() ||
      OnFilterRecord() || FMasterLink->Active() || FIsRepairing || cursor->SettingProjection)
    return {};
  for (int32_t i = 0; i < cursor->FieldDefs.GetCount(); ++i)
    if (cursor->FieldDefs.GetFieldDef(i)->IsBlob()) return {};
  TVLMTableData* table = StoredTableOf(cursor);
  if (!table) return {};
  // Moves out the image left by the last TakeTableBack, so a table set aside again and again need
  // not have its definitions written out each time. The member is left empty, and a failed close
  // below means the next call makes a new image.
  std::string image = std::exchange(FTakenBackImage, {});
  if (image.empty()) PutDefinitionImage(image, *table);
  // The walk rests on the table's index objects, which may go meanwhile.
  cursor->ScanWalk.reset();
  // The close leaves the kept definitions alone.
  ForgetDefs(FAsideDefs);
  SwapDefs(*cursor, FAsideDefs);
  try {
    cursor->CloseTable();
  } catch (...) {
    // The table could not be closed, so the cursor gets its definitions back and is whole again
    // before the error goes on.
    SwapDefs(*cursor, FAsideDefs);
    throw;
  }
  return image;
}

// True means the table is open again with its former definitions and the dataset can go on. When
// the definitions changed, the result is false and the dataset is closed, so it has to be opened
// anew. An error while reopening also closes it before it is passed on. A dataset without a handle
// gives false at once.
bool TVLMTable::TakeTableBack(std::string Image) {
  TVLMCursor* cursor = Handle();
  if (!Active() || !cursor) return false;
  try {
    // A stored table opens on its own definitions; these stay empty.
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    TVLMConstraintDefs constraints;
    cursor->OpenTableByFieldDefs(fields, indexes, constraints);
    // The cursor's definitions follow from the table's alone (a projection
    // is never set aside): the same table definitions give back the same.
    TVLMTableData* table = StoredTableOf(cursor);
    if (table && StillTheDefinitions(Image, *table)) {
      SwapDefs(*cursor, FAsideDefs);
      ForgetDefs(FAsideDefs);
      // Kept for the next SetTableAside, with its stamp brought up to date by the comparison
      // above.
      FTakenBackImage = std::move(Image);
      return true;
    }
    ForgetDefs(FAsideDefs);
    // The kept definitions no longer fit the table, so the cursor derives new ones; the close
    // below then works on a cursor that matches its open table.
    cursor->InternalInitFieldDefs();
  } catch (...) {
    ForgetDefs(FAsideDefs);
    Close();
    throw;
  }
  Close();
  return false;
}

// -------------------------------------------------------- provider support

namespace {

// Whether every field of an index is a field of DataSet.
bool FieldsExist(const plat::db::TDataSet& DataSet, const plat::db::TIndexDef& Index) {
  for (const std::string& name : SplitFieldList(Index.Fields()))
    if (!DataSet.FindField(name)) return false;
  return true;
}

// The first index with Option whose fields are fields of DataSet.
const plat::db::TIndexDef* FirstIndexWith(const plat::db::TDataSet& DataSet, const plat::db::TIndexDefs& Indexes,
                                          plat::db::TIndexOptions Option) {
  // One matching bit of Option is enough. Asked for primary or unique together, the first index of
  // either kind in list order is returned, even if a primary one comes later.
  for (int32_t i = 0; i < Indexes.Count(); ++i)
    if ((Indexes[i].Options() & Option) != 0 && FieldsExist(DataSet, Indexes[i])) return &Indexes[i];
  return nullptr;
}

void CopyIndexDef(const plat::db::TIndexDef& Source, plat::db::TIndexDef& Dest) {
  Dest.SetName(Source.Name());
  Dest.SetFields(Source.Fields());
  Dest.SetOptions(Source.Options());
  Dest.SetDescFields(Source.DescFields());
  Dest.SetCaseInsFields(Source.CaseInsFields());
  Dest.SetExpression(Source.Expression());
}

}  // namespace

void TVLMTable::PSSetCommandText(const std::string& CommandText) {
  if (!CommandText.empty()) SetTableName(CommandText);
}

void TVLMTable::PSGetIndexDefs(plat::db::TIndexOptions IndexTypes, plat::db::TIndexDefs& Result) {
  UpdateIndexDefs();
  Result.Clear();
  for (int32_t i = 0; i < IndexDefs().Count(); ++i) {
    const plat::db::TIndexDef& def = IndexDefs()[i];
    // IndexTypes of 0 asks for every index; otherwise an index is listed when it has at least one
    // of the options.
    if (IndexTypes != 0 && (def.Options() & IndexTypes) == 0) continue;
    CopyIndexDef(def, Result.Add(def.Name(), def.Fields(), def.Options()));
  }
}

std::string TVLMTable::PSGetKeyFields() {
  // A table that does not exist has no definitions to read, so the lookup is skipped and the key
  // becomes all fields, joined as in "Id;Name". The same happens when no primary or unique index
  // has all its fields in the dataset.
  if (Exists()) {
    UpdateIndexDefs();
    const plat::db::TIndexDef* key = FirstIndexWith(*this, IndexDefs(), plat::db::ixPrimary | plat::db::ixUnique);
    if (key) return key->Fields();
  }
  std::string names;
  for (const auto& field : Fields()) names += (names.empty() ? "" : ";") + field->FieldName();
  return names;
}

bool TVLMTable::PSGetDefaultOrder(plat::db::TIndexDef& Order) {
  UpdateIndexDefs();
  const plat::db::TIndexDef* chosen = nullptr;
  // The index chosen on the component comes first, then a primary one, then a unique one. Each
  // must have all its fields in the dataset, since an order over a missing field would be of no
  // use; false means none was found and Order is untouched.
  if (!FIndexName.empty()) {
    chosen = FFieldsIndex ? IndexDefs().GetIndexForFields(FIndexName, false)
                          : (IndexDefs().IndexOf(FIndexName) >= 0 ? &IndexDefs().Find(FIndexName) : nullptr);
    if (chosen && !FieldsExist(*this, *chosen)) chosen = nullptr;
  }
  if (!chosen) chosen = FirstIndexWith(*this, IndexDefs(), plat::db::ixPrimary);
  if (!chosen) chosen = FirstIndexWith(*this, IndexDefs(), plat::db::ixUnique);
  if (!chosen) return false;
  CopyIndexDef(*chosen, Order);
  return true;
}

void TVLMTable::PSSetParams(const plat::db::TParams& Params) {
  if (Params.Count() == 0) {
    // No parameters means no restriction: a range from an earlier call is lifted, and a closed
    // table is not opened for it.
    if (Active()) CancelRange();
    return;
  }
  Open();
  // Each value goes to its index column: a named one to the column of its
  // field, an unnamed one to the column of its position.
  std::vector<plat::os::Variant> values(static_cast<size_t>(Params.Count()));
  for (int32_t i = 0; i < Params.Count(); ++i) {
    const plat::db::TParam& param = Params[i];
    int32_t column = i;
    if (!param.Name().empty()) {
      const plat::db::TField* field = &FieldByName(param.Name());
      column = -1;
      // Example: with an index on City;Name, the parameters Name=X and City=Y give the values {Y,
      // X}. The values must fill the leading columns, so a single parameter for Name is refused:
      // its column 1 is not below the count of 1.
      for (int32_t k = 0; k < IndexFieldCount() && column < 0; ++k)
        if (GetIndexField(k) == field) column = k;
      if (column < 0 || column >= Params.Count())
        plat::db::DatabaseErrorFmt("Cannot access index field '%s'", param.Name(), this);
    }
    values[static_cast<size_t>(column)] = param.Value();
  }
  // The same values as start and end leave only the records whose index columns equal them.
  SetRange(values, values);
}

// ---------------------------------------------------------- master link

void TVLMTable::ApplyMasterLinkRange() {
  if (!Handle() || !FMasterLink->Active() || FMasterLink->Fields().empty()) return;
  // The old key is dropped first and the new link values are remembered last, after the cursor has
  // its range. If a step between them throws, no key is left that claims a range the cursor does
  // not have.
  FLinkKey.clear();
  SetLinkRanges(FMasterLink->Fields());
  ForgetKeptWindow();
  SetCursorRange();
  RememberLinkRange(LinkValues());
}

}  // namespace vlm
