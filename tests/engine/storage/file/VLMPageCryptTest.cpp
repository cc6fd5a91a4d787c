#include "engine/storage/file/VLMPageCrypt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/foundation/VLMCipher.h"
#include "tests/engine/storage/file/PageCryptTestUtil.h"

using namespace vlm;
using quvtest::kRows;
using quvtest::Plain;
using quvtest::TRow;

namespace {

// A new cipher keyed directly with the row's digest of the password (cut to
// the cipher's key size) and a vector of 0xFF bytes, in CTS mode: what every
// buffer must be enciphered with, however the page code keeps its ciphers.
std::shared_ptr<TCipher> FreshCipher(const TRow& row, const std::string& password) {
  std::shared_ptr<TCipher> cipher = row.Cipher->Create("", nullptr);
  const std::string digest = THash::CalcString(row.Hash, password, nullptr, 1);
  const std::vector<uint8_t> vector(static_cast<size_t>(cipher->BufSize()), 0xFF);
  cipher->Init(digest.data(), static_cast<int32_t>(digest.size()), vector.data());
  cipher->SetMode(cmCTS);
  return cipher;
}

std::vector<uint8_t> FreshlyCoded(const TRow& row, const std::string& password, std::vector<uint8_t> data,
                                  bool encode) {
  auto cipher = FreshCipher(row, password);
  if (encode)
    cipher->EncodeBuffer(data.data(), data.data(), static_cast<int32_t>(data.size()));
  else
    cipher->DecodeBuffer(data.data(), data.data(), static_cast<int32_t>(data.size()));
  return data;
}

std::vector<uint8_t> Coded(uint8_t algorithm, const std::string& password, std::vector<uint8_t> data, bool encode) {
  const auto n = static_cast<int32_t>(data.size());
  const bool done = encode ? EncryptBuffer(algorithm, data.data(), n, password)
                           : DecryptBuffer(algorithm, data.data(), n, password);
  EXPECT_TRUE(done);
  return data;
}

// A thread-local object made before the thread's first page is destroyed
// after the thread's ciphers are; it may still encipher a page then.
struct TLate {
  std::vector<uint8_t>* Data = nullptr;
  ~TLate() {
    if (Data) EncryptBuffer(craBlowfish, Data->data(), static_cast<int32_t>(Data->size()), "geheim");
  }
};
thread_local TLate late;

}  // namespace

TEST(PageCrypt, EveryAlgorithmRoundTripsAndKeepsTheLength) {
  for (uint8_t alg = 0; alg <= 7; ++alg) {
    for (size_t n : {size_t{256}, size_t{4056}, size_t{1}, size_t{23}}) {
      auto data = Plain(n);
      const auto original = data;
      ASSERT_TRUE(EncryptBuffer(alg, data.data(), static_cast<int32_t>(n), "geheim")) << int(alg);
      EXPECT_NE(data, original) << int(alg) << " " << n;
      ASSERT_TRUE(DecryptBuffer(alg, data.data(), static_cast<int32_t>(n), "geheim"));
      EXPECT_EQ(data, original) << int(alg) << " " << n;
      ASSERT_TRUE(DecryptBuffer(alg, data.data(), static_cast<int32_t>(n), "anders"));
      EXPECT_NE(data, original) << "another password gives other bytes";
    }
  }
  auto data = Plain(64);
  const auto original = data;
  EXPECT_TRUE(EncryptBuffer(8, data.data(), 64, "x")) << "an unknown algorithm leaves the data";
  EXPECT_EQ(data, original);
}

TEST(PageCrypt, EveryBufferGetsTheBytesOfAFreshlyKeyedCipher) {
  // Buffers in a row under one password, passwords switching back and forth
  // and more algorithm-password pairs than any small cache holds: no buffer
  // may see chaining state or a key another buffer left behind.
  const std::string passwords[] = {"geheim", "anders", "",
                                   std::string(150, 'p') + "a password longer than one hash block"};
  const int pattern[] = {0, 0, 1, 0, 2, 1, 1, 3, 0};
  const size_t sizes[] = {4056, 4056, 256, 23, 1, 100, 4056, 48, 4056};
  std::mt19937 rng(5);
  for (int round = 0; round < 2; ++round) {
    for (const TRow& row : kRows) {
      for (size_t i = 0; i < std::size(pattern); ++i) {
        const std::string& password = passwords[(pattern[i] + round) % std::size(passwords)];
        SCOPED_TRACE(CryptoAlgorithmName(row.Algorithm) + " step " + std::to_string(i) + " round " +
                     std::to_string(round));
        std::vector<uint8_t> data(sizes[i]);
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        const auto encoded = Coded(row.Algorithm, password, data, true);
        EXPECT_EQ(encoded, FreshlyCoded(row, password, data, true));
        EXPECT_EQ(Coded(row.Algorithm, password, data, false), FreshlyCoded(row, password, data, false));
        EXPECT_EQ(Coded(row.Algorithm, password, encoded, false), data);
      }
    }
  }
}

TEST(PageCrypt, ThreadsEncipherAtOnce) {
  // Every thread works under its own algorithm and switches between two
  // passwords; each must get exactly the bytes computed beforehand.
  const auto plain = Plain(4056);
  const std::string passwords[] = {"geheim", "anders"};
  std::vector<uint8_t> expected[std::size(kRows)][2];
  for (size_t r = 0; r < std::size(kRows); ++r)
    for (int p = 0; p < 2; ++p) expected[r][p] = FreshlyCoded(kRows[r], passwords[p], plain, true);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (size_t r = 0; r < std::size(kRows); ++r)
    threads.emplace_back([&, r] {
      for (int i = 0; i < 12; ++i) {
        auto data = plain;
        EncryptBuffer(kRows[r].Algorithm, data.data(), static_cast<int32_t>(data.size()), passwords[i % 2]);
        if (data != expected[r][i % 2]) ++wrong;
        DecryptBuffer(kRows[r].Algorithm, data.data(), static_cast<int32_t>(data.size()), passwords[i % 2]);
        if (data != plain) ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(PageCrypt, ThreadExitStillEnciphers) {
  const auto plain = Plain(4056);
  auto data = plain;
  std::thread([&] {
    late.Data = &data;
    auto first = plain;
    EncryptBuffer(craBlowfish, first.data(), static_cast<int32_t>(first.size()), "geheim");
  }).join();
  EXPECT_EQ(data, FreshlyCoded(kRows[craBlowfish], "geheim", plain, true));
}
