/*
 * Pins down how Variant converts between types, which conversions raise, and that equality looks
 * at the type as well as the value.
 */
#include "platform/os/Variant.h"

#include <gtest/gtest.h>

using namespace plat::os;

TEST(Variant, ConversionsFollowTheLocale) {
  EXPECT_EQ(Variant(12.5).AsAnsiString(), "12,5");
  EXPECT_EQ(Variant("12,5").AsDouble(), 12.5);
  EXPECT_EQ(Variant("12.5").AsDouble(), 12.5);
  EXPECT_EQ(Variant("42").AsInteger(), 42);
  EXPECT_EQ(Variant(2.5).AsInt64(), 2);  // halves to even
  EXPECT_EQ(Variant(true).AsAnsiString(), "True");
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  // Dates count days from 30.12.1899, so 45352 is 1 March 2024.
  EXPECT_EQ(Variant::FromDate(45352.0).AsAnsiString(), "01.03.2024");
  // The literal is split because "\xDFe" would read the e as another hex digit.
  EXPECT_EQ(Variant(u"Grüße").AsAnsiString(), "Gr\xFC\xDF" "e");
  EXPECT_EQ(Variant::Null().AsAnsiString(), "");
  EXPECT_EQ(Variant::FromCurrency(1.5).VarType(), varCurrency);
}

TEST(Variant, ImpossibleConversionsRaise) {
  EXPECT_THROW(Variant::Null().AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(Variant("abc").AsDouble(), EVariantTypeCastError);
  // 2^40 does not fit into 32 bits, and it must raise instead of being cut off.
  EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(Variant(1e300).AsInt64(), EVariantTypeCastError);
  try {
    Variant("x").AsInteger();
  } catch (const EVariantTypeCastError& e) {
    // The message names Int64 although AsInteger was called.
    EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Int64)");
  }
}

TEST(Variant, Equality) {
  EXPECT_EQ(Variant(1), Variant(1));
  EXPECT_FALSE(Variant(1) == Variant(int64_t{1}));  // different types
  EXPECT_EQ(Variant::Null(), Variant::Null());
  EXPECT_FALSE(Variant::Null() == Variant());
  EXPECT_EQ(Variant::FromBytes("ab"), Variant::FromBytes("ab"));
}
