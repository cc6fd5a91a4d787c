#include "platform/db/ChangeStamps.h"

#include <atomic>

namespace plat::db {

namespace {
std::atomic<IChangeStamps*> gStamps{nullptr};
}  // namespace

IChangeStamps* ChangeStamps() { return gStamps.load(std::memory_order_acquire); }

void RegisterChangeStamps(IChangeStamps* Stamps) { gStamps.store(Stamps, std::memory_order_release); }

}  // namespace plat::db
