#pragma once
// A table's structure in its three shapes, and the converters between them.
//
//   - The dataset framework's TFieldDefs / TIndexDefs (platform/db): what a
//     dataset shows of its columns and indexes. They cannot say the engine's
//     column types, defaults, limits, autoincrement settings, BLOB
//     compression, descending or case-insensitive columns, or indexed sizes.
//   - The engine's schema objects TVLMFieldDefs, TVLMIndexDefs and
//     TVLMConstraintDefs (engine/storage), with which tables are created and
//     read back.
//   - In between, the advanced definitions TVLMAdvFieldDefs and
//     TVLMAdvIndexDefs: a complete and easily edited description that the
//     SQL processor fills for CREATE and ALTER TABLE, that the table
//     component reads back from a stored table and uses to create, copy and
//     restructure tables, and that the script export writes out.
//
// Converting advanced field definitions to the engine's turns the NOT NULL
// flags and value limits into NOT NULL and CHECK constraints (not for a
// temporary table), and every primary or unique index into a PRIMARY KEY or
// UNIQUE constraint named "C_PK" or "C_Unique" followed by "$" and each
// column name ("C_PK$Nr$Datum").
//
// Text: the advanced and the engine's definitions hold Windows-1252 names,
// as everything inside the engine; the framework's definitions hold UTF-8.
// The converters that cross to or from the framework convert the names.
// Column lists are separated by ";", and a "," is taken as a ";".
//
// Every converter clears its target first, unless it says otherwise.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/VLMServices.h"
#include "engine/storage/schema/VLMSchema.h"
#include "platform/db/FieldDefs.h"

namespace vlm {

// The component-level index options are the framework's.
constexpr bool SameIndexOption(TVLMIndexOption Option, plat::db::TIndexOption FrameworkOption) {
  return static_cast<uint32_t>(Option) == static_cast<uint32_t>(FrameworkOption);
}
static_assert(SameIndexOption(ixPrimary, plat::db::ixPrimary) && SameIndexOption(ixUnique, plat::db::ixUnique) &&
              SameIndexOption(ixDescending, plat::db::ixDescending) &&
              SameIndexOption(ixCaseInsensitive, plat::db::ixCaseInsensitive));

// An owning list of definitions with the lookups both lists share.
template <class TDef>
class TVLMAdvDefList {
public:
  TVLMAdvDefList() = default;
  TVLMAdvDefList(const TVLMAdvDefList&) = delete;
  TVLMAdvDefList& operator=(const TVLMAdvDefList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FDefsList.size()); }
  // Outside the list: 10000 "Invalid definition number %d, count %d".
  TDef* Def(int32_t Index) const;
  // Frees the definition it replaces.
  void SetDef(int32_t Index, std::unique_ptr<TDef> Value);
  // The first definition of that name, compared after upper-casing both
  // with the locale; nullptr when none.
  TDef* FindDef(std::string_view Name) const;
  void ClearDefs() { FDefsList.clear(); }

protected:
  TDef* Append(std::unique_ptr<TDef> Def);
  // Frees and removes the first definition of that name; false when none.
  bool Remove(std::string_view Name);

  std::vector<std::unique_ptr<TDef>> FDefsList;
};

// Column definitions. New ones have the defaults of TVLMAdvFieldDef
// (VLMServices.h).
class TVLMAdvFieldDefs final : public TVLMAdvDefList<TVLMAdvFieldDef>, public IVLMAdvFieldDefs {
public:
  TVLMAdvFieldDefs() = default;

  int32_t GetCount() override { return Count(); }
  TVLMAdvFieldDef* GetDef(int32_t Index) override { return Def(Index); }
  TVLMAdvFieldDef* AddFieldDef() override;
  TVLMAdvFieldDef* Add(std::string_view Name, TVLMAdvancedFieldType DataType, int32_t Size = 0,
                       bool Required = false, TVLMCompressionAlgorithm BLOBCompressionAlgorithm = acaNone,
                       uint8_t BLOBCompressionMode = 0);
  // None of that name: 30349 "Field '%s' not found".
  void DeleteFieldDef(std::string_view FieldName) override;
  TVLMAdvFieldDef* Find(std::string_view Name) override { return FindDef(Name); }
  // The definitions taken out are kept for AddFieldDef, which hands them
  // out again as new ones: a dataset empties its list at every close and
  // fills it at every open.
  void Clear() override;
  // A copy of every definition of Source in order, made in the
  // definitions the list holds (as many as serve) and new ones.
  void Assign(const TVLMAdvFieldDefs& Source);
  // The definitions of Source become this list's, in order, and this
  // list's own are kept for Source's AddFieldDef: Source is left empty.
  // What Assign and a Clear of Source would leave, without the copies.
  void TakeOver(TVLMAdvFieldDefs& Source);
  // A definition appended for a caller that sets every member itself: one
  // of those Clear kept, as it was left, or a new one.
  TVLMAdvFieldDef* AddUnfilled();

private:
  std::vector<std::unique_ptr<TVLMAdvFieldDef>> FCleared;
};

// What the index definitions ask of the dataset they describe: to read them
// back from its table.
class IVLMAdvIndexDefsOwner {
public:
  virtual void UpdateIndexDefs() = 0;

protected:
  ~IVLMAdvIndexDefsOwner() = default;
};

class TVLMAdvIndexDefs final : public TVLMAdvDefList<TVLMAdvIndexDef>, public IVLMAdvIndexDefs {
public:
  explicit TVLMAdvIndexDefs(IVLMAdvIndexDefsOwner* ADataSet = nullptr) : FDataset(ADataSet) {}

  TVLMAdvIndexDef* GetDef(int32_t Index) const { return Def(Index); }
  TVLMAdvIndexDef* AddIndexDef() override;
  TVLMAdvIndexDef* Add(std::string_view Name, std::string_view Fields, TVLMIndexOptions Options = 0,
                       bool Temporary = false, std::string_view DescFields = {},
                       std::string_view CaseInsFields = {}, std::string_view MaxIndexedSizes = {});
  // None of that name: 20190 "Index '%s' not found".
  void DeleteIndexDef(std::string_view IndexName);
  TVLMAdvIndexDef* Find(std::string_view Name) const { return FindDef(Name); }
  void Clear() override { ClearDefs(); }
  // Clear, then copies of Source's definitions in order. With
  // SkipTemporaryIndexes the temporary ones (by their Temporary flag) are
  // left out; an index is never judged by its name, so a user's primary
  // index named "TemporaryKey" keeps its key.
  void Assign(const TVLMAdvIndexDefs& Source, bool SkipTemporaryIndexes = false);
  // Asks the dataset, when there is one, to read the definitions anew.
  void Update();

private:
  IVLMAdvIndexDefsOwner* FDataset;
};

// ------------------------------------------------------------ converters

// Per framework definition an engine column: the name (cut at 255
// characters) and the advanced type of its framework type with its size.
// A framework type the engine does not know raises 30289.
void FieldDefsToEngineFieldDefs(const plat::db::TFieldDefs& FieldDefs, TVLMFieldDefs& EngineFieldDefs);

// Per advanced definition a framework one: name, framework type, size and
// Required.
void AdvFieldDefsToFieldDefs(const TVLMAdvFieldDefs& AdvFieldDefs, plat::db::TFieldDefs& FieldDefs);

// Per framework definition an advanced one: name, advanced type (30289 when
// none), size and Required; everything else as new.
void FieldDefsToAdvFieldDefs(const plat::db::TFieldDefs& FieldDefs, TVLMAdvFieldDefs& AdvFieldDefs);

// Engine columns and constraints of a table to be created: per advanced
// definition a column with every setting (a BLOB block size of 0 or below
// becomes 102400) and, unless Temporary, a NOT NULL constraint for a
// required column and a CHECK constraint for one with a minimum or a
// maximum. Then the key constraints of EngineIndexDefs in order.
void AdvFieldDefsToEngineDefs(const TVLMAdvFieldDefs& AdvFieldDefs, TVLMFieldDefs& EngineFieldDefs,
                              const TVLMIndexDefs& EngineIndexDefs, bool Temporary,
                              TVLMConstraintDefs& ConstraintDefs);

// Appends the constraint a primary or unique index stands for (nothing for
// another index) to ConstraintDefs, which it does not clear.
void CreateConstraintFromIndexDef(const TVLMIndexDef& IndexDef, TVLMConstraintDefs& ConstraintDefs);

// Advanced definitions of a table's visible columns (VisibleFieldDefs, whose
// FieldNoReference points into FieldDefs), with Required, minimum and
// maximum from its constraints. A constraint column missing from FieldDefs
// raises 30032 (NOT NULL) or 30031 (CHECK) "Field #%d not found"; a
// constraint other than NOT NULL, CHECK, PRIMARY KEY and UNIQUE raises 30039
// "Not implemented yet".
void EngineDefsToAdvFieldDefs(const TVLMFieldDefs& VisibleFieldDefs, const TVLMFieldDefs& FieldDefs,
                              const TVLMConstraintDefs& ConstraintDefs, TVLMAdvFieldDefs& AdvFieldDefs);

// Framework definitions of a table's visible columns: name, framework type,
// the size of a sized type (0 for the others and for a GUID), Required from
// a NOT NULL constraint unless the column is an autoincrement one. True when
// FieldDefs held exactly those and were left as they were.
bool EngineDefsToFieldDefs(const TVLMFieldDefs& VisibleFieldDefs, const TVLMConstraintDefs& ConstraintDefs,
                           plat::db::TFieldDefs& FieldDefs);

// Name, fields, descending and case-insensitive fields and options.
void IndexDefsToAdvIndexDefs(const plat::db::TIndexDefs& IndexDefs, TVLMAdvIndexDefs& AdvIndexDefs);

// The same back; ixDescending is added when all fields are descending and
// ixCaseInsensitive when all are case-insensitive.
void AdvIndexDefsToIndexDefs(const TVLMAdvIndexDefs& AdvIndexDefs, plat::db::TIndexDefs& IndexDefs);

// Per advanced definition an engine index filled by FillEngineIndexDef;
// FieldDefs are the table's columns the index fields must name.
void AdvIndexDefsToEngineIndexDefs(const TVLMAdvIndexDefs& AdvIndexDefs, const plat::db::TFieldDefs& FieldDefs,
                                   TVLMIndexDefs& EngineIndexDefs);

// Fills one engine index: name (cut at 255 characters), B-tree, unique,
// primary, temporary, one column per field. A column is descending when it
// is in DescFields, or when ixDescending is set and DescFields is empty;
// the same for CaseInsFields and ixCaseInsensitive; its indexed size is the
// entry of MaxIndexedSizes at its position, 20 when that entry is missing
// or empty (a malformed number raises plat::os::EConvertError).
// Errors: an empty name 20048 "Invalid index name '%s'", no fields 20049
// and a field FieldDefs does not have 20050 "Cannot find index field '%s'".
void FillEngineIndexDef(TVLMIndexDef& IndexDef, std::string_view IndexName, std::string_view Fields,
                        TVLMIndexOptions Options, bool Temporary, std::string_view DescFields,
                        std::string_view CaseInsFields, std::string_view MaxIndexedSizes,
                        const plat::db::TFieldDefs& FieldDefs);

// Per engine index an advanced one: the column names, the descending and the
// case-insensitive ones and the indexed sizes as lists joined by ";",
// ixUnique and ixPrimary, Temporary.
void EngineIndexDefsToAdvIndexDefs(const TVLMIndexDefs& EngineIndexDefs, TVLMAdvIndexDefs& AdvIndexDefs);

// The names of a field list ("," taken as ";"), each trimmed of blanks, in
// order; an empty entry between two separators stays, so that the entries
// of a list of sizes keep their positions. Clears List first.
void SplitFieldList(std::string_view FieldList, std::vector<std::string>& List);
std::vector<std::string> SplitFieldList(std::string_view FieldList);

// The name the table statements give an index declared without one: "C_PK"
// (primary), "C_Unique" (unique) or "i", then "$" and each column name
// ("C_PK$Nr$Datum").
std::string GeneratedIndexName(bool Primary, bool Unique, const std::vector<std::string>& FieldNames);

// Whether a framework definition has the (Windows-1252) Name, compared
// after upper-casing both with the locale.
bool FieldDefsHasName(const plat::db::TFieldDefs& FieldDefs, std::string_view Name);

}  // namespace vlm
