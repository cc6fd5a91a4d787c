// The SQL layer over arbitrary text of at most MaxInput bytes: the lexer
// must either cut it into commands of tokens or raise the engine's errors,
// in both parameter modes, and every token must be well formed.
#include <cstdint>
#include <string_view>

#include "engine/foundation/VLMExcept.h"
#include "engine/sql/VLMLexer.h"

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
  return 0;
}
