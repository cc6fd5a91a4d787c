#pragma once
// TDBGridModel: a table model over any plat::db dataset, for a QTableView.
//
// The model attaches to the dataset through a TDataLink and follows its
// changes. Its contract:
//   1. Painting never moves the dataset: a row in the link's window is read
//      by pointing the link at that window record and back (no scroll
//      events); a row outside the window comes from a small cache of texts
//      kept from earlier windows. A row in neither shows empty until the
//      window reaches it.
//   2. The model's row r is the dataset's record number r + 1.
//   3. RecordCount is asked once and kept until the dataset's records
//      change as a whole (filter, insert, delete, refresh, close); the cache
//      goes with it.
//   4. A change of the records as a whole resets the model once; a move
//      only announces the new current row and refreshes the cells.
//   5. The current record and the current row follow each other:
//      OnCurrentRowChanged tells the view of a move of the dataset, and
//      SetCurrentRow moves the dataset to a row the user chose.
#include <QAbstractTableModel>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/DataSource.h"

namespace plat::gui {

class TDBGridModel : public QAbstractTableModel {
public:
  explicit TDBGridModel(QObject* Parent = nullptr);
  ~TDBGridModel() override;

  plat::db::TDataSource* DataSource() const;
  void SetDataSource(plat::db::TDataSource* Value);
  // The columns' field names; empty shows every visible field.
  void SetFieldNames(const QStringList& Names);
  plat::db::TField* ColumnField(int Column) const;
  // How many records the link keeps buffered: the rows a page shows.
  void SetPageRows(int32_t Rows);

  // Moves the dataset to Row (when it stands elsewhere); false when the
  // dataset is closed or the row does not exist.
  bool SetCurrentRow(int Row);
  // The row of the dataset's active record, -1 when closed or empty.
  int CurrentRow() const { return FCurrentRow; }

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

  // The dataset moved to another record (not through SetCurrentRow).
  std::function<void(int Row)> OnCurrentRowChanged;

private:
  class TLink;
  friend class TLink;

  void RecordsChanged();
  void WindowMoved();
  // The current row follows the active record; the window's rows are kept.
  void FollowActive();
  void RecordEdited();
  void BindColumns();
  void KeepWindow() const;
  int WindowFirstRow() const;
  QString CellText(int Row, int Column) const;

  std::unique_ptr<TLink> FLink;
  QStringList FFieldNames;
  std::vector<plat::db::TField*> FColumns;
  mutable int32_t FRecordCount = -1;
  int FCurrentRow = -1;
  // Texts of rows read from earlier windows, by row.
  mutable std::unordered_map<int, std::vector<QString>> FCache;
  bool FMoving = false;
};

}  // namespace plat::gui
