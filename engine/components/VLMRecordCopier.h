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
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Component.h"
#include "platform/db/DataSet.h"

namespace vlm {

class TVLMCursor;
class TVLMDataSet;
class TVLMPageRun;

// Where one visible column lies in the memory records of two cursors.
// Columns of one storage type and size, no BLOB, are copied as the
// cursor's CopyFieldValue copies them: the null flag, and when it is clear
// the value's bytes; the places are looked up once for a copy of many
// records instead of for every value.
struct TStoredColumn {
  int32_t FromBit, ToBit;
  size_t FromOffset, ToOffset, Size;
};

// Whether the visible column FromColumn of From and ToColumn of To exist
// and are stored alike (one storage type and size, no BLOB).
bool StoredAlike(const TVLMCursor& From, int32_t FromColumn, const TVLMCursor& To, int32_t ToColumn);
// The places of the pairs (column of From, column of To), all stored alike.
std::vector<TStoredColumn> StoredColumns(const TVLMCursor& From, const TVLMCursor& To,
                                         const std::vector<std::pair<int32_t, int32_t>>& Columns);
// Copies the columns of the record From into the record To.
void CopyStoredColumns(const std::vector<TStoredColumn>& Columns, const uint8_t* From, uint8_t* To);

// A record buffer of a cursor of its own for the reads of one walk, the
// cursor's current buffer put back when it goes.
class TVLMCursorRowBuffer {
public:
  explicit TVLMCursorRowBuffer(TVLMCursor& Cursor);
  ~TVLMCursorRowBuffer();
  TVLMCursorRowBuffer(const TVLMCursorRowBuffer&) = delete;
  TVLMCursorRowBuffer& operator=(const TVLMCursorRowBuffer&) = delete;

  // Makes the buffer the cursor's current one and answers it.
  uint8_t* Use();

private:
  TVLMCursor& FCursor;
  uint8_t* const FShown;
  uint8_t* FRow;
};

// Records appended to an engine table through its cursor alone, as the
// table component's append, field assignments and post reach that cursor,
// but without the component's record window, which reads the new record's
// neighbours again after every post. What the component would refuse is
// refused with the component's own error: a required field left NULL
// before the post, then whatever the cursor's post refuses, the new record
// cancelled.
class TVLMCursorAppender {
public:
  // Whether Dest takes records this way, its visible columns Filled being
  // given values: an open table component that may take records, with no
  // events of its own or of its fields, data fields only, no master link,
  // no BLOB column (those go through the component's streams) and no field
  // default of the component outside Filled.
  static bool Fits(plat::db::TDataSet& Dest, const std::vector<int32_t>& Filled);

  // With PageRun, the new pages of the records take their numbers as one
  // run (TVLMPageRun); without, each new page is found as the component's
  // post finds it.
  explicit TVLMCursorAppender(TVLMDataSet& Dest, bool PageRun = true);
  ~TVLMCursorAppender();
  TVLMCursorAppender(const TVLMCursorAppender&) = delete;
  TVLMCursorAppender& operator=(const TVLMCursorAppender&) = delete;

  TVLMCursor& Cursor() { return FCursor; }
  // A new record, as the component's insert makes it, in the cursor's
  // current buffer.
  void NewRecord();
  // Posts the new record; a refusal cancels it and raises.
  void Post();
  // Drops the new record, as the component's cancel of an insert does.
  void Cancel();

private:

  TVLMDataSet& FDest;
  TVLMCursor& FCursor;
  // The new pages of the rows take their numbers as one run (PageRun).
  std::unique_ptr<TVLMPageRun> FPageRun;
  uint8_t* const FShown;
  uint8_t* FRow = nullptr;
  std::vector<int32_t> FRequired;  // visible columns, in the order of the fields
};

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
// While one lives, a table copy of this thread (TVLMTable::CopyTable) into
// a file no other process shares commits the whole table in one batch of
// the storage layer instead of a commit every 20,000 rows: for a rebuild's
// new file, which nobody opens before it is complete and which goes when it
// is not. The batch keeps its changed pages within the spill limit; the
// table's plain indexes keep their keys until it ends (up to a bound) and
// are then laid down from the bottom up from the sorted keys.
class TVLMWholeTableCopies {
public:
  TVLMWholeTableCopies();
  ~TVLMWholeTableCopies();
  TVLMWholeTableCopies(const TVLMWholeTableCopies&) = delete;
  TVLMWholeTableCopies& operator=(const TVLMWholeTableCopies&) = delete;
};

// OnPosted, when given, runs after each record Dest took.
bool CopyDataSetRecords(const plat::db::TComponent* Self, plat::db::TDataSet& Source, plat::db::TDataSet& Dest,
                        int32_t MaxProgress, int32_t MinProgress, const TVLMDataSetProgressEvent& OnProgress,
                        bool MatchByObjectId, bool IgnoreErrors, bool& Continue, std::string& Log,
                        const std::function<void()>& OnPosted = {});

}  // namespace vlm
