#pragma once
// The dialog TNeuForm that closes the year and opens the next. It only shows
// the year-end service's plan (names, dates, warnings, check boxes, whether
// OK is enabled) and hands what the user set to the service's run; every
// rule, message and file lives in the service.
#include <QDialog>
#include <memory>

#include "app/data/books/YearEnd.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quv {

class TdbKalForm;

// Chooses a date for an edit: opens at the edit's date and writes the
// chosen one back. The date (no time of day), 0 when nothing was chosen.
class IDatePicker {
public:
  virtual ~IDatePicker() = default;
  virtual double PickDate(QLineEdit& Edit) = 0;
};

// The calendar TdbKalForm as the date picker.
class TKalPicker final : public IDatePicker {
public:
  TKalPicker();
  ~TKalPicker() override;
  double PickDate(QLineEdit& Edit) override;

private:
  std::unique_ptr<TdbKalForm> FForm;
};

class TNeuForm : public QDialog {
public:
  // Without a picker the dialog uses the calendar.
  explicit TNeuForm(QWidget* owner = nullptr, IDatePicker* Picker = nullptr);
  ~TNeuForm() override;

  // Shows the dialog for the books the service works on. True when the new
  // year was opened.
  bool exec(TYearEnd& Service);

  // The plan the dialog shows.
  const TNeuPlan& Plan() const { return FPlan; }

  QLabel* lHinweis;
  QLabel* datei_akt;
  QLabel* datei_copy;
  QLabel* lDateiExists;
  QLineEdit* edDatum;
  QPushButton* btDatum;
  QLineEdit* edDate;
  QPushButton* btDate;
  QLineEdit* edBeleg;
  QCheckBox* eCopy;
  QCheckBox* edDefBuch;
  QGroupBox* gMsg;
  QLabel* lMsg;
  QPushButton* btOk;
  QPushButton* btCancel;

private:
  void FormShow();
  void btDatumClick(QLineEdit& Edit);
  void btOkClick();

  TYearEnd* FService = nullptr;
  TNeuPlan FPlan;
  std::unique_ptr<TKalPicker> FOwnPicker;
  IDatePicker* FPicker;
};

}  // namespace quv
