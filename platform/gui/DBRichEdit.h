#pragma once
// A rich-text edit bound to a text BLOB field (a formatted memo) through a
// field data link. The field holds the text as RTF bytes (platform/rtf); a
// field whose bytes are no RTF is shown as plain text. Typing puts the
// dataset into edit state where the link allows it, and a key that would
// change the text is refused where it does not. The content is written to
// the field when the edit loses the focus and before every post; a text of
// nothing but blanks, tabs and line breaks is written as Null, so that a
// cleared note is told apart from a note.
#include <QTextEdit>
#include <functional>
#include <string>

#include "platform/db/FieldDataLink.h"

namespace plat::gui {

class TDBRichEdit : public QTextEdit {
public:
  explicit TDBRichEdit(QWidget* parent = nullptr);

  plat::db::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(plat::db::TDataSource* Value) { FDataLink.SetDataSource(Value); }
  const std::string& DataField() const { return FDataLink.FieldName(); }
  void SetDataField(std::string Value) { FDataLink.SetFieldName(std::move(Value)); }
  plat::db::TField* Field() const { return FDataLink.Field(); }
  plat::db::TFieldDataLink& DataLink() { return FDataLink; }

  // The content as the field receives it: RTF bytes, or empty for a blank
  // text (the field's Null).
  std::string FieldBytes() const;
  // The user changed the text since it was last shown or stored.
  bool Modified() const { return document()->isModified(); }
  void SetModified(bool Value) { document()->setModified(Value); }

  // After every change the user makes.
  std::function<void()> OnChange;
  // After the field was shown again (the record moved or changed).
  std::function<void()> OnDataChange;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

private:
  void ShowField();
  void StoreField();
  void Changed();
  // False when the change must be refused: a field is bound and cannot be
  // edited.
  bool MayChange();
  bool StartEdit();

  plat::db::TFieldDataLink FDataLink;
  bool FShowing = false;
  bool FStartingEdit = false;
};

// Whether the text holds nothing but blanks, tabs and line breaks.
bool IsBlankText(const QString& text);

}  // namespace plat::gui
