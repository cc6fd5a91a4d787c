#pragma once
// TKaduBuch: the pending-postings window. Postings wait in a database file
// of their own (the pending file, made from the script "buchx_crea.sql")
// until they are booked into the journal, one by one or all at once; a row
// the posting rules refuse stays with Status "err" and the rule's message.
// The window owns the file through its own database component
// "Databuch" (several users, at most 50 connections).
//
// Invariants:
//   1. A row is deleted from the pending file only after its journal row
//      was posted; a refused journal row is cancelled.
//   2. Closing the window never drops an edit silently: a pending edit is
//      posted with its error shown, and a refused one keeps the window open.
//   3. Without a pending file every operation does nothing and counts 0.
#include <QDialog>
#include <memory>
#include <string>
#include <string_view>

#include "app/data/services/Texts.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMQuery.h"
#include "platform/db/DataSource.h"
#include "app/ui/windows/BooksFileDialog.h"

class QLabel;
class QPushButton;
class QStatusBar;
class QToolButton;

namespace plat::gui {
class TDBEdit;
}

namespace quv {

class TDBFrame;

// The fields a posting takes into the pending file and back into the
// journal, cost centre included.
inline constexpr const char* kPendingFields = "Datum,SKto,HKto,Beleg,Betrag,MwSt,Kst,Text";

// The extension the file dialog gives pending files.
inline constexpr const char* kPendingExt = ".quvp";

class TKaduBuch : public QDialog {
public:
  explicit TKaduBuch(QWidget* owner = nullptr);
  ~TKaduBuch() override;

  // Closes the file and takes another name (the books changed).
  void Ini(std::string FileName);
  // Shows the window modally.
  int exec() override;
  // Opens the pending file (with a name: that one; with Create: a missing
  // file is made); whether it is connected.
  bool OpenDb(std::string_view FileName = {}, bool Create = false);
  bool ifOpen(bool Open);
  // The pending rows, 0 without a file.
  int32_t getCt();
  void OpenBuch();
  bool CreaDb();
  // Copies Count rows of Source (0 all, -1 the current) into the pending
  // file; the rows copied.
  int32_t importDb(plat::db::TDataSet* Source, std::string_view Fields, int32_t Count);
  // Books the current pending row into aJournal.
  bool mkJouBuch();

  // ---- handlers
  void btPathClick();
  void btPathDelClick();
  void btBookClick();
  void btBookAllClick();
  void btImportClick();
  void btBelegClick();
  void Button1Click();

  std::string DbFile;
  // The journal to book into, given by the main window; nullptr hides the
  // booking buttons.
  plat::db::TDataSet* aJournal = nullptr;
  TStrArr conf;

  std::unique_ptr<vlm::TVLMDatabase> VlmDb;
  std::unique_ptr<vlm::TVLMQuery> qBuch, qExec, qQuery;
  plat::db::TDataSource DataSource1;

  TDBFrame* fBuch;
  QWidget* pTitle;
  QPushButton* Button1;
  QLabel* lTitel;
  QWidget* pPath;
  QLabel* lbPath;
  QPushButton* btPath;
  QToolButton* btPathDel;
  QWidget* pBuch;
  QPushButton *btBookAll, *btBook, *btImport, *btBeleg;
  QWidget* pData;
  plat::gui::TDBEdit *edDatum, *edSKto, *edHKto, *edBetrag, *edText, *edBeleg, *dStatus, *dMsg;
  TFileDialogOnDemand PathDlg;
  QStatusBar* StatusBar1;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

private:
  void DataSource1DataChange();
  void ShowConnected();
  // Posts a pending edit with its error shown; false when it was refused.
  bool PostPending();
};

}  // namespace quv
