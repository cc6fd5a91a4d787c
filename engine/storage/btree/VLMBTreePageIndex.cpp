/*
 * Keeps lists of page numbers in a B-tree: the key is an Int32 page number and the reference
 * beside it a 16-bit value, a record count or a number of bytes in use. An operation builds a
 * short-lived page object as a source of pages, goes down from FRootPageNo and ends at a
 * TVLMKeyPath, whose last item names the leaf and the entry to read or change. The base class
 * searches, adds, removes and walks, while the two derived lists decide through CanAddToPage when
 * a page has room. CreateIndex or OpenIndex has to set the root first; at -1 there is no tree, and
 * most operations raise. A path describes the tree as it was when searched, so functions that take
 * an older one check it against the leaf before relying on it.
 */
#include "engine/storage/btree/VLMBTreePageIndex.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/btree/VLMBTree.h"
#include "engine/storage/file/VLMFileFormat.h"

namespace vlm {

namespace {

// The text is the same for each caller, so the native number is what tells which operation met the
// missing root.
[[noreturn]] void RaiseIndexPageNo(int32_t Native) {
  throw EVLMException(Native, "Index error: invalid page number");
}
[[noreturn]] void RaisePageNo(int32_t Native) { throw EVLMException(Native, "Invalid page number"); }
[[noreturn]] void RaisePageFull() { throw EVLMException(20106, "Cannot add data item to page. Page is full"); }

// Entry values are 16 bits wide.
uint16_t EntryValue(int32_t Value) {
  // Without this check the cast would wrap: 65536 would be stored as 0, and a full page would look
  // empty.
  if (Value < 0 || Value > 0xFFFF) RaisePageFull();
  return static_cast<uint16_t>(Value);
}

// The key is copied out with memcpy because an entry need not lie at an address aligned for an
// Int32.
int32_t KeyAt(const TVLMBTreePage& Leaf, int32_t EntryNo) {
  int32_t v;
  std::memcpy(&v, Leaf.GetPKey(EntryNo), 4);
  return v;
}

// The value is read unsigned and then widened, so 65535 comes back as 65535 and not as -1.
int32_t ValueAt(const TVLMBTreePage& Leaf, int32_t EntryNo) {
  uint16_t v;
  std::memcpy(&v, Leaf.GetPReference(EntryNo), 2);
  return v;
}

// The entry of a leaf that names PageNo, or -1: the keys rise along a leaf.
int32_t EntryOfPage(const TVLMBTreePage& Leaf, int32_t PageNo) {
  // With keys 3, 7, 9, 12 and PageNo 9, the middle is first entry 1 (7, too small), then entry 2,
  // which matches. An empty leaf starts with high at -1, so the loop is skipped and -1 returned.
  int32_t low = 0, high = Leaf.EntryCount() - 1;
  while (low <= high) {
    const int32_t mid = low + (high - low) / 2;
    const int32_t key = KeyAt(Leaf, mid);
    if (key == PageNo) return mid;
    if (key < PageNo)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return -1;
}

// The last (Downward) or first entry in [From, To] of a leaf whose value
// Fits; -1 when none. The values are read at one stride from the first
// entry's, not through the page's accessors per entry: the search for room
// passes every entry of a leaf of full pages.
template <class FFits>
int32_t EntryThatFits(const TVLMBTreePage& Leaf, int32_t From, int32_t To, bool Downward, FFits&& Fits) {
  // This also covers an empty leaf, where To is -1, before the address of entry 0 is asked for.
  if (From > To) return -1;
  const uint8_t* values = Leaf.GetPReference(0);
  const size_t stride = static_cast<size_t>(Leaf.EntrySize());
  const int32_t step = Downward ? -1 : 1;
  // Both bounds are tested on each pass, so one loop serves both directions. The index is signed:
  // going down past entry 0 gives -1 and ends the loop.
  for (int32_t i = Downward ? To : From; i >= From && i <= To; i += step) {
    uint16_t v;
    std::memcpy(&v, values + static_cast<size_t>(i) * stride, 2);
    if (Fits(v)) return i;
  }
  return -1;
}

// Stores Value as the entry's value on a leaf the caller holds.
void StoreValue(TVLMBTreePage& Leaf, int32_t EntryNo, int32_t Value) {
  // The range is checked before the leaf is touched, so a refused value raises with the page
  // unchanged.
  const uint16_t v = EntryValue(Value);
  // The leaf has to be told before its bytes change, and is marked dirty once they have.
  Leaf.BeforeChange();
  Leaf.UpdateReference(EntryNo, reinterpret_cast<const uint8_t*>(&v));
  Leaf.SetIsDirty(true);
}

}  // namespace

// --------------------------------------------------------- TVLMHeldListEntry

TVLMHeldListEntry::TVLMHeldListEntry() = default;
TVLMHeldListEntry::~TVLMHeldListEntry() = default;

// --------------------------------------------------------- TVLMBTreePageIndex

TVLMBTreePageIndex::TVLMBTreePageIndex(TVLMPageManager* PageManager)
    : FKeyRef(std::make_unique<TVLMPageKeyRef>()), LPageManager(PageManager) {}

TVLMBTreePageIndex::~TVLMBTreePageIndex() = default;

// The page object proto stands for no page of the tree; it only lends its page manager and key
// description to AddIndexPage. The root number is taken last, so a failure before that leaves
// FRootPageNo as it was.
void TVLMBTreePageIndex::CreateIndex(int32_t SessionID) {
  TVLMBTreePage proto(LPageManager, FKeyRef.get());
  auto root = proto.AddIndexPage(SessionID);
  root->InitAsRoot();
  root->SetIsDirty(true);
  FRootPageNo = root->PageNo();
}

// Without a root there is nothing to free, so dropping twice does no harm. The root object goes
// out of scope before the number is reset.
void TVLMBTreePageIndex::DropIndex(int32_t SessionID) {
  if (FRootPageNo == -1) return;
  {
    TVLMBTreePage proto(LPageManager, FKeyRef.get());
    auto root = proto.GetIndexPage(SessionID, FRootPageNo);
    root->FreeAllPages(SessionID, false);
  }
  FRootPageNo = -1;
}

// Unlike DropIndex, this passes true to FreeAllPages and goes on using the root, which becomes an
// empty root again. FRootPageNo stays the same, so a root number kept elsewhere remains valid.
void TVLMBTreePageIndex::EmptyIndex(int32_t SessionID) {
  if (FRootPageNo == -1) return;
  TVLMBTreePage proto(LPageManager, FKeyRef.get());
  auto root = proto.GetIndexPage(SessionID, FRootPageNo);
  root->FreeAllPages(SessionID, true);
  root->InitAsRoot();
  root->SetIsDirty(true);
}

// No page is read here; a wrong number shows up only when an operation first fetches the root.
void TVLMBTreePageIndex::OpenIndex(int32_t RootPageNo) { FRootPageNo = RootPageNo; }

bool TVLMBTreePageIndex::GetFirstPosition(int32_t SessionID, TVLMKeyPath& Position) {
  if (FRootPageNo == -1) RaiseIndexPageNo(20115);
  TVLMBTreePage proto(LPageManager, FKeyRef.get());
  auto root = proto.GetIndexPage(SessionID, FRootPageNo);
  Position.Clear();
  return root->GetFirstPosition(SessionID, Position);
}

bool TVLMBTreePageIndex::GetLastPosition(int32_t SessionID, TVLMKeyPath& Position) {
  if (FRootPageNo == -1) RaiseIndexPageNo(20116);
  TVLMBTreePage proto(LPageManager, FKeyRef.get());
  auto root = proto.GetIndexPage(SessionID, FRootPageNo);
  Position.Clear();
  return root->GetLastPosition(SessionID, Position);
}

// The bytes of PageNo in memory are the search key itself, since a page key is a plain Int32. On
// success the last item of Position gives the leaf and the entry, which the callers here read
// directly.
bool TVLMBTreePageIndex::FindPage(int32_t SessionID, int32_t PageNo, TVLMKeyPath& Position) {
  if (FRootPageNo == -1) RaiseIndexPageNo(20117);
  TVLMBTreePage proto(LPageManager, FKeyRef.get());
  auto root = proto.GetIndexPage(SessionID, FRootPageNo);
  Position.Clear();
  return root->FindByCondition(SessionID, true, reinterpret_cast<const uint8_t*>(&PageNo), scEqual, Position);
}

bool TVLMBTreePageIndex::GetNextPosition(int32_t SessionID, TVLMKeyPath& Position) {
  return MovePosition(SessionID, Position, true);
}

bool TVLMBTreePageIndex::GetPriorPosition(int32_t SessionID, TVLMKeyPath& Position) {
  return MovePosition(SessionID, Position, false);
}

// A move starts from an entry already found, so an empty path is refused, with a different number
// for each direction.
bool TVLMBTreePageIndex::MovePosition(int32_t SessionID, TVLMKeyPath& Position, bool Forward) {
  if (Position.Count <= 0) RaiseInvalidIndexPosition(Forward ? 20099 : 20101);
  TVLMBTreePage proto(LPageManager, FKeyRef.get());
  return MoveKeyPath(proto, SessionID, Position, Forward, 20100, 20102);
}

int32_t TVLMBTreePageIndex::GetPageNoAtPosition(int32_t SessionID, const TVLMKeyPath& Position) {
  TVLMBTreeLeafEntry at(LPageManager, FKeyRef.get(), SessionID, Position, 20103);
  return KeyAt(at.Leaf(), at.EntryNo());
}

int32_t TVLMBTreePageIndex::GetValueAtPosition(int32_t SessionID, const TVLMKeyPath& Position) {
  TVLMBTreeLeafEntry at(LPageManager, FKeyRef.get(), SessionID, Position, 20107);
  return ValueAt(at.Leaf(), at.EntryNo());
}

// Replaces the value without asking CanAddToPage; only the 16-bit range is checked. A 0 stored
// here leaves the entry in the list, whereas RemoveFromPage deletes an entry that reaches 0.
void TVLMBTreePageIndex::SetValueAtPosition(int32_t SessionID, const TVLMKeyPath& Position, int32_t Value) {
  TVLMBTreeLeafEntry at(LPageManager, FKeyRef.get(), SessionID, Position, 20108);
  StoreValue(at.Leaf(), at.EntryNo(), Value);
}

// Looks at two leaves at most: the last one from its end, then the first one from its start. The
// leaves between are not searched, so false does not prove that no listed page has room. On false,
// PageNo and Position keep their former contents.
bool TVLMBTreePageIndex::FindPageWithSpace(int32_t SessionID, int32_t Amount, int32_t& PageNo,
                                           TVLMKeyPath* Position) {
  TVLMKeyPath path;
  // The path was recorded with the last entry of the leaf, so the copy handed out gets the number
  // of the entry that really fits.
  auto found = [&](const TVLMBTreePage& Leaf, int32_t EntryNo) {
    PageNo = KeyAt(Leaf, EntryNo);
    if (Position) {
      Position->Assign(path);
      Position->Items[path.Count - 1].EntryNo = EntryNo;
    }
    return true;
  };
  if (FRootPageNo == -1) RaiseIndexPageNo(20116);
  const auto fits = [&](int32_t Value) { return CanAddToPage(Value, Amount); };
  TVLMBTreePage proto(LPageManager, FKeyRef.get());
  {
    // Down the last entries to the last leaf, which is searched while it is
    // still held.
    auto last = proto.GetIndexPage(SessionID, FRootPageNo);
    // The child is fetched through its parent, so the parent must stay held until the child is in
    // hand; only then does the move let it go.
    while (!last->IsLeaf()) {
      const int32_t n = last->EntryCount();
      path.AddItem(last->PageNo(), n - 1, n);
      auto child = last->GetIndexPage(SessionID, last->NodeController().ChildPageNo(n - 1));
      last = std::move(child);
    }
    const int32_t n = last->EntryCount();
    // An empty list ends here: its root is a leaf without entries.
    if (n == 0) return false;
    path.AddItem(last->PageNo(), n - 1, n);
    const int32_t i = EntryThatFits(*last, 0, n - 1, true, fits);
    if (i >= 0) return found(*last, i);
  }
  // GetFirstPosition clears the path, so the levels recorded on the way to the last leaf do not
  // mix with those of the first. In a tree of one leaf both searches read the same page.
  if (!GetFirstPosition(SessionID, path)) return false;
  auto first = proto.GetIndexPage(SessionID, path.Items[path.Count - 1].PageNo);
  const int32_t i = EntryThatFits(*first, 0, first->EntryCount() - 1, false, fits);
  return i >= 0 && found(*first, i);
}

// Tells from one leaf whether FindPageWithSpace would still choose the entry it gave before. An
// outdated position yields false instead of an error, and the caller can then search anew. The
// leaf must be the last of the chain, because that is the one the full search tries first.
bool TVLMBTreePageIndex::StillPageWithSpace(int32_t SessionID, int32_t Amount, int32_t PageNo,
                                            const TVLMKeyPath& Position, TVLMHeldListEntry* Held) {
  if (FRootPageNo == -1 || Position.Count <= 0 || Position.Count > TVLMKeyPath::MaxLevels) return false;
  const TVLMKeyPathItem& item = Position.Items[Position.Count - 1];
  TVLMBTreePage proto(LPageManager, FKeyRef.get());
  auto leaf = proto.GetIndexPage(SessionID, item.PageNo);
  if (!leaf->IsLeaf() || leaf->RightPageNo() != -1) return false;
  const int32_t n = leaf->EntryCount();
  // The entry number is checked against the present count before the key is read, as the leaf may
  // have lost entries since. The key must also match, because entries shift when others are
  // inserted or deleted.
  if (item.EntryNo < 0 || item.EntryNo >= n || KeyAt(*leaf, item.EntryNo) != PageNo) return false;
  // FindPageWithSpace takes the last entry of the last leaf that has room.
  if (EntryThatFits(*leaf, item.EntryNo, n - 1, true, [&](int32_t Value) { return CanAddToPage(Value, Amount); }) !=
      item.EntryNo)
    return false;
  // Ownership of the leaf passes to the caller, so AddToHeld can change the entry without fetching
  // the page again. After the move the local pointer is empty; item is still usable, as it refers
  // to Position.
  if (Held) {
    Held->Leaf = std::move(leaf);
    Held->EntryNo = item.EntryNo;
  }
  return true;
}

// Works on the leaf handed over by StillPageWithSpace, so it needs neither session nor page
// number. An entry whose leaf was not filled in is refused.
void TVLMBTreePageIndex::AddToHeld(TVLMHeldListEntry& Held, int32_t Amount) {
  if (!Held.Leaf) RaiseInvalidIndexPosition(20107);
  const int32_t value = ValueAt(*Held.Leaf, Held.EntryNo);
  if (!CanAddToPage(value, Amount)) RaisePageFull();
  StoreValue(*Held.Leaf, Held.EntryNo, value + Amount);
}

// Adds to the page's value, or lists the page with Amount as its first value when the search does
// not find it. That first value is checked only for the 16-bit range, not by CanAddToPage.
void TVLMBTreePageIndex::AddToPage(int32_t SessionID, int32_t Amount, int32_t PageNo) {
  if (FRootPageNo == -1) RaiseIndexPageNo(20118);
  TVLMKeyPath path;
  if (!FindPage(SessionID, PageNo, path)) {
    const uint16_t v = EntryValue(Amount);
    TVLMBTreePage proto(LPageManager, FKeyRef.get());
    auto root = proto.GetIndexPage(SessionID, FRootPageNo);
    // The failed search may have left levels in the path, and the insertion starts again from the
    // root.
    path.Clear();
    root->InsertLeafEntry(SessionID, reinterpret_cast<const uint8_t*>(&PageNo), reinterpret_cast<const uint8_t*>(&v),
                          path);
    return;
  }
  // The leaf the search found is taken once, to read and to store.
  TVLMBTreeLeafEntry at(LPageManager, FKeyRef.get(), SessionID, path, 20107);
  const int32_t value = ValueAt(at.Leaf(), at.EntryNo());
  if (!CanAddToPage(value, Amount)) RaisePageFull();
  StoreValue(at.Leaf(), at.EntryNo(), value + Amount);
}

// Position is only a hint here. If its leaf still names PageNo at that entry, the search from the
// root is saved; otherwise AddToPage does the whole work, so an outdated position costs time but
// does not change the wrong page.
void TVLMBTreePageIndex::AddToPageAt(int32_t SessionID, int32_t Amount, int32_t PageNo,
                                     const TVLMKeyPath& Position) {
  if (FRootPageNo == -1) RaiseIndexPageNo(20118);
  if (Position.Count > 0 && Position.Count <= TVLMKeyPath::MaxLevels) {
    const TVLMKeyPathItem& item = Position.Items[Position.Count - 1];
    TVLMBTreePage proto(LPageManager, FKeyRef.get());
    auto leaf = proto.GetIndexPage(SessionID, item.PageNo);
    // The order matters: the entry number must be known to lie on a leaf and inside its count
    // before KeyAt reads there.
    if (leaf->IsLeaf() && item.EntryNo >= 0 && item.EntryNo < leaf->EntryCount() &&
        KeyAt(*leaf, item.EntryNo) == PageNo) {
      const int32_t value = ValueAt(*leaf, item.EntryNo);
      if (!CanAddToPage(value, Amount)) RaisePageFull();
      StoreValue(*leaf, item.EntryNo, value + Amount);
      return;
    }
  }
  AddToPage(SessionID, Amount, PageNo);
}

// A NewValue of 0 or more replaces the stored value and Amount is ignored; a negative one means
// stored value minus Amount. With 5 stored and Amount 1, NewValue -1 leaves 4, while NewValue 0
// deletes the entry. Known is read as a hint and written back: it ends on the page's entry, or
// empty when that entry was deleted.
void TVLMBTreePageIndex::RemoveFromPage(int32_t SessionID, int32_t Amount, int32_t NewValue, int32_t PageNo,
                                        TVLMKeyPath* Known) {
  if (FRootPageNo == -1) RaisePageNo(20110);
  TVLMBTreePage proto(LPageManager, FKeyRef.get());
  TVLMKeyPath path;
  // Where the page's entry lies: the known position itself when its leaf
  // names the page, else the path of a search from the root.
  TVLMKeyPath* at = &path;
  std::unique_ptr<TVLMBTreePage> leaf;
  // A known position's leaf that names the page spares the search from the
  // root: pages are listed once, so its entry there is the page's entry.
  // A walk in page order finds most pages on the leaf of the one before,
  // a run of deletes on one page at the very entry of the last.
  if (Known && Known->Count > 0 && Known->Count <= TVLMKeyPath::MaxLevels) {
    TVLMKeyPathItem& item = Known->Items[Known->Count - 1];
    leaf = proto.GetIndexPage(SessionID, item.PageNo);
    int32_t entryNo = -1;
    if (leaf->IsLeaf()) {
      // The exact entry is tried first, which costs one comparison; failing that, the rest of the
      // same leaf is searched.
      const bool same = item.EntryNo >= 0 && item.EntryNo < leaf->EntryCount() && KeyAt(*leaf, item.EntryNo) == PageNo;
      entryNo = same ? item.EntryNo : EntryOfPage(*leaf, PageNo);
    }
    if (entryNo >= 0) {
      // item refers into Known, so this corrects the caller's position as well.
      item.EntryNo = entryNo;
      at = Known;
    } else {
      // The empty pointer tells the code below to search from the root, and the unsuitable leaf is
      // not held during that search.
      leaf.reset();
    }
  }
  if (!leaf) {
    if (!FindPage(SessionID, PageNo, path)) RaisePageNo(20111);
    const TVLMKeyPathItem& item = path.Items[path.Count - 1];
    leaf = proto.GetIndexPage(SessionID, item.PageNo);
    // FindPage returned only a path, and the leaf is fetched anew here, so the entry is checked
    // again before it is read.
    if (!leaf->IsLeaf() || item.EntryNo < 0 || item.EntryNo >= leaf->EntryCount()) RaiseInvalidIndexPosition(20107);
  }
  const int32_t entryNo = at->Items[at->Count - 1].EntryNo;
  const int32_t value = ValueAt(*leaf, entryNo);
  int32_t newValue = NewValue;
  // Taking 100 from a stored 300 leaves 200. Taking 300 leaves 0 and goes on to the deletion
  // below, and taking 301 raises.
  if (NewValue < 0) {
    if (value == 0) throw EVLMException(20112, "Index error: page is empty");
    newValue = value - Amount;
    // More taken away than the page holds: the list and the page disagree.
    if (newValue < 0) throw EVLMException(20112, "Index error: page is empty");
  }
  if (newValue != 0) {
    StoreValue(*leaf, entryNo, newValue);
    // When the search from the root found the entry, its path becomes the caller's position for
    // the next call. A position that was used directly has already been corrected.
    if (Known && at != Known) Known->Assign(path);
    return;
  }
  // The leaf is let go before the deletion, which goes down from the root and fetches its own
  // pages. Known is cleared because deleting an entry can rearrange the tree, so an old path could
  // point to another entry.
  leaf.reset();
  if (Known) Known->Clear();
  // The deletion gets the entry as it stands on the leaf, so this is the old value and not the new
  // one. It was read from 16 bits, so the cast loses nothing.
  const uint16_t reference = static_cast<uint16_t>(value);
  auto root = proto.GetIndexPage(SessionID, FRootPageNo);
  path.Clear();
  root->DeleteLeafEntry(SessionID, reinterpret_cast<const uint8_t*>(&PageNo),
                        reinterpret_cast<const uint8_t*>(&reference), path);
}

// Walks the leaves from left to right through their right links, without returning to the upper
// levels. Visit gets the page number and its value while the leaf is held, and ends the walk by
// returning false.
void TVLMBTreePageIndex::ForEachEntry(int32_t SessionID, const std::function<bool(int32_t, int32_t)>& Visit) {
  TVLMKeyPath path;
  if (!GetFirstPosition(SessionID, path)) return;
  TVLMBTreePage proto(LPageManager, FKeyRef.get());
  // The listed page numbers rise strictly along the leaves: one that does
  // not means the chain is damaged (a link back would walk for ever).
  int64_t lastKey = INT64_MIN;
  for (int32_t leafNo = path.Items[path.Count - 1].PageNo; leafNo != -1;) {
    auto leaf = proto.GetIndexPage(SessionID, leafNo);
    // A link that leads to an inner node would make child entries look like listed pages, so it is
    // reported as damage.
    if (!leaf->IsLeaf()) RaiseDamagedIndexPage(leafNo);
    for (int32_t i = 0; i < leaf->EntryCount(); ++i) {
      const int32_t key = KeyAt(*leaf, i);
      // lastKey is 64 bits wide and starts below the whole Int32 range, so the first key passes
      // whatever its value. An equal key is refused too, since a page is listed once.
      if (key <= lastKey) RaiseDamagedIndexPage(leafNo);
      lastKey = key;
      if (!Visit(key, ValueAt(*leaf, i))) return;
    }
    // The link is read while the leaf is still held; the loop ends at -1, the mark of the last
    // leaf.
    leafNo = leaf->RightPageNo();
  }
}

// --------------------------------------------------- TVLMBTreeRecordPageIndex

TVLMBTreeRecordPageIndex::TVLMBTreeRecordPageIndex(TVLMPageManager* PageManager)
    : TVLMBTreePageIndex(PageManager) {}

// A count equal to the limit means full: with a limit of 10, a page with 9 records qualifies and
// one with 10 does not.
bool TVLMBTreeRecordPageIndex::CanAddToPage(int32_t CurrentValue, int32_t) {
  return CurrentValue < FMaxRecordsOnPage;
}

bool TVLMBTreeRecordPageIndex::FindPageForNewRecord(int32_t SessionID, int32_t& PageNo, TVLMKeyPath* Position) {
  return FindPageWithSpace(SessionID, 1, PageNo, Position);
}

bool TVLMBTreeRecordPageIndex::StillPageForNewRecord(int32_t SessionID, int32_t PageNo, const TVLMKeyPath& Position,
                                                     TVLMHeldListEntry* Held) {
  return StillPageWithSpace(SessionID, 1, PageNo, Position, Held);
}

void TVLMBTreeRecordPageIndex::AddRecordHeld(TVLMHeldListEntry& Held, int32_t AddCount) {
  AddToHeld(Held, AddCount);
}

void TVLMBTreeRecordPageIndex::AddRecord(int32_t SessionID, int32_t PageNo, int32_t AddCount) {
  AddToPage(SessionID, AddCount, PageNo);
}

void TVLMBTreeRecordPageIndex::AddRecordAt(int32_t SessionID, int32_t PageNo, int32_t AddCount,
                                           const TVLMKeyPath& Position) {
  AddToPageAt(SessionID, AddCount, PageNo, Position);
}

// A negative NewItemCount takes one record off the stored count; otherwise it is the count that
// remains on the page. At 0 the page leaves the list.
void TVLMBTreeRecordPageIndex::DeleteRecord(int32_t SessionID, int32_t PageNo, int32_t NewItemCount,
                                            TVLMKeyPath* Known) {
  RemoveFromPage(SessionID, 1, NewItemCount, PageNo, Known);
}

bool TVLMBTreeRecordPageIndex::GetFirstRecordPage(int32_t SessionID, int32_t& PageNo) {
  TVLMKeyPath path;
  if (!GetFirstPosition(SessionID, path)) return false;
  PageNo = GetPageNoAtPosition(SessionID, path);
  return true;
}

bool TVLMBTreeRecordPageIndex::GetLastRecordPage(int32_t SessionID, int32_t& PageNo) {
  TVLMKeyPath path;
  if (!GetLastPosition(SessionID, path)) return false;
  PageNo = GetPageNoAtPosition(SessionID, path);
  return true;
}

// The current page must still be listed, or 20104 is raised. A caller that empties pages during a
// walk therefore has to ask for the next page before the last record of the current one is
// removed.
bool TVLMBTreeRecordPageIndex::GetNextRecordPage(int32_t SessionID, int32_t CurrentPageNo, int32_t& NextPageNo) {
  TVLMKeyPath path;
  if (!FindPage(SessionID, CurrentPageNo, path)) RaisePageNo(20104);
  if (!GetNextPosition(SessionID, path)) return false;
  NextPageNo = GetPageNoAtPosition(SessionID, path);
  return true;
}

// Collects up to Max pages after the current one in a single search, where repeated calls of
// GetNextRecordPage would search each time. Fewer than Max pages means the list ended.
void TVLMBTreeRecordPageIndex::GetNextRecordPages(int32_t SessionID, int32_t CurrentPageNo, size_t Max,
                                                  std::vector<int32_t>& Pages) {
  Pages.clear();
  TVLMKeyPath path;
  if (!FindPage(SessionID, CurrentPageNo, path)) RaisePageNo(20104);
  TVLMBTreePage proto(LPageManager, FKeyRef.get());
  int32_t entryNo = path.Items[path.Count - 1].EntryNo + 1;
  // The first leaf is read from behind the current entry, the following ones from entry 0, which
  // the loop step sets. With leaves 3, 7, 9 and 12, 15, current page 7 and Max 3, the result is 9,
  // 12, 15.
  for (int32_t leafNo = path.Items[path.Count - 1].PageNo; leafNo != -1 && Pages.size() < Max; entryNo = 0) {
    auto leaf = proto.GetIndexPage(SessionID, leafNo);
    if (!leaf->IsLeaf()) RaiseDamagedIndexPage(leafNo);
    for (; entryNo < leaf->EntryCount() && Pages.size() < Max; ++entryNo) Pages.push_back(KeyAt(*leaf, entryNo));
    leafNo = leaf->RightPageNo();
  }
}

bool TVLMBTreeRecordPageIndex::GetPriorRecordPage(int32_t SessionID, int32_t CurrentPageNo,
                                                  int32_t& PriorPageNo) {
  TVLMKeyPath path;
  if (!FindPage(SessionID, CurrentPageNo, path)) RaisePageNo(20105);
  if (!GetPriorPosition(SessionID, path)) return false;
  PriorPageNo = GetPageNoAtPosition(SessionID, path);
  return true;
}

// RecNo counts from 0 in page order. With 4, 3 and 5 records on three pages, RecNo 5 passes the
// first page (total 4) and stops at the second, since 4 + 3 exceeds 5, giving RecNoOnPage 1. RecNo
// 12 finds no page and raises. The walk reads entries from the start, so its cost grows with the
// position.
void TVLMBTreeRecordPageIndex::GetRecordByRecNo(int32_t SessionID, int64_t RecNo, int32_t& PageNo,
                                                int32_t& RecNoOnPage) {
  bool found = false;
  int64_t total = 0;
  // A negative number skips the walk; otherwise it would match the first page with a negative
  // place on it.
  if (RecNo >= 0)
    ForEachEntry(SessionID, [&](int32_t Page, int32_t Count) {
      if (total + Count > RecNo) {
        PageNo = Page;
        RecNoOnPage = static_cast<int32_t>(RecNo - total);
        found = true;
        return false;
      }
      total += Count;
      return true;
    });
  if (!found) throw EVLMException(20113, "Cannot set RecNo greater than RecordCount");
}

// The reverse of GetRecordByRecNo: with 4, 3 and 5 records, place 1 on the second page gives 4 + 1
// = 5. RecNoOnPage is added as given, without comparing it to the page's count.
void TVLMBTreeRecordPageIndex::GetRecNoByRecord(int32_t SessionID, int32_t PageNo, int32_t RecNoOnPage,
                                                int64_t& RecNo) {
  bool found = false;
  int64_t before = 0;
  ForEachEntry(SessionID, [&](int32_t Page, int32_t Count) {
    if (Page == PageNo) {
      found = true;
      return false;
    }
    before += Count;
    return true;
  });
  if (!found) RaisePageNo(20114);
  RecNo = before + RecNoOnPage;
}

// Compares the sum of all page counts with the record count kept elsewhere. The walk itself also
// raises when the leaves are out of order, so that is detected before the sums are compared.
void TVLMBTreeRecordPageIndex::Validate(int32_t SessionID, int64_t StoredRecordCount) {
  int64_t sum = 0;
  ForEachEntry(SessionID, [&](int32_t, int32_t Count) {
    sum += Count;
    return true;
  });
  if (sum != StoredRecordCount)
    throw EVLMException(20292,
                        "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, "
                        "MostUpdated.RecordCount=%d",
                        {sum, StoredRecordCount});
}

// ----------------------------------------------------- TVLMBTreeBlobPageIndex

TVLMBTreeBlobPageIndex::TVLMBTreeBlobPageIndex(TVLMPageManager* PageManager) : TVLMBTreePageIndex(PageManager) {}

// The sum must stay below the page's data size less 2. For a data size of 4000 the bound is 3998:
// a page holding 3000 bytes takes 997 more but not 998. The sum is formed in 64 bits so that a
// large Amount cannot overflow.
bool TVLMBTreeBlobPageIndex::CanAddToPage(int32_t CurrentValue, int32_t Amount) {
  return int64_t{CurrentValue} + Amount < int64_t{LPageManager->PageDataSize()} - 2;
}

bool TVLMBTreeBlobPageIndex::FindPageForNewBlob(int32_t SessionID, int32_t BlobSize, int32_t& PageNo) {
  return FindPageWithSpace(SessionID, BlobSize, PageNo);
}

void TVLMBTreeBlobPageIndex::AddBlob(int32_t SessionID, int32_t BlobSize, int32_t PageNo) {
  AddToPage(SessionID, BlobSize, PageNo);
}

// The -1 selects subtraction, so BlobSize should be the same amount that AddBlob counted for this
// blob. When nothing is left, the page drops out of the list.
void TVLMBTreeBlobPageIndex::DeleteBlob(int32_t SessionID, int32_t BlobSize, int32_t PageNo) {
  RemoveFromPage(SessionID, BlobSize, -1, PageNo);
}

// A page that is not listed gives -1, which cannot be mistaken for a stored value, as those run
// from 0 to 65535.
int32_t TVLMBTreeBlobPageIndex::GetBlobPageAllocatedSpace(int32_t SessionID, int32_t PageNo) {
  TVLMKeyPath path;
  if (!FindPage(SessionID, PageNo, path)) return -1;
  return GetValueAtPosition(SessionID, path);
}

}  // namespace vlm
