// The data-aware controls driven as a user drives them: keys, clicks and
// focus changes under the offscreen platform, on a small client dataset.
#include "platform/gui/DBCtrls.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <string>

#include "platform/db/ClientDataSet.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/platform/gui/QtFixture.h"

using namespace plat::db;
using namespace plat::gui;
using plat::os::Variant;

namespace {

// A client row: name, kind, flag, note; and an account list to look up.
struct TCtrlFixture {
  TCtrlFixture() {
    ds.FieldDefs().Add("Name", ftString, 20);
    ds.FieldDefs().Add("Art", ftString, 10);
    ds.FieldDefs().Add("Flag", ftString, 1);
    ds.FieldDefs().Add("Notiz", ftMemo);
    ds.FieldDefs().Add("Datum", ftDate);
    ds.CreateDataSet();
    kto.FieldDefs().Add("KtoNr", ftString, 12);
    kto.FieldDefs().Add("Bezeichnung", ftString, 40);
    kto.CreateDataSet();
    kto.AppendRecord({Variant("1000"), Variant("Kasse")});
    kto.AppendRecord({Variant("1020"), Variant("Bank")});
    kto.AppendRecord({Variant("3000"), Variant("Löhne")});
    kto.First();
  }
  // A box showing the name of the account whose number "Art" holds.
  void BindNameBox(TDBLookupComboBox& Box) {
    Box.SetListSource(&ktoSource);
    Box.SetKeyField("KtoNr");
    Box.SetListField("KtoNr;Bezeichnung");
    Box.SetListFieldIndex(1);
    Box.SetDataSource(&source);
    Box.SetDataField("Art");
  }
  void AddRow() {
    ds.AppendRecord({Variant("Muster"), Variant("B"), Variant("1"), Variant("Zeile 1\r\nZeile 2")});
    ds.First();
  }
  TClientDataSet ds, kto;
  TDataSource source{&ds}, ktoSource{&kto};
};

void LoseFocus(QWidget* w) {
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(w, &out);
}

// One control, what the user does to it, and what the dataset holds after.
struct TCtrlCase {
  const char* name;
  bool withRow;
  bool readOnly;
  // Builds the control bound to the fixture's source.
  std::function<QWidget*(TCtrlFixture&)> make;
  std::function<void(QWidget*)> act;
  const char* field;
  // The field's text afterwards ("(null)" for Null).
  const char* stored;
  TDataSetState state;
  // The control's text afterwards, where it shows one.
  const char* shown;
};

QWidget* MakeEdit(TCtrlFixture& f) {
  auto* e = new TDBEdit;
  e->SetDataSource(&f.source);
  e->SetDataField("Name");
  return e;
}

QWidget* MakeMemo(TCtrlFixture& f) {
  auto* e = new TDBMemo;
  e->SetDataSource(&f.source);
  e->SetDataField("Notiz");
  return e;
}

QWidget* MakeRadio(TCtrlFixture& f) {
  auto* g = new TDBRadioGroup;
  g->SetItems({"Bilanz", "Erfolg", "Investition"});
  g->SetValues({"A", "B", "C"});
  g->SetDataSource(&f.source);
  g->SetDataField("Art");
  return g;
}

QWidget* MakeCheck(TCtrlFixture& f) {
  auto* c = new TDBCheckBox;
  c->SetValueChecked("1");
  c->SetValueUnchecked("0");
  c->SetDataSource(&f.source);
  c->SetDataField("Flag");
  return c;
}

QWidget* MakeCombo(TCtrlFixture& f) {
  auto* c = new TDBComboBox;
  c->SetItems({"A", "B", "C"});
  c->SetDataSource(&f.source);
  c->SetDataField("Art");
  return c;
}

std::string Shown(QWidget* w) {
  if (auto* e = dynamic_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* m = dynamic_cast<QPlainTextEdit*>(w)) return m->toPlainText().toStdString();
  if (auto* c = dynamic_cast<QComboBox*>(w)) return c->currentText().toStdString();
  if (auto* b = dynamic_cast<QCheckBox*>(w)) return b->isChecked() ? "checked" : "unchecked";
  if (auto* g = dynamic_cast<TDBRadioGroup*>(w)) return std::to_string(g->ItemIndex());
  return {};
}

const TCtrlCase kCases[] = {
    {"TypingOnAnEmptyTableInsertsARow", false, false, MakeEdit,
     [](QWidget* w) { QTest::keyClicks(w, "Meier"); }, "Name", "(null)", dsInsert, "Meier"},
    {"LeavingTheEditWritesTheField", true, false, MakeEdit,
     [](QWidget* w) {
       QTest::keyClick(w, Qt::Key_End);
       QTest::keyClicks(w, "mann");
       LoseFocus(w);
     },
     "Name", "Mustermann", dsEdit, "Mustermann"},
    {"EscapeRestoresTheField", true, false, MakeEdit,
     [](QWidget* w) {
       QTest::keyClicks(w, "xx");
       QTest::keyClick(w, Qt::Key_Escape);
       LoseFocus(w);
     },
     "Name", "Muster", dsEdit, "Muster"},
    {"AReadOnlyDatasetTakesNoTyping", true, true, MakeEdit,
     [](QWidget* w) {
       QTest::keyClicks(w, "xx");
       QTest::keyClick(w, Qt::Key_Backspace);
       LoseFocus(w);
     },
     "Name", "Muster", dsBrowse, "Muster"},
    {"TheMemoStoresItsLinesWithLineBreaks", true, false, MakeMemo,
     [](QWidget* w) {
       static_cast<QPlainTextEdit*>(w)->moveCursor(QTextCursor::End);
       QTest::keyClick(w, Qt::Key_Return);
       QTest::keyClicks(w, "Zeile 3");
       LoseFocus(w);
     },
     "Notiz", "Zeile 1\r\nZeile 2\r\nZeile 3", dsEdit, "Zeile 1\nZeile 2\nZeile 3"},
    {"EscapeRestoresTheMemo", true, false, MakeMemo,
     [](QWidget* w) {
       QTest::keyClicks(w, "neu ");
       QTest::keyClick(w, Qt::Key_Escape);
     },
     "Notiz", "Zeile 1\r\nZeile 2", dsEdit, "Zeile 1\nZeile 2"},
    {"TheRadioGroupStoresTheChosenItemsValue", true, false, MakeRadio,
     [](QWidget* w) { QTest::mouseClick(static_cast<TDBRadioGroup*>(w)->Button(2), Qt::LeftButton); }, "Art",
     "C", dsEdit, "2"},
    {"ARadioGroupOnAReadOnlyDatasetKeepsTheField", true, true, MakeRadio,
     [](QWidget* w) { QTest::mouseClick(static_cast<TDBRadioGroup*>(w)->Button(0), Qt::LeftButton); }, "Art",
     "B", dsBrowse, "1"},
    {"TheCheckBoxStoresItsUncheckedValue", true, false, MakeCheck,
     [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }, "Flag", "0", dsEdit, "unchecked"},
    {"TheCheckBoxOnAnEmptyTableInsertsAndStoresItsCheckedValue", false, false, MakeCheck,
     [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }, "Flag", "1", dsInsert, "checked"},
    {"TheComboBoxStoresTheChosenText", true, false, MakeCombo,
     [](QWidget* w) {
       auto* c = static_cast<QComboBox*>(w);
       c->setFocus();
       QTest::keyClick(c, Qt::Key_Down);
     },
     "Art", "C", dsEdit, "C"},
};

class TCtrlCases : public TQtAppFirst, public TCtrlFixture, public testing::TestWithParam<TCtrlCase> {};

TEST_P(TCtrlCases, ActsOnTheDataset) {
  const TCtrlCase& c = GetParam();
  if (c.withRow) AddRow();
  ds.SetReadOnly(c.readOnly);
  std::unique_ptr<QWidget> w(c.make(*this));
  w->show();
  c.act(w.get());
  const TField& f = ds.FieldByName(c.field);
  EXPECT_EQ(f.IsNull() ? std::string("(null)") : f.AsString(), c.stored);
  EXPECT_EQ(ds.State(), c.state);
  EXPECT_EQ(Shown(w.get()), c.shown);
}

INSTANTIATE_TEST_SUITE_P(DBCtrls, TCtrlCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCtrlCase>& i) { return std::string(i.param.name); });

struct TDBCtrlsTest : TQtTest, TCtrlFixture {};

TEST_F(TDBCtrlsTest, ThePostWritesTheTypedTextAndTheControlFollowsTheRecord) {
  AddRow();
  ds.AppendRecord({Variant("Zweiter"), Variant("A"), Variant("0")});
  ds.First();
  TDBEdit edit;
  edit.SetDataSource(&source);
  edit.SetDataField("Name");
  TDBCheckBox check;
  check.SetValueChecked("1");
  check.SetValueUnchecked("0");
  check.SetDataSource(&source);
  check.SetDataField("Flag");
  QTest::keyClick(&edit, Qt::Key_End);
  QTest::keyClicks(&edit, "frau");
  EXPECT_TRUE(edit.Modified());
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Musterfrau");
  EXPECT_FALSE(edit.Modified());
  EXPECT_TRUE(check.isChecked());
  ds.Next();
  EXPECT_EQ(edit.text(), "Zweiter");
  EXPECT_FALSE(check.isChecked());
  // A value set elsewhere shows at once.
  ds.Edit();
  ds.FieldByName("Name").SetAsString("Dritter");
  EXPECT_EQ(edit.text(), "Dritter");
}

// A held control shows the record once, when the hold ends, and only if it
// changed meanwhile; its read-only look follows then too.
TEST_F(TDBCtrlsTest, AHeldControlShowsTheRecordOnceWhenReleased) {
  AddRow();
  TDBEdit edit;
  edit.SetDataSource(&source);
  edit.SetDataField("Name");
  int changes = 0;
  QObject::connect(&edit, &QLineEdit::textChanged, [&] { ++changes; });
  edit.HoldDisplay();
  ds.Edit();
  ds.FieldByName("Name").SetAsString("Zwischen");
  ds.FieldByName("Name").SetAsString("Ende");
  EXPECT_EQ(edit.text().toStdString(), "Muster");
  EXPECT_EQ(changes, 0);
  edit.ReleaseDisplay();
  EXPECT_EQ(edit.text().toStdString(), "Ende");
  EXPECT_EQ(changes, 1);
  // Back where it started: nothing to show.
  edit.HoldDisplay();
  ds.FieldByName("Name").SetAsString("Anders");
  ds.FieldByName("Name").SetAsString("Ende");
  edit.ReleaseDisplay();
  EXPECT_EQ(changes, 1);
  // Not held: each change shows at once.
  ds.FieldByName("Name").SetAsString("Sofort");
  EXPECT_EQ(edit.text().toStdString(), "Sofort");
  // A release with nothing held back leaves typed input alone.
  QTest::keyClicks(&edit, "x");
  edit.ReleaseDisplay();
  EXPECT_EQ(edit.text().toStdString(), "Sofortx");
  EXPECT_TRUE(edit.Modified());
}

// Leaving and entering editing while held sets the read-only look once, at
// the release, to what the dataset then allows.
TEST_F(TDBCtrlsTest, AHeldControlSetsItsReadOnlyLookOnceWhenReleased) {
  struct TCountingEdit : TDBEdit {
    int applied = 0;
    void ApplyReadOnly(bool Value) override {
      ++applied;
      TDBEdit::ApplyReadOnly(Value);
    }
  } edit;
  AddRow();
  edit.SetDataSource(&source);
  edit.SetDataField("Name");
  edit.HoldDisplay();
  const int before = edit.applied;
  ds.Edit();
  ds.Post();
  ds.Append();
  EXPECT_EQ(edit.applied, before);
  edit.ReleaseDisplay();
  EXPECT_EQ(edit.applied, before + 1);
  EXPECT_FALSE(edit.isReadOnly());
  // Editing ended and started again: once as well.
  edit.HoldDisplay();
  ds.Cancel();
  ds.Edit();
  edit.ReleaseDisplay();
  EXPECT_EQ(edit.applied, before + 2);
  ds.Cancel();
  // A dataset that forbids changes meanwhile shows at the release.
  edit.HoldDisplay();
  ds.SetReadOnly(true);
  ds.Close();
  ds.Open();
  EXPECT_FALSE(edit.isReadOnly());
  edit.ReleaseDisplay();
  EXPECT_TRUE(edit.isReadOnly());
}

// Moving to a record whose text field holds the bytes shown already turns
// no text anew; what the control shows is still the field's text: typed
// input is dropped, a handler's text is asked each time.
TEST_F(TDBCtrlsTest, AnUnchangedTextValueIsNotTurnedIntoTextAgain) {
  ds.AppendRecord({Variant("Löhne"), Variant("1000")});
  ds.AppendRecord({Variant("Löhne"), Variant("1020")});
  ds.AppendRecord({Variant(), Variant("1020")});
  ds.AppendRecord({Variant("Löhne"), Variant("1020")});
  ds.First();
  TDBEdit edit;
  edit.SetDataSource(&source);
  edit.SetDataField("Name");
  TDBComboBox combo;
  combo.setEditable(true);
  combo.SetDataSource(&source);
  combo.SetDataField("Name");
  TDBLookupComboBox box;
  BindNameBox(box);
  const auto shows = [&](const char* Name, const char* Account) {
    EXPECT_EQ(edit.text().toStdString(), Name);
    EXPECT_EQ(combo.currentText().toStdString(), Name);
    EXPECT_EQ(box.currentText().toStdString(), Account);
  };
  shows("Löhne", "Kasse");
  const int made = TDBControl::FieldTextsMade();
  ds.Next();
  shows("Löhne", "Bank");
  EXPECT_EQ(TDBControl::FieldTextsMade(), made + 1);
  ds.Next();
  shows("", "Bank");
  EXPECT_EQ(TDBControl::FieldTextsMade(), made + 3);
  ds.Next();
  shows("Löhne", "Bank");
  EXPECT_EQ(TDBControl::FieldTextsMade(), made + 5);
  // Typed input is dropped when the record shows again, its value unchanged.
  QTest::keyClicks(&edit, "x");
  EXPECT_EQ(edit.text().toStdString(), "Löhnex");
  ds.Cancel();
  EXPECT_FALSE(edit.Modified());
  shows("Löhne", "Bank");
  // A handler may answer otherwise for the same bytes.
  ds.First();
  std::string mark = "A:";
  ds.FieldByName("Name").OnGetText = [&](TField& f, std::string& t, bool) { t = mark + f.AsString(); };
  ds.Next();
  shows("A:Löhne", "Bank");
  mark = "B:";
  ds.Prior();
  shows("B:Löhne", "Kasse");
  ds.FieldByName("Name").OnGetText = nullptr;
  ds.Next();
  shows("Löhne", "Bank");
}

TEST_F(TDBCtrlsTest, TheEditKeepsTheFieldsLengthAndShowsWhatTheFieldRefuses) {
  AddRow();
  TDBEdit edit;
  edit.SetDataSource(&source);
  edit.SetDataField("Datum");
  TDBEdit name;
  name.SetDataSource(&source);
  name.SetDataField("Name");
  EXPECT_EQ(name.maxLength(), 20);
  TScriptedMessageUI ui;
  QTest::keyClicks(&edit, "32.13.2024");
  LoseFocus(&edit);
  ASSERT_EQ(ui.Shown().size(), 1u);
  EXPECT_EQ(ui.Shown()[0].Message.Type, TMsgDlgType::mtError);
  // The typed text stays, pending, for the user to mend.
  EXPECT_TRUE(edit.Modified());
  EXPECT_EQ(edit.text(), "32.13.2024");
  EXPECT_TRUE(ds.FieldByName("Datum").IsNull());
}

TEST_F(TDBCtrlsTest, TheLookupListShowsTheListFieldsAndStoresTheKey) {
  AddRow();
  TDBLookupComboBox byName, byNumber;
  for (TDBLookupComboBox* box : {&byName, &byNumber}) {
    box->SetListSource(&ktoSource);
    box->SetKeyField("KtoNr");
    box->SetListField("KtoNr;Bezeichnung");
    box->SetDataSource(&source);
    box->SetDataField("Art");
  }
  byName.SetListFieldIndex(1);
  ASSERT_EQ(byName.count(), 3);
  EXPECT_EQ(byName.model()->columnCount(), 2);
  EXPECT_EQ(byName.itemText(2), "Löhne");
  EXPECT_EQ(byNumber.itemText(2), "3000");
  EXPECT_EQ(byName.currentIndex(), -1);  // "B" is no account
  byName.setFocus();
  QTest::keyClick(&byName, Qt::Key_Down);
  EXPECT_EQ(byName.KeyValue(), "1000");
  EXPECT_EQ(ds.FieldByName("Art").AsString(), "1000");
  EXPECT_EQ(ds.State(), dsEdit);
  // The other box on the same field follows.
  EXPECT_EQ(byNumber.currentText(), "1000");
  // The list dataset did not move while the list was filled.
  EXPECT_EQ(kto.FieldByName("KtoNr").AsString(), "1000");
  kto.Last();
  kto.AppendRecord({Variant("4000"), Variant("Steuern")});
  byNumber.showPopup();
  EXPECT_EQ(byNumber.count(), 4);
  byNumber.hidePopup();
}

// The box finds the entry of its key in the list as last filled: after a
// refill that moved the rows, and the first of repeated keys.
TEST_F(TDBCtrlsTest, TheLookupBoxFindsItsKeyInTheListAsFilledLast) {
  kto.AppendRecord({Variant("1020"), Variant("Bank zwei")});
  ds.AppendRecord({Variant("Muster"), Variant("3000")});
  TDBLookupComboBox box;
  BindNameBox(box);
  const auto setArt = [&](const char* Nr) {
    ds.Edit();
    ds.FieldByName("Art").SetAsString(Nr);
    ds.Post();
  };
  struct TStep {
    const char* Name;
    std::function<void()> Act;
    const char* Key;
    int Row;
    const char* Shown;
  };
  const TStep steps[] = {
      {"filled", [] {}, "3000", 2, "Löhne"},
      {"the row before it gone",
       [&] {
         ASSERT_TRUE(kto.Locate("KtoNr", Variant("1000"), 0));
         kto.Delete();
         box.showPopup();
         box.hidePopup();
       },
       "3000", 1, "Löhne"},
      {"a repeated key", [&] { setArt("1020"); }, "1020", 0, "Bank"},
      {"no entry", [&] { setArt("9999"); }, "", -1, ""},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Act();
    EXPECT_EQ(box.currentIndex(), step.Row);
    EXPECT_EQ(box.KeyValue(), step.Key);
    EXPECT_EQ(box.currentText().toStdString(), step.Shown);
  }
}

// A box whose list source moves to another dataset brings its entry up to
// date from that one's fields, also once the first one is closed.
TEST_F(TDBCtrlsTest, TheLookupBoxReadsTheFieldsOfTheDataSetItsListHasNow) {
  ds.AppendRecord({Variant("Muster"), Variant("3000")});
  TDBLookupComboBox box;
  BindNameBox(box);
  TClientDataSet other;
  other.FieldDefs().Add("Saldo", ftInteger);
  other.FieldDefs().Add("KtoNr", ftString, 12);
  other.FieldDefs().Add("Bezeichnung", ftString, 40);
  other.CreateDataSet();
  other.AppendRecord({Variant(0), Variant("3000"), Variant("Löhne")});
  const auto rename = [&](TDataSet& List, const char* Name) {
    ASSERT_TRUE(List.Locate("KtoNr", Variant("3000"), 0));
    List.Edit();
    List.FieldByName("Bezeichnung").SetAsString(Name);
    List.Post();
    ds.Edit();
    ds.FieldByName("Name").SetAsString(Name);
    ds.Post();
  };
  rename(kto, "Gehälter");
  ASSERT_EQ(box.currentText().toStdString(), "Gehälter");
  ktoSource.SetDataSet(&other);
  kto.Close();
  rename(other, "Personal");
  EXPECT_EQ(box.currentText().toStdString(), "Personal");
  EXPECT_EQ(box.KeyValue(), "3000");
}

// A list dataset whose rows change often (balances beside the shown fields)
// is not read whole again for every change: the box brings its own entry up
// to date and reads the rest when the list opens.
TEST_F(TDBCtrlsTest, TheLookupListIsReadAgainOnlyWhenItOpens) {
  kto.FieldDefs().Add("Saldo", ftInteger);
  kto.Close();
  kto.CreateDataSet();
  for (int i = 0; i < 40; ++i)
    kto.AppendRecord({Variant(std::to_string(1000 + i)), Variant("Konto " + std::to_string(i)), Variant(0)});
  kto.First();
  ds.AppendRecord({Variant("Muster"), Variant("1005")});
  ds.AppendRecord({Variant("Zweiter"), Variant("1007")});
  ds.First();
  TDBLookupComboBox box;
  BindNameBox(box);
  ASSERT_EQ(box.currentText(), "Konto 5");
  int moves = 0;
  kto.AfterScroll = [&](TDataSet&) { ++moves; };
  const auto book = [&](const char* nr, const char* name) {
    ASSERT_TRUE(kto.Locate("KtoNr", Variant(nr), 0));
    kto.Edit();
    kto.FieldByName("Saldo").SetAsInteger(kto.FieldByName("Saldo").AsInteger() + 100);
    if (name) kto.FieldByName("Bezeichnung").SetAsString(name);
    kto.Post();
  };
  struct TStep {
    const char* nr;
    const char* name;  // a new name for the account, or none
    bool next;         // the bound dataset moves on, or comes back
    const char* shown;
  };
  const TStep steps[] = {
      {"1005", nullptr, true, "Konto 7"},
      {"1007", nullptr, false, "Konto 5"},
      {"1005", "Kasse", true, "Konto 7"},
      {"1020", nullptr, false, "Kasse"},
      {"1007", "Bank", false, "Kasse"},
      {"1030", nullptr, true, "Bank"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.nr);
    book(step.nr, step.name);
    moves = 0;
    if (step.next) ds.Next();
    else ds.First();
    EXPECT_EQ(box.currentText(), step.shown);
    // The entry is brought up to date without moving the list dataset, so
    // other boxes on it see no change.
    EXPECT_EQ(moves, 0);
  }
  // An account added since is found when its key is shown.
  kto.AppendRecord({Variant("2000"), Variant("Neu"), Variant(0)});
  ds.Edit();
  ds.FieldByName("Art").SetAsString("2000");
  EXPECT_EQ(box.currentText(), "Neu");
  ds.Cancel();
  // The open list holds every row as it is now.
  book("1039", "Letztes");
  box.showPopup();
  EXPECT_EQ(box.count(), 41);
  EXPECT_EQ(box.itemText(39), "Letztes");
  EXPECT_EQ(box.itemText(5), "Kasse");
  box.hidePopup();
  EXPECT_EQ(box.currentText(), "Bank");
  // A list field that formats its text shows it formatted after a change.
  kto.FieldByName("Bezeichnung").OnGetText = [](TField& f, std::string& t, bool) { t = "[" + f.AsString() + "]"; };
  book("1030", nullptr);
  ds.First();
  ds.Next();
  EXPECT_EQ(box.currentText(), "[Bank]");
  kto.FieldByName("Bezeichnung").OnGetText = nullptr;
  // An account without a name keeps its entry, shown empty; an account
  // gone has none.
  ASSERT_TRUE(kto.Locate("KtoNr", Variant("1007"), 0));
  kto.Edit();
  kto.FieldByName("Bezeichnung").Clear();
  kto.Post();
  ds.First();
  ds.Next();
  EXPECT_EQ(box.currentIndex(), 7);
  EXPECT_EQ(box.currentText(), "");
  ASSERT_TRUE(kto.Locate("KtoNr", Variant("1007"), 0));
  kto.Delete();
  ds.First();
  ds.Next();
  EXPECT_EQ(box.currentIndex(), -1);
  EXPECT_EQ(box.KeyValue(), "");
}

TEST_F(TDBCtrlsTest, LeavingTheEditableComboIsNoChoiceButATypedChangeIs) {
  AddRow();
  TDBComboBox box;
  box.setEditable(true);
  box.SetItems({"A", "B"});
  box.SetDataSource(&source);
  box.SetDataField("Art");
  ASSERT_EQ(box.currentText(), "B");
  box.setFocus();
  LoseFocus(&box);
  EXPECT_EQ(ds.State(), dsBrowse);
  box.lineEdit()->selectAll();
  QTest::keyClicks(&box, "A");
  LoseFocus(&box);
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_EQ(ds.FieldByName("Art").AsString(), "A");
}

// The owner's own settings survive every refresh: a disabled box stays
// disabled, an enabled read-only one stays enabled but takes no choice, and
// an edit keeps the length it was given.
TEST_F(TDBCtrlsTest, TheOwnersSettingsOutliveTheRefresh) {
  AddRow();
  ds.AppendRecord({Variant("Zweiter"), Variant("A")});
  ds.First();
  TDBComboBox combo;
  combo.SetItems({"A", "B"});
  TDBLookupComboBox lookup;
  lookup.SetListSource(&ktoSource);
  lookup.SetKeyField("KtoNr");
  const struct {
    const char* name;
    QComboBox* box;
    TDBControl* control;
    const char* field;
  } boxes[] = {{"combo", &combo, &combo, "Art"}, {"lookup", &lookup, &lookup, "Name"}};
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.name);
    b.control->SetDataSource(&source);
    b.control->SetDataField(b.field);
    b.box->setEnabled(false);
    ds.Next();
    ds.First();
    EXPECT_FALSE(b.box->isEnabled());
    b.box->setEnabled(true);
    b.control->SetReadOnly(true);
    EXPECT_TRUE(b.box->isEnabled());
    const std::string before = ds.FieldByName(b.field).AsString();
    b.box->setFocus();
    QTest::keyClick(b.box, Qt::Key_Down);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName(b.field).AsString(), before);
  }
  TDBEdit edit;
  edit.SetDataSource(&source);
  edit.SetDataField("Name");
  edit.setMaxLength(8);
  ds.Next();
  ds.Edit();
  ds.FieldByName("Name").SetAsString("Dritter");
  EXPECT_EQ(edit.maxLength(), 8);
}

TEST_F(TDBCtrlsTest, UnboundControlsAreCommonControls) {
  TDBEdit edit;
  QTest::keyClicks(&edit, "frei");
  EXPECT_EQ(edit.text(), "frei");
  TDBCheckBox check;
  check.show();
  QTest::mouseClick(&check, Qt::LeftButton);
  EXPECT_TRUE(check.isChecked());
}

}  // namespace
