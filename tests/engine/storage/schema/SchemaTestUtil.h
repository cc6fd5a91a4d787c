#pragma once
// Shared by the schema and record-layout tests: a column of every storage
// type, byte helpers, and a stand-in for the SQL layer's expressions that
// knows two default texts.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/VLMStream.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/storage/schema/VLMExpressionIntf.h"
#include "engine/storage/schema/VLMSchema.h"

namespace quvtest {

struct ColumnSpec {
  const char* Name;
  vlm::TVLMAdvancedFieldType Type;
  int32_t Size;
};

// Every storage type except bftUnknown and bftBFile, plus an autoincrement
// column and a GUID.
inline const std::vector<ColumnSpec>& AllTypeColumns() {
  static const std::vector<ColumnSpec> columns = {
      {"C_CHAR", vlm::aftChar, 5},          {"C_WCHAR", vlm::aftWideChar, 3},
      {"C_VARCHAR", vlm::aftString, 10},    {"C_WVARCHAR", vlm::aftWideString, 4},
      {"C_INT8", vlm::aftShortint, 0},      {"C_INT16", vlm::aftSmallint, 0},
      {"C_INT32", vlm::aftInteger, 0},      {"C_INT64", vlm::aftLargeint, 0},
      {"C_UINT8", vlm::aftByte, 0},         {"C_UINT16", vlm::aftWord, 0},
      {"C_UINT32", vlm::aftCardinal, 0},    {"C_SINGLE", vlm::aftSingle, 0},
      {"C_DOUBLE", vlm::aftDouble, 0},      {"C_EXT", vlm::aftExtended, 0},
      {"C_DATE", vlm::aftDate, 0},          {"C_TIME", vlm::aftTime, 0},
      {"C_DATETIME", vlm::aftDateTime, 0},  {"C_BLOB", vlm::aftBlob, 0},
      {"C_CLOB", vlm::aftMemo, 0},          {"C_WCLOB", vlm::aftWideMemo, 0},
      {"C_BOOL", vlm::aftBoolean, 0},       {"C_CURR", vlm::aftCurrency, 0},
      {"C_BYTES", vlm::aftBytes, 6},        {"C_VARBYTES", vlm::aftVarBytes, 7},
      {"C_AUTOINC", vlm::aftAutoInc, 0},    {"C_GUID", vlm::aftGuid, 38},
  };
  return columns;
}

inline void FillColumns(vlm::TVLMFieldDefs& defs, const std::vector<ColumnSpec>& specs) {
  int32_t id = 100;
  for (const auto& s : specs) {
    vlm::TVLMFieldDef* def = defs.AddCreated();
    def->Name = s.Name;
    def->ObjectID = id++;
    def->SetFieldDefDataType(s.Type, s.Size);
  }
}

inline std::string StreamBytes(vlm::TVLMMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Buffer()), static_cast<size_t>(s.Size()));
}

// "01 0a ff" -> bytes; blanks ignored.
inline std::string Hex(const std::string& text) {
  std::string out;
  int nibble = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<char>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

// A stand-in that parses no condition texts: the storage tests build their
// filters and Locate conditions directly, and the SQL layer's tests run the
// real texts.
class NoConditionTexts : public vlm::IVLMValueExpression {
public:
  void ParseForFilter(vlm::TVLMCursor*, std::string_view, bool, bool) override { Refuse(); }
  void ParseForLocate(vlm::TVLMCursor*, std::string_view, const std::vector<vlm::TVLMVariant*>&, bool,
                      bool) override {
    Refuse();
  }
  void ParseForIsAnyRecordMatchCondition(vlm::TVLMCursor*, std::string_view, vlm::TVLMDataOperator,
                                         const vlm::TVLMVariant&) override {
    Refuse();
  }

private:
  [[noreturn]] static void Refuse() { throw std::logic_error("not available in this stand-in"); }
};

// The SQL layer's expressions as far as defaults go: "CURRENT_DATE" and
// "1+1" are expressions (a fixed date and 2), every other text a literal.
class TestExpression : public NoConditionTexts {
public:
  bool ParseForDefaultValueExpression(std::string_view DefaultValue) override {
    Text = std::string(DefaultValue);
    return Text == "CURRENT_DATE" || Text == "1+1";
  }
  vlm::TVLMVariant* GetValue(bool) override {
    ++Evaluations;
    if (Text == "CURRENT_DATE") {
      FValue.Clear(vlm::bftDate);
      FValue.SetAsVLMDate(739000 + Evaluations);  // a new day every time
    } else {
      FValue.Clear(vlm::bftSignedInt32);
      FValue.SetAsInteger(2);
    }
    return &FValue;
  }
  std::string Text;
  int Evaluations = 0;

private:
  vlm::TVLMVariant FValue;
};

class TestExpressionFactory : public vlm::IVLMExpressionFactory {
public:
  bool IsDefaultValueExpression(const vlm::TVLMVariant& Value) override {
    const std::string t = Value.AsAnsiString();
    return t == "CURRENT_DATE" || t == "1+1";
  }
  std::unique_ptr<vlm::IVLMValueExpression> CreateExpression() override {
    return std::make_unique<TestExpression>();
  }
};

// Registers the stand-in for the lifetime of the object.
class ScopedExpressionFactory {
public:
  ScopedExpressionFactory() { vlm::SetExpressionFactory(&FFactory); }
  ~ScopedExpressionFactory() { vlm::SetExpressionFactory(nullptr); }

private:
  TestExpressionFactory FFactory;
};

}  // namespace quvtest
