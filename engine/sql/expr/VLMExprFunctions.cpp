/*
 * Evaluates the built-in SQL functions on text, dates, numbers, LASTAUTOINC, ROWNUM and MIMETOBIN,
 * and tells the type and size of their results. A node asks its children for their values,
 * computes into its own Value and hands out a pointer to it, so a result holds only until that
 * node is evaluated again. The math functions do the same through two free functions that work on
 * an arithmetic node. TODATE and TOSTRING depend on DateFormater being set before their value,
 * type or size is asked for. A LASTAUTOINC node opens its table when it is built and keeps it open
 * until it is destroyed.
 */
#include "engine/sql/expr/VLMExprFunctions.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <random>
#include <sys/time.h>

#include "engine/components/VLMServices.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDecUtil.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/sql/expr/VLMDateFormat.h"
#include "engine/sql/expr/VLMDecimalRounding.h"
#include "platform/db/DataSet.h"
#include "platform/os/Charset.h"
#include "platform/os/Locale.h"

namespace vlm {

namespace {

bool IsWideValue(const TVLMVariant& v) { return v.DataType() == bftWideChar || v.DataType() == bftWideVarchar; }

// Replaces the value's text, keeping its kind (ANSI or wide).
void StoreText(TVLMVariant& v, const std::string& Text) {
  // The result takes the variable-length type whichever type the source text had, so a
  // fixed-length char value comes out as a varchar.
  v.Clear(bftVarchar);
  v.SetAsAnsiString(Text);
}
void StoreText(TVLMVariant& v, const std::u16string& Text) {
  v.Clear(bftWideVarchar);
  v.SetAsWideString(Text);
}

template <class S>
S Trimmed(const S& Text, bool Left, bool Right) {
  // Cuts characters with codes up to 32, so tabs and line breaks go as well as spaces. An ANSI
  // byte above 127 may be a negative char; the cast to uint32_t turns it into a large number, so
  // umlauts are kept.
  size_t b = 0, e = Text.size();
  if (Left)
    while (b < e && static_cast<uint32_t>(Text[b]) <= 32) ++b;
  if (Right)
    while (e > b && static_cast<uint32_t>(Text[e - 1]) <= 32) --e;
  return Text.substr(b, e - b);
}

// Code units of a text ("bytes" of an ANSI one): the position counting of
// SUBSTRING and POS.
template <class S>
S Substring(const S& Text, int64_t Start, int64_t Length) {
  // A start before the text is moved to 1 without shortening the length: start 0 with length 2 on
  // 'ABCDE' gives 'AB'.
  if (Start < 1) Start = 1;
  // Both tests must come before substr: a negative length would turn into a huge unsigned one and
  // return the rest of the text, and a start far past the end would make substr throw. A length
  // that is too long needs no test, as substr stops at the end: start 4, length 10 on 'ABCDE'
  // gives 'DE'.
  if (Length < 0 || Start > static_cast<int64_t>(Text.size())) return S();
  return Text.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(Length));
}

// Guids count as strings here, Clobs do not; GetDataType maps those separately.
bool IsStringTypeForFunctions(TVLMAdvancedFieldType t) {
  return t == aftChar || t == aftString || t == aftWideChar || t == aftWideString || t == aftGuid;
}

// The platform clock, local time.
TDateTime LocalNow() {
  // Date, time and milliseconds come from one reading of the clock, so they cannot fall on
  // different sides of midnight.
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const time_t seconds = tv.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  // tm counts years from 1900 and months from 0. A leap second, which tm reports as 60, is taken
  // as 59. The sum holds the day in its whole part and the time of day in its fraction.
  return plat::os::EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         plat::os::EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                              static_cast<int>(tv.tv_usec / 1000));
}

[[noreturn]] void RaiseDomain(TVLMDataOperator Op) {
  throw EVLMException(VLMErrMathDomain, "Argument out of range in function '%s'", {FunctionName(Op)});
}
[[noreturn]] void RaiseOverflow(TVLMDataOperator Op) {
  throw EVLMException(VLMErrMathOverflow, "Result out of range in function '%s'", {FunctionName(Op)});
}

// A whole number as an Integer, or as a Largeint when it does not fit 32
// bits; a value beyond 64 bits raises.
void StoreWholeNumber(TVLMVariant& Value, long double x, TVLMDataOperator Op) {
  // The range test must precede the cast, which is undefined for a value outside int64_t. The
  // bounds differ because -2^63 fits into 64 bits and 2^63 does not.
  if (!std::isfinite(x) || x < -9223372036854775808.0L || x >= 9223372036854775808.0L) RaiseOverflow(Op);
  const auto n = static_cast<int64_t>(x);
  // 2147483647 is still stored as an Integer, 2147483648 as a Largeint.
  if (n >= INT32_MIN && n <= INT32_MAX) {
    Value.Clear(bftSignedInt32);
    Value.SetAsInteger(static_cast<int32_t>(n));
  } else {
    Value.Clear(bftSignedInt64);
    Value.SetAsInt64(n);
  }
}

void StoreDouble(TVLMVariant& Value, long double x, TVLMDataOperator Op) {
  // The test is made on the extended value, before it is narrowed. EXP(710) is about 2.2e308:
  // finite as a long double but above the largest double, so it raises. A NaN result ends here
  // too.
  if (!std::isfinite(x) || std::fabs(x) > std::numeric_limits<double>::max()) RaiseOverflow(Op);
  Value.Clear(bftDouble);
  Value.SetAsDouble(static_cast<double>(x));
}

}  // namespace

std::string FunctionName(TVLMDataOperator Operator) {
  switch (Operator) {
    case doLENGTH: return "LENGTH";
    case doPOS: return "POS";
    case doSUBSTRING: return "SUBSTRING";
    case doSYSDATE: return "SYSDATE";
    case doCURRENT_DATE: return "CURRENT_DATE";
    case doCURRENT_TIME: return "CURRENT_TIME";
    case doTODATE: return "TODATE";
    case doTOSTRING: return "TOSTRING";
    case doEXTRACT: return "EXTRACT";
    case doLASTAUTOINC: return "LASTAUTOINC";
    case doMIMETOBIN: return "MIMETOBIN";
    case doROWNUM: return "ROWNUM";
    case doABS: return "ABS";
    case doACOS: return "ACOS";
    case doASIN: return "ASIN";
    case doATAN: return "ATAN";
    case doCEIL: return "CEIL";
    case doCOS: return "COS";
    case doEXP: return "EXP";
    case doFLOOR: return "FLOOR";
    case doLOG: return "LOG";
    case doPOWER: return "POWER";
    case doRAND: return "RAND";
    case doROUND: return "ROUND";
    case doSIGN: return "SIGN";
    case doSIN: return "SIN";
    case doSQR: return "SQR";
    case doSQRT: return "SQRT";
    // Operators without a function name of their own in this list, such as UPPER or TRIM, get the
    // general operator text.
    default: return DataOperatorText(Operator);
  }
}

// ===========================================================================
// String functions

TVLMVariant* TVLMExprNodeStringFunction::GetDataValue() {
  switch (Operator) {
    case doCONCAT:
      // The result is built up in Value, so the first operand is copied and the child's own value
      // stays as it is. It is turned into text before the first Add, so that the joining starts
      // from a text even when the first operand is a number.
      CopyValue(Value, *Child(0)->GetDataValue());
      if (!Value.IsStringDataType()) Value.Cast(bftVarchar);
      for (size_t i = 1; i < ChildCount(); ++i) Value.Add(*Child(i)->GetDataValue());
      return &Value;
    case doLENGTH: {
      const TVLMVariant* v = Child(0)->GetDataValue();
      // A NULL text has length 0, not NULL. Otherwise the length is in code units: bytes for ANSI
      // text, UTF-16 units for wide text, where a character outside the basic plane counts as 2.
      int32_t length = 0;
      if (!v->IsNull()) {
        if (IsWideValue(*v)) {
          length = static_cast<int32_t>(v->AsWideString().size());
        } else {
          length = static_cast<int32_t>(v->AsAnsiString().size());
        }
      }
      Value.Clear(bftSignedInt32);
      Value.SetAsInteger(length);
      return &Value;
    }
    case doPOS: {
      // A NULL reads as the empty text, which is found nowhere.
      const TVLMVariant* needle = Child(0)->GetDataValue();
      const TVLMVariant* text = Child(1)->GetDataValue();
      size_t found;
      // One wide operand is enough to have both read as wide text, since find needs the two in the
      // same form.
      if (!IsWideValue(*needle) && !IsWideValue(*text)) {
        const std::string n = needle->AsAnsiString(), t = text->AsAnsiString();
        found = n.empty() ? std::string::npos : t.find(n);
      } else {
        const std::u16string n = needle->AsWideString(), t = text->AsWideString();
        found = n.empty() ? std::u16string::npos : t.find(n);
      }
      Value.Clear(bftSignedInt32);
      // Positions count from 1, and 0 means not found: 'CA' in 'ABCABC' is found at index 2 and
      // gives 3. npos has the same value for both string types, so one test serves both branches.
      Value.SetAsInteger(found == std::string::npos ? 0 : static_cast<int32_t>(found) + 1);
      return &Value;
    }
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM:
    case doSUBSTRING:
      // These operators share the code after the switch, which first makes a text copy of the
      // argument and then changes that copy.
      break;
    default: RaiseUnknownOperator(30131, Operator);
  }

  CopyValue(Value, *Child(0)->GetDataValue());
  if (!Value.IsStringDataType()) Value.Cast(bftVarchar);
  if (Operator == doSUBSTRING) {
    // The positions are read even for a NULL text: a NULL one raises.
    const int64_t start = Child(1)->GetDataValue()->AsInt64();
    int64_t length = 0;
    const bool hasLength = ChildCount() > 2;
    if (hasLength) length = Child(2)->GetDataValue()->AsInt64();
    if (Value.IsNull()) return &Value;
    if (IsWideValue(Value)) {
      // t has to be a copy of its own, because StoreText clears Value before it stores the new
      // text.
      const std::u16string t = Value.AsWideString();
      // Without a length argument the full text size is passed and Substring cuts it at the end:
      // SUBSTRING('HELLO', 3) asks for 5 units from position 3 and gives 'LLO'.
      StoreText(Value, Substring(t, start, hasLength ? length : static_cast<int64_t>(t.size())));
    } else {
      const std::string t = Value.AsAnsiString();
      StoreText(Value, Substring(t, start, hasLength ? length : static_cast<int64_t>(t.size())));
    }
    return &Value;
  }
  if (Value.IsNull()) return &Value;
  if (IsWideValue(Value)) {
    const std::u16string t = Value.AsWideString();
    switch (Operator) {
      case doUPPER: StoreText(Value, WideTextToUpper(t)); break;
      case doLOWER: StoreText(Value, WideTextToLower(t)); break;
      case doTRIM: StoreText(Value, Trimmed(t, true, true)); break;
      case doLTRIM: StoreText(Value, Trimmed(t, true, false)); break;
      // Only RTRIM can reach the default here: the first switch lets six operators through, and
      // SUBSTRING has already returned.
      default: StoreText(Value, Trimmed(t, false, true)); break;
    }
  } else {
    const std::string t = Value.AsAnsiString();
    switch (Operator) {
      case doUPPER: StoreText(Value, plat::os::AnsiUpperCase(t)); break;
      case doLOWER: StoreText(Value, plat::os::AnsiLowerCase(t)); break;
      case doTRIM: StoreText(Value, Trimmed(t, true, true)); break;
      case doLTRIM: StoreText(Value, Trimmed(t, true, false)); break;
      default: StoreText(Value, Trimmed(t, false, true)); break;
    }
  }
  return &Value;
}

TVLMAdvancedFieldType TVLMExprNodeStringFunction::GetDataType() {
  switch (Operator) {
    case doCONCAT: return FoldChildTypes();
    case doLENGTH:
    case doPOS: return aftInteger;
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM:
    case doSUBSTRING: {
      const TVLMAdvancedFieldType t = Child(0)->GetDataType();
      if (IsStringTypeForFunctions(t)) return t;
      // Clob arguments are declared as ordinary strings of the same width, ANSI or wide.
      const TVLMBaseFieldType base = SqlTypeBaseOfAdvanced(t);
      if (base == bftClob) return aftString;
      if (base == bftWideClob) return aftWideString;
      return t;
    }
    default: RaiseUnknownOperator(30131, Operator);
  }
}

int32_t TVLMExprNodeStringFunction::GetDataSize() {
  switch (Operator) {
    case doCONCAT: {
      // The common type is settled before the loop, because the loop replaces children and the
      // type is folded from them.
      const TVLMAdvancedFieldType type = GetDataType();
      int32_t size = 0;
      for (PVLMExprNode& c : Children) {
        // Asking for the size changes the tree: a child of another type is wrapped in a cast to
        // the common type, and its size is taken after that. A child that is already a cast is
        // left alone, so repeated calls do not stack casts.
        if (c->GetDataType() != type && !dynamic_cast<TVLMExprNodeCast*>(c.get()))
          c = std::make_unique<TVLMExprNodeCast>(std::move(c), type, nullptr);
        size += c->GetDataSize();
      }
      return size;
    }
    case doLENGTH:
    case doPOS: return 0;
    case doSUBSTRING: {
      const int32_t size = Child(0)->GetDataSize();
      if (size != 0 || !IsStringTypeForFunctions(GetDataType())) return size;
      // A string argument that reports size 0 gives no bound, so the length argument is used, or
      // 4096 without one. The length expression is evaluated at this point, when the size is asked
      // for, and not per row.
      return ChildCount() > 2 ? Child(2)->GetDataValue()->AsInteger() : 4096;
    }
    default: return Child(0)->GetDataSize();
  }
}

// ===========================================================================
// Date and time functions

TVLMExprNodeDateFunction::TVLMExprNodeDateFunction(TVLMDataOperator Op, bool CaseInsensitive, bool PartialKey)
    : TVLMExprNode(Op, CaseInsensitive, PartialKey) {}

TVLMExprNodeDateFunction::~TVLMExprNodeDateFunction() = default;

// The clock is read at each evaluation, so SYSDATE can differ between rows of one query. The
// branches clear Value to the result type first; a NULL argument then just leaves a NULL of that
// type.
TVLMVariant* TVLMExprNodeDateFunction::GetDataValue() {
  switch (Operator) {
    case doSYSDATE:
      Value.Clear(bftDateTime);
      Value.SetAsTDateTime(LocalNow());
      break;
    case doCURRENT_DATE:
      Value.Clear(bftDate);
      Value.SetAsTDate(LocalNow());
      break;
    case doCURRENT_TIME:
      Value.Clear(bftTime);
      Value.SetAsTTime(LocalNow());
      break;
    case doTODATE: {
      Value.Clear(bftDateTime);
      const TVLMVariant* text = Child(0)->GetDataValue();
      if (text->IsNull()) break;
      const TDateTime d = DateFormater->ToDate(text->AsAnsiString());
      Value.SetAsTDateTime(d);
      // A pure date, or a pure time, keeps only its part (0.0 is a date).
      if (d - std::trunc(d) == 0) {
        Value.Cast(bftDate);
      } else if (std::trunc(d) == 0) {
        Value.Cast(bftTime);
      }
      break;
    }
    case doTOSTRING: {
      Value.Clear(bftVarchar);
      const TVLMVariant* v = Child(0)->GetDataValue();
      if (v->IsNull()) break;
      Value.SetAsAnsiString(DateFormater->ToString(v->AsTDateTime()));
      break;
    }
    case doEXTRACT: {
      Value.Clear(bftUnsignedInt16);
      const TVLMVariant* v = Child(0)->GetDataValue();
      if (v->IsNull()) break;
      int part = 0;
      // Relies on the order of the enumeration, with year, month and day up to dtefDay and the
      // time parts after it. A new part has to be placed on the right side of dtefDay.
      if (ExtractDateTimeField <= dtefDay) {
        int y = 0, m = 0, d = 0;
        if (!plat::os::TryDecodeDate(v->AsTDate(), y, m, d))
          throw EVLMException(30547, "Invalid date in function '%s'", {"EXTRACT"});
        part = ExtractDateTimeField == dtefYear ? y : ExtractDateTimeField == dtefMonth ? m : d;
      } else {
        int h = 0, n = 0, s = 0, ms = 0;
        plat::os::DecodeTime(v->AsTTime(), h, n, s, ms);
        // Milliseconds are decoded but dropped, so 12:30:59.900 gives 59 seconds.
        part = ExtractDateTimeField == dtefHour ? h : ExtractDateTimeField == dtefMinute ? n : s;
      }
      Value.SetAsWord(static_cast<uint16_t>(part));
      break;
    }
    default: RaiseUnknownOperator(30130, Operator);
  }
  return &Value;
}

TVLMAdvancedFieldType TVLMExprNodeDateFunction::GetDataType() {
  switch (Operator) {
    case doSYSDATE: return aftDateTime;
    case doCURRENT_DATE: return aftDate;
    case doCURRENT_TIME: return aftTime;
    // The declared type comes from the keywords of the mask, so it is known before any text has
    // been read.
    case doTODATE: return DateFormater->GetDataType();
    case doTOSTRING: return aftString;
    case doEXTRACT: return aftWord;
    default: RaiseUnknownOperator(30287, Operator);
  }
}

int32_t TVLMExprNodeDateFunction::GetDataSize() {
  return Operator == doTOSTRING ? DateFormater->GetStringMaxSize() : 0;
}

// ===========================================================================
// LASTAUTOINC and ROWNUM

TVLMExprNodeSystem::TVLMExprNodeSystem(TVLMDataOperator Op) : TVLMExprNode(Op, false, false) {}

TVLMExprNodeSystem::TVLMExprNodeSystem(const std::string& SessionName, const std::string& DatabaseName,
                                       const std::string& TableName, const std::string& ColumnName, bool InMemory)
    : TVLMExprNode(doLASTAUTOINC, false, false),
      FTableName(TableName),
      FColumnName(ColumnName),
      FInMemory(InMemory) {
  // Names and flags are set before the table is opened below. The column is looked up once here,
  // so an unknown name fails when the node is built and not at the first row.
  FTable = RequireComponentFactory("table").CreateTable();
  FTable->SetSessionName(SessionName);
  FTable->SetDatabaseName(DatabaseName);
  FTable->SetTableName(TableName);
  if (InMemory) FTable->SetInMemory(true);
  FTable->SetReadOnly(true);
  // Components are datasets of the platform's framework, opened through
  // it.
  if (auto* dataset = dynamic_cast<plat::db::TDataSet*>(FTable.get())) dataset->Open();
  const TVLMAdvFieldDef* def = FTable->AdvFieldDefs().Find(ColumnName);
  if (!def) throw EVLMException(30337, "Field '%s' not found", {ColumnName});
  FFieldType = def->DataType;
}

TVLMExprNodeSystem::~TVLMExprNodeSystem() {
  // A ROWNUM node has no table; the cast of a null pointer gives null and the close is skipped.
  if (auto* dataset = dynamic_cast<plat::db::TDataSet*>(FTable.get())) {
    try {
      dataset->Close();
    } catch (...) {
      // The table goes with the node either way.
    }
  }
}

TVLMVariant* TVLMExprNodeSystem::GetDataValue() {
  switch (Operator) {
    case doLASTAUTOINC:
      Value.Clear(SqlTypeBaseOfAdvanced(FFieldType));
      // The table is asked again at each evaluation; nothing is cached in the node.
      Value.SetAsInt64(FTable->LastAutoincValue(FColumnName));
      break;
    case doROWNUM:
      // Counts evaluations, not rows: the numbers run without gaps only if the node is evaluated
      // exactly once per row.
      ++FRowNumValue;
      Value.Clear(bftSignedInt32);
      Value.SetAsInteger(FRowNumValue);
      break;
    default: RaiseUnknownOperator(30338, Operator);
  }
  return &Value;
}

TVLMAdvancedFieldType TVLMExprNodeSystem::GetDataType() {
  return Operator == doLASTAUTOINC ? FFieldType : aftInteger;
}

// ===========================================================================
// MIMETOBIN

TVLMVariant* TVLMExprNodeBlob::GetDataValue() {
  if (Operator != doMIMETOBIN) RaiseUnknownOperator(30121, Operator);
  const std::string text = Child(0)->GetDataValue()->AsAnsiString();
  const std::string bytes =
      TStringFormat_MIME64::Class()->ToStr(text.data(), static_cast<int32_t>(text.size()));
  Value.Clear(bftBlob);
  // When decoding yields no bytes, Value stays as Clear left it, a NULL of blob type.
  if (!bytes.empty()) Value.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), bftBlob, true);
  return &Value;
}

// ===========================================================================
// Math functions

void EvaluateMathFunction(TVLMExprNodeArithmetic& Node) {
  // Works in two stages. ABS and SQR compute on a copy of the argument and so can keep its type;
  // the remaining functions read it as an extended number and store an Integer, a Largeint or a
  // double.
  const TVLMDataOperator op = Node.Operator;
  TVLMVariant& Value = Node.Value;
  const TVLMVariant* arg = Node.Child(0)->GetDataValue();
  switch (op) {
    case doABS: {
      CopyValue(Value, *arg);
      if (Value.IsNull()) return;
      if (!Value.IsNumericDataType()) {
        // A text argument such as '-3.5' is read as a number and gives the double 3.5. Numeric
        // types skip this and are only negated when below zero, without a detour through double.
        const double x = Value.AsDouble();
        StoreDouble(Value, std::fabs(static_cast<long double>(x)), op);
      } else if (Value.AsExtended() < 0) {
        Value.InvertValue();
      }
      return;
    }
    case doSQR: {
      CopyValue(Value, *arg);
      Value.Mul(*arg);
      return;
    }
    default: break;
  }

  // The others read their argument as a number; a NULL raises 30016.
  const long double x = arg->AsExtended();
  switch (op) {
    case doACOS:
      // The test is written as a negation so that NaN fails it too: comparisons with NaN are
      // false, and x < -1 || x > 1 would let it pass. ASIN, LOG and SQRT use the same form.
      if (!(x >= -1 && x <= 1)) RaiseDomain(op);
      StoreDouble(Value, std::acos(x), op);
      break;
    case doASIN:
      if (!(x >= -1 && x <= 1)) RaiseDomain(op);
      StoreDouble(Value, std::asin(x), op);
      break;
    case doATAN: StoreDouble(Value, std::atan(x), op); break;
    case doCOS:
      // The cosine of an infinity is NaN, which StoreDouble would report as an overflow; testing
      // first gives the domain error.
      if (!std::isfinite(x)) RaiseDomain(op);
      StoreDouble(Value, std::cos(x), op);
      break;
    case doSIN:
      if (!std::isfinite(x)) RaiseDomain(op);
      StoreDouble(Value, std::sin(x), op);
      break;
    case doEXP: StoreDouble(Value, std::exp(x), op); break;
    case doLOG:
      if (!(x > 0)) RaiseDomain(op);
      StoreDouble(Value, std::log(x), op);
      break;
    case doSQRT:
      if (!(x >= 0)) RaiseDomain(op);
      StoreDouble(Value, std::sqrt(x), op);
      break;
    case doPOWER: {
      const long double y = Node.Child(1)->GetDataValue()->AsExtended();
      // A negative base needs a whole exponent; zero has no negative power.
      if (!std::isfinite(x) || !std::isfinite(y) || (x < 0 && y != std::trunc(y)) || (x == 0 && y < 0))
        RaiseDomain(op);
      // -8 to the power 3 gives -512, while -8 to the power 0.5 has been refused above. 0 to the
      // power 0 gives 1, as std::pow defines it.
      StoreDouble(Value, std::pow(x, y), op);
      break;
    }
    // Both go towards a fixed side, also below zero: CEIL(-2.5) is -2 and FLOOR(-2.5) is -3. An
    // infinite or NaN argument raises in StoreWholeNumber.
    case doCEIL: StoreWholeNumber(Value, std::ceil(x), op); break;
    case doFLOOR: StoreWholeNumber(Value, std::floor(x), op); break;
    case doSIGN:
      if (std::isnan(x)) RaiseDomain(op);
      Value.Clear(bftSignedInt32);
      Value.SetAsInteger(x > 0 ? 1 : x < 0 ? -1 : 0);
      break;
    case doRAND: {
      const int32_t n = arg->AsInteger();
      // The distribution below includes both ends and needs n - 1 to be at least 0. RAND(6) gives
      // 0 to 5.
      if (n <= 0) RaiseDomain(op);
      // Seeded once per thread at its first RAND; a generator per thread needs no lock.
      thread_local std::mt19937 generator{std::random_device{}()};
      Value.Clear(bftSignedInt32);
      Value.SetAsInteger(std::uniform_int_distribution<int32_t>(0, n - 1)(generator));
      break;
    }
    case doROUND: {
      // RoundDecimal would return NaN and infinities unchanged, so they are refused here.
      if (!std::isfinite(x)) RaiseDomain(op);
      if (Node.ChildCount() == 1) {
        // Mode 1 sends a half to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
        StoreWholeNumber(Value, RoundDecimalDefault(0, 1, static_cast<double>(x)), op);
        break;
      }
      // Negative digits round before the decimal point: ROUND(1250, -2) scales to 12.5, takes the
      // even 12 and gives 1200.
      const int32_t digits = Node.Child(1)->GetDataValue()->AsInteger();
      uint8_t mode = 1;
      if (Node.ChildCount() > 2)
        mode = RoundingModeOfWord(static_cast<TReservedWord>(Node.Child(2)->GetDataValue()->AsInteger()));
      StoreDouble(Value, RoundDecimalDefault(digits, mode, static_cast<double>(x)), op);
      break;
    }
    default: throw EVLMException(30121, "Unknown operator: '%s'", {DataOperatorText(op)});
  }
}

// Has to be kept in step with EvaluateMathFunction: ROUND, for example, stores a whole number with
// one argument and a double with more.
TVLMAdvancedFieldType MathFunctionDataType(TVLMExprNodeArithmetic& Node) {
  switch (Node.Operator) {
    case doABS:
    case doSQR: return Node.Child(0)->GetDataType();
    case doCEIL:
    case doFLOOR:
    case doRAND:
    case doSIGN: return aftInteger;
    case doROUND: return Node.ChildCount() == 1 ? aftInteger : aftDouble;
    default: return aftDouble;
  }
}

}  // namespace vlm
