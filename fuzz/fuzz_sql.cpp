// The SQL layer over arbitrary text of at most MaxInput bytes: the lexer
// must either cut it into commands of tokens or raise the engine's errors,
// in both parameter modes, and every token must be well formed. The
// expression parser then reads conditions and values from the first tokens
// of every command, as a filter and as a column default, and whatever
// parses is typed and evaluated: each step either works or raises the
// engine's errors.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/foundation/VLMExcept.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/sql/lexer/VLMLexer.h"

namespace {

constexpr size_t MaxInput = 4096;

const vlm::TVLMSQLParams& Params() {
  static const vlm::TVLMSQLParams params = [] {
    vlm::TVLMSQLParams p;
    vlm::TVLMSQLParam* a = p.AddCreated();
    a->Name = "a";
    a->SetAsInteger(1);
    vlm::TVLMSQLParam* b = p.AddCreated();
    b->Name = "Name";
    b->SetAsAnsiString("M%");
    return p;
  }();
  return params;
}

void CheckTokens(vlm::TVLMLexer& Lex, size_t Size) {
  for (const vlm::TSQLCommand& c : Lex.Commands()) {
    if (c.Tokens.empty()) __builtin_trap();
    for (const vlm::TToken& t : c.Tokens) {
      if (t.TokenType == vlm::tktNone || t.LineNum < 1 || t.ColumnNum < 1) __builtin_trap();
      if (static_cast<size_t>(t.LineNum) > Size + 1 || static_cast<size_t>(t.ColumnNum) > Size + 1) __builtin_trap();
      if ((t.TokenType == vlm::tktParameter) != (t.ParamValue != nullptr)) __builtin_trap();
      if ((t.TokenType == vlm::tktReservedWord) != (t.ReservedWord != vlm::rwNone)) __builtin_trap();
    }
  }
  // The parsers' walk: every token once, then past the end.
  vlm::TToken t;
  while (Lex.GetNextCommand()) {
    if (!Lex.GetCurrentToken(t)) __builtin_trap();
    while (Lex.GetNextToken(t)) {
    }
    if (t.TokenType != vlm::tktNone || Lex.GetCurrentToken(t)) __builtin_trap();
  }
}

// Types, sizes and values of a parsed tree; errors are the engine's.
void Evaluate(vlm::TVLMExpression& E) {
  if (!E.Root()) return;
  try {
    E.GetDataType();
    E.GetDataSize();
  } catch (const plat::os::Exception&) {
  }
  try {
    E.GetValue(true);
    E.GetValue(false);
  } catch (const plat::os::Exception&) {
  }
}

// Conditions and values starting at each of the first tokens of every
// command.
void ParseExpressions(const std::string_view Text, const vlm::TVLMSQLParams* Params) {
  std::unique_ptr<vlm::TVLMLexer> lex;
  try {
    lex = std::make_unique<vlm::TVLMLexer>(Text, Params, false);
  } catch (const vlm::EVLMException&) {
    return;
  }
  while (lex->GetNextCommand()) {
    const int32_t tokens = lex->Commands()[static_cast<size_t>(lex->CurrentCommandNo())].NumTokens();
    for (int32_t start = 0; start < tokens && start < 8; ++start) {
      for (bool condition : {true, false}) {
        lex->SetCurrentTokenNo(start);
        vlm::TVLMExpression e;
        try {
          if (condition) {
            e.ParseForBooleanExpression(nullptr, lex.get());
          } else {
            e.ParseForValueExpression(nullptr, lex.get());
          }
        } catch (const plat::os::Exception&) {
          continue;
        }
        Evaluate(e);
      }
    }
  }
  vlm::TVLMExpression filter;
  try {
    filter.ParseForFilter(nullptr, Text, true, true);
    Evaluate(filter);
  } catch (const plat::os::Exception&) {
  }
  vlm::TVLMExpression fallback;
  if (fallback.ParseForDefaultValueExpression(Text)) Evaluate(fallback);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > MaxInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  for (bool noParams : {false, true}) {
    try {
      vlm::TVLMLexer lex(text, &Params(), noParams);
      CheckTokens(lex, Size);
    } catch (const vlm::EVLMException&) {
    }
  }
  ParseExpressions(text, &Params());
  return 0;
}
