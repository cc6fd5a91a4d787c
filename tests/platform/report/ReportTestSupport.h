#pragma once
// Small fixtures for the report tests: an application for fonts, a table of
// rows as a dataset, a user source that records what it is asked, and the
// texts of a prepared page.
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/MemDataSet.h"
#include "platform/report/Report.h"

namespace quvtest {

inline QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "platform_report_tests";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  return *app;
}

// A dataset with the text field "Name" and the currency field "Betrag".
inline std::unique_ptr<plat::db::TMemDataSet> Rows(const std::vector<std::pair<std::string, double>>& Values) {
  auto ds = std::make_unique<plat::db::TMemDataSet>();
  ds->FieldDefs().Add("Name", plat::db::ftString, 500);
  ds->FieldDefs().Add("Betrag", plat::db::ftCurrency);
  ds->CreateDataSet();
  for (const auto& [name, amount] : Values)
    ds->AppendRecord({plat::os::Variant(name), plat::os::Variant::FromCurrency(amount)});
  ds->First();
  return ds;
}

// A user source answering "Asked" with how often any name was asked and
// every other name with its own text; it counts the requests per name.
struct TRecordingSource : plat::report::TUserSource {
  explicit TRecordingSource(std::string Name) : TUserSource(std::move(Name)) {
    OnGetValue = [this](const std::string& Field, plat::os::Variant& Value) {
      ++Asked[Field];
      ++Total;
      Value = plat::os::Variant(Field + "#" + std::to_string(Asked[Field]));
    };
  }
  std::map<std::string, int> Asked;
  int Total = 0;
};

// The texts of a page, top to bottom and left to right.
inline std::vector<std::string> Texts(const plat::report::TPreparedReport& R, size_t Page) {
  const plat::report::TPage& p = R.Pages.at(Page);
  std::vector<const plat::report::TItem*> items;
  for (const auto& it : p.Items)
    if (it.Kind == plat::report::TItemKind::Text) items.push_back(&it);
  std::stable_sort(items.begin(), items.end(), [](const auto* a, const auto* b) {
    return a->Y < b->Y - 0.01f || (std::abs(a->Y - b->Y) <= 0.01f && a->X < b->X);
  });
  std::vector<std::string> out;
  for (const auto* it : items) out.emplace_back(p.Text(*it));
  return out;
}

// Wraps bands in a template with the given page setup and sources.
inline std::string Template(const std::string& Body, const std::string& Sources = "<source ref=\"t.rows\"/>",
                            const std::string& Page = "<page paper=\"A4\" left=\"15\" right=\"10\" top=\"10\" bottom=\"10\"/>") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report name=\"T\">\n" + Page + "\n" + Sources + "\n" + Body +
         "\n</report>\n";
}

}  // namespace quvtest
