#include "engine/storage/file/VLMPageCrypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "engine/foundation/VLMCipher.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> Plain(size_t n, uint8_t seed = 7) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + seed);
  return v;
}

struct TOpened {
  TVLMDiskPageManager pm;
  TOpened(const std::string& path, const std::string& password, TVLMCryptoAlgorithm algorithm = craRijndael_128) {
    bool ro = false, repair = false, mu = false;
    pm.OpenDatabase(path, {password, algorithm}, ro, repair, false, mu);
  }
};

// Each algorithm with the cipher and key hash it stands for.
struct TRow {
  TVLMCryptoAlgorithm Algorithm;
  TCipherClass Cipher;
  THashClass Hash;
};

const TRow kRows[] = {
    {craRijndael_128, TCipher_Rijndael::Class(), THash_RipeMD128::Class()},
    {craRijndael_256, TCipher_Rijndael::Class(), THash_RipeMD256::Class()},
    {craDES_Single, TCipher_1DES::Class(), THash_RipeMD128::Class()},
    {craDES_Triple, TCipher_3TDES::Class(), THash_RipeMD128::Class()},
    {craBlowfish, TCipher_Blowfish::Class(), THash_RipeMD256::Class()},
    {craTwofish_128, TCipher_Twofish::Class(), THash_RipeMD128::Class()},
    {craTwofish_256, TCipher_Twofish::Class(), THash_RipeMD256::Class()},
    {craSquare, TCipher_Square::Class(), THash_RipeMD128::Class()},
};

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

// An encrypted file of 4096-byte pages: two pages with equal data and a third
// with other data.
struct TCryptFile {
  std::string path;
  std::vector<uint8_t> data[3];
  int32_t pages[3] = {-1, -1, -1};

  TCryptFile(const quvtest::TempDir& dir, TVLMCryptoAlgorithm algorithm)
      : path(dir.File("crypt" + std::to_string(int(algorithm)) + ".quv")),
        data{Plain(4056), Plain(4056), Plain(4056, 99)} {
    TVLMDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, {"geheim", algorithm}, 4096, 8);
    for (int i = 0; i < 3; ++i) {
      TVLMPage* p = pm.AddPage(1, ptTableRecord);
      std::memcpy(p->PageData(), data[i].data(), data[i].size());
      pages[i] = p->PageNo();
      pm.PutPage(p);
    }
    pm.ApplyChanges(1);
    TVLMPage* p = pm.GetPage(1, pages[0], ptTableRecord, false);
    EXPECT_EQ(std::memcmp(p->PageData(), data[0].data(), data[0].size()), 0) << "the cached image stays plain";
    pm.PutPage(p);
  }

  size_t Offset(int32_t page) const { return 380 + size_t(page) * 4096; }
};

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

TEST(PageCrypt, EncryptedFileUnderEveryAlgorithm) {
  quvtest::TempDir dir;
  for (const TRow& row : kRows) {
    SCOPED_TRACE(CryptoAlgorithmName(row.Algorithm));
    const TCryptFile file(dir, row.Algorithm);
    const auto bytes = ReadAll(file.path);
    EXPECT_EQ(bytes[offsetof(TVLMDBHeader, Encrypted)], 0xFF);
    EXPECT_EQ(bytes[VLMDBHeaderSize + offsetof(TVLMCryptoHeader, CryptoAlgorithm)], row.Algorithm);
    // The page headers read without a password; the data does not.
    for (int i = 0; i < 3; ++i) {
      TVLMDiskPageHeader h;
      std::memcpy(&h, bytes.data() + file.Offset(file.pages[i]), sizeof h);
      EXPECT_EQ(std::memcmp(h.Signature, "VLMP", 4), 0);
      EXPECT_EQ(uint16_t{h.PageType}, ptTableRecord);
      EXPECT_EQ(uint8_t{h.Cipherype}, row.Algorithm);
      EXPECT_EQ(uint32_t{h.CRC32}, UpdateCrc32(0, file.data[i].data(), 4056));
      EXPECT_NE(std::memcmp(bytes.data() + file.Offset(file.pages[i]) + 40, file.data[i].data(), 4056), 0);
    }
    EXPECT_EQ(std::memcmp(bytes.data() + file.Offset(file.pages[0]) + 40,
                          bytes.data() + file.Offset(file.pages[1]) + 40, 4056),
              0)
        << "equal data give equal cipher text";
    EXPECT_EQ(bytes[file.Offset(0) + 40] & 1, 1) << "the PFS page is plain";
    EXPECT_EQ(bytes[file.Offset(1) + 40], 1) << "the EAM page is plain";

    {
      // The file's algorithm wins over the one asked for.
      TOpened o(file.path, "geheim", static_cast<TVLMCryptoAlgorithm>((row.Algorithm + 1) % 8));
      EXPECT_EQ(o.pm.Password()->CryptoAlgorithm, row.Algorithm);
      for (int i = 0; i < 3; ++i) {
        TVLMPage* p = o.pm.GetPage(1, file.pages[i], ptTableRecord, false);
        EXPECT_EQ(std::memcmp(p->PageData(), file.data[i].data(), 4056), 0) << i;
        o.pm.PutPage(p);
      }
    }
    bool ro = false, repair = false, mu = false;
    for (const char* password : {"falsch", "geheim2", ""}) {
      std::string msg;
      TVLMDiskPageManager wrong;
      EXPECT_EQ(CodeOf([&] { wrong.OpenDatabase(file.path, {password, row.Algorithm}, ro, repair, false, mu); }, &msg),
                30445)
          << password;
      EXPECT_EQ(msg, "Cannot open database - incorrect password - Native error: 30445");
    }
  }
}

TEST(PageCrypt, DamagedPagesFailTheirCheckUnlessIgnored) {
  quvtest::TempDir dir;
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  for (const TRow& row : kRows) {
    SCOPED_TRACE(CryptoAlgorithmName(row.Algorithm));
    const TCryptFile file(dir, row.Algorithm);
    const int32_t page = file.pages[2];
    // The two damages pile up: first a data byte, then the cipher number.
    for (const Case& c : {Case{"flipped data byte", 40 + 100, 0x5A}, Case{"unknown cipher", 20, 9}}) {
      {
        std::fstream f(file.path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekg(static_cast<std::streamoff>(file.Offset(page) + c.offset));
        const auto old = static_cast<uint8_t>(f.get());
        f.seekp(static_cast<std::streamoff>(file.Offset(page) + c.offset));
        f.put(static_cast<char>(c.value == old ? c.value ^ 0xFF : c.value));
      }
      TOpened o(file.path, "geheim");
      std::string msg;
      EXPECT_EQ(CodeOf([&] { o.pm.GetPage(1, page, ptTableRecord, false); }, &msg), 30446) << c.name;
      EXPECT_EQ(msg, "Decrypt page error. Check CRC failed. PageNo: " + std::to_string(page) + " - Native error: 30446");
      o.pm.SetIgnoreCRCErrors(true);
      EXPECT_EQ(CodeOf([&] { o.pm.PutPage(o.pm.GetPage(1, page, ptTableRecord, false)); }), 0) << c.name;
      // The undamaged pages still read.
      o.pm.SetIgnoreCRCErrors(false);
      EXPECT_EQ(CodeOf([&] { o.pm.PutPage(o.pm.GetPage(1, file.pages[0], ptTableRecord, false)); }), 0) << c.name;
    }
  }
}

TEST(PageCrypt, PlainFile) {
  // No password: the pages are plain, carry no CRC, and any password opens.
  quvtest::TempDir dir;
  const std::string path = dir.File("plain.quv");
  const auto data = Plain(1024 - 40);
  int32_t page = -1;
  {
    TVLMDiskPageManager plain;
    plain.CreateAndOpenDatabase(path, {}, 1024, 8);
    TVLMPage* p = plain.AddPage(1, ptTableRecord);
    std::memcpy(p->PageData(), data.data(), data.size());
    page = p->PageNo();
    plain.PutPage(p);
    plain.ApplyChanges(1);
  }
  const auto bytes = ReadAll(path);
  EXPECT_EQ(bytes[offsetof(TVLMDBHeader, Encrypted)], 0);
  TVLMDiskPageHeader h;
  std::memcpy(&h, bytes.data() + 380 + size_t(page) * 1024, sizeof h);
  EXPECT_EQ(uint32_t{h.CRC32}, 0u);
  EXPECT_EQ(std::memcmp(bytes.data() + 380 + size_t(page) * 1024 + 40, data.data(), data.size()), 0);
  TOpened o(path, "whatever");
  EXPECT_FALSE(o.pm.Encrypted());
}
