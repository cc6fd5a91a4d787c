#pragma once
// The zip checksum (CRC-32, zlib's polynomial and convention: Crc is the
// checksum of the bytes before, 0 for none), folded with carry-less
// multiplication where the processor has it.
#include <cstddef>
#include <cstdint>

namespace plat::db {

uint32_t Crc32(uint32_t Crc, const void* Data, size_t Size);

}  // namespace plat::db
