// The local cursor's filters, searches, DISTINCT views and BLOB streams.
#include <memory>
#include <string>

#include "engine/components/VLMLocalCursor.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/storage/engines/VLMDiskTable.h"
#include "engine/storage/schema/VLMScanConditions.h"
#include "engine/storage/tables/VLMDatabaseData.h"
#include "engine/storage/tables/VLMTableData.h"

namespace vlm {

// ------------------------------------------------ filters and searches

std::unique_ptr<IVLMValueExpression> TVLMLocalCursor::NewExpression(const char* What) const {
  IVLMExpressionFactory* factory = ExpressionFactory();
  if (!factory) RaiseServiceError(VLMErrCursorNoExpressions, {What});
  return factory->CreateExpression();
}

bool TVLMLocalCursor::LocateByExpression(TVLMTableData& Table, IVLMValueExpression& Expression, const char* What) {
  IVLMScanExpression* scan = Expression.AsScanExpression();
  if (!scan) RaiseServiceError(VLMErrCursorNotScanExpression, {What});
  return Table.Locate(this, scan);
}

void TVLMLocalCursor::ApplyDistinct(const std::vector<std::string>& FieldNamesList,
                                    const std::vector<std::string>& AscDescList,
                                    const std::vector<std::string>& CaseSensitivityList) {
  TVLMTableData& table = OpenTableData("ApplyDistinct");
  TVLMDatabaseLock lock(table.DatabaseData);
  bool created = false;
  SetIndexName(FindOrCreateIndex(FieldNamesList, AscDescList, CaseSensitivityList, created));
  DistinctFieldCount = static_cast<int32_t>(FieldNamesList.size());
  DisableRecordBitmap();
}

void TVLMLocalCursor::ActivateFilters(const std::string& FilterText, bool CaseInsensitive, bool PartialKey) {
  OpenTableData("ActivateFilters");
  // The old filter goes first: a text that does not parse leaves the
  // cursor unfiltered by text rather than filtered by a text it no longer
  // has.
  FilterExpression.reset();
  DisableRecordBitmap();
  std::unique_ptr<IVLMValueExpression> expression = NewExpression("ActivateFilters");
  expression->ParseForFilter(this, FilterText, CaseInsensitive, PartialKey);
  FilterExpression = std::move(expression);
}

void TVLMLocalCursor::DeactivateFilters() {
  FilterExpression.reset();
  DisableRecordBitmap();
}

bool TVLMLocalCursor::Locate(const std::vector<std::string>& KeyFields, const std::vector<TVLMVariant*>& KeyValues,
                             bool CaseInsensitive, bool PartialKey) {
  TVLMTableData& table = OpenTableForRead("Locate");
  std::string names;
  for (const std::string& field : KeyFields) {
    if (!names.empty()) names += ';';
    names += field;
  }
  std::unique_ptr<IVLMValueExpression> expression = NewExpression("Locate");
  expression->ParseForLocate(this, names, KeyValues, CaseInsensitive, PartialKey);
  return LocateByExpression(table, *expression, "Locate");
}

bool TVLMLocalCursor::FindKey(TVLMSearchCondition SearchCondition) {
  return OpenTableForRead("FindKey").FindKey(this, SearchCondition);
}

bool TVLMLocalCursor::IsAnyRecordMatchCondition(const std::string& FieldName, TVLMDataOperator Operator,
                                                const TVLMVariant& Value) {
  TVLMTableData& table = OpenTableForRead("IsAnyRecordMatchCondition");
  std::unique_ptr<IVLMValueExpression> expression = NewExpression("IsAnyRecordMatchCondition");
  expression->ParseForIsAnyRecordMatchCondition(this, FieldName, Operator, Value);
  // A question about the table: the cursor keeps its place and its record.
  TVLMDatabaseLock lock(table.DatabaseData);
  uint8_t* position = SavePosition();
  uint8_t* current = CurrentRecordBuffer;
  uint8_t* scratch = AllocateRecordBuffer();
  TFinally restore([&] {
    RestorePosition(position);
    FreePosition(position);
    CurrentRecordBuffer = current;
    FreeRecordBuffer(scratch);
  });
  CurrentRecordBuffer = scratch;
  return LocateByExpression(table, *expression, "IsAnyRecordMatchCondition");
}

// --------------------------------------------------------- BLOB streams

int32_t TVLMLocalCursor::PhysicalBlobFieldNo(int32_t FieldNo, const TVLMServiceError& Error) const {
  if (FieldNo < 0 || FieldNo >= VisibleFieldDefs.Count())
    RaiseServiceError(Error, {FieldNo, VisibleFieldDefs.Count()});
  return VisibleFieldDefs.GetFieldDef(FieldNo)->FieldNoReference;
}

TVLMLocalBLOBStream* TVLMLocalCursor::CreateBlobStreamBody(bool ToInsert, int32_t FieldNo,
                                                           TVLMBLOBOpenMode OpenMode) {
  const int32_t physical = PhysicalBlobFieldNo(FieldNo, VLMErrBLOBStreamFieldNo);
  if (OpenMode != bomRead) {
    for (const std::unique_ptr<TVLMStream>& listed : BLOBStreams) {
      const auto* other = dynamic_cast<const TVLMLocalBLOBStream*>(listed.get());
      if (other && other->FieldNo() == physical && other->ForWriting()) {
        const TVLMFieldDef* def = FieldDefs.GetFieldDef(physical);
        RaiseServiceError(VLMErrBLOBFieldAlreadyOpened, {physical, def ? def->Name : std::string()});
      }
    }
  }
  auto stream = std::make_unique<TVLMLocalBLOBStream>(
      FTableData->InternalCreateBlobStream(this, ToInsert, physical, OpenMode), this, OpenMode, physical);
  // A stream for writing only is the column's new value from the start,
  // also when nothing is ever written into it.
  if (OpenMode == bomWrite) stream->SetModified(true);
  TVLMLocalBLOBStream* result = stream.get();
  BLOBStreams.push_back(std::move(stream));
  return result;
}

TVLMStream* TVLMLocalCursor::InternalCreateBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo,
                                                      TVLMBLOBOpenMode OpenMode, bool CanDoGetRecordBuffer) {
  TVLMTableData& table = OpenTableForRead("InternalCreateBlobStream");
  TVLMDatabaseLock lock(table.DatabaseData);
  ErrorCode = cecOK;
  if (!MultiUser() || !FDiskTable) return CreateBlobStreamBody(ToInsert, FieldNo, OpenMode);

  // The shared table lock keeps other sessions from changing the table
  // while the value of a record that is only browsed is read.
  const int32_t session = SessionID();
  if (!FDiskTable->LockTable(session, ltS, LockWaits.BlobTable.TryCount, LockWaits.BlobTable.DelayMS, true)) {
    // No stream, and the caller learns why: a value that could not be
    // reached must not pass for an empty one.
    ErrorCode = cecTableLocked;
    return nullptr;
  }
  TFinally unlock([&] { FDiskTable->UnlockTable(session, ltS, false); });
  if (!ToInsert && !ToEdit && CanDoGetRecordBuffer && BLOBStreams.empty()) {
    // The browsed record may have changed since it was read.
    uint8_t* position = SavePosition();
    TFinally restore([&] {
      RestorePosition(position);
      FreePosition(position);
    });
    if (!ReReadCurrent()) {
      // Deleted by another session meanwhile: no stream, no error; the
      // dataset refreshes.
      RestoreSaved();
      ErrorCode = cecUpdateRecordDeleted;
      return nullptr;
    }
  }
  return CreateBlobStreamBody(ToInsert, FieldNo, OpenMode);
}

void TVLMLocalCursor::FreeBLOBStream(size_t Index) noexcept {
  std::unique_ptr<TVLMStream> stream = std::move(BLOBStreams[Index]);
  BLOBStreams.erase(BLOBStreams.begin() + static_cast<std::ptrdiff_t>(Index));
  auto* local = dynamic_cast<TVLMLocalBLOBStream*>(stream.get());
  if (local && local->UserBLOBStream()) {
    IVLMUserBLOBStream* user = local->UserBLOBStream();
    local->SetUserBLOBStream(nullptr);
    try {
      user->CursorStreamClosing(local);
    } catch (...) {
      // The stream goes in any case; its wrapper has let go of it.
    }
  }
}

void TVLMLocalCursor::CloseColumnStreams(TVLMTableData& Table, int32_t Physical) {
  for (size_t i = 0; i < BLOBStreams.size();) {
    auto* stream = dynamic_cast<TVLMLocalBLOBStream*>(BLOBStreams[i].get());
    if (!stream || stream->FieldNo() != Physical) {
      ++i;
      continue;
    }
    // A value that cannot be put into the record raises and its stream
    // stays, so that the write is neither lost nor passed for done.
    if (stream->ForWriting()) Table.WriteBLOBFieldToRecordBuffer(this, Physical, stream);
    if (!stream->Modified() && FDiskTable) Table.ClearBLOBFieldInRecordBuffer(CurrentRecordBuffer, Physical);
    FreeBLOBStream(i);
  }
}

void TVLMLocalCursor::InternalCloseBLOB(int32_t FieldNo) {
  TVLMTableData& table = OpenTableData("InternalCloseBLOB");
  TVLMDatabaseLock lock(table.DatabaseData);
  CloseColumnStreams(table, PhysicalBlobFieldNo(FieldNo, VLMErrBLOBCloseFieldNo));
}

void TVLMLocalCursor::ClearBLOBStreams(bool WriteOnly) {
  if (BLOBStreams.empty()) return;
  TVLMTableData& table = OpenTableData("ClearBLOBStreams");
  TVLMDatabaseLock lock(table.DatabaseData);
  // Column by column, as the dataset closes them: a column's read streams
  // go with its stream for writing.
  for (;;) {
    int32_t column = -1;
    for (const std::unique_ptr<TVLMStream>& listed : BLOBStreams) {
      const auto* stream = dynamic_cast<const TVLMLocalBLOBStream*>(listed.get());
      if (stream && (!WriteOnly || stream->ForWriting())) {
        column = stream->FieldNo();
        break;
      }
    }
    if (column < 0) return;
    CloseColumnStreams(table, column);
  }
}

void TVLMLocalCursor::DropBLOBStreams() noexcept {
  while (!BLOBStreams.empty()) FreeBLOBStream(BLOBStreams.size() - 1);
}

}  // namespace vlm
