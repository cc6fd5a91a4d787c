/*
 * Checks how EVLMException joins text and native code: a plain text gets the code padded with
 * zeros to five digits, a format with arguments gets it padded with spaces.
 */
#include "engine/foundation/VLMExcept.h"

#include <gtest/gtest.h>

using vlm::EVLMException;

TEST(EVLMException, MessageForms) {
  struct Case {
    EVLMException e;
    std::string message;
    int32_t code;
  };
  const Case cases[] = {
      {EVLMException(42, "x"), "x - Native error: 00042", 42},
      {EVLMException(30004, "x"), "x - Native error: 30004", 30004},
      {EVLMException(2011, "x"), "x - Native error: 02011", 2011},
      {EVLMException(42, "a %d", {7}), "a 7 - Native error:    42", 42},
      {EVLMException(2011, "a %s", {"b"}), "a b - Native error:  2011", 2011},
      {EVLMException(42, "a %d", {"s"}), "a %d Arguments are invalid! - Native error:    42", 42},
      {EVLMException(42, "a %d %d", {1}), "a %d %d Arguments are invalid! - Native error:    42", 42},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.Message(), c.message);
    EXPECT_STREQ(c.e.what(), c.message.c_str());
    EXPECT_EQ(c.e.NativeError(), c.code);
  }
}
