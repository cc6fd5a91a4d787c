/*
 * Routes the start, progress and end of a long table operation to the handlers that the
 * operation's member pointers select on the table, or else to a wait window kept in the table's
 * frmWait.
 */
#include "engine/components/VLMTableOperation.h"

#include <memory>

#include "engine/components/VLMDatabase.h"

namespace vlm {

namespace {

// No wait window for a temporary table or a database in SilentMode.
bool Quiet(TVLMTable& Table) {
  if (Table.Temporary()) return true;
  TVLMDatabase* database = Table.Database();
  // A table with no database is not quiet, so it gets the window.
  return database && database->SilentMode();
}

}  // namespace

void InternalBefore(TVLMTable& Table, const TTableOperation& Operation, plat::db::TDataSet& Sender) {
  if (const TVLMDataSetNotifyEvent& event = Table.*Operation.Before) {
    event(Sender);
    return;
  }
  if (Quiet(Table)) return;
  Table.frmWait = std::make_unique<TVLMWaitWindow>();
  Table.frmWait->SetPosition(0);
  // Only starts a timer; when it fires, work already past 50 percent shows no window.
  Table.frmWait->Show(Operation.WaitText);
  Table.frmWait->ProcessMessages();
}

void InternalProgress(TVLMTable& Table, const TTableOperation& Operation, int32_t PercentDone, bool& Continue) {
  if (const TVLMTableProgressEvent& event = Table.*Operation.Progress) {
    event(Table, PercentDone, Continue);
    return;
  }
  // frmWait is null if a Before handler ran instead; Continue then keeps the caller's value.
  if (Quiet(Table) || !Table.frmWait) return;
  Continue = Table.frmWait->Progress(PercentDone);
}

void InternalAfter(TVLMTable& Table, const TTableOperation& Operation, plat::db::TDataSet& Sender) {
  if (const TVLMDataSetNotifyEvent& event = Table.*Operation.After) {
    event(Sender);
    return;
  }
  // Tests the window, not Quiet, so one already open closes even if SilentMode was switched on
  // meanwhile.
  if (Table.frmWait) {
    Table.frmWait->Close();
    Table.frmWait.reset();
  }
}

}  // namespace vlm
