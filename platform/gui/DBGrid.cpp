#include "platform/gui/DBGrid.h"

#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <algorithm>
#include <exception>
#include <initializer_list>

#include "platform/gui/base/MessageUI.h"

namespace plat::gui {

class TDBGrid::TZebraDelegate : public QStyledItemDelegate {
public:
  explicit TZebraDelegate(TDBGrid& Grid) : QStyledItemDelegate(&Grid), FGrid(Grid) {}

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    // Record numbers count from 1: rows 0, 2, 4 are records 1, 3, 5.
    if (FGrid.FZebra.isValid() && Index.row() % 2 == 0 && !(Option.state & QStyle::State_Selected)) {
      QStyleOptionViewItem tinted(Option);
      tinted.backgroundBrush = FGrid.FZebra;
      Painter->fillRect(Option.rect, FGrid.FZebra);
      QStyledItemDelegate::paint(Painter, tinted, Index);
      return;
    }
    QStyledItemDelegate::paint(Painter, Option, Index);
  }

  // The editor's text goes into the field; a refusal is shown and the
  // editor's text is dropped.
  void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override {
    FGrid.Guarded([&] { QStyledItemDelegate::setModelData(Editor, Model, Index); });
  }

private:
  TDBGrid& FGrid;
};

// The titles: the view measures up to two hundred row titles and every
// column title whenever the rows change. The grid's model gives a title as
// text only, so each text is measured once while font, style and sort
// indicator stay; the row titles differ only in "▶", "I" or none.
class TDBGrid::TTitles : public QHeaderView {
public:
  // Rows: the grid's model, whose row titles are empty but the current
  // row's; nullptr for the column titles.
  TTitles(Qt::Orientation Orientation, TDBGrid* Grid, const TDBGridModel* Rows = nullptr)
      : QHeaderView(Orientation, Grid), FGrid(*Grid), FRows(Rows) {
    // As the view's own headers are set up.
    setSectionsClickable(true);
    setHighlightSections(true);
  }

protected:
  QSize sectionSizeFromContents(int LogicalIndex) const override {
    if (!FRows) ++FMeasured;
    if (FSorted != isSortIndicatorShown()) {
      FSizes.clear();
      FEmpty = QSize();
      FSorted = isSortIndicatorShown();
    }
    // The view asks for up to two hundred rows at each layout: the empty
    // titles are known without asking the model.
    const bool empty = FRows && model() == FRows && LogicalIndex != FRows->CurrentRow();
    if (empty && FEmpty.isValid()) return FEmpty;
    const QString text = empty || !model() ? QString() : model()->headerData(LogicalIndex, orientation()).toString();
    auto it = FSizes.find(text);
    if (it == FSizes.end()) it = FSizes.insert(text, QHeaderView::sectionSizeFromContents(LogicalIndex));
    if (empty) FEmpty = *it;
    return *it;
  }

  // Qt's header drops its size at every change of the cells and measures
  // all titles again at the next layout. The column titles are no cells:
  // they keep their size, unless a column is sized by its contents, which
  // the change may widen.
  void dataChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight, const QList<int>& Roles) override {
    if (FRows || SizedByContents()) QHeaderView::dataChanged(TopLeft, BottomRight, Roles);
  }

  // The titles are painted anew as a whole while the grid follows its
  // dataset (TDBGrid::FollowDataSet): the titles of the current cell and
  // of the selection need no repaint of their own.
  void selectionChanged(const QItemSelection& Selected, const QItemSelection& Deselected) override {
    if (!FGrid.RepaintsAll()) QHeaderView::selectionChanged(Selected, Deselected);
  }
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override {
    if (!FGrid.RepaintsAll()) QHeaderView::currentChanged(Current, Previous);
  }

public:
  // How many times a column title was measured.
  int Measured() const { return FMeasured; }
  // The cells changed, taken as from the model's dataChanged.
  void CellsChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight) {
    static const QList<int> shown{Qt::DisplayRole};
    dataChanged(TopLeft, BottomRight, shown);
  }

  // Qt's header measures the titles of the first and the last hundred
  // sections again whenever a row comes or goes, at every layout. The row
  // titles are all alike but the current row's, so one empty title and the
  // current one, when it is among those measured, give the same size.
  QSize sizeHint() const override {
    if (!FRows || model() != FRows || hiddenSectionCount() > 0) return QHeaderView::sizeHint();
    const int count = this->count();
    const int current = FRows->CurrentRow();
    QSize hint(0, 0);
    if (const int empty = current != 0 ? 0 : 1; empty < count) hint = hint.expandedTo(sectionSizeFromContents(empty));
    if (current >= 0 && current < count && (current < kMeasured || current >= count - kMeasured))
      hint = hint.expandedTo(sectionSizeFromContents(current));
    return hint;
  }

  // The row titles keep the width of the widest title shown so far, so
  // that the column does not change width as the marker moves, between
  // rows the view measures and rows it does not, or between "▶" and "I".
  // Measures the title of Section; true when the column had to widen.
  bool KeepWidthFor(int Section) {
    const int width = sectionSizeFromContents(Section).width();
    if (width <= minimumWidth()) return false;
    setMinimumWidth(width);
    return true;
  }

protected:
  void changeEvent(QEvent* Event) override {
    if (Event->type() == QEvent::FontChange || Event->type() == QEvent::StyleChange) {
      FSizes.clear();
      FEmpty = QSize();
      if (orientation() == Qt::Vertical) setMinimumWidth(0);
    }
    QHeaderView::changeEvent(Event);
  }

private:
  bool SizedByContents() const {
    if (stretchLastSection()) return true;
    for (int section = 0; section < count(); ++section)
      if (const ResizeMode mode = sectionResizeMode(section); mode == ResizeToContents || mode == Stretch) return true;
    return false;
  }

  // The sections Qt's header measures at each end.
  static constexpr int kMeasured = 100;
  const TDBGrid& FGrid;
  const TDBGridModel* FRows;
  mutable QHash<QString, QSize> FSizes;
  mutable QSize FEmpty;  // of an empty row title, invalid until measured
  mutable bool FSorted = false;
  mutable int FMeasured = 0;
};

TDBGrid::TDBGrid(QWidget* Parent) : QTableView(Parent) {
  FColumnTitles = new TTitles(Qt::Horizontal, this);
  FRowTitles = new TTitles(Qt::Vertical, this, &FModel);
  setHorizontalHeader(FColumnTitles);
  setVerticalHeader(FRowTitles);
  setModel(&FModel);
  setItemDelegate(new TZebraDelegate(*this));
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setSectionsClickable(true);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  SetEditing(false);
  FModel.OnCurrentRowChanged = [this](int Row) { FollowDataSet(Row); };
  FModel.OnRecordsRenewed = [this](int Row) { RowsRenewed(Row); };
  FModel.OnRowAppended = [this](int Row) { RowAppended(Row); };
  // On a page of a shown window that is not shown itself, the grid is told
  // the rows appended in one step when its page is shown. A screen reader
  // hears of every row as it comes.
  FModel.ViewHidden = [this] { return !isVisible() && window()->isVisible() && !QAccessible::isActive(); };
  connect(&FModel, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this] { FRowsLimit = verticalScrollBar()->maximum(); });
  // An open editor goes with a reset.
  FModel.CanRenewRows = [this] { return state() != EditingState; };
  // The titles' column keeps its width (FollowDataSet): a moved marker
  // needs no layout. Nor a repaint of its own: every renewal ends in
  // FollowDataSet, which repaints the titles as a whole, or in a grid out
  // of sight, whose titles are painted anew when shown.
  FModel.OnRowTitleChanged = [](int) {};
  FModel.TakeCellsChanged = [this](const QModelIndex& TopLeft, const QModelIndex& BottomRight) {
    return TakeCellsChanged(TopLeft, BottomRight);
  };
  connect(&FModel, &QAbstractItemModel::modelReset, this, [this] { ColumnsChanged(); });
  // What may change margins, titles or the columns' range needs a full
  // layout again, told before the view's own handling, which may lay out
  // at once.
  const auto full = [this] { FLaidOut.Valid = false; };
  connect(&FModel, &QAbstractItemModel::modelAboutToBeReset, this, full);
  connect(&FModel, &QAbstractItemModel::columnsAboutToBeInserted, this, full);
  connect(&FModel, &QAbstractItemModel::columnsAboutToBeRemoved, this, full);
  // The row titles' room is measured at every layout.
  connect(&FModel, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation Orientation) {
    if (Orientation == Qt::Horizontal) FLaidOut.Valid = false;
  });
  for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
    connect(header, &QHeaderView::sectionResized, this, full);
    connect(header, &QHeaderView::sectionMoved, this, full);
    connect(header, &QHeaderView::sectionCountChanged, this, [this, header] {
      if (header == horizontalHeader()) FLaidOut.Valid = false;
    });
  }
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int Logical, int, int) {
    FColumnMoved = true;
    if (OnColumnMoved) OnColumnMoved(Logical);
  });
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Logical) {
    if (FColumnMoved) {
      FColumnMoved = false;  // the click that ends a drag
      return;
    }
    if (OnTitleClick) OnTitleClick(Logical);
  });
  FOwnCellsListeners = FModel.CellsListeners();
}

TDBGrid::~TDBGrid() {
  FModel.OnCurrentRowChanged = nullptr;
  FModel.OnRecordsRenewed = nullptr;
  FModel.OnRowAppended = nullptr;
  FModel.ViewHidden = nullptr;
  FModel.CanRenewRows = nullptr;
  FModel.OnRowTitleChanged = nullptr;
  FModel.TakeCellsChanged = nullptr;
}

void TDBGrid::SetZebra(QColor Value) {
  FZebra = Value;
  viewport()->update();
}

void TDBGrid::SetEditing(bool Value) {
  FModel.SetEditing(Value);
  setSelectionBehavior(Value ? SelectItems : SelectRows);
  setSelectionMode(SingleSelection);
  setEditTriggers(Value ? (DoubleClicked | EditKeyPressed | AnyKeyPressed) : NoEditTriggers);
}

int TDBGrid::DefaultColumnWidth(int Column) const {
  const QFontMetrics metrics = fontMetrics();
  const plat::db::TField* f = FModel.ColumnField(Column);
  // The display width, or the size of a text field that has none set, at
  // most kMaxDefaultChars, so that a long name or text column leaves room
  // for the columns after it; a little more for the cell's margins.
  const int chars = f ? std::min(std::max(f->DisplayWidth(), f->IsBlob() ? 0 : f->Size()), kMaxDefaultChars) + 2 : 12;
  const QString title = FModel.headerData(Column, Qt::Horizontal).toString();
  return std::max(chars * metrics.horizontalAdvance(QLatin1Char('0')), metrics.horizontalAdvance(title)) + 8;
}

int TDBGrid::ColumnTitlesMeasured() const { return static_cast<const TTitles*>(horizontalHeader())->Measured(); }

plat::db::TField* TDBGrid::SelectedField() const { return FModel.ColumnField(currentIndex().column()); }

// New columns (not a reset of the same ones) take their default widths in
// the model's order.
void TDBGrid::ColumnsChanged() {
  if (FModel.ColumnNames() == FColumns) return;
  FColumns = FModel.ColumnNames();
  QHeaderView* header = horizontalHeader();
  for (int logical = 0; logical < FModel.columnCount(); ++logical) {
    header->moveSection(header->visualIndex(logical), logical);
    header->resizeSection(logical, DefaultColumnWidth(logical));
  }
  FColumnMoved = false;
}

bool TDBGrid::Guarded(const std::function<void()>& Act) {
  try {
    Act();
    return true;
  } catch (const std::exception& e) {
    if (OnError)
      OnError(e.what());
    else
      MessageDlg(e.what(), TMsgDlgType::mtError, mbOK);
  }
  FollowDataSet(FModel.CurrentRow());
  return false;
}

// The cells and the titles are painted anew as a whole: a dataset that
// moved or changed has told every cell changed already, and a row selected
// instead of another repaints every column title. Meanwhile the view's own
// repaints of the cells and titles the selection and the current cell left
// and reached, and the copy of the pixels a scroll moves, would only paint
// parts of them once more.
void TDBGrid::FollowDataSet(int Row, int Column) {
  if (!isVisible()) {
    FFollowPending = true;
    return;
  }
  FFollowPending = false;
  const int column = Column >= 0 ? Column : std::max(0, currentIndex().column());
  for (QWidget* shown : {viewport(), verticalHeader()->viewport(), horizontalHeader()->viewport()}) shown->update();
  FCellsRepaintAsked = viewport()->isVisible() && viewport()->updatesEnabled();
  {
    struct TFollowing {
      TDBGrid& Grid;
      explicit TFollowing(TDBGrid& G) : Grid(G) { Grid.FFollowing = Grid.FRepaintAll = true; }
      ~TFollowing() { Grid.FFollowing = Grid.FRepaintAll = false; }
    } following(*this);
    setCurrentIndex(Row >= 0 ? FModel.index(Row, column) : QModelIndex());
  }
  // The titles were asked to repaint as a whole above; only a wider
  // titles' column moves them and needs it again.
  if (Row >= 0 && Row < FModel.rowCount() && static_cast<TTitles*>(verticalHeader())->KeepWidthFor(Row)) {
    updateGeometries();
    verticalHeader()->viewport()->update();
  }
}

// A reset would leave no current cell, so the row's first column became
// current and was scrolled into view.
void TDBGrid::RowsRenewed(int Row) {
  if (!isVisible()) {
    FFollowPending = FRenewPending = true;
    return;
  }
  FRenewPending = false;
  const QModelIndex was = currentIndex();
  FollowDataSet(Row, 0);
  if (currentIndex() == was && was.isValid()) scrollTo(was);
}

// A reset lays the view out only later: scrolling to the new row stopped
// at the end of the range the rows before it had.
void TDBGrid::RowAppended(int Row) {
  const bool shown = isVisible();
  struct TLimit {
    int& Limit;
    ~TLimit() { Limit = -1; }
  } limit{FScrollLimit};
  if (shown) FScrollLimit = FRowsLimit;
  RowsRenewed(Row);
  if (shown && verticalScrollBar()->value() > FRowsLimit) verticalScrollBar()->setValue(FRowsLimit);
}

// The bar is set once to the limited place: rows scrolled past the limit
// and back would be drawn twice for the same picture. Where the view would
// go is worked out directly when that is plain (AppendedScrollValue), else
// the bar is moved there quietly and back.
void TDBGrid::scrollTo(const QModelIndex& Index, ScrollHint Hint) {
  // Painted anew as a whole (FollowDataSet): the pixels need not be moved.
  // A viewport that holds an editor takes the view's own scroll, which
  // moves the editor along. The viewports were asked for a whole repaint
  // just before, so their updates are held only while the rows move, and
  // let through again without asking for it once more.
  struct TNoPixelCopy {
    QWidget* Quiet[2] = {};
    TNoPixelCopy(bool On, QWidget* Cells, QWidget* Titles) {
      int quiet = 0;
      for (QWidget* viewport : {Cells, Titles})
        if (On && viewport->updatesEnabled() && viewport->children().isEmpty()) {
          viewport->setAttribute(Qt::WA_UpdatesDisabled);
          Quiet[quiet++] = viewport;
        }
    }
    ~TNoPixelCopy() {
      for (QWidget* viewport : Quiet)
        if (viewport) viewport->setAttribute(Qt::WA_UpdatesDisabled, false);
    }
  } noCopy(FRepaintAll, viewport(), verticalHeader()->viewport());
  if (FScrollLimit < 0) return QTableView::scrollTo(Index, Hint);
  QScrollBar* bar = verticalScrollBar();
  int to = AppendedScrollValue(Index, Hint);
  if (to < 0) {
    const int from = bar->value();
    const QSignalBlocker quiet(bar);
    QTableView::scrollTo(Index, Hint);
    to = bar->value();
    bar->setValue(from);
  }
  bar->setValue(std::min(to, FScrollLimit));
}

// Where the table view's own scroll to Index would leave the rows while a
// row is appended and the grid is painted anew as a whole (so the view's
// repaint of the cell adds nothing): a cell within the columns and not
// above the rows stays where it is when it is in view, else comes to the
// rows' bottom edge, as the table view places it. -1 where the view's own
// scroll has to tell.
int TDBGrid::AppendedScrollValue(const QModelIndex& Index, ScrollHint Hint) const {
  if (!FRepaintAll || Hint != EnsureVisible || !Index.isValid() || verticalScrollMode() != ScrollPerItem ||
      horizontalScrollMode() != ScrollPerItem || isRightToLeft())
    return -1;
  const QHeaderView& rows = *verticalHeader();
  const QHeaderView& columns = *horizontalHeader();
  const int row = Index.row();
  const int column = Index.column();
  if (rows.hiddenSectionCount() != 0 || columns.hiddenSectionCount() != 0 || rowSpan(row, column) != 1 ||
      columnSpan(row, column) != 1)
    return -1;
  const int x = columns.sectionPosition(column) - columns.offset();
  if (x < 0 || x + columns.sectionSize(column) > viewport()->width()) return -1;
  const int y = rows.sectionPosition(row) - rows.offset();
  const int height = viewport()->height();
  if (y < 0 || rows.sectionSize(row) > height) return -1;
  const QScrollBar* bar = verticalScrollBar();
  if (y + rows.sectionSize(row) <= height) return bar->value();
  const int visual = rows.visualIndex(row);
  return std::clamp(visual - RowsFittingUpTo(visual) + 1, bar->minimum(), bar->maximum());
}

// The rows that fit are those from the first one that starts at most the
// view's height above the end of row Visual: adding up their heights from
// Visual upwards stops at the same row. No row is hidden where this is
// asked, so the rows start in their visual order and the first is found by
// halving; a guess from Visual's own height finds it at once where the
// rows are alike.
int TDBGrid::RowsFittingUpTo(int Visual) const {
  const QHeaderView& rows = *verticalHeader();
  const auto start = [&rows](int Row) { return rows.sectionPosition(rows.logicalIndex(Row)); };
  const int height = viewport()->height();
  const int size = rows.sectionSize(rows.logicalIndex(Visual));
  const int top = start(Visual) + size - height;
  // The first row in [low, high] that starts at top or below; Visual + 1
  // stands for none.
  const auto fits = [&](int Row) { return Row > Visual || start(Row) >= top; };
  int low = 0;
  int high = Visual + 1;
  if (size > 0) {
    const int guess = std::clamp(Visual + 1 - height / size, 0, Visual + 1);
    if (!fits(guess)) low = guess + 1;
    else if (guess == 0 || !fits(guess - 1)) low = high = guess;
    else high = guess - 1;
  }
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (fits(middle)) high = middle;
    else low = middle + 1;
  }
  return std::max(Visual + 1 - low, 1);
}

void TDBGrid::selectionChanged(const QItemSelection& Selected, const QItemSelection& Deselected) {
  if (FRepaintAll && !QAccessible::isActive()) return;
  ++FSelectionRepaints;
  QTableView::selectionChanged(Selected, Deselected);
}

void TDBGrid::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  if (FollowsPlainly()) {
    FollowCurrent(Current, Previous);
  } else {
    ++FCurrentCellRepaints;
    QTableView::currentChanged(Current, Previous);
  }
  if (FFollowing || !Current.isValid() || Current.row() == FModel.CurrentRow()) return;
  const int row = Current.row();
  Guarded([&] { FModel.SetCurrentRow(row); });
}

// The view's own handling of cells changed comes to a repaint of them, the
// editors' texts, a screen reader's notice and, when the view's size
// follows its contents, a new layout; the titles hear of the change on
// their own. While a whole repaint asked before is still to come, with no
// editor open, no screen reader, a size of its own and no one but the view
// and its titles listening, the titles' part is all that is left: the
// view's would only ask for that repaint once more.
bool TDBGrid::TakeCellsChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight) {
  if (!FCellsRepaintAsked || !FColumnTitles || horizontalHeader() != FColumnTitles || !FRowTitles ||
      verticalHeader() != FRowTitles || !isVisible() || !viewport()->updatesEnabled() || state() == EditingState ||
      !viewport()->children().isEmpty() || QAccessible::isActive() || sizeAdjustPolicy() != AdjustIgnored ||
      FModel.CellsListeners() != FOwnCellsListeners)
    return false;
  FColumnTitles->CellsChanged(TopLeft, BottomRight);
  FRowTitles->CellsChanged(TopLeft, BottomRight);
  return true;
}

void TDBGrid::dataChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight, const QList<int>& Roles) {
  ++FCellChangesHandled;
  QTableView::dataChanged(TopLeft, BottomRight, Roles);
}

// Any paint of the cells may be the repaint asked before.
bool TDBGrid::viewportEvent(QEvent* Event) {
  if (Event->type() == QEvent::Paint) FCellsRepaintAsked = false;
  return QTableView::viewportEvent(Event);
}

bool TDBGrid::FollowsPlainly() const {
  return FFollowing && FRepaintAll && state() == NoState && editTriggers() == NoEditTriggers &&
         selectionMode() == SingleSelection && verticalHeader()->hiddenSectionCount() == 0 &&
         horizontalHeader()->hiddenSectionCount() == 0 && !QAccessible::isActive();
}

// What the view's own handling of a new current cell comes to here: the
// layout a change of the rows left pending, done where the repaint of the
// cell left would do it, the scroll to the new cell, and the input method
// for an editable one. The two cells' repaints are part of the whole view's,
// and no editor opens without edit triggers.
void TDBGrid::FollowCurrent(const QModelIndex& Current, const QModelIndex& Previous) {
  if (Previous.isValid()) executeDelayedItemsLayout();
  if (Current.isValid()) {
    if (hasAutoScroll()) scrollTo(Current);
    executeDelayedItemsLayout();
  }
  setAttribute(Qt::WA_InputMethodEnabled, Current.isValid() && (Current.flags() & Qt::ItemIsEditable));
}

// The link keeps as many records buffered as a page shows.
void TDBGrid::resizeEvent(QResizeEvent* Event) {
  FLaidOut.Valid = false;
  QTableView::resizeEvent(Event);
  FModel.SetPageRows(viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) + 1);
}

void TDBGrid::keyPressEvent(QKeyEvent* Event) {
  plat::db::TDataSet* ds = FModel.DataSet();
  if (ds && FModel.Editing() && state() != EditingState) {
    if (Event->key() == Qt::Key_Escape && (ds->State() == plat::db::dsEdit || ds->State() == plat::db::dsInsert)) {
      Guarded([&] { ds->Cancel(); });
      return;
    }
    if (Event->key() == Qt::Key_Insert && Event->modifiers() == Qt::NoModifier) {
      Guarded([&] { ds->Insert(); });
      return;
    }
  }
  QTableView::keyPressEvent(Event);
}

void TDBGrid::CancelOnExit() {
  plat::db::TDataSet* ds = FModel.DataSet();
  if (ds && ds->State() == plat::db::dsInsert && !ds->Modified()) Guarded([&] { ds->Cancel(); });
}

void TDBGrid::focusOutEvent(QFocusEvent* Event) {
  QTableView::focusOutEvent(Event);
  // The in-place editor is the grid's own.
  QWidget* to = QApplication::focusWidget();
  if (!to || (to != this && !isAncestorOf(to))) CancelOnExit();
}

// The rows appended out of sight come before the view's own handling of
// being shown, which lays out the rows it knows then.
bool TDBGrid::event(QEvent* Event) {
  if (Event->type() == QEvent::Show) FModel.CatchUp();
  return QTableView::event(Event);
}

void TDBGrid::showEvent(QShowEvent* Event) {
  FLaidOut.Valid = false;
  QTableView::showEvent(Event);
  if (FRenewPending) RowsRenewed(FModel.CurrentRow());
  else if (FFollowPending) FollowDataSet(FModel.CurrentRow());
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* Event) {
  QTableView::mouseDoubleClickEvent(Event);
  if (OnDblClick) OnDblClick();
}

// Font, style, direction: the titles and margins may change.
void TDBGrid::changeEvent(QEvent* Event) {
  const QEvent::Type type = Event->type();
  if (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::LayoutDirectionChange)
    FLaidOut.Valid = false;
  QTableView::changeEvent(Event);
}

namespace {

// The titles' room as the table view gives it: their wish within their
// bounds, none when hidden.
int TitlesWidth(const QHeaderView& Titles) {
  if (Titles.isHidden()) return 0;
  return std::min(std::max(Titles.minimumWidth(), Titles.sizeHint().width()), Titles.maximumWidth());
}

int TitlesHeight(const QHeaderView& Titles) {
  if (Titles.isHidden()) return 0;
  return std::min(std::max(Titles.minimumHeight(), Titles.sizeHint().height()), Titles.maximumHeight());
}

}  // namespace

// The table view's layout sets the margins, both titles' and the corner's
// places and both scroll ranges, measuring the titles each time. After a
// row was appended below rows that already overflowed, only the vertical
// range can differ: it is set here as that layout sets it. Hidden titles
// have their own layout queued by the full one, so they always take it.
void TDBGrid::updateGeometries() {
  if (FLayingOut || !LaidOutAppended()) {
    const bool outer = !FLayingOut;
    FLayingOut = true;
    QTableView::updateGeometries();
    if (!outer) return;
    FLayingOut = false;
    ++FFullLayouts;
    const QHeaderView& rows = *verticalHeader();
    const QHeaderView& columns = *horizontalHeader();
    const QSize most = maximumViewportSize();
    FLaidOut.Valid = isVisible() && rows.hiddenSectionCount() == 0 &&
                     (most.width() < columns.length() || most.height() < rows.length()) &&
                     verticalScrollBar()->maximum() > 0;
    FLaidOut.Viewport = viewport()->geometry();
    FLaidOut.RowsLength = rows.length();
    FLaidOut.Columns = columns.count();
    FLaidOut.ColumnsLength = columns.length();
    FLaidOut.TitlesWidth = TitlesWidth(rows);
    FLaidOut.TitlesHeight = TitlesHeight(columns);
    FLaidOut.RightToLeft = isRightToLeft();
    FLaidOut.RowTitlesHidden = rows.isHidden();
    FLaidOut.ColumnTitlesHidden = columns.isHidden();
    FLaidOut.Vertical = verticalScrollMode();
    FLaidOut.Horizontal = horizontalScrollMode();
    return;
  }
  QAbstractItemView::updateGeometries();
}

bool TDBGrid::LaidOutAppended() {
  QHeaderView& rows = *verticalHeader();
  const QHeaderView& columns = *horizontalHeader();
  const TLaidOut& was = FLaidOut;
  if (!was.Valid || FScrollLimit < 0 || verticalScrollMode() != ScrollPerItem || was.Vertical != ScrollPerItem ||
      horizontalScrollMode() != was.Horizontal || isRightToLeft() != was.RightToLeft ||
      rows.isHidden() || columns.isHidden() || was.RowTitlesHidden || was.ColumnTitlesHidden ||
      rows.length() < was.RowsLength || rows.hiddenSectionCount() != 0 || columns.count() != was.Columns ||
      columns.length() != was.ColumnsLength || viewport()->geometry() != was.Viewport ||
      TitlesHeight(columns) != was.TitlesHeight || TitlesWidth(rows) != was.TitlesWidth)
    return false;
  const int count = rows.count();
  const int fit = RowsFittingUpTo(count - 1);
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, count - fit);
  bar->setPageStep(fit);
  bar->setSingleStep(1);
  if (bar->maximum() > 0 && bar->value() == bar->maximum()) rows.setOffsetToLastSection();
  else rows.setOffsetToSectionPosition(bar->value());
  return true;
}

}  // namespace plat::gui
