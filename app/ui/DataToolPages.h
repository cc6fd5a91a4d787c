#pragma once
// The pages of the data tool that lists open (field choice, column
// mapping). Until the data tool window exists its pages are reached through
// this interface; without one set, every page answers Cancel.
#include <string>
#include <vector>

#include "platform/db/DataSet.h"

namespace quv {

class IDataToolPages {
public:
  virtual ~IDataToolPages() = default;
  // A check list of Fields (a comma list), all ticked; true on OK with the
  // ticked fields in Fields.
  virtual bool SelField(plat::db::TDataSet& DataSet, std::string& Fields) = 0;
  // Pairs the columns of a clipboard block with Fields; true on OK, with one
  // field name per column in Mapping (empty: the column is skipped).
  virtual bool SelFields(const std::vector<std::string>& Columns, plat::db::TDataSet& DataSet,
                         const std::string& Fields, std::vector<std::string>& Mapping) = 0;
};

IDataToolPages* DataToolPages();
// Pages is not owned; nullptr removes them.
void SetDataToolPages(IDataToolPages* Pages);

}  // namespace quv
