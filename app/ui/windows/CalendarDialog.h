#pragma once
// The calendar TdbKalForm that fills date fields: a month calendar with
// "&Ok" (default) and "&Abbruch". It opens at the date given, or at today
// when there is none; a double click on the calendar chooses nothing.
#include <QDialog>
#include <string>

#include "platform/os/Locale.h"

class QCalendarWidget;
namespace plat::gui {
class TDBEdit;
}
class QLineEdit;
class QPushButton;

namespace quv {

class TdbKalForm : public QDialog {
public:
  explicit TdbKalForm(QWidget* owner = nullptr);

  // The chosen date (no time of day), 0 when cancelled.
  plat::os::TDateTime exec(plat::os::TDateTime date);
  // A date text in the locale's short form; empty or unreadable opens today.
  plat::os::TDateTime exec(const std::string& text);
  // The edit's text; a chosen date is written back into an enabled edit.
  plat::os::TDateTime exec(QLineEdit& edit);
  // A data-aware edit: a chosen date puts its dataset into edit state
  // ("editadd") and goes into its field, or, where the field refuses it, is
  // typed into the edit; the edit is then marked modified. Nothing more
  // happens when the dataset cannot be edited.
  plat::os::TDateTime exec(plat::gui::TDBEdit& edit);

  plat::os::TDateTime datum = 0;

  QCalendarWidget* MonthCalendar1;
  QPushButton* btOk;
  QPushButton* btCancel;
};

}  // namespace quv
