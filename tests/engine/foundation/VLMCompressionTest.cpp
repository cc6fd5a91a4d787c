/*
 * Pins down three things: a CRC-32 update that works on a bare register, the lookup of an
 * algorithm by name, and packing and unpacking through zlib, bzip2 and PPM. The buffer tests go
 * through Pack and Unpack, which call CompressBuffer and DecompressBuffer with a fresh malloc
 * block and copy a good result into a vector, so it can be compared by value after the block is
 * gone. Failure there is a false return; the last test calls the zlib and bzip2 wrappers directly,
 * where failure is an exception.
 */
#include "engine/foundation/VLMCompression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/VLMBZip2.h"
#include "engine/foundation/VLMZlib.h"
#include "tests/engine/foundation/CompressionTestData.h"

namespace vlm {
namespace {

using testdata::TMallocBlock;

// Data stays empty when Ok is false, so a failed call cannot pass for a short result.
struct TPacked {
  bool Ok = false;
  std::vector<uint8_t> Data;
};

TPacked Pack(TVLMCompressionAlgorithm Algorithm, uint8_t Mode, const std::vector<uint8_t>& In) {
  TMallocBlock out;
  // Starts at -1, so the check for 0 after a failure proves that CompressBuffer wrote the size
  // itself.
  int32_t size = -1;
  TPacked r;
  r.Ok = CompressBuffer(Algorithm, Mode, In.data(), static_cast<int32_t>(In.size()), out.P, size);
  if (r.Ok) r.Data.assign(out.Bytes(), out.Bytes() + size);
  else EXPECT_EQ(size, 0);
  return r;
}

TPacked Unpack(TVLMCompressionAlgorithm Algorithm, const std::vector<uint8_t>& In, int32_t Expected,
               int32_t MaxOutSize = INT32_MAX) {
  TMallocBlock out;
  // Goes in as the expected size and comes back as the real one, so Data may end up longer than
  // Expected.
  int32_t size = Expected;
  TPacked r;
  r.Ok = DecompressBuffer(Algorithm, In.data(), static_cast<int32_t>(In.size()), size, out.P, MaxOutSize);
  if (r.Ok) r.Data.assign(out.Bytes(), out.Bytes() + size);
  return r;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(VLMCompression, Crc32WithoutInversions) {
  EXPECT_EQ(UpdateCrc32(0, "abc", 3), 0xCA6598D0u);
  std::vector<uint8_t> zeros(1000, 0);
  // Without inversions a zero register stays zero over zero bytes, so such a run of any length
  // leaves no trace in the checksum.
  EXPECT_EQ(UpdateCrc32(0, zeros.data(), 1000), 0u);
  EXPECT_EQ(UpdateCrc32(0x1234, "x", 0), 0x1234u);
  // The usual CRC-32 is the same register with inversions before and after.
  EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
  // The 8-byte steps agree with the byte-wise definition at every length.
  auto data = testdata::RandomBytes(100, 7);
  // The inner loop carries the register from one byte to the next, so this also shows that a
  // checksum can be continued across calls.
  for (int32_t n = 1; n <= 100; n++) {
    uint32_t crc = 0;
    for (int32_t i = 0; i < n; i++) crc = UpdateCrc32(crc, &data[i], 1);
    EXPECT_EQ(UpdateCrc32(0, data.data(), n), crc) << n;
  }
}

// The checksum bit by bit, as its polynomial defines it.
uint32_t BitWiseCrc32(uint32_t Crc, const uint8_t* Data, size_t Size) {
  for (size_t i = 0; i < Size; ++i) {
    Crc ^= Data[i];
    // The register shifts right, lowest bit first, which is why the polynomial stands here in its
    // bit-reversed form.
    for (int k = 0; k < 8; ++k) Crc = (Crc & 1) ? (Crc >> 1) ^ 0xEDB88320u : Crc >> 1;
  }
  return Crc;
}

// Short runs fold 16 bytes at a time and their last bytes take a table;
// long ones fold 64 or 256 at a time: every length across those bounds, at
// every alignment, from any register and cut in two anywhere, gives what
// the definition gives.
TEST(VLMCompression, Crc32AgreesWithTheDefinitionAtEveryLengthAndCut) {
  // 600 bytes cover the furthest read of the first loops (offset 15 plus length 300) and the
  // longest input of the cut test below.
  const auto data = testdata::RandomBytes(600, 11);
  for (const uint32_t start : {0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
    for (size_t at = 0; at < 16; ++at) {
      for (size_t n = 0; n <= 300; ++n) {
        const uint8_t* p = data.data() + at;
        const uint32_t want = BitWiseCrc32(start, p, n);
        ASSERT_EQ(UpdateCrc32(start, p, static_cast<int32_t>(n)), want) << start << " " << at << " " << n;
      }
    }
    for (const size_t n : {20u, 36u, 63u, 124u, 600u})
      for (size_t cut = 0; cut <= n; ++cut)
        ASSERT_EQ(UpdateCrc32(UpdateCrc32(start, data.data(), static_cast<int32_t>(cut)), data.data() + cut,
                              static_cast<int32_t>(n - cut)),
                  BitWiseCrc32(start, data.data(), n))
            << start << " " << n << " " << cut;
  }
}

TEST(VLMCompression, AlgorithmByName) {
  // The names come in lower, mixed and upper case. An unknown name gives acaNone rather than an
  // error, so a caller cannot tell "gzip" from "none".
  EXPECT_EQ(CompressionAlgorithmByName("bzip"), acaBZIP);
  EXPECT_EQ(CompressionAlgorithmByName("Zlib"), acaZLIB);
  EXPECT_EQ(CompressionAlgorithmByName("PPM"), acaPPM);
  EXPECT_EQ(CompressionAlgorithmByName("none"), acaNone);
  EXPECT_EQ(CompressionAlgorithmByName("gzip"), acaNone);
  EXPECT_EQ(CompressionAlgorithmByName(""), acaNone);
  // Three bytes leave no room for padding; a new or wider field shows up here.
  EXPECT_EQ(sizeof(TVLMCompression), 3u);
}

TEST(VLMCompression, RefusesNothingToDo) {
  auto in = Bytes("some data");
  EXPECT_FALSE(Pack(acaNone, 5, in).Ok);
  // A number cast to the enum must fail as acaNone does, when packing and when unpacking.
  EXPECT_FALSE(Pack(static_cast<TVLMCompressionAlgorithm>(4), 5, in).Ok);
  for (auto a : {acaZLIB, acaBZIP, acaPPM}) EXPECT_FALSE(Pack(a, 5, {}).Ok) << int(a);
  EXPECT_FALSE(Unpack(acaNone, in, 9).Ok);
  EXPECT_FALSE(Unpack(static_cast<TVLMCompressionAlgorithm>(9), in, 9).Ok);
  EXPECT_FALSE(Unpack(acaZLIB, {}, 9).Ok);
  // bzip2 has no block size 0.
  EXPECT_FALSE(Pack(acaBZIP, 0, in).Ok);
  EXPECT_FALSE(Pack(acaZLIB, 10, in).Ok);
}

// Every algorithm and mode over the small inputs; zlib level 0 is stored.
TEST(VLMCompression, RoundTripEveryAlgorithmAndMode) {
  // One byte, very regular data, random data that does not shrink, and text. 70000 is above 65535,
  // the most one stored deflate block can hold, so zlib level 0 has to write several blocks.
  const std::vector<std::vector<uint8_t>> inputs = {
      Bytes("Q"), testdata::RepetitiveBytes(70000), testdata::RandomBytes(70000, 2), testdata::TextBytes(70000, 3)};
  for (auto algorithm : {acaZLIB, acaBZIP, acaPPM}) {
    // bzip2 starts at 1 because its mode 0 is refused.
    for (uint8_t mode = algorithm == acaBZIP ? 1 : 0; mode <= 9; mode++) {
      for (size_t i = 0; i < inputs.size(); i++) {
        auto packed = Pack(algorithm, mode, inputs[i]);
        ASSERT_TRUE(packed.Ok) << int(algorithm) << "/" << int(mode) << "/" << i;
        auto plain = Unpack(algorithm, packed.Data, static_cast<int32_t>(inputs[i].size()));
        ASSERT_TRUE(plain.Ok) << int(algorithm) << "/" << int(mode) << "/" << i;
        EXPECT_EQ(plain.Data, inputs[i]) << int(algorithm) << "/" << int(mode) << "/" << i;
      }
    }
  }
}

TEST(VLMCompression, RoundTripLargeInputs) {
  struct {
    TVLMCompressionAlgorithm Algorithm;
    uint8_t Mode;
    size_t Size;
  } cases[] = {{acaZLIB, 6, 1 << 20}, {acaBZIP, 9, 1 << 20}, {acaPPM, 5, 1 << 20},
               {acaZLIB, 1, 20 << 20}, {acaBZIP, 1, 20 << 20}};
  for (const auto& c : cases) {
    auto in = testdata::TextBytes(c.Size, 11);
    auto packed = Pack(c.Algorithm, c.Mode, in);
    ASSERT_TRUE(packed.Ok);
    // A round trip alone would also pass if the data were merely stored, so the size is bounded
    // too.
    EXPECT_LT(packed.Data.size(), in.size() / 2);
    auto plain = Unpack(c.Algorithm, packed.Data, static_cast<int32_t>(in.size()));
    ASSERT_TRUE(plain.Ok);
    EXPECT_TRUE(plain.Data == in) << int(c.Algorithm);
  }
}

TEST(VLMCompression, SmallExpectedSizeGrowsForZlibAndBzip2) {
  auto in = testdata::TextBytes(300000, 4);
  for (auto algorithm : {acaZLIB, acaBZIP}) {
    auto packed = Pack(algorithm, 9, in);
    // For zlib and bzip2 the expected size is only a first guess: even 0 must lead to the full
    // 300000 bytes.
    for (int32_t expected : {0, 1, 1000}) {
      auto plain = Unpack(algorithm, packed.Data, expected);
      ASSERT_TRUE(plain.Ok) << int(algorithm) << " " << expected;
      EXPECT_TRUE(plain.Data == in);
    }
    // A limit below the real size is a failure, not a cut.
    EXPECT_FALSE(Unpack(algorithm, packed.Data, 1000, 299999).Ok);
    // The limit is inclusive: 300000 bytes pass under a limit of 300000 and fail under 299999.
    EXPECT_TRUE(Unpack(algorithm, packed.Data, 1000, 300000).Ok);
  }
  auto packed = Pack(acaPPM, 4, in);
  // PPM treats the expected size as a hard bound, so 1000 or 0 fails where the other two would
  // grow.
  EXPECT_FALSE(Unpack(acaPPM, packed.Data, 1000).Ok);
  EXPECT_FALSE(Unpack(acaPPM, packed.Data, 0).Ok);
  // The expected size is large enough here; the limit of 1000 makes the call fail.
  EXPECT_FALSE(Unpack(acaPPM, packed.Data, 400000, 1000).Ok);
}

TEST(VLMCompression, CorruptInputFails) {
  auto in = testdata::TextBytes(50000, 6);
  for (auto algorithm : {acaZLIB, acaBZIP, acaPPM}) {
    auto packed = Pack(algorithm, 5, in).Data;
    const int32_t n = static_cast<int32_t>(in.size());
    auto flipped = packed;
    // Flips a single bit in the middle. zlib and bzip2 end their data with checksums, so they must
    // notice even when the damaged stream still decodes.
    flipped[flipped.size() / 2] ^= 0x10;
    auto truncated = std::vector<uint8_t>(packed.begin(), packed.begin() + packed.size() / 2);
    auto badHeader = packed;
    badHeader[0] ^= 0xFF;
    badHeader[1] ^= 0xFF;
    for (const auto* bad : {&flipped, &truncated, &badHeader}) {
      auto plain = Unpack(algorithm, *bad, n);
      // PPM keeps no check of its own: a damaged stream may decode to other
      // bytes (the BLOB blocks' CRC catches those).
      if (algorithm == acaPPM) EXPECT_TRUE(!plain.Ok || plain.Data != in);
      else EXPECT_FALSE(plain.Ok) << int(algorithm);
    }
  }
}

TEST(VLMCompression, ZlibFailureLeavesTheLastErrorEmpty) {
  EXPECT_FALSE(Unpack(acaZLIB, Bytes("not a zlib stream at all"), 100).Ok);
  // The false return is the only sign of a zlib failure; no text is left behind to read.
  EXPECT_EQ(GetLastCompressionError(), "");
}

TEST(VLMCompression, WrapperErrors) {
  void* out = nullptr;
  int32_t size = 0;
  try {
    // Level 11 is outside zlib's range, and the message carries the library's own return code, -2
    // for a bad parameter. bzip2 uses the same number for block size 0 below.
    ZlibCompressBuf("abc", 3, out, size, 11);
    FAIL();
  } catch (const ECompressionError& e) {
    EXPECT_EQ(e.Message(), "error -2");
  }
  EXPECT_EQ(out, nullptr);
  try {
    BZCompressBuf("abc", 3, out, size, 0);
    FAIL();
  } catch (const EBZCompressionError& e) {
    EXPECT_EQ(e.Message(), "error -2");
  }
  // Nothing is asserted about the pointer after the bzip2 compression failure, so it is freed
  // whether null or not and reset; otherwise the null check at the end would prove nothing.
  std::free(out);
  out = nullptr;
  try {
    // "BZh9" is a valid stream header, so decoding gets past it and fails at the block that should
    // follow. That is bzip2's data error -4, not the -5 it gives for a wrong header.
    BZDecompressBuf("BZh9garbage", 11, 100, out, size);
    FAIL();
  } catch (const EBZDecompressionError& e) {
    EXPECT_EQ(e.Message(), "error -4");
  }
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace vlm
