/*
 * Converts field values between their stored bytes and strings, numbers, dates and variants. A
 * value travels as a raw buffer through TField::GetData and SetData to the field's
 * TFieldDataAccess, which is either the dataset or a TFieldRecord; BLOB contents go through a
 * stream instead. TFields owns the fields of a list and ties them to its dataset, while
 * TFieldRecord keeps one value slot for each field bound to it. Until a field has an access
 * object, reading or writing its value throws, except that reads made inside OnValidate are served
 * from the proposed value.
 */
#include "platform/db/Fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/db/DataSet.h"
#include "platform/os/Charset.h"
#include "platform/os/Format.h"
#include "platform/os/Locale.h"

namespace plat::db {

using plat::os::EConvertError;
using plat::os::Format;

namespace {

// For messages: value is native Windows-1252 text.
std::string Quoted(std::string_view what, std::string_view value) {
  return "'" + plat::os::AnsiToUtf8(value) + "' is not a valid " + std::string(what);
}

// Strict check that decides whether text is taken as UTF-8 or as Windows-1252. Empty and pure
// ASCII text pass, which is harmless because both encodings agree there. "é" as C3 A9 passes with
// cp = 0xE9; the single Windows-1252 byte E9 announces two more bytes, finds none and fails.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    uint32_t cp;
    // n is the number of continuation bytes still to come, and cp starts with the payload bits of
    // the lead byte. C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF,
    // so they are refused here.
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    // The last continuation byte sits at i + n and must lie inside the text; this keeps the loop
    // below from reading past the end of a cut-off sequence.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// Copies the value out instead of casting the pointer, since a byte buffer need not be aligned for
// T and must not be read through a pointer to another type. T has to be trivially copyable.
template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// The encoding is guessed from the bytes, so Windows-1252 text that happens to form valid UTF-8 is
// converted too: the bytes C3 A9 come out as the single byte E9. Callers that know their text is
// ANSI should use the AsAnsiString setters, which skip this guess.
std::string TextToAnsi(std::string_view Text) {
  return IsValidUtf8(Text) ? plat::os::Utf8ToAnsi(Text) : std::string(Text);
}

std::u16string TextToWide(std::string_view Text) {
  return IsValidUtf8(Text) ? plat::os::Utf8ToWide(Text) : plat::os::AnsiToWide(Text);
}

// Only a narrow string variant can hold either encoding, so only that type goes through the guess
// in TextToAnsi; the other types rely on the variant's own conversion.
std::string VarToAnsi(const Variant& Value) {
  return Value.VarType() == plat::os::varString ? TextToAnsi(Value.AsAnsiString()) : Value.AsAnsiString();
}

std::u16string VarToWide(const Variant& Value) {
  return Value.VarType() == plat::os::varString ? TextToWide(Value.AsAnsiString()) : Value.AsWideString();
}

// ---- TField ------------------------------------------------------------------

TField::TField(TFieldType DataType, std::string FieldName, int32_t Size)
    : FDataType(DataType), FFieldName(std::move(FieldName)), FSize(Size) {}

// Every value read or written outside validation passes here, so a detached field fails with a
// message naming it rather than through a null pointer.
TFieldDataAccess& TField::Access() const {
  if (!FDataAccess) throw EDatabaseError(Format("Field '%s' has no dataset", {FFieldName}));
  return *FDataAccess;
}

// A null pointer has a meaning in both directions: GetData with no buffer only asks whether there
// is a value, and SetData with no buffer stores null. Implementations of TFieldDataAccess have to
// honour both.
bool TField::IsNull() const { return !GetData(nullptr); }
void TField::Clear() { SetData(nullptr); }

// While OnValidate runs, the field shows the value being proposed rather than the stored one, so
// the handler can use the ordinary As... properties. A null FValidateBuffer then stands for a
// proposed null. Buffer must have room for DataSize() bytes.
bool TField::GetData(void* Buffer) const {
  if (FValidating) {
    if (!FValidateBuffer) return false;
    if (Buffer) std::memcpy(Buffer, FValidateBuffer, static_cast<size_t>(DataSize()));
    return true;
  }
  return Access().GetFieldData(*this, Buffer);
}

void TField::SetData(const void* Buffer) { Access().SetFieldData(*this, Buffer); }

// Buffer is borrowed for the length of the handler call only and must hold DataSize() bytes, or be
// null for a null value. A handler rejects the value by throwing; the exception passes on to the
// caller.
void TField::Validate(const void* Buffer) {
  if (!OnValidate) return;
  FValidating = true;
  FValidateBuffer = Buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    // The redirection must end on this path as well, or later reads would go on using a buffer
    // that its owner may already have released.
    FValidating = false;
    FValidateBuffer = nullptr;
    throw;
  }
  FValidating = false;
  FValidateBuffer = nullptr;
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

// The dataset receives the field's address as the integer argument of the event, so a receiver has
// to cast it back to TField. Without a dataset nothing happens.
void TField::FocusControl() {
  if (FDataSet) FDataSet->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(this));
}

// The kind may change only while the dataset is closed. Setting the current kind again returns
// before that check and so is accepted on an open dataset too.
void TField::SetFieldKind(TFieldKind Value) {
  if (Value == FFieldKind) return;
  if (FDataSet && FDataSet->Active()) DatabaseError(SDataSetOpen, FDataSet);
  FFieldKind = Value;
}

// Puts a field back to an unattached state so that the object can be used again; only its type,
// name and size stay. A new member of TField that holds settings or state has to be reset here as
// well, or it would leak from one use into the next.
void TField::Renew() {
  FFieldKind = fkData;
  FFieldNo = 0;
  FOffset = 0;
  FDisplayWidth = -1;
  FRequired = false;
  FReadOnly = false;
  FVisible = true;
  FDataAccess = nullptr;
  FDataSet = nullptr;
  FDisplayLabel.clear();
  FDefaultExpression.clear();
  FLookupDataSet = nullptr;
  FKeyFields.clear();
  FLookupKeyFields.clear();
  FLookupResultField.clear();
  FValidating = false;
  FValidateBuffer = nullptr;
  OnValidate = nullptr;
  OnChange = nullptr;
  OnGetText = nullptr;
  OnSetText = nullptr;
}

int32_t TField::Index() const { return FDataSet ? FDataSet->Fields().IndexOf(this) : -1; }

// A negative FDisplayWidth, as set by Renew, means that no width was chosen and one is derived
// from the type: a string field of Size 30 gives 30, an integer field gives 10. An explicit 0 is
// kept.
int32_t TField::DisplayWidth() const {
  if (FDisplayWidth >= 0) return FDisplayWidth;
  switch (FDataType) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftGuid:
      return FSize;
    default:
      return 10;
  }
}

// Without a dataset there is no earlier state to ask for, so the current value is returned.
Variant TField::OldValue() const {
  if (!FDataSet) return Value();
  return FDataSet->StateFieldValue(dsOldValue, *this);
}

std::string TField::GetText(bool) const { return AsString(); }

// Text is the form for editing and DisplayText the one for showing; the flag passed to GetText or
// to the handler is their only difference. A handler replaces the default completely: text starts
// empty, so a handler that leaves it alone yields an empty string.
std::string TField::Text() const {
  if (!OnGetText) return GetText(false);
  std::string text;
  OnGetText(const_cast<TField&>(*this), text, false);
  return text;
}

std::string TField::DisplayText() const {
  if (!OnGetText) return GetText(true);
  std::string text;
  OnGetText(const_cast<TField&>(*this), text, true);
  return text;
}

// With a handler installed nothing is stored here; the handler has to set the field's value
// itself.
void TField::SetText(std::string_view Value) {
  if (OnSetText) return OnSetText(*this, std::string(Value));
  SetAsString(Value);
}

void TField::AccessError(const char* TypeName) const {
  throw EDatabaseError(Format("Cannot access field '%s' as type %s", {FFieldName, TypeName}));
}

// The base accessors refuse by default, so a field class supports just the conversions it
// overrides. A few are built on a neighbour instead: AsLargeInt on AsInteger, AsCurrency on
// AsFloat and the wide string pair on the narrow one.
std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(std::string_view) { AccessError("String"); }
std::u16string TField::AsWideString() const { return plat::os::AnsiToWide(AsString()); }
void TField::SetAsWideString(std::u16string_view Value) { SetAsString(plat::os::WideToAnsi(Value)); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
// A class whose AsInteger calls AsLargeInt, as TIntegerField and TFloatField do, must override
// this one too, or the two would call each other without end.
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

// Null is tested first because several typed getters return 0 or empty text for it; without the
// test a null integer would turn into the variant 0.
Variant TField::Value() const {
  if (IsNull()) return Variant::Null();
  return GetAsVariant();
}

// A clear variant stores null without reaching the typed setter. A failed cast inside the variant
// is rethrown as a database error that names the field; range and length errors of the setters
// pass through unchanged.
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

void TField::Assign(const TField& Source) {
  Variant v = Source.Value();
  // A field's ANSI text goes on as UTF-16, so that it is never taken for
  // UTF-8 on the way (see VarToAnsi).
  if (v.VarType() == plat::os::varString) v = Variant(plat::os::AnsiToWide(v.AsAnsiString()));
  SetValue(v);
}

// ---- TStringField --------------------------------------------------------------

TStringField::TStringField(std::string FieldName, int32_t Size, TFieldType DataType)
    : TField(DataType, std::move(FieldName), Size) {}

// Reads the fixed-size buffer and cuts it at the first NUL, or takes all of it if there is none.
// Null gives an empty string, so use IsNull to tell the two apart. Values of up to 256 bytes use
// the stack and need no second buffer.
std::string TStringField::AsAnsiString() const {
  char local[256];
  const auto size = static_cast<size_t>(DataSize());
  if (size <= sizeof local) {
    if (!GetData(local)) return {};
    return std::string(local, strnlen(local, size));
  }
  std::string buf(size, '\0');
  if (!GetData(buf.data())) return {};
  buf.resize(strnlen(buf.data(), buf.size()));
  return buf;
}

// Text longer than Size() is refused, never cut. The length check must come before the copies,
// because it is what keeps memcpy inside the buffer and size - Value.size() from wrapping around.
void TStringField::SetAsAnsiString(std::string_view Value) {
  if (Value.size() > static_cast<size_t>(Size()))
    throw EDatabaseError(Format("Value too long for field '%s' (%d characters, at most %d)",
                                {FieldName(), static_cast<int64_t>(Value.size()), Size()}));
  char local[256];
  const auto size = static_cast<size_t>(DataSize());
  if (size <= sizeof local) {
    std::memcpy(local, Value.data(), Value.size());
    // Fills the rest with zeros, so that the strnlen in AsAnsiString stops at the end of a short
    // value and no stack contents reach the storage.
    std::memset(local + Value.size(), 0, size - Value.size());
    return SetData(local);
  }
  std::string buf(size, '\0');
  std::memcpy(buf.data(), Value.data(), Value.size());
  SetData(buf.data());
}

std::string TStringField::AsString() const { return plat::os::AnsiToUtf8(AsAnsiString()); }
void TStringField::SetAsString(std::string_view Value) {
  // ASCII is the same in UTF-8 and in Windows-1252: nothing to convert.
  if (std::all_of(Value.begin(), Value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return SetAsAnsiString(Value);
  SetAsAnsiString(TextToAnsi(Value));
}
std::u16string TStringField::AsWideString() const { return plat::os::AnsiToWide(AsAnsiString()); }
void TStringField::SetAsWideString(std::u16string_view Value) { SetAsAnsiString(plat::os::WideToAnsi(Value)); }

// The numeric and date getters of a string field parse its text on each call and throw
// EConvertError, quoting the text, if it does not parse. A null field arrives at the parser as
// empty text.
int32_t TStringField::AsInteger() const {
  int32_t v;
  const std::string s = AsAnsiString();
  if (!plat::os::TryStrToInt(s, v)) throw EConvertError(Quoted("integer value", s));
  return v;
}
void TStringField::SetAsInteger(int32_t Value) { SetAsAnsiString(std::to_string(Value)); }

int64_t TStringField::AsLargeInt() const {
  int64_t v;
  const std::string s = AsAnsiString();
  if (!plat::os::TryStrToInt64(s, v)) throw EConvertError(Quoted("integer value", s));
  return v;
}
void TStringField::SetAsLargeInt(int64_t Value) { SetAsAnsiString(std::to_string(Value)); }

double TStringField::AsFloat() const {
  long double v;
  const std::string s = AsAnsiString();
  if (!plat::os::TryStrToFloat(s, v, plat::os::UserFormatSettings().DecimalSeparator, true))
    throw EConvertError(Quoted("floating point value", s));
  return static_cast<double>(v);
}
void TStringField::SetAsFloat(double Value) { SetAsAnsiString(plat::os::FloatToStr(Value)); }

double TStringField::AsCurrency() const {
  double v;
  const std::string s = AsAnsiString();
  if (!plat::os::TryStrToCurr(s, v)) throw EConvertError(Quoted("floating point value", s));
  return v;
}

// Only the first letter counts: T or Y in either case is true, and everything else, including
// empty text and null, is false.
bool TStringField::AsBoolean() const {
  const std::string s = AsAnsiString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}
// The word is cut to the field's size instead of failing as too long. With Size 1 "True" becomes
// "T" and with Size 4 "False" becomes "Fals"; AsBoolean reads both back correctly because it looks
// at the first letter only.
void TStringField::SetAsBoolean(bool Value) {
  const std::string text = Value ? "True" : "False";
  SetAsAnsiString(text.substr(0, static_cast<size_t>(std::max(Size(), 1))));
}

// A full date and time is tried first, then a time alone, so text holding only a time of day is
// accepted too.
TDateTime TStringField::AsDateTime() const {
  TDateTime v;
  const std::string s = AsAnsiString();
  if (!plat::os::TryStrToDateTime(s, v) && !plat::os::TryStrToTime(s, v))
    throw EConvertError(Quoted("date and time", s));
  return v;
}
void TStringField::SetAsDateTime(TDateTime Value) { SetAsAnsiString(plat::os::DateTimeToStr(Value)); }

Variant TStringField::GetAsVariant() const { return Variant(AsAnsiString()); }
void TStringField::SetVarValue(const Variant& V) { SetAsAnsiString(VarToAnsi(V)); }

TGuidField::TGuidField(std::string FieldName) : TStringField(std::move(FieldName), 38, ftGuid) {}

// ---- TWideStringField ----------------------------------------------------------

TWideStringField::TWideStringField(std::string FieldName, int32_t Size, TFieldType DataType)
    : TStringField(std::move(FieldName), Size, DataType) {}

// Size() counts UTF-16 units, not bytes; the buffer has one more for the terminator. The result
// ends at the first NUL unit, and null gives an empty string.
std::u16string TWideStringField::AsWideString() const {
  std::u16string buf(static_cast<size_t>(Size()) + 1, u'\0');
  if (!GetData(buf.data())) return {};
  buf.resize(std::char_traits<char16_t>::find(buf.data(), buf.size(), u'\0') - buf.data());
  return buf;
}

// The limit is in UTF-16 units, so a character outside the Basic Multilingual Plane uses two of
// them. As the value has at most Size() units, the extra one stays zero and ends the text for
// AsWideString.
void TWideStringField::SetAsWideString(std::u16string_view Value) {
  if (Value.size() > static_cast<size_t>(Size()))
    throw EDatabaseError(Format("Value too long for field '%s' (%d characters, at most %d)",
                                {FieldName(), static_cast<int64_t>(Value.size()), Size()}));
  std::u16string buf(static_cast<size_t>(Size()) + 1, u'\0');
  std::copy(Value.begin(), Value.end(), buf.begin());
  SetData(buf.data());
}

std::string TWideStringField::AsString() const { return plat::os::WideToUtf8(AsWideString()); }
void TWideStringField::SetAsString(std::string_view Value) { SetAsWideString(TextToWide(Value)); }
// The ANSI pair goes through the wide pair because the stored data is UTF-16. The number and date
// conversions inherited from TStringField are written on top of this pair and so need no versions
// of their own.
std::string TWideStringField::AsAnsiString() const { return plat::os::WideToAnsi(AsWideString()); }
void TWideStringField::SetAsAnsiString(std::string_view Value) { SetAsWideString(plat::os::AnsiToWide(Value)); }
Variant TWideStringField::GetAsVariant() const { return Variant(AsWideString()); }
void TWideStringField::SetVarValue(const Variant& V) { SetAsWideString(VarToWide(V)); }

// ---- TIntegerField -------------------------------------------------------------

TIntegerField::TIntegerField(std::string FieldName, TFieldType DataType)
    : TField(DataType, std::move(FieldName), 0) {}

// These widths must agree with what AsLargeInt loads and SetAsLargeInt copies for the same type; a
// new integer type needs a case in each of those switches and in MinValue and MaxValue.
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

// All reads of an integer field come together here: the stored width is chosen by type and widened
// with the right sign, so the bytes FF FF are -1 for ftSmallint but 65535 for ftWord. Null reads
// as 0.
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

// All integer writes end here. The range is checked before narrowing, since the cast would
// silently wrap: 70000 in an ftWord field would be stored as 4464, but is refused because the
// range is 0 to 65535.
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

// An ftLargeint value can exceed 32 bits; it raises an access error instead of being cut.
int32_t TIntegerField::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) AccessError("Integer");
  return static_cast<int32_t>(v);
}
void TIntegerField::SetAsInteger(int32_t Value) { SetAsLargeInt(Value); }

// Null and 0 look alike through AsLargeInt, so null is asked for first and shown as empty text.
// SetAsString mirrors this by turning empty text into null.
std::string TIntegerField::AsString() const { return IsNull() ? std::string() : std::to_string(AsLargeInt()); }

void TIntegerField::SetAsString(std::string_view Value) {
  if (Value.empty()) return Clear();
  int64_t v;
  if (!plat::os::TryStrToInt64(Value, v)) throw EConvertError(Quoted("integer value", Value));
  SetAsLargeInt(v);
}

double TIntegerField::AsFloat() const { return static_cast<double>(AsLargeInt()); }

// Rounds to a whole number by the current rounding mode; under the default one ties go to the even
// neighbour, so 2.5 stores 2 and 3.5 stores 4. The narrower range of the field's type is checked
// afterwards by SetAsLargeInt.
void TIntegerField::SetAsFloat(double Value) {
  const double r = std::nearbyint(Value);
  // The bounds are -2^63 and 2^63. The upper one is excluded because 2^63 itself does not fit into
  // int64_t, and the negated form also catches NaN, for which both comparisons are false. Casting
  // any of these would be undefined behaviour.
  if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
    throw EDatabaseError(Format("%s is not a valid value for field '%s'", {plat::os::FloatToStr(Value), FieldName()}));
  SetAsLargeInt(static_cast<int64_t>(r));
}

// The variant gets the type that matches the field's width and sign, so a reader can tell a word
// from a smallint. Value() has dealt with null before it calls this.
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

// Null reads as 0 here, while AsString returns empty text for it.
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

// Rounds as TIntegerField::SetAsFloat does and uses the same bounds, so NaN and values outside
// int64_t raise an access error before the cast. AsInteger builds on this and narrows further.
int64_t TFloatField::AsLargeInt() const {
  const double r = std::nearbyint(AsFloat());
  if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) AccessError("LargeInt");
  return static_cast<int64_t>(r);
}

// Currency fields use the variant's currency type in both directions; the other float types travel
// as plain doubles.
Variant TFloatField::GetAsVariant() const {
  return DataType() == ftCurrency ? Variant::FromCurrency(AsFloat()) : Variant(AsFloat());
}

void TFloatField::SetVarValue(const Variant& V) { SetAsFloat(DataType() == ftCurrency ? V.AsCurrency() : V.AsDouble()); }

// ---- TBooleanField -------------------------------------------------------------

TBooleanField::TBooleanField(std::string FieldName) : TField(ftBoolean, std::move(FieldName), 0) {}

// The stored form is a 16-bit integer in which any nonzero value counts as true, while the setter
// writes -1, all bits set. Null reads as false.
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

// Accepts only the whole words, in any case: "true" works but "T" throws, unlike
// TStringField::AsBoolean, which is content with the first letter. Empty text stores null.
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

// The value is a day count whose fraction is the time of day. Null reads as 0, which is itself a
// valid date, so callers that care must ask IsNull.
TDateTime TDateTimeField::AsDateTime() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

// Date fields keep only the whole days and time fields only the fraction: 45000.75 is stored as
// 45000 in an ftDate field and as 0.75 in an ftTime field. Infinity and NaN are refused first, as
// no date can be made of them.
void TDateTimeField::SetAsDateTime(TDateTime Value) {
  if (!std::isfinite(Value)) throw EConvertError("Invalid date and time");
  double v = Value;
  if (DataType() == ftDate) v = std::trunc(Value);
  // In a negative date value the fraction still counts forward through the day, so the sign is
  // dropped: -1.25 gives 0.25, which is 06:00.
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

// The parser follows the field's type; a date and time field also accepts a time alone. Empty text
// stores null, and text that does not parse leaves the field unchanged.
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

// An ftVarBytes buffer begins with a two-byte length, which Size() does not include: Size 10 needs
// 12 bytes.
int32_t TBytesField::DataSize() const { return DataType() == ftVarBytes ? Size() + 2 : Size(); }

// A fixed ftBytes field returns all Size() bytes, including the zeros that SetAsBytes added: "AB"
// written with Size 4 comes back four bytes long. Only ftVarBytes remembers the length that was
// written.
std::string TBytesField::AsBytes() const {
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(buf.data())) return {};
  if (DataType() != ftVarBytes) return buf;
  // The length prefix comes from the stored data, so it is held to Size(); a larger one would
  // claim more bytes than the field can have.
  const size_t len = std::min<size_t>(Load<uint16_t>(buf.data()), static_cast<size_t>(Size()));
  return buf.substr(2, len);
}

// The second limit is that of the two-byte length prefix. An empty value is stored as zeros or as
// length 0 and does not become null, unlike in TBlobField.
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

// Reads the whole BLOB into memory. Null is tested first and gives an empty string without opening
// a stream.
std::string TBlobField::AsBytes() const {
  if (IsNull()) return {};
  auto s = CreateBlobStream(bmRead);
  const int64_t size = s->Size();
  // The stream's read count is a 32-bit signed integer, so a larger BLOB cannot be read in one
  // call; it has to be read piecewise through CreateBlobStream.
  if (size < 0 || size > std::numeric_limits<int32_t>::max())
    throw EDatabaseError(Format("BLOB of field '%s' too large to read at once", {FieldName()}));
  std::string out(static_cast<size_t>(size), '\0');
  s->SetPosition(0);
  s->ReadBuffer(out.data(), static_cast<int32_t>(size));
  return out;
}

// An empty value is stored as null, so after writing the two can no longer be told apart.
// Everything else replaces the old contents through a stream opened for writing.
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
// A plain BLOB takes the bytes of a string as they are, with no guess about UTF-8; TMemoField
// differs here and converts them by VarToAnsi.
void TBlobField::SetVarValue(const Variant& V) { SetAsBytes(V.IsString() ? V.AsAnsiString() : V.AsBytes()); }

// For display a BLOB is shown only as a placeholder, so a grid need not load its contents; null
// shows nothing. The memo classes override this and always return their text.
std::string TBlobField::GetText(bool DisplayText) const {
  if (!DisplayText) return AsString();
  if (IsNull()) return {};
  return DataType() == ftGraphic ? "(GRAPHIC)" : "(BLOB)";
}

// Memo contents are stored as Windows-1252 and handed out as UTF-8. Given UTF-8 text, the setter
// converts it back, so characters the code page lacks cannot be kept; TWideMemoField stores UTF-16
// and has no such limit.
std::string TMemoField::AsString() const { return plat::os::AnsiToUtf8(AsBytes()); }
void TMemoField::SetAsString(std::string_view Value) { SetAsBytes(TextToAnsi(Value)); }
Variant TMemoField::GetAsVariant() const { return Variant(AsBytes()); }
// A string variant is treated as text and brought to Windows-1252, while a byte variant is stored
// unchanged.
void TMemoField::SetVarValue(const Variant& V) { SetAsBytes(V.IsString() ? VarToAnsi(V) : V.AsBytes()); }
std::string TMemoField::GetText(bool) const { return AsString(); }

// The BLOB bytes are UTF-16 in little-endian order, whatever the byte order of the machine. The
// other accessors go through this pair, so the storage format is fixed in these two lines alone.
std::u16string TWideMemoField::AsWideString() const { return plat::os::Utf16LEBytesToWide(AsBytes()); }
void TWideMemoField::SetAsWideString(std::u16string_view Value) { SetAsBytes(plat::os::WideToUtf16LEBytes(Value)); }
std::string TWideMemoField::AsString() const { return plat::os::WideToUtf8(AsWideString()); }
void TWideMemoField::SetAsString(std::string_view Value) { SetAsWideString(TextToWide(Value)); }
std::string TWideMemoField::GetText(bool) const { return AsString(); }
Variant TWideMemoField::GetAsVariant() const { return Variant(AsWideString()); }
void TWideMemoField::SetVarValue(const Variant& V) { SetAsWideString(VarToWide(V)); }

// ---- TFields -------------------------------------------------------------------

TField& TFields::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count()) DatabaseError(SFieldIndexError, FDataSet);
  return *FList[static_cast<size_t>(Index)];
}

// Checks, takes ownership and returns a reference that stays good while the list owns the field,
// as growing the list moves only the pointers. The dataset must be closed, and a name that differs
// from an existing one only in case counts as a duplicate.
TField& TFields::Add(std::unique_ptr<TField> Field) {
  if (!Field) DatabaseError("Cannot add a missing field", FDataSet);
  if (FDataSet && FDataSet->Active()) DatabaseError(SDataSetOpen, FDataSet);
  if (FindField(Field->FieldName())) DatabaseErrorFmt(SDuplicateFieldName, Field->FieldName(), FDataSet);
  return AddKnownUnique(std::move(Field));
}

// Skips the checks of Add, so the caller must pass a field that is not null, has a name new to the
// list, and does not disturb an open dataset. FStamp rises whenever the list's contents change;
// any new method that alters FList has to raise it too.
TField& TFields::AddKnownUnique(std::unique_ptr<TField> Field) {
  Field->FDataSet = FDataSet;
  if (FDataSet) Field->FDataAccess = FDataSet;
  ++FStamp;
  FList.push_back(std::move(Field));
  return *FList.back();
}

// Hands ownership back to the caller, or returns null for a field that is not in this list. Both
// links are cut, so that reading the removed field raises an error instead of reaching a dataset
// it no longer belongs to.
std::unique_ptr<TField> TFields::Remove(TField* Field) {
  const int32_t i = IndexOf(Field);
  if (i < 0) return nullptr;
  if (FDataSet && FDataSet->Active()) DatabaseError(SDataSetOpen, FDataSet);
  ++FStamp;
  std::unique_ptr<TField> f = std::move(FList[static_cast<size_t>(i)]);
  FList.erase(FList.begin() + i);
  f->FDataSet = nullptr;
  f->FDataAccess = nullptr;
  return f;
}

// Fields that Into held before are destroyed; afterwards it owns the detached fields of this list
// in their old order.
void TFields::RemoveAll(std::vector<std::unique_ptr<TField>>& Into) {
  if (FDataSet && FDataSet->Active()) DatabaseError(SDataSetOpen, FDataSet);
  for (const auto& f : FList) {
    f->FDataSet = nullptr;
    f->FDataAccess = nullptr;
  }
  ++FStamp;
  // The two lists trade their room, so that neither grows again.
  Into.clear();
  Into.swap(FList);
}

// Destroys the fields, so pointers and references obtained from the list earlier must not be used
// any more. RemoveAll is the way to keep the objects.
void TFields::Clear() {
  ++FStamp;
  FList.clear();
}

TField* TFields::FindField(std::string_view FieldName) const {
  // Names are unique regardless of case (Add refuses another), so a name
  // written exactly as the field's is that field; the comparison that
  // folds case is the dearer one and needed only when none matches so.
  for (const auto& f : FList)
    if (f->FieldName() == FieldName) return f.get();
  for (const auto& f : FList)
    if (SameName(f->FieldName(), FieldName)) return f.get();
  return nullptr;
}

TField& TFields::FieldByName(std::string_view FieldName) const {
  TField* f = FindField(FieldName);
  if (!f) DatabaseErrorFmt(SFieldNotFound, FieldName, FDataSet);
  return *f;
}

// Field numbers count from 1, and Renew sets 0 for a field without one. The guard keeps a search
// for 0 from finding such a field.
TField* TFields::FieldByNumber(int32_t FieldNo) const {
  if (FieldNo < 1) return nullptr;
  for (const auto& f : FList)
    if (f->FieldNo() == FieldNo) return f.get();
  return nullptr;
}

// Compares addresses, not names, so a different field object with the same name gives -1.
int32_t TFields::IndexOf(const TField* Field) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].get() == Field) return static_cast<int32_t>(i);
  return -1;
}

// Splits at semicolons and commas, trims spaces and tabs around each name and drops empty ones.
// "ID; Name," gives "ID" and "Name"; the last round, with pos at the end of the text, finds an
// empty piece and adds nothing. Spaces inside a name are kept.
std::vector<std::string> SplitFieldNames(std::string_view FieldNames) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= FieldNames.size()) {
    size_t end = FieldNames.find_first_of(";,", pos);
    if (end == std::string_view::npos) end = FieldNames.size();
    std::string_view name = FieldNames.substr(pos, end - pos);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!name.empty()) out.emplace_back(name);
    pos = end + 1;
  }
  return out;
}

// The fields come in the order of the names, repeats included, and remain owned by Fields. One
// unknown name fails the whole call.
std::vector<TField*> GetFieldList(const TFields& Fields, std::string_view FieldNames) {
  std::vector<TField*> out;
  for (const std::string& name : SplitFieldNames(FieldNames)) out.push_back(&Fields.FieldByName(name));
  return out;
}

// ---- Field classes -------------------------------------------------------------

std::unique_ptr<TField> CreateField(TFieldType DataType, std::string FieldName, int32_t Size) {
  // Size matters only to the string and byte types; the other cases ignore it. A class that serves
  // several types is given DataType, so that the field still reports the exact type asked for.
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
    // Both BCD types are held as a double, so they carry only a double's precision of about 15 to
    // 17 significant digits.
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
    // Types without a field class, such as ftCursor, ftArray or ftVariant, end here along with
    // values outside the enumeration.
    default:
      throw EDatabaseError(Format("Unknown field type: %s", {std::string(FieldTypeName(DataType))}));
  }
}

// ---- TBlobBytesStream ---------------------------------------------------------

int32_t TBlobBytesStream::Read(void* Buffer, int32_t Count) {
  // Returns fewer bytes than asked near the end: with 10 bytes and position 7, a request for 8
  // yields 3. Seek may leave the position beyond the end, which reads as 0 bytes rather than as an
  // error.
  const std::string& data = Data();
  if (Count < 1 || FPosition >= static_cast<int64_t>(data.size())) return 0;
  const auto n = static_cast<int32_t>(std::min<int64_t>(Count, static_cast<int64_t>(data.size()) - FPosition));
  std::memcpy(Buffer, data.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

// A read-only stream or a count below 1 writes nothing and returns 0. Written() is called after
// the data has changed, so an override sees the new contents.
int32_t TBlobBytesStream::Write(const void* Buffer, int32_t Count) {
  if (!FWritable || Count < 1) return 0;
  std::string& data = Data();
  // Grows the data to hold the new bytes. If the position lies past the end, the gap becomes
  // zeros: writing 3 bytes at position 5 into 2 bytes of data gives 8 bytes, with zeros at 2 to 4.
  if (FPosition + Count > static_cast<int64_t>(data.size())) data.resize(static_cast<size_t>(FPosition + Count));
  std::memcpy(data.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition += Count;
  Written();
  return Count;
}

// A target before the start is ignored and the old position returned, so a caller notices only by
// comparing the result. Positions past the end are allowed.
int64_t TBlobBytesStream::Seek(int64_t Offset, plat::os::TSeekOrigin Origin) {
  const int64_t base = Origin == plat::os::soBeginning ? 0
                       : Origin == plat::os::soCurrent ? FPosition
                                                       : static_cast<int64_t>(Data().size());
  if (base + Offset >= 0) FPosition = base + Offset;
  return FPosition;
}

// Shrinking pulls the position back to the new end; growing adds zeros and leaves the position
// where it was.
void TBlobBytesStream::SetSize(int64_t NewSize) {
  if (!FWritable || NewSize < 0) return;
  Data().resize(static_cast<size_t>(NewSize));
  FPosition = std::min(FPosition, NewSize);
  Written();
}

// ---- TFieldRecord --------------------------------------------------------------

namespace {

// A stream over the bytes of one BLOB slot of a TFieldRecord.
class TRecordBlobStream : public TBlobBytesStream {
public:
  // The stream works directly on the slot through references, so it must not outlive the record's
  // slot, and changes show in the field at once without a final commit.
  TRecordBlobStream(std::string& Data, bool& IsNull, TBlobStreamMode Mode)
      : TBlobBytesStream(Mode != bmRead), FData(Data), FIsNull(IsNull) {
    // Opening for writing discards the old value immediately. If nothing is written afterwards,
    // the field stays null; modes other than bmWrite keep the contents.
    if (Mode == bmWrite) FData.clear(), FIsNull = true;
  }

protected:
  std::string& Data() override { return FData; }
  // Keeps the rule that a BLOB slot is null exactly when it has no bytes, so SetSize(0) makes the
  // field null.
  void Written() override { FIsNull = FData.empty(); }

private:
  std::string& FData;
  bool& FIsNull;
};

}  // namespace

// Gives the field a null slot and redirects its reads and writes to this record. The slot must be
// added first, as the new count is the field's number: the first field gets 1. The field keeps a
// plain pointer to the record, which therefore has to live as long as the field is used.
void TFieldRecord::Bind(TField& Field) {
  FSlots.push_back(Slot{&Field, true, {}});
  Field.SetDataAccess(this);
  Field.SetFieldNo(static_cast<int32_t>(FSlots.size()));
}

// The number finds the slot directly, and comparing the address makes sure it is this field's
// slot; a field numbered by another record or dataset could otherwise read its neighbour's value.
TFieldRecord::Slot& TFieldRecord::SlotOf(const TField& Field) {
  const int32_t no = Field.FieldNo();
  if (no < 1 || no > static_cast<int32_t>(FSlots.size()) || FSlots[static_cast<size_t>(no - 1)].Field != &Field)
    throw EDatabaseError(Format("Field '%s' not found", {Field.FieldName()}));
  return FSlots[static_cast<size_t>(no - 1)];
}

// A BLOB field only learns here whether it has a value; its contents are not copied, since their
// length is open and the caller's buffer has no known size for them.
bool TFieldRecord::GetFieldData(const TField& Field, void* Buffer) {
  Slot& s = SlotOf(Field);
  if (s.IsNull) return false;
  if (Buffer && !Field.IsBlob()) std::memcpy(Buffer, s.Data.data(), s.Data.size());
  return true;
}

// Copies DataSize() bytes, so the caller's buffer must be at least that long. Null is accepted for
// BLOB fields too, which is how their Clear works, but their contents can be written only through
// CreateBlobStream.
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
