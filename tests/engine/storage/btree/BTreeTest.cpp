#include "engine/storage/btree/VLMBTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/storage/file/VLMFileFormat.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/btree/BTreeTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::TestPageStore;
using quvtest::TestTree;

namespace {

// Pages of 118 bytes: 78 bytes of data, so a leaf of page-number keys (6
// bytes an entry) holds 10 entries and a node (8 bytes) 7.
constexpr uint16_t kSmallPage = 118;

int32_t KeyOf(const std::vector<uint8_t>& Entry) {
  int32_t k;
  std::memcpy(&k, Entry.data(), 4);
  return k;
}

// The key of a record index on one INTEGER column (marker and value), laid
// out by hand.
class OneInt32Key : public TVLMRecordKeyRef {
public:
  OneInt32Key() {
    SetPartCount(1);
    Parts[0].ShortSize = Parts[0].FullSize = 5;
    Parts[0].DataType = bftSignedInt32;
    FShortKeySize = FFullKeySize = 5;
    FCompareFieldCount = 1;
  }
};

class PageKeyTree : public ::testing::Test {
protected:
  void Insert(int32_t k, uint16_t v = 0) { tree.Insert(&k, &v); }
  bool Delete(int32_t k, uint16_t v = 0) { return tree.Delete(&k, &v); }
  std::vector<int32_t> Keys() {
    std::vector<int32_t> keys;
    for (const auto& e : tree.Entries()) keys.push_back(KeyOf(e));
    return keys;
  }
  int32_t CountOn(int32_t PageNo) { return (*tree.Page(PageNo))->EntryCount(); }
  void Commit() { store.ApplyChanges(tree.Session); }

  TestPageStore store{kSmallPage};
  TVLMPageKeyRef key;
  TestTree tree{store, key};
};

TEST_F(PageKeyTree, RootLeafOneEntryPastFullBecomesANodeOfTwo) {
  const int32_t capacity = (store.PageDataSize() - TVLMBTreePage::HeaderSize) / 6;
  ASSERT_EQ(capacity, 10);
  for (int32_t k = 0; k < capacity; ++k) Insert(100 - k);
  EXPECT_TRUE((*tree.Root())->IsLeaf());
  Insert(1000);
  auto root = tree.Root();
  ASSERT_FALSE((*root)->IsLeaf());
  EXPECT_TRUE((*root)->IsRoot());
  ASSERT_EQ((*root)->EntryCount(), 2);
  EXPECT_EQ((*root)->EntrySize(), 8);
  const std::vector<uint8_t> zero(4, 0);
  EXPECT_EQ(std::vector<uint8_t>((*root)->GetPKey(0), (*root)->GetPKey(0) + 4), zero);
  const std::vector<int32_t> leaves = tree.Leaves();
  ASSERT_EQ(leaves.size(), 2u);
  auto left = tree.Page(leaves[0]);
  auto right = tree.Page(leaves[1]);
  EXPECT_EQ((*left)->EntryCount(), 5);  // 11 div 2
  EXPECT_EQ((*right)->EntryCount(), 6);
  EXPECT_EQ((*left)->LeftPageNo(), -1);
  EXPECT_EQ((*left)->RightPageNo(), leaves[1]);
  EXPECT_EQ((*right)->LeftPageNo(), leaves[0]);
  EXPECT_EQ((*right)->RightPageNo(), -1);
  EXPECT_FALSE((*left)->IsRoot());
  int32_t separator;
  std::memcpy(&separator, (*root)->GetPKey(1), 4);
  EXPECT_EQ(separator, 96);  // the right leaf's first key
  left.reset();
  right.reset();
  root.reset();
  tree.Check();
  EXPECT_EQ(Keys(), (std::vector<int32_t>{91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 1000}));
  Commit();
}

TEST_F(PageKeyTree, UnderfullLeafMergesLeftElseRightElseStays) {
  // Ascending inserts give leaves A [1..5], B [6..10], C [11..16].
  for (int32_t k = 1; k <= 16; ++k) Insert(k);
  std::vector<int32_t> l = tree.Leaves();
  ASSERT_EQ(l.size(), 3u);
  const int32_t a = l[0], b = l[1], c = l[2];
  ASSERT_EQ(CountOn(a), 5);
  ASSERT_EQ(CountOn(b), 5);
  ASSERT_EQ(CountOn(c), 6);
  // Fill A to the brim, so that B cannot go left.
  for (int32_t k = -4; k <= 0; ++k) Insert(k);
  ASSERT_EQ(tree.Leaves(), (std::vector<int32_t>{a, b, c}));
  ASSERT_EQ(CountOn(a), 10);
  // B at 4 entries is underfull, but fits neither neighbour: it stays.
  ASSERT_TRUE(Delete(10));
  EXPECT_EQ(tree.Leaves(), (std::vector<int32_t>{a, b, c}));
  EXPECT_EQ(CountOn(b), 4);
  // At 3 it fits into C on its right.
  ASSERT_TRUE(Delete(9));
  EXPECT_EQ(tree.Leaves(), (std::vector<int32_t>{a, c}));
  EXPECT_EQ(CountOn(c), 9);
  EXPECT_EQ((*tree.Page(c))->LeftPageNo(), a);
  EXPECT_EQ((*tree.Page(a))->RightPageNo(), c);
  tree.Check();
  // Make room in A; then an underfull C goes left into A, and the root,
  // left with one child, collapses into a leaf.
  for (int32_t k = -4; k <= 0; ++k) ASSERT_TRUE(Delete(k));
  EXPECT_EQ(CountOn(a), 5);
  for (int32_t k : {16, 15, 14, 13, 12}) ASSERT_TRUE(Delete(k));
  EXPECT_EQ(CountOn(c), 4);
  auto root = tree.Root();
  EXPECT_TRUE((*root)->IsLeaf());
  EXPECT_TRUE((*root)->IsRoot());
  EXPECT_EQ((*root)->EntryCount(), 9);
  EXPECT_EQ((*root)->LeftPageNo(), -1);
  EXPECT_EQ((*root)->RightPageNo(), -1);
  root.reset();
  EXPECT_EQ(Keys(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 11}));
  tree.Check();
  Commit();
  EXPECT_EQ(store.LivePages(), 1);  // only the root is left
}

TEST_F(PageKeyTree, DeleteOfAnAbsentEntryChangesNothing) {
  for (int32_t k = 1; k <= 30; ++k) Insert(k, static_cast<uint16_t>(k));
  EXPECT_FALSE(Delete(31, 31));
  EXPECT_FALSE(Delete(5, 6));  // key present, other value
  EXPECT_EQ(Keys().size(), 30u);
  tree.Check();
  Commit();
}

TEST_F(PageKeyTree, DeepTreesGrowAndShrinkBackToTheRootPage) {
  std::vector<int32_t> keys(600);
  std::iota(keys.begin(), keys.end(), 0);
  std::mt19937 rng(7);
  std::shuffle(keys.begin(), keys.end(), rng);
  for (int32_t k : keys) Insert(k);
  EXPECT_GE(tree.Depth(), 4);
  tree.Check();
  Commit();
  std::shuffle(keys.begin(), keys.end(), rng);
  for (int32_t k : keys) ASSERT_TRUE(Delete(k)) << k;
  EXPECT_EQ(tree.Depth(), 1);
  EXPECT_EQ((*tree.Root())->EntryCount(), 0);
  Commit();
  EXPECT_EQ(store.LivePages(), 1);
}

// A descent takes each page below the root's children into one page object
// in turn: every level is checked as it is reached (a damaged page there is
// refused, 20026), and each page goes back once the descent has left it.
TEST_F(PageKeyTree, DescentChecksAndGivesBackThePageOfEveryLevel) {
  std::vector<int32_t> keys(600);
  std::iota(keys.begin(), keys.end(), 0);
  std::mt19937 rng(11);
  std::shuffle(keys.begin(), keys.end(), rng);
  for (int32_t k : keys) Insert(2 * k);
  Commit();
  const int32_t depth = tree.Depth();
  ASSERT_GE(depth, 4);
  // The page numbers of one level, the root's being level 0.
  const auto level = [&](int32_t Level) {
    std::vector<int32_t> pages{tree.RootPageNo};
    for (int32_t l = 0; l < Level; ++l) {
      std::vector<int32_t> below;
      for (int32_t no : pages) {
        auto p = tree.Page(no);
        for (int32_t i = 0; i < (*p)->EntryCount(); ++i) {
          int32_t child;
          std::memcpy(&child, (*p)->GetPReference(i), 4);
          below.push_back(child);
        }
      }
      pages = below;
    }
    return pages;
  };
  for (int32_t l = 1; l < depth; ++l) {
    SCOPED_TRACE("level " + std::to_string(l));
    for (int32_t no : level(l)) {
      auto p = tree.Page(no);
      (*p)->SetEntryCount(200);
      (*p)->SetIsDirty(true);
    }
    EXPECT_EQ(CodeOf([&] { Insert(301); }), 20026);
    EXPECT_EQ(CodeOf([&] { Delete(300); }), 20026);
    store.CancelChanges(tree.Session);
  }
  Insert(301);
  ASSERT_TRUE(Delete(300));
  for (int32_t l = 0; l < depth; ++l)
    for (int32_t no : level(l)) ASSERT_EQ((*tree.Page(no))->UseCount(), 1) << "page " << no << " held";
  tree.Check();
}

TEST_F(PageKeyTree, FindByConditionLowerFirstStartsAtTheFirstLeaf) {
  for (int32_t k = 10; k < 40; ++k) Insert(k);
  auto find = [&](int32_t k, TVLMSearchCondition c, bool first, TVLMKeyPath& path) {
    path.Clear();
    return (*tree.Root())->FindByCondition(tree.Session, first, reinterpret_cast<const uint8_t*>(&k), c, path);
  };
  TVLMKeyPath path;
  ASSERT_TRUE(find(25, scLower, true, path));
  EXPECT_EQ(path.Items[path.Count - 1].PageNo, tree.Leaves().front());
  EXPECT_EQ(path.Items[path.Count - 1].EntryNo, 0);
  EXPECT_FALSE(find(10, scLower, true, path));
  EXPECT_FALSE(find(5, scLower, true, path));
  EXPECT_FALSE(find(40, scGreater, false, path));
  EXPECT_FALSE(find(7, scEqual, true, path));
}

TEST_F(PageKeyTree, ErrorsOfNodeOperationsOnALeafAndOfDamagedPages) {
  TVLMKeyPath path;
  auto root = tree.Root();
  EXPECT_EQ(CodeOf([&] { (*root)->InsertNodeEntry(tree.Session, nullptr, nullptr, path); }), 20020);
  EXPECT_EQ(CodeOf([&] { (*root)->DeleteNodeEntry(tree.Session, path, true); }), 20024);
  // A page whose entries would reach past the page is refused when taken.
  (*root)->SetEntryCount(200);
  (*root)->SetIsDirty(true);
  root.reset();
  std::string message;
  EXPECT_EQ(CodeOf([&] { tree.Root(); }, &message), 20026);
  EXPECT_NE(message.find("PageNo=" + std::to_string(tree.RootPageNo)), std::string::npos);
  // A page laid out for another key size too.
  {
    TVLMBTreePage raw(&store, &key);
    raw.SetPage(store.TakePage(tree.Session, tree.RootPageNo, ptTableIndex, true));
    raw.SetEntryCount(0);
    raw.SetKeyPrefixSize(8);
  }
  EXPECT_EQ(CodeOf([&] { tree.Root(); }), 20026);
  store.CancelChanges(tree.Session);
}

// Damage of one kind, made to a healthy two-level tree, and the code
// CheckIntegrity finds it by.
TEST_F(PageKeyTree, CheckIntegrityFindsDamage) {
  const struct {
    const char* what;
    int32_t code;
    std::function<void(TestTree&, const std::vector<int32_t>&)> damage;
  } cases[] = {
      {"leaf keys out of order", 20028,
       [](TestTree& t, const std::vector<int32_t>& l) {
         auto p = t.Page(l[1]);
         const int32_t big = 1 << 30;
         std::memcpy((*p)->GetPKey(0), &big, 4);
       }},
      {"left link", 20033,
       [](TestTree& t, const std::vector<int32_t>& l) { (*t.Page(l[2]))->SetLeftPageNo(l[0]); }},
      {"right link", 20034,
       [](TestTree& t, const std::vector<int32_t>& l) { (*t.Page(l[0]))->SetRightPageNo(l[2]); }},
      {"circle", 20032,
       [](TestTree& t, const std::vector<int32_t>&) {
         auto root = t.Root();
         std::memcpy((*root)->GetPReference(0), &t.RootPageNo, 4);
       }},
      {"separator above the left child's keys", 20030,
       [](TestTree& t, const std::vector<int32_t>&) {
         auto root = t.Root();
         const int32_t low = 2;
         std::memcpy((*root)->GetPKey(1), &low, 4);
       }},
      {"separator below the right child's keys", 20031,
       [](TestTree& t, const std::vector<int32_t>&) {
         auto root = t.Root();
         const int32_t high = 14;
         std::memcpy((*root)->GetPKey(1), &high, 4);
       }},
      {"node keys out of order", 20029,
       [](TestTree& t, const std::vector<int32_t>&) {
         auto root = t.Root();
         const int32_t low = 5;  // below the separator before it
         std::memcpy((*root)->GetPKey(2), &low, 4);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestPageStore s{kSmallPage};
    TestTree t{s, key};
    for (int32_t k = 1; k <= 16; ++k) {
      const uint16_t v = 0;
      t.Insert(&k, &v);
    }
    const std::vector<int32_t> leaves = t.Leaves();
    ASSERT_EQ(leaves.size(), 3u);
    t.Check();
    c.damage(t, leaves);
    EXPECT_EQ(CodeOf([&] { t.Check(); }), c.code);
    s.CancelChanges(t.Session);
  }
}

TEST(BTreeRecordKeys, DuplicatesAcrossLeavesStayInReferenceOrderAndExactDeleteFindsTheirEntry) {
  // Keys of one Int32 column, all equal: the references alone order them.
  quvtest::TestPageStore store{256};
  OneInt32Key key;
  TestTree tree{store, key};
  const uint8_t k[5] = {0, 7, 0, 0, 0};
  std::vector<TVLMPageItemID> refs;
  for (int32_t page = -3; page < 40; ++page)
    for (uint16_t item : {uint16_t{65535}, uint16_t{0}, uint16_t{300}}) refs.push_back({page, item});
  std::vector<TVLMPageItemID> shuffled = refs;
  std::mt19937 rng(3);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (const auto& r : shuffled) tree.Insert(k, &r);
  ASSERT_GE(tree.Leaves().size(), 4u);
  tree.Check();
  auto inOrder = [&] {
    std::vector<TVLMPageItemID> out;
    for (const auto& e : tree.Entries()) {
      TVLMPageItemID id;
      std::memcpy(&id, e.data() + 5, 6);
      out.push_back(id);
    }
    return out;
  };
  auto sorted = refs;
  std::sort(sorted.begin(), sorted.end(), [](const TVLMPageItemID& a, const TVLMPageItemID& b) {
    return TVLMBTreeKeyRef::CompareReferences(&a, &b, 6) < 0;
  });
  auto same = [](const std::vector<TVLMPageItemID>& a, const std::vector<TVLMPageItemID>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
             return x.PageNo == y.PageNo && x.PageItemNo == y.PageItemNo;
           });
  };
  EXPECT_TRUE(same(inOrder(), sorted));
  // Every entry is found exactly, wherever its leaf.
  for (const auto& r : refs) {
    TVLMKeyPath path;
    ASSERT_TRUE((*tree.Root())->FindEntry(tree.Session, k, reinterpret_cast<const uint8_t*>(&r), path));
    auto leaf = tree.Page(path.Items[path.Count - 1].PageNo);
    EXPECT_EQ(std::memcmp((*leaf)->GetPReference(path.Items[path.Count - 1].EntryNo), &r, 6), 0);
  }
  // Deleting from the middle takes exactly that entry.
  for (size_t i = sorted.size() / 2; i < sorted.size() / 2 + 20; ++i) {
    ASSERT_TRUE(tree.Delete(k, &sorted[i]));
    EXPECT_FALSE(tree.Delete(k, &sorted[i]));
  }
  sorted.erase(sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
               sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2 + 20));
  EXPECT_TRUE(same(inOrder(), sorted));
  tree.Check();
  store.ApplyChanges(tree.Session);
}

// A new entry of a key whose equal separators span many leaves, placed
// below the first entry of the run's last leaf: it goes to the last leaf
// whose first entry is not above it, and only the leaves near its place are
// read to find it. Its entries came ascending, so every leaf has room.
TEST(BTreeRecordKeys, AnEntryBeforeTheLastLeafOfItsKeyIsPlacedByTheLeavesNearTheEnd) {
  class RecordingStore : public TestPageStore {
  public:
    using TestPageStore::TestPageStore;
    TVLMPage* GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool Synchronize) override {
      Taken.insert(PageNo);
      return TestPageStore::GetPage(SessionID, PageNo, PageType, Synchronize);
    }
    std::set<int32_t> Taken;
  };
  RecordingStore store{512};
  OneInt32Key key;
  TestTree tree{store, key};
  auto keyOf = [](int32_t v) {
    std::vector<uint8_t> k(5, 0);
    std::memcpy(k.data() + 1, &v, 4);
    return k;
  };
  const std::vector<uint8_t> five = keyOf(5), seven = keyOf(7), nine = keyOf(9);
  for (int32_t i = 0; i < 30; ++i) {
    const TVLMPageItemID r{10 * i, 0};
    tree.Insert(five.data(), &r);
  }
  for (int32_t i = 0; i < 600; ++i) {
    const TVLMPageItemID r{10 * i, 0};
    tree.Insert(seven.data(), &r);
  }
  for (int32_t i = 0; i < 30; ++i) {
    const TVLMPageItemID r{10 * i, 0};
    tree.Insert(nine.data(), &r);
  }
  ASSERT_EQ(tree.Depth(), 2);
  tree.Check();
  const std::vector<int32_t> leaves = tree.Leaves();
  const std::set<int32_t> leafSet(leaves.begin(), leaves.end());
  // The leaves whose first entry is of key 7, in order.
  std::vector<size_t> run;
  for (size_t i = 0; i < leaves.size(); ++i)
    if (std::memcmp((*tree.Page(leaves[i]))->GetPKey(0), seven.data(), 5) == 0) run.push_back(i);
  ASSERT_GE(run.size(), 16u);
  auto firstRefOf = [&](size_t Leaf) {
    TVLMPageItemID id;
    std::memcpy(&id, (*tree.Page(leaves[Leaf]))->GetPReference(0), 6);
    return id.PageNo;
  };
  struct Case {
    const char* what;
    int32_t ref;         // the new entry's reference page
    size_t leaf;         // the leaf it must go to
    size_t leavesTaken;  // 0: not checked
  };
  const size_t last = run.back();
  std::vector<Case> cases = {
      {"in the last leaf", firstRefOf(last) + 5, last, 1},
      {"before the last leaf", firstRefOf(last) - 5, last - 1, 2},
      {"two leaves before the last", firstRefOf(last - 1) - 5, last - 2, 0},
      {"in the middle of the run", firstRefOf(run[run.size() / 2]) + 5, run[run.size() / 2], 0},
      {"in the run's first leaf", firstRefOf(run.front()) + 5, run.front(), 0},
      {"below every entry of the key", -5, run.front() - 1, 0},
      {"above every entry of the key", 100000, last, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TVLMPageItemID r{c.ref, 1};
    store.Taken.clear();
    tree.Insert(seven.data(), &r);
    std::vector<int32_t> leavesTaken;
    for (int32_t no : store.Taken)
      if (leafSet.count(no)) leavesTaken.push_back(no);
    ASSERT_EQ(tree.Leaves(), leaves);
    auto leaf = tree.Page(leaves[c.leaf]);
    bool there = false;
    for (int32_t i = 0; i < (*leaf)->EntryCount(); ++i)
      there = there || std::memcmp((*leaf)->GetPReference(i), &r, 6) == 0;
    EXPECT_TRUE(there);
    if (c.leavesTaken != 0) EXPECT_EQ(leavesTaken.size(), c.leavesTaken);
    tree.Check();
    ASSERT_TRUE(tree.Delete(seven.data(), &r));
  }
  store.CancelChanges(tree.Session);
}

// The leaf entries (key, then reference {n / 3, n % 3}) of every n below
// Count that Kept keeps: key 6 for every 50th n, key 7 for the others, in
// key and then reference order (Kept is asked in that order too).
std::vector<std::vector<uint8_t>> EqualKeyEntries(int32_t Count, const std::function<bool(int32_t, bool)>& Kept) {
  std::vector<std::vector<uint8_t>> entries;
  for (const bool low : {true, false})
    for (int32_t n = 0; n < Count; ++n) {
      if ((n % 50 == 0) != low || !Kept(n, low)) continue;
      std::vector<uint8_t> e{0, static_cast<uint8_t>(low ? 6 : 7), 0, 0, 0};
      const TVLMPageItemID r{n / 3, static_cast<uint16_t>(n % 3)};
      e.insert(e.end(), reinterpret_cast<const uint8_t*>(&r), reinterpret_cast<const uint8_t*>(&r) + 6);
      entries.push_back(e);
    }
  return entries;
}

// Entries of one key that come in, and go, in the order of their
// references (records appended, the newest or the oldest deleted first)
// find their leaf by the separators alone: each takes about one page per
// level (for the oldest two descents and a step along the leaves), not a
// descent to the first leaf of every child it weighs.
TEST(BTreeRecordKeys, EqualKeysInReferenceOrderTakeOnlyThePagesOnTheirPath) {
  quvtest::TestPageStore store{256};
  OneInt32Key key;
  TestTree tree{store, key};
  const uint8_t k[5] = {0, 7, 0, 0, 0};
  const uint8_t below[5] = {0, 6, 0, 0, 0};
  int32_t next = 0;
  auto ref = [](int32_t n) { return TVLMPageItemID{n / 3, static_cast<uint16_t>(n % 3)}; };
  for (; next < 4000; ++next) {
    const TVLMPageItemID r = ref(next);
    tree.Insert(next % 50 == 0 ? below : k, &r);
  }
  const int32_t depth = tree.Depth();
  ASSERT_GE(depth, 3);
  const int64_t beforeInserts = store.Takes;
  for (const int32_t end = next + 1000; next < end; ++next) {
    const TVLMPageItemID r = ref(next);
    tree.Insert(k, &r);
  }
  EXPECT_LE(store.Takes - beforeInserts, 1000 * (depth + 1));
  // The newest and the oldest are found exactly in as few.
  for (const int32_t n : {next - 1, 1}) {
    const TVLMPageItemID r = ref(n);
    TVLMKeyPath path;
    const int64_t beforeFind = store.Takes;
    ASSERT_TRUE((*tree.Root())->FindEntry(tree.Session, k, reinterpret_cast<const uint8_t*>(&r), path));
    EXPECT_LE(store.Takes - beforeFind, 2 * depth + 1);
    auto leaf = tree.Page(path.Items[path.Count - 1].PageNo);
    EXPECT_EQ(std::memcmp((*leaf)->GetPReference(path.Items[path.Count - 1].EntryNo), &r, 6), 0);
  }
  const int64_t beforeDeletes = store.Takes;
  for (int32_t n = next - 1; n >= next - 1000; --n) {
    const TVLMPageItemID r = ref(n);
    ASSERT_TRUE(tree.Delete(k, &r)) << n;
  }
  EXPECT_LE(store.Takes - beforeDeletes, 1000 * (depth + 1));
  // The oldest go first: the first leaf that can hold the key has them.
  const int64_t beforeOldest = store.Takes;
  int32_t deleted = 0;
  for (int32_t n = 0; deleted < 1000; ++n) {
    if (n % 50 == 0) continue;
    const TVLMPageItemID r = ref(n);
    ASSERT_TRUE(tree.Delete(k, &r)) << n;
    ++deleted;
  }
  EXPECT_LE(store.Takes - beforeOldest, 1000 * (3 * depth));
  tree.Check();
  // What is left is every entry of the first 4,000 but the oldest thousand
  // of key 7, in key and then reference order.
  int32_t skipped = 0;
  EXPECT_EQ(tree.Entries(), EqualKeyEntries(4000, [&](int32_t, bool Low) { return Low || skipped++ >= 1000; }));
  store.ApplyChanges(tree.Session);
}

// A batch removed in key order from a long run of equal keys (every fifth
// entry of a tree filled in random order, so that leaves mostly keep their
// place) goes on from each leaf to the one beside it, a few pages a leaf,
// instead of a descent that weighs every equal separator by the children's
// first entries. Entries beyond the next leaf are found by a descent, and
// an entry the tree does not hold still stops the batch.
TEST(BTreeRecordKeys, SortedDeletesOverEqualKeysStepFromLeafToLeaf) {
  const uint8_t k[5] = {0, 7, 0, 0, 0};
  const uint8_t below[5] = {0, 6, 0, 0, 0};
  auto ref = [](int32_t n) { return TVLMPageItemID{n / 3, static_cast<uint16_t>(n % 3)}; };
  constexpr int32_t kEntries = 4000;
  struct Case {
    const char* what;
    int32_t every;   // the batch takes every n-th entry of key 7
    int32_t absent;  // the batch's entry at this place is one the tree lacks (-1: none)
  };
  for (const Case& c : {Case{"every fifth", 5, -1}, Case{"every 97th, over whole leaves", 97, -1},
                        Case{"every fifth, one absent", 5, 300}}) {
    SCOPED_TRACE(c.what);
    quvtest::TestPageStore store{256};
    OneInt32Key key;
    TestTree tree{store, key};
    std::vector<int32_t> order(kEntries);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 rng(11);
    std::shuffle(order.begin(), order.end(), rng);
    for (const int32_t n : order) {
      const TVLMPageItemID r = ref(n);
      tree.Insert(n % 50 == 0 ? below : k, &r);
    }
    const int32_t depth = tree.Depth();
    ASSERT_GE(depth, 3);
    const size_t leaves = tree.Leaves().size();
    std::vector<uint8_t> keys;
    std::vector<TVLMPageItemID> refs;
    std::vector<int32_t> gone;
    for (int32_t n = 1, i = 0; n < kEntries; ++n) {
      if (n % 50 == 0 || n % c.every != 0) continue;
      keys.insert(keys.end(), k, k + 5);
      refs.push_back(i == c.absent ? TVLMPageItemID{n / 3, 7} : ref(n));
      if (c.absent < 0 || i < c.absent) gone.push_back(n);
      ++i;
    }
    const int64_t before = store.Takes;
    const int32_t removed = (*tree.Root())->DeleteSortedLeafEntries(
        tree.Session, keys.data(), reinterpret_cast<const uint8_t*>(refs.data()), static_cast<int32_t>(refs.size()));
    EXPECT_EQ(removed, static_cast<int32_t>(gone.size()));
    if (c.absent < 0) EXPECT_LE(store.Takes - before, static_cast<int64_t>(leaves) * (depth + 5));
    tree.Check();
    EXPECT_EQ(tree.Entries(), EqualKeyEntries(kEntries, [&](int32_t N, bool) {
                return !std::binary_search(gone.begin(), gone.end(), N);
              }));
    store.ApplyChanges(tree.Session);
  }
}

// OneInt32Key that counts its comparisons of short keys.
class CountingInt32Key : public OneInt32Key {
public:
  int32_t CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2, bool MayUseFullKeys,
                           int32_t SessionID, const uint8_t* Reference1, const uint8_t* Reference2) override {
    ++Compares;
    return OneInt32Key::CompareShortKeys(KeyBuffer1, KeyBuffer2, MayUseFullKeys, SessionID, Reference1, Reference2);
  }
  int64_t Compares = 0;
};

// A sorted batch takes each entry of a leaf where the last one left off,
// or searches only the entries after it: a range deleted whole costs about
// one comparison an entry, and scattered entries a search of what is left
// of the leaf, instead of a search of the whole leaf for each. What is left
// equals the tree without the batch.
TEST(BTreeRecordKeys, SortedDeletesGoOnWhereTheLastEntryOfTheLeafWas) {
  struct Case {
    const char* what;
    int32_t every, from, to;  // every n-th key of [from, to)
    double most;              // comparisons an entry at the most
  };
  for (const Case& c : {Case{"a range whole", 1, 1000, 3000, 1.6}, Case{"every third key", 3, 0, 4000, 4.4}}) {
    SCOPED_TRACE(c.what);
    quvtest::TestPageStore store{512};
    CountingInt32Key key;
    TestTree tree{store, key};
    std::vector<int32_t> order(4000);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 rng(5);
    std::shuffle(order.begin(), order.end(), rng);
    auto keyBytes = [](int32_t k) {
      std::vector<uint8_t> b(5, 0);
      std::memcpy(b.data() + 1, &k, 4);
      return b;
    };
    for (const int32_t n : order) {
      const TVLMPageItemID r{n, 1};
      tree.Insert(keyBytes(n).data(), &r);
    }
    std::vector<uint8_t> keys;
    std::vector<TVLMPageItemID> refs;
    std::set<int32_t> gone;
    for (int32_t n = c.from; n < c.to; n += c.every) {
      const std::vector<uint8_t> b = keyBytes(n);
      keys.insert(keys.end(), b.begin(), b.end());
      refs.push_back({n, 1});
      gone.insert(n);
    }
    key.Compares = 0;
    const int32_t removed = (*tree.Root())->DeleteSortedLeafEntries(
        tree.Session, keys.data(), reinterpret_cast<const uint8_t*>(refs.data()), static_cast<int32_t>(refs.size()));
    EXPECT_EQ(removed, static_cast<int32_t>(refs.size()));
    EXPECT_LE(static_cast<double>(key.Compares) / static_cast<double>(refs.size()), c.most);
    tree.Check();
    std::vector<int32_t> left;
    for (const auto& e : tree.Entries()) {
      int32_t k;
      std::memcpy(&k, e.data() + 1, 4);
      left.push_back(k);
    }
    std::vector<int32_t> expected;
    for (int32_t n = 0; n < 4000; ++n)
      if (!gone.count(n)) expected.push_back(n);
    EXPECT_EQ(left, expected);
    store.ApplyChanges(tree.Session);
  }
}

// A sorted batch taken from one leaf leaves the page's data, to the last
// byte written (the places freed at the end included), as removing the same
// entries one at a time leaves it: for stretches at the start, middle and
// end of the leaf, scattered entries, an entry the leaf lacks (the batch
// stops there), one taken twice and one out of order (a search of the whole
// leaf), and the whole leaf.
TEST(BTreeRecordKeys, SortedDeletesFromALeafLeaveThePageAsSingleDeletes) {
  constexpr int32_t kEntries = 300;
  struct Case {
    const char* what;
    std::vector<int32_t> batch;  // keys in batch order; a key the leaf lacks is odd
  };
  auto every = [](int32_t Step, int32_t From, int32_t To) {
    std::vector<int32_t> v;
    for (int32_t n = From; n < To; n += Step) v.push_back(2 * n);
    return v;
  };
  auto join = [](std::vector<int32_t> A, const std::vector<int32_t>& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
  };
  const Case cases[] = {
      {"a stretch at the start", every(1, 0, 40)},
      {"a stretch in the middle", every(1, 100, 180)},
      {"a stretch at the end", every(1, 250, kEntries)},
      {"every third entry", every(3, 1, kEntries)},
      {"one absent stops the batch", join(every(4, 0, 100), join({201}, every(4, 100, 200)))},
      {"one taken twice", join(every(5, 0, 100), every(5, 95, 200))},
      {"one out of order", join(every(2, 50, 150), join({20}, every(2, 150, 250)))},
      {"the whole leaf", every(1, 0, kEntries)},
  };
  auto keyBytes = [](int32_t k) {
    std::vector<uint8_t> b(5, 0);
    std::memcpy(b.data() + 1, &k, 4);
    return b;
  };
  auto ref = [](int32_t k) { return TVLMPageItemID{k, static_cast<uint16_t>(k % 7)}; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<uint8_t>> pages[2];
    int32_t removed[2] = {0, 0};
    for (int32_t batch = 0; batch < 2; ++batch) {
      quvtest::TestPageStore store{4096};
      OneInt32Key key;
      TestTree tree{store, key};
      for (int32_t n = 0; n < kEntries; ++n) {
        const TVLMPageItemID r = ref(2 * n);
        tree.Insert(keyBytes(2 * n).data(), &r);
      }
      ASSERT_TRUE((*tree.Root())->IsLeaf());
      store.ApplyChanges(tree.Session);
      std::vector<uint8_t> keys;
      std::vector<TVLMPageItemID> refs;
      for (const int32_t k : c.batch) {
        const std::vector<uint8_t> b = keyBytes(k);
        keys.insert(keys.end(), b.begin(), b.end());
        refs.push_back(ref(k));
      }
      if (batch) {
        removed[batch] = (*tree.Root())->DeleteSortedLeafEntries(
            tree.Session, keys.data(), reinterpret_cast<const uint8_t*>(refs.data()),
            static_cast<int32_t>(refs.size()));
      } else {
        for (size_t i = 0; i < refs.size() && tree.Delete(keys.data() + 5 * i, &refs[i]); ++i) ++removed[batch];
      }
      tree.Check();
      store.ApplyChanges(tree.Session);
      // The page's data: the header's state counts the page's writes.
      for (const std::vector<uint8_t>& image : store.Images())
        pages[batch].emplace_back(image.begin() + VLMPageHeaderSize, image.end());
    }
    EXPECT_EQ(removed[1], removed[0]);
    EXPECT_EQ(pages[1], pages[0]);
  }
}

// FindByCondition, every condition from both ends, for keys below, among,
// between and above many duplicates spread over a deep tree: the entry
// found is the first (or last) in index order that stands in the relation.
TEST(BTreeRecordKeys, FindByConditionFindsTheFirstAndLastEntryOfEveryRelation) {
  quvtest::TestPageStore store{kSmallPage};
  OneInt32Key key;
  TestTree tree{store, key};
  struct Entry {
    int32_t k;
    TVLMPageItemID ref;
  };
  std::vector<Entry> entries;
  std::mt19937 rng(9);
  for (int32_t i = 0; i < 400; ++i) entries.push_back({2 * static_cast<int32_t>(rng() % 20), {i, 0}});
  auto keyBytes = [](int32_t k) {
    std::vector<uint8_t> b(5, 0);
    std::memcpy(b.data() + 1, &k, 4);
    return b;
  };
  for (const Entry& e : entries) tree.Insert(keyBytes(e.k).data(), &e.ref);
  ASSERT_GE(tree.Depth(), 4);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.k != b.k ? a.k < b.k : a.ref.PageNo < b.ref.PageNo; });
  const TVLMSearchCondition conditions[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
  auto holds = [](int32_t k, TVLMSearchCondition c, int32_t key) {
    switch (c) {
      case scEqual: return k == key;
      case scLower: return k < key;
      case scGreater: return k > key;
      case scLowerEqual: return k <= key;
      default: return k >= key;
    }
  };
  for (int32_t probe = -1; probe <= 40; ++probe)
    for (TVLMSearchCondition c : conditions)
      for (bool first : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "key " << probe << " condition " << int(c) << " first " << first);
        const Entry* expected = nullptr;
        for (const Entry& e : entries)
          if (holds(e.k, c, probe) && (!expected || !first)) expected = &e;
        TVLMKeyPath path;
        const auto k = keyBytes(probe);
        const bool found = (*tree.Root())->FindByCondition(tree.Session, first, k.data(), c, path);
        ASSERT_EQ(found, expected != nullptr);
        if (!found) continue;
        auto leaf = tree.Page(path.Items[path.Count - 1].PageNo);
        TVLMPageItemID ref;
        std::memcpy(&ref, (*leaf)->GetPReference(path.Items[path.Count - 1].EntryNo), 6);
        EXPECT_EQ(ref.PageNo, expected->ref.PageNo);
        EXPECT_EQ(path.Count, tree.Depth());
      }
  store.CancelChanges(tree.Session);
}

// Keys of one integer column are weighed by their integer images: single
// inserts, finds and deletes and sorted batches over a deep tree of NULLs
// and many equal keys, ascending and descending, leave the data of every
// page byte for byte as the comparisons through the key's description leave
// it, and ask that description nothing.
TEST(BTreeRecordKeys, IntegerKeysAreWeighedByTheirImagesWithTheSamePages) {
  // Counts the comparisons that go through the key's description; Images
  // false weighs every key through it.
  class CountingKey : public OneInt32Key {
  public:
    CountingKey(bool Descending, bool Images) : FImages(Images) { Parts[0].Descending = Descending; }
    TImageOrder ImageOrder() const override { return FImages ? OneInt32Key::ImageOrder() : TImageOrder{}; }
    int32_t CompareShortKeys(const uint8_t* Key1, const uint8_t* Key2, bool MayUseFullKeys, int32_t SessionID,
                             const uint8_t* Reference1, const uint8_t* Reference2) override {
      ++Compares;
      return OneInt32Key::CompareShortKeys(Key1, Key2, MayUseFullKeys, SessionID, Reference1, Reference2);
    }
    int32_t CompareWithSeparator(const uint8_t* Key, const uint8_t* Separator, int32_t SessionID,
                                 const uint8_t* Reference, bool& Decided) override {
      ++Compares;
      return OneInt32Key::CompareWithSeparator(Key, Separator, SessionID, Reference, Decided);
    }
    int64_t Compares = 0;

  private:
    bool FImages;
  };
  struct Entry {
    std::vector<uint8_t> key;
    TVLMPageItemID ref;
  };
  // Keys -3..3 and NULL (marker 1, value bytes that must not count), each
  // entry's reference its own.
  std::vector<Entry> entries;
  std::mt19937 rng(17);
  for (int32_t i = 0; i < 1500; ++i) {
    std::vector<uint8_t> k(5, 0);
    const int32_t v = static_cast<int32_t>(rng() % 8) - 4;
    if (v == -4) {
      k[0] = 1;
      k[1] = static_cast<uint8_t>(rng());
    } else {
      std::memcpy(k.data() + 1, &v, 4);
    }
    entries.push_back({k, {static_cast<int32_t>(rng() % 500) - 100, static_cast<uint16_t>(i)}});
  }
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    std::vector<std::vector<uint8_t>> images[2];
    int64_t compares[2] = {0, 0};
    for (const bool byImages : {false, true}) {
      TestPageStore store{256};
      CountingKey key{descending, byImages};
      TestTree tree{store, key};
      for (size_t i = 0; i < 1000; ++i) tree.Insert(entries[i].key.data(), &entries[i].ref);
      ASSERT_GE(tree.Depth(), 3);
      for (size_t i = 0; i < 1000; i += 7) {
        TVLMKeyPath path;
        ASSERT_TRUE((*tree.Root())->FindEntry(tree.Session, entries[i].key.data(),
                                              reinterpret_cast<const uint8_t*>(&entries[i].ref), path));
      }
      for (size_t i = 0; i < 1000; i += 3) ASSERT_TRUE(tree.Delete(entries[i].key.data(), &entries[i].ref));
      // Sorted batches, in the tree's order: the entries left of the first
      // thousand but every fourth go out, the last five hundred come in.
      std::vector<const Entry*> out, in;
      for (size_t i = 0; i < 1000; ++i)
        if (i % 3 != 0 && i % 4 != 0) out.push_back(&entries[i]);
      for (size_t i = 1000; i < entries.size(); ++i) in.push_back(&entries[i]);
      auto pack = [&](std::vector<const Entry*>& Batch, std::vector<uint8_t>& Keys,
                      std::vector<TVLMPageItemID>& Refs) {
        std::sort(Batch.begin(), Batch.end(), [&](const Entry* A, const Entry* B) {
          const int32_t c = key.OneInt32Key::CompareShortKeys(A->key.data(), B->key.data(), false, 1, nullptr, nullptr);
          return c != 0 ? c < 0 : TVLMBTreeKeyRef::CompareReferences(&A->ref, &B->ref, 6) < 0;
        });
        for (const Entry* e : Batch) {
          Keys.insert(Keys.end(), e->key.begin(), e->key.end());
          Refs.push_back(e->ref);
        }
      };
      std::vector<uint8_t> outKeys, inKeys;
      std::vector<TVLMPageItemID> outRefs, inRefs;
      pack(out, outKeys, outRefs);
      pack(in, inKeys, inRefs);
      EXPECT_EQ((*tree.Root())->DeleteSortedLeafEntries(tree.Session, outKeys.data(),
                                                        reinterpret_cast<const uint8_t*>(outRefs.data()),
                                                        static_cast<int32_t>(outRefs.size())),
                static_cast<int32_t>(outRefs.size()));
      (*tree.Root())->InsertSortedLeafEntries(tree.Session, inKeys.data(),
                                              reinterpret_cast<const uint8_t*>(inRefs.data()),
                                              static_cast<int32_t>(inRefs.size()));
      compares[byImages] = key.Compares;
      tree.Check();
      store.ApplyChanges(tree.Session);
      // The pages' data: the header's state counts the page's writes.
      for (const std::vector<uint8_t>& image : store.Images())
        images[byImages].emplace_back(image.begin() + VLMPageHeaderSize, image.end());
    }
    EXPECT_GT(compares[0], 0);
    EXPECT_EQ(compares[1], 0);
    EXPECT_EQ(images[1], images[0]);
  }
}

// Entries of one integer column among many equal keys take their place by
// the reference alone: page numbers signed, item numbers unsigned over their
// whole range, ascending and descending keys, NULL among them. Single
// inserts in scrambled order leave the leaves in that order; each entry is
// found exactly and deleted exactly, down to an empty tree.
TEST(BTreeRecordKeys, EqualIntegerKeysOrderTheirEntriesByReference) {
  struct Entry {
    std::vector<uint8_t> key;
    TVLMPageItemID ref;
  };
  const int32_t values[] = {0, -1, 1, 0x7FFFFFFF};
  const int32_t pages[] = {-70000, -2, -1, 0, 1, 2, 70000};
  const uint16_t items[] = {0, 1, 2, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
  std::vector<Entry> entries;
  for (int32_t v = -1; v < 4; ++v)  // -1: NULL
    for (const int32_t page : pages)
      for (const uint16_t item : items) {
        std::vector<uint8_t> k(5, 0);
        if (v < 0)
          k[0] = 1;
        else
          std::memcpy(k.data() + 1, &values[v], 4);
        entries.push_back({k, {page, item}});
      }
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    OneInt32Key key;
    key.Parts[0].Descending = descending;
    TestPageStore store{kSmallPage};
    TestTree tree{store, key};
    std::vector<Entry> scrambled = entries;
    std::shuffle(scrambled.begin(), scrambled.end(), std::mt19937(5));
    for (const Entry& e : scrambled) tree.Insert(e.key.data(), &e.ref);
    ASSERT_GE(tree.Depth(), 3);
    tree.Check();
    // The order: NULL first, values rising (falling when descending), then
    // the page number as a signed number, then the item number.
    std::vector<Entry> expected = entries;
    const auto rank = [&](const Entry& E) -> int64_t {
      if (E.key[0] == 1) return descending ? INT64_MAX : INT64_MIN;
      int32_t v;
      std::memcpy(&v, E.key.data() + 1, 4);
      return descending ? -int64_t{v} : int64_t{v};
    };
    std::stable_sort(expected.begin(), expected.end(), [&](const Entry& A, const Entry& B) {
      return std::tuple(rank(A), A.ref.PageNo, A.ref.PageItemNo) < std::tuple(rank(B), B.ref.PageNo, B.ref.PageItemNo);
    });
    const std::vector<std::vector<uint8_t>> walked = tree.Entries();
    ASSERT_EQ(walked.size(), expected.size());
    for (size_t i = 0; i < walked.size(); ++i) {
      TVLMPageItemID ref;
      std::memcpy(&ref, walked[i].data() + 5, 6);
      EXPECT_EQ(std::vector<uint8_t>(walked[i].begin(), walked[i].begin() + 5), expected[i].key) << i;
      EXPECT_EQ(std::pair(ref.PageNo, ref.PageItemNo), std::pair(expected[i].ref.PageNo, expected[i].ref.PageItemNo)) << i;
    }
    for (const Entry& e : scrambled) {
      TVLMKeyPath path;
      ASSERT_TRUE(
          (*tree.Root())->FindEntry(tree.Session, e.key.data(), reinterpret_cast<const uint8_t*>(&e.ref), path));
      TVLMPageItemID found;
      std::memcpy(&found, (*tree.Page(path.Items[path.Count - 1].PageNo))->GetPReference(path.Items[path.Count - 1].EntryNo), 6);
      EXPECT_EQ(std::pair(found.PageNo, found.PageItemNo), std::pair(e.ref.PageNo, e.ref.PageItemNo));
    }
    std::shuffle(scrambled.begin(), scrambled.end(), std::mt19937(6));
    for (const Entry& e : scrambled) ASSERT_TRUE(tree.Delete(e.key.data(), &e.ref));
    EXPECT_TRUE(tree.Entries().empty());
  }
}

// ---------------------------------------------------------------- key paths

TVLMKeyPath PathOf(std::initializer_list<TVLMKeyPathItem> items) {
  TVLMKeyPath p;
  for (const auto& i : items) p.AddItem(i.PageNo, i.EntryNo, i.EntryCount);
  return p;
}

TEST(KeyPath, CompareOrdersByEntryNumbersFromTheRoot) {
  const TVLMKeyPath a = PathOf({{1, 0, 3}, {5, 2, 4}});
  const TVLMKeyPath b = PathOf({{1, 0, 3}, {5, 3, 4}});
  const TVLMKeyPath c = PathOf({{1, 1, 3}, {6, 0, 4}});
  EXPECT_EQ(a.Compare(b), -1);
  EXPECT_EQ(b.Compare(a), 1);
  EXPECT_EQ(a.Compare(a), 0);
  EXPECT_EQ(b.Compare(c), -1);
  EXPECT_EQ(CodeOf([&] { a.Compare(PathOf({{1, 0, 3}})); }), 20051);
  EXPECT_EQ(CodeOf([&] { a.Compare(PathOf({{2, 0, 3}, {5, 2, 4}})); }), 20052);
}

TEST(KeyPath, AssignCopiesEveryLevelAndState) {
  TVLMKeyPath a = PathOf({{1, 0, 3}, {5, 2, 4}});
  a.PositionType = kppOnKey;
  a.IndexState = 9;
  TVLMKeyPath b;
  b.Assign(a);
  EXPECT_EQ(b.Count, 2);
  EXPECT_EQ(b.ItemNo, 2);
  EXPECT_EQ(b.PositionType, kppOnKey);
  EXPECT_EQ(b.IndexState, 9);
  EXPECT_EQ(b.Compare(a), 0);
  EXPECT_TRUE(b.PageExists(5));
  EXPECT_FALSE(b.PageExists(4));
}

TEST(KeyPath, ThirtyThirdLevelIsRefusedInsteadOfWrittenPastTheArray) {
  TVLMKeyPath p;
  for (int32_t i = 0; i < TVLMKeyPath::MaxLevels; ++i) p.AddItem(i, 0, 1);
  EXPECT_EQ(CodeOf([&] { p.AddItem(99, 0, 1); }), 20023);
  EXPECT_EQ(p.Count, TVLMKeyPath::MaxLevels);
}

TEST(KeyPath, ApproxRecNoIsAMixedRadixFraction) {
  EXPECT_DOUBLE_EQ(PathOf({{1, 0, 4}, {2, 0, 10}}).GetApproxRecNoInPercents(), 0.0);
  EXPECT_DOUBLE_EQ(PathOf({{1, 2, 4}, {2, 5, 10}}).GetApproxRecNoInPercents(), (2 * 10 + 5) / 40.0);
  EXPECT_DOUBLE_EQ(PathOf({{1, 3, 4}, {2, 9, 10}}).GetApproxRecNoInPercents(), 39 / 40.0);
}

TEST(KeyPath, BitmapRecNosAreDistinctAndGiveTheirEntriesBack) {
  const int32_t maxEntries = 4;  // base 5
  std::vector<int64_t> seen;
  for (int32_t a = 0; a < 4; ++a)
    for (int32_t b = 0; b < 4; ++b)
      for (int32_t c = 0; c < 4; ++c) {
        const TVLMKeyPath p = PathOf({{1, a, 4}, {2, b, 4}, {3, c, 4}});
        const int64_t n = p.GetBitmapRecNoByIndexPosition(maxEntries);
        EXPECT_EQ(n, (a + 1) * 25 + (b + 1) * 5 + (c + 1));
        seen.push_back(n);
        TVLMKeyPath back;
        back.FillItemsByBitmapRecNo(n, maxEntries);
        ASSERT_EQ(back.Count, 3);
        EXPECT_EQ(back.Items[0].EntryNo, a);
        EXPECT_EQ(back.Items[1].EntryNo, b);
        EXPECT_EQ(back.Items[2].EntryNo, c);
        EXPECT_EQ(back.Items[2].PageNo, -1);
      }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  TVLMKeyPath zero;
  zero.FillItemsByBitmapRecNo(0, maxEntries);
  EXPECT_EQ(zero.Count, 0);
}

TEST(KeyPath, BitmapRecNosOfDeepTreesUseSixtyFourBitsAndRefuseOverflow) {
  // Four levels of 2000 entries: numbers far beyond 32 bits map both ways.
  const TVLMKeyPath p = PathOf({{1, 1999, 2000}, {2, 1234, 2000}, {3, 7, 2000}, {4, 1998, 2000}});
  const int64_t n = p.GetBitmapRecNoByIndexPosition(2000);
  EXPECT_GT(n, int64_t{1} << 40);
  TVLMKeyPath back;
  back.FillItemsByBitmapRecNo(n, 2000);
  ASSERT_EQ(back.Count, 4);
  EXPECT_EQ(back.Items[0].EntryNo, 1999);
  EXPECT_EQ(back.Items[1].EntryNo, 1234);
  EXPECT_EQ(back.Items[2].EntryNo, 7);
  EXPECT_EQ(back.Items[3].EntryNo, 1998);
  // Six levels of 2000 entries exceed 63 bits.
  TVLMKeyPath deep;
  for (int32_t i = 0; i < 6; ++i) deep.AddItem(i, 1999, 2000);
  EXPECT_EQ(CodeOf([&] { deep.GetBitmapRecNoByIndexPosition(2000); }), 20035);
  EXPECT_EQ(CodeOf([&] { back.FillItemsByBitmapRecNo(-1, 2000); }), 20035);
}

}  // namespace
