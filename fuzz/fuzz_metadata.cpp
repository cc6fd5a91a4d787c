// The table metadata reader over arbitrary bytes: the column, index and
// constraint lists read one after the other, as a table's metadata file is
// read. Reading must either work or raise the engine's errors.
#include <cstdint>

#include "engine/foundation/VLMStream.h"
#include "engine/storage/schema/VLMSchema.h"
#include "platform/os/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  vlm::TVLMMemoryStream stream;
  stream.Write(Data, static_cast<int32_t>(Size));
  stream.Seek(0, vlm::soBeginning);
  try {
    vlm::TVLMFieldDefs fields;
    fields.LoadFromStream(stream);
    fields.RecalcFieldOffsets();
    vlm::TVLMIndexDefs indexes;
    indexes.LoadFromStream(stream);
    vlm::TVLMConstraintDefs constraints;
    constraints.LoadFromStream(stream);
  } catch (const plat::os::Exception&) {
  }
  return 0;
}
