#pragma once
// What a provider reads from a dataset's SQL text without running it: the
// one table a SELECT reads, and the order its ORDER BY asks for.
//
// The text is read as words: names (letters, digits, "_", "$", "." and
// characters above ASCII), names in double quotes or square brackets
// (without them), numbers, and single punctuation characters. Texts in
// single quotes and comments ("--" to the end of the line, "/* */") are
// skipped.
#include <string>
#include <string_view>

#include "platform/db/FieldDefs.h"

namespace plat::db {

class TDataSet;

// The table after FROM of a SELECT; empty for any other statement and for
// a SELECT of several tables (a list or a join) or of a subquery.
std::string GetTableNameFromSQL(std::string_view SQL);

// The order of the last ORDER BY outside parentheses as an index
// definition: its columns (without a table prefix) separated by ";", the
// DESC ones also in DescFields; a position takes the name of DataSet's
// field of that number. False when there is no ORDER BY or a position has
// no field.
bool GetIndexForOrderBy(std::string_view SQL, const TDataSet& DataSet, TIndexDef& Order);

}  // namespace plat::db
