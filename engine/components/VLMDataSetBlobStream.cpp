#include "engine/components/VLMDataSetBlobStream.h"

#include <exception>
#include <string>

#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMEngineError.h"
#include "engine/components/VLMWindows.h"
#include "engine/foundation/VLMCompressedBLOBStream.h"
#include "engine/foundation/VLMExcept.h"

namespace vlm {

namespace {

// A failure while the stream goes is shown, as the application shows what
// nobody catches, and not passed on: the stream is being freed.
void ShowFailure(const std::exception& E) noexcept {
  try {
    EngineWindows().MessageBox(TVLMMessageKind::Warning, E.what(), vmbOK);
  } catch (...) {
  }
}

}  // namespace

TVLMBLOBStream::TVLMBLOBStream(const plat::db::TField& Field, plat::db::TBlobStreamMode Mode) {
  auto* dataset = dynamic_cast<TVLMDataSet*>(Field.DataSet());
  if (!dataset) plat::db::DatabaseErrorFmt(plat::db::SNoBlobSupport, Field.FieldName());
  if (Mode != plat::db::bmRead && dataset->ReadOnly()) RaiseServiceError(VLMErrBLOBStreamReadOnly);
  // The field as the dataset knows it now.
  plat::db::TField* field = &dataset->FieldByName(Field.FieldName());
  TVLMStream* stream = dataset->OpenBlobStream(*field, Mode);
  if (!stream) {
    FCursorErrorCode = dataset->Handle() ? dataset->Handle()->ErrorCode : 0;
    // Only a browsed record another session deleted meanwhile makes a
    // stream without a value; anything else would lose a write or show an
    // empty value for one that exists.
    if (Mode != plat::db::bmRead || FCursorErrorCode != cecUpdateRecordDeleted)
      throw EVLMEngineError(FCursorErrorCode != 0 ? FCursorErrorCode : cecTableLocked);
    return;
  }
  FBLOBStream = stream;
  FField = field;
  FDataSet = dataset;
  SetBlockSize(stream->BlockSize());
  if (auto* local = dynamic_cast<TVLMLocalBLOBStream*>(stream)) local->SetUserBLOBStream(this);
  if (Mode == plat::db::bmWrite) SetSize(0);
}

TVLMBLOBStream::~TVLMBLOBStream() {
  if (!FBLOBStream) return;
  Unlink();
  // Closing the column closes every stream on it; a change made through
  // another one is told now, since its wrapper learns only that its stream
  // went.
  const bool changed = Modified() || ColumnChangedByOthers();
  try {
    FDataSet->CloseBlob(*FField);
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
  if (!changed) return;
  try {
    FDataSet->DataEvent(plat::db::deFieldChange, reinterpret_cast<intptr_t>(FField));
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
}

bool TVLMBLOBStream::ColumnChangedByOthers() const {
  const TVLMCursor* cursor = FDataSet->Handle();
  const int32_t visible = FField->FieldNo() - 1;
  if (!cursor || visible < 0 || visible >= cursor->VisibleFieldDefs.Count()) return false;
  const int32_t physical = cursor->VisibleFieldDefs.GetFieldDef(visible)->FieldNoReference;
  for (const std::unique_ptr<TVLMStream>& listed : cursor->BLOBStreams) {
    const auto* stream = dynamic_cast<const TVLMLocalBLOBStream*>(listed.get());
    if (stream && stream->FieldNo() == physical && stream->ForWriting() && stream->Modified()) return true;
  }
  return false;
}

void TVLMBLOBStream::Unlink() {
  SetModified(FBLOBStream->Modified());
  if (auto* local = dynamic_cast<TVLMLocalBLOBStream*>(FBLOBStream)) local->SetUserBLOBStream(nullptr);
  FBLOBStream = nullptr;
}

void TVLMBLOBStream::CursorStreamClosing(TVLMStream* Stream) {
  if (Stream == FBLOBStream) Unlink();
}

int32_t TVLMBLOBStream::Read(void* Buffer, int32_t Count) { return FBLOBStream ? FBLOBStream->Read(Buffer, Count) : 0; }

int32_t TVLMBLOBStream::Write(const void* Buffer, int32_t Count) {
  if (!FBLOBStream) return 0;
  const int32_t written = FBLOBStream->Write(Buffer, Count);
  if (written > 0) FBLOBStream->SetModified(true);
  return written;
}

int64_t TVLMBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  return FBLOBStream ? FBLOBStream->Seek(Offset, Origin) : 0;
}

void TVLMBLOBStream::SetSize(int64_t NewSize) {
  if (!FBLOBStream) return;
  FBLOBStream->SetSize(NewSize);
  if (FBLOBStream->Size() == NewSize) FBLOBStream->SetModified(true);
}

int64_t TVLMBLOBStream::GetSize() { return FBLOBStream ? FBLOBStream->Size() : 0; }

int64_t TVLMBLOBStream::CompressedSize() const {
  const auto* local = dynamic_cast<const TVLMLocalBLOBStream*>(FBLOBStream);
  auto* compressed = local ? dynamic_cast<TVLMCompressedBLOBStream*>(local->TemporaryStream()) : nullptr;
  return compressed ? compressed->CompressedSize() : 0;
}

}  // namespace vlm
