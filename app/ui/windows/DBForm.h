#pragma once
// TDBForm: the one window that browses any small table (templates, settings
// rows, standard texts) or picks one record (an account, a text, a
// template) whose values the caller then reads from the dataset's current
// record. Pick mode is modal and shows the bar pWahl (search, filter, OK,
// cancel); browse mode shows the navigator's exit button instead, modal or
// beside the main window.
//
// Invariants:
//   1. The window closes only when a pending edit of its dataset posts; a
//      refused post is shown in an error box and the window stays open with
//      the edit. So a browse closed by a pick keeps its edit, and a pick
//      never starts while the browse cannot close.
//   2. A pick succeeds only with OK on a record (RecNo 1 or more): an empty
//      or fully filtered dataset gives false.
//   3. Filter and SearchStr hold for one showing; the dataset's filter
//      stays as the window left it.
#include <QDialog>
#include <string>
#include <string_view>

#include "platform/db/DataSet.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QToolBar;

namespace quv {

class TDBFrame;

class TDBForm : public QDialog {
public:
  explicit TDBForm(QWidget* Owner = nullptr);
  ~TDBForm() override;
  using QDialog::exec;

  // Pick mode. A Key without "=" searches the first field of Fields
  // ("1000" with "KtoNr,Synonym" is KtoNr=1000).
  bool wahl(std::string_view Title, plat::db::TDataSet* DataSet, std::string_view Key, bool ReadOnly,
            std::string_view Fields);
  // Pick mode for an edit of another form bound to Field of its record:
  // searches Field for the edit's text; a pick types a blank into the edit
  // (so its record enters edit state) and writes the chosen value.
  bool DBedit(std::string_view Title, plat::db::TDataSet* DataSet, bool ReadOnly, QLineEdit* Edit,
              std::string_view Field, std::string_view Fields);
  // Browse mode, modal and beside the main window.
  void execModal(std::string_view Title, plat::db::TDataSet* DataSet, bool ReadOnly, std::string_view Fields);
  void exec(std::string_view Title, plat::db::TDataSet* DataSet, bool ReadOnly, std::string_view Fields);

  // A base filter for the next showing ("Art='1'").
  std::string Filter;
  // "Field=Value" searched when the window shows.
  std::string SearchStr;

  QWidget* pTitle;
  QLabel* lTitle;
  QToolBar* pWahl;
  QPushButton* btSear;
  QPushButton* btSel;
  QPushButton* btOk;
  QPushButton* btCancel;
  TDBFrame* DBFrame;
  QStatusBar* StatusBar1;

  void done(int Result) override;

protected:
  void showEvent(QShowEvent* Event) override;
  bool event(QEvent* Event) override;

private:
  // Binds the frame for a showing; false when an open browse could not
  // close (its edit is refused).
  bool Prepare(std::string_view Title, plat::db::TDataSet* DataSet, bool ReadOnly, std::string_view Fields,
               bool Pick);
  bool Pick();
  plat::db::TDataSet* DataSet() const;
};

}  // namespace quv
