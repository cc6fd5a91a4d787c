#include "platform/gui/DBGrid.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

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

private:
  TDBGrid& FGrid;
};

TDBGrid::TDBGrid(QWidget* Parent) : QTableView(Parent) {
  setModel(&FModel);
  setItemDelegate(new TZebraDelegate(*this));
  horizontalHeader()->setSectionsMovable(true);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  FModel.OnCurrentRowChanged = [this](int Row) { FollowDataSet(Row); };
}

TDBGrid::~TDBGrid() { FModel.OnCurrentRowChanged = nullptr; }

void TDBGrid::SetZebra(QColor Value) {
  FZebra = Value;
  viewport()->update();
}

void TDBGrid::FollowDataSet(int Row) {
  FFollowing = true;
  const int column = std::max(0, currentIndex().column());
  setCurrentIndex(Row >= 0 ? FModel.index(Row, column) : QModelIndex());
  FFollowing = false;
}

void TDBGrid::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  QTableView::currentChanged(Current, Previous);
  if (!FFollowing && Current.isValid() && Current.row() != FModel.CurrentRow()) FModel.SetCurrentRow(Current.row());
}

// The link keeps as many records buffered as a page shows.
void TDBGrid::resizeEvent(QResizeEvent* Event) {
  QTableView::resizeEvent(Event);
  FModel.SetPageRows(viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) + 1);
}

}  // namespace plat::gui
