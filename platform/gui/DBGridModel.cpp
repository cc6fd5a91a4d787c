#include "platform/gui/DBGridModel.h"

#include <algorithm>
#include <utility>

namespace plat::gui {

using plat::db::TDataSet;
using plat::db::TField;

namespace {
// Rows read outside the window kept before the cache starts again.
constexpr size_t kCacheRows = 4096;
}  // namespace

class TDBGridModel::TLink : public plat::db::TDataLink {
public:
  explicit TLink(TDBGridModel& Model) : FModel(Model) {}

protected:
  void ActiveChanged() override { FModel.RecordsChanged(); }
  void LayoutChanged() override { FModel.RecordsChanged(); }
  void DataSetChanged() override { FModel.DataSetChanged(); }
  void DataSetScrolled(int32_t) override { FModel.WindowMoved(); }
  void RecordChanged(TField*) override { FModel.RecordEdited(); }

private:
  TDBGridModel& FModel;
};

TDBGridModel::TDBGridModel(QObject* Parent) : QAbstractTableModel(Parent), FLink(std::make_unique<TLink>(*this)) {}

TDBGridModel::~TDBGridModel() = default;

plat::db::TDataSource* TDBGridModel::DataSource() const { return FLink->DataSource(); }

TDataSet* TDBGridModel::DataSet() const { return FLink->Active() ? FLink->DataSet() : nullptr; }

void TDBGridModel::SetDataSource(plat::db::TDataSource* Value) {
  FLink->SetDataSource(Value);
  if (FFieldNames.isEmpty()) FNames.clear();  // another dataset's fields
  RecordsChanged();
}

void TDBGridModel::SetFieldNames(const QStringList& Names) {
  FFieldNames.clear();
  for (const QString& name : Names)
    if (!name.trimmed().isEmpty()) FFieldNames << name.trimmed();
  FNames = FFieldNames;
  RecordsChanged();
}

TField* TDBGridModel::ColumnField(int Column) const {
  return Column >= 0 && static_cast<size_t>(Column) < FColumns.size() ? FColumns[static_cast<size_t>(Column)] : nullptr;
}

void TDBGridModel::SetPageRows(int32_t Rows) { FLink->SetBufferCount(std::max(1, Rows)); }

void TDBGridModel::SetEditing(bool Value) {
  if (Value == FEditing) return;
  FEditing = Value;
  if (columnCount() > 0 && rowCount() > 0)
    emit dataChanged(createIndex(0, 0), createIndex(rowCount() - 1, columnCount() - 1));
}

void TDBGridModel::BindColumns() {
  TDataSet* ds = DataSet();
  if (!ds) {
    FColumns.assign(static_cast<size_t>(FNames.size()), nullptr);
    return;
  }
  FColumns.clear();
  FNames.clear();
  if (FFieldNames.isEmpty()) {
    for (int32_t i = 0; i < ds->FieldCount(); ++i)
      if (TField* f = &ds->Fields()[i]; f->Visible()) FColumns.push_back(f);
  } else {
    for (const QString& name : FFieldNames)
      if (TField* f = ds->FindField(name.toStdString())) FColumns.push_back(f);
  }
  for (TField* f : FColumns) FNames << QString::fromStdString(f->FieldName());
}

// The records changed as a whole: one reset, the count and cache dropped.
void TDBGridModel::RecordsChanged(int32_t Count) {
  if (!Deferring()) TellRows();
  TellHeldRenewal();
  const int before = FCurrentRow;
  ++FResets;
  FEditedLast = -1;
  beginResetModel();
  TDataSet* ds = DataSet();
  const bool inserting = ds && ds->State() == plat::db::dsInsert;
  // A new record is not stored until it is posted: the count still holds.
  if (!inserting || FInserting) FRecordCount = Count;
  FCache.clear();
  FWindowFirst = -1;
  FRowsUntold = 0;
  BindColumns();
  FInserting = inserting;
  FInsertAppend = FInserting && ds->InsertIsAppend();
  FInsertBefore = std::max(0, before);
  endResetModel();
  const int told = FCurrentRow;
  FollowActive();
  // A reset leaves the view without a current row: tell it again.
  if (FCurrentRow == told && !FMoving && OnCurrentRowChanged) OnCurrentRowChanged(FCurrentRow);
}

bool TDBGridModel::RowsKept() const {
  return FRecordCount >= 0 && !FColumns.empty() && static_cast<int>(FColumns.size()) == FNames.size() &&
         (!CanRenewRows || CanRenewRows());
}

// A new record posted takes the place of its own row: the rows stay and
// are shown again. A record appended gets a row after them. Anything else
// resets.
void TDBGridModel::DataSetChanged() {
  TDataSet* ds = DataSet();
  const bool deferring = Deferring();
  if (!deferring) TellRows();
  if (ds && !FInserting && !FMoving && ds->State() == plat::db::dsInsert && ds->InsertIsAppend() && RowsKept()) {
    RowAppended(deferring);
    return;
  }
  TellHeldRenewal();
  const bool renew = ds && FInserting && ds->State() != plat::db::dsInsert && RowsKept();
  if (!renew) {
    RecordsChanged();
    return;
  }
  const int32_t count = std::max(0, ds->RecordCount());
  if (count != FRecordCount + 1) {
    RecordsChanged(count);
    return;
  }
  FRecordCount = count;
  FInserting = false;
  FCache.clear();
  FWindowFirst = -1;
  ++FResets;
  FEditedLast = -1;
  const int rows = rowCount();
  const int was = FCurrentRow;
  FCurrentRow = FollowRow(count);
  if (rows > 0) {
    // While held, every row joins the rows edited: the end of the hold
    // tells them once, with the edits made meanwhile. Out of sight, the
    // view hears of them when it catches up.
    if (FEditsHeld || deferring) NoteEdited(0, rows - 1);
    else emit dataChanged(createIndex(0, 0), createIndex(rows - 1, columnCount() - 1), {Qt::DisplayRole});
    // Only the current row has a title: the one it had and the one it has.
    for (const int row : {was, FCurrentRow})
      if (row >= 0 && row < rows) {
        if (OnRowTitleChanged) OnRowTitleChanged(row);
        else emit headerDataChanged(Qt::Vertical, row, row);
      }
  }
  if (FMoving) FRenewed = true;
  else if (FEditsHeld) FRenewHeld = true;
  else Renewed();
}

// The stored rows and their cached texts stay; the view is told of the
// new current row as after a reset (its first cell current and in view).
void TDBGridModel::RowAppended(bool Untold) {
  // The view takes the new row as current as after a reset, and brings it
  // into view: a renewal not yet told would only have gone before that.
  FRenewHeld = false;
  const int row = FRecordCount;
  ++FResets;
  if (!Untold) beginInsertRows(QModelIndex(), row, row);
  FInserting = true;
  FInsertAppend = true;
  FInsertBefore = std::max(0, FCurrentRow);
  FWindowFirst = -1;
  if (Untold) ++FRowsUntold;
  else endInsertRows();
  FCurrentRow = FollowRow();
  if (OnRowAppended) OnRowAppended(FCurrentRow);
  else Renewed();
}

void TDBGridModel::TellHeldRenewal() {
  if (std::exchange(FRenewHeld, false)) Renewed();
}

void TDBGridModel::Renewed() {
  if (OnRecordsRenewed) OnRecordsRenewed(FCurrentRow);
  else if (OnCurrentRowChanged) OnCurrentRowChanged(FCurrentRow);
}

// The window moved: keep its rows, follow the active record, and repaint
// what is shown.
void TDBGridModel::WindowMoved() {
  const bool deferring = Deferring();
  if (!deferring) TellRows();
  TellHeldRenewal();
  FollowActive();
  if (rowCount() > 0 && !FColumns.empty()) {
    if (deferring) NoteEdited(0, rowCount() - 1);
    else emit dataChanged(createIndex(0, 0), createIndex(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
  }
}

void TDBGridModel::FollowActive() {
  const int row = FollowRow();
  if (row != FCurrentRow) {
    FCurrentRow = row;
    if (!FMoving && OnCurrentRowChanged) OnCurrentRowChanged(row);
  }
}

int TDBGridModel::FollowRow(int32_t Count) {
  TDataSet* ds = DataSet();
  int row = -1;
  FWindowFirst = -1;
  if (ds && FInserting) {
    row = InsertRow();
  } else if (ds && !ds->IsEmpty()) {
    // RecNo counts from 1. A record appended and posted usually stays the
    // last one, whose number is the count just read: the store need not
    // look for it.
    const int32_t recNo = Count > 0 && ds->ActiveIsLastKept() ? Count : ds->RecNo();
    if (recNo >= 1) FWindowFirst = recNo - 1 - FLink->ActiveRecord();
    row = recNo >= 1 ? recNo - 1 : std::max(0, FCurrentRow);
  }
  return row;
}

void TDBGridModel::RecordEdited() {
  if (FCurrentRow < 0) return;
  FCache.erase(FCurrentRow);
  // Noted, the edit tells the view nothing yet: no rows need telling first.
  if (FEditsHeld || Deferring()) {
    NoteEdited(FCurrentRow, FCurrentRow);
    return;
  }
  TellRows();
  // createIndex, not index: an edit must not make the model count again.
  if (!FColumns.empty())
    emit dataChanged(createIndex(FCurrentRow, 0), createIndex(FCurrentRow, columnCount() - 1), {Qt::DisplayRole});
}

void TDBGridModel::NoteEdited(int First, int Last) {
  FEditedFirst = FEditedFirst > FEditedLast ? First : std::min(FEditedFirst, First);
  FEditedLast = std::max(FEditedLast, Last);
}

void TDBGridModel::ReleaseEdits() {
  FEditsHeld = false;
  const bool deferring = Deferring();
  if (!deferring) TellRows();
  TellHeldRenewal();
  if (!deferring) TellEdited();
}

void TDBGridModel::CatchUp() {
  TellRows();
  if (!FEditsHeld) TellEdited();
}

// The rows wait at the end: they are told as inserted there, with the
// count rowCount gives from then on.
void TDBGridModel::TellRows() {
  if (FRowsUntold == 0) return;
  const int first = rowCount();
  beginInsertRows(QModelIndex(), first, first + FRowsUntold - 1);
  FRowsUntold = 0;
  endInsertRows();
}

void TDBGridModel::TellEdited() {
  const int first = std::exchange(FEditedFirst, 0);
  const int last = std::min(std::exchange(FEditedLast, -1), rowCount() - 1);
  if (first > last || FColumns.empty()) return;
  const QModelIndex topLeft = createIndex(first, 0);
  const QModelIndex bottomRight = createIndex(last, columnCount() - 1);
  if (!TakeCellsChanged || !TakeCellsChanged(topLeft, bottomRight))
    emit dataChanged(topLeft, bottomRight, {Qt::DisplayRole});
}

// Counted as they come and go: asking the receivers at each telling would
// look the signal up by its name.
void TDBGridModel::connectNotify(const QMetaMethod& Signal) {
  if (Signal == QMetaMethod::fromSignal(&QAbstractItemModel::dataChanged)) ++FCellsListeners;
  QAbstractTableModel::connectNotify(Signal);
}

void TDBGridModel::disconnectNotify(const QMetaMethod& Signal) {
  if (Signal == QMetaMethod::fromSignal(&QAbstractItemModel::dataChanged)) --FCellsListeners;
  QAbstractTableModel::disconnectNotify(Signal);
}

int32_t TDBGridModel::StoredCount() const {
  if (FRecordCount < 0) FRecordCount = std::max(0, FLink->DataSet()->RecordCount());
  return FRecordCount;
}

int TDBGridModel::InsertRow() const {
  if (!FInserting) return -1;
  return FInsertAppend ? StoredCount() : std::min(FInsertBefore, StoredCount());
}

int32_t TDBGridModel::RecordOfRow(int Row) const {
  const int insertRow = InsertRow();
  if (insertRow < 0 || Row < insertRow) return Row + 1;
  return Row == insertRow ? 0 : Row;
}

QString TDBGridModel::CellText(int Row, int Column) const {
  const size_t column = static_cast<size_t>(Column);
  TField* field = FColumns[column];
  if (!field) return {};
  const int32_t recNo = RecordOfRow(Row);
  if (recNo == 0) return QString::fromStdString(field->DisplayText());  // the new record is the active one
  if (FWindowFirst >= 0 && Row >= FWindowFirst && Row < FWindowFirst + FLink->RecordCount()) {
    const int32_t active = FLink->ActiveRecord();
    FLink->SetActiveRecord(Row - FWindowFirst);
    QString text = QString::fromStdString(field->DisplayText());
    FLink->SetActiveRecord(active);
    return text;
  }
  auto it = FCache.find(Row);
  if (it == FCache.end()) {
    if (FCache.size() >= kCacheRows) FCache.clear();
    std::vector<QString> texts;
    texts.reserve(FColumns.size());
    const auto read = [&] {
      for (TField* f : FColumns) texts.push_back(QString::fromStdString(f->DisplayText()));
    };
    if (!FLink->DataSet()->ReadRecordAt(recNo, read)) return {};
    it = FCache.emplace(Row, std::move(texts)).first;
  }
  return column < it->second.size() ? it->second[column] : QString();
}

bool TDBGridModel::SetCurrentRow(int Row) {
  TellRows();
  TDataSet* ds = DataSet();
  if (!ds || Row < 0 || Row >= rowCount()) return false;
  TellHeldRenewal();
  if (Row == FCurrentRow) return true;
  const int wanted = Row;
  const int resets = FResets;
  FMoving = true;
  FRenewed = false;
  try {
    if (ds->State() == plat::db::dsEdit || ds->State() == plat::db::dsInsert) {
      // Leaving a changed record posts it (a new one untouched is dropped)
      // before the move is counted; the rows after a new record keep their
      // numbers only when it was kept.
      const int insertRow = InsertRow();
      const int32_t stored = StoredCount();
      ds->CheckBrowseMode();
      if (insertRow >= 0 && Row > insertRow && rowCount() == stored) --Row;
    }
    if (FCurrentRow >= 0 && Row != FCurrentRow) ds->MoveBy(Row - FCurrentRow);
  } catch (...) {
    FMoving = false;
    if (std::exchange(FRenewed, false)) Renewed();
    throw;
  }
  FMoving = false;
  FollowActive();
  if (std::exchange(FRenewed, false)) {
    // A new record posted on the way: as after a reset.
    Renewed();
    return true;
  }
  // A reset on the way (a post) left the view without a current row.
  if ((FCurrentRow != wanted || FResets != resets) && OnCurrentRowChanged) OnCurrentRowChanged(FCurrentRow);
  return true;
}

int TDBGridModel::rowCount(const QModelIndex& Parent) const {
  TDataSet* ds = DataSet();
  if (Parent.isValid() || !ds) return 0;
  return StoredCount() + (FInserting ? 1 : 0) - FRowsUntold;
}

int TDBGridModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FNames.size());
}

namespace {
// Numbers and amounts line up on their last digit, as in a ledger.
bool IsNumberField(const TField& Field) {
  switch (Field.DataType()) {
    case plat::db::ftSmallint: case plat::db::ftInteger: case plat::db::ftWord: case plat::db::ftFloat:
    case plat::db::ftCurrency: case plat::db::ftBCD: case plat::db::ftAutoInc: case plat::db::ftLargeint:
      return true;
    default:
      return false;
  }
}
}  // namespace

QVariant TDBGridModel::data(const QModelIndex& Index, int Role) const {
  if (Role == Qt::TextAlignmentRole) {
    const TField* f = Index.isValid() ? ColumnField(Index.column()) : nullptr;
    if (f && IsNumberField(*f)) return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
  }
  if ((Role != Qt::DisplayRole && Role != Qt::EditRole) || !Index.isValid() || !DataSet()) return {};
  if (Index.row() >= rowCount() || Index.column() >= columnCount()) return {};
  if (Role == Qt::EditRole) {
    // The editor starts from the field's text of the current record.
    TField* f = ColumnField(Index.column());
    return f && Index.row() == FCurrentRow ? QVariant(QString::fromStdString(f->Text())) : QVariant();
  }
  return CellText(Index.row(), Index.column());
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& Index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(Index);
  TField* f = Index.isValid() ? ColumnField(Index.column()) : nullptr;
  if (FEditing && f && !f->ReadOnly() && !f->IsBlob() && DataSet()->CanModify()) flags |= Qt::ItemIsEditable;
  return flags;
}

bool TDBGridModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  TField* f = Index.isValid() && Role == Qt::EditRole ? ColumnField(Index.column()) : nullptr;
  if (!f || !(flags(Index) & Qt::ItemIsEditable)) return false;
  if (!SetCurrentRow(Index.row())) return false;
  const std::string text = Value.toString().toStdString();
  if (text == f->Text() && DataSet()->State() == plat::db::dsBrowse) return true;  // nothing typed
  DataSet()->Edit();
  f->SetText(text);
  return true;
}

QVariant TDBGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole) return {};
  if (Orientation == Qt::Vertical) {
    if (Section != FCurrentRow) return QString();
    TDataSet* ds = DataSet();
    const bool editing = ds && (ds->State() == plat::db::dsEdit || ds->State() == plat::db::dsInsert);
    return editing ? QStringLiteral("I") : QStringLiteral("▶");
  }
  if (TField* f = ColumnField(Section)) return QString::fromStdString(f->DisplayName());
  return Section >= 0 && Section < FNames.size() ? QVariant(FNames[Section]) : QVariant();
}

}  // namespace plat::gui
