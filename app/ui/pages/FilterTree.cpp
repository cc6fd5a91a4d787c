// The journal filter tree beside the posting grids and the switching
// between the pages of the main window: a page is left only when its table
// posts, and the button bar, the splitter and the tree move to the posting
// page entered.
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "app/data/books/AmountsYears.h"
#include "app/data/books/CommandWords.h"
#include "app/data/books/DataModule.h"
#include "app/data/services/Messages.h"
#include "app/ui/DBFrame.h"
#include "app/ui/DBNavi.h"
#include "app/ui/MainWindow.h"
#include "app/ui/controls/PageControl.h"
#include "app/ui/controls/Splitter.h"
#include "app/ui/pages/JournalFilters.h"
#include "app/ui/pages/SimplePage.h"
#include "app/ui/windows/CalendarDialog.h"
#include "app/ui/windows/DBForm.h"
#include "platform/gui/DBCtrls.h"
#include "platform/gui/ZButton.h"
#include "platform/gui/ZPanel.h"

namespace quv {

namespace {

// A picture label that runs an action when clicked.
class TClickLabel : public QLabel {
public:
  TClickLabel(QWidget* Parent, std::function<void()> Action) : QLabel(Parent), FAction(std::move(Action)) {
    setCursor(Qt::PointingHandCursor);
  }

protected:
  void mouseReleaseEvent(QMouseEvent* Event) override {
    // The release must fall inside the label, so moving off it before letting go cancels the
    // click.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) FAction();
  }

private:
  std::function<void()> FAction;
};

// The text of a page's tab without the accelerator's "&".
QString PlainCaption(const QString& Caption) {
  QString s = Caption;
  return s.remove(QLatin1Char('&'));
}

}  // namespace

// Builds the panel, the tree and the splitter as children of TabJournal but adds neither panel nor
// splitter to a page's layout; MoveBuchTool does that when a posting page is entered.
void TKaduMain::CreateFilterTree() {
  pfJou = new QWidget(TabJournal);
  pfJou->setObjectName(QStringLiteral("pfJou"));
  pfJou->setFixedWidth(150);
  auto* v = new QVBoxLayout(pfJou);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* head = new plat::gui::TZPanel(pfJou);
  head->setObjectName(QStringLiteral("pfJouHead"));
  head->setFixedHeight(22);
  auto* h = new QHBoxLayout(head);
  h->setContentsMargins(3, 2, 3, 2);
  h->setSpacing(4);
  Image1 = new TClickLabel(head, [this] { Image1Click(); });
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(style()->standardIcon(QStyle::SP_ArrowLeft).pixmap(14, 14));
  auto* caption = new QLabel(QStringLiteral("Buchung (Filter)"), head);
  caption->setObjectName(QStringLiteral("lfJou"));
  Image9 = new TClickLabel(head, [this] { Image9Click(); });
  Image9->setObjectName(QStringLiteral("Image9"));
  Image9->setToolTip(QStringLiteral("Filter aufheben"));
  Image9->setPixmap(style()->standardIcon(QStyle::SP_DialogResetButton).pixmap(14, 14));
  h->addWidget(Image1);
  h->addWidget(caption, 1);
  h->addWidget(Image9);
  v->addWidget(head);

  tJou = new QTreeWidget(pfJou);
  tJou->setObjectName(QStringLiteral("tJou"));
  tJou->setHeaderHidden(true);
  tJou->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tJou->setIndentation(12);
  // Holds the latest top-level node, so JouNodes must list a heading before its children. Adding
  // the nodes in list order also makes an item's position in the tree equal to its index in
  // JouNodes, which tJouClick relies on.
  QTreeWidgetItem* group = nullptr;
  for (const TJouNode& n : JouNodes()) {
    const QStringList text{QString::fromUtf8(n.Caption)};
    if (n.Level == 0) {
      group = new QTreeWidgetItem(tJou, text);
    } else {
      new QTreeWidgetItem(group, text);
    }
  }
  // A click on a node applies it; expanding or collapsing one selects it.
  connect(tJou, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item, int) { tJouClick(NodeIndex(Item)); });
  // This only moves the current item. The filter hangs on itemClicked, so a change of selection
  // alone does not apply one.
  auto select = [this](QTreeWidgetItem* Item) { tJou->setCurrentItem(Item); };
  connect(tJou, &QTreeWidget::itemExpanded, this, select);
  connect(tJou, &QTreeWidget::itemCollapsed, this, select);
  v->addWidget(tJou, 1);

  SplitBuch = new TSplitter(TabJournal);
  SplitBuch->setObjectName(QStringLiteral("SplitBuch"));
  SplitBuch->Panel = pfJou;
}

// The iterator visits a parent before its children and includes collapsed ones, so an index does
// not depend on what is expanded: "Erfasst" is 6 either way. An item not in the tree gives -1.
int TKaduMain::NodeIndex(const QTreeWidgetItem* Item) const {
  int i = 0;
  for (QTreeWidgetItemIterator it(tJou); *it; ++it, ++i)
    if (*it == Item) return i;
  return -1;
}

// The inverse of NodeIndex, with the same walk and count; an index outside the tree gives nullptr.
QTreeWidgetItem* TKaduMain::NodeAt(int Index) const {
  int i = 0;
  for (QTreeWidgetItemIterator it(tJou); *it; ++it, ++i)
    if (i == Index) return *it;
  return nullptr;
}

// Page must have a vertical layout whose last item is a horizontal layout, since the static casts
// check neither. The button bar goes on top of the page, and the panel and the splitter go to the
// left end of that last row, in this order because the splitter resizes what is on its left.
void TKaduMain::MoveBuchTool(QWidget* Page) {
  auto* page = static_cast<QVBoxLayout*>(Page->layout());
  auto* row = static_cast<QHBoxLayout*>(page->itemAt(page->count() - 1)->layout());
  for (QWidget* w : {static_cast<QWidget*>(BuchTool), pfJou, static_cast<QWidget*>(SplitBuch)}) {
    // Changing the parent hides a widget, which is why all three are shown again further down.
    if (w->parentWidget() != Page) w->setParent(Page);
  }
  page->insertWidget(0, BuchTool);
  row->insertWidget(0, pfJou);
  row->insertWidget(1, SplitBuch);
  for (QWidget* w : {static_cast<QWidget*>(BuchTool), pfJou, static_cast<QWidget*>(SplitBuch)}) w->show();
  // Remembers where the tools are, so that a detour from TabJournal over TabMan and back moves
  // nothing.
  FToolPage = Page;
}

// Replaces the journal's whole filter text instead of adding to it, so a condition set earlier is
// gone before SetBuchFilter is given the journal and the simple page.
void TKaduMain::ApplyJournalFilter(const std::string& Filter) {
  Tdbm& d = *dbm();
  d.aJournal->SetFilterText(Filter);
  d.aJournal->SetFiltered(true);
  SetBuchFilter(*d.aJournal, *FSimplePage);
}

void TKaduMain::tJouClick(int Index) {
  Tdbm* d = dbm();
  // The lower bound catches the -1 of NodeIndex, the upper one protects the array access below.
  if (!d || Index < 0 || Index >= kJouNodeCount) return;
  const TJouNode& node = JouNodes()[static_cast<size_t>(Index)];
  const double today = d->Hooks().TheClock().Today();
  std::string filter;
  switch (node.Kind) {
    // Switching off has no filter text, so this case does its work and returns; the common test at
    // the end would take an empty string for "no change".
    case TJouNodeKind::All:
      d->aJournal->SetFiltered(false);
      SetBuchFilter(*d->aJournal, *FSimplePage);
      return;
    case TJouNodeKind::Group:
      return;
    case TJouNodeKind::FromDate: {
      TdbKalForm kal(this);
      // A calendar result of 0 makes JouDateFilter return an empty text, and the journal is then
      // left alone.
      filter = JouDateFilter(JouDateField(Index), kal.exec(plat::os::TDateTime(0)));
      break;
    }
    case TJouNodeKind::DaysBack: {
      const std::string answer = ShowDlgBox("Anzahl Tage?", "t:Tage zurück;ed:;bt:ok,can");
      // Cancelling must be caught before the conversion, because an answer without leading digits
      // counts as 0 days and would filter from today on.
      if (answer == DlgCancelled) return;
      filter = JouDateFilter(JouDateField(Index), JouDaysBack(today, answer));
      break;
    }
    case TJouNodeKind::ThisMonth:
    case TJouNodeKind::LastMonth:
      filter = JouDateFilter(JouDateField(Index), JouNodeDate(Index, today));
      break;
    case TJouNodeKind::Fixed:
      filter = JouFixedFilter(Index, today);
      break;
    case TJouNodeKind::Account: {
      TDBForm pick(this);
      pick.Filter = "Art='1'";
      // The account number is taken from the current row of aKonto after the pick, not from the
      // dialog, so both must work on the same table. When wahl answers false the filter stays
      // empty.
      if (pick.wahl("Konto wählen", d->aKonto.get(), "", true, "KtoNr,Synonym,Kat,Art,Bezeichnung,Betre"))
        filter = JouAccountFilter(DBGetStr(d->aKonto.get(), "KtoNr"));
      break;
    }
  }
  if (!filter.empty()) ApplyJournalFilter(filter);
}

// Does what the "alle Buchungen" node does, without touching the selection in the tree.
void TKaduMain::Image9Click() {
  Tdbm* d = dbm();
  if (!d) return;
  d->aJournal->SetFiltered(false);
  SetBuchFilter(*d->aJournal, *FSimplePage);
}

// Shrinks the panel to 1 pixel, or to MinSize if that is larger. It is not hidden, and the
// splitter stays beside it, so it can be dragged open again.
void TKaduMain::Image1Click() { SplitBuch->SetPanelWidth(1); }

// ------------------------------------------------------------ page switching

bool TKaduMain::PageControl1Changing() {
  Tdbm* d = dbm();
  if (!d) return true;
  QWidget* page = PageControl1->currentWidget();
  // A page other than the four named ones falls through to the journal, so leaving it posts the
  // journal. The cast gives the branches, which hold different table classes, one common pointer
  // type.
  plat::db::TDataSet* table = page == TabMan     ? static_cast<plat::db::TDataSet*>(d->aMan.get())
                              : page == TabMwSt  ? d->aMwst.get()
                              : page == TabKst   ? d->aKst.get()
                              : page == TabKonto ? d->aKonto.get()
                                                 : d->aJournal.get();
  if (!DBAct(table, "post", dbErrorBox)) {
    // A failed post keeps the page only while the record is still being edited or inserted. In
    // another state no entry is pending, so the change may go on.
    const auto s = table->State();
    if (s == plat::db::dsEdit || s == plat::db::dsInsert) return false;
  }
  // The two posting pages post the journal through DBPost as well. An exception there becomes a
  // message and a refusal, and so does not travel on into the tab control that asked.
  try {
    if (page == TabJournal) TabJournalExit();
    else if (page == TabBuch) TabBuchExit();
  } catch (const std::exception& e) {
    MsgError(std::string(e.what()));
    return false;
  }
  return true;
}

bool TKaduMain::TabChange(QWidget* Page) { return PageControl1->SetActivePage(Page); }

void TKaduMain::TabJournalExit() { DBPost(dbm()->aJournal.get(), false, true); }

void TKaduMain::TabBuchExit() { DBPost(dbm()->aJournal.get(), false, true); }

void TKaduMain::PageControl1Change() {
  // The entry controls of the page now shown show the record before its
  // handlers run, as they would had they never been held.
  ShowPageRecord();
  Tdbm* d = dbm();
  QWidget* page = PageControl1->currentWidget();
  if (d && d->aJournal->Active() && (page == TabJournal || page == TabBuch)) {
    plat::db::TDataSet& jou = *d->aJournal;
    // The filter changes below can move the journal off its row, so the place is taken first and
    // back() is called after them. An empty journal gives an empty bookmark, with which back()
    // does nothing.
    const plat::db::TBookmark place = jou.IsEmpty() ? plat::db::TBookmark() : jou.GetBookmark();
    auto back = [&] {
      if (place.empty()) return;
      try {
        if (jou.BookmarkValid(place)) jou.GotoBookmark(place);
      } catch (const plat::os::Exception&) {
        // The row is gone: the journal stays where it is.
      }
    };
    TDBNavi& navi = fBuch->Navi();
    if (page == TabJournal) {
      TabJournalEnter();
      // The tools are moved, shown and chained only when they come from the other posting page;
      // pick lists and row are handled on every entry.
      if (FToolPage != TabJournal) {
        MoveBuchTool(TabJournal);
        for (plat::gui::TZButton* b : {btVorlage, btPenCopy, btPendent, btQFilterShow}) b->show();
        ChainJournalButtons();
        ReloadTexts(eText);
        // The simple page's condition stands at the front of the filter and has no place on the
        // journal page, so it is cut off and the rest kept: "(Ref=0) and Status = '1'" becomes
        // "Status = '1'". If nothing is left, filtering goes off, since an empty text selects
        // nothing in particular.
        if (jou.Filtered() && !navi.Filter.empty() && jou.Filter().rfind(navi.Filter, 0) == 0) {
          const std::string rest = StripAccountCondition(jou.Filter(), navi.Filter);
          jou.SetFilterText(rest);
          jou.SetFiltered(!rest.empty());
        }
      }
      back();
    } else {
      TabBuchEnter();
      if (FToolPage != TabBuch) {
        MoveBuchTool(TabBuch);
        for (plat::gui::TZButton* b : {btPenCopy, btPendent, btVorlage, btQFilterShow}) b->hide();
        // Each control is clipped to the one handled just before it, so these calls must keep
        // their order.
        btPrBeleg->Clip(*btDel, "r", 2);
        lEdit->Clip(*btPrBeleg, "r", 8);
        btCancel->Clip(*lEdit, "r", 8);
        btBuchOk->Clip(*btCancel, "r", 2);
      }
      // Gives the page a condition even before one has been set. Storing it in navi.Filter
      // matters, because the journal page later looks for exactly this text at the front of the
      // filter to remove it.
      if (navi.Filter.empty()) navi.Filter = "(Ref=0)";
      DBAddFilter(&jou, navi.Filter);
      ReloadTexts(ebText);
      back();
      btBuchDispClick(btBuchDisp);
    }
  } else if (d && page == TabMan) {
    lBuchCt->setText(QString::number(d->getCount("Journal", "")));
  }
  lTitel->setText(PlainCaption(PageControl1->tabText(PageControl1->currentIndex())));
}

namespace {

// The cost-centre and VAT label and box of a posting page, shown only when
// their table has rows.
void ShowByRows(Tdbm& D, QWidget* lKst, QWidget* eKst, QWidget* lMwst, QWidget* eMwst) {
  // Active comes first so that a closed table counts as having no rows without IsEmpty being
  // asked.
  const bool kst = D.aKst->Active() && !D.aKst->IsEmpty();
  const bool mwst = D.aMwst->Active() && !D.aMwst->IsEmpty();
  lKst->setVisible(kst);
  eKst->setVisible(kst);
  lMwst->setVisible(mwst);
  eMwst->setVisible(mwst);
}

}  // namespace

void TKaduMain::TabJournalEnter() {
  Tdbm* d = dbm();
  if (!d) return;
  ShowByRows(*d, lKst, eKst, lMwst, eMwSt);
  // Built once for both boxes, as each call walks the whole account table.
  const std::vector<std::string> accounts = AccountPickList();
  FillPickList(eSKto, accounts);
  FillPickList(eHKto, accounts);
}

void TKaduMain::TabBuchEnter() {
  Tdbm* d = dbm();
  if (!d) return;
  ShowByRows(*d, lbKst, ebKst, lbMwst, eBMwst);
  FillPickList(eGKto, AccountPickList());
}

// Gives the account numbers first and the synonyms after them, each in table order: 1000 with
// "Kasse" and 1010 without a synonym give 1000, 1010, Kasse. A closed table gives an empty list.
// dbm() is dereferenced unchecked, so callers test it beforehand.
std::vector<std::string> TKaduMain::AccountPickList() const {
  Tdbm& d = *dbm();
  std::vector<std::string> numbers, synonyms;
  plat::db::TDataSet& k = *d.aKto1;
  if (!k.Active()) return numbers;
  const plat::db::TBookmark place = k.IsEmpty() ? plat::db::TBookmark() : k.GetBookmark();
  // The loop moves the table's own cursor. Controls bound to it are held meanwhile, and are
  // released only after the old row is back, so they do not follow the walk.
  k.DisableControls();
  // The fields are looked up once; each then reads whichever record the cursor is on.
  plat::db::TField& nr = k.FieldByName("KtoNr");
  plat::db::TField& syn = k.FieldByName("Synonym");
  for (k.First(); !k.Eof(); k.Next()) {
    numbers.push_back(nr.AsString());
    if (std::string s = syn.AsString(); !s.empty()) synonyms.push_back(std::move(s));
  }
  if (!place.empty()) k.GotoBookmark(place);
  k.EnableControls();
  numbers.insert(numbers.end(), synonyms.begin(), synonyms.end());
  return numbers;
}

}  // namespace quv
