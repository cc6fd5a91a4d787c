#include "engine/storage/tables/VLMBTreeRecordIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/storage/btree/VLMBTreeSortKeys.h"
#include "engine/storage/pages/VLMPageManager.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMTableData.h"
#include "engine/storage/tables/VLMTableScan.h"

namespace vlm {

// The position cache owns a key path; it is built here, where the path is
// a complete type.
TVLMIndexPositionCache::TVLMIndexPositionCache() : Position(std::make_unique<TVLMKeyPath>()) {}
TVLMIndexPositionCache::~TVLMIndexPositionCache() = default;

namespace {

[[noreturn]] void RaisePageNo(int32_t Native) { throw EVLMException(Native, "Invalid page number"); }
[[noreturn]] void RaiseNil(int32_t Native) { throw EVLMException(Native, "Pointer is nil"); }

constexpr int32_t kReferenceSize = sizeof(TVLMPageItemID);

// The keys a batch of changes may hold. A new index takes the table's
// entries in one batch up to a larger bound (entries and addresses), so
// that most tables are sorted once and laid down from the bottom up.
constexpr size_t kBatchKeyBytes = size_t{64} << 20;
constexpr size_t kBuildBatchBytes = size_t{64} << 20;
constexpr size_t kBuildBatchEntries = size_t{1} << 22;

TVLMPageItemID LoadReference(const uint8_t* P) {
  TVLMPageItemID id;
  std::memcpy(&id, P, kReferenceSize);
  return id;
}

const uint8_t* AsBytes(const TVLMPageItemID& RecordID) { return reinterpret_cast<const uint8_t*>(&RecordID); }

// A record address as a number in the order of CompareReferences: page
// number (signed) first, then item number; 48 bits.
uint64_t ReferenceOrder(const TVLMPageItemID& R) {
  return (uint64_t{static_cast<uint32_t>(R.PageNo) ^ 0x80000000u} << 16) | R.PageItemNo;
}

// A key's order as a number of up to 40 bits and its record address as
// one of 48 (ReferenceOrder), with the place of the pair in its batch.
struct TRadixItem {
  uint64_t Key, Reference;
  uint32_t Index;
};

// Sorts Items by key, then address: least significant byte first, a stable
// counting pass per byte (the address's six, then the key's five), passes
// over a byte all items share left out. A batch of dates or account numbers
// holds few distinct values and addresses that mostly rise, where a
// comparison sort spends most of its time on ties.
// One stable counting pass of an LSD radix sort over the byte of Items
// that Byte picks, Other its scratch space; left out when all items share
// that byte.
template <class T, class F>
void RadixPass(std::vector<T>& Items, std::vector<T>& Other, F&& Byte) {
  size_t counts[256] = {};
  for (const T& item : Items) ++counts[Byte(item)];
  for (const size_t count : counts)
    if (count == Items.size()) return;
  size_t start = 0;
  for (size_t& count : counts) start += std::exchange(count, start);
  for (const T& item : Items) Other[counts[Byte(item)]++] = item;
  Items.swap(Other);
}

void RadixPass(std::vector<uint64_t>& Words, std::vector<uint64_t>& Other, int Shift) {
  RadixPass(Words, Other, [Shift](uint64_t W) { return static_cast<uint8_t>(W >> Shift); });
}

void RadixSort(std::vector<TRadixItem>& Items) {
  std::vector<TRadixItem> other(Items.size());
  for (int shift = 0; shift < 48; shift += 8)
    RadixPass(Items, other, [shift](const TRadixItem& I) { return static_cast<uint8_t>(I.Reference >> shift); });
  for (int shift = 0; shift < 40; shift += 8)
    RadixPass(Items, other, [shift](const TRadixItem& I) { return static_cast<uint8_t>(I.Key >> shift); });
}

// Batches up to this many items are sorted by comparing instead.
constexpr size_t kFewSortItems = 32;

// Whether the addresses rise from each item to the next: then the batch's
// order among equal keys is already the addresses'.
bool AddressesRise(const std::vector<TVLMPageItemID>& References) {
  for (size_t i = 1; i < References.size(); ++i)
    if (ReferenceOrder(References[i - 1]) >= ReferenceOrder(References[i])) return false;
  return true;
}

// Orders a batch by Rank of each item (a number in the key's order), then
// by address (Order: the batch's indexes in that order).
void SortByRankAndAddress(const std::vector<uint32_t>& Rank, uint32_t Ranks,
                          const std::vector<TVLMPageItemID>& References, std::vector<uint32_t>& Order) {
  const size_t n = References.size();
  if (AddressesRise(References)) {
    // A stable counting sort by rank keeps the addresses in order.
    std::vector<size_t> start(size_t{Ranks} + 1, 0);
    for (const uint32_t r : Rank) ++start[r + 1];
    for (size_t r = 1; r <= Ranks; ++r) start[r] += start[r - 1];
    for (size_t i = 0; i < n; ++i) Order[start[Rank[i]]++] = static_cast<uint32_t>(i);
    return;
  }
  std::vector<TRadixItem> items(n);
  for (size_t i = 0; i < n; ++i) items[i] = {Rank[i], ReferenceOrder(References[i]), static_cast<uint32_t>(i)};
  RadixSort(items);
  for (size_t i = 0; i < n; ++i) Order[i] = items[i].Index;
}

// Sorts a batch of keys (KeySize bytes each) by their sort keys and
// addresses (Order: the batch's indexes in that order); false, with nothing
// done, for keys without sort keys.
bool SortByEachSortKey(const TVLMRecordKeyRef& KeyRef, size_t KeySize, const std::vector<uint8_t>& Keys,
                       const std::vector<TVLMPageItemID>& References, std::vector<uint32_t>& Order);

// The place of each item's value of one key part among the batch's
// distinct values of that part (Rank), by the part's sort key, each
// distinct value's sort key made and compared once; values whose sort keys
// are equal (texts differing in case only, where the column ignores it)
// share a place. Ranks: the number of places. False when the part has more
// than MostDistinct distinct values or its text lacks its end.
bool RankPartValues(const TVLMKeyPart& Part, size_t KeySize, const std::vector<uint8_t>& Keys, size_t Count,
                    size_t MostDistinct, std::vector<uint32_t>& Rank, uint32_t& Ranks) {
  const auto valueBytes = static_cast<size_t>(Part.ShortSize);
  const uint8_t* base = Keys.data() + Part.OffsetInShortKeyBuffer;
  std::unordered_map<std::string_view, uint32_t> groups;
  std::vector<const uint8_t*> firsts;
  Rank.resize(Count);
  for (size_t i = 0; i < Count; ++i) {
    const uint8_t* value = base + i * KeySize;
    const auto [at, added] =
        groups.try_emplace(std::string_view(reinterpret_cast<const char*>(value), valueBytes), firsts.size());
    if (added) {
      if (firsts.size() >= MostDistinct) return false;
      firsts.push_back(value);
    }
    Rank[i] = at->second;
  }
  const auto keyBytes = static_cast<size_t>(PartSortKeySize(Part));
  std::vector<uint8_t> sortKeys(firsts.size() * keyBytes, 0);
  for (size_t g = 0; g < firsts.size(); ++g)
    if (!MakePartSortKey(Part, firsts[g] - Part.OffsetInShortKeyBuffer, &sortKeys[g * keyBytes])) return false;
  std::vector<uint32_t> byKey(firsts.size());
  for (size_t g = 0; g < byKey.size(); ++g) byKey[g] = static_cast<uint32_t>(g);
  const auto sortKeyOf = [&](uint32_t G) { return &sortKeys[G * keyBytes]; };
  std::sort(byKey.begin(), byKey.end(),
            [&](uint32_t A, uint32_t B) { return std::memcmp(sortKeyOf(A), sortKeyOf(B), keyBytes) < 0; });
  std::vector<uint32_t> rankOf(firsts.size());
  uint32_t rank = 0;
  for (size_t k = 0; k < byKey.size(); ++k) {
    if (k > 0 && std::memcmp(sortKeyOf(byKey[k - 1]), sortKeyOf(byKey[k]), keyBytes) != 0) ++rank;
    rankOf[byKey[k]] = rank;
  }
  for (uint32_t& g : Rank) g = rankOf[g];
  Ranks = firsts.empty() ? 0 : rank + 1;
  return true;
}

// The same for a batch whose key parts each hold few distinct values
// (dates, account numbers, and pairs of them): the record sort key is the
// parts' sort keys one after the other, so the places of an item's part
// values, read as the digits of one number (the first part most
// significant), order the batch as its sort key does, without comparisons.
// False with nothing done when a part holds many distinct values, the
// number could pass 40 bits, or the keys have no sort keys.
bool SortByDistinctSortKeys(const TVLMRecordKeyRef& KeyRef, size_t KeySize, const std::vector<uint8_t>& Keys,
                            const std::vector<TVLMPageItemID>& References, std::vector<uint32_t>& Order) {
  if (RecordSortKeySize(KeyRef) <= 0) return false;
  const size_t n = References.size();
  const size_t mostDistinct = n / 8 + 16;
  constexpr uint64_t kMostPlaces = uint64_t{1} << 40;
  std::vector<uint64_t> place(n, 0);
  std::vector<uint32_t> rank;
  uint64_t places = 1;
  for (const TVLMKeyPart& part : KeyRef.Parts) {
    uint32_t ranks = 0;
    if (!RankPartValues(part, KeySize, Keys, n, mostDistinct, rank, ranks)) return false;
    if (ranks == 0) return false;
    if (places > kMostPlaces / ranks) return false;
    places *= ranks;
    for (size_t i = 0; i < n; ++i) place[i] = place[i] * ranks + rank[i];
  }
  // Few places (up to a few per item) go through a counting sort; more
  // through the radix sort of numbers and addresses.
  if (places <= uint64_t{4} * n + 16) {
    rank.resize(n);
    for (size_t i = 0; i < n; ++i) rank[i] = static_cast<uint32_t>(place[i]);
    SortByRankAndAddress(rank, static_cast<uint32_t>(places), References, Order);
    return true;
  }
  std::vector<TRadixItem> items(n);
  for (size_t i = 0; i < n; ++i) items[i] = {place[i], ReferenceOrder(References[i]), static_cast<uint32_t>(i)};
  RadixSort(items);
  for (size_t i = 0; i < n; ++i) Order[i] = items[i].Index;
  return true;
}

bool SortBySortKeys(const TVLMRecordKeyRef& KeyRef, size_t KeySize, const std::vector<uint8_t>& Keys,
                    const std::vector<TVLMPageItemID>& References, std::vector<uint32_t>& Order) {
  return SortByDistinctSortKeys(KeyRef, KeySize, Keys, References, Order) ||
         SortByEachSortKey(KeyRef, KeySize, Keys, References, Order);
}

bool SortByEachSortKey(const TVLMRecordKeyRef& KeyRef, size_t KeySize, const std::vector<uint8_t>& Keys,
                       const std::vector<TVLMPageItemID>& References, std::vector<uint32_t>& Order) {
  const int32_t sortKeySize = RecordSortKeySize(KeyRef);
  if (sortKeySize <= 0) return false;
  // Each key's byte string followed by its record's address, big-endian, so
  // that one memcmp decides; the first eight bytes also as a number, which
  // decides most comparisons without reaching the strings.
  const size_t keyBytes = static_cast<size_t>(sortKeySize);
  const size_t width = std::max<size_t>(keyBytes + 6, 8);
  std::vector<uint8_t> strings(References.size() * width, 0);
  struct TItem {
    uint64_t Prefix;
    uint32_t Index;
  };
  std::vector<TItem> items(References.size());
  for (size_t i = 0; i < items.size(); ++i) {
    uint8_t* out = &strings[i * width];
    if (!MakeRecordSortKey(KeyRef, &Keys[i * KeySize], out)) return false;
    const uint64_t reference = ReferenceOrder(References[i]);
    for (size_t b = 0; b < 6; ++b) out[keyBytes + b] = static_cast<uint8_t>(reference >> (8 * (5 - b)));
    uint64_t prefix = 0;
    for (size_t b = 0; b < 8; ++b) prefix = (prefix << 8) | out[b];
    items[i] = {prefix, static_cast<uint32_t>(i)};
  }
  const uint8_t* rest = strings.data() + 8;
  const size_t restBytes = width - 8;
  std::sort(items.begin(), items.end(), [&](const TItem& A, const TItem& B) {
    if (A.Prefix != B.Prefix) return A.Prefix < B.Prefix;
    return std::memcmp(rest + A.Index * width, rest + B.Index * width, restBytes) < 0;
  });
  for (size_t i = 0; i < items.size(); ++i) Order[i] = items[i].Index;
  return true;
}

// Narrows the comparisons of a key description for one search and puts
// them back to all parts afterwards, on every path.
class TCompareScope {
public:
  TCompareScope(TVLMRecordKeyRef& KeyRef, int32_t FieldCount, const uint8_t* PartialBuffer = nullptr,
                bool PartialCompare = false)
      : FKeyRef(KeyRef), FPartial(PartialCompare) {
    FKeyRef.SetCompareFieldCount(std::max(FieldCount, 0));
    if (FPartial) FKeyRef.SetPartialCompare(PartialBuffer, true);
  }
  ~TCompareScope() {
    if (FPartial) FKeyRef.SetPartialCompare(nullptr, false);
    FKeyRef.SetCompareFieldCount(FKeyRef.PartCount());
  }
  TCompareScope(const TCompareScope&) = delete;
  TCompareScope& operator=(const TCompareScope&) = delete;

private:
  TVLMRecordKeyRef& FKeyRef;
  bool FPartial;
};

// A record buffer of the engine memory manager, freed on every path.
class TRecordBuffer {
public:
  explicit TRecordBuffer(int32_t Size) : FData(GlobalMemoryManager().AllocMemAs<uint8_t>(std::max(Size, 1))) {}
  ~TRecordBuffer() { GlobalMemoryManager().FreeAndNillMem(FData); }
  TRecordBuffer(const TRecordBuffer&) = delete;
  TRecordBuffer& operator=(const TRecordBuffer&) = delete;
  uint8_t* get() const { return FData; }

private:
  uint8_t* FData;
};

}  // namespace

// The root page of the tree, taken for one operation.
class TVLMBTreeRecordIndex::TRoot {
public:
  // The page object lives here, not on the heap: one is taken per index
  // change of every row.
  TRoot(const TVLMBTreeRecordIndex& Index, int32_t SessionID) : FPage(Index.Pages(), Index.FKeyRef.get()) {
    FPage.MoveToIndexPage(SessionID, Index.IndexDef->RootPageNo);
  }
  TVLMBTreePage* operator->() { return &FPage; }

private:
  TVLMBTreePage FPage;
};

// The short key of a record buffer.
class TVLMBTreeRecordIndex::TKey {
public:
  TKey(TVLMRecordKeyRef& KeyRef, const uint8_t* RecordBuffer) : FBuffer(KeyRef.ShortKeySize()) {
    if (!RecordBuffer) RaiseNil(VLMErrIndexNilArgument);
    KeyRef.MakeShortKeyFromRecordBuffer(RecordBuffer, FBuffer.get());
  }
  const uint8_t* get() const { return FBuffer.get(); }

private:
  TVLMScopedKey FBuffer;
};

// ------------------------------------------------------------ set-up

TVLMBTreeRecordIndex::TVLMBTreeRecordIndex(TVLMBaseIndexManager* aIndexManager) : TVLMIndex(aIndexManager) {}

TVLMBTreeRecordIndex::~TVLMBTreeRecordIndex() = default;

TVLMTableData* TVLMBTreeRecordIndex::Table() const {
  return IndexManager && IndexManager->TableData ? IndexManager->TableData->AsTableData() : nullptr;
}

TVLMPageManager* TVLMBTreeRecordIndex::Pages() const {
  TVLMPageManager* pages = IndexManager ? IndexManager->GetPageManager(*this) : nullptr;
  if (!pages) RaiseNil(VLMErrIndexNilArgument);
  return pages;
}

void TVLMBTreeRecordIndex::SetUpKey() {
  // A fresh description each time: a rebuilt index may see other columns.
  auto keyRef = std::make_unique<TVLMRecordKeyRef>();
  keyRef->Assign(*IndexDef, Table());
  keyRef->SetReferenceSize(kReferenceSize);
  FKeyRef = std::move(keyRef);
}

void TVLMBTreeRecordIndex::CheckRoot(int32_t Native) const {
  if (!IndexDef || !FKeyRef || IndexDef->RootPageNo == -1) RaisePageNo(Native);
}

int32_t TVLMBTreeRecordIndex::CursorSession(TVLMCursor* Cursor) const {
  return Cursor && IndexManager && IndexManager->TableData ? IndexManager->TableData->GetCursorSessionID(Cursor)
                                                           : -2;
}

void TVLMBTreeRecordIndex::CreateIndex(TVLMCursor* Cursor, TVLMIndexDef* aIndexDef) {
  TVLMIndex::CreateIndex(Cursor, aIndexDef);
  SetUpKey();
  const int32_t session = CursorSession(Cursor);
  {
    TVLMBTreePage proto(Pages(), FKeyRef.get());
    auto root = proto.AddIndexPage(session);
    root->InitAsRoot();
    root->SetIsDirty(true);
    IndexDef->RootPageNo = root->PageNo();
  }
  if (aIndexDef) aIndexDef->RootPageNo = IndexDef->RootPageNo;
  if (Cursor) IndexAllRecords(session);
}

void TVLMBTreeRecordIndex::IndexAllRecords(int32_t SessionID) {
  // The records come straight from the record store, in its physical order,
  // as a cursor of the session layer would read them. Their entries go into
  // the tree a batch at a time in key order, so that consecutive inserts
  // descend to the same few pages instead of any page of the tree.
  TVLMTableData* table = Table();
  if (!table || !table->FieldManager) RaiseNil(20044);
  TRecordBuffer buffer(table->FieldManager->FieldDefs.GetMemoryRecordBufferSize());
  TVLMNavigationInfo nav;
  nav.RecordBuffer = buffer.get();
  nav.GetRecordMode = grmNext;
  nav.FirstPosition = true;

  TVLMRecordKeyRef& keyRef = *FKeyRef;
  // Cut texts go in one by one as they are read: placing them against a
  // cut separator looks at the record the key was last made from.
  if (keyRef.HasCutParts()) {
    for (;;) {
      IndexManager->TableData->GetStoredRecordBuffer(SessionID, nav);
      if (nav.GetRecordResult != grrOK) return;
      InsertEntry(SessionID, buffer.get(), nav.RecordID);
      nav.FirstPosition = false;
      nav.LastPosition = false;
    }
  }
  const size_t keySize = KeyBytes();
  // The new tree is empty: when the whole table fits one batch, its
  // entries are sorted once and laid down from the bottom up.
  const size_t batchSize = BuildBatchSize();
  std::vector<uint8_t> keys;
  std::vector<TVLMPageItemID> references;
  bool more = true, first = true;
  while (more) {
    keys.clear();
    references.clear();
    while (references.size() < batchSize) {
      IndexManager->TableData->GetStoredRecordBuffer(SessionID, nav);
      if (nav.GetRecordResult != grrOK) {
        more = false;
        break;
      }
      keys.resize(keys.size() + keySize, 0);
      keyRef.MakeShortKeyFromRecordBuffer(buffer.get(), &keys[references.size() * keySize]);
      references.push_back(nav.RecordID);
      nav.FirstPosition = false;
      nav.LastPosition = false;
    }
    // Every entry of the table in one batch: laid down from the bottom up.
    // A first batch of several is entered as later ones are, so that their
    // keys find room in the leaves instead of splitting full ones.
    ChangeInKeyOrder(SessionID, keys, references, false, first && !more);
    first = false;
  }
}

size_t TVLMBTreeRecordIndex::KeyBytes() const { return static_cast<size_t>(std::max(FKeyRef->ShortKeySize(), 1)); }

size_t TVLMBTreeRecordIndex::BatchSize() const {
  return std::clamp<size_t>(kBatchKeyBytes / KeyBytes(), 1, 65536);
}

size_t TVLMBTreeRecordIndex::BuildBatchSize() const {
  return std::max(BatchSize(), std::min<size_t>(kBuildBatchBytes / (KeyBytes() + kReferenceSize), kBuildBatchEntries));
}

bool TVLMBTreeRecordIndex::TreeEmpty(int32_t SessionID) const {
  TRoot root(*this, SessionID);
  return root->IsLeaf() && root->EntryCount() == 0;
}

bool TVLMBTreeRecordIndex::SortByIntegerKey(const std::vector<uint8_t>& Keys,
                                            const std::vector<TVLMPageItemID>& References,
                                            std::vector<uint32_t>& Order) const {
  const TVLMRecordKeyRef& keyRef = *FKeyRef;
  if (!HasIntegerKeyImage(keyRef)) return false;
  // The key's order as one unsigned number, then the record address, page
  // number (signed) first.
  const bool descending = keyRef.Parts[0].Descending;
  auto imageOf = [&](size_t i) { return IntegerKeyImage(&Keys[i * 5], descending); };
  const size_t n = References.size();
  // Rows stored one after the other mostly have rising addresses: then the
  // batch's order among equal keys is already the addresses', and a stable
  // sort by key alone of the key beside the place (one word each) does.
  bool rising = n < (size_t{1} << 24);
  for (size_t i = 1; rising && i < n; ++i) rising = ReferenceOrder(References[i - 1]) < ReferenceOrder(References[i]);
  // A short batch (the rows of one small statement) is sorted by comparing:
  // a counting pass costs its 256 counts whatever the batch. With the
  // place as the last criterion the order is the radix sort's.
  const bool few = n <= kFewSortItems;
  if (rising) {
    std::vector<uint64_t> words(n), other(few ? 0 : n);
    for (size_t i = 0; i < n; ++i) words[i] = imageOf(i) << 24 | i;
    if (few)
      std::sort(words.begin(), words.end());
    else
      for (int shift = 24; shift < 64; shift += 8) RadixPass(words, other, shift);
    for (size_t i = 0; i < n; ++i) Order[i] = static_cast<uint32_t>(words[i] & 0xFFFFFF);
    return true;
  }
  std::vector<TRadixItem> items(n);
  for (size_t i = 0; i < n; ++i) items[i] = {imageOf(i), ReferenceOrder(References[i]), static_cast<uint32_t>(i)};
  if (few)
    std::sort(items.begin(), items.end(), [](const TRadixItem& A, const TRadixItem& B) {
      return std::tie(A.Key, A.Reference, A.Index) < std::tie(B.Key, B.Reference, B.Index);
    });
  else
    RadixSort(items);
  for (size_t i = 0; i < n; ++i) Order[i] = items[i].Index;
  return true;
}

void TVLMBTreeRecordIndex::ChangeInKeyOrder(int32_t SessionID, const std::vector<uint8_t>& Keys,
                                            const std::vector<TVLMPageItemID>& References, bool Remove,
                                            bool Build) {
  TVLMRecordKeyRef& keyRef = *FKeyRef;
  const size_t keySize = KeyBytes();
  // The order of the short values, then the record.
  const auto before = [&](uint32_t a, uint32_t b) {
    const int32_t c = keyRef.CompareShortKeys(&Keys[a * keySize], &Keys[b * keySize], false, SessionID, nullptr,
                                              nullptr);
    if (c != 0) return c < 0;
    return TVLMBTreeKeyRef::CompareReferences(&References[a], &References[b], kReferenceSize) < 0;
  };
  if (References.empty()) return;
  const auto notFound = [] { throw EVLMException(20027, "Index error: cannot delete entry. Entry not found"); };
  const auto changeOne = [&](TRoot& Root, size_t I) {
    TVLMKeyPath path;
    if (!Remove)
      Root->InsertLeafEntry(SessionID, &Keys[I * keySize], AsBytes(References[I]), path);
    else if (!Root->DeleteLeafEntry(SessionID, &Keys[I * keySize], AsBytes(References[I]), path))
      notFound();
  };
  // One key, the row of a single-row statement, is in order as it stands
  // and goes in alone.
  if (References.size() == 1) {
    TRoot root(*this, SessionID);
    changeOne(root, 0);
    return;
  }
  std::vector<uint32_t> order(References.size());
  if (!SortByIntegerKey(Keys, References, order) && !SortBySortKeys(keyRef, keySize, Keys, References, order)) {
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), before);
  }
  TRoot root(*this, SessionID);
  // A few keys (the rows of a short statement in a transaction) go one by
  // one: the leaf-by-leaf change pays off only for many.
  constexpr size_t kFewKeys = 8;
  if (keyRef.HasCutParts() || static_cast<size_t>(keyRef.ShortKeySize()) != keySize || order.size() < kFewKeys) {
    for (const uint32_t i : order) changeOne(root, i);
    return;
  }
  // Whole keys: leaf by leaf, from packed copies in key order. The leaves
  // and nodes the batch adds take their numbers as one run.
  const TVLMPageRun run(Remove ? nullptr : Pages());
  std::vector<uint8_t> sortedKeys(order.size() * keySize);
  std::vector<TVLMPageItemID> sortedReferences(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    std::memcpy(&sortedKeys[k * keySize], &Keys[order[k] * keySize], keySize);
    sortedReferences[k] = References[order[k]];
  }
  const auto count = static_cast<int32_t>(order.size());
  if (Build)
    root->BuildFromSortedEntries(SessionID, sortedKeys.data(), AsBytes(sortedReferences[0]), count);
  else if (!Remove)
    root->InsertSortedLeafEntries(SessionID, sortedKeys.data(), AsBytes(sortedReferences[0]), count);
  else if (root->DeleteSortedLeafEntries(SessionID, sortedKeys.data(), AsBytes(sortedReferences[0]), count) != count)
    notFound();
}

bool TVLMBTreeRecordIndex::DeferInsertRecord(TVLMCursor* Cursor) { return DeferRecord(Cursor, false); }

bool TVLMBTreeRecordIndex::DeferDeleteRecord(TVLMCursor* Cursor) { return DeferRecord(Cursor, true); }

bool TVLMBTreeRecordIndex::DeferRecord(TVLMCursor* Cursor, bool Remove) {
  CheckRoot(20127);
  if (!Cursor || !Cursor->CurrentRecordBuffer) RaiseNil(VLMErrIndexNilArgument);
  if (IndexDef->Unique || IndexDef->Primary || IndexDef->Temporary || FKeyRef->HasCutParts()) return false;
  if (FDeferred.Failure) std::rethrow_exception(FDeferred.Failure);
  const int32_t session = CursorSession(Cursor);
  // One kind at a time, in the order they came: a record removed and a new
  // one stored at its address must not meet in one batch.
  if (!FDeferred.References.empty() && (FDeferred.SessionID != session || FDeferred.Remove != Remove))
    FlushDeferredInserts(-1);
  const size_t n = FDeferred.References.size();
  if (n == 0) FDeferred.Build = !Remove && Cursor->BatchUpdate && Cursor->FillsEmptyTable && TreeEmpty(session);
  FDeferred.SessionID = session;
  FDeferred.Remove = Remove;
  const size_t keySize = KeyBytes();
  FDeferred.Keys.resize((n + 1) * keySize, 0);
  FKeyRef->MakeShortKeyFromRecordBuffer(Cursor->CurrentRecordBuffer, &FDeferred.Keys[n * keySize]);
  FDeferred.References.push_back(Cursor->CurrentRecordID);
  // Every index of the table holds its keys at once: they share the bound.
  const size_t bound =
      FDeferred.Build ? std::max(BatchSize(), BuildBatchSize() / std::max<size_t>(IndexManager->IndexDefs.Count(), 1))
                      : BatchSize();
  if (FDeferred.References.size() >= bound) {
    // More rows may follow: entered as later batches are.
    FDeferred.Build = false;
    FlushDeferredInserts(session);
  }
  return true;
}

bool TVLMBTreeRecordIndex::FlushDeferredInserts(int32_t SessionID) {
  if (SessionID != -1 && FDeferred.SessionID != SessionID) return false;
  if (FDeferred.Failure) std::rethrow_exception(FDeferred.Failure);
  if (FDeferred.References.empty()) return false;
  // Taken out first: a failure part way must not enter or remove any key
  // twice.
  std::vector<uint8_t> keys;
  std::vector<TVLMPageItemID> references;
  keys.swap(FDeferred.Keys);
  references.swap(FDeferred.References);
  const bool build = FDeferred.Build;
  FDeferred.Build = false;
  try {
    ChangeInKeyOrder(FDeferred.SessionID, keys, references, FDeferred.Remove,
                     build && TreeEmpty(FDeferred.SessionID));
  } catch (...) {
    // The index lacks some of the session's changes: they must not be
    // written, only dropped.
    FDeferred.Failure = std::current_exception();
    throw;
  }
  // The buffers serve the next batch.
  keys.clear();
  references.clear();
  FDeferred.Keys.swap(keys);
  FDeferred.References.swap(references);
  return true;
}

void TVLMBTreeRecordIndex::DropDeferredInserts(int32_t SessionID) {
  if (FDeferred.SessionID != SessionID) return;
  FDeferred.Keys.clear();
  FDeferred.References.clear();
  FDeferred.Build = false;
  FDeferred.Failure = nullptr;
  FDeferred.SessionID = -1;
}

void TVLMBTreeRecordIndex::OpenIndex(const TVLMIndexDef* aIndexDef) {
  TVLMIndex::OpenIndex(aIndexDef);
  SetUpKey();
}

void TVLMBTreeRecordIndex::DropIndex(int32_t SessionID) {
  CheckRoot(20119);
  TRoot root(*this, SessionID);
  root->FreeAllPages(SessionID, false);
}

void TVLMBTreeRecordIndex::EmptyIndex(int32_t SessionID) {
  CheckRoot(20120);
  TRoot root(*this, SessionID);
  root->FreeAllPages(SessionID, true);
  root->InitAsRoot();
  root->SetIsDirty(true);
}

void TVLMBTreeRecordIndex::RebuildTemporaryIndex(TVLMCursor* Cursor) {
  DropIndex(CursorSession(Cursor));
  CreateIndex(Cursor, IndexDef.get());
}

// ------------------------------------------------------ index upkeep

void TVLMBTreeRecordIndex::InsertEntry(int32_t SessionID, const uint8_t* RecordBuffer,
                                       const TVLMPageItemID& RecordID) {
  TKey key(*FKeyRef, RecordBuffer);
  TRoot root(*this, SessionID);
  TVLMKeyPath path;
  root->InsertLeafEntry(SessionID, key.get(), AsBytes(RecordID), path);
}

void TVLMBTreeRecordIndex::DeleteEntry(int32_t SessionID, const uint8_t* RecordBuffer,
                                       const TVLMPageItemID& RecordID, int32_t Native) {
  TKey key(*FKeyRef, RecordBuffer);
  TRoot root(*this, SessionID);
  TVLMKeyPath path;
  if (!root->DeleteLeafEntry(SessionID, key.get(), AsBytes(RecordID), path))
    throw EVLMException(Native, "Index error: cannot delete entry. Entry not found");
}

void TVLMBTreeRecordIndex::InsertRecord(TVLMCursor* Cursor) {
  CheckRoot(20127);
  if (!Cursor) RaiseNil(VLMErrIndexNilArgument);
  FlushDeferredInserts(-1);
  InsertEntry(CursorSession(Cursor), Cursor->CurrentRecordBuffer, Cursor->CurrentRecordID);
}

void TVLMBTreeRecordIndex::DeleteRecord(TVLMCursor* Cursor) {
  CheckRoot(20127);
  if (!Cursor) RaiseNil(VLMErrIndexNilArgument);
  FlushDeferredInserts(-1);
  DeleteEntry(CursorSession(Cursor), Cursor->CurrentRecordBuffer, Cursor->CurrentRecordID, 20027);
}

void TVLMBTreeRecordIndex::UpdateRecord(TVLMCursor* Cursor, bool BeforeNewRecordIsStored) {
  CheckRoot(20127);
  if (!Cursor || !Cursor->CurrentRecordBuffer || !Cursor->EditRecordBuffer) RaiseNil(VLMErrIndexNilArgument);
  if (CompareRecordBuffersByIndex(Cursor->EditRecordBuffer, Cursor->CurrentRecordBuffer, FKeyRef->PartCount()) == 0)
    return;
  const int32_t session = CursorSession(Cursor);
  // The old entry goes while the store still holds the old record, the new
  // one comes once it holds the new record: cut keys are ordered by the
  // stored values.
  if (BeforeNewRecordIsStored)
    DeleteEntry(session, Cursor->EditRecordBuffer, Cursor->CurrentRecordID, 20250);
  else
    InsertEntry(session, Cursor->CurrentRecordBuffer, Cursor->CurrentRecordID);
}

bool TVLMBTreeRecordIndex::CanInsertRecord(int32_t SessionID, const uint8_t* RecordBuffer) {
  if (!IndexDef || (!IndexDef->Primary && !IndexDef->Unique)) return true;
  CheckRoot(20126);
  TKey key(*FKeyRef, RecordBuffer);
  TRoot root(*this, SessionID);
  TVLMKeyPath path;
  return !root->FindByCondition(SessionID, true, key.get(), scEqual, path);
}

bool TVLMBTreeRecordIndex::CanUpdateRecord(int32_t SessionID, const uint8_t* OldRecordBuffer,
                                           const uint8_t* NewRecordBuffer) {
  if (!IndexDef || (!IndexDef->Primary && !IndexDef->Unique)) return true;
  CheckRoot(20126);
  if (CompareRecordBuffersByIndex(OldRecordBuffer, NewRecordBuffer, FKeyRef->PartCount()) == 0) return true;
  return CanInsertRecord(SessionID, NewRecordBuffer);
}

int32_t TVLMBTreeRecordIndex::CompareRecordBuffersByIndex(const uint8_t* Buffer1, const uint8_t* Buffer2,
                                                          int32_t IndexFieldCount) {
  if (!FKeyRef) RaiseNil(VLMErrIndexNilArgument);
  if (!Buffer1 || !Buffer2) RaiseNil(VLMErrIndexNilArgument);
  TVLMScopedKey key1(FKeyRef->FullKeySize()), key2(FKeyRef->FullKeySize());
  FKeyRef->MakeFullKeyFromRecordBuffer(Buffer1, key1.get());
  FKeyRef->MakeFullKeyFromRecordBuffer(Buffer2, key2.get());
  TCompareScope scope(*FKeyRef, IndexFieldCount);
  return FKeyRef->CompareFullKeys(key1.get(), key2.get());
}

// --------------------------------------------------------- positions

TVLMKeyPath* TVLMBTreeRecordIndex::CreateIndexPosition() { return new TVLMKeyPath(); }

void TVLMBTreeRecordIndex::FreeIndexPosition(TVLMKeyPath*& IndexPosition) {
  delete IndexPosition;
  IndexPosition = nullptr;
}

bool TVLMBTreeRecordIndex::GetIndexPosition(int32_t SessionID, const TVLMPageItemID& RecordID,
                                            const uint8_t* RecordBuffer, TVLMKeyPath* IndexPosition) {
  if (!IndexPosition) RaiseNil(VLMErrIndexNilArgument);
  IndexPosition->Clear();
  CheckRoot(20124);
  TKey key(*FKeyRef, RecordBuffer);
  TRoot root(*this, SessionID);
  return root->FindEntry(SessionID, key.get(), AsBytes(RecordID), *IndexPosition);
}

int32_t TVLMBTreeRecordIndex::CompareRecordPositionsInIndex(TVLMKeyPath* RecordPosition1,
                                                            TVLMKeyPath* RecordPosition2) {
  if (!RecordPosition1) throw EVLMException(10384, "Nil pointer occured");
  if (!RecordPosition2) throw EVLMException(10385, "Nil pointer occured");
  return RecordPosition1->Compare(*RecordPosition2);
}

bool TVLMBTreeRecordIndex::FirstPosition(int32_t SessionID, TVLMKeyPath& Position, int32_t Native) {
  CheckRoot(Native);
  TRoot root(*this, SessionID);
  Position.Clear();
  return root->GetFirstPosition(SessionID, Position);
}

bool TVLMBTreeRecordIndex::LastPosition(int32_t SessionID, TVLMKeyPath& Position, int32_t Native) {
  CheckRoot(Native);
  TRoot root(*this, SessionID);
  Position.Clear();
  return root->GetLastPosition(SessionID, Position);
}

bool TVLMBTreeRecordIndex::MovePosition(int32_t SessionID, TVLMKeyPath& Position, bool Forward) {
  if (Position.Count <= 0 || Position.Count > TVLMKeyPath::MaxLevels) RaiseInvalidIndexPosition(20069);
  TVLMBTreePage proto(Pages(), FKeyRef.get());
  return MoveKeyPath(proto, SessionID, Position, Forward, 20070, 20071);
}

TVLMPageItemID TVLMBTreeRecordIndex::ReferenceAt(int32_t SessionID, const TVLMKeyPath& Position) {
  TVLMBTreeLeafEntry entry(Pages(), FKeyRef.get(), SessionID, Position, 20068);
  return LoadReference(entry.Reference());
}

void TVLMBTreeRecordIndex::GetRecordIDByIndexPosition(int32_t SessionID, TVLMKeyPath* IndexPos,
                                                      TVLMPageItemID& RecordID) {
  if (!IndexPos) RaiseNil(VLMErrIndexNilArgument);
  if (IndexPos->Count <= 0 || IndexPos->Count > TVLMKeyPath::MaxLevels) RaiseInvalidIndexPosition(20068);
  CheckRoot(20123);
  // By entry numbers alone: positions made from bitmap numbers carry no
  // page numbers.
  TVLMBTreePage proto(Pages(), FKeyRef.get());
  int32_t pageNo = IndexDef->RootPageNo;
  for (int32_t level = 0; level < IndexPos->Count; ++level) {
    auto page = proto.GetIndexPage(SessionID, pageNo);
    const int32_t e = IndexPos->Items[level].EntryNo;
    const bool last = level == IndexPos->Count - 1;
    if (e < 0 || e >= page->EntryCount() || page->IsLeaf() != last) RaiseInvalidIndexPosition(20068);
    if (last) {
      RecordID = LoadReference(page->GetPReference(e));
    } else {
      std::memcpy(&pageNo, page->GetPReference(e), sizeof pageNo);
    }
  }
}

// -------------------------------------------------------- navigation

void TVLMBTreeRecordIndex::AnswerAt(int32_t SessionID, TVLMNavigationInfo& NavigationInfo,
                                    const TVLMKeyPath& Position, TVLMIndexPositionCache* IndexPositionCache,
                                    int32_t TableState) {
  NavigationInfo.GetRecordResult = grrOK;
  NavigationInfo.FirstPosition = false;
  NavigationInfo.LastPosition = false;
  const int32_t keySize = FKeyRef->ShortKeySize();
  FEntryKey.resize(static_cast<size_t>(keySize));
  {
    TVLMBTreeLeafEntry entry(Pages(), FKeyRef.get(), SessionID, Position, 20068);
    NavigationInfo.RecordID = LoadReference(entry.Reference());
    std::memcpy(FEntryKey.data(), entry.Key(), FEntryKey.size());
  }
  const TVLMGetRecordMode mode = NavigationInfo.GetRecordMode;
  NavigationInfo.GetRecordMode = grmCurrent;
  try {
    IndexManager->TableData->GetStoredRecordBuffer(SessionID, NavigationInfo);
  } catch (...) {
    NavigationInfo.GetRecordMode = mode;
    throw;
  }
  NavigationInfo.GetRecordMode = mode;
  // The record must carry the key its entry is filed under. An entry that
  // names another record (a damaged reference, or a record that changed
  // without its index) would send the next step to that record's place in
  // the index, and a walk could come round to it again and again.
  if (NavigationInfo.GetRecordResult == grrOK && NavigationInfo.RecordBuffer) {
    FRecordKey.resize(FEntryKey.size());
    FKeyRef->MakeShortKeyFromRecordBuffer(NavigationInfo.RecordBuffer, FRecordKey.data());
    if (FKeyRef->CompareShortKeys(FRecordKey.data(), FEntryKey.data(), false, SessionID, nullptr, nullptr) != 0)
      RaiseDamagedIndexPage(Position.Items[Position.Count - 1].PageNo);
  }
  if (IndexPositionCache) {
    if (!IndexPositionCache->Position) IndexPositionCache->Position = std::make_unique<TVLMKeyPath>();
    IndexPositionCache->Position->Assign(Position);
    IndexPositionCache->IndexID = IndexDef->ObjectID;
    IndexPositionCache->RecordID = NavigationInfo.RecordID;
    IndexPositionCache->TableState = TableState;
  }
}

bool TVLMBTreeRecordIndex::IsPositionOf(int32_t SessionID, const TVLMKeyPath& Position,
                                        const TVLMPageItemID& RecordID) {
  // An emptied store counts its state from 0 again and hands out the same
  // addresses: a remembered path must still end on the record, on a leaf of
  // the size it had.
  if (Position.Count <= 0 || Position.Count > TVLMKeyPath::MaxLevels) return false;
  const TVLMKeyPathItem& leaf = Position.Items[Position.Count - 1];
  try {
    TVLMBTreePage proto(Pages(), FKeyRef.get());
    auto page = proto.GetIndexPage(SessionID, leaf.PageNo);
    return page->IsLeaf() && page->EntryCount() == leaf.EntryCount && leaf.EntryNo >= 0 &&
           leaf.EntryNo < leaf.EntryCount &&
           std::memcmp(page->GetPReference(leaf.EntryNo), &RecordID, kReferenceSize) == 0;
  } catch (const EVLMException&) {
    return false;  // the page is gone or no index page any more
  }
}

void TVLMBTreeRecordIndex::AnswerAtEnd(TVLMNavigationInfo& NavigationInfo) {
  if (NavigationInfo.GetRecordMode == grmNext) {
    NavigationInfo.GetRecordResult = grrEOF;
    NavigationInfo.LastPosition = true;
  } else {
    NavigationInfo.GetRecordResult = grrBOF;
    NavigationInfo.FirstPosition = true;
  }
}

void TVLMBTreeRecordIndex::GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo,
                                           TVLMIndexPositionCache* IndexPositionCache, int32_t TableState) {
  if (NavigationInfo.GetRecordMode == grmCurrent)
    throw EVLMException(20053, "Invalid 'get record' mode for index: grmCurrent");
  CheckRoot(20123);
  const bool forward = NavigationInfo.GetRecordMode == grmNext;
  TVLMKeyPath path;
  bool moved;
  if (NavigationInfo.FirstPosition || NavigationInfo.LastPosition) {
    // From before the first entry only forward, from after the last only
    // back, as in physical order.
    if (NavigationInfo.FirstPosition == forward)
      moved = forward ? FirstPosition(SessionID, path, 20121) : LastPosition(SessionID, path, 20122);
    else
      moved = false;
  } else {
    const TVLMIndexPositionCache* cache = IndexPositionCache;
    const bool cached = cache && cache->Position && cache->IndexID == IndexDef->ObjectID &&
                        std::memcmp(&cache->RecordID, &NavigationInfo.RecordID, kReferenceSize) == 0 &&
                        cache->TableState == TableState && IsPositionOf(SessionID, *cache->Position, cache->RecordID);
    if (cached) {
      path.Assign(*cache->Position);
      moved = MovePosition(SessionID, path, forward);
    } else {
      TKey key(*FKeyRef, NavigationInfo.RecordBuffer);
      {
        TRoot root(*this, SessionID);
        if (!root->FindEntry(SessionID, key.get(), AsBytes(NavigationInfo.RecordID), path)) {
          NavigationInfo.GetRecordResult = grrError;
          return;
        }
      }
      moved = MovePosition(SessionID, path, forward);
      // Found again by its key, the record's place is one of its entries; a
      // damaged index can hold two, and a step from the first of them could
      // come back to the same record, or to one before it, again and again.
      // Every step must go beyond the record in the index's own order.
      if (moved) {
        TVLMBTreeLeafEntry entry(Pages(), FKeyRef.get(), SessionID, path, 20068);
        const uint8_t* from = AsBytes(NavigationInfo.RecordID);
        int32_t c = FKeyRef->CompareShortKeys(key.get(), entry.Key(), true, SessionID, from, entry.Reference());
        if (c == 0) c = TVLMBTreeKeyRef::CompareReferences(from, entry.Reference(), kReferenceSize);
        if (forward ? c >= 0 : c <= 0) RaiseDamagedIndexPage(path.Items[path.Count - 1].PageNo);
      }
    }
  }
  if (moved)
    AnswerAt(SessionID, NavigationInfo, path, IndexPositionCache, TableState);
  else
    AnswerAtEnd(NavigationInfo);
}

void TVLMBTreeRecordIndex::GetClosestRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo,
                                                  TVLMIndexPositionCache* IndexPositionCache, int32_t TableState) {
  CheckRoot(20293);
  const bool forward = NavigationInfo.GetRecordMode == grmNext;
  TKey key(*FKeyRef, NavigationInfo.RecordBuffer);
  const TVLMPageItemID gone = NavigationInfo.RecordID;
  TVLMKeyPath path;
  bool found;
  {
    TRoot root(*this, SessionID);
    found = root->FindByCondition(SessionID, forward, key.get(), forward ? scGreaterEqual : scLowerEqual, path);
  }
  // Entries of an equal key stand in address order: the neighbour of the
  // record that went is the first of them beyond its address.
  while (found) {
    TVLMBTreeLeafEntry entry(Pages(), FKeyRef.get(), SessionID, path, 20068);
    if (FKeyRef->CompareShortKeys(key.get(), entry.Key(), true, SessionID, nullptr, entry.Reference()) != 0) break;
    const int32_t c = TVLMBTreeKeyRef::CompareReferences(entry.Reference(), AsBytes(gone), kReferenceSize);
    if (forward ? c > 0 : c < 0) break;
    found = MovePosition(SessionID, path, forward);
  }
  if (found)
    AnswerAt(SessionID, NavigationInfo, path, IndexPositionCache, TableState);
  else
    AnswerAtEnd(NavigationInfo);
}

// ---------------------------------------------------- record numbers

int64_t TVLMBTreeRecordIndex::GetRecNoByRecordID(int32_t SessionID, const TVLMPageItemID& RecordID,
                                                 const uint8_t* RecordBuffer) {
  TVLMKeyPath path;
  if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &path)) return -1;
  const TVLMKeyPathItem& leaf = path.Items[path.Count - 1];
  int64_t recNo = int64_t{leaf.EntryNo} + 1;
  TVLMBTreePage proto(Pages(), FKeyRef.get());
  TVLMPageChainGuard chain;
  chain.Visit(leaf.PageNo);
  int32_t left;
  {
    auto page = proto.GetIndexPage(SessionID, leaf.PageNo);
    left = page->LeftPageNo();
  }
  while (left != -1) {
    chain.Visit(left);
    auto page = proto.GetIndexPage(SessionID, left);
    if (!page->IsLeaf()) RaiseDamagedIndexPage(left);
    recNo += page->EntryCount();
    left = page->LeftPageNo();
  }
  return recNo;
}

TVLMPageItemID TVLMBTreeRecordIndex::GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo) {
  // A number below 1 would address a place before the first entry.
  if (RecNo < 1) throw EVLMException(VLMErrRecNoBelowOne, "Cannot set RecNo lower than 1");
  TVLMKeyPath path;
  if (!FirstPosition(SessionID, path, 20121))
    throw EVLMException(20074, "Cannot retrieve record from empty index");
  TVLMBTreePage proto(Pages(), FKeyRef.get());
  TVLMPageChainGuard chain;
  int64_t before = 0;
  for (int32_t pageNo = path.Items[path.Count - 1].PageNo; pageNo != -1;) {
    chain.Visit(pageNo);
    auto page = proto.GetIndexPage(SessionID, pageNo);
    if (!page->IsLeaf()) RaiseDamagedIndexPage(pageNo);
    const int32_t count = page->EntryCount();
    if (before + count >= RecNo) return LoadReference(page->GetPReference(static_cast<int32_t>(RecNo - before - 1)));
    before += count;
    pageNo = page->RightPageNo();
  }
  throw EVLMException(20075, "Cannot set RecNo greater than RecordCount");
}

int32_t TVLMBTreeRecordIndex::GetMaxEntriesPerPage() {
  if (!FKeyRef) RaiseNil(VLMErrIndexNilArgument);
  return Pages()->PageDataSize() / (FKeyRef->ShortKeySize() + 4);
}

// ------------------------------------------------------------- scans

TVLMIndexSearchInfo* TVLMBTreeRecordIndex::CreateSearchInfo() { return new TVLMBTreeSearchInfo(); }

void TVLMBTreeRecordIndex::FreeSearchInfo(TVLMIndexSearchInfo* SearchInfo) { delete SearchInfo; }

bool TVLMBTreeRecordIndex::FindByScanCondition(int32_t SessionID, bool First, const TVLMScanSearchCondition& Condition,
                                               int32_t CompareFieldCount, bool PartialCompare,
                                               TVLMKeyPath& Position, std::unique_ptr<TVLMBTreePage>* FoundLeaf) {
  if (!Condition.KeyRecordBuffer) RaiseNil(VLMErrIndexNilArgument);
  // A key buffer too short for the record's columns would be read beyond its end.
  TVLMTableData* table = Table();
  if (Condition.KeyRecordBufferSize > 0 && table && table->FieldManager &&
      Condition.KeyRecordBufferSize < table->FieldManager->FieldDefs.GetMemoryRecordBufferSize())
    throw EVLMException(20078, "Index error: invalid params");
  TCompareScope scope(*FKeyRef, CompareFieldCount, Condition.KeyRecordBuffer, PartialCompare);
  TKey key(*FKeyRef, Condition.KeyRecordBuffer);
  TRoot root(*this, SessionID);
  Position.Clear();
  return root->FindByCondition(SessionID, First, key.get(), Condition.Condition, Position, FoundLeaf);
}

bool TVLMBTreeRecordIndex::FindRunEndInLeaf(int32_t SessionID, bool Forward, const TVLMScanSearchCondition& Condition,
                                            bool PartialCompare, const TVLMKeyPath& Found, TVLMKeyPath& Position,
                                            TVLMPageItemID* FoundRecord, bool* FoundRead,
                                            TVLMBTreePage* Leaf) {
  if (FoundRead) *FoundRead = false;
  if (Found.Count <= 0 || Found.Count > TVLMKeyPath::MaxLevels || !Condition.KeyRecordBuffer) return false;
  TVLMBTreePage proto(Pages(), FKeyRef.get());
  const TVLMKeyPathItem& item = Found.Items[Found.Count - 1];
  std::unique_ptr<TVLMBTreePage> taken;
  if (!Leaf || Leaf->PageNo() != item.PageNo) {
    taken = proto.GetIndexPage(SessionID, item.PageNo);
    Leaf = taken.get();
  }
  TVLMBTreePage* const leaf = Leaf;
  if (!leaf->IsLeaf()) return false;
  // Only an entry the leaf holds; any other is left to the caller's own
  // read, which reports it.
  if (FoundRecord && FoundRead && item.EntryNo >= 0 && item.EntryNo < leaf->EntryCount()) {
    *FoundRecord = LoadReference(leaf->GetPReference(item.EntryNo));
    *FoundRead = true;
  }
  TCompareScope scope(*FKeyRef, Condition.KeyFieldCount, Condition.KeyRecordBuffer, PartialCompare);
  TKey key(*FKeyRef, Condition.KeyRecordBuffer);
  Position.Assign(Found);
  Position.DeleteLastItem();
  if (leaf->FindByCondition(SessionID, !Forward, key.get(), scEqual, Position)) {
    const int32_t at = Position.Items[Position.Count - 1].EntryNo;
    if (Forward ? at < leaf->EntryCount() - 1 : at > 0) return true;
  }
  Position.Clear();
  return false;
}

bool TVLMBTreeRecordIndex::FindRecord(int32_t SessionID, bool Restart, bool GoForward,
                                      TVLMScanSearchCondition* StartScanCondition,
                                      TVLMScanSearchCondition* EndScanCondition, uint8_t* RecordBuffer,
                                      TVLMPageItemID& RecordID, TVLMIndexSearchInfo* SearchInfo) {
  auto* info = SearchInfo ? SearchInfo->AsBTreeSearchInfo() : nullptr;
  if (!info) RaiseNil(20077);
  if (Restart && info->Started) throw EVLMException(20078, "Index error: invalid params");
  const bool forward = info->Started ? info->GoForward : GoForward;
  TVLMKeyPath& position = info->Position;
  bool stay = Restart;  // the position found is the answer itself
  TVLMPageItemID foundRecord{};
  bool foundRead = false;  // foundRecord is the record at position
  // The leaf of the position found, kept from the way down for the search
  // of the run's end in it.
  std::unique_ptr<TVLMBTreePage> foundLeaf;
  // A fresh equality looks for its run's end in the leaf of its start.
  const bool runEndInLeaf = Restart && !info->Started && StartScanCondition &&
                            (!EndScanCondition || EndScanCondition == StartScanCondition) &&
                            StartScanCondition->Condition == scEqual;
  if (Restart || !info->Started) {
    if (StartScanCondition) {
      // A start that no entry meets: an empty range, not an error.
      if (!FindByScanCondition(SessionID, forward, *StartScanCondition, StartScanCondition->KeyFieldCount,
                               StartScanCondition->PartialCompare, position, runEndInLeaf ? &foundLeaf : nullptr))
        return false;
      if (!Restart) {
        // A scan that goes on from the cursor's record: from there, unless
        // that record lies before the range.
        TVLMKeyPath current;
        if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &current)) return false;
        const int32_t c = CompareRecordPositionsInIndex(&current, &position);
        if (forward ? c >= 0 : c <= 0)
          position.Assign(current);
        else
          stay = true;
      }
    } else if (Restart) {
      if (!(forward ? FirstPosition(SessionID, position, 20121) : LastPosition(SessionID, position, 20122)))
        return false;
    } else if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &position)) {
      return false;
    }
  }
  if (!info->Started && StartScanCondition) {
    const TVLMScanSearchCondition& end = EndScanCondition ? *EndScanCondition : *StartScanCondition;
    auto endPosition = std::make_unique<TVLMKeyPath>();
    // The end of an equality found afresh mostly lies in the leaf of its
    // start: a second search from the root is needed only where the run of
    // equal keys may go on beyond that leaf. That leaf is the one the way
    // down ended in, and the found record is read from it too: a restart
    // answers the position found, which nothing below moves.
    const bool inLeaf = runEndInLeaf &&
                        FindRunEndInLeaf(SessionID, forward, end, StartScanCondition->PartialCompare, position,
                                         *endPosition, &foundRecord, &foundRead, foundLeaf.get());
    foundLeaf.reset();
    if (!inLeaf && !FindByScanCondition(SessionID, !forward, end, end.KeyFieldCount,
                                        StartScanCondition->PartialCompare, *endPosition))
      return false;
    info->EndPosition = std::move(endPosition);
  }
  if (!stay && !MovePosition(SessionID, position, forward)) return false;
  if (info->EndPosition) {
    const int32_t c = CompareRecordPositionsInIndex(&position, info->EndPosition.get());
    if (forward ? c > 0 : c < 0) return false;
  }
  RecordID = foundRead && stay ? foundRecord : ReferenceAt(SessionID, position);
  if (!info->Started) {
    info->GoForward = forward;
    info->Started = true;
  }
  return true;
}

void TVLMBTreeRecordIndex::VisitRange(int32_t SessionID, TVLMScanSearchCondition& StartScanCondition,
                                      TVLMScanSearchCondition* EndScanCondition, uint8_t* /*RecordBuffer*/,
                                      const TVLMRecordRunVisitor& Visit) {
  // The same two ends FindRecord finds, then the entries between them a
  // leaf at a time instead of a page read for every entry.
  TVLMKeyPath from, to;
  if (!FindByScanCondition(SessionID, true, StartScanCondition, StartScanCondition.KeyFieldCount,
                           StartScanCondition.PartialCompare, from))
    return;
  const TVLMScanSearchCondition& end = EndScanCondition ? *EndScanCondition : StartScanCondition;
  if (!FindByScanCondition(SessionID, false, end, end.KeyFieldCount, StartScanCondition.PartialCompare, to)) return;
  TVLMBTreePage proto(Pages(), FKeyRef.get());
  std::vector<TVLMPageItemID> run;
  VisitLeafRuns(proto, SessionID, from, to, 20068, 20070, 20071,
                [&](const TVLMBTreePage& Leaf, int32_t First, int32_t Last) {
                  run.clear();
                  for (int32_t e = First; e <= Last; ++e) run.push_back(LoadReference(Leaf.GetPReference(e)));
                  Visit(run.data(), run.size());
                });
}

int32_t TVLMBTreeRecordIndex::CompareConditions(TVLMScanSearchCondition* Condition1,
                                                TVLMScanSearchCondition* /*Condition2*/) {
  if (!Condition1) return 0;
  switch (Condition1->Condition) {
    case scGreater:
    case scGreaterEqual: return -1;
    case scLower:
    case scLowerEqual: return 1;
    default: return 0;
  }
}

int64_t TVLMBTreeRecordIndex::GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                                        TVLMScanSearchCondition* RangeCondition1,
                                                        TVLMScanSearchCondition* RangeCondition2) {
  if (!RangeCondition1) RangeCondition1 = RangeCondition2;
  if (!RangeCondition2) RangeCondition2 = RangeCondition1;
  const int64_t total = std::max<int64_t>(TableRecordCount, 0);
  if (!RangeCondition1) return total;
  CheckRoot(20125);
  const bool firstIsLower = CompareConditions(RangeCondition1, RangeCondition2) < 0;
  const TVLMScanSearchCondition& lower = firstIsLower ? *RangeCondition1 : *RangeCondition2;
  const TVLMScanSearchCondition& upper = firstIsLower ? *RangeCondition2 : *RangeCondition1;
  TVLMKeyPath p1, p2;
  if (!FindByScanCondition(SessionID, true, lower, lower.KeyFieldCount, false, p1)) return 0;
  if (!FindByScanCondition(SessionID, false, upper, lower.KeyFieldCount, false, p2)) return 0;
  const double share = p2.GetApproxRecNoInPercents() - p1.GetApproxRecNoInPercents();
  const double count = std::nearbyint(share * static_cast<double>(total));  // half to even
  if (!(count > 0)) return 0;
  return count >= static_cast<double>(total) ? total : static_cast<int64_t>(count);
}

// ---------------------------------------------------------- DISTINCT

void TVLMBTreeRecordIndex::HideRepeatedKeys(int32_t SessionID, int32_t DistinctFieldCount,
                                            const std::function<bool(TVLMKeyPath&)>& IsVisible,
                                            const std::function<void(TVLMKeyPath&)>& Hide) {
  TVLMKeyPath position;
  if (!FirstPosition(SessionID, position, 20121)) return;
  TCompareScope scope(*FKeyRef, DistinctFieldCount);
  // The last visible entry that was kept; hidden entries never take its place.
  std::vector<uint8_t> keptKey(static_cast<size_t>(std::max(FKeyRef->ShortKeySize(), 1)));
  TVLMPageItemID keptRef{};
  bool kept = false;
  do {
    if (!IsVisible(position)) continue;
    bool repeated;
    {
      TVLMBTreeLeafEntry entry(Pages(), FKeyRef.get(), SessionID, position, 20068);
      repeated = kept && FKeyRef->CompareShortKeys(keptKey.data(), entry.Key(), true, SessionID, AsBytes(keptRef),
                                                   entry.Reference()) == 0;
      if (!repeated) {
        std::memcpy(keptKey.data(), entry.Key(), static_cast<size_t>(FKeyRef->ShortKeySize()));
        keptRef = LoadReference(entry.Reference());
        kept = true;
      }
    }
    if (repeated) Hide(position);
  } while (MovePosition(SessionID, position, true));
}

void TVLMBTreeRecordIndex::ApplyDistinctToRecordBitmap(int32_t SessionID, TVLMRecordBitmap* Bitmap,
                                                       int32_t DistinctFieldCount) {
  if (!Bitmap) throw EVLMException(20076, "Pointer is nil");
  const int32_t id = IndexDef ? IndexDef->ObjectID : -1;
  HideRepeatedKeys(
      SessionID, DistinctFieldCount, [&](TVLMKeyPath& Position) { return Bitmap->IsRecordVisible(id, &Position); },
      [&](TVLMKeyPath& Position) { Bitmap->HideRecord(id, &Position); });
}

// ------------------------------------------------------ registration

void RegisterBTreeRecordIndex() {
  SetIndexFactory([](TVLMBaseIndexManager* IndexManager) -> std::unique_ptr<TVLMIndex> {
    return std::make_unique<TVLMBTreeRecordIndex>(IndexManager);
  });
}

}  // namespace vlm
