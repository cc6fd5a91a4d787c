#pragma once
// A store with change stamps behind one dataset, registered while it lives,
// so that the dataset keeps its window across appends and posts as one of
// the engine's does: each record stored moves the stamp by one, and a
// change from elsewhere (Other) moves it further.
#include <cstdint>
#include <vector>

#include "platform/db/ChangeStamps.h"
#include "platform/db/DataSet.h"

class TStampedStore final : public plat::db::IChangeStamps {
public:
  explicit TStampedStore(plat::db::TDataSet& Ds) : FDs(Ds), FWas(plat::db::ChangeStamps()) {
    plat::db::RegisterChangeStamps(this);
  }
  ~TStampedStore() { plat::db::RegisterChangeStamps(FWas); }
  TStampedStore(const TStampedStore&) = delete;
  TStampedStore& operator=(const TStampedStore&) = delete;

  // Without a filter the dataset counts every record it stores.
  bool ChangeStamp(plat::db::TDataSet& Ds, bool, uint64_t& Stamp) override {
    if (&Ds != &FDs) return false;
    Stamp = FBase + static_cast<uint64_t>(FDs.RecordCount());
    return true;
  }
  bool OnlyOwnEditsSince(const plat::db::TDataSet&, uint64_t, uint64_t,
                         const std::vector<const plat::db::TField*>&) override {
    return false;
  }
  void Other() { FBase += 1000; }

private:
  plat::db::TDataSet& FDs;
  plat::db::IChangeStamps* FWas;
  uint64_t FBase = 1;
};
