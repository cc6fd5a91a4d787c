#pragma once
// The field layer of the dataset framework: one TField object per column of
// a dataset, typed by TFieldType, reading and writing the column's value in
// the current record through typed accessors (AsString, AsInteger, ...) and
// the variant Value.
//
// A field does not hold its value: it reads and writes it through the
// TFieldDataAccess it is bound to (the dataset's current record buffer, or a
// TFieldRecord of its own). Every field type has a native buffer form of
// DataSize() bytes, the same in every dataset:
//   ftString, ftFixedChar, ftGuid   Size characters + a zero byte (Windows-1252)
//   ftWideString, ftFixedWideChar   Size UTF-16 code units + a zero code unit
//   ftSmallint int16, ftInteger and ftAutoInc int32, ftWord uint16,
//   ftLargeint int64, ftBoolean int16 (0 false, else true),
//   ftFloat, ftCurrency and ftBCD double,
//   ftDate, ftTime, ftDateTime and ftTimeStamp a TDateTime double,
//   ftBytes Size bytes, ftVarBytes a uint16 length + Size bytes.
// BLOB fields (ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftWideMemo, ...) have
// no buffer form: their value is read and written through BLOB streams.
//
// Text: AsString and SetAsString speak UTF-8 for every text kind (string,
// wide string, GUID, memo, wide memo); Windows-1252 lives only in the native
// form, where a character it cannot hold becomes "?". A text given to
// SetAsString that is not valid UTF-8 is taken as Windows-1252, so that
// texts from older files keep their umlauts. Bytes, BLOB and graphic fields
// give and take their bytes unchanged.
//
// Variants: a field gives its text as varString (Windows-1252 bytes, the
// platform's rule) or varUString (UTF-16). A varString handed to a text
// field, a parameter or a search is read like SetAsString's text: as UTF-8
// when it is valid UTF-8, else as Windows-1252, so that Variant("Gebühr")
// written in the program's UTF-8 source means what it says.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DatabaseError.h"
#include "platform/db/FieldTypes.h"
#include "platform/os/Stream.h"
#include "platform/os/Variant.h"

namespace plat::db {

using plat::os::Variant;
using TDateTime = double;

// UTF-8 text (or, when it is not valid UTF-8, Windows-1252 text) as
// Windows-1252 and as UTF-16.
std::string TextToAnsi(std::string_view Text);
std::u16string TextToWide(std::string_view Text);
// A variant's text under the same rule (numbers and dates as their texts).
std::string VarToAnsi(const Variant& Value);
std::u16string VarToWide(const Variant& Value);

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

class TField;

// A stream over a BLOB value kept as a byte string elsewhere. Data gives the
// string at each access (it may move between calls); Written is called
// after every change. A read-only stream writes nothing.
class TBlobBytesStream : public plat::os::TStream {
public:
  explicit TBlobBytesStream(bool Writable) : FWritable(Writable) {}
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, plat::os::TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t GetSize() override { return static_cast<int64_t>(Data().size()); }

protected:
  virtual std::string& Data() = 0;
  virtual void Written() {}

private:
  bool FWritable;
  int64_t FPosition = 0;
};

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

// What a field is: stored in the record (fkData), computed for each record
// by the dataset's OnCalcFields (fkCalculated, fkInternalCalc), or looked up
// in another dataset (fkLookup).
enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

class TDataSet;
using TFieldNotifyEvent = std::function<void(TField& Sender)>;
// Text is the text to show (DisplayText true) or to edit.
using TFieldGetTextEvent = std::function<void(TField& Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField& Sender, const std::string& Text)>;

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
  // The position of a data field in its record, from 1 (0 for calculated
  // and lookup fields); set by the owner.
  int32_t FieldNo() const { return FFieldNo; }
  void SetFieldNo(int32_t Value) { FFieldNo = Value; }

  TFieldDataAccess* DataAccess() const { return FDataAccess; }
  void SetDataAccess(TFieldDataAccess* Value) { FDataAccess = Value; }
  // The dataset whose field list holds the field, or nullptr.
  TDataSet* DataSet() const { return FDataSet; }
  // The field's position in its dataset's field list, -1 without one.
  int32_t Index() const;

  // Kind and properties; the kind is set while the dataset is closed.
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Value);
  // Calculated, lookup and internal-calc fields: their values live in the
  // record buffer's calculated-field area, not in the stored record.
  bool IsComputed() const { return FFieldKind != fkData; }
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  // A required field must have a value when its record is posted.
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  // The label shown to users; DisplayName is the label or, without one, the
  // field name.
  const std::string& DisplayLabel() const { return FDisplayLabel; }
  void SetDisplayLabel(std::string Value) { FDisplayLabel = std::move(Value); }
  const std::string& DisplayName() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  // Characters a list shows of the field; by default the size of a text
  // field and 10 for others.
  int32_t DisplayWidth() const;
  void SetDisplayWidth(int32_t Value) { FDisplayWidth = Value; }
  // A constant given to the field of a new record before OnNewRecord: a
  // text in single or double quotes, or a value as AsString takes it.
  const std::string& DefaultExpression() const { return FDefaultExpression; }
  void SetDefaultExpression(std::string Value) { FDefaultExpression = std::move(Value); }

  // Lookup fields: the value of LookupResultField of the record of
  // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields
  // (lists separated by ";"); null when there is none.
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* Value) { FLookupDataSet = Value; }
  const std::string& KeyFields() const { return FKeyFields; }
  void SetKeyFields(std::string Value) { FKeyFields = std::move(Value); }
  const std::string& LookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(std::string Value) { FLookupKeyFields = std::move(Value); }
  const std::string& LookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(std::string Value) { FLookupResultField = std::move(Value); }

  // Where a computed field's value lies in the calculated-field area (a
  // presence byte, then DataSize bytes); set when the dataset opens.
  int32_t Offset() const { return FOffset; }
  void SetOffset(int32_t Value) { FOffset = Value; }

  // Events. OnValidate runs before a new value is stored and sees that
  // value through the field's accessors; raising keeps the old value.
  // OnChange runs after a value was stored.
  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  bool IsNull() const;
  void Clear();

  // Native buffer access through the bound record.
  bool GetData(void* Buffer) const;
  void SetData(const void* Buffer);
  // Runs OnValidate with Buffer (native form, nullptr for null) as the
  // field's value; the dataset calls it before storing.
  void Validate(const void* Buffer);
  // Runs OnChange; the dataset calls it after storing.
  void Change();
  // Asks the controls showing the field to take the focus.
  void FocusControl();

  // Typed access. A field raises EDatabaseError "Cannot access field '%s' as
  // type %s" for a type it cannot give or take; a text that does not convert
  // raises plat::os::EConvertError. Reading a null field gives the empty
  // string, 0, False or the empty variant of the type.
  virtual std::string AsString() const;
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
  // The value the record had before the current edit (its stored value),
  // and the value being edited; without a dataset both are Value.
  Variant OldValue() const;
  Variant NewValue() const { return Value(); }

  // The text to edit and the text to show: OnGetText's answer when it is
  // set, else AsString (BLOB and graphic fields show their kind). SetText
  // goes through OnSetText when it is set, else SetAsString.
  std::string Text() const;
  void SetText(std::string_view Value);
  std::string DisplayText() const;

  // The framework's field assignment: Source's value (null included) becomes
  // this field's value, converted to this field's type.
  virtual void Assign(const TField& Source);

  // Everything but the type, name and size back as a new field has it: a
  // data field of no list, without label, width, default, lookup, events
  // or place, neither required nor read-only. A dataset that opens again
  // on the definitions a field was made for takes it again renewed so.
  void Renew();

protected:
  virtual Variant GetAsVariant() const;
  virtual void SetVarValue(const Variant& Value);
  virtual std::string GetText(bool DisplayText) const;
  [[noreturn]] void AccessError(const char* TypeName) const;
  TFieldDataAccess& Access() const;

private:
  friend class TFields;

  // Renew sets every member below but the first three (and FSize) back.
  TFieldType FDataType;
  TFieldKind FFieldKind = fkData;
  std::string FFieldName;
  int32_t FSize;
  int32_t FFieldNo = 0;
  int32_t FOffset = 0;
  int32_t FDisplayWidth = -1;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FVisible = true;
  TFieldDataAccess* FDataAccess = nullptr;
  TDataSet* FDataSet = nullptr;
  std::string FDisplayLabel;
  std::string FDefaultExpression;
  TDataSet* FLookupDataSet = nullptr;
  std::string FKeyFields, FLookupKeyFields, FLookupResultField;
  // While OnValidate runs: the value being validated (nullptr: null).
  bool FValidating = false;
  const void* FValidateBuffer = nullptr;
};

// Fixed and variable ANSI strings; Size characters.
class TStringField : public TField {
public:
  TStringField(std::string FieldName, int32_t Size, TFieldType DataType = ftString);
  int32_t DataSize() const override { return Size() + 1; }
  // The value as the native Windows-1252 characters.
  virtual std::string AsAnsiString() const;
  virtual void SetAsAnsiString(std::string_view Value);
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
  std::string AsAnsiString() const override;
  void SetAsAnsiString(std::string_view Value) override;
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
  std::string GetText(bool DisplayText) const override;
};

class TGraphicField : public TBlobField {
public:
  explicit TGraphicField(std::string FieldName) : TBlobField(std::move(FieldName), ftGraphic) {}
};

// Text BLOBs of Windows-1252 characters (ftMemo, ftFmtMemo).
class TMemoField : public TBlobField {
public:
  TMemoField(std::string FieldName, TFieldType DataType = ftMemo) : TBlobField(std::move(FieldName), DataType) {}
  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;

protected:
  Variant GetAsVariant() const override;  // an ANSI string
  void SetVarValue(const Variant& Value) override;
  std::string GetText(bool DisplayText) const override;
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
  std::string GetText(bool DisplayText) const override;
};

// The fields of a dataset, in their order. The list owns its fields;
// fields are added and removed only while the dataset is closed.
class TFields {
public:
  explicit TFields(TDataSet* DataSet) : FDataSet(DataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  TField& operator[](int32_t Index) const;
  // Appends Field (a name that is already there: "Duplicate field name").
  TField& Add(std::unique_ptr<TField> Field);
  // Takes Field out of the list and hands it back.
  std::unique_ptr<TField> Remove(TField* Field);
  // Takes every field out of the list, as Remove does, into Into (emptied
  // first), in their order.
  void RemoveAll(std::vector<std::unique_ptr<TField>>& Into);
  void Clear();
  // By name without regard to case: nullptr, or "Field '%s' not found".
  TField* FindField(std::string_view FieldName) const;
  TField& FieldByName(std::string_view FieldName) const;
  // The data field of that FieldNo, or nullptr.
  TField* FieldByNumber(int32_t FieldNo) const;
  int32_t IndexOf(const TField* Field) const;
  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }
  // Changes whenever a field comes into the list or leaves it, and with
  // nothing else. Never 0.
  uint64_t Stamp() const { return FStamp; }

private:
  friend class TDataSet;
  // Appends Field without looking for its name: for fields whose names are
  // known to differ from each other and the list holds no other.
  TField& AddKnownUnique(std::unique_ptr<TField> Field);

  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TField>> FList;
  uint64_t FStamp = 1;
};

// The names of a field list separated by ";" (or ","), trimmed, without
// empty entries.
std::vector<std::string> SplitFieldNames(std::string_view FieldNames);

// The fields named in such a list, in the list's order; a missing one
// raises "Field '%s' not found".
std::vector<TField*> GetFieldList(const TFields& Fields, std::string_view FieldNames);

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
