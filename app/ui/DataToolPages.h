#pragma once
// The pages of the data tool that lists open (field choice, column
// mapping, search and filter, memo, picture and BLOB), reached through this
// interface; without one set, every page answers Cancel. The program sets a
// TDataToolWindow; tests set stand-ins.
#include <memory>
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
  // A navigator command over the whole list, Fields the comma list it
  // offers (empty: all fields): "search", "filter" (set on OK), "sort"
  // (the order taken on OK), "set", "chg", "export", "import", "excel"
  // (Fields as the user chose them) or "print" (the list as a text
  // document). True when the user confirmed.
  virtual bool ListCommand(const std::string& Word, plat::db::TDataSet& DataSet, const std::string& Fields) = 0;
  // Lines on the document page: the records an import refused.
  virtual void Document(const std::vector<std::string>& Lines) = 0;
};

// The data tool window (app/reports/datatool/TdbTool.h) behind the
// interface; made on first use.
class TdbTool;
class TDataToolWindow final : public IDataToolPages {
public:
  TDataToolWindow();
  ~TDataToolWindow() override;
  TdbTool& Tool();

  bool SelField(plat::db::TDataSet& DataSet, std::string& Fields) override;
  bool SelFields(const std::vector<std::string>& Columns, plat::db::TDataSet& DataSet, const std::string& Fields,
                 std::vector<std::string>& Mapping) override;
  bool SearchFilter(plat::db::TDataSet& DataSet, const std::string& Fields, const std::string& Field) override;
  bool Search(plat::db::TDataSet& DataSet, const std::string& Field) override;
  bool FieldFilter(plat::db::TDataSet& DataSet, const std::string& Fields, const std::string& Field) override;
  void Memo(plat::db::TDataSet& DataSet, const std::string& Field, bool Editable) override;
  void Image(plat::db::TDataSet& DataSet, const std::string& Field) override;
  void Blob(plat::db::TDataSet& DataSet, const std::string& Field) override;
  bool ListCommand(const std::string& Word, plat::db::TDataSet& DataSet, const std::string& Fields) override;
  void Document(const std::vector<std::string>& Lines) override;

private:
  std::unique_ptr<TdbTool> FTool;
};

IDataToolPages* DataToolPages();
// Pages is not owned; nullptr removes them.
void SetDataToolPages(IDataToolPages* Pages);

}  // namespace quv
