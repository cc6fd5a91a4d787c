// The table's key ranges and its master link: the link's values become the
// range of the detail table.
//
// Key buffer items at the cursor's KeyOffset: a modified byte, an exclusive
// byte and an int32 field count (0: all fields of the current index).
#include <cstring>

#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"

namespace vlm {

namespace {

constexpr const char* kNilPointer = "Nil pointer occured";
constexpr int32_t kExclusiveItem = 1;
constexpr int32_t kFieldCountItem = 2;
// How long a range change waits for the shared table lock that keeps
// writers of other sessions out while it reads; it goes on without it.
constexpr int32_t kSharedLockTries = 900;
constexpr int32_t kSharedLockDelay = 100;

TVLMCursor& RequireCursor(TVLMCursor* Cursor, int32_t Code) {
  if (!Cursor) throw EVLMException(Code, kNilPointer);
  return *Cursor;
}

int32_t KeyFieldCountOf(const uint8_t* Buffer, const TVLMCursor& Cursor) {
  int32_t count = 0;
  std::memcpy(&count, Buffer + Cursor.KeyOffset + kFieldCountItem, sizeof count);
  return count;
}

// Runs Body under the shared table lock when it can be had, else without.
template <class F>
void UnderSharedLock(TVLMCursor& Cursor, F&& Body) {
  const bool locked = Cursor.LockTable(ltS, kSharedLockTries, kSharedLockDelay, false);
  TFinally release([&] {
    if (locked) {
      try {
        Cursor.UnlockTable(ltS, true);
      } catch (...) {
      }
    }
  });
  Body();
}

}  // namespace

void TVLMTable::SetLinkRanges(const std::vector<plat::db::TField*>& MasterFields) {
  TVLMCursor& cursor = RequireCursor(Handle(), 10299);
  const plat::db::TDataSetState saved = SetTempState(plat::db::dsSetKey);
  TFinally restore([&] { RestoreState(saved); });
  uint8_t* start = KeyBuffers(kiRangeStart);
  InitKeyBuffer(start);
  FKeyBuffer = start;
  start[cursor.KeyOffset] = 1;
  for (size_t i = 0; i < MasterFields.size(); ++i)
    GetIndexField(static_cast<int32_t>(i))->SetValue(MasterFields[i]->Value());
  const auto count = static_cast<int32_t>(MasterFields.size());
  std::memcpy(start + cursor.KeyOffset + kFieldCountItem, &count, sizeof count);
  std::memcpy(KeyBuffers(kiRangeEnd), start, static_cast<size_t>(cursor.KeyBufferSize));
}

bool TVLMTable::SetCursorRange() {
  TVLMCursor& cursor = RequireCursor(Handle(), 10296);
  uint8_t* start = KeyBuffers(kiRangeStart);
  uint8_t* end = KeyBuffers(kiRangeEnd);
  uint8_t* curStart = KeyBuffers(kiCurRangeStart);
  uint8_t* curEnd = KeyBuffers(kiCurRangeEnd);
  for (uint8_t* buffer : {start, curStart, end, curEnd}) cursor.ClearStringFieldsGarbage(buffer);
  const auto size = static_cast<size_t>(cursor.KeyBufferSize);
  if (std::memcmp(start, curStart, size) == 0 && std::memcmp(end, curEnd, size) == 0) return false;
  std::memcpy(curStart, start, size);
  std::memcpy(curEnd, end, size);
  auto fieldCount = [&](const uint8_t* Buffer) {
    const int32_t count = KeyFieldCountOf(Buffer, cursor);
    return count == 0 ? IndexFieldCount() : count;
  };
  // The cursor keeps the buffers it is given: the copies stay as they are
  // while the range being edited changes.
  cursor.ApplyRange(curStart, curEnd, fieldCount(curStart), fieldCount(curEnd),
                    curStart[cursor.KeyOffset + kExclusiveItem] != 0, curEnd[cursor.KeyOffset + kExclusiveItem] != 0);
  return true;
}

void TVLMTable::ApplyRange() {
  CheckBrowseMode();
  if (!SetCursorRange()) return;
  UnderSharedLock(*Handle(), [this] { First(); });
}

void TVLMTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  if (!ResetCursorRange()) return;
  UnderSharedLock(*Handle(), [this] { Resync(0); });
}

void TVLMTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges(FMasterLink->Fields());
  ApplyRange();
}

void TVLMTable::MasterDisabled() { CancelRange(); }

}  // namespace vlm
