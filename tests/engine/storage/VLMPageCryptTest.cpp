/*
 * Checks page encryption on bare buffers and in whole database files. The buffer tests encrypt in
 * place, compare the result with the input or with a cipher set up by hand, and decrypt again. The
 * file tests write pages through a page manager, let it go out of scope, then read or patch the
 * raw file and open it with a new manager. They count on the file's layout: 380 bytes before page
 * 0, then pages of the size given at creation, each starting with a 40-byte header.
 */
#include "engine/storage/VLMPageCrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "engine/foundation/VLMCipher.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/storage/VLMDiskPageManager.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The bytes run 7, 38, 69 and so on, and repeat only after 256, because 31 is odd. The same length
// gives the same bytes each time, so a test can rebuild the expected data by calling this again.
std::vector<uint8_t> Plain(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + 7);
  return v;
}

// The manager lives as long as this object, so a block around it bounds how long the file is in
// use. An error from OpenDatabase leaves through the constructor.
struct TOpened {
  TVLMDiskPageManager pm;
  TOpened(const std::string& path, const std::string& password, TVLMCryptoAlgorithm algorithm = craRijndael_128) {
    bool ro = false, repair = false, mu = false;
    pm.OpenDatabase(path, {password, algorithm}, ro, repair, false, mu);
  }
};

}  // namespace

TEST(PageCrypt, EveryAlgorithmRoundTripsAndKeepsTheLength) {
  for (uint8_t alg = 0; alg <= 7; ++alg) {
    // Counted in 16-byte blocks, 256 divides evenly, 4056 leaves 8 bytes over, 23 leaves 7, and 1
    // is less than a block. 4056 is also what a 4096-byte page holds after its header.
    for (size_t n : {size_t{256}, size_t{4056}, size_t{1}, size_t{23}}) {
      auto data = Plain(n);
      const auto original = data;
      ASSERT_TRUE(EncryptBuffer(alg, data.data(), static_cast<int32_t>(n), "geheim")) << int(alg);
      EXPECT_NE(data, original) << int(alg) << " " << n;
      ASSERT_TRUE(DecryptBuffer(alg, data.data(), static_cast<int32_t>(n), "geheim"));
      EXPECT_EQ(data, original) << int(alg) << " " << n;
      // A true result says nothing about the password: the call succeeds with a different one too,
      // and only the bytes tell.
      ASSERT_TRUE(DecryptBuffer(alg, data.data(), static_cast<int32_t>(n), "anders"));
      EXPECT_NE(data, original) << "another password gives other bytes";
    }
  }
  auto data = Plain(64);
  const auto original = data;
  // 8 is one past the numbers tried above. The call still returns true, so the result does not
  // show that nothing was encrypted.
  EXPECT_TRUE(EncryptBuffer(8, data.data(), 64, "x")) << "an unknown algorithm leaves the data";
  EXPECT_EQ(data, original);
}

TEST(PageCrypt, KeyFromTheRowsHashAndAnAllFFVector) {
  // AES-128 keyed with the RIPEMD-128 digest of the password, CTS from a
  // vector of 0xFF bytes.
  auto expected = Plain(100);
  TCipher_Rijndael reference;
  const std::string digest = THash::CalcString(THash_RipeMD128::Class(), "geheim", nullptr, 1);
  // Init below is told to read 16 bytes from the digest, so a shorter one must stop the test here.
  ASSERT_EQ(digest.size(), 16u);
  uint8_t vector[16];
  std::memset(vector, 0xFF, sizeof vector);
  reference.Init(digest.data(), 16, vector);
  reference.SetMode(cmCTS);
  reference.EncodeBuffer(expected.data(), expected.data(), 100);
  auto data = Plain(100);
  EncryptBuffer(craRijndael_128, data.data(), 100, "geheim");
  EXPECT_EQ(data, expected);
}

TEST(PageCrypt, EncryptedFile) {
  quvtest::TempDir dir;
  const std::string path = dir.File("crypt.quv");
  const auto plain = Plain(4056);
  int32_t first = -1, second = -1;
  {
    TVLMDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, {"geheim", craTwofish_256}, 4096, 8);
    // Both pages get the same content, so that their cipher texts can be compared with each other
    // in the file.
    for (int32_t* n : {&first, &second}) {
      TVLMPage* p = pm.AddPage(1, ptTableRecord);
      std::memcpy(p->PageData(), plain.data(), plain.size());
      *n = p->PageNo();
      pm.PutPage(p);
    }
    pm.ApplyChanges(1);
    TVLMPage* p = pm.GetPage(1, first, ptTableRecord, false);
    EXPECT_EQ(std::memcmp(p->PageData(), plain.data(), plain.size()), 0) << "the cached image stays plain";
    pm.PutPage(p);
  }
  const auto bytes = ReadAll(path);
  // Page 2, for example, starts at 380 + 2 * 4096 = 8572. The pointer leads into bytes, which must
  // stay unchanged while it is used.
  auto at = [&](int32_t page) { return bytes.data() + 380 + size_t(page) * 4096; };
  EXPECT_EQ(bytes[43], 0xFF);
  EXPECT_EQ(bytes[76 + 2], craTwofish_256);
  // Headers are plain; the data is not, and equal data give equal cipher text.
  EXPECT_EQ(std::memcmp(at(first), "VLMP", 4), 0);
  EXPECT_EQ(at(first)[20], craTwofish_256);
  uint32_t crc;
  std::memcpy(&crc, at(first) + 14, 4);
  // The check value is taken over the plain data, so a reader has to decrypt a page before it can
  // verify it.
  EXPECT_EQ(crc, UpdateCrc32(0, plain.data(), 4056));
  EXPECT_NE(std::memcmp(at(first) + 40, plain.data(), 4056), 0);
  EXPECT_EQ(std::memcmp(at(first) + 40, at(second) + 40, 4056), 0);
  EXPECT_EQ(at(0)[40] & 1, 1) << "the PFS page is plain";
  EXPECT_EQ(at(1)[40], 1) << "the EAM page is plain";

  {
    TOpened o(path, "geheim", craRijndael_128);  // the file's algorithm wins
    EXPECT_EQ(o.pm.Password()->CryptoAlgorithm, craTwofish_256);
    TVLMPage* p = o.pm.GetPage(1, first, ptTableRecord, false);
    EXPECT_EQ(std::memcmp(p->PageData(), plain.data(), plain.size()), 0);
    o.pm.PutPage(p);
  }
  std::string msg;
  TVLMDiskPageManager wrong;
  bool ro = false, repair = false, mu = false;
  EXPECT_EQ(CodeOf([&] { wrong.OpenDatabase(path, {"falsch", craRijndael_128}, ro, repair, false, mu); }, &msg), 30445);
  EXPECT_EQ(msg, "Cannot open database - incorrect password - Native error: 30445");
  TVLMDiskPageManager none;
  EXPECT_EQ(CodeOf([&] { none.OpenDatabase(path, {"", craRijndael_128}, ro, repair, false, mu); }), 30445);
}

TEST(PageCrypt, DamagedPagesFailTheirCheckUnlessIgnored) {
  quvtest::TempDir dir;
  const std::string path = dir.File("crc.quv");
  int32_t page = -1;
  {
    TVLMDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, {"geheim", craRijndael_256}, 1024, 8);
    TVLMPage* p = pm.AddPage(1, ptTableRecord);
    p->PageData()[0] = 42;
    page = p->PageNo();
    pm.PutPage(p);
    pm.ApplyChanges(1);
  }
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  // Offset 140 lies in the encrypted data, and offset 20 is the header byte that names the
  // algorithm. Both passes patch the same file, so the first damage is still there in the second.
  for (const Case& c : {Case{"flipped data byte", 40 + 100, 0x5A}, Case{"unknown cipher", 20, 9}}) {
    {
      // Opening for both input and output keeps the file's content, so one byte is replaced in
      // place. The block closes the stream, which flushes it, before the database is opened.
      std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(static_cast<std::streamoff>(380 + size_t(page) * 1024 + c.offset));
      f.put(static_cast<char>(c.value));
    }
    TOpened o(path, "geheim");
    std::string msg;
    EXPECT_EQ(CodeOf([&] { o.pm.GetPage(1, page, ptTableRecord, false); }, &msg), 30446) << c.name;
    EXPECT_EQ(msg, "Decrypt page error. Check CRC failed. PageNo: " + std::to_string(page) + " - Native error: 30446");
    o.pm.SetIgnoreCRCErrors(true);
    // With check errors ignored, the same call hands out the page, which has to be put back. The
    // call that threw above gave none.
    o.pm.PutPage(o.pm.GetPage(1, page, ptTableRecord, false));
  }
  // A plain file opens with any password.
  TVLMDiskPageManager plain;
  plain.CreateAndOpenDatabase(dir.File("plain.quv"), {}, 1024, 8);
  plain.CloseDatabase();
  TOpened o(dir.File("plain.quv"), "whatever");
  EXPECT_FALSE(o.pm.Encrypted());
}
