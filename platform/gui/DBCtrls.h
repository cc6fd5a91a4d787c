#pragma once
// The data-aware controls that edit one field of the active record: an edit
// line, a combo box of texts, a lookup combo box of another dataset's keys, a
// radio group, a check box and a memo. Each sits on a field data link
// (platform/db/FieldDataLink.h) and behaves alike:
//   - it shows the field again whenever the record moves or the field
//     changes, and forgets pending input then;
//   - the first change the user makes puts the dataset into edit state (an
//     empty dataset into insert state); where that is not allowed, or the
//     dataset cannot be edited at all, the change is refused;
//   - typed input is written to the field when the control loses the focus
//     and before every post; a choice (check box, radio button, list entry)
//     is written at once;
//   - Escape shows the field again, dropping the pending input;
//   - Modified() tells that input waits to be written.
// A value the field refuses on focus loss is shown in an error box and stays
// pending in the control.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/FieldDataLink.h"

class QButtonGroup;
class QKeyEvent;
class QWheelEvent;
class QStandardItemModel;

namespace plat::gui {

// Whether the key would change the text of an edit control.
bool IsEditingKey(const QKeyEvent* event);
// Writes the link's pending input; an error is shown in an error box and
// the input stays pending. False when the field refused it.
bool StoreLinkInput(plat::db::TFieldDataLink& link);

// The binding every control below shares: data source, field name and the
// link itself.
class TDBControl {
public:
  virtual ~TDBControl() = default;
  plat::db::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(plat::db::TDataSource* Value) { FDataLink.SetDataSource(Value); }
  const std::string& DataField() const { return FDataLink.FieldName(); }
  void SetDataField(std::string Value) { FDataLink.SetFieldName(std::move(Value)); }
  plat::db::TField* Field() const { return FDataLink.Field(); }
  plat::db::TFieldDataLink& DataLink() { return FDataLink; }
  // The control's own read-only switch (the dataset may forbid edits too).
  bool ReadOnly() const { return FDataLink.ReadOnly(); }
  void SetReadOnly(bool Value);
  // Input waits to be written to the field.
  bool Modified() const { return FDataLink.Modified(); }
  // How many field values the controls turned into text so far.
  static int FieldTextsMade();
  // While held, changes of the record are not shown; ending the hold shows
  // the record once if it changed meanwhile. A flow that changes the record
  // several times in a row thus draws only the state it ends in. The
  // read-only look waits the same way.
  void HoldDisplay() { FDisplayHeld = true; }
  void ReleaseDisplay();

protected:
  TDBControl();
  // Shows the field (or nothing without one).
  virtual void ShowField() = 0;
  // Writes the control's value into the field.
  virtual void StoreField() = 0;
  // The control's read-only look follows whether the field can change.
  virtual void ApplyReadOnly(bool) {}
  // Puts the dataset into edit state where allowed; whether it edits.
  bool StartEdit();
  // A choice: edit, mark modified and write at once; false (and the field
  // shown again) where the field cannot change.
  bool StoreChoice();
  void UpdateReadOnly();
  // The field's text as shown, OnGetText's answer where the field has one;
  // with AsKey the stored value's text (AsString) instead. Nothing without a
  // field or for a null one.
  std::optional<QString> FieldText(bool AsKey = false);

  plat::db::TFieldDataLink FDataLink;
  bool FShowing = false;
  bool FStartingEdit = false;

private:
  void ShowRecord();
  // The link's dataset opened or closed, or started or ended editing.
  void ReadOnlyMayChange();

  bool FDisplayHeld = false;
  bool FDisplayPending = false;
  bool FReadOnlyPending = false;
  // A plain text field's text follows from its bytes alone: the bytes last
  // turned into text, and the text. Showing the next record mostly finds
  // most fields as they were.
  bool FTextKnown = false;
  std::string FTextBytes;
  std::optional<QString> FText;
};

// An edit line bound to a field: shows the field's text and writes the
// typed text through the field's SetText.
class TDBEdit : public QLineEdit, public TDBControl {
public:
  explicit TDBEdit(QWidget* parent = nullptr);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void ShowField() override;
  void StoreField() override;
  void ApplyReadOnly(bool Value) override { setReadOnly(Value); }

private:
  // The length last taken from the field; another one was set by the owner.
  int FFieldMaxLength = 32767;
};

// A memo bound to a text field. Lines are stored joined by CR LF.
class TDBMemo : public QPlainTextEdit, public TDBControl {
public:
  explicit TDBMemo(QWidget* parent = nullptr);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void ShowField() override;
  void StoreField() override;
  void ApplyReadOnly(bool Value) override { setReadOnly(Value); }
};

// A combo box of texts bound to a field. Editable, it is an edit line with a
// list; otherwise the field's text chooses the entry (none when no entry
// equals it).
class TDBComboBox : public QComboBox, public TDBControl {
public:
  explicit TDBComboBox(QWidget* parent = nullptr);
  void SetItems(const std::vector<std::string>& Items);
  void showPopup() override;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void ShowField() override;
  void StoreField() override;
  void ApplyReadOnly(bool Value) override;

private:
  void Chosen(int index);
  bool FReadOnlyView = false;
};

// A combo box that stores a key of another dataset: the list dataset
// (ListSource) offers its rows, KeyField is the value stored in the bound
// field, ListField the fields shown in the pop-up list (";"-separated, one
// column each), and ListFieldIndex which of them the closed box shows.
class TDBLookupComboBox : public QComboBox, public TDBControl {
public:
  explicit TDBLookupComboBox(QWidget* parent = nullptr);
  ~TDBLookupComboBox() override;

  plat::db::TDataSource* ListSource() const;
  void SetListSource(plat::db::TDataSource* Value);
  const std::string& KeyField() const { return FKeyField; }
  void SetKeyField(std::string Value);
  const std::string& ListField() const { return FListField; }
  void SetListField(std::string Value);
  int ListFieldIndex() const { return FListFieldIndex; }
  void SetListFieldIndex(int Value);
  // The key of the shown entry, empty for none.
  std::string KeyValue() const;

  void showPopup() override;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void ShowField() override;
  void StoreField() override;
  void ApplyReadOnly(bool Value) override;

private:
  class TListLink;
  void ListChanged(bool Show);
  void FillList();
  std::vector<plat::db::TField*> ShownFields(plat::db::TDataSet& Ds) const;
  int FindKey(const QString& Key) const;
  // Brings the entry of row Row up to date from the list dataset while the
  // list is stale; false when the list must be read again.
  bool CheckRow(int Row);
  // CheckRow through lookups that leave the list dataset where it is;
  // false when the row is gone or its fields need the record's own text.
  bool LookupRow(plat::db::TDataSet& Ds, const std::vector<plat::db::TField*>& Shown, const QString& Key, int Row);
  // Whether the list as filled still shows what the list dataset holds:
  // nothing reached its table since but edits through the list dataset
  // that set none of the shown fields.
  bool ListStillCurrent(plat::db::TDataSet& Ds, const std::vector<plat::db::TField*>& Shown);
  // The list dataset's fields as the list uses them, found once: those it
  // shows, and the ones whose edits may change what it holds (the shown
  // fields, the key and the fields the filter names; none when one of
  // these is missing). Found again for another dataset or field count, and
  // once the list's source, fields or key changed, it opened or closed, or
  // it was filled.
  struct TListFields {
    plat::db::TDataSet* Of;
    int32_t Count;
    std::vector<plat::db::TField*> Shown;
    std::vector<const plat::db::TField*> Watched;
  };
  const TListFields& ListFields(plat::db::TDataSet& Ds);
  void Chosen(int index);

  std::unique_ptr<TListLink> FListLink;
  QStandardItemModel* FModel;
  // The row of each key in the list as filled, the first where keys repeat.
  QHash<QString, int> FKeyRows;
  std::string FKeyField, FListField;
  int FListFieldIndex = 0;
  bool FListDirty = true;
  // The list's source or fields changed since it was filled.
  bool FListReset = true;
  // The row brought up to date since the list went stale.
  int FRowChecked = -1;
  // The list dataset's change stamp when the list was filled, while every
  // entry is known to show it, and the filter its rows passed then with
  // the fields whose names that filter holds.
  std::optional<uint64_t> FListStamp;
  std::string FListFilter;
  std::vector<std::string> FListFilterFields;
  std::optional<TListFields> FListFields;
  bool FFilling = false;
  bool FReadOnlyView = false;
};

// A group of radio buttons bound to a field: Items are the captions, Values
// the stored values (the captions where Values has no entry). A field value
// that no entry has leaves every button unchecked.
class TDBRadioGroup : public QGroupBox, public TDBControl {
public:
  explicit TDBRadioGroup(QWidget* parent = nullptr);
  void SetItems(const std::vector<std::string>& Items);
  void SetValues(std::vector<std::string> Values) { FValues = std::move(Values); ShowField(); }
  // The checked button's index, -1 for none.
  int ItemIndex() const;
  // The stored value of entry i.
  std::string ItemValue(int i) const;
  QAbstractButton* Button(int i) const;

protected:
  void ShowField() override;
  void StoreField() override;
  void ApplyReadOnly(bool Value) override;

private:
  QButtonGroup* FGroup;
  std::vector<std::string> FItems, FValues;
};

// A check box bound to a field: checked when the field's text equals
// ValueChecked (a Boolean field: when true), and storing ValueChecked or
// ValueUnchecked.
class TDBCheckBox : public QCheckBox, public TDBControl {
public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  const std::string& ValueChecked() const { return FValueChecked; }
  void SetValueChecked(std::string Value) { FValueChecked = std::move(Value); ShowField(); }
  const std::string& ValueUnchecked() const { return FValueUnchecked; }
  void SetValueUnchecked(std::string Value) { FValueUnchecked = std::move(Value); ShowField(); }

protected:
  void nextCheckState() override;
  void ShowField() override;
  void StoreField() override;
  void ApplyReadOnly(bool Value) override { setEnabled(!Value); }

private:
  std::string FValueChecked = "True", FValueUnchecked = "False";
};

// A control of kind T named Name on Parent, bound to Field of Source.
template <class T>
T* NewDBControl(QWidget* Parent, const char* Name, plat::db::TDataSource* Source, const char* Field) {
  auto* c = new T(Parent);
  c->setObjectName(QString::fromLatin1(Name));
  c->SetDataSource(Source);
  c->SetDataField(Field);
  return c;
}

}  // namespace plat::gui
