// A moment of change stamps: inside it a dataset's store is read fresh once
// and again only when this process's own view of it moved.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/db/ChangeStamps.h"
#include "platform/db/ClientDataSet.h"

using namespace plat::db;

namespace {

// One store behind every dataset: its counter as the file holds it, and as
// this process last loaded it. A fresh read loads the file's.
class TStore final : public IChangeStamps {
public:
  uint64_t File = 1, Memory = 1;
  int FreshReads = 0;

  bool ChangeStamp(TDataSet&, bool Fresh, uint64_t& Stamp) override {
    if (Fresh) {
      ++FreshReads;
      Memory = File;
    }
    Stamp = Memory;
    return true;
  }
  bool OnlyOwnEditsSince(const TDataSet&, uint64_t, uint64_t, const std::vector<const TField*>&) override {
    return false;
  }
  // A commit of another process; one made here is loaded at once.
  void Other() { ++File; }
  void Own() { Memory = ++File; }
};

TEST(ChangeStamps, AMomentReadsAStoreAfreshOnlyWhenItsOwnViewMoved) {
  TStore store;
  TClientDataSet a, b;
  std::unique_ptr<TStampMoment> outer, inner;
  struct TStep {
    const char* What;
    std::function<void()> Before;
    TDataSet* Ds;
    uint64_t Stamp;
    bool Fresh;  // the store was read fresh
  };
  const TStep steps[] = {
      {"outside a moment", [] {}, &a, 1, true},
      {"again, after another process's commit", [&] { store.Other(); }, &a, 2, true},
      {"the first read of a moment", [&] { outer = std::make_unique<TStampMoment>(); }, &a, 2, true},
      {"another process's commit waits for the moment's end", [&] { store.Other(); }, &a, 2, false},
      {"another dataset reads on its own", [] {}, &b, 3, true},
      {"which took the commit in: read again", [] {}, &a, 3, true},
      {"nothing moved", [] {}, &a, 3, false},
      {"a change made here", [&] { store.Own(); }, &a, 4, true},
      {"an inner moment ending ends nothing",
       [&] {
         inner = std::make_unique<TStampMoment>();
         store.Other();
         inner.reset();
       },
       &a, 4, false},
      {"the moment's end shows the commit", [&] { outer.reset(); }, &a, 5, true},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    step.Before();
    const int reads = store.FreshReads;
    uint64_t stamp = 0;
    ASSERT_TRUE(FreshChangeStamp(store, *step.Ds, stamp));
    EXPECT_EQ(stamp, step.Stamp);
    EXPECT_EQ(store.FreshReads > reads, step.Fresh);
  }
}

// Each outermost moment has its own number, which an inner one shares.
TEST(ChangeStamps, MomentsAreToldApart) {
  EXPECT_EQ(TStampMoment::Current(), 0u);
  uint64_t first = 0;
  {
    const TStampMoment outer;
    first = TStampMoment::Current();
    EXPECT_NE(first, 0u);
    {
      const TStampMoment inner;
      EXPECT_EQ(TStampMoment::Current(), first);
    }
    EXPECT_EQ(TStampMoment::Current(), first);
  }
  EXPECT_EQ(TStampMoment::Current(), 0u);
  const TStampMoment next;
  EXPECT_NE(TStampMoment::Current(), 0u);
  EXPECT_NE(TStampMoment::Current(), first);
}

}  // namespace
