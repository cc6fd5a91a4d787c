#include "engine/storage/btree/VLMBTree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/btree/VLMBTreeSortKeys.h"
#include "engine/storage/file/VLMFileFormat.h"

namespace vlm {

namespace {

[[noreturn]] void RaiseInternal(int32_t Native) { throw EVLMException(Native, "Internal index error"); }

// Room for one key or reference copied out of a page: on the stack for the
// usual sizes.
class TScratch {
public:
  explicit TScratch(int32_t Size) {
    if (Size > static_cast<int32_t>(FLocal.size())) {
      FHeap.assign(static_cast<size_t>(Size), 0);
      FData = FHeap.data();
    }
  }
  uint8_t* get() { return FData; }

private:
  std::array<uint8_t, 256> FLocal{};
  std::vector<uint8_t> FHeap;
  uint8_t* FData = FLocal.data();
};

int32_t LoadInt32(const uint8_t* P) {
  int32_t v;
  std::memcpy(&v, P, 4);
  return v;
}

// A search key's integer image against the stored key at Stored: for keys
// whose order the images give (TVLMBTreeKeyRef::ImageOrder), the answer
// CompareShortKeys, and CompareWithSeparator for a separator, would give.
int32_t CompareImageWith(uint64_t KeyImage, const uint8_t* Stored, bool Descending) {
  const uint64_t other = IntegerKeyImage(Stored, Descending);
  return KeyImage < other ? -1 : KeyImage > other ? 1 : 0;
}

// A search key against a stored key (and its reference) as CompareShortKeys
// weighs them with full keys allowed, by their images where those order them.
int32_t CompareWithStoredKey(TVLMBTreeKeyRef& KeyRef, int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                             const uint8_t* Stored, const uint8_t* StoredReference) {
  const TVLMBTreeKeyRef::TImageOrder image = KeyRef.ImageOrder();
  if (image.Active) return CompareImageWith(IntegerKeyImage(Key, image.Descending), Stored, image.Descending);
  return KeyRef.CompareShortKeys(Key, Stored, true, SessionID, Reference, StoredReference);
}

// Binary search of the entries Low to High, Compare(EntryNo) weighing the
// search against an entry (-1, 0, 1): an equal entry (Found 1) or the
// insertion position (Found 2).
template <class FCompare>
int32_t SearchEntryRange(int32_t Low, int32_t High, FCompare&& Compare, int32_t& Found) {
  while (Low <= High) {
    const int32_t mid = (Low + High) / 2;
    const int32_t c = Compare(mid);
    if (c < 0) {
      High = mid - 1;
    } else if (c > 0) {
      Low = mid + 1;
    } else {
      Found = 1;
      return mid;
    }
  }
  Found = 2;
  return Low;
}

// The search of FindEntryPosition for an entry (key and reference) of a
// leaf whose keys order by their integer images, from Low to High: the same
// steps and answer, weighed in the leaf's own bytes.
int32_t FindLeafEntryByImage(const uint8_t* Entries, int32_t EntrySize, int32_t KeySize, int32_t ReferenceSize,
                             uint64_t KeyImage, bool Descending, const uint8_t* Reference, int32_t Low,
                             int32_t High, int32_t& Found) {
  return SearchEntryRange(
      Low, High,
      [&](int32_t EntryNo) {
        const uint8_t* entry = Entries + EntryNo * EntrySize;
        const int32_t c = CompareImageWith(KeyImage, entry, Descending);
        return c != 0 ? c : TVLMBTreeKeyRef::CompareReferences(Reference, entry + KeySize, ReferenceSize);
      },
      Found);
}

// Key against the key of leaf entry EntryNo.
int32_t CompareWithLeafKey(const TVLMBTreePage& Leaf, int32_t EntryNo, int32_t SessionID, const uint8_t* Key) {
  return CompareWithStoredKey(*Leaf.KeyRef(), SessionID, Key, nullptr, Leaf.GetPKey(EntryNo),
                              Leaf.GetPReference(EntryNo));
}

}  // namespace

// ---------------------------------------------------------------- TVLMKeyPath

void TVLMKeyPath::Assign(const TVLMKeyPath& Source) {
  Count = Source.Count;
  ItemNo = Source.ItemNo;
  PositionType = Source.PositionType;
  IndexState = Source.IndexState;
  std::copy(Source.Items, Source.Items + MaxLevels, Items);
}

void TVLMKeyPath::AddItem(int32_t PageNo, int32_t EntryNo, int32_t EntryCount) {
  if (ItemNo < 0 || ItemNo >= MaxLevels || Count >= MaxLevels)
    throw EVLMException(20023, "Index error: key path deeper than %d levels", {MaxLevels});
  // A page met again on the way down: a child link points back up the tree.
  if (PageExists(PageNo)) RaiseDamagedIndexPage(PageNo);
  Items[ItemNo] = {PageNo, EntryNo, EntryCount};
  ++ItemNo;
  ++Count;
}

void TVLMKeyPath::DeleteLastItem() {
  if (ItemNo > 0) --ItemNo;
  if (Count > 0) --Count;
}

bool TVLMKeyPath::PageExists(int32_t PageNo) const {
  for (int32_t i = 0; i < Count && i < MaxLevels; ++i)
    if (Items[i].PageNo == PageNo) return true;
  return false;
}

int32_t TVLMKeyPath::Compare(const TVLMKeyPath& Other) const {
  if (Count != Other.Count) throw EVLMException(20051, "Invalid index key path");
  for (int32_t i = 0; i < Count && i < MaxLevels; ++i) {
    if (Items[i].PageNo != Other.Items[i].PageNo) throw EVLMException(20052, "Invalid index key path");
    if (Items[i].EntryNo != Other.Items[i].EntryNo) return Items[i].EntryNo < Other.Items[i].EntryNo ? -1 : 1;
  }
  return 0;
}

double TVLMKeyPath::GetApproxRecNoInPercents() const {
  // In floating point: a deep tree's product of entry counts outgrows 64 bits.
  long double numerator = 0, denominator = 1;
  for (int32_t i = std::min(Count, MaxLevels) - 1; i >= 0; --i) {
    numerator += static_cast<long double>(Items[i].EntryNo) * denominator;
    denominator *= Items[i].EntryCount;
  }
  if (denominator <= 0) return 0;
  return static_cast<double>(numerator / denominator);
}

int64_t TVLMKeyPath::GetBitmapRecNoByIndexPosition(int32_t MaxEntriesPerPage) const {
  const int64_t radix = int64_t{MaxEntriesPerPage} + 1;
  int64_t result = 0;
  for (int32_t i = 0; i < Count && i < MaxLevels; ++i) {
    if (__builtin_mul_overflow(result, radix, &result) ||
        __builtin_add_overflow(result, int64_t{Items[i].EntryNo} + 1, &result))
      throw EVLMException(20035, "Index error: index position out of the record number range");
  }
  return result;
}

void TVLMKeyPath::FillItemsByBitmapRecNo(int64_t BitmapRecNo, int32_t MaxEntriesPerPage) {
  const int64_t radix = int64_t{MaxEntriesPerPage} + 1;
  if (BitmapRecNo < 0 || radix < 2)
    throw EVLMException(20035, "Index error: index position out of the record number range");
  int32_t digits = 0;
  for (int64_t r = BitmapRecNo; r > 0; r /= radix) ++digits;
  if (digits > MaxLevels) throw EVLMException(20023, "Index error: key path deeper than %d levels", {MaxLevels});
  Count = ItemNo = digits;
  int64_t r = BitmapRecNo;
  for (int32_t i = digits - 1; i >= 0; --i) {
    Items[i] = {-1, static_cast<int32_t>(r % radix) - 1, 0};
    r /= radix;
  }
}

// -------------------------------------------------------------- TVLMBTreePage

TVLMBTreePage::TVLMBTreePage(TVLMPageManager* PageManager, TVLMBTreeKeyRef* KeyRef)
    : LKeyRef(KeyRef), LPageManager(PageManager) {}

std::unique_ptr<TVLMBTreePage> TVLMBTreePage::AddIndexPage(int32_t SessionID) const {
  auto fresh = std::make_unique<TVLMBTreePage>(LPageManager, LKeyRef);
  fresh->SetPage(LPageManager->TakeNewPage(SessionID, ptTableIndex));
  fresh->Init();
  return fresh;
}

std::unique_ptr<TVLMBTreePage> TVLMBTreePage::GetIndexPage(int32_t SessionID, int32_t PageNo) const {
  auto fresh = std::make_unique<TVLMBTreePage>(LPageManager, LKeyRef);
  fresh->MoveToIndexPage(SessionID, PageNo);
  return fresh;
}

void TVLMBTreePage::MoveToIndexPage(int32_t SessionID, int32_t PageNo) {
  SetPage(LPageManager->TakePage(SessionID, PageNo, ptTableIndex, true));
  CheckPage();
}

void TVLMBTreePage::RemoveIndexPage(int32_t SessionID, int32_t PageNo) const {
  LPageManager->RemovePage(SessionID, PageNo);
}

void TVLMBTreePage::CheckPage() const {
  const int32_t dataSize = PageDataSize();
  if (dataSize < HeaderSize) RaiseDamagedIndexPage(PageNo());
  const int64_t used = int64_t{EntriesOffset()} + int64_t{EntryCount()} * EntrySize();
  // A node without children leads nowhere; only a leaf may be empty.
  if (KeyPrefixSize() != LKeyRef->ShortKeySize() || used > dataSize || (!IsLeaf() && EntryCount() == 0))
    RaiseDamagedIndexPage(PageNo());
}

void TVLMBTreePage::Init() {
  std::memset(PageData(), 0, HeaderSize);
  SetLeftPageNo(-1);
  SetRightPageNo(-1);
}

void TVLMBTreePage::InitAsRoot() {
  Init();
  SetIsRoot(true);
  SetIsLeaf(true);
  SetHasKeys(true);
  SetKeyPrefixSize(static_cast<uint16_t>(LKeyRef->ShortKeySize()));
}

uint8_t* TVLMBTreePage::GetPKey(int32_t EntryNo) const {
  return PageData() + EntriesOffset() + EntryNo * EntrySize();
}

uint8_t* TVLMBTreePage::GetPReference(int32_t EntryNo) const { return GetPKey(EntryNo) + KeyPrefixSize(); }

void TVLMBTreePage::UpdateKey(int32_t EntryNo, const uint8_t* Key) {
  if (Key)
    std::memcpy(GetPKey(EntryNo), Key, KeyPrefixSize());
  else
    std::memset(GetPKey(EntryNo), 0, KeyPrefixSize());
}

void TVLMBTreePage::UpdateReference(int32_t EntryNo, const uint8_t* Reference) {
  std::memcpy(GetPReference(EntryNo), Reference, static_cast<size_t>(ReferenceSize()));
}

void TVLMBTreePage::CopyFrom(const TVLMBTreePage& Source, int32_t StartNo, int32_t Count) {
  std::memcpy(PageData(), Source.PageData(), HeaderSize);
  SetEntryCount(0);
  AppendFrom(Source, StartNo, Count);
}

void TVLMBTreePage::AppendFrom(const TVLMBTreePage& Source, int32_t StartNo, int32_t Count) {
  const int32_t n = EntryCount(), es = EntrySize();
  if (Source.EntrySize() != es || EntriesOffset() + (n + Count) * es > PageDataSize()) RaiseInternal(20020);
  std::memmove(GetPKey(n), Source.GetPKey(StartNo), static_cast<size_t>(Count * es));
  SetEntryCount(static_cast<uint16_t>(n + Count));
}

void TVLMBTreePage::InsertFrom(const TVLMBTreePage& Source, int32_t StartNo, int32_t Count) {
  const int32_t n = EntryCount(), es = EntrySize();
  if (Source.EntrySize() != es || EntriesOffset() + (n + Count) * es > PageDataSize()) RaiseInternal(20020);
  std::memmove(GetPKey(Count), GetPKey(0), static_cast<size_t>(n * es));
  std::memmove(GetPKey(0), Source.GetPKey(StartNo), static_cast<size_t>(Count * es));
  SetEntryCount(static_cast<uint16_t>(n + Count));
}

void TVLMBTreePage::InsertLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                    TVLMKeyPath& KeyPath) {
  Controller().InsertLeafEntry(SessionID, Key, Reference, KeyPath);
}

namespace {

// Works through Count entries (keys of KeySize bytes, then references, each
// packed) in key order a leaf at a time from Root: Find gives the leaf of
// the next entry (its nodes into the path) unless Root is that leaf, and Run
// takes the entries from there on and answers how many it took; none ends
// the walk. The number taken.
template <class FFind, class FRun>
int32_t LeafByLeaf(TVLMBTreePage& Root, size_t KeySize, size_t ReferenceSize, const uint8_t* Keys,
                   const uint8_t* References, int32_t Count, FFind&& Find, FRun&& Run) {
  int32_t done = 0;
  while (done < Count) {
    const uint8_t* key = Keys + done * KeySize;
    const uint8_t* reference = References + done * ReferenceSize;
    TVLMKeyPath path;
    std::unique_ptr<TVLMBTreePage> held;
    TVLMBTreePage* leaf = &Root;
    if (!Root.IsLeaf()) {
      held = Find(key, reference, path);
      leaf = held.get();
    }
    const int32_t taken = Run(*leaf, key, reference, Count - done, path);
    if (taken == 0) break;
    done += taken;
  }
  return done;
}

// The leaf right of leaf LeafNo (Count entries, its nodes in Nodes) when it
// holds (Key, Reference), its nodes then in Path; nullptr otherwise, also
// where the chain and the parents disagree (a descent decides then).
std::unique_ptr<TVLMBTreePage> LeafBeside(TVLMBTreePage& Root, int32_t SessionID, const TVLMKeyPath& Nodes,
                                          int32_t LeafNo, int32_t Count, const uint8_t* Key,
                                          const uint8_t* Reference, TVLMKeyPath& Path) {
  TVLMKeyPath at;
  at.Assign(Nodes);
  try {
    at.AddItem(LeafNo, Count - 1, Count);
    if (!MoveKeyPath(Root, SessionID, at, true, 20026, 20026)) return nullptr;
  } catch (const EVLMException&) {
    return nullptr;
  }
  const int32_t next = at.Items[at.Count - 1].PageNo;
  at.DeleteLastItem();
  auto leaf = Root.GetIndexPage(SessionID, next);
  if (leaf->LeafController().FindExactEntry(SessionID, Key, Reference) < 0) return nullptr;
  Path.Assign(at);
  return leaf;
}

}  // namespace

void TVLMBTreePage::InsertSortedLeafEntries(int32_t SessionID, const uint8_t* Keys, const uint8_t* References,
                                            int32_t Count) {
  if (!IsRoot() || LKeyRef->HasCutParts()) RaiseInternal(20020);
  const size_t keySize = KeyPrefixSize();
  TScratch upper(KeyPrefixSize());
  // The leaf of the next entry, found as a single insert finds it; the
  // entries after it go to the same leaf while they stay below the
  // separator of the subtree to its right (the nearest one on the path).
  LeafByLeaf(
      *this, keySize, LKeyRef->ReferenceSize(), Keys, References, Count,
      [&](const uint8_t* Key, const uint8_t* Reference, TVLMKeyPath& Path) {
        return FNodeController.LeafForInsert(SessionID, Key, Reference, Path);
      },
      [&](TVLMBTreePage& Leaf, const uint8_t* Key, const uint8_t* Reference, int32_t Left, TVLMKeyPath& Path) {
        const uint8_t* bound = nullptr;
        for (int32_t level = Path.ItemNo - 1; level >= 0 && !bound; --level) {
          const TVLMKeyPathItem& item = Path.Items[level];
          if (item.EntryNo >= item.EntryCount - 1) continue;
          auto node = GetIndexPage(SessionID, item.PageNo);
          std::memcpy(upper.get(), node->GetPKey(item.EntryNo + 1), keySize);
          bound = upper.get();
        }
        return Leaf.FLeafController.InsertRun(SessionID, Key, Reference, Left, bound, Path);
      });
}

void TVLMBTreePage::BuildFromSortedEntries(int32_t SessionID, const uint8_t* Keys, const uint8_t* References,
                                           int32_t Count) {
  if (!IsRoot() || !IsLeaf() || EntryCount() != 0 || HasSuffixes() || LKeyRef->HasCutParts()) RaiseInternal(20020);
  if (Count <= 0) return;
  BeforeChange();
  const size_t keySize = KeyPrefixSize();
  // Pages of one level, filled left to right: Take takes the next entry
  // (its key and its reference or child page number); the first key and the
  // page number of each page go to the level above.
  struct TLevel {
    std::vector<uint8_t> FirstKeys;
    std::vector<int32_t> PageNos;
  };
  const auto perPage = [&](bool Leaf) {
    const int32_t entrySize = static_cast<int32_t>(keySize) + (Leaf ? LKeyRef->ReferenceSize() : 4);
    return std::max((PageDataSize() - EntriesOffset()) / entrySize, 2);
  };
  const auto fillLevel = [&](bool Leaf, int32_t Entries, const auto& Take) {
    TLevel level;
    // As many pages as the entries need, shared out evenly, so that no page
    // at the end is left nearly empty.
    const int32_t pages = (Entries + perPage(Leaf) - 1) / perPage(Leaf);
    level.FirstKeys.resize(static_cast<size_t>(pages) * keySize);
    level.PageNos.reserve(static_cast<size_t>(pages));
    std::unique_ptr<TVLMBTreePage> before;
    int32_t done = 0;
    for (int32_t p = 0; p < pages; ++p) {
      const int32_t n = static_cast<int32_t>((int64_t{Entries} * (p + 1)) / pages) - done;
      auto page = AddIndexPage(SessionID);
      page->CopyFrom(*this, 0, 0);
      page->SetIsRoot(false);
      page->SetIsLeaf(Leaf);
      page->SetLeftPageNo(before ? before->PageNo() : -1);
      page->SetRightPageNo(-1);
      for (int32_t i = 0; i < n; ++i) Take(done + i, page->GetPKey(i), page->GetPReference(i));
      page->SetEntryCount(static_cast<uint16_t>(n));
      page->SetIsDirty(true);
      std::memcpy(&level.FirstKeys[static_cast<size_t>(p) * keySize], page->GetPKey(0), keySize);
      level.PageNos.push_back(page->PageNo());
      if (before) before->SetRightPageNo(page->PageNo());
      before = std::move(page);
      done += n;
    }
    return level;
  };
  const size_t referenceSize = LKeyRef->ReferenceSize();
  const auto takeEntry = [&](int32_t No, uint8_t* Key, uint8_t* Reference) {
    std::memcpy(Key, Keys + static_cast<size_t>(No) * keySize, keySize);
    std::memcpy(Reference, References + static_cast<size_t>(No) * referenceSize, referenceSize);
  };
  if (Count <= perPage(true)) {
    for (int32_t i = 0; i < Count; ++i) takeEntry(i, GetPKey(i), GetPReference(i));
    SetEntryCount(static_cast<uint16_t>(Count));
    SetIsDirty(true);
    return;
  }
  TLevel level = fillLevel(true, Count, takeEntry);
  const auto takeChild = [&](int32_t No, uint8_t* Key, uint8_t* Child) {
    std::memcpy(Key, &level.FirstKeys[static_cast<size_t>(No) * keySize], keySize);
    std::memcpy(Child, &level.PageNos[static_cast<size_t>(No)], 4);
  };
  while (static_cast<int32_t>(level.PageNos.size()) > perPage(false)) {
    TLevel above = fillLevel(false, static_cast<int32_t>(level.PageNos.size()), takeChild);
    level = std::move(above);
  }
  // The top level goes into the root, whose page number stays.
  SetIsLeaf(false);
  const auto n = static_cast<int32_t>(level.PageNos.size());
  for (int32_t i = 0; i < n; ++i) takeChild(i, GetPKey(i), GetPReference(i));
  SetEntryCount(static_cast<uint16_t>(n));
  SetIsDirty(true);
}

void TVLMBTreePage::InsertNodeEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                    TVLMKeyPath& KeyPath) {
  if (IsLeaf()) RaiseInternal(20020);
  FNodeController.InsertNodeEntry(SessionID, Key, Reference, KeyPath);
}

int32_t TVLMBTreePage::DeleteSortedLeafEntries(int32_t SessionID, const uint8_t* Keys, const uint8_t* References,
                                               int32_t Count) {
  if (!IsRoot() || LKeyRef->HasCutParts()) RaiseInternal(20020);
  // The leaf of the next entry, found as a single delete finds it; the
  // entries after it go from the same leaf while it holds them. The entries
  // come in the tree's order, so the next one not in a leaf lies further
  // right: the leaf beside it is looked at first, along the chain as a walk
  // moves, before a descent from the root that would weigh every equal
  // separator by reading the children's first entries. The step is taken
  // only from a leaf that kept its place (it merged with no neighbour),
  // whose path therefore still holds.
  TVLMKeyPath last;
  int32_t lastLeaf = -1, lastCount = 0;
  return LeafByLeaf(
      *this, KeyPrefixSize(), LKeyRef->ReferenceSize(), Keys, References, Count,
      [&](const uint8_t* Key, const uint8_t* Reference, TVLMKeyPath& Path) {
        if (lastLeaf >= 0) {
          if (auto next = LeafBeside(*this, SessionID, last, lastLeaf, lastCount, Key, Reference, Path)) return next;
        }
        return FNodeController.LeafForDelete(SessionID, Key, Reference, Path);
      },
      [&](TVLMBTreePage& Leaf, const uint8_t* Key, const uint8_t* Reference, int32_t Left, TVLMKeyPath& Path) {
        bool reshaped = false;
        const int32_t taken = Leaf.FLeafController.DeleteRun(SessionID, Key, Reference, Left, Path, &reshaped);
        lastLeaf = -1;
        if (taken > 0 && !reshaped && !Leaf.IsRoot() && Leaf.EntryCount() > 0) {
          last.Assign(Path);
          lastLeaf = Leaf.PageNo();
          lastCount = Leaf.EntryCount();
        }
        return taken;
      });
}

bool TVLMBTreePage::DeleteLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                    TVLMKeyPath& KeyPath) {
  return Controller().DeleteLeafEntry(SessionID, Key, Reference, KeyPath);
}

void TVLMBTreePage::DeleteNodeEntry(int32_t SessionID, TVLMKeyPath& KeyPath, bool MergeWithLeft,
                                    const uint8_t* MergedFirstKey) {
  if (IsLeaf()) RaiseInternal(20024);
  FNodeController.DeleteNodeEntry(SessionID, KeyPath, MergeWithLeft, MergedFirstKey);
}

bool TVLMBTreePage::FindEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                              TVLMKeyPath& Position) {
  return Controller().FindEntry(SessionID, Key, Reference, Position);
}

bool TVLMBTreePage::GetFirstPosition(int32_t SessionID, TVLMKeyPath& Position) {
  return Controller().GetFirstPosition(SessionID, Position);
}

bool TVLMBTreePage::GetLastPosition(int32_t SessionID, TVLMKeyPath& Position) {
  return Controller().GetLastPosition(SessionID, Position);
}

bool TVLMBTreePage::FindByCondition(int32_t SessionID, bool First, const uint8_t* Key,
                                    TVLMSearchCondition Condition, TVLMKeyPath& Position,
                                    std::unique_ptr<TVLMBTreePage>* FoundLeaf) {
  if (EntryCount() == 0) return false;
  return Controller().FindByCondition(SessionID, First, Key, Condition, Position, FoundLeaf);
}

void TVLMBTreePage::FreeAllPages(int32_t SessionID, bool KeepRootPage) {
  Controller().FreeAllPages(SessionID, KeepRootPage);
}

void TVLMBTreePage::CheckIntegrity(int32_t SessionID, TVLMKeyPath& KeyPath) {
  Controller().CheckIntegrity(SessionID, KeyPath);
}

void TVLMBTreePage::GetFirstKey(int32_t SessionID, uint8_t* Key) { Controller().GetFirstKey(SessionID, Key); }
void TVLMBTreePage::GetLastKey(int32_t SessionID, uint8_t* Key) { Controller().GetLastKey(SessionID, Key); }
void TVLMBTreePage::GetFirstEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) {
  Controller().GetFirstEntry(SessionID, Key, Reference);
}
void TVLMBTreePage::GetLastEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) {
  Controller().GetLastEntry(SessionID, Key, Reference);
}

// ---------------------------------------------------- TVLMBTreePageController

uint8_t* TVLMBTreePageController::GetPKey(int32_t EntryNo) const { return FPage->GetPKey(EntryNo); }
uint8_t* TVLMBTreePageController::GetPReference(int32_t EntryNo) const { return FPage->GetPReference(EntryNo); }

int32_t TVLMBTreePageController::FindEntryPosition(bool MayUseFullKeys, int32_t SessionID, const uint8_t* Key,
                                                   const uint8_t* Reference, int32_t Low, int32_t& Found,
                                                   int32_t DupMode) {
  const int32_t n = FPage->EntryCount();
  if (n == 0) {
    Found = 5;
    return 0;
  }
  // An entry of a leaf whose keys order by their integer images (the place
  // of an insert, an exact find): searched here, without the set-up of the
  // general search.
  if (Reference && DupMode == 2 && FPage->IsLeaf()) {
    const TVLMBTreeKeyRef& keyRef = *FPage->KeyRef();
    const TVLMBTreeKeyRef::TImageOrder image = keyRef.ImageOrder();
    if (image.Active)
      return FindLeafEntryByImage(GetPKey(0), FPage->EntrySize(), FPage->KeyPrefixSize(), keyRef.ReferenceSize(),
                                  IntegerKeyImage(Key, image.Descending), image.Descending, Reference, Low, n - 1,
                                  Found);
  }
  return SearchEntries(MayUseFullKeys, SessionID, Key, Reference, Low, Found, DupMode);
}

int32_t TVLMBTreePageController::SearchEntries(bool MayUseFullKeys, int32_t SessionID, const uint8_t* Key,
                                               const uint8_t* Reference, int32_t Low, int32_t& Found,
                                               int32_t DupMode) {
  const int32_t n = FPage->EntryCount();
  TVLMBTreeKeyRef& keyRef = *FPage->KeyRef();
  const bool leaf = FPage->IsLeaf();
  // Nothing in a search changes this page: its entries stay where they are.
  const uint8_t* entries = GetPKey(0);
  const int32_t entrySize = FPage->EntrySize(), keySize = FPage->KeyPrefixSize();
  // Keys of integer image are weighed as numbers, without the key's
  // description: the same answers, so the same steps and place.
  const TVLMBTreeKeyRef::TImageOrder image = keyRef.ImageOrder();
  const uint64_t keyImage = image.Active ? IntegerKeyImage(Key, image.Descending) : 0;
  auto keyAt = [&](int32_t EntryNo) { return entries + EntryNo * entrySize; };
  auto referenceAt = [&](int32_t EntryNo) { return keyAt(EntryNo) + keySize; };
  // A node's cut separators cannot always place a search key: the first
  // entry of the child's subtree, read in full, can.
  auto compareWith = [&](int32_t EntryNo) {
    if (image.Active) return CompareImageWith(keyImage, keyAt(EntryNo), image.Descending);
    if (leaf)
      return keyRef.CompareShortKeys(Key, keyAt(EntryNo), MayUseFullKeys, SessionID, nullptr,
                                     referenceAt(EntryNo));
    bool decided = true;
    const int32_t c = keyRef.CompareWithSeparator(Key, keyAt(EntryNo), SessionID, Reference, decided);
    if (decided) return c;
    TScratch firstKey(keyRef.ShortKeySize()), firstRef(keyRef.ReferenceSize());
    {
      auto child = FPage->GetIndexPage(SessionID, LoadInt32(referenceAt(EntryNo)));
      child->GetFirstEntry(SessionID, firstKey.get(), firstRef.get());
    }
    return CompareWithStoredKey(keyRef, SessionID, Key, Reference, firstKey.get(), firstRef.get());
  };
  int32_t mid = SearchEntryRange(
      Low, n - 1,
      [&](int32_t EntryNo) {
        const int32_t c = compareWith(EntryNo);
        return c == 0 && Reference ? CompareEntryReference(MayUseFullKeys, SessionID, Key, Reference, EntryNo) : c;
      },
      Found);
  if (Found != 1) return mid;
  if (DupMode == 0) {
    while (mid - 1 >= Low && compareWith(mid - 1) == 0) --mid;
  } else if (DupMode == 1) {
    while (mid + 1 <= n - 1 && compareWith(mid + 1) == 0) ++mid;
  }
  return mid;
}

bool TVLMBTreePageController::InsertEntryAt(int32_t Pos, const uint8_t* Key, const uint8_t* Reference) {
  TVLMBTreePage& page = *FPage;
  const int32_t n = page.EntryCount(), es = page.EntrySize(), eo = page.EntriesOffset();
  if (Pos < 0 || Pos > n || n >= 0xFFFF) RaiseInternal(20020);
  // An insert always succeeds in memory; a page that then holds more than
  // fits is split at once.
  const int32_t dataSize = page.PageDataSize();
  if ((n + 1) * es + eo > dataSize) page.EnlargePageBuffer(page.PageSize() + es);
  // Placed after the enlargement, which may move the buffer. A nil key
  // stays the zeros the entry starts from.
  uint8_t* const entry = page.PageData() + eo + Pos * es;
  std::memmove(entry + es, entry, static_cast<size_t>((n - Pos) * es));
  std::memset(entry, 0, static_cast<size_t>(es));
  page.SetEntryCount(static_cast<uint16_t>(n + 1));
  const int32_t keySize = page.KeyPrefixSize();
  if (Key) std::memcpy(entry, Key, static_cast<size_t>(keySize));
  if (Reference) std::memcpy(entry + keySize, Reference, static_cast<size_t>(page.ReferenceSize()));
  return (n + 1) * es + eo > dataSize;
}

void TVLMBTreePageController::RemoveEntryAt(int32_t Pos) {
  TVLMBTreePage& page = *FPage;
  const int32_t n = page.EntryCount(), es = page.EntrySize();
  if (n == 0) throw EVLMException(20025, "Index error: page is empty");
  if (Pos < 0 || Pos >= n) RaiseInternal(20024);
  std::memmove(page.GetPKey(Pos), page.GetPKey(Pos + 1), static_cast<size_t>((n - Pos - 1) * es));
  page.SetEntryCount(static_cast<uint16_t>(n - 1));
}

bool TVLMBTreePageController::IsUnderfull() const {
  return FPage->EntryCount() * FPage->EntrySize() < (FPage->PageDataSize() - FPage->EntriesOffset()) / 2;
}

void TVLMBTreePageController::Split(int32_t SessionID, TVLMKeyPath& KeyPath) {
  TVLMBTreePage& page = *FPage;
  const int32_t n = page.EntryCount(), half = n / 2;
  TScratch key(page.KeyPrefixSize());
  if (page.IsRoot()) {
    auto left = page.AddIndexPage(SessionID);
    auto right = page.AddIndexPage(SessionID);
    left->CopyFrom(page, 0, half);
    right->CopyFrom(page, half, n - half);
    left->SetIsRoot(false);
    right->SetIsRoot(false);
    left->SetRightPageNo(right->PageNo());
    right->SetLeftPageNo(left->PageNo());
    left->SetIsDirty(true);
    right->SetIsDirty(true);
    std::memcpy(key.get(), right->GetPKey(0), page.KeyPrefixSize());
    const int32_t leftNo = left->PageNo(), rightNo = right->PageNo();
    page.SetIsLeaf(false);
    page.SetEntryCount(0);
    InsertEntryAt(0, nullptr, reinterpret_cast<const uint8_t*>(&leftNo));
    InsertEntryAt(1, key.get(), reinterpret_cast<const uint8_t*>(&rightNo));
    page.SetIsDirty(true);
    return;
  }
  int32_t rightNo;
  {
    auto right = page.AddIndexPage(SessionID);
    right->CopyFrom(page, half, n - half);
    const int32_t oldRight = page.RightPageNo();
    rightNo = right->PageNo();
    right->SetRightPageNo(oldRight);
    right->SetLeftPageNo(page.PageNo());
    if (oldRight != -1) {
      auto neighbour = page.GetIndexPage(SessionID, oldRight);
      neighbour->BeforeChange();
      neighbour->SetLeftPageNo(rightNo);
      neighbour->SetIsDirty(true);
    }
    page.SetRightPageNo(rightNo);
    page.SetEntryCount(static_cast<uint16_t>(half));
    page.SetIsDirty(true);
    right->SetIsDirty(true);
    std::memcpy(key.get(), right->GetPKey(0), page.KeyPrefixSize());
  }
  if (KeyPath.ItemNo <= 0) RaiseInternal(20020);
  KeyPath.DecLevel();
  {
    auto parent = page.GetIndexPage(SessionID, KeyPath.CurrentPageNo());
    parent->InsertNodeEntry(SessionID, key.get(), reinterpret_cast<const uint8_t*>(&rightNo), KeyPath);
    parent->SetIsDirty(true);
  }
  KeyPath.IncLevel();
}

bool TVLMBTreePageController::TryMerge(int32_t SessionID, TVLMKeyPath& KeyPath) {
  TVLMBTreePage& page = *FPage;
  if (page.IsRoot()) return false;
  const int32_t own = page.EntryCount(), es = page.EntrySize(), eo = page.EntriesOffset();
  const int32_t keySize = page.KeyPrefixSize();
  // An empty page always goes: a tree keeps no page without entries.
  auto fits = [&](const TVLMBTreePage& Other) {
    return own == 0 || (own + Other.EntryCount()) * es + eo < Other.PageDataSize();
  };
  if (KeyPath.ItemNo <= 0) RaiseInternal(20024);
  if (page.LeftPageNo() != -1) {
    auto left = page.GetIndexPage(SessionID, page.LeftPageNo());
    if (fits(*left)) {
      if (page.RightPageNo() != -1) {
        auto right = page.GetIndexPage(SessionID, page.RightPageNo());
        right->BeforeChange();
        right->SetLeftPageNo(left->PageNo());
        right->SetIsDirty(true);
      }
      if (!page.IsLeaf() && own > 0) {
        TScratch first(keySize);
        page.GetFirstKey(SessionID, first.get());
        page.UpdateKey(0, first.get());
      }
      left->BeforeChange();
      left->AppendFrom(page, 0, own);
      left->SetRightPageNo(page.RightPageNo());
      left->SetIsDirty(true);
      KeyPath.DecLevel();
      {
        auto parent = page.GetIndexPage(SessionID, KeyPath.CurrentPageNo());
        parent->DeleteNodeEntry(SessionID, KeyPath, true);
      }
      KeyPath.IncLevel();
      page.RemoveIndexPage(SessionID, page.PageNo());
      return true;
    }
  }
  if (page.RightPageNo() != -1) {
    auto right = page.GetIndexPage(SessionID, page.RightPageNo());
    if (fits(*right)) {
      if (page.LeftPageNo() != -1) {
        auto left = page.GetIndexPage(SessionID, page.LeftPageNo());
        left->BeforeChange();
        left->SetRightPageNo(right->PageNo());
        left->SetIsDirty(true);
      }
      // The lowest key now at the front of the right page's subtree.
      TScratch mergedFirst(keySize);
      if (own > 0)
        page.GetFirstKey(SessionID, mergedFirst.get());
      else
        right->GetFirstKey(SessionID, mergedFirst.get());
      right->BeforeChange();
      if (!right->IsLeaf()) {
        TScratch first(keySize);
        right->GetFirstKey(SessionID, first.get());
        right->UpdateKey(0, first.get());
      }
      right->InsertFrom(page, 0, own);
      right->SetLeftPageNo(page.LeftPageNo());
      right->SetIsDirty(true);
      KeyPath.DecLevel();
      {
        auto parent = page.GetIndexPage(SessionID, KeyPath.CurrentPageNo());
        parent->DeleteNodeEntry(SessionID, KeyPath, false, mergedFirst.get());
      }
      KeyPath.IncLevel();
      page.RemoveIndexPage(SessionID, page.PageNo());
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------- TVLMBTreeLeafController

int32_t TVLMBTreeLeafController::CompareEntryReference(bool, int32_t, const uint8_t*, const uint8_t* Reference,
                                                       int32_t EntryNo) {
  return TVLMBTreeKeyRef::CompareReferences(Reference, GetPReference(EntryNo), FPage->KeyRef()->ReferenceSize());
}

int32_t TVLMBTreeLeafController::FindExactEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference) {
  int32_t found;
  // Whole keys and references order the entries, and no two are equal in
  // both: the search itself ends on the entry, without a walk along the
  // entries of the same key.
  if (Reference && !FPage->KeyRef()->HasCutParts()) {
    const int32_t p = FindEntryPosition(true, SessionID, Key, Reference, 0, found, 2);
    return found == 1 ? p : -1;
  }
  int32_t p = FindEntryPosition(true, SessionID, Key, Reference, 0, found, 0);
  if (found != 1) return -1;
  if (!Reference) return p;
  TVLMBTreeKeyRef& keyRef = *FPage->KeyRef();
  const int32_t n = FPage->EntryCount();
  while (TVLMBTreeKeyRef::CompareReferences(Reference, GetPReference(p), keyRef.ReferenceSize()) != 0) {
    if (++p >= n) return -1;
    if (keyRef.CompareShortKeys(Key, GetPKey(p), false, -1, nullptr, nullptr) != 0) return -1;
  }
  return p;
}

int32_t TVLMBTreeLeafController::FindExactEntryFrom(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                                   int32_t From, bool LookFirst) {
  const int32_t n = FPage->EntryCount();
  if (!Reference || From < 0 || From >= n) return -1;
  if (LookFirst) {
    int32_t c = CompareWithLeafKey(*FPage, From, SessionID, Key);
    if (c == 0) c = CompareEntryReference(true, SessionID, Key, Reference, From);
    if (c == 0) return From;
    if (c < 0) return -1;
    ++From;
  }
  int32_t found;
  const int32_t p = FindEntryPosition(true, SessionID, Key, Reference, From, found, 2);
  return found == 1 ? p : -1;
}

void TVLMBTreeLeafController::InsertLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                              TVLMKeyPath& KeyPath) {
  int32_t found;
  const int32_t p = FindEntryPosition(true, SessionID, Key, Reference, 0, found, 2);
  FPage->BeforeChange();
  if (InsertEntryAt(p, Key, Reference)) {
    Split(SessionID, KeyPath);
  } else {
    FPage->SetIsDirty(true);
    KeyPath.AddItem(FPage->PageNo(), p, FPage->EntryCount());
  }
}

int32_t TVLMBTreeLeafController::InsertRun(int32_t SessionID, const uint8_t* Keys, const uint8_t* References,
                                           int32_t Count, const uint8_t* UpperBound, TVLMKeyPath& KeyPath) {
  TVLMBTreePage& page = *FPage;
  page.BeforeChange();
  TVLMBTreeKeyRef& keyRef = *page.KeyRef();
  const size_t keySize = page.KeyPrefixSize(), referenceSize = keyRef.ReferenceSize();
  // Keys of one integer part are weighed by their images: the run's many
  // bound checks then do without the key's description, as its searches do.
  const TVLMBTreeKeyRef::TImageOrder image = keyRef.ImageOrder();
  const uint64_t boundImage = image.Active && UpperBound ? IntegerKeyImage(UpperBound, image.Descending) : 0;
  const auto beyondBound = [&](const uint8_t* Key) {
    if (!UpperBound) return false;
    if (image.Active) return IntegerKeyImage(Key, image.Descending) >= boundImage;
    return keyRef.CompareShortKeys(Key, UpperBound, false, SessionID, nullptr, nullptr) >= 0;
  };
  const auto placeOf = [&](const uint8_t* Key, const uint8_t* Reference, int32_t From) {
    int32_t found;
    return FindEntryPosition(true, SessionID, Key, Reference, From, found, 2);
  };
  // Each entry lies after the one before it, so the search for its place
  // starts there.
  int32_t low = 0, done = 0;
  // As many entries as the leaf has room for go in by one merge: the place
  // of each among the entries the leaf held is found first, then the old
  // entries move once, from the back, each straight to its new place.
  const int32_t n = page.EntryCount(), es = page.EntrySize();
  const int32_t room = (page.PageDataSize() - page.EntriesOffset()) / es - n;
  std::vector<int32_t> places;
  while (done < Count && static_cast<int32_t>(places.size()) < room) {
    const uint8_t* key = Keys + done * keySize;
    if (done > 0 && beyondBound(key)) break;
    low = placeOf(key, References + done * referenceSize, low);
    places.push_back(low);
    ++done;
  }
  if (!places.empty()) {
    const auto m = static_cast<int32_t>(places.size());
    int32_t end = n;
    for (int32_t i = m - 1; i >= 0; --i) {
      const int32_t at = places[static_cast<size_t>(i)];
      std::memmove(page.GetPKey(at + i + 1), page.GetPKey(at), static_cast<size_t>((end - at) * es));
      uint8_t* entry = page.GetPKey(at + i);
      std::memset(entry, 0, static_cast<size_t>(es));
      std::memcpy(entry, Keys + i * keySize, keySize);
      std::memcpy(entry + keySize, References + i * referenceSize, referenceSize);
      end = at;
    }
    page.SetEntryCount(static_cast<uint16_t>(n + m));
    page.SetIsDirty(true);
    // The next entry's place among the entries now held.
    low = places.back() + m;
  }
  while (done < Count) {
    const uint8_t* key = Keys + done * keySize;
    const uint8_t* reference = References + done * referenceSize;
    // A key at or above the separator of the next subtree may belong there.
    if (done > 0 && beyondBound(key)) break;
    const int32_t p = placeOf(key, reference, low);
    ++done;
    if (InsertEntryAt(p, key, reference)) {
      Split(SessionID, KeyPath);
      return done;
    }
    low = p + 1;
  }
  page.SetIsDirty(true);
  return done;
}

int32_t TVLMBTreeLeafController::DeleteRun(int32_t SessionID, const uint8_t* Keys, const uint8_t* References,
                                           int32_t Count, TVLMKeyPath& KeyPath, bool* Reshaped) {
  const size_t keySize = FPage->KeyPrefixSize(), referenceSize = FPage->KeyRef()->ReferenceSize();
  if (Reshaped) *Reshaped = false;
  // With whole keys the entries stand in the run's order: the next one of
  // the run lies at or after the place the last one left, most often right
  // there (a range of the index deleted whole). Anywhere else the leaf is
  // searched whole, as a single delete searches it.
  // The place itself is looked at first while the run goes on entry after
  // entry.
  //
  // Entries found in order are taken out in one pass over the leaf: each
  // stretch between two of them moves down once, when the next one is found,
  // instead of the whole rest of the leaf for every entry. The entries from
  // the place searched on stay where they were until then; a search of the
  // whole leaf first closes the gaps.
  const bool inOrder = !FPage->KeyRef()->HasCutParts();
  TVLMBTreePage& page = *FPage;
  page.BeforeChange();
  const size_t es = static_cast<size_t>(page.EntrySize());
  int32_t done = 0, from = 0, taken = 0, kept = 0;
  bool adjacent = true;
  // Kept out of line: a copy at each of its three calls would crowd out the
  // inlining of the leaf searches elsewhere in this file.
  auto closeGaps = [&]() __attribute__((noinline)) {
    if (taken == 0) return;
    const int32_t n = page.EntryCount();
    std::memmove(page.GetPKey(kept), page.GetPKey(from), static_cast<size_t>(n - from) * es);
    // The places freed at the end hold what removing the entries one at a
    // time leaves there: the last entry, which such a removal never moves
    // out of its own place and copies into each place it frees.
    for (int32_t i = n - taken; i < n - 1; ++i) std::memcpy(page.GetPKey(i), page.GetPKey(n - 1), es);
    page.SetEntryCount(static_cast<uint16_t>(n - taken));
    taken = 0;
  };
  // A search that fails half-way leaves the leaf as the entries taken
  // before it leave it.
  try {
    while (done < Count) {
      const uint8_t* key = Keys + done * keySize;
      const uint8_t* reference = References + done * referenceSize;
      int32_t p = inOrder ? FindExactEntryFrom(SessionID, key, reference, from, adjacent) : -1;
      if (p < 0) {
        closeGaps();
        p = FindExactEntry(SessionID, key, reference);
        if (p < 0) break;
        if (!inOrder) {
          RemoveEntryAt(p);
          ++done;
          continue;
        }
        from = kept = p;
      }
      // The entries kept between the last one taken and this one move down
      // over the gaps left so far.
      if (taken > 0) std::memmove(page.GetPKey(kept), page.GetPKey(from), static_cast<size_t>(p - from) * es);
      kept += p - from;
      adjacent = p == from;
      from = p + 1;
      ++taken;
      ++done;
    }
  } catch (...) {
    closeGaps();
    throw;
  }
  closeGaps();
  if (done == 0) return 0;
  FPage->SetIsDirty(true);
  if (IsUnderfull()) {
    const bool merged = TryMerge(SessionID, KeyPath);
    if (Reshaped) *Reshaped = merged;
  }
  return done;
}

bool TVLMBTreeLeafController::DeleteLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                              TVLMKeyPath& KeyPath) {
  const int32_t p = FindExactEntry(SessionID, Key, Reference);
  if (p < 0) return false;
  FPage->BeforeChange();
  RemoveEntryAt(p);
  FPage->SetIsDirty(true);
  if (IsUnderfull()) TryMerge(SessionID, KeyPath);
  return true;
}

void TVLMBTreeLeafController::FreeAllPages(int32_t SessionID, bool KeepRootPage) {
  if (!(FPage->IsRoot() && KeepRootPage)) FPage->RemoveIndexPage(SessionID, FPage->PageNo());
}

void TVLMBTreeLeafController::CheckIntegrity(int32_t SessionID, TVLMKeyPath&) {
  TVLMBTreeKeyRef& keyRef = *FPage->KeyRef();
  const bool exactKeys = keyRef.ShortKeySize() == keyRef.FullKeySize();
  for (int32_t i = 0; i + 1 < FPage->EntryCount(); ++i) {
    const int32_t c = keyRef.CompareShortKeys(GetPKey(i), GetPKey(i + 1), false, SessionID, nullptr, nullptr);
    if (c > 0 || (c == 0 && exactKeys &&
                  TVLMBTreeKeyRef::CompareReferences(GetPReference(i), GetPReference(i + 1),
                                                     keyRef.ReferenceSize()) >= 0))
      throw EVLMException(20028, "Index integrity error. PageNo=%d EntryNo=%d", {FPage->PageNo(), i});
  }
}

bool TVLMBTreeLeafController::FindEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                        TVLMKeyPath& Position) {
  const int32_t p = FindExactEntry(SessionID, Key, Reference);
  if (p < 0) return false;
  Position.AddItem(FPage->PageNo(), p, FPage->EntryCount());
  return true;
}

bool TVLMBTreeLeafController::GetFirstPosition(int32_t, TVLMKeyPath& Position) {
  if (FPage->EntryCount() == 0) return false;
  Position.AddItem(FPage->PageNo(), 0, FPage->EntryCount());
  return true;
}

bool TVLMBTreeLeafController::GetLastPosition(int32_t, TVLMKeyPath& Position) {
  const int32_t n = FPage->EntryCount();
  if (n == 0) return false;
  Position.AddItem(FPage->PageNo(), n - 1, n);
  return true;
}

bool TVLMBTreeLeafController::FindByCondition(int32_t SessionID, bool First, const uint8_t* Key,
                                              TVLMSearchCondition Condition, TVLMKeyPath& Position,
                                              std::unique_ptr<TVLMBTreePage>*) {
  const int32_t n = FPage->EntryCount();
  int32_t found = 0, pos = -1;
  bool ok = false;
  auto search = [&](int32_t DupMode) { return FindEntryPosition(true, SessionID, Key, nullptr, 0, found, DupMode); };
  if (Condition == scNone || !Key) {
    pos = First ? 0 : n - 1;
    ok = n > 0;
  } else if (First) {
    switch (Condition) {
      case scEqual: pos = search(0); ok = found == 1; break;
      case scLower: ok = search(0) > 0; pos = 0; break;
      case scGreater: {
        const int32_t p = search(1);
        pos = found == 1 ? p + 1 : p;
        ok = pos < n;
        break;
      }
      case scLowerEqual: {
        const int32_t p = search(2);
        ok = found == 1 || p > 0;
        pos = 0;
        break;
      }
      case scGreaterEqual: pos = search(0); ok = pos < n; break;
      default: break;
    }
  } else {
    switch (Condition) {
      case scEqual: pos = search(1); ok = found == 1; break;
      case scLower: pos = search(0) - 1; ok = pos >= 0; break;
      case scGreater: {
        const int32_t p = search(1);
        ok = (found == 1 ? p + 1 : p) < n;
        pos = n - 1;
        break;
      }
      case scLowerEqual: {
        const int32_t p = search(1);
        pos = found == 1 ? p : p - 1;
        ok = pos >= 0;
        break;
      }
      case scGreaterEqual: ok = search(2) < n; pos = n - 1; break;
      default: break;
    }
  }
  if (ok) Position.AddItem(FPage->PageNo(), pos, n);
  return ok;
}

void TVLMBTreeLeafController::GetFirstKey(int32_t, uint8_t* Key) {
  if (FPage->EntryCount() == 0)
    std::memset(Key, 0, FPage->KeyPrefixSize());
  else
    std::memcpy(Key, GetPKey(0), FPage->KeyPrefixSize());
}

void TVLMBTreeLeafController::GetLastKey(int32_t, uint8_t* Key) {
  const int32_t n = FPage->EntryCount();
  if (n == 0)
    std::memset(Key, 0, FPage->KeyPrefixSize());
  else
    std::memcpy(Key, GetPKey(n - 1), FPage->KeyPrefixSize());
}

void TVLMBTreeLeafController::GetFirstEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) {
  GetFirstKey(SessionID, Key);
  const size_t rs = FPage->KeyRef()->ReferenceSize();
  if (FPage->EntryCount() == 0)
    std::memset(Reference, 0, rs);
  else
    std::memcpy(Reference, GetPReference(0), rs);
}

void TVLMBTreeLeafController::GetLastEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) {
  GetLastKey(SessionID, Key);
  const int32_t n = FPage->EntryCount();
  const size_t rs = FPage->KeyRef()->ReferenceSize();
  if (n == 0)
    std::memset(Reference, 0, rs);
  else
    std::memcpy(Reference, GetPReference(n - 1), rs);
}

// ---------------------------------------------------- TVLMBTreeNodeController

int32_t TVLMBTreeNodeController::ChildPageNo(int32_t EntryNo) const { return LoadInt32(GetPReference(EntryNo)); }

int32_t TVLMBTreeNodeController::CompareEntryReference(bool, int32_t SessionID, const uint8_t* Key,
                                                       const uint8_t* Reference, int32_t EntryNo) {
  TVLMBTreeKeyRef& keyRef = *FPage->KeyRef();
  TScratch firstKey(keyRef.ShortKeySize()), firstRef(keyRef.ReferenceSize());
  {
    auto child = FPage->GetIndexPage(SessionID, ChildPageNo(EntryNo));
    child->GetFirstEntry(SessionID, firstKey.get(), firstRef.get());
  }
  const int32_t c = CompareWithStoredKey(keyRef, SessionID, Key, Reference, firstKey.get(), firstRef.get());
  if (c != 0) return c;
  return TVLMBTreeKeyRef::CompareReferences(Reference, firstRef.get(), keyRef.ReferenceSize());
}

void TVLMBTreeNodeController::Descend(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                      TVLMKeyPath& KeyPath, std::unique_ptr<TVLMBTreePage>& Child) {
  int32_t found;
  int32_t p = FindEntryPosition(false, SessionID, Key, Reference, 1, found, 2);
  if (found == 2) --p;
  else if (found == 5) p = 0;
  KeyPath.AddItem(FPage->PageNo(), p, FPage->EntryCount());
  Child = FPage->GetIndexPage(SessionID, ChildPageNo(p));
}

int32_t TVLMBTreeNodeController::ChildBySeparators(int32_t SessionID, const uint8_t* Key, bool Last, bool& Tied) {
  TVLMBTreeKeyRef& keyRef = *FPage->KeyRef();
  // Entry 0's key is never compared. The child is the one before the first
  // separator above Key (Last) or at or above it (first), found by a binary
  // search over whole separators.
  int32_t low = 1, high = FPage->EntryCount() - 1;
  Tied = false;
  auto search = [&](auto&& Compare) {
    while (low <= high) {
      const int32_t mid = (low + high) / 2;
      const int32_t c = Compare(mid);
      if (c == 0) Tied = true;
      if (c < 0 || (c == 0 && !Last))
        high = mid - 1;
      else
        low = mid + 1;
    }
    return low - 1;
  };
  // Keys of integer image are weighed as numbers; their separators lie at
  // fixed strides, so the search steps over them without asking the page
  // where each one is.
  const TVLMBTreeKeyRef::TImageOrder image = keyRef.ImageOrder();
  if (image.Active) {
    const uint8_t* entries = GetPKey(0);
    const int32_t entrySize = FPage->EntrySize();
    const uint64_t keyImage = IntegerKeyImage(Key, image.Descending);
    return search(
        [&](int32_t Mid) { return CompareImageWith(keyImage, entries + Mid * entrySize, image.Descending); });
  }
  return search([&](int32_t Mid) {
    bool decided = true;
    return keyRef.CompareWithSeparator(Key, GetPKey(Mid), SessionID, nullptr, decided);
  });
}

std::unique_ptr<TVLMBTreePage> TVLMBTreeNodeController::LeafBySeparators(int32_t SessionID, const uint8_t* Key,
                                                                         bool Last, TVLMKeyPath& KeyPath,
                                                                         bool& Tied) {
  auto leaf = std::make_unique<TVLMBTreePage>(FPage->IndexPageManager(), FPage->KeyRef());
  LeafBySeparators(SessionID, Key, Last, KeyPath, Tied, *leaf);
  return leaf;
}

void TVLMBTreeNodeController::LeafBySeparators(int32_t SessionID, const uint8_t* Key, bool Last, TVLMKeyPath& KeyPath,
                                               bool& Tied, TVLMBTreePage& Leaf) {
  Tied = false;
  TVLMBTreePage* node = FPage;
  do {
    bool tiedHere;
    const int32_t p = node->NodeController().ChildBySeparators(SessionID, Key, Last, tiedHere);
    Tied = Tied || tiedHere;
    KeyPath.AddItem(node->PageNo(), p, node->EntryCount());
    // One page object serves every level below this node: the child's page
    // takes the place of its parent's, without a new object for each.
    Leaf.MoveToIndexPage(SessionID, node->NodeController().ChildPageNo(p));
    node = &Leaf;
  } while (!node->IsLeaf());
}

std::unique_ptr<TVLMBTreePage> TVLMBTreeNodeController::LeafByReading(int32_t SessionID, const uint8_t* Key,
                                                                      const uint8_t* Reference, TVLMKeyPath& KeyPath) {
  std::unique_ptr<TVLMBTreePage> held;
  TVLMBTreeNodeController* node = this;
  for (;;) {
    std::unique_ptr<TVLMBTreePage> child;
    node->Descend(SessionID, Key, Reference, KeyPath, child);
    held = std::move(child);
    if (held->IsLeaf()) return held;
    node = &held->NodeController();
  }
}

bool TVLMBTreeNodeController::SeparatorsDecide(const uint8_t* Reference) const {
  // Cut separators may need the records behind them; without a reference
  // the separators decide on their own anyway.
  return Reference && !FPage->KeyRef()->HasCutParts();
}

namespace {

// (Key, Reference) against a leaf entry: -1, 0, 1.
int32_t CompareWithEntry(TVLMBTreePage& Leaf, int32_t EntryNo, int32_t SessionID, const uint8_t* Key,
                         const uint8_t* Reference) {
  const int32_t c = CompareWithLeafKey(Leaf, EntryNo, SessionID, Key);
  return c != 0 ? c
                : TVLMBTreeKeyRef::CompareReferences(Reference, Leaf.GetPReference(EntryNo),
                                                     Leaf.KeyRef()->ReferenceSize());
}

bool LeafStartsAtOrBelow(TVLMBTreePage& Leaf, int32_t SessionID, const uint8_t* Key, const uint8_t* Reference) {
  return Leaf.EntryCount() > 0 && CompareWithEntry(Leaf, 0, SessionID, Key, Reference) >= 0;
}

}  // namespace

std::unique_ptr<TVLMBTreePage> TVLMBTreeNodeController::FirstLeafFor(int32_t SessionID, const uint8_t* Key,
                                                                     const uint8_t* Reference, TVLMKeyPath& KeyPath) {
  bool tied;
  auto leaf = LeafBySeparators(SessionID, Key, false, KeyPath, tied);
  const int32_t n = leaf->EntryCount();
  if (n == 0 || leaf->RightPageNo() == -1 || CompareWithEntry(*leaf, n - 1, SessionID, Key, Reference) <= 0)
    return leaf;
  // The entry lies beyond this leaf: once the leaf before the first
  // separator equal to Key holds no entry of Key, the oldest start the next.
  // Links that do not agree with the parents leave the answer to the
  // descent that weighs the separators (nullptr).
  KeyPath.AddItem(leaf->PageNo(), n - 1, n);
  leaf.reset();
  try {
    MoveKeyPath(*FPage, SessionID, KeyPath, true, 20026, 20026);
  } catch (const EVLMException&) {
    return nullptr;
  }
  const int32_t next = KeyPath.Items[KeyPath.Count - 1].PageNo;
  KeyPath.DeleteLastItem();
  return FPage->GetIndexPage(SessionID, next);
}

void TVLMBTreeNodeController::InsertLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                              TVLMKeyPath& KeyPath) {
  // The leaf's page object lives here, not on the heap: one is taken for
  // every index entry a row adds.
  TVLMBTreePage leaf(FPage->IndexPageManager(), FPage->KeyRef());
  if (LeafForInsertBySeparators(SessionID, Key, Reference, KeyPath, leaf))
    leaf.InsertLeafEntry(SessionID, Key, Reference, KeyPath);
  else
    LeafByReading(SessionID, Key, Reference, KeyPath)->InsertLeafEntry(SessionID, Key, Reference, KeyPath);
}

std::unique_ptr<TVLMBTreePage> TVLMBTreeNodeController::LeafForInsert(int32_t SessionID, const uint8_t* Key,
                                                                      const uint8_t* Reference, TVLMKeyPath& KeyPath) {
  auto leaf = std::make_unique<TVLMBTreePage>(FPage->IndexPageManager(), FPage->KeyRef());
  if (LeafForInsertBySeparators(SessionID, Key, Reference, KeyPath, *leaf)) return leaf;
  return LeafByReading(SessionID, Key, Reference, KeyPath);
}

bool TVLMBTreeNodeController::LeafForInsertBySeparators(int32_t SessionID, const uint8_t* Key,
                                                        const uint8_t* Reference, TVLMKeyPath& KeyPath,
                                                        TVLMBTreePage& Leaf) {
  if (!SeparatorsDecide(Reference)) return false;
  // The last child whose separator is not above Key is the one an entry
  // above every entry of Key goes to: entries mostly come in the order of
  // their references. A separator on the way that equals Key leaves
  // entries of Key in the children before, which may be above (Key,
  // Reference); none is when the leaf reached starts at or below it, for
  // every subtree taken holds that leaf and so starts no higher. The way
  // down only adds levels: going back is going back to as many, and the
  // descent after it writes every level below them again.
  const int32_t startCount = KeyPath.Count, startItemNo = KeyPath.ItemNo;
  bool tied;
  LeafBySeparators(SessionID, Key, true, KeyPath, tied, Leaf);
  if (!tied || LeafStartsAtOrBelow(Leaf, SessionID, Key, Reference)) return true;
  // The entry lies before the leaf. When the leaf's parent has separators
  // equal to Key, Lo .. Hi (the leaf is child Hi), the descent that weighs
  // the separators by their children's first entries would take the last of
  // these children that starts at or below (Key, Reference), else child
  // Lo - 1: looked for here from Hi back, in steps that double, then by
  // halving them, since a new entry mostly goes near the end of its key's
  // run, where that search from the root would read a child at every
  // halving of the whole run. In a sound tree the first entries of the
  // children rise, so both find the same child. Child Lo - 1 answers only
  // when the parent's own first entries are below Key (Lo > 1): otherwise
  // the entry may belong in the subtree before the parent.
  if (KeyPath.Count > startCount && Leaf.EntryCount() > 0) {
    TVLMKeyPathItem& atParent = KeyPath.Items[KeyPath.Count - 1];
    auto parent = FPage->GetIndexPage(SessionID, atParent.PageNo);
    TVLMBTreeNodeController& node = parent->NodeController();
    bool tiedHere;
    const int32_t hi = node.ChildBySeparators(SessionID, Key, true, tiedHere);
    if (tiedHere && hi == atParent.EntryNo) {
      const int32_t lo = node.ChildBySeparators(SessionID, Key, false, tiedHere) + 1;
      const auto startsAtOrBelow = [&](int32_t EntryNo) {
        return node.CompareEntryReference(false, SessionID, Key, Reference, EntryNo) >= 0;
      };
      // Below: a child that starts at or below the entry, or Lo - 1; Above:
      // one that starts above it (Hi, just read).
      int32_t below = lo - 1, above = hi;
      for (int32_t step = 1, at = hi - 1; at >= lo; at = above - step, step *= 2) {
        if (startsAtOrBelow(at)) {
          below = at;
          break;
        }
        above = at;
      }
      while (above - below > 1) {
        const int32_t mid = below + (above - below) / 2;
        (startsAtOrBelow(mid) ? below : above) = mid;
      }
      if (below >= lo || lo > 1) {
        atParent.EntryNo = below;
        Leaf.MoveToIndexPage(SessionID, node.ChildPageNo(below));
        return true;
      }
    }
  }
  KeyPath.Count = startCount;
  KeyPath.ItemNo = startItemNo;
  // The descent that weighs the separators takes its pages anew.
  Leaf.SetPage(TVLMPageHandle());
  return false;
}

std::unique_ptr<TVLMBTreePage> TVLMBTreeNodeController::LeafForDelete(int32_t SessionID, const uint8_t* Key,
                                                                      const uint8_t* Reference, TVLMKeyPath& KeyPath) {
  if (SeparatorsDecide(Reference)) {
    // The leaf an insert would take (above), else the first leaf that holds
    // entries of Key: entries mostly go newest or oldest first. No two
    // entries are equal in key and reference, so a leaf that holds the
    // entry is its only one.
    TVLMKeyPath start;
    start.Assign(KeyPath);
    bool tied;
    auto leaf = LeafBySeparators(SessionID, Key, true, KeyPath, tied);
    if (!tied || LeafStartsAtOrBelow(*leaf, SessionID, Key, Reference)) return leaf;
    KeyPath.Assign(start);
    leaf = FirstLeafFor(SessionID, Key, Reference, KeyPath);
    if (leaf && leaf->LeafController().FindExactEntry(SessionID, Key, Reference) >= 0) return leaf;
    KeyPath.Assign(start);
  }
  return LeafByReading(SessionID, Key, Reference, KeyPath);
}

bool TVLMBTreeNodeController::DeleteLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                              TVLMKeyPath& KeyPath) {
  return LeafForDelete(SessionID, Key, Reference, KeyPath)->DeleteLeafEntry(SessionID, Key, Reference, KeyPath);
}

void TVLMBTreeNodeController::InsertNodeEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                              TVLMKeyPath& KeyPath) {
  const int32_t n = FPage->EntryCount();
  const int32_t pos = n < 2 ? n : std::clamp(KeyPath.Items[KeyPath.ItemNo].EntryNo + 1, 0, n);
  FPage->BeforeChange();
  if (InsertEntryAt(pos, Key, Reference))
    Split(SessionID, KeyPath);
  else
    FPage->SetIsDirty(true);
}

void TVLMBTreeNodeController::DeleteNodeEntry(int32_t SessionID, TVLMKeyPath& KeyPath, bool MergeWithLeft,
                                              const uint8_t* MergedFirstKey) {
  TVLMBTreePage& page = *FPage;
  const int32_t level = KeyPath.ItemNo;
  const int32_t n = page.EntryCount();
  if (level < 0 || level >= KeyPath.Count) RaiseInternal(20024);
  const int32_t e = KeyPath.Items[level].EntryNo;
  if (e < 0 || e >= n) RaiseInternal(20024);
  page.BeforeChange();
  const int32_t keySize = page.KeyPrefixSize();
  TScratch key(keySize);
  // The separator above the subtree that starts here, or the one after the
  // merged child, takes the subtree's new lowest key.
  auto updateAbove = [&](int32_t Level, int32_t EntryNo) {
    if (Level == level) {
      page.UpdateKey(EntryNo, key.get());
      return;
    }
    auto above = page.GetIndexPage(SessionID, KeyPath.Items[Level].PageNo);
    above->BeforeChange();
    above->UpdateKey(EntryNo, key.get());
    above->SetIsDirty(true);
  };
  if (MergeWithLeft) {
    if (e == 0 && n >= 2) {
      std::memcpy(key.get(), GetPKey(1), keySize);
      for (int32_t l = level - 1; l >= 0; --l)
        if (KeyPath.Items[l].EntryNo >= 1) {
          updateAbove(l, KeyPath.Items[l].EntryNo);
          break;
        }
    }
  } else {
    std::memcpy(key.get(), e == 0 && MergedFirstKey ? MergedFirstKey : GetPKey(e), keySize);
    for (int32_t l = level; l >= 0; --l) {
      const int32_t count = l == level ? n : KeyPath.Items[l].EntryCount;
      if (KeyPath.Items[l].EntryNo < count - 1) {
        updateAbove(l, KeyPath.Items[l].EntryNo + 1);
        break;
      }
    }
  }
  RemoveEntryAt(e);
  page.SetIsDirty(true);
  bool merged = false;
  if (IsUnderfull()) merged = TryMerge(SessionID, KeyPath);
  if (!merged && page.IsRoot() && page.EntryCount() == 1) {
    // A root with one child hands its place to the child: one level less.
    const int32_t childNo = ChildPageNo(0);
    {
      auto child = page.GetIndexPage(SessionID, childNo);
      page.CopyFrom(*child, 0, child->EntryCount());
    }
    page.SetIsRoot(true);
    page.SetLeftPageNo(-1);
    page.SetRightPageNo(-1);
    page.SetIsDirty(true);
    page.RemoveIndexPage(SessionID, childNo);
  }
}

void TVLMBTreeNodeController::FreeAllPages(int32_t SessionID, bool KeepRootPage) {
  if (FPage->PageNo() == -1) return;
  // Level by level rather than by recursion, and every page once: damaged
  // child links that point back up or across the tree neither loop nor free
  // a page twice.
  std::unordered_set<int32_t> seen{FPage->PageNo()};
  std::vector<int32_t> level;
  for (int32_t i = 0; i < FPage->EntryCount(); ++i) level.push_back(ChildPageNo(i));
  std::vector<int32_t> freed;
  for (int32_t depth = 1; !level.empty(); ++depth) {
    if (depth >= TVLMKeyPath::MaxLevels) RaiseDamagedIndexPage(level.front());
    std::vector<int32_t> below;
    for (const int32_t pageNo : level) {
      if (!seen.insert(pageNo).second) RaiseDamagedIndexPage(pageNo);
      auto page = FPage->GetIndexPage(SessionID, pageNo);
      if (!page->IsLeaf())
        for (int32_t i = 0; i < page->EntryCount(); ++i) below.push_back(LoadInt32(page->GetPReference(i)));
      freed.push_back(pageNo);
    }
    level = std::move(below);
  }
  for (const int32_t pageNo : freed) FPage->RemoveIndexPage(SessionID, pageNo);
  if (!(FPage->IsRoot() && KeepRootPage)) FPage->RemoveIndexPage(SessionID, FPage->PageNo());
}

void TVLMBTreeNodeController::CheckIntegrity(int32_t SessionID, TVLMKeyPath& KeyPath) {
  TVLMBTreePage& page = *FPage;
  TVLMBTreeKeyRef& keyRef = *page.KeyRef();
  const int32_t n = page.EntryCount(), ownNo = page.PageNo();
  if (n == 0) throw EVLMException(20029, "Index integrity error. PageNo=%d EntryNo=%d", {ownNo, 0});
  for (int32_t i = 0; i < n; ++i) {
    const int32_t childNo = ChildPageNo(i);
    KeyPath.AddItem(ownNo, i, n);
    if (KeyPath.PageExists(childNo))
      throw EVLMException(20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d", {ownNo, i});
    auto child = page.GetIndexPage(SessionID, childNo);
    if (i > 0 && child->LeftPageNo() != ChildPageNo(i - 1))
      throw EVLMException(20033, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d", {ownNo, i});
    if (i < n - 1 && child->RightPageNo() != ChildPageNo(i + 1))
      throw EVLMException(20034, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d", {ownNo, i});
    child->CheckIntegrity(SessionID, KeyPath);
    KeyPath.DeleteLastItem();
  }
  const bool exactKeys = keyRef.ShortKeySize() == keyRef.FullKeySize();
  const int32_t rs = keyRef.ReferenceSize();
  TScratch lastKey(keyRef.ShortKeySize()), lastRef(rs), firstKey(keyRef.ShortKeySize()), firstRef(rs);
  auto compare = [&](const uint8_t* A, const uint8_t* B) {
    return keyRef.CompareShortKeys(A, B, false, SessionID, nullptr, nullptr);
  };
  auto raise = [&](int32_t Native, int32_t EntryNo) {
    throw EVLMException(Native, "Index integrity error. PageNo=%d EntryNo=%d", {ownNo, EntryNo});
  };
  for (int32_t i = 1; i < n; ++i) {
    if (i >= 2 && compare(GetPKey(i - 1), GetPKey(i)) > 0) raise(20029, i - 1);
    {
      auto before = page.GetIndexPage(SessionID, ChildPageNo(i - 1));
      before->GetLastEntry(SessionID, lastKey.get(), lastRef.get());
    }
    {
      auto after = page.GetIndexPage(SessionID, ChildPageNo(i));
      after->GetFirstEntry(SessionID, firstKey.get(), firstRef.get());
    }
    if (compare(lastKey.get(), GetPKey(i)) > 0) raise(20030, i);
    if (compare(firstKey.get(), GetPKey(i)) < 0) raise(20031, i);
    if (exactKeys && compare(lastKey.get(), firstKey.get()) == 0 &&
        TVLMBTreeKeyRef::CompareReferences(lastRef.get(), firstRef.get(), rs) >= 0)
      raise(20194, i);
  }
}

void TVLMBTreeNodeController::ChildRange(int32_t SessionID, const uint8_t* Key, TVLMSearchCondition Condition,
                                         int32_t& Lo, int32_t& Hi) {
  const int32_t n = FPage->EntryCount();
  Lo = 0;
  Hi = n - 1;
  if (!Key || Condition == scNone) return;
  int32_t found;
  auto search = [&](int32_t DupMode) { return FindEntryPosition(false, SessionID, Key, nullptr, 1, found, DupMode); };
  switch (Condition) {
    case scEqual: {
      const int32_t p = search(0);
      if (found == 1) {
        Lo = std::max(p - 1, 0);
        Hi = search(1);
      } else {
        Lo = Hi = p - 1;
      }
      break;
    }
    case scLower: Hi = search(0) - 1; break;
    case scGreater: {
      const int32_t p = search(1);
      Lo = found == 1 ? p : p - 1;
      break;
    }
    case scLowerEqual: {
      const int32_t p = search(1);
      Hi = found == 1 ? p : p - 1;
      break;
    }
    case scGreaterEqual: Lo = search(0) - 1; break;
    default: break;
  }
  Lo = std::clamp(Lo, 0, n - 1);
  Hi = std::clamp(Hi, 0, n - 1);
}

bool TVLMBTreeNodeController::FindEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                        TVLMKeyPath& Position) {
  if (SeparatorsDecide(Reference)) {
    // The two leaves a delete tries first (no two entries are equal in key
    // and reference). Without a separator equal to Key on the way the first
    // of them is the only leaf that can hold the entry.
    TVLMKeyPath start;
    start.Assign(Position);
    bool tied;
    if (LeafBySeparators(SessionID, Key, true, Position, tied)->FindEntry(SessionID, Key, Reference, Position))
      return true;
    Position.Assign(start);
    if (!tied) return false;
    auto first = FirstLeafFor(SessionID, Key, Reference, Position);
    if (first && first->FindEntry(SessionID, Key, Reference, Position)) return true;
    Position.Assign(start);
  }
  int32_t lo, hi;
  ChildRange(SessionID, Key, scEqual, lo, hi);
  for (int32_t i = lo; i <= hi; ++i) {
    Position.AddItem(FPage->PageNo(), i, FPage->EntryCount());
    auto child = FPage->GetIndexPage(SessionID, ChildPageNo(i));
    if (child->FindEntry(SessionID, Key, Reference, Position)) return true;
    Position.DeleteLastItem();
  }
  return false;
}

bool TVLMBTreeNodeController::GetFirstPosition(int32_t SessionID, TVLMKeyPath& Position) {
  Position.AddItem(FPage->PageNo(), 0, FPage->EntryCount());
  auto child = FPage->GetIndexPage(SessionID, ChildPageNo(0));
  return child->GetFirstPosition(SessionID, Position);
}

bool TVLMBTreeNodeController::GetLastPosition(int32_t SessionID, TVLMKeyPath& Position) {
  const int32_t n = FPage->EntryCount();
  Position.AddItem(FPage->PageNo(), n - 1, n);
  auto child = FPage->GetIndexPage(SessionID, ChildPageNo(n - 1));
  return child->GetLastPosition(SessionID, Position);
}

bool TVLMBTreeNodeController::FindByCondition(int32_t SessionID, bool First, const uint8_t* Key,
                                              TVLMSearchCondition Condition, TVLMKeyPath& Position,
                                              std::unique_ptr<TVLMBTreePage>* FoundLeaf) {
  int32_t lo, hi;
  ChildRange(SessionID, Key, Condition, lo, hi);
  const int32_t n = FPage->EntryCount();
  for (int32_t k = 0; k <= hi - lo; ++k) {
    const int32_t i = First ? lo + k : hi - k;
    Position.AddItem(FPage->PageNo(), i, n);
    auto child = FPage->GetIndexPage(SessionID, ChildPageNo(i));
    if (child->FindByCondition(SessionID, First, Key, Condition, Position, FoundLeaf)) {
      if (FoundLeaf && child->IsLeaf()) *FoundLeaf = std::move(child);
      return true;
    }
    Position.DeleteLastItem();
  }
  return false;
}

std::unique_ptr<TVLMBTreePage> TVLMBTreeNodeController::EdgeLeaf(int32_t SessionID, bool First) {
  // Down the first or last children to a leaf, no deeper than a tree can
  // be: a child link that points back up ends here instead of recursing.
  auto edgeChild = [&](const TVLMBTreePage& Node) {
    return FPage->GetIndexPage(SessionID, LoadInt32(Node.GetPReference(First ? 0 : Node.EntryCount() - 1)));
  };
  std::unique_ptr<TVLMBTreePage> page = edgeChild(*FPage);
  for (int32_t depth = 2; !page->IsLeaf(); ++depth) {
    if (depth > TVLMKeyPath::MaxLevels) RaiseDamagedIndexPage(page->PageNo());
    page = edgeChild(*page);
  }
  return page;
}

void TVLMBTreeNodeController::GetFirstKey(int32_t SessionID, uint8_t* Key) {
  EdgeLeaf(SessionID, true)->GetFirstKey(SessionID, Key);
}

void TVLMBTreeNodeController::GetLastKey(int32_t SessionID, uint8_t* Key) {
  EdgeLeaf(SessionID, false)->GetLastKey(SessionID, Key);
}

void TVLMBTreeNodeController::GetFirstEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) {
  EdgeLeaf(SessionID, true)->GetFirstEntry(SessionID, Key, Reference);
}

void TVLMBTreeNodeController::GetLastEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) {
  EdgeLeaf(SessionID, false)->GetLastEntry(SessionID, Key, Reference);
}

// ------------------------------------------------------------------- helpers

int32_t BTreeEntriesPerPage(const TVLMBTreeKeyRef& KeyRef, int32_t PageDataSize) {
  const int32_t room = PageDataSize - TVLMBTreePage::HeaderSize;
  const int32_t smallest = KeyRef.ShortKeySize() + std::min<int32_t>(KeyRef.ReferenceSize(), 4);
  return smallest > 0 && room > 0 ? room / smallest : 0;
}

void RaiseInvalidIndexPosition(int32_t Native) { throw EVLMException(Native, "Index error: invalid position"); }

void RaiseDamagedIndexPage(int32_t PageNo) {
  throw EVLMException(20026, "Index error: damaged index page. PageNo=%d", {PageNo});
}

TVLMBTreeLeafEntry::TVLMBTreeLeafEntry(TVLMPageManager* Pages, TVLMBTreeKeyRef* KeyRef, int32_t SessionID,
                                       const TVLMKeyPath& Position, int32_t Native)
    : FProto(Pages, KeyRef) {
  if (Position.Count <= 0 || Position.Count > TVLMKeyPath::MaxLevels) RaiseInvalidIndexPosition(Native);
  const TVLMKeyPathItem& item = Position.Items[Position.Count - 1];
  FLeaf = FProto.GetIndexPage(SessionID, item.PageNo);
  if (!FLeaf->IsLeaf() || item.EntryNo < 0 || item.EntryNo >= FLeaf->EntryCount())
    RaiseInvalidIndexPosition(Native);
  FEntryNo = item.EntryNo;
}

bool MoveKeyPath(TVLMBTreePage& Proto, int32_t SessionID, TVLMKeyPath& Position, bool Forward,
                 int32_t NoRightPage, int32_t NoLeftPage) {
  // The deepest level that can move; every level below it goes on to the
  // neighbouring page of its level.
  int32_t level = Position.Count - 1;
  auto atEnd = [&](const TVLMKeyPathItem& Item) {
    return Forward ? Item.EntryNo >= Item.EntryCount - 1 : Item.EntryNo < 1;
  };
  while (level >= 0 && atEnd(Position.Items[level])) --level;
  if (level < 0) return false;
  Position.Items[level].EntryNo += Forward ? 1 : -1;
  for (int32_t l = level + 1; l < Position.Count; ++l) {
    const int32_t from = Position.Items[l].PageNo;
    int32_t neighbour;
    {
      auto page = Proto.GetIndexPage(SessionID, from);
      neighbour = Forward ? page->RightPageNo() : page->LeftPageNo();
    }
    if (neighbour == -1)
      throw EVLMException(Forward ? NoRightPage : NoLeftPage, "Index error: invalid page number");
    int32_t child;
    {
      const TVLMKeyPathItem& above = Position.Items[l - 1];
      auto parent = Proto.GetIndexPage(SessionID, above.PageNo);
      if (parent->IsLeaf() || above.EntryNo < 0 || above.EntryNo >= parent->EntryCount())
        RaiseDamagedIndexPage(above.PageNo);
      child = LoadInt32(parent->GetPReference(above.EntryNo));
    }
    if (child != neighbour) RaiseDamagedIndexPage(from);
    auto next = Proto.GetIndexPage(SessionID, neighbour);
    if ((Forward ? next->LeftPageNo() : next->RightPageNo()) != from || next->IsLeaf() != (l == Position.Count - 1))
      RaiseDamagedIndexPage(neighbour);
    const int32_t count = next->EntryCount();
    Position.Items[l] = {neighbour, Forward ? 0 : count - 1, count};
  }
  return true;
}

void VisitLeafRuns(TVLMBTreePage& Proto, int32_t SessionID, const TVLMKeyPath& From, const TVLMKeyPath& To,
                   int32_t Native, int32_t NoRightPage, int32_t NoLeftPage,
                   const std::function<void(const TVLMBTreePage& Leaf, int32_t First, int32_t Last)>& Visit) {
  if (From.Count <= 0 || From.Count > TVLMKeyPath::MaxLevels) RaiseInvalidIndexPosition(Native);
  TVLMKeyPath at;
  at.Assign(From);
  const TVLMKeyPathItem& end = To.Items[To.Count - 1];
  while (at.Compare(To) <= 0) {
    TVLMKeyPathItem& item = at.Items[at.Count - 1];
    int32_t count;
    {
      auto leaf = Proto.GetIndexPage(SessionID, item.PageNo);
      count = leaf->EntryCount();
      if (!leaf->IsLeaf() || item.EntryNo < 0 || item.EntryNo >= count) RaiseInvalidIndexPosition(Native);
      const bool last = item.PageNo == end.PageNo;
      if (last && end.EntryNo >= count) RaiseInvalidIndexPosition(Native);
      Visit(*leaf, item.EntryNo, last ? end.EntryNo : count - 1);
      if (last) return;
    }
    item.EntryNo = count - 1;
    item.EntryCount = count;
    if (!MoveKeyPath(Proto, SessionID, at, true, NoRightPage, NoLeftPage)) return;
  }
}

}  // namespace vlm
