#pragma once
// The one vocabulary through which windows and books rules drive datasets:
// command words ("post", "del", ...) carried out by DBAct with a failure
// mode, field access that never raises, the named settings rows of the
// books' table "Ini", SQL date literals, and the builders of filter texts.
// Everything works on any dataset of platform/db: engine tables and
// queries, client datasets.
//
// Invariants:
//   1. DBAct lets no platform exception escape in modes 0, 1 and -1; the
//      caller sees false, DBLastError() and the last entry of DBErrorList().
//   2. A value a user types into a filter is quoted with every "'" doubled,
//      so it can never end the text and rewrite the filter.
//   3. The field readers give neutral values (empty text, 0) on any error.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/data/services/Texts.h"
#include "platform/db/DataSet.h"
#include "platform/os/Variant.h"

namespace quv {

using plat::db::TDataSet;
using plat::db::TField;

// ---- module state (GUI thread only)
// The message of the last caught exception; cleared at the start of every
// command word and table copy.
std::string& DBLastError();
// Set when the last command word caught an exception.
bool& DBErrorFlag();
// Every caught message of a command word, every failed row of a table copy
// and every rejected import line; the lists clear it before an import.
TStrArr& DBErrorList();

// Failure modes of DBAct.
inline constexpr int dbSilent = 0;
inline constexpr int dbErrorBox = 1;
inline constexpr int dbRaise = 2;
inline constexpr int dbCancel = -1;

// Carries out a command word (compared in lower case) on DataSet.
bool DBAct(TDataSet* DataSet, std::string_view Word, int Mode = dbSilent);
// Posts a pending change; false when there is none or the post fails (then
// cancelled with Cancel, raised again with Reraise).
bool DBPost(TDataSet* DataSet, bool Cancel = false, bool Reraise = false);
// Appends a new record; true.
bool DBInsert(TDataSet* DataSet);
// Deletes every record it can, from the first; the count deleted.
int32_t DBDeleteAll(TDataSet* DataSet, bool Report = false);

// ---- field access. A field is named by its name or by its index (digits).
TField* DBField(TDataSet* DataSet, std::string_view Field);
std::string DBGetStr(TDataSet* DataSet, std::string_view Field);
int32_t DBGetInt(TDataSet* DataSet, std::string_view Field);
double DBGetFloat(TDataSet* DataSet, std::string_view Field);
plat::os::Variant DBGetVar(TDataSet* DataSet, std::string_view Field);
bool DBAddValue(TDataSet* DataSet, std::string_view Field, double Value);
// Stores a value given as text, converted by the field's type.
bool DBSetField(TDataSet* DataSet, std::string_view Field, const plat::os::Variant& Value);
// DBSetField with a text, for one field of a dataset that takes many values:
// the field and its type are found once, when made.
class TFieldSetter {
public:
  TFieldSetter(TDataSet* DataSet, std::string_view Field);
  // As DBSetField(DataSet, Field, Variant(std::string(Text))).
  bool Set(std::string_view Text) const;

private:
  TDataSet* FDataSet;
  TField* FField = nullptr;
  std::string FType;
};
// The field's type letter: s, i, b, f, c, d, a, x, m ("" for others or a
// missing field). Mode 0 turns i, f, c, a into n; mode 1 turns a into i;
// other modes give the letter as it is.
std::string DBFieldType(TDataSet* DataSet, std::string_view Field, int Mode = 0);
// Whether the field belongs to one of the classes Letters names (letters
// separated by ","; a longer item matches the lower-case type name).
bool DBFieldIs(TDataSet* DataSet, std::string_view Field, std::string_view Letters);
std::string DBFieldNames(TDataSet* DataSet, std::string_view Sep);
// A field list with "*" for all fields, "-name" to leave one out and
// repeats dropped, joined by Sep.
std::string DBExpandFields(TDataSet* DataSet, std::string_view List, std::string_view Sep);
// The field's text for export: BLOBs as "0x" + hex, amounts "0.00", texts
// quoted with Quote (inner quotes doubled) when one is given.
std::string DBFieldText(TDataSet* DataSet, std::string_view Field, std::string_view Quote = {});

// ---- named settings rows (first field the key, second the value)
std::string DBLookup(TDataSet* Table, std::string_view Key, std::string_view Default = {});
bool DBLookupSet(TDataSet* Table, std::string_view Key, std::string_view Value, bool Delete = false);

// ---- SQL dates and filters
std::string SQLDate(bool WithTime, std::string_view Dialect, double Date);
std::string SQLDateText(std::string_view Text, bool WithTime, std::string_view Dialect);
std::string DBFilterExpr(TDataSet* DataSet, std::string_view Field, std::string_view Compare, std::string_view Value,
                         std::string_view Dialect = {});
bool DBAddFilter(TDataSet* DataSet, std::string_view Condition);
// Value "?" asks the user for it.
bool DBFilterPrompt(TDataSet* DataSet, std::string_view Field, std::string_view Value);

// The text without blanks, tabs and line breaks around it.
std::string TrimSpace(std::string_view Text);

// Whether the dataset's class name begins with Prefix ("TADO", "TTdb").
bool DBClassIs(const TDataSet* DataSet, std::string_view Prefix);

}  // namespace quv
