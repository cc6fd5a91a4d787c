#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/storage/btree/VLMBTree.h"
#include "tests/engine/storage/btree/BTreeTestUtil.h"

using namespace vlm;

namespace {

// Random inserts and deletes against a model: a std::multimap ordered the
// way the index orders, column by column on the full values, then by
// record id. Every 1,000 operations the tree must pass its integrity walk,
// its in-order walk must equal the model, and positions must map to record
// numbers and fractions in model order.
struct Column {
  const char* Field;
  bool Descending;
  bool CaseInsensitive;
  int32_t MaxIndexedSize;
};

struct Scenario {
  const char* Name;
  std::vector<Column> Columns;
  int32_t Operations;
  uint32_t Seed;
  // Values of ID drawn from this many (0: a wide range), so that long runs
  // of equal keys span many leaves.
  int32_t DistinctIds = 0;
  // New records take the address of a deleted one, a lower reference than
  // those in the tree, half of the time.
  bool ReuseAddresses = false;
};

class BTreeProperty : public ::testing::TestWithParam<Scenario> {
protected:
  void SetUp() override {
    table.FieldManager = std::make_unique<TVLMBaseFieldManager>(nullptr);
    TVLMFieldDefs& defs = table.FieldManager->FieldDefs;
    TVLMFieldDef* id = defs.AddCreated();
    id->Name = "ID";
    id->SetFieldDefDataType(aftInteger, 0);
    TVLMFieldDef* name = defs.AddCreated();
    name->Name = "NAME";
    name->SetFieldDefDataType(aftString, 24);
    defs.RecalcFieldOffsets();
    auto records = std::make_unique<quvtest::MapRecordManager>();
    store = records.get();
    table.RecordManager = std::move(records);
    const Scenario& s = GetParam();
    def.SetColumnCount(static_cast<int32_t>(s.Columns.size()));
    for (size_t i = 0; i < s.Columns.size(); ++i) {
      TVLMIndexColumn* c = def.GetIndexColumn(static_cast<int32_t>(i));
      c->FieldName = s.Columns[i].Field;
      c->Descending = s.Columns[i].Descending;
      c->CaseInsensitive = s.Columns[i].CaseInsensitive;
      c->MaxIndexedSize = s.Columns[i].MaxIndexedSize;
    }
    key.Assign(def, &table);
  }

  std::vector<uint8_t> RandomRecord(std::mt19937& rng) {
    const TVLMFieldDefs& defs = table.FieldManager->FieldDefs;
    std::vector<uint8_t> r(static_cast<size_t>(defs.GetMemoryRecordBufferSize()), 0);
    if (rng() % 20 == 0) {
      r[0] |= 1;
    } else {
      const int32_t distinct = GetParam().DistinctIds;
      const int32_t v = distinct > 0 ? static_cast<int32_t>(rng() % static_cast<uint32_t>(distinct))
                                     : static_cast<int32_t>(rng() % 300) - 20;
      std::memcpy(&r[static_cast<size_t>(defs.GetFieldDef(0)->MemoryOffset)], &v, 4);
    }
    if (rng() % 30 == 0) {
      r[0] |= 2;
    } else {
      static const char* const prefixes[] = {"abcd", "abce", "ABCD", "\xE4" "bcd", "b", ""};
      std::string text = prefixes[rng() % 6];
      const size_t tail = rng() % 9;
      for (size_t i = 0; i < tail; ++i) text.push_back(static_cast<char>('a' + rng() % 3));
      std::memcpy(&r[static_cast<size_t>(defs.GetFieldDef(1)->MemoryOffset)], text.c_str(), text.size() + 1);
    }
    return r;
  }

  // The model's order: full values column by column, then the record id.
  bool Less(int32_t a, int32_t b) const {
    const auto& ra = store->Records.at(a);
    const auto& rb = store->Records.at(b);
    const TVLMFieldDefs& defs = table.FieldManager->FieldDefs;
    for (const Column& c : GetParam().Columns) {
      const int32_t no = defs.GetDefNumberByName(c.Field);
      const TVLMFieldDef& f = *defs.GetFieldDef(no);
      const bool na = (ra[0] >> no) & 1, nb = (rb[0] >> no) & 1;
      int r = CompareKeyValues(ra.data() + f.MemoryOffset, rb.data() + f.MemoryOffset, f.BaseFieldType,
                               f.BaseFieldType, na, nb, -1, c.CaseInsensitive);
      if (c.Descending) r = -r;
      if (r != 0) return r < 0;
    }
    return a < b;  // record ids (a, 0) order by page number
  }

  // The record ids of the tree's entries in leaf-chain order.
  std::vector<int32_t> WalkedIds(quvtest::TestTree& tree) {
    std::vector<int32_t> ids;
    for (const auto& e : tree.Entries()) {
      TVLMPageItemID id;
      std::memcpy(&id, e.data() + key.ShortKeySize(), 6);
      ids.push_back(id.PageNo);
    }
    return ids;
  }

  // A record id: a freed one half of the time when the scenario reuses
  // addresses, else the next new one.
  int32_t NewId() {
    if (!GetParam().ReuseAddresses || freed.empty() || rng() % 2 != 0) return nextId++;
    return TakeAny(freed);
  }
  // Takes a random element out of Ids.
  int32_t TakeAny(std::vector<int32_t>& Ids) {
    const size_t at = rng() % Ids.size();
    const int32_t id = Ids[at];
    Ids[at] = Ids.back();
    Ids.pop_back();
    return id;
  }

  std::vector<uint8_t> ShortKeyOf(int32_t id) {
    std::vector<uint8_t> k(static_cast<size_t>(key.ShortKeySize()));
    key.MakeShortKeyFromRecordBuffer(store->Records.at(id).data(), k.data());
    return k;
  }

  struct ModelLess {
    const BTreeProperty* Test;
    bool operator()(int32_t a, int32_t b) const { return Test->Less(a, b); }
  };

  quvtest::TestKeyTable table;
  quvtest::MapRecordManager* store = nullptr;
  TVLMIndexDef def;
  TVLMRecordKeyRef key;
  // The model and the ids in and out of it.
  std::multimap<int32_t, bool, ModelLess> model{ModelLess{this}};
  std::vector<int32_t> live, freed;
  std::mt19937 rng{GetParam().Seed};
  int32_t nextId = 1;
};

TEST_P(BTreeProperty, MatchesAMultimapModel) {
  const Scenario& s = GetParam();
  quvtest::TestPageStore pages{256};
  quvtest::TestTree tree{pages, key};
  int32_t maxDepth = 0;
  const int32_t maxEntries = BTreeEntriesPerPage(key, pages.PageDataSize());
  for (int32_t op = 1; op <= s.Operations; ++op) {
    // Grow for the first half, then shrink, so that both splits and merges
    // (down to a root collapse) happen at every level.
    const bool growing = op < s.Operations / 2;
    const bool insert = live.empty() || rng() % 100 < (growing ? 65u : 35u);
    if (insert) {
      const int32_t id = NewId();
      store->Records[id] = RandomRecord(rng);
      const TVLMPageItemID ref{id, 0};
      auto k = ShortKeyOf(id);
      tree.Insert(k.data(), &ref);
      model.emplace(id, true);
      live.push_back(id);
    } else {
      const int32_t id = TakeAny(live);
      const TVLMPageItemID ref{id, 0};
      auto k = ShortKeyOf(id);
      ASSERT_TRUE(tree.Delete(k.data(), &ref)) << "operation " << op;
      model.erase(model.find(id));
      store->Records.erase(id);
      freed.push_back(id);
    }
    if (op % 1000 != 0) continue;
    pages.ApplyChanges(tree.Session);
    tree.Check();
    maxDepth = std::max(maxDepth, tree.Depth());
    const std::vector<int32_t> walked = WalkedIds(tree);
    std::vector<int32_t> expected;
    for (const auto& m : model) expected.push_back(m.first);
    ASSERT_EQ(walked, expected) << "operation " << op;
    if (expected.empty()) continue;
    // Positions of a sample in model order: record numbers rise and map
    // back, fractions rise and track the rank.
    const size_t n = expected.size();
    int64_t lastRecNo = -1;
    double lastFraction = -1;
    for (size_t rank = 0; rank < n; rank += 1 + n / 16) {
      const int32_t id = expected[rank];
      const TVLMPageItemID ref{id, 0};
      auto k = ShortKeyOf(id);
      TVLMKeyPath path;
      ASSERT_TRUE((*tree.Root())->FindEntry(tree.Session, k.data(), reinterpret_cast<const uint8_t*>(&ref), path));
      const int64_t recNo = path.GetBitmapRecNoByIndexPosition(maxEntries);
      EXPECT_GT(recNo, lastRecNo);
      lastRecNo = recNo;
      TVLMKeyPath back;
      back.FillItemsByBitmapRecNo(recNo, maxEntries);
      ASSERT_EQ(back.Count, path.Count);
      for (int32_t l = 0; l < path.Count; ++l) EXPECT_EQ(back.Items[l].EntryNo, path.Items[l].EntryNo);
      const double fraction = path.GetApproxRecNoInPercents();
      EXPECT_GE(fraction, lastFraction);
      EXPECT_LT(fraction, 1.0);
      if (rank == 0) {
        EXPECT_EQ(fraction, 0.0);
      }
      lastFraction = fraction;
      EXPECT_NEAR(fraction * static_cast<double>(n), static_cast<double>(rank), 0.3 * static_cast<double>(n) + 2);
    }
  }
  EXPECT_GE(maxDepth, 4);
  pages.ApplyChanges(tree.Session);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BTreeProperty,
    ::testing::Values(Scenario{"Int32", {{"ID", false, false, 20}}, 70000, 11},
                      Scenario{"VarcharDescendingCut", {{"NAME", true, false, 4}}, 65000, 12},
                      Scenario{"TwoColumns", {{"ID", true, false, 20}, {"NAME", false, true, 6}}, 65000, 13},
                      Scenario{"FewInt32Values", {{"ID", false, false, 20}}, 70000, 14, 3, false},
                      Scenario{"FewInt32ValuesReusedAddresses", {{"ID", false, false, 20}}, 70000, 15, 4, true},
                      Scenario{"FewValuesAndCutTexts", {{"ID", true, false, 20}, {"NAME", false, false, 4}}, 65000,
                               16, 2, true}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.Name); });

// Batches of new entries entered in key order leaf by leaf
// (InsertSortedLeafEntries) against the same entries entered one by one in
// the same order, on a second tree, with random deletes between the
// batches: both trees pass the integrity walk, hold the model's entries in
// order, and hold them in the same leaves.
class BTreeSortedRuns : public BTreeProperty {
protected:
  // The entries of each leaf, leaf by leaf.
  static std::vector<std::vector<std::vector<uint8_t>>> LeafContents(quvtest::TestTree& Tree) {
    std::vector<std::vector<std::vector<uint8_t>>> leaves;
    for (int32_t no : Tree.Leaves()) {
      auto p = Tree.Page(no);
      std::vector<std::vector<uint8_t>> entries;
      for (int32_t i = 0; i < (*p)->EntryCount(); ++i)
        entries.emplace_back((*p)->GetPKey(i), (*p)->GetPKey(i) + (*p)->EntrySize());
      leaves.push_back(std::move(entries));
    }
    return leaves;
  }
};

TEST_P(BTreeSortedRuns, MatchSingleInsertsLeafForLeaf) {
  const Scenario& s = GetParam();
  quvtest::TestPageStore runPages{256}, singlePages{256};
  quvtest::TestTree runs{runPages, key}, singles{singlePages, key};
  int32_t maxDepth = 0;
  const auto keySize = static_cast<size_t>(key.ShortKeySize());
  for (int32_t round = 0; round < s.Operations; ++round) {
    // A batch of new records, small or large, sorted as the index orders.
    const int32_t size = static_cast<int32_t>(rng() % (round % 3 == 0 ? 2500 : 60)) + 1;
    std::vector<int32_t> batch;
    for (int32_t i = 0; i < size; ++i) {
      const int32_t id = NewId();
      store->Records[id] = RandomRecord(rng);
      batch.push_back(id);
    }
    std::sort(batch.begin(), batch.end(), ModelLess{this});
    std::vector<uint8_t> keys;
    std::vector<TVLMPageItemID> refs;
    for (int32_t id : batch) {
      const auto k = ShortKeyOf(id);
      keys.insert(keys.end(), k.begin(), k.end());
      refs.push_back({id, 0});
      singles.Insert(k.data(), &refs.back());
      model.emplace(id, true);
      live.push_back(id);
    }
    (*runs.Root())->InsertSortedLeafEntries(runs.Session, keys.data(), reinterpret_cast<const uint8_t*>(refs.data()),
                                            size);
    ASSERT_EQ(keys.size(), batch.size() * keySize);
    // Deletes, fewer than the inserts while the trees grow, then more.
    const int32_t deletes = static_cast<int32_t>(rng() % (round < s.Operations / 2 ? 30 : 900));
    for (int32_t d = 0; d < deletes && !live.empty(); ++d) {
      const int32_t id = TakeAny(live);
      const TVLMPageItemID ref{id, 0};
      const auto k = ShortKeyOf(id);
      ASSERT_TRUE(runs.Delete(k.data(), &ref)) << "round " << round;
      ASSERT_TRUE(singles.Delete(k.data(), &ref)) << "round " << round;
      model.erase(model.find(id));
      store->Records.erase(id);
      freed.push_back(id);
    }
    runPages.ApplyChanges(runs.Session);
    singlePages.ApplyChanges(singles.Session);
    runs.Check();
    maxDepth = std::max(maxDepth, runs.Depth());
    std::vector<int32_t> expected;
    for (const auto& m : model) expected.push_back(m.first);
    ASSERT_EQ(WalkedIds(runs), expected) << "round " << round;
    ASSERT_EQ(LeafContents(runs), LeafContents(singles)) << "round " << round;
  }
  EXPECT_GE(maxDepth, 4);
}

// Batches of entries removed in key order leaf by leaf
// (DeleteSortedLeafEntries) from a tree built the same way, with single
// inserts between the batches: the tree passes the integrity walk and holds
// exactly the model's entries in order, down to an empty root. A batch with
// an entry the tree does not hold stops there: the entries before it are
// gone, the ones after it stay.
TEST_P(BTreeSortedRuns, SortedDeletesKeepTheTreeEqualToTheModel) {
  const Scenario& s = GetParam();
  quvtest::TestPageStore pages{256};
  quvtest::TestTree tree{pages, key};
  int32_t maxDepth = 0;
  // Sorted keys and references of Ids, in the index's order.
  auto packed = [&](std::vector<int32_t>& Ids, std::vector<uint8_t>& Keys, std::vector<TVLMPageItemID>& Refs) {
    std::sort(Ids.begin(), Ids.end(), ModelLess{this});
    Keys.clear();
    Refs.clear();
    for (int32_t id : Ids) {
      const auto k = ShortKeyOf(id);
      Keys.insert(Keys.end(), k.begin(), k.end());
      Refs.push_back({id, 0});
    }
  };
  auto expectModel = [&](const std::string& When) {
    pages.ApplyChanges(tree.Session);
    tree.Check();
    std::vector<int32_t> expected;
    for (const auto& m : model) expected.push_back(m.first);
    ASSERT_EQ(WalkedIds(tree), expected) << When;
  };
  std::vector<uint8_t> keys;
  std::vector<TVLMPageItemID> refs;
  for (int32_t round = 0; round < s.Operations; ++round) {
    const bool growing = round < s.Operations / 2;
    std::vector<int32_t> batch;
    const int32_t size = static_cast<int32_t>(rng() % (growing ? 3000 : 300)) + 1;
    for (int32_t i = 0; i < size; ++i) {
      const int32_t id = NewId();
      store->Records[id] = RandomRecord(rng);
      batch.push_back(id);
      model.emplace(id, true);
      live.push_back(id);
    }
    packed(batch, keys, refs);
    (*tree.Root())->InsertSortedLeafEntries(tree.Session, keys.data(), reinterpret_cast<const uint8_t*>(refs.data()),
                                            size);
    maxDepth = std::max(maxDepth, tree.Depth());
    // Fewer deletes than inserts while the tree grows, then more, and at
    // the last round every entry.
    const bool last = round + 1 == s.Operations;
    const size_t want = last ? live.size() : rng() % (growing ? 1500 : 6000);
    batch.clear();
    for (size_t d = 0; d < want && !live.empty(); ++d) batch.push_back(TakeAny(live));
    // Now and then an entry the tree lacks, with a record of its own.
    int32_t absent = -1;
    if (!last && round % 4 == 1 && !batch.empty()) {
      absent = nextId++;
      store->Records[absent] = RandomRecord(rng);
      batch.push_back(absent);
    }
    packed(batch, keys, refs);
    const auto at = absent < 0 ? batch.size() : static_cast<size_t>(std::find(batch.begin(), batch.end(), absent) -
                                                                    batch.begin());
    const int32_t removed = batch.empty() ? 0
                                          : (*tree.Root())->DeleteSortedLeafEntries(
                                                tree.Session, keys.data(),
                                                reinterpret_cast<const uint8_t*>(refs.data()),
                                                static_cast<int32_t>(batch.size()));
    ASSERT_EQ(removed, static_cast<int32_t>(at)) << "round " << round;
    for (size_t i = 0; i < batch.size(); ++i) {
      if (batch[i] == absent) continue;
      if (i < at) {
        model.erase(model.find(batch[i]));
        store->Records.erase(batch[i]);
        freed.push_back(batch[i]);
      } else {
        live.push_back(batch[i]);
      }
    }
    if (absent >= 0) store->Records.erase(absent);
    expectModel("round " + std::to_string(round));
  }
  EXPECT_GE(maxDepth, 3);
  EXPECT_EQ(tree.Depth(), 1);
  EXPECT_TRUE(tree.Entries().empty());
}

// A tree laid down from the bottom up (BuildFromSortedEntries) from sorted
// entries, small and large: every leaf but the last about as full as a page
// holds, the integrity walk passes, the walk equals the model, and random
// single inserts and deletes afterwards keep it so.
TEST_P(BTreeSortedRuns, BuildFromSortedEntriesPacksTheLeavesAndStaysSound) {
  const Scenario& s = GetParam();
  const auto keySize = static_cast<size_t>(key.ShortKeySize());
  const int32_t perLeaf = (256 - VLMPageHeaderSize - TVLMBTreePage::HeaderSize) /
                          (static_cast<int32_t>(keySize) + 6);
  for (const int32_t size : {1, perLeaf, perLeaf + 1, 3000, 9000}) {
    SCOPED_TRACE(size);
    model.clear();
    live.clear();
    quvtest::TestPageStore pages{256};
    quvtest::TestTree tree{pages, key};
    std::vector<int32_t> batch;
    for (int32_t i = 0; i < size; ++i) {
      const int32_t id = NewId();
      store->Records[id] = RandomRecord(rng);
      batch.push_back(id);
      model.emplace(id, true);
      live.push_back(id);
    }
    std::sort(batch.begin(), batch.end(), ModelLess{this});
    std::vector<uint8_t> keys;
    std::vector<TVLMPageItemID> refs;
    for (int32_t id : batch) {
      const auto k = ShortKeyOf(id);
      keys.insert(keys.end(), k.begin(), k.end());
      refs.push_back({id, 0});
    }
    (*tree.Root())->BuildFromSortedEntries(tree.Session, keys.data(), reinterpret_cast<const uint8_t*>(refs.data()),
                                           size);
    pages.ApplyChanges(tree.Session);
    tree.Check();
    std::vector<int32_t> expected;
    for (const auto& m : model) expected.push_back(m.first);
    ASSERT_EQ(WalkedIds(tree), expected);
    EXPECT_EQ(tree.Leaves().size(), static_cast<size_t>((size + perLeaf - 1) / perLeaf));
    if (size > 3000) EXPECT_GE(tree.Depth(), 3);
    // A second build on the tree, now not empty, is refused.
    try {
      (*tree.Root())->BuildFromSortedEntries(tree.Session, keys.data(), reinterpret_cast<const uint8_t*>(refs.data()),
                                             1);
      ADD_FAILURE() << "no error";
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError(), 20020);
    }
    for (int32_t op = 0; op < 2000; ++op) {
      if (rng() % 2 == 0 && !live.empty()) {
        const int32_t id = TakeAny(live);
        const TVLMPageItemID ref{id, 0};
        ASSERT_TRUE(tree.Delete(ShortKeyOf(id).data(), &ref)) << "op " << op;
        model.erase(model.find(id));
        store->Records.erase(id);
        freed.push_back(id);
      } else {
        const int32_t id = NewId();
        store->Records[id] = RandomRecord(rng);
        const TVLMPageItemID ref{id, 0};
        tree.Insert(ShortKeyOf(id).data(), &ref);
        model.emplace(id, true);
        live.push_back(id);
      }
    }
    pages.ApplyChanges(tree.Session);
    tree.Check();
    expected.clear();
    for (const auto& m : model) expected.push_back(m.first);
    ASSERT_EQ(WalkedIds(tree), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BTreeSortedRuns,
    ::testing::Values(Scenario{"Int32", {{"ID", false, false, 20}}, 60, 21},
                      Scenario{"TwoColumnsWhole", {{"ID", true, false, 20}, {"NAME", false, true, 40}}, 60, 22},
                      Scenario{"FewInt32Values", {{"ID", false, false, 20}}, 60, 23, 3, false},
                      Scenario{"FewInt32ValuesReusedAddresses", {{"ID", false, false, 20}}, 60, 24, 4, true},
                      Scenario{"FewInt32ValuesDescending", {{"ID", true, false, 20}}, 60, 25, 5, true}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.Name); });

// A table of one column and an index on that column alone.
void OneColumnIndex(quvtest::TestKeyTable& Table, TVLMIndexDef& Def, const char* Name, TVLMAdvancedFieldType Type,
                    int32_t Size, bool Descending, int32_t MaxIndexedSize) {
  Table.FieldManager = std::make_unique<TVLMBaseFieldManager>(nullptr);
  TVLMFieldDef* field = Table.FieldManager->FieldDefs.AddCreated();
  field->Name = Name;
  field->SetFieldDefDataType(Type, Size);
  Table.FieldManager->FieldDefs.RecalcFieldOffsets();
  Def.SetColumnCount(1);
  Def.GetIndexColumn(0)->FieldName = Name;
  Def.GetIndexColumn(0)->Descending = Descending;
  Def.GetIndexColumn(0)->MaxIndexedSize = MaxIndexedSize;
}

// A key of one integer column, ascending or descending, that counts the
// comparisons made through its description.
struct TCountingIntegerKey : TVLMRecordKeyRef {
  int32_t CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2, bool MayUseFullKeys,
                           int32_t SessionID, const uint8_t* Reference1, const uint8_t* Reference2) override {
    ++Compares;
    return TVLMRecordKeyRef::CompareShortKeys(KeyBuffer1, KeyBuffer2, MayUseFullKeys, SessionID, Reference1,
                                              Reference2);
  }
  int64_t Compares = 0;
};

// Sorted runs of integer keys find their places in a leaf by the keys'
// images, without a comparison through the key's description, and end in
// the order single inserts give: NULL first, then the values, all reversed
// for a descending column; equal keys by record.
TEST(BTreeSortedRunsByImage, IntegerKeysTakeTheirPlacesWithoutTheKeysDescription) {
  for (const bool descending : {false, true}) {
    quvtest::TestKeyTable table;
    TVLMIndexDef def;
    OneColumnIndex(table, def, "ID", aftInteger, 0, descending, 20);
    TCountingIntegerKey key;
    key.Assign(def, &table);
    const auto keySize = static_cast<size_t>(key.ShortKeySize());
    ASSERT_EQ(keySize, 5u);
    // (NULL?, value, record) in the tree's order, entered in two runs, the
    // second between and around the first's entries.
    struct Entry {
      bool Null;
      int32_t Value;
      int32_t Record;
    };
    const auto shortKey = [&](const Entry& E) {
      std::vector<uint8_t> k(keySize, 0);
      k[0] = E.Null ? 1 : 0;
      if (!E.Null) std::memcpy(&k[1], &E.Value, 4);
      return k;
    };
    std::vector<Entry> first = {{true, 0, 5}, {false, INT32_MIN, 1}, {false, -1, 2}, {false, 0, 3}, {false, 7, 4},
                                {false, 7, 9}, {false, INT32_MAX, 6}};
    std::vector<Entry> second = {{true, 0, 2}, {true, 0, 8}, {false, -5, 7}, {false, 7, 1}, {false, 7, 10},
                                 {false, 100, 11}};
    if (descending) {
      // The column's order reversed; among equal keys the records still rise.
      for (auto* run : {&first, &second}) {
        std::stable_sort(run->begin(), run->end(), [](const Entry& A, const Entry& B) {
          if (A.Null != B.Null) return B.Null;
          return !A.Null && A.Value > B.Value;
        });
      }
    }
    quvtest::TestPageStore runPages{4096}, singlePages{4096};
    quvtest::TestTree runs{runPages, key}, singles{singlePages, key};
    for (const auto* run : {&first, &second}) {
      std::vector<uint8_t> keys;
      std::vector<TVLMPageItemID> refs;
      for (const Entry& e : *run) {
        const auto k = shortKey(e);
        keys.insert(keys.end(), k.begin(), k.end());
        refs.push_back({e.Record, 0});
      }
      key.Compares = 0;
      (*runs.Root())->InsertSortedLeafEntries(runs.Session, keys.data(),
                                              reinterpret_cast<const uint8_t*>(refs.data()),
                                              static_cast<int32_t>(refs.size()));
      EXPECT_EQ(key.Compares, 0) << descending;
      for (size_t i = 0; i < refs.size(); ++i) singles.Insert(&keys[i * keySize], &refs[i]);
    }
    runs.Check();
    EXPECT_EQ(runs.Entries(), singles.Entries()) << descending;
    EXPECT_EQ(runs.Entries().size(), first.size() + second.size());
    runPages.ApplyChanges(runs.Session);
    singlePages.ApplyChanges(singles.Session);
  }
}

TEST(BTreeSortedRunsRefusal, KeysWithCutPartsAreRefused) {
  quvtest::TestKeyTable table;
  TVLMIndexDef def;
  OneColumnIndex(table, def, "NAME", aftString, 24, false, 4);
  TVLMRecordKeyRef key;
  key.Assign(def, &table);
  ASSERT_TRUE(key.HasCutParts());
  quvtest::TestPageStore pages{256};
  quvtest::TestTree tree{pages, key};
  std::vector<uint8_t> k(static_cast<size_t>(key.ShortKeySize()), 0);
  const TVLMPageItemID ref{1, 0};
  try {
    (*tree.Root())->InsertSortedLeafEntries(tree.Session, k.data(), reinterpret_cast<const uint8_t*>(&ref), 1);
    FAIL() << "no error";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError(), 20020);
  }
  EXPECT_EQ(tree.Entries().size(), 0u);
  pages.ApplyChanges(tree.Session);
}

}  // namespace
