/*
 * Tests the PPM coder by itself: fixed outputs, the four header bytes that depend on the mode,
 * round trips, damaged input and calls from several threads. Compress and Decompress wrap the two
 * buffer calls and return vectors; ErrorOf reduces a decode to its message, so failures can be
 * compared as text. The decoder must be given a size limit, since the stream is expected to end by
 * itself within it.
 */
#include "engine/foundation/VLMPPM.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Exception.h"
#include "tests/engine/foundation/CompressionTestData.h"

namespace vlm {
namespace {

using testdata::TMallocBlock;

std::vector<uint8_t> Compress(const std::vector<uint8_t>& In, int32_t Mode) {
  TMallocBlock out;
  int32_t size = 0;
  PPMCompressBuffer(In.data(), static_cast<int32_t>(In.size()), out.P, Mode, size);
  return std::vector<uint8_t>(out.Bytes(), out.Bytes() + size);
}

std::vector<uint8_t> Decompress(const std::vector<uint8_t>& In, int32_t Expected) {
  TMallocBlock out;
  // An upper bound going in and the real size coming out; the returned vector is cut to the
  // latter.
  int32_t size = Expected;
  PPMDecompressBuffer(In.data(), static_cast<int32_t>(In.size()), out.P, size);
  return std::vector<uint8_t>(out.Bytes(), out.Bytes() + size);
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// "no error" means only that the decoder did not raise; the bytes it gave may still be wrong.
std::string ErrorOf(const std::vector<uint8_t>& In, int32_t Expected) {
  try {
    Decompress(In, Expected);
  } catch (const plat::os::Exception& e) {
    return e.Message();
  }
  return "no error";
}

uint32_t HeaderOf(const std::vector<uint8_t>& v) {
  // Lowest byte first. The top byte is widened to unsigned before the shift, as bit 31 would not
  // fit into an int.
  return v[0] | v[1] << 8 | v[2] << 16 | uint32_t{v[3]} << 24;
}

TEST(VLMPPM, KnownOutputs) {
  // Whole outputs are fixed here, because a change made alike in coder and decoder would still
  // pass the round trips while data packed earlier became unreadable.
  EXPECT_EQ(Compress(Bytes("abc"), 1),
            (std::vector<uint8_t>{0x11, 0x60, 0x00, 0x00, 0x79, 0x97, 0xF7, 0x3C, 0x80, 0xA4, 0x00}));
  EXPECT_EQ(Compress(Bytes("abcabcabc"), 2),
            (std::vector<uint8_t>{0x22, 0x60, 0x00, 0x00, 0xB4, 0x1C, 0x94, 0x38, 0x3F, 0x03, 0x8E, 0x4D, 0x00}));
  EXPECT_EQ(Decompress(Compress(Bytes("abc"), 1), 3), Bytes("abc"));
}

TEST(VLMPPM, HeaderByMode) {
  struct {
    int32_t Mode;
    // Modes below 1 give the header of mode 1, modes above 9 that of mode 9. 0x6156 for mode 5 is
    // stored as the bytes 56 61 00 00.
    uint32_t Header;
  } cases[] = {{0, 0x6011}, {1, 0x6011}, {2, 0x6022}, {5, 0x6156}, {9, 0x663F}, {10, 0x663F}, {-3, 0x6011}};
  for (const auto& c : cases) EXPECT_EQ(HeaderOf(Compress(Bytes("x"), c.Mode)), c.Header) << c.Mode;
}

TEST(VLMPPM, OutOfRangeModesBehaveAsTheirLimit) {
  auto text = testdata::TextBytes(5000);
  EXPECT_EQ(Compress(text, 0), Compress(text, 1));
  EXPECT_EQ(Compress(text, 200), Compress(text, 9));
}

TEST(VLMPPM, RoundTripsEveryMode) {
  const std::vector<std::vector<uint8_t>> inputs = {
      Bytes("a"), testdata::TextBytes(20000, 3), testdata::RandomBytes(20000, 4), testdata::RepetitiveBytes(30000),
      std::vector<uint8_t>(40000, 0x41)};
  for (int32_t mode = 1; mode <= 9; mode++) {
    for (size_t i = 0; i < inputs.size(); i++) {
      auto packed = Compress(inputs[i], mode);
      EXPECT_EQ(Decompress(packed, static_cast<int32_t>(inputs[i].size())), inputs[i]) << mode << " " << i;
    }
  }
}

TEST(VLMPPM, ModelMemoryExhaustionRestartsBothSidesAlike) {
  // 1.5 MB of random bytes at order 2 needs far more than 2 MB of model.
  auto in = testdata::RandomBytes(1500000, 9);
  auto packed = Compress(in, 1);
  // Random data cannot shrink, so this bounds the growth: 1500000 + 75000 + 50 bytes at most.
  EXPECT_LE(packed.size(), in.size() + in.size() / 20 + 50);
  EXPECT_EQ(Decompress(packed, static_cast<int32_t>(in.size())), in);
}

TEST(VLMPPM, ExpectedSizeMustBeSet) {
  auto packed = Compress(Bytes("abc"), 1);
  // The stream does not carry its plain size, so without a positive bound the call is refused
  // before decoding.
  EXPECT_EQ(ErrorOf(packed, 0), "PPM DecpmpressBuf: OutSize must be set");
  EXPECT_EQ(ErrorOf(packed, -1), "PPM DecpmpressBuf: OutSize must be set");
}

TEST(VLMPPM, BadInputsFailCleanly) {
  auto text = testdata::TextBytes(3000, 5);
  auto packed = Compress(text, 3);
  const int32_t n = static_cast<int32_t>(text.size());

  auto wrongVariant = packed;
  // Changes the upper half of the second header byte, which is 6 in the headers above, to 7; an
  // unknown value there must be refused.
  wrongVariant[1] = static_cast<uint8_t>((wrongVariant[1] & 0x0F) | 0x70);
  EXPECT_EQ(ErrorOf(wrongVariant, n), "PPM Decompression error");
  auto orderOne = packed;
  // Clears the lower half of the first byte. Mode 1 stores 1 there for order 2, so 0 would mean
  // order 1, which is not accepted.
  orderOne[0] &= 0xF0;
  EXPECT_EQ(ErrorOf(orderOne, n), "PPM Decompression error");
  // Three bytes are less than the header itself.
  EXPECT_EQ(ErrorOf(std::vector<uint8_t>(packed.begin(), packed.begin() + 3), n), "PPM Decompression error");
  // More plain bytes than expected.
  EXPECT_EQ(ErrorOf(packed, n - 1), "PPM Decompression error");
  // An input that is only the end symbol decodes to nothing.
  EXPECT_EQ(ErrorOf(Compress({}, 1), 10), "PPM Decompression error");

  // Damaged coder bytes decode to something else or fail; never past a buffer.
  for (size_t at : {size_t{4}, size_t{5}, packed.size() / 2, packed.size() - 1}) {
    auto flipped = packed;
    flipped[at] ^= 0x5A;
    std::string error = ErrorOf(flipped, n);
    EXPECT_TRUE(error == "no error" || error == "PPM Decompression error") << error;
  }
  auto truncated = std::vector<uint8_t>(packed.begin(), packed.begin() + packed.size() / 2);
  std::string error = ErrorOf(truncated, n);
  EXPECT_TRUE(error == "no error" || error == "PPM Decompression error") << error;
}

TEST(VLMPPM, ConcurrentCallsShareTheModelSafely) {
  std::vector<std::vector<uint8_t>> inputs, expected(4), results(4);
  for (uint32_t i = 0; i < 4; i++) {
    inputs.push_back(testdata::TextBytes(20000 + 1000 * i, i));
    expected[i] = Compress(inputs[i], static_cast<int32_t>(i + 1));
  }
  std::vector<std::thread> threads;
  // Each thread gets its own copy of i and writes only results[i], so the vector needs no lock.
  // The inputs differ in length and mode, so a model mixed between calls would show as wrong
  // bytes.
  for (uint32_t i = 0; i < 4; i++)
    threads.emplace_back([&, i] {
      // 30000 is above the longest input, 23000 bytes, and serves only as the bound. Three rounds
      // give the calls more chance to overlap.
      for (int k = 0; k < 3; k++) results[i] = Decompress(Compress(inputs[i], static_cast<int32_t>(i + 1)), 30000);
    });
  for (auto& t : threads) t.join();
  for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(results[i], inputs[i]) << i;
}

}  // namespace
}  // namespace vlm
