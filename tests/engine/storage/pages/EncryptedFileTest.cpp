// Encrypted database files: the page manager enciphers page data on the
// way to the file, under every algorithm, and checks it on the way back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/foundation/VLMCompression.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/file/FileWrites.h"
#include "tests/engine/storage/file/PageCryptTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::kRows;
using quvtest::Plain;
using quvtest::TRow;

namespace {

// Builds small database files through the page manager and checks both their raw bytes and what a
// fresh manager reads back from them. One helper writes three record pages and commits them, so
// that a test starts from a finished file; another opens an existing file with a given password.
// The tests cover the layout on disk, wrong passwords, journaled images, damaged bytes and a file
// without a password. Byte positions are worked out by hand from the page number, so they hold
// only for the page size given at creation.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct TOpened {
  TVLMDiskPageManager pm;
  TOpened(const std::string& path, const std::string& password, TVLMCryptoAlgorithm algorithm = craRijndael_128) {
    bool ro = false, repair = false, mu = false;
    pm.OpenDatabase(path, {password, algorithm}, ro, repair, false, mu);
  }
};

// An encrypted file of 4096-byte pages: two pages with equal data and a third
// with other data.
struct TCryptFile {
  std::string path;
  std::vector<uint8_t> data[3];
  int32_t pages[3] = {-1, -1, -1};

  // The 4056 data bytes are a 4096-byte page less its 40-byte header. The manager is local to the
  // constructor, so it is gone before a test opens or reads the file.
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
    // Commits under the same session number, 1, that the pages were added with.
    pm.ApplyChanges(1);
    // Reads the page again after the commit: enciphering the cached buffer in place would make
    // this compare fail.
    TVLMPage* p = pm.GetPage(1, pages[0], ptTableRecord, false);
    EXPECT_EQ(std::memcmp(p->PageData(), data[0].data(), data[0].size()), 0) << "the cached image stays plain";
    pm.PutPage(p);
  }

  // Pages follow one another from byte 380, so page 2 starts at 380 + 2 * 4096 = 8572. The factor
  // must match the page size passed to CreateAndOpenDatabase.
  size_t Offset(int32_t page) const { return 380 + size_t(page) * 4096; }
};

}  // namespace

TEST(PageCrypt, EncryptedFileUnderEveryAlgorithm) {
  quvtest::TempDir dir;
  for (const TRow& row : kRows) {
    SCOPED_TRACE(CryptoAlgorithmName(row.Algorithm));
    const TCryptFile file(dir, row.Algorithm);
    const auto bytes = ReadAll(file.path);
    EXPECT_EQ(bytes[offsetof(TVLMDBHeader, Encrypted)], 0xFF);
    // The crypto header lies directly behind the database header.
    EXPECT_EQ(bytes[VLMDBHeaderSize + offsetof(TVLMCryptoHeader, CryptoAlgorithm)], row.Algorithm);
    // The page headers read without a password; the data does not.
    for (int i = 0; i < 3; ++i) {
      TVLMDiskPageHeader h;
      std::memcpy(&h, bytes.data() + file.Offset(file.pages[i]), sizeof h);
      EXPECT_EQ(std::memcmp(h.Signature, "VLMP", 4), 0);
      // The braces copy the field, so gtest's reference parameters bind to a temporary and not to
      // the header field itself.
      EXPECT_EQ(uint16_t{h.PageType}, ptTableRecord);
      EXPECT_EQ(uint8_t{h.Cipherype}, row.Algorithm);
      // The checksum is taken over the plain data, not the cipher text, so it can be compared only
      // after deciphering.
      EXPECT_EQ(uint32_t{h.CRC32}, UpdateCrc32(0, file.data[i].data(), 4056));
      EXPECT_NE(std::memcmp(bytes.data() + file.Offset(file.pages[i]) + 40, file.data[i].data(), 4056), 0);
    }
    // Holds only while nothing page-specific, such as the page number, enters the cipher.
    EXPECT_EQ(std::memcmp(bytes.data() + file.Offset(file.pages[0]) + 40,
                          bytes.data() + file.Offset(file.pages[1]) + 40, 4056),
              0)
        << "equal data give equal cipher text";
    EXPECT_EQ(bytes[file.Offset(0) + 40] & 1, 1) << "the PFS page is plain";
    EXPECT_EQ(bytes[file.Offset(1) + 40], 1) << "the EAM page is plain";

    {
      // The file's algorithm wins over the one asked for.
      TOpened o(file.path, "geheim", static_cast<TVLMCryptoAlgorithm>((row.Algorithm + 1) % 8));
      // The request differs from the file's algorithm in every row: for number 7, (7 + 1) % 8 asks
      // for 0.
      EXPECT_EQ(o.pm.Password()->CryptoAlgorithm, row.Algorithm);
      for (int i = 0; i < 3; ++i) {
        TVLMPage* p = o.pm.GetPage(1, file.pages[i], ptTableRecord, false);
        EXPECT_EQ(std::memcmp(p->PageData(), file.data[i].data(), 4056), 0) << i;
        o.pm.PutPage(p);
      }
    }
    bool ro = false, repair = false, mu = false;
    // "geheim2" begins with the right password, so a check that compared only a prefix would let
    // it through.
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

// A cached page of an enciphered file holds its plain data, not what the
// file holds: a change marked before it began is journaled from the file.
TEST(PageCrypt, AChangedPageIsJournaledAsTheFileHoldsIt) {
  quvtest::TempDir dir;
  TCryptFile file(dir, craRijndael_128);
  TOpened o(file.path, "geheim");
  // Taking the page and giving it back first means that BeforeChange below runs on a page that was
  // already read from the file.
  TVLMPage* p = o.pm.GetPage(1, file.pages[2], ptTableRecord, false);
  o.pm.PutPage(p);
  p = o.pm.GetPage(1, file.pages[2], ptTableRecord, false);
  p->BeforeChange();
  p->PageData()[0] ^= 1;
  p->SetIsDirty(true);
  o.pm.PutPage(p);
  quvtest::TJournalImages images(file.path);
  {
    // Observes only the commit; the scope ends before the counts are checked.
    const quvtest::TObserving observing(&images);
    o.pm.ApplyChanges(1);
  }
  EXPECT_EQ(images.Images, 2) << "the header and the page";
  EXPECT_EQ(images.Differing, 0);
}

TEST(PageCrypt, DamagedPagesFailTheirCheckUnlessIgnored) {
  quvtest::TempDir dir;
  struct Case {
    const char* name;
    // Counted from the start of the page, header included: 40 + 100 is data byte 100, while 20
    // lies inside the header.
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
        // Opening for both input and output keeps the contents, where output alone would truncate
        // the file. The block closes the stream, so the byte is written before the file is opened
        // again.
        std::fstream f(file.path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekg(static_cast<std::streamoff>(file.Offset(page) + c.offset));
        const auto old = static_cast<uint8_t>(f.get());
        // Reading moved the position on by one, and a file stream needs a seek between a read and
        // a write.
        f.seekp(static_cast<std::streamoff>(file.Offset(page) + c.offset));
        // Makes sure that the byte really changes: if it already holds 0x5A, 0xA5 is written
        // instead.
        f.put(static_cast<char>(c.value == old ? c.value ^ 0xFF : c.value));
      }
      // A new manager for each damage has no cached copy of the page and must read it from the
      // file.
      TOpened o(file.path, "geheim");
      std::string msg;
      EXPECT_EQ(CodeOf([&] { o.pm.GetPage(1, page, ptTableRecord, false); }, &msg), 30446) << c.name;
      EXPECT_EQ(msg, "Decrypt page error. Check CRC failed. PageNo: " + std::to_string(page) + " - Native error: 30446");
      o.pm.SetIgnoreCRCErrors(true);
      // Here the page is returned despite the damage, so it has to be given back with PutPage.
      EXPECT_EQ(CodeOf([&] { o.pm.PutPage(o.pm.GetPage(1, page, ptTableRecord, false)); }), 0) << c.name;
      // The undamaged pages still read.
      o.pm.SetIgnoreCRCErrors(false);
      // Checking is on again by now, so this read passes on a matching checksum and not because
      // errors are ignored.
      EXPECT_EQ(CodeOf([&] { o.pm.PutPage(o.pm.GetPage(1, file.pages[0], ptTableRecord, false)); }), 0) << c.name;
    }
  }
}

TEST(PageCrypt, PlainFile) {
  // No password: the pages are plain, carry no CRC, and any password opens.
  quvtest::TempDir dir;
  const std::string path = dir.File("plain.quv");
  // A 1024-byte page less its 40-byte header leaves 984 data bytes.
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
