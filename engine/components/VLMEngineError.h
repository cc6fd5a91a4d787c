#pragma once
// The error an engine dataset raises when a cursor record operation ends
// with a result code other than 0. The code tells callers what happened, so
// that they can treat a record or table locked by another session (-12,
// -13) differently from other failures.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/DatabaseError.h"

namespace vlm {

class EVLMEngineError : public plat::db::EDatabaseError {
public:
  // ErrorMessage is the text of ErrorCode (-1 to -13), for -8 the text
  // passed in ErrMessage (the message of the exception that stopped a post),
  // and empty for any other code. The message is "Velmar Engine Error # ",
  // the code, one blank and ErrorMessage.
  EVLMEngineError(int32_t ErrorCode, std::string_view ErrMessage = {});

  int32_t ErrorCode() const noexcept { return FErrorCode; }
  const std::string& ErrorMessage() const noexcept { return FErrorMessage; }

private:
  int32_t FErrorCode;
  std::string FErrorMessage;
};

// The text of a dataset error code; Passed stands for -8, and any code
// outside -1 to -13 has an empty text.
std::string EngineErrorMessage(int32_t ErrorCode, std::string_view Passed = {});

}  // namespace vlm
