#pragma once
// Encryption of page data and of the control block of an encrypted database
// file. Each buffer is enciphered on its own with a cipher keyed from the
// password, in CTS mode from an all-0xFF vector, so the length never changes
// and equal plain data give equal cipher text. Keyed ciphers are kept per
// thread and rewound for every buffer, so any thread may call these at once.
#include <cstdint>
#include <string>

#include "engine/foundation/VLMSecurity.h"

namespace vlm {

// Both answer true when the work was done and false when the cipher failed
// (the failure is not passed on: a wrong key shows as a CRC mismatch). An
// algorithm above 7 leaves the buffer as it is and answers true.
bool EncryptBuffer(uint8_t CryptoAlgorithm, void* Buffer, int32_t DataSize, const std::string& Password);
bool DecryptBuffer(uint8_t CryptoAlgorithm, void* Buffer, int32_t DataSize, const std::string& Password);

}  // namespace vlm
