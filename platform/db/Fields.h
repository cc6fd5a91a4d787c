#pragma once
// The field layer of the dataset framework: one TField object per column of
// a dataset, typed by TFieldType, reading and writing the column's value in
// the current record through typed accessors (AsString, AsInteger, ...) and
// the variant Value.
//
// A field does not hold its value: it reads and writes it through the
// TFieldDataAccess it is bound to (the dataset's current record buffer).
// Every field type has a native buffer form of DataSize() bytes:
//   ftString, ftFixedChar, ftGuid   Size characters + a zero byte (Windows-1252)
//   ftWideString, ftFixedWideChar   Size UTF-16 code units + a zero code unit
//   ftSmallint int16, ftInteger and ftAutoInc int32, ftWord uint16,
//   ftLargeint int64, ftBoolean int16 (0 false, else true),
//   ftFloat, ftCurrency and ftBCD double,
//   ftDate, ftTime, ftDateTime and ftTimeStamp a TDateTime double,
//   ftBytes Size bytes, ftVarBytes a uint16 length + Size bytes.
// BLOB fields (ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftWideMemo, ...) have
// no buffer form: their value is read and written through BLOB streams.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldTypes.h"
#include "platform/os/Exception.h"
#include "platform/os/Stream.h"
#include "platform/os/Variant.h"

namespace plat::db {

using plat::os::Variant;
using TDateTime = double;

// Errors of the dataset framework.
class EDatabaseError : public plat::os::Exception {
public:
  using Exception::Exception;
};

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

class TField;

// What a field needs of the record it belongs to.
class TFieldDataAccess {
public:
  virtual ~TFieldDataAccess() = default;
  // Copies the field's native value into Buffer (Field.DataSize() bytes);
  // false when the field is null (Buffer is then left as it is). Buffer may
  // be nil to ask only whether the field is null (BLOB fields always pass
  // nil: their value is read through a BLOB stream).
  virtual bool GetFieldData(const TField& Field, void* Buffer) = 0;
  // Stores the native value from Buffer; nil makes the field null.
  virtual void SetFieldData(const TField& Field, const void* Buffer) = 0;
  // A stream over the value of a BLOB field; bmWrite starts empty. What is
  // written becomes the field's value at the latest when the stream is freed.
  virtual std::unique_ptr<plat::os::TStream> CreateBlobStream(const TField& Field, TBlobStreamMode Mode) = 0;
};

class TField {
public:
  TField(TFieldType DataType, std::string FieldName, int32_t Size);
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return FFieldName; }
  TFieldType DataType() const { return FDataType; }
  int32_t Size() const { return FSize; }
  // Bytes of the native buffer form; 0 for BLOB fields.
  virtual int32_t DataSize() const { return 0; }
  virtual bool IsBlob() const { return false; }
  // The position of the field in its record, from 1; set by the owner.
  int32_t FieldNo() const { return FFieldNo; }
  void SetFieldNo(int32_t Value) { FFieldNo = Value; }

  TFieldDataAccess* DataAccess() const { return FDataAccess; }
  void SetDataAccess(TFieldDataAccess* Value) { FDataAccess = Value; }

  bool IsNull() const;
  void Clear();

  // Native buffer access through the bound record.
  bool GetData(void* Buffer) const;
  void SetData(const void* Buffer);

  // Typed access. A field raises EDatabaseError "Cannot access field '%s' as
  // type %s" for a type it cannot give or take; a text that does not convert
  // raises plat::os::EConvertError. Reading a null field gives the empty
  // string, 0, False or the empty variant of the type.
  virtual std::string AsString() const;  // Windows-1252
  virtual void SetAsString(std::string_view Value);
  virtual std::u16string AsWideString() const;
  virtual void SetAsWideString(std::u16string_view Value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t Value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t Value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double Value);
  virtual double AsCurrency() const;
  virtual void SetAsCurrency(double Value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool Value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime Value);
  // A null field gives a null variant; writing a null or empty variant
  // clears the field.
  Variant Value() const;
  void SetValue(const Variant& Value);
  Variant AsVariant() const { return Value(); }
  void SetAsVariant(const Variant& V) { SetValue(V); }

  // The framework's field assignment: Source's value (null included) becomes
  // this field's value, converted to this field's type.
  virtual void Assign(const TField& Source);

protected:
  virtual Variant GetAsVariant() const;
  virtual void SetVarValue(const Variant& Value);
  [[noreturn]] void AccessError(const char* TypeName) const;
  TFieldDataAccess& Access() const;

private:
  TFieldType FDataType;
  std::string FFieldName;
  int32_t FSize;
  int32_t FFieldNo = 0;
  TFieldDataAccess* FDataAccess = nullptr;
};

// Fixed and variable ANSI strings; Size characters.
class TStringField : public TField {
public:
  TStringField(std::string FieldName, int32_t Size, TFieldType DataType = ftString);
  int32_t DataSize() const override { return Size() + 1; }
  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  std::u16string AsWideString() const override;
  void SetAsWideString(std::u16string_view Value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t Value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  double AsCurrency() const override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool Value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;

protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
};

// A GUID as its 38-character braced text.
class TGuidField : public TStringField {
public:
  explicit TGuidField(std::string FieldName);
};

// UTF-16 strings; Size characters.
class TWideStringField : public TStringField {
public:
  TWideStringField(std::string FieldName, int32_t Size, TFieldType DataType = ftWideString);
  int32_t DataSize() const override { return 2 * (Size() + 1); }
  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  std::u16string AsWideString() const override;
  void SetAsWideString(std::u16string_view Value) override;

protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
};

// Integers of 8 to 64 bits; values outside the field's range raise
// EDatabaseError "%d is not a valid value for field '%s'. The allowed range
// is %d to %d".
class TIntegerField : public TField {
public:
  TIntegerField(std::string FieldName, TFieldType DataType = ftInteger);
  int32_t DataSize() const override;
  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t Value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  double AsCurrency() const override { return AsFloat(); }
  void SetAsCurrency(double Value) override { SetAsFloat(Value); }
  bool AsBoolean() const override { return AsLargeInt() != 0; }
  void SetAsBoolean(bool Value) override { SetAsLargeInt(Value ? 1 : 0); }

protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  int64_t MinValue() const;
  int64_t MaxValue() const;
};

class TSmallintField : public TIntegerField {
public:
  explicit TSmallintField(std::string FieldName) : TIntegerField(std::move(FieldName), ftSmallint) {}
};
class TWordField : public TIntegerField {
public:
  explicit TWordField(std::string FieldName) : TIntegerField(std::move(FieldName), ftWord) {}
};
class TAutoIncField : public TIntegerField {
public:
  explicit TAutoIncField(std::string FieldName) : TIntegerField(std::move(FieldName), ftAutoInc) {}
};
class TLargeintField : public TIntegerField {
public:
  explicit TLargeintField(std::string FieldName) : TIntegerField(std::move(FieldName), ftLargeint) {}
};

// Doubles: ftFloat, ftCurrency (amounts rounded to four decimals) and ftBCD.
class TFloatField : public TField {
public:
  TFloatField(std::string FieldName, TFieldType DataType = ftFloat);
  int32_t DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t Value) override { SetAsFloat(Value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override { SetAsFloat(static_cast<double>(Value)); }
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  double AsCurrency() const override { return AsFloat(); }
  void SetAsCurrency(double Value) override { SetAsFloat(Value); }

protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
};

class TCurrencyField : public TFloatField {
public:
  explicit TCurrencyField(std::string FieldName) : TFloatField(std::move(FieldName), ftCurrency) {}
};
class TBCDField : public TFloatField {
public:
  explicit TBCDField(std::string FieldName) : TFloatField(std::move(FieldName), ftBCD) {}
};

class TBooleanField : public TField {
public:
  explicit TBooleanField(std::string FieldName);
  int32_t DataSize() const override { return 2; }
  std::string AsString() const override;  // "True", "False", "" when null
  void SetAsString(std::string_view Value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool Value) override;
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  void SetAsInteger(int32_t Value) override { SetAsBoolean(Value != 0); }

protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
};

// ftDate, ftTime, ftDateTime and ftTimeStamp; the value is a TDateTime
// (ftDate keeps the whole days, ftTime the time of day).
class TDateTimeField : public TField {
public:
  TDateTimeField(std::string FieldName, TFieldType DataType = ftDateTime);
  int32_t DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double Value) override { SetAsDateTime(Value); }
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;

protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
};

class TDateField : public TDateTimeField {
public:
  explicit TDateField(std::string FieldName) : TDateTimeField(std::move(FieldName), ftDate) {}
};
class TTimeField : public TDateTimeField {
public:
  explicit TTimeField(std::string FieldName) : TDateTimeField(std::move(FieldName), ftTime) {}
};
class TSQLTimeStampField : public TDateTimeField {
public:
  explicit TSQLTimeStampField(std::string FieldName) : TDateTimeField(std::move(FieldName), ftTimeStamp) {}
};

// ftBytes (exactly Size bytes) and ftVarBytes (up to Size bytes).
class TBytesField : public TField {
public:
  TBytesField(std::string FieldName, int32_t Size, TFieldType DataType = ftBytes);
  int32_t DataSize() const override;
  // The bytes; a byte-array variant.
  std::string AsBytes() const;
  void SetAsBytes(std::string_view Value);
  std::string AsString() const override { return AsBytes(); }
  void SetAsString(std::string_view Value) override { SetAsBytes(Value); }

protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
};

class TVarBytesField : public TBytesField {
public:
  TVarBytesField(std::string FieldName, int32_t Size) : TBytesField(std::move(FieldName), Size, ftVarBytes) {}
};

// BLOB fields: the value is a byte string read and written through the
// record's BLOB streams.
class TBlobField : public TField {
public:
  TBlobField(std::string FieldName, TFieldType DataType = ftBlob);
  bool IsBlob() const override { return true; }
  std::unique_ptr<plat::os::TStream> CreateBlobStream(TBlobStreamMode Mode) const;
  // The whole value as bytes.
  std::string AsBytes() const;
  void SetAsBytes(std::string_view Value);
  std::string AsString() const override { return AsBytes(); }
  void SetAsString(std::string_view Value) override { SetAsBytes(Value); }
  std::u16string AsWideString() const override;
  void SetAsWideString(std::u16string_view Value) override;

protected:
  Variant GetAsVariant() const override;  // a byte array
  void SetVarValue(const Variant& Value) override;
};

class TGraphicField : public TBlobField {
public:
  explicit TGraphicField(std::string FieldName) : TBlobField(std::move(FieldName), ftGraphic) {}
};

// Text BLOBs of Windows-1252 characters (ftMemo, ftFmtMemo).
class TMemoField : public TBlobField {
public:
  TMemoField(std::string FieldName, TFieldType DataType = ftMemo) : TBlobField(std::move(FieldName), DataType) {}

protected:
  Variant GetAsVariant() const override;  // an ANSI string
};

// Text BLOBs of UTF-16 characters, stored as little-endian code units.
class TWideMemoField : public TBlobField {
public:
  explicit TWideMemoField(std::string FieldName) : TBlobField(std::move(FieldName), ftWideMemo) {}
  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  std::u16string AsWideString() const override;
  void SetAsWideString(std::u16string_view Value) override;

protected:
  Variant GetAsVariant() const override;  // a wide string
  void SetVarValue(const Variant& Value) override;
};

// The field class of a field type: a new field of that type, not yet bound.
// Raises EDatabaseError "Unknown field type: %s" for types without a class
// (ftUnknown, ftCursor, ftADT, ...).
std::unique_ptr<TField> CreateField(TFieldType DataType, std::string FieldName, int32_t Size = 0);

// A record of its own for fields without a dataset: each bound field's value
// kept in its native form (BLOBs as byte strings). Binding sets the fields'
// data access and numbers them; the record must outlive their use.
class TFieldRecord : public TFieldDataAccess {
public:
  TFieldRecord() = default;
  explicit TFieldRecord(const std::vector<TField*>& Fields) { for (TField* f : Fields) Bind(*f); }
  void Bind(TField& Field);

  bool GetFieldData(const TField& Field, void* Buffer) override;
  void SetFieldData(const TField& Field, const void* Buffer) override;
  std::unique_ptr<plat::os::TStream> CreateBlobStream(const TField& Field, TBlobStreamMode Mode) override;

private:
  struct Slot {
    const TField* Field;
    bool IsNull = true;
    std::string Data;  // native form, or the BLOB bytes
  };
  Slot& SlotOf(const TField& Field);
  std::vector<Slot> FSlots;
};

}  // namespace plat::db
