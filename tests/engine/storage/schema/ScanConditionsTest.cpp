/*
 * Checks the list of search conditions for a table scan: adding expressions and index conditions,
 * deriving conditions from expressions, widening them over more index columns, dropping those not
 * chosen, and moving predicates out of expressions and back. Two fakes take the place of the index
 * lookup and the expressions; the expression fake records the calls it gets, and the tests compare
 * those records. Expressions are added first, so derived conditions follow them in Items and item
 * numbers count both kinds. Expression nodes are small numbers cast to pointers, good for
 * comparing but not for dereferencing.
 */
#include "engine/storage/schema/VLMScanConditions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "tests/engine/foundation/Raised.h"

namespace vlm {
namespace {

using test::Raised;

// --- scan search conditions -----------------------------------------------

// Index definitions by object id; only the column count matters here.
struct FakeIndexDefs : IVLMScanIndexDefs {
  std::vector<std::pair<int32_t, int32_t>> Indexes;  // object id, column count
  TVLMIndexDef* FindScanIndexDef(int32_t IndexID, int32_t& ColumnCount) override {
    for (auto& [id, columns] : Indexes) {
      if (id == IndexID) {
        ColumnCount = columns;
        // The address of the stored id serves as a non-null handle. It does not point to a real
        // index definition and must not be read as one.
        return reinterpret_cast<TVLMIndexDef*>(&id);
      }
    }
    return nullptr;
  }
};

// An expression that offers one equality condition per index id it was given
// and can extend a condition over ExtendableColumns columns; it records what
// the list asks of it.
struct FakeExpression : IVLMScanExpression {
  std::vector<int32_t> Offers;
  int32_t ExtendableColumns = 0;
  int ExtendCalls = 0;
  std::vector<std::pair<int32_t, int32_t>> Removed;
  std::vector<TVLMExprNode*> Returned;

  void CreateIndexScanConditions(IVLMScanIndexDefs*, TVLMScanSearchConditionArray* conditions,
                                 int32_t) override {
    for (int32_t id : Offers) {
      TVLMScanSearchCondition c(false);
      c.Condition = scEqual;
      c.IndexID = id;
      c.KeyFieldCount = 1;
      c.CreatedFromExpression = true;
      c.KeyRecordBufferSize = 4;
      // The condition is built with false, so the key buffer counts as its own and comes from the
      // memory manager instead of a local array.
      c.KeyRecordBuffer = GlobalMemoryManager().AllocMemAs<uint8_t>(4);
      // The two parent lists run in parallel: the node at position i belongs to the expression at
      // position i.
      c.ParentExpressions.push_back(this);
      c.ParentExpressionNodes.push_back(Node(id));
      conditions->AddCondition(c);
    }
  }
  bool ExtendMultiFieldIndexCondition(TVLMScanSearchCondition* c, TVLMIndexDef*) override {
    // Counted before the limit check, so refused requests show up in the total as well.
    ++ExtendCalls;
    if (c->KeyFieldCount >= ExtendableColumns) return false;
    ++c->KeyFieldCount;
    c->ParentExpressions.push_back(this);
    c->ParentExpressionNodes.push_back(Node(100 + c->KeyFieldCount));
    return true;
  }
  void RemoveExtractedNodes(TVLMScanSearchConditionArray*, int32_t no, int32_t endNo) override {
    Removed.emplace_back(no, endNo);
  }
  void AddNode(TVLMExprNode* node) override { Returned.push_back(node); }

  static TVLMExprNode* Node(intptr_t n) { return reinterpret_cast<TVLMExprNode*>(n); }
};

TEST(VLMScanSearchConditionTest, AddConditionNeedsAnExpressionOrAnIndex) {
  TVLMScanSearchConditionArray list;
  TVLMScanSearchCondition c(false);
  // With no expression set and the index id still -1, there is nothing to search by.
  const auto e = Raised([&] { list.AddCondition(c); });
  EXPECT_EQ(e.Message(), "Invalid scan condition - indexID = -1, count = 0 - Native error: 10388");
  FakeExpression x;
  list.AddExpression(&x);
  EXPECT_EQ(list.Items[0]->Condition, scNone);
  EXPECT_EQ(list.Items[0]->IndexID, -1);
  EXPECT_EQ(list.Items[0]->KeyRecordBuffer, nullptr);
  c.Expression = &x;
  list.AddCondition(c);
  // One item from AddExpression and one from the second AddCondition; the refused condition left
  // nothing behind.
  EXPECT_EQ(list.Count(), 2);
}

TEST(VLMScanSearchConditionTest, AddConditionKeepsAPrivateCopyOfTheKey) {
  uint8_t key[6] = {1, 2, 3, 4, 5, 6};
  TVLMScanSearchCondition c(true);  // the key buffer is the caller's
  c.KeyRecordBuffer = key;
  c.KeyRecordBufferSize = 6;
  c.KeyFieldCount = 2;
  c.IndexID = 12;
  c.Condition = scGreaterEqual;
  c.PartialCompare = true;
  c.ParentExpressionNodes.push_back(FakeExpression::Node(5));
  TVLMScanSearchConditionArray list;
  list.AddCondition(c);
  const TVLMScanSearchCondition& copy = *list.Items[0];
  EXPECT_NE(copy.KeyRecordBuffer, key);
  EXPECT_EQ(std::memcmp(copy.KeyRecordBuffer, key, 6), 0);
  // The flag is true in the source and false in the copy, since the copy holds memory of its own.
  EXPECT_FALSE(copy.FExternalKeyRecordBuffer);
  EXPECT_EQ(GlobalMemoryManager().GetMemoryBufferSize(copy.KeyRecordBuffer), 6);
  EXPECT_EQ(copy.Condition, scGreaterEqual);
  EXPECT_EQ(copy.KeyFieldCount, 2);
  EXPECT_EQ(copy.IndexID, 12);
  EXPECT_TRUE(copy.PartialCompare);
  EXPECT_EQ(copy.ParentExpressionNodes, c.ParentExpressionNodes);
  c.ClearKeyRecordBuffer();  // external: left alone
  EXPECT_EQ(key[5], 6);
}

TEST(VLMScanSearchConditionTest, DeleteChecksTheItemNumber) {
  TVLMScanSearchConditionArray list;
  FakeExpression x;
  list.AddExpression(&x);
  list.AddExpression(&x);
  EXPECT_EQ(Raised([&] { list.Delete(2); }).Message(),
            "Invalid item number - ItemNo = 2, ItemCount = 2 - Native error: 10413");
  // The count stays 2, so number 1 passes the range check and the missing item is reported under a
  // different code.
  list.Items[1].reset();
  EXPECT_EQ(Raised([&] { list.Delete(1); }).NativeError(), 10414);
  list.Items[1] = std::make_unique<TVLMScanSearchCondition>(false);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 1);
}

TEST(VLMScanSearchConditionTest, ConditionsFromExpressionsAreExtendedOverMultiColumnIndexes) {
  FakeIndexDefs defs;
  defs.Indexes = {{7, 3}, {8, 1}};
  FakeExpression a, b;
  a.Offers = {7, 8};
  b.ExtendableColumns = 2;  // a cannot extend, b up to two columns
  TVLMScanSearchConditionArray list;
  list.AddExpression(&a);
  list.AddExpression(&b);
  list.CreateIndexScanConditionsFromExpressions(&defs, 1);
  // Two expressions plus one condition for each of a's two offers; b offers none and takes part by
  // extending.
  ASSERT_EQ(list.Count(), 4);
  const TVLMScanSearchCondition& on7 = *list.Items[2];
  EXPECT_EQ(on7.IndexID, 7);
  // The condition starts with one column and b adds the second. Index 7 has a third column, but no
  // expression covers it.
  EXPECT_EQ(on7.KeyFieldCount, 2);
  EXPECT_EQ(on7.ParentExpressionNodes.size(), 2u);
  EXPECT_EQ(list.Items[3]->KeyFieldCount, 1);  // one column: never offered
  // b extended once; the second pass asked a and b and extended nothing.
  EXPECT_EQ(b.ExtendCalls, 2);
  EXPECT_EQ(a.ExtendCalls, 2);
}

TEST(VLMScanSearchConditionTest, UnusedConditionsAreRemovedAndChosenOnesRenumbered) {
  FakeExpression x;
  TVLMScanSearchConditionArray list;
  list.AddExpression(&x);
  for (int32_t id : {1, 2, 3, 4}) {
    TVLMScanSearchCondition c(false);
    c.IndexID = id;
    c.CreatedFromExpression = id != 2;
    list.AddCondition(c);
  }
  // items: expression, 1 (derived), 2 (not derived), 3 (derived, chosen), 4 (derived, last)
  int32_t start = 3, end = -1;
  // Item 1 is removed, so the chosen number moves from 3 to 2. Item 2 stays because it was not
  // derived from an expression, and the last item stays although it is derived and not chosen.
  list.RemoveUnusedConditionsCreatedFromExpressions(start, end);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Items[1]->IndexID, 2);
  EXPECT_EQ(list.Items[2]->IndexID, 3);
  EXPECT_EQ(list.Items[3]->IndexID, 4);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(end, -1);

  int32_t none = -1, far = 300;  // numbers outside 0..255 protect nothing
  list.RemoveUnusedConditionsCreatedFromExpressions(none, far);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items[2]->IndexID, 4);
  // A number outside the range protects no item but still moves down when an item before it is
  // removed.
  EXPECT_EQ(far, 299);
}

TEST(VLMScanSearchConditionTest, ExtractedPredicatesGoBackToTheirExpressions) {
  FakeExpression x, y;
  TVLMScanSearchConditionArray list;
  list.AddExpression(&x);
  list.AddExpression(&y);
  for (int32_t id : {5, 6, 7}) {
    TVLMScanSearchCondition c(false);
    c.IndexID = id;
    c.ParentExpressions = {&x, &y};
    // Nodes ending in 0 belong to x and those ending in 1 to y, which makes a node handed to the
    // wrong expression visible.
    c.ParentExpressionNodes = {FakeExpression::Node(id * 10), FakeExpression::Node(id * 10 + 1)};
    list.AddCondition(c);
  }
  // The numbers 2 and 4 name two chosen items, with ids 5 and 7, and not a range; each expression
  // is asked once although it is a parent of both.
  list.ExtractChosenConditionsFromExpressions(2, 4);
  EXPECT_EQ(x.Removed, (std::vector<std::pair<int32_t, int32_t>>{{2, 4}}));
  EXPECT_EQ(y.Removed, x.Removed);
  list.ReturnExtractedConditionsToExpressions(2, 4);
  using N = std::vector<TVLMExprNode*>;
  // Nodes 60 and 61 are missing because item 3, with id 6, was not chosen.
  EXPECT_EQ(x.Returned, (N{FakeExpression::Node(50), FakeExpression::Node(70)}));
  EXPECT_EQ(y.Returned, (N{FakeExpression::Node(51), FakeExpression::Node(71)}));
}

}  // namespace
}  // namespace vlm
