// Random tables, orders, filters, ranges and DISTINCT: whatever strategy the
// scans choose, a cursor sees exactly the records a plain model selects, in
// its order, with the same counts and record numbers. The index kind is a
// parameter, so the same property holds for every index implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "engine/storage/tables/VLMBTreeRecordIndex.h"
#include "engine/storage/tables/VLMTableScan.h"
#include "tests/engine/storage/engines/TableScanTestUtil.h"
#include "tests/engine/storage/tables/TableScanTestIndex.h"

using namespace vlm;
using quvtest::TableKind;

namespace {

// Name ends up in the generated test name, so it may hold only letters, digits and underscores.
// Factory is what the test installs for its whole run.
struct IndexKind {
  const char* Name;
  TVLMIndexFactory Factory;
};

const IndexKind kSortedStandIn{"SortedStandIn", &quvtest::SortedTestIndex::Make};

// The engine's own B-tree record index, taken from its registration.
std::unique_ptr<TVLMIndex> MakeBTreeIndex(TVLMBaseIndexManager* IndexManager) {
  // Runs once, on the first call. Registration shows its factory only through the process-wide
  // setting, so the setting is saved, read after registering and put back. The test has this very
  // function installed at that moment, and it stays installed.
  static const TVLMIndexFactory factory = [] {
    const TVLMIndexFactory previous = IndexFactory();
    RegisterBTreeRecordIndex();
    const TVLMIndexFactory registered = IndexFactory();
    SetIndexFactory(previous);
    return registered;
  }();
  return factory(IndexManager);
}
const IndexKind kBTree{"BTree", &MakeBTreeIndex};

struct Row {
  int32_t X, Y;
  int64_t Bit;  // the engine's number of the record address: physical order
};

// The model's side of a filter: the same column, operator and value also go into a ColumnPredicate
// for the engine, so the two must agree. Column 0 is X, any other is Y.
struct Predicate {
  int32_t Column;
  TVLMSearchCondition Op;
  int32_t Value;
  bool Holds(const Row& r) const {
    const int32_t v = Column == 0 ? r.X : r.Y;
    switch (Op) {
      case scEqual: return v == Value;
      case scLower: return v < Value;
      case scGreater: return v > Value;
      case scLowerEqual: return v <= Value;
      // Of the operators the test draws, only scGreaterEqual gets here.
      default: return v >= Value;
    }
  }
};

class ScanProperty : public ::testing::TestWithParam<std::tuple<TableKind, IndexKind>> {};

TEST_P(ScanProperty, EveryStrategySeesWhatTheModelSelects) {
  const auto [kind, indexKind] = GetParam();
  // Previous is initialised before the constructor body replaces the factory, so it holds the old
  // one. The destructor restores it even when an ASSERT leaves the test early.
  struct TFactory {
    TVLMIndexFactory Previous = IndexFactory();
    explicit TFactory(TVLMIndexFactory F) { SetIndexFactory(F); }
    ~TFactory() { SetIndexFactory(Previous); }
  } factory(indexKind.Factory);
  // A fixed seed makes each round repeatable from its number. Plain modulo is used because the
  // results of the standard distributions differ between libraries. The argument of pick must be
  // above zero.
  std::mt19937 rng(20261212);
  auto pick = [&](int n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
  const TVLMSearchCondition ops[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
  const char* orders[] = {"", "BY_X", "BY_Y", "BY_XY"};

  for (int round = 0; round < 120; ++round) {
    TVLMIndexDefs defs;
    quvtest::AddIndexDef(defs, "BY_X", {"X"});
    quvtest::AddIndexDef(defs, "BY_Y", {"Y"});
    quvtest::AddIndexDef(defs, "BY_XY", {"X", "Y"});
    quvtest::ScanTable t(kind, &defs);
    std::vector<Row> rows;
    const int32_t n = pick(60);
    // Between 2 and 13 distinct values for up to 59 rows, so duplicate keys are common; they
    // exercise tie order and DISTINCT.
    const int32_t spread = 2 + pick(12);
    for (int32_t i = 0; i < n; ++i) {
      Row r{pick(spread), pick(spread), 0};
      r.Bit = t.Table->RecordIDToBitNo(t.Insert(r.X, r.Y));
      rows.push_back(r);
    }
    // With at least five rows, three deletes leave two or more, so pick never gets an empty row
    // list.
    if (kind != TableKind::Temp && n > 4 && pick(2) == 0) {
      // Some deletes leave gaps in the numbering (TEMP tables only grow).
      for (int d = 0; d < 3; ++d) {
        const auto at = static_cast<size_t>(pick(static_cast<int>(rows.size())));
        t.Table->BitNoToRecordID(t.Cursor.CurrentRecordID, rows[at].Bit);
        // The address was set by hand, so the end flags are cleared too: the cursor then stands on
        // that record, and grmCurrent loads it before the delete.
        t.Cursor.FirstPosition = t.Cursor.LastPosition = false;
        ASSERT_EQ(t.Table->GetRecordBuffer(&t.Cursor, grmCurrent), grrOK);
        ASSERT_TRUE(t.Table->DeleteRecord(&t.Cursor));
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }

    const char* order = orders[pick(4)];
    t.Cursor.SetIndexName(order);
    const int32_t orderColumns = std::string(order) == "BY_XY" ? 2 : 1;
    const int32_t firstColumn = std::string(order) == "BY_Y" ? 1 : 0;
    // The record number comes last and is unique, so ties have one right order: under BY_X, rows
    // with X = 3 and numbers 7 and 4 must come out as 4, 7. With no index, physical order alone
    // counts.
    auto key = [&](const Row& r) {
      if (std::string(order) == "BY_X") return std::make_tuple(r.X, 0, r.Bit);
      if (std::string(order) == "BY_Y") return std::make_tuple(r.Y, 0, r.Bit);
      if (std::string(order) == "BY_XY") return std::make_tuple(r.X, r.Y, r.Bit);
      return std::make_tuple(0, 0, r.Bit);
    };

    std::vector<Predicate> predicates;
    std::vector<std::unique_ptr<quvtest::ColumnPredicate>> keep;
    for (int f = pick(3); f > 0; --f) {
      const Predicate p{pick(2), ops[pick(5)], pick(spread)};
      predicates.push_back(p);
      auto e = std::make_unique<quvtest::ColumnPredicate>(&t.Cursor.FieldDefs, p.Column, p.Op, p.Value);
      // The first filter is owned by the cursor. The second is held there only as a raw pointer,
      // so keep owns it and must outlast its use.
      if (!t.Cursor.FilterExpression) {
        t.Cursor.FilterExpression = std::move(e);
      } else {
        t.Cursor.SQLFilterExpression = e.get();
        keep.push_back(std::move(e));
      }
    }
    if (pick(4) == 0) {
      predicates.push_back({1, scLower, spread / 2});
      t.Cursor.FilterRecord = [&t, spread](const uint8_t* b, void*) { return t.Column(1, b) < spread / 2; };
    }

    // A range on the cursor's index: inclusive or exclusive ends on its
    // first column, or on both columns of BY_XY.
    struct End {
      // With fields at 1 only a is compared, and b is ignored.
      bool on = false;
      int32_t a = 0, b = 0, fields = 1;
      bool exclusive = false;
    } lo, hi;
    std::vector<uint8_t*> keys;
    auto makeKey = [&](const End& e) {
      uint8_t* k = t.NewKey();
      SetRecordFieldData(firstColumn, t.Defs(), &e.a, k);
      if (e.fields == 2) SetRecordFieldData(1, t.Defs(), &e.b, k);
      keys.push_back(k);
      return k;
    };
    // Nothing forces lo below hi. Ends such as 5 and 2 give an empty range, which the engine must
    // also report as empty.
    if (t.Cursor.IsIndexApplied() && pick(2) == 0) {
      for (End* e : {&lo, &hi}) {
        e->on = pick(3) != 0;
        e->a = pick(spread);
        e->b = pick(spread);
        e->fields = orderColumns == 2 ? 1 + pick(2) : 1;
        e->exclusive = pick(2) == 0;
      }
      if (lo.on || hi.on)
        t.Cursor.ApplyRange(lo.on ? makeKey(lo) : nullptr, hi.on ? makeKey(hi) : nullptr, lo.fields, hi.fields,
                            lo.exclusive, hi.exclusive);
    }
    // Compares only as many columns as the end has. An exclusive lower end of 3 on one field drops
    // every row with X = 3, while (3, 4) on two fields still keeps (3, 5).
    auto rangeCompare = [&](const Row& r, const End& e) {
      const int32_t first = firstColumn == 0 ? r.X : r.Y;
      if (first != e.a || e.fields == 1) return first < e.a ? -1 : (first > e.a ? 1 : 0);
      return r.Y < e.b ? -1 : (r.Y > e.b ? 1 : 0);
    };
    const bool distinct = t.Cursor.IsIndexApplied() && pick(3) == 0;
    if (distinct) t.Cursor.DistinctFieldCount = 1;
    // Filters and range have just changed, so an earlier bitmap must not answer for them. This
    // also makes the first pass start without one.
    t.Cursor.DisableRecordBitmap();

    std::vector<Row> model;
    for (const Row& r : rows) {
      bool ok = std::all_of(predicates.begin(), predicates.end(), [&](const Predicate& p) { return p.Holds(r); });
      if (lo.on) ok = ok && (lo.exclusive ? rangeCompare(r, lo) > 0 : rangeCompare(r, lo) >= 0);
      if (hi.on) ok = ok && (hi.exclusive ? rangeCompare(r, hi) < 0 : rangeCompare(r, hi) <= 0);
      if (ok) model.push_back(r);
    }
    std::sort(model.begin(), model.end(), [&](const Row& a, const Row& b) { return key(a) < key(b); });
    // Sorting has put equal values side by side, so comparing with the last kept row is enough:
    // (2,1), (2,5), (3,0) becomes (2,1), (3,0).
    if (distinct) {
      const auto first = [&](const Row& r) { return firstColumn == 0 ? r.X : r.Y; };
      std::vector<Row> once;
      for (const Row& r : model)
        if (once.empty() || first(once.back()) != first(r)) once.push_back(r);
      model = once;
    }
    std::vector<int64_t> want;
    for (const Row& r : model) want.push_back(r.Bit);
    std::vector<int64_t> wantBack(want.rbegin(), want.rend());

    auto walk = [&](TVLMGetRecordMode mode, bool values) {
      std::vector<int64_t> seen;
      if (mode == grmNext) {
        t.Cursor.InternalFirst();
      } else {
        t.Cursor.InternalLast();
      }
      // The size limit ends a walk that never reaches the end. It allows one record too many, so
      // the comparison still fails.
      while (t.Table->GetRecordBuffer(&t.Cursor, mode) == grrOK && seen.size() <= rows.size())
        seen.push_back(values ? t.Column(firstColumn) : t.Table->RecordIDToBitNo(t.Cursor.CurrentRecordID));
      return seen;
    };
    std::vector<int64_t> wantValuesBack;
    for (const Row& r : model) wantValuesBack.insert(wantValuesBack.begin(), firstColumn == 0 ? r.X : r.Y);
    SCOPED_TRACE(::testing::Message() << "round " << round << " order '" << order << "' rows " << rows.size()
                                      << " filters " << predicates.size() << " range " << lo.on << hi.on
                                      << " distinct " << distinct << " lo " << lo.a << "," << lo.b << "/"
                                      << lo.fields << (lo.exclusive ? "x" : "") << " p "
                                      << (predicates.empty() ? -1 : predicates[0].Column) << " "
                                      << (predicates.empty() ? -1 : int(predicates[0].Op)) << " "
                                      << (predicates.empty() ? -1 : predicates[0].Value));

    // Record by record first, then through the complete bitmap.
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(walk(grmNext, false), want) << "pass " << pass;
      if (distinct) {
        // Backwards DISTINCT lands on some record of each value.
        EXPECT_EQ(walk(grmPrior, true), wantValuesBack) << "pass " << pass;
      } else {
        EXPECT_EQ(walk(grmPrior, false), wantBack) << "pass " << pass;
      }
      // The count comes between the passes because it builds the bitmap; taken earlier, it would
      // leave the record-by-record walk untested.
      if (pass == 0) {
        EXPECT_EQ(t.Table->GetRecordCount(&t.Cursor), static_cast<int64_t>(model.size()));
      }
    }
    if (t.Cursor.IsViewRestricted()) {
      t.Cursor.InternalFirst();
      for (int64_t recNo = 1; recNo <= static_cast<int64_t>(model.size()); ++recNo) {
        ASSERT_EQ(t.Table->GetRecordBuffer(&t.Cursor, grmNext), grrOK);
        ASSERT_EQ(t.Table->GetRecNo(&t.Cursor), recNo);
      }
      if (!model.empty()) {
        // Record numbers start at 1, hence the shift by one when indexing want.
        const int64_t recNo = 1 + pick(static_cast<int>(model.size()));
        t.Table->SetRecNo(&t.Cursor, recNo);
        EXPECT_EQ(t.Table->RecordIDToBitNo(t.Cursor.CurrentRecordID), want[static_cast<size_t>(recNo - 1)]);
      }
    }

    // Locate: the first record of the view, in its order, that also
    // satisfies the search.
    if (!distinct) {
      const Predicate p{pick(2), ops[pick(5)], pick(spread)};
      quvtest::ColumnPredicate search(&t.Cursor.FieldDefs, p.Column, p.Op, p.Value);
      const auto hit = std::find_if(model.begin(), model.end(), [&](const Row& r) { return p.Holds(r); });
      t.Cursor.InternalFirst();
      ASSERT_EQ(t.Table->Locate(&t.Cursor, &search), hit != model.end());
      if (hit != model.end()) {
        EXPECT_EQ(t.Table->RecordIDToBitNo(t.Cursor.CurrentRecordID), hit->Bit);
      }
    }

    // The cursor outlives keep, so its raw filter pointer is cleared first. The range is likewise
    // reset before its key buffers are freed.
    t.Cursor.SQLFilterExpression = nullptr;
    t.Cursor.ResetRange();
    for (uint8_t*& k : keys) t.Cursor.FreeRecordBuffer(k);
    // Stops at the first bad round, so the trace describes a single data set.
    if (HasFatalFailure() || HasFailure()) break;
  }
}

// Three table kinds times two index kinds give six tests of up to 120 rounds.
INSTANTIATE_TEST_SUITE_P(Scans, ScanProperty,
                         ::testing::Combine(::testing::Values(TableKind::Memory, TableKind::Temp, TableKind::Disk),
                                            ::testing::Values(kSortedStandIn, kBTree)),
                         [](const auto& info) {
                           return std::string(quvtest::KindName(std::get<0>(info.param))) +
                                  std::get<1>(info.param).Name;
                         });

}  // namespace
