#pragma once
// CopyDataSetRecords: copies every record of one dataset into another, field
// by field, between any two datasets of the dataset framework (an engine
// table or query, an in-memory dataset, ...). The table component imports,
// exports, copies and restructures tables with it, and the maintenance by
// rebuild copies every table of a database through it.
//
// Fields are matched by name: a source field is copied into the destination
// field of its name, converting between the field types; fields only the
// source has are left out, fields only the destination has keep the values a
// new record gets. A restructure matches by the columns' object ids instead
// (MatchByObjectId), so that a column that was renamed keeps its values.
//
// Contract:
//   1. Every record the source can read is appended to the destination, or
//      written to Log as lost: nothing is dropped without a line in Log.
//   2. The result is true only when every record and field arrived as it
//      was and the copy was not stopped: a field stored as null because the
//      destination could not take its value, a record the destination
//      refused, a record of the source that could not be read, and a stop
//      from the progress handler all answer false. With IgnoreErrors a
//      record the source could not read is only logged (a repair keeps what
//      it can and hands the log on).
//   3. Without IgnoreErrors the first field or record the destination
//      refuses ends the copy with that exception, after its line is in Log;
//      the destination may still be inserting then, and the caller cancels
//      or closes it.
//   4. The source is back on the record it stood on when the copy began, also
//      when the copy raised.
//   5. The copy ends: a record the source cannot move to is skipped by its
//      record number, and when no later record can be reached the copy
//      stops instead of reading the last good record again.
//
// Progress is reported after the first record and then after every n-th,
// n being the smaller of 30 and (record count / (MaxProgress - MinProgress))
// + 1, with a value from MinProgress to MaxProgress; an empty source reports
// nothing.
//
// Log lines end in "\r\n" and are appended; Log is never cleared. Texts are
// UTF-8.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/db/Component.h"
#include "platform/db/DataSet.h"

namespace vlm {

// A progress report of a long operation on datasets: Sender is the dataset
// the records come from, PercentDone the progress so far. Setting Continue
// false stops the operation after the current record.
using TVLMDataSetProgressEvent = std::function<void(plat::db::TDataSet& Sender, int32_t PercentDone, bool& Continue)>;

// Native code of a source field definition that has no field object.
inline constexpr int32_t VLMErrCopyFieldNotSupported = 10499;

// The copier's log lines (Windows line ends). The table is named "unknown"
// when the copy does not run for a table component.
inline constexpr const char* SVLMCopyFieldNotSupported =
    "Error copying table \"%s\". Field '%s' was not copied: its data type is not supported\r\n";
inline constexpr const char* SVLMCopyFieldError =
    "Error copying table \"%s\". Record #%d, field '%s' was copied with Null value due to error: %s\r\n";
inline constexpr const char* SVLMCopyRecordError =
    "Error copying table \"%s\". Record #%d was not imported due to error: %s\r\n";
inline constexpr const char* SVLMCopyRecordSkipped = "Record #%d corrupted and skipped.\r\n";
inline constexpr const char* SVLMCopyTerminated = "Terminated by User.\r\n";

// Copies every record of Source into Dest (both open); see the contract
// above. Self is the component the copy runs for: a table component names
// its table in the log lines. OnProgress may be empty. Continue is set false
// when the progress handler stopped the copy.
bool CopyDataSetRecords(const plat::db::TComponent* Self, plat::db::TDataSet& Source, plat::db::TDataSet& Dest,
                        int32_t MaxProgress, int32_t MinProgress, const TVLMDataSetProgressEvent& OnProgress,
                        bool MatchByObjectId, bool IgnoreErrors, bool& Continue, std::string& Log);

}  // namespace vlm
