/*
 * Unwraps one staging layer by runtime casts; a null or unrelated stream comes out as nullptr.
 */
#include "engine/storage/schema/VLMBLOBValue.h"

namespace vlm {

TVLMCompressedBLOBStream* StagedBLOBValue(TVLMStream* Stream) {
  auto* staged = dynamic_cast<IVLMStagedBLOBStream*>(Stream);
  return dynamic_cast<TVLMCompressedBLOBStream*>(staged ? staged->TemporaryStream() : Stream);
}

}  // namespace vlm
