/*
 * Renders the records in view by walking the dataset itself, with its controls disabled, and then
 * returns to the record that was current. Currency fields go through Amount and dates through
 * IsoDay, while other types use the field's own text. A null is caught before the type is looked
 * at.
 */
#include "app/reports/data/DataSetDump.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "app/data/books/Currency.h"
#include "app/reports/data/Tprf.h"

namespace quv {

namespace {

// The sign is printed apart because the whole part can be 0: -0.5 is -5000 units and gives
// "-0.50", while 125 units give "0.0125".
std::string Amount(double Value) {
  const int64_t units = TCurrency::FromDouble(Value).Units();
  const int64_t whole = std::llabs(units) / 10000, frac = std::llabs(units) % 10000;
  char text[48];
  if (frac % 100 == 0)
    std::snprintf(text, sizeof text, "%s%" PRId64 ".%02" PRId64, units < 0 ? "-" : "", whole, frac / 100);
  else
    std::snprintf(text, sizeof text, "%s%" PRId64 ".%04" PRId64, units < 0 ? "-" : "", whole, frac);
  return text;
}

}  // namespace

std::string DumpDataSet(plat::db::TDataSet& DataSet) {
  std::string out;
  const plat::db::TBookmark place = DataSet.GetBookmark();
  DataSet.DisableControls();
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
    for (int32_t i = 0; i < DataSet.FieldCount(); ++i) {
      const plat::db::TField& f = DataSet.Fields()[i];
      out += i ? " | " : "";
      out += f.FieldName() + "=";
      if (f.IsNull()) {
        out += "·";
        continue;
      }
      switch (f.DataType()) {
        case plat::db::ftCurrency: out += Amount(f.AsCurrency()); break;
        case plat::db::ftDate: out += IsoDay(f.AsDateTime()); break;
        default: out += f.AsString();
      }
    }
    out += "\n";
  }
  if (!place.empty() && DataSet.BookmarkValid(place)) DataSet.GotoBookmark(place);
  DataSet.EnableControls();
  return out;
}

}  // namespace quv
