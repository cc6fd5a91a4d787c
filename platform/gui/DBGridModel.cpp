#include "platform/gui/DBGridModel.h"

#include <algorithm>

namespace plat::gui {

using plat::db::TDataSet;
using plat::db::TField;

namespace {
// Rows kept from earlier windows before the cache starts again.
constexpr size_t kCacheRows = 4096;
}  // namespace

class TDBGridModel::TLink : public plat::db::TDataLink {
public:
  explicit TLink(TDBGridModel& Model) : FModel(Model) {}

protected:
  void ActiveChanged() override { FModel.RecordsChanged(); }
  void LayoutChanged() override { FModel.RecordsChanged(); }
  void DataSetChanged() override { FModel.RecordsChanged(); }
  void DataSetScrolled(int32_t) override { FModel.WindowMoved(); }
  void RecordChanged(TField*) override { FModel.RecordEdited(); }

private:
  TDBGridModel& FModel;
};

TDBGridModel::TDBGridModel(QObject* Parent) : QAbstractTableModel(Parent), FLink(std::make_unique<TLink>(*this)) {}

TDBGridModel::~TDBGridModel() = default;

plat::db::TDataSource* TDBGridModel::DataSource() const { return FLink->DataSource(); }

void TDBGridModel::SetDataSource(plat::db::TDataSource* Value) {
  FLink->SetDataSource(Value);
  RecordsChanged();
}

void TDBGridModel::SetFieldNames(const QStringList& Names) {
  FFieldNames = Names;
  RecordsChanged();
}

TField* TDBGridModel::ColumnField(int Column) const {
  return Column >= 0 && static_cast<size_t>(Column) < FColumns.size() ? FColumns[static_cast<size_t>(Column)] : nullptr;
}

void TDBGridModel::SetPageRows(int32_t Rows) { FLink->SetBufferCount(std::max(1, Rows)); }

void TDBGridModel::BindColumns() {
  FColumns.clear();
  TDataSet* ds = FLink->Active() ? FLink->DataSet() : nullptr;
  if (!ds) return;
  if (FFieldNames.isEmpty()) {
    for (int32_t i = 0; i < ds->FieldCount(); ++i)
      if (TField* f = &ds->Fields()[i]; f->Visible()) FColumns.push_back(f);
    return;
  }
  for (const QString& name : FFieldNames)
    if (TField* f = ds->FindField(name.trimmed().toStdString())) FColumns.push_back(f);
}

// The records changed as a whole: one reset, the count and cache dropped.
void TDBGridModel::RecordsChanged() {
  beginResetModel();
  FRecordCount = -1;
  FCache.clear();
  BindColumns();
  endResetModel();
  FollowActive();
}

// The window moved: keep its rows, follow the active record, and repaint
// what is shown.
void TDBGridModel::WindowMoved() {
  FollowActive();
  if (FRecordCount > 0 && !FColumns.empty())
    emit dataChanged(createIndex(0, 0), createIndex(FRecordCount - 1, columnCount() - 1), {Qt::DisplayRole});
}

void TDBGridModel::FollowActive() {
  TDataSet* ds = FLink->Active() ? FLink->DataSet() : nullptr;
  int row = -1;
  if (ds && !ds->IsEmpty()) row = std::max(0, ds->RecNo() - 1);
  KeepWindow();
  if (row != FCurrentRow) {
    FCurrentRow = row;
    if (!FMoving && OnCurrentRowChanged) OnCurrentRowChanged(row);
  }
}

void TDBGridModel::RecordEdited() {
  if (FCurrentRow >= 0) FCache.erase(FCurrentRow);
  KeepWindow();
  // createIndex, not index: an edit must not make the model count again.
  if (FCurrentRow >= 0 && !FColumns.empty())
    emit dataChanged(createIndex(FCurrentRow, 0), createIndex(FCurrentRow, columnCount() - 1), {Qt::DisplayRole});
}

// The row of the window's first record; RecNo counts from 1.
int TDBGridModel::WindowFirstRow() const {
  TDataSet* ds = FLink->DataSet();
  return ds->RecNo() - 1 - FLink->ActiveRecord();
}

void TDBGridModel::KeepWindow() const {
  TDataSet* ds = FLink->Active() ? FLink->DataSet() : nullptr;
  if (!ds || ds->IsEmpty() || FColumns.empty() || ds->RecNo() < 1) return;
  if (FCache.size() > kCacheRows) FCache.clear();
  const int first = WindowFirstRow();
  const int32_t active = FLink->ActiveRecord();
  const int32_t n = FLink->RecordCount();
  for (int32_t i = 0; i < n; ++i) {
    FLink->SetActiveRecord(i);
    std::vector<QString>& texts = FCache[first + i];
    texts.clear();
    for (TField* f : FColumns) texts.push_back(QString::fromStdString(f->DisplayText()));
  }
  FLink->SetActiveRecord(active);
}

QString TDBGridModel::CellText(int Row, int Column) const {
  const int first = WindowFirstRow();
  if (Row >= first && Row < first + FLink->RecordCount()) {
    const int32_t active = FLink->ActiveRecord();
    FLink->SetActiveRecord(Row - first);
    QString text = QString::fromStdString(FColumns[static_cast<size_t>(Column)]->DisplayText());
    FLink->SetActiveRecord(active);
    return text;
  }
  if (auto it = FCache.find(Row); it != FCache.end() && static_cast<size_t>(Column) < it->second.size())
    return it->second[static_cast<size_t>(Column)];
  return {};
}

bool TDBGridModel::SetCurrentRow(int Row) {
  TDataSet* ds = FLink->Active() ? FLink->DataSet() : nullptr;
  if (!ds || Row < 0 || Row >= rowCount()) return false;
  if (Row == FCurrentRow) return true;
  FMoving = true;
  try {
    ds->MoveBy(Row - FCurrentRow);
  } catch (...) {
    FMoving = false;
    throw;
  }
  FMoving = false;
  return true;
}

int TDBGridModel::rowCount(const QModelIndex& Parent) const {
  if (Parent.isValid() || !FLink->Active()) return 0;
  if (FRecordCount < 0) FRecordCount = std::max(0, FLink->DataSet()->RecordCount());
  return FRecordCount;
}

int TDBGridModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TDBGridModel::data(const QModelIndex& Index, int Role) const {
  if (Role != Qt::DisplayRole || !Index.isValid() || !FLink->Active()) return {};
  if (Index.row() >= rowCount() || Index.column() >= columnCount()) return {};
  return CellText(Index.row(), Index.column());
}

QVariant TDBGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole) return {};
  if (Orientation == Qt::Vertical) return Section == FCurrentRow ? QVariant(QStringLiteral("▶")) : QVariant(QString());
  TField* f = ColumnField(Section);
  return f ? QVariant(QString::fromStdString(f->DisplayName())) : QVariant();
}

}  // namespace plat::gui
