#pragma once
// Definitions of a dataset's columns and indexes, as the dataset's store
// describes them: TFieldDefs says what fields a dataset has before its field
// objects exist (the default fields are made from it), TIndexDefs what
// indexes its store keeps and which one serves a list of fields.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldTypes.h"
#include "platform/db/Fields.h"

namespace plat::db {

class TDataSet;

enum TFieldAttribute : uint8_t {
  faHiddenCol = 1u << 0,  // no default field is made for it
  faReadonly = 1u << 1,
  faRequired = 1u << 2,
  faFixed = 1u << 3,      // fixed-length text
};
using TFieldAttributes = uint8_t;

class TFieldDefs;

class TFieldDef {
public:
  TFieldDef() = default;
  TFieldDef(std::string Name, TFieldType DataType, int32_t Size, bool Required);

  const std::string& Name() const { return FName; }
  void SetName(std::string Value) {
    FName = std::move(Value);
    Changed();
  }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value) {
    FDataType = Value;
    Changed();
  }
  // Characters of a text, bytes of a bytes field; 0 for the other kinds.
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value) {
    FSize = Value;
    Changed();
  }
  // Digits after the decimal point a float or BCD field shows (0: as many
  // as it needs).
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t Value) {
    FPrecision = Value;
    Changed();
  }
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value) {
    FAttributes = Value;
    Changed();
  }
  bool Required() const { return (FAttributes & faRequired) != 0; }
  void SetRequired(bool Value);
  // Its position in the list, from 1.
  int32_t FieldNo() const { return FFieldNo; }

  // A new field object for this definition: its type, name and size, and
  // Required, ReadOnly and FieldNo from the definition.
  std::unique_ptr<TField> CreateField() const;
  // Field, made by CreateField of a definition of this type, name and size,
  // made again what CreateField makes (TField::Renew).
  void RenewField(TField& Field) const;

private:
  friend class TFieldDefs;
  // The list a definition is in, told of every change. A copy belongs to
  // no list; a definition assigned to, last of its members, tells its own.
  struct TOwner {
    TFieldDefs* List = nullptr;
    TOwner() = default;
    TOwner(const TOwner&) noexcept {}
    TOwner& operator=(const TOwner&) noexcept {
      Tell();
      return *this;
    }
    inline void Tell() const noexcept;
  };
  void Changed() noexcept { FOwner.Tell(); }
  std::string FName;
  TFieldType FDataType = ftUnknown;
  int32_t FSize = 0;
  int32_t FPrecision = 0;
  TFieldAttributes FAttributes = 0;
  int32_t FFieldNo = 0;
  TOwner FOwner;
};

class TFieldDefs {
public:
  explicit TFieldDefs(TDataSet* DataSet = nullptr) : FDataSet(DataSet) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TFieldDef& operator[](int32_t Index) const {
    if (Index < 0 || Index >= Count()) IndexError();
    return *FItems[static_cast<size_t>(Index)];
  }
  // A name that is already there raises "Duplicate field name '%s'"; an
  // empty one "Field name missing".
  TFieldDef& Add(std::string Name, TFieldType DataType, int32_t Size = 0, bool Required = false);
  TFieldDef& AddFieldDef() { return Add({}, ftUnknown); }
  // By name without regard to case: -1, or "Field '%s' not found".
  int32_t IndexOf(std::string_view Name) const;
  TFieldDef& Find(std::string_view Name) const;
  void Clear();
  void Assign(const TFieldDefs& Source);

  // Whether the list reflects the dataset's store; Update asks the dataset
  // to fill it when it does not.
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  void Update();

  // Changes with every change of the list or of a definition in it (Updated
  // aside), and with nothing else: a list whose stamp is the one read
  // earlier holds what it held then. Never 0.
  uint64_t Stamp() const { return FStamp; }

private:
  friend class TFieldDef;
  [[noreturn]] void IndexError() const;
  TFieldDef& Append(std::unique_ptr<TFieldDef> Def);
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
  bool FUpdated = false;
  uint64_t FStamp = 1;
};

inline void TFieldDef::TOwner::Tell() const noexcept {
  if (List) ++List->FStamp;
}

enum TIndexOption : uint8_t {
  ixPrimary = 1u << 0,
  ixUnique = 1u << 1,
  ixDescending = 1u << 2,
  ixCaseInsensitive = 1u << 3,
  ixExpression = 1u << 4,
  ixNonMaintained = 1u << 5,
};
using TIndexOptions = uint8_t;

class TIndexDef {
public:
  TIndexDef() = default;
  TIndexDef(std::string Name, std::string Fields, TIndexOptions Options);

  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  // Field names separated by ";".
  const std::string& Fields() const { return FFields; }
  void SetFields(std::string Value) { FFields = std::move(Value); }
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions Value) { FOptions = Value; }
  // The fields kept in descending order, and those compared without regard
  // to case, when not all of them are (separated by ";").
  const std::string& DescFields() const { return FDescFields; }
  void SetDescFields(std::string Value) { FDescFields = std::move(Value); }
  const std::string& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(std::string Value) { FCaseInsFields = std::move(Value); }
  const std::string& Expression() const { return FExpression; }
  void SetExpression(std::string Value) { FExpression = std::move(Value); }

private:
  std::string FName, FFields, FDescFields, FCaseInsFields, FExpression;
  TIndexOptions FOptions = 0;
};

class TIndexDefs {
public:
  explicit TIndexDefs(TDataSet* DataSet = nullptr) : FDataSet(DataSet) {}
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TIndexDef& operator[](int32_t Index) const;
  // A name already there raises "Duplicate index name '%s'".
  TIndexDef& Add(std::string Name, std::string Fields, TIndexOptions Options = 0);
  TIndexDef& AddIndexDef() { return Add({}, {}); }
  // By name without regard to case: -1, or "Index '%s' not found".
  int32_t IndexOf(std::string_view Name) const;
  TIndexDef& Find(std::string_view Name) const;
  // The index that serves a search or an order on Fields (";"-separated, ","
  // taken as well): first one on exactly those fields, else one whose
  // leading fields they are. Expression indexes never serve; with
  // CaseInsensitive only indexes that ignore case do. nullptr when none.
  TIndexDef* GetIndexForFields(std::string_view Fields, bool CaseInsensitive) const;
  // The same, raising "No index for fields '%s'" when there is none.
  TIndexDef& FindIndexForFields(std::string_view Fields) const;
  void Clear();
  void Assign(const TIndexDefs& Source);

  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }

private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TIndexDef>> FItems;
  bool FUpdated = false;
};

}  // namespace plat::db
