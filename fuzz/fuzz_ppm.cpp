#include "fuzz/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The second pass puts the coder bytes behind the header of mode 1 (2 MB,
  // order 2), so that random bytes reach the model and not only the header
  // check. Small models keep the runs fast; the first pass still reads any
  // header the input brings.
  static const uint8_t header[4] = {0x11, 0x60, 0x00, 0x00};
  fuzz::DecodeAndRoundTrip(vlm::acaPPM, Data, Size, header, sizeof(header));
  return 0;
}
