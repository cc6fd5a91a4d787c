// The MEMORY database object and its table objects.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/foundation/VLMCompressedBLOBStream.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStream.h"
#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/schema/VLMBLOBValue.h"
#include "engine/storage/tables/VLMCursor.h"

namespace vlm {

// Keeps tables in process memory, carries out record changes on them and holds each BLOB value in
// a numbered block outside the record. Insert, update and delete run under the database lock
// through the record manager, the index manager and SettleBlobs, and a successful one ends in
// ApplyChanges. Writing a BLOB field only adds a pending block to FBlobs and puts its number into
// the cursor's buffer. It must therefore come before the post of that buffer, which turns the
// block into a stored one and frees the block it replaces.
bool InTransaction(TVLMCursor* Cursor) { return Cursor && Cursor->Session && Cursor->Session->InTransaction; }

// -------------------------------------------------- TVLMMemoryDatabaseData

// -------------------------------------------------- shared by MEMORY and TEMP

int32_t TVLMRAMDatabaseData::GetNewObjectId() {
  TVLMDatabaseLock lock(this);
  // The counter is raised before it is returned, so the first id is 1, and the lock keeps two
  // sessions from drawing the same one.
  return ++FLastObjectID;
}

void TVLMRAMTableData::CreateTable(TVLMCursor* Cursor, TVLMFieldDefs& aFieldDefs, TVLMIndexDefs& aIndexDefs,
                                   TVLMConstraintDefs& aConstraintDefs) {
  TVLMDatabaseLock lock(DatabaseData);
  // Checked before anything is changed, so a table without columns is refused with its name and
  // stores untouched.
  CheckFieldsGiven(aFieldDefs, FNoFieldsNative);
  if (Cursor) TableName = Cursor->TableName;
  PrepareStores(Cursor);
  CreateManagers(aFieldDefs, aIndexDefs, aConstraintDefs);
  CreateBlobStore();
  // Without a cursor the managers and stores exist afterwards, but no index is built and nothing
  // is applied.
  if (Cursor) {
    // The cursor gets its record layout before the index manager is handed that cursor.
    SetCursorRecordLayout(Cursor);
    IndexManager->CreateIndexesByIndexDefs(Cursor);
    TVLMTableData::ApplyChanges(SessionOf(Cursor), InTransaction(Cursor));
  }
}

void TVLMRAMTableData::FreeDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                          TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  (void)Cursor;
  (void)FieldNo;
  (void)RecordBuffer;
  (void)BLOBDescriptor;
  // GetDirectBlobData leaves a null pointer for a NULL column, so null is accepted here and passed
  // over.
  if (pBlobData) GlobalMemoryManager().FreeAndNillMem(pBlobData);
}

void TVLMRAMTableData::OpenTable(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  // The name is set before the base class opens the table, so the base already works with the
  // cursor's name.
  if (Cursor) TableName = Cursor->TableName;
  TVLMTableData::OpenTable(Cursor);
}

void TVLMRAMTableData::AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  TVLMTableData::AddIndex(IndexDef, Cursor);
  TVLMTableData::ApplyChanges(SessionOf(Cursor), InTransaction(Cursor));
}

void TVLMRAMTableData::DeleteIndex(int32_t IndexID, TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  TVLMTableData::DeleteIndex(IndexID, Cursor);
  TVLMTableData::ApplyChanges(SessionOf(Cursor), InTransaction(Cursor));
}

TVLMMemoryDatabaseData::TVLMMemoryDatabaseData() { DatabaseName = "MEMORY"; }

void TVLMMemoryDatabaseData::ConnectSession(TVLMBaseSession* Session) {
  // Set before the base class connects the session, so that the base already sees 0.
  Session->SessionID = 0;
  TVLMDatabaseData::ConnectSession(Session);
}

TVLMTableData* TVLMMemoryDatabaseData::CreateTableData(TVLMCursor* Cursor) {
  // The new table grows its record array with a step of 1000 and is handed over to the database
  // object, which takes ownership through the unique_ptr.
  return AddTableData(std::make_unique<TVLMMemoryTableData>(this, 1000), Cursor);
}

// ----------------------------------------------------- TVLMMemoryTableData

TVLMMemoryTableData::TVLMMemoryTableData(TVLMDatabaseData* aDatabaseData, int32_t AllocRecordsBy)
    : TVLMRAMTableData(aDatabaseData, 10025),
      FAllocRecordsBy(AllocRecordsBy),
      FOwnPageManager(std::make_unique<TVLMMemoryPageManager>()) {
  // PageManager only points at the page store; FOwnPageManager owns it and frees it with the
  // table.
  PageManager = FOwnPageManager.get();
  DisableTempFiles = true;
}

TVLMMemoryTableData::~TVLMMemoryTableData() {
  try {
    // EmptyTable takes the lock of DatabaseData, so the database object must still be alive when a
    // table is destroyed.
    EmptyTable(nullptr);
    DeleteAllIndexes(nullptr);
    TVLMTableData::ApplyChanges(-2, false);
  } catch (...) {
    // Freeing goes on whatever the indexes say.
  }
  // EmptyTable skips pending blocks, so those of edits that were never posted are freed here,
  // along with whatever is left if the steps above threw.
  for (auto& [ref, block] : FBlobs) GlobalMemoryManager().FreeAndNillMem(block.Data);
  FBlobs.clear();
  // The index manager works on the page store and goes first.
  IndexManager.reset();
}

TVLMMemoryRecordManager* TVLMMemoryTableData::Records() const {
  // The cast holds because CreateRecordManager makes no other type. The result is null until that
  // has run, so callers test RecordManager first.
  return static_cast<TVLMMemoryRecordManager*>(RecordManager.get());
}

void TVLMMemoryTableData::CreateRecordManager() {
  // Without a field manager the size is 0, which the record manager's constructor refuses with
  // 10011; the fields must therefore be set up first.
  const int32_t size = FieldManager ? FieldManager->FieldDefs.GetMemoryRecordBufferSize() : 0;
  RecordManager = std::make_unique<TVLMMemoryRecordManager>(size, FAllocRecordsBy);
}

void TVLMMemoryTableData::CreateConstraintManager(TVLMConstraintDefs& aConstraintDefs) {
  for (int32_t i = 0; i < aConstraintDefs.Count(); ++i) {
    const TVLMConstraintType type = aConstraintDefs.GetConstraintDef(i)->ConstraintType;
    // The second test relies on the order of the enum: a kind declared after ctCheck is refused,
    // one declared before it passes. The whole list is checked before the base class builds
    // anything.
    if (type == ctFK || type > ctCheck) throw EVLMException(30040, "Not implemented yet");
  }
  TVLMTableData::CreateConstraintManager(aConstraintDefs);
}

void TVLMMemoryTableData::EmptyTable(TVLMCursor* Cursor) {
  (void)Cursor;
  TVLMDatabaseLock lock(DatabaseData);
  TVLMTableData::EmptyTable(nullptr);
  // Every block that is not pending belongs to a stored record.
  for (auto it = FBlobs.begin(); it != FBlobs.end();) {
    // A pending block is still named by some cursor's buffer that may yet be posted, so emptying
    // the table leaves it alone.
    if (it->second.Pending) {
      ++it;
      continue;
    }
    GlobalMemoryManager().FreeAndNillMem(it->second.Data);
    it = FBlobs.erase(it);
  }
  if (RecordManager) RecordManager->Empty(-2);
  TVLMTableData::ApplyChanges(-2, false);
}

int64_t TVLMMemoryTableData::GetRecordBitmapSize(int32_t SessionID) {
  (void)SessionID;
  // Bits are numbered by slot, and deleted slots below the last live one
  // still take their place, so the map spans the slots, not the count.
  if (!RecordManager || RecordManager->RecordCount == 0) return 0;
  // With slots 0 to 4 in use and 1 and 3 deleted, RecordCount is 3 but the last live slot is 4, so
  // the map needs 5 bits. RecordIDToBitNo uses the slot number unchanged and would run past a map
  // of 3.
  return int64_t{Records()->LastRecordID()} + 1;
}

// ------------------------------------------------------------- records

bool TVLMMemoryTableData::InsertRecord(TVLMCursor*& Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager) throw EVLMException(10010, "Nil pointer occured");
  if (!Cursor || !Cursor->CurrentRecordBuffer) throw EVLMException(10018, "Nil pointer occured");
  const int32_t session = SessionOf(Cursor);
  // Read before the record manager runs, because the bitmap note below needs the table state as it
  // was before the change.
  const int32_t stateBefore = RecordManager->TableState;
  // On success the new slot number is in CurrentRecordID, which the steps below use. On failure
  // the buffer's blocks stay pending.
  if (!RecordManager->AddRecord(session, Cursor->CurrentRecordBuffer, Cursor->CurrentRecordID)) return false;
  Cursor->CurrentRecordID.PageItemNo = 0;
  // There is no old record, so this only takes the pending mark off the blocks the buffer names.
  SettleBlobs(nullptr, Cursor->CurrentRecordBuffer);
  NoteRecordChangeInBitmap(Cursor, Cursor->CurrentRecordID, false, stateBefore);
  if (IndexManager) IndexManager->InsertRecord(Cursor);
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  TVLMTableData::ApplyChanges(session, InTransaction(Cursor));
  return true;
}

bool TVLMMemoryTableData::UpdateRecord(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager) throw EVLMException(10014, "Nil pointer occured");
  if (!Cursor || !Cursor->CurrentRecordBuffer) throw EVLMException(10017, "Nil pointer occured");
  const int32_t session = SessionOf(Cursor);
  const uint8_t* stored = Records()->StoredRecord(Cursor->CurrentRecordID.PageNo);
  if (!stored) return false;  // deleted meanwhile: nothing to update
  // StoredRecord points into the record array itself, which the update overwrites. The copy keeps
  // the old BLOB numbers for SettleBlobs.
  const std::vector<uint8_t> old(stored, stored + RecordManager->RecordBufferSize);
  // The index manager is called on both sides of the write: here while the old record is still
  // stored, and again with false once the write has been tried.
  if (IndexManager) IndexManager->UpdateRecord(Cursor, true);
  const int32_t stateBefore = RecordManager->TableState;
  const bool ok = RecordManager->UpdateRecord(session, Cursor->CurrentRecordBuffer, Cursor->CurrentRecordID);
  // Runs even when the write was refused, so that the first index call has its counterpart before
  // the method returns false.
  if (IndexManager) IndexManager->UpdateRecord(Cursor, false);
  if (!ok) return false;
  SettleBlobs(old.data(), Cursor->CurrentRecordBuffer);
  NoteRecordChangeInBitmap(Cursor, Cursor->CurrentRecordID, false, stateBefore);
  TVLMTableData::ApplyChanges(session, InTransaction(Cursor));
  return true;
}

bool TVLMMemoryTableData::DeleteRecord(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager) throw EVLMException(10013, "Nil pointer occured");
  if (!Cursor) throw EVLMException(10013, "Nil pointer occured");
  const int32_t session = SessionOf(Cursor);
  // A copy, because the cursor moves to the neighbour below while the delete and the bitmap note
  // must still name the deleted slot.
  TVLMPageItemID id = Cursor->CurrentRecordID;
  const uint8_t* stored = Records()->StoredRecord(id.PageNo);
  if (!stored) return false;
  const std::vector<uint8_t> old(stored, stored + RecordManager->RecordBufferSize);
  // The neighbour the cursor moves to: the next record, else the prior one.
  std::vector<uint8_t> scratch(static_cast<size_t>(RecordManager->RecordBufferSize));
  // The neighbour is looked up while the record is still live, since the search starts from its
  // address. It is read into a scratch buffer so that the cursor's own buffer is not overwritten.
  // With live slots 2, 5 and 9, deleting 5 leads to 9, and deleting 9 leads back to 5.
  TVLMNavigationInfo info;
  info.RecordBuffer = scratch.data();
  info.RecordID = id;
  info.GetRecordMode = grmNext;
  RecordManager->GetRecordBuffer(session, info);
  if (info.GetRecordResult != grrOK) {
    // The failed search may have changed the address, so the second one starts again from the
    // record being deleted.
    info.RecordID = id;
    info.GetRecordMode = grmPrior;
    RecordManager->GetRecordBuffer(session, info);
  }
  const bool found = info.GetRecordResult == grrOK;
  // Done while the record is still stored and the cursor still stands on it.
  if (IndexManager) IndexManager->DeleteRecord(Cursor);
  const int32_t stateBefore = RecordManager->TableState;
  if (!RecordManager->DeleteRecord(session, id)) return false;
  // With no new record, each block the old record names is freed.
  SettleBlobs(old.data(), nullptr);
  NoteRecordChangeInBitmap(Cursor, id, true, stateBefore);
  if (found) {
    Cursor->CurrentRecordID = info.RecordID;
    Cursor->FirstPosition = false;
  } else {
    // No neighbour means this was the last live record; CurrentRecordID is not moved in this case.
    Cursor->FirstPosition = true;
  }
  Cursor->LastPosition = false;
  TVLMTableData::ApplyChanges(session, InTransaction(Cursor));
  return true;
}

void TVLMMemoryTableData::InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager) throw EVLMException(10074, "Nil pointer occured");
  const int32_t slot = Records()->RecNoToRecordID(RecNo);
  // RecNoToRecordID gives -1 for a number without a record, and the cursor then stays where it is.
  if (slot >= 0) Cursor->CurrentRecordID = TVLMPageItemID{slot, 0};
}

int64_t TVLMMemoryTableData::InternalGetRecNo(TVLMCursor* Cursor) {
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager) throw EVLMException(10033, "Nil pointer occured");
  // Deleted slots are not counted: with live slots 0, 2 and 5, a cursor on slot 5 is at record
  // number 3.
  return Records()->RecordIDToRecNo(Cursor->CurrentRecordID.PageNo);
}

int64_t TVLMMemoryTableData::InternalGetRecordCount(TVLMCursor* Cursor) {
  (void)Cursor;
  TVLMDatabaseLock lock(DatabaseData);
  if (!RecordManager) throw EVLMException(10009, "Nil pointer occured");
  return RecordManager->RecordCount;
}

int64_t TVLMMemoryTableData::LastAutoincValue(int32_t FieldNo, TVLMBaseSession* Session) {
  return FieldManager->GetLastAutoinc(Session, FieldNo);
}

// --------------------------------------------------------------- BLOBs

const TVLMFieldDef* TVLMMemoryTableData::BlobField(int32_t FieldNo, const uint8_t* RecordBuffer,
                                                   int32_t Native) const {
  return BlobFieldDef(FieldManager.get(), FieldNo, RecordBuffer, Native);
}

bool TVLMMemoryTableData::IsFieldNull(const uint8_t* RecordBuffer, int32_t FieldNo) {
  return IsRecordFieldNull(RecordBuffer, FieldNo);
}

void TVLMMemoryTableData::SetFieldNull(uint8_t* RecordBuffer, int32_t FieldNo, bool Null) {
  SetRecordFieldNull(RecordBuffer, FieldNo, Null);
}

uint64_t TVLMMemoryTableData::BlobRef(const uint8_t* RecordBuffer, int32_t FieldNo) const {
  uint64_t ref = 0;
  // Copied bytewise because the column's offset need not be aligned for a 64-bit value.
  std::memcpy(&ref, RecordBuffer + FieldManager->FieldDefs.GetFieldDef(FieldNo)->MemoryOffset, sizeof ref);
  return ref;
}

void TVLMMemoryTableData::SetBlobRef(uint8_t* RecordBuffer, int32_t FieldNo, uint64_t Ref) const {
  std::memcpy(RecordBuffer + FieldManager->FieldDefs.GetFieldDef(FieldNo)->MemoryOffset, &Ref, sizeof Ref);
}

// Example: a buffer names block 4, and another cursor's update has since replaced it with block 9
// and freed 4. The first lookup misses, the stored record at the cursor's address names 9, and
// that newer value is returned. The pointer is good until the block is erased, since adding other
// blocks to a std::map does not move it.
TVLMMemoryTableData::TBlobBlock* TVLMMemoryTableData::FindBlob(TVLMCursor* Cursor, const uint8_t* RecordBuffer,
                                                               int32_t FieldNo) {
  auto it = FBlobs.find(BlobRef(RecordBuffer, FieldNo));
  if (it != FBlobs.end()) return &it->second;
  if (Cursor && RecordManager) {
    const uint8_t* stored = Records()->StoredRecord(Cursor->CurrentRecordID.PageNo);
    if (stored && !IsFieldNull(stored, FieldNo)) {
      it = FBlobs.find(BlobRef(stored, FieldNo));
      if (it != FBlobs.end()) return &it->second;
    }
  }
  return nullptr;
}

void TVLMMemoryTableData::FreeBlob(uint64_t Ref) {
  auto it = FBlobs.find(Ref);
  // An unknown number is ignored. As numbers are not reused, freeing one twice cannot hit another
  // value's block.
  if (it == FBlobs.end()) return;
  GlobalMemoryManager().FreeAndNillMem(it->second.Data);
  FBlobs.erase(it);
}

void TVLMMemoryTableData::DropBufferBlob(uint8_t* RecordBuffer, int32_t FieldNo) {
  if (!IsFieldNull(RecordBuffer, FieldNo)) {
    auto it = FBlobs.find(BlobRef(RecordBuffer, FieldNo));
    // Only this buffer names a pending block; a stored record's block waits
    // for the post.
    if (it != FBlobs.end() && it->second.Pending) FreeBlob(it->first);
  }
  // Number and null flag change together, so a NULL column names no block. If the block was a
  // stored one, only the buffer lets go of it here; SettleBlobs frees it after the post.
  SetBlobRef(RecordBuffer, FieldNo, 0);
  SetFieldNull(RecordBuffer, FieldNo, true);
}

void TVLMMemoryTableData::PutBlob(uint8_t* RecordBuffer, int32_t FieldNo, int32_t NumBlocks,
                                  int64_t UncompressedSize, plat::os::TStream* From, const uint8_t* FromData,
                                  int64_t Size) {
  TBlobBlock block;
  block.NumBlocks = NumBlocks;
  block.UncompressedSize = UncompressedSize;
  block.Size = Size;
  // At least one byte is requested, so that an empty value also has a block of its own.
  block.Data = GlobalMemoryManager().GetMemAs<uint8_t>(std::max<int64_t>(Size, 1));
  try {
    if (From) {
      // The whole stream is copied from its start wherever it stood, and the position is put back
      // afterwards.
      const int64_t keep = From->Position();
      From->SetPosition(0);
      for (int64_t done = 0; done < Size;) {
        // Read takes a 32-bit count, so large values go in pieces of at most 1 GiB: 2.5 GiB is
        // read as 1, 1 and 0.5.
        const auto chunk = static_cast<int32_t>(std::min<int64_t>(Size - done, 1 << 30));
        const int32_t got = From->Read(block.Data + done, chunk);
        if (got != chunk)
          throw EVLMException(10117,
                              "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                              {done, Size, int64_t{chunk}, int64_t{got}});
        done += chunk;
      }
      From->SetPosition(keep);
    } else if (Size > 0) {
      std::memcpy(block.Data, FromData, static_cast<size_t>(Size));
    }
  } catch (...) {
    // The block is not in FBlobs yet, so nothing else would free its memory.
    GlobalMemoryManager().FreeAndNillMem(block.Data);
    throw;
  }
  // The old value is dropped only after the new one is completely copied, so a failed read leaves
  // the column as it was.
  DropBufferBlob(RecordBuffer, FieldNo);
  // Raised before use, so the first number is 1 and 0 stays free to mean no block.
  const uint64_t ref = ++FLastBlobRef;
  FBlobs.emplace(ref, block);
  SetBlobRef(RecordBuffer, FieldNo, ref);
  SetFieldNull(RecordBuffer, FieldNo, false);
}

// Example for one column: old number 7 and new number 12 make 12 stored and free 7. If both are 7
// the edit did not touch the value and the block stays. If the new column is NULL, its number
// counts as 0 and 7 is freed. Call this only after the record manager has reported success,
// because a freed block cannot be brought back.
void TVLMMemoryTableData::SettleBlobs(const uint8_t* OldRecord, const uint8_t* NewRecord) {
  if (!HasBlobs()) return;
  const TVLMFieldDefs& defs = FieldManager->FieldDefs;
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (!defs.GetFieldDef(i)->IsBlob()) continue;
    const uint64_t newRef = NewRecord && !IsFieldNull(NewRecord, i) ? BlobRef(NewRecord, i) : 0;
    if (newRef != 0) {
      auto it = FBlobs.find(newRef);
      if (it != FBlobs.end()) it->second.Pending = false;
    }
    const uint64_t oldRef = OldRecord && !IsFieldNull(OldRecord, i) ? BlobRef(OldRecord, i) : 0;
    if (oldRef != 0 && oldRef != newRef) FreeBlob(oldRef);
  }
}

void TVLMMemoryTableData::ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) {
  if (!HasBlobs()) return;
  BlobField(FieldNo, RecordBuffer, 10118);
  if (IsFieldNull(RecordBuffer, FieldNo)) return;
  const uint64_t ref = BlobRef(RecordBuffer, FieldNo);
  // A column that is not NULL must name a block, so 0 is refused here.
  if (ref == 0) throw EVLMException(10118, "Nil pointer occured");
  FreeBlob(ref);
  SetBlobRef(RecordBuffer, FieldNo, 0);
  SetFieldNull(RecordBuffer, FieldNo, true);
}

void TVLMMemoryTableData::WriteBLOBFieldToRecordBuffer(TVLMCursor* Cursor, int32_t FieldNo, TVLMStream* BLOBStream) {
  TVLMDatabaseLock lock(DatabaseData);
  // A stream that was not modified leaves the column and its block alone.
  if (!BLOBStream || !BLOBStream->Modified()) return;
  uint8_t* buffer = Cursor ? Cursor->CurrentRecordBuffer : nullptr;
  // Also raises when there is no cursor or no buffer, so the code below can use the buffer without
  // testing it.
  BlobField(FieldNo, buffer, 10112);
  // An empty value is stored as NULL; the two cannot be told apart afterwards.
  if (BLOBStream->Size() == 0) {
    DropBufferBlob(buffer, FieldNo);
    return;
  }
  // The value itself, or the one a cursor's stream stages.
  TVLMCompressedBLOBStream* blob = StagedBLOBValue(BLOBStream);
  if (!blob) throw EVLMException(10112, "Nil pointer occured");
  plat::os::TStream* stored = blob->CompressedStream();
  const TVLMBLOBDescriptor& d = blob->BLOBDescriptor();
  // The compressed bytes are copied as they are. A value of 5000 bytes compressed to 1200 gives a
  // block with Size 1200 and UncompressedSize 5000.
  PutBlob(buffer, FieldNo, static_cast<int32_t>(d.NumBlocks), d.UncompressedSize, stored, nullptr, stored->Size());
}

std::unique_ptr<TVLMStream> TVLMMemoryTableData::OpenStoredBlobStream(TVLMCursor* Cursor, bool ToInsert,
                                                                     uint8_t* Buffer, int32_t FieldNo,
                                                                     TVLMBLOBDescriptor& D) {
  (void)ToInsert;
  const TBlobBlock* block = FindBlob(Cursor, Buffer, FieldNo);
  if (!block) throw EVLMException(10112, "Nil pointer occured");
  // The descriptor is filled from the block first, because StoredBlobStream is given it together
  // with the stored bytes.
  D.NumBlocks = block->NumBlocks;
  D.UncompressedSize = block->UncompressedSize;
  return StoredBlobStream(D, block->Data, block->Size);
}

void TVLMMemoryTableData::GetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                            TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  TVLMDatabaseLock lock(DatabaseData);
  // Both results are reset before any check, so a NULL column or an exception leaves the caller
  // with an empty descriptor and a null pointer.
  BLOBDescriptor = TVLMBLOBDescriptor{};
  pBlobData = nullptr;
  BlobField(FieldNo, RecordBuffer, 10511);
  if (IsFieldNull(RecordBuffer, FieldNo)) return;
  const TBlobBlock* block = FindBlob(Cursor, RecordBuffer, FieldNo);
  if (!block) throw EVLMException(10511, "Nil pointer occured");
  BLOBDescriptor.NumBlocks = block->NumBlocks;
  BLOBDescriptor.UncompressedSize = block->UncompressedSize;
  // The descriptor has no compressed size of its own: the stored form's
  // length travels in StartPosition, which a stored form in memory starts at 0.
  BLOBDescriptor.StartPosition = block->Size;
  // The caller gets its own copy, which outlives the block and goes back through
  // FreeDirectBlobData.
  pBlobData = GlobalMemoryManager().GetMemAs<uint8_t>(std::max<int64_t>(block->Size, 1));
  if (block->Size > 0) std::memcpy(pBlobData, block->Data, static_cast<size_t>(block->Size));
}

void TVLMMemoryTableData::SetDirectBlobData(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                            TVLMBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  (void)Cursor;
  TVLMDatabaseLock lock(DatabaseData);
  BlobField(FieldNo, RecordBuffer, 10511);
  // Reads the stored length from where GetDirectBlobData puts it, so a descriptor and data from
  // there can be passed on unchanged. A length of 0 or less makes the column NULL and needs no
  // data pointer.
  const int64_t size = BLOBDescriptor.StartPosition;
  if (size <= 0) {
    DropBufferBlob(RecordBuffer, FieldNo);
    return;
  }
  if (!pBlobData) throw EVLMException(10511, "Nil pointer occured");
  // PutBlob copies the bytes, so the memory behind pBlobData still belongs to the caller.
  PutBlob(RecordBuffer, FieldNo, static_cast<int32_t>(BLOBDescriptor.NumBlocks), BLOBDescriptor.UncompressedSize,
          nullptr, pBlobData, size);
}

}  // namespace vlm
