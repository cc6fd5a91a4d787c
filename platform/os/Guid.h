#pragma once
// Globally unique identifiers: 128 random bits (version 4, RFC 4122 variant)
// and their braced text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <cstdint>
#include <string>

namespace plat::os {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  friend bool operator==(const TGUID&, const TGUID&) = default;
};

// A new random GUID; raises EOSError when the system has no random bytes.
TGUID CreateGUID();
// The 38-character braced, upper-case text form.
std::string GUIDToString(const TGUID& Guid);

}  // namespace plat::os
