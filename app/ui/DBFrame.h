#pragma once
// TDBFrame: a list of the program: the navigator bar, the quick-filter bar
// and the grid, all on the navigator's data source. Typing into the quick
// filter filters the dataset on every change (QuickFilter.h); emptying it
// leaves the navigator's base filter.
//
// Column layouts live in the key store (RegRead/RegWrite, key "#t\Grid"),
// one value per frame: the frame's object name, with "_" and Version when
// Version is set ("fBuch_x"), holding the columns in display order as
// "Field:Width" joined by "," ("Ref:60,Datum:75"). A width may be a
// percentage of the grid's width ("50%"). Loading a layout keeps the stored
// order and widths for the fields the list still shows, puts fields the
// stored text lacks at the end and drops the ones no longer listed; no
// column is wider than the grid less 20 pixels (10 for a grid of 60 pixels
// or less). Saving writes only what changed since the last load or save.
#include <QColor>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

#include "platform/db/DataSet.h"

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QToolButton;

namespace plat::gui {
class TDBGrid;
}

namespace quv {

class TDBNavi;

// The grids' alternate row colour, shared with the options dialog: the
// pale blue RGB(216, 241, 254) when the zebra option is on, invalid when
// it is off. Frames take it when they are shown.
QColor ZebraColor();
void SetZebraColor(QColor Value);
inline QColor ZebraOn() { return QColor(216, 241, 254); }

class TDBFrame : public QWidget {
public:
  explicit TDBFrame(QWidget* Parent = nullptr);
  ~TDBFrame() override;

  TDBNavi& Navi() { return *FNavi; }
  plat::gui::TDBGrid& Grid() { return *FGrid; }
  QLineEdit& QuickEdit() { return *FQEdit; }
  QMenu& PopupMenu() { return *FPop; }
  QAction* MenuItem(std::string_view Name) const;

  // Tells two frames of one name apart in the stored layouts.
  std::string Version;
  // The field under the cursor when the pop-up menu opened or the grid
  // was double-clicked.
  plat::db::TField* cField = nullptr;

  // Shows DataSet with the columns of Fields (see initFld).
  void exec(plat::db::TDataSet* DataSet, std::string_view Fields);
  // The grid's columns: "#" keeps them, empty or "*" shows every field,
  // otherwise the listed fields in order ("*" inside the list: the rest).
  void initFld(std::string_view Fields);
  // Rights "r" and a row-select grid, or rights "w" and an editing grid.
  void SetReadOnly(bool ReadOnly);
  // True: the grid edits its cells; false: it selects whole rows.
  void GridMut(bool Mut);
  // Load and save the layout with the dataset's opening and closing.
  void AutoPos(bool Value);
  bool AutoPosx() const { return FAutoPos; }
  // An empty version stands for Version.
  void LoadPos(std::string_view Version = {});
  void SavePos(std::string_view Version = {});
  // The layout text of the columns as they are; empty without columns.
  std::string getPos() const;
  void setPos(std::string_view Stored);
  // The widest a column may be.
  int MaxColumnWidth() const;
  // The value name of the layout for a version (empty: Version).
  std::string PosName(std::string_view Version = {}) const;

  // The fields the quick filter searches ("Text" or "Text,Beleg"); an
  // empty list hides the bar.
  void SetQFilter(std::string_view Fields);
  const std::string& QFilter() const { return FQFields; }

  // The record counter, the zebra colour and the grid's pop-up menu.
  void onShow();
  // A pop-up menu word or item name ("mnFilVal", "filval").
  void Act(std::string_view Name);

protected:
  void showEvent(QShowEvent* Event) override;

private:
  plat::db::TDataSet* ActiveDataSet() const;
  void QuickFilterChanged();
  void QuickFilterCleared();
  void StateChanged();
  void PopupOpening();
  void TitleClick(int Column);
  void DblClick();
  void InsertClick();
  void LimitColumnWidths();
  void ApplyPopupPolicy();

  TDBNavi* FNavi;
  QWidget* FQBar;
  QLabel* FQLabel;
  QLineEdit* FQEdit;
  QToolButton* FQFilter;
  QToolButton* FQFilDel;
  plat::gui::TDBGrid* FGrid;
  QMenu* FPop;
  QMenu* FFilterMenu;
  std::string FQFields;
  bool FAutoPos = false;
  std::string FPosLoad;
  std::string FPosSave;
  plat::db::TDataSetState FState = plat::db::dsInactive;
  mutable QString FNameSeen;
  mutable std::string FNameText;

public:
  const std::string& PosLoad() const { return FPosLoad; }
  const std::string& PosSave() const { return FPosSave; }
};

}  // namespace quv
