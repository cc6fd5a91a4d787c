#pragma once
// Runs a piece of code that must raise an engine error and returns the error,
// so that a test can check its native code and message.
#include <gtest/gtest.h>

#include "engine/foundation/VLMExcept.h"

namespace vlm::test {

template <class F>
EVLMException Raised(F&& f) {
  try {
    f();
  } catch (const EVLMException& e) {
    return e;
  }
  ADD_FAILURE() << "no EVLMException raised";
  return EVLMException(0, "none");
}

}  // namespace vlm::test
