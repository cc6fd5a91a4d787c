/*
 * Lets table scans run against an index whose whole state is one ordered vector. ScopedSortedIndex
 * registers Make as the index factory, and CreateIndex or OpenIndex then ties an index object to
 * its shared store; until one of them has run, access to the entries throws. Reads turn a record
 * buffer or a search condition into a place in the vector, and navigation then has the table load
 * the record found there. Inserts and deletes shift the places behind them, so a place is good
 * only while the entries stay unchanged.
 */
#pragma once
// A sorted in-memory stand-in for the B-tree record index, for the scan
// tests: entries (key, record address) in a vector ordered by the INTEGER
// key columns (NULL first) and then by address, positions as one-level key
// paths whose entry number is the place in the vector. It follows the index
// contract the scans rely on: navigation, positions, range searches with
// start and end conditions, record numbers, DISTINCT on a bitmap.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/btree/VLMBTree.h"
#include "engine/storage/schema/VLMFieldManager.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMIndexManager.h"
#include "engine/storage/tables/VLMTableData.h"
#include "engine/storage/tables/VLMTableScan.h"

namespace quvtest {

class SortedTestIndex : public vlm::TVLMIndex {
public:
  using Key = std::vector<std::optional<int32_t>>;
  // K has one element per index column, in the order of the definition, with nullopt for NULL.
  struct Entry {
    Key K;
    vlm::TVLMPageItemID ID;
  };
  struct Store {
    std::vector<Entry> Entries;
  };

  explicit SortedTestIndex(vlm::TVLMBaseIndexManager* Manager) : vlm::TVLMIndex(Manager) {}

  static std::unique_ptr<vlm::TVLMIndex> Make(vlm::TVLMBaseIndexManager* Manager) {
    return std::make_unique<SortedTestIndex>(Manager);
  }
  // Every store by manager and index id: index objects come and go, their
  // entries stay.
  static std::map<std::pair<void*, int32_t>, std::shared_ptr<Store>>& Stores() {
    // The map lives until the program ends and is keyed by the manager's address. CreateIndex puts
    // a fresh store in the slot, so entries left under the same key do not show in a new index.
    static std::map<std::pair<void*, int32_t>, std::shared_ptr<Store>> stores;
    return stores;
  }
  // Records the index handed out one at a time, by FindRecord.
  static int64_t& Candidates() {
    // The counter is not reset in this class; take the difference around a scan, or set it through
    // the returned reference.
    static int64_t n = 0;
    return n;
  }
  // Records the index handed out by whole ranges, by VisitRange.
  static int64_t& RangeRecords() {
    static int64_t n = 0;
    return n;
  }

  void CreateIndex(vlm::TVLMCursor* Cursor, vlm::TVLMIndexDef* aIndexDef) override {
    vlm::TVLMIndex::CreateIndex(Cursor, aIndexDef);
    // The entries have no pages, so both the index's own definition and the one passed in get root
    // page 0. The base call comes first because the code from here on works on IndexDef and its
    // ObjectID.
    IndexDef->RootPageNo = 0;
    if (aIndexDef) aIndexDef->RootPageNo = 0;
    FStore = std::make_shared<Store>();
    Stores()[{IndexManager, IndexDef->ObjectID}] = FStore;
    Fill();
  }
  void OpenIndex(const vlm::TVLMIndexDef* aIndexDef) override {
    vlm::TVLMIndex::OpenIndex(aIndexDef);
    auto& slot = Stores()[{IndexManager, IndexDef->ObjectID}];
    // An index opened without a store starts empty; only CreateIndex and RebuildTemporaryIndex
    // read the table's records.
    if (!slot) slot = std::make_shared<Store>();
    FStore = slot;
  }
  // This drops the map's share only. An index object still open keeps the entries alive through
  // FStore.
  void DropIndex(int32_t) override { Stores().erase({IndexManager, IndexDef->ObjectID}); }
  void EmptyIndex(int32_t) override { S().Entries.clear(); }
  void RebuildTemporaryIndex(vlm::TVLMCursor*) override {
    S().Entries.clear();
    Fill();
  }

  // Steps to the neighbour of the current record. The position flags win over the buffer; without
  // them the current entry is looked up by key and address, so the buffer must still hold the key
  // that was indexed.
  void GetRecordBuffer(int32_t SessionID, vlm::TVLMNavigationInfo& Info, vlm::TVLMIndexPositionCache*,
                       int32_t) override {
    if (Info.GetRecordMode == vlm::grmCurrent)
      throw vlm::EVLMException(20053, "Invalid 'get record' mode for index: grmCurrent");
    int64_t pos;
    if (Info.FirstPosition) {
      pos = 0;
    } else if (Info.LastPosition) {
      // On an empty index this is -1, which Answer reports as the end or the beginning according
      // to the mode.
      pos = Count() - 1;
    } else {
      pos = Find(KeyOf(Info.RecordBuffer), Info.RecordID);
      if (pos < 0) {
        Info.GetRecordResult = vlm::grrError;
        return;
      }
      pos += Info.GetRecordMode == vlm::grmNext ? 1 : -1;
    }
    Answer(SessionID, Info, pos);
  }
  // Skips all entries whose full key equals the buffer's. With keys 10, 20, 20, 30 and 20 in the
  // buffer, grmNext lands on 30 and the other direction on 10. The record address plays no part,
  // so the record itself need not be in the index.
  void GetClosestRecordBuffer(int32_t SessionID, vlm::TVLMNavigationInfo& Info, vlm::TVLMIndexPositionCache*,
                              int32_t) override {
    const Key key = KeyOf(Info.RecordBuffer);
    const int32_t n = ColumnCount();
    int64_t pos = -1;
    if (Info.GetRecordMode == vlm::grmNext) {
      for (int64_t i = 0; i < Count() && pos < 0; ++i)
        if (CompareKeys(E(i).K, key, n) > 0) pos = i;
      // One past the last entry makes Answer report the end; the backward search leaves -1 for the
      // beginning.
      if (pos < 0) pos = Count();
    } else {
      for (int64_t i = Count() - 1; i >= 0 && pos < 0; --i)
        if (CompareKeys(E(i).K, key, n) < 0) pos = i;
    }
    Answer(SessionID, Info, pos);
  }

  vlm::TVLMKeyPath* CreateIndexPosition() override { return new vlm::TVLMKeyPath(); }
  void FreeIndexPosition(vlm::TVLMKeyPath*& IndexPosition) override {
    delete IndexPosition;
    IndexPosition = nullptr;
  }
  // The path has a single item whose entry number is the place in the vector. It has to be fetched
  // again after an insert or delete, which may move the record.
  bool GetIndexPosition(int32_t, const vlm::TVLMPageItemID& RecordID, const uint8_t* RecordBuffer,
                        vlm::TVLMKeyPath* IndexPosition) override {
    IndexPosition->Clear();
    const int64_t pos = Find(KeyOf(RecordBuffer), RecordID);
    if (pos < 0) return false;
    IndexPosition->AddItem(0, static_cast<int32_t>(pos), static_cast<int32_t>(Count()));
    return true;
  }
  int32_t CompareRecordPositionsInIndex(vlm::TVLMKeyPath* A, vlm::TVLMKeyPath* B) override {
    if (!A) throw vlm::EVLMException(10384, "Nil pointer occured");
    if (!B) throw vlm::EVLMException(10385, "Nil pointer occured");
    const int32_t a = EntryNo(A), b = EntryNo(B);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  // Record numbers count from 1, so place 0 is record 1, and -1 means not found.
  // GetRecordIDByRecNo takes the 1 off again.
  int64_t GetRecNoByRecordID(int32_t, const vlm::TVLMPageItemID& RecordID, const uint8_t* RecordBuffer) override {
    const int64_t pos = Find(KeyOf(RecordBuffer), RecordID);
    return pos < 0 ? -1 : pos + 1;
  }
  vlm::TVLMPageItemID GetRecordIDByRecNo(int32_t, int64_t RecNo) override {
    if (Count() == 0) throw vlm::EVLMException(20074, "Cannot retrieve record from empty index");
    if (RecNo > Count()) throw vlm::EVLMException(20075, "Cannot set RecNo greater than RecordCount");
    return E(RecNo - 1).ID;
  }
  // Relies on index order, in which equal leading columns are adjacent. For keys (1, 1), (1, 2),
  // (2, 1) and one distinct column the second entry is hidden. Hidden entries are passed over
  // before the comparison, so if the first was already filtered out, the second stays as the one
  // for its value. Two NULLs count as equal.
  void ApplyDistinctToRecordBitmap(int32_t, vlm::TVLMRecordBitmap* Bitmap, int32_t DistinctFieldCount) override {
    if (!Bitmap) throw vlm::EVLMException(20076, "Pointer is nil");
    int64_t reference = -1;
    vlm::TVLMKeyPath pos;
    for (int64_t i = 0; i < Count(); ++i) {
      pos.Clear();
      pos.AddItem(0, static_cast<int32_t>(i), static_cast<int32_t>(Count()));
      if (!Bitmap->IsRecordVisible(IndexDef->ObjectID, &pos)) continue;
      if (reference >= 0 && CompareKeys(E(i).K, E(reference).K, DistinctFieldCount) == 0) {
        Bitmap->HideRecord(IndexDef->ObjectID, &pos);
      } else {
        reference = i;
      }
    }
  }

  // State of one search between FindRecord calls. Started turns true only with the first record
  // found, and the end of the range is worked out once, before that.
  struct Search : vlm::TVLMIndexSearchInfo {
    bool Started = false;
    int64_t Position = -1;
    int64_t EndPosition = -1;
    bool HasEnd = false;
  };
  vlm::TVLMIndexSearchInfo* CreateSearchInfo() override { return new Search(); }
  void FreeSearchInfo(vlm::TVLMIndexSearchInfo* SearchInfo) override { delete SearchInfo; }
  // The first call fixes the starting place and the end of the range; later calls only step and
  // test against that end. Only the record address is returned, and the buffer is read just when a
  // first call continues from a current record. End has an effect only together with Start.
  bool FindRecord(int32_t, bool Restart, bool GoForward, vlm::TVLMScanSearchCondition* Start,
                  vlm::TVLMScanSearchCondition* End, uint8_t* RecordBuffer, vlm::TVLMPageItemID& RecordID,
                  vlm::TVLMIndexSearchInfo* SearchInfo) override {
    auto* s = static_cast<Search*>(SearchInfo);
    if (!s) throw vlm::EVLMException(20077, "Pointer is nil");
    // A search that has found a record cannot be restarted; a new Search is needed.
    if (Restart && s->Started) throw vlm::EVLMException(20078, "Index error: invalid params");
    if (Restart || !s->Started) {
      if (Start) {
        s->Position = FindByCondition(GoForward, *Start);
        if (s->Position < 0) return false;
        if (!Restart) {
          const int64_t cur = Find(KeyOf(RecordBuffer), RecordID);
          if (cur < 0) return false;
          const bool before = GoForward ? cur < s->Position : cur > s->Position;
          // The place is set so that the step below lands right. Going forward with the range
          // starting at 3, a current record at 1 gives 2 and the step reaches 3; a current record
          // at 5 stays 5 and the step reaches 6.
          s->Position = before ? s->Position + (GoForward ? -1 : 1) : cur;
        }
      } else if (Restart) {
        if (Count() == 0) return false;
        s->Position = GoForward ? 0 : Count() - 1;
      } else {
        s->Position = Find(KeyOf(RecordBuffer), RecordID);
        if (s->Position < 0) return false;
      }
    }
    if (!s->Started && Start) {
      // The end is searched from the opposite side. Without End, Start bounds both sides: for keys
      // 10, 20, 20, 30 and = 20 the range is places 1 to 2.
      s->EndPosition = FindByCondition(!GoForward, End ? *End : *Start);
      if (s->EndPosition < 0) return false;
      s->HasEnd = true;
    }
    if (!Restart) {
      s->Position += GoForward ? 1 : -1;
      if (s->Position < 0 || s->Position >= Count()) return false;
    }
    // This also catches an empty range whose bounds cross: for keys 10, 20, 30 with >= 15 and <=
    // 12 the start is place 1 and the end place 0.
    if (s->HasEnd && (GoForward ? s->Position > s->EndPosition : s->Position < s->EndPosition)) return false;
    RecordID = E(s->Position).ID;
    s->Started = true;
    ++Candidates();
    return true;
  }
  // The range as a restarted forward FindRecord finds it, handed over as
  // one run.
  void VisitRange(int32_t SessionID, vlm::TVLMScanSearchCondition& Start, vlm::TVLMScanSearchCondition* End,
                  uint8_t* RecordBuffer, const TVLMRecordRunVisitor& Visit) override {
    // FindRecord counts each hit as a candidate, so the old count is put back below and these
    // records show up in RangeRecords alone.
    const int64_t counted = Candidates();
    Search search;
    std::vector<vlm::TVLMPageItemID> run;
    vlm::TVLMPageItemID id{-1, 0};
    for (bool first = true; FindRecord(SessionID, first, true, &Start, End, RecordBuffer, id, &search); first = false)
      run.push_back(id);
    Candidates() = counted;
    RangeRecords() += static_cast<int64_t>(run.size());
    if (!run.empty()) Visit(run.data(), run.size());
  }
  int32_t CompareRecordBuffersByIndex(const uint8_t* Buffer1, const uint8_t* Buffer2,
                                      int32_t IndexFieldCount) override {
    return CompareKeys(KeyOf(Buffer1), KeyOf(Buffer2), IndexFieldCount);
  }
  // Only the first condition's operator is looked at: a lower bound sorts before, an upper bound
  // after.
  int32_t CompareConditions(vlm::TVLMScanSearchCondition* Condition1, vlm::TVLMScanSearchCondition*) override {
    switch (Condition1->Condition) {
      case vlm::scGreater:
      case vlm::scGreaterEqual: return -1;
      case vlm::scLower:
      case vlm::scLowerEqual: return 1;
      default: return 0;
    }
  }
  // The bounds may come in either order. Places 1 and 3 give 3 records, and crossed bounds are
  // clamped to 0. TableRecordCount must not be negative, since std::clamp needs an ordered range.
  int64_t GetApproxRangeRecordCount(int32_t, int64_t TableRecordCount, vlm::TVLMScanSearchCondition* R1,
                                    vlm::TVLMScanSearchCondition* R2) override {
    const bool firstIsLower = CompareConditions(R1, R2) < 0;
    vlm::TVLMScanSearchCondition* lower = firstIsLower ? R1 : R2;
    vlm::TVLMScanSearchCondition* upper = firstIsLower ? R2 : R1;
    const int64_t p1 = FindByCondition(true, *lower);
    const int64_t p2 = FindByCondition(false, *upper);
    if (p1 < 0 || p2 < 0) return 0;
    return std::clamp<int64_t>(p2 - p1 + 1, 0, TableRecordCount);
  }
  // Compares the full key, and NULL equals NULL here, so a unique index takes one all-NULL key.
  // InsertRecord does not repeat this check; the caller has to ask first.
  bool CanInsertRecord(int32_t, const uint8_t* RecordBuffer) override {
    if (!IndexDef->Unique && !IndexDef->Primary) return true;
    const Key key = KeyOf(RecordBuffer);
    return std::none_of(S().Entries.begin(), S().Entries.end(),
                        [&](const Entry& e) { return CompareKeys(e.K, key, ColumnCount()) == 0; });
  }
  bool CanUpdateRecord(int32_t SessionID, const uint8_t* Old, const uint8_t* New) override {
    // An unchanged key must pass before the duplicate check, which would otherwise find the
    // record's own entry.
    return CompareRecordBuffersByIndex(Old, New, ColumnCount()) == 0 || CanInsertRecord(SessionID, New);
  }
  void InsertRecord(vlm::TVLMCursor* Cursor) override {
    Add(KeyOf(Table()->GetCursorCurrentRecordBuffer(Cursor)), Table()->GetCursorCurrentRecordID(Cursor));
  }
  // The entry is found by address alone, so the key in the cursor's buffer does not matter.
  void DeleteRecord(vlm::TVLMCursor* Cursor) override {
    if (!RemoveID(Table()->GetCursorCurrentRecordID(Cursor)))
      throw vlm::EVLMException(20027, "Index error: cannot delete entry. Entry not found");
  }
  // An update takes two calls: the first removes the old entry, the second adds one with the new
  // key and address. Between them the record is not in the index.
  void UpdateRecord(vlm::TVLMCursor* Cursor, bool BeforeNewRecordIsStored) override {
    if (BeforeNewRecordIsStored) {
      if (!RemoveID(Table()->GetCursorCurrentRecordID(Cursor)))
        throw vlm::EVLMException(20250, "Index error: cannot delete entry. Entry not found");
    } else {
      InsertRecord(Cursor);
    }
  }
  int32_t GetMaxEntriesPerPage() override { return 1 << 20; }
  int32_t GetEntrySize() override { return 4 * ColumnCount() + 6; }
  void GetRecordIDByIndexPosition(int32_t, vlm::TVLMKeyPath* IndexPos, vlm::TVLMPageItemID& RecordID) override {
    const int32_t pos = EntryNo(IndexPos);
    if (pos < 0 || pos >= Count()) throw vlm::EVLMException(20068, "Index error: invalid position");
    RecordID = E(pos).ID;
  }

private:
  Store& S() {
    if (!FStore) throw std::logic_error("index not open");
    return *FStore;
  }
  int64_t Count() { return static_cast<int64_t>(S().Entries.size()); }
  const Entry& E(int64_t i) { return S().Entries[static_cast<size_t>(i)]; }
  // Null if the manager's table is of another class; Fill then leaves the index empty.
  vlm::TVLMTableData* Table() const { return dynamic_cast<vlm::TVLMTableData*>(IndexManager->TableData); }
  int32_t ColumnCount() const { return IndexDef->ColumnCount(); }
  static int32_t EntryNo(vlm::TVLMKeyPath* Pos) {
    if (!Pos || Pos->Count == 0) throw vlm::EVLMException(20068, "Index error: invalid position");
    return Pos->Items[Pos->Count - 1].EntryNo;
  }

  // The value is read into four bytes, so key columns must be INTEGER. A false result from
  // GetRecordFieldData is taken as NULL.
  Key KeyOf(const uint8_t* Record) const {
    const vlm::TVLMFieldDefs& defs = Table()->GetTableFieldDefs();
    Key key;
    for (const auto& column : IndexDef->Columns) {
      const int32_t fieldNo = defs.GetDefNumberByName(column->FieldName);
      int32_t v = 0;
      if (vlm::GetRecordFieldData(fieldNo, defs, &v, Record)) {
        key.emplace_back(v);
      } else {
        key.emplace_back(std::nullopt);
      }
    }
    return key;
  }
  // Compares at most Fields leading columns: (1, 5) and (1, 9) are equal for one column and
  // ordered for two. NULL sorts before every value.
  static int32_t CompareKeys(const Key& A, const Key& B, int32_t Fields) {
    for (int32_t i = 0; i < Fields && i < static_cast<int32_t>(A.size()) && i < static_cast<int32_t>(B.size()); ++i) {
      const auto& a = A[static_cast<size_t>(i)];
      const auto& b = B[static_cast<size_t>(i)];
      if (a == b) continue;
      if (!a) return -1;
      if (!b) return 1;
      return *a < *b ? -1 : 1;
    }
    return 0;
  }
  static int32_t CompareIDs(const vlm::TVLMPageItemID& A, const vlm::TVLMPageItemID& B) {
    if (A.PageNo != B.PageNo) return A.PageNo < B.PageNo ? -1 : 1;
    if (A.PageItemNo != B.PageItemNo) return A.PageItemNo < B.PageItemNo ? -1 : 1;
    return 0;
  }
  // Address and full key must both match, so a buffer whose key was changed since indexing gives
  // -1.
  int64_t Find(const Key& K, const vlm::TVLMPageItemID& ID) {
    for (int64_t i = 0; i < Count(); ++i)
      if (CompareIDs(E(i).ID, ID) == 0 && CompareKeys(E(i).K, K, ColumnCount()) == 0) return i;
    return -1;
  }
  // The first (or last) entry that stands in the condition's relation to
  // its key.
  int64_t FindByCondition(bool First, const vlm::TVLMScanSearchCondition& C) {
    const Key key = KeyOf(C.KeyRecordBuffer);
    // Only the condition's leading KeyFieldCount columns count. As NULL sorts first, entries with
    // NULL in the first column satisfy scLower and scLowerEqual against a non-NULL key.
    auto holds = [&](int64_t i) {
      const int32_t c = CompareKeys(E(i).K, key, C.KeyFieldCount);
      switch (C.Condition) {
        case vlm::scEqual: return c == 0;
        case vlm::scLower: return c < 0;
        case vlm::scGreater: return c > 0;
        case vlm::scLowerEqual: return c <= 0;
        case vlm::scGreaterEqual: return c >= 0;
        default: return true;
      }
    };
    if (First) {
      for (int64_t i = 0; i < Count(); ++i)
        if (holds(i)) return i;
    } else {
      for (int64_t i = Count() - 1; i >= 0; --i)
        if (holds(i)) return i;
    }
    return -1;
  }
  // Inserts before the first entry that is greater by key, then by address, which keeps the order
  // that DISTINCT and the range searches depend on.
  void Add(Key K, const vlm::TVLMPageItemID& ID) {
    auto& entries = S().Entries;
    auto at = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
      const int32_t c = CompareKeys(e.K, K, ColumnCount());
      return c > 0 || (c == 0 && CompareIDs(e.ID, ID) > 0);
    });
    // K may be moved only now, as the lambda above reads it by reference.
    entries.insert(at, Entry{std::move(K), ID});
  }
  bool RemoveID(const vlm::TVLMPageItemID& ID) {
    auto& entries = S().Entries;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return CompareIDs(e.ID, ID) == 0; });
    if (it == entries.end()) return false;
    entries.erase(it);
    return true;
  }
  void Fill() {
    vlm::TVLMTableData* table = Table();
    if (!table || !table->RecordManager) return;
    // The one buffer is reused for each record; KeyOf copies the key values out before the next
    // read overwrites them.
    std::vector<uint8_t> buffer(static_cast<size_t>(table->RecordManager->RecordBufferSize) + 8);
    vlm::TVLMNavigationInfo info;
    info.RecordBuffer = buffer.data();
    info.FirstPosition = true;
    info.GetRecordMode = vlm::grmNext;
    // The same info goes into each call and carries the walk forward. Add sorts each record in, so
    // the order of the table does not matter.
    for (;;) {
      table->GetStoredRecordBuffer(-2, info);
      if (info.GetRecordResult != vlm::grrOK) break;
      Add(KeyOf(buffer.data()), info.RecordID);
    }
  }
  // Finishes both navigation methods. Off either end it sets the matching flag, so turning round
  // after the end starts again at the last entry.
  void Answer(int32_t SessionID, vlm::TVLMNavigationInfo& Info, int64_t Pos) {
    if (Pos < 0 || Pos >= Count()) {
      if (Info.GetRecordMode == vlm::grmNext) {
        Info.GetRecordResult = vlm::grrEOF;
        Info.LastPosition = true;
      } else {
        Info.GetRecordResult = vlm::grrBOF;
        Info.FirstPosition = true;
      }
      return;
    }
    const vlm::TVLMGetRecordMode mode = Info.GetRecordMode;
    Info.RecordID = E(Pos).ID;
    // The table must read exactly the address just set, so the mode becomes grmCurrent and both
    // flags are cleared for the call. The caller's mode is put back afterwards so that the next
    // step goes the same way.
    Info.GetRecordMode = vlm::grmCurrent;
    Info.FirstPosition = false;
    Info.LastPosition = false;
    Table()->GetStoredRecordBuffer(SessionID, Info);
    Info.GetRecordMode = mode;
  }

  std::shared_ptr<Store> FStore;
};

// Registers the stand-in while it lives.
class ScopedSortedIndex {
public:
  // Remembers the factory in force, so nested scopes unwind correctly when they end in reverse
  // order.
  ScopedSortedIndex() : FPrevious(vlm::IndexFactory()) { vlm::SetIndexFactory(&SortedTestIndex::Make); }
  ~ScopedSortedIndex() { vlm::SetIndexFactory(FPrevious); }
  // A copy would set the previous factory again at its own end, while the first object is still in
  // use.
  ScopedSortedIndex(const ScopedSortedIndex&) = delete;
  ScopedSortedIndex& operator=(const ScopedSortedIndex&) = delete;

private:
  vlm::TVLMIndexFactory FPrevious;
};

// An index definition on the named columns.
inline vlm::TVLMIndexDef* AddIndexDef(vlm::TVLMIndexDefs& Defs, const char* Name,
                                      const std::vector<std::string>& Columns, bool Unique = false) {
  vlm::TVLMIndexDef* def = Defs.AddCreated();
  def->Name = Name;
  def->Unique = Unique;
  // The count comes first, so that the columns exist when their names are filled in.
  def->SetColumnCount(static_cast<int32_t>(Columns.size()));
  for (size_t i = 0; i < Columns.size(); ++i) def->GetIndexColumn(static_cast<int32_t>(i))->FieldName = Columns[i];
  return def;
}

}  // namespace quvtest
