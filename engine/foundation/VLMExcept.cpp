/*
 * Both constructors store the code and build the complete message up front; only the second treats
 * its text as a format string.
 */
#include "engine/foundation/VLMExcept.h"

#include <string>

namespace vlm {

using plat::os::Format;

EVLMException::EVLMException(int32_t NativeErrorCode, std::string_view ErrorMsg)
    : FNativeError(NativeErrorCode) {
  SetMessage(std::string(ErrorMsg) + " - Native error: " + Format("%.5d", {NativeErrorCode}));
}

EVLMException::EVLMException(int32_t NativeErrorCode, std::string_view ErrorMsg,
                             std::initializer_list<plat::os::TVarRec> Args)
    : FNativeError(NativeErrorCode) {
  std::string text;
  // A mismatched argument list must not replace the error being reported, so EConvertError stops
  // here.
  try {
    text = Format(ErrorMsg, Args);
  } catch (const plat::os::EConvertError&) {
    text = std::string(ErrorMsg) + " Arguments are invalid!";
  }
  // Pads with spaces, where the other constructor pads with zeros: 42 gives "   42", not "00042".
  SetMessage(text + " - Native error: " + Format("%5d", {NativeErrorCode}));
}

}  // namespace vlm
