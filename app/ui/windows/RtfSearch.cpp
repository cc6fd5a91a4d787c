/*
 * Searches and replaces text in an editor it is given, working through that editor's cursor and
 * document. The buttons call FindNext, ReplaceOne and ReplaceAll; the first two share the editor's
 * selection as their state, so a match selected by one search is what the next replace acts on.
 * ReplaceAll leaves the selection aside and walks the whole document.
 */
#include "app/ui/windows/RtfSearch.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>

#include "app/data/services/Messages.h"
#include "app/ui/windows/FormFont.h"

namespace quv {

TRtfSearchDialog::TRtfSearchDialog(QTextEdit* editor, bool replace, QWidget* parent)
    : QDialog(parent), FEditor(editor) {
  setObjectName(replace ? QStringLiteral("ReplaceDialog") : QStringLiteral("FindDialog"));
  setWindowTitle(replace ? QStringLiteral("Ersetzen") : QStringLiteral("Suchen"));
  setFont(FormFont());
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Suchen &nach:"), this), 0, 0);
  FindText = new QLineEdit(this);
  FindText->setObjectName(QStringLiteral("FindText"));
  grid->addWidget(FindText, 0, 1);
  int row = 1;
  // ReplaceText exists only when the dialog was built with `replace`, so ReplaceOne and ReplaceAll
  // need that variant; in the find dialog the pointer stays null.
  if (replace) {
    grid->addWidget(new QLabel(QStringLiteral("Ersetzen &durch:"), this), row, 0);
    ReplaceText = new QLineEdit(this);
    ReplaceText->setObjectName(QStringLiteral("ReplaceText"));
    grid->addWidget(ReplaceText, row++, 1);
  }
  MatchCase = new QCheckBox(QStringLiteral("&Groß-/Kleinschreibung"), this);
  grid->addWidget(MatchCase, row, 0, 1, 2);
  btFindNext = new QPushButton(QStringLiteral("&Weitersuchen"), this);
  btFindNext->setDefault(true);
  grid->addWidget(btFindNext, 0, 2);
  int buttonRow = 1;
  if (replace) {
    btReplace = new QPushButton(QStringLiteral("&Ersetzen"), this);
    btReplaceAll = new QPushButton(QStringLiteral("&Alle ersetzen"), this);
    grid->addWidget(btReplace, buttonRow++, 2);
    grid->addWidget(btReplaceAll, buttonRow++, 2);
    connect(btReplace, &QPushButton::clicked, this, [this] { ReplaceOne(); });
    connect(btReplaceAll, &QPushButton::clicked, this, [this] { ReplaceAll(); });
  }
  btClose = new QPushButton(QStringLiteral("Abbrechen"), this);
  grid->addWidget(btClose, buttonRow, 2);
  connect(btFindNext, &QPushButton::clicked, this, [this] { FindNext(); });
  connect(btClose, &QPushButton::clicked, this, &QDialog::close);
}

bool TRtfSearchDialog::FindNext() {
  const QString text = FindText->text();
  if (text.isEmpty()) return false;
  const QTextDocument::FindFlags flags = MatchCase->isChecked() ? QTextDocument::FindCaseSensitively
                                                                : QTextDocument::FindFlags();
  // With a selection in the cursor Qt searches from its end, so repeated calls step from match to
  // match. The search does not wrap: after the last match it reports nothing found, even if there
  // are matches above the caret.
  const QTextCursor found = FEditor->document()->find(text, FEditor->textCursor(), flags);
  if (found.isNull()) {
    MsgDlg("\"" + text.toStdString() + "\" nicht gefunden", plat::gui::TMsgDlgType::mtInformation,
           plat::gui::mbOK);
    return false;
  }
  FEditor->setTextCursor(found);
  return true;
}

// True when the selection equals the search text under the current case setting. It guards
// ReplaceOne against overwriting a selection that is no match; an empty selection never counts.
bool TRtfSearchDialog::SelectionMatches() const {
  const QString selected = FEditor->textCursor().selectedText();
  return !selected.isEmpty() &&
         selected.compare(FindText->text(), MatchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

void TRtfSearchDialog::ReplaceOne() {
  if (SelectionMatches()) FEditor->textCursor().insertText(ReplaceText->text());
  FindNext();
}

int TRtfSearchDialog::ReplaceAll() {
  const QString text = FindText->text();
  if (text.isEmpty()) return 0;
  const QTextDocument::FindFlags flags = MatchCase->isChecked() ? QTextDocument::FindCaseSensitively
                                                                : QTextDocument::FindFlags();
  int count = 0;
  QTextCursor at(FEditor->document());
  // The edit block belongs to the document, so it also groups the changes made through `found`,
  // and one undo takes back the whole run.
  at.beginEditBlock();
  for (QTextCursor found = FEditor->document()->find(text, 0, flags); !found.isNull();
       found = FEditor->document()->find(text, found, flags)) {
    // Afterwards `found` stands behind the inserted text and the next search starts there.
    // Replacing "a" by "aa" therefore ends instead of matching its own output.
    found.insertText(ReplaceText->text());
    count++;
  }
  at.endEditBlock();
  return count;
}

}  // namespace quv
