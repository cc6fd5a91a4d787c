#include "engine/foundation/VLMCast.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

// Base <- Wanted <- Usual <- BelowUsual; Base <- Wanted <- Sibling;
// Base <- Other; and a second base that Usual's object also is.
struct Base {
  virtual ~Base() = default;
};
struct Mixin {
  virtual ~Mixin() = default;
  int Tag = 7;
};
struct Wanted : Base {};
struct Usual : Wanted, Mixin {};
struct BelowUsual : Usual {};
struct Sibling : Wanted {};
struct Other : Base {};

TEST(CastVia, AnswersAsDynamicCastForEveryKindOfObject) {
  Usual usual;
  BelowUsual below;
  Sibling sibling;
  Other other;
  struct Case {
    const char* Name;
    Base* Object;
  };
  const Case cases[] = {
      {"exactly the usual class", &usual},
      {"derived from the usual class", &below},
      {"another class of the wanted kind", &sibling},
      {"not of the wanted kind", &other},
      {"none", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ((CastVia<Wanted, Usual>(c.Object)), dynamic_cast<Wanted*>(c.Object));
  }
}

TEST(CastVia, CastsAcrossToASecondBaseAtItsOwnPlace) {
  // The usual class's object seen through its first base yields its second
  // base at the address dynamic_cast gives, not the first base's.
  Usual usual;
  BelowUsual below;
  Other other;
  for (Base* object : {static_cast<Base*>(&usual), static_cast<Base*>(&below), static_cast<Base*>(&other)}) {
    Mixin* fast = CastVia<Mixin, Usual>(object);
    EXPECT_EQ(fast, dynamic_cast<Mixin*>(object));
    if (fast) {
      EXPECT_EQ(fast->Tag, 7);
    }
  }
}

}  // namespace
}  // namespace vlm
