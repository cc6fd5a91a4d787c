#pragma once
// Seeds for the engine's small random generators.
#include <cstdint>

namespace plat::os {

// A seed that differs between processes and between calls. The system's
// entropy source is asked once per process (asking it costs a device read or
// a trapped instruction, far too much for an object made per statement);
// each call then mixes a counter into that value.
uint32_t RandomSeed();

}  // namespace plat::os
