// The engine dataset's filters, searches and projection: the filter text,
// the OnFilterRecord event and the SQL filter reach the cursor, which
// evaluates them while it walks the table; Locate, Lookup and FindRecord
// search through it.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMDatabase.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/foundation/VLMSQLTypes.h"

namespace vlm {

namespace {

constexpr int32_t kRecordIDSize = 6;

// A record buffer with BLOB columns owns what it caches of them and is
// never copied.
bool HasBlobColumns(const TVLMCursor& Cursor) {
  for (int32_t i = 0; i < Cursor.FieldDefs.Count(); ++i)
    if (IsBlobAdvancedType(Cursor.FieldDefs.GetFieldDef(i)->AdvancedFieldType)) return true;
  return false;
}

std::vector<std::string> SplitFieldNames(std::string_view Names) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= Names.size()) {
    const size_t end = std::min(Names.find(';', start), Names.size());
    std::string name(Names.substr(start, end - start));
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) out.push_back(std::move(name));
    start = end + 1;
  }
  return out;
}

// A search value as the engine compares it; texts follow the framework's
// rule (UTF-8 when valid, else Windows-1252).
void ToEngineValue(const plat::os::Variant& Value, TVLMVariant& Out) {
  if (Value.VarType() == plat::os::varString)
    Out.SetAsAnsiString(plat::db::VarToAnsi(Value));
  else
    Out.SetAsVariant(Value);
}

}  // namespace

// ----------------------------------------------------------------- filters

void TVLMDataSet::ActivateFilters() {
  TVLMCursor& cursor = RequireHandle(10269);
  ForgetPositions();
  if (Filter().empty()) {
    cursor.DeactivateFilters();
  } else {
    cursor.ActivateFilters(Filter(), (FilterOptions() & plat::db::foCaseInsensitive) != 0,
                           (FilterOptions() & plat::db::foNoPartialCompare) == 0);
  }
  if (OnFilterRecord()) {
    cursor.FilterRecord = [this](const uint8_t* Buffer, void* Dataset) { return FilterRecord(Buffer, Dataset); };
  } else {
    cursor.FilterRecord = nullptr;
  }
  cursor.DisableRecordBitmap();
}

void TVLMDataSet::DeactivateFilters() {
  TVLMCursor& cursor = RequireHandle(10270);
  ForgetPositions();
  cursor.DeactivateFilters();
  // Without Filtered the event accepts every record: asking it would only
  // cost a call per record.
  cursor.FilterRecord = nullptr;
}

void TVLMDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    TDataSet::SetFiltered(Value);
    return;
  }
  RequireHandle(10267);
  CheckBrowseMode();
  if (Filtered() != Value) {
    if (Value)
      ActivateFilters();
    else
      DeactivateFilters();
    TDataSet::SetFiltered(Value);
  }
  if (Value)
    First();
  else
    Refresh();
}

void TVLMDataSet::SetFilterText(std::string Value) { SetFilterData(Value, FilterOptions()); }

void TVLMDataSet::SetFilterOptions(plat::db::TFilterOptions Value) { SetFilterData(Filter(), Value); }

void TVLMDataSet::SetFilterData(const std::string& Text, plat::db::TFilterOptions Options) {
  if (Active()) {
    RequireHandle(10266);
    CheckBrowseMode();
  }
  const std::string oldText = Filter();
  const plat::db::TFilterOptions oldOptions = FilterOptions();
  TDataSet::SetFilterText(Text);
  TDataSet::SetFilterOptions(Options);
  if (!Active() || !Filtered()) return;
  try {
    ActivateFilters();
  } catch (...) {
    // A text the SQL layer refuses leaves the dataset filtered as it was.
    TDataSet::SetFilterText(oldText);
    TDataSet::SetFilterOptions(oldOptions);
    ActivateFilters();
    throw;
  }
  First();
}

void TVLMDataSet::SetOnFilterRecord(plat::db::TFilterRecordEvent Value) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(Value));
    return;
  }
  TVLMCursor& cursor = RequireHandle(10275);
  CheckBrowseMode();
  const bool had = static_cast<bool>(OnFilterRecord());
  TDataSet::SetOnFilterRecord(std::move(Value));
  const bool has = static_cast<bool>(OnFilterRecord());
  if (had != has) {
    if (Filtered())
      ActivateFilters();
    else
      DeactivateFilters();
  } else if (Filtered()) {
    // Another handler: the records it lets through are chosen again.
    cursor.DisableRecordBitmap();
  }
  if (Filtered()) First();
}

bool TVLMDataSet::FilterRecord(const uint8_t* Buffer, void*) { return InternalFilterRecord(Buffer); }

bool TVLMDataSet::InternalFilterRecord(const uint8_t* Buffer) {
  if (!(Filtered() || FFinding) || !OnFilterRecord()) return true;
  const plat::db::TDataSetState saved = SetTempState(plat::db::dsFilter);
  uint8_t* savedBuffer = FFilterBuffer;
  FFilterBuffer = const_cast<uint8_t*>(Buffer);
  TFinally restore([&] {
    FFilterBuffer = savedBuffer;
    RestoreState(saved);
  });
  bool accept = true;
  OnFilterRecord()(*this, accept);
  return accept;
}

void TVLMDataSet::SetSQLFilter(IVLMValueExpression* FilterExpr, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  RequireHandle(10300).SetSQLFilter(FilterExpr, ParentQueryAO, ParentCursor);
}

// ---------------------------------------------------------------- searches

bool TVLMDataSet::LocateRecord(std::string_view KeyFields, const std::vector<plat::os::Variant>& KeyValues,
                               plat::db::TLocateOptions Options) {
  if (!FHandle) throw EVLMException(10271, "Cannot perform LOCATE on a closed dataset");
  // The engine without its SQL layer (its own tests, a copy between
  // datasets) still searches: the framework compares the values record by
  // record.
  if (!ExpressionFactory()) return TDataSet::LocateRecord(KeyFields, KeyValues, Options);
  TVLMCursor& cursor = *FHandle;
  CheckBrowseMode();
  const std::vector<std::string> fields = SplitFieldNames(KeyFields);
  if (fields.empty() || fields.size() != KeyValues.size())
    plat::db::DatabaseError("Locate needs one key value for each key field", this);
  std::vector<TVLMVariant> values(KeyValues.size());
  std::vector<TVLMVariant*> keys;
  for (size_t i = 0; i < KeyValues.size(); ++i) {
    ToEngineValue(KeyValues[i], values[i]);
    keys.push_back(&values[i]);
  }
  CursorPosChanged();
  plat::db::TRecordBuffer buffer = TempBuffer();
  bool found = false;
  {
    const plat::db::TDataSetState saved = SetTempState(plat::db::dsFilter);
    uint8_t* savedBuffer = FFilterBuffer;
    FFilterBuffer = buffer;
    TFinally restore([&] {
      FFilterBuffer = savedBuffer;
      RestoreState(saved);
    });
    cursor.CurrentRecordBuffer = buffer;
    found = cursor.Locate(fields, keys, (Options & plat::db::loCaseInsensitive) != 0,
                          (Options & plat::db::loPartialKey) != 0);
  }
  if (found) {
    // The record found, as GetRecord gives it: its address, and its
    // calculated fields for Lookup.
    std::memcpy(buffer + cursor.BookmarkOffset, &cursor.CurrentRecordID, kRecordIDSize);
    buffer[cursor.BookmarkOffset + kRecordIDSize] = plat::db::bfCurrent;
    GetCalcFields(buffer);
    if (FLocating && !HasBlobColumns(cursor)) FLocated = buffer;
  }
  return found;
}

bool TVLMDataSet::Locate(std::string_view KeyFields, const std::vector<plat::os::Variant>& KeyValues,
                         plat::db::TLocateOptions Options) {
  FLocating = true;
  TFinally done([this] {
    FLocating = false;
    FLocated = nullptr;
  });
  return TDataSet::Locate(KeyFields, KeyValues, Options);
}

bool TVLMDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  TVLMCursor& cursor = RequireHandle(10268);
  UpdateCursorPos();
  CursorPosChanged();
  const bool filtered = Filtered();
  bool fetched = false;
  {
    FFinding = true;
    TFinally done([&] {
      FFinding = false;
      if (!filtered) DeactivateFilters();
    });
    // Unfiltered, the filter text and event are the search condition.
    if (!filtered) ActivateFilters();
    uint8_t* buffer = cursor.AllocateRecordBuffer();
    TFinally release([&] { cursor.FreeRecordBuffer(buffer); });
    if (Restart) {
      if (GoForward)
        InternalFirst();
      else
        InternalLast();
    }
    fetched = GetRecord(buffer, GoForward ? plat::db::gmNext : plat::db::gmPrior, false) == plat::db::grOK;
  }
  if (!fetched) return false;
  Resync(plat::db::rmExact | plat::db::rmCenter);
  DoEvent(AfterScroll);
  return true;
}

// -------------------------------------------------------------- projection

void TVLMDataSet::ApplyProjection(const std::vector<std::string>& FieldNamesList,
                                  const std::vector<std::string>& AliasList) {
  TVLMCursor& cursor = RequireHandle(10320);
  // A list the cursor refuses changes nothing.
  cursor.ApplyProjection(FieldNamesList, AliasList);
  cursor.SettingProjection = true;
  cursor.InternalFirst();
  // The dataset reopens on the same cursor: it is handed back as a cursor
  // from outside for the time, and owned again as before at the end. An
  // extra reference keeps the database component open in between.
  std::unique_ptr<TVLMCursor> owned = std::move(FOwnedHandle);
  TVLMDatabase* held = FDatabase ? &OpenDatabase() : nullptr;
  TFinally restore([&] {
    cursor.SettingProjection = false;
    if (FHandle == &cursor && owned) {
      FOwnedHandle = std::move(owned);
      FExternalHandle = nullptr;
    }
    CloseDatabase(held);
  });
  auto reopen = [&] {
    // Closed as a cursor from outside, so that it is neither freed nor
    // loses its projection.
    SetExternalHandle(&cursor);
    Close();
    SetExternalHandle(&cursor);
    Open();
    if (FDatabase && FDatabase->Handle()) cursor.Session = FDatabase->Handle();
  };
  try {
    reopen();
  } catch (...) {
    cursor.SettingProjection = false;
    reopen();
    throw;
  }
}

}  // namespace vlm
