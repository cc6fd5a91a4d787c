/*
 * Keeps the ordered lists of field and index definitions and answers lookups in them by name or,
 * for indexes, by the fields they cover. Field definitions enter their list through Append, which
 * numbers them and makes the list their owner, so that later edits move the list's stamp.
 * CreateField and RenewField carry a definition over to a field object. FUpdated tells whether a
 * list counts as filled; TFieldDefs::Update asks the dataset to fill the field list only while it
 * is false.
 */
#include "platform/db/FieldDefs.h"

#include "platform/db/DataSet.h"

namespace plat::db {

// ---- TFieldDef -------------------------------------------------------------------

TFieldDef::TFieldDef(std::string Name, TFieldType DataType, int32_t Size, bool Required)
    : FName(std::move(Name)), FDataType(DataType), FSize(Size) {
  // No list owns the definition yet, so the change this reports moves no stamp.
  SetRequired(Required);
}

void TFieldDef::SetRequired(bool Value) {
  FAttributes = Value ? static_cast<TFieldAttributes>(FAttributes | faRequired)
                      : static_cast<TFieldAttributes>(FAttributes & ~faRequired);
  Changed();
}

std::unique_ptr<TField> TFieldDef::CreateField() const {
  auto f = plat::db::CreateField(FDataType, FName, FSize);
  RenewField(*f);
  return f;
}

void TFieldDef::RenewField(TField& Field) const {
  // Renew comes first, so it cannot undo the settings made after it.
  Field.Renew();
  Field.SetRequired(Required());
  Field.SetReadOnly((FAttributes & faReadonly) != 0);
  Field.SetFieldNo(FFieldNo);
}

// ---- TFieldDefs ------------------------------------------------------------------

void TFieldDefs::IndexError() const { DatabaseError(SFieldIndexError, FDataSet); }

TFieldDef& TFieldDefs::Append(std::unique_ptr<TFieldDef> Def) {
  ++FStamp;
  Def->FOwner.List = this;
  FItems.push_back(std::move(Def));
  // Numbered after the push, so the first definition gets 1.
  FItems.back()->FFieldNo = Count();
  return *FItems.back();
}

TFieldDef& TFieldDefs::Add(std::string Name, TFieldType DataType, int32_t Size, bool Required) {
  if (!Name.empty() && IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateFieldName, Name, FDataSet);
  TFieldDef& def = Append(std::make_unique<TFieldDef>(std::move(Name), DataType, Size, Required));
  FUpdated = true;
  return def;
}

int32_t TFieldDefs::IndexOf(std::string_view Name) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    // For example, "Id" against "Name" is skipped on the first letter, while "NAME" against "Name"
    // goes on to SameName. A first byte of 0x80 or above skips this shortcut.
    const std::string& name = FItems[i]->Name();
    // Two names that start with ASCII letters of more than case apart
    // differ, and a name written as it stands is the same, as SameName
    // answers; binding a dataset's fields asks for every one.
    if (!name.empty() && !Name.empty() && ((name[0] | Name[0]) & 0x80) == 0 &&
        (name[0] | 0x20) != (Name[0] | 0x20))
      continue;
    if (name == Name || SameName(name, Name)) return static_cast<int32_t>(i);
  }
  return -1;
}

TFieldDef& TFieldDefs::Find(std::string_view Name) const {
  const int32_t i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(SFieldNotFound, Name, FDataSet);
  return *FItems[static_cast<size_t>(i)];
}

void TFieldDefs::Clear() {
  // The stamp moves even when the list was already empty.
  ++FStamp;
  FItems.clear();
  FUpdated = false;
}

void TFieldDefs::Assign(const TFieldDefs& Source) {
  // Clearing the list would destroy the very definitions to be copied.
  if (&Source == this) return;
  // Append moves the stamp too, but an empty Source appends nothing, and clearing must still show.
  ++FStamp;
  FItems.clear();
  // The copy starts without an owner; Append gives it this list and a new number.
  for (const auto& d : Source.FItems) Append(std::make_unique<TFieldDef>(*d));
  FUpdated = true;
}

void TFieldDefs::Update() {
  if (!FUpdated && FDataSet) FDataSet->InitFieldDefs();
}

// ---- TIndexDef(s) ----------------------------------------------------------------

TIndexDef::TIndexDef(std::string Name, std::string Fields, TIndexOptions Options)
    : FName(std::move(Name)), FFields(std::move(Fields)), FOptions(Options) {}

TIndexDef& TIndexDefs::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count()) DatabaseError("Index position out of range", FDataSet);
  return *FItems[static_cast<size_t>(Index)];
}

TIndexDef& TIndexDefs::Add(std::string Name, std::string Fields, TIndexOptions Options) {
  if (!Name.empty() && IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateIndexName, Name, FDataSet);
  FItems.push_back(std::make_unique<TIndexDef>(std::move(Name), std::move(Fields), Options));
  FUpdated = true;
  return *FItems.back();
}

int32_t TIndexDefs::IndexOf(std::string_view Name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameName(FItems[i]->Name(), Name)) return static_cast<int32_t>(i);
  return -1;
}

TIndexDef& TIndexDefs::Find(std::string_view Name) const {
  const int32_t i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(SIndexNotFound, Name, FDataSet);
  return *FItems[static_cast<size_t>(i)];
}

// Compares the wanted names in order with the start of each index's field list. An empty list of
// names finds nothing.
TIndexDef* TIndexDefs::GetIndexForFields(std::string_view Fields, bool CaseInsensitive) const {
  const std::vector<std::string> wanted = SplitFieldNames(Fields);
  if (wanted.empty()) return nullptr;
  auto leads = [&](const TIndexDef& d, bool exact) {
    if (d.Options() & ixExpression) return false;
    if (CaseInsensitive && !(d.Options() & ixCaseInsensitive)) return false;
    const std::vector<std::string> have = SplitFieldNames(d.Fields());
    // The size test also keeps have[i] below within range.
    if (have.size() < wanted.size() || (exact && have.size() != wanted.size())) return false;
    for (size_t i = 0; i < wanted.size(); ++i)
      if (!SameName(have[i], wanted[i])) return false;
    return true;
  };
  // Exact matches get a full pass first: for "A", an index on "A" wins over an earlier one on
  // "A;B", which only the second pass would accept.
  for (const bool exact : {true, false})
    for (const auto& d : FItems)
      if (leads(*d, exact)) return d.get();
  return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view Fields) const {
  TIndexDef* d = GetIndexForFields(Fields, false);
  if (!d) DatabaseErrorFmt(SNoIndexForFields, Fields, FDataSet);
  return *d;
}

void TIndexDefs::Clear() {
  FItems.clear();
  FUpdated = false;
}

void TIndexDefs::Assign(const TIndexDefs& Source) {
  if (&Source == this) return;
  FItems.clear();
  // Each definition is copied, so later edits to Source do not show here.
  for (const auto& d : Source.FItems) FItems.push_back(std::make_unique<TIndexDef>(*d));
  FUpdated = true;
}

}  // namespace plat::db
