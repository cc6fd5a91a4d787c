// The year-end dialog over the sample books, driven by keys and clicks under
// the offscreen platform; the typed confirmation is answered by the scripted
// message backend, the calendar through the modal script.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <cstdio>
#include <fstream>
#include <functional>

#include "app/ui/windows/CalendarDialog.h"
#include "app/ui/windows/NewYearDialog.h"
#include "engine/sql/VLMSQLEngine.h"
#include "platform/gui/Modal.h"
#include "tests/app/data/books/SampleBooksFixture.h"
#include "tests/platform/gui/QtFixture.h"

using namespace quv;
using plat::gui::TModalScript;
using quvtest::Day;

namespace {

// The SQL layer started before the books' engine scope and stopped after it.
struct TSqlFirst {
  vlm::TVLMSQLEngineScope sql;
};

// Bases are built from left to right and destroyed in reverse, so the order of this list keeps the
// application and the SQL layer alive around the books. The form is a member and goes before all
// of them.
class NeuForm : public TQtAppFirst, public TSqlFirst, public quvtest::SampleBooksTest {
protected:
  // Two postings that leave the balance sheet balanced.
  void PostBalanced() {
    // The gross 238.00 is 200.00 net plus 38.00 tax on both sides, so expense and revenue cancel
    // out, and the bank ends where it began.
    Post(Day(2024, 3, 1), kKtoExpense, kKtoBank, 238.00, "Material", "V19", "*");
    Post(Day(2024, 3, 1), kKtoBank, kKtoRevenue, 238.00, "Verkauf", "U19");
  }
  // Shows the dialog; Drive gets it while it is open.
  bool Show(const std::function<void(TNeuForm&)>& Drive) {
    // The service lives only for this call, which is enough because exec returns after the dialog
    // has closed. The result is true only when the new year was opened.
    TYearEnd service(*dbm);
    script.Then([&](QDialog& shown) { Drive(static_cast<TNeuForm&>(shown)); });
    return form.exec(service);
  }
  // Works through key events, as a user would. An empty text types nothing and so just clears the
  // field.
  static void Replace(QLineEdit* edit, const char* text) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  bool Exists(const char* name) { return std::ifstream(File(name)).good(); }

  TModalScript script;
  TNeuForm form;
};

// The whole visible state is compared as one value, so a case also fails on a field it was not
// written for. The output operator below lets a failed comparison print both sides.
struct TShownState {
  std::string Title, Akt, Copy, Datum, Date, Beleg, CopyCaption, Msg;
  bool CopyEnabled, MsgVisible, ExistsVisible, OkEnabled;
  bool operator==(const TShownState&) const = default;
};

std::ostream& operator<<(std::ostream& o, const TShownState& s) {
  return o << s.Title << " | " << s.Akt << " | " << s.Copy << " | " << s.Datum << " " << s.Date << " " << s.Beleg
           << " | " << s.CopyCaption << " " << s.CopyEnabled << " | " << s.Msg << " " << s.MsgVisible << " | "
           << s.ExistsVisible << " " << s.OkEnabled;
}

TShownState Read(TNeuForm& f) {
  // The values are matched to the members by position, so this list and the declaration must keep
  // the same order. isVisible holds only while the dialog is shown, so Read has to be called from
  // inside Drive.
  return {f.windowTitle().toStdString(), f.datei_akt->text().toStdString(), f.datei_copy->text().toStdString(),
          f.edDatum->text().toStdString(),  f.edDate->text().toStdString(),    f.edBeleg->text().toStdString(),
          f.eCopy->text().toStdString(),    f.lMsg->text().toStdString(),      f.eCopy->isEnabled(),
          f.gMsg->isVisible(),              f.lDateiExists->isVisible(),       f.btOk->isEnabled()};
}

TEST_F(NeuForm, ShowsThePlanOfTheBooks) {
  const std::string title = "Buchhaltung neu eröffnen: Gemeinde Muster";
  const std::string save = "    Buchungen Vorjahr sichern";
  struct TCase {
    const char* Name;
    std::function<void()> Setup;
    TShownState Shown;
  } cases[] = {
      {"normal", [&] { PostBalanced(); },
       {title, File("buch.quv"), File("buch_2024.quv"), "01.01.2025", "31.12.2025", "1", save, "", true, false, false,
        true}},
      {"empty journal", [] {},
       {title, File("buch.quv"), File("buch_2024.quv"), "01.01.2025", "31.12.2025", "1", save,
        "Journal ist leer!\nNeueröffnung trotzdem durchführen?", true, true, false, true}},
      {"balance warning",
       [&] {
         // Costs of 119.00 against sales of 238.00 no longer cancel out, so the balance is not
         // zero. This is only a warning, and OK stays enabled.
         Post(Day(2024, 3, 1), kKtoExpense, kKtoBank, 119.00, "Material", "V19", "*");
         Post(Day(2024, 3, 1), kKtoBank, kKtoRevenue, 238.00, "Verkauf", "U19");
       },
       {title, File("buch.quv"), File("buch_2024.quv"), "01.01.2025", "31.12.2025", "1", save,
        "Saldo Bilanz ist nicht null.\nNeueröffnung trotzdem durchführen?", true, true, false, true}},
      {"next year exists",
       [&] {
         // A file name that ends in the old year leads to the next one, gem_2024 to gem_2025,
         // while buch without a year gets _2024 added for the saved copy.
         MakeSampleBooks(*dbm, File("gem_2024.quv"));
         PostBalanced();
         // One letter is enough as content: that the file is there already blocks OK and the copy
         // box.
         std::ofstream(File("gem_2025.quv")) << "x";
       },
       {title, File("gem_2024.quv"), File("gem_2025.quv"), "01.01.2025", "31.12.2025", "1",
        "    Buchungen neu erstellen", "Neueröffnung bereits durchgeführt\n", false, true, true, false}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The database is closed before its file is deleted, since an open file cannot be removed on
    // every platform. Files that a case did not create are simply not found by remove.
    dbm->VlmDatabase1->Close();
    for (const char* name : {"buch.quv", "gem_2024.quv", "gem_2025.quv"}) std::remove(File(name).c_str());
    MakeSampleBooks(*dbm, File("buch.quv"));
    // The setup runs after the fresh books are made, so no case sees the postings of the one
    // before.
    c.Setup();
    TShownState shown{};
    bool checked = false, def = false, focus = false;
    EXPECT_FALSE(Show([&](TNeuForm& f) {
      shown = Read(f);
      checked = f.eCopy->isChecked();
      def = f.edDefBuch->isChecked();
      focus = f.edDatum->hasFocus();
      QTest::mouseClick(f.btCancel, Qt::LeftButton);
    }));
    EXPECT_EQ(shown, c.Shown);
    // The copy box is checked in every case, even in the last one, where it is disabled.
    EXPECT_TRUE(checked && def && focus);
    EXPECT_FALSE(Exists("buch_2024.quv"));
    // The warnings stand in the dialog itself; merely opening and cancelling it brings up no
    // message box.
    EXPECT_EQ(ui.Shown().size(), 0u);
  }
}

TEST_F(NeuForm, ClosesTheYearByKeysAndClicks) {
  PostBalanced();
  const bool opened = Show([&](TNeuForm& f) {
    // The closing date one day back in the calendar.
    script.Then([](QDialog& shown) {
      auto& kal = static_cast<TdbKalForm&>(shown);
      EXPECT_EQ(kal.MonthCalendar1->selectedDate(), QDate(2025, 12, 31));
      // This is the object name of the day table inside Qt's calendar widget. The key goes
      // straight to it, and one step left turns 31.12.2025 into 30.12.2025.
      QWidget* table = kal.MonthCalendar1->findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview"));
      QTest::keyClick(table, Qt::Key_Left);
      QTest::mouseClick(kal.btOk, Qt::LeftButton);
    });
    // The click returns only after the calendar has closed, which is why its step was queued
    // first, from within the step of the outer dialog.
    QTest::mouseClick(f.btDate, Qt::LeftButton);
    EXPECT_EQ(f.edDate->text(), "30.12.2025");
    Replace(f.edBeleg, "5");
    // The box asks for ja, and capitals are accepted too.
    ui.Type("JA").Ok();
    QTest::mouseClick(f.btOk, Qt::LeftButton);
  });
  EXPECT_TRUE(opened);
  // Two dialogs were scripted: the year-end dialog and the calendar opened from it.
  EXPECT_EQ(script.Shown(), 2);
  ASSERT_EQ(ui.Shown().size(), 2u);
  EXPECT_EQ(ui.Shown()[0].Text(), "Buchhaltung wirklich neu eröffnen?\r(ja eingeben)");
  EXPECT_EQ(ui.Last().Text(), "Neueröffnung durchgeführt!");
  dbm->aMan->Refresh();
  EXPECT_DOUBLE_EQ(dbm->aMan->FieldByName("Datum").AsDateTime(), Day(2025, 1, 1));
  EXPECT_DOUBLE_EQ(dbm->aMan->FieldByName("Date").AsDateTime(), Day(2025, 12, 30));
  // The voucher typed into the dialog becomes the counter of the new year.
  EXPECT_EQ(Counter(), 5);
  EXPECT_EQ(dbm->getCount("Journal", ""), 0);
  // The bank paid out and took in 238.00, so its balance carries over unchanged.
  EXPECT_DOUBLE_EQ(Betre(kKtoBank), 5000.00);
  // The expense moves to the previous year's column at its net amount: 238.00 / 1.19 = 200.00.
  EXPECT_DOUBLE_EQ(Account(kKtoExpense, "Betrvj").AsCurrency(), 200.00);
  EXPECT_TRUE(Exists("buch_2024.quv"));
}

TEST_F(NeuForm, ARefusalKeepsTheDialogOpenAndTheBooks) {
  PostBalanced();
  EXPECT_FALSE(Show([&](TNeuForm& f) {
    // A single j is not the whole word, so nothing is done and the dialog stays.
    ui.Type("j").Ok();
    QTest::mouseClick(f.btOk, Qt::LeftButton);
    EXPECT_TRUE(f.isVisible());
    Replace(f.edDatum, "");
    QTest::keyClick(f.edDatum, Qt::Key_Return);  // OK is the default button
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(ui.Last().Text(), "Eröffnungsdatum falsch");
    QTest::mouseClick(f.btCancel, Qt::LeftButton);
  }));
  // One box for the confirmation and one for the date: the wrong date is reported without asking
  // for the confirmation again.
  EXPECT_EQ(ui.Shown().size(), 2u);
  EXPECT_EQ(dbm->getCount("Journal", ""), 2);
  EXPECT_FALSE(Exists("buch_2024.quv"));
}

}  // namespace
