#pragma once
// TKaduMain: the main window. A page control with the journal, the
// simple-posting, the accounts, the cost-centre, the VAT and the client
// page; the posting button bar `BuchTool`, the journal filter tree `pfJou`
// and its splitter, which move to whichever posting page is active; the
// five lists bound to the data module's tables; the status bar and the big
// title shown while no books are open.
//
// The window is created before the data module and never touches it while
// it is created; FormShow (run once, when it first shows) binds it to the
// data module dbm() and registers it as that module's main window, posting
// controls and simple-posting page (BooksHooks.h), so the posting rules
// call back into it without including it.
//
// Invariants:
//   1. A page is left only when its table posts (or has nothing to post):
//      mouse, keyboard and TabChange alike ask PageControl1Changing first.
//   2. The journal's filter on the simple-posting page starts with the
//      page's account condition, and on the journal page never does.
//   3. The posting controls follow the journal's state: in browse the
//      posting buttons are enabled and every entry control disabled, while
//      a row is edited or inserted the reverse.
//   4. OK books a row once: a refused post leaves it in its state with its
//      input, shows no "gebucht" and starts no next posting.
#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/data/books/BooksHooks.h"
#include "platform/db/ChangeStamps.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSource.h"

class QLabel;
class QMenu;
class QAction;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QHBoxLayout;

namespace plat::gui {
class TZButton;
class TZPanel;
class TDBControl;
class TDBEdit;
class TDBComboBox;
class TDBLookupComboBox;
}  // namespace plat::gui

namespace quv {

class IPendingPostings;
class TDBFrame;
class TMainCommands;
class TPageControl;
class TSplitter;

// The journal grid's columns, cost centre included, which are also its
// export columns.
inline constexpr const char* kJournalColumns = "Ref,Datum,Beleg,MwSt,SKto,HKto,Text,Betrag,Kst";

class TKaduMain : public QMainWindow, public IMainWindowHooks, public IBuchControls {
public:
  explicit TKaduMain(QWidget* Parent = nullptr);
  ~TKaduMain() override;

  // ---------------------------------------------------------------- frame
  QLabel* lPgTitel;
  TPageControl* PageControl1;
  QWidget *TabJournal, *TabBuch, *TabKonto, *TabKst, *TabMwSt, *TabMan;
  TDBFrame *fJournal, *fBuch, *fKonto, *fKst, *fMwst;
  plat::gui::TZPanel* ZMainBar;
  QLabel* lTitel;
  QMenu* mnDatei;  // the file commands
  QMenu* mnBearbeiten;
  QAction *mnJournal, *mnEinfach, *mnKontenstamm, *mnKostenstelle, *mnMwstCodes, *mnMandant, *mnBuch;
  QLabel* lBuchCt;  // journal rows, on the client page

  // --------------------------------------------------- posting button bar
  plat::gui::TZPanel* BuchTool;
  plat::gui::TZButton *btNew, *btEdit, *btDupl, *btStorno, *btDel, *btPenCopy, *btPendent, *btVorlage, *btPrBeleg,
      *btQFilterShow, *lEdit, *btCancel, *btBuchOk, *btRef;
  QMenu *mnVorlage, *mnBeleg;

  // ------------------------------------------------------ filter tree
  TSplitter* SplitBuch;
  QWidget* pfJou;
  QLabel *Image1, *Image9;
  QTreeWidget* tJou;

  // ------------------------------------------------------- journal page
  QWidget* pJouEdit;
  plat::gui::TDBEdit *eDatum, *eBeleg, *eBetrag, *eRef;
  plat::gui::TDBComboBox *eSKto, *eHKto, *eText;
  plat::gui::TDBLookupComboBox *eSKonto, *eHKonto, *eMwSt, *eKst;
  QLabel *lSSaldo, *lHSaldo, *lMwst, *lKst, *lBuch, *iDef;
  QWidget* pSammel;
  QLabel *lSammel, *lSammelBetr;

  // ------------------------------------------------ simple-posting page
  QWidget* pKonto;
  QLabel *lBKonto, *lBKtoBez, *lbKtoBetr;
  plat::gui::TZButton* btFinanzkt;
  QWidget* pBuchEdit;
  plat::gui::TDBEdit *ebDatum, *eBBeleg, *eBetrEin, *eBetrAus;
  plat::gui::TDBComboBox *ebText, *eGKto;
  plat::gui::TDBLookupComboBox *eBMwst, *ebKst, *eGKonto;
  QLabel *lGKtoBetr, *lbMwst, *lbKst, *leBuch, *iBDef;
  plat::gui::TZButton* btBuchDisp;
  // The page's scratch row: counter account and income or expense.
  plat::db::TClientDataSet aBuch;
  plat::db::TDataSource dbBuch;

  // Hides "gebucht" again; 3000 ms, shorter in tests.
  QTimer* BuchTimer;
  // The pending-postings window; not owned, none until it is attached.
  IPendingPostings* Pending = nullptr;
  // The file commands, settings and refresh of the window as a whole; a
  // child of the window once the main block attaches it.
  TMainCommands* Commands = nullptr;

  // ------------------------------------------------------------ handlers
  // Binds the lists and registers the window with the data module; runs
  // once, when the window first shows (or earlier when called).
  void FormShow();
  // Stands in for the full refresh while the file commands are missing:
  // the pages show exactly while books are open, on the journal page.
  void ShowActive() override;

  bool PageControl1Changing();
  void PageControl1Change();
  // The same as a click on Page's tab; whether Page is now active.
  bool TabChange(QWidget* Page);
  void TabJournalEnter() override;
  void TabBuchEnter();
  void TabJournalExit();
  void TabBuchExit();

  // The posting buttons, by sender.
  void btClick(QObject* Sender);
  void btBuchOkClick();
  void btBuchDispClick(QObject* Sender);
  void btFinanzktClick();
  void btPendentClick();
  void btPenCopyClick();
  void BuchTimerTimer();
  void chkSammel() override;
  void dJournalStateChange();
  void dJournalDataChange();
  void eRefChange();

  // The filter tree, on the node at Index of the whole tree.
  void tJouClick(int Index);
  void Image9Click();
  void Image1Click();
  // The index of a node in the whole tree, and the node at an index.
  int NodeIndex(const QTreeWidgetItem* Item) const;
  QTreeWidgetItem* NodeAt(int Index) const;

  // ----------------------------------------- what the data module calls
  void ClearTexts() override;
  void SetTexts(const std::vector<std::string>& Items) override;
  void SetSaldo(bool Debit, const std::string& Caption) override;
  void SetEnabled(std::string_view Control, bool Enabled) override;
  void SetEditState(std::string_view Caption, bool AutoSize) override;

  // The active posting page is the simple-posting one.
  bool OnBuchPage() const;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  class TSimplePage;
  void FormCreate();
  void CreateFrame();
  void CreateBuchTool();
  void CreateFilterTree();
  void CreateJournalPage();
  void CreateBuchPage();
  // Puts the button bar, the splitter and the filter tree onto Page.
  void MoveBuchTool(QWidget* Page);
  void ChainJournalButtons();
  // The postable accounts' numbers, then their non-empty synonyms.
  std::vector<std::string> AccountPickList() const;
  void FillPickList(plat::gui::TDBComboBox* Box, const std::vector<std::string>& Items);
  void ReloadTexts(plat::gui::TDBComboBox* Box);
  void ShowGebucht();
  // The journal filter text set, filtering on, and the page's condition
  // added when on the simple-posting page.
  void ApplyJournalFilter(const std::string& Filter);
  void BindDataModule();
  void BindPostingControls();
  void UnbindDataModule();
  void FocusIfEnabled(QWidget* Control);
  // Shows the journal's state, and its record in the entry controls and
  // the lists, when the display was held back.
  void ShowHeldState();
  // The entry controls of the posting page shown (the journal page's on
  // every other page) and the lists show the journal's record if they held
  // it back; the other posting page's controls go on holding it.
  void ShowJournalRecord();
  // Every entry control bound to the journal shows its record if it held
  // it back: a page is entered.
  void ShowPageRecord();
  // The journal's state on the posting buttons and entry controls
  // (ShowBuchState). Unless Always, a state they show already, through no
  // other call since, is left as it stands: showing it again changes
  // nothing.
  void ShowJournalState(plat::db::TDataSet& Jou, bool Always);
  // The final mark of both posting pages, for the journal's record.
  void ShowFinalMark();

  std::unique_ptr<TSimplePage> FSimplePage;
  std::unordered_map<std::string, QWidget*> FControls;
  std::vector<std::string> FTexts;
  QWidget* FToolPage = nullptr;
  bool FShown = false;
  bool FBound = false;
  // While the OK flow runs the state display waits for its end, so the
  // entry controls do not close and open again between the post and the
  // next insert; FStatePending: the state changed meanwhile.
  bool FStateHeld = false;
  bool FStatePending = false;
  // The state the posting buttons and entry controls show, as the last
  // ShowBuchState left them; none once anything else set one of them.
  std::optional<plat::db::TDataSetState> FStateShown;
  bool FShowingState = false;
  int FStateShows = 0;
  // From the post until the journal page's controls show the record again
  // its final mark waits with them; FFinalMarkPending: the record changed
  // meanwhile.
  bool FRecordHeld = false;
  bool FFinalMarkPending = false;
  int FFinalMarkShows = 0;
  // The entry controls bound to the journal. From the post to the next
  // insert they show the journal's record once, where the flow ends, not
  // each field the rules and the new record set on the way.
  std::vector<plat::gui::TDBControl*> FJournalControls;
  // The same by page: the journal page's, then the simple-posting page's.
  std::vector<plat::gui::TDBControl*> FPageControls[2];
  // The OK flow's moment of change stamps (ChangeStamps.h), from the post
  // to the display it ends in; ended before any box or window shows.
  std::optional<plat::db::TStampMoment> FFlowMoment;
  // The collective account's balance as chkSammel last read it. It still
  // holds while everything the account table took since were posts through
  // the balances' own dataset, each counted by the handler put after its
  // AfterPost, none of them on the collective account, none changing
  // which rows it finds (kind, number, key), and the dataset's filter is
  // the same.
  struct TSammelPosts {
    uint64_t Count = 0;
    bool Collective = false;
  };
  struct TSammelKept {
    plat::db::TDataSet* DataSet = nullptr;
    uint64_t Stamp = 0;
    uint64_t Posts = 0;
    std::string Filter;
    bool Filtered = false;
    plat::os::Variant Betre;
  };
  std::shared_ptr<TSammelPosts> FSammelPosts;
  plat::db::TDataSet* FSammelCounted = nullptr;
  std::unique_ptr<TSammelKept> FSammelKept;
  int FSammelReads = 0;
  bool SammelStillHolds(plat::db::TDataSet& Kto);

public:
  // How many times chkSammel read the collective account's balance.
  int SammelReads() const { return FSammelReads; }
  // How many times the journal's state and the final mark were shown.
  int StateShows() const { return FStateShows; }
  int FinalMarkShows() const { return FFinalMarkShows; }
};

}  // namespace quv
