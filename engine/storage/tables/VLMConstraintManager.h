#pragma once
// The constraint manager of one table object: the table's constraint
// definitions, their links to columns and indexes by object id, automatic
// names for unnamed constraints, and the check of a record about to be
// stored against NOT NULL, CHECK (a value range on one column), UNIQUE and
// PRIMARY KEY. Foreign keys exist only as a type code and are refused.
#include <cstdint>
#include <string>

#include "engine/foundation/VLMTypes.h"
#include "engine/storage/schema/VLMSchema.h"
#include "platform/os/Stream.h"

namespace vlm {

// What the constraint manager needs of its table object; the table object
// implements it.
class IVLMConstraintManagerTable {
public:
  // The table's name.
  virtual const std::string& GetTableName() = 0;
  // The table's column definitions (the field manager's) and index
  // definitions (the index manager's).
  virtual const TVLMFieldDefs& GetTableFieldDefs() = 0;
  virtual const TVLMIndexDefs& GetTableIndexDefs() = 0;
  // A new database-wide object id (the database object's counter).
  virtual int32_t GetNewObjectId() = 0;
  // Whether storing NewRecordBuffer (an insert, or an update of the record
  // at CurrentRecordID whose content was OldRecordBuffer) would duplicate a
  // key of unique index IndexID; false for an empty table.
  virtual bool IsUniqueConstraintFailed(int32_t SessionID, int32_t IndexID, const uint8_t* NewRecordBuffer,
                                        const uint8_t* OldRecordBuffer, bool ToInsert,
                                        const TVLMPageItemID& CurrentRecordID) = 0;
  // The dataset layer's conversion of an index definition into a constraint:
  // appends a PRIMARY KEY or UNIQUE definition to ConstraintDefs and returns
  // it, or nullptr (nothing appended) for an index that is neither primary
  // nor unique.
  virtual TVLMConstraintDef* CreateConstraintFromIndexDef(const TVLMIndexDef& IndexDef,
                                                          TVLMConstraintDefs& ConstraintDefs) = 0;

protected:
  ~IVLMConstraintManagerTable() = default;
};

class TVLMBaseConstraintManager {
public:
  explicit TVLMBaseConstraintManager(IVLMConstraintManagerTable* aTableData) : TableData(aTableData) {}
  TVLMBaseConstraintManager(const TVLMBaseConstraintManager&) = delete;
  TVLMBaseConstraintManager& operator=(const TVLMBaseConstraintManager&) = delete;

  TVLMConstraintDefs ConstraintDefs;
  IVLMConstraintManagerTable* TableData;

  void LoadMetadata(plat::os::TStream& Stream) { ConstraintDefs.LoadFromStream(Stream); }
  void SaveMetadata(plat::os::TStream& Stream) const { ConstraintDefs.SaveToStream(Stream); }

  // Resolves the names of a definition (its index, its columns) to object
  // ids; unknown names raise.
  void LinkObjectId(TVLMConstraintDef& ConstraintDef);
  void LinkObjectIds();
  // Names every unnamed NOT NULL and CHECK definition
  // "$C_NotNull$<table>$<column>" / "$C_Check$<table>$<column>", followed by
  // a random number when that name is taken; names stay within 255
  // characters.
  void FillConstraintAutoNames();
  // Adds the PRIMARY KEY or UNIQUE constraint of a primary or unique index,
  // with a new object id, linked.
  void AddConstraintFromIndex(const TVLMIndexDef& IndexDef);
  // Deletes the first PRIMARY KEY or UNIQUE definition enforced by the index.
  void DeleteConstraintForIndexID(int32_t IndexObjectID);
  // Whether the memory-form record NewRecordBuffer satisfies every
  // constraint, checked in list order up to the first violation, which
  // raises when RaiseException is set. UNIQUE and PRIMARY KEY are checked
  // only with CheckUniqueIndexes. Changes no state.
  bool CheckConstraints(int32_t SessionID, const uint8_t* NewRecordBuffer, const uint8_t* OldRecordBuffer,
                        bool ToInsert, const TVLMPageItemID& CurrentRecordID, bool RaiseException,
                        bool CheckUniqueIndexes) const;
};

}  // namespace vlm
