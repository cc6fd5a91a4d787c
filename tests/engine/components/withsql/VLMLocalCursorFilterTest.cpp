// The local cursor's filters, Locate and record-match tests with the SQL
// layer's expressions, on a database file, MEMORY and TEMP: the records a
// cursor shows equal those a model of the rows selects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/components/LocalCursorTestUtil.h"
#include "tests/engine/components/withsql/FilterModelRows.h"

using namespace vlm;
using quvtest::TRow;
using quvtest::ModelRows;
using quvtest::Lower;
using quvtest::kJan2024;
using quvtest::kFeb2024;
using quvtest::CodeOf;
using quvtest::Connected;
using quvtest::TDataCursor;

namespace {

// Column positions, passed by number to SetFieldValue, SetText, Column and Seek, so their order
// has to follow the field list given to Create.
enum TCol : int32_t { colID, colDatum, colArt, colText };

// Stores the model's rows through the cursor and keeps the same rows in memory, so a test can put
// one question to both: the cursor by filter text or keys, the model by a C++ predicate. The
// parameter names the kind of database.
class LocalCursorFilters : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    std::string name = GetParam();
    if (name == "file") {
      name = dir.File("f.quv");
      quvtest::CreateFile(name);
    }
    session = Connected(name);
    t = std::make_unique<TDataCursor>(session.get(), "J");
    t->Create({{"ID", aftInteger}, {"Datum", aftDate}, {"Art", aftString, 2}, {"Text", aftString, 20}});
    t->Open();
    for (const TRow& r : rows) {
      TVLMCursor& c = t->Cursor;
      c.InternalInsert();
      c.InternalInitRecord(c.CurrentRecordBuffer, true);
      TVLMVariant v;
      v.SetAsInteger(r.ID);
      c.SetFieldValue(v, colID, false);
      v.SetAsTDate(r.Day);
      c.SetFieldValue(v, colDatum, false);
      // A row without Art leaves the column unset after InternalInitRecord, which makes it the
      // Null that the "is null" filter looks for.
      if (r.Art) t->SetText(colArt, *r.Art);
      t->SetText(colText, r.Text);
      c.InternalPost(true);
      // A fatal failure in SetUp keeps GoogleTest from running the test body, so a row that failed
      // to post shows up here and not as a wrong list of IDs later.
      ASSERT_EQ(c.ErrorCode, cecOK);
    }
  }
  void TearDown() override { t.reset(); }

  std::vector<int64_t> Expected(const std::function<bool(const TRow&)>& Keep) const {
    std::vector<int64_t> ids;
    for (const TRow& r : rows)
      if (Keep(r)) ids.push_back(r.ID);
    return ids;
  }
  // -1 stands for no match, so callers test for >= 0 and the model's IDs must not be negative.
  int64_t FirstID(const std::function<bool(const TRow&)>& Keep) const {
    const std::vector<int64_t> ids = Expected(Keep);
    return ids.empty() ? -1 : ids.front();
  }

  // Members are destroyed from the last to the first: the cursor uses the session, the session's
  // file lies in dir, and the engine scope has to outlast them.
  TVLMEngineScope engine;
  quvtest::TempDir dir;
  std::unique_ptr<TVLMLocalSession> session;
  std::unique_ptr<TDataCursor> t;
  const std::vector<TRow> rows = ModelRows();
};

INSTANTIATE_TEST_SUITE_P(Kinds, LocalCursorFilters, ::testing::Values("file", "MEMORY", "TEMP"),
                         [](const auto& Info) { return Info.param; });

}  // namespace

// Each filter replaces the one before it; dates compare with a text date at
// midnight, a text column with a number as text.
TEST_P(LocalCursorFilters, FiltersFollowTheSQLRules) {
  // An empty optional equals no text, so r.Art == "1" drops Null rows just as SQL does. The last
  // case dereferences Art, which is valid only behind the !r.Art test.
  const struct {
    const char* Text;
    bool CaseInsensitive;
    std::function<bool(const TRow&)> Keep;
  } cases[] = {
      {"Datum >= '2024-01-01'", false, [](const TRow& r) { return r.Day >= kJan2024; }},
      {"Art=1", false, [](const TRow& r) { return r.Art == "1"; }},
      {"Art = '1' and Datum < '2024-02-01'", false,
       [](const TRow& r) { return r.Art == "1" && r.Day < kFeb2024; }},
      {"Text = 'miete'", true, [](const TRow& r) { return Lower(r.Text) == "miete"; }},
      {"Text = 'miete'", false, [](const TRow&) { return false; }},
      {"Art is null or Art > '2'", false, [](const TRow& r) { return !r.Art || *r.Art > "2"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    t->Cursor.ActivateFilters(c.Text, c.CaseInsensitive, false);
    const std::vector<int64_t> expected = Expected(c.Keep);
    EXPECT_EQ(t->Column(colID), expected);
    EXPECT_EQ(t->Count(), static_cast<int64_t>(expected.size()));
  }
  t->Cursor.DeactivateFilters();
  EXPECT_EQ(t->Count(), static_cast<int64_t>(rows.size()));
  EXPECT_FALSE(t->Cursor.IsFilterApplied());

  // A text that does not parse raises and leaves no text filter behind.
  t->Cursor.ActivateFilters("Art=1", false, false);
  // The valid filter set just before gives this its meaning: after the failed call not even that
  // one may remain, so the count is back to the full table.
  EXPECT_NE(CodeOf([&] { t->Cursor.ActivateFilters("Unbekannt = 1", false, false); }), 0);
  EXPECT_FALSE(t->Cursor.IsFilterApplied());
  EXPECT_EQ(t->Count(), static_cast<int64_t>(rows.size()));
}

// Locate stands on the first record in the cursor's order that matches;
// a key that matches nothing leaves the cursor where it was.
TEST_P(LocalCursorFilters, LocateFindsTheFirstMatchOrStays) {
  TVLMVariant prefix, kind, text, none;
  prefix.SetAsAnsiString("mie");
  kind.SetAsAnsiString("2");
  text.SetAsAnsiString("Strom");
  none.SetAsAnsiString("Pacht");
  const struct {
    const char* Name;
    std::vector<std::string> Fields;
    std::vector<TVLMVariant*> Keys;
    bool CaseInsensitive, PartialKey;
    std::function<bool(const TRow&)> Match;
  } cases[] = {
      {"case-insensitive prefix", {"Text"}, {&prefix}, true, true,
       [](const TRow& r) { return Lower(r.Text).rfind("mie", 0) == 0; }},
      {"case-sensitive prefix", {"Text"}, {&prefix}, false, true,
       [](const TRow& r) { return r.Text.rfind("mie", 0) == 0; }},
      {"whole key", {"Text"}, {&prefix}, true, false, [](const TRow&) { return false; }},
      {"two fields", {"Art", "Text"}, {&kind, &text}, false, false,
       [](const TRow& r) { return r.Art == "2" && r.Text == "Strom"; }},
      {"no match", {"Text"}, {&none}, false, false, [](const TRow&) { return false; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from ID 7, so a failed Locate has a known place to stay on and a match is
    // not judged from where the previous case ended.
    ASSERT_TRUE(t->Seek(colID, 7));
    const TVLMPageItemID before = t->Cursor.CurrentRecordID;
    const int64_t expected = FirstID(c.Match);
    const bool found = t->Cursor.Locate(c.Fields, c.Keys, c.CaseInsensitive, c.PartialKey);
    EXPECT_EQ(found, expected >= 0);
    if (found) {
      EXPECT_EQ(t->Get(colID), expected);
    } else {
      // The record ID shows the position, colID the record in the buffer; a scan could restore one
      // and lose the other.
      EXPECT_EQ(t->Cursor.CurrentRecordID.PageNo, before.PageNo);
      EXPECT_EQ(t->Cursor.CurrentRecordID.PageItemNo, before.PageItemNo);
      EXPECT_EQ(t->Get(colID), 7);
    }
  }
}

// A record-match test answers for the whole table and leaves the cursor
// and its record as they were.
TEST_P(LocalCursorFilters, RecordMatchTestKeepsThePosition) {
  ASSERT_TRUE(t->Seek(colID, 5));
  const TVLMPageItemID before = t->Cursor.CurrentRecordID;
  TVLMVariant v;
  v.SetAsAnsiString("3");
  EXPECT_TRUE(t->Cursor.IsAnyRecordMatchCondition("Art", doEQ, v));
  v.SetAsAnsiString("9");
  EXPECT_FALSE(t->Cursor.IsAnyRecordMatchCondition("Art", doEQ, v));
  v.Clear();
  // Day numbers add up: 1 January plus 31, 29 and 31 days (2024 is a leap year) is 1 April.
  v.SetAsTDate(kJan2024 + 91);  // 2024-04-01
  EXPECT_EQ(t->Cursor.IsAnyRecordMatchCondition("Datum", doGT, v),
            FirstID([](const TRow& r) { return r.Day > kJan2024 + 91; }) >= 0);
  EXPECT_EQ(t->Cursor.CurrentRecordID.PageNo, before.PageNo);
  EXPECT_EQ(t->Cursor.CurrentRecordID.PageItemNo, before.PageItemNo);
  EXPECT_EQ(t->Get(colID), 5);
  // Stepping from 5 to 6 shows that later navigation also goes on from the old place, not from
  // where the match test's own search ended.
  EXPECT_TRUE(t->Next());
  EXPECT_EQ(t->Get(colID), 6);
}
