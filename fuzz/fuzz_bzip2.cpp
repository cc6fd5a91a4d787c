/*
 * Fuzzes BZIP decompression and the round trip.
 */
#include "fuzz/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // No prefix, so only the first decode pass runs.
  fuzz::DecodeAndRoundTrip(vlm::acaBZIP, Data, Size);
  return 0;
}
