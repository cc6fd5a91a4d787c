#pragma once
// Parameters of SQL texts and commands: named, typed values. TParams finds
// the ":name" markers of a text (ParseSQL) and keeps one parameter per
// distinct name.
//
// A parameter's value is a Variant and its DataType a field type. The typed
// writers set both (SetAsString gives ftString, SetAsInteger ftInteger, ...);
// SetValue takes the type from the variant when none is set yet. Text is
// UTF-8 at this interface; a ftString or ftMemo value is held as
// Windows-1252 (varString), a ftWideString or ftWideMemo value as UTF-16.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldTypes.h"
#include "platform/db/Fields.h"
#include "platform/os/Variant.h"

namespace plat::db {

enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
public:
  TParam() = default;
  explicit TParam(std::string Name, TFieldType DataType = ftUnknown, TParamType ParamType = ptInput)
      : FName(std::move(Name)), FDataType(DataType), FParamType(ParamType) {}

  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value) { FDataType = Value; }
  TParamType ParamType() const { return FParamType; }
  void SetParamType(TParamType Value) { FParamType = Value; }
  // Set by every value writer; detail queries use it to tell values the
  // program gave from values they take from a master.
  bool Bound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value) { FSize = Value; }
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t Value) { FPrecision = Value; }

  const Variant& Value() const { return FValue; }
  void SetValue(const Variant& Value);
  bool IsNull() const { return FValue.IsClear(); }
  // Null, keeping the data type.
  void Clear();

  // Readers convert the value (EVariantTypeCastError when it cannot);
  // a null value reads as "", 0, false.
  std::string AsString() const;
  void SetAsString(std::string_view Value);
  std::u16string AsWideString() const;
  void SetAsWideString(std::u16string_view Value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t Value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t Value);
  double AsFloat() const;
  void SetAsFloat(double Value);
  double AsCurrency() const;
  void SetAsCurrency(double Value);
  bool AsBoolean() const;
  void SetAsBoolean(bool Value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime Value);
  void SetAsDate(TDateTime Value);
  void SetAsTime(TDateTime Value);
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(std::string_view Value);
  // Bytes of a BLOB or graphic value.
  std::string AsBlob() const;
  void SetAsBlob(std::string_view Value);

  // Type and value of Field (null included); the name stays.
  void AssignFieldValue(const TField& Field, const Variant& Value);
  void AssignField(const TField& Field) { AssignFieldValue(Field, Field.Value()); }
  void Assign(const TParam& Source);

private:
  void SetTyped(TFieldType Type, Variant Value);

  std::string FName;
  TFieldType FDataType = ftUnknown;
  TParamType FParamType = ptInput;
  Variant FValue = Variant::Null();
  bool FBound = false;
  int32_t FSize = 0;
  int32_t FPrecision = 0;
};

class TParams {
public:
  TParams() = default;
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TParam& operator[](int32_t Index) const;
  TParam& CreateParam(TFieldType DataType, std::string Name, TParamType ParamType = ptInput);
  // By name without regard to case: nullptr, or "Parameter '%s' not found".
  TParam* FindParam(std::string_view Name) const;
  TParam& ParamByName(std::string_view Name) const;
  void RemoveParam(TParam* Param);
  void Clear();
  // Copies of Source's parameters replace these.
  void Assign(const TParams& Source);
  // Each parameter takes type and value of the parameter of its name in
  // Source, when there is one.
  void AssignValues(const TParams& Source);
  // Same names, types and values in the same order.
  bool IsEqual(const TParams& Other) const;

  // Finds the ":name" markers of SQL. A name is a run of letters (UTF-8
  // letters too), digits and "_" straight after the colon. Colons inside
  // quotes (single or double), square brackets and comments ("--" to the
  // line's end, "/* */") are text; "::" stands for one colon. With DoCreate
  // the parameters are cleared and one is made per distinct name, in the
  // order of first appearance. The result is SQL with each marker replaced
  // by "?" and each "::" by ":".
  std::string ParseSQL(std::string_view SQL, bool DoCreate);

private:
  std::vector<std::unique_ptr<TParam>> FItems;
};

}  // namespace plat::db
