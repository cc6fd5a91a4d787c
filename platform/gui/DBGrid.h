#pragma once
// TDBGrid: a QTableView over a TDBGridModel. The view's current row and the
// dataset's current record follow each other; with a zebra colour set, the
// rows of records 1, 3, 5, ... are tinted unless selected.
//
// Two modes: row select (the default: whole rows, no editing) and editing
// (cells; an in-place editor writes the field's text, the dataset posts when
// the grid moves to another record; Escape cancels; Insert inserts). Cancel
// on exit: leaving the grid drops a new record nothing was typed into.
// Errors of the dataset (a refused post) go to OnError, by default an error
// box, and the grid stays on the record.
//
// A hidden grid does not move its current row with the dataset; it catches
// up when it is shown. Hidden on a page of a shown window, it is not told
// the rows appended meanwhile one by one either: they come in one step
// when it is shown, which leaves the rows, the current row, the selection
// and the scroll position as following every row would have. Following in
// row select mode, the cells the current cell leaves and reaches are not
// repainted on their own: the whole view is. Titles are measured once per
// text: every row but the current one has the same empty title. The row titles' column keeps
// the width of the widest marker it has shown, wherever the current row
// stands and however the rows changed (a reset or a posted new record).
// The column titles keep their measured size while only cells change.
// Following its dataset, the grid paints its cells and titles anew as a
// whole instead of the parts the move touched. A row appended below rows
// that already fill the view lays out only the vertical scroll range:
// margins, titles and the horizontal range stay as the last full layout
// left them. Cells told changed at the end of a hold while that whole
// repaint is still to come are left to it.
#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <string>

#include "platform/gui/DBGridModel.h"

namespace plat::gui {

class TDBGrid : public QTableView {
public:
  explicit TDBGrid(QWidget* Parent = nullptr);
  ~TDBGrid() override;

  TDBGridModel& Model() { return FModel; }
  // An invalid colour switches the tint off.
  void SetZebra(QColor Value);
  QColor Zebra() const { return FZebra; }
  // True: editing (cells, in-place editor); false: row select, read only.
  void SetEditing(bool Value);
  bool RowSelect() const { return !FModel.Editing(); }
  // The column's width from its field's display width (or its title),
  // as a new column gets it; a text column's at most kMaxDefaultChars
  // characters wide.
  int DefaultColumnWidth(int Column) const;
  static constexpr int kMaxDefaultChars = 20;
  // The field of the current cell, nullptr when there is none.
  plat::db::TField* SelectedField() const;
  // While a row is appended, the rows move at most to the end the rows
  // before it had, and only once: never past it and back.
  void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override;
  // How many times the view's geometry was laid out in full.
  int FullLayouts() const { return FFullLayouts; }
  // How many times a column title was measured.
  int ColumnTitlesMeasured() const;
  // How many selection changes repainted the rows they touched.
  int SelectionRepaints() const { return FSelectionRepaints; }
  // How many moves of the current cell repainted the cells they touched.
  int CurrentCellRepaints() const { return FCurrentCellRepaints; }
  // How many changes of cells the view handled itself.
  int CellChangesHandled() const { return FCellChangesHandled; }

  // A title was clicked (not the click that ends a column drag).
  std::function<void(int Column)> OnTitleClick;
  std::function<void(int Column)> OnColumnMoved;
  std::function<void()> OnDblClick;
  std::function<void(const std::string& Message)> OnError;

protected:
  void selectionChanged(const QItemSelection& Selected, const QItemSelection& Deselected) override;
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  bool event(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void updateGeometries() override;
  void dataChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight, const QList<int>& Roles) override;
  bool viewportEvent(QEvent* Event) override;

private:
  class TZebraDelegate;
  friend class TZebraDelegate;
  class TTitles;
  // Column -1: the current cell's column.
  void FollowDataSet(int Row, int Column = -1);
  // Following its dataset in row select mode with nothing hidden, where
  // FollowCurrent does all the view's own handling of a new current cell
  // would show.
  bool FollowsPlainly() const;
  void FollowCurrent(const QModelIndex& Current, const QModelIndex& Previous);
  // The records changed without a reset: the view ends as after one.
  void RowsRenewed(int Row);
  // A row appended: as RowsRenewed, scrolled no further than the rows
  // before it allowed (FRowsLimit), as a reset would have left it.
  void RowAppended(int Row);
  void ColumnsChanged();
  // Runs Act; a failure goes to OnError and the grid returns to the
  // dataset's record. False when it failed.
  bool Guarded(const std::function<void()>& Act);
  void CancelOnExit();
  // True when only rows were appended since the last full layout, which
  // left the rows overflowing the view; the scroll range is then set as
  // the full layout would set it.
  bool LaidOutAppended();
  // While a row is appended: the scroll value the view's own scroll to
  // Index would set, worked out without it; -1 when it cannot be told so.
  int AppendedScrollValue(const QModelIndex& Index, ScrollHint Hint) const;
  // The rows that fit in the view ending with visual row Visual, counted as
  // the table view counts them: at least one.
  int RowsFittingUpTo(int Visual) const;

  TDBGridModel FModel;
  QColor FZebra;
  bool FFollowing = false;
  // While the grid follows its dataset the view is painted anew as a whole.
  bool FRepaintAll = false;
  bool RepaintsAll() const { return FRepaintAll; }
  int FSelectionRepaints = 0;
  int FCurrentCellRepaints = 0;
  int FCellChangesHandled = 0;
  // A whole repaint of the cells was asked (FollowDataSet) and no paint of
  // them came since.
  bool FCellsRepaintAsked = false;
  // The receivers of the model's dataChanged: the view and its titles.
  int FOwnCellsListeners = 0;
  // The grid's own titles, while they are the view's.
  QPointer<TTitles> FColumnTitles;
  QPointer<TTitles> FRowTitles;
  // Whether the cells a hold tells at its end can be left to the repaint
  // asked before (TDBGridModel::TakeCellsChanged).
  bool TakeCellsChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight);
  // The dataset moved while the grid was hidden; after a renewal the
  // current cell goes to the first column then.
  bool FFollowPending = false;
  bool FRenewPending = false;
  bool FColumnMoved = false;
  // The vertical scroll range's end before rows were inserted.
  int FRowsLimit = 0;
  // Where an appended row's scrolling stops, -1 outside RowAppended.
  int FScrollLimit = -1;
  QStringList FColumns;  // the names the widths were set for
  // What the last full layout saw; Valid is cleared by anything that may
  // change margins, titles or columns.
  struct TLaidOut {
    bool Valid = false;
    QRect Viewport;
    int RowsLength = 0;  // the rows only grew while it is not less
    int Columns = 0;
    int ColumnsLength = 0;
    int TitlesWidth = 0;
    int TitlesHeight = 0;
    bool RightToLeft = false;
    bool RowTitlesHidden = false;
    bool ColumnTitlesHidden = false;
    ScrollMode Vertical = ScrollPerItem;
    ScrollMode Horizontal = ScrollPerItem;
  } FLaidOut;
  bool FLayingOut = false;
  int FFullLayouts = 0;
};

}  // namespace plat::gui
