/*
 * Tests TVLMBaseIndexManager and the index matching rule on their own, with test doubles on both
 * sides of the manager. FakeTable plays the table that supplies object IDs, page stores, record
 * reads and cursor data, and FakeIndex plays the index the manager builds through the registered
 * factory. Each FakeIndex writes what it did to the shared GCalls log and takes new root pages
 * from GNextRoot, so a test can check the order of calls and whether a new root reached the
 * manager's own list. The globals are shared by the tests, so the fixture resets them before each
 * one and sets the factory anew.
 */
#include "engine/storage/tables/VLMIndexManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMStream.h"
#include "engine/storage/engines/VLMMemEngine.h"

using namespace vlm;

namespace {

using Strings = std::vector<std::string>;

// What the test-double indexes did, in order: "<operation> <index name>".
std::vector<std::string> GCalls;
// Names whose build fails.
std::set<std::string> GFailingBuilds;
// Next root page number to give out. SetUp puts it back to 10, so in a fixture test the first
// index built has root 10, the second 11, and later moves go on from there; the expected roots
// below depend on that count.
int32_t GNextRoot = 10;
// Run inside a rebuild (to test the re-entry guard).
std::function<void()> GDuringRebuild;

// Holds no keys or pages: what tests observe is the log, the root numbers and the result codes. It
// works on the IndexDef inherited from TVLMIndex, which is not the object in the manager's list.
class FakeIndex : public TVLMIndex {
public:
  using TVLMIndex::TVLMIndex;

  // Several tests compare the whole log with an exact list, so a Note added to another operation
  // can change what they must expect.
  void Note(const std::string& What) { GCalls.push_back(What + " " + IndexDef->Name); }
  // A new root, in the index's own definition only: the manager must take it
  // from there.
  void MoveRoot() { IndexDef->RootPageNo = GNextRoot++; }

  // The base call comes first because the log entry, the failure lookup and MoveRoot all go
  // through IndexDef, which must describe the new index by then.
  void CreateIndex(TVLMCursor* Cursor, TVLMIndexDef* aIndexDef) override {
    TVLMIndex::CreateIndex(Cursor, aIndexDef);
    Note("create");
    // Thrown after the log entry but before MoveRoot: a failed build shows up as "create" and uses
    // up no root number.
    if (GFailingBuilds.count(IndexDef->Name)) throw EVLMException(1, "build failed");
    MoveRoot();
  }
  void DropIndex(int32_t) override { Note("drop"); }
  // Emptying takes a new root, so a manager that kept the old number in its list would be found
  // out.
  void EmptyIndex(int32_t) override {
    Note("empty");
    MoveRoot();
  }
  void OpenIndex(const TVLMIndexDef* aIndexDef) override {
    TVLMIndex::OpenIndex(aIndexDef);
    Note("open");
  }
  // The root moves before the hook runs. The hook may call the manager again or throw, and an
  // exception from it goes straight on to the manager.
  void RebuildTemporaryIndex(TVLMCursor*) override {
    Note("rebuild");
    MoveRoot();
    if (GDuringRebuild) GDuringRebuild();
  }
  // Reports success whatever was asked; "get" against "closest" in the log is how a test tells
  // which of the two lookups the manager chose.
  void GetRecordBuffer(int32_t, TVLMNavigationInfo& Info, TVLMIndexPositionCache*, int32_t) override {
    Note("get");
    Info.GetRecordResult = grrOK;
  }
  void GetClosestRecordBuffer(int32_t, TVLMNavigationInfo& Info, TVLMIndexPositionCache*, int32_t) override {
    Note("closest");
    Info.GetRecordResult = grrOK;
  }
  // The overrides from here on return fixed answers and log nothing, except for the insert, delete
  // and update ones. A test that depends on one of the others has to give it a body first.
  TVLMKeyPath* CreateIndexPosition() override { return nullptr; }
  void FreeIndexPosition(TVLMKeyPath*& IndexPosition) override { IndexPosition = nullptr; }
  bool GetIndexPosition(int32_t, const TVLMPageItemID&, const uint8_t*, TVLMKeyPath*) override { return false; }
  int32_t CompareRecordPositionsInIndex(TVLMKeyPath*, TVLMKeyPath*) override { return 0; }
  int64_t GetRecNoByRecordID(int32_t, const TVLMPageItemID&, const uint8_t*) override { return 0; }
  TVLMPageItemID GetRecordIDByRecNo(int32_t, int64_t) override { return {}; }
  void ApplyDistinctToRecordBitmap(int32_t, TVLMRecordBitmap*, int32_t) override {}
  TVLMIndexSearchInfo* CreateSearchInfo() override { return nullptr; }
  void FreeSearchInfo(TVLMIndexSearchInfo*) override {}
  bool FindRecord(int32_t, bool, bool, TVLMScanSearchCondition*, TVLMScanSearchCondition*, uint8_t*, TVLMPageItemID&,
                  TVLMIndexSearchInfo*) override {
    return false;
  }
  int32_t CompareRecordBuffersByIndex(const uint8_t*, const uint8_t*, int32_t) override { return 0; }
  int32_t CompareConditions(TVLMScanSearchCondition*, TVLMScanSearchCondition*) override { return 0; }
  int64_t GetApproxRangeRecordCount(int32_t, int64_t, TVLMScanSearchCondition*, TVLMScanSearchCondition*) override {
    return 0;
  }
  bool CanInsertRecord(int32_t, const uint8_t*) override { return true; }
  bool CanUpdateRecord(int32_t, const uint8_t*, const uint8_t*) override { return true; }
  // Only an index named SPLITS moves its root on insert, which lets one test hold an index whose
  // root changes next to one whose root stays.
  void InsertRecord(TVLMCursor*) override {
    Note("insert");
    if (IndexDef->Name == "SPLITS") MoveRoot();
  }
  void DeleteRecord(TVLMCursor*) override { Note("delete"); }
  // One update reaches an index as two calls, with Before set and then cleared; the log keeps them
  // apart by name.
  void UpdateRecord(TVLMCursor*, bool Before) override { Note(Before ? "update-before" : "update-after"); }
  int32_t GetMaxEntriesPerPage() override { return 1; }
  void GetRecordIDByIndexPosition(int32_t, TVLMKeyPath*, TVLMPageItemID&) override {}
};

// Has the signature SetIndexFactory takes. The manager calls it for each index object it needs,
// both for building and for opening.
std::unique_ptr<TVLMIndex> MakeFakeIndex(TVLMBaseIndexManager* Manager) { return std::make_unique<FakeIndex>(Manager); }

// Two cursors of two sessions on one table; the record store holds the
// current record unless RecordGone.
struct FakeCursor {
  int32_t SessionID;
  uint8_t Record[8]{};
  TVLMPageItemID RecordID{7, 1};
};

// Answers the manager's questions about table and cursor from plain public fields, which a test
// sets directly to stage a state, such as a raised TableState or a missing record.
class FakeTable : public IVLMIndexManagerTable {
public:
  int32_t NextObjectID = 100;
  int32_t TableState = 0;
  bool RecordGone = false;
  int StoreReads = 0;
  TVLMFieldDefs FieldDefs;
  // Real page stores: the manager reads their page size when it checks a
  // new index's key size.
  TVLMMemoryPageManager Pages[2];

  // The TVLMCursor pointer is really the address of a FakeCursor and must be cast back here before
  // use. Code reached with such a pointer may only pass it on, as the memory behind it has no
  // TVLMCursor layout.
  static FakeCursor* Of(TVLMCursor* Cursor) { return reinterpret_cast<FakeCursor*>(Cursor); }
  // A different object from the table's Pages[0], so comparing addresses shows which store an
  // index was given.
  TVLMPageManager* TempPageManager() { return &Pages[1]; }

  // IDs run 100, 101 and so on for each fixture object, since FakeTable is a member of the
  // fixture. Some tests rely on the first index being 100.
  int32_t GetNewObjectId() override { return NextObjectID++; }
  TVLMPageManager* GetTablePageManager() override { return &Pages[0]; }
  int32_t GetRecordStoreTableState() override { return TableState; }
  // Counts the reads and insists on grmCurrent: the manager must ask for the record it stands on,
  // whatever direction its caller asked for.
  void GetStoredRecordBuffer(int32_t, TVLMNavigationInfo& Info) override {
    ++StoreReads;
    EXPECT_EQ(Info.GetRecordMode, grmCurrent);
    Info.GetRecordResult = RecordGone ? grrError : grrOK;
  }
  int32_t GetCursorSessionID(TVLMCursor* Cursor) override { return Of(Cursor)->SessionID; }
  const TVLMFieldDefs* GetCursorFieldDefs(TVLMCursor*) override { return &FieldDefs; }
  uint8_t* GetCursorCurrentRecordBuffer(TVLMCursor* Cursor) override { return Of(Cursor)->Record; }
  TVLMPageItemID GetCursorCurrentRecordID(TVLMCursor* Cursor) override { return Of(Cursor)->RecordID; }
};

void AddColumn(TVLMFieldDefs& Defs, const char* Name, TVLMAdvancedFieldType Type, int32_t Size) {
  TVLMFieldDef* def = Defs.AddCreated();
  def->Name = Name;
  def->SetFieldDefDataType(Type, Size);
}

// "A+" ascending case-sensitive, "A-" descending, "A~" ascending
// case-insensitive.
TVLMIndexDef* AddIndexDef(TVLMIndexDefs& Defs, const std::string& Name, int32_t ObjectID, const Strings& Columns,
                          bool Temporary = false, int32_t SessionID = -1) {
  TVLMIndexDef* def = Defs.AddCreated();
  def->Name = Name;
  def->ObjectID = ObjectID;
  def->Temporary = Temporary;
  def->SessionID = SessionID;
  // The columns must exist before GetIndexColumn can fill them in, so the count is set first.
  def->SetColumnCount(static_cast<int32_t>(Columns.size()));
  for (size_t i = 0; i < Columns.size(); ++i) {
    TVLMIndexColumn* column = def->GetIndexColumn(static_cast<int32_t>(i));
    // The last character is the marker and the rest the name: "A-" gives FieldName "A" with
    // Descending set, and "N~" gives "N" with CaseInsensitive set. An entry must therefore never
    // be empty.
    column->FieldName = Columns[i].substr(0, Columns[i].size() - 1);
    column->Descending = Columns[i].back() == '-';
    column->CaseInsensitive = Columns[i].back() == '~';
  }
  return def;
}

class IndexManagerTest : public ::testing::Test {
protected:
  // The log, the failure names, the hook and the root counter outlive a test, so they are cleared
  // before the manager exists. The table has one number and one string column because the case
  // rules differ between them.
  void SetUp() override {
    GCalls.clear();
    GFailingBuilds.clear();
    GDuringRebuild = nullptr;
    GNextRoot = 10;
    SetIndexFactory(&MakeFakeIndex);
    AddColumn(Table.FieldDefs, "A", aftInteger, 0);
    AddColumn(Table.FieldDefs, "S", aftString, 10);
    Manager = std::make_unique<TVLMBaseIndexManager>(&Table, Table.TempPageManager());
  }
  void TearDown() override {
    Manager.reset();
    SetIndexFactory(nullptr);
    // The hook may hold references to locals of the test body, which are gone by now, so it must
    // not live on into the next test.
    GDuringRebuild = nullptr;
  }

  TVLMCursor* Cursor(FakeCursor& C) { return reinterpret_cast<TVLMCursor*>(&C); }
  TVLMIndexDef* Def(const std::string& Name) { return Manager->IndexDefs.GetIndexDefByName(Name); }
  // Builds the index through the manager on behalf of Session1, with one ASC and one CASE entry
  // per column because the three lists must be equally long. Returns the object ID.
  int32_t CreatePersistent(const std::string& Name, const Strings& Columns) {
    TVLMIndexDef def;
    def.Name = Name;
    def.AssignByNames(Columns, Strings(Columns.size(), "ASC"), Strings(Columns.size(), "CASE"));
    return Manager->CreateIndex(Cursor(Session1), def);
  }

  // Table stands before Manager because the manager is built with its address: members are
  // destroyed in reverse order, so the table outlives it.
  FakeTable Table;
  std::unique_ptr<TVLMBaseIndexManager> Manager;
  FakeCursor Session1{1};
  FakeCursor Session2{2};
};

// Returns 0 when nothing was thrown, so a test expecting a code also fails if the action succeeds.
// Exceptions of other types pass through.
int ErrorCode(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EVLMException& e) {
    return e.NativeError();
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Matching rule

TEST(IndexMatchingRule, FindsTheFirstDefinitionThatServesTheRequest) {
  TVLMFieldDefs fields;
  AddColumn(fields, "A", aftInteger, 0);
  AddColumn(fields, "B", aftInteger, 0);
  AddColumn(fields, "N", aftInteger, 0);
  AddColumn(fields, "S", aftString, 10);
  AddColumn(fields, "\xC4RGER", aftString, 10);
  // The order of this list is part of the test. S has its case-insensitive index first, so a CASE
  // request must step over 6 to reach 7, while "NO_CASE" and "case" stop at 6.
  TVLMIndexDefs defs;
  AddIndexDef(defs, "IDX_AB", 1, {"A+", "B+"});
  AddIndexDef(defs, "IDX_P", 2, {"P+"});
  AddIndexDef(defs, "TMP_T2", 3, {"T+"}, true, 2);
  AddIndexDef(defs, "IDX_N_CASE", 4, {"N+"});
  AddIndexDef(defs, "IDX_N_NOCASE", 5, {"N~"});
  AddIndexDef(defs, "IDX_S_NOCASE", 6, {"S~"});
  AddIndexDef(defs, "IDX_S_CASE", 7, {"S+"});
  // The hex escape ends at R, which is no hex digit. In Latin-1, 0xC4 and 0xE4 are the two cases
  // of one letter, and the requests below show that they count as different here.
  AddIndexDef(defs, "IDX_AERGER", 8, {"\xC4RGER+"});
  AddIndexDef(defs, "IDX_D", 9, {"D-"});

  // Expected is the object ID of the definition that should be found, or -1 when none serves the
  // request.
  struct Case {
    Strings Names, AscDesc, Case;
    int32_t SessionID;
    int32_t Expected;
  };
  const Case cases[] = {
      {{"A"}, {""}, {""}, 1, 1},                          // a leading column of (A, B)
      {{"a", "b"}, {"ASC", "ASC"}, {"", ""}, 1, 1},       // a to z compare upper-cased
      {{"A", "B"}, {"ASC", "DESC"}, {"", ""}, 1, -1},     // B is ascending
      {{"P", "Q"}, {"", ""}, {"", ""}, 1, -1},            // (P) has too few columns
      {{"T"}, {""}, {""}, 1, -1},                         // another session's temporary index
      {{"T"}, {""}, {""}, 2, 3},                          // the owner's
      {{"N"}, {""}, {"NO_CASE"}, 1, 5},                   // NO_CASE binds a number column too
      {{"N"}, {""}, {"CASE"}, 1, 4},                      // CASE binds only strings: first wins
      {{"S"}, {""}, {"CASE"}, 1, 7},                      // a string column must be case-sensitive
      {{"S"}, {""}, {"NO_CASE"}, 1, 6},                   //
      {{"S"}, {""}, {"case"}, 1, 6},                      // other texts accept both
      {{"\xE4rger"}, {""}, {""}, 1, -1},                  // only a to z are upper-cased
      {{"\xC4rger"}, {""}, {""}, 1, 8},                   //
      {{"D"}, {"DESC"}, {""}, 1, 9},                      //
      {{"D"}, {"ASC"}, {""}, 1, -1},                      //
      {{"D"}, {"asc"}, {""}, 1, 9},                       // exact texts only
      {{"X"}, {""}, {""}, 1, -1},                         // no index on X
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Names[0] + " session " + std::to_string(c.SessionID));
    EXPECT_EQ(FindIndex(defs, &c.Names, &c.AscDesc, &c.Case, c.SessionID, &fields), c.Expected);
    // The yes-or-no function has to agree with FindIndex on the same request, so each row checks
    // both.
    EXPECT_EQ(IsIndexExists(defs, &c.Names, &c.AscDesc, &c.Case, c.SessionID, &fields), c.Expected != -1);
  }
}

TEST(IndexMatchingRule, RefusesMissingAndUnequalLists) {
  TVLMIndexDefs defs;
  const Strings one{"A"}, two{"A", "B"};
  struct Case {
    const Strings *Names, *AscDesc, *Case;
    int32_t Code;
    const char* Message;
  };
  // Each missing list has its own code. Names is measured against AscDesc first (1 and 2 give
  // 10276) and then against Case (2 and 1 give 10277); the last row keeps the first pair equal to
  // get that far.
  const Case cases[] = {
      {nullptr, &one, &one, 10389, "Nil pointer occured - Native error: 10389"},
      {&one, nullptr, &one, 10390, "Nil pointer occured - Native error: 10390"},
      {&one, &one, nullptr, 10391, "Nil pointer occured - Native error: 10391"},
      {&one, &two, &one, 10276, "Error - different list lengths. L1 = 1, L2 = 2 - Native error: 10276"},
      {&two, &two, &one, 10277, "Error - different list lengths. L1 = 2, L2 = 1 - Native error: 10277"},
  };
  for (const Case& c : cases) {
    try {
      FindIndex(defs, c.Names, c.AscDesc, c.Case, 1, nullptr);
      // Reached only when nothing was thrown; the code printed tells which row it was.
      ADD_FAILURE() << c.Code;
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError(), c.Code);
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

// ---------------------------------------------------------------------------
// Creation

TEST_F(IndexManagerTest, CreateIndexListsTheDefinitionWithItsRoot) {
  TVLMIndexDef def;
  def.Name = "IDX_A";
  def.AssignByNames({"A"}, {"ASC"}, {"CASE"});
  // The caller's definition is written to as well: it comes back with the object ID and the root,
  // just like the entry in the list.
  const int32_t id = Manager->CreateIndex(Cursor(Session1), def);
  EXPECT_EQ(id, 100);
  EXPECT_EQ(def.ObjectID, 100);
  ASSERT_NE(Def("IDX_A"), nullptr);
  EXPECT_EQ(Def("IDX_A")->ObjectID, 100);
  EXPECT_EQ(Def("IDX_A")->RootPageNo, 10);
  EXPECT_EQ(def.RootPageNo, 10);
  // The building object is not kept; the index opens again on demand.
  EXPECT_TRUE(Manager->OpenIndexList.empty());
  EXPECT_EQ(Manager->OpenIndex(id)->IndexDef->RootPageNo, 10);
  // A second OpenIndex hands back the object already open instead of making another.
  EXPECT_EQ(Manager->OpenIndex(id), Manager->FindOpenIndex(id));
  EXPECT_EQ(Manager->OpenIndexList.size(), 1u);
}

TEST_F(IndexManagerTest, FailedBuildLeavesNoDefinition) {
  // An index that built well comes first, to show that the failure removes the new definition and
  // leaves the older one alone.
  CreatePersistent("IDX_A", {"A"});
  GFailingBuilds.insert("IDX_BAD");
  EXPECT_EQ(ErrorCode([&] { CreatePersistent("IDX_BAD", {"S"}); }), 1);
  EXPECT_EQ(Manager->IndexDefs.Count(), 1);
  EXPECT_EQ(Def("IDX_BAD"), nullptr);
}

TEST_F(IndexManagerTest, FailedBuildOfANewTableDropsEveryUnbuiltDefinition) {
  AddIndexDef(Manager->IndexDefs, "FIRST", 1, {"A+"});
  AddIndexDef(Manager->IndexDefs, "SECOND", 2, {"S+"});
  AddIndexDef(Manager->IndexDefs, "THIRD", 3, {"A-"});
  // FIRST is built with root 10 and SECOND throws, so THIRD is never tried. Both SECOND and THIRD
  // must leave the list, or a later insert would reach an index without pages.
  GFailingBuilds.insert("SECOND");
  EXPECT_EQ(ErrorCode([&] { Manager->CreateIndexesByIndexDefs(Cursor(Session1)); }), 1);
  ASSERT_EQ(Manager->IndexDefs.Count(), 1);
  EXPECT_EQ(Def("FIRST")->RootPageNo, 10);
  // An insert now meets only built indexes.
  Manager->InsertRecord(Cursor(Session1));
  EXPECT_EQ(GCalls.back(), "insert FIRST");
}

TEST_F(IndexManagerTest, CreateIndexesByIndexDefsBuildsEachInListOrder) {
  AddIndexDef(Manager->IndexDefs, "FIRST", 1, {"A+"});
  AddIndexDef(Manager->IndexDefs, "SECOND", 2, {"S+"});
  Manager->CreateIndexesByIndexDefs(Cursor(Session1));
  EXPECT_EQ(GCalls, (Strings{"create FIRST", "create SECOND"}));
  EXPECT_EQ(Def("FIRST")->RootPageNo, 10);
  EXPECT_EQ(Def("SECOND")->RootPageNo, 11);
}

TEST_F(IndexManagerTest, NoIndexImplementationIsAClearError) {
  CreatePersistent("IDX_A", {"A"});
  // IDX_A is defined but not open, so opening it now needs a new object from the factory, and
  // there is none.
  SetIndexFactory(nullptr);
  try {
    Manager->OpenIndex(100);
    ADD_FAILURE();
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError(), 20921);
  }
  EXPECT_EQ(ErrorCode([&] { CreatePersistent("IDX_S", {"S"}); }), 20921);
  EXPECT_EQ(Def("IDX_S"), nullptr);
}

TEST_F(IndexManagerTest, UnknownIndexIsNotFound) {
  try {
    Manager->OpenIndex(42);
    ADD_FAILURE();
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError(), 20018);
    EXPECT_EQ(e.Message(), "Index not found - Native error: 20018");
  }
}

TEST_F(IndexManagerTest, TemporaryIndexesBelongToTheirSessionAndGetNewNames) {
  // Set before the index is made, so that the 5 found in its definition must come from the table
  // and not from a default of 0.
  Table.TableState = 5;
  bool created = false;
  const int32_t first = Manager->FindOrCreateIndex(Cursor(Session1), {"S"}, {"ASC"}, {"NO_CASE"}, created);
  EXPECT_TRUE(created);
  const TVLMIndexDef* def = static_cast<TVLMIndexDef*>(Manager->IndexDefs.GetDefByObjectId(first));
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(def->Temporary);
  EXPECT_EQ(def->SessionID, 1);
  EXPECT_EQ(def->TableState, 5);
  EXPECT_FALSE(def->Unique);
  EXPECT_FALSE(def->Primary);
  EXPECT_EQ(def->GetIndexColumn(0)->MaxIndexedSize, 20);
  EXPECT_TRUE(def->GetIndexColumn(0)->CaseInsensitive);
  // rfind with position 0 can only match at the start, so this is a test for the prefix.
  EXPECT_EQ(def->Name.rfind("TEMPORARY_INDEX_{", 0), 0u);
  // 16 is the length of TEMPORARY_INDEX_ and 38 that of the part after it, which begins with the
  // brace.
  EXPECT_EQ(def->Name.size(), 16u + 38u);

  // The same session finds it; another session gets its own.
  EXPECT_EQ(Manager->FindOrCreateIndex(Cursor(Session1), {"S"}, {"ASC"}, {"NO_CASE"}, created), first);
  EXPECT_FALSE(created);
  const int32_t second = Manager->FindOrCreateIndex(Cursor(Session2), {"S"}, {"ASC"}, {"NO_CASE"}, created);
  EXPECT_TRUE(created);
  EXPECT_NE(second, first);
  // Both sessions asked for the same column, direction and case, so the names must differ by
  // something other than the request.
  EXPECT_NE(Manager->IndexDefs.GetDef(0)->Name, Manager->IndexDefs.GetDef(1)->Name);

  // Temporary definitions are never written.
  TVLMMemoryStream stream;
  Manager->SaveMetadata(stream);
  // Two definitions are listed, yet the stream stays at 4 bytes because both are temporary.
  EXPECT_EQ(stream.Size(), 4);
}

TEST_F(IndexManagerTest, GetPageManagerFollowsTheKindOfIndex) {
  const int32_t persistent = CreatePersistent("IDX_A", {"A"});
  const int32_t temporary = Manager->CreateTemporaryIndex(Cursor(Session1), {"A"}, {""}, {""});
  EXPECT_EQ(Manager->GetPageManager(*Manager->OpenIndex(persistent)), Table.GetTablePageManager());
  EXPECT_EQ(Manager->GetPageManager(*Manager->OpenIndex(temporary)), Table.TempPageManager());
}

// ---------------------------------------------------------------------------
// Upkeep

TEST_F(IndexManagerTest, UpkeepRunsOverEveryIndexInListOrderAndCountsChanges) {
  CreatePersistent("IDX_A", {"A"});
  CreatePersistent("SPLITS", {"S"});
  // Drops the "create" entries. The indexes are not open at this point, so the first upkeep call
  // also logs an "open" for each, and the later ones do not.
  GCalls.clear();
  auto states = [&] { return std::make_pair(Def("IDX_A")->TableState, Def("SPLITS")->TableState); };

  // The roots after creation are 10 and 11. The insert moves only SPLITS, which takes 12, and
  // raises each TableState from 0 to 1.
  Manager->InsertRecord(Cursor(Session1));
  EXPECT_EQ(states(), std::make_pair(1, 1));
  // The root split on insert reaches the list entry.
  EXPECT_EQ(Def("SPLITS")->RootPageNo, 12);
  EXPECT_EQ(Def("IDX_A")->RootPageNo, 10);

  // The pass before the change must not count; only the one after it raises the state, so a whole
  // update adds 1 and not 2.
  Manager->UpdateRecord(Cursor(Session1), true);
  EXPECT_EQ(states(), std::make_pair(1, 1));
  Manager->UpdateRecord(Cursor(Session1), false);
  EXPECT_EQ(states(), std::make_pair(2, 2));

  Manager->DeleteRecord(Cursor(Session1));
  EXPECT_EQ(states(), std::make_pair(3, 3));
  // Of the insert, update and delete so far, only the delete asked the store whether the record is
  // there.
  EXPECT_EQ(Table.StoreReads, 1);

  // A record already gone is not deleted from the indexes.
  Table.RecordGone = true;
  Manager->DeleteRecord(Cursor(Session1));
  EXPECT_EQ(states(), std::make_pair(3, 3));

  EXPECT_EQ(GCalls, (Strings{"open IDX_A", "insert IDX_A", "open SPLITS", "insert SPLITS", "update-before IDX_A",
                             "update-before SPLITS", "update-after IDX_A", "update-after SPLITS", "delete IDX_A",
                             "delete SPLITS"}));
}

TEST_F(IndexManagerTest, GetRecordBufferAnswersFromTheClosestPositionWhenTheRecordIsGone) {
  const int32_t id = CreatePersistent("IDX_A", {"A"});
  GCalls.clear();
  TVLMNavigationInfo info;
  info.IndexID = id;
  // The store insists on grmCurrent, so the manager has to switch the mode for its check and put
  // grmNext back. Call one finds the record (read 1, "get"), call two does not (read 2,
  // "closest"), and call three skips the check ("get" with no read).
  info.GetRecordMode = grmNext;
  Manager->GetRecordBuffer(1, info, nullptr, 0);
  Table.RecordGone = true;
  Manager->GetRecordBuffer(1, info, nullptr, 0);
  EXPECT_EQ(info.GetRecordMode, grmNext);
  // From the first position the store is not asked.
  info.FirstPosition = true;
  Manager->GetRecordBuffer(1, info, nullptr, 0);
  EXPECT_EQ(Table.StoreReads, 2);
  EXPECT_EQ(GCalls, (Strings{"open IDX_A", "get IDX_A", "closest IDX_A", "get IDX_A"}));
}

TEST_F(IndexManagerTest, SynchronizeRebuildsOnlyLaggingTemporaryIndexes) {
  CreatePersistent("IDX_A", {"A"});
  const int32_t temp = Manager->CreateTemporaryIndex(Cursor(Session1), {"S"}, {""}, {""});
  GCalls.clear();
  // Starts as true so that the false expected below must have been written by the call.
  bool changed = true;
  Manager->SynchronizeTemporaryIndexes(Cursor(Session1), changed);
  EXPECT_FALSE(changed);

  // Another process changed the table behind the index.
  Table.TableState = 9;
  bool innerChanged = true;
  // Calls the manager again from inside the rebuild. Without the guard, the index would still
  // count as lagging and the rebuild would call itself without end.
  GDuringRebuild = [&] { Manager->SynchronizeTemporaryIndexes(Cursor(Session1), innerChanged); };
  Manager->SynchronizeTemporaryIndexes(Cursor(Session1), changed);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(innerChanged);  // the guard stops re-entry
  EXPECT_FALSE(Manager->SynchronizingTemporaryIndexes);
  const auto* def = static_cast<TVLMIndexDef*>(Manager->IndexDefs.GetDefByObjectId(temp));
  // The entry takes over the table's state of 9, which is why the last call in this test finds
  // nothing to do.
  EXPECT_EQ(def->TableState, 9);
  EXPECT_EQ(def->RootPageNo, Manager->FindOpenIndex(temp)->IndexDef->RootPageNo);
  // The rebuild is the second and last entry: neither the inner call nor the persistent IDX_A
  // added one.
  EXPECT_EQ(GCalls.size(), 2u);
  EXPECT_EQ(GCalls[1].rfind("rebuild TEMPORARY_INDEX_", 0), 0u);

  Manager->SynchronizeTemporaryIndexes(Cursor(Session1), changed);
  EXPECT_FALSE(changed);
}

TEST_F(IndexManagerTest, GuardIsClearedWhenARebuildFails) {
  Manager->CreateTemporaryIndex(Cursor(Session1), {"S"}, {""}, {""});
  Table.TableState = 3;
  GDuringRebuild = [] { throw EVLMException(2, "rebuild failed"); };
  bool changed = false;
  EXPECT_EQ(ErrorCode([&] { Manager->SynchronizeTemporaryIndexes(Cursor(Session1), changed); }), 2);
  // A guard left set would turn later synchronizations into calls that do nothing, leaving the
  // temporary indexes out of date.
  EXPECT_FALSE(Manager->SynchronizingTemporaryIndexes);
}

TEST_F(IndexManagerTest, DropAndEmpty) {
  const int32_t a = CreatePersistent("IDX_A", {"A"});
  const int32_t s = CreatePersistent("IDX_S", {"S"});
  GCalls.clear();
  Manager->EmptyAllIndexes(1);
  EXPECT_EQ(GCalls, (Strings{"open IDX_A", "empty IDX_A", "open IDX_S", "empty IDX_S"}));
  EXPECT_TRUE(Manager->OpenIndexList.empty());
  // Creation gave out 10 and 11, so emptying IDX_A first gives it 12. The number must reach the
  // list, because the open objects are let go afterwards.
  EXPECT_EQ(Def("IDX_A")->RootPageNo, 12);  // an emptied index may start a new root

  Manager->DropIndex(1, a);
  EXPECT_EQ(GCalls.back(), "drop IDX_A");
  EXPECT_EQ(Def("IDX_A"), nullptr);
  EXPECT_EQ(Manager->FindOpenIndex(a), nullptr);
  EXPECT_NE(Def("IDX_S"), nullptr);
  // The definition went with the first drop, so a second one ends like any unknown ID.
  EXPECT_EQ(ErrorCode([&] { Manager->DropIndex(1, a); }), 20018);
  (void)s;
}

TEST_F(IndexManagerTest, RenameFieldFollowsWithoutRegardToCase) {
  const int32_t id = CreatePersistent("IDX_AS", {"A", "S"});
  // Opened first so that two copies of the definition exist, the one in the list and the one in
  // the open index; the rename has to change both.
  Manager->OpenIndex(id);
  Manager->RenameField("a", "NEW_A");
  EXPECT_EQ(Def("IDX_AS")->GetIndexColumn(0)->FieldName, "NEW_A");
  EXPECT_EQ(Def("IDX_AS")->GetIndexColumn(1)->FieldName, "S");
  EXPECT_EQ(Manager->FindOpenIndex(id)->IndexDef->GetIndexColumn(0)->FieldName, "NEW_A");
}

TEST_F(IndexManagerTest, MetadataRoundTripKeepsStoredIndexes) {
  CreatePersistent("IDX_A", {"A"});
  TVLMMemoryStream stream;
  Manager->SaveMetadata(stream);
  // Saving leaves the position behind the written data, so reading must start again from 0.
  stream.SetPosition(0);
  // A fresh manager with no temporary page store, which is enough here because only stored
  // definitions are loaded.
  TVLMBaseIndexManager loaded(&Table, nullptr);
  loaded.LoadMetadata(stream);
  ASSERT_EQ(loaded.IndexDefs.Count(), 1);
  EXPECT_EQ(loaded.IndexDefs.GetIndexDef(0)->RootPageNo, 10);

  TVLMBaseIndexManager copy(&Table, nullptr);
  // Takes the definitions straight from another manager's list, without a stream between them.
  copy.CreateIndexDefs(Manager->IndexDefs);
  EXPECT_EQ(copy.IndexDefs.GetIndexDef(0)->Name, "IDX_A");
}

}  // namespace
