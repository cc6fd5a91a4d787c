// The calendar on a data-aware date edit: a chosen date starts the edit of
// the row and goes into the field; where the row cannot be edited, or the
// calendar is cancelled, nothing changes.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QPushButton>
#include <QtTest/QTest>

#include "app/data/services/FormatSettings.h"
#include "app/ui/windows/CalendarDialog.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/DBCtrls.h"
#include "platform/gui/Modal.h"
#include "tests/platform/gui/QtFixture.h"

using namespace quv;
using namespace plat::db;
using plat::gui::TModalScript;
using plat::os::EncodeDate;
using plat::os::Variant;

namespace {

struct TCalendarOnField : TQtTest {
  TCalendarOnField() {
    ds.FieldDefs().Add("Datum", ftDate);
    ds.CreateDataSet();
    ds.AppendRecord({Variant(EncodeDate(2024, 3, 15))});
    ds.First();
    edit.SetDataSource(&source);
    edit.SetDataField("Datum");
  }
  // Picks 20.03.2024 in the calendar (or cancels it).
  double Pick(bool ok) {
    script.Then([ok](QDialog& shown) {
      auto& f = static_cast<TdbKalForm&>(shown);
      EXPECT_EQ(f.MonthCalendar1->selectedDate(), QDate(2024, 3, 15));
      f.MonthCalendar1->setSelectedDate(QDate(2024, 3, 20));
      QTest::mouseClick(ok ? f.btOk : f.btCancel, Qt::LeftButton);
    });
    return form.exec(edit);
  }
  TScopedFormatSettings fs{{}};
  TClientDataSet ds;
  TDataSource source{&ds};
  plat::gui::TDBEdit edit;
  TModalScript script;
  TdbKalForm form;
};

TEST_F(TCalendarOnField, AChosenDateEditsTheBrowsedRow) {
  EXPECT_EQ(Pick(true), EncodeDate(2024, 3, 20));
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_EQ(ds.FieldByName("Datum").AsDateTime(), EncodeDate(2024, 3, 20));
  EXPECT_EQ(edit.text(), "20.03.2024");
  EXPECT_TRUE(edit.Modified());
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Datum").AsDateTime(), EncodeDate(2024, 3, 20));
}

TEST_F(TCalendarOnField, CancelOrARowThatCannotBeEditedChangesNothing) {
  EXPECT_EQ(Pick(false), 0);
  EXPECT_EQ(ds.State(), dsBrowse);
  ds.SetReadOnly(true);
  EXPECT_EQ(Pick(true), EncodeDate(2024, 3, 20));
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("Datum").AsDateTime(), EncodeDate(2024, 3, 15));
  EXPECT_EQ(edit.text(), "15.03.2024");
}

}  // namespace
