// The engine dataset's filters and searches with the SQL layer's own
// expressions, on a database file, MEMORY and TEMP: the rows a dataset shows
// and finds equal those a model of the table selects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMTable.h"
#include "tests/engine/components/DataSetTestUtil.h"
#include "tests/engine/components/LocalCursorTestUtil.h"
#include "tests/engine/components/withsql/FilterModelRows.h"

using namespace vlm;
using quvtest::TRow;
using quvtest::ModelRows;
using quvtest::Lower;
using quvtest::kJan2024;
using plat::os::Variant;
using quvtest::CodeOf;
using quvtest::TTableDataSet;

namespace {

// Fills table J with the model rows in the store the parameter names, so that tests can compare
// two lists of IDs: Shown, what a dataset walks through, and Model, what a C++ predicate picks
// from the same rows. The predicate restates the filter in plain C++, independent of the engine's
// own expressions.
class DataSetSearch : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    const bool file = GetParam() == "file";
    db.SetDatabaseName(file ? "Books" : GetParam());
    if (file) {
      db.SetDatabaseFileName(dir.File("books.quv"));
      db.CreateDatabase();
    } else {
      db.SetTemporary(true);  // MEMORY and TEMP have no file
    }
    db.Open();
    TVLMIndexDefs indexes;
    quvtest::AddIndex(indexes, "IX_ArtText", {"Art", "Text"});
    quvtest::TDataCursor(db.Handle(), "J")
        .Create({{"ID", aftInteger}, {"Datum", aftDate}, {"Art", aftString, 2}, {"Text", aftString, 20}}, &indexes);
    // The writer is local, so it is gone before a test starts; one test counts the datasets
    // attached to db and expects just its own.
    TTableDataSet writer(db.DatabaseName(), "J");
    writer.Open();
    for (const TRow& r : rows)
      writer.AppendRecord({Variant(r.ID), Variant::FromDate(r.Day), r.Art ? Variant(*r.Art) : Variant::Null(),
                           Variant(r.Text)});
  }
  void TearDown() override {
    if (GetParam() != "file") {
      // TearDown runs while db is still open, since the members are destroyed afterwards. J is
      // dropped by hand because these stores have no file in dir that holds it.
      quvtest::TDataCursor drop(db.Handle(), "J");
      drop.Open();
      drop.Cursor.DeleteTable();
    }
  }

  // Returns IDs in the order of rows, which ascends from 1 to 150, so comparing with Shown checks
  // the order as well as the selection.
  std::vector<int32_t> Model(const std::function<bool(const TRow&)>& Keep) const {
    std::vector<int32_t> out;
    for (const TRow& r : rows)
      if (Keep(r)) out.push_back(r.ID);
    return out;
  }
  // Leaves the dataset at its end, so a test that needs a certain record must position it again
  // afterwards.
  static std::vector<int32_t> Shown(TTableDataSet& Ds) {
    std::vector<int32_t> out;
    for (Ds.First(); !Ds.Eof(); Ds.Next()) out.push_back(Ds.FieldByName("ID").AsInteger());
    return out;
  }

  // Members are built in this order and destroyed in reverse: the engine comes before db and
  // outlives it, and the headless windows are registered before SetUp opens db.
  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  TVLMDatabase db;
  const std::vector<TRow> rows = ModelRows();
};

}  // namespace

TEST_P(DataSetSearch, FiltersFollowTheSQLRules) {
  struct TCase {
    const char* Filter;
    plat::db::TFilterOptions Options;
    std::function<bool(const TRow&)> Keep;
  };
  // Art is optional in the model, and an empty optional never equals a string, so NULL rows drop
  // out of the Art cases just as they do in SQL.
  const TCase cases[] = {
      {"Datum >= '2024-01-01'", 0, [](const TRow& r) { return r.Day >= kJan2024; }},
      // A text column against a number compares as text: "10" is not 1.
      {"Art=1", 0, [](const TRow& r) { return r.Art == "1"; }},
      {"Text='miete'", plat::db::foCaseInsensitive, [](const TRow& r) { return Lower(r.Text) == "miete"; }},
      {"Text='Miete'", 0, [](const TRow& r) { return r.Text == "Miete"; }},
      {"Art='2' and Datum < '2024-01-01'", 0, [](const TRow& r) { return r.Art == "2" && r.Day < kJan2024; }},
  };
  TTableDataSet ds(db.DatabaseName(), "J");
  ds.Open();
  ds.SetFiltered(true);
  for (const TCase& c : cases) {
    // Options are set for each case so that the case-insensitive one does not carry over to
    // 'Miete', which must match only that spelling.
    ds.SetFilterOptions(c.Options);
    // Set while filtered: the second text replaces the first at once.
    ds.SetFilterText(c.Filter);
    EXPECT_EQ(Shown(ds), Model(c.Keep)) << c.Filter;
    EXPECT_EQ(ds.RecordCount(), static_cast<int32_t>(Model(c.Keep).size())) << c.Filter;
  }
  ds.SetFiltered(false);
  EXPECT_EQ(Shown(ds).size(), rows.size());
  // Opened filtered, with the options given before.
  ds.Close();
  ds.SetFilterText("Art=1");
  ds.SetFiltered(true);
  ds.Open();
  EXPECT_EQ(Shown(ds), Model([](const TRow& r) { return r.Art == "1"; }));
}

TEST_P(DataSetSearch, AFilterTextThatDoesNotCompileLeavesTheFilterAsItWas) {
  TTableDataSet ds(db.DatabaseName(), "J");
  ds.SetFilterText("Art='3'");
  ds.SetFiltered(true);
  ds.Open();
  const std::vector<int32_t> before = Shown(ds);
  // While the dataset is filtered, a new text is compiled at once. The error must come before
  // anything is replaced, so text, state and rows are checked against the earlier ones.
  EXPECT_NE(CodeOf([&] { ds.SetFilterText("Art = ("); }), 0);
  EXPECT_EQ(ds.Filter(), "Art='3'");
  EXPECT_TRUE(ds.Filtered());
  EXPECT_EQ(Shown(ds), before);
  // Turning on a filter that does not compile leaves the dataset unfiltered.
  ds.SetFiltered(false);
  TTableDataSet other(db.DatabaseName(), "J");
  // Unfiltered, the same broken text is accepted and Open succeeds; the error waits until
  // SetFiltered(true) needs the text compiled.
  other.SetFilterText("Art = (");
  other.Open();
  EXPECT_NE(CodeOf([&] { other.SetFiltered(true); }), 0);
  EXPECT_FALSE(other.Filtered());
  EXPECT_EQ(Shown(other).size(), rows.size());
}

TEST_P(DataSetSearch, OnFilterRecordFiltersAtOnceAndTogetherWithTheText) {
  TTableDataSet ds(db.DatabaseName(), "J");
  ds.SetFiltered(true);
  ds.Open();
  EXPECT_EQ(Shown(ds).size(), rows.size());
  const auto even = [](plat::db::TDataSet& D, bool& Accept) { Accept = D.FieldByName("ID").AsInteger() % 2 == 0; };
  ds.SetOnFilterRecord(even);
  EXPECT_EQ(ds.State(), plat::db::dsBrowse);
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);  // at once, on the first record it lets through
  EXPECT_EQ(Shown(ds), Model([](const TRow& r) { return r.ID % 2 == 0; }));
  ds.SetFilterText("Art='2'");
  EXPECT_EQ(Shown(ds), Model([](const TRow& r) { return r.ID % 2 == 0 && r.Art == "2"; }));
  // Another handler chooses again; none shows what the text selects.
  ds.SetOnFilterRecord([](plat::db::TDataSet& D, bool& Accept) { Accept = D.FieldByName("ID").AsInteger() > 100; });
  EXPECT_EQ(Shown(ds), Model([](const TRow& r) { return r.ID > 100 && r.Art == "2"; }));
  ds.SetOnFilterRecord(nullptr);
  EXPECT_EQ(Shown(ds), Model([](const TRow& r) { return r.Art == "2"; }));
  // Unfiltered, the event is not asked.
  int calls = 0;
  ds.SetOnFilterRecord([&](plat::db::TDataSet&, bool& Accept) { ++calls, Accept = false; });
  ds.SetFiltered(false);
  // The handler may have been asked while the filter was still on, so the count starts again once
  // it is off.
  calls = 0;
  EXPECT_EQ(Shown(ds).size(), rows.size());
  EXPECT_EQ(calls, 0);
}

TEST_P(DataSetSearch, LocateAndLookupSearchWithTheSQLComparisons) {
  TTableDataSet ds(db.DatabaseName(), "J");
  ds.Open();
  ds.MoveBy(10);
  const int32_t here = ds.FieldByName("ID").AsInteger();
  // A missing key: Null, and the dataset stays where it was.
  EXPECT_TRUE(ds.Lookup("Text", {Variant("Pacht")}, "ID").IsNull());
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), here);
  EXPECT_FALSE(ds.Locate("Text", Variant("Pacht"), 0));
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), here);
  // A key that is there: its row's value, and still no move.
  const TRow& strom = *std::find_if(rows.begin(), rows.end(), [](const TRow& r) { return r.Text == "Strom"; });
  EXPECT_EQ(ds.Lookup("Text", {Variant("Strom")}, "ID").AsInteger(), strom.ID);
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), here);
  // Stepping on shows that the Lookup left the position alone as well as the field values: the
  // next ID is here + 1.
  ds.Next();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), here + 1);
  // Case-insensitive partial keys: the first text that starts with "mie".
  const auto firstOf = [&](const std::function<bool(const TRow&)>& Keep) {
    // Dereferences the result directly, so it may be used only for conditions that some row meets.
    return std::find_if(rows.begin(), rows.end(), Keep)->ID;
  };
  ASSERT_TRUE(ds.Locate("Text", Variant("mie"), plat::db::loCaseInsensitive | plat::db::loPartialKey));
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), firstOf([](const TRow& r) { return Lower(r.Text).rfind("mie", 0) == 0; }));
  // Without loCaseInsensitive the prefix must match exactly, and the candidates begin with Mie,
  // MIE or mie but not mIE.
  EXPECT_FALSE(ds.Locate("Text", Variant("mIE"), plat::db::loPartialKey));
  // Several key fields are joined by semicolons and their values follow in the same order; the row
  // must match both.
  ASSERT_TRUE(ds.Locate("Art;Text", {Variant("2"), Variant("MIETZINS")}, 0));
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(),
            firstOf([](const TRow& r) { return r.Art == "2" && r.Text == "MIETZINS"; }));
  // Through the interface the SQL layer uses.
  IVLMDataSet& seen = ds;
  ASSERT_TRUE(seen.Locate("Text", {Variant("zinsen")}, vlm::loCaseInsensitive));
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), firstOf([](const TRow& r) { return r.Text == "Zinsen"; }));
}

TEST_P(DataSetSearch, LocateShowsTheRowFoundAsItIsStoredNow) {
  if (GetParam() == "TEMP") GTEST_SKIP() << "the rows of a TEMP table are never changed";
  TTableDataSet ds(db.DatabaseName(), "J");
  // The fields are made by hand before Open, one for each field definition, so that the calculated
  // Twice can stand beside the stored ones.
  ds.InitFieldDefs();
  for (int32_t i = 0; i < ds.FieldDefs().Count(); ++i) ds.Fields().Add(ds.FieldDefs()[i].CreateField());
  ds.Fields().Add(plat::db::CreateField(plat::db::ftInteger, "Twice")).SetFieldKind(plat::db::fkCalculated);
  ds.OnCalcFields = [](plat::db::TDataSet& D) {
    D.FieldByName("Twice").SetAsInteger(2 * D.FieldByName("ID").AsInteger());
  };
  ds.Open();
  TTableDataSet other(db.DatabaseName(), "J");
  other.Open();
  // rows[20] has ID 21 and rows[21] has ID 22, hence the RecNo of 21 expected below.
  const int32_t id = rows[20].ID, next = rows[21].ID;
  // Another dataset changes the row after this one last read it.
  ASSERT_TRUE(other.Locate("ID", Variant(id), 0));
  other.Edit();
  other.FieldByName("Text").SetAsString("geändert");
  other.Post();
  struct TCase {
    const char* Keys;
    std::vector<Variant> Values;
  };
  for (const TCase& c : {TCase{"ID", {Variant(id)}}, TCase{"Text", {Variant("geändert")}}}) {
    // Starting from the first row makes each Locate travel. The second case can succeed only on
    // what is stored now, because no model row has the text geändert.
    ds.First();
    ASSERT_TRUE(ds.Locate(c.Keys, c.Values, 0)) << c.Keys;
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), id) << c.Keys;
    EXPECT_EQ(ds.FieldByName("Text").AsString(), "geändert") << c.Keys;
    EXPECT_EQ(ds.FieldByName("Twice").AsInteger(), 2 * id) << c.Keys;
    EXPECT_EQ(ds.RecNo(), 21) << c.Keys;
  }
  // A Lookup leaves the row shown where it was: a refresh and the next
  // step read the table, not the row the lookup found.
  EXPECT_EQ(ds.Lookup("ID", {Variant(rows[5].ID)}, "Text").AsAnsiString(), rows[5].Text);
  ds.Refresh();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), id);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), next);
  // The row found is the one an edit changes.
  ASSERT_TRUE(ds.Locate("ID", Variant(id), 0));
  ds.Edit();
  ds.FieldByName("Text").SetAsString("wieder");
  ds.Post();
  other.Refresh();
  ASSERT_TRUE(other.Locate("ID", Variant(id), 0));
  EXPECT_EQ(other.FieldByName("Text").AsString(), "wieder");
}

TEST_P(DataSetSearch, FindRecordSearchesByTheFilterWithoutFiltering) {
  TTableDataSet ds(db.DatabaseName(), "J");
  ds.SetFilterText("Art='1'");
  ds.Open();
  const std::vector<int32_t> ones = Model([](const TRow& r) { return r.Art == "1"; });
  // With three matches ones[1] cannot be the last row of the table, so the plain Next below has a
  // row to reach; IDs have no gaps, so that row is ones[1] + 1.
  ASSERT_GE(ones.size(), 3u);
  ASSERT_TRUE(ds.FindFirst());
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), ones[0]);
  ASSERT_TRUE(ds.FindNext());
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), ones[1]);
  EXPECT_FALSE(ds.Filtered());
  EXPECT_EQ(ds.RecordCount(), static_cast<int32_t>(rows.size()));
  ds.Next();  // the walk itself stays unfiltered
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), ones[1] + 1);
  ASSERT_TRUE(ds.FindLast());
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), ones.back());
  ASSERT_TRUE(ds.FindPrior());
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), ones[ones.size() - 2]);
  ds.Last();
  // A failed search returns false and keeps the current record, here the last one, ID 150.
  EXPECT_FALSE(ds.FindNext());
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), rows.back().ID);
  // The event is a search condition too.
  ds.SetFilterText("");
  // This handler accepts 50, 100 and 150. Filtered was never turned on for this dataset, so the
  // handler guides FindFirst and FindNext while the walk still shows every row.
  ds.SetOnFilterRecord([](plat::db::TDataSet& D, bool& Accept) { Accept = D.FieldByName("ID").AsInteger() % 50 == 0; });
  ASSERT_TRUE(ds.FindFirst());
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 50);
  ASSERT_TRUE(ds.FindNext());
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 100);
  EXPECT_EQ(Shown(ds).size(), rows.size());
}

TEST_P(DataSetSearch, DistinctViewsAndProjectionsReopenTheDataset) {
  TVLMTable table;
  table.SetDatabaseName(db.DatabaseName());
  table.SetTableName("J");
  table.Open();
  EXPECT_FALSE(table.IsDistinctApplied());
  table.ApplyDistinct({"Art", "Text"}, {"", ""}, {"", ""});
  table.First();
  EXPECT_TRUE(table.IsDistinctApplied());
  EXPECT_EQ(table.Handle()->DistinctFieldCount, 2);
  EXPECT_EQ(table.Handle()->IndexName, "IX_ArtText");  // the index that leads with them
  std::vector<std::pair<std::string, std::string>> pairs, model;
  for (table.First(); !table.Eof(); table.Next())
    pairs.emplace_back(table.FieldByName("Art").AsString(), table.FieldByName("Text").AsString());
  // The expected result is the set of distinct pairs, at most 5 kinds times 6 texts = 30.
  // std::unique removes only neighbouring duplicates, so the list is sorted first.
  for (const TRow& r : rows) model.emplace_back(r.Art.value_or(""), r.Text);
  std::sort(model.begin(), model.end());
  model.erase(std::unique(model.begin(), model.end()), model.end());
  std::sort(pairs.begin(), pairs.end());  // the index orders them by the locale
  EXPECT_EQ(pairs, model);
  // Closed here so that the count of datasets on db further down can be 1.
  table.Close();

  TTableDataSet ds(db.DatabaseName(), "J");
  ds.Open();
  std::string message;
  // J has no field Nope. The list is refused as a whole, so the valid ID entry must not take
  // effect either.
  EXPECT_EQ(CodeOf([&] { ds.ApplyProjection({"ID", "Nope"}, {"", ""}); }, &message), 10323) << message;
  EXPECT_EQ(ds.FieldCount(), 4);  // a refused list changes nothing
  // The columns follow the order of the list, not of the table. Two of them ask for the name X;
  // the first keeps it and the second becomes X_1.
  ds.ApplyProjection({"Text", "ID", "Art"}, {"X", "X", ""});
  ASSERT_TRUE(ds.Active());
  ASSERT_EQ(ds.FieldCount(), 3);
  EXPECT_EQ(ds.Fields()[0].FieldName(), "X");
  EXPECT_EQ(ds.Fields()[1].FieldName(), "X_1");
  EXPECT_EQ(ds.Fields()[2].FieldName(), "Art");
  ds.First();
  EXPECT_EQ(ds.FieldByName("X").AsString(), rows[0].Text);
  EXPECT_EQ(ds.FieldByName("X_1").AsInteger(), rows[0].ID);
  EXPECT_EQ(ds.RecordCount(), static_cast<int32_t>(rows.size()));
  EXPECT_EQ(ds.Database(), &db);
  EXPECT_EQ(db.DataSetCount(), 1);
  // The projection lasts until the dataset closes; it frees its cursor then.
  ds.Close();
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 4);
}

// Each test above runs once per store; the string reaches SetUp and TearDown through GetParam.
INSTANTIATE_TEST_SUITE_P(Stores, DataSetSearch, ::testing::Values("file", "MEMORY", "TEMP"));
