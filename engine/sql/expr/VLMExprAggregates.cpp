// The aggregate node: COUNT, COUNT(*), SUM, AVG, MIN and MAX over the rows
// of a group, each on a state that a grouping operator may lend per group.
#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/foundation/VLMExcept.h"
#include "engine/sql/expr/VLMExprNodes.h"
#include "engine/sql/operators/VLMRelationalAlgebra.h"

namespace vlm {

// ---------------------------------------------------------------------------
// State

void TVLMAggregateState::Reset() {
  count = 0;
  Value.Clear();
  SumKind = skNone;
  IntSum = 0;
  FloatSum = 0;
  if (Seen) Seen->clear();
}

namespace {

bool IsIntegerValue(TVLMBaseFieldType T) { return T >= bftSignedInt8 && T <= bftUnsignedInt32; }

// A currency amount in whole ten-thousandths: the stored double is the
// nearest to a decimal with at most four places, so rounding finds it.
int64_t CurrencyUnits(const TVLMVariant& V) { return std::llround(static_cast<long double>(V.AsDouble()) * 10000.0L); }

long double SumAsFloat(const TVLMAggregateState& S) {
  switch (S.SumKind) {
    case TVLMAggregateState::skInteger: return static_cast<long double>(S.IntSum);
    case TVLMAggregateState::skCurrency: return static_cast<long double>(S.IntSum) / 10000.0L;
    case TVLMAggregateState::skFloat: return S.FloatSum;
    default: return 0;
  }
}

}  // namespace

void TVLMAggregateState::AddToSum(const TVLMVariant& V) {
  const TVLMBaseFieldType type = V.DataType();
  const bool integer = IsIntegerValue(type);
  const bool currency = type == bftCurrency;
  if ((integer || currency) && SumKind != skFloat) {
    // Integers join a currency sum as whole amounts; a currency value turns
    // an integer sum into a currency one. Only an overflow leaves the exact
    // sums.
    int64_t sum = IntSum, add = currency ? CurrencyUnits(V) : V.AsInt64();
    TSumKind kind = SumKind == skNone ? (integer ? skInteger : skCurrency) : SumKind;
    bool exact = true;
    if (currency && kind == skInteger) {
      exact = !__builtin_mul_overflow(sum, int64_t{10000}, &sum);
      kind = skCurrency;
    }
    if (exact && integer && kind == skCurrency) exact = !__builtin_mul_overflow(add, int64_t{10000}, &add);
    if (exact && !__builtin_add_overflow(sum, add, &sum)) {
      IntSum = sum;
      SumKind = kind;
      return;
    }
  }
  if (SumKind != skFloat) {
    FloatSum = SumAsFloat(*this);
    SumKind = skFloat;
  }
  FloatSum += type == bftExtended ? V.AsExtended() : static_cast<long double>(V.AsDouble());
}

void TVLMAggregateState::GetSum(TVLMVariant& Result) const {
  switch (SumKind) {
    case skNone: Result.Clear(); break;
    case skInteger:
      Result.Clear(bftSignedInt64);
      Result.SetAsInt64(IntSum);
      break;
    case skCurrency:
      // The double nearest to the exact decimal sum.
      Result.Clear(bftCurrency);
      Result.SetAsCurrency(static_cast<double>(IntSum) / 10000.0);
      break;
    case skFloat:
      Result.Clear(bftDouble);
      Result.SetAsDouble(static_cast<double>(FloatSum));
      break;
  }
}

// ---------------------------------------------------------------------------
// Node

TVLMExprNodeAggregated::TVLMExprNodeAggregated(TVLMDataOperator Op) : TVLMExprNode(Op, false, false) {}

TVLMExprNodeAggregated::TVLMExprNodeAggregated(TVLMDataOperator Op, bool Distinct, PVLMExprNode Node)
    : TVLMExprNode(Op, std::move(Node), false, false), distinct(Distinct) {}

void TVLMExprNodeAggregated::Init() { FState->Reset(); }

void TVLMExprNodeAggregated::Accumulate() {
  TVLMAggregateState& s = *FState;
  if (Operator == doCOUNTALL) {
    ++s.count;
    return;
  }
  static const TVLMVariant kNull;
  const TVLMVariant& v = !Children.empty() && Child(0) ? *Child(0)->GetDataValue() : kNull;
  if (distinct && !v.IsNull()) {
    // Each distinct value counts once; the set keeps copies of its own.
    if (!s.Seen) s.Seen = std::make_unique<std::set<TVLMVariant, TVLMAggregateState::TLess>>();
    if (s.Seen->count(v) > 0) return;
    TVLMVariant copy;
    CopyValue(copy, v);
    s.Seen->insert(std::move(copy));
  }
  switch (Operator) {
    case doSUM:
      if (v.IsNull()) break;
      if (!v.IsNumericDataType()) throw EVLMException(30132, "Non-numeric argument in numeric operator '%s'", {"SUM"});
      s.AddToSum(v);
      break;
    case doAVG:
      if (v.IsNull()) break;
      if (!v.IsNumericDataType()) throw EVLMException(30133, "Non-numeric argument in numeric operator '%s'", {"AVG"});
      s.AddToSum(v);
      ++s.count;
      break;
    case doMIN:
    case doMAX: {
      // The value kept across rows is always a copy of its own, never a
      // link into a record that moves on.
      if (s.Value.IsNull()) {
        CopyValue(s.Value, v);
        break;
      }
      if (v.IsNull()) break;
      const TVLMCompareResult c = v.Compare(s.Value, true, true, false);
      if (c == (Operator == doMIN ? cmprLower : cmprGreater)) CopyValue(s.Value, v);
      break;
    }
    case doCOUNT:
      if (!v.IsNull()) ++s.count;
      break;
    default: RaiseUnknownOperator(30134, Operator);
  }
}

void TVLMExprNodeAggregated::SetCountAll(int64_t RecordCount) { FState->count = RecordCount; }

TVLMVariant* TVLMExprNodeAggregated::GetDataValue() {
  const TVLMAggregateState& s = *FState;
  switch (Operator) {
    case doCOUNT:
    case doCOUNTALL:
      Value.Clear(bftSignedInt32);
      Value.SetAsInteger(static_cast<int32_t>(std::clamp<int64_t>(s.count, INT32_MIN, INT32_MAX)));
      break;
    case doSUM: s.GetSum(Value); break;
    case doAVG:
      Value.Clear(bftDouble);
      if (s.SumKind != TVLMAggregateState::skNone && s.count > 0)
        Value.SetAsDouble(static_cast<double>(SumAsFloat(s) / static_cast<long double>(s.count)));
      break;
    case doMIN:
    case doMAX: Value.Assign(s.Value, false); break;
    default: RaiseUnknownOperator(30134, Operator);
  }
  return &Value;
}

TVLMAdvancedFieldType TVLMExprNodeAggregated::GetDataType() {
  switch (Operator) {
    case doSUM: {
      const TVLMAdvancedFieldType t = Child(0)->GetDataType();
      return t == aftSingle || t == aftDouble || t == aftExtended || t == aftCurrency ? t : aftLargeint;
    }
    case doAVG: return aftDouble;
    case doMIN:
    case doMAX: return Child(0)->GetDataType();
    case doCOUNT:
    case doCOUNTALL: return aftInteger;
    default: RaiseUnknownOperator(30134, Operator);
  }
}

int32_t TVLMExprNodeAggregated::GetDataSize() {
  if (Operator == doMIN || Operator == doMAX) return Child(0)->GetDataSize();
  return TVLMExprNode::GetDataSize();
}

bool TVLMExprNodeAggregated::CanBeAssigned(TVLMAO* AO, TVLMAO* ParentQueryAO, TVLMCursor* ParentCursor, bool) {
  if (!AO || !AO->FIsAOGroupBy) return false;
  return TVLMExprNode::CanBeAssigned(AO, ParentQueryAO, ParentCursor, false);
}

}  // namespace vlm
