#include "platform/db/Fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/os/Charset.h"
#include "platform/os/Format.h"
#include "platform/os/Locale.h"

namespace plat::db {

using plat::os::EConvertError;
using plat::os::Format;

namespace {

std::string Quoted(std::string_view what, std::string_view value) {
  return "'" + std::string(value) + "' is not a valid " + std::string(what);
}

template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// ---- TField ------------------------------------------------------------------

TField::TField(TFieldType DataType, std::string FieldName, int32_t Size)
    : FDataType(DataType), FFieldName(std::move(FieldName)), FSize(Size) {}

TFieldDataAccess& TField::Access() const {
  if (!FDataAccess) throw EDatabaseError(Format("Field '%s' has no dataset", {FFieldName}));
  return *FDataAccess;
}

bool TField::IsNull() const { return !Access().GetFieldData(*this, nullptr); }
void TField::Clear() { Access().SetFieldData(*this, nullptr); }
bool TField::GetData(void* Buffer) const { return Access().GetFieldData(*this, Buffer); }
void TField::SetData(const void* Buffer) { Access().SetFieldData(*this, Buffer); }

void TField::AccessError(const char* TypeName) const {
  throw EDatabaseError(Format("Cannot access field '%s' as type %s", {FFieldName, TypeName}));
}

std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(std::string_view) { AccessError("String"); }
std::u16string TField::AsWideString() const { return plat::os::AnsiToWide(AsString()); }
void TField::SetAsWideString(std::u16string_view Value) { SetAsString(plat::os::WideToAnsi(Value)); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::AsLargeInt() const { return AsInteger(); }
void TField::SetAsLargeInt(int64_t) { AccessError("LargeInt"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
double TField::AsCurrency() const { return AsFloat(); }
void TField::SetAsCurrency(double Value) { SetAsFloat(Value); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

Variant TField::Value() const {
  if (IsNull()) return Variant::Null();
  return GetAsVariant();
}

void TField::SetValue(const Variant& V) {
  if (V.IsClear()) {
    Clear();
    return;
  }
  try {
    SetVarValue(V);
  } catch (const plat::os::EVariantTypeCastError& e) {
    throw EDatabaseError(Format("Invalid value for field '%s': %s", {FFieldName, e.Message()}));
  }
}

void TField::Assign(const TField& Source) { SetValue(Source.Value()); }

// ---- TStringField --------------------------------------------------------------

TStringField::TStringField(std::string FieldName, int32_t Size, TFieldType DataType)
    : TField(DataType, std::move(FieldName), Size) {}

std::string TStringField::AsString() const {
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(buf.data())) return {};
  buf.resize(strnlen(buf.data(), buf.size()));
  return buf;
}

void TStringField::SetAsString(std::string_view Value) {
  if (Value.size() > static_cast<size_t>(Size()))
    throw EDatabaseError(Format("Value too long for field '%s' (%d characters, at most %d)",
                                {FieldName(), static_cast<int64_t>(Value.size()), Size()}));
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  std::memcpy(buf.data(), Value.data(), Value.size());
  SetData(buf.data());
}

std::u16string TStringField::AsWideString() const { return plat::os::AnsiToWide(AsString()); }
void TStringField::SetAsWideString(std::u16string_view Value) { SetAsString(plat::os::WideToAnsi(Value)); }

int32_t TStringField::AsInteger() const {
  int32_t v;
  const std::string s = AsString();
  if (!plat::os::TryStrToInt(s, v)) throw EConvertError(Quoted("integer value", s));
  return v;
}
void TStringField::SetAsInteger(int32_t Value) { SetAsString(std::to_string(Value)); }

int64_t TStringField::AsLargeInt() const {
  int64_t v;
  const std::string s = AsString();
  if (!plat::os::TryStrToInt64(s, v)) throw EConvertError(Quoted("integer value", s));
  return v;
}
void TStringField::SetAsLargeInt(int64_t Value) { SetAsString(std::to_string(Value)); }

double TStringField::AsFloat() const {
  long double v;
  const std::string s = AsString();
  if (!plat::os::TryStrToFloat(s, v, plat::os::UserFormatSettings().DecimalSeparator, true))
    throw EConvertError(Quoted("floating point value", s));
  return static_cast<double>(v);
}
void TStringField::SetAsFloat(double Value) { SetAsString(plat::os::FloatToStr(Value)); }

double TStringField::AsCurrency() const {
  double v;
  const std::string s = AsString();
  if (!plat::os::TryStrToCurr(s, v)) throw EConvertError(Quoted("floating point value", s));
  return v;
}

bool TStringField::AsBoolean() const {
  const std::string s = AsString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}
void TStringField::SetAsBoolean(bool Value) {
  const std::string text = Value ? "True" : "False";
  SetAsString(text.substr(0, static_cast<size_t>(std::max(Size(), 1))));
}

TDateTime TStringField::AsDateTime() const {
  TDateTime v;
  const std::string s = AsString();
  if (!plat::os::TryStrToDateTime(s, v) && !plat::os::TryStrToTime(s, v))
    throw EConvertError(Quoted("date and time", s));
  return v;
}
void TStringField::SetAsDateTime(TDateTime Value) { SetAsString(plat::os::DateTimeToStr(Value)); }

Variant TStringField::GetAsVariant() const { return Variant(AsString()); }
void TStringField::SetVarValue(const Variant& V) { SetAsString(V.AsAnsiString()); }

TGuidField::TGuidField(std::string FieldName) : TStringField(std::move(FieldName), 38, ftGuid) {}

// ---- TWideStringField ----------------------------------------------------------

TWideStringField::TWideStringField(std::string FieldName, int32_t Size, TFieldType DataType)
    : TStringField(std::move(FieldName), Size, DataType) {}

std::u16string TWideStringField::AsWideString() const {
  std::u16string buf(static_cast<size_t>(Size()) + 1, u'\0');
  if (!GetData(buf.data())) return {};
  buf.resize(std::char_traits<char16_t>::find(buf.data(), buf.size(), u'\0') - buf.data());
  return buf;
}

void TWideStringField::SetAsWideString(std::u16string_view Value) {
  if (Value.size() > static_cast<size_t>(Size()))
    throw EDatabaseError(Format("Value too long for field '%s' (%d characters, at most %d)",
                                {FieldName(), static_cast<int64_t>(Value.size()), Size()}));
  std::u16string buf(static_cast<size_t>(Size()) + 1, u'\0');
  std::copy(Value.begin(), Value.end(), buf.begin());
  SetData(buf.data());
}

std::string TWideStringField::AsString() const { return plat::os::WideToAnsi(AsWideString()); }
void TWideStringField::SetAsString(std::string_view Value) { SetAsWideString(plat::os::AnsiToWide(Value)); }
Variant TWideStringField::GetAsVariant() const { return Variant(AsWideString()); }
void TWideStringField::SetVarValue(const Variant& V) { SetAsWideString(V.AsWideString()); }

// ---- TIntegerField -------------------------------------------------------------

TIntegerField::TIntegerField(std::string FieldName, TFieldType DataType)
    : TField(DataType, std::move(FieldName), 0) {}

int32_t TIntegerField::DataSize() const {
  switch (DataType()) {
    case ftSmallint: case ftWord: return 2;
    case ftLargeint: return 8;
    default: return 4;
  }
}

int64_t TIntegerField::MinValue() const {
  switch (DataType()) {
    case ftSmallint: return INT16_MIN;
    case ftWord: return 0;
    case ftLargeint: return INT64_MIN;
    default: return INT32_MIN;
  }
}

int64_t TIntegerField::MaxValue() const {
  switch (DataType()) {
    case ftSmallint: return INT16_MAX;
    case ftWord: return UINT16_MAX;
    case ftLargeint: return INT64_MAX;
    default: return INT32_MAX;
  }
}

int64_t TIntegerField::AsLargeInt() const {
  unsigned char buf[8];
  if (!GetData(buf)) return 0;
  switch (DataType()) {
    case ftSmallint: return Load<int16_t>(buf);
    case ftWord: return Load<uint16_t>(buf);
    case ftLargeint: return Load<int64_t>(buf);
    default: return Load<int32_t>(buf);
  }
}

void TIntegerField::SetAsLargeInt(int64_t Value) {
  if (Value < MinValue() || Value > MaxValue())
    throw EDatabaseError(Format("%d is not a valid value for field '%s'. The allowed range is %d to %d",
                                {static_cast<long long>(Value), FieldName(), static_cast<long long>(MinValue()),
                                 static_cast<long long>(MaxValue())}));
  unsigned char buf[8];
  switch (DataType()) {
    case ftSmallint: { const int16_t v = static_cast<int16_t>(Value); std::memcpy(buf, &v, 2); break; }
    case ftWord: { const uint16_t v = static_cast<uint16_t>(Value); std::memcpy(buf, &v, 2); break; }
    case ftLargeint: std::memcpy(buf, &Value, 8); break;
    default: { const int32_t v = static_cast<int32_t>(Value); std::memcpy(buf, &v, 4); break; }
  }
  SetData(buf);
}

int32_t TIntegerField::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) AccessError("Integer");
  return static_cast<int32_t>(v);
}
void TIntegerField::SetAsInteger(int32_t Value) { SetAsLargeInt(Value); }

std::string TIntegerField::AsString() const { return IsNull() ? std::string() : std::to_string(AsLargeInt()); }

void TIntegerField::SetAsString(std::string_view Value) {
  if (Value.empty()) return Clear();
  int64_t v;
  if (!plat::os::TryStrToInt64(Value, v)) throw EConvertError(Quoted("integer value", Value));
  SetAsLargeInt(v);
}

double TIntegerField::AsFloat() const { return static_cast<double>(AsLargeInt()); }

void TIntegerField::SetAsFloat(double Value) {
  const double r = std::nearbyint(Value);
  if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
    throw EDatabaseError(Format("%s is not a valid value for field '%s'", {plat::os::FloatToStr(Value), FieldName()}));
  SetAsLargeInt(static_cast<int64_t>(r));
}

Variant TIntegerField::GetAsVariant() const {
  const int64_t v = AsLargeInt();
  switch (DataType()) {
    case ftSmallint: return Variant(static_cast<int16_t>(v));
    case ftWord: return Variant(static_cast<uint16_t>(v));
    case ftLargeint: return Variant(v);
    default: return Variant(static_cast<int32_t>(v));
  }
}

void TIntegerField::SetVarValue(const Variant& V) { SetAsLargeInt(V.AsInt64()); }

// ---- TFloatField ---------------------------------------------------------------

TFloatField::TFloatField(std::string FieldName, TFieldType DataType) : TField(DataType, std::move(FieldName), 0) {}

double TFloatField::AsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloat(double Value) { SetData(&Value); }

std::string TFloatField::AsString() const {
  double v = 0;
  return GetData(&v) ? plat::os::FloatToStr(v) : std::string();
}

void TFloatField::SetAsString(std::string_view Value) {
  if (Value.empty()) return Clear();
  long double v;
  if (!plat::os::TryStrToFloat(Value, v, plat::os::UserFormatSettings().DecimalSeparator, true))
    throw EConvertError(Quoted("floating point value", Value));
  SetAsFloat(static_cast<double>(v));
}

int32_t TFloatField::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) AccessError("Integer");
  return static_cast<int32_t>(v);
}

int64_t TFloatField::AsLargeInt() const {
  const double r = std::nearbyint(AsFloat());
  if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) AccessError("LargeInt");
  return static_cast<int64_t>(r);
}

Variant TFloatField::GetAsVariant() const {
  return DataType() == ftCurrency ? Variant::FromCurrency(AsFloat()) : Variant(AsFloat());
}

void TFloatField::SetVarValue(const Variant& V) { SetAsFloat(DataType() == ftCurrency ? V.AsCurrency() : V.AsDouble()); }

// ---- TBooleanField -------------------------------------------------------------

TBooleanField::TBooleanField(std::string FieldName) : TField(ftBoolean, std::move(FieldName), 0) {}

bool TBooleanField::AsBoolean() const {
  int16_t v = 0;
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool Value) {
  const int16_t v = Value ? -1 : 0;
  SetData(&v);
}

std::string TBooleanField::AsString() const {
  if (IsNull()) return {};
  return AsBoolean() ? "True" : "False";
}

void TBooleanField::SetAsString(std::string_view Value) {
  if (Value.empty()) return Clear();
  const std::string u = plat::os::AnsiUpperCase(Value);
  if (u == "TRUE") return SetAsBoolean(true);
  if (u == "FALSE") return SetAsBoolean(false);
  throw EConvertError(Quoted("boolean value", Value));
}

Variant TBooleanField::GetAsVariant() const { return Variant(AsBoolean()); }
void TBooleanField::SetVarValue(const Variant& V) { SetAsBoolean(V.AsBoolean()); }

// ---- TDateTimeField ------------------------------------------------------------

TDateTimeField::TDateTimeField(std::string FieldName, TFieldType DataType)
    : TField(DataType, std::move(FieldName), 0) {}

TDateTime TDateTimeField::AsDateTime() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void TDateTimeField::SetAsDateTime(TDateTime Value) {
  if (!std::isfinite(Value)) throw EConvertError("Invalid date and time");
  double v = Value;
  if (DataType() == ftDate) v = std::trunc(Value);
  if (DataType() == ftTime) v = std::fabs(Value - std::trunc(Value));
  SetData(&v);
}

std::string TDateTimeField::AsString() const {
  double v = 0;
  if (!GetData(&v)) return {};
  switch (DataType()) {
    case ftDate: return plat::os::DateToStr(v);
    case ftTime: return plat::os::TimeToStr(v);
    default: return plat::os::DateTimeToStr(v);
  }
}

void TDateTimeField::SetAsString(std::string_view Value) {
  if (Value.empty()) return Clear();
  TDateTime v;
  bool ok;
  switch (DataType()) {
    case ftDate: ok = plat::os::TryStrToDate(Value, v); break;
    case ftTime: ok = plat::os::TryStrToTime(Value, v); break;
    default: ok = plat::os::TryStrToDateTime(Value, v) || plat::os::TryStrToTime(Value, v); break;
  }
  if (!ok) throw EConvertError(Quoted(DataType() == ftDate ? "date" : DataType() == ftTime ? "time" : "date and time", Value));
  SetAsDateTime(v);
}

Variant TDateTimeField::GetAsVariant() const { return Variant::FromDate(AsDateTime()); }
void TDateTimeField::SetVarValue(const Variant& V) { SetAsDateTime(V.AsDateTime()); }

// ---- TBytesField ---------------------------------------------------------------

TBytesField::TBytesField(std::string FieldName, int32_t Size, TFieldType DataType)
    : TField(DataType, std::move(FieldName), Size) {}

int32_t TBytesField::DataSize() const { return DataType() == ftVarBytes ? Size() + 2 : Size(); }

std::string TBytesField::AsBytes() const {
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(buf.data())) return {};
  if (DataType() != ftVarBytes) return buf;
  const size_t len = std::min<size_t>(Load<uint16_t>(buf.data()), static_cast<size_t>(Size()));
  return buf.substr(2, len);
}

void TBytesField::SetAsBytes(std::string_view Value) {
  if (Value.size() > static_cast<size_t>(Size()) || Value.size() > UINT16_MAX)
    throw EDatabaseError(Format("Value too long for field '%s' (%d bytes, at most %d)",
                                {FieldName(), static_cast<int64_t>(Value.size()), Size()}));
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  if (DataType() == ftVarBytes) {
    const uint16_t len = static_cast<uint16_t>(Value.size());
    std::memcpy(buf.data(), &len, 2);
    std::memcpy(buf.data() + 2, Value.data(), Value.size());
  } else {
    std::memcpy(buf.data(), Value.data(), Value.size());
  }
  SetData(buf.data());
}

Variant TBytesField::GetAsVariant() const { return Variant::FromBytes(AsBytes()); }
void TBytesField::SetVarValue(const Variant& V) { SetAsBytes(V.AsBytes()); }

// ---- BLOB fields ---------------------------------------------------------------

TBlobField::TBlobField(std::string FieldName, TFieldType DataType) : TField(DataType, std::move(FieldName), 0) {}

std::unique_ptr<plat::os::TStream> TBlobField::CreateBlobStream(TBlobStreamMode Mode) const {
  return Access().CreateBlobStream(*this, Mode);
}

std::string TBlobField::AsBytes() const {
  if (IsNull()) return {};
  auto s = CreateBlobStream(bmRead);
  const int64_t size = s->Size();
  if (size < 0 || size > std::numeric_limits<int32_t>::max())
    throw EDatabaseError(Format("BLOB of field '%s' too large to read at once", {FieldName()}));
  std::string out(static_cast<size_t>(size), '\0');
  s->SetPosition(0);
  s->ReadBuffer(out.data(), static_cast<int32_t>(size));
  return out;
}

void TBlobField::SetAsBytes(std::string_view Value) {
  if (Value.empty()) return Clear();
  if (Value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EDatabaseError(Format("BLOB of field '%s' too large to write at once", {FieldName()}));
  auto s = CreateBlobStream(bmWrite);
  s->WriteBuffer(Value.data(), static_cast<int32_t>(Value.size()));
}

std::u16string TBlobField::AsWideString() const { return plat::os::AnsiToWide(AsBytes()); }
void TBlobField::SetAsWideString(std::u16string_view Value) { SetAsBytes(plat::os::WideToAnsi(Value)); }
Variant TBlobField::GetAsVariant() const { return Variant::FromBytes(AsBytes()); }
void TBlobField::SetVarValue(const Variant& V) { SetAsBytes(V.IsString() ? V.AsAnsiString() : V.AsBytes()); }

Variant TMemoField::GetAsVariant() const { return Variant(AsBytes()); }

std::u16string TWideMemoField::AsWideString() const { return plat::os::Utf16LEBytesToWide(AsBytes()); }
void TWideMemoField::SetAsWideString(std::u16string_view Value) { SetAsBytes(plat::os::WideToUtf16LEBytes(Value)); }
std::string TWideMemoField::AsString() const { return plat::os::WideToAnsi(AsWideString()); }
void TWideMemoField::SetAsString(std::string_view Value) { SetAsWideString(plat::os::AnsiToWide(Value)); }
Variant TWideMemoField::GetAsVariant() const { return Variant(AsWideString()); }
void TWideMemoField::SetVarValue(const Variant& V) { SetAsWideString(V.AsWideString()); }

// ---- Field classes -------------------------------------------------------------

std::unique_ptr<TField> CreateField(TFieldType DataType, std::string FieldName, int32_t Size) {
  switch (DataType) {
    case ftString: case ftFixedChar:
      return std::make_unique<TStringField>(std::move(FieldName), Size, DataType);
    case ftGuid: return std::make_unique<TGuidField>(std::move(FieldName));
    case ftWideString: case ftFixedWideChar:
      return std::make_unique<TWideStringField>(std::move(FieldName), Size, DataType);
    case ftSmallint: return std::make_unique<TSmallintField>(std::move(FieldName));
    case ftInteger: return std::make_unique<TIntegerField>(std::move(FieldName));
    case ftWord: return std::make_unique<TWordField>(std::move(FieldName));
    case ftAutoInc: return std::make_unique<TAutoIncField>(std::move(FieldName));
    case ftLargeint: return std::make_unique<TLargeintField>(std::move(FieldName));
    case ftFloat: return std::make_unique<TFloatField>(std::move(FieldName));
    case ftCurrency: return std::make_unique<TCurrencyField>(std::move(FieldName));
    case ftBCD: case ftFMTBcd: return std::make_unique<TFloatField>(std::move(FieldName), DataType);
    case ftBoolean: return std::make_unique<TBooleanField>(std::move(FieldName));
    case ftDate: return std::make_unique<TDateField>(std::move(FieldName));
    case ftTime: return std::make_unique<TTimeField>(std::move(FieldName));
    case ftDateTime: return std::make_unique<TDateTimeField>(std::move(FieldName));
    case ftTimeStamp: return std::make_unique<TSQLTimeStampField>(std::move(FieldName));
    case ftBytes: return std::make_unique<TBytesField>(std::move(FieldName), Size);
    case ftVarBytes: return std::make_unique<TVarBytesField>(std::move(FieldName), Size);
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
      return std::make_unique<TBlobField>(std::move(FieldName), DataType);
    case ftGraphic: return std::make_unique<TGraphicField>(std::move(FieldName));
    case ftMemo: case ftFmtMemo: case ftOraClob:
      return std::make_unique<TMemoField>(std::move(FieldName), DataType);
    case ftWideMemo: return std::make_unique<TWideMemoField>(std::move(FieldName));
    default:
      throw EDatabaseError(Format("Unknown field type: %s", {std::string(FieldTypeName(DataType))}));
  }
}

// ---- TFieldRecord --------------------------------------------------------------

namespace {

// A stream over the bytes of one BLOB slot of a TFieldRecord.
class TRecordBlobStream : public plat::os::TStream {
public:
  TRecordBlobStream(std::string& Data, bool& IsNull, TBlobStreamMode Mode)
      : FData(Data), FIsNull(IsNull), FReadOnly(Mode == bmRead) {
    if (Mode == bmWrite) FData.clear(), FIsNull = true;
  }
  int32_t Read(void* Buffer, int32_t Count) override {
    if (Count < 1 || FPos >= static_cast<int64_t>(FData.size())) return 0;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, static_cast<int64_t>(FData.size()) - FPos));
    std::memcpy(Buffer, FData.data() + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    if (FReadOnly || Count < 1) return 0;
    if (FPos + Count > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(FPos + Count));
    std::memcpy(FData.data() + FPos, Buffer, static_cast<size_t>(Count));
    FPos += Count;
    FIsNull = false;
    return Count;
  }
  int64_t Seek(int64_t Offset, plat::os::TSeekOrigin Origin) override {
    const int64_t base = Origin == plat::os::soBeginning ? 0 : Origin == plat::os::soCurrent ? FPos
                                                                                                : static_cast<int64_t>(FData.size());
    if (base + Offset >= 0) FPos = base + Offset;
    return FPos;
  }
  void SetSize(int64_t NewSize) override {
    if (FReadOnly || NewSize < 0) return;
    FData.resize(static_cast<size_t>(NewSize));
    FIsNull = NewSize == 0;
    FPos = std::min(FPos, NewSize);
  }
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }

private:
  std::string& FData;
  bool& FIsNull;
  bool FReadOnly;
  int64_t FPos = 0;
};

}  // namespace

void TFieldRecord::Bind(TField& Field) {
  FSlots.push_back(Slot{&Field, true, {}});
  Field.SetDataAccess(this);
  Field.SetFieldNo(static_cast<int32_t>(FSlots.size()));
}

TFieldRecord::Slot& TFieldRecord::SlotOf(const TField& Field) {
  const int32_t no = Field.FieldNo();
  if (no < 1 || no > static_cast<int32_t>(FSlots.size()) || FSlots[static_cast<size_t>(no - 1)].Field != &Field)
    throw EDatabaseError(Format("Field '%s' not found", {Field.FieldName()}));
  return FSlots[static_cast<size_t>(no - 1)];
}

bool TFieldRecord::GetFieldData(const TField& Field, void* Buffer) {
  Slot& s = SlotOf(Field);
  if (s.IsNull) return false;
  if (Buffer && !Field.IsBlob()) std::memcpy(Buffer, s.Data.data(), s.Data.size());
  return true;
}

void TFieldRecord::SetFieldData(const TField& Field, const void* Buffer) {
  Slot& s = SlotOf(Field);
  if (!Buffer) {
    s.IsNull = true;
    s.Data.clear();
    return;
  }
  if (Field.IsBlob()) throw EDatabaseError(Format("Field '%s' is a BLOB field", {Field.FieldName()}));
  s.Data.assign(static_cast<const char*>(Buffer), static_cast<size_t>(Field.DataSize()));
  s.IsNull = false;
}

std::unique_ptr<plat::os::TStream> TFieldRecord::CreateBlobStream(const TField& Field, TBlobStreamMode Mode) {
  Slot& s = SlotOf(Field);
  if (!Field.IsBlob()) throw EDatabaseError(Format("Field '%s' is not a BLOB field", {Field.FieldName()}));
  return std::make_unique<TRecordBlobStream>(s.Data, s.IsNull, Mode);
}

}  // namespace plat::db
