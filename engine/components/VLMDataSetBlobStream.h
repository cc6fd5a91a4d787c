#pragma once
// TVLMBLOBStream: the stream an engine dataset hands out for a BLOB field
// (memo, picture, binary data) of its active record. It wraps the stream the
// dataset's cursor opens on that column (TVLMDataSet::OpenBlobStream, the
// cursor's TVLMLocalBLOBStream), forwards reading, writing, seeking and
// resizing to it, and remembers whether the content changed.
//
// Ownership. The wrapper does not own the cursor's stream: freeing the
// wrapper closes the column through the dataset (CloseBlob), which puts a
// written value into the record buffer and frees the cursor's stream. While
// both live, the cursor's stream points back at the wrapper, and the cursor
// tells the wrapper (CursorStreamClosing) when it frees the stream first (a
// post or cancel closes the streams for writing, closing the table closes
// all); the wrapper then holds no stream and its destruction does nothing.
//
// A value that cannot be reached. When the cursor gives no stream it says
// why in its ErrorCode: the table's shared lock was not had within the tries
// (-13), or the browsed record is gone (-6, deleted by another session).
// Such a value is never passed for an empty one: the wrapper raises
// EVLMEngineError with that code, so that a write is never dropped in
// silence and a read never shows an empty memo or picture. The one case
// that makes a wrapper without a stream is a read of a record another
// session deleted: it reads 0 bytes, and the dataset refreshes
// (TVLMDataSet::CreateBlobStream) so that the record leaves the view.
#include <cstdint>

#include "engine/components/VLMLocalBLOBStream.h"
#include "engine/foundation/VLMStream.h"
#include "platform/db/Fields.h"

namespace vlm {

class TVLMDataSet;

// Creating a stream for writing on a dataset that allows no changes.
inline constexpr TVLMServiceError VLMErrBLOBStreamReadOnly{10106, "Dataset is in read only mode"};

class TVLMBLOBStream : public TVLMStream, public IVLMUserBLOBStream {
public:
  // A stream on Field of its engine dataset's active record. bmWrite and
  // bmReadWrite on a ReadOnly dataset raise 10106; the dataset's own checks
  // follow (OpenBlobStream). bmWrite starts from an empty value. A value the
  // cursor cannot reach raises EVLMEngineError with the cursor's code,
  // except a read of a record deleted meanwhile (see above).
  TVLMBLOBStream(const plat::db::TField& Field, plat::db::TBlobStreamMode Mode);
  // Closes the column (the dataset's CloseBlob); when the content changed,
  // through this stream or another one for writing that the close ends, the
  // dataset is told of the field's change (deFieldChange: the record counts
  // as modified, the field's OnChange runs, data-aware controls update).
  // A failure of either is shown, not passed on: a value for writing that
  // could not be put into the record stays with the cursor, whose next post
  // stores it or fails.
  ~TVLMBLOBStream() override;

  // 0 bytes, and position 0, without a cursor stream.
  int32_t Read(void* Buffer, int32_t Count) override;
  // Marks the content changed when bytes were written.
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Marks the content changed when the size is then NewSize.
  void SetSize(int64_t NewSize) override;
  int64_t GetSize() override;
  // Cuts the content at the current position.
  void Truncate() { SetSize(Position()); }

  // The stored (compressed) size of the content; 0 without a stream.
  int64_t CompressedSize() const;
  // The cursor's stream, nullptr when none was had or it is gone.
  TVLMStream* BLOBStream() const { return FBLOBStream; }
  // Why the cursor gave no stream (its ErrorCode then), 0 when it gave one.
  int32_t CursorErrorCode() const { return FCursorErrorCode; }

  void CursorStreamClosing(TVLMStream* Stream) override;

private:
  // Takes over the stream's modified flag and lets go of it.
  void Unlink();
  // Whether another stream on the field, for writing, changed the value.
  bool ColumnChangedByOthers() const;

  plat::db::TField* FField = nullptr;
  TVLMDataSet* FDataSet = nullptr;
  TVLMStream* FBLOBStream = nullptr;
  int32_t FCursorErrorCode = 0;
};

}  // namespace vlm
