/*
 * Turns a field type's ordinal into its display text by plain indexing; a value past the end of
 * the table gets the text of the first entry.
 */
#include "platform/db/FieldTypes.h"

#include <array>

namespace plat::db {

namespace {

// Entry i belongs to ordinal i, so both lists must grow together. An entry left out at the end
// would still compile and read as empty text.
constexpr std::array<std::string_view, kFieldTypeCount> kFieldTypeNames = {
    "Unknown",     "String",     "SmallInt",     "Integer",      "Word",
    "Boolean",     "Float",      "Currency",     "BCD",          "Date",
    "Time",        "DateTime",   "Bytes",        "VarBytes",     "AutoInc",
    "Blob",        "Memo",       "Graphic",      "FmtMemo",      "ParadoxOle",
    "dBaseOle",    "TypedBinary", "Cursor",      "FixedChar",    "WideString",
    "LargeInt",    "ADT",        "Array",        "Reference",    "DataSet",
    "OraBlob",     "OraClob",    "Variant",      "Interface",    "IDispatch",
    "Guid",        "TimeStamp",  "FMTBcd",       "FixedWideChar", "WideMemo",
    "OraTimeStamp", "OraInterval",
};

}  // namespace

std::string_view FieldTypeName(TFieldType type) {
  const auto index = static_cast<size_t>(type);
  return index < kFieldTypeNames.size() ? kFieldTypeNames[index] : kFieldTypeNames[0];
}

}  // namespace plat::db
