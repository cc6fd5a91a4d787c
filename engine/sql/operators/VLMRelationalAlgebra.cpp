#include "engine/sql/operators/VLMRelationalAlgebra.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMEngineError.h"
#include "engine/components/VLMLocalCursor.h"
#include "engine/components/VLMServices.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMCast.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/storage/engines/VLMTempEngine.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMScanRunner.h"
#include "platform/os/Locale.h"

namespace vlm {

bool SameSQLName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  return plat::os::AnsiUpperCase(A) == plat::os::AnsiUpperCase(B);
}

void TVLMFields::Append(const TVLMSelectListItem& Item) { Items.push_back(Item.Reference()); }

namespace {

constexpr const char* kBadFieldNo = "Invalid field number - FieldNo = %d, FieldCount = %d";
constexpr const char* kHiddenField =
    "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d";

// Reads column FieldNo (physical) of the dataset's current record. An empty
// dataset gives null.
void ReadDatasetField(TVLMTable& Dataset, TVLMVariant& Value, int32_t FieldNo) {
  if (Dataset.IsEmpty()) {
    Value.SetNull();
    return;
  }
  Dataset.GetFieldValue(Value, FieldNo, true);
}

std::vector<std::string> SplitNames(const std::string& Text) {
  std::vector<std::string> names;
  SplitFieldList(names, Text);
  names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
  return names;
}

bool NameInList(const std::vector<std::string>& List, const std::string& Name) {
  return std::any_of(List.begin(), List.end(), [&](const std::string& n) { return SameSQLName(n, Name); });
}

// The type a result table stores for a column: an autoincrement column
// keeps its values as plain numbers.
TVLMAdvancedFieldType StoredType(TVLMAdvancedFieldType Type) {
  if (Type == aftAutoInc) return aftInteger;
  if (IsAutoIncAdvancedType(Type)) return SqlTypeAdvancedOfBase(SqlTypeBaseOfAdvanced(Type));
  return Type;
}

// Appends rows to a temporary result table straight through its cursor.
// Nothing watches such a table while it fills: it has no events, defaults,
// required columns or constraints, and without BLOB columns nothing is
// streamed, so the dataset's insert state, its field buffers and its
// re-read after each post would only cost. A column read from a table
// column of the same type and size takes the bytes as stored, which is
// exactly what reading the value and writing it back leaves there; any
// other column goes through a value as before.
class TDirectRowWriter {
public:
  TDirectRowWriter(TVLMAO& Source, TVLMTable& Result, const std::vector<int32_t>& Columns)
      : FSource(Source), FColumns(Columns) {
    TVLMCursor* cursor = Result.Handle();
    if (!cursor || cursor->FieldDefs.Count() < static_cast<int32_t>(Columns.size())) return;
    FDest.reserve(Columns.size());
    for (size_t dest = 0; dest < Columns.size(); ++dest) {
      TVLMFieldDef* def = cursor->FieldDefs.GetFieldDef(static_cast<int32_t>(dest));
      if (IsBlobBaseType(def->BaseFieldType)) return;
      FDest.push_back(def);
    }
    FCursor = cursor;
    FBuffer = cursor->AllocateRecordBuffer();
    FKeptBuffer = cursor->CurrentRecordBuffer;
  }
  ~TDirectRowWriter() {
    if (!FCursor) return;
    FCursor->CurrentRecordBuffer = FKeptBuffer;
    GlobalMemoryManager().FreeAndNillMem(FBuffer);
  }
  TDirectRowWriter(const TDirectRowWriter&) = delete;
  TDirectRowWriter& operator=(const TDirectRowWriter&) = delete;

  bool Usable() const { return FCursor != nullptr; }

  // Appends the source's current row; a failed insert raises as a post of
  // the table would. With Unique, a row the table's unique index already
  // holds is left out (false).
  bool WriteRow(bool Unique = false) {
    TVLMCursor& cursor = *FCursor;
    cursor.InternalInitRecord(FBuffer, true);
    FRowOf = nullptr;
    for (size_t dest = 0; dest < FDest.size(); ++dest) {
      if (CopyStored(dest)) continue;
      // A value read may move a table the row reads (a subquery's, say):
      // the next stored copy asks for its record again.
      FRowOf = nullptr;
      FSource.GetFieldValue(FValue, FColumns[dest], false, true);
      cursor.SetFieldValue(FValue, static_cast<int32_t>(dest), true, FBuffer);
    }
    cursor.CurrentRecordBuffer = FBuffer;
    if (Unique && !cursor.CheckConstraints(true)) return false;
    cursor.InternalPost(true);
    if (cursor.ErrorCode != 0) throw EVLMEngineError(cursor.ErrorCode, cursor.ErrorMessage);
    return true;
  }

private:
  // Copies the stored bytes of a same-kind table column; false when the
  // column must go through a value.
  bool CopyStored(size_t Dest) {
    TVLMTable* dataset = nullptr;
    int32_t no = -1;
    if (!FSource.GetFieldDatsetAndFieldNo(FColumns[Dest], dataset, no) || !dataset) return false;
    const TVLMCursor* source = dataset->Handle();
    if (!source || no < 0 || no >= source->FieldDefs.Count()) return false;
    const TVLMFieldDef& from = *source->FieldDefs.GetFieldDef(no);
    const TVLMFieldDef& to = *FDest[Dest];
    if (from.BaseFieldType != to.BaseFieldType || from.MemoryDataSize != to.MemoryDataSize ||
        IsBlobBaseType(from.BaseFieldType))
      return false;
    // A text of no characters is written as nothing: such a column keeps
    // the value route.
    const bool wide = from.BaseFieldType == bftWideChar || from.BaseFieldType == bftWideVarchar;
    const bool text = wide || from.BaseFieldType == bftChar || from.BaseFieldType == bftVarchar;
    if (text && from.MemoryDataSize < (wide ? 4 : 2)) return false;
    const auto dest = static_cast<int32_t>(Dest);
    // The columns of one row mostly come from one table: its record is
    // asked for once per row.
    if (dataset != FRowOf) {
      FRowOf = dataset;
      FRow = dataset->IsEmpty() ? nullptr : dataset->GetActiveRecordBuffer();
    }
    const uint8_t* record = FRow;
    if (!record || GetBufferBit(no, record)) {
      SetBufferBit(true, dest, FBuffer);
      return true;
    }
    std::memcpy(FBuffer + to.MemoryOffset, record + from.MemoryOffset, static_cast<size_t>(to.MemoryDataSize));
    SetBufferBit(false, dest, FBuffer);
    return true;
  }

  TVLMAO& FSource;
  const std::vector<int32_t>& FColumns;
  std::vector<const TVLMFieldDef*> FDest;
  TVLMCursor* FCursor = nullptr;
  uint8_t* FBuffer = nullptr;
  uint8_t* FKeptBuffer = nullptr;
  TVLMVariant FValue;
  // The source table whose record the row's last stored copy read, and
  // that record; set again at every row.
  TVLMTable* FRowOf = nullptr;
  const uint8_t* FRow = nullptr;
};

std::string JoinNames(const std::vector<std::string>& Names) {
  std::string text;
  for (const std::string& n : Names) text += (text.empty() ? "" : ";") + n;
  return text;
}

}  // namespace

TVLMFieldLink ColumnLike(const TVLMFieldLink& Source, std::string Name) {
  TVLMFieldLink link;
  link.FieldName = std::move(Name);
  link.FieldType = Source.FieldType;
  link.FieldPrecision = Source.FieldPrecision;
  link.FieldSize = Source.FieldSize;
  link.BLOBCompressionAlgorithm = Source.BLOBCompressionAlgorithm;
  link.BLOBCompressionMode = Source.BLOBCompressionMode;
  link.BLOBBlockSize = Source.BLOBBlockSize;
  link.OriginTable = Source.OriginTable;
  link.OriginAlias = Source.OriginAlias;
  link.OriginField = Source.OriginField;
  return link;
}

// ------------------------------------------------------------ TVLMAO

TVLMAO::TVLMAO(std::unique_ptr<TVLMAO> LeftAO, std::unique_ptr<TVLMAO> RightAO, std::string Alias,
               std::string TableName)
    : FTableName(std::move(TableName)),
      FTableAlias(std::move(Alias)),
      FLeftAO(std::move(LeftAO)),
      FRightAO(std::move(RightAO)) {
  FResultDataset = std::make_unique<TVLMTable>();
  TVLMAO* child = FLeftAO ? FLeftAO.get() : FRightAO.get();
  if (child && child->FResultDataset) FResultDataset->SetSessionName(child->FResultDataset->SessionName());
  FDisableTempFiles = (FLeftAO && FLeftAO->FDisableTempFiles) || (FRightAO && FRightAO->FDisableTempFiles);
}

TVLMAO::~TVLMAO() {
  if (FIsLocked && FResultDataset && FResultDataset->Handle()) {
    try {
      FResultDataset->Handle()->UnlockTable(ltS, true);
    } catch (...) {
    }
  }
  FFieldLinks.clear();
  if (FResultDataset) {
    try {
      if (FResultDataset->Active() && FResultDataset->Handle()) FResultDataset->Handle()->SetSQLFilter(nullptr, nullptr, nullptr);
      FResultDataset->Close();
      if (FResultIsTemporary) FResultDataset->DeleteTable();
    } catch (...) {
      // A result table that cannot be removed is left to the TEMP store.
    }
    FResultDataset.reset();
  }
  FFilterExpr.reset();
}

TVLMFieldLink& TVLMAO::Link(int32_t FieldNo, int32_t Code) {
  if (FieldNo < 0 || FieldNo >= FieldCount()) throw EVLMException(Code, kBadFieldNo, {FieldNo, FieldCount()});
  return FFieldLinks[static_cast<size_t>(FieldNo)];
}

// ---------------------------------------------------------- navigation

int64_t TVLMAO::StreamRecordCount() { return FIsMaterialized ? FResultDataset->RecordCount() : 0; }

void TVLMAO::First() {
  if (FIsMaterialized) {
    FResultDataset->First();
  } else {
    StreamFirst();
  }
}

void TVLMAO::Next() {
  if (FIsMaterialized) {
    FResultDataset->Next();
  } else {
    StreamNext();
  }
}

bool TVLMAO::GetEof() { return FIsMaterialized ? FResultDataset->Eof() : StreamEof(); }

int64_t TVLMAO::GetRecordCount() { return FIsMaterialized ? FResultDataset->RecordCount() : StreamRecordCount(); }

// ------------------------------------------------------------- columns

int32_t TVLMAO::CountFieldMatches(const std::string& FieldName, const std::string& TableName, bool Unhide,
                                  TVLMIntegerArray* FieldNumbers, bool UnhideChildrenOnly,
                                  bool ScanOnlyVisibleFields) {
  int32_t count = 0;
  auto take = [&](int32_t i) {
    TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
    if (Unhide && !UnhideChildrenOnly) link.IsHidden = false;
    if (FieldNumbers) FieldNumbers->Append(i);
    ++count;
  };
  auto mapChild = [&](TVLMAO* Child, const std::string& Name) {
    if (!Child) return;
    TVLMIntegerArray matches(0, 10, 100);
    Child->CountFieldMatches(Name, TableName, Unhide, &matches, false, false);
    for (int32_t m = 0; m < matches.ItemCount; ++m) {
      for (int32_t i = 0; i < FieldCount(); ++i) {
        const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
        if (link.AO != Child || link.FieldNo != matches.Items[static_cast<size_t>(m)]) continue;
        if (ScanOnlyVisibleFields && link.IsHidden) continue;
        take(i);
      }
    }
  };
  if (FieldName != "*") {
    mapChild(FLeftAO.get(), FieldName);
    mapChild(FRightAO.get(), FieldName);
    if (!FieldNumbers) return count;
    const bool ownTable =
        TableName.empty() || SameSQLName(TableName, FTableName) || SameSQLName(TableName, FTableAlias);
    for (int32_t i = 0; i < FieldCount(); ++i) {
      const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
      // A qualified name never means a select item's alias.
      bool named = SameSQLName(link.FieldName, FieldName) ||
                   ((TableName.empty() || !link.Aliased) && SameSQLName(link.DisplayName, FieldName));
      bool qualified = ownTable;
      // A copied column still answers to the table it was read from.
      if (!qualified && link.Dataset && link.Dataset == FResultDataset.get() &&
          (SameSQLName(TableName, link.OriginTable) || SameSQLName(TableName, link.OriginAlias))) {
        qualified = true;
        named = named || SameSQLName(link.OriginField, FieldName);
      }
      if (!named || !qualified) continue;
      if (ScanOnlyVisibleFields && link.IsHidden) continue;
      if (!FieldNumbers->IsValueExists(i)) take(i);
      break;
    }
    return count;
  }
  const bool unhide = Unhide && !FIsAOGroupBy;
  const bool saved = Unhide;
  (void)saved;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
    if (link.IsExpression && link.AO == this && SameSQLName(TableName, FTableName)) {
      if (unhide && !UnhideChildrenOnly) FFieldLinks[static_cast<size_t>(i)].IsHidden = false;
      if (FieldNumbers) FieldNumbers->Append(i);
      ++count;
    }
  }
  mapChild(FLeftAO.get(), "*");
  mapChild(FRightAO.get(), "*");
  return count;
}

bool TVLMAO::FindFieldInFieldLinks(const std::string& FieldName, int32_t& FieldNo) const {
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
    if (SameSQLName(link.FieldName, FieldName) || SameSQLName(link.DisplayName, FieldName)) {
      FieldNo = i;
      return true;
    }
  }
  return false;
}

std::string TVLMAO::GetFieldName(int32_t FieldNo, bool ApplyOrderBy) {
  TVLMFieldLink& link = Link(FieldNo, 10306);
  if (link.Dataset) {
    if (link.Dataset == FResultDataset.get()) return link.FieldName;
    if (TVLMCursor* c = link.Dataset->Handle()) {
      if (link.FieldNo >= 0 && link.FieldNo < c->FieldDefs.GetCount()) return c->FieldDefs.GetFieldDef(link.FieldNo)->Name;
    }
    return link.FieldName;
  }
  if (link.AO && link.AO != this && !ApplyOrderBy) return link.AO->GetFieldName(link.FieldNo, false);
  return link.FieldName;
}

std::string TVLMAO::GetFieldNameByColumnName(const std::string& ColumnName) const {
  int32_t no = -1;
  return FindFieldInFieldLinks(ColumnName, no) ? FFieldLinks[static_cast<size_t>(no)].FieldName : std::string();
}

std::string TVLMAO::GetFieldNameByColumnNo(int32_t ColumnNo) { return Link(ColumnNo, 10306).FieldName; }

std::string TVLMAO::GetFieldNameByVisibleNumber(int32_t VisibleFieldNo) {
  const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(SelectedColumnNo(VisibleFieldNo))];
  return link.DisplayName.empty() ? link.FieldName : link.DisplayName;
}

int32_t TVLMAO::GetFieldNoByVisibleNumber(int32_t VisibleFieldNo) const {
  if (FResultFieldsOrder.ItemCount == 0) return VisibleFieldNo;
  return FResultFieldsOrder.Items[static_cast<size_t>(VisibleFieldNo)];
}

void TVLMAO::GetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden) {
  TVLMFieldLink& link = Link(FieldNo, 10307);
  Value.Clear();
  if (!link.IsExpression && !link.Dataset && !link.AO)
    throw EVLMException(10309, "Invalid field link: table name = %s, FieldNo = %d", {FTableName, FieldNo});
  if (link.IsHidden && !AccessToHidden)
    throw EVLMException(10310, kHiddenField, {FTableName, link.FieldName, link.DisplayName, FieldNo});
  if (link.IsExpression) {
    TVLMVariant* v = link.Expr ? link.Expr->GetValue(true) : nullptr;
    if (v) Value.Assign(*v, bCopy);
    return;
  }
  if (link.AO && link.AO != this) {
    if ((link.AO == FLeftAO.get() && FLeftAONull) || (link.AO == FRightAO.get() && FRightAONull)) return;
    link.AO->GetFieldValue(Value, link.FieldNo, bCopy, true);
    return;
  }
  ReadDatasetField(*link.Dataset, Value, link.FieldNo);
}

TVLMAdvancedFieldType TVLMAO::GetFieldType(int32_t FieldNo) { return Link(FieldNo, 10376).FieldType; }
int32_t TVLMAO::GetFieldSize(int32_t FieldNo) { return Link(FieldNo, 10377).FieldSize; }
int32_t TVLMAO::GetFieldPrecision(int32_t FieldNo) { return Link(FieldNo, 10378).FieldPrecision; }

bool TVLMAO::GetFieldDatsetAndFieldNo(int32_t FieldNo, TVLMTable*& SrcFieldDatset, int32_t& SrcFieldDatasetFieldNo) {
  TVLMFieldLink& link = Link(FieldNo, 10307);
  if (link.IsExpression) return false;
  if (link.AO && link.AO != this) {
    if ((link.AO == FLeftAO.get() && FLeftAONull) || (link.AO == FRightAO.get() && FRightAONull)) return false;
    return link.AO->GetFieldDatsetAndFieldNo(link.FieldNo, SrcFieldDatset, SrcFieldDatasetFieldNo);
  }
  if (!link.Dataset) return false;
  SrcFieldDatset = link.Dataset;
  SrcFieldDatasetFieldNo = link.FieldNo;
  return true;
}

void TVLMAO::CopyFieldValue(int32_t SrcFieldNo, int32_t DestFieldNo) {
  GetFieldValue(FValue, SrcFieldNo, false, true);
  FResultDataset->SetFieldValue(FValue, DestFieldNo, true);
}

// ---------------------------------------------------------- building

void TVLMAO::SetFilter(std::unique_ptr<TVLMExpression> FilterExpr) {
  if (!FilterExpr) return;
  if (!FFilterExpr) {
    FFilterExpr = std::move(FilterExpr);
    return;
  }
  FFilterExpr->AddAndMoveNodesFromExpression(*FilterExpr);
}

void TVLMAO::SetResultTable(bool InMemory, bool Immediate, const std::string& TableName,
                            const std::string& DatabaseName) {
  FResultInMemory = InMemory;
  FResultImmediate = Immediate;
  FResultTableName = TableName;
  FResultDatabaseName = DatabaseName;
}

void TVLMAO::SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount) {
  if (FDistinctApplied || FOrderBy) return;
  FTopRowCount = TopRowCount;
  FFirstRowNo = FirstRowNo < 0 ? 1 : FirstRowNo;
}

void TVLMAO::ApplyDistinct(const std::string& DistinctFields) {
  std::vector<int32_t> columns;
  for (const std::string& name : SplitNames(DistinctFields)) {
    int32_t no = -1;
    for (int32_t i = 0; i < FieldCount(); ++i) {
      if (SameSQLName(FFieldLinks[static_cast<size_t>(i)].FieldName, name)) {
        no = i;
        break;
      }
    }
    columns.push_back(no);
  }
  ApplyDistinctColumns(columns);
}

void TVLMAO::ApplyDistinctColumns(const std::vector<int32_t>& Columns) {
  if (Columns.empty()) return;
  FDistinctApplied = true;
  FDistinctFieldsMap = Columns;
  std::vector<std::string> names;
  for (int32_t no : Columns)
    if (no >= 0) names.push_back(FFieldLinks[static_cast<size_t>(no)].FieldName);
  FDistinctFields = JoinNames(names);
}

void TVLMAO::SetIndex(const std::string& IndexFieldNames, const std::string& DescFields,
                      const std::string& CaseInsensitiveFields) {
  const std::vector<std::string> fields = SplitNames(IndexFieldNames);
  const std::vector<std::string> desc = SplitNames(DescFields);
  const std::vector<std::string> caseIns = SplitNames(CaseInsensitiveFields);
  if (fields.empty()) {
    FOrderBy.reset();
    return;
  }
  FOrderBy = std::make_unique<TVLMOrderLists>();
  for (const std::string& f : fields) {
    FOrderBy->Fields.push_back(f);
    FOrderBy->AscDesc.push_back(NameInList(desc, f) ? "DESC" : "ASC");
    FOrderBy->CaseIns.push_back(NameInList(caseIns, f) ? "NO_CASE" : "CASE");
  }
}

void TVLMAO::SetOrderColumns(const std::vector<int32_t>& Columns, const std::vector<bool>& Descending) {
  if (Columns.empty()) {
    FOrderBy.reset();
    return;
  }
  FOrderBy = std::make_unique<TVLMOrderLists>();
  for (size_t i = 0; i < Columns.size(); ++i) {
    FOrderBy->Fields.push_back(GetFieldName(Columns[i], true));
    FOrderBy->AscDesc.push_back(Descending[i] ? "DESC" : "ASC");
    FOrderBy->CaseIns.push_back("CASE");
    FOrderBy->Columns.push_back(Columns[i]);
  }
}

int32_t TVLMAO::SelectedColumnNo(int32_t Position) {
  std::vector<int32_t> visible;
  if (FResultFieldsOrder.ItemCount > 0) {
    visible.assign(FResultFieldsOrder.Items.begin(), FResultFieldsOrder.Items.begin() + FResultFieldsOrder.ItemCount);
  } else {
    for (int32_t i = 0; i < FieldCount(); ++i)
      if (!FFieldLinks[static_cast<size_t>(i)].IsHidden) visible.push_back(i);
  }
  if (Position < 0 || Position >= static_cast<int32_t>(visible.size()))
    throw EVLMException(20243, "Invalid field number in ORDER BY clause: %d", {Position + 1});
  return visible[static_cast<size_t>(Position)];
}

void TVLMAO::SetResultFields(std::vector<TVLMSelectListItem>& FieldRefs, bool bDistinct) {
  if (FieldRefs.empty()) {
    CountFieldMatches("*", "", true, &FResultFieldsOrder, false, false);
  } else {
    FAliasesGiven.clear();
    FAliasList = &FieldRefs;
    // This operator and the operators below it whose rows it copies, bound
    // with this same list.
    std::vector<TVLMAO*> bound{this};
    for (TVLMAO* ao = this; ao->FLeftAO && !ao->FRightAO && ao->FLeftAO->FAliasList == &FieldRefs;
         ao = ao->FLeftAO.get())
      bound.push_back(ao->FLeftAO.get());
    // An earlier item's alias must not hide a column of the same name:
    // the item is bound with those aliases taken off, and only a name that
    // is no column at all finds one of them.
    auto showAliases = [&](bool Show) {
      for (TVLMAO* ao : bound) {
        if (Show) {
          for (const TAliasGiven& given : ao->FAliasesGiven)
            ao->FFieldLinks[static_cast<size_t>(given.No)].DisplayName = given.Alias;
        } else {
          for (auto it = ao->FAliasesGiven.rbegin(); it != ao->FAliasesGiven.rend(); ++it)
            ao->FFieldLinks[static_cast<size_t>(it->No)].DisplayName = it->Before;
        }
      }
    };
    for (TVLMSelectListItem& item : FieldRefs) {
      if (item.IsExpression && item.ValueExpr) {
        const bool aggregate = item.ValueExpr->IsAggregated();
        if (aggregate && !FIsAOGroupBy) continue;  // for the grouping operator above
        TVLMFieldLink link;
        link.Expr = std::move(item.ValueExpr);
        link.Expr->AssignAO(this, FParentQueryAO, FParentCursor);
        link.FieldName = !item.Pseudonym.empty() ? item.Pseudonym : MakeUniqueName("Expr");
        link.DisplayName = link.FieldName;
        link.Aliased = !item.Pseudonym.empty();
        link.FieldType = link.Expr->GetDataType();
        link.FieldSize = link.Expr->GetDataSize();
        link.FieldPrecision = link.Expr->GetPrecision();
        link.AO = this;
        link.IsHidden = false;
        link.IsExpression = true;
        link.IsAggregate = aggregate;
        FExpressionsExists = true;
        FFieldLinks.push_back(std::move(link));
        const int32_t no = FieldCount() - 1;
        FResultFieldsOrder.Append(no);
        if (!FIsAOGroupBy) {
          // Operators above find the computed column by its name.
          item.IsExpression = false;
          item.IsDuplicatedField = false;
          item.AllFields = false;
          item.TableName.clear();
          item.FieldName = FFieldLinks.back().FieldName;
          item.Pseudonym.clear();
        }
        continue;
      }
      TVLMIntegerArray matches(0, 10, 100);
      showAliases(false);
      int32_t found = CountFieldMatches(item.FieldName, item.TableName, true, &matches, false, false);
      showAliases(true);
      if (found == 0) found = CountFieldMatches(item.FieldName, item.TableName, true, &matches, false, false);
      if (found == 0) throw EVLMException(10305, "Cannot find field %s", {item.FieldName});
      const int32_t take = item.AllFields ? matches.ItemCount : 1;
      for (int32_t m = 0; m < take; ++m) {
        const int32_t no = matches.Items[static_cast<size_t>(m)];
        FResultFieldsOrder.Append(no);
        if (item.Pseudonym.empty()) continue;
        TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(no)];
        FAliasesGiven.push_back({no, link.DisplayName, item.Pseudonym});
        link.DisplayName = item.Pseudonym;
        link.Aliased = true;
      }
    }
  }
  std::vector<int32_t> selected;
  for (int32_t i = 0; i < FResultFieldsOrder.ItemCount; ++i) {
    selected.push_back(FResultFieldsOrder.Items[static_cast<size_t>(i)]);
    TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(selected.back())];
    if (link.DisplayName.empty()) link.DisplayName = link.FieldName;
  }
  // By number: a selected expression may share its name with a column of
  // its source.
  if (bDistinct) ApplyDistinctColumns(selected);
  FHasSetResultFields = true;
}

void TVLMAO::MakeFieldNamesUnique() {
  for (int32_t i = 0; i < FieldCount(); ++i) {
    TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
    std::string name = GetFieldName(i, false);
    link.FieldName = name.empty() ? MakeUniqueName("Expr") : name;
  }
  // By position, hidden columns too: a column hidden now may be selected
  // later (SELECT *), and then its name must already be its own.
  auto clashes = [&](int32_t No, const std::string& Name) {
    for (int32_t j = 0; j < No; ++j)
      if (SameSQLName(FFieldLinks[static_cast<size_t>(j)].FieldName, Name)) return true;
    return false;
  };
  auto rename = [&](int32_t i) {
    TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
    if (!clashes(i, link.FieldName)) return;
    std::string name = link.FieldName + "_1";
    for (int32_t tryNo = 2; clashes(i, name); ++tryNo) name += std::to_string(tryNo);
    if (link.DisplayName == link.FieldName) link.DisplayName = name;
    link.FieldName = name;
  };
  for (int32_t i = 1; i < FieldCount(); ++i) rename(i);
}

void TVLMAO::AddChildFieldLinks(TVLMAO& Child) {
  auto add = [&](int32_t No) {
    const TVLMFieldLink& src = Child.FFieldLinks[static_cast<size_t>(No)];
    TVLMFieldLink link =
        ColumnLike(src, Child.FHasSetResultFields && !src.DisplayName.empty() ? src.DisplayName : src.FieldName);
    link.AO = &Child;
    link.FieldNo = No;
    link.IsHidden = src.IsHidden;
    FFieldLinks.push_back(std::move(link));
  };
  if (Child.FHasSetResultFields) {
    for (int32_t i = 0; i < Child.FResultFieldsOrder.ItemCount; ++i) add(Child.FResultFieldsOrder.Items[static_cast<size_t>(i)]);
  } else {
    for (int32_t i = 0; i < Child.FieldCount(); ++i) add(i);
  }
}

// ----------------------------------------------------------- locking

bool TVLMAO::LockTables() {
  if (FIsAOTable) {
    TVLMCursor* cursor = FResultDataset->Handle();
    if (!cursor) return true;
    if (!cursor->LockTable(ltS, 2, 20, true)) return false;
    FIsLocked = true;
    return true;
  }
  if (FLeftAO && !FLeftAO->LockTables()) return false;
  return !FRightAO || FRightAO->LockTables();
}

bool TVLMAO::UnlockTables() {
  bool ok = true;
  if (FIsAOTable) {
    if (FIsLocked && FResultDataset->Handle()) ok = FResultDataset->Handle()->UnlockTable(ltS, true);
    FIsLocked = false;
    return ok;
  }
  if (FLeftAO) ok = FLeftAO->UnlockTables() && ok;
  if (FRightAO) ok = FRightAO->UnlockTables() && ok;
  return ok;
}

bool TVLMAO::OpenTables() {
  if (FIsAOTable) {
    try {
      if (!FResultDataset->Active()) FResultDataset->Open();
      return true;
    } catch (...) {
      FResultDataset->Close();
      return false;
    }
  }
  return (!FLeftAO || FLeftAO->OpenTables()) && (!FRightAO || FRightAO->OpenTables());
}

void TVLMAO::CloseTables() {
  if (FIsAOTable) {
    FResultDataset->Close();
    return;
  }
  if (FLeftAO) FLeftAO->CloseTables();
  if (FRightAO) FRightAO->CloseTables();
}

// ---------------------------------------------------------- execution

void TVLMAO::Execute(bool IsRootAO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  FIsRootAO = IsRootAO;
  FParentQueryAO = ParentQueryAO;
  FParentCursor = ParentCursor;
  if (FFilterExpr && !FIsAOTable) FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
  if (FLeftAO) FLeftAO->Execute(false, ParentQueryAO, ParentCursor);
  if (FRightAO) FRightAO->Execute(false, ParentQueryAO, ParentCursor);
  if (FLeftAO || FRightAO) {
    ChildrenExecuted();
    if (FRefillResult) {
      FResultDataset->Open();
    } else {
      CreateResultTable();
    }
    CopyRows();
    FinishMaterialization();
  }
  if (FOrderBy) {
    ApplyOrderToResult();
    FOrderBy.reset();
  }
}

void TVLMAO::ApplyOrderToResult(bool MoveFirst) {
  bool created = false;
  const std::string name = FResultDataset->FindOrCreateIndex(FOrderBy->Fields, FOrderBy->AscDesc, FOrderBy->CaseIns, created);
  FResultDataset->SetIndexName(name);
  if (MoveFirst) FResultDataset->First();
}

void TVLMAO::CreateResultTable() {
  TVLMTable& result = *FResultDataset;
  result.Close();
  result.FieldDefs().Clear();
  result.IndexDefs().Clear();
  result.AdvFieldDefs().Clear();
  result.AdvIndexDefs().Clear();
  // An INTO target receives the rows straight away: its columns carry the
  // result's names, so there is nothing to copy a second time.
  const bool selected = FResultFieldsOrder.ItemCount > 0;
  // The columns of the result table, in the order rows are copied.
  // The selected columns first, in select-list order; every other visible
  // column (one that is only ordered by) follows and is not shown.
  FCopyColumns.clear();
  FCopyNames.clear();
  FNotShownColumns.clear();
  for (int32_t i = 0; i < FResultFieldsOrder.ItemCount; ++i) {
    const int32_t no = FResultFieldsOrder.Items[static_cast<size_t>(i)];
    const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(no)];
    if (link.IsHidden) throw EVLMException(10312, kHiddenField, {FTableName, link.FieldName, link.DisplayName, no});
    FCopyColumns.push_back(no);
  }
  for (int32_t i = 0; i < FieldCount(); ++i) {
    if (FFieldLinks[static_cast<size_t>(i)].IsHidden || FResultFieldsOrder.IsValueExists(i)) continue;
    FCopyColumns.push_back(i);
    if (selected) FNotShownColumns.push_back(i);
  }
  // Rows of which no column is read (a join under COUNT(*) alone) are still
  // counted: a table needs a column, so the first one that can be read is
  // kept, not shown.
  for (int32_t i = 0; i < FieldCount() && FCopyColumns.empty(); ++i) {
    const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
    if (link.AO && link.AO != this && link.FieldNo < 0) continue;  // a column its child did not copy
    FCopyColumns.push_back(i);
    FNotShownColumns.push_back(i);
  }
  // The result shows each column under its alias; names that repeat get
  // "_1", then the try number appended ("X", "X_1", "X_12").
  for (int32_t no : FCopyColumns) {
    const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(no)];
    std::string name = link.DisplayName.empty() ? link.FieldName : link.DisplayName;
    if (name.empty()) name = MakeUniqueName("Expr");
    auto taken = [&](const std::string& Name) { return NameInList(FCopyNames, Name); };
    if (taken(name)) {
      name += "_1";
      for (int32_t tryNo = 2; taken(name); ++tryNo) name += std::to_string(tryNo);
    }
    FCopyNames.push_back(name);
  }
  for (size_t dest = 0; dest < FCopyColumns.size(); ++dest) {
    const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(FCopyColumns[dest])];
    TVLMAdvFieldDef* def = result.AdvFieldDefs().AddFieldDef();
    def->Name = FCopyNames[dest];
    def->DataType = StoredType(link.FieldType);
    def->Size = IsSizedAdvancedType(def->DataType) ? link.FieldSize : 0;
    def->BLOBCompressionAlgorithm = static_cast<TVLMCompressionAlgorithm>(link.BLOBCompressionAlgorithm);
    def->BLOBCompressionMode = link.BLOBCompressionMode;
    if (link.BLOBBlockSize > 0) def->BLOBBlockSize = link.BLOBBlockSize;
  }
  // ORDER BY and DISTINCT name the result's columns from now on.
  auto resultName = [&](const std::string& Name) {
    int32_t no = -1;
    if (!FindFieldInFieldLinks(Name, no)) return Name;
    for (size_t dest = 0; dest < FCopyColumns.size(); ++dest)
      if (FCopyColumns[dest] == no) return FCopyNames[dest];
    return Name;
  };
  if (FOrderBy) {
    for (size_t i = 0; i < FOrderBy->Fields.size(); ++i) {
      const int32_t no = FOrderBy->ColumnAt(i);
      const auto at = std::find(FCopyColumns.begin(), FCopyColumns.end(), no);
      FOrderBy->Fields[i] = no >= 0 && at != FCopyColumns.end()
                                ? FCopyNames[static_cast<size_t>(at - FCopyColumns.begin())]
                                : resultName(FOrderBy->Fields[i]);
    }
    FOrderBy->Columns.clear();
  }
  if (!FResultTableName.empty()) {
    result.SetTemporary(false);
    if (FResultInMemory) {
      result.SetInMemory(true);
    } else {
      result.SetDatabaseName(FResultDatabaseName);
    }
    result.SetTableName(FResultTableName);
    FResultIsTemporary = false;
  } else {
    result.SetTemporary(true);
    result.SetDisableTempFiles(FDisableTempFiles);
    do {
      result.SetTableName(MakeUniqueName("TEMPORARY_TABLE_"));
    } while (result.Exists());
    FResultIsTemporary = true;
  }
  if (FDistinctApplied) {
    std::string names, sizes;
    for (int32_t no : FDistinctFieldsMap) {
      if (no < 0) continue;
      for (size_t dest = 0; dest < FCopyColumns.size(); ++dest) {
        if (FCopyColumns[dest] != no) continue;
        names += (names.empty() ? "" : ";") + FCopyNames[dest];
        const int32_t size = FFieldLinks[static_cast<size_t>(no)].FieldSize;
        if (!sizes.empty()) sizes += ';';
        sizes += std::to_string(size > 0 ? size : 20);
      }
    }
    if (!names.empty())
      result.AdvIndexDefs().Add(MakeUniqueName("TEMPORARY_INDEX_"), names, ixUnique, true, {}, {}, sizes);
  }
  result.CreateTable();
  result.Open();
}

bool TVLMAO::SameDistinctValues(std::vector<TVLMVariant>& Prev, bool Store) {
  bool same = !Prev.empty();
  if (Prev.empty()) Prev.resize(FDistinctFieldsMap.size());
  for (size_t i = 0; i < FDistinctFieldsMap.size(); ++i) {
    if (FDistinctFieldsMap[i] < 0) continue;
    GetFieldValue(FValue, FDistinctFieldsMap[i], true, true);
    if (same) {
      const bool bothNull = FValue.IsNull() && Prev[i].IsNull();
      if (!bothNull && (FValue.IsNull() != Prev[i].IsNull() ||
                        FValue.Compare(Prev[i], false, false, false) != cmprEqual))
        same = false;
    }
    if (Store) Prev[i].Assign(FValue, true);
  }
  return same;
}

void TVLMAO::CopyRows() {
  TVLMTable& result = *FResultDataset;
  TVLMCursor* cursor = result.Handle();
  std::optional<TDirectRowWriter> direct;
  if (FResultIsTemporary) {
    direct.emplace(*this, result, FCopyColumns);
    if (!direct->Usable()) direct.reset();
  }
  std::vector<TVLMVariant> prev;
  bool firstDistinct = true;
  int64_t rowNo = 0, written = 0;
  for (First(); !GetEof(); Next()) {
    ++rowNo;
    if (FTopRowCount >= 0 && written >= FTopRowCount) break;
    if (FFirstRowNo > 0 && rowNo < FFirstRowNo) continue;
    if (FFilterExpr && !FFilterExpr->GetResult()) continue;
    if (FDistinctApplied) {
      const bool same = SameDistinctValues(prev, true);
      if (!firstDistinct && same) continue;
      firstDistinct = false;
    }
    if (direct) {
      // The unique index on the DISTINCT columns refuses a repeat that was
      // not next to its first row.
      if (direct->WriteRow(FDistinctApplied)) ++written;
      continue;
    }
    result.Append();
    try {
      for (size_t dest = 0; dest < FCopyColumns.size(); ++dest)
        CopyFieldValue(FCopyColumns[dest], static_cast<int32_t>(dest));
      // The unique index on the DISTINCT columns refuses a repeat that was
      // not next to its first row.
      if (FDistinctApplied && !cursor->CheckConstraints(true)) {
        result.Cancel();
        continue;
      }
      result.Post();
    } catch (...) {
      result.Cancel();
      throw;
    }
    ++written;
  }
  FTopRowCount = -1;
}

void TVLMAO::FinishMaterialization() {
  TVLMTable& result = *FResultDataset;
  // The columns now read the result table, in its column order; a column
  // added only for sorting is not shown.
  std::vector<TVLMFieldLink> links;
  // A refill copies the columns of the last run into the same result
  // table: its links are those of the last run.
  const bool refilled = FRefillResult && FRefillLinks.size() == FCopyColumns.size();
  if (refilled) links = std::move(FRefillLinks);
  FRefillLinks.clear();
  if (links.empty()) links.reserve(FCopyColumns.size());
  for (size_t dest = links.size(); dest < FCopyColumns.size(); ++dest) {
    const TVLMFieldLink& src = FFieldLinks[static_cast<size_t>(FCopyColumns[dest])];
    TVLMFieldLink link = ColumnLike(src, FCopyNames[dest]);
    link.DisplayName = FCopyNames[dest];
    link.Dataset = &result;
    link.FieldNo = static_cast<int32_t>(dest);
    link.IsHidden = std::find(FNotShownColumns.begin(), FNotShownColumns.end(), FCopyColumns[dest]) !=
                    FNotShownColumns.end();
    links.push_back(std::move(link));
  }
  if (FKeepsChild) {
    // The selected order goes to the child's place; what held that place
    // is made anew below.
    FChildLinks = std::move(FFieldLinks);
    std::swap(FChildOrder, FResultFieldsOrder);
  }
  FFieldLinks = std::move(links);
  // A refill with the last run's columns shows them as that run did: the
  // order it made is taken back where it lists the same columns.
  bool sameOrder = refilled;
  int32_t shown = 0;
  for (size_t i = 0; i < FFieldLinks.size() && sameOrder; ++i) {
    if (FFieldLinks[i].IsHidden) continue;
    sameOrder = shown < FRefillOrder.ItemCount &&
                FRefillOrder.Items[static_cast<size_t>(shown)] == static_cast<int32_t>(i);
    ++shown;
  }
  if (sameOrder && shown == FRefillOrder.ItemCount) {
    std::swap(FResultFieldsOrder, FRefillOrder);
  } else {
    FResultFieldsOrder = TVLMIntegerArray(0, 100, 100);
    for (size_t i = 0; i < FFieldLinks.size(); ++i)
      if (!FFieldLinks[i].IsHidden) FResultFieldsOrder.Append(static_cast<int32_t>(i));
  }
  FDistinctFieldsMap.clear();
  FDistinctApplied = false;
  FIsMaterialized = true;
  if (!FKeepsChild) {
    FLeftAO.reset();
    FRightAO.reset();
    FFilterExpr.reset();
  }
  // A column kept only for the order is there but not shown.
  for (const TVLMFieldLink& link : FFieldLinks)
    if (link.IsHidden)
      if (plat::db::TField* field = result.Fields().FindField(link.FieldName)) field->SetVisible(false);
  result.First();
}

namespace {

// Empties a temporary result table that is still open where it lies: the
// component, its fields and its cursor stay, and the cursor starts again as
// a newly opened one does. Opening the result again cost more than the copy
// of a lookup's rows. False, with nothing done, where the result is not an
// open temporary table browsing, or holds BLOB columns (their caches and
// streams rest on the store that emptying replaces).
bool EmptyOpenResult(TVLMTable& Result) {
  TVLMCursor* cursor = Result.Handle();
  if (!cursor || !Result.Active() || Result.State() != plat::db::dsBrowse) return false;
  auto* local = CastVia<IVLMLocalCursor, TVLMLocalCursor>(cursor);
  auto* table = local ? CastVia<TVLMTemporaryTableData, TVLMTemporaryTableData>(local->TableData()) : nullptr;
  if (!table) return false;
  for (int32_t i = 0; i < cursor->FieldDefs.GetCount(); ++i)
    if (cursor->FieldDefs.GetFieldDef(i)->IsBlob()) return false;
  try {
    table->EmptyTable(cursor);
  } catch (...) {
    // Closed and emptied again, or made anew, by the caller.
    return false;
  }
  cursor->RecordBitmap.reset();
  cursor->ScanWalk.reset();
  cursor->StepPage.reset();
  cursor->IndexPositionCache.reset();
  cursor->CurrentRecordID = TVLMPageItemID{-1, 0};
  cursor->FirstPosition = true;
  cursor->LastPosition = false;
  return true;
}

}  // namespace

bool TVLMAO::Rematerialize(TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  // The columns are the ones the first run copied (the caller checked the
  // table's), so a temporary result keeps its definition and is emptied:
  // making, naming and dropping a table cost more than the copy of a few
  // rows. A result table takes no deletes of its rows: emptying it is one
  // step, and one that fails makes a new table as the first run did.
  TVLMTable& result = *FResultDataset;
  // The last run left its result read-only for the caller; the copy
  // appends to it.
  result.SetReadOnly(false);
  FRefillResult = FResultIsTemporary && EmptyOpenResult(result);
  const bool stayedOpen = FRefillResult;
  if (!FRefillResult) result.Close();
  if (FResultIsTemporary && !FRefillResult) {
    try {
      result.EmptyTable();
      FRefillResult = true;
    } catch (...) {
      result.DeleteTable();
    }
  }
  // The order the last run showed is kept for the refill; the child's
  // order takes its place until FinishMaterialization gives it back.
  if (FRefillResult) {
    FRefillLinks = std::move(FFieldLinks);
    std::swap(FRefillOrder, FResultFieldsOrder);
  }
  FFieldLinks = std::move(FChildLinks);
  std::swap(FResultFieldsOrder, FChildOrder);
  FIsMaterialized = false;
  TFinally done([this] { FRefillResult = false; });
  Execute(FIsRootAO, ParentQueryAO, ParentCursor);
  return stayedOpen;
}

// -------------------------------------------------------- TVLMAOTable

TVLMAOTable::TVLMAOTable(const std::string& TableName, std::unique_ptr<TVLMTable> Table, TVLMDatabase* DB,
                         const std::string& TableAlias)
    : TVLMAO(nullptr, nullptr, TableAlias, TableName), FDatabase(DB) {
  FResultDataset = std::move(Table);
  FDisableTempFiles = DB ? DB->DisableTempFiles() : false;
  FIsAOTable = true;
  TVLMTable& table = *FResultDataset;
  try {
    table.Open();
  } catch (const std::exception& e) {
    throw EVLMException(10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                        {TableName, table.InMemory() ? 1 : 0, std::string(e.what())});
  }
  for (int32_t i = 0; i < table.Handle()->FieldDefs.GetCount(); ++i) FFieldLinks.push_back(ColumnOf(table, i));
}

TVLMFieldLink TVLMAOTable::ColumnOf(TVLMTable& Table, int32_t No) const {
  const TVLMFieldDef& def = *Table.Handle()->FieldDefs.GetFieldDef(No);
  const TVLMAdvFieldDef* adv = Table.AdvFieldDefs().Find(def.Name);
  TVLMFieldLink link;
  link.FieldName = def.Name;
  link.FieldType = adv ? adv->DataType : def.AdvancedFieldType;
  link.FieldSize = adv ? adv->Size : def.FieldSize;
  if (adv) {
    link.BLOBCompressionAlgorithm = static_cast<uint8_t>(adv->BLOBCompressionAlgorithm);
    link.BLOBCompressionMode = adv->BLOBCompressionMode;
    link.BLOBBlockSize = adv->BLOBBlockSize;
  }
  link.Dataset = &Table;
  link.FieldNo = No;
  link.IsHidden = true;
  link.OriginTable = FTableName;
  link.OriginAlias = FTableAlias;
  link.OriginField = def.Name;
  return link;
}

bool TVLMAOTable::Reopen(std::unique_ptr<TVLMTable> Table) {
  Table->Open();
  if (Table->Handle()->FieldDefs.GetCount() != FieldCount()) return false;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const TVLMFieldLink fresh = ColumnOf(*Table, i);
    const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
    if (fresh.FieldName != link.FieldName || fresh.FieldType != link.FieldType || fresh.FieldSize != link.FieldSize ||
        fresh.BLOBCompressionAlgorithm != link.BLOBCompressionAlgorithm ||
        fresh.BLOBCompressionMode != link.BLOBCompressionMode || fresh.BLOBBlockSize != link.BLOBBlockSize)
      return false;
  }
  for (TVLMFieldLink& link : FFieldLinks) link.Dataset = Table.get();
  FResultDataset = std::move(Table);
  return true;
}

void TVLMAOTable::SetAside() {
  FSetAsideImage = FResultDataset->SetTableAside();
  if (FSetAsideImage.empty()) CloseTables();
}

bool TVLMAOTable::TakeBack() {
  std::string image = std::exchange(FSetAsideImage, {});
  return !image.empty() && FResultDataset->TakeTableBack(std::move(image));
}

TVLMAOTable::~TVLMAOTable() {
  // The table belongs to the statement's data, never deleted here.
  FResultIsTemporary = false;
}

int32_t TVLMAOTable::CountFieldMatches(const std::string& FieldName, const std::string& TableName, bool Unhide,
                                       TVLMIntegerArray* FieldNumbers, bool UnhideChildrenOnly,
                                       bool ScanOnlyVisibleFields) {
  if (!TableName.empty() && !SameSQLName(TableName, FTableName) && !SameSQLName(TableName, FTableAlias)) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
    const bool all = FieldName == "*";
    // A qualified name never means a select item's alias.
    const bool byDisplayName = (TableName.empty() || !link.Aliased) && SameSQLName(link.DisplayName, FieldName);
    if (!all && !SameSQLName(link.FieldName, FieldName) && !byDisplayName) continue;
    if (ScanOnlyVisibleFields && link.IsHidden) continue;
    if (Unhide && !UnhideChildrenOnly) link.IsHidden = false;
    if (FieldNumbers && !FieldNumbers->IsValueExists(i)) FieldNumbers->Append(i);
    ++count;
    if (!all) break;
  }
  return count;
}

void TVLMAOTable::SetResultFields(std::vector<TVLMSelectListItem>& FieldRefs, bool bDistinct) {
  if (FieldRefs.empty()) {
    TVLMAO::SetResultFields(FieldRefs, bDistinct);
    return;
  }
  bool all = false;
  for (const TVLMSelectListItem& item : FieldRefs) {
    if (!item.TableName.empty() && !SameSQLName(item.TableName, FTableName) && !SameSQLName(item.TableName, FTableAlias))
      throw EVLMException(30327, "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
                          {plat::os::AnsiUpperCase(FTableName), plat::os::AnsiUpperCase(FTableAlias),
                           plat::os::AnsiUpperCase(item.TableName)});
    all = all || item.AllFields;
  }
  if (all) {
    // The table keeps all its columns.
    TVLMAO::SetResultFields(FieldRefs, bDistinct);
    return;
  }
  TVLMAO::SetResultFields(FieldRefs, bDistinct);
  FProjectionNames.clear();
  FProjectionAliases.clear();
  // The names shown are unique as in a copied result ("X", "X_1",
  // "X_12"): an alias may be the name of another selected column.
  std::vector<std::string> shown;
  for (int32_t i = 0; i < FResultFieldsOrder.ItemCount; ++i) {
    const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(FResultFieldsOrder.Items[static_cast<size_t>(i)])];
    std::string name = link.DisplayName.empty() ? link.FieldName : link.DisplayName;
    if (NameInList(shown, name)) {
      name += "_1";
      for (int32_t tryNo = 2; NameInList(shown, name); ++tryNo) name += std::to_string(tryNo);
    }
    shown.push_back(name);
    FProjectionNames.push_back(link.FieldName);
    FProjectionAliases.push_back(SameSQLName(name, link.FieldName) ? std::string() : name);
  }
}

void TVLMAOTable::Execute(bool IsRootAO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  TVLMTable& table = *FResultDataset;
  FParentQueryAO = ParentQueryAO;
  FParentCursor = ParentCursor;
  if (FOrderBy) {
    ApplyOrderToResult(false);
    if (!FDistinctApplied) FOrderBy.reset();
  }
  if (FDistinctApplied) {
    TVLMOrderLists lists = FOrderBy ? *FOrderBy : TVLMOrderLists{};
    for (int32_t no : FDistinctFieldsMap) {
      if (no < 0) continue;
      const std::string& name = FFieldLinks[static_cast<size_t>(no)].FieldName;
      if (NameInList(lists.Fields, name)) continue;
      lists.Fields.push_back(name);
      lists.AscDesc.push_back("ASC");
      lists.CaseIns.push_back("CASE");
    }
    table.ApplyDistinct(lists.Fields, lists.AscDesc, lists.CaseIns);
    FOrderBy.reset();
  }
  if (FFilterExpr) table.Handle()->SetSQLFilter(FFilterExpr.get(), ParentQueryAO, ParentCursor);
  if (FPositionOnExecute) table.First();
  // The table that is the result shows the selected columns only; an
  // operator above reads the columns by their place in the table.
  if (IsRootAO && !FProjectionNames.empty()) table.ApplyProjection(FProjectionNames, FProjectionAliases);
  FIsRootAO = IsRootAO;
}

bool TVLMAOTable::TransferIndexToParentIfNeeded(TVLMOrderLists& Lists) {
  if (!FOrderBy || FDistinctApplied) return false;
  TVLMTable& table = *FResultDataset;
  if (!table.IndexName().empty() || !table.IndexFieldNames().empty()) return false;
  // With a filter the copy reads the rows it lets through in stored order
  // and the result's own index sorts them: cheaper than walking the whole
  // table index for the few rows that pass.
  if (!FFilterExpr && table.IndexExists(FOrderBy->Fields, FOrderBy->AscDesc, FOrderBy->CaseIns)) return false;
  Lists = std::move(*FOrderBy);
  FOrderBy.reset();
  return true;
}

bool TVLMAOTable::ExtremeIndex(int32_t FieldNo, std::string& Name, bool& Descending) {
  TVLMTable& table = *FResultDataset;
  TVLMCursor* cursor = table.Handle();
  if (FFilterExpr || !cursor || cursor->IsViewRestricted() || table.Filtered()) return false;
  if (FieldNo < 0 || FieldNo >= cursor->FieldDefs.GetCount()) return false;
  const TVLMFieldDef& field = *cursor->FieldDefs.GetFieldDef(FieldNo);
  if (!IsNumericBaseType(field.BaseFieldType) && !IsDateTimeBaseType(field.BaseFieldType)) return false;
  const TVLMIndexDefs& indexes = cursor->GetIndexDefs();
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    const TVLMIndexDef* def = indexes.GetIndexDef(i);
    if (def->Temporary || def->ColumnCount() == 0) continue;
    if (!SameSQLName(def->Columns[0]->FieldName, field.Name)) continue;
    // Copies: the definitions are read anew when the order changes.
    Name = def->Name;
    Descending = def->Columns[0]->Descending;
    return true;
  }
  return false;
}

bool TVLMAOTable::CanReadExtreme(int32_t FieldNo) {
  std::string name;
  bool descending = false;
  return ExtremeIndex(FieldNo, name, descending);
}

bool TVLMAOTable::ReadExtreme(int32_t FieldNo, bool Greatest, TVLMVariant& Value) {
  TVLMTable& table = *FResultDataset;
  std::string index;
  bool descending = false;
  if (!ExtremeIndex(FieldNo, index, descending)) return false;
  const std::string indexName = table.IndexName(), indexFields = table.IndexFieldNames();
  auto restore = [&] {
    if (table.State() == plat::db::dsSetKey) table.Cancel();
    if (!indexFields.empty()) {
      table.SetIndexFieldNames(indexFields);
    } else {
      table.SetIndexName(indexName);
    }
  };
  // The current row's value, as a copy of its own: the row's buffer moves
  // on when the order is put back.
  auto take = [&] {
    TVLMVariant v;
    table.GetFieldValue(v, FieldNo, true);
    CopyValue(Value, v);
  };
  auto nearNull = [&](bool Exclusive) {
    table.SetKey();
    table.SetKeyFieldCount(1);
    table.SetKeyExclusive(Exclusive);
    table.GotoNearest();
  };
  Value.SetNull();
  try {
    table.SetIndexName(index);
    if (table.IsEmpty()) {
      // Nothing to read.
    } else if (Greatest) {
      // NULL keys sort lowest: at the start of an ascending index, at the
      // end of a descending one. The greatest value stands at the other
      // end, and is NULL there only when every value is.
      if (descending) {
        table.First();
      } else {
        table.Last();
      }
      take();
    } else if (!descending) {
      // The first key greater than NULL; the last row (a NULL) when there
      // is none.
      nearNull(true);
      take();
    } else {
      // The last row, or the row before the first NULL.
      table.Last();
      take();
      if (Value.IsNull()) {
        nearNull(false);
        table.Prior();
        if (!table.Bof()) take();
      }
    }
  } catch (...) {
    try {
      restore();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  restore();
  return true;
}

// ---------------------------------------------------- TVLMAOTableExpr

TVLMAOTableExpr::TVLMAOTableExpr(std::unique_ptr<TVLMAO> Child) : TVLMAO(std::move(Child), nullptr, "", "") {
  FIsMaterialized = false;
  AddChildFieldLinks(*FLeftAO);
}

void TVLMAOTableExpr::StreamFirst() { FLeftAO->First(); }
void TVLMAOTableExpr::StreamNext() { FLeftAO->Next(); }
bool TVLMAOTableExpr::StreamEof() { return FLeftAO->GetEof(); }
int64_t TVLMAOTableExpr::StreamRecordCount() { return FLeftAO->GetRecordCount(); }

void TVLMAOTableExpr::ChildrenExecuted() {
  // A child that copied its rows numbers its columns anew: the columns it
  // copied, in this order; a column it did not copy is never read.
  const std::vector<int32_t>& copied = FLeftAO->MaterializedFrom();
  if (copied.empty()) return;
  for (TVLMFieldLink& link : FFieldLinks) {
    if (link.AO != FLeftAO.get()) continue;
    const auto at = std::find(copied.begin(), copied.end(), link.FieldNo);
    link.FieldNo = at == copied.end() ? -1 : static_cast<int32_t>(at - copied.begin());
  }
}

void TVLMAOTableExpr::SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount) {
  TVLMAO::SetTopRowCount(FirstRowNo, TopRowCount);
  // The child delivers every row up to the last one taken; rows before the
  // first one are skipped here only.
  if (FTopRowCount >= 0 && FLeftAO) FLeftAO->SetTopRowCount(1, FTopRowCount + FFirstRowNo - 1);
}

void TVLMAOTableExpr::Execute(bool IsRootAO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  // The copy starts with First on the table: a position taken before it
  // would only be read again.
  if (FLeftAO && FLeftAO->FIsAOTable) static_cast<TVLMAOTable*>(FLeftAO.get())->FPositionOnExecute = false;
  TVLMOrderLists lists;
  // With TOP the rows must arrive in order before they are counted, so the
  // table keeps its ORDER BY.
  if (FTopRowCount < 0 && FLeftAO && FLeftAO->FIsAOTable && FLeftAO->TransferIndexToParentIfNeeded(lists)) {
    // The child's ORDER BY columns become this operator's columns: the one
    // that reads the child's column, or a new one for a column that is not
    // selected (it still goes into the result, not shown).
    std::vector<int32_t> columns;
    for (size_t i = 0; i < lists.Fields.size(); ++i) {
      int32_t childNo = lists.ColumnAt(i);
      if (childNo < 0 && !FLeftAO->FindFieldInFieldLinks(lists.Fields[i], childNo)) childNo = -1;
      int32_t no = -1;
      for (int32_t j = 0; j < FieldCount() && childNo >= 0; ++j) {
        const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(j)];
        if (link.AO == FLeftAO.get() && link.FieldNo == childNo) {
          no = j;
          break;
        }
      }
      if (no < 0 && childNo >= 0) {
        const TVLMFieldLink& childLink = FLeftAO->FFieldLinks[static_cast<size_t>(childNo)];
        TVLMFieldLink link = ColumnLike(childLink, childLink.FieldName);
        link.AO = FLeftAO.get();
        link.FieldNo = childNo;
        link.IsHidden = false;
        FFieldLinks.push_back(std::move(link));
        no = FieldCount() - 1;
      }
      if (no >= 0) lists.Fields[i] = FFieldLinks[static_cast<size_t>(no)].FieldName;
      columns.push_back(no);
    }
    lists.Columns = std::move(columns);
    auto own = std::make_unique<TVLMOrderLists>(std::move(lists));
    if (FOrderBy) {
      for (size_t i = 0; i < FOrderBy->Fields.size(); ++i) {
        own->Fields.push_back(FOrderBy->Fields[i]);
        own->AscDesc.push_back(FOrderBy->AscDesc[i]);
        own->CaseIns.push_back(FOrderBy->CaseIns[i]);
        own->Columns.push_back(FOrderBy->ColumnAt(i));
      }
    }
    FOrderBy = std::move(own);
  }
  TVLMAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

}  // namespace vlm
