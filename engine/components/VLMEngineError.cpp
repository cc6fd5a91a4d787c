/*
 * Turns the result code of a failed record operation into an exception whose texts are fixed when
 * it is built, so that handlers can read code and text without another lookup.
 */
#include "engine/components/VLMEngineError.h"

#include "engine/components/VLMServices.h"

namespace vlm {

std::string EngineErrorMessage(int32_t ErrorCode, std::string_view Passed) {
  switch (ErrorCode) {
    case cecInsertFailed: return "Error adding record";
    case cecUpdateFailed: return "Error updating record";
    case cecDeleteFailed: return "Error deleting record";
    case cecUpdateRecordChanged: return "Error updating record - record was modified by another process";
    case cecDeleteRecordChanged: return "Error deleting record - record was modified by another process";
    case cecUpdateRecordDeleted: return "Error updating record - record was deleted by another process";
    case cecDeleteRecordDeleted: return "Error deleting record - record was deleted by another process";
    case cecEngineException: return std::string(Passed);
    case cecEditTemporaryTable: return "Cannot update record in temporary mode";
    case cecDeleteTemporaryTable: return "Cannot delete record in temporary mode";
    case cecCancelTemporaryTable: return "Cannot cancel operation in temporary mode";
    case cecRecordLocked: return "Record is locked";
    case cecTableLocked: return "Table is locked";
    default: return {};
  }
}

// The full message is set in the body because it is put together from FErrorMessage, which exists
// only after the initialisers. Code -12 gives a message ending in "# -12 Record is locked"; a code
// without a text leaves the message ending in the blank after the number.
EVLMEngineError::EVLMEngineError(int32_t ErrorCode, std::string_view ErrMessage)
    : FErrorCode(ErrorCode), FErrorMessage(EngineErrorMessage(ErrorCode, ErrMessage)) {
  SetMessage("Velmar Engine Error # " + std::to_string(ErrorCode) + " " + FErrorMessage);
}

}  // namespace vlm
