/*
 * Lets the user pick a day in a modal month calendar and returns it as a TDateTime, with 0 for no
 * choice. The overloads form a chain: both edit variants hand their text to the string version,
 * which parses it for the date version, the one that shows the window. The result travels through
 * datum, which the OK handler fills before the window closes.
 */
#include "app/ui/windows/CalendarDialog.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <exception>

#include "app/data/books/CommandWords.h"
#include "app/data/services/FormatSettings.h"
#include "app/ui/FormUtils.h"
#include "app/ui/windows/FormFont.h"
#include "platform/gui/DBCtrls.h"
#include "platform/gui/Modal.h"

namespace quv {
namespace {

// Day 0 of TDateTime.
const QDate Epoch(1899, 12, 30);

// Rounding down drops the time of day: 45000.75 becomes day 45000, which is 15 March 2023.
QDate ToQDate(plat::os::TDateTime value) {
  return Epoch.addDays(static_cast<qint64>(std::floor(value)));
}

plat::os::TDateTime FromQDate(QDate date) { return static_cast<double>(Epoch.daysTo(date)); }

}  // namespace

TdbKalForm::TdbKalForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("dbKalForm"));
  setWindowTitle(QStringLiteral("Kalender"));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint);
  setFont(FormFont());
  resize(202, 203);
  MonthCalendar1 = new QCalendarWidget(this);
  MonthCalendar1->setObjectName(QStringLiteral("MonthCalendar1"));
  // Month and day names in German, as every window of the program speaks.
  MonthCalendar1->setLocale(QLocale(QLocale::German, QLocale::Germany));
  MonthCalendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  MonthCalendar1->setGridVisible(false);
  btOk = new QPushButton(QStringLiteral("&Ok"), this);
  btOk->setObjectName(QStringLiteral("btOk"));
  btOk->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("&Abbruch"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btCancel->setAutoDefault(false);
  // The calendar fills the form; the buttons sit below it, right-aligned.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(MonthCalendar1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btOk);
  buttons->addWidget(btCancel);
  layout->addLayout(buttons);
  connect(btOk, &QPushButton::clicked, this, [this] {
    datum = FromQDate(MonthCalendar1->selectedDate());
    accept();
  });
  connect(btCancel, &QPushButton::clicked, this, [this] {
    datum = 0;
    reject();
  });
}

plat::os::TDateTime TdbKalForm::exec(plat::os::TDateTime date) {
  // Reset before showing, because closing with Escape or the title bar runs neither button handler
  // and must also return 0.
  datum = 0;
  // 0 means no date here and must not be converted, or the calendar would be asked for 30 December
  // 1899. A date outside the calendar's range also opens at today.
  const QDate wanted = date != 0 ? ToQDate(date) : QDate();
  const bool shown = wanted.isValid() && wanted >= MonthCalendar1->minimumDate() &&
                     wanted <= MonthCalendar1->maximumDate();
  MonthCalendar1->setSelectedDate(shown ? wanted : QDate::currentDate());
  plat::gui::ShowModal(*this);
  return datum;
}

plat::os::TDateTime TdbKalForm::exec(const std::string& text) {
  plat::os::TDateTime date = 0;
  // Discards whatever a failed parse may have left in the variable.
  if (!plat::os::TryStrToDate(text, date, FormatSettings())) date = 0;
  return exec(date);
}

plat::os::TDateTime TdbKalForm::exec(QLineEdit& edit) {
  const plat::os::TDateTime chosen = exec(edit.text().toStdString());
  // A disabled edit keeps its text, yet the caller still receives the chosen date.
  if (chosen != 0 && edit.isEnabled()) edit.setText(QString::fromStdString(plat::os::DateToStr(chosen, FormatSettings())));
  return chosen;
}

plat::os::TDateTime TdbKalForm::exec(plat::gui::TDBEdit& edit) {
  const plat::os::TDateTime chosen = exec(edit.text().toStdString());
  if (chosen == 0 || !edit.isEnabled()) return chosen;
  try {
    plat::db::TDataSet* ds = edit.DataLink().DataSet();
    // The dataset has to be in edit state before the field is written; if that is refused, the
    // field and the edit stay as they are.
    if (!ds || !DBAct(ds, "editadd")) return chosen;
    edit.setFocus();
    bool taken = false;
    if (plat::db::TField* field = edit.Field()) {
      try {
        field->SetAsDateTime(chosen);
        taken = true;
      } catch (const std::exception&) {
      }
    }
    // Reached with no field or after the field threw. Selecting everything first makes the typed
    // date replace the old text instead of joining it.
    if (!taken) {
      edit.selectAll();
      TypeText(&edit, plat::os::DateToStr(chosen, FormatSettings()));
    }
    edit.DataLink().SetModified();
  } catch (const std::exception&) {
  }
  // Errors on the way into the record are swallowed above, so a returned date does not prove that
  // it was stored.
  return chosen;
}

}  // namespace quv
