// The subquery node: a nested SELECT run through the statement layer for
// the outer query's current row.
//
// Invariants:
//   1. the statement's lexer is left where it was found, whatever a parse or
//      run raises;
//   2. the outer cursor's record buffer is switched to the row being
//      evaluated only while the subquery runs, and always switched back;
//   3. a kept statement (FSubquery) always holds a complete, checked result:
//      a run that fails drops it, so a later evaluation never reads a half
//      result or skips an error it would raise again.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/sql/expr/VLMExprNodes.h"
#include "engine/sql/statements/VLMSQLSelect.h"
#include "engine/storage/tables/VLMCursor.h"

namespace vlm {

namespace {

std::atomic<int64_t> GSubqueryRuns{0};

// Errors a tree raises when it names a column only an outer query has.
bool IsUnknownColumnError(const EVLMException& E) {
  const int32_t code = E.NativeError();
  return code == 30197 || code == 10305 || code == 30115;
}

// The columns a result shows (a column kept only for the order is not
// shown).
int32_t ShownColumnCount(TVLMTable& Result) {
  int32_t count = 0;
  for (const auto& field : Result.Fields())
    if (field->Visible()) ++count;
  return count;
}

// How an IN lookup keeps values of a type: the way the engine compares two
// values of such types with each other.
TVLMExprNodeSubquery::TInKey InKeyOf(TVLMBaseFieldType Type) {
  if (Type >= bftSignedInt8 && Type <= bftExtended) return TVLMExprNodeSubquery::TInKey::Number;
  if (Type == bftCurrency) return TVLMExprNodeSubquery::TInKey::Amount;
  if (Type == bftChar || Type == bftVarchar) return TVLMExprNodeSubquery::TInKey::Text;
  return TVLMExprNodeSubquery::TInKey::None;
}

// The name of the result's first column, as its cursor knows it.
std::string FirstColumnName(TVLMTable& Result) {
  TVLMCursor* cursor = Result.Handle();
  if (!cursor || cursor->VisibleFieldDefs.Count() == 0) throw EVLMException(10272, "Nil pointer occured");
  return cursor->VisibleFieldDefs.GetFieldDef(0)->Name;
}

}  // namespace

TVLMExprNodeSubquery::TVLMExprNodeSubquery(bool MustHaveOneField, bool MustHaveOneRow, TVLMLexer* Lexer,
                                           int32_t CommandNo, int32_t TokenNo)
    : FMustHaveOneField(MustHaveOneField),
      FMustHaveOneRow(MustHaveOneRow),
      LLexer(Lexer),
      FCommandNo(CommandNo),
      FTokenNo(TokenNo) {}

// The kept result goes before anything else of the node.
TVLMExprNodeSubquery::~TVLMExprNodeSubquery() { FSubquery.reset(); }

int64_t TVLMExprNodeSubquery::ExecutionCount() { return GSubqueryRuns.load(); }

void TVLMExprNodeSubquery::RaiseNotRunnable() const {
  throw EVLMException(30543, "A subquery cannot be evaluated outside a query");
}

void TVLMExprNodeSubquery::AssignAO(TVLMAO* AO, TVLMAO*, TVLMCursor*) {
  LAO = AO;
  if (!AO || !LDataset || !LLexer) return;
  try {
    CanBeAssigned(AO, nullptr, nullptr, false);
  } catch (const EVLMException&) {
    // A subquery that cannot be built raises when it runs.
  }
}

void TVLMExprNodeSubquery::AssignCursor(TVLMCursor* Cursor, TVLMAO*, TVLMCursor*) {
  FOuterRecordValid = false;
  LCursor = Cursor;
  LCursorRecordBuffer = Cursor ? Cursor->CurrentRecordBuffer : nullptr;
}

// ------------------------------------------------------------- statement

std::unique_ptr<TVLMSQLUnion> TVLMExprNodeSubquery::ParseStatement() {
  auto* query = dynamic_cast<IVLMQuery*>(LDataset);
  if (!query || !LLexer) RaiseNotRunnable();
  TVLMLexer& lexer = *LLexer;
  const int32_t savedCommand = lexer.CurrentCommandNo();
  if (!lexer.SetCurrentCommandNo(FCommandNo)) {
    lexer.SetCurrentCommandNo(savedCommand);
    RaiseNotRunnable();
  }
  const int32_t savedToken = lexer.GetCurrentTokenNo();
  auto restore = [&] {
    lexer.SetCurrentTokenNo(savedToken);
    lexer.SetCurrentCommandNo(savedCommand);
  };
  std::unique_ptr<TVLMSQLUnion> statement;
  try {
    lexer.SetCurrentTokenNo(FTokenNo);
    statement = MakeStatement<TVLMSQLUnion>(LLexer, query);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return statement;
}

bool TVLMExprNodeSubquery::BuildsWithAllConditions(TVLMAO* AO) {
  std::unique_ptr<TVLMSQLUnion> statement = ParseStatement();
  try {
    std::unique_ptr<TVLMAO> tree =
        statement->BuildAOTree(dynamic_cast<IVLMQuery*>(LDataset), true, AO, nullptr, true);
    const bool applied = statement->AllConditionsApplied();
    // The tree reads the statement's tables: it goes first.
    tree.reset();
    return applied;
  } catch (const EVLMException& e) {
    if (!IsUnknownColumnError(e)) throw;
    return false;
  }
}

bool TVLMExprNodeSubquery::CanBeAssigned(TVLMAO* AO, TVLMAO*, TVLMCursor*, bool) {
  // Each operator is asked about once: the answer needs a whole tree.
  for (const auto& [ao, answer] : FAssignable)
    if (ao == AO) return answer;
  const bool answer = BuildsWithAllConditions(AO);
  FAssignable.emplace_back(AO, answer);
  return answer;
}

template <class F>
auto TVLMExprNodeSubquery::WithFirstColumn(F&& Read) {
  std::unique_ptr<TVLMSQLUnion> statement = ParseStatement();
  std::unique_ptr<TVLMAO> tree =
      statement->BuildAOTree(dynamic_cast<IVLMQuery*>(LDataset), true, nullptr, nullptr, true);
  return Read(*tree, tree->GetFieldNoByVisibleNumber(0));
}

TVLMAdvancedFieldType TVLMExprNodeSubquery::GetDataType() {
  return WithFirstColumn([](TVLMAO& Tree, int32_t FieldNo) { return Tree.GetFieldType(FieldNo); });
}

int32_t TVLMExprNodeSubquery::GetDataSize() {
  return WithFirstColumn([](TVLMAO& Tree, int32_t FieldNo) { return Tree.GetFieldSize(FieldNo); });
}

// ------------------------------------------------------------------ runs

void TVLMExprNodeSubquery::RunStatement() {
  if (FSubquery && FReusable) {
    // The kept tree reads the new outer row: its filters are bound again
    // and its table is walked anew.
    FSubquery->ExecuteLocked(*FSubquery->RootAO, false, LAO, LCursor);
  } else {
    FSubquery.reset();
    FSubquery = ParseStatement();
    TVLMExecContext context{.Query = dynamic_cast<IVLMQuery*>(LDataset),
                            .IsRoot = true,
                            .RequestLive = true,
                            .ParentQueryAO = LAO,
                            .ParentCursor = LCursor};
    FSubquery->ExecSQL(context);
    // A table that is its own result runs again in place; a copied result
    // has given up its operators.
    FReusable = FCorrelated && FSubquery->RootAO && FSubquery->RootAO->FIsAOTable;
  }
  ++GSubqueryRuns;
  TVLMTable& result = *FSubquery->GetResultDataset();
  if (FMustHaveOneField) {
    const int32_t count = ShownColumnCount(result);
    if (count != 1)
      throw EVLMException(20246, "Subquery must have only one result field, but subquery's FieldCount=%d", {count});
  }
  if (FMustHaveOneRow) {
    result.First();
    if (result.Eof()) throw EVLMException(20249, "Subquery must have one row, but it contains 0 rows");
    result.Next();
    if (!result.Eof()) throw EVLMException(20247, "Subquery must have only one row");
    result.First();
  }
}

bool TVLMExprNodeSubquery::Correlated() {
  if (!FCorrelationKnown) {
    // Correlated: it cannot be placed without an outer query.
    FCorrelated = !CanBeAssigned(nullptr, nullptr, nullptr, false);
    FCorrelationKnown = true;
  }
  return FCorrelated;
}

TVLMTable& TVLMExprNodeSubquery::Result() {
  Correlated();
  // The outer record, when the subquery is bound to a cursor. A scan may
  // read the next record into the same buffer while a live result still
  // reads this one: the subquery runs on a copy of its own.
  const uint8_t* outerRecord = LCursor ? LCursorRecordBuffer : nullptr;
  const size_t outerSize = outerRecord ? static_cast<size_t>(LCursor->RecordBufferSize) : 0;
  const bool sameOuterRecord = FSubquery && outerRecord && FOuterRecordValid && FOuterRecord.size() == outerSize &&
                               std::memcmp(FOuterRecord.data(), outerRecord, outerSize) == 0;
  const bool run = !FSubquery || (FCorrelated && !sameOuterRecord);
  if (run) {
    FOuterRecordValid = false;
    uint8_t* runBuffer = LCursorRecordBuffer;
    if (outerRecord) {
      FOuterRecord.assign(outerRecord, outerRecord + outerSize);
      runBuffer = FOuterRecord.data();
    }
    uint8_t* outerBuffer = LCursor ? LCursor->CurrentRecordBuffer : nullptr;
    if (LCursor && runBuffer) LCursor->CurrentRecordBuffer = runBuffer;
    try {
      RunStatement();
    } catch (...) {
      if (LCursor) LCursor->CurrentRecordBuffer = outerBuffer;
      FSubquery.reset();
      FReusable = false;
      throw;
    }
    if (LCursor) LCursor->CurrentRecordBuffer = outerBuffer;
    FOuterRecordValid = FCorrelated && outerRecord;
  }
  // A run leaves its result at the first row, and no question moves it:
  // asked again, it is not walked again (a filter with ROWNUM would count
  // on).
  return *FSubquery->GetResultDataset();
}

// ------------------------------------------------------------ questions

TVLMVariant* TVLMExprNodeSubquery::GetDataValue() {
  TVLMTable& result = Result();
  if (result.Eof()) {
    Value.Clear();
    return &Value;
  }
  TVLMVariant v;
  result.GetFieldValue(v, 0, false);
  CopyValue(Value, v);
  return &Value;
}

void TVLMExprNodeSubquery::ResetSubqueryFieldValues() {
  TVLMTable& result = Result();
  FFieldValues.resize(static_cast<size_t>(ShownColumnCount(result)));
  for (size_t i = 0; i < FFieldValues.size(); ++i) {
    if (result.Eof()) {
      FFieldValues[i].Clear();
      continue;
    }
    TVLMVariant v;
    result.GetFieldValue(v, static_cast<int32_t>(i), false);
    CopyValue(FFieldValues[i], v);
  }
}

TVLMVariant* TVLMExprNodeSubquery::GetSubqueryFieldValue(int32_t FieldNo) {
  if (FieldNo < 0 || static_cast<size_t>(FieldNo) >= FFieldValues.size()) return nullptr;
  return &FFieldValues[static_cast<size_t>(FieldNo)];
}

bool TVLMExprNodeSubquery::Exists() { return !Result().Eof(); }

void TVLMExprNodeSubquery::BuildInLookup(TVLMTable& Result) {
  FInLookupBuilt = true;
  FInKey = TInKey::None;
  bool typed = false;
  TInKey key = TInKey::None;
  TVLMVariant v;
  for (Result.First(); !Result.Eof(); Result.Next()) {
    Result.GetFieldValue(v, 0, false);
    if (v.IsNull()) continue;  // found by no value
    const TInKey k = InKeyOf(v.DataType());
    if (!typed) {
      key = k;
      typed = true;
    }
    if (k != key || k == TInKey::None) {
      key = TInKey::None;
      break;
    }
    if (k == TInKey::Text) {
      FInTexts.push_back(v.AsAnsiString());
    } else {
      FInNumbers.push_back(k == TInKey::Amount ? static_cast<long double>(v.AsDouble()) : v.AsExtended());
    }
  }
  Result.First();
  if (typed && key == TInKey::None) {
    FInNumbers.clear();
    FInTexts.clear();
    return;
  }
  // An empty result (or one of NULLs only) finds nothing, whatever the type.
  FInKey = typed ? key : TInKey::Number;
  // Each value once: a result of many rows often repeats few values, and
  // an index of the outer column is searched once per kept value.
  std::sort(FInNumbers.begin(), FInNumbers.end());
  FInNumbers.erase(std::unique(FInNumbers.begin(), FInNumbers.end()), FInNumbers.end());
  std::sort(FInTexts.begin(), FInTexts.end());
  FInTexts.erase(std::unique(FInTexts.begin(), FInTexts.end()), FInTexts.end());
}

bool TVLMExprNodeSubquery::IsValueIn(TVLMVariant* ValueToCheck) {
  TVLMTable& result = Result();
  // NULL is in no list, not even one holding NULL.
  if (!ValueToCheck || ValueToCheck->IsNull()) return false;
  if (!FCorrelated && FPriorResultInitalized &&
      ValueToCheck->Compare(FPriorValueToCheck, false, false, false) == cmprEqual)
    return FPriorResult;
  if (!FCorrelated) {
    if (!FInLookupBuilt) BuildInLookup(result);
    const TInKey key = InKeyOf(ValueToCheck->DataType());
    if (FInKey != TInKey::None && (key == FInKey || (FInNumbers.empty() && FInTexts.empty()))) {
      if (key == TInKey::Text) return std::binary_search(FInTexts.begin(), FInTexts.end(), ValueToCheck->AsAnsiString());
      if (key == TInKey::Amount)
        return std::binary_search(FInNumbers.begin(), FInNumbers.end(),
                                  static_cast<long double>(ValueToCheck->AsDouble()));
      if (key == TInKey::Number)
        return std::binary_search(FInNumbers.begin(), FInNumbers.end(), ValueToCheck->AsExtended());
    }
  }
  // Exact and case-sensitive, unlike an IN list.
  const bool found =
      !result.Eof() && result.Handle()->IsAnyRecordMatchCondition(FirstColumnName(result), doEQ, *ValueToCheck);
  if (!FCorrelated) {
    CopyValue(FPriorValueToCheck, *ValueToCheck);
    FPriorResult = found;
    FPriorResultInitalized = true;
  }
  return found;
}

bool TVLMExprNodeSubquery::InValues(TInKey& Key, const std::vector<long double>*& Numbers,
                                    const std::vector<std::string>*& Texts) {
  if (!LDataset || !LLexer) return false;
  try {
    if (Correlated()) return false;
    TVLMTable& result = Result();
    if (!FInLookupBuilt) BuildInLookup(result);
  } catch (const std::exception&) {
    // The evaluation of each row meets the same error, where it belongs.
    return false;
  }
  if (FInKey == TInKey::None) return false;
  Key = FInKey;
  Numbers = &FInNumbers;
  Texts = &FInTexts;
  return true;
}

bool TVLMExprNodeSubquery::QuantifiedCompare(TVLMDataOperator CompareOperator, TVLMQuantifier Quantifier,
                                             TVLMVariant* ValueToCheck) {
  TVLMTable& result = Result();
  // An empty result answers False for ALL as for ANY.
  if (result.Eof() || !ValueToCheck) return false;
  // x op ALL (s) holds when no row has a column value c with NOT (x op c),
  // that is with c (mirrored, negated op) x; x op ANY (s) when some row
  // has c (mirrored op) x.
  TVLMDataOperator op = MirrorComparison(CompareOperator);
  if (Quantifier == qALL) op = NegateComparison(op);
  const bool any = result.Handle()->IsAnyRecordMatchCondition(FirstColumnName(result), op, *ValueToCheck);
  return Quantifier == qALL ? !any : any;
}

}  // namespace vlm
