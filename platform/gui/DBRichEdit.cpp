/*
 * Carries formatted text between the editor and a dataset field: the link's callbacks load the
 * document when the data changes and write it back when the link asks. Typed keys and pasted
 * content must first get the dataset into edit state, and the resulting text change marks the link
 * as modified. Two flags keep these paths from feeding each other, one while the field is being
 * shown and one while an edit is being started.
 */
#include "platform/gui/DBRichEdit.h"

#include <QKeyEvent>
#include <QTextDocument>

#include "platform/gui/DBCtrls.h"
#include "platform/rtf/Rtf.h"

namespace plat::gui {

bool IsBlankText(const QString& text) {
  for (const QChar c : text)
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && c != QChar::LineSeparator &&
        c != QChar::ParagraphSeparator)
      return false;
  return true;
}

TDBRichEdit::TDBRichEdit(QWidget* parent) : QTextEdit(parent) {
  FDataLink.OnDataChange = [this] { ShowField(); };
  FDataLink.OnUpdateData = [this] { StoreField(); };
  connect(this, &QTextEdit::textChanged, this, [this] { Changed(); });
}

std::string TDBRichEdit::FieldBytes() const {
  if (IsBlankText(document()->toPlainText())) return {};
  return plat::rtf::Write(*document());
}

void TDBRichEdit::ShowField() {
  // Starting to edit announces the record as changed: the text and its
  // selection stay as they are.
  if (FStartingEdit) return;
  // Filling the document emits textChanged; the flag makes Changed ignore it, so showing a record
  // neither starts an edit nor calls OnChange.
  FShowing = true;
  plat::db::TField* field = FDataLink.Field();
  if (!field || field->IsNull()) {
    clear();
  } else {
    const std::string bytes = field->IsBlob() ? static_cast<plat::db::TBlobField*>(field)->AsBytes() : std::string();
    if (plat::rtf::IsRtf(bytes)) plat::rtf::Read(bytes, *document());
    else setPlainText(QString::fromStdString(field->AsString()));
  }
  document()->setModified(false);
  FShowing = false;
  if (OnDataChange) OnDataChange();
}

void TDBRichEdit::StoreField() {
  plat::db::TField* field = FDataLink.Field();
  const std::string bytes = FieldBytes();
  if (bytes.empty()) field->Clear();
  else if (field->IsBlob()) static_cast<plat::db::TBlobField*>(field)->SetAsBytes(bytes);
  else field->SetAsString(toPlainText().toStdString());
}

bool TDBRichEdit::StartEdit() {
  if (FDataLink.Editing()) return true;
  FStartingEdit = true;
  const bool editing = FDataLink.Edit();
  FStartingEdit = false;
  return editing;
}

bool TDBRichEdit::MayChange() {
  // Without a bound field the control works as a plain editor, so nothing is refused.
  return !FDataLink.Field() || StartEdit();
}

void TDBRichEdit::Changed() {
  if (FShowing) return;
  if (FDataLink.Field() && StartEdit()) FDataLink.SetModified();
  if (OnChange) OnChange();
}

void TDBRichEdit::keyPressEvent(QKeyEvent* event) {
  if (IsEditingKey(event) && !isReadOnly() && !MayChange()) {
    event->ignore();
    return;
  }
  QTextEdit::keyPressEvent(event);
}

void TDBRichEdit::insertFromMimeData(const QMimeData* source) {
  if (MayChange()) QTextEdit::insertFromMimeData(source);
}

void TDBRichEdit::focusOutEvent(QFocusEvent* event) {
  QTextEdit::focusOutEvent(event);
  StoreLinkInput(FDataLink);
}

}  // namespace plat::gui
