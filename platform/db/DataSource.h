#pragma once
// Data sources and data links: how a dataset's changes reach the controls
// that show it and the datasets that follow it as details.
//
// A TDataSource names one dataset; any number of TDataLinks attach to a data
// source. The dataset tells its data sources of every change (DataEvent);
// each data source tells its links and fires its own events. A link sees
// the dataset through a window of BufferCount records (a grid shows many,
// an edit one); the dataset keeps as many records buffered as its largest
// link wants.
//
// A change of one field reaches only the links that may act on it: those
// that hear every change and the field links of that field
// (LinksToldOf). The others would only compare the field with their own.
//
// TMasterDataLink is the link a detail dataset keeps to its master's data
// source: it knows the master's fields (FieldNames) and calls
// OnMasterChange whenever the master moves to another record or one of those
// fields changes, and OnMasterDisable when the master closes or the link
// loses its fields.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Component.h"
#include "platform/db/DataSet.h"

namespace plat::db {

class TDataLink;

using TNotifyEvent = std::function<void(TDataSource& Sender)>;
using TDataChangeEvent = std::function<void(TDataSource& Sender, TField* Field)>;

class TDataSource : public TComponent {
public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* DataSet) { SetDataSet(DataSet); }
  ~TDataSource() override;
  std::string_view ClassName() const override { return "TDataSource"; }

  TDataSet* DataSet() const { return FDataSet; }
  // A dataset that follows this data source (as a detail, directly or
  // further down) cannot become its dataset: "Circular datalinks are not
  // allowed".
  void SetDataSet(TDataSet* Value);
  // A disabled data source shows its links an inactive dataset.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // Controls may put the dataset into edit state when the user types.
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool Value) { FAutoEdit = Value; }
  // The dataset's state, dsInactive without one or while disabled.
  TDataSetState State() const { return FState; }
  // Starts editing when AutoEdit allows it and the dataset is browsing.
  void Edit();

  TNotifyEvent OnStateChange;
  // The active record changed, or another record became active; Field is
  // the changed field or nullptr.
  TDataChangeEvent OnDataChange;
  // Before a post: controls write their pending input.
  TNotifyEvent OnUpdateData;

  int32_t DataLinkCount() const { return static_cast<int32_t>(FDataLinks.size()); }
  // The links a change of Field is told to, in the order they are told:
  // all but the field links of other fields (all, without a field).
  std::vector<TDataLink*> LinksToldOf(const TField* Field);

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent Event, intptr_t Info);
  void UpdateState();
  void UpdateLinkStates();
  // Tells the links from position First on.
  void TellFrom(size_t First, TDataEvent Event, intptr_t Info);
  void TellFieldChange(TDataEvent Event, intptr_t Info);
  // The positions in FDataLinks of the links told of a change of Field,
  // as an index into FToldOf.
  size_t ToldOf(const TField* Field);
  // The links or a link's field changed: the positions are found again.
  void ForgetToldOf() {
    FToldOf.clear();
    ++FLinksChanged;
  }

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = dsInactive;
  std::vector<TDataLink*> FDataLinks;
  // By field number, the field told of last and the positions of the links
  // to tell.
  std::vector<std::pair<const TField*, std::vector<uint32_t>>> FToldOf;
  // Moves on every ForgetToldOf: a walk over positions sees that its own
  // went stale while a link was told.
  uint64_t FLinksChanged = 0;
};

class TDataLink {
public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* Value);
  TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
  // The data source is enabled and its dataset open.
  bool Active() const { return FActive; }
  // The dataset is in edit or insert state and the link is not read-only.
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // The link's window: BufferCount records, the active one at ActiveRecord
  // (from 0). Setting ActiveRecord lets fields read another record of the
  // window (for painting a grid row); set it back afterwards.
  int32_t BufferCount() const { return FBufferCount; }
  void SetBufferCount(int32_t Value);
  int32_t ActiveRecord() const;
  void SetActiveRecord(int32_t Value);
  int32_t RecordCount() const;
  // Puts the dataset into edit state when the data source allows it;
  // answers Editing.
  bool Edit();
  // Writes the control's pending input (UpdateData), without the change
  // coming back to this link as RecordChanged.
  void UpdateRecord();

protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // The window's records moved Distance rows (positive: towards the end).
  virtual void DataSetScrolled(int32_t) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField*) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}
  // A field link acts on the change of a field only when the field is
  // Field, its own; other links act on every change.
  void HearOnlyField(const TField* Field);

private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent Event, intptr_t Info);
  void UpdateState();
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  const TField* FHeardField = nullptr;
  bool FHearsOneField = false;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
  int32_t FBufferCount = 1;
  int32_t FFirstRecord = 0;
};

// A link through which a dataset follows a master.
class TDetailDataLink : public TDataLink {
public:
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
public:
  explicit TMasterDataLink(TDataSet* Detail) : FDetail(Detail) {}
  TDataSet* GetDetailDataSet() const override { return FDetail; }
  // The master's fields, separated by ";".
  const std::string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(std::string Value);
  // The master's fields while the link is active; empty otherwise.
  const std::vector<TField*>& Fields() const { return FFields; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;

private:
  TDataSet* FDetail;
  std::string FFieldNames;
  std::vector<TField*> FFields;
};

}  // namespace plat::db
