#pragma once
// The pending-postings window as the posting pages reach it: its "Pendent"
// button shows it, its copy button puts the current posting into its file.
#include <string>
#include <string_view>

#include "platform/db/DataSet.h"

namespace quv {

class IPendingPostings {
public:
  virtual ~IPendingPostings() = default;
  // Shows the window modally.
  virtual void exec() = 0;
  // The path of its pending file, empty when none is attached.
  virtual std::string FileName() = 0;
  // The rows the pending file holds.
  virtual int getCt() = 0;
  // Copies Rows rows of Source, from its current one, with the fields of
  // the list into the pending file; the count copied, 0 without a file.
  virtual int importDb(plat::db::TDataSet* Source, std::string_view Fields, int Rows) = 0;
};

}  // namespace quv
