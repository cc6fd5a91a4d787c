#pragma once
// What the data tool's pages compute from the user's choices, without a
// window: the filter text of the builder, the sort order, the fields a page
// offers, file names completed from the chosen filter, the field choice and
// the pairing of a text file's columns with a dataset's fields.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/data/books/CommandWords.h"

namespace quv {

// The expanded field list of the dataset (empty or "*": all fields), one
// name per entry, keeping only the fields whose type letter (DBFieldType,
// numbers as "n") is among Letters ("s,n,b,d"); Letters "*" keeps all.
TStrArr FieldsByType(TDataSet* DataSet, std::string_view FieldList, std::string_view Letters);

// The sort order of the three boxes: the texts joined with ",", empty
// boxes leaving no comma; a client dataset separates its index fields with
// ";".
std::string SortText(const std::array<std::string, 3>& Boxes, bool ClientDataSet);

// One row of the filter builder.
struct TFilterRow {
  std::string Field, Compare, Value;
};
// Conditions of the complete rows (DBFilterExpr): the first, then each
// further one after " <connector> " and a line break when there is text so
// far. Connectors[0] joins row 2, Connectors[1] row 3.
std::string FilterText(TDataSet* DataSet, const std::array<TFilterRow, 3>& Rows,
                       const std::array<std::string, 2>& Connectors);

// The extension of the first mask of the filter's pair number FilterIndex
// (from 0; "Datei (csv)|*.csv" gives ".csv"); empty when it has none.
std::string FilterExtension(std::string_view Filter, int FilterIndex);
// The name with the chosen filter's extension appended when it has none.
std::string CompleteFileName(std::string_view Name, std::string_view Filter, int FilterIndex);
// A save dialog asked before overwriting the name as typed. When the
// completed name differs and exists, "Datei überschreiben?" is asked here:
// true to go on.
bool MayWriteCompleted(std::string_view Typed, std::string_view Completed);

// The info after a file was written: the name in double quotes and
// "gesichert". Shown as it stands (MsgBox), so a "/n" in a path stays.
std::string SavedText(std::string_view File);

// The field choice's result: the checked names, in their order, joined
// with ",".
std::string CheckedNames(const std::vector<std::pair<std::string, bool>>& Items);

// The pairing of a text file's columns with a dataset's fields.
class TColumnMapping {
public:
  // Header: the file's first line (its separator is detected); Targets the
  // field names offered.
  TColumnMapping(std::string_view Header, const TStrArr& Targets);
  // Both lists are kept sorted, as their list boxes show them.
  const TStrArr& Sources() const { return FSources; }
  const TStrArr& Targets() const { return FTargets; }
  const TStrArr& Pairs() const { return FPairs; }
  const std::string& Sep() const { return FSep; }
  // Pairs the two names; false when either is not offered.
  bool Connect(std::string_view Source, std::string_view Target);
  // Splits a pair, its names going back to their lists.
  bool Disconnect(std::string_view Pair);
  // Dissolves every pair, then pairs each column, from the last to the
  // first, with the field of the same name regardless of case.
  void Auto();
  // One entry per column of the header, in its order and joined with its
  // separator: "source->target" for a paired column, empty otherwise.
  std::string Result() const;

private:
  TStrArr FColumns;  // the header's order
  std::string FSep;
  TStrArr FSources, FTargets, FPairs;
};

}  // namespace quv
