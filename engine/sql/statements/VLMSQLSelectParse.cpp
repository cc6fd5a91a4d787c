// Parsing of queries: the query expression, SELECT blocks, FROM references
// and ORDER BY.
#include <algorithm>

#include "engine/components/VLMDatabase.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/sql/lexer/VLMSQLMessages.h"
#include "engine/sql/statements/VLMSQLSelect.h"

namespace vlm {

// ------------------------------------------------------ ORDER BY

void TVLMSQLCursorCommand::ParseOrderBy() {
  // At ORDER.
  ExpectNextToken({}, 0, "");
  if (!IsKeyword(rwBY)) RaiseTokenExpected(30188, "BY");
  // An integer passes here as well as a name, so ORDER BY 2 is accepted. It is not matched to a
  // select item at this point.
  ExpectNextToken(VLMNameKeywordOrParamTokens + TTokenTypes{tktInt}, 30187, SVLMSQLFieldNameExpected);
  for (;;) {
    TVLMSortSpecification spec;
    spec.ColumnName = TokenName();
    NextToken();
    // The first name is taken as the column and becomes the table once a dot follows: for t.a,
    // ColumnName is first t, then TableName is t and ColumnName is a.
    if (Token.TokenType == tktDot) {
      ExpectNextToken(VLMNameKeywordOrParamTokens, 30186, SVLMSQLUnexpectedToken);
      spec.TableName = spec.ColumnName;
      spec.ColumnName = TokenName();
      NextToken();
    }
    // ASC is consumed without setting anything, because a specification that is not marked
    // Descending already means ascending.
    if (IsKeyword(rwASC)) {
      NextToken();
    } else if (IsKeyword(rwDESC)) {
      spec.Descending = true;
      NextToken();
    }
    OrderBySpecs.push_back(std::move(spec));
    // The first token that is not a comma stays current, so the caller can go on from it.
    if (Token.TokenType != tktComma) return;
    ExpectNextToken(VLMNameOrKeywordTokens + TTokenTypes{tktInt}, 30189, SVLMSQLUnexpectedToken);
  }
}

// --------------------------------------------------- table references

TVLMTableReference::TVLMTableReference() = default;
TVLMTableReference::~TVLMTableReference() {
  // The derived table and the joined operands go before the database
  // component they may use.
  SubQuery.reset();
  LeftTable.reset();
  RightTable.reset();
}

// Turns this node into a join in place: its present content moves to a new left child and
// RightNode becomes the right one. Whoever holds a reference to the node now sees the join, which
// lets ParseJoins call this repeatedly on one object. ExternalDBToFree is not carried over, so the
// call belongs to parsing, before BuildFromLeaves opens tables and fills that member.
void TVLMTableReference::MakeJoin(std::unique_ptr<TVLMTableReference> RightNode, TVLMJoinType JType,
                                  bool IsNatural, std::vector<std::string> Fields,
                                  std::unique_ptr<TVLMExpression> OnCondition) {
  auto left = std::make_unique<TVLMTableReference>();
  left->TableType = TableType;
  left->DatabaseName = std::move(DatabaseName);
  left->TableName = std::move(TableName);
  left->Pseudonym = std::move(Pseudonym);
  left->Password = std::move(Password);
  left->InMemory = InMemory;
  left->NaturalJoin = NaturalJoin;
  left->JoinType = JoinType;
  left->LeftTable = std::move(LeftTable);
  left->RightTable = std::move(RightTable);
  left->UsingFields = std::move(UsingFields);
  left->SearchCondition = std::move(SearchCondition);
  left->SubQuery = std::move(SubQuery);
  // A moved-from string has an unspecified value, so these are cleared explicitly. An alias left
  // on the join node would be used by QualifierOf to qualify USING columns.
  DatabaseName.clear(), TableName.clear(), Pseudonym.clear(), Password.clear();
  LeftTable = std::move(left);
  RightTable = std::move(RightNode);
  TableType = attJoinedTable;
  JoinType = JType;
  NaturalJoin = IsNatural;
  UsingFields = std::move(Fields);
  SearchCondition = std::move(OnCondition);
}

// The derived table is parsed as a whole query expression, so it may contain UNION and the like.
// It reads from the same lexer as the outer statement, and the caller must therefore refresh its
// own Token with ReadCurrentToken afterwards.
void TVLMTableReference::MakeSubQuery(TVLMLexer* Lexer, IVLMQuery* Query) {
  TableType = attSubQuery;
  SubQuery = MakeStatement<TVLMSQLUnion>(Lexer, Query);
}

// --------------------------------------------------------- SELECT

TVLMSQLSelect::~TVLMSQLSelect() = default;

// Without a query object the answer is false.
bool TVLMSQLSelect::QueryInMemory() const { return LQuery && LQuery->InMemory(); }

// Reads the clauses in fixed order, where each helper leaves Token on the first token it does not
// use. The select list has to be complete before HAVING, whose aliases are looked up in it.
// Whatever follows the block, such as UNION or a closing parenthesis, is left for the caller.
void TVLMSQLSelect::Parse() {
  if (!ReadCurrentToken()) throw EVLMException(30155, SVLMSQLBlankCommand);
  if (!IsKeyword(rwSELECT)) RaiseAtToken(30156, SVLMSQLCommandTokenExpected);
  NextToken();
  if (IsKeyword(rwALL)) {
    NextToken();
  } else if (IsKeyword(rwDISTINCT)) {
    Distinct = true;
    NextToken();
  }
  if (IsKeyword(rwTOP)) {
    // Called while Token is still on TOP or on the comma, since it advances before reading. TOP
    // 10, 5 therefore gives TopRowCount 10 and FirstRowNo 5, and Token ends up after the 5. A
    // literal too large for int makes std::stoi throw std::out_of_range.
    auto readInteger = [&](int32_t Code) {
      ExpectNextToken({tktInt, tktParameter}, Code, SVLMSQLIntegerExpected);
      const int32_t n = Token.TokenType == tktParameter && Token.ParamValue ? Token.ParamValue->AsInteger()
                                                                          : std::stoi(Token.Text);
      NextToken();
      return n;
    };
    TopRowCount = readInteger(30158);
    if (Token.TokenType == tktComma) FirstRowNo = readInteger(30159);
  }
  // The select list.
  TToken next;
  // A lone * sets the block's AllFields and leaves SelectList empty. The look-ahead is needed for
  // a list such as *, a + 1: there the star must become an item of its own, so the loop below
  // handles it.
  if (Token.TokenType == tktString && Token.Text == "*" && (!LLex->LookNextToken(next) || next.TokenType != tktComma)) {
    AllFields = true;
    NextToken();
  } else {
    for (;;) {
      ParseSelectItem();
      if (Token.TokenType != tktComma) break;
      NextToken();
    }
  }
  if (IsKeyword(rwINTO)) ParseInto();
  if (!IsKeyword(rwFROM)) RaiseTokenExpected(30184, "FROM");
  ParseFromList();
  if (IsKeyword(rwWHERE)) {
    NextToken();
    SearchCondition = ParseCondition();
  }
  if (IsKeyword(rwGROUP)) {
    ExpectNextToken({}, 0, "");
    if (!IsKeyword(rwBY)) RaiseTokenExpected(30185, "BY");
    NextToken();
    ParseFieldList(GroupByFields);
  }
  if (IsKeyword(rwHAVING)) {
    NextToken();
    // Aliases are replaced at once here, with no check for a real column of the same name.
    // BuildFromTree makes that check for WHERE and ON, as it has the opened tables at hand.
    HavingCondition = ParseCondition(true);
  }
  if (IsKeyword(rwORDER)) ParseOrderBy();
}

// The expression parser takes its tokens straight from the shared lexer, so Token is out of date
// until ReadCurrentToken runs. The result is never null, which is why users of a condition test
// IsEmpty as well as the pointer.
std::unique_ptr<TVLMExpression> TVLMSQLSelect::ParseCondition(bool ReplaceAliases) {
  auto expr = std::make_unique<TVLMExpression>();
  expr->SetInMemory(QueryInMemory());
  expr->ParseForBooleanExpression(LQuery, LLex);
  ReadCurrentToken();
  // Conditions may name a selected column by its alias.
  if (ReplaceAliases && !AllFields) expr->ReplacePseudonyms(SelectList);
  return expr;
}

// Adds one item to SelectList. A column named for the first time is stored by name alone; anything
// computed, and a column named again, is stored as an expression with its ValueExpr.
void TVLMSQLSelect::ParseSelectItem() {
  if (Token.TokenType == tktString && Token.Text == "*") {
    TVLMSelectListItem item;
    item.AllFields = true;
    item.FieldName = "*";
    SelectList.push_back(std::move(item));
    NextToken();
    return;
  }
  // Parsing the expression moves Token on, so the start is copied to let the error below point at
  // the beginning of the item.
  const TToken start = Token;
  auto expr = std::make_unique<TVLMExpression>();
  expr->SetInMemory(QueryInMemory());
  expr->ParseForValueExpression(LQuery, LLex);
  ReadCurrentToken();
  if (expr->IsEmpty())
    throw EVLMException(30160, SVLMSQLExpressionExpected, {start.Text, start.LineNum, start.ColumnNum});
  TVLMSelectListItem item;
  // The alias may stand without AS. Keyword kinds are missing from this set, so a following FROM
  // or INTO ends the item. The star is excluded by hand because it arrives as a tktString.
  const TTokenTypes aliasKinds{tktString, tktQuotedString, tktBracketedString};
  if (IsKeyword(rwAS)) {
    ExpectNextToken(aliasKinds, 30162, SVLMSQLPseudonymExpected);
    item.Pseudonym = Token.Text;
    NextToken();
  } else if (aliasKinds.Contains(Token.TokenType) && !(Token.TokenType == tktString && Token.Text == "*")) {
    item.Pseudonym = Token.Text;
    NextToken();
  }
  if (expr->IsField()) {
    expr->GetFieldInfo(item.TableName, item.FieldName);
    // A qualified star such as t.* comes through the expression parser as a field named *, and is
    // marked here.
    item.AllFields = item.FieldName == "*";
    // Table and column are compared as written and the alias plays no part. In a, a AS b the
    // second item still counts as repeated and becomes an expression that keeps the alias b. Star
    // items are exempt.
    const bool repeated =
        !item.AllFields && std::any_of(SelectList.begin(), SelectList.end(), [&](const TVLMSelectListItem& other) {
          return !other.IsExpression && !other.AllFields && SameSQLName(other.TableName, item.TableName) &&
                 SameSQLName(other.FieldName, item.FieldName);
        });
    if (!repeated) {
      SelectList.push_back(std::move(item));
      return;
    }
    item.IsExpression = true;
    item.IsDuplicatedField = true;
    if (item.Pseudonym.empty()) {
      auto used = [&](const std::string& Name) {
        return std::any_of(SelectList.begin(), SelectList.end(), [&](const TVLMSelectListItem& other) {
          return SameSQLName(other.TableName, item.TableName) &&
                 (SameSQLName(other.FieldName, Name) || SameSQLName(other.Pseudonym, Name));
        });
      };
      // Finds a free name for the repeated column. For a, a, a the second item becomes a_1; for
      // the third, a_1 is already the alias of the second, so it becomes a_2. The list is finite,
      // so the loop ends.
      for (int32_t n = 1;; ++n) {
        std::string candidate = item.FieldName + "_" + std::to_string(n);
        if (!used(candidate)) {
          item.Pseudonym = std::move(candidate);
          break;
        }
      }
    }
  } else {
    item.IsExpression = true;
  }
  // Only items marked IsExpression get here, so ValueExpr stays unset for plain columns and stars,
  // and the grouping code tests both members before using it.
  item.ValueExpr = std::move(expr);
  SelectList.push_back(std::move(item));
}

// Entered with Token on INTO. MEMORY and then IMMEDIATE are read as modifiers in front of the
// name, and IMMEDIATE is recognised only after MEMORY.
void TVLMSQLSelect::ParseInto() {
  ExpectNextToken(VLMNameKeywordOrParamTokens, 30165, SVLMSQLTableNameExpected);
  if (IsKeyword(rwMEMORY)) {
    IntoMemory = true;
    ExpectNextToken(VLMNameKeywordOrParamTokens, 30165, SVLMSQLTableNameExpected);
    if (IsKeyword(rwIMMEDIATE)) {
      IntoImmediate = true;
      ExpectNextToken(VLMNameKeywordOrParamTokens, 30165, SVLMSQLTableNameExpected);
    }
  }
  IntoTable = TokenName();
  NextToken();
  if (Token.TokenType == tktDot) {
    ExpectNextToken(VLMNameOrParamTokens, 30166, SVLMSQLTableNameExpected);
    // The name read first turns out to be the database: INTO d.t ends with IntoDatabase d and
    // IntoTable t.
    IntoDatabase = IntoTable;
    IntoTable = TokenName();
    NextToken();
  }
}

// Entered with Token on FROM. It either adds at least one reference or raises an error, and
// BuildFromTree relies on that when it takes FromTables[0] unchecked.
void TVLMSQLSelect::ParseFromList() {
  const TTokenTypes first = VLMNameKeywordOrParamTokens + TTokenTypes{tktLeftParenthesis};
  ExpectNextToken(first, 30180, SVLMSQLTableNameExpected);
  for (bool firstItem = true;; firstItem = false) {
    std::unique_ptr<TVLMTableReference> reference = ParseTableReference();
    if (!reference) RaiseAtToken(firstItem ? 30183 : 30182, SVLMSQLTableNameExpected);
    FromTables.push_back(std::move(reference));
    if (Token.TokenType != tktComma) return;
    ExpectNextToken(first, 30181, SVLMSQLTableNameExpected);
  }
}

// Returns null when Token cannot start a reference, so that each caller can raise its own error
// code. Otherwise the result includes the joins that follow. The derived table (SELECT ...) d
// takes two levels: the parenthesis branch calls this method again for the SELECT, then reads the
// alias d onto the node it gets back.
std::unique_ptr<TVLMTableReference> TVLMSQLSelect::ParseTableReference() {
  auto reference = std::make_unique<TVLMTableReference>();
  if (IsKeyword(rwSELECT)) {
    reference->MakeSubQuery(LLex, LQuery);
    ReadCurrentToken();
  } else if (VLMNameKeywordOrParamTokens.Contains(Token.TokenType)) {
    reference->InMemory = QueryInMemory();
    if (IsKeyword(rwMEMORY)) {
      reference->InMemory = true;
      ExpectNextToken(VLMNameKeywordOrParamTokens, 30180, SVLMSQLTableNameExpected);
    }
    std::string name = TokenName();
    // A parameter may carry "database"table.
    if (Token.TokenType == tktParameter && !name.empty() && name[0] == '"') {
      const size_t close = name.find('"', 1);
      if (close != std::string::npos) {
        reference->DatabaseName = name.substr(1, close - 1);
        // The character after the closing quote is skipped as a separator. For "db".tab the
        // closing quote is at index 3, so the database is db and the table starts at index 5,
        // giving tab. If nothing is left after that, the name is empty; without the size test,
        // substr would throw when the string ends at the quote.
        name = close + 2 <= name.size() ? name.substr(close + 2) : std::string();
      }
    }
    reference->TableName = std::move(name);
    NextToken();
    if (Token.TokenType == tktDot) {
      ExpectNextToken(VLMNameKeywordOrParamTokens, 30180, SVLMSQLTableNameExpected);
      reference->DatabaseName = reference->TableName;
      reference->TableName = TokenName();
      NextToken();
    }
    CheckPseudonym(reference->Pseudonym);
    if (IsKeyword(rwPASSWORD)) {
      ExpectNextToken(VLMQuotedTokens, 30178, SVLMSQLPasswordExpected);
      reference->Password = TokenName();
      NextToken();
    }
  } else if (Token.TokenType == tktLeftParenthesis) {
    NextToken();
    if (Token.TokenType == tktNone || !(IsKeyword(rwSELECT) || VLMNameKeywordOrParamTokens.Contains(Token.TokenType) ||
                                        Token.TokenType == tktLeftParenthesis))
      RaiseAtToken(30179, SVLMSQLFieldNameExpected);
    reference = ParseTableReference();
    if (!reference) RaiseAtToken(30179, SVLMSQLFieldNameExpected);
    if (Token.TokenType == tktRightParenthesis) NextToken();
    // The alias after the parenthesis goes to the node itself, so a parenthesised join can have a
    // name too, and QualifierOf uses it for USING columns.
    CheckPseudonym(reference->Pseudonym);
  } else {
    return nullptr;
  }
  ParseJoins(*reference);
  return reference;
}

// Folds the joins after Reference into it, one per round. The right operand is read by
// ParseTableReference, which takes further joins itself. Hence a JOIN b ON x JOIN c ON y groups as
// (a, b), c, because ON stops the inner call, while a CROSS JOIN b CROSS JOIN c groups as a, (b,
// c).
void TVLMSQLSelect::ParseJoins(TVLMTableReference& Reference) {
  auto isJoinWord = [&] {
    return IsKeyword(rwCROSS) || IsKeyword(rwNATURAL) || IsKeyword(rwINNER) || IsKeyword(rwLEFT) ||
           IsKeyword(rwRIGHT) || IsKeyword(rwFULL) || IsKeyword(rwOUTER) || IsKeyword(rwJOIN);
  };
  while (isJoinWord()) {
    TVLMJoinType type = ajtInner;
    bool natural = false;
    // Records that a word before JOIN was consumed. Such a word cannot be given back, so JOIN is
    // then mandatory; a bare JOIN is an inner join.
    bool keywordRead = false;
    if (IsKeyword(rwCROSS)) {
      type = ajtCross;
      ExpectNextToken(VLMKeywordTokens, 30168, SVLMSQLUnexpectedToken);
      keywordRead = true;
    } else {
      // NATURAL only sets a flag and may be followed by INNER, LEFT, RIGHT or FULL, so the join
      // type is still decided below.
      if (IsKeyword(rwNATURAL)) {
        natural = true;
        ExpectNextToken(VLMKeywordTokens, 30169, SVLMSQLUnexpectedToken);
        keywordRead = true;
      }
      bool sided = false;
      if (IsKeyword(rwINNER)) {
        ExpectNextToken(VLMKeywordTokens, 30170, SVLMSQLUnexpectedToken);
        keywordRead = true;
      } else if (IsKeyword(rwLEFT)) {
        type = ajtLeftOuter, sided = true;
        ExpectNextToken(VLMKeywordTokens, 30171, SVLMSQLUnexpectedToken);
      } else if (IsKeyword(rwRIGHT)) {
        type = ajtRightOuter, sided = true;
        ExpectNextToken(VLMKeywordTokens, 30172, SVLMSQLUnexpectedToken);
      } else if (IsKeyword(rwFULL)) {
        type = ajtFullOuter, sided = true;
        ExpectNextToken(VLMKeywordTokens, 30173, SVLMSQLUnexpectedToken);
      }
      if (sided) {
        keywordRead = true;
        if (IsKeyword(rwOUTER)) ExpectNextToken(VLMKeywordTokens, 30174, SVLMSQLUnexpectedToken);
      }
    }
    if (!keywordRead && IsKeyword(rwOUTER)) return;  // OUTER alone ends the joins
    if (!IsKeyword(rwJOIN)) {
      if (keywordRead) RaiseTokenExpected(30175, "JOIN");
      return;
    }
    NextToken();
    std::unique_ptr<TVLMTableReference> right = ParseTableReference();
    if (!right) RaiseAtToken(30176, SVLMSQLTableNameExpected);
    std::vector<std::string> usingFields;
    std::unique_ptr<TVLMExpression> on;
    // Neither ON nor USING is demanded here, since CROSS and NATURAL joins have neither. USING
    // names are kept unqualified, and AssembleReference adds the qualifier of each side.
    if (IsKeyword(rwON)) {
      NextToken();
      on = ParseCondition();
    } else if (IsKeyword(rwUSING)) {
      NextToken();
      if (Token.TokenType != tktLeftParenthesis) RaiseTokenExpected(30167, "(");
      NextToken();
      ParseNameList(usingFields);
      if (Token.TokenType == tktRightParenthesis) NextToken();
    }
    Reference.MakeJoin(std::move(right), type, natural, std::move(usingFields), std::move(on));
  }
}

// ------------------------------------------------ query expressions

void TVLMQueryExprNode::AddNode(TVLMQueryExprType NewType, std::unique_ptr<TVLMQueryExprNode> RightNode, bool bAll,
                                bool bCorresponding, std::vector<std::string> ColumnList) {
  // The node becomes the operation in place and its old content moves to a new left child, so
  // repeated calls group to the left: A UNION B EXCEPT C becomes (A UNION B) EXCEPT C. From then
  // on the node has operands instead of a SelectCommand, so NodeType must be tested before either
  // is used.
  auto left = std::make_unique<TVLMQueryExprNode>();
  left->NodeType = NodeType;
  left->Left = std::move(Left);
  left->Right = std::move(Right);
  left->All = All;
  left->Corresponding = Corresponding;
  left->CorrespondingFields = std::move(CorrespondingFields);
  left->SelectCommand = std::move(SelectCommand);
  NodeType = NewType;
  Left = std::move(left);
  Right = std::move(RightNode);
  All = bAll;
  Corresponding = bCorresponding;
  CorrespondingFields = std::move(ColumnList);
}

bool TVLMQueryExprNode::AllConditionsApplied() {
  if (NodeType == qetSelect) return SelectCommand->AllConditionsApplied();
  return Left->AllConditionsApplied() && Right->AllConditionsApplied();
}

// Searches down to the SELECT blocks, so an INTO is found at whatever depth it stands.
bool TVLMQueryExprNode::HasInto() const {
  if (NodeType == qetSelect) return !SelectCommand->IntoTable.empty();
  return Left->HasInto() || Right->HasInto();
}

TVLMSQLUnion::~TVLMSQLUnion() {
  // The tree's results go before the blocks whose tables they read.
  RootAO.reset();
}

void TVLMSQLUnion::Parse() {
  ReadCurrentToken();
  FRootNode = ParseQueryExpression();
  if (IsKeyword(rwORDER)) {
    ParseOrderBy();
  } else if (FRootNode->NodeType != qetSelect) {
    // SELECT ... UNION SELECT ... ORDER BY orders the whole expression.
    TVLMQueryExprNode* last = FRootNode->Right.get();
    // A SELECT block reads a trailing ORDER BY as its own, so it is found at the right operand and
    // moved up to the whole expression. The clear makes sure the block's list is empty after the
    // move, so the block does not sort as well.
    if (last->NodeType == qetSelect && !last->SelectCommand->OrderBySpecs.empty())
      OrderBySpecs = std::move(last->SelectCommand->OrderBySpecs), last->SelectCommand->OrderBySpecs.clear();
  }
  // With a single block the INTO target is copied up to this statement, and the block keeps its
  // own values. With set operations no one block can own the target of the combined rows, so INTO
  // is refused.
  if (FRootNode->NodeType == qetSelect) {
    TVLMSQLSelect& block = *FRootNode->SelectCommand;
    IntoTable = block.IntoTable;
    IntoDatabase = block.IntoDatabase;
    IntoMemory = block.IntoMemory;
    IntoImmediate = block.IntoImmediate;
  } else if (FRootNode->HasInto()) {
    throw EVLMException(20272,
                        "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union "
                        "select ...) instead");
  }
}

// UNION, MINUS and EXCEPT share the lowest precedence and group from left to right, with MINUS
// treated as EXCEPT. Operands come from ParseTerm, which handles INTERSECT first, so A UNION B
// INTERSECT C becomes A UNION (B INTERSECT C).
std::unique_ptr<TVLMQueryExprNode> TVLMSQLUnion::ParseQueryExpression() {
  std::unique_ptr<TVLMQueryExprNode> node = ParseTerm();
  while (IsKeyword(rwUNION) || IsKeyword(rwMINUS) || IsKeyword(rwEXCEPT))
    ParseSetOperation(*node, IsKeyword(rwUNION) ? qetUnion : qetExcept, &TVLMSQLUnion::ParseTerm);
  return node;
}

std::unique_ptr<TVLMQueryExprNode> TVLMSQLUnion::ParseTerm() {
  std::unique_ptr<TVLMQueryExprNode> node = ParsePrimary();
  while (IsKeyword(rwINTERSECT)) ParseSetOperation(*node, qetIntersect, &TVLMSQLUnion::ParsePrimary);
  return node;
}

// Entered with Token on the operator. Operand parses the next tighter level, which keeps operators
// of equal rank grouping to the left. ALL and CORRESPONDING are read before the right operand.
void TVLMSQLUnion::ParseSetOperation(TVLMQueryExprNode& Node, TVLMQueryExprType Type,
                                     std::unique_ptr<TVLMQueryExprNode> (TVLMSQLUnion::*Operand)()) {
  NextToken();
  bool all = false;
  if (IsKeyword(rwALL)) all = true, NextToken();
  bool corresponding = false;
  std::vector<std::string> fields;
  ParseCorrespondence(corresponding, fields);
  // The right operand is parsed before AddNode runs, so Node is still unchanged if that parsing
  // throws.
  Node.AddNode(Type, (this->*Operand)(), all, corresponding, std::move(fields));
}

std::unique_ptr<TVLMQueryExprNode> TVLMSQLUnion::ParsePrimary() {
  if (Token.TokenType == tktLeftParenthesis) {
    NextToken();
    // Parentheses start again at the lowest precedence, so (A UNION B) INTERSECT C keeps the union
    // as one operand.
    std::unique_ptr<TVLMQueryExprNode> node = ParseQueryExpression();
    if (Token.TokenType == tktRightParenthesis) NextToken();
    return node;
  }
  if (!IsKeyword(rwSELECT)) RaiseTokenExpected(30194, "SELECT");
  auto node = std::make_unique<TVLMQueryExprNode>();
  node->SelectCommand = MakeStatement<TVLMSQLSelect>(LLex, LQuery);
  // The block advanced the shared lexer through its own Token. This statement must reread the
  // current one, or the callers' tests for UNION, INTERSECT or a closing parenthesis would look at
  // the old SELECT.
  ReadCurrentToken();
  return node;
}

// CORRESPONDING without BY sets the flag and leaves Fields empty; with BY, the parenthesised names
// fill it. When the word is absent, both arguments stay as the caller set them.
void TVLMSQLUnion::ParseCorrespondence(bool& Corresponding, std::vector<std::string>& Fields) {
  if (!IsKeyword(rwCORRESPONDING)) return;
  Corresponding = true;
  NextToken();
  if (!IsKeyword(rwBY)) return;
  NextToken();
  if (Token.TokenType != tktLeftParenthesis) RaiseTokenExpected(30193, "(");
  NextToken();
  ParseNameList(Fields);
  if (Token.TokenType == tktRightParenthesis) NextToken();
}

}  // namespace vlm
