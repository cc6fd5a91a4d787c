// The tool window's pages for searching, filtering, sorting and changing
// values in many records, driven as a user would.
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>

#include "platform/db/DatabaseError.h"
#include "platform/db/MemDataSet.h"
#include "platform/gui/base/Application.h"
#include "tests/app/reports/datatool/DataToolFixture.h"

namespace quvtest {
namespace {

using quv::TdbTool;

// Three strings and a memo, so exactly three fields can be sorted by. As a TMemDataSet it also
// stands for the datasets whose sort fields are joined by commas.
struct Letters : plat::db::TMemDataSet {
  Letters() {
    for (const char* f : {"A", "B", "C"}) FieldDefs().Add(f, plat::db::ftString, 5);
    FieldDefs().Add("M", plat::db::ftMemo);
    CreateDataSet();
  }
};

using SortPage = DataToolTest;

TEST_F(SortPage, TheFilledBoxesGiveTheOrder) {
  Letters letters;
  struct Case {
    plat::db::TDataSet* DataSet;
    std::vector<const char*> Boxes;
    const char* Expected;
  };
  // The kind of dataset decides the separator: the one in memory gives "A,C", the fixture's gives
  // "KtoNr;Name". The empty box in between leaves no gap.
  for (const Case& c : std::vector<Case>{{&letters, {"A", "", "C"}, "A,C"},
                                          {&letters, {"A", "", ""}, "A"},
                                          {&Ds, {"KtoNr", "Name", ""}, "KtoNr;Name"}}) {
    Then([&] {
      EXPECT_EQ(Tool.eSort[0]->count(), 3);
      // An empty text means that the box is left alone, which is tested by its first character.
      for (size_t i = 0; i < 3; ++i)
        if (*c.Boxes[i]) Type(Tool.eSort[i], c.Boxes[i]);
      Click(Tool.tsSort, "&Sortieren");
    });
    ASSERT_TRUE(Tool.Sort(c.DataSet, "", 3));
    EXPECT_EQ(Tool.SortStr, c.Expected);
  }
}

TEST_F(SortPage, LevelsShowBoxesAndCancelGivesFalse) {
  Then([&] {
    EXPECT_TRUE(Tool.eSort[0]->isVisible());
    EXPECT_FALSE(Tool.eSort[1]->isVisible());
    EXPECT_FALSE(Tool.eSort[2]->isVisible());
    // The memo is no sort field.
    EXPECT_EQ(Tool.eSort[0]->findText("Notiz"), -1);
    Click(Tool.tsSort, "Abbrechen");
  });
  // The last argument is the number of boxes to show, here one. Leaving by the cancel button gives
  // false.
  EXPECT_FALSE(Tool.Sort(&Ds, "", 1));
}

TEST_F(SortPage, WindowShowsOnePageUnderTheApplicationsTitle) {
  // The title belongs to the whole application, so it is cleared again at the end and does not
  // reach other tests.
  plat::gui::Application().Title = "QUV Buchhaltung";
  Then([&] {
    EXPECT_EQ(Tool.windowTitle().toStdString(), "QUV Buchhaltung");
    EXPECT_EQ(Tool.Pages->currentWidget(), Tool.tsSort);
    EXPECT_EQ(Tool.width(), 340);
    EXPECT_EQ(Tool.height(), 122);
    EXPECT_TRUE(Tool.windowFlags() & Qt::WindowStaysOnTopHint);
    // The first box has the focus on opening, so the user can type at once.
    EXPECT_EQ(QApplication::focusWidget(), Tool.eSort[0]);
  });
  Tool.Sort(&Ds, "", 3);
  plat::gui::Application().Title.clear();
}

using FilterPage = DataToolTest;

TEST_F(FilterPage, RowsBuildTheFilterText) {
  struct Case {
    std::vector<std::vector<const char*>> Rows;  // field, comparison, value
    const char* Connector2;
    const char* Expected;
    std::vector<std::string> Names;
  };
  const std::vector<Case> cases{
      {{{}, {}, {"Name", "=", "Bank"}}, "or", "[Name] = 'Bank' ", {"Bank"}},
      {{{"Anz", ">", "1"}, {"Name", "<>", "Bank"}, {}},
       "and",
       "[Anz] > 1  and \r\n[Name] <> 'Bank' ",
       {"Privat Bank", "Erlöse"}},
  };
  for (const Case& c : cases) {
    Then([&] {
      for (size_t i = 0; i < 3; ++i) {
        // Both cases use the same window, so entries left from the case before are cleared before
        // the new ones go in.
        Tool.edFeld[i]->setCurrentIndex(-1);
        Tool.edWert[i]->setEditText({});
        if (c.Rows[i].empty()) continue;
        Type(Tool.edFeld[i], c.Rows[i][0]);
        Tool.edVer[i]->setCurrentText(QString::fromUtf8(c.Rows[i][1]));
        Type(Tool.edWert[i], c.Rows[i][2]);
      }
      // The first connector box belongs to the second row; the first row has none.
      Type(Tool.edAnd[0], c.Connector2);
      // The text box has plain line feeds, whereas the filter given to the dataset keeps carriage
      // return and line feed. The expected text is therefore reduced for this comparison.
      EXPECT_EQ(Tool.FilterStr->toPlainText().toStdString(), quv::ReplStr(c.Expected, "\r\n", "\n"));
      Click(Tool.tsFilter, "&Filter setzen");
    });
    ASSERT_TRUE(Tool.Filter(&Ds, "", true));
    EXPECT_EQ(Ds.Filter(), c.Expected);
    EXPECT_TRUE(Ds.Filtered());
    // In the second case Kasse fails the test on Anz and Bank the one on the name, so Privat Bank
    // and Erlöse are left.
    EXPECT_EQ(Ds.Column("Name"), c.Names);
  }
  // The values typed are offered by every value box next time.
  EXPECT_GE(Tool.edWert[2]->findText("Bank"), 0);
  EXPECT_GE(Tool.edWert[0]->findText("1"), 0);
}

TEST_F(FilterPage, LiftingTheFilterLeavesTheListUnfiltered) {
  Ds.SetFilterText("[Anz] > 2");
  Ds.SetFiltered(true);
  Then([&] {
    // The filter in force when the window opens is kept here.
    EXPECT_EQ(Tool.FilterOld, "[Anz] > 2");
    Click(Tool.tsFilter, "Filter &aufheben");
  });
  // Lifting the filter is a choice of its own and gives true, unlike cancelling.
  EXPECT_TRUE(Tool.Filter(&Ds, "", true));
  EXPECT_EQ(Ds.Filter(), "");
  EXPECT_FALSE(Ds.Filtered());
  EXPECT_EQ(Ds.Column("KtoNr").size(), 4u);
}

// A dataset that refuses every filter naming a bank.
struct Refusing : TAccounts {
  // The error is thrown before the base class is reached, so a refused text never replaces the
  // filter already stored.
  void SetFilterText(std::string Value) override {
    if (Value.find("Bank") != std::string::npos) throw plat::db::EDatabaseError("Filter abgelehnt");
    TAccounts::SetFilterText(std::move(Value));
  }
};

TEST_F(FilterPage, ARefusedFilterIsReportedAndTheOldOneStays) {
  Refusing ds;
  ds.Add("1000", "Kasse", 1);
  ds.Add("1200", "Bank", 2);
  ds.Add("1300", "Bank", 3);
  // This filter leaves out Kasse, so 1200 and 1300 are what must still be listed after the
  // refusal.
  ds.SetFilterText("[Anz] > 1");
  ds.SetFiltered(true);
  Then([&] {
    Type(Tool.edFeld[0], "Name");
    Type(Tool.edWert[0], "Bank");
    Click(Tool.tsFilter, "&Filter setzen");
  });
  EXPECT_FALSE(Tool.Filter(&ds, "", true));
  ASSERT_EQ(Ui.Shown().size(), 1u);
  EXPECT_EQ(Ui.Last().Message.Type, plat::gui::TMsgDlgType::mtError);
  // The dataset's own words reach the user, and the error does not leave Filter as an exception.
  EXPECT_NE(Ui.Last().Text().find("Filter abgelehnt"), std::string::npos);
  EXPECT_EQ(ds.Filter(), "[Anz] > 1");
  EXPECT_TRUE(ds.Filtered());
  EXPECT_EQ(ds.Column("KtoNr"), (std::vector<std::string>{"1200", "1300"}));
}

TEST_F(FilterPage, FieldFilterSetsExtendsAndLifts) {
  Then([&] {
    // The field named in the call is already chosen, so a value is all the first filter needs.
    EXPECT_EQ(Tool.edFField->currentText().toStdString(), "Name");
    Type(Tool.eFilter, "Bank");
    Click(Tool.tsFieldFilter, "&Filter setzen");
  });
  EXPECT_TRUE(Tool.FieldFilter(&Ds, "", "Name"));
  // The comparison is for the whole value: Privat Bank, which only contains the word, is not
  // listed.
  EXPECT_EQ(Ds.Column("KtoNr"), (std::vector<std::string>{"1200"}));
  Then([&] {
    Type(Tool.edFField, "Anz");
    Tool.eVerg->setCurrentText(">");
    Type(Tool.eFilter, "0");
    Click(Tool.tsFieldFilter, "Filter &erweitern");
  });
  EXPECT_TRUE(Tool.FieldFilter(&Ds, "", "Name"));
  // The new condition on its own would let Privat Bank through as well, so a single record shows
  // that the first condition still holds beside it.
  EXPECT_EQ(Ds.Column("KtoNr"), (std::vector<std::string>{"1200"}));
  Then([&] { Click(Tool.tsFieldFilter, "Filter &aufheben"); });
  EXPECT_TRUE(Tool.FieldFilter(&Ds, "", "Name"));
  EXPECT_FALSE(Ds.Filtered());
  EXPECT_EQ(Ds.Filter(), "");
  Then([&] { Click(Tool.tsFieldFilter, "Abbrechen"); });
  EXPECT_FALSE(Tool.FieldFilter(&Ds, "", "Name"));
}

TEST_F(FilterPage, SearchFilterShowsBothTabs) {
  Then([&] {
    EXPECT_TRUE(Tool.Pages->isTabVisible(Tool.Pages->indexOf(Tool.tsSearch)));
    EXPECT_TRUE(Tool.Pages->isTabVisible(Tool.Pages->indexOf(Tool.tsFieldFilter)));
    EXPECT_FALSE(Tool.Pages->isTabVisible(Tool.Pages->indexOf(Tool.tsFilter)));
    // Both tabs belong to one window, so the filter can be set here although the call also offers
    // the search.
    Tool.Pages->setCurrentWidget(Tool.tsFieldFilter);
    Type(Tool.eFilter, "Kasse");
    Click(Tool.tsFieldFilter, "&Filter setzen");
  });
  EXPECT_TRUE(Tool.SearchFilter(&Ds, "", "Name"));
  EXPECT_EQ(Ds.Column("KtoNr"), (std::vector<std::string>{"1000"}));
}

using SearchPage = DataToolTest;

TEST_F(SearchPage, FindsForwardBackwardAndReportsAMiss) {
  Ds.First();
  Then([&] {
    // The star stands before the field names. The memo can be searched too, the blob is not
    // offered.
    EXPECT_EQ(Tool.eSuchFeld->itemText(0).toStdString(), "*");
    EXPECT_GE(Tool.eSuchFeld->findText("Notiz"), 0);
    EXPECT_EQ(Tool.eSuchFeld->findText("Data"), -1);
    Type(Tool.eSuch, "Bank");
    Click(Tool.tsSearch, "&Suchen");
    EXPECT_EQ(Ds.FieldByName("KtoNr").AsString(), "1200");
    Click(Tool.tsSearch, "&Nächster suchen");
    // Privat Bank is a hit, so the search looks for the text inside the value, unlike the field
    // filter. Going back then returns to 1200.
    EXPECT_EQ(Ds.FieldByName("KtoNr").AsString(), "1800");
    Click(Tool.tsSearch, "&Vorher suchen");
    EXPECT_EQ(Ds.FieldByName("KtoNr").AsString(), "1200");
    EXPECT_TRUE(Ui.Shown().empty());
    Type(Tool.eSuch, "xyz");
    Click(Tool.tsSearch, "&Suchen");
    // The window stays open for the next search.
    EXPECT_TRUE(Tool.isVisible());
    Click(Tool.tsSearch, "Abbrechen");
  });
  Tool.Search(&Ds, "", "Name");
  ASSERT_EQ(Ui.Shown().size(), 1u);
  EXPECT_EQ(Ui.Last().Text(), "Nicht gefunden \"xyz\"");
  // A miss leaves the list on the last record found.
  EXPECT_EQ(Ds.FieldByName("KtoNr").AsString(), "1200");
  // Searched texts are kept with the latest one first.
  EXPECT_EQ(Tool.eSuch->itemText(0).toStdString(), "xyz");
  EXPECT_EQ(Tool.eSuch->itemText(1).toStdString(), "Bank");
}

using ValuePages = DataToolTest;

TEST_F(ValuePages, SetValuesWithoutAFieldKeepsTheWindowOpen) {
  Then([&] {
    Type(Tool.eValueSetV, "neu");
    // No field is chosen, so OK neither asks nor changes anything, and the window waits for the
    // missing entry.
    Click(Tool.tsSetValue, "OK");
    EXPECT_TRUE(Tool.isVisible());
    Click(Tool.tsSetValue, "Abbrechen");
  });
  EXPECT_FALSE(Tool.setValue(&Ds, ""));
  EXPECT_TRUE(Ui.Shown().empty());
  EXPECT_EQ(Ds.Column("Name"), (std::vector<std::string>{"Kasse", "Bank", "Privat Bank", "Erlöse"}));
}

TEST_F(ValuePages, SetValuesChangesExactlyTheFilteredRecordsAfterYes) {
  // The filter leaves Bank and Privat Bank, the two records that may change.
  Ds.SetFilterText("[Anz] >= 2 and [Anz] <= 3");
  Ds.SetFiltered(true);
  // Each call of setValue opens the window anew, so the same entries have to be queued once for No
  // and once for Yes.
  auto setNames = [&] {
    Then([&] {
      Type(Tool.eFieldSetV, "Name");
      Type(Tool.eValueSetV, "Geld");
      Click(Tool.tsSetValue, "OK");
    });
  };
  setNames();
  Ui.No();
  EXPECT_FALSE(Tool.setValue(&Ds, ""));
  EXPECT_EQ(Ui.Last().Text(), "Werte für alle gefilterte Datensätze setzen?");
  setNames();
  Ui.Yes();
  EXPECT_TRUE(Tool.setValue(&Ds, ""));
  // The filter is taken off to see the other records too: Kasse and Erlöse must be unchanged.
  Ds.SetFiltered(false);
  EXPECT_EQ(Ds.Column("Name"), (std::vector<std::string>{"Kasse", "Geld", "Geld", "Erlöse"}));
}

TEST_F(ValuePages, ChangeValuesReplacesInTheFilteredRecordsOnly) {
  // This record contains the word but has 9 in Anz, so the filter keeps it out of the change.
  Ds.Add("1900", "Bank alt", 9);
  Ds.SetFilterText("[Anz] < 9");
  Ds.SetFiltered(true);
  Then([&] {
    // Replacing a part of the value is preset, so the first run needs no click on the mode.
    EXPECT_TRUE(Tool.eValueChgPart->isChecked());
    Type(Tool.eFieldChgV, "Name");
    Type(Tool.eValueChgOld, "Bank");
    Type(Tool.eValueChgNew, "Konto");
    Click(Tool.tsChgValue, "OK");
  });
  Ui.Yes();
  EXPECT_TRUE(Tool.chgValue(&Ds, ""));
  Ds.SetFiltered(false);
  // Within Privat Bank just the matching part is replaced, and Bank alt outside the filter keeps
  // its name.
  EXPECT_EQ(Ds.Column("Name"),
            (std::vector<std::string>{"Kasse", "Konto", "Privat Konto", "Erlöse", "Bank alt"}));
  // As a whole value only the equal one changes.
  Then([&] {
    QTest::mouseClick(Tool.eValueChgWhole, Qt::LeftButton);
    Type(Tool.eFieldChgV, "Name");
    Type(Tool.eValueChgOld, "Konto");
    Type(Tool.eValueChgNew, "Bank");
    Click(Tool.tsChgValue, "OK");
  });
  Ui.Yes();
  EXPECT_TRUE(Tool.chgValue(&Ds, ""));
  // The filter is off now, so Privat Konto is within reach; it stays because it merely contains
  // the searched word.
  EXPECT_EQ(Ds.Column("Name"), (std::vector<std::string>{"Kasse", "Bank", "Privat Konto", "Erlöse", "Bank alt"}));
}

}  // namespace
}  // namespace quvtest
