#pragma once
// TDBNavi: the tool bar above every list. Its buttons and tool-menu items
// are named as their commands ("btFilterDel" carries "filterdel"), a rights
// string (NaviRights.h) chooses which are shown, and the record counter
// shows " RecNo/RecordCount". Below a hidden ancestor (a page not shown) the
// counter is brought up to date when that ancestor is shown again.
#include <QPointer>
#include <QWidget>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/ClipRows.h"
#include "platform/db/DataSource.h"

class QMenu;
class QAction;

namespace plat::gui {
class TZButton;
}

namespace quv {

class TDBNavi : public QWidget {
public:
  explicit TDBNavi(QWidget* Parent = nullptr);
  ~TDBNavi() override;

  plat::db::TDataSource& Source() { return FSource; }
  plat::db::TDataSet* DataSet() const { return FSource.DataSet(); }

  // A base filter of the owner, kept on the dataset after every filter
  // command.
  std::string Filter;
  // Fields offered by search, filter, export and copy (empty: all), and by
  // import and paste (empty: ExportFelder).
  std::string ExportFelder;
  std::string ImportFelder;
  // The remembered record ("setbook", "s" in the record dialog).
  plat::db::TBookmark Bookmark;

  // Shows the controls the rights string names and lays the buttons out
  // again in their creation order.
  void SetAct(std::string_view Rights);
  void SetReadOnly(bool ReadOnly) { SetAct(ReadOnly ? "r" : "w"); }
  // Left edges in creation order; hidden buttons take no room.
  void SetBtnPos();
  // One command word, or a control's name ("btNext", "mnCopyAll").
  void Act(std::string_view Word);
  void SetRecNo();
  // While held the counter waits; the last release brings it up to date.
  void HoldRecNo() { ++FRecHeld; }
  void ReleaseRecNo();

  plat::gui::TZButton* Button(std::string_view Name) const;
  QAction* MenuItem(std::string_view Name) const;
  QMenu* ToolMenu() const { return FToolMenu; }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // The nearest ancestor below the window that is hidden, nullptr when
  // none is.
  QWidget* HiddenAncestor() const;
  void DataChanged();
  // Asks for a record number, "s" (remember) or "p" (go back).
  void RecordDialog(plat::db::TDataSet& DataSet);
  void GotoBookmark(plat::db::TDataSet& DataSet);
  // A command the data tool's pages carry out over the list.
  void ToolCommand(plat::db::TDataSet& DataSet, const std::string& Word);
  // The records an import or restore refused, on the tool's document page.
  void ShowRefused();
  // Clipboard rows (ClipRows.h): the current record or all, and back.
  void Copy(plat::db::TDataSet& DataSet, bool All);
  void Paste(plat::db::TDataSet& DataSet);
  // Table backups in the client dataset's own file: the file chosen in a
  // save or open dialog, empty when cancelled.
  std::string AskBackupFile(bool Save);
  void Restore(plat::db::TDataSet& DataSet);

  plat::db::TDataSource FSource;
  std::vector<plat::gui::TZButton*> FButtons;  // creation order
  QMenu* FToolMenu = nullptr;
  std::vector<QAction*> FItems;
  plat::gui::TZButton* FRec = nullptr;
  // The counter waits for FWatched, a hidden ancestor, to be shown.
  bool FRecPending = false;
  QPointer<QWidget> FWatched;
  int FRecHeld = 0;
};

}  // namespace quv
