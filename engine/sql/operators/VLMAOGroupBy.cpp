/*
 * Groups the child operator's rows by hash and hands out one row per group, in ascending key
 * order. The constructor links every child column as a hidden field and resolves the GROUP BY
 * names; SetResultFields then refuses select items that have no single value per group. Execute
 * decides whether the child's rows are needed at all, and the first StreamFirst consumes the whole
 * child in BuildGroups. After that StreamNext only moves FPosition through FOrder, and ShowGroup
 * points the shared aggregate nodes and held key values at the group standing there.
 */
#include "engine/sql/operators/VLMAOGroupBy.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

#include "engine/foundation/VLMExcept.h"
#include "engine/sql/expr/VLMExprNodes.h"
#include "engine/sql/expr/VLMExpressions.h"

namespace vlm {

namespace {

// A GROUP BY column's value of the group being produced: a link to the
// group's own copy.
class TVLMExprNodeHeldValue : public TVLMExprNode {
public:
  // The pointer stays the same for every group while ShowGroup refills Value, so a caller must not
  // expect the old value after the next move.
  TVLMVariant* GetDataValue() override { return &Value; }
};

// The result depends on the order of the calls, so the keys (1, 2) and (2, 1) normally get
// different hashes.
uint64_t Mix(uint64_t Hash, uint64_t Value) {
  Hash ^= Value + 0x9E3779B97F4A7C15ull + (Hash << 6) + (Hash >> 2);
  return Hash;
}

uint64_t HashBytes(const void* Data, size_t Size) {
  return std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(Data), Size));
}

// Equal doubles must have equal bytes before HashBytes sees them; the two zeros are the case where
// they do not.
uint64_t HashDouble(double D) {
  if (D == 0) D = 0;  // -0 meets 0
  return HashBytes(&D, sizeof D);
}

// FNV-1a over the characters of a text, each non-ASCII character as one
// mark, so that an ANSI and a wide text that compare equal hash alike.
template <class Char>
uint64_t HashText(const Char* Text, size_t Length) {
  uint64_t hash = 0xCBF29CE484222325ull;
  // Stops at the first NUL, so whatever follows it within Length does not influence the hash.
  for (size_t i = 0; i < Length && Text[i] != 0; ++i) {
    // Without the unsigned cast a signed char such as 0xE9 would be negative, pass the test below
    // 0x80 and hash differently from its wide counterpart.
    const auto c = static_cast<std::make_unsigned_t<Char>>(Text[i]);
    // Different non-ASCII characters deliberately collide: "é" and "ö" both enter as 0xFF. SameKey
    // tells such texts apart afterwards.
    hash = (hash ^ (c < 0x80 ? c : 0xFFu)) * 0x100000001B3ull;
  }
  return hash;
}

// A hash that values comparing equal share, whatever their types: texts by
// their characters, numbers by their value, dates and times by their day
// number, everything else by its bytes.
uint64_t HashValue(const TVLMVariant& V) {
  // One fixed hash for every NULL, matching SameKey, which puts NULLs into one group.
  if (V.IsNull()) return 0x6E756C6Cull;
  const uint8_t* data = V.pData();
  const size_t size = static_cast<size_t>(V.DataSize());
  const TVLMBaseFieldType type = V.DataType();
  if (type == bftChar || type == bftVarchar || type == bftClob)
    return HashText(reinterpret_cast<const char*>(data), size);
  if (type == bftWideChar || type == bftWideVarchar || type == bftWideClob)
    return HashText(reinterpret_cast<const char16_t*>(data), size / 2);
  // Integer 3 and float 3.0 both hash as the double 3.0. Large 64-bit integers may round to the
  // same double; that costs only an extra SameKey comparison.
  if (IsNumericBaseType(type)) return HashDouble(V.AsDouble());
  if (type == bftDate || type == bftDateTime) return HashDouble(V.AsTDateTime());
  if (type == bftTime) return HashDouble(V.AsTTime());
  return HashBytes(data, size);
}

// Decides group membership once the hashes agree. Two NULLs count as the same key here, unlike "="
// in SQL, so all rows with a NULL key form one group.
bool SameKey(const TVLMVariant& A, const TVLMVariant& B) {
  if (A.IsNull() || B.IsNull()) return A.IsNull() && B.IsNull();
  return A.Compare(B, false, false, false) == cmprEqual;
}

// Ascending, NULL first.
TVLMCompareResult CompareKey(const TVLMVariant& A, const TVLMVariant& B) {
  if (A.IsNull() || B.IsNull()) {
    if (A.IsNull() && B.IsNull()) return cmprEqual;
    return A.IsNull() ? cmprLower : cmprGreater;
  }
  return A.Compare(B, false, false, false);
}

}  // namespace

// Keys runs parallel to FFields and States to FAggregates: position k or i means the same column
// or aggregate in both. Keys stays empty when there is no GROUP BY column.
struct TVLMAOGroupBy::TGroup {
  std::vector<TVLMVariant> Keys;  // copies of their own
  std::vector<TVLMAggregateState> States;
  uint32_t Next = UINT32_MAX;  // the next group of the same hash
};

TVLMAOGroupBy::TVLMAOGroupBy(std::unique_ptr<TVLMAO> Child, const TVLMFields* FieldList,
                             const std::vector<TVLMSelectListItem>& FieldRefs)
    : TVLMAO(std::move(Child), nullptr, "", "") {
  FIsAOGroupBy = true;
  FIsMaterialized = false;
  FAllFields = !FieldList || FieldList->ItemCount() == 0;
  TVLMAO& child = *FLeftAO;
  // A child that is neither a table nor materialized yet may become materialized before grouping,
  // which renumbers its columns; RelinkChildColumns repairs the links then.
  FRelinkChild = !child.FIsAOTable && !child.IsMaterialized();
  for (int32_t i = 0; i < child.FieldCount(); ++i) {
    const TVLMFieldLink& src = child.FFieldLinks[static_cast<size_t>(i)];
    TVLMFieldLink link = ColumnLike(src, src.FieldName);
    link.AO = &child;
    // Link i reads child column i. RelinkChildColumns relies on this identity to detect whether
    // the links are still untouched.
    link.FieldNo = i;
    link.IsHidden = true;
    FFieldLinks.push_back(std::move(link));
  }
  if (FAllFields) return;
  for (int32_t i = 0; i < FieldList->ItemCount(); ++i) {
    const TVLMSelectListItem& item = FieldList->Items[static_cast<size_t>(i)];
    TVLMIntegerArray matches(0, 4, 16);
    bool found = FieldExists(item.FieldName, item.TableName, true, matches, false, false);
    // The alias is tried only after the column lookup failed, so a real column wins over an alias
    // of the same name. A name qualified with a table never counts as an alias.
    if (!found && item.TableName.empty()) {
      // A select alias stands for its column, unless it names an
      // aggregate.
      for (const TVLMSelectListItem& ref : FieldRefs) {
        if (!SameSQLName(ref.Pseudonym, item.FieldName)) continue;
        // Leaves found false, so grouping by the alias of an aggregate ends in error 20245 below.
        if (ref.IsExpression && (!ref.ValueExpr || ref.ValueExpr->IsAggregated())) break;
        found = FieldExists(ref.FieldName, ref.TableName, true, matches, false, false);
        break;
      }
    }
    if (!found)
      throw EVLMException(20245,
                          "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                          {item.TableName, item.FieldName, i, 0});
    const int32_t no = matches.Items[0];
    // A repeated column ("GROUP BY a, a") is kept once; a second copy would add comparisons but
    // never split a group.
    if (std::find(FFields.begin(), FFields.end(), no) != FFields.end()) continue;
    FFields.push_back(no);
    GroupByFields += (GroupByFields.empty() ? "" : ";") + GetFieldName(no, false);
  }
}

// Defined here because TGroup is complete only in this source file, and destroying the groups
// needs the full type.
TVLMAOGroupBy::~TVLMAOGroupBy() = default;

bool TVLMAOGroupBy::IsGroupColumn(int32_t FieldNo) const {
  return std::find(FFields.begin(), FFields.end(), FieldNo) != FFields.end();
}

// Walks the expression with an explicit stack and stops at the first offending column. Aggregates
// are not entered, since their arguments may use any column: with GROUP BY dept, "dept +
// MAX(salary)" passes and "dept + salary" fails. A null Node passes.
bool TVLMAOGroupBy::UsesOnlyGroupColumns(TVLMExprNode* Node) const {
  std::vector<TVLMExprNode*> pending{Node};
  while (!pending.empty()) {
    TVLMExprNode* n = pending.back();
    pending.pop_back();
    if (!n || dynamic_cast<TVLMExprNodeAggregated*>(n)) continue;
    if (auto* field = dynamic_cast<TVLMExprNodeField*>(n)) {
      // A column of the outer query is one value for every group; a
      // column of this operator must be a GROUP BY column or another
      // select-list expression.
      if (field->LAO != this || field->FGetFromParent) continue;
      const int32_t no = field->FieldNo();
      if (IsGroupColumn(no)) continue;
      if (no >= 0 && no < FieldCount() && FFieldLinks[static_cast<size_t>(no)].IsExpression) continue;
      return false;
    }
    for (const PVLMExprNode& c : n->Children) pending.push_back(c.get());
  }
  return true;
}

void TVLMAOGroupBy::SetResultFields(std::vector<TVLMSelectListItem>& FieldRefs, bool bDistinct) {
  // Must come first: the checks below inspect the field links that the base class sets up for the
  // select list.
  TVLMAO::SetResultFields(FieldRefs, bDistinct);
  for (const TVLMFieldLink& link : FFieldLinks) {
    if (!link.IsExpression || link.IsHidden || !link.Expr) continue;
    if (!UsesOnlyGroupColumns(link.Expr->Root()))
      throw EVLMException(20269,
                          "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly "
                          "expression is not aggregate, but it uses fields not included into group fields",
                          {link.FieldName, link.DisplayName});
  }
  auto checkColumns = [&](const std::string& Name, const std::string& TableName) {
    TVLMIntegerArray matches(0, 10, 100);
    if (!FieldExists(Name, TableName, false, matches, false, false))
      throw EVLMException(10341, "Cannot find field %s in table %s", {Name, TableName});
    // A "*" can match many columns, and each of them has to be a GROUP BY column or an expression.
    for (int32_t m = 0; m < matches.ItemCount; ++m) {
      const int32_t no = matches.Items[static_cast<size_t>(m)];
      if (FFieldLinks[static_cast<size_t>(no)].IsExpression || IsGroupColumn(no)) continue;
      throw EVLMException(10342,
                          "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = "
                          "%d, Found field name = '%s'",
                          {TableName, Name, no, GetFieldName(no, false)});
    }
  };
  // An empty select list is checked as if it were "*".
  if (FieldRefs.empty()) checkColumns("*", "");
  for (const TVLMSelectListItem& item : FieldRefs) {
    if (item.IsExpression) continue;
    checkColumns(item.AllFields ? "*" : item.FieldName, item.TableName);
  }
}

// ----------------------------------------------------------- grouping

void TVLMAOGroupBy::CollectAggregates() {
  // Runs both from Execute and from BuildGroups, so the list is rebuilt rather than extended. Its
  // order fixes which entry of TGroup::States belongs to which aggregate.
  FAggregates.clear();
  std::vector<TVLMExprNode*> pending;
  for (TVLMFieldLink& link : FFieldLinks)
    if (link.IsExpression && link.Expr && link.Expr->Root()) pending.push_back(link.Expr->Root());
  // Aggregates that occur only in the filter need a state per group as well.
  if (FFilterExpr && FFilterExpr->Root()) pending.push_back(FFilterExpr->Root());
  while (!pending.empty()) {
    TVLMExprNode* n = pending.back();
    pending.pop_back();
    if (!n) continue;
    // An aggregate's argument belongs to it: no aggregate nests in another.
    if (auto* aggregate = dynamic_cast<TVLMExprNodeAggregated*>(n)) {
      FAggregates.push_back(aggregate);
      continue;
    }
    for (const PVLMExprNode& c : n->Children) pending.push_back(c.get());
  }
}

// Has to run before BuildGroups reads a child row, or the links would address the old column
// numbers. It does its work at most once, after the child has been materialized.
void TVLMAOGroupBy::RelinkChildColumns() {
  if (!FRelinkChild || !FLeftAO->IsMaterialized()) return;
  FRelinkChild = false;
  // The child's rows now lie in its result table, whose columns are the
  // child's former visible ones in another order. Column i linked to the
  // child's column i; once anything else relinked them, nothing is left to
  // do.
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
    if (link.AO == FLeftAO.get() && link.FieldNo != i) return;
  }
  const std::vector<int32_t>& from = FLeftAO->MaterializedFrom();
  for (TVLMFieldLink& link : FFieldLinks) {
    if (link.AO != FLeftAO.get()) continue;
    // MaterializedFrom gives the former column number for each new one. With {2, 0}, a link to
    // column 2 becomes 0, a link to 0 becomes 1, and a link to 1 is dropped.
    const auto at = std::find(from.begin(), from.end(), link.FieldNo);
    link.FieldNo = at == from.end() ? -1 : static_cast<int32_t>(at - from.begin());
    if (link.FieldNo < 0) link.AO = nullptr;  // hidden there: never read
  }
}

// Gives the child's column number when Node is a plain column of the child, directly or through
// one of this operator's links. Expressions, columns of the outer query and a null Node give -1.
int32_t TVLMAOGroupBy::TableColumnOf(TVLMExprNode* Node) const {
  auto* field = dynamic_cast<TVLMExprNodeField*>(Node);
  if (!field || field->FGetFromParent) return -1;
  const int32_t no = field->FieldNo();
  if (field->LAO == FLeftAO.get()) return no;
  if (field->LAO != this || no < 0 || no >= FieldCount()) return -1;
  const TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(no)];
  return !link.IsExpression && link.AO == FLeftAO.get() ? link.FieldNo : -1;
}

// True when every aggregate can be answered without scanning: a count of all rows, or a MIN or MAX
// that the table can read directly. Columns gets the child column for MIN and MAX and -1 for
// counts. One unsuitable aggregate, such as a SUM, makes the whole query scan.
bool TVLMAOGroupBy::ExtremeColumns(std::vector<int32_t>& Columns) {
  if (FAggregates.empty() || !FLeftAO) return false;
  auto* table = FLeftAO->FIsAOTable ? static_cast<TVLMAOTable*>(FLeftAO.get()) : nullptr;
  Columns.assign(FAggregates.size(), -1);
  for (size_t i = 0; i < FAggregates.size(); ++i) {
    TVLMExprNodeAggregated& aggregate = *FAggregates[i];
    if (aggregate.IsAggregatedCountAll()) continue;
    if ((aggregate.Operator != doMIN && aggregate.Operator != doMAX) || !table) return false;
    Columns[i] = TableColumnOf(aggregate.ChildCount() > 0 ? aggregate.Child(0) : nullptr);
    if (Columns[i] < 0 || !table->CanReadExtreme(Columns[i])) return false;
  }
  return true;
}

// Fills the states of the single group directly instead of accumulating rows. On false no state
// has been touched, so the caller can still scan normally.
bool TVLMAOGroupBy::AggregatesWithoutRows(TGroup& All) {
  std::vector<int32_t> columns;
  if (!ExtremeColumns(columns)) return false;
  // A table only when some MIN or MAX is read: counts take any child.
  auto* table = FLeftAO->FIsAOTable ? static_cast<TVLMAOTable*>(FLeftAO.get()) : nullptr;
  int64_t count = -1;
  for (size_t i = 0; i < FAggregates.size(); ++i) {
    TVLMAggregateState& state = All.States[i];
    if (columns[i] >= 0) {
      table->ReadExtreme(columns[i], FAggregates[i]->Operator == doMAX, state.Value);
      continue;
    }
    // The record count is fetched at most once, however many counts the query has; -1 means not
    // fetched yet.
    if (count < 0) count = FLeftAO->GetRecordCount();
    state.count = count;
  }
  return true;
}

// Stricter than ExtremeColumns alone: a visible plain column, a filter or an ordering rules the
// shortcut out, as does a child that is not a table.
bool TVLMAOGroupBy::ReadsNoChildRow() {
  if (!FAllFields || FFilterExpr || FOrderBy || !FLeftAO || !FLeftAO->FIsAOTable) return false;
  for (const TVLMFieldLink& link : FFieldLinks)
    if (!link.IsExpression && !link.IsHidden) return false;
  CollectAggregates();
  std::vector<int32_t> columns;
  return ExtremeColumns(columns);
}

void TVLMAOGroupBy::Execute(bool IsRootAO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor) {
  FReadsNoChildRow = ReadsNoChildRow();
  // Set before the base Execute so that the child already sees it when it is executed. The cast
  // holds because ReadsNoChildRow requires a table.
  if (FReadsNoChildRow) static_cast<TVLMAOTable*>(FLeftAO.get())->FPositionOnExecute = false;
  TVLMAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

void TVLMAOGroupBy::BuildGroups() {
  RelinkChildColumns();
  CollectAggregates();
  const size_t aggregates = FAggregates.size();
  TVLMAO& child = *FLeftAO;
  auto newGroup = [&]() -> TGroup& {
    FGroups.emplace_back();
    FGroups.back().States.resize(aggregates);
    return FGroups.back();
  };
  auto accumulate = [&](TGroup& Group) {
    for (size_t i = 0; i < aggregates; ++i) {
      // The aggregate nodes are shared by all groups, so each must be pointed at this group's
      // state before it accumulates; otherwise the row would be added to the group used last.
      FAggregates[i]->UseState(&Group.States[i]);
      FAggregates[i]->Accumulate();
    }
  };
  if (FAllFields) {
    // Created before any row is read, so "SELECT COUNT(*)" over an empty child still gives one
    // row. With GROUP BY columns an empty child gives no groups.
    TGroup& all = newGroup();
    if (!AggregatesWithoutRows(all))
      for (child.First(); !child.GetEof(); child.Next()) accumulate(all);
    // Columns outside the aggregates read the first row; without any, the
    // child's rows are never read.
    if (!FReadsNoChildRow) child.First();
    FOrder.assign(1, 0);
    return;
  }
  const size_t keys = FFields.size();
  std::vector<TVLMVariant> row(keys);
  for (child.First(); !child.GetEof(); child.Next()) {
    uint64_t hash = 0;
    for (size_t k = 0; k < keys; ++k) {
      GetFieldValue(row[k], FFields[k], false, true);
      hash = Mix(hash, HashValue(row[k]));
    }
    // The map holds the head of a chain of groups sharing a hash. For a new hash the entry already
    // names the index that the group created below will get.
    auto [head, inserted] = FFirstWithHash.try_emplace(hash, static_cast<uint32_t>(FGroups.size()));
    uint32_t found = UINT32_MAX;
    if (!inserted) {
      for (uint32_t g = head->second; g != UINT32_MAX; g = FGroups[g].Next) {
        const TGroup& group = FGroups[g];
        size_t k = 0;
        while (k < keys && SameKey(group.Keys[k], row[k])) ++k;
        if (k == keys) {
          found = g;
          break;
        }
      }
    }
    if (found == UINT32_MAX) {
      found = static_cast<uint32_t>(FGroups.size());
      TGroup& group = newGroup();
      group.Keys.resize(keys);
      // The row buffer is reused for each child row, so the group must not keep values that refer
      // to it.
      for (size_t k = 0; k < keys; ++k) CopyValue(group.Keys[k], row[k]);
      if (!inserted) {
        // A colliding group goes to the front of the chain: if group 0 is the head and group 5
        // collides, the head becomes 5 and its Next is 0.
        group.Next = head->second;
        head->second = found;
      }
    }
    accumulate(FGroups[found]);
  }
  FFirstWithHash.clear();
  FOrder.resize(FGroups.size());
  for (uint32_t g = 0; g < FOrder.size(); ++g) FOrder[g] = g;
  // Only the indexes are sorted; the groups stay where they are. The keys 2, NULL, 1 come out as
  // NULL, 1, 2, with later columns deciding ties.
  std::sort(FOrder.begin(), FOrder.end(), [&](uint32_t A, uint32_t B) {
    for (size_t k = 0; k < keys; ++k) {
      const TVLMCompareResult c = CompareKey(FGroups[A].Keys[k], FGroups[B].Keys[k]);
      if (c != cmprEqual) return c == cmprLower;
    }
    return false;
  });
  // From now on the GROUP BY columns read the produced group's values.
  for (size_t k = 0; k < keys; ++k) {
    TVLMFieldLink& link = FFieldLinks[static_cast<size_t>(FFields[k])];
    auto held = std::make_unique<TVLMExprNodeHeldValue>();
    // The link's expression owns the node; FHeldKeys keeps bare pointers in FFields order so that
    // ShowGroup can refill them.
    FHeldKeys.push_back(held.get());
    link.Expr = std::make_unique<TVLMExpression>(std::move(held));
    link.IsExpression = true;
    link.AO = nullptr;
  }
}

// Past the last group it does nothing, so the previous values stay in place.
void TVLMAOGroupBy::ShowGroup() {
  if (FPosition >= FOrder.size()) return;
  TGroup& group = FGroups[FOrder[FPosition]];
  for (size_t i = 0; i < FAggregates.size(); ++i) FAggregates[i]->UseState(&group.States[i]);
  for (size_t k = 0; k < FHeldKeys.size(); ++k) FHeldKeys[k]->Value.Assign(group.Keys[k], false);
}

void TVLMAOGroupBy::StreamFirst() {
  // The groups are built only once. BuildGroups redirects the key links away from the child, so a
  // second pass would read held values instead of the child's; a repeated StreamFirst just
  // rewinds.
  if (!FGrouped) {
    BuildGroups();
    FGrouped = true;
  }
  FPosition = 0;
  ShowGroup();
}

void TVLMAOGroupBy::StreamNext() {
  // The position stops at the number of groups, so further calls at the end leave StreamEof true.
  if (FPosition < FOrder.size()) ++FPosition;
  ShowGroup();
}

bool TVLMAOGroupBy::StreamEof() { return FPosition >= FOrder.size(); }

// Counts the groups, not the child's rows; the first StreamFirst fills FOrder.
int64_t TVLMAOGroupBy::StreamRecordCount() { return static_cast<int64_t>(FOrder.size()); }

}  // namespace vlm
