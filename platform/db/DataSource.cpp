/*
 * Carries a dataset's events out to the links that show it, and keeps each link's row window over
 * the records the dataset has buffered. TDataSource receives an event, passes it to its links and
 * then fires its own handler; TDataLink drops what an inactive link need not hear, moves its
 * window and calls a virtual method for subclasses to override. TMasterDataLink is such a subclass
 * and turns those calls into OnMasterChange or OnMasterDisable. The classes share FDataLinks and
 * FToldOf: code that changes the list, or the field a link hears, must call ForgetToldOf, or
 * cached positions point at the wrong links.
 */
#include "platform/db/DataSource.h"

#include <algorithm>

namespace plat::db {

// ---- TDataSource -----------------------------------------------------------------

TDataSource::~TDataSource() {
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
  // The links have left by now, so UpdateLinkStates finds none to tell; this call takes the data
  // source out of the dataset's list.
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  // Circular: Value already follows this data source, directly or further down.
  for (const TDataSet* ds = Value; ds;) {
    const TDataSource* master = ds->GetDataSource();
    // Raised before anything changes, so a refused dataset leaves the old one attached.
    if (master == this) DatabaseError(SCircularDataLink, this);
    ds = master ? master->DataSet() : nullptr;
  }
  TDataSet* old = FDataSet;
  if (old) {
    auto& list = old->FDataSources;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    RemoveFreeNotification(old);
  }
  FDataSet = Value;
  if (Value) {
    Value->FDataSources.push_back(this);
    FreeNotification(Value);
  }
  // Both datasets count after the move, so the old one no longer sees these links and the new one
  // does.
  if (old) old->UpdateBufferCount();
  if (Value) Value->UpdateBufferCount();
  UpdateState();
  UpdateLinkStates();
}

void TDataSource::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateState();
  UpdateLinkStates();
}

void TDataSource::UpdateState() {
  const TDataSetState s = FEnabled && FDataSet ? FDataSet->State() : dsInactive;
  if (s == FState) return;
  FState = s;
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::Edit() {
  if (FAutoEdit && FState == dsBrowse && FDataSet) FDataSet->Edit();
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The dataset detaches its data sources itself before it goes; this only
  // guards against a dangling reference.
  if (Operation == opRemove && AComponent == FDataSet) FDataSet = nullptr;
}

void TDataSource::UpdateLinkStates() {
  // Over a copy: a link may come or go while it is told. The copy of the
  // usual few links stays on the stack.
  constexpr size_t kFew = 32;
  const size_t n = FDataLinks.size();
  if (n > kFew) {
    for (TDataLink* link : std::vector<TDataLink*>(FDataLinks)) link->UpdateState();
    return;
  }
  TDataLink* links[kFew];
  std::copy(FDataLinks.begin(), FDataLinks.end(), links);
  for (size_t i = 0; i < n; ++i) links[i]->UpdateState();
}

void TDataSource::TellFrom(size_t First, TDataEvent Event, intptr_t Info) {
  for (size_t i = First; i < FDataLinks.size(); ++i) FDataLinks[i]->DataEvent(Event, Info);
}

void TDataSource::TellFieldChange(TDataEvent Event, intptr_t Info) {
  const size_t entry = ToldOf(reinterpret_cast<const TField*>(Info));
  const uint64_t links = FLinksChanged;
  // The entry is looked up at each step: telling a link may add entries.
  for (size_t k = 0; k < FToldOf[entry].second.size(); ++k) {
    // A ForgetToldOf while the link is told empties FToldOf, so the check below must return before
    // entry is used again.
    const size_t i = FToldOf[entry].second[k];
    FDataLinks[i]->DataEvent(Event, Info);
    // A link came, went or took another field while it was told: the rest
    // is told as the walk over all links goes on from there.
    if (FLinksChanged != links) return TellFrom(i + 1, Event, Info);
  }
}

size_t TDataSource::ToldOf(const TField* Field) {
  // One place per field number; fields without one (calculated) and very
  // high numbers share the first. A place another field took is found
  // again for this one.
  const int32_t no = Field->FieldNo();
  constexpr int32_t kPlaces = 4096;
  // Field number 7 gets place 7; numbers 0 and 5000 both get place 0.
  const size_t slot = no > 0 && no < kPlaces ? static_cast<size_t>(no) : 0;
  if (slot < FToldOf.size() && FToldOf[slot].first == Field) return slot;
  // Forgetting everything, not just this place, moves FLinksChanged, so a walk still using the old
  // positions notices.
  if (slot < FToldOf.size() && FToldOf[slot].first) ForgetToldOf();
  if (slot >= FToldOf.size()) FToldOf.resize(slot + 1);
  // Taken after the resize, which may move the entries.
  std::vector<uint32_t>& positions = FToldOf[slot].second;
  positions.clear();
  for (size_t i = 0; i < FDataLinks.size(); ++i) {
    const TDataLink* link = FDataLinks[i];
    // Positions are collected in list order, so links are told in the same order as by a full
    // walk.
    if (!link->FHearsOneField || link->FHeardField == Field) positions.push_back(static_cast<uint32_t>(i));
  }
  FToldOf[slot].first = Field;
  return slot;
}

std::vector<TDataLink*> TDataSource::LinksToldOf(const TField* Field) {
  if (!Field) return FDataLinks;
  std::vector<TDataLink*> links;
  for (const uint32_t i : FToldOf[ToldOf(Field)].second) links.push_back(FDataLinks[i]);
  return links;
}

void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
  // Handled before the FEnabled check, because links of a disabled source must still learn that
  // they became inactive.
  if (Event == deUpdateState) {
    UpdateLinkStates();
    UpdateState();
    return;
  }
  if (!FEnabled) return;
  // A few links are walked faster than looked up.
  constexpr size_t kFew = 4;
  // Info is 0 when no single field is named; then every link is told, field links included.
  if ((Event == deFieldChange || Event == deRecordChange) && Info != 0 && FDataLinks.size() > kFew) {
    TellFieldChange(Event, Info);
  } else {
    // By index: a link may be detached while it is told.
    for (size_t i = 0; i < FDataLinks.size(); ++i) FDataLinks[i]->DataEvent(Event, Info);
  }
  switch (Event) {
    case deFieldChange: case deRecordChange:
      if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange: case deDataSetScroll: case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    // The links have written their pending input by now, so the handler runs after them.
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

// ---- TDataLink -------------------------------------------------------------------

TDataLink::~TDataLink() {
  // The derived part is already destroyed and its overrides can no longer run, so the link just
  // leaves the list without an UpdateState.
  if (FDataSource) {
    auto& list = FDataSource->FDataLinks;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    FDataSource->ForgetToldOf();
    if (TDataSet* ds = FDataSource->DataSet()) ds->UpdateBufferCount();
  }
}

void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  // Only a detail link can close a ring, since it makes another dataset follow this source. The
  // check comes before the link leaves its old source.
  if (TDetailDataLink* detail = dynamic_cast<TDetailDataLink*>(this); detail && Value) {
    if (TDataSet* ds = detail->GetDetailDataSet(); ds && ds->IsLinkedTo(Value)) DatabaseError(SCircularDataLink, ds);
  }
  if (FDataSource) {
    auto& list = FDataSource->FDataLinks;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    FDataSource->ForgetToldOf();
    if (TDataSet* ds = FDataSource->DataSet()) ds->UpdateBufferCount();
  }
  FDataSource = Value;
  if (Value) {
    Value->FDataLinks.push_back(this);
    Value->ForgetToldOf();
    if (TDataSet* ds = Value->DataSet()) ds->UpdateBufferCount();
  }
  UpdateState();
}

// With a null Field the link is left out of the positions kept for any field, but changes that
// name no field still reach it.
void TDataLink::HearOnlyField(const TField* Field) {
  if (FHearsOneField && Field == FHeardField) return;
  FHearsOneField = true;
  FHeardField = Field;
  if (FDataSource) FDataSource->ForgetToldOf();
}

void TDataLink::UpdateState() {
  TDataSet* ds = DataSet();
  const bool active = FDataSource && FDataSource->Enabled() && ds && ds->Active();
  if (active != FActive) {
    FActive = active;
    // The window is placed before ActiveChanged runs, so an override already reads valid
    // ActiveRecord and RecordCount values.
    FFirstRecord = 0;
    if (active) UpdateRange();
    ActiveChanged();
  }
  const bool editing = active && !FReadOnly && (ds->State() == dsEdit || ds->State() == dsInsert);
  if (editing != FEditing) {
    FEditing = editing;
    EditingChanged();
  }
}

void TDataLink::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  UpdateState();
}

void TDataLink::SetBufferCount(int32_t Value) {
  Value = std::max(Value, 1);
  if (Value == FBufferCount) return;
  FBufferCount = Value;
  // The dataset adjusts its buffers first, because UpdateRange reads its window record count.
  if (TDataSet* ds = DataSet()) ds->UpdateBufferCount();
  if (FActive) UpdateRange();
}

// Moves the window as little as needed to hold the active record. With 5 rows, first 0 and active
// record 7, first becomes 3 and rows 3 to 7 show.
void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  const int32_t active = ds->ActiveRecord();
  int32_t first = FFirstRecord;
  if (active < first) first = active;
  if (active >= first + FBufferCount) first = active - FBufferCount + 1;
  // Pulls the window back rather than leave empty rows at the end: with 6 buffered records and 5
  // rows, first is at most 1.
  first = std::min(first, std::max(ds->WindowRecordCount() - FBufferCount, 0));
  FFirstRecord = std::max(first, 0);
}

int32_t TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  // Counted from the window's top: dataset record 7 with first 3 is row 4. SetActiveRecord adds
  // the same offset back.
  return FActive && ds ? ds->ActiveRecord() - FFirstRecord : 0;
}

void TDataLink::SetActiveRecord(int32_t Value) {
  if (TDataSet* ds = DataSet(); FActive && ds) ds->SetActiveRecord(FFirstRecord + Value);
}

int32_t TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!FActive || !ds) return 0;
  return std::max(0, std::min(FBufferCount, ds->WindowRecordCount() - FFirstRecord));
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  // The answer is the state UpdateState last recorded, so a link that was not editing gets false
  // when the data source declines.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    // Left set after an exception, the flag would make DataEvent drop every later field and record
    // change for this link.
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == deUpdateState) return UpdateState();
  if (!FActive) return;
  switch (Event) {
    case deFieldChange: case deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange: case deDataSetScroll: case deLayoutChange: {
      // Info shifts the window start, UpdateRange corrects it, and the difference is the distance
      // reported. With 5 rows, first 3, Info -1 and active record 7 of 8, shifted is 2,
      // UpdateRange restores 3 and the distance is 1.
      const int32_t shifted = FFirstRecord + (Event == deDataSetScroll ? static_cast<int32_t>(Info) : 0);
      FFirstRecord = shifted;
      UpdateRange();
      if (Event == deDataSetScroll)
        DataSetScrolled(FFirstRecord - shifted);
      else if (Event == deLayoutChange)
        LayoutChanged();
      else
        DataSetChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField*>(Info));
      break;
    default:
      break;
  }
}

// ---- TMasterDataLink ---------------------------------------------------------------

void TMasterDataLink::SetFieldNames(std::string Value) {
  if (Value == FFieldNames) return;
  FFieldNames = std::move(Value);
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Cleared first, so no field pointers remain when the link is inactive or the lookup throws.
  FFields.clear();
  if (Active()) FFields = GetFieldList(DataSet()->Fields(), FFieldNames);
  // An active link without fields counts as disabled, so an empty FieldNames ends in
  // OnMasterDisable.
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDetail && FDetail->Active()) FDetail->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

// Scrolls and dataset changes arrive here too, through the base DataSetChanged, with a null Field;
// that passes the field test below and counts as a master change.
void TMasterDataLink::RecordChanged(TField* Field) {
  if (FFields.empty() || !OnMasterChange || !DataSource() || DataSource()->State() == dsSetKey) return;
  if (Field && std::find(FFields.begin(), FFields.end(), Field) == FFields.end()) return;
  OnMasterChange();
}

}  // namespace plat::db
