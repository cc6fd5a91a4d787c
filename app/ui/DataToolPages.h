#pragma once
// The pages of the data tool that lists open (field choice, column
// mapping, search and filter, memo, picture and BLOB). Until the data tool window exists its pages are reached through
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
  // The combined search and filter page over Fields (a comma list) with
  // Field preselected; true when the user set a filter.
  virtual bool SearchFilter(plat::db::TDataSet& DataSet, const std::string& Fields, const std::string& Field) = 0;
  // The search page with Field preselected; true when a record was found.
  virtual bool Search(plat::db::TDataSet& DataSet, const std::string& Field) = 0;
  // The filter page for one field; true when confirmed.
  virtual bool FieldFilter(plat::db::TDataSet& DataSet, const std::string& Fields, const std::string& Field) = 0;
  // The memo, picture and BLOB pages of the current record's field.
  virtual void Memo(plat::db::TDataSet& DataSet, const std::string& Field, bool Editable) = 0;
  virtual void Image(plat::db::TDataSet& DataSet, const std::string& Field) = 0;
  virtual void Blob(plat::db::TDataSet& DataSet, const std::string& Field) = 0;
};

IDataToolPages* DataToolPages();
// Pages is not owned; nullptr removes them.
void SetDataToolPages(IDataToolPages* Pages);

}  // namespace quv
