/*
 * Checks how a BLOB is kept in a chain of compressed blocks inside a larger memory stream, and
 * what is raised when that chain is damaged or the stream fails. Tests write a value through one
 * TVLMCompressedBLOBStream, keep the descriptor it ends with, and open a second one on the same
 * Store with that descriptor to read it back. The descriptor is the link between the two: it must
 * be fetched again after each change, because block count and sizes are held there. The damage
 * tests patch bytes or headers directly in Store and compare native error codes, which tell
 * failures apart by the step that hit them.
 */
#include "engine/foundation/VLMCompressedBLOBStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "tests/engine/foundation/CompressionTestData.h"

namespace vlm {
namespace {

// A BlockSize of 0 asks a newly created BLOB to take the default for its mode; opening an existing
// compressed BLOB with 0 is an error instead (see BadDescriptors).
TVLMBLOBDescriptor Descriptor(TVLMCompressionAlgorithm Algorithm, uint8_t Mode, int32_t BlockSize,
                              int64_t StartPosition = 0) {
  TVLMBLOBDescriptor d;
  d.CompressionAlgorithm = Algorithm;
  d.CompressionMode = Mode;
  d.BlockSize = BlockSize;
  d.StartPosition = StartPosition;
  return d;
}

// An underlying memory stream and BLOBs on it.
class BLOBStreamTest : public ::testing::Test {
protected:
  TVLMMemoryStream Store;

  // Writes Data into a new BLOB in Chunk-byte pieces; returns its descriptor.
  TVLMBLOBDescriptor WriteBLOB(const TVLMBLOBDescriptor& d, const std::vector<uint8_t>& Data, size_t Chunk = 0) {
    // The final true creates a new BLOB; ReadAll passes false to open an existing one.
    TVLMCompressedBLOBStream blob(&Store, d, true);
    // With empty Data this leaves Chunk at 0, which is harmless: the loop below ends before its
    // first pass, so it cannot spin on a zero step.
    if (Chunk == 0) Chunk = Data.size();
    for (size_t at = 0; at < Data.size(); at += Chunk) {
      int32_t n = static_cast<int32_t>(std::min(Chunk, Data.size() - at));
      EXPECT_EQ(blob.Write(Data.data() + at, n), n);
    }
    // Taken after the writes, since the descriptor passed in still has the counts from before
    // them.
    return blob.BLOBDescriptor();
  }

  std::vector<uint8_t> ReadAll(const TVLMBLOBDescriptor& d, bool Repair = false) {
    // No Seek is needed before the Read below: a freshly opened BLOB stands at position 0.
    TVLMCompressedBLOBStream blob(&Store, d, false, Repair);
    std::vector<uint8_t> out(static_cast<size_t>(blob.Size()));
    if (!out.empty()) {
      EXPECT_EQ(blob.Read(out.data(), static_cast<int32_t>(out.size())), static_cast<int32_t>(out.size()));
    }
    return out;
  }

  std::vector<uint8_t> ReadAt(TVLMCompressedBLOBStream& Blob, int64_t Position, int32_t Count) {
    std::vector<uint8_t> out(static_cast<size_t>(Count));
    Blob.Seek(Position, soBeginning);
    // A short read shrinks the result, so callers see the end of the BLOB as a smaller vector,
    // down to an empty one.
    out.resize(static_cast<size_t>(Blob.Read(out.data(), Count)));
    return out;
  }

  TVLMCompressedStreamBlockHeader HeaderAt(int64_t Position) {
    TVLMCompressedStreamBlockHeader h;
    // Copied rather than cast: a header follows compressed data of arbitrary length, so its
    // address need not be aligned for its integer fields.
    std::memcpy(&h, Store.Buffer() + Position, sizeof(h));
    return h;
  }
  void PutHeader(int64_t Position, const TVLMCompressedStreamBlockHeader& h) {
    std::memcpy(Store.Buffer() + Position, &h, sizeof(h));
  }
};

// The native code and message of what F raises; 0 when nothing is raised.
template <class F>
std::pair<int32_t, std::string> ErrorOf(F&& f) {
  try {
    f();
  } catch (const EVLMException& e) {
    // Other exception types are not caught here; they reach the test framework and fail the test.
    return {e.NativeError(), e.Message()};
  }
  return {0, ""};
}

TEST(VLMBLOBRecords, LayoutAndDefaults) {
  // These sizes and offsets are the stored layout. The records are packed: the 8-byte
  // StartPosition sits at 20 and OffsetToNextHeader at 12, neither a multiple of 8. The tests
  // below also rely on a header taking 20 bytes.
  EXPECT_EQ(sizeof(TVLMBLOBDescriptor), 32u);
  EXPECT_EQ(offsetof(TVLMBLOBDescriptor, StartPosition), 20u);
  EXPECT_EQ(offsetof(TVLMBLOBDescriptor, CompressionAlgorithm), 28u);
  EXPECT_EQ(sizeof(TVLMCompressedStreamBlockHeader), 20u);
  EXPECT_EQ(offsetof(TVLMCompressedStreamBlockHeader, OffsetToNextHeader), 12u);
  // Modes at both ends of each band, so a shifted boundary shows up: 1 to 3, 4 to 6 and 7 to 9
  // each share a block size.
  struct {
    uint8_t Mode;
    int32_t BlockSize;
  } cases[] = {{0, 102400}, {1, 524288}, {3, 524288}, {4, 1048576}, {6, 1048576}, {7, 1572864}, {9, 1572864}};
  for (const auto& c : cases) EXPECT_EQ(DefaultBLOBBlockSize(c.Mode), c.BlockSize) << int(c.Mode);
}

TEST(VLMBLOBRecords, HeadersArrayGrowthAndSearch) {
  TVLMCompressedStreamBlockHeadersArray a;
  // An empty array also answers 0, so the result alone does not prove that an item exists.
  EXPECT_EQ(a.FindPosition(5), 0);
  TVLMCompressedStreamBlockHeader h;
  for (int64_t pos : {0, 100, 250}) a.AppendItem(h, pos);
  EXPECT_EQ(a.ItemCount, 3);
  EXPECT_EQ(a.AllocItemCount, 20);  // first growth step doubles 10
  // The search yields the last header at or before the position: with headers at 0, 100 and 250,
  // position 249 still belongs to item 1, and anything from 250 on belongs to item 2.
  EXPECT_EQ(a.FindPosition(100), 1);
  EXPECT_EQ(a.FindPosition(249), 1);
  EXPECT_EQ(a.FindPosition(1000), 2);
  EXPECT_EQ(a.FindPosition(50), 0);
  a.SetSize(25);
  EXPECT_EQ(a.AllocItemCount, 60);  // 20 + 40
  a.SetSize(2);
  EXPECT_EQ(a.AllocItemCount, 2);  // freed part 58 > 10
  a.SetSize(0);
  EXPECT_EQ(a.AllocItemCount, 0);
  EXPECT_TRUE(a.Items.empty());
}

TEST_F(BLOBStreamTest, NewBLOBTakesTheModesBlockSize) {
  TVLMCompressedBLOBStream blob(&Store, Descriptor(acaZLIB, 5, 0), true);
  EXPECT_EQ(blob.BlockSize(), 1048576);
  // The unary plus passes a copy of the value. EXPECT_EQ takes its arguments by reference, and a
  // reference into a packed record could be misaligned.
  EXPECT_EQ(+blob.BLOBDescriptor().BlockSize, 1048576);
  EXPECT_EQ(+blob.BLOBDescriptor().NumBlocks, 0);
}

TEST_F(BLOBStreamTest, BlockLayoutOfTwoBlocks) {
  // One byte more than the block size of mode 5, so the second block holds a single byte.
  auto data = testdata::TextBytes(1048577, 2);
  auto d = WriteBLOB(Descriptor(acaZLIB, 5, 0), data);
  EXPECT_EQ(+d.NumBlocks, 2);
  EXPECT_EQ(+d.UncompressedSize, 1048577);
  auto h0 = HeaderAt(0);
  EXPECT_EQ(+h0.UncompressedSize, 1048576);
  // The offset counts from the start of its own header, not from the start of the stream: 20 bytes
  // of header plus the compressed data.
  EXPECT_EQ(+h0.OffsetToNextHeader, 20 + h0.CompressedSize);
  // The checksum covers the plain bytes, not the compressed ones.
  EXPECT_EQ(+h0.Crc32, UpdateCrc32(0, data.data(), 1048576));
  auto h1 = HeaderAt(h0.OffsetToNextHeader);
  EXPECT_EQ(+h1.UncompressedSize, 1);
  EXPECT_EQ(+h1.OffsetToNextHeader, 20 + h1.CompressedSize);
  // The last block's offset is filled in too and leads to the end of the chain, so the two offsets
  // add up to the whole stream.
  EXPECT_EQ(Store.Size(), h0.OffsetToNextHeader + h1.OffsetToNextHeader);
  EXPECT_TRUE(ReadAll(d) == data);
}

TEST_F(BLOBStreamTest, SmallWritesShareTheLastBlock) {
  TVLMCompressedBLOBStream blob(&Store, Descriptor(acaBZIP, 1, 0), true);
  EXPECT_EQ(blob.Write("abc", 3), 3);
  EXPECT_EQ(blob.Write("def", 3), 3);
  EXPECT_EQ(+blob.BLOBDescriptor().NumBlocks, 1);
  // Both writes end up in the block at position 0, whose header then counts 3 + 3 = 6 plain bytes.
  EXPECT_EQ(+HeaderAt(0).UncompressedSize, 6);
  EXPECT_EQ(ReadAt(blob, 0, 10), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
}

TEST_F(BLOBStreamTest, NoWritesInTheMiddle) {
  auto d = WriteBLOB(Descriptor(acaZLIB, 1, 0), testdata::TextBytes(10));
  auto before = std::vector<uint8_t>(Store.Buffer(), Store.Buffer() + Store.Size());
  TVLMCompressedBLOBStream blob(&Store, d, false);
  // The BLOB was just opened and stands at 0 of 10, so this would overwrite existing bytes. It is
  // declined through the return value 0, not by an exception.
  EXPECT_EQ(blob.Write("xy", 2), 0);
  EXPECT_EQ(blob.Size(), 10);
  EXPECT_EQ(std::vector<uint8_t>(Store.Buffer(), Store.Buffer() + Store.Size()), before);
}

// Every algorithm and a spread of modes, with sizes around the block
// boundaries, written in pieces that straddle blocks and read back from
// random places.
TEST_F(BLOBStreamTest, RoundTripsAtBlockBoundaries) {
  const int32_t bs = 4096;
  const int64_t sizes[] = {0, 1, bs - 1, bs, bs + 1, 3 * bs - 1, 3 * bs, 3 * bs + 1};
  for (auto algorithm : {acaNone, acaZLIB, acaBZIP, acaPPM}) {
    for (uint8_t mode : {1, 5, 9}) {
      for (int64_t size : sizes) {
        SCOPED_TRACE(testing::Message() << int(algorithm) << "/" << int(mode) << "/" << size);
        Store.SetSize(0);
        // Seven bytes in front make the BLOB start at 7, which would expose code that mistakes
        // BLOB positions for stream positions.
        Store.Write("1234567", 7);
        auto data = testdata::TextBytes(static_cast<size_t>(size), static_cast<uint32_t>(size));
        // Pieces of 1500 do not divide 4096: the third one covers bytes 3000 to 4499 and so
        // crosses the first block boundary.
        auto d = WriteBLOB(Descriptor(algorithm, mode, bs, 7), data, 1500);
        EXPECT_EQ(+d.UncompressedSize, size);
        if (algorithm != acaNone) {
          // Rounds up to whole blocks: 4096 bytes give 1, 4097 give 2, and 0 gives none.
          // Uncompressed BLOBs have no blocks and are left out.
          EXPECT_EQ(+d.NumBlocks, (size + bs - 1) / bs);
        }
        EXPECT_TRUE(ReadAll(d) == data);
        TVLMCompressedBLOBStream blob(&Store, d, false);
        for (int64_t at : {int64_t{0}, size / 2, size - 1, int64_t{bs - 1}, int64_t{bs}}) {
          // Drops probes outside short values; for size 0 none remain, as size - 1 is -1 and the
          // others are not below 0.
          if (at < 0 || at >= size) continue;
          auto part = ReadAt(blob, at, 2000);
          size_t n = static_cast<size_t>(std::min<int64_t>(2000, size - at));
          ASSERT_EQ(part.size(), n);
          EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin() + at));
        }
      }
    }
  }
}

TEST_F(BLOBStreamTest, RoundTripsLargeValues) {
  struct {
    TVLMCompressionAlgorithm Algorithm;
    uint8_t Mode;
    size_t Size;
  } cases[] = {{acaPPM, 4, 1 << 20}, {acaBZIP, 9, 1 << 20}, {acaZLIB, 9, 20 << 20}};
  for (const auto& c : cases) {
    Store.SetSize(0);
    auto data = c.Size > (1 << 20) ? testdata::RandomBytes(c.Size, 3) : testdata::TextBytes(c.Size, 3);
    auto d = WriteBLOB(Descriptor(c.Algorithm, c.Mode, 0), data, 300000);
    EXPECT_TRUE(ReadAll(d) == data) << int(c.Algorithm);
  }
}

TEST_F(BLOBStreamTest, UncompressedIsAWindow) {
  Store.Write("HEAD", 4);
  auto d = WriteBLOB(Descriptor(acaNone, 0, 0, 4), {'v', 'a', 'l', 'u', 'e'});
  EXPECT_EQ(+d.UncompressedSize, 5);
  EXPECT_EQ(+d.NumBlocks, 0);
  // No headers are stored: 4 bytes of "HEAD" plus the 5 of the value.
  EXPECT_EQ(Store.Size(), 9);
  EXPECT_EQ(ReadAll(d), (std::vector<uint8_t>{'v', 'a', 'l', 'u', 'e'}));
  TVLMCompressedBLOBStream blob(&Store, d, false);
  EXPECT_EQ(blob.CompressionRate(), 0.0);
  EXPECT_EQ(ReadAt(blob, 3, 10), (std::vector<uint8_t>{'u', 'e'}));
  blob.SetSize(2);
  // Shrinking an uncompressed BLOB cuts the underlying stream as well: 4 + 2 = 6.
  EXPECT_EQ(Store.Size(), 6);
  EXPECT_EQ(+blob.BLOBDescriptor().UncompressedSize, 2);

  // The window would have to reach 4 + 50 = 54, but the stream ends at 6.
  d.UncompressedSize = 50;
  auto e = ErrorOf([&] { TVLMCompressedBLOBStream(&Store, d, false); });
  EXPECT_EQ(e.first, 10081);
  EXPECT_EQ(e.second, "Stream size = 6 too small. Should be at least = 54 - Native error: 10081");
  TVLMCompressedBLOBStream repaired(&Store, d, false, true);
  // With Repair on, the claimed size is accepted as it stands, though the stream holds 2 bytes of
  // the value.
  EXPECT_EQ(repaired.Size(), 50);
}

TEST_F(BLOBStreamTest, CompressionRate) {
  auto d = WriteBLOB(Descriptor(acaZLIB, 9, 4096), std::vector<uint8_t>(100000, 'z'));
  TVLMCompressedBLOBStream blob(&Store, d, false);
  // The rate is the percentage saved. 100000 bytes make 25 blocks, whose headers alone cost 500
  // bytes, so it stays below 100.
  EXPECT_GT(blob.CompressionRate(), 90.0);
  EXPECT_LT(blob.CompressionRate(), 100.0);
  // Store holds nothing but this BLOB, so the compressed size includes the block headers.
  EXPECT_EQ(blob.CompressedSize(), Store.Size());
}

TEST_F(BLOBStreamTest, TruncationAndExtension) {
  const int32_t bs = 1000;
  auto data = testdata::TextBytes(3500, 8);
  auto d = WriteBLOB(Descriptor(acaZLIB, 6, bs), data);
  {
    TVLMCompressedBLOBStream blob(&Store, d, false);
    const int64_t length = Store.Size();
    // Standing at 3500 shows that truncation pulls the position back to the new end.
    blob.Seek(0, soEnd);
    blob.SetSize(2 * bs);
    EXPECT_EQ(+blob.BLOBDescriptor().NumBlocks, 2);
    EXPECT_EQ(blob.Size(), 2 * bs);
    EXPECT_EQ(blob.Position(), 2 * bs);
    EXPECT_EQ(Store.Size(), length);  // the stream keeps its length
    d = blob.BLOBDescriptor();
  }
  EXPECT_TRUE(ReadAll(d) == std::vector<uint8_t>(data.begin(), data.begin() + 2 * bs));

  Store.SetSize(0);
  d = WriteBLOB(Descriptor(acaZLIB, 6, bs), data);
  {
    TVLMCompressedBLOBStream blob(&Store, d, false);
    // The cut falls inside block 2, which is stored again with its first 5 bytes; unlike the cut
    // on a block boundary above, the stream is then shortened to the end of that block.
    blob.SetSize(2 * bs + 5);
    EXPECT_EQ(+blob.BLOBDescriptor().NumBlocks, 3);
    const auto& headers = blob.Headers();
    EXPECT_EQ(+headers.Items[2].UncompressedSize, 5);
    EXPECT_EQ(Store.Size(), headers.Positions[2] + headers.Items[2].OffsetToNextHeader);
    // Growing again writes zeros behind the kept bytes.
    blob.SetSize(2 * bs + 1500);
    EXPECT_EQ(+blob.BLOBDescriptor().NumBlocks, 4);
    d = blob.BLOBDescriptor();
  }
  auto expected = std::vector<uint8_t>(data.begin(), data.begin() + 2 * bs + 5);
  expected.resize(2 * bs + 1500, 0);
  EXPECT_TRUE(ReadAll(d) == expected);

  // A write beyond the end fills the gap with zeros first.
  {
    TVLMCompressedBLOBStream blob(&Store, d, false);
    // Moves to 3510 in a BLOB of 3500 bytes; seeking alone does not extend it, the write does.
    blob.Seek(10, soEnd);
    EXPECT_EQ(blob.Write("!", 1), 1);
    d = blob.BLOBDescriptor();
  }
  expected.resize(expected.size() + 10, 0);
  expected.push_back('!');
  EXPECT_TRUE(ReadAll(d) == expected);

  // Truncation to nothing, then a fresh value.
  {
    TVLMCompressedBLOBStream blob(&Store, d, false);
    blob.SetSize(0);
    EXPECT_EQ(+blob.BLOBDescriptor().NumBlocks, 0);
    EXPECT_EQ(blob.Write("new", 3), 3);
    d = blob.BLOBDescriptor();
  }
  EXPECT_EQ(ReadAll(d), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST_F(BLOBStreamTest, Seeks) {
  auto d = WriteBLOB(Descriptor(acaPPM, 2, 100), testdata::TextBytes(450, 4));
  TVLMCompressedBLOBStream blob(&Store, d, false);
  // Targets before the start are clamped to 0, while those past the end are kept and reads there
  // return 0.
  EXPECT_EQ(blob.Seek(-5, soBeginning), 0);
  EXPECT_EQ(blob.Seek(250, soBeginning), 250);
  EXPECT_EQ(blob.Seek(-50, soCurrent), 200);
  EXPECT_EQ(blob.Seek(-1, soEnd), 449);
  EXPECT_EQ(blob.Seek(100, soEnd), 550);
  char c;
  EXPECT_EQ(blob.Read(&c, 1), 0);
  // Adding to the current 550 would overflow, so the result stops at INT64_MAX.
  EXPECT_EQ(blob.Seek(INT64_MAX, soCurrent), INT64_MAX);
  EXPECT_EQ(blob.Read(&c, 1), 0);
}

// --- damaged chains ---

class DamagedBLOBTest : public BLOBStreamTest {
protected:
  const int32_t bs = 2000;
  std::vector<uint8_t> Data = testdata::TextBytes(5000, 12);
  TVLMBLOBDescriptor D;
  int64_t H1 = 0, H2 = 0;  // positions of headers 1 and 2

  void SetUp() override {
    // 5000 bytes in blocks of 2000 give plain sizes of 2000, 2000 and 1000.
    D = WriteBLOB(Descriptor(acaZLIB, 6, bs), Data);
    H1 = HeaderAt(0).OffsetToNextHeader;
    // Offsets are relative to their own header, so the position of header 1 has to be added.
    H2 = H1 + HeaderAt(H1).OffsetToNextHeader;
  }
  std::pair<int32_t, std::string> ReadError(int64_t Position, bool Repair = false) {
    // Opens the BLOB anew each time, so errors from opening and from reading both end up in the
    // result.
    return ErrorOf([&] {
      TVLMCompressedBLOBStream blob(&Store, D, false, Repair);
      ReadAt(blob, Position, 10);
    });
  }
};

TEST_F(DamagedBLOBTest, WrongCrcFailsOnlyItsBlock) {
  auto h = HeaderAt(H1);
  // The data stays intact and only the stored checksum differs, so the block decodes and then
  // fails the comparison. Blocks 0 and 2 remain readable.
  h.Crc32 ^= 1;
  PutHeader(H1, h);
  auto e = ReadError(bs + 5);
  EXPECT_EQ(e.first, 10089);
  EXPECT_EQ(e.second.rfind("Decompress buffer failed. CheckSum = ", 0), 0u) << e.second;
  EXPECT_EQ(ReadError(5).first, 0);
  EXPECT_EQ(ReadError(2 * bs + 5).first, 0);
}

TEST_F(DamagedBLOBTest, FlippedDataByte) {
  // Hits byte 10 of the compressed data behind the 20-byte header. Either the decoder rejects it
  // (10087), or it yields other bytes and the checksum catches them (10089).
  Store.Buffer()[H1 + 20 + 10] ^= 0x40;
  int32_t code = ReadError(bs).first;
  EXPECT_TRUE(code == 10087 || code == 10089) << code;
}

TEST_F(DamagedBLOBTest, ChainEndsInsideTheThirdHeader) {
  Store.SetSize(H2 + 10);
  auto e = ErrorOf([&] { TVLMCompressedBLOBStream(&Store, D, false); });
  EXPECT_EQ(e.first, 10082);
  EXPECT_EQ(e.second, "Stream size = " + std::to_string(H2 + 10) + " too small. Should be at least = " +
                          std::to_string(H2 + 20) + " - Native error: 10082");
  TVLMCompressedBLOBStream repaired(&Store, D, false, true);
  // Repair drops the block whose header is cut off and keeps the two before it, leaving 4000
  // bytes.
  EXPECT_EQ(+repaired.BLOBDescriptor().NumBlocks, 2);
  EXPECT_EQ(repaired.Size(), 2 * bs);
  EXPECT_TRUE(ReadAt(repaired, 0, 2 * bs) == std::vector<uint8_t>(Data.begin(), Data.begin() + 2 * bs));
}

TEST_F(DamagedBLOBTest, TruncatedBlockData) {
  // Header 2 is complete but just 5 bytes of its data remain; the error names H2 + 20, where the
  // data begins.
  Store.SetSize(H2 + 25);
  auto e = ReadError(2 * bs);
  EXPECT_EQ(e.first, 10086);
  EXPECT_EQ(e.second.rfind("Cannot read from stream. Position = " + std::to_string(H2 + 20), 0), 0u) << e.second;
}

TEST_F(DamagedBLOBTest, LengthFieldsClaimingMore) {
  struct {
    const char* Name;
    void (*Damage)(TVLMCompressedStreamBlockHeader&);
    int64_t ReadAt;
    int32_t Code;
  } cases[] = {
      {"compressed size past the end", [](TVLMCompressedStreamBlockHeader& h) { h.CompressedSize = 0x7FFFFFF0; }, 2 * 2000, 10086},
      {"negative compressed size", [](TVLMCompressedStreamBlockHeader& h) { h.CompressedSize = -5; }, 2 * 2000, 10086},
      {"plain size above the block size", [](TVLMCompressedStreamBlockHeader& h) { h.UncompressedSize = 0x7FFFFFF0; }, 2 * 2000, 10088},
      {"plain size smaller than decoded", [](TVLMCompressedStreamBlockHeader& h) { h.UncompressedSize -= 1; }, 2 * 2000, 10087},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto original = HeaderAt(H2);
    auto h = original;
    c.Damage(h);
    PutHeader(H2, h);
    EXPECT_EQ(ReadError(c.ReadAt).first, c.Code);
    // Restores the header so that each case starts from an undamaged chain.
    PutHeader(H2, original);
  }
  // A middle block that is not a whole block fails when read; a plain size
  // that no block can have fails at once.
  auto original = HeaderAt(H1);
  // Blocks before the last must be full: 1999 would be a valid size for a last block, but not
  // here.
  for (int32_t size : {bs - 1, 0, -1, bs + 1}) {
    auto h = original;
    h.UncompressedSize = size;
    PutHeader(H1, h);
    EXPECT_EQ(ReadError(bs).first, 10088) << size;
    if (size <= 0 || size > bs) {
      // Repair is on and still does not accept these sizes.
      EXPECT_EQ(ErrorOf([&] { TVLMCompressedBLOBStream(&Store, D, false, true); }).first, 10088) << size;
    }
  }
}

TEST_F(DamagedBLOBTest, ChainThatDoesNotLeadForward) {
  // 0 leads back to the same header, -40 leads backwards, 19 lands inside the current header, and
  // INT64_MAX overflows once H1 is added.
  for (int64_t offset : {int64_t{0}, int64_t{-40}, int64_t{19}, INT64_MAX}) {
    auto h = HeaderAt(H1);
    auto original = h;
    h.OffsetToNextHeader = offset;
    PutHeader(H1, h);
    auto e = ErrorOf([&] { TVLMCompressedBLOBStream(&Store, D, false); });
    EXPECT_TRUE(e.first == 10083 || e.first == 10082) << offset << " " << e.first;
    PutHeader(H1, original);
  }
}

TEST_F(DamagedBLOBTest, BadDescriptors) {
  auto d = D;
  d.BlockSize = 0;
  EXPECT_EQ(ErrorOf([&] { TVLMCompressedBLOBStream(&Store, d, false); }).first, 10087);
  d = D;
  d.CompressionAlgorithm = static_cast<TVLMCompressionAlgorithm>(7);
  auto e = ErrorOf([&] {
    TVLMCompressedBLOBStream blob(&Store, d, false);
    ReadAt(blob, 0, 1);
  });
  EXPECT_EQ(e.first, 10087);
  e = ErrorOf([&] {
    // The unknown algorithm is reported on writing with 10085, where the read above gives 10087.
    TVLMCompressedBLOBStream blob(&Store, Descriptor(static_cast<TVLMCompressionAlgorithm>(7), 1, 10), true);
    blob.Write("abc", 3);
  });
  EXPECT_EQ(e.first, 10085);
  EXPECT_EQ(e.second,
            "Compress buffer failed. CompAlg = 7, CompMode = 1, InSize = 3, OutSize = 0 - Native error: 10085");
  // More blocks than the stream holds headers for.
  d = D;
  d.NumBlocks = 1000000000;
  EXPECT_EQ(ErrorOf([&] { TVLMCompressedBLOBStream(&Store, d, false); }).first, 10082);
}

// A memory stream that takes only WriteBudget more bytes and refuses to
// move to RefusedPosition.
class TFaultyStream : public TVLMMemoryStream {
public:
  int64_t WriteBudget = INT64_MAX;
  int64_t RefusedPosition = -1;
  int32_t Write(const void* Buffer, int32_t Count) override {
    // Accepts what is left of the budget and reports the short count, as a full disk would.
    int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, WriteBudget));
    WriteBudget -= n;
    return n > 0 ? TVLMMemoryStream::Write(Buffer, n) : 0;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    // A refused move leaves the stream where it is and returns that position, so the caller
    // notices it only by comparing the result with its target.
    if (Origin == soBeginning && Offset == RefusedPosition) return TVLMMemoryStream::Seek(0, soCurrent);
    return TVLMMemoryStream::Seek(Offset, Origin);
  }
};

TEST(VLMBLOBStreamFaults, ShortWritesAndRefusedMoves) {
  const auto data = testdata::RandomBytes(2500, 5);
  struct {
    const char* Name;
    int64_t Budget;
    int32_t Code;
  } writes[] = {{"header", 10, 10100}, {"data", 25, 10101}};
  for (const auto& c : writes) {
    TFaultyStream store;
    store.WriteBudget = c.Budget;
    TVLMCompressedBLOBStream blob(&store, Descriptor(acaZLIB, 1, 1000), true);
    auto e = ErrorOf([&] { blob.Write(data.data(), 2500); });
    EXPECT_EQ(e.first, c.Code) << c.Name;
    EXPECT_EQ(e.second.rfind("Cannot write to stream. Position = ", 0), 0u) << e.second;
    // Nothing of the failed block counts as written.
    EXPECT_EQ(blob.Size(), 0) << c.Name;
    EXPECT_EQ(+blob.BLOBDescriptor().NumBlocks, 0) << c.Name;
  }

  for (int32_t code : {10095, 10096}) {
    TFaultyStream store;
    TVLMCompressedBLOBStream blob(&store, Descriptor(acaZLIB, 1, 1000), true);
    blob.Write(data.data(), 2500);
    // Set after the BLOB is written, so it limits just the truncation. Cutting to 1005 stores
    // block 1 again: 5 bytes break off in its header, while 20 cover the header and leave nothing
    // for the data.
    store.WriteBudget = code == 10095 ? 5 : 20;
    auto e = ErrorOf([&] { blob.SetSize(1005); });
    EXPECT_EQ(e.first, code);
    EXPECT_EQ(e.second, "Error writing to stream - Native error: " + std::to_string(code));
  }

  {
    TFaultyStream store;
    store.Write("0123456789", 10);
    store.RefusedPosition = 4;
    auto e = ErrorOf([&] { TVLMCompressedBLOBStream(&store, Descriptor(acaPPM, 1, 0, 4), true); });
    // The new BLOB must start at 4, but the stream stays at 10, where the write above left it,
    // hence the position in the message.
    EXPECT_EQ(e.first, 10103);
    EXPECT_EQ(e.second, "Cannot set stream position to 4. Position = 10, Size = 10 - Native error: 10103");
  }
}

}  // namespace
}  // namespace vlm
