// DISTINCT views and key searches of the local cursor on a database file,
// MEMORY and TEMP.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/VLMMemory.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using quvtest::Connected;
using quvtest::TDataCursor;

namespace {

enum TCol : int32_t { colID, colA, colB, colC };

class LocalCursorSearch : public ::testing::TestWithParam<std::string> {
protected:
  // Table D (ID, A, B, C integers) with rows whose (A, B) pairs repeat.
  void SetUp() override {
    std::string name = GetParam();
    if (name == "file") {
      name = dir.File("d.quv");
      quvtest::CreateFile(name);
    }
    session = Connected(name);
    t = std::make_unique<TDataCursor>(session.get(), "D");
    vlm::TVLMIndexDefs indexes;
    quvtest::AddIndex(indexes, "BY_C", {"C"});
    t->Create({{"ID", aftInteger}, {"A", aftInteger}, {"B", aftInteger}, {"C", aftInteger}}, &indexes);
    t->Open();
    for (int32_t id = 1; id <= 60; ++id) {
      const int32_t a = id % 4, b = (id / 3) % 3;
      pairs.insert({a, b});
      ASSERT_EQ(t->Insert({{colID, id}, {colA, a}, {colB, b}, {colC, 100 - id}}), cecOK);
    }
  }
  void TearDown() override { t.reset(); }

  TVLMEngineScope engine;
  quvtest::TempDir dir;
  std::unique_ptr<TVLMLocalSession> session;
  std::unique_ptr<TDataCursor> t;
  std::set<std::pair<int64_t, int64_t>> pairs;
};

INSTANTIATE_TEST_SUITE_P(Kinds, LocalCursorSearch, ::testing::Values("file", "MEMORY", "TEMP"),
                         [](const auto& Info) { return Info.param; });

}  // namespace

// DISTINCT on two columns walks an index that leads with them and shows
// one record per pair, in the index's order; asking again finds that
// index, and a record filter set before stays.
TEST_P(LocalCursorSearch, DistinctOnTwoColumnsShowsEachPairOnce) {
  t->Cursor.ApplyDistinct({"A", "B"}, {"", ""}, {"", ""});
  EXPECT_EQ(t->Cursor.DistinctFieldCount, 2);
  ASSERT_NE(t->Cursor.IndexID, -1);
  const TVLMIndexDef* index = t->Cursor.GetIndexDefs().GetIndexDefByName(t->Cursor.IndexName);
  ASSERT_NE(index, nullptr);
  ASSERT_GE(index->ColumnCount(), 2);
  EXPECT_EQ(index->GetIndexColumn(0)->FieldName, "A");
  EXPECT_EQ(index->GetIndexColumn(1)->FieldName, "B");

  std::vector<std::pair<int64_t, int64_t>> shown;
  t->First();
  while (t->Next()) shown.emplace_back(t->Get(colA), t->Get(colB));
  const std::vector<std::pair<int64_t, int64_t>> expected(pairs.begin(), pairs.end());
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(t->Count(), static_cast<int64_t>(pairs.size()));

  const std::string name = t->Cursor.IndexName;
  const int32_t indexCount = t->Cursor.GetIndexDefs().Count();
  t->Cursor.FilterRecord = [](const uint8_t*, void*) { return true; };
  t->Cursor.ApplyDistinct({"A", "B"}, {"", ""}, {"", ""});
  EXPECT_EQ(t->Cursor.IndexName, name);
  EXPECT_EQ(t->Cursor.GetIndexDefs().Count(), indexCount);
  EXPECT_TRUE(t->Cursor.IsFilterApplied());
}

// FindKey searches the current index with the cursor's key buffer.
TEST_P(LocalCursorSearch, FindKeySearchesTheCurrentIndex) {
  t->Cursor.SetIndexName("BY_C");
  uint8_t* key = t->Cursor.AllocateKeyRecordBuffer();
  t->Cursor.KeyBuffer = key;
  t->Cursor.InternalInitKeyBuffer(key);
  t->Cursor.KeyFieldCount = 1;
  const struct {
    int64_t C;
    TVLMSearchCondition Condition;
    int64_t ID;  // -1: none
  } cases[] = {
      {55, scEqual, 45}, {55, scGreater, 44}, {39, scEqual, -1}, {39, scGreaterEqual, 60},
      {100, scGreaterEqual, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.C);
    TVLMVariant v;
    v.SetAsInteger(static_cast<int32_t>(c.C));
    t->Cursor.SetFieldValue(v, colC, false, key);
    const bool found = t->Cursor.FindKey(c.Condition);
    EXPECT_EQ(found, c.ID >= 0);
    if (found) {
      ASSERT_EQ(t->Cursor.GetRecordBuffer(grmCurrent), grrOK);
      EXPECT_EQ(t->Get(colID), c.ID);
    }
  }
  t->Cursor.KeyBuffer = nullptr;
  GlobalMemoryManager().FreeAndNillMem(key);
}
