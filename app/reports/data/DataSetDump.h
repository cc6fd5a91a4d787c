#pragma once
// A dataset as text, one line per record in view: every field as
// name=value, "·" for null, so that a null reads apart from an amount of
// 0.00. Amounts show two decimals (four when they have them), dates as
// yyyy-mm-dd. Golden files of the statements compare against it.
#include <string>

#include "platform/db/DataSet.h"

namespace quv {

std::string DumpDataSet(plat::db::TDataSet& DataSet);

}  // namespace quv
