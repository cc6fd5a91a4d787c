#pragma once
// TDBGridModel: a table model over any plat::db dataset, for a QTableView.
//
// The model attaches to the dataset through a TDataLink and follows its
// changes. Its contract:
//   1. Painting never moves the dataset: a row in the link's window is read
//      by pointing the link at that window record and back, a row outside it
//      through the dataset's ReadRecordAt into a small cache of texts; no
//      scroll event fires either way.
//   2. The model's row r is the dataset's record number r + 1. While a
//      record is inserted it has a row of its own (before the record that
//      was current, or at the end when appended) and the rows after it
//      move down by one.
//   3. RecordCount is asked once and kept until the dataset's records
//      change as a whole (filter, insert, delete, refresh, close); the cache
//      goes with it.
//   4. A change of the records as a whole resets the model once; a move
//      only announces the new current row and refreshes the cells. A new
//      record posted keeps the rows: every cell is refreshed and the view
//      is told as after a reset (OnRecordsRenewed), unless the view refuses
//      (CanRenewRows, an editor open) or the count moved otherwise. A
//      record appended while browsing adds its row at the end the same way
//      (the rows before it and their cached texts stay).
//   5. The current record and the current row follow each other:
//      OnCurrentRowChanged tells the view of a move of the dataset, and
//      SetCurrentRow moves the dataset to a row the user chose.
//   6. The columns are field names. Named columns stay while the dataset is
//      closed (their widths and order with them); without names the columns
//      are the dataset's visible fields as it last opened.
//   7. With editing on, a cell of the current row takes a value through its
//      field's text (the dataset goes into edit state); posting is left to
//      the dataset (a move posts, Cancel drops).
//   8. While the view is out of sight (ViewHidden), records appended are
//      not told one by one: their rows wait at the end, uncounted by
//      rowCount, and the cells changed meanwhile are noted; CatchUp tells
//      both in one step. Anything else that reaches the model while rows
//      wait and the view is in sight tells them first, so the rows the view
//      knows and rowCount always agree.
#include <QAbstractTableModel>
#include <QMetaMethod>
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
  plat::db::TDataSet* DataSet() const;
  // The columns' field names; empty shows every visible field. Names the
  // open dataset lacks are dropped.
  void SetFieldNames(const QStringList& Names);
  // The field names of the columns shown.
  const QStringList& ColumnNames() const { return FNames; }
  // nullptr while the dataset is closed.
  plat::db::TField* ColumnField(int Column) const;
  // How many records the link keeps buffered: the rows a page shows.
  void SetPageRows(int32_t Rows);
  void SetEditing(bool Value);
  bool Editing() const { return FEditing; }

  // Moves the dataset to Row (when it stands elsewhere); false when the
  // dataset is closed or the row does not exist.
  bool SetCurrentRow(int Row);
  // The row of the dataset's active record, -1 when closed or empty.
  int CurrentRow() const { return FCurrentRow; }
  // While held, edits of the current record drop its cached texts at once
  // but tell the view only when the hold ends, once for the rows edited;
  // a change of the records as a whole meanwhile told it of every row. The
  // cells a new record posted meanwhile renews are told with the edits.
  // A new record posted while held is told to the view (OnRecordsRenewed)
  // when the hold ends or before anything else is told, unless a record
  // appended after it takes its row as current first (OnRowAppended).
  void HoldEdits() { FEditsHeld = true; }
  void ReleaseEdits();
  // Tells the view the rows appended and the cells changed while it was
  // out of sight (contract 8).
  void CatchUp();

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

  // The dataset moved to another record (not through SetCurrentRow).
  std::function<void(int Row)> OnCurrentRowChanged;
  // A new record was posted without a reset (contract 4): the view
  // takes Row as current as it would after a reset. Unset, the view hears
  // of it through OnCurrentRowChanged.
  std::function<void(int Row)> OnRecordsRenewed;
  // A record was appended without a reset: the view takes Row, its new
  // last row, as current as it would after a reset. Unset, as
  // OnRecordsRenewed.
  std::function<void(int Row)> OnRowAppended;
  // Whether the view can take such a change without a reset.
  std::function<bool()> CanRenewRows;
  // Whether the view is out of sight now (contract 8). Unset: never.
  std::function<bool()> ViewHidden;
  // A row's title changed with a renewal (the marker moved). Unset, the
  // model emits headerDataChanged, on which a view lays out all its items
  // again; a view that keeps its row titles' width itself only repaints.
  std::function<void(int Row)> OnRowTitleChanged;
  // Offered the cells a hold or a catch-up tells at its end (TopLeft to
  // BottomRight, display role): true when the view took them itself, with
  // every effect the change would have had, and nothing else hears of them.
  // Unset or false, the model emits dataChanged.
  std::function<bool(const QModelIndex& TopLeft, const QModelIndex& BottomRight)> TakeCellsChanged;
  // The connections made to the model's dataChanged less those undone:
  // never fewer than its receivers (a receiver destroyed may still count).
  int CellsListeners() const { return FCellsListeners; }

protected:
  void connectNotify(const QMetaMethod& Signal) override;
  void disconnectNotify(const QMetaMethod& Signal) override;

private:
  class TLink;
  friend class TLink;

  // Count: the stored records when already asked, else -1.
  void RecordsChanged(int32_t Count = -1);
  // The dataset's records changed: a new record posted, or a reset.
  void DataSetChanged();
  void WindowMoved();
  // The current row follows the active record; the window's rows are kept.
  void FollowActive();
  // The active record's row, the window's first row noted; nothing told.
  // Count: the stored records as the dataset counted them just now, -1
  // when not asked.
  int FollowRow(int32_t Count = -1);
  // Tells the view of a renewal (contract 4).
  void Renewed();
  // Tells the view of a renewal held back (FRenewHeld), if any.
  void TellHeldRenewal();
  // A record appended while browsing: one row more at the end, told at
  // once unless Untold (contract 8).
  void RowAppended(bool Untold);
  // The rows can stay through a change: their count known, the columns
  // bound and the view willing.
  bool RowsKept() const;
  void RecordEdited();
  // Adds the rows to those edited while held.
  void NoteEdited(int First, int Last);
  // Tells the view the rows edited while held or out of sight.
  void TellEdited();
  bool Deferring() const { return ViewHidden && ViewHidden(); }
  // Tells the view the rows appended while it was out of sight.
  void TellRows();
  void BindColumns();
  QString CellText(int Row, int Column) const;
  // The dataset's record number of a row outside an insert, 0 for the
  // inserted record itself.
  int32_t RecordOfRow(int Row) const;
  // The row of the record being inserted, -1 outside an insert.
  int InsertRow() const;
  // The stored records, asked once (contract 3).
  int32_t StoredCount() const;

  std::unique_ptr<TLink> FLink;
  QStringList FFieldNames;
  QStringList FNames;
  std::vector<plat::db::TField*> FColumns;
  mutable int32_t FRecordCount = -1;
  int FCurrentRow = -1;
  // The row of the link window's first record, -1 when not known.
  int FWindowFirst = -1;
  // While a record is inserted: whether it is appended, else the row it
  // goes before (InsertRow).
  bool FInserting = false;
  bool FInsertAppend = false;
  int FInsertBefore = 0;
  // Texts of rows read outside the window, by row.
  mutable std::unordered_map<int, std::vector<QString>> FCache;
  int FResets = 0;
  bool FEditsHeld = false;
  // Rows appended while the view was out of sight, not yet told: the last
  // ones of the dataset's (contract 8).
  int FRowsUntold = 0;
  // The rows edited while held and not yet told, First > Last when none.
  int FEditedFirst = 0;
  int FEditedLast = -1;
  bool FMoving = false;
  // A renewal while the view moved the dataset, told when the move ends.
  bool FRenewed = false;
  // A renewal while edits were held, not yet told.
  bool FRenewHeld = false;
  bool FEditing = false;
  int FCellsListeners = 0;
};

}  // namespace plat::gui
