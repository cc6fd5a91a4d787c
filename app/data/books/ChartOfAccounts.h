#pragma once
// The built-in chart of accounts and how its sections become accounts.
//
// The chart is a sectioned list ("[name]" opens a section). A section holds
// either a table (the header "KtoNr<tab>Kat<tab>Art<tab>Bezeichnung" and one
// account per line in the same four columns) or one link row: "@section",
// the text for "{1}", the text for "{2}" and a minimum length of the account
// number (0: none), tab-separated. Sections whose name begins with "@" are
// templates, reached only through links; sections beginning with "+" hold
// detail accounts that are entered under a function number ("011." +
// "3000" is the account 011.3000).
//
// Invariants:
//   1. An expanded section begins with its header line; entry i of the
//      check list belongs to line i.
//   2. An insertion writes only through the accounts table's own rules: a
//      refused line (an existing number, a bad code) is skipped and counted
//      nowhere.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/services/Texts.h"
#include "platform/db/DataSet.h"

namespace quv {

// The lines of a built-in list resource, turned from Windows-1252 into
// UTF-8.
TStrArr LoadResLines(std::string_view name);

// The sections offered to the user: every section name in file order but
// the templates ("@").
TStrArr ChartSections(const TStrArr& chart);

// The lines of the named section with a link row followed: placeholders
// replaced and, with a minimum length, lines of shorter account numbers
// dropped. False (and Lines untouched) when the section, or the section it
// links to, is missing or empty.
bool ExpandChartSection(const TStrArr& chart, std::string_view name, TStrArr& Lines);

// The check-list entry of a section line: the account number padded to 13
// characters, then the name.
std::string ChartEntry(std::string_view line);

// Whether accounts of the section are entered under a function number.
bool ChartNeedsFunction(std::string_view section);

// The prefix a function number gives ("011" → "011."): empty text with the
// refusal in Error when the number is not 3 or 4 digits.
std::string ChartFunctionPrefix(std::string_view function, std::string& Error);

// Appends the header and every checked line but the header (with the
// prefix) to the accounts table; the number of accounts inserted. Nothing
// is written when no account line is checked.
int32_t InsertChartLines(const TStrArr& Lines, const std::vector<bool>& Checked, std::string_view Prefix,
                         plat::db::TDataSet* Accounts);

}  // namespace quv
