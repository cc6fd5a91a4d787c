#pragma once
// The byte layout of a database file. All integers little-endian, records
// packed. A file is: header (76) at H, encryption header (280), lock area
// (20), last object id (4), then pages of PageSize bytes from H + 380.
#include <cstdint>

#include "engine/foundation/VLMTypes.h"

namespace vlm {

inline constexpr char VLMDBSignature[16] = {'V', 'E', 'L', 'M', 'A', 'R', '0', '0',
                                            'D', 'A', 'T', 'A', 'B', 'A', 'S', 'E'};
inline constexpr double VLMDBVersion = 7.91;
// Files below this version were written by an engine whose files need repair.
inline constexpr double VLMMinimumCleanVersion = 2.99;

inline constexpr int16_t VLMDBHeaderSize = 76;
inline constexpr int16_t VLMCryptoHeaderSize = 280;
inline constexpr int16_t VLMLockedByteSize = 20;
inline constexpr int32_t VLMPageHeaderSize = 40;

// Page State values with a meaning of their own: written into a freed page,
// and taken when a page's state cannot be read. No written page carries them.
inline constexpr int32_t VLMFreedPageState = 2147483647;
inline constexpr int32_t VLMStateWrapLimit = 2147483645;

enum TVLMPageType : uint16_t {
  ptUnknown = 0,
  ptEmpty = 1,
  ptEAM = 2,
  ptPFS = 3,
  ptFileSystemDirectory = 4,
  ptActiveSessionList = 5,
  ptTableList = 6,
  ptTableLocks = 7,
  ptTableMetaData = 8,
  ptTableMostUpdated = 9,
  ptTableRecord = 10,
  ptTableBlob = 11,
  ptTableIndex = 12,
  // Accepts any page type when passed as the expected type.
  ptAnyPage = 255,
};

#pragma pack(push, 1)

struct TVLMDBHeader {
  char Signature[16];
  int16_t HeaderSize;
  double Version;
  uint16_t PageSize;
  uint16_t PageCountInExtent;
  int32_t TotalPageCount;
  int32_t LastUsedPageNo;
  int32_t State;
  uint8_t WriteChangesState;  // 1 while a commit writes pages, 2 otherwise
  uint8_t Encrypted;          // any non-zero value reads as true
  uint8_t Reserved[32];
};
static_assert(sizeof(TVLMDBHeader) == 76);

struct TVLMCryptoHeader {
  int16_t CryptoHeaderSize;
  uint8_t CryptoAlgorithm;
  uint8_t CryptoMode;
  uint8_t ControlBlock[256];
  uint32_t ControlBlockCRC;
  uint8_t Reserverd[16];
};
static_assert(sizeof(TVLMCryptoHeader) == 280);

struct TVLMLockedBytes {
  int16_t LockedByteSize;
  uint8_t FSMByte;
  uint8_t TablesByte;
  uint8_t DBHeaderByte;
  uint8_t Reserved[15];
};
static_assert(sizeof(TVLMLockedBytes) == 20);

// Offsets of the lock targets inside the lock area.
inline constexpr int VLMTablesByteOffset = 3;
inline constexpr int VLMDBHeaderByteOffset = 4;

struct TVLMDiskPageHeader {
  char Signature[4];  // "VLMP", or "VLM1" for an empty page
  int32_t State;
  uint16_t PageType;
  int32_t NextPageNo;
  uint32_t CRC32;
  uint8_t CRCType;
  uint8_t HashType;
  uint8_t Cipherype;
  uint8_t MACType;
  int32_t ObjectID;
  TVLMPageItemID RecordID;
  uint8_t Reserved[8];
};
static_assert(sizeof(TVLMDiskPageHeader) == VLMPageHeaderSize);

#pragma pack(pop)

}  // namespace vlm
