#pragma once
// What a store can tell a reader of a dataset about changes since it last
// looked, so that the reader may keep what it read instead of reading it
// again. A store registers its answers once; datasets of other stores (and
// every dataset while none is registered) keep no stamp, and their readers
// read again as ever.
#include <cstdint>
#include <vector>

namespace plat::db {

class TDataSet;
class TField;

class IChangeStamps {
public:
  // A stamp of the dataset's store as a read would see it now (Fresh: as
  // another process left it too), or as this process holds it in memory;
  // it moves with every change and never comes back to a value it had for
  // other contents. False when the store keeps none.
  virtual bool ChangeStamp(TDataSet& Ds, bool Fresh, uint64_t& Stamp) = 0;
  // Whether everything the store took between the stamps Since and Now was
  // edits posted through Ds that changed none of Watched: a reader that saw
  // the store at Since sees the same values of Watched at Now.
  virtual bool OnlyOwnEditsSince(const TDataSet& Ds, uint64_t Since, uint64_t Now,
                                 const std::vector<const TField*>& Watched) = 0;

protected:
  ~IChangeStamps() = default;
};

// The registered answers, or nullptr.
IChangeStamps* ChangeStamps();
void RegisterChangeStamps(IChangeStamps* Stamps);

// Stamps.ChangeStamp(Ds, true, Stamp), read once per moment (TStampMoment).
bool FreshChangeStamp(IChangeStamps& Stamps, TDataSet& Ds, uint64_t& Stamp);

// One moment of a reader that looks at a dataset's stamp several times in a
// row (the controls showing one record, a flow and the display it ends
// in). While one lives, the first fresh stamp read of a dataset serves
// every later fresh read of it as long as this process's own view of the
// store still holds that stamp: a change made here, or one of another
// process that some read here has taken in meanwhile, moves it and is read
// afresh. A change another process commits during the moment that nothing
// here has seen yet counts as coming right after it, and shows at the next
// fresh read once the moment ends. Moments nest; the outermost ends it.
// One thread's moment covers that thread's reads only.
class TStampMoment {
public:
  // The outermost moment this thread is in, 0 outside one: every moment
  // has its own number, so an answer kept under one is not taken for
  // another's.
  static uint64_t Current();

  TStampMoment();
  ~TStampMoment();
  TStampMoment(const TStampMoment&) = delete;
  TStampMoment& operator=(const TStampMoment&) = delete;
};

}  // namespace plat::db
