/*
 * Ties a control to one field by name, looking the field up again whenever the link opens, closes
 * or changes layout. FModified decides whether UpdateData calls the control, and showing the field
 * again clears it.
 */
#include "platform/db/FieldDataLink.h"

namespace plat::db {

void TFieldDataLink::SetFieldName(std::string Value) {
  if (Value == FFieldName) return;
  FFieldName = std::move(Value);
  UpdateField();
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly() && FField && !FField->ReadOnly() && DataSet() && DataSet()->CanModify();
}

bool TFieldDataLink::Edit() {
  if (CanModify()) TDataLink::Edit();
  return Editing();
}

void TFieldDataLink::Reset() {
  RecordChanged(nullptr);
}

void TFieldDataLink::UpdateField() {
  FField = Active() && !FFieldName.empty() ? DataSet()->FindField(FFieldName) : nullptr;
  HearOnlyField(FField);
  FModified = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::LayoutChanged() {
  UpdateField();
}

void TFieldDataLink::RecordChanged(TField* Field) {
  if (Field && Field != FField) return;
  // Cleared before the handler, which therefore sees no pending input.
  FModified = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateData() {
  if (!FModified) return;
  if (FField && OnUpdateData) OnUpdateData();
  // Reached only when the handler returns; if it throws, the input stays pending.
  FModified = false;
}

}  // namespace plat::db
