#pragma once
// TDBFrame: a list of the program: the navigator bar, the quick-filter bar
// and the grid, all on the navigator's data source. Typing into the quick
// filter filters the dataset on every change (QuickFilter.h); emptying it
// leaves the navigator's base filter.
#include <QWidget>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QToolButton;

namespace plat::gui {
class TDBGrid;
}

namespace quv {

class TDBNavi;

class TDBFrame : public QWidget {
public:
  explicit TDBFrame(QWidget* Parent = nullptr);
  ~TDBFrame() override;

  TDBNavi& Navi() { return *FNavi; }
  plat::gui::TDBGrid& Grid() { return *FGrid; }
  QLineEdit& QuickEdit() { return *FQEdit; }

  // The fields the quick filter searches ("Text" or "Text,Beleg"); an
  // empty list hides the bar.
  void SetQFilter(std::string_view Fields);
  const std::string& QFilter() const { return FQFields; }

private:
  void QuickFilterChanged();
  void QuickFilterCleared();

  TDBNavi* FNavi;
  QWidget* FQBar;
  QLabel* FQLabel;
  QLineEdit* FQEdit;
  QToolButton* FQFilter;
  QToolButton* FQFilDel;
  plat::gui::TDBGrid* FGrid;
  std::string FQFields;
};

}  // namespace quv
