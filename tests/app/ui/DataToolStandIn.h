/*
 * Takes the place of the data tool's pages for as long as it lives, so the lists under test reach
 * it instead of a dialog. The two field choices keep what they were offered in OfferedFields and
 * OfferedColumns; the other methods append one string to Calls, built from a word and their
 * arguments. A test sets Answer and Mapping before it runs a command and reads the records
 * afterwards.
 */
#pragma once
// A stand-in for the data tool's pages: records every call and answers as
// the test tells it.
#include <string>
#include <vector>

#include "app/ui/DataToolPages.h"

namespace quvtest {

struct TDataToolStandIn : quv::IDataToolPages {
  // False plays a cancelled page. Memo, Image, Blob and Document return nothing and ignore it.
  bool Answer = true;
  // "Search:Text", "SearchFilter:Nr,Text:Text", "Memo:Text:1", ...
  std::vector<std::string> Calls;
  std::vector<std::string> Mapping;
  std::string OfferedFields;
  std::vector<std::string> OfferedColumns;

  // There is one registered place for the pages, and the destructor empties it, so two of these
  // must not be alive at once.
  TDataToolStandIn() { quv::SetDataToolPages(this); }
  ~TDataToolStandIn() override { quv::SetDataToolPages(nullptr); }

  bool SelField(plat::db::TDataSet&, std::string& Fields) override {
    OfferedFields = Fields;
    return Answer;
  }
  bool SelFields(const std::vector<std::string>& Columns, plat::db::TDataSet&, const std::string& Fields,
                 std::vector<std::string>& Map) override {
    OfferedColumns = Columns;
    OfferedFields = Fields;
    // Handed over even when Answer is false, so the caller has to go by the result.
    Map = Mapping;
    return Answer;
  }
  bool SearchFilter(plat::db::TDataSet&, const std::string& Fields, const std::string& Field) override {
    Calls.push_back("SearchFilter:" + Fields + ":" + Field);
    return Answer;
  }
  bool Search(plat::db::TDataSet&, const std::string& Field) override {
    Calls.push_back("Search:" + Field);
    return Answer;
  }
  bool FieldFilter(plat::db::TDataSet&, const std::string& Fields, const std::string& Field) override {
    Calls.push_back("FieldFilter:" + Fields + ":" + Field);
    return Answer;
  }
  void Memo(plat::db::TDataSet&, const std::string& Field, bool Editable) override {
    Calls.push_back("Memo:" + Field + (Editable ? ":1" : ":0"));
  }
  void Image(plat::db::TDataSet&, const std::string& Field) override { Calls.push_back("Image:" + Field); }
  void Blob(plat::db::TDataSet&, const std::string& Field) override { Calls.push_back("Blob:" + Field); }
  bool ListCommand(const std::string& Word, plat::db::TDataSet&, const std::string& Fields) override {
    Calls.push_back(Word + ":" + Fields);
    return Answer;
  }
  void Document(const std::vector<std::string>& Lines) override {
    Calls.push_back("Document:" + std::to_string(Lines.size()));
  }
};

}  // namespace quvtest
