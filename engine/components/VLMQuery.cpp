/*
 * Turns SQL text and parameters into a prepared processor and runs it, either for its effect or as
 * an open dataset. A text change closes and unprepares the query and rebuilds its parameters.
 * PrepareQuery makes the processor, RunText passes the parameters and executes, and OpenCursor
 * hands the resulting cursor to the base dataset. The database flags decide how long the processor
 * lives: clearing the last one frees it. With a master dataset, the data link reopens the query
 * whenever the master's record changes.
 */
#include "engine/components/VLMQuery.h"

#include <algorithm>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/foundation/VLMSQLTypes.h"
#include "engine/storage/tables/VLMCursor.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/SQLText.h"
#include "platform/os/Charset.h"

namespace vlm {

namespace {

// A parameter's value as the processor reads it: null of the engine type
// that belongs to its field type, or its value; without a type it stays
// null.
void ParamToEngineValue(const plat::db::TParam& Param, TVLMVariant& Value) {
  using namespace plat::db;
  const TFieldType type = Param.DataType();
  if (type == ftUnknown) return;
  Value.Clear(SqlTypeBaseOfAdvanced(SqlTypeAdvancedOfFieldType(type)));
  if (Param.IsNull()) return;
  switch (type) {
    case ftTime: Value.SetAsTTime(Param.AsDateTime()); break;
    case ftBlob:
    case ftGraphic: {
      const std::string bytes = Param.AsBlob();
      Value.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), bftBlob, true);
      break;
    }
    case ftMemo:
    case ftFmtMemo:
      // Replaces the type set before the switch: memo text goes over as a plain string, whatever
      // type the field type maps to.
      Value.Clear(bftVarchar);
      Value.SetAsAnsiString(Param.Value().AsAnsiString());
      break;
    case ftWideMemo:
      Value.Clear(bftWideVarchar);
      Value.SetAsWideString(Param.AsWideString());
      break;
    default: Value.SetAsVariant(Param.Value()); break;
  }
}

}  // namespace

// ------------------------------------------------------------- data link

plat::db::TDataSet* TVLMQueryDataLink::GetDetailDataSet() const { return &FQuery; }

void TVLMQueryDataLink::ActiveChanged() {
  if (FQuery.Active()) FQuery.RefreshParams();
}

void TVLMQueryDataLink::RecordChanged(plat::db::TField* Field) {
  // A null Field means the master moved to another record or changed as a whole; an edit of one
  // master field does not reopen the query.
  if (!Field && FQuery.Active()) FQuery.RefreshParams();
}

void TVLMQueryDataLink::CheckBrowseMode() {
  if (FQuery.Active()) FQuery.CheckBrowseMode();
}

// ----------------------------------------------------------------- query

TVLMQuery::TVLMQuery() : FDataLink(std::make_unique<TVLMQueryDataLink>(*this)) {
  // Direct edits of the list arrive here as well as SetSQL, so the processor and the parameters
  // cannot outlast the text they came from.
  FSQL.OnChange = [this] { QueryChanged(); };
}

TVLMQuery::~TVLMQuery() {
  // Unhooked first, so that no change of the list calls into a half-destroyed query.
  FSQL.OnChange = nullptr;
  // The hooks of this class must still exist while it closes and lets its
  // processor go.
  CloseForDestroy();
  try {
    UnPrepare();
  } catch (...) {
  }
  FDataLink.reset();
}

// --------------------------------------------------------------- the text

void TVLMQuery::SetSQL(const plat::db::TStringList& Value) {
  // Assigning the same text keeps an open or prepared query as it is.
  if (Value.Count() == FSQL.Count() && Value.SameText(FSQL)) return;
  Disconnect();
  // The update bracket holds OnChange back, so the assignment leads to one QueryChanged rather
  // than one for each step.
  FSQL.BeginUpdate();
  FSQL.Assign(Value);
  FSQL.EndUpdate();
}

void TVLMQuery::SetSQLText(std::string_view Value) {
  plat::db::TStringList lines;
  lines.SetText(Value);
  SetSQL(lines);
}

void TVLMQuery::QueryChanged() {
  if (Loading()) {
    // While the component loads, the parse fills only a scratch list and FParams keeps what it
    // holds.
    plat::db::TParams scratch;
    FText = scratch.ParseSQL(FSQL.Text(), false);
    return;
  }
  Disconnect();
  if (FParamCheck) {
    // Colons inside quotes are text to the parser, so a quoted ":" makes
    // no parameter.
    plat::db::TParams list;
    FText = list.ParseSQL(FSQL.Text(), true);
    // Values carry over by name before the new list replaces the old. When "a = :x" becomes "a =
    // :x and b = :y", x keeps its value and y starts without one.
    list.AssignValues(FParams);
    FParams.Assign(list);
  } else {
    FText = FSQL.Text();
  }
  DataEvent(plat::db::dePropertyChange);
}

// -------------------------------------------------------------- execution

void TVLMQuery::Prepare() {
  // This flag keeps the processor alive across later opens and executions, since clearing their
  // own flags then leaves this one set.
  SetDBFlag(dbfPrepared, true);
  try {
    PrepareQuery(true);
  } catch (...) {
    // A failed preparation holds nothing.
    SetDBFlag(dbfPrepared, false);
    throw;
  }
}

void TVLMQuery::UnPrepare() {
  PrepareQuery(false);
  SetDBFlag(dbfPrepared, false);
}

void TVLMQuery::SetPrepared(bool Value) {
  if (Value) {
    Prepare();
  } else {
    UnPrepare();
  }
}

void TVLMQuery::PrepareQuery(bool Value) {
  if (Handle()) {
    if (Value) RaiseServiceError(VLMErrPrepareOpenQuery);
    // The processor frees the cursor the open dataset reads.
    Close();
  }
  // Makes repeated calls harmless: RunText asks for preparation before every run, and a prepared
  // query keeps its processor.
  if (FPrepared == Value) return;
  if (Value) {
    // -1 stands until a count is known.
    FRowsAffected = -1;
    FCheckRowsAffected = true;
    const std::string text = FSQL.Text();
    if (text.size() < 2) RaiseServiceError(VLMErrSQLTooShort);
    IVLMSQLProcessorFactory* factory = SQLProcessorFactory();
    if (!factory) RaiseServiceError(VLMErrNoSQLProcessor, {plat::os::Utf8ToAnsi(text)});
    // Held locally until the statement is prepared: if that raises, the processor is freed while
    // FStmtHandle and FPrepared stay unchanged.
    std::unique_ptr<IVLMSQLProcessor> processor = factory->CreateSQLProcessor(this);
    processor->SetRequestLive(FRequestLive);
    processor->SetInMemory(InMemory());
    processor->PrepareStatement(plat::os::Utf8ToAnsi(text));
    FStmtHandle = std::move(processor);
  } else {
    // The count goes with the processor, so it is saved here for RowsAffected to return later.
    if (FCheckRowsAffected && FStmtHandle) FRowsAffected = static_cast<int32_t>(FStmtHandle->RowsAffected());
    FStmtHandle.reset();
  }
  FPrepared = Value;
}

void TVLMQuery::ExecSQL() {
  CheckInactive();
  SetDBFlag(dbfExecuting, true);
  try {
    RunText(true);
  } catch (...) {
    // Clearing the flag may unprepare and raise too; that second error is dropped so that the
    // caller gets the first.
    try {
      SetDBFlag(dbfExecuting, false);
    } catch (...) {
    }
    throw;
  }
  // Without an explicit Prepare this is the last flag, so the processor goes here. An update of 3
  // rows has its count saved on the way, and RowsAffected still answers 3.
  SetDBFlag(dbfExecuting, false);
}

int32_t TVLMQuery::RowsAffected() const {
  if (FPrepared && FStmtHandle) return static_cast<int32_t>(FStmtHandle->RowsAffected());
  return FRowsAffected;
}

TVLMCursor* TVLMQuery::RunText(bool ForExec) {
  if (FSQL.Count() == 0) RaiseServiceError(VLMErrNoSQLList);
  FExecSQL = ForExec;
  {
    // FExecSQL is set only while the statement is being prepared, and is reset also when that
    // raises.
    TFinally reset([this] { FExecSQL = false; });
    PrepareQuery(true);
  }
  // Must come before PassParams, which copies whatever FParams holds at that moment.
  if (DataSource()) SetParamsFromMaster();
  PassParams();
  // A prepared query runs with the settings of the moment.
  FStmtHandle->SetRequestLive(FRequestLive);
  FStmtHandle->SetInMemory(InMemory());
  if (ForExec) {
    FStmtHandle->ExecuteQuery();
    FCheckRowsAffected = true;
    return nullptr;
  }
  TVLMCursor* cursor = FStmtHandle->OpenQuery();
  // Without a cursor the statement's row count is worth saving at unprepare; with one, it is not
  // taken from the processor.
  FCheckRowsAffected = cursor == nullptr;
  return cursor;
}

void TVLMQuery::PassParams() {
  if (FParams.Count() == 0) return;
  TVLMSQLParams& list = FStmtHandle->SQLParams();
  // Rebuilt for each run, so a prepared query that runs again does not pile up parameters.
  list.Clear();
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    const plat::db::TParam& param = FParams[i];
    TVLMSQLParam* value = list.AddCreated();
    // Converted like the statement text in PrepareQuery, so that names outside ASCII still match.
    value->Name = plat::os::Utf8ToAnsi(param.Name());
    ParamToEngineValue(param, *value);
  }
}

void TVLMQuery::OpenCursor(bool InfoQuery) {
  if (DatabaseName().empty()) plat::db::DatabaseError(SVLMDatabaseNameBlank, this);
  SetDBFlag(dbfOpened, true);
  // The dataset the statement opened on its result.
  TVLMDataSet* result = nullptr;
  // With a handle already there the statement is not run again.
  if (!Handle()) {
    TVLMDatabase* database = Database();
    const bool silent = database && database->SilentMode();
    if (database) database->SetSilentMode(true);
    TFinally restore([&] {
      if (database) database->SetSilentMode(silent);
    });
    if (TVLMCursor* cursor = RunText(false)) {
      // The statement gave the cursor its columns (a projection, aliases):
      // opening must not make them anew.
      cursor->SettingProjection = true;
      result = static_cast<TVLMDataSet*>(cursor->Dataset);
      SetExternalHandle(cursor);
      SetReadOnly(FStmtHandle->ReadOnly() || (database && database->ReadOnly()));
      // A result refilled where it lies since the last open has the
      // definitions that open read.
      TakeDefinitionsBack(FStmtHandle->ResultGeneration() == FResultGeneration);
      FResultGeneration = FStmtHandle->ResultGeneration();
      KeepDefinitionsAtClose(true);
    }
  }
  TVLMDataSet::OpenCursor(InfoQuery);
  // Columns the statement keeps only to order its rows are not shown.
  const auto hidden = [](const auto& Field) { return !Field->Visible(); };
  // Applies only to automatically created fields; fields defined by the user keep their own
  // visibility.
  if (result && result != this && DefaultFields() &&
      std::any_of(result->Fields().begin(), result->Fields().end(), hidden)) {
    for (const auto& field : Fields()) {
      const plat::db::TField* shown = result->FindField(field->FieldName());
      if (shown && !shown->Visible()) field->SetVisible(false);
    }
  }
}

void TVLMQuery::InternalRefresh() {
  if (!Active()) return;
  if (!ReadOnly()) {
    TVLMDataSet::InternalRefresh();
    return;
  }
  // Reopening runs the statement again, which is how a read-only result picks up changes.
  Close();
  Open();
  // The window is filled from the first record: the cursor goes back to it
  // for the framework to read again.
  UpdateCursorPos();
}

void TVLMQuery::Disconnect() {
  // Unpreparing also ends an explicit Prepare, so after a change of text the caller has to prepare
  // again.
  Close();
  UnPrepare();
}

void TVLMQuery::SetDBFlag(int32_t Flag, bool Value) {
  if (!Value) {
    const auto bit = static_cast<uint16_t>(1u << Flag);
    // Flag is a bit number. Clearing flag 1 (bit 2) from 3 leaves 1, so the processor stays;
    // clearing it from 2 leaves 0, and the processor goes before the base class drops the flag.
    if ((DBFlags() & bit) != 0 && (DBFlags() & ~bit) == 0) PrepareQuery(false);
  }
  TVLMDataSet::SetDBFlag(Flag, Value);
}

// ---------------------------------------------------------- master-detail

void TVLMQuery::SetDataSource(plat::db::TDataSource* Value) {
  // A query that depends on itself through its master would reopen itself endlessly.
  if (Value && IsLinkedTo(Value)) plat::db::DatabaseError(plat::db::SCircularDataLink, this);
  FDataLink->SetDataSource(Value);
}

void TVLMQuery::GetDetailLinkFields(std::vector<plat::db::TField*>& MasterFields,
                                    std::vector<plat::db::TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  plat::db::TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
  if (!master) return;
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    // Parameters link by name: a parameter called like a master field pairs it with this query's
    // field of that name.
    plat::db::TField* masterField = master->FindField(FParams[i].Name());
    if (!masterField) continue;
    MasterFields.push_back(masterField);
    if (plat::db::TField* own = FindField(FParams[i].Name())) DetailFields.push_back(own);
  }
}

void TVLMQuery::SetParamsFromMaster() {
  plat::db::TDataSet* master = DataSource()->DataSet();
  // A closed master has no values to give.
  if (!master || !master->Active()) return;
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    plat::db::TParam& param = FParams[i];
    // A value the program set itself takes precedence over the master's.
    if (param.Bound()) continue;
    param.AssignField(master->FieldByName(param.Name()));
    // Assigning marks the parameter as bound; undone here, or the next master record could not
    // replace the value.
    param.SetBound(false);
    // Gives a null a definite type, so that the processor receives an integer null.
    if (param.IsNull()) param.SetDataType(plat::db::ftInteger);
  }
}

void TVLMQuery::RefreshParams() {
  // Keeps attached controls from showing the moment between Close and Open; each way out enables
  // them again.
  DisableControls();
  try {
    plat::db::TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    // A master in dsSetKey is collecting search values rather than standing on a record, so the
    // detail stays as it is.
    if (master && master->Active() && master->State() != plat::db::dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

// -------------------------------------------------------- provider support

void TVLMQuery::PSSetCommandText(const std::string& CommandText) {
  if (!CommandText.empty()) SetSQLText(CommandText);
}

void TVLMQuery::PSSetParams(const plat::db::TParams& AParams) {
  // An empty list keeps the present parameters, but the query is closed either way, so the next
  // open runs the statement anew.
  if (AParams.Count() > 0) FParams.Assign(AParams);
  Close();
}

// Read from the text alone, so the query need be neither prepared nor open.
std::string TVLMQuery::PSGetTableName() const { return plat::db::GetTableNameFromSQL(FSQL.Text()); }

bool TVLMQuery::PSGetDefaultOrder(plat::db::TIndexDef& Order) const {
  return plat::db::GetIndexForOrderBy(FSQL.Text(), *this, Order);
}

}  // namespace vlm
