#pragma once
// The events of the table component's long operations (copy, import,
// export, restructure, batch move): each reports through its Before event,
// its progress event, whose Continue false cancels, and its After event.
// Where an event is not assigned the engine's wait window stands in, unless
// the table is temporary or its database is in SilentMode.
#include <cstdint>

#include "engine/components/VLMServices.h"
#include "engine/components/VLMTable.h"

namespace vlm {

// A table copied onto itself: (database, table).
inline constexpr TVLMServiceError VLMErrCopyIntoItself{30447, "Cannot copy table '%s.%s' into it self"};

// One long table operation: its events and the text of its wait window.
struct TTableOperation {
  TVLMDataSetNotifyEvent TVLMTable::*Before;
  TVLMTableProgressEvent TVLMTable::*Progress;
  TVLMDataSetNotifyEvent TVLMTable::*After;
  const char* WaitText;
};

// Before: the Before event with Sender; without it the wait window is made,
// set to 0 and armed with the operation's text.
void InternalBefore(TVLMTable& Table, const TTableOperation& Operation, plat::db::TDataSet& Sender);
inline void InternalBefore(TVLMTable& Table, const TTableOperation& Operation) {
  InternalBefore(Table, Operation, Table);
}
// Progress: the progress event with the table as Sender; without it the
// wait window's bar, and Continue false once its Abort was clicked.
void InternalProgress(TVLMTable& Table, const TTableOperation& Operation, int32_t PercentDone, bool& Continue);
// After: the After event with Sender; without it the wait window closes.
void InternalAfter(TVLMTable& Table, const TTableOperation& Operation, plat::db::TDataSet& Sender);
inline void InternalAfter(TVLMTable& Table, const TTableOperation& Operation) {
  InternalAfter(Table, Operation, Table);
}

}  // namespace vlm
