/*
 * Ties constraint definitions, which arrive with column and index names, to object ids, and tests
 * records against them. LinkObjectId turns the names into ids, and CheckConstraints looks columns
 * and indexes up by those ids alone, so a definition must be linked before a record is checked
 * against it. All methods share the ConstraintDefs list and reach column definitions, index
 * definitions and key lookups through TableData. Constraints that belong to an index are added and
 * removed along with it.
 */
#include "engine/storage/tables/VLMConstraintManager.h"

#include <random>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/os/Locale.h"

namespace vlm {

namespace {

// A column of the table found by object id, with its number (its null bit).
struct TColumnRef {
  int32_t FieldNo;
  const TVLMFieldDef* Def;
};

// The caller passes its own error code, so the number raised tells which kind of constraint lost
// its column. The result borrows the definition from FieldDefs and must not outlive it.
TColumnRef FindColumn(const TVLMFieldDefs& FieldDefs, int32_t ColumnObjectID, int32_t NotFoundCode) {
  const int32_t no = FieldDefs.GetDefNumberByObjectId(ColumnObjectID);
  if (no < 0) throw EVLMException(NotFoundCode, "Field #%d not found", {ColumnObjectID});
  return {no, FieldDefs.GetFieldDef(no)};
}

// A set bit means NULL. The column's value bytes are not consulted, since they may still hold an
// older value.
bool IsColumnNull(const uint8_t* RecordBuffer, const TColumnRef& Column) {
  return GetBufferBit(Column.FieldNo, RecordBuffer);
}

// Each thread seeds and keeps its own generator, so no lock is needed. Both bounds are inclusive,
// which limits the suffix to five digits.
int32_t RandomNameSuffix() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(0, 65534)(generator);
}

}  // namespace

// Writes the ids as it finds them, so an exception can leave the definition partly linked: the
// index id is already set when a key column turns out to be unknown.
void TVLMBaseConstraintManager::LinkObjectId(TVLMConstraintDef& ConstraintDef) {
  const TVLMFieldDefs& fieldDefs = TableData->GetTableFieldDefs();
  switch (ConstraintDef.ConstraintType) {
    case ctPK:
    case ctUnique: {
      auto& def = static_cast<TVLMConstraintDefUnique&>(ConstraintDef);
      const bool pk = ConstraintDef.ConstraintType == ctPK;
      const TVLMIndexDef* index = TableData->GetTableIndexDefs().GetIndexDefByName(def.IndexName);
      if (!index) throw EVLMException(pk ? 30325 : 30326, "Index '%s' not found", {def.IndexName});
      def.IndexObjectID = index->ObjectID;
      for (TVLMConstraintColumn& column : def.Columns) {
        const TVLMFieldDef* field = fieldDefs.GetFieldDefByName(column.ColumnName);
        if (!field) throw EVLMException(pk ? 30331 : 30332, "Field '%s' not found", {column.ColumnName});
        column.ColumnObjectID = field->ObjectID;
      }
      break;
    }
    case ctNotNull:
    case ctCheck: {
      // CHECK definitions are also read through the NOT NULL type, which carries the column name
      // both kinds need. The cast holds only while the CHECK type derives from it.
      auto& def = static_cast<TVLMConstraintDefNotNull&>(ConstraintDef);
      const TVLMFieldDef* field = fieldDefs.GetFieldDefByName(def.ColumnName);
      if (!field) throw EVLMException(30027, "Field '%s' not found", {def.ColumnName});
      def.ColumnObjectID = field->ObjectID;
      break;
    }
    default:
      throw EVLMException(30037, "Not implemented yet");
  }
}

void TVLMBaseConstraintManager::LinkObjectIds() {
  // The first name that cannot be resolved ends the loop by exception; definitions before it stay
  // linked.
  for (int32_t i = 0; i < ConstraintDefs.Count(); ++i) LinkObjectId(*ConstraintDefs.GetConstraintDef(i));
}

// Each new name is stored before the next definition is handled, so two names made in one pass
// cannot collide. An unnamed definition of any other kind raises 30038.
void TVLMBaseConstraintManager::FillConstraintAutoNames() {
  for (int32_t i = 0; i < ConstraintDefs.Count(); ++i) {
    TVLMConstraintDef* def = ConstraintDefs.GetConstraintDef(i);
    if (!def->Name.empty()) continue;
    std::string kind;
    if (def->ConstraintType == ctNotNull) {
      kind = "C_NotNull";
    } else if (def->ConstraintType == ctCheck) {
      kind = "C_Check";
    } else {
      throw EVLMException(30038, "Not implemented yet");
    }
    const auto& named = static_cast<const TVLMConstraintDefNotNull&>(*def);
    const std::string base = "$" + kind + "$" + named.TableName + "$" + named.ColumnName;
    // The base is cut so that the number always fits whole; the final name
    // is what must be unique.
    const auto maxLength = static_cast<size_t>(VLMMaxNameLength);
    std::string candidate = base.substr(0, maxLength);
    // Every round starts again from the base, so suffixes never pile up. If "$C_Check$Orders$Qty"
    // is taken and 4711 is drawn, "$C_Check$Orders$Qty4711" is tried next.
    while (ConstraintDefs.GetDefNumberByName(candidate) >= 0) {
      const std::string suffix = std::to_string(RandomNameSuffix());
      // With a limit of 255 and the suffix "4711", at most 251 characters of the base remain. A
      // shorter base is kept whole.
      candidate = base.substr(0, maxLength - suffix.size()) + suffix;
    }
    def->Name = std::move(candidate);
  }
}

// The index must already be among the table's index definitions, because linking finds it there by
// name. An index that yields no constraint uses up no object id.
void TVLMBaseConstraintManager::AddConstraintFromIndex(const TVLMIndexDef& IndexDef) {
  TVLMConstraintDef* def = TableData->CreateConstraintFromIndexDef(IndexDef, ConstraintDefs);
  if (!def) return;
  try {
    def->ObjectID = TableData->GetNewObjectId();
    LinkObjectId(*def);
  } catch (...) {
    // No half-linked constraint stays behind.
    for (int32_t i = ConstraintDefs.Count() - 1; i >= 0; --i) {
      // Compared by address, which identifies this very definition whatever its name. The search
      // runs from the end because new definitions are appended.
      if (ConstraintDefs.GetDef(i) == def) {
        ConstraintDefs.Delete(i);
        break;
      }
    }
    throw;
  }
}

void TVLMBaseConstraintManager::DeleteConstraintForIndexID(int32_t IndexObjectID) {
  for (int32_t i = 0; i < ConstraintDefs.Count(); ++i) {
    const TVLMConstraintDef* def = ConstraintDefs.GetConstraintDef(i);
    // This test must come before the cast: only these two kinds are stored as the type that has
    // IndexObjectID.
    if (def->ConstraintType != ctPK && def->ConstraintType != ctUnique) continue;
    if (static_cast<const TVLMConstraintDefUnique*>(def)->IndexObjectID == IndexObjectID) {
      ConstraintDefs.Delete(i);
      // Leaving at once also avoids walking on with an index that the deletion has shifted. An id
      // that no constraint uses changes nothing.
      return;
    }
  }
}

// RaiseException governs violations only. A column id that no longer resolves, or a constraint
// type that is not supported, raises in either mode.
bool TVLMBaseConstraintManager::CheckConstraints(int32_t SessionID, const uint8_t* NewRecordBuffer,
                                                 const uint8_t* OldRecordBuffer, bool ToInsert,
                                                 const TVLMPageItemID& CurrentRecordID, bool RaiseException,
                                                 bool CheckUniqueIndexes) const {
  const TVLMFieldDefs& fieldDefs = TableData->GetTableFieldDefs();
  auto violated = [RaiseException](EVLMException&& Error) {
    if (RaiseException) throw std::move(Error);
    return false;
  };
  auto duplicate = [&](const TVLMConstraintDefUnique& Def) {
    return TableData->IsUniqueConstraintFailed(SessionID, Def.IndexObjectID, NewRecordBuffer, OldRecordBuffer,
                                               ToInsert, CurrentRecordID);
  };

  for (int32_t i = 0; i < ConstraintDefs.Count(); ++i) {
    const TVLMConstraintDef* constraint = ConstraintDefs.GetConstraintDef(i);
    switch (constraint->ConstraintType) {
      case ctPK: {
        // Skipping the unique indexes also skips the test for a missing primary key, not just the
        // search for duplicates.
        if (!CheckUniqueIndexes) break;
        const auto& def = static_cast<const TVLMConstraintDefUnique&>(*constraint);
        // The key is missing only when every key column is NULL.
        std::string names;
        // For a key (A, B), a NULL in A with 5 in B passes this test; NULL in both raises 30330
        // with "A,B" as the field names.
        bool allNull = true;
        for (const TVLMConstraintColumn& column : def.Columns) {
          const TColumnRef ref = FindColumn(fieldDefs, column.ColumnObjectID, 30329);
          if (!names.empty()) names += ',';
          names += ref.Def->Name;
          allNull = allNull && IsColumnNull(NewRecordBuffer, ref);
        }
        if (allNull) {
          return violated(
              EVLMException(30330, "Constraint '%s' violated. Value in field '%s' cannot be null", {def.Name, names}));
        }
        // Runs after the NULL test, so a wholly NULL key is reported as missing and not as a
        // duplicate.
        if (duplicate(def)) {
          return violated(EVLMException(30319, "Primary Key constraint '%s' violated. Duplicate found.", {def.Name}));
        }
        break;
      }
      case ctFK:
        throw EVLMException(30036, "Not implemented yet");
      case ctUnique: {
        if (!CheckUniqueIndexes) break;
        const auto& def = static_cast<const TVLMConstraintDefUnique&>(*constraint);
        if (duplicate(def)) {
          return violated(EVLMException(30320, "Constraint unique '%s' violated. Duplicate found.", {def.Name}));
        }
        break;
      }
      case ctNotNull: {
        const auto& def = static_cast<const TVLMConstraintDefNotNull&>(*constraint);
        const TColumnRef ref = FindColumn(fieldDefs, def.ColumnObjectID, 30024);
        if (IsColumnNull(NewRecordBuffer, ref)) {
          return violated(EVLMException(30026, "Constraint '%s' violated. Value in field '%s' cannot be null",
                                        {def.Name, ref.Def->Name}));
        }
        break;
      }
      case ctCheck: {
        const auto& def = static_cast<const TVLMConstraintDefCheck&>(*constraint);
        const TColumnRef ref = FindColumn(fieldDefs, def.ColumnObjectID, 30028);
        // NULL satisfies every range, and the column's bytes hold no value worth comparing then.
        if (IsColumnNull(NewRecordBuffer, ref)) break;
        const uint8_t* value = NewRecordBuffer + ref.Def->MemoryOffset;
        auto compareLimit = [&](const TVLMVariant& Limit) {
          // The limit is the left operand and the record's value the right one, so the result
          // tells how the limit stands to the value.
          return CompareRawValues(Limit.pData(), value, Limit.DataType(), ref.Def->BaseFieldType, false, false, -1,
                                  false, plat::os::LOCALE_USER_DEFAULT);
        };
        // With a minimum of 10, the value 7 makes the limit greater and fails, while 10 itself
        // passes. Both bounds are inclusive, and a NULL limit leaves its side open.
        if (!def.MinValue.IsNull() && compareLimit(def.MinValue) == cmprGreater) {
          return violated(EVLMException(30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                                        {def.Name, ref.Def->Name, def.MinValue.AsAnsiString()}));
        }
        if (!def.MaxValue.IsNull() && compareLimit(def.MaxValue) == cmprLower) {
          return violated(
              EVLMException(30030, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                            {def.Name, ref.Def->Name, def.MaxValue.AsAnsiString()}));
        }
        break;
      }
      default:
        throw EVLMException(30036, "Not implemented yet");
    }
  }
  return true;
}

}  // namespace vlm
