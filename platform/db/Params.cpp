/*
 * Keeps named, typed values for SQL statements and turns a text with ":name" markers into one with
 * "?" placeholders. ParseSQL makes parameters without a type; the typed writers then set type and
 * value together through SetTyped, while SetValue settles an open type from the value it gets.
 * TParams owns its parameters, so a pointer or reference it hands out lasts until that parameter
 * is removed or the list is cleared, assigned to or parsed again with DoCreate.
 */
#include "platform/db/Params.h"

#include <cmath>

#include "platform/db/Component.h"
#include "platform/os/Charset.h"

namespace plat::db {

using plat::os::Variant;

namespace {

// Null and empty variants fall to ftUnknown, which leaves a parameter's type open for a later
// value. varLongWord needs ftLargeint because values above 2147483647 do not fit a signed 32-bit
// integer.
TFieldType FieldTypeOfVariant(const Variant& V) {
  switch (V.VarType()) {
    case plat::os::varSmallint: return ftSmallint;
    case plat::os::varShortInt: case plat::os::varByte: case plat::os::varInteger: return ftInteger;
    case plat::os::varWord: return ftWord;
    case plat::os::varLongWord: case plat::os::varInt64: return ftLargeint;
    case plat::os::varSingle: case plat::os::varDouble: return ftFloat;
    case plat::os::varCurrency: return ftCurrency;
    case plat::os::varDate: return ftDateTime;
    case plat::os::varBoolean: return ftBoolean;
    case plat::os::varString: return ftString;
    case plat::os::varUString: case plat::os::varOleStr: return ftWideString;
    case plat::os::varByteArray: return ftBlob;
    default: return ftUnknown;
  }
}

bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

}  // namespace

// ---- TParam ----------------------------------------------------------------------

void TParam::SetTyped(TFieldType Type, Variant Value) {
  FDataType = Type;
  FValue = std::move(Value);
  FBound = true;
}

void TParam::SetValue(const Variant& Value) {
  // A type already set wins: a ftInteger parameter given a string stays ftInteger and holds the
  // string.
  if (FDataType == ftUnknown) FDataType = FieldTypeOfVariant(Value);
  if (Value.IsEmpty())
    FValue = Variant::Null();
  else if (Value.VarType() == plat::os::varString)
    FValue = Variant(VarToAnsi(Value));  // held as Windows-1252, like every varString here
  else
    FValue = Value;
  FBound = true;
}

// FBound is left alone, so a bound parameter goes on counting as bound, now to null.
void TParam::Clear() { FValue = Variant::Null(); }

std::string TParam::AsString() const {
  switch (FValue.VarType()) {
    case plat::os::varEmpty: case plat::os::varNull: return {};
    case plat::os::varByteArray: return FValue.AsBytes();
    case plat::os::varUString: case plat::os::varOleStr: return plat::os::WideToUtf8(FValue.AsWideString());
    default: return plat::os::AnsiToUtf8(FValue.AsAnsiString());
  }
}
void TParam::SetAsString(std::string_view Value) { SetTyped(ftString, Variant(TextToAnsi(Value))); }

std::u16string TParam::AsWideString() const { return IsNull() ? std::u16string() : FValue.AsWideString(); }
void TParam::SetAsWideString(std::u16string_view Value) { SetTyped(ftWideString, Variant(std::u16string(Value))); }

int32_t TParam::AsInteger() const { return IsNull() ? 0 : FValue.AsInteger(); }
void TParam::SetAsInteger(int32_t Value) { SetTyped(ftInteger, Variant(Value)); }
int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : FValue.AsInt64(); }
void TParam::SetAsLargeInt(int64_t Value) { SetTyped(ftLargeint, Variant(Value)); }
double TParam::AsFloat() const { return IsNull() ? 0 : FValue.AsDouble(); }
void TParam::SetAsFloat(double Value) { SetTyped(ftFloat, Variant(Value)); }
double TParam::AsCurrency() const { return IsNull() ? 0 : FValue.AsCurrency(); }
void TParam::SetAsCurrency(double Value) { SetTyped(ftCurrency, Variant::FromCurrency(Value)); }
bool TParam::AsBoolean() const { return !IsNull() && FValue.AsBoolean(); }
void TParam::SetAsBoolean(bool Value) { SetTyped(ftBoolean, Variant(Value)); }
TDateTime TParam::AsDateTime() const { return IsNull() ? 0 : FValue.AsDateTime(); }
void TParam::SetAsDateTime(TDateTime Value) { SetTyped(ftDateTime, Variant::FromDate(Value)); }
void TParam::SetAsDate(TDateTime Value) { SetTyped(ftDate, Variant::FromDate(std::trunc(Value))); }
// Keeps the fraction of the day without its sign: for -1.25, trunc gives -1, the difference is
// -0.25, and 0.25 (06:00) is stored. SetAsDate keeps the -1 of the same value.
void TParam::SetAsTime(TDateTime Value) { SetTyped(ftTime, Variant::FromDate(std::fabs(Value - std::trunc(Value)))); }
void TParam::SetAsMemo(std::string_view Value) { SetTyped(ftMemo, Variant(TextToAnsi(Value))); }
std::string TParam::AsBlob() const { return IsNull() ? std::string() : FValue.AsBytes(); }
void TParam::SetAsBlob(std::string_view Value) { SetTyped(ftBlob, Variant::FromBytes(Value)); }

void TParam::AssignFieldValue(const TField& Field, const Variant& Value) {
  // Bypasses SetValue, so the field's type replaces the parameter's own even when the value is
  // null.
  SetTyped(Field.DataType(), Value.IsEmpty() ? Variant::Null() : Value);
  FSize = Field.Size();
}

void TParam::Assign(const TParam& Source) {
  if (&Source != this) *this = Source;
}

// ---- TParams ---------------------------------------------------------------------

TParam& TParams::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EDatabaseError("Parameter index out of range");
  return *FItems[static_cast<size_t>(Index)];
}

TParam& TParams::CreateParam(TFieldType DataType, std::string Name, TParamType ParamType) {
  // Each parameter is allocated on its own, so references given out earlier survive when the
  // vector grows. Duplicate names are not refused; FindParam then returns the first.
  FItems.push_back(std::make_unique<TParam>(std::move(Name), DataType, ParamType));
  return *FItems.back();
}

TParam* TParams::FindParam(std::string_view Name) const {
  for (const auto& p : FItems)
    if (SameName(p->Name(), Name)) return p.get();
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view Name) const {
  TParam* p = FindParam(Name);
  if (!p) DatabaseErrorFmt(SParamNotFound, Name);
  return *p;
}

void TParams::RemoveParam(TParam* Param) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it)
    if (it->get() == Param) {
      // Destroys the parameter, so Param dangles afterwards, and the loop must end because the
      // iterator is no longer valid.
      FItems.erase(it);
      return;
    }
}

void TParams::Clear() { FItems.clear(); }

void TParams::Assign(const TParams& Source) {
  // Without this test, clear() would destroy the very parameters about to be copied.
  if (&Source == this) return;
  FItems.clear();
  for (const auto& p : Source.FItems) FItems.push_back(std::make_unique<TParam>(*p));
}

void TParams::AssignValues(const TParams& Source) {
  for (const auto& p : FItems)
    if (const TParam* s = Source.FindParam(p->Name()); s && s != p.get()) {
      // The order matters: the type goes first, so that SetValue infers one only when the source
      // has none, and Bound goes last because SetValue turns it on.
      p->SetDataType(s->DataType());
      p->SetValue(s->Value());
      p->SetBound(s->Bound());
    }
}

bool TParams::IsEqual(const TParams& Other) const {
  // Equal counts keep the index into Other.FItems valid below. Bound, size, precision and
  // parameter type are not compared.
  if (Count() != Other.Count()) return false;
  for (size_t i = 0; i < FItems.size(); ++i) {
    const TParam& a = *FItems[i];
    const TParam& b = *Other.FItems[i];
    if (!SameName(a.Name(), b.Name()) || a.DataType() != b.DataType() || !(a.Value() == b.Value())) return false;
  }
  return true;
}

std::string TParams::ParseSQL(std::string_view SQL, bool DoCreate) {
  // Every marker starts with ":"; a text without one is given back as it is.
  if (SQL.find(':') == std::string_view::npos) {
    if (DoCreate) Clear();
    return std::string(SQL);
  }
  std::string out;
  // Enough for any result, since the shortest marker, ":a", shrinks to one character, as does
  // "::".
  out.reserve(SQL.size());
  std::vector<std::string> names;
  const size_t n = SQL.size();
  // Copies SQL[i, end) unchanged and moves on past it.
  auto copyTo = [&](size_t& i, size_t end) {
    end = std::min(end, n);
    out.append(SQL.substr(i, end - i));
    i = end;
  };
  size_t i = 0;
  while (i < n) {
    const char c = SQL[i];
    const char next = i + 1 < n ? SQL[i + 1] : '\0';
    if (c == '\'' || c == '"') {
      // A doubled quote inside closes and opens again, which copies the same.
      const size_t close = SQL.find(c, i + 1);
      copyTo(i, close == std::string_view::npos ? n : close + 1);
    } else if (c == '[') {
      const size_t close = SQL.find(']', i + 1);
      copyTo(i, close == std::string_view::npos ? n : close + 1);
    } else if (c == '-' && next == '-') {
      const size_t eol = SQL.find('\n', i);
      copyTo(i, eol == std::string_view::npos ? n : eol);
    } else if (c == '/' && next == '*') {
      const size_t close = SQL.find("*/", i + 2);
      copyTo(i, close == std::string_view::npos ? n : close + 2);
    } else if (c == ':' && next == ':') {
      // Both colons are consumed, so "a::int" becomes "a:int" and makes no parameter.
      out += ':';
      i += 2;
    } else if (c == ':' && IsNameChar(next)) {
      size_t j = i + 1;
      while (j < n && IsNameChar(SQL[j])) ++j;
      std::string name(SQL.substr(i + 1, j - i - 1));
      bool known = false;
      for (const auto& k : names) known = known || SameName(k, name);
      // The first spelling is kept: "x = :Id OR y = :ID" gives two "?" but the single parameter
      // Id, so placeholders can outnumber parameters.
      if (!known) names.push_back(std::move(name));
      out += '?';
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  if (DoCreate) {
    Clear();
    // The old parameters are gone with their values by now; the new ones start null and unbound.
    for (auto& name : names) CreateParam(ftUnknown, std::move(name));
  }
  return out;
}

}  // namespace plat::db
