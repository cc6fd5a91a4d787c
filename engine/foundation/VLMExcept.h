#pragma once
// The engine's exception: a message and the native error code of the place
// that raised it. The code is also written at the end of the message, so a
// user who only sees the text can still report it.
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/os/Exception.h"
#include "platform/os/Format.h"

namespace vlm {

class EVLMException : public plat::os::Exception {
public:
  // Message: ErrorMsg + " - Native error: " + the code as "%.5d".
  EVLMException(int32_t NativeErrorCode, std::string_view ErrorMsg);
  // Message: ErrorMsg formatted with Args (or ErrorMsg + " Arguments are
  // invalid!" when they do not fit) + " - Native error: " + the code as "%5d".
  EVLMException(int32_t NativeErrorCode, std::string_view ErrorMsg,
                std::initializer_list<plat::os::TVarRec> Args);

  int32_t NativeError() const noexcept { return FNativeError; }

private:
  int32_t FNativeError;
};

}  // namespace vlm
