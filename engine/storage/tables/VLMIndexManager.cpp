#include "engine/storage/tables/VLMIndexManager.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/storage/btree/VLMBTree.h"
#include "engine/storage/btree/VLMBTreeKeys.h"
#include "engine/storage/pages/VLMPage.h"
#include "platform/os/Locale.h"

namespace vlm {

namespace {

std::atomic<TVLMIndexFactory> GIndexFactory{nullptr};
// The last change stamp handed out to any index manager.
std::atomic<int64_t> GLastChangeStamp{0};

// Upper-cases a to z only; every other character stays as it is.
bool SameAsciiUpper(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

bool ColumnMatches(const TVLMIndexColumn& Column, const std::string& FieldName, const std::string& AscDesc,
                   const std::string& CaseSensitivity, const TVLMFieldDefs* FieldDefs) {
  if (!SameAsciiUpper(Column.FieldName, FieldName)) return false;
  if (AscDesc == "ASC" && Column.Descending) return false;
  if (AscDesc == "DESC" && !Column.Descending) return false;
  if (CaseSensitivity == "CASE") {
    const TVLMFieldDef* fd = FieldDefs ? FieldDefs->GetFieldDefByName(FieldName) : nullptr;
    if (fd && IsStringBaseType(fd->BaseFieldType) && Column.CaseInsensitive) return false;
  }
  if (CaseSensitivity == "NO_CASE" && !Column.CaseInsensitive) return false;
  return true;
}

// The index keeps its root page in its own definition; the list entry
// follows it, so that no later operation meets a stale root.
void TakeRootPageNo(TVLMIndexDef& Entry, const TVLMIndex& Index) {
  if (Index.IndexDef && Index.IndexDef->RootPageNo != Entry.RootPageNo) Entry.RootPageNo = Index.IndexDef->RootPageNo;
}

}  // namespace

void SetIndexFactory(TVLMIndexFactory Factory) { GIndexFactory.store(Factory); }
TVLMIndexFactory IndexFactory() { return GIndexFactory.load(); }

// ---------------------------------------------------------------------------
// TVLMIndex

void TVLMIndex::KeepDefinition(const TVLMIndexDef* aIndexDef) {
  auto copy = std::make_unique<TVLMIndexDef>();
  if (aIndexDef) copy->Assign(*aIndexDef);
  IndexDef = std::move(copy);
}

void TVLMIndex::CreateIndex(TVLMCursor* /*Cursor*/, TVLMIndexDef* aIndexDef) {
  if (aIndexDef != IndexDef.get()) KeepDefinition(aIndexDef);
}

void TVLMIndex::OpenIndex(const TVLMIndexDef* aIndexDef) { KeepDefinition(aIndexDef); }

void TVLMIndex::VisitRange(int32_t SessionID, TVLMScanSearchCondition& StartScanCondition,
                           TVLMScanSearchCondition* EndScanCondition, uint8_t* RecordBuffer,
                           const TVLMRecordRunVisitor& Visit) {
  TVLMIndexSearchInfo* search = CreateSearchInfo();
  try {
    TVLMPageItemID id{-1, 0};
    for (bool first = true;
         FindRecord(SessionID, first, true, &StartScanCondition, EndScanCondition, RecordBuffer, id, search);
         first = false)
      Visit(&id, 1);
  } catch (...) {
    FreeSearchInfo(search);
    throw;
  }
  FreeSearchInfo(search);
}

int32_t TVLMIndex::GetEntrySize() {
  const TVLMPageManager* pages = IndexManager ? IndexManager->GetPageManager(*this) : nullptr;
  const int32_t perPage = GetMaxEntriesPerPage();
  if (!pages || perPage <= 0) return 0;
  return pages->PageDataSize() / perPage - 4 + 6;
}

// ---------------------------------------------------------------------------
// Matching rule

int32_t FindIndex(const TVLMIndexDefs& IndexDefs, const std::vector<std::string>* FieldNames,
                  const std::vector<std::string>* AscDescList, const std::vector<std::string>* CaseSensitivityList,
                  int32_t SessionID, const TVLMFieldDefs* FieldDefs) {
  if (!FieldNames) throw EVLMException(10389, "Nil pointer occured");
  if (!AscDescList) throw EVLMException(10390, "Nil pointer occured");
  if (!CaseSensitivityList) throw EVLMException(10391, "Nil pointer occured");
  const auto n = static_cast<int32_t>(FieldNames->size());
  if (static_cast<int32_t>(AscDescList->size()) != n) {
    throw EVLMException(10276, "Error - different list lengths. L1 = %d, L2 = %d",
                        {n, static_cast<int32_t>(AscDescList->size())});
  }
  if (static_cast<int32_t>(CaseSensitivityList->size()) != n) {
    throw EVLMException(10277, "Error - different list lengths. L1 = %d, L2 = %d",
                        {n, static_cast<int32_t>(CaseSensitivityList->size())});
  }
  for (int32_t d = 0; d < IndexDefs.Count(); ++d) {
    const TVLMIndexDef* def = IndexDefs.GetIndexDef(d);
    if (def->ColumnCount() < n) continue;
    if (def->Temporary && def->SessionID != SessionID) continue;
    bool matches = true;
    for (int32_t i = 0; i < n && matches; ++i) {
      const auto k = static_cast<size_t>(i);
      matches = ColumnMatches(*def->Columns[k], (*FieldNames)[k], (*AscDescList)[k], (*CaseSensitivityList)[k],
                              FieldDefs);
    }
    if (matches) return def->ObjectID;
  }
  return -1;
}

bool IsIndexExists(const TVLMIndexDefs& IndexDefs, const std::vector<std::string>* FieldNames,
                   const std::vector<std::string>* AscDescList, const std::vector<std::string>* CaseSensitivityList,
                   int32_t SessionID, const TVLMFieldDefs* FieldDefs) {
  return FindIndex(IndexDefs, FieldNames, AscDescList, CaseSensitivityList, SessionID, FieldDefs) != -1;
}

// ---------------------------------------------------------------------------
// TVLMBaseIndexManager

TVLMBaseIndexManager::TVLMBaseIndexManager(IVLMIndexManagerTable* aTableData, TVLMPageManager* TempPageManager)
    : TableData(aTableData),
      PageManager(aTableData ? aTableData->GetTablePageManager() : nullptr),
      TemporaryPageManager(TempPageManager),
      FChangeStamp(NewChangeStamp()) {}

int64_t NewChangeStamp() { return ++GLastChangeStamp; }

void TVLMBaseIndexManager::NoteIndexChange() { FChangeStamp = NewChangeStamp(); }

TVLMBaseIndexManager::~TVLMBaseIndexManager() {
  while (!OpenIndexList.empty()) {
    TVLMIndex* index = OpenIndexList.back().get();
    if (index->IndexDef) {
      CloseIndex(index->IndexDef->ObjectID);
    } else {
      OpenIndexList.pop_back();
    }
  }
}

void TVLMBaseIndexManager::LoadMetadata(plat::os::TStream& Stream) { IndexDefs.LoadFromStream(Stream); }

void TVLMBaseIndexManager::SaveMetadata(plat::os::TStream& Stream) const { IndexDefs.SaveToStream(Stream); }

void TVLMBaseIndexManager::CreateIndexDefs(const TVLMIndexDefs& aIndexDefs) { IndexDefs.Assign(aIndexDefs); }

TVLMPageManager* TVLMBaseIndexManager::GetPageManager(const TVLMIndex& Index) const {
  return (Index.IndexDef && Index.IndexDef->Temporary) ? TemporaryPageManager : PageManager;
}

bool TVLMBaseIndexManager::IsIndexExists(const std::vector<std::string>* FieldNames,
                                         const std::vector<std::string>* AscDescList,
                                         const std::vector<std::string>* CaseSensitivityList, int32_t SessionID,
                                         const TVLMFieldDefs* FieldDefs) const {
  return vlm::IsIndexExists(IndexDefs, FieldNames, AscDescList, CaseSensitivityList, SessionID, FieldDefs);
}

int32_t TVLMBaseIndexManager::FindIndex(const std::vector<std::string>* FieldNames,
                                        const std::vector<std::string>* AscDescList,
                                        const std::vector<std::string>* CaseSensitivityList, int32_t SessionID,
                                        const TVLMFieldDefs* FieldDefs) const {
  return vlm::FindIndex(IndexDefs, FieldNames, AscDescList, CaseSensitivityList, SessionID, FieldDefs);
}

std::unique_ptr<TVLMIndex> TVLMBaseIndexManager::NewIndexObject() {
  const TVLMIndexFactory factory = IndexFactory();
  if (!factory) throw EVLMException(20921, "Cannot create index object: no B-tree index implementation is available");
  std::unique_ptr<TVLMIndex> index = factory(this);
  if (!index) throw EVLMException(20922, "Cannot create index object: the B-tree index factory gave none");
  return index;
}

void TVLMBaseIndexManager::DeleteDefByObjectId(int32_t IndexID) {
  const int32_t i = IndexDefs.GetDefNumberByObjectId(IndexID);
  if (i >= 0) IndexDefs.Delete(i);
}

void CheckIndexKeySize(const TVLMIndexDef& IndexDef, const TVLMFieldDefs* FieldDefs, const TVLMPageManager* Pages) {
  if (!FieldDefs || !Pages) return;
  const int64_t entrySize = int64_t{TVLMRecordKeyRef::GetShortKeySize(IndexDef, *FieldDefs)} + 4;
  const int64_t pageDataSize = Pages->PageDataSize();
  if (3 * entrySize + TVLMBTreePage::HeaderSize > pageDataSize)
    throw EVLMException(20036,
                        "Index key too long: index '%s' needs %d bytes per entry, a page holds %d bytes for "
                        "entries; at most %d bytes are possible",
                        {IndexDef.Name, entrySize, pageDataSize - TVLMBTreePage::HeaderSize,
                         (pageDataSize - TVLMBTreePage::HeaderSize) / 3});
}

int32_t TVLMBaseIndexManager::CreateIndex(TVLMCursor* Cursor, TVLMIndexDef& IndexDef) {
  NoteIndexChange();
  CheckIndexKeySize(IndexDef, Cursor ? TableData->GetCursorFieldDefs(Cursor) : nullptr,
                    IndexDef.Temporary ? TemporaryPageManager : PageManager);
  IndexDef.ObjectID = TableData->GetNewObjectId();
  const int32_t id = IndexDef.ObjectID;
  IndexDefs.AddCreated()->Assign(IndexDef);
  try {
    std::unique_ptr<TVLMIndex> index = NewIndexObject();
    index->CreateIndex(Cursor, &IndexDef);
    TakeRootPageNo(IndexDef, *index);
    TVLMIndexDef* entry = static_cast<TVLMIndexDef*>(IndexDefs.GetDefByObjectId(id));
    entry->Assign(IndexDef);
  } catch (...) {
    DeleteDefByObjectId(id);
    throw;
  }
  return id;
}

int32_t TVLMBaseIndexManager::CreateTemporaryIndex(TVLMCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                                   const std::vector<std::string>& AscDescList,
                                                   const std::vector<std::string>& CaseSensitivityList) {
  TVLMIndexDef def;
  do {
    def.Name = MakeUniqueName(VLMTemporaryIndexPrefix);
  } while (IndexDefs.GetDefNumberByName(def.Name) >= 0);
  def.Temporary = true;
  def.IndexType = itBTree;
  def.Unique = false;
  def.Primary = false;
  def.AssignByNames(FieldNamesList, AscDescList, CaseSensitivityList);
  def.SessionID = TableData->GetCursorSessionID(Cursor);
  def.TableState = TableData->GetRecordStoreTableState();
  return CreateIndex(Cursor, def);
}

int32_t TVLMBaseIndexManager::FindOrCreateIndex(TVLMCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                                const std::vector<std::string>& AscDescList,
                                                const std::vector<std::string>& CaseSensitivityList,
                                                bool& IsCreated) {
  const int32_t found = FindIndex(&FieldNamesList, &AscDescList, &CaseSensitivityList,
                                  TableData->GetCursorSessionID(Cursor), TableData->GetCursorFieldDefs(Cursor));
  IsCreated = found == -1;
  if (!IsCreated) return found;
  return CreateTemporaryIndex(Cursor, FieldNamesList, AscDescList, CaseSensitivityList);
}

void TVLMBaseIndexManager::CreateIndexesByIndexDefs(TVLMCursor* Cursor) {
  NoteIndexChange();
  for (int32_t i = 0; i < IndexDefs.Count(); ++i) {
    TVLMIndexDef* entry = IndexDefs.GetIndexDef(i);
    try {
      CheckIndexKeySize(*entry, Cursor ? TableData->GetCursorFieldDefs(Cursor) : nullptr,
                        entry->Temporary ? TemporaryPageManager : PageManager);
      std::unique_ptr<TVLMIndex> index = NewIndexObject();
      index->CreateIndex(Cursor, entry);
      TakeRootPageNo(*entry, *index);
    } catch (...) {
      // The failed definition and every later one have no index: none may
      // stay listed with a root of -1 for a later insert to meet.
      while (IndexDefs.Count() > i) IndexDefs.Delete(IndexDefs.Count() - 1);
      throw;
    }
  }
}

TVLMIndex* TVLMBaseIndexManager::FindOpenIndex(int32_t IndexID) const {
  for (const auto& index : OpenIndexList) {
    if (index->IndexDef && index->IndexDef->ObjectID == IndexID) return index.get();
  }
  return nullptr;
}

TVLMIndex* TVLMBaseIndexManager::OpenIndex(int32_t IndexID) {
  TVLMIndex* index = OpenIndexAsIs(IndexID);
  if (index->FlushDeferredInserts(-1)) {
    if (auto* def = static_cast<TVLMIndexDef*>(IndexDefs.GetDefByObjectId(IndexID))) TakeRootPageNo(*def, *index);
  }
  return index;
}

TVLMIndex* TVLMBaseIndexManager::OpenIndexAsIs(int32_t IndexID) {
  if (TVLMIndex* open = FindOpenIndex(IndexID)) return open;
  const auto* def = static_cast<const TVLMIndexDef*>(IndexDefs.GetDefByObjectId(IndexID));
  if (!def) throw EVLMException(20018, "Index not found");
  std::unique_ptr<TVLMIndex> index = NewIndexObject();
  index->OpenIndex(def);
  OpenIndexList.push_back(std::move(index));
  return OpenIndexList.back().get();
}

void TVLMBaseIndexManager::CloseIndex(int32_t IndexID) {
  NoteIndexChange();
  auto it = std::find_if(OpenIndexList.begin(), OpenIndexList.end(), [IndexID](const auto& index) {
    return index->IndexDef && index->IndexDef->ObjectID == IndexID;
  });
  if (it != OpenIndexList.end()) OpenIndexList.erase(it);
}

void TVLMBaseIndexManager::DropIndex(int32_t SessionID, int32_t IndexID) {
  OpenIndex(IndexID)->DropIndex(SessionID);
  CloseIndex(IndexID);
  DeleteDefByObjectId(IndexID);
}

void TVLMBaseIndexManager::EmptyIndex(int32_t SessionID, int32_t IndexID) {
  TVLMIndex* index = OpenIndex(IndexID);
  index->EmptyIndex(SessionID);
  if (auto* def = static_cast<TVLMIndexDef*>(IndexDefs.GetDefByObjectId(IndexID))) TakeRootPageNo(*def, *index);
  CloseIndex(IndexID);
}

void TVLMBaseIndexManager::EmptyAllIndexes(int32_t SessionID) {
  for (int32_t i = 0; i < IndexDefs.Count(); ++i) EmptyIndex(SessionID, IndexDefs.GetIndexDef(i)->ObjectID);
}

void TVLMBaseIndexManager::GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo,
                                           TVLMIndexPositionCache* IndexPositionCache, int32_t TableState) {
  TVLMIndex* index = OpenIndex(NavigationInfo.IndexID);
  bool recordGone = false;
  if (!NavigationInfo.FirstPosition && !NavigationInfo.LastPosition) {
    TVLMNavigationInfo current = NavigationInfo;
    current.GetRecordMode = grmCurrent;
    TableData->GetStoredRecordBuffer(SessionID, current);
    recordGone = current.GetRecordResult == grrError;
  }
  if (recordGone) {
    index->GetClosestRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
  } else {
    index->GetRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
  }
}

void TVLMBaseIndexManager::KeepIndexesInStep(const std::function<void(TVLMIndex&)>& Change, bool CountsChange,
                                             bool AsIs) {
  for (int32_t i = 0; i < IndexDefs.Count(); ++i) {
    TVLMIndexDef* def = IndexDefs.GetIndexDef(i);
    TVLMIndex* index = AsIs ? OpenIndexAsIs(def->ObjectID) : OpenIndex(def->ObjectID);
    Change(*index);
    if (CountsChange) ++def->TableState;
    TakeRootPageNo(*def, *index);
  }
}

void TVLMBaseIndexManager::InsertRecord(TVLMCursor* Cursor, bool InKeyOrderLater) {
  KeepIndexesInStep(
      [Cursor, InKeyOrderLater](TVLMIndex& Index) {
        if (!InKeyOrderLater || !Index.DeferInsertRecord(Cursor)) Index.InsertRecord(Cursor);
      },
      true, true);
}

void TVLMBaseIndexManager::FlushDeferredInserts(int32_t SessionID) {
  for (int32_t i = 0; i < IndexDefs.Count(); ++i) {
    TVLMIndexDef* def = IndexDefs.GetIndexDef(i);
    TVLMIndex* index = FindOpenIndex(def->ObjectID);
    if (index && index->FlushDeferredInserts(SessionID)) TakeRootPageNo(*def, *index);
  }
}

std::vector<std::pair<int32_t, std::exception_ptr>> TVLMBaseIndexManager::FlushAllDeferredInserts() {
  std::vector<std::pair<int32_t, std::exception_ptr>> lost;
  for (int32_t i = 0; i < IndexDefs.Count(); ++i) {
    TVLMIndexDef* def = IndexDefs.GetIndexDef(i);
    TVLMIndex* index = FindOpenIndex(def->ObjectID);
    const int32_t session = index ? index->DeferredInsertsSession() : -1;
    if (session == -1) continue;
    try {
      if (index->FlushDeferredInserts(session)) TakeRootPageNo(*def, *index);
    } catch (...) {
      lost.emplace_back(session, std::current_exception());
    }
  }
  return lost;
}

void TVLMBaseIndexManager::DropDeferredInserts(int32_t SessionID) {
  for (const auto& index : OpenIndexList) index->DropDeferredInserts(SessionID);
}

void TVLMBaseIndexManager::UpdateRecord(TVLMCursor* Cursor, bool BeforeNewRecordIsStored) {
  KeepIndexesInStep(
      [Cursor, BeforeNewRecordIsStored](TVLMIndex& Index) { Index.UpdateRecord(Cursor, BeforeNewRecordIsStored); },
      !BeforeNewRecordIsStored);
}

void TVLMBaseIndexManager::DeleteRecord(TVLMCursor* Cursor, bool InKeyOrderLater) {
  const int32_t sessionID = TableData->GetCursorSessionID(Cursor);
  TVLMNavigationInfo current;
  current.GetRecordMode = grmCurrent;
  current.RecordID = TableData->GetCursorCurrentRecordID(Cursor);
  current.RecordBuffer = TableData->GetCursorCurrentRecordBuffer(Cursor);
  TableData->GetStoredRecordBuffer(sessionID, current);
  if (current.GetRecordResult == grrError) return;
  KeepIndexesInStep(
      [Cursor, InKeyOrderLater](TVLMIndex& Index) {
        if (!InKeyOrderLater || !Index.DeferDeleteRecord(Cursor)) Index.DeleteRecord(Cursor);
      },
      true, InKeyOrderLater);
}

void TVLMBaseIndexManager::SynchronizeTemporaryIndexes(TVLMCursor* Cursor, bool& IsChanged) {
  IsChanged = false;
  if (SynchronizingTemporaryIndexes) return;
  struct Guard {
    bool& Flag;
    explicit Guard(bool& f) : Flag(f) { Flag = true; }
    ~Guard() { Flag = false; }
  };
  for (int32_t i = 0; i < IndexDefs.Count(); ++i) {
    TVLMIndexDef* def = IndexDefs.GetIndexDef(i);
    const int32_t state = TableData->GetRecordStoreTableState();
    if (!def->Temporary || def->TableState == state) continue;
    {
      Guard guard(SynchronizingTemporaryIndexes);
      TVLMIndex* index = OpenIndex(def->ObjectID);
      NoteIndexChange();
      index->RebuildTemporaryIndex(Cursor);
      TakeRootPageNo(*def, *index);
    }
    def->TableState = state;
    IsChanged = true;
  }
}

void TVLMBaseIndexManager::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  const std::string lower = plat::os::AnsiLowerCase(FieldName);
  auto rename = [&](TVLMIndexDef& Def) {
    for (auto& column : Def.Columns) {
      if (plat::os::AnsiLowerCase(column->FieldName) == lower) column->FieldName = NewFieldName;
    }
  };
  for (int32_t i = 0; i < IndexDefs.Count(); ++i) rename(*IndexDefs.GetIndexDef(i));
  // Open index objects work on their own copies of the definitions.
  for (auto& index : OpenIndexList) {
    if (index->IndexDef) rename(*index->IndexDef);
  }
}

}  // namespace vlm
