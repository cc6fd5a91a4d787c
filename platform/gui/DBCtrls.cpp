#include "platform/gui/DBCtrls.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "platform/db/ChangeStamps.h"
#include "platform/gui/base/MessageUI.h"
#include "platform/os/Charset.h"
#include "platform/os/Variant.h"

namespace plat::gui {

using plat::db::TField;

bool IsEditingKey(const QKeyEvent* event) {
  const QString text = event->text();
  return (!text.isEmpty() && (text[0].isPrint() || text[0] == u'\t')) || event->key() == Qt::Key_Backspace ||
         event->key() == Qt::Key_Delete || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
         event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
         event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
}

bool StoreLinkInput(plat::db::TFieldDataLink& link) {
  try {
    link.UpdateRecord();
    return true;
  } catch (const std::exception& e) {
    // The input stays pending; the user sees why it was not taken.
    link.SetModified();
    MessageDlg(e.what(), TMsgDlgType::mtError, mbOK);
    return false;
  }
}

namespace {

QString FromField(const TField* field) {
  return field && !field->IsNull() ? QString::fromStdString(field->Text()) : QString();
}

// Escape drops the pending input; the key is taken only when there was some.
bool RevertOnEscape(QKeyEvent* event, plat::db::TFieldDataLink& link) {
  if (event->key() != Qt::Key_Escape || !link.Modified()) return false;
  link.Reset();
  event->accept();
  return true;
}

}  // namespace

// ------------------------------------------------------------ TDBControl

TDBControl::TDBControl() {
  FDataLink.OnDataChange = [this] {
    // Starting to edit announces the record as changed: what the user is
    // changing stays as it is.
    if (FStartingEdit) return;
    if (FDisplayHeld) {
      FDisplayPending = true;
      return;
    }
    ShowRecord();
  };
  FDataLink.OnUpdateData = [this] { StoreField(); };
  FDataLink.OnActiveChange = [this] { ReadOnlyMayChange(); };
  FDataLink.OnEditingChange = [this] { ReadOnlyMayChange(); };
}

void TDBControl::ReadOnlyMayChange() {
  // While held, the look follows with the record at the release: a flow
  // from one insert to the next leaves and enters editing on the way.
  if (FDisplayHeld) {
    FReadOnlyPending = true;
    return;
  }
  UpdateReadOnly();
}

namespace {
int gFieldTextsMade = 0;
}  // namespace

int TDBControl::FieldTextsMade() { return gFieldTextsMade; }

std::optional<QString> TDBControl::FieldText(bool AsKey) {
  const TField* field = Field();
  constexpr int32_t kKeptBytes = 256;
  // Other kinds format their text by settings or properties, and OnGetText
  // may answer anything: those are turned into text each time.
  if (!field || typeid(*field) != typeid(plat::db::TStringField) || (!AsKey && field->OnGetText) ||
      field->DataSize() > kKeptBytes) {
    FTextKnown = false;
    ++gFieldTextsMade;
    if (!field || field->IsNull()) return std::nullopt;
    return QString::fromStdString(AsKey ? field->AsString() : field->Text());
  }
  // The bytes as the field's own text reads them (TStringField::AsString).
  char bytes[kKeptBytes];
  const bool present = field->GetData(bytes);
  const std::string_view value(bytes, present ? strnlen(bytes, static_cast<size_t>(field->DataSize())) : 0);
  if (FTextKnown && present == FText.has_value() && value == FTextBytes) return FText;
  ++gFieldTextsMade;
  FTextKnown = true;
  FTextBytes.assign(value);
  if (present) FText = QString::fromStdString(plat::os::AnsiToUtf8(value));
  else FText.reset();
  return FText;
}

void TDBControl::ShowRecord() {
  FShowing = true;
  ShowField();
  FShowing = false;
  UpdateReadOnly();
}

void TDBControl::ReleaseDisplay() {
  FDisplayHeld = false;
  const bool readOnly = std::exchange(FReadOnlyPending, false);
  if (std::exchange(FDisplayPending, false)) ShowRecord();
  else if (readOnly) UpdateReadOnly();
}

void TDBControl::SetReadOnly(bool Value) {
  FDataLink.SetReadOnly(Value);
  UpdateReadOnly();
}

void TDBControl::UpdateReadOnly() {
  ApplyReadOnly(FDataLink.Field() ? !FDataLink.CanModify() : FDataLink.ReadOnly());
}

bool TDBControl::StartEdit() {
  if (!FDataLink.Field()) return !FDataLink.ReadOnly();
  if (FDataLink.Editing()) return true;
  FStartingEdit = true;
  bool editing = false;
  try {
    editing = FDataLink.Edit();
  } catch (const std::exception& e) {
    // The dataset refused the edit (a locked or final row): the change is
    // refused with the reason.
    FStartingEdit = false;
    MessageDlg(e.what(), TMsgDlgType::mtError, mbOK);
    return false;
  }
  FStartingEdit = false;
  UpdateReadOnly();
  return editing;
}

bool TDBControl::StoreChoice() {
  if (FShowing) return true;
  if (!FDataLink.Field()) return true;
  if (!StartEdit()) {
    FDataLink.Reset();
    return false;
  }
  FDataLink.SetModified();
  return StoreLinkInput(FDataLink);
}

// ------------------------------------------------------------ TDBEdit

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (Field()) FDataLink.SetModified();
  });
}

void TDBEdit::ShowField() {
  const TField* field = Field();
  const QString text = FieldText().value_or(QString());
  // Starting an edit shows the record again: the text, its cursor and
  // selection stay as the user left them when nothing changed.
  const bool changed = text != this->text();
  if (changed) setText(text);
  // The length follows the field's size until the owner sets its own.
  if (maxLength() != FFieldMaxLength) return;
  if (field && (field->DataType() == plat::db::ftString || field->DataType() == plat::db::ftWideString))
    FFieldMaxLength = field->Size() > 0 ? field->Size() : 32767;
  else
    FFieldMaxLength = 32767;
  // Setting the length sets the text again, which the new text just did
  // when the length stays.
  if (!changed || maxLength() != FFieldMaxLength) setMaxLength(FFieldMaxLength);
}

void TDBEdit::StoreField() {
  TField* field = Field();
  if (text().isEmpty()) field->Clear();
  else field->SetText(text().toStdString());
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  if (RevertOnEscape(event, FDataLink)) {
    selectAll();
    return;
  }
  if (IsEditingKey(event) && event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter &&
      event->key() != Qt::Key_Tab && !isReadOnly() && !StartEdit()) {
    event->ignore();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  StoreLinkInput(FDataLink);
}

// ------------------------------------------------------------ TDBMemo

namespace {

QString MemoText(const TField* field) {
  QString text = FromField(field);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  return text;
}

}  // namespace

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!FShowing && Field() && StartEdit()) FDataLink.SetModified();
  });
}

void TDBMemo::ShowField() {
  const QString text = MemoText(Field());
  if (text != toPlainText()) setPlainText(text);
}

void TDBMemo::StoreField() {
  TField* field = Field();
  QString text = toPlainText();
  if (text.isEmpty()) {
    field->Clear();
    return;
  }
  text.replace(u'\n', QStringLiteral("\r\n"));
  field->SetAsString(text.toStdString());
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
  if (RevertOnEscape(event, FDataLink)) return;
  if (IsEditingKey(event) && !isReadOnly() && !StartEdit()) {
    event->ignore();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::insertFromMimeData(const QMimeData* source) {
  if (StartEdit()) QPlainTextEdit::insertFromMimeData(source);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  StoreLinkInput(FDataLink);
}

// ------------------------------------------------------------ TDBComboBox

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::activated, this, [this](int index) { Chosen(index); });
  connect(this, &QComboBox::editTextChanged, this, [this] {
    if (!FShowing && isEditable() && Field() && lineEdit()->isModified()) FDataLink.SetModified();
  });
}

void TDBComboBox::SetItems(const std::vector<std::string>& Items) {
  FShowing = true;
  clear();
  for (const std::string& item : Items) addItem(QString::fromStdString(item));
  FShowing = false;
  FDataLink.Reset();
}

void TDBComboBox::ShowField() {
  const QString text = FieldText().value_or(QString());
  if (isEditable()) {
    if (text != currentText()) setEditText(text);
    if (lineEdit()) lineEdit()->setModified(false);
  } else {
    setCurrentIndex(findText(text, Qt::MatchExactly));
  }
}

void TDBComboBox::StoreField() {
  TField* field = Field();
  const QString text = currentText();
  if (text.isEmpty()) field->Clear();
  else field->SetText(text.toStdString());
}

void TDBComboBox::ApplyReadOnly(bool Value) {
  FReadOnlyView = Value;
  if (isEditable() && lineEdit()) lineEdit()->setReadOnly(Value);
}

namespace {

bool ComboRefuses(QComboBox& Box, bool ReadOnly, QKeyEvent* Event) {
  // A read-only box stays enabled (its owner decides that) but takes no
  // choice: keys that would pick another entry or open the list are refused.
  if (!ReadOnly || Box.isEditable()) return false;
  switch (Event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
      return false;
    default:
      if (Event->modifiers() & Qt::ControlModifier) return false;
      Event->ignore();
      return true;
  }
}

}  // namespace

void TDBComboBox::showPopup() {
  if (FReadOnlyView && !isEditable()) return;
  QComboBox::showPopup();
}

void TDBComboBox::wheelEvent(QWheelEvent* event) {
  if (FReadOnlyView && !isEditable()) event->ignore();
  else QComboBox::wheelEvent(event);
}

void TDBComboBox::Chosen(int) {
  // Qt also reports leaving the edit line as a choice when its text names an
  // entry: the field's own text unchanged is no choice.
  if (isEditable() && !FDataLink.Modified() && currentText() == FromField(Field())) return;
  StoreChoice();
}

void TDBComboBox::keyPressEvent(QKeyEvent* event) {
  if (RevertOnEscape(event, FDataLink)) return;
  if (ComboRefuses(*this, FReadOnlyView, event)) return;
  if (isEditable() && IsEditingKey(event) && event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter &&
      !StartEdit()) {
    event->ignore();
    return;
  }
  QComboBox::keyPressEvent(event);
}

void TDBComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  StoreLinkInput(FDataLink);
}

// ------------------------------------------------------------ TDBLookupComboBox

// The link to the list dataset: any change there refills the list when it
// is next needed; opening or closing it shows the field again at once.
// (Filling moves the list dataset, which other boxes on it see as a change:
// they only mark their lists, so no box refills because another one did.)
class TDBLookupComboBox::TListLink : public plat::db::TDataLink {
public:
  explicit TListLink(TDBLookupComboBox& Owner) : FOwner(Owner) {}

protected:
  void ActiveChanged() override { FOwner.ListChanged(true); }
  void DataSetChanged() override { FOwner.ListChanged(false); }
  void RecordChanged(TField*) override { FOwner.ListChanged(false); }

private:
  TDBLookupComboBox& FOwner;
};

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent)
    : QComboBox(parent), FListLink(std::make_unique<TListLink>(*this)), FModel(new QStandardItemModel(this)) {
  auto* view = new QTableView(this);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->horizontalHeader()->hide();
  view->verticalHeader()->hide();
  view->setShowGrid(false);
  view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  view->horizontalHeader()->setStretchLastSection(true);
  setModel(FModel);
  setView(view);
  connect(this, &QComboBox::activated, this, [this](int index) { Chosen(index); });
}

TDBLookupComboBox::~TDBLookupComboBox() {
  // The list link goes before the model it fills.
  FListLink.reset();
}

plat::db::TDataSource* TDBLookupComboBox::ListSource() const { return FListLink->DataSource(); }

void TDBLookupComboBox::SetListSource(plat::db::TDataSource* Value) {
  FListLink->SetDataSource(Value);
  ListChanged(true);
}

void TDBLookupComboBox::SetKeyField(std::string Value) {
  FKeyField = std::move(Value);
  ListChanged(true);
}

void TDBLookupComboBox::SetListField(std::string Value) {
  FListField = std::move(Value);
  ListChanged(true);
}

void TDBLookupComboBox::SetListFieldIndex(int Value) {
  FListFieldIndex = Value;
  ListChanged(true);
}

void TDBLookupComboBox::ListChanged(bool Show) {
  if (FFilling) return;
  FListDirty = true;
  FRowChecked = -1;
  // Another list, other fields or another key: no entry of the old list can
  // stand for the new one.
  if (Show) FListReset = true;
  if (Show) FListStamp.reset();
  if (Show) FListFields.reset();
  if (Show) ShowField();
}

std::vector<TField*> TDBLookupComboBox::ShownFields(plat::db::TDataSet& Ds) const {
  std::vector<TField*> shown;
  if (FKeyField.empty() || !Ds.FindField(FKeyField)) return shown;
  const std::string list = FListField.empty() ? FKeyField : FListField;
  size_t from = 0;
  while (from <= list.size()) {
    size_t to = list.find(';', from);
    if (to == std::string::npos) to = list.size();
    if (TField* f = Ds.FindField(list.substr(from, to - from))) shown.push_back(f);
    from = to + 1;
  }
  return shown;
}

bool TDBLookupComboBox::CheckRow(int Row) {
  if (!FListDirty || Row == FRowChecked) return true;
  if (FListReset) return false;
  plat::db::TDataSet* ds = FListLink->Active() ? FListLink->DataSet() : nullptr;
  // A list being edited is not moved; the one shown stays until it browses.
  if (!ds || ds->State() != plat::db::dsBrowse) return true;
  const std::vector<TField*> shown = ListFields(*ds).Shown;
  if (shown.empty() || static_cast<int>(shown.size()) != FModel->columnCount()) return false;
  if (ListStillCurrent(*ds, shown)) {
    FRowChecked = Row;
    return true;
  }
  const QString key = FModel->item(Row, 0)->data(Qt::UserRole).toString();
  if (LookupRow(*ds, shown, key, Row)) {
    FRowChecked = Row;
    return true;
  }
  bool found = false;
  FFilling = true;
  const plat::db::TBookmark mark = ds->GetBookmark();
  ds->DisableControls();
  try {
    // The key's own row, read as a refill would read it: the one entry the
    // closed box shows is current without reading the whole list.
    found = ds->Locate(FKeyField, plat::os::Variant(key.toStdString()), 0);
    if (found) {
      for (size_t c = 0; c < shown.size(); ++c) {
        const QString text = QString::fromStdString(shown[c]->DisplayText());
        QStandardItem* item = FModel->item(Row, static_cast<int>(c));
        if (item->text() != text) item->setText(text);
      }
    }
    if (!mark.empty()) ds->GotoBookmark(mark);
  } catch (const std::exception&) {
    found = false;
  }
  ds->EnableControls();
  FFilling = false;
  if (found) FRowChecked = Row;
  return found;
}

bool TDBLookupComboBox::LookupRow(plat::db::TDataSet& Ds, const std::vector<TField*>& Shown, const QString& Key,
                                  int Row) {
  // Text fields show their value as it is: their entry is read without
  // moving the list dataset, so no other box on it sees a change. Fields
  // that format their text take the way through the record.
  for (const TField* f : Shown)
    if (f->DataType() != plat::db::ftString || f->OnGetText) return false;
  const plat::os::Variant key(Key.toStdString());
  const TField* keyField = Ds.FindField(FKeyField);
  // The key's own column: the row was read with this key and still has it
  // when it is found by it.
  std::vector<std::optional<QString>> texts(Shown.size());
  try {
    bool found = false;
    for (size_t c = 0; c < Shown.size(); ++c) {
      if (Shown[c] == keyField) continue;
      const plat::os::Variant v = Ds.Lookup(FKeyField, {key}, Shown[c]->FieldName());
      // A value tells that the row is still there.
      found = found || !v.IsNull();
      texts[c] = v.IsNull() ? QString() : QString::fromStdString(plat::os::AnsiToUtf8(v.AsAnsiString()));
    }
    if (!found && Ds.Lookup(FKeyField, {key}, FKeyField).IsNull()) return false;
  } catch (const std::exception&) {
    return false;
  }
  for (size_t c = 0; c < texts.size(); ++c) {
    QStandardItem* item = FModel->item(Row, static_cast<int>(c));
    if (texts[c] && item->text() != *texts[c]) item->setText(*texts[c]);
  }
  return true;
}

namespace {

// The filter a list dataset's rows pass, empty for none.
std::string ListFilter(const plat::db::TDataSet& Ds) { return Ds.Filtered() ? Ds.Filter() : std::string(); }

}  // namespace

const TDBLookupComboBox::TListFields& TDBLookupComboBox::ListFields(plat::db::TDataSet& Ds) {
  if (FListFields && FListFields->Of == &Ds && FListFields->Count == Ds.FieldCount()) return *FListFields;
  FListFields = TListFields{&Ds, Ds.FieldCount(), ShownFields(Ds), {}};
  TListFields& found = *FListFields;
  const TField* key = Ds.FindField(FKeyField);
  if (!key) return found;
  std::vector<const TField*> watched(found.Shown.begin(), found.Shown.end());
  watched.push_back(key);
  // An edit of a field the filter names may take a row out of the list or
  // bring one in.
  for (const std::string& name : FListFilterFields) {
    const TField* f = Ds.FindField(name);
    if (!f) return found;
    watched.push_back(f);
  }
  found.Watched = std::move(watched);
  return found;
}

bool TDBLookupComboBox::ListStillCurrent(plat::db::TDataSet& Ds, const std::vector<TField*>& Shown) {
  if (!FListStamp) return false;
  // Fields that format their text may show another text for the same
  // value: those entries are read again as before.
  for (const TField* f : Shown)
    if (f->DataType() != plat::db::ftString || f->OnGetText) return false;
  const std::vector<const TField*>& watched = ListFields(Ds).Watched;
  // A list that follows a master, or one whose rows a handler chooses, may
  // gain or lose rows by any edit; another filter, other rows.
  if (watched.empty() || Ds.GetDataSource() || Ds.OnFilterRecord() || ListFilter(Ds) != FListFilter) return false;
  plat::db::IChangeStamps* stamps = plat::db::ChangeStamps();
  uint64_t now = 0;
  try {
    // Read as a lookup would read: another process's commit since shows.
    if (!stamps || !plat::db::FreshChangeStamp(*stamps, Ds, now) ||
        !stamps->OnlyOwnEditsSince(Ds, *FListStamp, now, watched))
      return false;
  } catch (const std::exception&) {
    return false;
  }
  FListStamp = now;
  return true;
}

void TDBLookupComboBox::FillList() {
  if (!FListDirty || FFilling) return;
  plat::db::TDataSet* ds = FListLink->Active() ? FListLink->DataSet() : nullptr;
  // Moving a dataset that is being edited would post the edit: the list
  // waits until it browses again.
  if (ds && ds->State() != plat::db::dsBrowse) return;
  FFilling = true;
  const bool showing = FShowing;
  FShowing = true;
  FModel->clear();
  FKeyRows.clear();
  FListFields.reset();
  const std::vector<TField*> shown = ds ? ShownFields(*ds) : std::vector<TField*>{};
  TField* key = shown.empty() ? nullptr : ds->FindField(FKeyField);
  FListStamp.reset();
  if (key && !shown.empty()) {
    // Taken before the rows are read: a change while they are read moves
    // it past this value.
    uint64_t stamp = 0;
    bool stamped = false;
    try {
      plat::db::IChangeStamps* stamps = plat::db::ChangeStamps();
      stamped = stamps && plat::db::FreshChangeStamp(*stamps, *ds, stamp);
    } catch (const std::exception&) {
    }
    const plat::db::TBookmark mark = ds->GetBookmark();
    ds->DisableControls();
    try {
      for (ds->First(); !ds->Eof(); ds->Next()) {
        QList<QStandardItem*> row;
        for (TField* f : shown) row.append(new QStandardItem(QString::fromStdString(f->DisplayText())));
        const QString value = QString::fromStdString(key->AsString());
        row.front()->setData(value, Qt::UserRole);
        if (!FKeyRows.contains(value)) FKeyRows.insert(value, FModel->rowCount());
        FModel->appendRow(row);
      }
      if (stamped) {
        FListStamp = stamp;
        FListFilter = ListFilter(*ds);
        // Every field whose name the filter text holds, as a word or not.
        FListFilterFields.clear();
        const QString filter = QString::fromStdString(FListFilter);
        for (int32_t i = 0; !filter.isEmpty() && i < ds->FieldCount(); ++i) {
          const std::string& name = ds->Fields()[i].FieldName();
          if (filter.contains(QString::fromStdString(name), Qt::CaseInsensitive)) FListFilterFields.push_back(name);
        }
      }
      if (!mark.empty()) ds->GotoBookmark(mark);
    } catch (const std::exception&) {
      // A list that cannot be read stays as far as it came.
      FListStamp.reset();
    }
    ds->EnableControls();
  }
  const int column = FListFieldIndex >= 0 && FListFieldIndex < static_cast<int>(shown.size()) ? FListFieldIndex : 0;
  setModelColumn(column);
  // Clearing the model lost the entry shown; the field's key chooses it again.
  const TField* field = Field();
  setCurrentIndex(field && !field->IsNull() ? FindKey(QString::fromStdString(field->AsString())) : -1);
  FListDirty = false;
  FListReset = false;
  FRowChecked = -1;
  FShowing = showing;
  FFilling = false;
}

std::string TDBLookupComboBox::KeyValue() const {
  const int row = currentIndex();
  if (row < 0) return {};
  return FModel->item(row, 0)->data(Qt::UserRole).toString().toStdString();
}

int TDBLookupComboBox::FindKey(const QString& Key) const {
  // Every record shown looks its key up: a long list is not walked for it.
  const auto found = FKeyRows.constFind(Key);
  return found == FKeyRows.cend() ? -1 : *found;
}

void TDBLookupComboBox::ShowField() {
  const bool showing = FShowing;
  FShowing = true;
  int found = -1;
  if (const std::optional<QString> shown = FieldText(true)) {
    const QString& key = *shown;
    // A changed list is read again only when the key's entry cannot be
    // brought up to date alone (or when the list is opened).
    found = FindKey(key);
    if (found < 0 || !CheckRow(found)) {
      FillList();
      found = FindKey(key);
    }
  } else if (FListReset) {
    FillList();
  }
  // The entry shown already stays, no entry too: choosing it again changes
  // nothing.
  if (found != currentIndex()) setCurrentIndex(found);
  FShowing = showing;
}

void TDBLookupComboBox::StoreField() {
  TField* field = Field();
  const std::string key = KeyValue();
  if (key.empty()) field->Clear();
  else field->SetAsString(key);
}

void TDBLookupComboBox::ApplyReadOnly(bool Value) { FReadOnlyView = Value; }

void TDBLookupComboBox::wheelEvent(QWheelEvent* event) {
  if (FReadOnlyView) {
    event->ignore();
    return;
  }
  FillList();
  QComboBox::wheelEvent(event);
}

void TDBLookupComboBox::showPopup() {
  if (FReadOnlyView) return;
  FillList();
  QComboBox::showPopup();
}

void TDBLookupComboBox::Chosen(int) { StoreChoice(); }

void TDBLookupComboBox::keyPressEvent(QKeyEvent* event) {
  if (ComboRefuses(*this, FReadOnlyView, event)) return;
  FillList();
  QComboBox::keyPressEvent(event);
}

// ------------------------------------------------------------ TDBRadioGroup

TDBRadioGroup::TDBRadioGroup(QWidget* parent) : QGroupBox(parent), FGroup(new QButtonGroup(this)) {
  new QVBoxLayout(this);
  FGroup->setExclusive(true);
  connect(FGroup, &QButtonGroup::idClicked, this, [this](int) { StoreChoice(); });
}

void TDBRadioGroup::SetItems(const std::vector<std::string>& Items) {
  for (QAbstractButton* b : FGroup->buttons()) {
    FGroup->removeButton(b);
    delete b;
  }
  FItems = Items;
  for (size_t i = 0; i < FItems.size(); ++i) {
    auto* b = new QRadioButton(QString::fromStdString(FItems[i]), this);
    layout()->addWidget(b);
    FGroup->addButton(b, static_cast<int>(i));
  }
  ShowField();
  UpdateReadOnly();
}

QAbstractButton* TDBRadioGroup::Button(int i) const { return FGroup->button(i); }

int TDBRadioGroup::ItemIndex() const { return FGroup->checkedId(); }

std::string TDBRadioGroup::ItemValue(int i) const {
  if (i < 0) return {};
  const auto n = static_cast<size_t>(i);
  if (n < FValues.size()) return FValues[n];
  return n < FItems.size() ? FItems[n] : std::string();
}

void TDBRadioGroup::ShowField() {
  const TField* field = Field();
  const std::string text = field && !field->IsNull() ? field->Text() : std::string();
  int found = -1;
  if (field)
    for (size_t i = 0; i < FItems.size(); ++i)
      if (ItemValue(static_cast<int>(i)) == text) {
        found = static_cast<int>(i);
        break;
      }
  if (found >= 0) {
    FGroup->button(found)->setChecked(true);
  } else if (QAbstractButton* checked = FGroup->checkedButton()) {
    // An exclusive group keeps one button checked: unchecking needs a pause.
    FGroup->setExclusive(false);
    checked->setChecked(false);
    FGroup->setExclusive(true);
  }
}

void TDBRadioGroup::StoreField() {
  TField* field = Field();
  const int index = ItemIndex();
  if (index < 0) field->Clear();
  else field->SetText(ItemValue(index));
}

void TDBRadioGroup::ApplyReadOnly(bool Value) {
  for (QAbstractButton* b : FGroup->buttons()) b->setEnabled(!Value);
}

// ------------------------------------------------------------ TDBCheckBox

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent) {}

void TDBCheckBox::ShowField() {
  const TField* field = Field();
  bool on = false;
  if (field && !field->IsNull()) {
    if (field->DataType() == plat::db::ftBoolean) on = field->AsBoolean();
    else on = QString::fromStdString(field->Text()).compare(QString::fromStdString(FValueChecked), Qt::CaseInsensitive) == 0;
  }
  setChecked(on);
}

void TDBCheckBox::StoreField() {
  TField* field = Field();
  if (field->DataType() == plat::db::ftBoolean) field->SetAsBoolean(isChecked());
  else field->SetText(isChecked() ? FValueChecked : FValueUnchecked);
}

void TDBCheckBox::nextCheckState() {
  if (Field() && !StartEdit()) return;
  QCheckBox::nextCheckState();
  StoreChoice();
}

}  // namespace plat::gui
