/*
 * Checks how an engine error turns its numeric code into a text and a full message, and that
 * handlers for the dataset framework's database error catch it too.
 */
#include "engine/components/VLMEngineError.h"

#include <gtest/gtest.h>

using namespace vlm;

TEST(EngineError, MessageIsPrefixCodeAndTextOfTheCode) {
  const struct {
    // The codes run from -1 to -13 without -8, which has no fixed text and is tested on its own
    // below.
    int32_t Code;
    const char* Text;
  } cases[] = {
      {-1, "Error adding record"},
      {-2, "Error updating record"},
      {-3, "Error deleting record"},
      {-4, "Error updating record - record was modified by another process"},
      {-5, "Error deleting record - record was modified by another process"},
      {-6, "Error updating record - record was deleted by another process"},
      {-7, "Error deleting record - record was deleted by another process"},
      {-9, "Cannot update record in temporary mode"},
      {-10, "Cannot delete record in temporary mode"},
      {-11, "Cannot cancel operation in temporary mode"},
      {-12, "Record is locked"},
      {-13, "Table is locked"},
  };
  for (const auto& c : cases) {
    // A passed text counts only for -8.
    EVLMEngineError e(c.Code, "ignored");
    EXPECT_EQ(e.ErrorCode(), c.Code);
    EXPECT_EQ(e.ErrorMessage(), c.Text);
    EXPECT_EQ(e.Message(), "Velmar Engine Error # " + std::to_string(c.Code) + " " + c.Text);
  }
  // Built without a text, the error still finds the one for its code, and what() gives the same
  // string as Message().
  EXPECT_STREQ(EVLMEngineError(-4).what(),
               "Velmar Engine Error # -4 Error updating record - record was modified by another process");
}

TEST(EngineError, MinusEightCarriesThePassedTextAndUnknownCodesNone) {
  EVLMEngineError passed(-8, "X");
  EXPECT_EQ(passed.ErrorMessage(), "X");
  EXPECT_EQ(passed.Message(), "Velmar Engine Error # -8 X");

  // 0 and -14 lie just outside the range of known codes; the passed "X" must be dropped for them.
  for (int32_t code : {0, -14, 1, 30445}) {
    EVLMEngineError unknown(code, "X");
    EXPECT_EQ(unknown.ErrorMessage(), "") << code;
    // The blank after the code stays even when no text follows, so code 0 gives "Velmar Engine
    // Error # 0 " with a trailing space.
    EXPECT_EQ(unknown.Message(), "Velmar Engine Error # " + std::to_string(code) + " ") << code;
  }
}

TEST(EngineError, IsADatabaseErrorOfTheDatasetFramework) {
  try {
    throw EVLMEngineError(-12);
  } catch (const plat::db::EDatabaseError& e) {
    // The catch by reference keeps the thrown object whole, so the cast back reaches its code; a
    // wrong type would throw std::bad_cast and fail the test.
    EXPECT_EQ(dynamic_cast<const EVLMEngineError&>(e).ErrorCode(), -12);
  }
}
