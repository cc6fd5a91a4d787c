#pragma once
// Engine datasets on real tables: until the table component exists, a small
// dataset opens a local cursor on a table of its database component, the way
// the table component will.
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMEngineError.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMMain.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace quvtest {

// The code of the engine error that f raises, 0 for none.
template <class F>
int32_t EngineCodeOf(F&& f) {
  try {
    f();
  } catch (const vlm::EVLMEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

class TTableDataSet : public vlm::TVLMDataSet {
public:
  TTableDataSet(const std::string& DatabaseName, const std::string& Table) : TableName(Table) {
    SetDatabaseName(DatabaseName);
  }
  ~TTableDataSet() override { CloseForDestroy(); }

  std::string TableName;
  // How long record operations wait for locks; short for tests.
  vlm::TVLMCursorLockWaits LockWaits{.EditTable = {.TryCount = 3, .DelayMS = 2},
                                     .Record = {.TryCount = 3, .DelayMS = 2},
                                     .PostTable = {.TryCount = 3, .DelayMS = 2},
                                     .DeleteTable = {.TryCount = 3, .DelayMS = 2},
                                     .BlobTable = {.TryCount = 3, .DelayMS = 2}};

  vlm::TVLMLocalCursor* LocalCursor() const { return dynamic_cast<vlm::TVLMLocalCursor*>(Handle()); }

  // The record-operation hooks as the framework calls them.
  using vlm::TVLMDataSet::InternalDelete;
  using vlm::TVLMDataSet::InternalPost;

protected:
  std::unique_ptr<vlm::TVLMCursor> CreateHandle() override {
    auto cursor = std::make_unique<vlm::TVLMLocalCursor>();
    cursor->Session = Database()->Handle();
    cursor->TableName = TableName;
    cursor->LockWaits = LockWaits;
    vlm::TVLMFieldDefs fields;
    vlm::TVLMIndexDefs indexes;
    vlm::TVLMConstraintDefs constraints;
    cursor->OpenTableByFieldDefs(fields, indexes, constraints);
    return cursor;
  }
};

// A test with the engine started, headless windows registered, and the
// database component "Books" open on a new file.
class BooksDatabaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    db.SetDatabaseName("Books");
    db.SetDatabaseFileName(dir.File("books.quv"));
    db.CreateDatabase();
    db.Open();
  }

  vlm::TVLMEngineScope engine;
  vlm::TVLMHeadlessWindows windows;
  vlm::TVLMEngineWindowsScope windowsScope{windows};
  TempDir dir;
  vlm::TVLMDatabase db;
};

}  // namespace quvtest
