#pragma once
// The find and replace dialogs of the note editor: small windows that stay
// open beside the text. Find looks forward from the caret and selects the
// next match; Replace also puts the replacement over a selected match, or
// over every match at once.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace quv {

class TRtfSearchDialog : public QDialog {
public:
  // `replace`: the replace dialog, else the find dialog.
  TRtfSearchDialog(QTextEdit* editor, bool replace, QWidget* parent = nullptr);

  // Selects the next match after the caret; false (and a message) when
  // there is none.
  bool FindNext();
  // Replaces the selected match and finds the next one.
  void ReplaceOne();
  // Replaces every match; the count.
  int ReplaceAll();

  QLineEdit* FindText;
  QLineEdit* ReplaceText = nullptr;
  QCheckBox* MatchCase;
  QPushButton* btFindNext;
  QPushButton* btReplace = nullptr;
  QPushButton* btReplaceAll = nullptr;
  QPushButton* btClose;

private:
  bool SelectionMatches() const;

  QTextEdit* FEditor;
};

}  // namespace quv
