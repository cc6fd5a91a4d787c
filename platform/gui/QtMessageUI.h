#pragma once
// The message backend of the running program: standard message boxes and
// run-time dialogs drawn with Qt Widgets. A QApplication must exist.
//
// Buttons keep the order the program gives them (Ja before Nein, OK before
// Abbrechen) whatever the desktop's own button order.
#include <memory>

#include "platform/gui/base/MessageUI.h"

class QDialog;
class QMessageBox;
class QWidget;

namespace plat::gui {

class TQtMessageUI final : public TMessageUI {
public:
  // Boxes and dialogs belong to `owner` (the main window) when given, else
  // to the window active when they open.
  explicit TQtMessageUI(QWidget* owner = nullptr);

  int ShowMessage(const TMessage& message) override;
  TDlgResult ShowForm(const TDlgForm& form) override;
  int TextHeight(std::string_view text, int width, const TFont& font) override;
  int EditHeight() override;
  int ButtonHeight() override;

  // The widgets, built but not shown. The modal result a message box closes
  // with is the property "modalResult" of the button clicked.
  std::unique_ptr<QMessageBox> BuildMessage(const TMessage& message) const;
  std::unique_ptr<QDialog> BuildForm(const TDlgForm& form) const;
  // The answer of a built dialog after it closed with `code`.
  static TDlgResult FormResult(const QDialog& dialog, int code);

private:
  QWidget* Owner() const;
  QWidget* FOwner;
};

}  // namespace plat::gui
