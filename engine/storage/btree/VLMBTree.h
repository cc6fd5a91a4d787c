#pragma once
// B+ trees of index pages, shared by the record indexes and the table page
// lists. Leaves hold (key, reference) entries in ascending order of key and
// then reference; nodes hold (key, child page number) entries, the key of
// entry i (i >= 1) being the lowest key of child i's subtree (entry 0's key
// is never compared). The pages of each level are chained left and right
// across parents. The tree grows and shrinks at the root, whose page number
// never changes.
//
// Nodes hold no references, so among entries of one key a separator equal
// to the key cannot say on its own whether (key, reference) lies in its
// child or before it. An insert or delete first goes by the separators
// alone and takes the last child that can hold the key; that leaf is the
// right one when it starts at or below the entry, which is the usual case
// (entries mostly come in, and go, in the order of their references). A
// delete or an exact find also tries the first child that can hold the key:
// no two entries are equal in key and reference, so a leaf that holds the
// entry is its only one. Only otherwise does the descent weigh each equal
// separator by the first entry of its child, read down to its leftmost leaf
// (or, for a find, try every child that can hold the key).
//
// Index page data (after the page header, little-endian):
//   0 IsRoot(1) 1 IsLeaf(1) 2 LeftPageNo(4) 6 RightPageNo(4) 10 HasKeys(1)
//   11 HasSuffixes(1) 12 KeyPrefixSize(2) 14 EntryCount(2) 16 PagePrefixSize(2)
//   18 + PagePrefixSize: the entries, each key then reference.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_set>

#include "engine/foundation/VLMTypes.h"
#include "engine/storage/btree/VLMBTreeKeys.h"
#include "engine/storage/pages/VLMPage.h"

namespace vlm {

enum TVLMKeyPathPosition : uint8_t { kppUnknown, kppOnKey, kppBeforeKey, kppAfterKey, kppBOF, kppEOF };

struct TVLMKeyPathItem {
  int32_t PageNo = -1;
  int32_t EntryNo = 0;
  int32_t EntryCount = 0;  // of the page when the level was added
};

// A position in a tree: one item per level, the root first, a leaf last.
class TVLMKeyPath {
public:
  static constexpr int32_t MaxLevels = 32;

  TVLMKeyPathItem Items[MaxLevels];
  int32_t Count = 0;   // levels in use
  int32_t ItemNo = 0;  // the current level
  TVLMKeyPathPosition PositionType = kppUnknown;
  int32_t IndexState = 0;

  void Clear() { Count = ItemNo = 0; }
  void Assign(const TVLMKeyPath& Source);
  // Stores the item at level ItemNo, then moves one level down. A path
  // deeper than MaxLevels raises 20023.
  void AddItem(int32_t PageNo, int32_t EntryNo, int32_t EntryCount);
  void DeleteLastItem();
  void IncLevel() { ++ItemNo; }
  void DecLevel() { --ItemNo; }
  bool PageExists(int32_t PageNo) const;
  // -1, 0, 1 by entry numbers from the root; paths of different depth
  // (20051) or through different pages (20052) cannot be compared.
  int32_t Compare(const TVLMKeyPath& Other) const;
  // The position as a fraction of the tree, from 0 towards 1.
  double GetApproxRecNoInPercents() const;
  // The entry numbers plus one as digits of a base MaxEntriesPerPage + 1
  // number, the root most significant. A number beyond Int64 raises 20035.
  int64_t GetBitmapRecNoByIndexPosition(int32_t MaxEntriesPerPage) const;
  // The inverse: entry numbers only (PageNo -1, EntryCount 0).
  void FillItemsByBitmapRecNo(int64_t BitmapRecNo, int32_t MaxEntriesPerPage);

  TVLMKeyPathItem& Current() { return Items[ItemNo]; }
  int32_t CurrentPageNo() const { return Items[ItemNo].PageNo; }
  void SetCurrentPageNo(int32_t Value) { Items[ItemNo].PageNo = Value; }
};

class TVLMBTreePage;

// The tree operations of one kind of page; the page dispatches to its leaf
// or node controller.
class TVLMBTreePageController {
public:
  explicit TVLMBTreePageController(TVLMBTreePage* Page) : FPage(Page) {}
  virtual ~TVLMBTreePageController() = default;
  TVLMBTreePageController(const TVLMBTreePageController&) = delete;
  TVLMBTreePageController& operator=(const TVLMBTreePageController&) = delete;

  virtual int32_t CompareEntryReference(bool MayUseFullKeys, int32_t SessionID, const uint8_t* Key,
                                        const uint8_t* Reference, int32_t EntryNo) = 0;
  virtual void InsertLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                               TVLMKeyPath& KeyPath) = 0;
  virtual bool DeleteLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                               TVLMKeyPath& KeyPath) = 0;
  virtual void FreeAllPages(int32_t SessionID, bool KeepRootPage) = 0;
  virtual void CheckIntegrity(int32_t SessionID, TVLMKeyPath& KeyPath) = 0;
  virtual bool FindEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference, TVLMKeyPath& Position) = 0;
  virtual bool GetFirstPosition(int32_t SessionID, TVLMKeyPath& Position) = 0;
  virtual bool GetLastPosition(int32_t SessionID, TVLMKeyPath& Position) = 0;
  // FoundLeaf, when given, receives the leaf the position found lies in
  // where a node took it on the way down (a root that is a leaf is not
  // handed out): the caller may go on in it without taking it again.
  virtual bool FindByCondition(int32_t SessionID, bool First, const uint8_t* Key, TVLMSearchCondition Condition,
                               TVLMKeyPath& Position, std::unique_ptr<TVLMBTreePage>* FoundLeaf = nullptr) = 0;
  virtual void GetFirstKey(int32_t SessionID, uint8_t* Key) = 0;
  virtual void GetLastKey(int32_t SessionID, uint8_t* Key) = 0;
  virtual void GetFirstEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) = 0;
  virtual void GetLastEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) = 0;

  // Splits an overfull page (its entries beyond the page were taken into
  // an enlarged buffer) and enters the new page into the parent.
  void Split(int32_t SessionID, TVLMKeyPath& KeyPath);
  uint8_t* GetPKey(int32_t EntryNo) const;
  uint8_t* GetPReference(int32_t EntryNo) const;

protected:
  // Binary search from Low: the position of an equal entry (Found 1, moved
  // to the first / last equal key by DupMode 0 / 1, any for 2) or the
  // insertion position (Found 2); 0 with Found 5 on an empty page.
  int32_t FindEntryPosition(bool MayUseFullKeys, int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                            int32_t Low, int32_t& Found, int32_t DupMode);
  // FindEntryPosition on a page that is not empty, by the general rules
  // (out of line: its set-up would burden the short search).
  [[gnu::noinline]] int32_t SearchEntries(bool MayUseFullKeys, int32_t SessionID, const uint8_t* Key,
                                          const uint8_t* Reference, int32_t Low, int32_t& Found, int32_t DupMode);
  // Inserts an entry at Pos, enlarging the buffer by one entry when the
  // page is full; true when the page now holds more than fits.
  bool InsertEntryAt(int32_t Pos, const uint8_t* Key, const uint8_t* Reference);
  void RemoveEntryAt(int32_t Pos);
  bool IsUnderfull() const;
  // Merges the underfull page into a neighbour when both fit one page.
  bool TryMerge(int32_t SessionID, TVLMKeyPath& KeyPath);

  TVLMBTreePage* FPage;
};

class TVLMBTreeLeafController : public TVLMBTreePageController {
public:
  using TVLMBTreePageController::TVLMBTreePageController;
  int32_t CompareEntryReference(bool MayUseFullKeys, int32_t SessionID, const uint8_t* Key,
                                const uint8_t* Reference, int32_t EntryNo) override;
  void InsertLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                       TVLMKeyPath& KeyPath) override;
  bool DeleteLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                       TVLMKeyPath& KeyPath) override;
  void FreeAllPages(int32_t SessionID, bool KeepRootPage) override;
  void CheckIntegrity(int32_t SessionID, TVLMKeyPath& KeyPath) override;
  bool FindEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference, TVLMKeyPath& Position) override;
  bool GetFirstPosition(int32_t SessionID, TVLMKeyPath& Position) override;
  bool GetLastPosition(int32_t SessionID, TVLMKeyPath& Position) override;
  bool FindByCondition(int32_t SessionID, bool First, const uint8_t* Key, TVLMSearchCondition Condition,
                       TVLMKeyPath& Position, std::unique_ptr<TVLMBTreePage>* FoundLeaf = nullptr) override;
  void GetFirstKey(int32_t SessionID, uint8_t* Key) override;
  void GetLastKey(int32_t SessionID, uint8_t* Key) override;
  void GetFirstEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) override;
  void GetLastEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) override;

  // Enters entries given in ascending order of key and then reference, for
  // as long as they belong to this leaf: the first one always, the next ones
  // while they stay below UpperBound (none: no limit). Stops after a split.
  // Result: the number entered.
  int32_t InsertRun(int32_t SessionID, const uint8_t* Keys, const uint8_t* References, int32_t Count,
                    const uint8_t* UpperBound, TVLMKeyPath& KeyPath);
  // Removes entries given in ascending order of key and then reference, for
  // as long as this leaf holds them, the first one included; then merges the
  // leaf as a single delete would once it is underfull. Result: the number
  // removed. Reshaped (when given) tells whether the leaf merged with a
  // neighbour, which changes the nodes on the path.
  int32_t DeleteRun(int32_t SessionID, const uint8_t* Keys, const uint8_t* References, int32_t Count,
                    TVLMKeyPath& KeyPath, bool* Reshaped = nullptr);
  // The exact entry (key and reference), or -1.
  int32_t FindExactEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference);
  // FindExactEntry for an entry known to lie at or after From when the leaf
  // holds it (whole keys, entries in key and reference order): only the
  // entries from From on are searched, the one at From first when
  // LookFirst; -1 when none of them is the entry.
  int32_t FindExactEntryFrom(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference, int32_t From,
                             bool LookFirst);
};

class TVLMBTreeNodeController : public TVLMBTreePageController {
public:
  using TVLMBTreePageController::TVLMBTreePageController;
  int32_t CompareEntryReference(bool MayUseFullKeys, int32_t SessionID, const uint8_t* Key,
                                const uint8_t* Reference, int32_t EntryNo) override;
  void InsertLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                       TVLMKeyPath& KeyPath) override;
  bool DeleteLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                       TVLMKeyPath& KeyPath) override;
  void FreeAllPages(int32_t SessionID, bool KeepRootPage) override;
  void CheckIntegrity(int32_t SessionID, TVLMKeyPath& KeyPath) override;
  bool FindEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference, TVLMKeyPath& Position) override;
  bool GetFirstPosition(int32_t SessionID, TVLMKeyPath& Position) override;
  bool GetLastPosition(int32_t SessionID, TVLMKeyPath& Position) override;
  bool FindByCondition(int32_t SessionID, bool First, const uint8_t* Key, TVLMSearchCondition Condition,
                       TVLMKeyPath& Position, std::unique_ptr<TVLMBTreePage>* FoundLeaf = nullptr) override;
  void GetFirstKey(int32_t SessionID, uint8_t* Key) override;
  void GetLastKey(int32_t SessionID, uint8_t* Key) override;
  void GetFirstEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) override;
  void GetLastEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) override;

  // The leaf that holds (Key, Reference), or, when none does, the one the
  // separators weighed by the first entries of their children lead to; the
  // nodes go into the path.
  std::unique_ptr<TVLMBTreePage> LeafForDelete(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                               TVLMKeyPath& KeyPath);
  // The leaf an insert of (Key, Reference) goes to; the nodes go into the
  // path.
  std::unique_ptr<TVLMBTreePage> LeafForInsert(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                               TVLMKeyPath& KeyPath);
  // Enters a child made by a split right after the entry the path came
  // down through (a nil Key writes zero key bytes).
  void InsertNodeEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference, TVLMKeyPath& KeyPath);
  // Removes the entry of a child that was merged into a neighbour, after
  // mending the separator keys above it. MergedFirstKey is the lowest key
  // the merged child held.
  void DeleteNodeEntry(int32_t SessionID, TVLMKeyPath& KeyPath, bool MergeWithLeft,
                       const uint8_t* MergedFirstKey = nullptr);

  // The page number of the child an entry leads to.
  int32_t ChildPageNo(int32_t EntryNo) const;

private:
  // Whether the separators alone can place (Key, Reference): whole keys
  // and a reference.
  bool SeparatorsDecide(const uint8_t* Reference) const;
  // The leaf reached by the separators alone, without reading a page off
  // the path: at each node the child before the first separator above Key
  // (Last) or at or above it (the first child that can hold Key). Tied when
  // a separator on the way equals Key; the nodes go into the path.
  std::unique_ptr<TVLMBTreePage> LeafBySeparators(int32_t SessionID, const uint8_t* Key, bool Last,
                                                  TVLMKeyPath& KeyPath, bool& Tied);
  // The same, the leaf taken into Leaf (a page object of this tree).
  void LeafBySeparators(int32_t SessionID, const uint8_t* Key, bool Last, TVLMKeyPath& KeyPath, bool& Tied,
                        TVLMBTreePage& Leaf);
  // The leaf an insert of (Key, Reference) goes to when the separators
  // place it, or the first entries of the children of the leaf's parent
  // whose separators equal Key do: taken into Leaf, its nodes into the path,
  // true. Otherwise false, with Leaf holding no page and the path as given.
  bool LeafForInsertBySeparators(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                 TVLMKeyPath& KeyPath, TVLMBTreePage& Leaf);
  int32_t ChildBySeparators(int32_t SessionID, const uint8_t* Key, bool Last, bool& Tied);
  // The first leaf that can hold Key by the separators, or the next one
  // along the chain when (Key, Reference) lies beyond its last entry;
  // nullptr when the chain and the parents disagree.
  std::unique_ptr<TVLMBTreePage> FirstLeafFor(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                              TVLMKeyPath& KeyPath);
  // The leaf whose range holds (Key, Reference), weighing equal separators
  // by the first entries of their children (Descend at every node).
  std::unique_ptr<TVLMBTreePage> LeafByReading(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference,
                                               TVLMKeyPath& KeyPath);
  // The first or last leaf below this node.
  std::unique_ptr<TVLMBTreePage> EdgeLeaf(int32_t SessionID, bool First);
  // Takes the child whose range holds (Key, Reference), entering this page
  // into the path.
  void Descend(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference, TVLMKeyPath& KeyPath,
               std::unique_ptr<TVLMBTreePage>& Child);
  // The children that may hold entries meeting Condition (step 6 ranges).
  void ChildRange(int32_t SessionID, const uint8_t* Key, TVLMSearchCondition Condition, int32_t& Lo, int32_t& Hi);
};

// One index page in use: taken from the page manager, worked on, released.
class TVLMBTreePage : public TVLMPageController {
public:
  static constexpr int32_t HeaderSize = 18;
  static constexpr int32_t SuffixPtrSize = 6;

  TVLMBTreePage(TVLMPageManager* PageManager, TVLMBTreeKeyRef* KeyRef);
  TVLMBTreePage(const TVLMBTreePage&) = delete;
  TVLMBTreePage& operator=(const TVLMBTreePage&) = delete;

  // A new page object on a new index page (Init), or on an existing index
  // page (checked against the key description: 20026 when damaged); the
  // page is released with the object.
  std::unique_ptr<TVLMBTreePage> AddIndexPage(int32_t SessionID) const;
  std::unique_ptr<TVLMBTreePage> GetIndexPage(int32_t SessionID, int32_t PageNo) const;
  // This object on another existing index page, checked as GetIndexPage
  // checks it; the page held before is released.
  void MoveToIndexPage(int32_t SessionID, int32_t PageNo);
  void RemoveIndexPage(int32_t SessionID, int32_t PageNo) const;

  void Init();
  void InitAsRoot();
  void CopyFrom(const TVLMBTreePage& Source, int32_t StartNo, int32_t Count);
  void AppendFrom(const TVLMBTreePage& Source, int32_t StartNo, int32_t Count);
  void InsertFrom(const TVLMBTreePage& Source, int32_t StartNo, int32_t Count);

  void InsertLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference, TVLMKeyPath& KeyPath);
  void InsertNodeEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference, TVLMKeyPath& KeyPath);
  // On the root: enters Count entries (keys of KeyPrefixSize bytes, then
  // references, each array packed) given in ascending order of key and then
  // reference, leaf by leaf: a descent for the first entry of a leaf, the
  // next ones straight into it while they stay below the separator of the
  // subtree to its right, a new descent after a split. The tree is one that
  // single inserts of the same entries could give. Keys with cut parts are
  // refused (20020): placing them may need the records.
  void InsertSortedLeafEntries(int32_t SessionID, const uint8_t* Keys, const uint8_t* References, int32_t Count);
  // On a root that is an empty leaf: builds the tree from Count entries
  // given as for InsertSortedLeafEntries, from the bottom up: the leaves
  // filled left to right, each about as full as a page holds, then each level
  // of nodes above them the same way, the top level in the root. No descent
  // and no split per entry. Keys with cut parts, or a root that is not an
  // empty leaf, are refused (20020).
  void BuildFromSortedEntries(int32_t SessionID, const uint8_t* Keys, const uint8_t* References, int32_t Count);
  // On the root: removes Count entries given as for InsertSortedLeafEntries,
  // leaf by leaf: a descent for the first entry of a leaf, the next ones
  // straight from it while it holds them. The first entry that the tree
  // does not hold stops it: the result is the number removed before it.
  int32_t DeleteSortedLeafEntries(int32_t SessionID, const uint8_t* Keys, const uint8_t* References, int32_t Count);
  bool DeleteLeafEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference, TVLMKeyPath& KeyPath);
  void DeleteNodeEntry(int32_t SessionID, TVLMKeyPath& KeyPath, bool MergeWithLeft,
                       const uint8_t* MergedFirstKey = nullptr);
  bool FindEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference, TVLMKeyPath& Position);
  bool GetFirstPosition(int32_t SessionID, TVLMKeyPath& Position);
  bool GetLastPosition(int32_t SessionID, TVLMKeyPath& Position);
  bool FindByCondition(int32_t SessionID, bool First, const uint8_t* Key, TVLMSearchCondition Condition,
                       TVLMKeyPath& Position, std::unique_ptr<TVLMBTreePage>* FoundLeaf = nullptr);
  void FreeAllPages(int32_t SessionID, bool KeepRootPage);
  void CheckIntegrity(int32_t SessionID, TVLMKeyPath& KeyPath);
  void GetFirstKey(int32_t SessionID, uint8_t* Key);
  void GetLastKey(int32_t SessionID, uint8_t* Key);
  void GetFirstEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference);
  void GetLastEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference);
  uint8_t* GetPKey(int32_t EntryNo) const;
  uint8_t* GetPReference(int32_t EntryNo) const;
  void UpdateKey(int32_t EntryNo, const uint8_t* Key);
  void UpdateReference(int32_t EntryNo, const uint8_t* Reference);

  bool IsRoot() const { return PageData()[0] != 0; }
  void SetIsRoot(bool Value) { PageData()[0] = Value ? 1 : 0; }
  bool IsLeaf() const { return PageData()[1] != 0; }
  void SetIsLeaf(bool Value) { PageData()[1] = Value ? 1 : 0; }
  int32_t LeftPageNo() const { return Get<int32_t>(2); }
  void SetLeftPageNo(int32_t Value) { Set<int32_t>(2, Value); }
  int32_t RightPageNo() const { return Get<int32_t>(6); }
  void SetRightPageNo(int32_t Value) { Set<int32_t>(6, Value); }
  bool HasKeys() const { return PageData()[10] != 0; }
  void SetHasKeys(bool Value) { PageData()[10] = Value ? 1 : 0; }
  bool HasSuffixes() const { return PageData()[11] != 0; }
  void SetHasSuffixes(bool Value) { PageData()[11] = Value ? 1 : 0; }
  uint16_t KeyPrefixSize() const { return Get<uint16_t>(12); }
  void SetKeyPrefixSize(uint16_t Value) { Set<uint16_t>(12, Value); }
  uint16_t EntryCount() const { return Get<uint16_t>(14); }
  void SetEntryCount(uint16_t Value) { Set<uint16_t>(14, Value); }
  uint16_t PagePrefixSize() const { return Get<uint16_t>(16); }
  void SetPagePrefixSize(uint16_t Value) { Set<uint16_t>(16, Value); }

  int32_t ReferenceSize() const { return IsLeaf() ? LKeyRef->ReferenceSize() : 4; }
  int32_t EntrySize() const { return KeyPrefixSize() + ReferenceSize() + (HasSuffixes() ? SuffixPtrSize : 0); }
  int32_t EntriesOffset() const { return HeaderSize + PagePrefixSize(); }

  TVLMBTreeKeyRef* KeyRef() const { return LKeyRef; }
  TVLMPageManager* IndexPageManager() const { return LPageManager; }
  TVLMBTreePageController& Controller() {
    return IsLeaf() ? static_cast<TVLMBTreePageController&>(FLeafController) : FNodeController;
  }
  TVLMBTreeNodeController& NodeController() { return FNodeController; }
  TVLMBTreeLeafController& LeafController() { return FLeafController; }

private:
  template <typename T>
  T Get(int32_t Offset) const {
    T v;
    std::memcpy(&v, PageData() + Offset, sizeof(T));
    return v;
  }
  template <typename T>
  void Set(int32_t Offset, T Value) {
    std::memcpy(PageData() + Offset, &Value, sizeof(T));
  }
  // Refuses a page whose header does not fit the key description or whose
  // entries would lie beyond the page.
  void CheckPage() const;

  TVLMBTreeKeyRef* LKeyRef;
  TVLMPageManager* LPageManager;
  TVLMBTreeLeafController FLeafController{this};
  TVLMBTreeNodeController FNodeController{this};
};

// Raises Native "Index error: invalid position".
[[noreturn]] void RaiseInvalidIndexPosition(int32_t Native);
// Raises 20026 "Index error: damaged index page": a page whose header or
// links cannot belong to a sound tree.
[[noreturn]] void RaiseDamagedIndexPage(int32_t PageNo);

// Remembers the pages a walk along one level's chain has passed: a page
// met twice means the links run in a circle (20026).
class TVLMPageChainGuard {
public:
  void Visit(int32_t PageNo) {
    if (!FSeen.insert(PageNo).second) RaiseDamagedIndexPage(PageNo);
  }

private:
  std::unordered_set<int32_t> FSeen;
};

// The leaf entry a key path ends on, with its page taken while the object
// lives. An empty path, one deeper than a tree can be, a last page that is
// no leaf or an entry the leaf does not hold (a stale position) raises
// Native "Index error: invalid position".
class TVLMBTreeLeafEntry {
public:
  TVLMBTreeLeafEntry(TVLMPageManager* Pages, TVLMBTreeKeyRef* KeyRef, int32_t SessionID, const TVLMKeyPath& Position,
                     int32_t Native);
  TVLMBTreePage& Leaf() const { return *FLeaf; }
  int32_t EntryNo() const { return FEntryNo; }
  const uint8_t* Key() const { return FLeaf->GetPKey(FEntryNo); }
  const uint8_t* Reference() const { return FLeaf->GetPReference(FEntryNo); }

private:
  TVLMBTreePage FProto;
  std::unique_ptr<TVLMBTreePage> FLeaf;
  int32_t FEntryNo = 0;
};

// The most entries one page of a tree with this key description holds on
// pages of PageDataSize bytes (leaf or node, whichever holds more).
int32_t BTreeEntriesPerPage(const TVLMBTreeKeyRef& KeyRef, int32_t PageDataSize);

// Moves a non-empty key path one leaf entry forward or back along the level
// chains (Proto gives the tree's page manager and key description). False at
// the end of the tree; a missing neighbour page raises NoRightPage / NoLeftPage
// "Index error: invalid page number". Every page the path moves to must be
// the child its parent in the path now names, must link back to the page
// left and must be of the level's kind; otherwise 20026. So a walk follows
// the tree itself, in strictly rising (or falling) order of the path, and
// ends however the links are damaged.
bool MoveKeyPath(TVLMBTreePage& Proto, int32_t SessionID, TVLMKeyPath& Position, bool Forward,
                 int32_t NoRightPage, int32_t NoLeftPage);

// Hands the leaf entries from From to To (positions of the same tree, as
// Compare orders them) to Visit a leaf at a time: the leaf and its first and
// last entry in the range. Each leaf is read once; the walk goes on from leaf
// to leaf as MoveKeyPath does, with its checks. Nothing when From lies after
// To; a position that names no entry of its leaf raises Native.
void VisitLeafRuns(TVLMBTreePage& Proto, int32_t SessionID, const TVLMKeyPath& From, const TVLMKeyPath& To,
                   int32_t Native, int32_t NoRightPage, int32_t NoLeftPage,
                   const std::function<void(const TVLMBTreePage& Leaf, int32_t First, int32_t Last)>& Visit);

}  // namespace vlm
