// The multi-page dialog over the sample books, driven by keys and clicks
// under the offscreen platform; its boxes are answered by the scripted
// message backend.
#include "app/ui/windows/VarForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest/QTest>
#include <functional>

#include "app/data/books/ChartOfAccounts.h"
#include "app/data/services/Settings.h"
#include "app/ui/DBFrame.h"
#include "platform/gui/DBCtrls.h"
#include "platform/gui/DBGrid.h"
#include "platform/gui/Modal.h"
#include "tests/app/data/books/TestChart.h"
#include "tests/app/data/services/FolderFixture.h"
#include "tests/app/ui/windows/BooksWindowFixture.h"

using namespace quv;
using plat::gui::TModalScript;
using plat::os::Variant;
using quvtest::Day;

namespace {

struct TFoldersFirst {
  // The folders member is built before this body runs, so InitProgram already finds the folder
  // fixture in place.
  TFoldersFirst() { InitProgram(true); }
  TFolderFixture folders;
};

// Selects the whole content, deletes it and types the text as key presses, so the box reacts as it
// would to a user. An empty text leaves the box empty, which the missing-value cases depend on.
void Replace(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// One dialog object serves all the Show calls of a test, so choices made in one call can still be
// there in the next. Results such as Filter are read from form after exec has returned.
class VarForm : public quvtest::TSampleWindowTest {
protected:
  VarForm() : form(*dbm) {
    // DatStart and DatLast are the outer bounds of the books: a typed date on or beyond a bound is
    // expected to add no condition to the filter.
    form.DatStart = Day(2024, 1, 1);
    form.DatLast = Day(2024, 12, 15);
  }
  // Shows the page of the word; Drive gets the dialog while it is open.
  bool Show(const char* word, const std::function<void(TVarForm&)>& Drive) {
    // The handler has to be queued before exec, which does not return until the dialog has closed.
    // Capturing Drive by reference is sound for that reason: it outlives the call. The cast relies
    // on the next scripted dialog being the form itself.
    script.Then([&](QDialog& shown) { Drive(static_cast<TVarForm&>(shown)); });
    return form.exec(word);
  }
  void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  // The messages shown since the last call.
  std::vector<std::string> Shown() {
    std::vector<std::string> texts;
    for (const auto& s : ui.Shown()) texts.push_back(s.Text());
    // Clearing here keeps the messages of one table row out of the checks for the next.
    ui.Clear();
    return texts;
  }
  void AddAccount(const char* nr, const char* kat, const char* art, const char* name) {
    // The guard lives until the method returns, so both the Post and the Refresh below run while
    // it exists.
    TRulesOff off(*dbm);
    dbm->aKonto->Append();
    // The Id is the category followed by the number: category 1 and number 1999 give "11999".
    dbm->aKonto->FieldByName("Id").SetAsString(std::string(kat) + nr);
    dbm->aKonto->FieldByName("KtoNr").SetAsString(nr);
    dbm->aKonto->FieldByName("Kat").SetAsString(kat);
    dbm->aKonto->FieldByName("Art").SetAsString(art);
    dbm->aKonto->FieldByName("Bezeichnung").SetAsString(name);
    dbm->aKonto->Post();
    // The row was posted through aKonto; aKto1 is a separate dataset and has to read again to
    // include it.
    dbm->aKto1->Refresh();
  }
  // Gives one "Text|Kst" string per journal row in dataset order. A row without a Kst ends in the
  // bar, as in "Garage|".
  std::vector<std::string> JournalTexts() {
    std::vector<std::string> texts;
    dbm->aJournal->Refresh();
    for (dbm->aJournal->First(); !dbm->aJournal->Eof(); dbm->aJournal->Next())
      texts.push_back(DBGetStr(dbm->aJournal.get(), "Text") + "|" + DBGetStr(dbm->aJournal.get(), "Kst"));
    return texts;
  }

  // Declared before form, so it is built first and destroyed last, and outlives the dialog it
  // drives.
  TModalScript script;
  TVarForm form;
};

// ------------------------------------------------------------ date range

struct TRangeCase {
  const char* word;
  // Typed into the from box where the page shows one; on DatSel2 it just labels the trace.
  const char* von;
  const char* bis;
  // The filter, or the error shown (then the dialog stays open).
  const char* filter;
  // An empty string means that OK must be accepted; the loop decides by its first character.
  const char* error;
  // Expected results of DatVon() and DatBis(). Rows with an error hold 0 here, which is not
  // compared.
  double datVon, datBis;
};

// A date outside the books falls back to the bound: 01.12.2023 lies before 01.01.2024, so the
// filter names just the end and DatVon() gives the start of the books. An empty box counts as its
// bound too, which is why an empty from with 30.06.2023 is refused: 01.01.2024 is later than that.
TEST_F(VarForm, DateRanges) {
  const double start = Day(2024, 1, 1), last = Day(2024, 12, 15);
  const TRangeCase cases[] = {
      {"DatSel", "01.03.2024", "30.06.2024", "Datum >= '2024-03-01'  and Datum <= '2024-06-30' ", "",
       Day(2024, 3, 1), Day(2024, 6, 30)},
      {"DatSel", "01.01.2024", "15.12.2024", "", "", start, last},
      {"DatSel", "01.12.2023", "30.06.2024", "Datum <= '2024-06-30' ", "", start, Day(2024, 6, 30)},
      {"DatSel", "01.03.2024", "31.12.2024", "Datum >= '2024-03-01' ", "", Day(2024, 3, 1), last},
      {"DatSel", "01.03.2024", "", "Datum >= '2024-03-01' ", "", Day(2024, 3, 1), last},
      {"DatSel", "01.07.2024", "30.06.2024", "", "Von-Datum ist grösser als Bis-Datum", 0, 0},
      {"DatSel", "", "30.06.2023", "", "Von-Datum ist grösser als Bis-Datum", 0, 0},
      {"DatSel", "32.13.2024", "", "", "Von-Datum falsch!", 0, 0},
      {"DatSel", "01.03.2024", "32.13.2024", "", "Bis-Datum falsch!", 0, 0},
      {"DatSel2", "", "30.06.2024", "Datum <= '2024-06-30' ", "", start, Day(2024, 6, 30)},
      {"DatSel2", "", "", "", "", start, last},
  };
  for (const TRangeCase& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.von + " - " + c.bis);
    // accountsShown and openAfterOk begin with the value that fails their checks, so a handler
    // that did not run cannot pass unnoticed.
    bool fromShown = false, accountsShown = true, openAfterOk = false;
    const bool ok = Show(c.word, [&](TVarForm& f) {
      fromShown = f.gDatVon->isVisible();
      accountsShown = f.PageKonto->isVisible();
      // DatSel2 has no visible from box, so there is nothing to type into.
      if (fromShown) Replace(f.edDatVon, QString::fromUtf8(c.von));
      Replace(f.edDatBis, QString::fromUtf8(c.bis));
      Click(f.btOk);
      // Visibility has to be read inside the handler, because the dialog is closed by the time
      // Show returns.
      openAfterOk = f.isVisible();
    });
    EXPECT_EQ(fromShown, std::string(c.word) == "DatSel");
    EXPECT_FALSE(accountsShown);
    const std::vector<std::string> shown = Shown();
    if (*c.error) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(openAfterOk);
      EXPECT_EQ(shown, std::vector<std::string>{c.error});
      // After a refusal there is no accepted range, so the filter and the dates are left
      // unchecked.
      continue;
    }
    EXPECT_TRUE(ok);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(form.Filter, c.filter);
    EXPECT_EQ(form.DatVon(), c.datVon);
    EXPECT_EQ(form.DatBis(), c.datBis);
  }
}

TEST_F(VarForm, TheRangeButtonsSetBothDates) {
  std::string von, bis, monthVon, monthBis;
  Show("DatSel", [&](TVarForm& f) {
    Click(f.Button5);  // "&alles"
    von = f.edDatVon->text().toStdString();
    bis = f.edDatBis->text().toStdString();
    Replace(f.edDatVon, "14.05.2024");
    // Queued before the click below, because that click opens a second modal dialog and does not
    // return until it is closed. Confirming it unchanged is expected to keep the typed date, so
    // 14.05.2024 widens to 01.05.2024 through 31.05.2024.
    script.Then([](QDialog& kal) { static_cast<QDialog&>(kal).findChild<QPushButton*>("btOk")->click(); });
    Click(f.Button3);  // "&Monat"
    monthVon = f.edDatVon->text().toStdString();
    monthBis = f.edDatBis->text().toStdString();
  });
  EXPECT_EQ(von, "01.01.2024");
  EXPECT_EQ(bis, "15.12.2024");
  EXPECT_EQ(monthVon, "01.05.2024");
  EXPECT_EQ(monthBis, "31.05.2024");
}

// ------------------------------------------------------------ accounts

TEST_F(VarForm, AccountConditions) {
  // Provides the account that typing "19" is expected to complete to in the range case below.
  AddAccount("1999", "1", "1", "Übrige Guthaben");
  struct TCase {
    const char* name;
    // Makes the choice on the open page; the loop presses OK afterwards.
    std::function<void(TVarForm&)> choose;
    const char* filter;
  } cases[] = {
      {"category", [](TVarForm& f) {
         f.PageKonto->setCurrentIndex(2);
         f.edKat->setCurrentIndex(2);
       },
       "Kat in ('3','4')"},
      {"from and to", [](TVarForm& f) {
         f.PageKonto->setCurrentIndex(1);
         f.edKtoSel1N->setFocus();
         QTest::keyClicks(f.edKtoSel1N, "1000");
         f.edKtoSel2N->setFocus();
         QTest::keyClicks(f.edKtoSel2N, "19");
       },
       "KtoNr>='1000' and KtoNr<='1999'"},
      {"to only", [](TVarForm& f) {
         // Neither the page nor the upper account is set here: both remain from the case before,
         // where the range ended at 1999. Clearing the lower end alone must drop its half of the
         // condition, so this case has to follow "from and to".
         f.aKto.Edit();
         f.aKto.FieldByName("Kto1").Clear();
         f.aKto.Post();
       },
       "KtoNr<='1999'"},
      {"one account", [](TVarForm& f) {
         f.PageKonto->setCurrentIndex(0);
         f.edKtoSelN->setFocus();
         QTest::keyClicks(f.edKtoSelN, "22");
       },
       "KtoNr='2200'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string title;
    EXPECT_TRUE(Show("KtoSel", [&](TVarForm& f) {
      title = f.Titel->text().toStdString();
      c.choose(f);
      Click(f.btOk);
    }));
    EXPECT_EQ(title, "Konto");
    EXPECT_EQ(form.KtoFilter, c.filter);
  }
  // The name box shows the account the number box chose.
  EXPECT_EQ(form.edKtoSel->currentText().toStdString(), "Mehrwertsteuer");
}

// ------------------------------------------------------------ final posting

TEST_F(VarForm, FinalPostingByDate) {
  // The two postings sit on either side of the limit: 31 March must become final and 1 April must
  // not.
  Post(Day(2024, 3, 31), kKtoBank, kKtoCapital, 10.00, "März");
  Post(Day(2024, 4, 1), kKtoBank, kKtoCapital, 20.00, "April");
  // The answer to the confirmation has to be ready before OK is pressed, since the question comes
  // up during that click.
  ui.Yes();
  EXPECT_TRUE(Show("def", [&](TVarForm& f) {
    f.edDefField->setCurrentIndex(1);
    EXPECT_TRUE(f.btDefDat->isVisibleTo(&f));
    EXPECT_EQ(f.lDef->text(), "bis und mit (Datum)");
    Replace(f.edDefVal, "31.03.2024");
    Click(f.btOk);
  }));
  // The inclusive limit is written as "before the following day": 31.03.2024 becomes <
  // '2024-04-01', which also takes in a value with a time of day on the 31st.
  EXPECT_EQ(dbm->aExec->SQL().Text(), "update Journal set Status=\"1\"\r\nwhere Status<>\"1\" and Datum < '2024-04-01'");
  // The first text is the question answered with yes, the second reports the number of rows
  // changed.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Jetzt definitiv buchen (Buchungsdatum)  bis: 31.03.2024",
                                               "Definitiv Verbucht: 1"}));
  // The status was changed by an SQL statement in aExec, so the journal dataset must read its rows
  // again.
  dbm->aJournal->Refresh();
  std::vector<std::string> status;
  for (dbm->aJournal->First(); !dbm->aJournal->Eof(); dbm->aJournal->Next())
    status.push_back(DBGetStr(dbm->aJournal.get(), "Text") + ":" + DBGetStr(dbm->aJournal.get(), "Status"));
  EXPECT_EQ(status, (std::vector<std::string>{"März:1", "April:0"}));
}

// Each value must be refused with a single message and the dialog left open. No answer is queued,
// because the confirmation must not be reached.
TEST_F(VarForm, FinalPostingRefusesMissingOrBadValues) {
  const struct {
    int kind;
    const char* value;
    const char* error;
  } cases[] = {{4, "0", "Wert ungültig"}, {1, "", "Wert fehlt!"}, {1, "31.02.x", "Wert ungültig"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    bool open = false;
    EXPECT_FALSE(Show("def", [&](TVarForm& f) {
      f.edDefField->setCurrentIndex(c.kind);
      Replace(f.edDefVal, c.value);
      Click(f.btOk);
      open = f.isVisible();
    }));
    EXPECT_TRUE(open);
    EXPECT_EQ(Shown(), std::vector<std::string>{c.error});
  }
}

// ------------------------------------------------------------ small pages

TEST_F(VarForm, FunctionAccountsStartWithTheWholeBudget) {
  AddAccount("0290", "4", "C", "Verwaltung");
  std::string first, second;
  EXPECT_TRUE(Show("FnkKto", [&](TVarForm& f) {
    // Row 0 is the entry for the whole budget, and real accounts follow from row 1.
    first = f.FnkKto->item(0, 0)->text().toStdString() + "=" + f.FnkKto->item(0, 1)->text().toStdString();
    second = f.FnkKto->item(1, 0)->text().toStdString() + "=" + f.FnkKto->item(1, 1)->text().toStdString();
    Click(f.btOk);
  }));
  EXPECT_EQ(first, "*=Gesamthaushalt");
  EXPECT_EQ(second, "0290=Verwaltung");
  // The first string joins the number and name of the chosen row, so its value contains an equals
  // sign itself; the key ends at the first one.
  EXPECT_EQ(form.Data, (TStrArr{"FnkKto=*=Gesamthaushalt", "Kto=*", "Bez=Gesamthaushalt"}));
}

TEST_F(VarForm, AReportNeedsAnAmountColumn) {
  bool open = false;
  EXPECT_FALSE(Show("rep", [&](TVarForm& f) {
    Click(f.btOk);
    open = f.isVisible();
  }));
  EXPECT_TRUE(open);
  EXPECT_EQ(Shown(), std::vector<std::string>{"Keine Beträge gewählt"});
  // The same dialog is shown again, and choosing an entry in one amount box is enough for OK to be
  // accepted.
  EXPECT_TRUE(Show("rep", [&](TVarForm& f) {
    f.edRepBetr2->setCurrentIndex(2);
    Click(f.btOk);
  }));
  EXPECT_EQ(form.RepKto(), 1);
}

// The order of the bases matters: TFoldersFirst is constructed first, so the folders and
// InitProgram are ready before the books and the dialog are created.
class VarFormOptions : public TFoldersFirst, public VarForm {};

// The second row reverses the first, so switching on and switching off are both checked whatever
// the box held at the start. The zebra setting is read back through IniRead, the number of days
// from the aIni table of the books.
TEST_F(VarFormOptions, OptionsGoToTheSettingsAndTheBooks) {
  const struct {
    bool zebra;
    int days;
    const char* stored;
    // A default QColor is invalid and stands for rows without zebra colouring.
    QColor color;
  } cases[] = {{true, 30, "1", ZebraOn()}, {false, 0, "0", QColor()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    EXPECT_TRUE(Show("opt", [&](TVarForm& f) {
      // The space key toggles the box, so it is pressed just when the state differs from the
      // wanted one.
      if (f.edZebra->isChecked() != c.zebra) {
        f.edZebra->setFocus();
        QTest::keyClick(f.edZebra, Qt::Key_Space);
      }
      f.edDefTage->setValue(c.days);
      Click(f.btOk);
    }));
    EXPECT_EQ(IniRead("", "Zebra"), c.stored);
    EXPECT_EQ(DBLookup(dbm->aIni.get(), "DefBuchTage"), std::to_string(c.days));
    EXPECT_EQ(ZebraColor(), c.color);
  }
  // rgb() carries the alpha value in its top byte; the mask leaves the three colour bytes for the
  // comparison.
  EXPECT_EQ(ZebraOn().rgb() & 0xFFFFFF, 0xD8F1FEu);
}

// ------------------------------------------------------------ template groups

class VarFormGroups : public VarForm {
protected:
  // The tests pick groups by grid row: Miete is row 0 and O'Brien row 1. Miete has three
  // templates, of which one has a Kst, so both a filled and a missing Kst are booked.
  VarFormGroups() {
    AddTemplate("Miete", 1, "Miete Januar", "K1");
    AddTemplate("Miete", 2, "Nebenkosten", "");
    AddTemplate("Miete", 3, "Garage", "");
    AddTemplate("O'Brien", 1, "Honorar", "");
  }
  void AddTemplate(const char* group, int sort, const char* text, const char* kst) {
    auto& v = *dbm->aVorlage;
    v.Append();
    v.FieldByName("Gruppe").SetAsString(group);
    v.FieldByName("SortNr").SetAsInteger(sort);
    v.FieldByName("SKto").SetAsString(kKtoExpense);
    v.FieldByName("HKto").SetAsString(kKtoBank);
    // The amounts differ within a group: sort numbers 1, 2 and 3 give 100, 200 and 300.
    v.FieldByName("Betrag").SetAsFloat(100.0 * sort);
    v.FieldByName("Text").SetAsString(text);
    // Without a Kst the field is not assigned at all, rather than set to an empty text.
    if (*kst) v.FieldByName("Kst").SetAsString(kst);
    v.Post();
  }
  // Chooses the group's row, sets the date and presses OK twice (the second
  // time only when Second is set).
  bool Book(int row, const char* date, bool second, std::string* title = nullptr) {
    return Show("vgrop", [&](TVarForm& f) {
      const QModelIndex cell = f.DBGrid1->model()->index(row, 0);
      // The view takes mouse events on its viewport, and visualRect gives the cell in the
      // coordinates of that viewport.
      QTest::mouseClick(f.DBGrid1->viewport(), Qt::LeftButton, {}, f.DBGrid1->visualRect(cell).center());
      Replace(f.edBDat, date);
      Click(f.btOk);
      // Read between the two clicks: the first OK turns the title into the question with the group
      // and the number of postings.
      if (title) *title = f.Titel->text().toStdString();
      // The first OK has booked nothing yet. A second one books; otherwise BitBtn1 leaves the
      // dialog, and Show returns false.
      if (second) Click(f.btOk);
      else Click(f.BitBtn1);
    });
  }
};

TEST_F(VarFormGroups, BooksEveryTemplateOfTheGroup) {
  std::string title;
  EXPECT_TRUE(Book(0, "15.05.2024", true, &title));
  EXPECT_EQ(title, "Gruppe: Miete, Buchungen: 3, jetzt buchen?");
  EXPECT_EQ(Shown(), std::vector<std::string>{"Gebucht: 3"});
  // The rows come in the order of the sort numbers, and the Kst of the first template is not
  // carried over to the others.
  EXPECT_EQ(JournalTexts(), (std::vector<std::string>{"Miete Januar|K1", "Nebenkosten|", "Garage|"}));
  // JournalTexts left the dataset at its end, so it has to go back to a row before the date is
  // read.
  dbm->aJournal->First();
  EXPECT_EQ(dbm->aJournal->FieldByName("Datum").AsDateTime(), Day(2024, 5, 15));
}

// The apostrophe would end an SQL text literal early if the name were pasted in as it is. Finding
// exactly one posting shows that the whole name was matched.
TEST_F(VarFormGroups, AQuoteInTheGroupIsAValueNotSql) {
  std::string title;
  EXPECT_TRUE(Book(1, "15.05.2024", true, &title));
  EXPECT_EQ(title, "Gruppe: O'Brien, Buchungen: 1, jetzt buchen?");
  EXPECT_EQ(JournalTexts(), std::vector<std::string>{"Honorar|"});
}

TEST_F(VarFormGroups, CancelAfterTheFirstOkBooksNothing) {
  EXPECT_FALSE(Book(0, "15.05.2024", false));
  EXPECT_TRUE(JournalTexts().empty());
  // The question stands in the title and not in a message box, so cancelling leaves no message
  // behind.
  EXPECT_TRUE(Shown().empty());
}

// One OK is enough here: the date is refused on the first click, before the question is asked.
TEST_F(VarFormGroups, ADateBeforeTheOpeningIsRefused) {
  bool open = false;
  EXPECT_FALSE(Show("vgrop", [&](TVarForm& f) {
    Replace(f.edBDat, "15.12.2023");
    Click(f.btOk);
    open = f.isVisible();
  }));
  EXPECT_TRUE(open);
  EXPECT_EQ(Shown(), std::vector<std::string>{"Datum falsch"});
  EXPECT_TRUE(JournalTexts().empty());
}

// ------------------------------------------------------------ chart of accounts

class VarFormChart : public VarForm {
protected:
  // The small test chart is set before the dialog is first shown, so the sections and entries
  // expected below are fixed.
  VarFormChart() { form.SetChart(quvtest::kTestChart); }
  // Shows the "vkto" page, chooses the section and hands the page on.
  bool Insert(const char* section, const std::function<void(TVarForm&)>& Drive) {
    return Show("vkto", [&](TVarForm& f) {
      const auto items = f.KtoPlan->findItems(QString::fromUtf8(section), Qt::MatchExactly);
      // A failed ASSERT leaves just this lambda, so Drive is then skipped while Insert still
      // returns to the test.
      ASSERT_EQ(items.size(), 1);
      QTest::mouseClick(f.KtoPlan->viewport(), Qt::LeftButton, {}, f.KtoPlan->visualItemRect(items[0]).center());
      Drive(f);
    });
  }
  // Puts "x " before a checked entry and two spaces before an unchecked one, so state and text are
  // compared together.
  std::vector<std::string> Entries(const TVarForm& f) {
    std::vector<std::string> entries;
    for (int i = 0; i < f.KtoList->count(); ++i)
      entries.push_back((f.KtoList->item(i)->checkState() == Qt::Checked ? "x " : "  ") +
                        f.KtoList->item(i)->text().toStdString());
    return entries;
  }
};

TEST_F(VarFormChart, DetailAccountsTakeAFunctionNumber) {
  std::vector<std::string> entries;
  bool funk = false;
  Insert("+  Einzelkonten (Erfolg)", [&](TVarForm& f) {
    entries = Entries(f);
    funk = f.edFunk->isVisible();
    // Two and five digits fail on length; "01a" has a valid length and so gets as far as the check
    // for digits. The page stays open after each refusal.
    for (const char* bad : {"12", "12345", "01a"}) {
      Replace(f.edFunk, bad);
      Click(f.btOk);
    }
    // Item 0 is the heading line, so item 1 is account 3000.
    f.KtoList->item(1)->setCheckState(Qt::Checked);
    Replace(f.edFunk, "011");
    Click(f.btOk);
    // The page stays open after inserting, and pressing OK again must add nothing, hence the
    // second message with 0.
    Click(f.btOk);
    Click(f.BitBtn1);
  });
  EXPECT_EQ(entries, (std::vector<std::string>{"  KtoNr        Bezeichnung",
                                               "  3000         Löhne Behörden, Richter und Richterinnen",
                                               "  4000         Einkommenssteuern"}));
  EXPECT_TRUE(funk);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Funktion muss 3 od 4 stellig sein!",
                                               "Funktion muss 3 od 4 stellig sein!",
                                               "Funktion ist nicht numerisch!", "Konten eingefügt: 1",
                                               "Konten eingefügt: 0"}));
  dbm->aKonto->Refresh();
  // The function number goes in front of the account number with a dot: 011 and 3000 give
  // "011.3000".
  ASSERT_TRUE(dbm->aKonto->Locate("KtoNr", Variant("011.3000"), 0));
  EXPECT_EQ(DBGetStr(dbm->aKonto.get(), "Kat"), "3");
  EXPECT_EQ(DBGetStr(dbm->aKonto.get(), "Bezeichnung"), "Löhne Behörden, Richter und Richterinnen");
}

TEST_F(VarFormChart, ALinkToNothingKeepsTheList) {
  std::vector<std::string> before, after;
  // Starts as true because the page is expected to hide the function box, so a handler that did
  // not run would fail the check.
  bool funk = true;
  Insert("Bilanz-Konten", [&](TVarForm& f) {
    before = Entries(f);
    funk = f.edFunk->isVisible();
    const auto items = f.KtoPlan->findItems(QStringLiteral("Verweis ins Leere"), Qt::MatchExactly);
    QTest::mouseClick(f.KtoPlan->viewport(), Qt::LeftButton, {}, f.KtoPlan->visualItemRect(items[0]).center());
    after = Entries(f);
  });
  EXPECT_FALSE(funk);
  // Makes sure that the comparison below is not between two empty lists.
  EXPECT_EQ(before.size(), 3u);
  EXPECT_EQ(after, before);
}

// New books without accounts: the shipped chart.
class ShippedChart : public quvtest::TBooksWindowTest {};

TEST_F(ShippedChart, TheBalanceSheetEntersNewBooksWithoutARefusal) {
  dbm->VlmDatabase1->SetDatabaseFileName(File("neu.quv"));
  ASSERT_TRUE(dbm->DBOpen(false));
  ASSERT_TRUE(dbm->aKonto->IsEmpty());
  TVarForm form(*dbm);
  TModalScript script;
  TStrArr expected;
  // The expected entries are worked out from the chart directly, not read from the list on the
  // page, so the two can be checked against each other.
  ASSERT_TRUE(ExpandChartSection(form.KtoBox, "Bilanz-Konten", expected));
  std::vector<bool> checked;
  script.Then([&](QDialog& d) {
    auto& f = static_cast<TVarForm&>(d);
    const auto items = f.KtoPlan->findItems(QStringLiteral("Bilanz-Konten"), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    QTest::mouseClick(f.KtoPlan->viewport(), Qt::LeftButton, {}, f.KtoPlan->visualItemRect(items[0]).center());
    for (int i = 0; i < f.KtoList->count(); ++i) checked.push_back(f.KtoList->item(i)->checkState() == Qt::Checked);
    QTest::mouseClick(f.btOk, Qt::LeftButton);
  });
  // The list may hold errors from earlier work; emptied here, it shows just those raised while the
  // accounts are inserted.
  DBErrorList().clear();
  EXPECT_TRUE(form.exec("vkto"));
  // The entries of this section come up already checked, so OK is pressed without choosing
  // anything.
  EXPECT_EQ(checked, std::vector<bool>(expected.size(), true));
  ASSERT_EQ(ui.Shown().size(), 1u);
  // One of the entries is not an account, so the reported number is one less than the length of
  // the list.
  EXPECT_EQ(ui.Last().Text(), "Konten eingefügt: " + std::to_string(expected.size() - 1));
  EXPECT_TRUE(DBErrorList().empty());
}

}  // namespace

namespace {

TEST_F(ShippedChart, NewBooksTakeTheClientDataTypedIntoTheEmptyTable) {
  dbm->VlmDatabase1->SetDatabaseFileName(File("neu.quv"));
  ASSERT_TRUE(dbm->DBOpen(false));
  // The table must be without a record, so that typing into the boxes has to begin a new one.
  ASSERT_TRUE(dbm->aMan->IsEmpty());
  TVarForm form(*dbm);
  TModalScript script;
  bool openWithoutDate = false;
  script.Then([&](QDialog& d) {
    auto& f = static_cast<TVarForm&>(d);
    f.edName->setFocus();
    QTest::keyClicks(f.edName, "Gemeinde Muster");
    f.edOrt->setFocus();
    QTest::keyClicks(f.edOrt, "9999 Musterdorf");
    // The first OK is refused for want of a date. Name and place are not typed again, so the
    // refusal has to keep them.
    QTest::mouseClick(f.btOk, Qt::LeftButton);
    openWithoutDate = f.isVisible();
    f.edDatum->setFocus();
    QTest::keyClicks(f.edDatum, "01.01.2025");
    QTest::mouseClick(f.btOk, Qt::LeftButton);
  });
  EXPECT_TRUE(form.exec("neu"));
  EXPECT_TRUE(openWithoutDate);
  // A single message in total means that the second OK, with the date filled in, was accepted
  // without another box.
  ASSERT_EQ(ui.Shown().size(), 1u);
  EXPECT_EQ(ui.Last().Text(), "Eröffnungdatum eingeben");
  dbm->aMan->Refresh();
  ASSERT_FALSE(dbm->aMan->IsEmpty());
  EXPECT_EQ(DBGetStr(dbm->aMan.get(), "Name"), "Gemeinde Muster");
  EXPECT_EQ(dbm->aMan->FieldByName("Datum").AsDateTime(), Day(2025, 1, 1));
  // The field Date is a different one from Datum and was not typed: it is the last day of the year
  // that begins on 01.01.2025.
  EXPECT_EQ(dbm->aMan->FieldByName("Date").AsDateTime(), Day(2025, 12, 31));
}

}  // namespace
