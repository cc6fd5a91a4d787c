#pragma once
// A table's schema in memory: column, index and constraint definitions and
// the lists that own them, and their stream form, which opens every table's
// metadata stream (column list, index list, constraint list).
//
// Stream form: integers little-endian, every item read and written through
// the checked stream routines with a native code of its own. Names are
// written as a length byte followed by their Windows-1252 characters; a
// column default and the ends of a CHECK range as engine values.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMSQLTypes.h"
#include "engine/foundation/VLMTypes.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/storage/schema/VLMExpressionIntf.h"
#include "engine/storage/schema/VLMScanConditions.h"
#include "platform/os/Stream.h"

namespace vlm {

// Names held in one length byte.
inline constexpr int32_t VLMMaxNameLength = 255;
// Table, column and schema names: the NOT NULL and CHECK streams write them
// with a count byte that includes the length byte.
inline constexpr int32_t VLMMaxTableNameLength = 254;
inline constexpr int32_t VLMDefaultBLOBBlockSize = 102400;
// Key bytes of a long column held in the short form of an index key.
inline constexpr int32_t VLMDefaultMaxIndexedSize = 20;

// Raises 30520 when Name is longer than MaxLength characters; What names the
// kind of name in the message ("Field", "Table", ...).
void CheckSchemaName(std::string_view Name, int32_t MaxLength, std::string_view What);

// Whether Name, upper-cased by the locale, is UpperOther (already upper-cased):
// names of schema and session objects compare this way.
bool SameUpperName(std::string_view Name, std::string_view UpperOther);

enum TVLMIndexType : uint8_t { itBTree, itAnotherOne };

class TVLMMetaObjectDef {
public:
  TVLMMetaObjectDef() = default;
  virtual ~TVLMMetaObjectDef() = default;
  TVLMMetaObjectDef(const TVLMMetaObjectDef&) = delete;
  TVLMMetaObjectDef& operator=(const TVLMMetaObjectDef&) = delete;

  std::string Name;  // at most 255 characters
  int32_t ObjectID = -1;
  std::string SchemaName;  // not stored
  int32_t SchemaID = -1;   // not stored

  // Copies the four fields above (and, in the subclasses, their own fields
  // when Source is of the same class).
  virtual void Assign(const TVLMMetaObjectDef& Source);
  // The definition header: name and object id.
  virtual void LoadFromStream(plat::os::TStream& Stream);
  virtual void SaveToStream(plat::os::TStream& Stream) const;
};

// One column.
class TVLMFieldDef : public TVLMMetaObjectDef {
public:
  TVLMFieldDef() = default;
  ~TVLMFieldDef() override;

  TVLMBaseFieldType BaseFieldType = bftUnknown;
  TVLMAdvancedFieldType AdvancedFieldType = aftUnknown;
  int32_t FieldSize = 0;
  int32_t DiskDataSize = 0;
  int32_t MemoryDataSize = 0;
  int32_t DiskOffset = 0;
  int32_t MemoryOffset = 0;
  // In a cursor's visible columns: the physical column shown here.
  int32_t FieldNoReference = 0;
  TVLMVariant DefaultValue;
  // The parsed default when the default is an expression.
  std::unique_ptr<IVLMValueExpression> DefaultValueExpr;
  TVLMCompressionAlgorithm BLOBCompressionAlgorithm = acaNone;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = VLMDefaultBLOBBlockSize;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = INT64_MAX;  // 0: no limit
  bool AutoincCycled = false;

  // Every field except FieldNoReference; the default is prepared anew.
  // Raises 30520 for a name longer than 254 characters.
  void Assign(const TVLMMetaObjectDef& Source) override;
  void LoadFromStream(plat::os::TStream& Stream) override;
  void SaveToStream(plat::os::TStream& Stream) const override;

  // Sets the declared type and its storage type (30007 when none), the size,
  // and derives the data sizes.
  void SetFieldDefDataType(TVLMAdvancedFieldType AdvancedType, int32_t Size);
  // Sets the storage type and its declared type (30008 when none), the size,
  // and derives the data sizes.
  void SetFieldDefDataType(TVLMBaseFieldType BaseType, int32_t Size);
  // MemoryDataSize from the storage type and size; DiskDataSize 6 for BLOB
  // storage types (their record holds the BLOB address), else the same.
  void DeriveDataSizes();
  // Frees the parsed default and parses DefaultValue anew when it is an
  // expression.
  void PrepareDefaultValue();
  bool IsBlob() const { return IsBlobBaseType(BaseFieldType); }
  bool IsAutoinc() const { return IsAutoIncAdvancedType(AdvancedFieldType); }
};

class TVLMIndexColumn {
public:
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
  int32_t MaxIndexedSize = 0;

  void Assign(const TVLMIndexColumn& Source);
};

class TVLMIndexDef : public TVLMMetaObjectDef {
public:
  TVLMIndexType IndexType = itBTree;
  std::vector<std::unique_ptr<TVLMIndexColumn>> Columns;
  bool Unique = false;
  bool Primary = false;
  int32_t RootPageNo = -1;
  bool Temporary = false;  // never stored
  int32_t SessionID = -1;
  int32_t TableState = 0;
  bool NeedRebuild = false;

  int32_t ColumnCount() const { return static_cast<int32_t>(Columns.size()); }
  // Appends new columns or frees the surplus ones from the end.
  void SetColumnCount(int32_t Value);
  TVLMIndexColumn* GetIndexColumn(int32_t Index) const;

  void Assign(const TVLMMetaObjectDef& Source) override;
  // Loading makes the index non-temporary.
  void LoadFromStream(plat::os::TStream& Stream) override;
  void SaveToStream(plat::os::TStream& Stream) const override;

  // Columns from names, "DESC" markers and "NO_CASE" markers (exact
  // comparisons); lists of different lengths raise 10278 / 10279.
  void AssignByNames(const std::vector<std::string>& FieldNames, const std::vector<std::string>& AscDescList,
                     const std::vector<std::string>& CaseSensitivityList);
};

class TVLMConstraintDef : public TVLMMetaObjectDef {
public:
  explicit TVLMConstraintDef(TVLMConstraintType ConstraintType) : ConstraintType(ConstraintType) {}
  TVLMConstraintType ConstraintType;

  void Assign(const TVLMMetaObjectDef& Source) override;
};

// NOT NULL on one column; the base of CHECK.
class TVLMConstraintDefNotNull : public TVLMConstraintDef {
public:
  TVLMConstraintDefNotNull() : TVLMConstraintDef(ctNotNull) {}

  std::string TableSchemaName;
  int32_t TableSchemaObjectID = -1;
  std::string TableName;
  int32_t TableObjectID = -1;
  std::string ColumnName;
  int32_t ColumnObjectID = -1;

  // Raises 30520 for a name longer than 254 characters.
  void SetNames(std::string_view aColumnName, std::string_view aTableName, std::string_view aSchemaName);
  // Raises 30520 for a name longer than 254 characters.
  void Assign(const TVLMMetaObjectDef& Source) override;
  void LoadFromStream(plat::os::TStream& Stream) override;
  void SaveToStream(plat::os::TStream& Stream) const override;

  // Native codes of the name and id items, write / read.
  struct StreamCodes {
    int32_t SchemaID[2], TableID[2], ColumnID[2], SchemaLen[2], SchemaName[2], TableLen[2], TableName[2],
        ColumnLen[2], ColumnName[2];
  };

protected:
  explicit TVLMConstraintDefNotNull(TVLMConstraintType Type) : TVLMConstraintDef(Type) {}
  void SaveNames(plat::os::TStream& Stream, const StreamCodes& Codes) const;
  void LoadNames(plat::os::TStream& Stream, const StreamCodes& Codes);
};

// A closed range on one column; a null end is open.
class TVLMConstraintDefCheck : public TVLMConstraintDefNotNull {
public:
  TVLMConstraintDefCheck() : TVLMConstraintDefNotNull(ctCheck) {}

  TVLMVariant MinValue;
  TVLMVariant MaxValue;

  void Assign(const TVLMMetaObjectDef& Source) override;
  void LoadFromStream(plat::os::TStream& Stream) override;
  void SaveToStream(plat::os::TStream& Stream) const override;
};

struct TVLMConstraintColumn {
  std::string ColumnName;
  int32_t ColumnObjectID = -1;
};

class TVLMConstraintDefUnique : public TVLMConstraintDef {
public:
  TVLMConstraintDefUnique() : TVLMConstraintDef(ctUnique) {}

  std::string TableSchemaName;
  int32_t TableSchemaObjectID = -1;
  std::string TableName;
  int32_t TableObjectID = -1;
  std::string IndexName;
  int32_t IndexObjectID = -1;  // the index that enforces the constraint
  std::vector<TVLMConstraintColumn> Columns;

  void Assign(const TVLMMetaObjectDef& Source) override;
  void LoadFromStream(plat::os::TStream& Stream) override;
  void SaveToStream(plat::os::TStream& Stream) const override;

protected:
  explicit TVLMConstraintDefUnique(TVLMConstraintType Type) : TVLMConstraintDef(Type) {}
};

class TVLMConstraintDefPrimary : public TVLMConstraintDefUnique {
public:
  TVLMConstraintDefPrimary() : TVLMConstraintDefUnique(ctPK) {}
};

// An ordered list of owned definitions.
class TVLMMetaObjectDefs {
public:
  TVLMMetaObjectDefs() = default;
  virtual ~TVLMMetaObjectDefs() = default;
  TVLMMetaObjectDefs(const TVLMMetaObjectDefs&) = delete;
  TVLMMetaObjectDefs& operator=(const TVLMMetaObjectDefs&) = delete;

  std::vector<std::unique_ptr<TVLMMetaObjectDef>> DefsList;
  int32_t LoadedItemCount = 0;  // the count read by the last load

  virtual int32_t GetCount() const { return static_cast<int32_t>(DefsList.size()); }
  int32_t Count() const { return GetCount(); }
  // Appends Def; returns its position.
  virtual int32_t InternalAdd(std::unique_ptr<TVLMMetaObjectDef> Def);
  // Appends a new definition of the list's kind (30339 here).
  virtual TVLMMetaObjectDef* InternalAddCreated();
  // Clears the list and reads the count.
  virtual void LoadFromStream(plat::os::TStream& Stream);
  // Writes the count.
  virtual void SaveToStream(plat::os::TStream& Stream) const;
  // Copies Source's definitions; two of the same name raise 10424.
  virtual void Assign(const TVLMMetaObjectDefs& Source);
  virtual void Delete(int32_t Index);
  virtual void Insert(int32_t Index, std::unique_ptr<TVLMMetaObjectDef> MetaObjectDef);
  virtual void Move(int32_t CurIndex, int32_t NewIndex);
  virtual void Clear();

  // Inline: field and index lookups call it for every column of every record.
  TVLMMetaObjectDef* GetDef(int32_t Index) const {
    if (static_cast<uint32_t>(Index) >= DefsList.size()) CheckIndex(Index, GetCount());
    return DefsList[static_cast<size_t>(Index)].get();
  }
  // Frees the definition it replaces.
  void SetDef(int32_t Index, std::unique_ptr<TVLMMetaObjectDef> Value);
  // Case-insensitive (locale upper case); -1 / nullptr when none.
  int32_t GetDefNumberByName(std::string_view Name) const;
  TVLMMetaObjectDef* GetDefByName(std::string_view Name) const;
  int32_t GetDefNumberByObjectId(int32_t ObjectID) const;
  TVLMMetaObjectDef* GetDefByObjectId(int32_t ObjectID) const;

protected:
  void CheckIndex(int32_t Index, int32_t Limit) const;
  // Reads a count of items, refusing a negative one.
  int32_t ReadCount(plat::os::TStream& Stream, int32_t Native);
  // Assign, each copy made in the definition Make appends to the list.
  void AssignMaking(const TVLMMetaObjectDefs& Source, const std::function<TVLMMetaObjectDef*()>& Make);
};

class TVLMFieldDefs : public TVLMMetaObjectDefs {
public:
  TVLMMetaObjectDef* InternalAddCreated() override;
  void LoadFromStream(plat::os::TStream& Stream) override;
  void SaveToStream(plat::os::TStream& Stream) const override;

  TVLMFieldDef* AddCreated() { return static_cast<TVLMFieldDef*>(InternalAddCreated()); }
  TVLMFieldDef* GetFieldDef(int32_t Index) const { return static_cast<TVLMFieldDef*>(GetDef(Index)); }
  TVLMFieldDef* GetFieldDefByName(std::string_view Name) const {
    return static_cast<TVLMFieldDef*>(GetDefByName(Name));
  }

  // Record layout: null bits, then the columns in order (memory and disk
  // offsets). Raises 30522 when the record would not fit 32 bits.
  virtual void RecalcFieldOffsets();
  int32_t NullBitsSize() const { return (GetCount() + 7) / 8; }
  int32_t GetMemoryRecordBufferSize() const;
  int32_t GetDiskRecordBufferSize() const;
};

class TVLMIndexDefs : public TVLMMetaObjectDefs, public IVLMScanIndexDefs {
public:
  TVLMMetaObjectDef* InternalAddCreated() override;
  // Only the indexes that are not temporary are written.
  void LoadFromStream(plat::os::TStream& Stream) override;
  void SaveToStream(plat::os::TStream& Stream) const override;

  virtual TVLMIndexDef* GetIndexDef(int32_t Index) const { return static_cast<TVLMIndexDef*>(GetDef(Index)); }
  virtual void SetIndexDef(int32_t Index, std::unique_ptr<TVLMIndexDef> Def) { SetDef(Index, std::move(Def)); }
  TVLMIndexDef* AddCreated() { return static_cast<TVLMIndexDef*>(InternalAddCreated()); }
  TVLMIndexDef* GetIndexDefByName(std::string_view Name) const {
    return static_cast<TVLMIndexDef*>(GetDefByName(Name));
  }

  TVLMIndexDef* FindScanIndexDef(int32_t IndexID, int32_t& ColumnCount) override;

  // Assign, the copies made in index definitions taken from Spare (what a
  // list let go earlier) while it holds any: a cursor that opens its table
  // again copies the table's indexes without making them anew. Every
  // member is copied, so a definition used again equals a new one.
  using TVLMMetaObjectDefs::Assign;
  void Assign(const TVLMMetaObjectDefs& Source, std::vector<std::unique_ptr<TVLMMetaObjectDef>>& Spare);
  // Moves the definitions into Spare, leaving the list empty as Clear does.
  void ClearInto(std::vector<std::unique_ptr<TVLMMetaObjectDef>>& Spare);
};

class TVLMConstraintDefs : public TVLMMetaObjectDefs {
public:
  void LoadFromStream(plat::os::TStream& Stream) override;
  void SaveToStream(plat::os::TStream& Stream) const override;
  // Copies by constraint type; ctFK and unknown types raise 30035.
  void Assign(const TVLMMetaObjectDefs& Source) override;

  TVLMConstraintDef* GetConstraintDef(int32_t Index) const {
    return static_cast<TVLMConstraintDef*>(GetDef(Index));
  }
  TVLMConstraintDefNotNull* AddNotNull();
  TVLMConstraintDefCheck* AddCheck();
  TVLMConstraintDefPrimary* AddPK();
  TVLMConstraintDefUnique* AddUnique();
  // The same, filled in: the column of a NOT NULL or CHECK (a null end of
  // the range is open; names longer than 254 characters raise 30520), the
  // name, enforcing index and columns of a PRIMARY KEY or UNIQUE.
  TVLMConstraintDefNotNull* AddNotNull(std::string_view ColumnName);
  TVLMConstraintDefCheck* AddCheck(std::string_view ColumnName, const TVLMVariant& MinValue,
                                   const TVLMVariant& MaxValue);
  TVLMConstraintDefPrimary* AddPK(std::string_view Name, std::string_view IndexName, int32_t IndexObjectID,
                                  const std::vector<std::string>& ColumnNames);
  TVLMConstraintDefUnique* AddUnique(std::string_view Name, std::string_view IndexName, int32_t IndexObjectID,
                                     const std::vector<std::string>& ColumnNames);
};

}  // namespace vlm
