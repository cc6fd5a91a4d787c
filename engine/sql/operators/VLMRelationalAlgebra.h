#pragma once
// The query operators that execute a SELECT: a tree of TVLMAO. Leaves are
// table operators (TVLMAOTable) over a table component; inner nodes compute,
// combine and copy rows. Every operator has a list of result columns
// (TVLMFieldLink) that say where each value comes from: a dataset column, a
// child operator's column or an expression. Field nodes of an expression
// bind to an operator's columns by name; an aggregate only at a grouping
// operator.
//
// An operator either streams its rows (First, Next, GetEof read the child
// or the table component) or is materialised: its rows are copied into a
// result table, a temporary table of the "TEMP" database or the INTO
// target, and from then on navigation reads that table. A table operator is
// its table component from the start, which is what makes a live (editable)
// result possible: its filter becomes the component's SQL filter, its
// selected columns the component's projection, its ORDER BY an index of the
// table (found or created) and its DISTINCT the cursor's distinct view.
//
// Naming. Result columns are matched without regard to case by FieldName or
// DisplayName (the alias). Columns of a copied result are made unique by
// appending "_1", then the try number ("X", "X_1", "X_12", "X_123").
//
// Ownership: an operator owns its children, its filter, its expression
// columns and its result dataset; a table operator does not own its table's
// database component (the statement does). A temporary result table is
// deleted with its operator.
//
// Errors: 10303 opening a table operator's table; 10305, 10306, 10307,
// 10309, 10310, 10312, 10314, 10376-10378, 20243 and 30327 for columns;
// errors of the table components pass through.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMSQLTypes.h"
#include "engine/foundation/VLMTypes.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/sql/expr/VLMExprNodes.h"

namespace vlm {

class TVLMCursor;
class TVLMDatabase;
class TVLMExpression;
class TVLMTable;

// Names of columns, tables and aliases match without regard to case.
bool SameSQLName(std::string_view A, std::string_view B);

// A list of column references (GROUP BY, USING, CORRESPONDING, join
// fields). Items never own an expression.
class TVLMFields {
public:
  std::vector<TVLMSelectListItem> Items;
  int32_t ItemCount() const { return static_cast<int32_t>(Items.size()); }
  // Adds a copy of Item without its expression.
  void Append(const TVLMSelectListItem& Item);
};

// One result column of an operator.
struct TVLMFieldLink {
  std::string FieldName;
  std::string DisplayName;  // the alias; empty until the column is selected
  bool Aliased = false;     // the select list named it (AS)
  TVLMAdvancedFieldType FieldType = aftUnknown;
  int32_t FieldPrecision = 0;
  int32_t FieldSize = 0;
  uint8_t BLOBCompressionAlgorithm = 0;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = 0;
  TVLMAO* AO = nullptr;           // the child the value comes from
  TVLMTable* Dataset = nullptr;   // the dataset the value comes from
  bool IsHidden = true;
  int32_t FieldNo = -1;           // in AO or in Dataset (physical)
  bool IsExpression = false;
  bool IsAggregate = false;
  std::unique_ptr<TVLMExpression> Expr;
  // The table (its name and alias) and column a value is read from, kept
  // when rows are copied: a correlated subquery still names the column by
  // them once its operator reads a result table.
  std::string OriginTable, OriginAlias, OriginField;
};

// A column of the same kind as Source (name, type, size, BLOB settings),
// not yet linked to where its value comes from.
TVLMFieldLink ColumnLike(const TVLMFieldLink& Source, std::string Name);

// The ORDER BY of an operator: column names, "ASC"/"DESC", "CASE"/"NO_CASE",
// and, when bound by position, the operator's column numbers (-1 where a
// name alone says it; empty when none is bound).
struct TVLMOrderLists {
  std::vector<std::string> Fields, AscDesc, CaseIns;
  std::vector<int32_t> Columns;
  bool Empty() const { return Fields.empty(); }
  int32_t ColumnAt(size_t I) const { return I < Columns.size() ? Columns[I] : -1; }
};

class TVLMAO {
public:
  // A new operator over LeftAO and RightAO (owned, either may be nullptr),
  // with a new closed table component as its result dataset in the session
  // of the first child's result.
  TVLMAO(std::unique_ptr<TVLMAO> LeftAO, std::unique_ptr<TVLMAO> RightAO, std::string Alias, std::string TableName);
  virtual ~TVLMAO();
  TVLMAO(const TVLMAO&) = delete;
  TVLMAO& operator=(const TVLMAO&) = delete;

  bool FIsRootAO = false;
  bool FIsAOTable = false;
  bool FIsAOGroupBy = false;  // GROUP BY, or aggregates without it
  std::unique_ptr<TVLMExpression> FFilterExpr;
  int64_t FTopRowCount = -1;
  int64_t FFirstRowNo = -1;
  bool FHasSetResultFields = false;
  // The aliases the select list gave this operator's columns, in order, and
  // that list: a copy bound with the same list looks past them.
  struct TAliasGiven {
    int32_t No;
    std::string Before;
    std::string Alias;
  };
  std::vector<TAliasGiven> FAliasesGiven;
  const void* FAliasList = nullptr;
  std::string FResultTableName, FResultDatabaseName;
  bool FResultInMemory = false, FResultImmediate = false;
  std::string FTableName, FTableAlias;
  bool FIsMaterialized = true;
  std::unique_ptr<TVLMTable> FResultDataset;
  TVLMIntegerArray FResultFieldsOrder{0, 100, 100};
  bool FLeftAONull = false, FRightAONull = false;
  bool FDistinctApplied = false;
  std::string FDistinctFields;
  std::vector<int32_t> FDistinctFieldsMap;
  std::unique_ptr<TVLMOrderLists> FOrderBy;  // nullptr: no ORDER BY here
  bool FExpressionsExists = false;
  bool FIsLocked = false;
  bool FDisableTempFiles = false;
  TVLMVariant FValue;
  std::vector<TVLMFieldLink> FFieldLinks;
  std::unique_ptr<TVLMAO> FLeftAO, FRightAO;

  int32_t FieldCount() const { return static_cast<int32_t>(FFieldLinks.size()); }
  int32_t FDistinctFieldCount() const { return static_cast<int32_t>(FDistinctFieldsMap.size()); }
  bool IsMaterialized() const { return FIsMaterialized; }
  TVLMTable* ResultDataset() const { return FResultDataset.get(); }
  const std::string& TableAlias() const { return FTableAlias; }
  void SetTableAlias(const std::string& Value) { FTableAlias = Value; }
  int64_t RecordCount() { return GetRecordCount(); }
  bool Eof() { return GetEof(); }

  // --------------------------------------------------- navigation
  virtual void StreamFirst() {}
  virtual void StreamNext() {}
  virtual bool StreamEof() { return false; }
  virtual int64_t StreamRecordCount();
  virtual void First();
  virtual void Next();
  virtual bool GetEof();
  virtual int64_t GetRecordCount();

  // ------------------------------------------------------ building
  virtual void MakeFieldNamesUnique();
  // Runs the children, materialises an operator with children and orders
  // the result.
  virtual void Execute(bool IsRootAO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor);
  virtual void SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount);
  // The select list (empty: *); the items' non-aggregate expressions move
  // into new columns (the item then names the column).
  virtual void SetResultFields(std::vector<TVLMSelectListItem>& FieldRefs, bool bDistinct);
  // The number of columns named FieldName (of TableName when given); see
  // the class comment for Unhide.
  virtual int32_t CountFieldMatches(const std::string& FieldName, const std::string& TableName, bool Unhide,
                                    TVLMIntegerArray* FieldNumbers, bool UnhideChildrenOnly,
                                    bool ScanOnlyVisibleFields);
  bool FieldExists(const std::string& FieldName, const std::string& TableName, bool Unhide,
                   TVLMIntegerArray& FieldNumbers, bool UnhideChildrenOnly, bool ScanOnlyVisibleFields) {
    return CountFieldMatches(FieldName, TableName, Unhide, &FieldNumbers, UnhideChildrenOnly,
                             ScanOnlyVisibleFields) > 0;
  }
  // ";"-separated lists.
  virtual void SetIndex(const std::string& IndexFieldNames, const std::string& DescFields,
                        const std::string& CaseInsensitiveFields);
  // ORDER BY bound to columns by their numbers here, so that a name two
  // columns share (a select item's alias and a column of its source) never
  // picks the other one.
  void SetOrderColumns(const std::vector<int32_t>& Columns, const std::vector<bool>& Descending);
  // The number of the selected column at Position (from 0); 20243 when
  // there is none.
  int32_t SelectedColumnNo(int32_t Position);

  void LockTables(bool& Ok);
  bool LockTables();
  bool UnlockTables();
  bool OpenTables();
  void CloseTables();
  // The first filter is taken; a later one is ANDed into it.
  void SetFilter(std::unique_ptr<TVLMExpression> FilterExpr);
  void SetResultTable(bool InMemory, bool Immediate, const std::string& TableName, const std::string& DatabaseName);
  void ApplyDistinct(const std::string& DistinctFields);
  // DISTINCT over these columns, by number.
  void ApplyDistinctColumns(const std::vector<int32_t>& Columns);
  bool FindFieldInFieldLinks(const std::string& FieldName, int32_t& FieldNo) const;

  // ------------------------------------------------------- columns
  std::string GetFieldName(int32_t FieldNo, bool ApplyOrderBy);
  std::string GetFieldNameByColumnName(const std::string& ColumnName) const;
  std::string GetFieldNameByColumnNo(int32_t ColumnNo);
  std::string GetFieldNameByVisibleNumber(int32_t VisibleFieldNo);
  int32_t GetFieldNoByVisibleNumber(int32_t VisibleFieldNo) const;
  void GetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden);
  TVLMAdvancedFieldType GetFieldType(int32_t FieldNo);
  int32_t GetFieldSize(int32_t FieldNo);
  int32_t GetFieldPrecision(int32_t FieldNo);
  void CopyFieldValue(int32_t SrcFieldNo, int32_t DestFieldNo);
  // The dataset and its column that column FieldNo's value comes from,
  // following child links; false for an expression or a null-row side.
  bool GetFieldDatsetAndFieldNo(int32_t FieldNo, TVLMTable*& SrcFieldDatset, int32_t& SrcFieldDatasetFieldNo);

  // Once materialised: the former number of each column of the result, so
  // that an operator above that linked to the former columns can relink.
  const std::vector<int32_t>& MaterializedFrom() const { return FCopyColumns; }
  // Conditions of WHERE, ON and HAVING settle at the deepest operator able
  // to evaluate them (TVLMExpression::ApplyFilterParts). An operator whose
  // rows would change if a condition were tested below it (an outer join, a
  // set operation, TOP, grouping) keeps offered conditions from its
  // children; one that cannot filter its own rows takes none itself.
  virtual bool PassesFilterPartsDown() const { return true; }
  // The same for one child.
  virtual bool PassesFilterPartsTo(const TVLMAO& Child) const {
    (void)Child;
    return PassesFilterPartsDown();
  }
  virtual bool TakesFilterParts() const { return true; }

  // The ORDER BY of a table operator whose table has no index for it is
  // sorted by the operator above instead.
  virtual bool TransferIndexToParentIfNeeded(TVLMOrderLists& Lists) {
    (void)Lists;
    return false;
  }

  // Set before Execute on an operator that copies its child's rows:
  // materialising keeps the child, the filter and the columns that read the
  // child, so that Rematerialize can copy again.
  bool FKeepsChild = false;
  // After an Execute with FKeepsChild: the result table is emptied (a
  // temporary one; otherwise made anew) and filled from the children, run
  // again, as Execute did the first time. True when the result stayed open
  // throughout, its cursor and that cursor's definitions the ones of the
  // last run.
  bool Rematerialize(TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor);

protected:
  // Called by Execute after the children ran, before their rows are read.
  virtual void ChildrenExecuted() {}
  TVLMFieldLink& Link(int32_t FieldNo, int32_t Code);
  void CreateResultTable();
  // Copies the rows read by the stream operations into the result table.
  virtual void CopyRows();
  void FinishMaterialization();
  void ApplyOrderToResult(bool MoveFirst = true);
  // Copies of the child's columns (selected ones in select-list order when
  // the child has result columns set).
  void AddChildFieldLinks(TVLMAO& Child);
  // Whether DISTINCT values of the current row equal those kept in Prev.
  bool SameDistinctValues(std::vector<TVLMVariant>& Prev, bool Store);

  TVLMAO* FParentQueryAO = nullptr;
  TVLMCursor* FParentCursor = nullptr;
  bool FResultIsTemporary = false;
  // While materialising: the columns copied, in result-table order, and
  // their names there.
  std::vector<int32_t> FCopyColumns;
  std::vector<std::string> FCopyNames;
  // Columns copied only to order the result; not shown.
  std::vector<int32_t> FNotShownColumns;
  // With FKeepsChild, once materialised: the columns that read the
  // children and the selected order, as they were before.
  std::vector<TVLMFieldLink> FChildLinks;
  TVLMIntegerArray FChildOrder{0, 100, 100};
  // While Rematerialize runs: the emptied result table is filled again
  // instead of made, and the columns that read it are those of the last
  // run (FRefillLinks, taken by FinishMaterialization).
  bool FRefillResult = false;
  std::vector<TVLMFieldLink> FRefillLinks;
  // And the order of the shown columns the last run made of them.
  TVLMIntegerArray FRefillOrder{0, 100, 100};
};

// A leaf: one table component, the result dataset from the start.
class TVLMAOTable : public TVLMAO {
public:
  // Opens Table (owned from now on); 10303 when it cannot be opened.
  TVLMAOTable(const std::string& TableName, std::unique_ptr<TVLMTable> Table, TVLMDatabase* DB,
              const std::string& TableAlias);
  ~TVLMAOTable() override;

  TVLMDatabase* FDatabase = nullptr;  // of a table in another file; not owned
  // The selected columns and their aliases, shown when the table is the
  // result.
  std::vector<std::string> FProjectionNames, FProjectionAliases;
  // False: Execute leaves the table where its opening put it, for a parent
  // that reads only its record count and the ends of its indexes.
  bool FPositionOnExecute = true;

  void Execute(bool IsRootAO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) override;
  void SetResultFields(std::vector<TVLMSelectListItem>& FieldRefs, bool bDistinct) override;
  int32_t CountFieldMatches(const std::string& FieldName, const std::string& TableName, bool Unhide,
                            TVLMIntegerArray* FieldNumbers, bool UnhideChildrenOnly,
                            bool ScanOnlyVisibleFields) override;
  bool TransferIndexToParentIfNeeded(TVLMOrderLists& Lists) override;

  // MIN and MAX of column FieldNo from an index instead of from every row:
  // whether the table shows all its rows and one of its indexes leads with
  // the column. Only numbers and dates: MIN and MAX compare texts without
  // regard to case, which an index need not do, and one value of a tie
  // group would be picked by another rule than the one of the scan.
  bool CanReadExtreme(int32_t FieldNo);
  // The greatest (or least) value of column FieldNo that is not NULL, read
  // at one end of that index; NULL for an empty table or one of NULLs
  // only. False, with nothing read, when no index serves. The table's
  // order is as before afterwards.
  bool ReadExtreme(int32_t FieldNo, bool Greatest, TVLMVariant& Value);

  // Table, a new component of the same table opened afresh for a run
  // again, takes the place of the one read before when its columns are
  // still the same ones (names, types, sizes); false, with nothing changed,
  // otherwise. A failed open raises.
  bool Reopen(std::unique_ptr<TVLMTable> Table);
  // Between two runs of a kept plan: the table component stays open with
  // its fields while its cursor lets go of the stored table and every lock
  // (TVLMTable::SetTableAside); where it cannot, the table is closed.
  void SetAside();
  // Opens the table set aside again; true when its definitions did not
  // change, so that the columns read it as before. False leaves the table
  // closed, for a new component (Reopen). A failed open raises.
  bool TakeBack();

private:
  // The definitions the table was set aside with; empty when it was not.
  std::string FSetAsideImage;
  // The name and direction of the index CanReadExtreme finds.
  bool ExtremeIndex(int32_t FieldNo, std::string& Name, bool& Descending);
  // Column No of the open Table as this operator reads it.
  TVLMFieldLink ColumnOf(TVLMTable& Table, int32_t No) const;
};

// Computes select-list expressions over its child and copies the rows into
// its result table (projection, final copy of a non-live query).
class TVLMAOTableExpr : public TVLMAO {
public:
  explicit TVLMAOTableExpr(std::unique_ptr<TVLMAO> Child);

  void StreamFirst() override;
  void StreamNext() override;
  bool StreamEof() override;
  int64_t StreamRecordCount() override;
  void Execute(bool IsRootAO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) override;
  void SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount) override;

protected:
  void ChildrenExecuted() override;
};

}  // namespace vlm
