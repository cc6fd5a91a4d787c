#pragma once
// A table written as a script of the engine's SQL dialect that builds it
// again: DROP TABLE, CREATE TABLE with every column's type, default, limits
// and BLOB settings and every index, and one INSERT per record. The table
// component's ExportToSQL writes it; these options choose the parts.
//
// The script reads back whatever the user's locale: numbers are written
// with "." as the decimal separator, dates and date-times as quoted
// 'yyyy-mm-dd' and 'yyyy-mm-dd hh:nn:ss' texts, times of the data as
// ToDate('hh:nn:ss','HH24:NN:SS'), and BLOB and byte values as
// MimeToBin('<Base64>'). A name is quoted ('My Name', with a quote inside
// doubled) when it is a reserved word or anything but letters, digits and
// "_" not starting with a digit. An index whose name is the one the table
// statements give an index they name themselves ("C_PK$A") is written
// without a name, so that reading the script back gives it the same name.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMSQLTypes.h"
#include "engine/foundation/VLMVariant.h"

namespace vlm {

class TVLMExportToSqlOptions {
public:
  // DROP TABLE (with AddDropTable) and CREATE TABLE.
  bool Structure() const { return FStructure; }
  void SetStructure(bool Value) { FStructure = Value; }
  bool AddDropTable() const { return FAddDropTable; }
  void SetAddDropTable(bool Value) { FAddDropTable = Value; }
  // Block size, compression algorithm and mode of the BLOB columns.
  bool BlobSettings() const { return FBlobSettings; }
  void SetBlobSettings(bool Value) { FBlobSettings = Value; }
  // One INSERT per record.
  bool Data() const { return FData; }
  void SetData(bool Value) { FData = Value; }
  // The column names in every INSERT.
  bool FieldNamesInInserts() const { return FFieldNamesInInserts; }
  void SetFieldNamesInInserts(bool Value) { FFieldNamesInInserts = Value; }

  void Assign(const TVLMExportToSqlOptions& Source) { *this = Source; }

private:
  bool FStructure = true;
  bool FAddDropTable = true;
  bool FBlobSettings = false;
  bool FData = false;
  bool FFieldNamesInInserts = false;
};

// A table, column or index name (Windows-1252) as the script writes it.
std::string SQLScriptName(std::string_view Name);

// Where a value stands in the script; the forms differ a little.
enum class TVLMSQLScriptValueKind : uint8_t {
  // A column's DEFAULT: a text column's default in the double-quoted form
  // of a default expression is written as its text; on any other column a
  // default that is an expression text (CURRENT_TIMESTAMP) stands as it is.
  Default,
  // A column's MINVALUE or MAXVALUE.
  Limit,
  // A value of a record: a time goes through ToDate, and the content of a
  // BLOB column other than a memo through MimeToBin.
  Data,
};

// The SQL text of a value of a column of Type, in Windows-1252 (a wide text
// keeps "?" for a character that code page lacks): NULL, a quoted text, a
// number, a quoted date or time, True or False, or MimeToBin('...').
std::string SQLScriptValue(const TVLMVariant& Value, TVLMAdvancedFieldType Type, TVLMSQLScriptValueKind Kind);

}  // namespace vlm
