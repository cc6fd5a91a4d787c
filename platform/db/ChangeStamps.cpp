/*
 * Holds one process-wide pointer to the stamp source, never deleted here, and a per-thread list of
 * stamps read fresh. FreshChangeStamp uses that list only while a TStampMoment lives on the
 * thread; otherwise each call makes a fresh read.
 */
#include "platform/db/ChangeStamps.h"

#include <atomic>
#include <utility>
#include <vector>

namespace plat::db {

namespace {
std::atomic<IChangeStamps*> gStamps{nullptr};

// The datasets read fresh in this thread's moment, with the stamp read.
struct TMoment {
  int Depth = 0;
  uint64_t Serial = 0;
  std::vector<std::pair<const TDataSet*, uint64_t>> Seen;
};
thread_local TMoment tMoment;
std::atomic<uint64_t> gMomentSerial{0};

}  // namespace

IChangeStamps* ChangeStamps() { return gStamps.load(std::memory_order_acquire); }

void RegisterChangeStamps(IChangeStamps* Stamps) { gStamps.store(Stamps, std::memory_order_release); }

bool FreshChangeStamp(IChangeStamps& Stamps, TDataSet& Ds, uint64_t& Stamp) {
  TMoment& m = tMoment;
  std::pair<const TDataSet*, uint64_t>* seen = nullptr;
  if (m.Depth > 0) {
    for (auto& s : m.Seen)
      if (s.first == &Ds) seen = &s;
    // Nothing here moved the store since it was read fresh in this moment.
    uint64_t held = 0;
    // With 7 remembered, a held 7 is answered without a fresh read; a held 8 falls through, and
    // the fresh stamp replaces the 7.
    if (seen && Stamps.ChangeStamp(Ds, false, held) && held == seen->second) {
      Stamp = held;
      return true;
    }
  }
  if (!Stamps.ChangeStamp(Ds, true, Stamp)) return false;
  if (seen) seen->second = Stamp;
  else if (m.Depth > 0) m.Seen.emplace_back(&Ds, Stamp);
  return true;
}

TStampMoment::TStampMoment() {
  // fetch_add returns the old count, so the first moment gets 1 and 0 stays free to mean none.
  if (tMoment.Depth++ == 0) tMoment.Serial = gMomentSerial.fetch_add(1, std::memory_order_relaxed) + 1;
}

TStampMoment::~TStampMoment() {
  if (--tMoment.Depth > 0) return;
  tMoment.Seen.clear();
  tMoment.Serial = 0;
}

uint64_t TStampMoment::Current() { return tMoment.Serial; }

}  // namespace plat::db
