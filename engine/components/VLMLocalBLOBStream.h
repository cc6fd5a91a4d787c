#pragma once
// A cursor's stream over one BLOB value of its current record, made over the
// value a table object opened (a compressed BLOB stream over a stored form,
// or a temporary stream); it owns what it was given. Writes mark it
// Modified, which tells the table whether the value has to be written back;
// the table finds the value it staged through IVLMStagedBLOBStream.
#include <cstdint>
#include <memory>

#include "engine/components/VLMServices.h"
#include "engine/foundation/VLMStream.h"
#include "engine/foundation/VLMTypes.h"
#include "engine/storage/schema/VLMBLOBValue.h"

namespace vlm {

// The dataset-level stream that wraps a cursor's BLOB stream while it lives.
class IVLMUserBLOBStream {
public:
  // The cursor is about to free the stream this one wraps (its column was
  // closed, or the cursor's table): the wrapper may still read the stream's
  // flags now, must let go of it, and must not call back into the cursor.
  virtual void CursorStreamClosing(TVLMStream* Stream) = 0;

protected:
  ~IVLMUserBLOBStream() = default;
};

class TVLMLocalBLOBStream : public TVLMStream, public IVLMStagedBLOBStream {
public:
  // TemporaryStream holds the plain value; UnderlyingStream, when given, is
  // the stream TemporaryStream sits on (the stored form under a compressed
  // BLOB stream), freed after it. A missing TemporaryStream raises
  // VLMErrNoBLOBValue.
  TVLMLocalBLOBStream(std::unique_ptr<TVLMStream> TemporaryStream, TVLMCursor* Cursor, TVLMBLOBOpenMode OpenMode,
                      int32_t FieldNo, std::unique_ptr<plat::os::TStream> UnderlyingStream = nullptr)
      : FUnderlyingStream(std::move(UnderlyingStream)),
        FTemporaryStream(std::move(TemporaryStream)),
        FOpenMode(OpenMode),
        FFieldNo(FieldNo),
        FCursor(Cursor) {
    if (!FTemporaryStream) RaiseServiceError(VLMErrNoBLOBValue);
  }

  int32_t Read(void* Buffer, int32_t Count) override { return FTemporaryStream->Read(Buffer, Count); }
  // Bytes written; in bomRead mode VLMErrBLOBWriteReadOnly.
  int32_t Write(const void* Buffer, int32_t Count) override {
    if (FOpenMode == bomRead) RaiseServiceError(VLMErrBLOBWriteReadOnly);
    SetModified(true);
    return FTemporaryStream->Write(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FTemporaryStream->Seek(Offset, Origin); }
  // In bomRead mode VLMErrBLOBSetSizeReadOnly.
  void SetSize(int64_t NewSize) override {
    if (FOpenMode == bomRead) RaiseServiceError(VLMErrBLOBSetSizeReadOnly);
    SetModified(true);
    FTemporaryStream->SetSize(NewSize);
  }
  int64_t GetSize() override { return FTemporaryStream->Size(); }

  TVLMBLOBOpenMode OpenMode() const { return FOpenMode; }
  TVLMStream* TemporaryStream() const override { return FTemporaryStream.get(); }
  int32_t FieldNo() const { return FFieldNo; }
  TVLMCursor* Cursor() const { return FCursor; }
  // The wrapper linked to this stream, nullptr while none; not owned.
  IVLMUserBLOBStream* UserBLOBStream() const { return FUserBLOBStream; }
  void SetUserBLOBStream(IVLMUserBLOBStream* Value) { FUserBLOBStream = Value; }
  // Whether the stream may change the column's value.
  bool ForWriting() const { return FOpenMode == bomWrite || FOpenMode == bomReadWrite; }

private:
  // Declared first so that it is freed last.
  std::unique_ptr<plat::os::TStream> FUnderlyingStream;
  std::unique_ptr<TVLMStream> FTemporaryStream;
  TVLMBLOBOpenMode FOpenMode;
  int32_t FFieldNo;
  TVLMCursor* FCursor;
  IVLMUserBLOBStream* FUserBLOBStream = nullptr;
};

}  // namespace vlm
