// An index whose node entries do not fit three to a page is refused when it
// is defined, before any page is touched: its tree could not split (a node
// of two entries past full splits into halves that are full again).
#include <gtest/gtest.h>

#include <string>

#include "engine/storage/tables/VLMIndexManager.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/btree/BTreeTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;

namespace {

class SizedTable : public IVLMIndexManagerTable {
public:
  SizedTable() {
    for (const auto& [name, size] : {std::pair<const char*, int32_t>{"LONG", 3000}, {"SHORT", 10}}) {
      TVLMFieldDef* def = FieldDefs.AddCreated();
      def->Name = name;
      def->SetFieldDefDataType(aftString, size);
    }
    FieldDefs.RecalcFieldOffsets();
  }
  int32_t GetNewObjectId() override { return ++ObjectIds; }
  TVLMPageManager* GetTablePageManager() override { return &TablePages; }
  int32_t GetRecordStoreTableState() override { return 0; }
  void GetStoredRecordBuffer(int32_t, TVLMNavigationInfo& Info) override { Info.GetRecordResult = grrError; }
  int32_t GetCursorSessionID(TVLMCursor*) override { return 1; }
  const TVLMFieldDefs* GetCursorFieldDefs(TVLMCursor*) override { return &FieldDefs; }
  uint8_t* GetCursorCurrentRecordBuffer(TVLMCursor*) override { return nullptr; }
  TVLMPageItemID GetCursorCurrentRecordID(TVLMCursor*) override { return {-1, 0}; }

  TVLMFieldDefs FieldDefs;
  quvtest::TestPageStore TablePages{4096};  // 4056 bytes of data: node entries up to 1346 bytes
  quvtest::TestPageStore TempPages{256};    // 216 bytes: node entries up to 66 bytes
  int32_t ObjectIds = 0;
};

// Without a B-tree factory, a definition that passes the check fails at the
// build with 20921: the check comes first.
class IndexKeySize : public ::testing::Test {
protected:
  void SetUp() override {
    saved = IndexFactory();
    SetIndexFactory(nullptr);
  }
  void TearDown() override { SetIndexFactory(saved); }

  static void Define(TVLMIndexDef& Def, const char* Name, std::initializer_list<std::pair<const char*, int32_t>> Cols,
                     bool Temporary = false) {
    Def.Name = Name;
    Def.Temporary = Temporary;
    Def.SetColumnCount(static_cast<int32_t>(Cols.size()));
    int32_t i = 0;
    for (const auto& [field, maxIndexed] : Cols) {
      Def.GetIndexColumn(i)->FieldName = field;
      Def.GetIndexColumn(i++)->MaxIndexedSize = maxIndexed;
    }
  }

  TVLMIndexFactory saved = nullptr;
  SizedTable table;
  TVLMBaseIndexManager manager{&table, &table.TempPages};
  int dummy = 0;
  TVLMCursor* cursor = reinterpret_cast<TVLMCursor*>(&dummy);
};

TEST_F(IndexKeySize, NodeEntriesMustFitThreeToAPage) {
  const struct {
    const char* what;
    std::initializer_list<std::pair<const char*, int32_t>> columns;
    bool temporary;
    int32_t code;
  } cases[] = {
      {"cut to 20 bytes", {{"LONG", 20}}, false, 20921},
      {"whole 3000 bytes", {{"LONG", 3000}}, false, 20036},
      {"largest that fits: 1339 + 3 key bytes", {{"LONG", 1339}}, false, 20921},
      {"one byte more", {{"LONG", 1340}}, false, 20036},
      {"two columns together too long", {{"LONG", 700}, {"LONG", 700}}, false, 20036},
      {"short column whole", {{"SHORT", 20}}, false, 20921},
      {"temporary index on the small pages", {{"LONG", 60}}, true, 20036},
      {"temporary index that fits them", {{"LONG", 59}}, true, 20921},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TVLMIndexDef def;
    Define(def, "IX_TEST", c.columns, c.temporary);
    std::string message;
    const int32_t idsBefore = table.ObjectIds;
    EXPECT_EQ(CodeOf([&] { manager.CreateIndex(cursor, def); }, &message), c.code);
    EXPECT_EQ(manager.IndexDefs.Count(), 0);
    if (c.code == 20036) {
      EXPECT_NE(message.find("'IX_TEST'"), std::string::npos) << message;
      EXPECT_EQ(table.ObjectIds, idsBefore);  // refused before anything else
    }
  }
  EXPECT_EQ(table.TablePages.LivePages(), 0);
  EXPECT_EQ(table.TempPages.LivePages(), 0);
}

TEST_F(IndexKeySize, ATableWithATooLongIndexKeepsNoneOfItsDefinitions) {
  TVLMIndexDefs defs;
  Define(*defs.AddCreated(), "IX_LONG", {{"LONG", 3000}});
  Define(*defs.AddCreated(), "IX_SHORT", {{"SHORT", 20}});
  manager.CreateIndexDefs(defs);
  EXPECT_EQ(CodeOf([&] { manager.CreateIndexesByIndexDefs(cursor); }), 20036);
  EXPECT_EQ(manager.IndexDefs.Count(), 0);
  EXPECT_EQ(table.TablePages.LivePages(), 0);
}

}  // namespace
