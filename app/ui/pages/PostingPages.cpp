// The two posting pages of the main window: the journal page (debit and
// credit account) and the simple-posting page (one finance account, a
// counter account and income or expense), their shared posting buttons,
// the OK flow, and the handlers that follow the journal's state.
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "app/data/books/AmountsYears.h"
#include "app/data/books/CommandWords.h"
#include "app/data/books/DataModule.h"
#include "app/data/books/RecordHelpers.h"
#include "app/data/services/Messages.h"
#include "app/ui/DBFrame.h"
#include "app/ui/DBNavi.h"
#include "app/ui/MainWindow.h"
#include "app/ui/controls/PageControl.h"
#include "app/ui/pages/JournalFilters.h"
#include "app/ui/pages/PendingLink.h"
#include "app/ui/pages/SimplePage.h"
#include "app/ui/windows/DBForm.h"
#include "app/ui/windows/KaduBuch.h"
#include "platform/db/ChangeStamps.h"
#include "platform/db/DatabaseError.h"
#include "platform/gui/DBCtrls.h"
#include "platform/gui/DBGrid.h"
#include "platform/gui/ZButton.h"
#include "platform/gui/ZPanel.h"

namespace quv {

namespace {

using plat::gui::TDBComboBox;
using plat::gui::TDBEdit;
using plat::gui::TDBLookupComboBox;

bool Editing(const plat::db::TDataSet& Ds) {
  return Ds.State() == plat::db::dsEdit || Ds.State() == plat::db::dsInsert;
}

std::string Text(const QLabel* Label) { return Label->text().toStdString(); }

// Enter in the last edit of a page presses OK.
class TEnterPressesOk : public QObject {
public:
  TEnterPressesOk(QObject* Parent, std::function<void()> Ok) : QObject(Parent), FOk(std::move(Ok)) {}

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(Event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        FOk();
        return true;
      }
    }
    return QObject::eventFilter(Watched, Event);
  }

private:
  std::function<void()> FOk;
};

// Runs an action when the watched control loses the focus.
class TOnFocusOut : public QObject {
public:
  TOnFocusOut(QObject* Parent, std::function<void()> Action) : QObject(Parent), FAction(std::move(Action)) {}

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::FocusOut) FAction();
    return QObject::eventFilter(Watched, Event);
  }

private:
  std::function<void()> FAction;
};

// A "gebucht" label across the top of an entry panel.
QLabel* BookedLabel(QWidget* Parent, const char* Name) {
  auto* l = new QLabel(QStringLiteral("gebucht"), Parent);
  l->setObjectName(QString::fromLatin1(Name));
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: green"));
  l->hide();
  return l;
}

// The picture shown on final postings.
QLabel* FinalMark(QWidget* Parent, const char* Name) {
  auto* l = new QLabel(Parent);
  l->setObjectName(QString::fromLatin1(Name));
  l->setToolTip(QStringLiteral("Definitiv verbucht"));
  l->setPixmap(Parent->style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(16, 16));
  l->hide();
  return l;
}

// The layout of a posting page: the bar on top (inserted when it moves
// here), the panels, and a row with the filter tree, its splitter and the
// page's list.
QHBoxLayout* PageLayout(QWidget* Page, std::initializer_list<QWidget*> Panels, QWidget* List) {
  auto* v = new QVBoxLayout(Page);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  for (QWidget* p : Panels) v->addWidget(p);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  row->addWidget(List, 1);
  v->addLayout(row, 1);
  return row;
}

}  // namespace

// ------------------------------------------------------------ the controls

// A control of the posting pages, found by its name for the state display.
template <class T, class... TArgs>
static T* MakeControl(QWidget* Parent, const char* Name, std::unordered_map<std::string, QWidget*>& Controls,
                      TArgs... Args) {
  auto* c = new T(Parent, Args...);
  c->setObjectName(QString::fromLatin1(Name));
  Controls[Name] = c;
  return c;
}

// A label of an entry panel.
static QLabel* PanelLabel(QWidget* Panel, const char* Name, const char* Caption) {
  auto* l = new QLabel(QString::fromUtf8(Caption), Panel);
  l->setObjectName(QString::fromLatin1(Name));
  return l;
}

// The controls both posting pages have: the entry panel, "gebucht", the
// final mark, date (10 characters), voucher (8), VAT code and cost centre.
struct TEntryControls {
  QWidget*& Panel;
  QLabel*& Booked;
  QLabel*& Final;
  TDBEdit*& Datum;
  TDBEdit*& Beleg;
  TDBLookupComboBox*& MwSt;
  TDBLookupComboBox*& Kst;
};

// Names: panel, "gebucht", final mark, date label and edit, voucher label
// and edit, VAT code, cost centre. The panel's grid.
static QGridLayout* MakeEntryPanel(QWidget* Page, const std::array<const char*, 9>& Names, TEntryControls C,
                                   std::unordered_map<std::string, QWidget*>& Controls) {
  C.Panel = new QWidget(Page);
  C.Panel->setObjectName(QString::fromLatin1(Names[0]));
  auto* g = new QGridLayout(C.Panel);
  g->setContentsMargins(6, 2, 6, 4);
  g->setHorizontalSpacing(6);
  g->setVerticalSpacing(3);
  C.Booked = BookedLabel(C.Panel, Names[1]);
  C.Final = FinalMark(C.Panel, Names[2]);
  C.Datum = MakeControl<TDBEdit>(C.Panel, Names[4], Controls);
  C.Datum->setMaxLength(10);
  C.Beleg = MakeControl<TDBEdit>(C.Panel, Names[6], Controls);
  C.Beleg->setMaxLength(8);
  C.MwSt = MakeControl<TDBLookupComboBox>(C.Panel, Names[7], Controls);
  C.Kst = MakeControl<TDBLookupComboBox>(C.Panel, Names[8], Controls);
  g->addWidget(C.Booked, 0, 0, 1, 3);
  g->addWidget(C.Final, 0, 3);
  g->addWidget(PanelLabel(C.Panel, Names[3], "Datum"), 1, 0);
  g->addWidget(C.Datum, 1, 1);
  g->addWidget(PanelLabel(C.Panel, Names[5], "Beleg"), 1, 2);
  g->addWidget(C.Beleg, 1, 3);
  g->setColumnStretch(3, 1);
  return g;
}

void TKaduMain::CreateJournalPage() {
  QGridLayout* g =
      MakeEntryPanel(TabJournal, {"pJouEdit", "lBuch", "iDef", "lDatum", "eDatum", "lBeleg", "eBeleg", "eMwSt", "eKst"},
                     {pJouEdit, lBuch, iDef, eDatum, eBeleg, eMwSt, eKst}, FControls);
  auto label = [this](const char* Name, const char* Caption) { return PanelLabel(pJouEdit, Name, Caption); };
  eSKto = MakeControl<TDBComboBox>(pJouEdit, "eSKto", FControls);
  eSKonto = MakeControl<TDBLookupComboBox>(pJouEdit, "eSKonto", FControls);
  eHKto = MakeControl<TDBComboBox>(pJouEdit, "eHKto", FControls);
  eHKonto = MakeControl<TDBLookupComboBox>(pJouEdit, "eHKonto", FControls);
  eText = MakeControl<TDBComboBox>(pJouEdit, "eText", FControls);
  eBetrag = MakeControl<TDBEdit>(pJouEdit, "eBetrag", FControls);
  eRef = MakeControl<TDBEdit>(pJouEdit, "eRef", FControls);
  eRef->hide();
  for (TDBComboBox* b : {eSKto, eHKto, eText}) b->setEditable(true);
  for (TDBLookupComboBox* b : {eSKonto, eHKonto}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("color: grey"));
  }
  lSSaldo = label("lSSaldo", "0.00");
  lHSaldo = label("lHSaldo", "0.00");
  for (QLabel* l : {lSSaldo, lHSaldo}) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lMwst = label("lMwst", "MwSt");
  lKst = label("lKst", "Kst");
  pSammel = new QWidget(pJouEdit);
  pSammel->setObjectName(QStringLiteral("pSammel"));
  pSammel->setAutoFillBackground(true);
  pSammel->setStyleSheet(QStringLiteral("#pSammel { background: yellow; }"));
  auto* s = new QHBoxLayout(pSammel);
  s->setContentsMargins(4, 1, 4, 1);
  lSammel = new QLabel(QStringLiteral("Sammelkonto"), pSammel);
  lSammel->setObjectName(QStringLiteral("lSammel"));
  lSammelBetr = new QLabel(pSammel);
  lSammelBetr->setObjectName(QStringLiteral("lSammelBetr"));
  s->addWidget(lSammel);
  s->addWidget(lSammelBetr);
  pSammel->hide();

  g->addWidget(pSammel, 0, 4, 1, 3, Qt::AlignRight);
  g->addWidget(lMwst, 1, 4);
  g->addWidget(eMwSt, 1, 5);
  g->addWidget(lKst, 2, 4);
  g->addWidget(eKst, 2, 5);
  g->addWidget(label("lSKto", "Soll"), 2, 0);
  g->addWidget(eSKto, 2, 1);
  g->addWidget(eSKonto, 2, 2, 1, 2);
  g->addWidget(lSSaldo, 2, 6);
  g->addWidget(label("lHKto", "Haben"), 3, 0);
  g->addWidget(eHKto, 3, 1);
  g->addWidget(eHKonto, 3, 2, 1, 2);
  g->addWidget(lHSaldo, 3, 6);
  auto* lText = label("lText", "Text");
  QFont uf = lText->font();
  uf.setUnderline(true);
  lText->setFont(uf);
  g->addWidget(lText, 4, 0);
  g->addWidget(eText, 4, 1, 1, 3);
  g->addWidget(label("lBetrag", "Betrag"), 4, 4);
  g->addWidget(eBetrag, 4, 5);
  eBetrag->installEventFilter(new TEnterPressesOk(eBetrag, [this] { btBuchOk->Click(); }));

  PageLayout(TabJournal, {pJouEdit}, fJournal);
}

void TKaduMain::CreateBuchPage() {
  pKonto = new QWidget(TabBuch);
  pKonto->setObjectName(QStringLiteral("pKonto"));
  auto* k = new QHBoxLayout(pKonto);
  k->setContentsMargins(6, 2, 6, 2);
  btFinanzkt = new plat::gui::TZButton(pKonto);
  btFinanzkt->setObjectName(QStringLiteral("btFinanzkt"));
  btFinanzkt->resize(24, 24);
  btFinanzkt->SetCaption("&Finanz-Konto");
  btFinanzkt->SetAutoWidth(true);
  // The layout keeps the width the caption needs.
  btFinanzkt->setFixedSize(btFinanzkt->size());
  btFinanzkt->OnClick = [this] {
    try {
      btFinanzktClick();
    } catch (const std::exception& e) {
      MsgError(std::string(e.what()));
    }
  };
  lBKonto = new QLabel(pKonto);
  lBKonto->setObjectName(QStringLiteral("lBKonto"));
  lBKtoBez = new QLabel(pKonto);
  lBKtoBez->setObjectName(QStringLiteral("lBKtoBez"));
  lbKtoBetr = new QLabel(pKonto);
  lbKtoBetr->setObjectName(QStringLiteral("lbKtoBetr"));
  QFont bf = lBKonto->font();
  bf.setBold(true);
  lBKonto->setFont(bf);
  k->addWidget(btFinanzkt);
  k->addWidget(lBKonto);
  k->addWidget(lBKtoBez, 1);
  k->addWidget(lbKtoBetr);

  QGridLayout* g = MakeEntryPanel(
      TabBuch, {"pBuchEdit", "leBuch", "iBDef", "lbDatum", "ebDatum", "lbBeleg", "eBBeleg", "eBMwst", "ebKst"},
      {pBuchEdit, leBuch, iBDef, ebDatum, eBBeleg, eBMwst, ebKst}, FControls);
  auto label = [this](const char* Name, const char* Caption) { return PanelLabel(pBuchEdit, Name, Caption); };
  eGKto = MakeControl<TDBComboBox>(pBuchEdit, "eGKto", FControls);
  eGKto->setEditable(true);
  eGKonto = MakeControl<TDBLookupComboBox>(pBuchEdit, "eGKonto", FControls);
  eBetrEin = MakeControl<TDBEdit>(pBuchEdit, "eBetrEin", FControls);
  eBetrAus = MakeControl<TDBEdit>(pBuchEdit, "eBetrAus", FControls);
  ebText = MakeControl<TDBComboBox>(pBuchEdit, "ebText", FControls);
  ebText->setEditable(true);
  lGKtoBetr = label("lGKtoBetr", "");
  lbMwst = label("lbMwst", "MwSt");
  lbKst = label("lbKst", "Kst");
  btBuchDisp = new plat::gui::TZButton(pBuchEdit);
  btBuchDisp->setObjectName(QStringLiteral("btBuchDisp"));
  btBuchDisp->SetCaption("#");
  btBuchDisp->hide();
  btBuchDisp->OnClick = [this] { btBuchDispClick(btBuchDisp); };

  g->addWidget(lbMwst, 1, 4);
  g->addWidget(eBMwst, 1, 5);
  g->addWidget(label("lGKto", "Gegenkonto"), 2, 0);
  g->addWidget(eGKto, 2, 1);
  g->addWidget(eGKonto, 2, 2, 1, 2);
  g->addWidget(lGKtoBetr, 2, 6);
  g->addWidget(lbKst, 2, 4);
  g->addWidget(ebKst, 2, 5);
  g->addWidget(label("lBetrEin", "Einnahmen"), 3, 0);
  g->addWidget(eBetrEin, 3, 1);
  g->addWidget(label("lBetrAus", "Ausgaben"), 3, 2);
  g->addWidget(eBetrAus, 3, 3);
  g->addWidget(label("lbText", "Text"), 4, 0);
  g->addWidget(ebText, 4, 1, 1, 3);
  eBetrAus->installEventFilter(new TEnterPressesOk(eBetrAus, [this] { btBuchOk->Click(); }));
  // Leaving the counter account shows the number of a synonym typed.
  eGKto->installEventFilter(new TOnFocusOut(eGKto, [this] { btBuchDispClick(btBuchDisp); }));

  PageLayout(TabBuch, {pKonto, pBuchEdit}, fBuch);

  // The scratch row of the page.
  aBuch.FieldDefs().Add("GKto", plat::db::ftString, 12);
  aBuch.FieldDefs().Add("BetrEin", plat::db::ftCurrency);
  aBuch.FieldDefs().Add("BetrAus", plat::db::ftCurrency);
  aBuch.CreateDataSet();
  dbBuch.SetDataSet(&aBuch);
}

void TKaduMain::BindPostingControls() {
  Tdbm& d = *dbm();
  plat::db::TDataSource* jou = d.dJournal.get();
  struct TBind {
    plat::gui::TDBControl* Control;
    plat::db::TDataSource* Source;
    const char* Name;
  };
  const TBind fields[] = {
      {eDatum, jou, "Datum"},   {eBeleg, jou, "Beleg"},     {eMwSt, jou, "MwSt"},     {eKst, jou, "Kst"},
      {eSKto, jou, "SKto"},     {eSKonto, jou, "SKto"},     {eHKto, jou, "HKto"},     {eHKonto, jou, "HKto"},
      {eText, jou, "Text"},     {eBetrag, jou, "Betrag"},   {eRef, jou, "Ref"},       {ebDatum, jou, "Datum"},
      {eBBeleg, jou, "Beleg"},  {eBMwst, jou, "MwSt"},      {ebKst, jou, "Kst"},      {ebText, jou, "Text"},
      {eGKto, &dbBuch, "GKto"}, {eGKonto, &dbBuch, "GKto"}, {eBetrEin, &dbBuch, "BetrEin"},
      {eBetrAus, &dbBuch, "BetrAus"},
  };
  FJournalControls.clear();
  for (auto& page : FPageControls) page.clear();
  for (const TBind& f : fields) {
    f.Control->SetDataSource(f.Source);
    f.Control->SetDataField(f.Name);
    if (f.Source != jou) continue;
    FJournalControls.push_back(f.Control);
    FPageControls[TabBuch->isAncestorOf(dynamic_cast<QWidget*>(f.Control)) ? 1 : 0].push_back(f.Control);
  }
  struct TLookup {
    TDBLookupComboBox* Box;
    plat::db::TDataSource* List;
    const char* Key;
    const char* Fields;
  };
  const TLookup lookups[] = {
      {eSKonto, d.dKonto1.get(), "KtoNr", "KtoNr;Bezeichnung"}, {eHKonto, d.dKonto1.get(), "KtoNr", "KtoNr;Bezeichnung"},
      {eGKonto, d.dKonto1.get(), "KtoNr", "KtoNr;Bezeichnung"}, {eMwSt, d.dbMwst.get(), "Code", "Code;Text"},
      {eBMwst, d.dbMwst.get(), "Code", "Code;Text"},            {eKst, d.dbKst.get(), "Nr", "Nr;Bezeichnung"},
      {ebKst, d.dbKst.get(), "Nr", "Nr;Bezeichnung"},
  };
  for (const TLookup& l : lookups) {
    l.Box->SetListSource(l.List);
    l.Box->SetKeyField(l.Key);
    l.Box->SetListField(l.Fields);
    l.Box->SetListFieldIndex(1);
  }
  connect(eRef, &QLineEdit::textChanged, this, [this] { eRefChange(); });
  ShowJournalState(*d.aJournal, true);
}

// ------------------------------------------------- the simple-posting page

bool TKaduMain::TSimplePage::Showing() { return FOwner.OnBuchPage(); }
std::string TKaduMain::TSimplePage::GKto() { return FOwner.eGKto->currentText().toStdString(); }
std::string TKaduMain::TSimplePage::BetrEin() { return FOwner.eBetrEin->text().toStdString(); }
std::string TKaduMain::TSimplePage::BetrAus() { return FOwner.eBetrAus->text().toStdString(); }
std::string TKaduMain::TSimplePage::BKonto() { return Text(FOwner.lBKonto); }
std::string TKaduMain::TSimplePage::NaviFilter() { return FOwner.fBuch->Navi().Filter; }

bool TKaduMain::OnBuchPage() const { return PageControl1->currentWidget() == TabBuch; }

// -------------------------------------------------------- posting buttons

void TKaduMain::btClick(QObject* Sender) {
  Tdbm* d = dbm();
  if (!d) return;
  plat::db::TDataSet* jou = d->aJournal.get();
  const bool buch = OnBuchPage();
  try {
    if (Sender == btNew) {
      if (buch && !d->getKto(Text(lBKonto), false)) btFinanzktClick();
      TDBEdit* first = buch ? ebDatum : eDatum;
      QWidget* panel = buch ? pBuchEdit : pJouEdit;
      // The control with the focus writes its input before the new row
      // starts. The first entry control, with nothing typed or selected in
      // it, would only get the focus back at once: it keeps it.
      const bool keep = first->hasFocus() && first->isEnabled() && !first->Modified() && !first->hasSelectedText();
      if (!keep) panel->setFocus();
      try {
        DBInsert(jou);
      } catch (...) {
        if (keep) panel->setFocus();
        throw;
      }
      FocusIfEnabled(first);
    } else if (Sender == btEdit) {
      if (buch && !d->getKto(Text(lBKonto), false)) throw plat::db::EDatabaseError("Kein gültiges Konto gewählt!");
      jou->Edit();
      FocusIfEnabled(buch ? ebDatum : eDatum);
    } else if (Sender == btDupl) {
      DBDuplicate(jou);
      btBuchDispClick(btDupl);
      d->jouAct = "dup";
    } else if (Sender == btStorno) {
      DBDuplicate(jou);
      DBSetField(jou, "Betrag", plat::os::Variant(DBGetFloat(jou, "Betrag") * -1));
      DBSetField(jou, "Text", plat::os::Variant("Storno: " + DBGetStr(jou, "Text")));
      d->jouAct = "sto";
      btBuchDispClick(btStorno);
    } else if (Sender == btDel) {
      DBAct(jou, "del", dbErrorBox);
    } else if (Sender == btCancel) {
      DBAct(jou, "cancel", dbSilent);
    } else if (Sender == btVorlage || Sender == btPrBeleg) {
      static_cast<plat::gui::TZButton*>(Sender)->Popup();
    } else if (Sender == btQFilterShow) {
      QWidget* bar = fJournal->QuickEdit().parentWidget();
      bar->setVisible(!bar->isVisible());
    } else if (Sender == btPenCopy) {
      btPenCopyClick();
    } else if (Sender == btPendent) {
      btPendentClick();
    }
  } catch (const std::exception& e) {
    ShowJournalRecord();
    FFlowMoment.reset();
    MsgError(std::string(e.what()));
  }
}

void TKaduMain::FocusIfEnabled(QWidget* Control) {
  ShowHeldState();
  if (Control->isEnabled()) Control->setFocus();
}

void TKaduMain::ShowJournalRecord() {
  // The boxes of one record read the stamps of their lists once.
  const plat::db::TStampMoment moment;
  // The other posting page's controls keep their display held until that
  // page is entered (ShowPageRecord): nobody sees them meanwhile.
  const bool buch = OnBuchPage();
  FRecordHeld = false;
  if (std::exchange(FFinalMarkPending, false)) ShowFinalMark();
  for (plat::gui::TDBControl* c : FPageControls[buch ? 1 : 0]) c->ReleaseDisplay();
  for (TDBFrame* f : {fJournal, fBuch}) f->Grid().Model().ReleaseEdits();
}

void TKaduMain::ShowPageRecord() {
  const plat::db::TStampMoment moment;
  for (plat::gui::TDBControl* c : FJournalControls) c->ReleaseDisplay();
}

void TKaduMain::ShowHeldState() {
  ShowJournalRecord();
  // The counters too, held again while the flow goes on.
  for (TDBFrame* f : {fJournal, fBuch}) {
    f->Navi().ReleaseRecNo();
    if (FStateHeld) f->Navi().HoldRecNo();
  }
  if (!FStatePending) return;
  FStatePending = false;
  // The flow mostly ends in the state it started from (one insert to the
  // next), which the controls still show.
  if (Tdbm* d = dbm()) ShowJournalState(*d->aJournal, false);
}

void TKaduMain::ShowJournalState(plat::db::TDataSet& Jou, bool Always) {
  if (!Always && FStateShown == Jou.State()) return;
  ++FStateShows;
  FStateShown.reset();
  FShowingState = true;
  try {
    ShowBuchState(Jou, *this);
  } catch (...) {
    FShowingState = false;
    throw;
  }
  FShowingState = false;
  FStateShown = Jou.State();
}

void TKaduMain::btBuchOkClick() {
  Tdbm* d = dbm();
  if (!d) return;
  plat::db::TDataSet* jou = d->aJournal.get();
  // From the post to the display the flow ends in, the stamps of the
  // account lists are read once (the collective account's and the name
  // boxes'); a box shown on the way ends that first.
  struct TEndMoment {
    TKaduMain& W;
    ~TEndMoment() { W.FFlowMoment.reset(); }
  } endMoment{*this};
  // The controls and the lists' counters show the state the flow ends in,
  // once.
  struct THold {
    TKaduMain& W;
    explicit THold(TKaduMain& Window) : W(Window) {
      W.FStateHeld = true;
      for (TDBFrame* f : {W.fJournal, W.fBuch}) f->Navi().HoldRecNo();
    }
    ~THold() {
      W.FStateHeld = false;
      W.ShowHeldState();
    }
  } hold(*this);
  // 1.
  const bool plain = jou->State() == plat::db::dsInsert && d->jouAct == "ins";
  // 2. The input of the control with the focus, and text typed into the
  // text box but not yet in the field.
  const bool buch = OnBuchPage();
  FocusIfEnabled(buch ? ebDatum : eDatum);
  if (buch)
    for (TDBEdit* e : {eBetrEin, eBetrAus})
      if (e->Modified()) e->DataLink().UpdateRecord();
  if (buch && eGKto->Modified()) eGKto->DataLink().UpdateRecord();
  if (Editing(*jou)) {
    const QString text = (buch ? ebText : eText)->currentText();
    if (DBGetStr(jou, "Text") != text.toStdString()) DBSetField(jou, "Text", plat::os::Variant(text.toStdString()));
  }
  // 3. The controls and the lists show the record again at the end
  // (ShowHeldState), and before any box: the focus moving on, an error,
  // the pick window.
  for (plat::gui::TDBControl* c : FJournalControls) c->HoldDisplay();
  FRecordHeld = true;
  for (TDBFrame* f : {fJournal, fBuch}) f->Grid().Model().HoldEdits();
  FFlowMoment.emplace();
  if (!DBAct(jou, "post", dbSilent)) {
    ShowJournalRecord();
    FFlowMoment.reset();
    if (DBErrorFlag()) MsgError(DBLastError());
    return;
  }
  // 4.
  ShowGebucht();
  // 5.
  if (plain) btClick(btNew);
}

void TKaduMain::ShowGebucht() {
  lBuch->show();
  leBuch->show();
  BuchTimer->start();
}

void TKaduMain::BuchTimerTimer() {
  BuchTimer->stop();
  lBuch->hide();
  leBuch->hide();
}

// ----------------------------------------------- simple-posting refresh

void TKaduMain::btBuchDispClick(QObject* Sender) {
  Tdbm* d = dbm();
  if (!d) return;
  if (!OnBuchPage()) {
    FocusIfEnabled(eDatum);
    return;
  }
  plat::db::TDataSet& jou = *d->aJournal;
  DBAct(&aBuch, "editadd", dbSilent);
  const std::string bKonto = Text(lBKonto);
  lbKtoBetr->setText(d->getKto(bKonto, false) ? QString::fromStdString(KtoBetrText(*d->aKto1)) : QString());
  if (Sender == btStorno || Sender == btDupl || !Editing(jou)) {
    aBuch.FieldByName("BetrEin").Clear();
    aBuch.FieldByName("BetrAus").Clear();
    std::string counter;
    const bool income = DBGetStr(&jou, "SKto") == bKonto;
    counter = DBGetStr(&jou, income ? "HKto" : "SKto");
    if (!counter.empty() && !jou.FieldByName("Betrag").IsNull())
      aBuch.FieldByName(income ? "BetrEin" : "BetrAus").SetAsCurrency(jou.FieldByName("Betrag").AsCurrency());
    if (DBGetStr(&aBuch, "GKto") != counter) DBSetField(&aBuch, "GKto", plat::os::Variant(counter));
  }
  if (d->getKto(eGKto->currentText().toStdString(), true)) {
    const std::string nr = DBGetStr(d->aKto1.get(), "KtoNr");
    const std::string bal = KtoBetrText(*d->aKto1);
    if (DBGetStr(&aBuch, "GKto") != nr) DBSetField(&aBuch, "GKto", plat::os::Variant(nr));
    lGKtoBetr->setText(QString::fromStdString(bal));
  } else {
    lGKtoBetr->clear();
  }
  if (Sender != btBuchDisp) FocusIfEnabled(ebDatum);
}

void TKaduMain::btFinanzktClick() {
  // The pick window is modal: what stands behind it is the true state, and
  // what is read after it is read afresh.
  ShowHeldState();
  FFlowMoment.reset();
  Tdbm& d = *dbm();
  DBPost(d.aJournal.get(), false, true);
  plat::db::TDataSet& konto = *d.aKonto;
  // The pick filters the accounts for its showing only.
  const std::string filter = konto.Filter();
  const bool filtered = konto.Filtered();
  TDBForm pick(this);
  pick.Filter = "Art='1' and Kat='1'";
  const bool chosen = pick.wahl("Finanz-Konto wählen", &konto, "\"" + Text(lBKonto) + "\"", true,
                                "KtoNr,Synonym,Kat,Art,Bezeichnung,Betre");
  const std::string nr = DBGetStr(&konto, "KtoNr");
  const std::string name = DBGetStr(&konto, "Bezeichnung");
  const std::string balance = KtoBetrText(konto);
  konto.SetFilterText(filter);
  konto.SetFiltered(filtered);
  if (!chosen) return;
  lBKonto->setText(QString::fromStdString(nr));
  lBKtoBez->setText(QString::fromStdString(name));
  lbKtoBetr->setText(QString::fromStdString(balance));
  const std::string condition = BuchAccountCondition(nr);
  fBuch->Navi().Filter = condition;
  d.aJournal->SetFilterText(condition);
  d.aJournal->SetFiltered(true);
  d.aJournal->Last();
}

// ------------------------------------------------------ pending postings

void TKaduMain::btPendentClick() {
  Tdbm* d = dbm();
  if (!d || !Pending) return;
  d->btJouImport = true;
  try {
    Pending->exec();
  } catch (...) {
    d->btJouImport = false;
    throw;
  }
  d->btJouImport = false;
  DBLookupSet(d->aIni.get(), "buchx.db", Pending->FileName());
  btPendent->SetImageIndex(Pending->getCt() > 0 ? 18 : -1);
}

void TKaduMain::btPenCopyClick() {
  Tdbm* d = dbm();
  if (!d || !Pending) return;
  if (Pending->importDb(d->aJournal.get(), kPendingFields, 1) > 0) MsgBox("Kopiert", "i");
}

// --------------------------------------------------- following the journal

// The posting rules ask after every post; most posts leave the collective
// account alone, and the own-edit run of the account table tells so, as
// long as every post in it went through the handler that counts them.
bool TKaduMain::SammelStillHolds(plat::db::TDataSet& Kto) {
  const TSammelKept* kept = FSammelKept.get();
  plat::db::IChangeStamps* stamps = plat::db::ChangeStamps();
  if (!kept || !stamps || kept->DataSet != &Kto || FSammelCounted != &Kto || !FSammelPosts ||
      FSammelPosts->Collective || Kto.Filter() != kept->Filter || Kto.Filtered() != kept->Filtered ||
      Kto.OnFilterRecord() || Kto.GetDataSource())
    return false;
  std::vector<const plat::db::TField*> watched;
  for (const char* name : {"Art", "KtoNr", "Id"}) {
    const plat::db::TField* f = Kto.FindField(name);
    if (!f) return false;
    watched.push_back(f);
  }
  uint64_t now = 0;
  try {
    // Read as the lookup would read: another process's commit shows.
    if (!plat::db::FreshChangeStamp(*stamps, Kto, now) || !stamps->OnlyOwnEditsSince(Kto, kept->Stamp, now, watched))
      return false;
  } catch (const std::exception&) {
    return false;
  }
  // Each own edit moves the stamp by one: all of them were counted.
  return (now >> 32) == (kept->Stamp >> 32) && now - kept->Stamp == FSammelPosts->Count - kept->Posts;
}

void TKaduMain::chkSammel() {
  Tdbm* d = dbm();
  if (!d || !d->aKto1->Active()) return;
  plat::db::TDataSet& kto = *d->aKto1;
  if (FSammelCounted != &kto) {
    FSammelCounted = &kto;
    FSammelPosts = std::make_shared<TSammelPosts>();
    kto.AfterPost = [before = std::move(kto.AfterPost), posts = FSammelPosts](plat::db::TDataSet& Ds) {
      if (before) before(Ds);
      ++posts->Count;
      const plat::db::TField* nr = Ds.FindField("KtoNr");
      if (!nr || nr->AsString() == "*") posts->Collective = true;
    };
    FSammelKept.reset();
  }
  plat::os::Variant betre;
  if (SammelStillHolds(kto)) {
    betre = FSammelKept->Betre;
  } else {
    ++FSammelReads;
    FSammelKept.reset();
    auto kept = std::make_unique<TSammelKept>();
    plat::db::IChangeStamps* stamps = plat::db::ChangeStamps();
    bool stamped = false;
    try {
      stamped = stamps && plat::db::FreshChangeStamp(*stamps, kto, kept->Stamp);
    } catch (const std::exception&) {
    }
    betre = kto.Lookup("Art;KtoNr", {plat::os::Variant("1"), plat::os::Variant("*")}, "Betre");
    if (stamped) {
      kept->DataSet = &kto;
      kept->Posts = FSammelPosts->Count;
      kept->Filter = kto.Filter();
      kept->Filtered = kto.Filtered();
      kept->Betre = betre;
      FSammelPosts->Collective = false;
      FSammelKept = std::move(kept);
    }
  }
  const bool show = !betre.IsClear() && betre.AsCurrency() != 0;
  if (show) lSammelBetr->setText(QString::fromStdString(BetrSH(betre)));
  pSammel->setVisible(show);
}

void TKaduMain::dJournalStateChange() {
  Tdbm& d = *dbm();
  plat::db::TDataSet& jou = *d.aJournal;
  if (OnBuchPage() && !d.btJouImport && Editing(jou)) {
    if (!d.getKto(Text(lBKonto), false)) {
      jou.Cancel();
      throw plat::db::EDatabaseError("Kein gültiges Finanz-Konto gewählt!");
    }
    if (jou.State() == plat::db::dsInsert) {
      DBAct(&aBuch, "editadd", dbSilent);
      aBuch.FieldByName("BetrEin").Clear();
      aBuch.FieldByName("BetrAus").Clear();
    }
  }
  if (FStateHeld) FStatePending = true;
  else ShowJournalState(jou, true);
}

void TKaduMain::dJournalDataChange() {
  // The rules and the new record set field after field: on the journal
  // page the mark shows the record with the entry controls, once.
  if (FRecordHeld && !OnBuchPage()) {
    FFinalMarkPending = true;
    return;
  }
  ShowFinalMark();
  if (OnBuchPage()) btBuchDisp->Click();
}

void TKaduMain::ShowFinalMark() {
  Tdbm* d = dbm();
  if (!d) return;
  ++FFinalMarkShows;
  const bool final = d->aJournal->Active() && DBGetStr(d->aJournal.get(), "Status") == "1";
  iDef->setVisible(final);
  iBDef->setVisible(final);
}

void TKaduMain::eRefChange() { (OnBuchPage() ? ebText : eText)->DataLink().Reset(); }

void TKaduMain::ClearTexts() {
  FTexts.clear();
  eText->SetItems(FTexts);
}

void TKaduMain::SetTexts(const std::vector<std::string>& Items) {
  FTexts = Items;
  eText->SetItems(FTexts);
}

void TKaduMain::ReloadTexts(TDBComboBox* Box) {
  Tdbm* d = dbm();
  if (!d || !d->aText->Active()) return;
  std::vector<std::string> texts;
  plat::db::TDataSet& t = *d->aText;
  t.DisableControls();
  for (t.First(); !t.Eof(); t.Next()) texts.push_back(DBGetStr(&t, "Text"));
  t.EnableControls();
  Box->SetItems(texts);
}

void TKaduMain::FillPickList(TDBComboBox* Box, const std::vector<std::string>& Items) { Box->SetItems(Items); }

void TKaduMain::SetSaldo(bool Debit, const std::string& Caption) {
  (Debit ? lSSaldo : lHSaldo)->setText(QString::fromStdString(Caption));
}

}  // namespace quv
