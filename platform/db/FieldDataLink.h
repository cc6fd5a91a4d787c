#pragma once
// The link of a data-aware control to one field of the active record.
//
// The control shows the field when OnDataChange runs (the record moved, the
// field or the whole record changed, the dataset opened), and writes its
// pending input when OnUpdateData runs (UpdateRecord: when the control
// loses the focus, and before every post). Typing goes through Edit, which
// puts the dataset into edit state where the data source allows it, and
// Modified, which marks the control's content as pending. A change of the
// field from elsewhere, or Reset, shows the field again and forgets the
// pending input.
//
// Invariants:
//   1. OnUpdateData runs only while input is pending, so a post never
//      writes what the user did not change.
//   2. Writing the pending input does not come back as OnDataChange.
#include <functional>
#include <string>

#include "platform/db/DataSource.h"

namespace plat::db {

class TFieldDataLink : public TDataLink {
public:
  TFieldDataLink() { HearOnlyField(nullptr); }
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string Value);
  // The field while the link is active and the dataset has it.
  TField* Field() const { return FField; }
  // The link, its field and its dataset all allow changes.
  bool CanModify() const;
  // Input waits to be written to the field.
  bool Modified() const { return FModified; }
  // Puts the dataset into edit state when allowed; whether the link edits.
  bool Edit();
  // The control's content changed.
  void SetModified() { FModified = true; }
  // Forgets the pending input and shows the field again.
  void Reset();

  std::function<void()> OnDataChange;
  std::function<void()> OnUpdateData;
  std::function<void()> OnEditingChange;
  std::function<void()> OnActiveChange;

protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  // Acts only on a change of its own field (HearOnlyField).
  void RecordChanged(TField* Field) final;
  void UpdateData() override;

private:
  void UpdateField();

  std::string FFieldName;
  TField* FField = nullptr;
  bool FModified = false;
};

}  // namespace plat::db
