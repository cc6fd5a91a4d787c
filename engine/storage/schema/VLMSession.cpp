/*
 * Keeps a session's named objects in one owning list that is searched from the front, by name or
 * by id. Storing, fetching and deleting all rest on two index lookups, where -1 means no match.
 */
#include "engine/storage/schema/VLMSession.h"

#include "engine/storage/schema/VLMSchema.h"
#include "platform/os/Locale.h"

namespace vlm {

TVLMSessionNamedObject::TVLMSessionNamedObject(std::string_view Name) : Name(Name) {
  CheckSchemaName(Name, VLMMaxNameLength, "Object");
}

int32_t TVLMBaseSession::IndexOfName(std::string_view ObjectName) const {
  // Upper-cased once before the loop, because SameUpperName expects its second argument already in
  // upper case.
  const std::string upper = plat::os::AnsiUpperCase(ObjectName);
  for (size_t i = 0; i < SessionNamedObjectList.size(); ++i) {
    if (SameUpperName(SessionNamedObjectList[i]->Name, upper)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TVLMBaseSession::IndexOfID(int32_t ID) const {
  for (size_t i = 0; i < SessionNamedObjectList.size(); ++i) {
    if (SessionNamedObjectList[i]->ObjectID == ID) return static_cast<int32_t>(i);
  }
  return -1;
}

void TVLMBaseSession::SetObject(std::unique_ptr<TVLMSessionNamedObject> Value) {
  if (!Value) return;
  const int32_t i = Value->ObjectID == -1 ? IndexOfName(Value->Name) : IndexOfID(Value->ObjectID);
  // The old object is freed and the new one goes to the end, so positions shift: ids 7, 9 become
  // 9, 7 after storing a new 7.
  if (i >= 0) SessionNamedObjectList.erase(SessionNamedObjectList.begin() + i);
  SessionNamedObjectList.push_back(std::move(Value));
}

// The list keeps ownership; the pointer dies once the object is replaced or deleted.
TVLMSessionNamedObject* TVLMBaseSession::GetObjectByName(std::string_view ObjectName) {
  const int32_t i = IndexOfName(ObjectName);
  return i < 0 ? nullptr : SessionNamedObjectList[static_cast<size_t>(i)].get();
}

TVLMSessionNamedObject* TVLMBaseSession::GetObjectByID(int32_t ID) {
  const int32_t i = IndexOfID(ID);
  return i < 0 ? nullptr : SessionNamedObjectList[static_cast<size_t>(i)].get();
}

void TVLMBaseSession::DeleteObject(int32_t ID) {
  const int32_t i = IndexOfID(ID);
  if (i >= 0) SessionNamedObjectList.erase(SessionNamedObjectList.begin() + i);
}

}  // namespace vlm
