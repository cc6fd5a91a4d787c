#pragma once
// TDBGrid: a QTableView over a TDBGridModel. The view's current row and the
// dataset's current record follow each other; with a zebra colour set, the
// rows of records 1, 3, 5, ... are tinted unless selected.
#include <QColor>
#include <QTableView>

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

protected:
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  class TZebraDelegate;
  void FollowDataSet(int Row);

  TDBGridModel FModel;
  QColor FZebra;
  bool FFollowing = false;
};

}  // namespace plat::gui
