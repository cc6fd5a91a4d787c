// The posting pages driven as a user would: the posting buttons, the OK
// flow, the states of the controls, and the simple-posting page with its
// finance account.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <tuple>

#include "app/data/books/CommandWords.h"
#include "app/data/services/FormatSettings.h"
#include "app/ui/DBFrame.h"
#include "app/ui/DBNavi.h"
#include "app/ui/pages/PendingLink.h"
#include "platform/gui/DBGrid.h"
#include "platform/gui/ZButton.h"
#include "platform/gui/ZPanel.h"
#include "tests/app/ui/MainWindowFixture.h"

namespace quvtest {
namespace {

using plat::db::dsBrowse;
using plat::db::dsEdit;
using plat::db::dsInsert;

TEST_F(MainWindowTest, NewPostingTakesOverTheRowAndOkBooksItAndStartsTheNext) {
  GoToRef(MietRef);
  const int rows = Rows();
  const int voucher = Counter();
  Click(W().btNew);
  ASSERT_EQ(Jou().State(), dsInsert);
  EXPECT_EQ(W().lEdit->Caption(), "(buchen)");
  EXPECT_EQ(Str(W().eDatum), "15.05.2024");
  EXPECT_EQ(Str(W().eSKto), "1000");
  EXPECT_EQ(Str(W().eHKto), "3000");
  EXPECT_EQ(Str(W().eText), "Miete");
  EXPECT_EQ(Str(W().eBeleg), std::to_string(voucher));
  Type(W().eBetrag, "100");
  Click(W().btBuchOk);
  EXPECT_EQ(Rows(), rows + 1);
  ASSERT_TRUE(Boxes().empty()) << Boxes().front();
  EXPECT_TRUE(W().lBuch->isVisible());
  // The next posting starts at once, with the booked one's values.
  ASSERT_EQ(Jou().State(), dsInsert);
  EXPECT_EQ(Str(W().eDatum), "15.05.2024");
  EXPECT_EQ(Str(W().eSKto), "1000");
  EXPECT_EQ(Str(W().eHKto), "3000");
  EXPECT_EQ(Str(W().eText), "Miete");
  EXPECT_EQ(Str(W().eBeleg), std::to_string(voucher + 1));
  EXPECT_EQ(W().lEdit->Caption(), "(buchen)");
  EXPECT_TRUE(W().eBetrag->isEnabled());
  EXPECT_FALSE(W().btNew->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(!W().lBuch->isVisible(), 2000);
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
  // Cancelling the next one goes back to the row just booked.
  Click(W().btCancel);
  EXPECT_EQ(Jou().State(), dsBrowse);
  EXPECT_GT(Jou().RecNo(), 0);
  EXPECT_EQ(Jou().FieldByName("Betrag").AsCurrency(), 100);
  EXPECT_EQ(quv::DBGetStr(&Jou(), "Beleg"), std::to_string(voucher));
}

// Renames the account KtoNr through the master-data page's dataset.
void Rename(quv::Tdbm& Dbm, const std::string& KtoNr, const char* Name) {
  vlm::TVLMTable& k = *Dbm.aKonto;
  for (k.First(); !k.Eof() && quv::DBGetStr(&k, "KtoNr") != KtoNr;) k.Next();
  ASSERT_FALSE(k.Eof());
  k.Edit();
  k.FieldByName("Bezeichnung").SetAsString(Name);
  k.Post();
}

// The account-name boxes show an account renamed through the master-data
// page's dataset after the next OK, as ever. Postings alone change no name.
TEST_F(MainWindowTest, TheNameBoxesShowARenameAfterTheNextOk) {
  GoToRef(MietRef);
  Click(W().btNew);
  ASSERT_EQ(Jou().State(), dsInsert);
  const auto ok = [&] {
    Type(W().eBetrag, "10");
    Click(W().btBuchOk);
    ASSERT_EQ(Jou().State(), dsInsert);
  };
  ok();
  const std::string debit = Str(W().eSKonto);
  EXPECT_FALSE(debit.empty());
  EXPECT_EQ(Str(W().eHKonto), "Mietaufwand");
  struct TStep {
    const char* what;
    std::function<void()> rename;
    QComboBox* box;
    const char* before;
    const char* after;
  };
  const TStep steps[] = {
      {"the master-data dataset",
       [&] {
         const quv::TRulesOff off(*dbm);
         Rename(*dbm, "3000", "Miete hier");
       },
       W().eHKonto, "Mietaufwand", "Miete hier"},
      {"postings alone", [] {}, W().eHKonto, "Miete hier", "Miete hier"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.rename();
    EXPECT_EQ(Str(step.box), step.before);
    ok();
    EXPECT_EQ(Str(step.box), step.after);
    EXPECT_EQ(Str(W().eSKonto), debit);
    ok();
    EXPECT_EQ(Str(step.box), step.after);
  }
}

// An account renamed by another process shows in the name boxes after the
// next OK, as one renamed here does: the boxes read the table's stamp as
// the next read would see it.
TEST_F(MainWindowTest, TheNameBoxesShowAnotherProcesssRenameAfterTheNextOk) {
  GoToRef(MietRef);
  Click(W().btNew);
  for (const char* amount : {"10", "20"}) BookAndGoOn(amount);
  EXPECT_EQ(Str(W().eHKonto), "Mietaufwand");
  ASSERT_EQ(RunChild(File("buch.quv"), "rename", false, "MainWindowChild.DISABLED_Act"), 0);
  EXPECT_EQ(Str(W().eHKonto), "Mietaufwand");
  BookAndGoOn("30");
  EXPECT_EQ(Str(W().eHKonto), "Miete anderswo");
  BookAndGoOn("40");
  EXPECT_EQ(Str(W().eHKonto), "Miete anderswo");
}

// The collective-account panel reads the balance again only when it may
// have moved: not after posts of other accounts through the balances' own
// dataset, but after a post to "*" and after another process's change,
// which shows after the next OK as before.
TEST_F(MainWindowTest, TheCollectivePanelReadsTheBalanceOnlyWhenItMayHaveMoved) {
  quv::TFormatSettings point = quv::FormatSettings();
  point.DecimalSeparator = '.';
  point.ThousandSeparator = '\'';
  const quv::TScopedFormatSettings pinned(point);
  GoToRef(MietRef);
  Click(W().btNew);
  BookAndGoOn("10");
  struct TStep {
    const char* Name;
    std::function<void()> Act;
    bool Read;
    const char* Shown;  // nullptr: the panel hidden
  };
  const TStep steps[] = {
      {"other accounts", [&] { BookAndGoOn("20"); }, false, nullptr},
      {"another process", [&] {
         ASSERT_EQ(RunChild(File("buch.quv"), "collective", false, "MainWindowChild.DISABLED_Act"), 0);
         BookAndGoOn("30");
       }, true, "H 12.50"},
      {"other accounts again", [&] { BookAndGoOn("40"); }, false, "H 12.50"},
      {"the collective account", [&] {
         Jou().FieldByName("HKto").SetAsString("*");
         BookAndGoOn("5");
       }, true, "H 17.50"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    const int reads = W().SammelReads();
    step.Act();
    EXPECT_EQ(W().SammelReads() > reads, step.Read);
    EXPECT_EQ(W().pSammel->isVisibleTo(W().pJouEdit), step.Shown != nullptr);
    if (step.Shown) EXPECT_EQ(Str(W().lSammelBetr), step.Shown);
  }
}

// A name box over the postable accounts (a list filtered on the kind) that
// edits through its own list dataset leave current shows what a box that
// reads the list again shows: the name as it was while only a balance
// changed, and no entry once the account's kind takes it out of the list.
TEST_F(MainWindowTest, ANameBoxFollowsEditsThroughItsOwnFilteredList) {
  GoToRef(MietRef);
  plat::db::TDataSource journal(&Jou());
  plat::gui::TDBLookupComboBox box;
  box.SetListSource(dbm->dKonto1.get());
  box.SetKeyField("KtoNr");
  box.SetListField("KtoNr;Bezeichnung");
  box.SetListFieldIndex(1);
  box.SetDataSource(&journal);
  box.SetDataField("HKto");
  ASSERT_EQ(Str(&box), "Mietaufwand");
  const quv::TRulesOff off(*dbm);
  plat::db::TDataSet& kto = *dbm->aKto1;
  struct TStep {
    const char* field;
    const char* value;
    const char* shown;
  };
  const TStep steps[] = {
      {"Betre", "12", "Mietaufwand"},
      {"Betre", "13", "Mietaufwand"},
      {"Art", "2", ""},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.field);
    ASSERT_TRUE(kto.Locate("KtoNr", plat::os::Variant("3000"), 0));
    kto.Edit();
    kto.FieldByName(step.field).SetAsString(step.value);
    kto.Post();
    Jou().First();
    GoToRef(MietRef);
    EXPECT_EQ(Str(&box), step.shown);
  }
}

// Counts the focus losses of a control.
class TFocusLosses : public QObject {
public:
  explicit TFocusLosses(QWidget* Control) : QObject(Control) { Control->installEventFilter(this); }
  int Count = 0;

protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::FocusOut) ++Count;
    return false;
  }
};

// OK puts the focus on the date; the next posting starts there without the
// date losing it on the way, unless text is selected in it, which goes as
// when the focus left it.
TEST_F(MainWindowTest, OkLeavesTheFocusOnTheDateThroughTheNextPosting) {
  GoToRef(MietRef);
  Click(W().btNew);
  Type(W().eBetrag, "100");
  auto* losses = new TFocusLosses(W().eDatum);
  Click(W().btBuchOk);
  ASSERT_EQ(Jou().State(), dsInsert);
  EXPECT_TRUE(W().eDatum->hasFocus());
  EXPECT_EQ(losses->Count, 0);
  W().eDatum->selectAll();
  Jou().FieldByName("Betrag").SetAsCurrency(5);
  Click(W().btBuchOk);
  ASSERT_EQ(Jou().State(), dsInsert);
  EXPECT_TRUE(W().eDatum->hasFocus());
  EXPECT_EQ(losses->Count, 1);
  EXPECT_FALSE(W().eDatum->hasSelectedText());
  Click(W().btCancel);
}

TEST_F(MainWindowTest, ReversalAndDuplicateWaitForOkAndStayOnTheBookedRow) {
  struct Case {
    plat::gui::TZButton* quv::TKaduMain::*Button;
    double Betrag;
    const char* Text;
  };
  for (const Case& c : {Case{&quv::TKaduMain::btStorno, -100, "Storno: Miete"},
                        Case{&quv::TKaduMain::btDupl, 100, "Miete"}}) {
    SCOPED_TRACE(c.Text);
    GoToRef(MietRef);
    const int rows = Rows();
    Click(W().*c.Button);
    ASSERT_EQ(Jou().State(), dsInsert);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Jou().FieldByName("Betrag").AsCurrency(), c.Betrag);
    EXPECT_EQ(Str(W().eText), c.Text);
    Click(W().btBuchOk);
    EXPECT_EQ(Rows(), rows + 1);
    EXPECT_EQ(Jou().State(), dsBrowse);
    EXPECT_EQ(Jou().FieldByName("Betrag").AsCurrency(), c.Betrag);
    EXPECT_EQ(quv::DBGetStr(&Jou(), "Text"), c.Text);
    EXPECT_TRUE(W().lBuch->isVisible());
    // The controls show the state the flow ended in.
    EXPECT_EQ(W().lEdit->Caption(), "");
    EXPECT_TRUE(W().btNew->isEnabled());
    EXPECT_FALSE(W().eBetrag->isEnabled());
    EXPECT_FALSE(W().btBuchOk->isEnabled());
  }
  // A row made by code as the template items make it is a plain new one.
  quv::DBInsert(&Jou());
  Jou().FieldByName("Betrag").SetAsCurrency(7);
  Click(W().btBuchOk);
  EXPECT_EQ(Jou().State(), dsInsert);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainWindowTest, ARefusedOkKeepsTheRowAndItsInputAndACorrectedOneBooksOnce) {
  GoToRef(MietRef);
  const int rows = Rows();
  Click(W().btNew);
  Type(W().eBetrag, "0");
  Type(W().eText, "Strom");
  Click(W().btBuchOk);
  ASSERT_EQ(Boxes(), (std::vector<std::string>{"Betrag ist Null"}));
  EXPECT_EQ(Jou().State(), dsInsert);
  EXPECT_EQ(Str(W().eText), "Strom");
  EXPECT_EQ(Str(W().eSKto), "1000");
  EXPECT_FALSE(W().lBuch->isVisible());
  EXPECT_EQ(Rows(), rows);
  Type(W().eBetrag, "42.50");
  Click(W().btBuchOk);
  EXPECT_EQ(Rows(), rows + 1);
  EXPECT_EQ(dbm->getCount("Journal", "Text='Strom'"), 1);
  EXPECT_EQ(Boxes().size(), 1u);
}

// From the post to the next insert the entry controls show the record
// once, where the flow ends: the reference the post gives the row and the
// new row clears again never shows. A refusal shows the row as the rules
// left it before its box.
TEST_F(MainWindowTest, OkShowsTheEntryControlsOnceAndTheRulesChangesBeforeABox) {
  GoToRef(MietRef);
  Click(W().btNew);
  Type(W().eBetrag, "100");
  int refChanges = 0, voucherChanges = 0;
  QObject::connect(W().eRef, &QLineEdit::textChanged, [&] { ++refChanges; });
  QObject::connect(W().eBeleg, &QLineEdit::textChanged, [&] { ++voucherChanges; });
  const std::string voucher = Str(W().eBeleg);
  Click(W().btBuchOk);
  ASSERT_EQ(Jou().State(), dsInsert);
  EXPECT_EQ(refChanges, 0);
  EXPECT_EQ(voucherChanges, 1);
  EXPECT_EQ(Str(W().eBeleg), std::to_string(std::stoi(voucher) + 1));
  EXPECT_EQ(Str(W().eRef), "");
  // The rules round the amount, then refuse the missing text.
  Type(W().eBetrag, "12.345");
  Type(W().eText, "");
  std::string shown, stored;
  ui.OnShow([&](const plat::gui::TShown&, plat::gui::TScriptedMessageUI&) {
    shown = Str(W().eBetrag);
    stored = Jou().FieldByName("Betrag").Text();
  });
  Click(W().btBuchOk);
  ASSERT_EQ(Boxes(), (std::vector<std::string>{"Text fehlt"}));
  EXPECT_NE(Jou().FieldByName("Betrag").AsCurrency(), 12.345);
  EXPECT_EQ(shown, stored);
  EXPECT_EQ(Jou().State(), dsInsert);
  Click(W().btCancel);
}

// The posting buttons are enabled in browse; OK, cancel and the entry
// controls while a row is edited or inserted; the caption says which.
void ExpectControlsShowState(quv::TKaduMain& W, bool Editing, const char* Caption) {
  for (QWidget* b : std::initializer_list<QWidget*>{W.btNew, W.btEdit, W.btDupl, W.btStorno, W.btDel})
    EXPECT_EQ(b->isEnabled(), !Editing) << b->objectName().toStdString();
  for (QWidget* e : std::initializer_list<QWidget*>{W.btBuchOk, W.btCancel, W.eDatum,   W.eBeleg,  W.eSKto,
                                                    W.eHKto,    W.eText,    W.eBetrag,  W.eMwSt,   W.ebDatum,
                                                    W.eGKto,    W.eBetrEin, W.eBetrAus, W.ebText,  W.eSKonto,
                                                    W.eHKonto,  W.eGKonto,  W.eRef})
    EXPECT_EQ(e->isEnabled(), Editing) << e->objectName().toStdString();
  EXPECT_EQ(W.lEdit->Caption(), Caption);
}

TEST_F(MainWindowTest, TheControlsFollowTheJournalsState) {
  GoToRef(MietRef);
  struct Case {
    const char* Name;
    std::function<void()> Enter;
    bool Editing;
    const char* Caption;
  };
  const Case cases[] = {
      {"browse", [] {}, false, ""},
      {"edit", [this] { Click(W().btEdit); }, true, "(ändern)"},
      {"insert", [this] { Click(W().btNew); }, true, "(buchen)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Enter();
    ExpectControlsShowState(W(), c.Editing, c.Caption);
    if (c.Editing) {
      EXPECT_GT(W().lEdit->width(), 20);
    } else {
      EXPECT_EQ(W().lEdit->width(), 1);
    }
    Click(W().btCancel);
    EXPECT_EQ(Jou().State(), dsBrowse);
  }
}

// At the end of the OK flow the buttons and entry controls show the state
// it ends in, as a full display of it would: a flow back to the state they
// show leaves them as they stand, unless something else set one of them
// since; the final marks show the record's status, read once.
TEST_F(MainWindowTest, OkShowsTheStateItEndsInAndTheFinalMarkOnce) {
  struct Case {
    const char* Name;
    std::function<void()> Before;
    const char* Amount;
    plat::db::TDataSetState Ends;
    int StateShows;
    // The amount typed is written when the focus moves on, before the
    // post; the record the flow ends in shows once.
    int MarkShows;
  };
  const Case cases[] = {
      {"one insert to the next", [] {}, "10", dsInsert, 0, 2},
      {"a control set elsewhere", [this] { W().SetEnabled("eHKonto", false); }, "20", dsInsert, 1, 2},
      {"a stale final mark", [this] { W().iDef->show(); }, "30", dsInsert, 0, 2},
      {"a refused post", [] {}, "0", dsInsert, 0, 1},
      {"a duplicate",
       [this] {
         Click(W().btCancel);
         Click(W().btDupl);
       },
       "40", dsBrowse, 1, 2},
  };
  GoToRef(MietRef);
  Click(W().btNew);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Before();
    Type(W().eBetrag, c.Amount);
    const int states = W().StateShows(), marks = W().FinalMarkShows();
    Click(W().btBuchOk);
    ASSERT_EQ(Jou().State(), c.Ends);
    ExpectControlsShowState(W(), c.Ends != dsBrowse, c.Ends != dsBrowse ? "(buchen)" : "");
    const bool final = quv::DBGetStr(&Jou(), "Status") == "1";
    EXPECT_EQ(W().iDef->isVisible(), final);
    EXPECT_EQ(!W().iBDef->isHidden(), final);
    EXPECT_EQ(W().StateShows() - states, c.StateShows);
    EXPECT_EQ(W().FinalMarkShows() - marks, c.MarkShows);
  }
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Betrag ist Null"}));
}

TEST_F(MainWindowTest, DateEditsTakeTenCharactersAndVoucherEditsEight) {
  for (auto [edit, length] : {std::pair{W().eDatum, 10}, std::pair{W().ebDatum, 10}, std::pair{W().eBeleg, 8},
                              std::pair{W().eBBeleg, 8}}) {
    SCOPED_TRACE(edit->objectName().toStdString());
    EXPECT_EQ(edit->maxLength(), length);
  }
  GoToRef(MietRef);
  Click(W().btEdit);
  Type(W().eBeleg, "1234567890");
  EXPECT_EQ(Str(W().eBeleg), "12345678");
  Click(W().btCancel);
}

TEST_F(MainWindowTest, DeleteAsksFirst) {
  GoToRef(MietRef);
  const int rows = Rows();
  ui.Cancel().Ok();
  Click(W().btDel);
  EXPECT_EQ(Rows(), rows);
  GoToRef(MietRef);
  Click(W().btDel);
  EXPECT_EQ(Rows(), rows - 1);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Datensatz löschen?", "Datensatz löschen?"}));
}

TEST_F(MainWindowTest, TheSimplePostingPageShowsPostingsOfItsFinanceAccount) {
  Post(Day(2024, 5, 16), "1020", "3200", 50, "Verkauf");
  const int32_t income = Jou().FieldByName("Ref").AsInteger();
  Post(Day(2024, 5, 17), "4000", "1020", 30, "Papier");
  const int32_t expense = Jou().FieldByName("Ref").AsInteger();
  ASSERT_TRUE(W().TabChange(W().TabBuch));
  // Before a finance account is chosen the list shows nothing.
  EXPECT_EQ(Jou().Filter(), "(Ref=0)");
  EXPECT_EQ(W().fBuch->Grid().Model().rowCount(), 0);
  EXPECT_EQ(W().BuchTool->parentWidget(), W().TabBuch);
  EXPECT_FALSE(W().btPendent->isVisible());
  ChooseFinance("1020");
  EXPECT_EQ(Str(W().lBKonto), "1020");
  EXPECT_EQ(Str(W().lBKtoBez), "Postkonto");
  EXPECT_EQ(Jou().Filter(), "(SKto='1020' or HKto='1020')");
  EXPECT_EQ(W().fBuch->Grid().Model().rowCount(), 2);
  struct Case {
    int32_t Ref;
    const char* GKto;
    double Ein, Aus;  // 0: empty
  };
  for (const Case& c : {Case{income, "3200", 50, 0}, Case{expense, "4000", 0, 30}}) {
    SCOPED_TRACE(c.GKto);
    GoToRef(c.Ref);
    EXPECT_EQ(Str(W().eGKto), c.GKto);
    for (auto [edit, field, amount] : {std::tuple{W().eBetrEin, "BetrEin", c.Ein}, std::tuple{W().eBetrAus, "BetrAus", c.Aus}}) {
      SCOPED_TRACE(field);
      EXPECT_EQ(W().aBuch.FieldByName(field).IsNull(), amount == 0);
      EXPECT_EQ(edit->text().isEmpty(), amount == 0);
      if (amount != 0) {
        EXPECT_EQ(W().aBuch.FieldByName(field).AsCurrency(), amount);
      }
    }
  }
  // A synonym typed as counter account shows its number once left.
  Click(W().btNew);
  ASSERT_EQ(Jou().State(), dsInsert);
  Type(W().eGKto, "ERL");
  W().eBetrEin->setFocus();
  EXPECT_EQ(Str(W().eGKto), "3200");
  Type(W().eBetrEin, "25");
  Type(W().ebText, "Verkauf bar");
  Click(W().btBuchOk);
  ASSERT_TRUE(Boxes().empty()) << Boxes().front();
  // The next posting has started; it is not wanted.
  ASSERT_EQ(Jou().State(), dsInsert);
  Click(W().btCancel);
  ASSERT_TRUE(Jou().Locate("Text", plat::os::Variant("Verkauf bar"), 0));
  EXPECT_EQ(quv::DBGetStr(&Jou(), "SKto"), "1020");
  EXPECT_EQ(quv::DBGetStr(&Jou(), "HKto"), "3200");
  EXPECT_EQ(Jou().FieldByName("Betrag").AsCurrency(), 25);
}

// The entry controls of the posting page not shown leave the journal's
// record alone through OK, and show it once their page is entered, as
// they would had they followed it all along.
TEST_F(MainWindowTest, APostingPageNotShownShowsTheRecordOnceEntered) {
  Post(Day(2024, 5, 16), "1020", "3200", 50, "Verkauf");
  struct TCase {
    const char* What;
    QWidget* Other;  // the page entered after the postings
    std::function<void(const char*)> Book;
    QLineEdit *Datum, *Beleg;  // the other page's
    QComboBox* Text;
  };
  const TCase cases[] = {
      {"booked on the journal page", W().TabBuch, [&](const char* Amount) { BookAndGoOn(Amount); }, W().ebDatum,
       W().eBBeleg, W().ebText},
      {"booked on the simple-posting page", W().TabJournal,
       [&](const char* Amount) {
         Type(W().eBetrEin, Amount);
         Click(W().btBuchOk);
         ASSERT_TRUE(Boxes().empty()) << Boxes().front();
         ASSERT_EQ(Jou().State(), dsInsert);
       },
       W().eDatum, W().eBeleg, W().eText},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Click(W().btNew);
    ASSERT_EQ(Jou().State(), dsInsert);
    int changes = 0;
    const auto counting = QObject::connect(c.Beleg, &QLineEdit::textChanged, [&] { ++changes; });
    for (const char* amount : {"10", "20"}) c.Book(amount);
    Click(W().btCancel);
    ASSERT_EQ(Jou().State(), dsBrowse);
    QObject::disconnect(counting);
    EXPECT_EQ(changes, 0);
    ClickTab(c.Other);
    ASSERT_EQ(W().PageControl1->currentWidget(), c.Other);
    if (c.Other == W().TabBuch) ChooseFinance("1020");
    EXPECT_EQ(Jou().FieldByName("Betrag").AsCurrency(), 20);
    EXPECT_EQ(Str(c.Datum), Jou().FieldByName("Datum").Text());
    EXPECT_EQ(Str(c.Beleg), quv::DBGetStr(&Jou(), "Beleg"));
    EXPECT_EQ(Str(c.Text), quv::DBGetStr(&Jou(), "Text"));
  }
}

// The cell of the grid's current row in the column of Field.
QString CurrentCell(plat::gui::TDBGrid& Grid, const char* Field) {
  const int column = Grid.Model().ColumnNames().indexOf(QString::fromLatin1(Field));
  return Grid.Model().data(Grid.Model().index(Grid.currentIndex().row(), column)).toString();
}

TEST_F(MainWindowTest, TheGridsShowThePostingJustBookedAndTheCurrentRow) {
  plat::gui::TDBGrid& journal = W().fJournal->Grid();
  // The row titles' column keeps its width through new, OK and cancel.
  const auto titles = [&] {
    QApplication::processEvents();
    return journal.verticalHeader()->width();
  };
  const int shown = titles();
  GoToRef(MietRef);
  Click(W().btNew);
  EXPECT_EQ(titles(), shown);
  Type(W().eBetrag, "70");
  Click(W().btBuchOk);
  ASSERT_EQ(Jou().State(), dsInsert);
  EXPECT_EQ(titles(), shown);
  // The booked row and the next new one, which is current; the counter
  // as the journal stands.
  EXPECT_EQ(journal.Model().rowCount(), Rows() + 1);
  EXPECT_EQ(W().fJournal->Navi().Button("btRec")->Caption(),
            " " + std::to_string(Jou().RecNo()) + "/" + std::to_string(Jou().RecordCount()));
  EXPECT_EQ(journal.currentIndex().row(), journal.Model().CurrentRow());
  EXPECT_EQ(journal.currentIndex().column(), 0);
  EXPECT_TRUE(journal.viewport()->rect().intersects(journal.visualRect(journal.currentIndex())));
  EXPECT_EQ(journal.Model().headerData(journal.currentIndex().row(), Qt::Vertical).toString(), "I");
  Click(W().btCancel);
  EXPECT_EQ(titles(), shown);
  EXPECT_EQ(journal.Model().rowCount(), Rows());
  EXPECT_EQ(journal.currentIndex().row(), Jou().RecNo() - 1);
  EXPECT_EQ(CurrentCell(journal, "Betrag").toStdString(), Jou().FieldByName("Betrag").DisplayText());

  // Booked on the simple page while the journal's grid is hidden, then
  // seen there.
  ASSERT_TRUE(W().TabChange(W().TabBuch));
  ChooseFinance("1020");
  Click(W().btNew);
  Type(W().eGKto, "3200");
  Type(W().eBetrEin, "25");
  Type(W().ebText, "Verkauf bar");
  Click(W().btBuchOk);
  ASSERT_TRUE(Boxes().empty()) << Boxes().front();
  Click(W().btCancel);
  plat::gui::TDBGrid& simple = W().fBuch->Grid();
  EXPECT_EQ(simple.currentIndex().row(), Jou().RecNo() - 1);
  EXPECT_EQ(CurrentCell(simple, "Text"), "Verkauf bar");
  ASSERT_TRUE(W().TabChange(W().TabJournal));
  EXPECT_EQ(journal.Model().rowCount(), Rows());
  EXPECT_EQ(journal.currentIndex().row(), Jou().RecNo() - 1);
  EXPECT_EQ(CurrentCell(journal, "Ref").toStdString(), Jou().FieldByName("Ref").DisplayText());
  ASSERT_TRUE(Jou().Locate("Text", plat::os::Variant("Verkauf bar"), 0));
  EXPECT_EQ(CurrentCell(journal, "Text"), "Verkauf bar");
}

TEST_F(MainWindowTest, WithoutAFinanceAccountTheSimplePageRefusesToPost) {
  ASSERT_TRUE(W().TabChange(W().TabBuch));
  const int rows = Rows();
  {
    // "Neue Buchung" offers the choice first; cancelling it refuses the row.
    plat::gui::TModalScript script;
    script.Then([](QDialog& form) {
      EXPECT_EQ(form.windowTitle().toStdString(), "Finanz-Konto wählen");
      form.reject();
    });
    Click(W().btNew);
    EXPECT_EQ(script.Shown(), 1);
  }
  EXPECT_EQ(Jou().State(), dsBrowse);
  Click(W().btEdit);
  EXPECT_EQ(Jou().State(), dsBrowse);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Kein gültiges Finanz-Konto gewählt!", "Kein gültiges Konto gewählt!"}));
  EXPECT_EQ(Rows(), rows);
}

// A pending file as the copy button sees it: with a file it takes the rows
// it is given, without one none.
class TFakePending : public quv::IPendingPostings {
public:
  explicit TFakePending(std::string File) : File(std::move(File)) {}
  void exec() override { ++Shown; }
  std::string FileName() override { return File; }
  int getCt() override { return static_cast<int>(Copied.size()); }
  int importDb(plat::db::TDataSet* Source, std::string_view Fields, int Rows) override {
    if (File.empty()) return 0;
    Copied.push_back(std::string(Fields) + "|" + quv::DBGetStr(Source, "Kst") + "|" + std::to_string(Rows));
    return Rows;
  }
  std::string File;
  std::vector<std::string> Copied;
  int Shown = 0;
};

TEST_F(MainWindowTest, CopyingAPostingIntoThePendingFileTakesItsCostCentre) {
  dbm->exec("insert into Kst (Nr, Bezeichnung) values ('K1', 'Schule')");
  GoToRef(MietRef);
  Jou().Edit();
  Jou().FieldByName("Kst").SetAsString("K1");
  Jou().Post();
  struct Case {
    const char* File;
    std::vector<std::string> Boxes;
    size_t Copied;
  };
  for (const Case& c : {Case{"/tmp/buchx.db", {"Kopiert"}, 1}, Case{"", {}, 0}}) {
    SCOPED_TRACE(c.File);
    ui.Clear();
    TFakePending pending(c.File);
    W().Pending = &pending;
    Click(W().btPenCopy);
    EXPECT_EQ(Boxes(), c.Boxes);
    ASSERT_EQ(pending.Copied.size(), c.Copied);
    if (c.Copied) {
      EXPECT_EQ(pending.Copied[0], "Datum,SKto,HKto,Beleg,Betrag,MwSt,Kst,Text|K1|1");
    }
    // "Pendent" shows the window and keeps its file in the books' settings.
    Click(W().btPendent);
    EXPECT_EQ(pending.Shown, 1);
    EXPECT_EQ(quv::DBLookup(dbm->aIni.get(), "buchx.db"), c.File);
    EXPECT_FALSE(dbm->btJouImport);
  }
  W().Pending = nullptr;
}

// The other process of the tests above: renames the rent account.
TEST(MainWindowChild, DISABLED_Act) {
  const char* file = std::getenv(kChildFile);
  const char* action = std::getenv(kChildAction);
  ASSERT_TRUE(file && action);
  const std::string act = action;
  ASSERT_TRUE(act == "rename" || act == "collective");
  TChildEnvironment env;
  quv::Tdbm m(env.hooks);
  m.VlmDatabase1->SetDatabaseFileName(file);
  ASSERT_TRUE(m.DBOpen(false));
  const quv::TRulesOff off(m);
  if (act == "rename") {
    Rename(m, "3000", "Miete anderswo");
    return;
  }
  vlm::TVLMTable& k = *m.aKonto;
  ASSERT_TRUE(k.Locate("KtoNr", plat::os::Variant("*"), 0));
  k.Edit();
  k.FieldByName("Betre").SetAsString("-12.50");
  k.Post();
}

}  // namespace
}  // namespace quvtest
