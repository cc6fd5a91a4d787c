/*
 * Pins down how a session keeps its named objects: one list per session, searched by id or by
 * name, in which storing an object that matches an earlier one replaces it. The tests work
 * straight on SetObject, the two lookups and DeleteObject, and read the list size to tell a
 * replacement from an addition.
 */
#include "engine/storage/schema/VLMSession.h"

#include <gtest/gtest.h>

#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/schema/SessionTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::TestSession;

namespace {

// A missing id and an object of another kind both give -999, since dynamic_cast of null is null;
// no test stores that number.
int64_t SequenceValue(TVLMBaseSession& s, int32_t id) {
  auto* o = dynamic_cast<TVLMSessionNamedObjectSequenceValue*>(s.GetObjectByID(id));
  return o ? o->Value : -999;
}

TEST(VLMSession, CreatedUnconnectedAndOutsideATransaction) {
  TestSession s;
  EXPECT_EQ(s.SessionID, -1);
  EXPECT_FALSE(s.InTransaction);
  EXPECT_TRUE(s.SessionNamedObjectList.empty());
}

TEST(VLMSession, SetObjectTwiceForOneIdKeepsTheLaterValue) {
  TestSession s;
  s.SetObject(std::make_unique<TVLMSessionNamedObjectSequenceValue>(7, 1));
  s.SetObject(std::make_unique<TVLMSessionNamedObjectSequenceValue>(8, 50));
  s.SetObject(std::make_unique<TVLMSessionNamedObjectSequenceValue>(7, 2));
  EXPECT_EQ(s.SessionNamedObjectList.size(), 2u);
  EXPECT_EQ(SequenceValue(s, 7), 2);
  EXPECT_EQ(SequenceValue(s, 8), 50);
}

TEST(VLMSession, NamedObjectsArePrivateToTheirSession) {
  TestSession a;
  TestSession b;
  a.SetObject(std::make_unique<TVLMSessionNamedObjectSequenceValue>(7, 1));
  EXPECT_NE(a.GetObjectByID(7), nullptr);
  EXPECT_EQ(b.GetObjectByID(7), nullptr);
}

TEST(VLMSession, NamesMatchWithoutRegardToCase) {
  TestSession s;
  s.SetObject(std::make_unique<TVLMSessionNamedObject>("MyTab"));
  // The literal is split because b and e are hex digits and would otherwise be read as part of the
  // escape. 0xDC and 0xFC are one letter in upper and lower case, so matching has to fold more
  // than ASCII.
  s.SetObject(std::make_unique<TVLMSessionNamedObject>("\xDC" "bersicht"));
  TVLMSessionNamedObject* o = s.GetObjectByName("MYTAB");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Name, "MyTab");
  EXPECT_EQ(o->ObjectID, -1);
  EXPECT_NE(s.GetObjectByName("\xFC" "BERSICHT"), nullptr);
  EXPECT_EQ(s.GetObjectByName("MyTa"), nullptr);
  // Without an id, a name replaces the object of that name.
  s.SetObject(std::make_unique<TVLMSessionNamedObject>("mytab"));
  EXPECT_EQ(s.SessionNamedObjectList.size(), 2u);
  EXPECT_EQ(s.GetObjectByName("MYTAB")->Name, "mytab");
}

TEST(VLMSession, DeleteObjectRemovesOnlyThatId) {
  TestSession s;
  s.SetObject(std::make_unique<TVLMSessionNamedObjectSequenceValue>(1, 10));
  s.SetObject(std::make_unique<TVLMSessionNamedObjectSequenceValue>(2, 20));
  s.DeleteObject(1);
  // Id 99 was not stored: deleting it must neither throw nor touch object 2.
  s.DeleteObject(99);
  EXPECT_EQ(s.GetObjectByID(1), nullptr);
  EXPECT_EQ(SequenceValue(s, 2), 20);
  EXPECT_EQ(s.SessionNamedObjectList.size(), 1u);
}

TEST(VLMSession, NamedObjectNamesHoldAtMost255Characters) {
  EXPECT_EQ(std::make_unique<TVLMSessionNamedObject>(std::string(255, 'x'))->Name.size(), 255u);
  EXPECT_EQ(CodeOf([] { TVLMSessionNamedObject o(std::string(256, 'x')); }), 30520);
}

}  // namespace
