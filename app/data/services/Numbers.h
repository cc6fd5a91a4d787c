#pragma once
// Numbers, booleans, amounts and colours to and from text. Parsing is
// lenient: it reads what users type and imported files hold, and gives 0 or
// false where nothing fits. Texts are UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gui/base/Colors.h"
#include "platform/os/Variant.h"

namespace quv {

// The text of a value; Null and Empty give empty text.
std::string VarToText(const plat::os::Variant& value);
std::string IntToText(int64_t n);
// The first token of the comma pair for true, the second for false.
std::string BoolToText(bool flag, std::string_view pair = "1,0");

// The integer that the text begins with: blanks, a sign, decimal digits, or
// hexadecimal digits after "$", "x" or "0x" ("12ab" 12, "$1F" 31); 0 when
// the text does not begin with one or it does not fit 32 bits (hexadecimal
// takes all 32 bits: "$FFFFFFFF" is -1).
int32_t TextToInt(std::string_view text);
// An amount as users write it. Thousands separators "'", "’", blanks and the
// grouping one of "." and "," go; when both "." and "," occur the later one
// is the decimal separator ("1.234,56" and "1,234.56" are 1234.56), a lone
// "," is one too ("1234,56"). The longest number at the front is read
// ("12.50 EUR" 12.5); 0 when there is none or it is out of range.
double TextToFloat(std::string_view text);
// As TextToFloat, but the locale's decimal separator counts as a decimal
// point too and blanks end the number.
double TextToFloatLoc(std::string_view text);
// False for "" and "0"; true for j ja o oui y yes w wahr x true an on (any
// case) and for a text that begins with a non-zero integer.
bool TextToBool(std::string_view text);

// Rounds to a multiple of the step (0 means 0.01), an exact half to the even
// neighbour. The quotient is rounded in IEEE double, so every amount is
// rounded alike wherever it is computed: 0.015 gives 0.02, 0.025 gives 0.02.
double RoundTo(double step, double value);
// Two decimals, "." as decimal point, no grouping ("-1234.50", "0.00").
std::string AmountToText(double value);
std::string NormAmountText(std::string_view text);
// The locale's form: "0,00" when `plain`, else "#.##0,00"; without
// `showZero` an amount that rounds to zero gives empty text.
std::string FmtBetr(bool showZero, bool plain, double value);

// "#RRGGBB" (longer than 6 characters) as a colour value (red in the low
// byte); any other text through TextToInt.
plat::gui::TColor ColorFromText(std::string_view text);
// The red, green and blue bytes of a colour; a system colour is resolved
// first; values above 0x2FFFFFF that are not system colours give black.
plat::gui::TColor ColorToRGB(plat::gui::TColor color);

}  // namespace quv
