/*
 * Checks how records are laid out and how the field manager fills and converts them: column
 * offsets, the memory and disk forms, 10-byte extended values, autoincrement counters, defaults
 * and copies of single column values. A record starts with one null bit per column, rounded up to
 * whole bytes, and the values follow; a set bit means NULL. Table builds a field manager and two
 * zeroed records, so its columns start out not NULL. AutoincTable builds on it with a counter
 * column at number 1. Counters live in LastAutoIncValues by column number, and some tests write
 * them directly to reach a limit quickly.
 */
#include "engine/storage/schema/VLMFieldManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/foundation/VLMValueUtils.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/schema/SchemaTestUtil.h"
#include "tests/engine/storage/schema/SessionTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::Hex;

namespace {

// ---------------------------------------------------------------------------
// Layout

TEST(VLMRecordLayout, EveryStorageTypeInMemoryAndDiskForm) {
  TVLMFieldDefs defs;
  quvtest::FillColumns(defs, quvtest::AllTypeColumns());
  defs.RecalcFieldOffsets();
  // Texts and byte columns take one element more than declared: C_CHAR(5) has 6 bytes and
  // C_WCHAR(3) has 4 * 2 = 8. Each offset is the previous offset plus the previous size, so
  // C_WCHAR starts at 4 + 6 = 10.
  struct Expected {
    const char* Name;
    int32_t MemoryOffset, MemoryDataSize, DiskOffset, DiskDataSize;
  };
  // 26 columns: 4 null bytes. BLOB columns keep 10 bytes in memory, their
  // 6-byte address on disk.
  const Expected expected[] = {
      {"C_CHAR", 4, 6, 4, 6},          {"C_WCHAR", 10, 8, 10, 8},       {"C_VARCHAR", 18, 11, 18, 11},
      {"C_WVARCHAR", 29, 10, 29, 10},  {"C_INT8", 39, 1, 39, 1},        {"C_INT16", 40, 2, 40, 2},
      {"C_INT32", 42, 4, 42, 4},       {"C_INT64", 46, 8, 46, 8},       {"C_UINT8", 54, 1, 54, 1},
      {"C_UINT16", 55, 2, 55, 2},      {"C_UINT32", 57, 4, 57, 4},      {"C_SINGLE", 61, 4, 61, 4},
      {"C_DOUBLE", 65, 8, 65, 8},      {"C_EXT", 73, 10, 73, 10},       {"C_DATE", 83, 4, 83, 4},
      {"C_TIME", 87, 4, 87, 4},        {"C_DATETIME", 91, 8, 91, 8},    {"C_BLOB", 99, 10, 99, 6},
      {"C_CLOB", 109, 10, 105, 6},     {"C_WCLOB", 119, 10, 111, 6},    {"C_BOOL", 129, 2, 117, 2},
      {"C_CURR", 131, 8, 119, 8},      {"C_BYTES", 139, 7, 127, 7},     {"C_VARBYTES", 146, 8, 134, 8},
      {"C_AUTOINC", 154, 4, 142, 4},   {"C_GUID", 158, 39, 146, 39},
  };
  // Keeps a column added to the shared list from going unchecked here.
  ASSERT_EQ(defs.Count(), static_cast<int32_t>(std::size(expected)));
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.Name);
    const TVLMFieldDef& d = *defs.GetFieldDefByName(e.Name);
    EXPECT_EQ(d.MemoryOffset, e.MemoryOffset);
    EXPECT_EQ(d.MemoryDataSize, e.MemoryDataSize);
    EXPECT_EQ(d.DiskOffset, e.DiskOffset);
    EXPECT_EQ(d.DiskDataSize, e.DiskDataSize);
  }
  EXPECT_EQ(defs.GetMemoryRecordBufferSize(), 197);
  // Each of the three BLOB columns is 4 bytes shorter on disk, which gives 185, the end of C_GUID
  // at 146 + 39.
  EXPECT_EQ(defs.GetDiskRecordBufferSize(), 197 - 3 * 4);
}

TEST(VLMRecordLayout, NullBytesFollowTheColumnCount) {
  // Counts on both sides of a byte boundary: 8 columns need one null byte, 9 need two and 17 need
  // three.
  for (int32_t n : {1, 8, 9, 16, 17}) {
    TVLMFieldDefs defs;
    for (int32_t i = 0; i < n; ++i) {
      TVLMFieldDef* d = defs.AddCreated();
      d->Name = "F" + std::to_string(i);
      d->SetFieldDefDataType(aftInteger, 0);
    }
    defs.RecalcFieldOffsets();
    const int32_t nullBytes = (n + 7) / 8;
    EXPECT_EQ(defs.GetFieldDef(0)->MemoryOffset, nullBytes) << n;
    EXPECT_EQ(defs.GetFieldDef(0)->DiskOffset, nullBytes) << n;
    EXPECT_EQ(defs.GetMemoryRecordBufferSize(), nullBytes + 4 * n);
  }
}

// A field manager over a few columns, with records to match.
struct Table {
  TVLMBaseFieldManager FM{nullptr};
  std::vector<uint8_t> A, B;

  // The order matters: offsets need the columns, and the buffers take their size from the offsets.
  // The counters are set up here too, so a test that changes an initial value afterwards must call
  // InitLastAutoIncValues again.
  explicit Table(const std::vector<quvtest::ColumnSpec>& specs) {
    quvtest::FillColumns(FM.FieldDefs, specs);
    FM.RecalcFieldOffsets();
    FM.InitLastAutoIncValues();
    A.assign(static_cast<size_t>(FM.FieldDefs.GetMemoryRecordBufferSize()), 0);
    B = A;
  }
  const TVLMFieldDef& Def(const char* name) const { return *FM.FieldDefs.GetFieldDefByName(name); }
  int32_t No(const char* name) const { return FM.FieldDefs.GetDefNumberByName(name); }
  // Uses the memory offset, so it must not be applied to a record in disk form.
  uint8_t* At(std::vector<uint8_t>& r, const char* name) const { return r.data() + Def(name).MemoryOffset; }
};

TEST(VLMRecordLayout, DiskFormRoundTripDropsBlobCacheReferences) {
  Table t({{"S", aftString, 5}, {"B", aftBlob, 0}, {"I", aftInteger, 0}});
  std::memcpy(t.At(t.A, "S"), "abc", 4);
  // The first 6 bytes are the address that goes to disk; the last 4 are the cache reference that
  // does not.
  for (int i = 0; i < 10; ++i) t.At(t.A, "B")[i] = static_cast<uint8_t>(i + 1);
  const int32_t v = -7;
  std::memcpy(t.At(t.A, "I"), &v, 4);
  t.A[0] = 0x04;  // I is NULL (the value bytes still travel)
  std::vector<uint8_t> disk(static_cast<size_t>(t.FM.FieldDefs.GetDiskRecordBufferSize()), 0xEE);
  // 1 + 6 + 10 + 4 = 21 bytes in memory and 17 on disk.
  ASSERT_EQ(disk.size(), t.A.size() - 4);
  t.FM.MemRecordBufferToDiskRecordBuffer(t.A.data(), disk.data());
  std::vector<uint8_t> back(t.A.size(), 0xEE);
  t.FM.DiskRecordBufferToMemRecordBuffer(disk.data(), back.data());
  std::vector<uint8_t> expected = t.A;
  // The dropped bytes come back as zeros, neither the old reference nor the 0xEE that filled the
  // destination.
  std::memset(t.At(expected, "B") + 6, 0, 4);
  EXPECT_EQ(back, expected);
  EXPECT_TRUE(t.FM.CompareRecordBuffers(back.data(), t.A.data()));
}

// Each form from the other byte for byte as a zeroed buffer with the null
// bits and then every column copied in column order holds it, whatever the
// destination held before; columns next to each other on both sides go in
// one copy. The last case moves two disk offsets out of column order.
TEST(VLMRecordLayout, ConversionsMatchColumnByColumnCopiesInFewerCopies) {
  struct Case {
    const char* Name;
    std::vector<quvtest::ColumnSpec> Columns;
    int32_t Copies;  // each way
    bool SwapDiskOffsets = false;
  };
  // The null bytes share a copy with the first columns. A BLOB ends a run on the way through
  // because its last 4 memory bytes have no place on disk: with every type the runs are everything
  // up to C_BLOB, then C_CLOB, then C_WCLOB, then the rest.
  const Case cases[] = {
      {"no BLOB", {{"I", aftInteger, 0}, {"D", aftDate, 0}, {"S", aftString, 9}, {"M", aftCurrency, 0}}, 1},
      {"BLOB between", {{"S", aftString, 5}, {"B", aftBlob, 0}, {"I", aftInteger, 0}}, 2},
      {"BLOB last", {{"I", aftInteger, 0}, {"B", aftBlob, 0}}, 1},
      {"every type", quvtest::AllTypeColumns(), 4},
      {"disk offsets out of order", {{"I", aftInteger, 0}, {"S", aftString, 5}, {"L", aftLargeint, 0}}, 3, true},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Table t(c.Columns);
    TVLMFieldDefs& defs = t.FM.FieldDefs;
    if (c.SwapDiskOffsets) {
      // S and L change places on disk, I keeps its own.
      defs.GetFieldDef(2)->DiskOffset = defs.GetFieldDef(1)->DiskOffset;
      // Reads the offset just given to L, so it must come second. L moves from 11 to 5 and S from
      // 5 to 5 + 8 = 13, and the record still ends at 19.
      defs.GetFieldDef(1)->DiskOffset = defs.GetFieldDef(2)->DiskOffset + defs.GetFieldDef(2)->DiskDataSize;
    }
    // The slow model the conversions are held against. It copies DiskDataSize bytes in both
    // directions, so the cache part of a BLOB stays zero in the memory form.
    auto reference = [&](const std::vector<uint8_t>& From, size_t ToSize, bool ToDisk) {
      std::vector<uint8_t> to(ToSize, 0);
      std::memcpy(to.data(), From.data(), static_cast<size_t>(defs.NullBitsSize()));
      for (int32_t i = 0; i < defs.Count(); ++i) {
        const TVLMFieldDef& d = *defs.GetFieldDef(i);
        std::memcpy(to.data() + (ToDisk ? d.DiskOffset : d.MemoryOffset),
                    From.data() + (ToDisk ? d.MemoryOffset : d.DiskOffset), static_cast<size_t>(d.DiskDataSize));
      }
      return to;
    };
    const size_t memorySize = static_cast<size_t>(defs.GetMemoryRecordBufferSize());
    const size_t diskSize = static_cast<size_t>(defs.GetDiskRecordBufferSize());
    // The 0xEE fill exposes destination bytes that a conversion fails to write.
    std::vector<uint8_t> memory(memorySize), disk(diskSize, 0xEE), back(memorySize, 0xEE);
    for (uint8_t& b : memory) b = static_cast<uint8_t>(random());
    EXPECT_EQ(t.FM.MemRecordBufferToDiskRecordBuffer(memory.data(), disk.data()), c.Copies);
    EXPECT_EQ(disk, reference(memory, diskSize, true));
    EXPECT_EQ(t.FM.DiskRecordBufferToMemRecordBuffer(disk.data(), back.data()), c.Copies);
    // Compared with a model built from the disk form, because the random cache bytes in memory
    // were already lost on the way there.
    EXPECT_EQ(back, reference(disk, memorySize, false));
  }
}

TEST(VLMRecordLayout, CompareRecordBuffers) {
  Table t({{"S", aftString, 5}, {"B", aftBlob, 0}});
  std::memcpy(t.At(t.A, "S"), "ab\0x", 4);
  std::memcpy(t.At(t.B, "S"), "ab\0y", 4);
  EXPECT_FALSE(t.FM.CompareRecordBuffers(t.A.data(), t.B.data()));  // bytes after the zero count
  t.B = t.A;
  // Byte 7 of the value lies behind the 6-byte address.
  t.At(t.B, "B")[7] = 9;  // only the cache reference differs
  EXPECT_TRUE(t.FM.CompareRecordBuffers(t.A.data(), t.B.data()));
  // Bit 0 makes S NULL in one record; the value bytes are still equal, so the null bits alone
  // decide.
  t.B[0] = 1;
  EXPECT_FALSE(t.FM.CompareRecordBuffers(t.A.data(), t.B.data()));
}

TEST(VLMRecordLayout, BlobFieldsPresent) {
  Table plain({{"I", aftInteger, 0}});
  EXPECT_FALSE(plain.FM.BlobFieldsPresent());
  Table blob({{"I", aftInteger, 0}, {"M", aftMemo, 0}});
  EXPECT_TRUE(blob.FM.BlobFieldsPresent());
  // Looking for BLOB columns also validates them: a block size of zero or below is an error that
  // names the field.
  blob.FM.FieldDefs.GetFieldDefByName("M")->BLOBBlockSize = 0;
  std::string message;
  EXPECT_EQ(CodeOf([&] { blob.FM.BlobFieldsPresent(); }, &message), 10421);
  EXPECT_NE(message.find("for field M"), std::string::npos);
  blob.FM.FieldDefs.GetFieldDefByName("M")->BLOBBlockSize = -4096;
  EXPECT_EQ(CodeOf([&] { blob.FM.BlobFieldsPresent(); }), 10421);
}

// ---------------------------------------------------------------------------
// Extended values

std::string ExtBytes(double d) {
  uint8_t b[10];
  DoubleToExtended(d, b);
  return std::string(reinterpret_cast<char*>(b), 10);
}

double FromExt(const std::string& bytes) { return ExtendedToDouble(bytes.data()); }

TEST(VLMExtended, KnownEncodings) {
  // The first 8 bytes are the mantissa, low byte first and with its leading 1 stored; the last 2
  // hold the sign and the exponent plus 16383. For -2.5 = -1.25 * 2^1 the mantissa starts with A0,
  // and exponent 0x4000 with the sign bit gives C000.
  EXPECT_EQ(ExtBytes(1.0), Hex("0000000000000080 FF3F"));
  EXPECT_EQ(ExtBytes(-2.5), Hex("00000000000000A0 00C0"));
  EXPECT_EQ(ExtBytes(0.0), Hex("0000000000000000 0000"));
  EXPECT_EQ(ExtBytes(-0.0), Hex("0000000000000000 0080"));
  EXPECT_EQ(ExtBytes(std::numeric_limits<double>::infinity()), Hex("0000000000000080 FF7F"));
  // 2^-1074 is subnormal as a double but normal here: 16383 - 1074 = 15309, which is 0x3BCD.
  EXPECT_EQ(ExtBytes(std::numeric_limits<double>::denorm_min()), Hex("0000000000000080 CD3B"));
}

TEST(VLMExtended, DoublesRoundTrip) {
  const double values[] = {0.0,     -0.0,   1.0,    -2.5,    3.141592653589793, 1e300, -1e-300,
                           1e-310,  std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(), -std::numeric_limits<double>::infinity(), 42.0};
  for (double v : values) {
    const double back = FromExt(ExtBytes(v));
    // Compared by bytes because 0.0 == -0.0 would hide a lost sign.
    EXPECT_EQ(std::memcmp(&back, &v, 8), 0) << v;
  }
  EXPECT_TRUE(std::isnan(FromExt(ExtBytes(std::nan("")))));
}

TEST(VLMExtended, DecodingRoundsToNearestEven) {
  struct Case {
    const char* Ext;
    double Expected;
  };
  // Going from 64 to 53 mantissa bits drops the low 11, so one unit in the last place is 0x800 and
  // half of it 0x400. The bytes 00 04 are therefore a tie that goes down to the even 1.0, while 00
  // 0C is a tie above an odd mantissa and goes up.
  const Case cases[] = {
      {"0100000000000080 FF3F", 1.0},                     // 1 + 2^-63: below half an ulp
      {"0004000000000080 FF3F", 1.0},                     // exactly half: to even
      {"0104000000000080 FF3F", 1.0 + std::ldexp(1, -52)},  // above half
      {"000C000000000080 FF3F", 1.0 + std::ldexp(1, -51)},  // half, odd: up
      {"0008000000000080 FF3F", 1.0 + std::ldexp(1, -52)},  // exact
      {"FFFFFFFFFFFFFFFF FF3F", 2.0},                     // carry into the exponent
      {"0000000000000080 FE7F", std::numeric_limits<double>::infinity()},  // too large
      {"0000000000000080 0100", 0.0},                     // far too small
      {"0000000000000040 0000", 0.0},                     // an extended denormal
      {"0000000000000080 CC3B", 0.0},                     // half the smallest subnormal: to even
      {"0000000000000080 CF3B", 4 * std::numeric_limits<double>::denorm_min()},
  };
  for (const Case& c : cases) {
    const double got = FromExt(Hex(c.Ext));
    EXPECT_EQ(got, c.Expected) << c.Ext;
  }
}

TEST(VLMExtended, AgreesWithTheMachineWhereLongDoubleIsX87) {
  if constexpr (std::numeric_limits<long double>::digits != 64) {
    GTEST_SKIP() << "long double is not the x87 format here";
  } else {
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; ++i) {
      uint8_t b[16] = {};
      // Setting the top bit stores the leading 1 that a normal number must have in this format.
      const uint64_t m = rng() | 0x8000000000000000ull;  // normal numbers
      // Exponents around and beyond the double range.
      const uint16_t e = static_cast<uint16_t>(16383 - 1100 + rng() % 2200);
      const uint16_t se = static_cast<uint16_t>(e | ((rng() & 1) << 15));
      std::memcpy(b, &m, 8);
      std::memcpy(b + 8, &se, 2);
      long double x;
      // A long double may occupy fewer than 16 bytes, so the copy takes its own size and never
      // reads past b.
      std::memcpy(&x, b, sizeof x < 16 ? sizeof x : 16);
      // The processor's own conversion is the reference.
      const double expected = static_cast<double>(x);
      const double got = ExtendedToDouble(b);
      ASSERT_EQ(std::memcmp(&got, &expected, 8), 0) << std::hex << m << " " << se;
    }
  }
}

// ---------------------------------------------------------------------------
// Autoincrement

struct AutoincTable : Table {
  AutoincTable(vlm::TVLMAdvancedFieldType type = aftAutoInc)
      : Table({{"N", aftString, 3}, {"ID", type, 0}}) {
    // Replaces the id given by FillColumns; a session finds its object for this column under 77.
    FM.FieldDefs.GetFieldDefByName("ID")->ObjectID = 77;
  }
  TVLMFieldDef& ID() { return *FM.FieldDefs.GetFieldDefByName("ID"); }
  int64_t Next() { return FM.IncrementAutoinc(1); }
};

TEST(VLMAutoinc, IncrementZeroCountsByOne) {
  AutoincTable t;
  // A zero increment would repeat the same value, so it is counted as 1.
  t.ID().AutoincIncrement = 0;
  EXPECT_EQ(t.Next(), 1);
  EXPECT_EQ(t.Next(), 2);
  EXPECT_EQ(t.Next(), 3);
}

TEST(VLMAutoinc, MaximumWithAndWithoutCycling) {
  AutoincTable t;
  t.ID().AutoincMaxValue = 3;
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(t.Next(), i);
  std::string message;
  EXPECT_EQ(CodeOf([&] { t.Next(); }, &message), 20160);
  EXPECT_NE(message.find("Autoinc max value exceeded for field 'ID'"), std::string::npos);
  EXPECT_EQ(t.FM.LastAutoIncValues[1], 4);  // left advanced

  AutoincTable c;
  c.ID().AutoincMaxValue = 3;
  // The minimum is above the maximum, so the 10 below can only come from starting over, not from
  // counting on.
  c.ID().AutoincMinValue = 10;
  c.ID().AutoincCycled = true;
  for (int i = 1; i <= 3; ++i) c.Next();
  EXPECT_EQ(c.Next(), 10);
}

TEST(VLMAutoinc, GeneratedValuesStayInsideTheStorageType) {
  struct Case {
    TVLMAdvancedFieldType Type;
    int64_t Start;
    int64_t Last;  // the last value the type holds
  };
  // Each start lies a few steps below the limit of its type, so the loop crosses the boundary
  // quickly. For aftAutoIncLargeint the limit is also that of the int64_t counter itself.
  const Case cases[] = {
      {aftAutoIncShortint, 120, 127},   {aftAutoIncByte, 250, 255},
      {aftAutoIncSmallint, 32760, 32767}, {aftAutoIncWord, 65530, 65535},
      {aftAutoIncInteger, INT32_MAX - 3, INT32_MAX}, {aftAutoIncCardinal, UINT32_MAX - 3, UINT32_MAX},
      {aftAutoIncLargeint, INT64_MAX - 3, INT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SqlTypeNameOfAdvanced(c.Type));
    AutoincTable t(c.Type);
    t.FM.LastAutoIncValues[1] = c.Start;
    int64_t v = 0;
    while (v < c.Last) v = t.Next();
    EXPECT_EQ(v, c.Last);
    EXPECT_EQ(CodeOf([&] { t.Next(); }), 20160);
    EXPECT_EQ(CodeOf([&] { t.Next(); }), 20160);  // and again: never wraps
  }
  AutoincTable cycled(aftAutoIncByte);
  cycled.ID().AutoincCycled = true;
  cycled.ID().AutoincMinValue = 1;
  // No maximum is set here: 256 does not fit the byte column, and that alone makes the counter
  // start over at its minimum.
  cycled.FM.LastAutoIncValues[1] = 255;
  EXPECT_EQ(cycled.Next(), 1);
  AutoincTable down(aftAutoIncByte);
  down.ID().AutoincIncrement = -1;
  EXPECT_EQ(CodeOf([&] { down.Next(); }), 20160);  // 0 - 1 does not fit a byte
}

TEST(VLMAutoinc, UnknownColumnsAreRefused) {
  AutoincTable t;
  // The table has columns 0 and 1, so 2 is the first number without a column.
  EXPECT_EQ(CodeOf([&] { t.FM.IncrementAutoinc(2); }), 30402);
  // Column 1 still exists but has lost its counter, which is reported under a code of its own.
  t.FM.LastAutoIncValues.resize(1);
  EXPECT_EQ(CodeOf([&] { t.FM.IncrementAutoinc(1); }), 30403);
}

TEST(VLMAutoinc, RecordsGetValuesAndSuppliedValuesMoveTheCounter) {
  AutoincTable t;
  quvtest::TestSession s;
  const int32_t id = t.No("ID");
  // Empties the record and marks ID as NULL, which is what asks for a generated value.
  auto fresh = [&] {
    std::fill(t.A.begin(), t.A.end(), 0);
    SetBufferBit(true, id, t.A.data());
  };
  auto idOf = [&] {
    int32_t v;
    // Copied out because the column starts at offset 5, after 1 null byte and 4 text bytes, and so
    // is not aligned.
    std::memcpy(&v, t.At(t.A, "ID"), 4);
    return v;
  };
  fresh();
  t.FM.ApplyAutoincsToRecordBuffer(&s, t.A.data());
  EXPECT_EQ(idOf(), 1);
  // Storing the generated value also clears the null bit.
  EXPECT_FALSE(GetBufferBit(id, t.A.data()));
  EXPECT_EQ(t.FM.GetLastAutoinc(&s, id), 1);

  // With the bit clear, the 100 counts as supplied: it is kept, and the counter moves up to it so
  // that the next generated value is 101.
  SetBufferBit(false, id, t.A.data());
  const int32_t explicit100 = 100;
  std::memcpy(t.At(t.A, "ID"), &explicit100, 4);
  t.FM.ApplyAutoincsToRecordBuffer(&s, t.A.data());
  EXPECT_EQ(t.FM.GetLastAutoinc(&s, id), 100);
  fresh();
  t.FM.ApplyAutoincsToRecordBuffer(&s, t.A.data());
  EXPECT_EQ(idOf(), 101);

  // A supplied negative value of a signed column is negative: no jump.
  const int32_t minus1 = -1;
  // Read as unsigned, -1 would be 4294967295 and push the counter far up. The null bit is already
  // clear from the previous call.
  std::memcpy(t.At(t.A, "ID"), &minus1, 4);
  t.FM.ApplyAutoincsToRecordBuffer(&s, t.A.data());
  fresh();
  t.FM.ApplyAutoincsToRecordBuffer(&s, t.A.data());
  EXPECT_EQ(idOf(), 102);
}

TEST(VLMAutoinc, LastValueAsEachSessionSeesIt) {
  AutoincTable t;
  quvtest::TestSession a;
  quvtest::TestSession b;
  const int32_t id = t.No("ID");
  EXPECT_EQ(t.FM.GetNextAutoinc(&a, id), 1);
  EXPECT_EQ(t.FM.GetNextAutoinc(&a, id), 2);
  EXPECT_EQ(t.FM.GetLastAutoinc(&a, id), 2);
  // Two values were drawn, yet the session holds one object for the column.
  EXPECT_EQ(a.SessionNamedObjectList.size(), 1u);
  // Session b has drawn nothing, so it has no object under the column's id.
  EXPECT_EQ(b.GetObjectByID(77), nullptr);
  EXPECT_EQ(t.FM.GetLastAutoinc(&b, id), 2);  // single-user: the counter
  EXPECT_EQ(t.FM.GetLastAutoinc(&b, 0), 0);   // not an autoincrement column
  b.MultiUser = true;
  std::string message;
  // In multi-user mode the shared counter is no answer for a session that has not drawn a value
  // itself.
  EXPECT_EQ(CodeOf([&] { t.FM.GetLastAutoinc(&b, id); }, &message), 30012);
  EXPECT_NE(message.find("sequence 'ID'. Call GetNextVal first"), std::string::npos);
}

TEST(VLMAutoinc, CountersLoadAndSaveWithTheMostUpdatedData) {
  AutoincTable t;
  t.ID().AutoincInitialValue = 40;
  // The constructor set up the counters before the initial value changed, so they are built again.
  t.FM.InitLastAutoIncValues();
  EXPECT_EQ(t.FM.LastAutoIncValues, (std::vector<int64_t>{0, 40}));
  t.Next();
  // Three leading bytes to give a start offset other than 0, then a 4-byte count and two 8-byte
  // counters.
  std::vector<uint8_t> buf(3 + 4 + 16, 0);
  int32_t offset = 3;
  t.FM.SaveMostUpdated(buf.data(), static_cast<int32_t>(buf.size()), offset);
  EXPECT_EQ(offset, 3 + 20);
  // The count 2 followed by the counter of column N, which stays 0 because N is not an
  // autoincrement column.
  EXPECT_EQ(std::string(buf.begin() + 3, buf.begin() + 15), Hex("02000000 0000000000000000"));
  AutoincTable u;
  offset = 3;
  u.FM.LoadMostUpdated(buf.data(), static_cast<int32_t>(buf.size()), offset);
  EXPECT_EQ(offset, 23);
  EXPECT_EQ(u.FM.LastAutoIncValues, (std::vector<int64_t>{0, 41}));

  // 23 - 20 leaves 3 bytes where the count needs 4.
  offset = 20;  // no room for the count
  EXPECT_EQ(CodeOf([&] { u.FM.LoadMostUpdated(buf.data(), static_cast<int32_t>(buf.size()), offset); }), 30523);
  // 19 bytes remain where the count and two counters need 20.
  offset = 4;  // no room for the counters
  EXPECT_EQ(CodeOf([&] { u.FM.SaveMostUpdated(buf.data(), static_cast<int32_t>(buf.size()), offset); }), 30523);
  // This count times 8 is 2^33, which is 0 in 32 bits, so a size check done in 32 bits would let
  // it pass.
  const int32_t huge = 0x40000000;
  std::memcpy(buf.data(), &huge, 4);
  offset = 0;
  EXPECT_EQ(CodeOf([&] { u.FM.LoadMostUpdated(buf.data(), static_cast<int32_t>(buf.size()), offset); }), 30523);
  // A refused load leaves both the offset and the counters as they were.
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(u.FM.LastAutoIncValues, (std::vector<int64_t>{0, 41}));
}

TEST(VLMFieldManager, MetadataLoadDerivesOffsetsAndCounters) {
  AutoincTable t;
  t.ID().AutoincInitialValue = 9;
  TVLMMemoryStream s;
  t.FM.SaveMetadata(s);
  // Saving leaves the stream at its end, so it is rewound before loading.
  s.SetPosition(0);
  TVLMBaseFieldManager fm(nullptr);
  fm.LoadMetadata(s);
  // One null byte, then the 3-character text with its terminator.
  EXPECT_EQ(fm.FieldDefs.GetFieldDef(1)->MemoryOffset, 1 + 4);
  // The counter comes from the initial value in the metadata; the counter in t still stands at 0,
  // since it was not set up again.
  EXPECT_EQ(fm.LastAutoIncValues, (std::vector<int64_t>{0, 9}));
}

// ---------------------------------------------------------------------------
// Defaults

TEST(VLMFieldManager, DefaultsAreConvertedAndExpressionsEvaluatedPerRecord) {
  // Registered before the default is prepared and kept for the whole test, because the expression
  // is evaluated again for each record.
  quvtest::ScopedExpressionFactory parser;
  Table t({{"SMALL", aftSmallint, 0}, {"DAY", aftDate, 0}, {"TXT", aftString, 4}, {"M", aftMemo, 0},
           {"NONE", aftInteger, 0}});
  auto& fd = t.FM.FieldDefs;
  // Stored as a 64-bit value; applying it must convert to the 2-byte column.
  fd.GetFieldDefByName("SMALL")->DefaultValue.SetAsInt64(-300);
  TVLMFieldDef& day = *fd.GetFieldDefByName("DAY");
  day.DefaultValue.SetAsAnsiString("CURRENT_DATE");
  day.PrepareDefaultValue();
  fd.GetFieldDefByName("TXT")->DefaultValue.SetAsAnsiString("ab");
  fd.GetFieldDefByName("M")->DefaultValue.SetAsAnsiString("memo");
  std::memset(t.A.data(), 0xFF, 1);  // everything NULL
  t.FM.ApplyDefaultValuesToRecordBuffer(nullptr, t.A.data());
  int16_t small;
  std::memcpy(&small, t.At(t.A, "SMALL"), 2);
  EXPECT_EQ(small, -300);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t.At(t.A, "TXT")), 3), std::string("ab\0", 3));
  EXPECT_FALSE(GetBufferBit(t.No("SMALL"), t.A.data()));
  EXPECT_FALSE(GetBufferBit(t.No("DAY"), t.A.data()));
  EXPECT_TRUE(GetBufferBit(t.No("M"), t.A.data()));     // BLOBs take no default
  EXPECT_TRUE(GetBufferBit(t.No("NONE"), t.A.data()));  // no default
  int32_t first, second;
  std::memcpy(&first, t.At(t.A, "DAY"), 4);
  // The null bits of B are all clear, yet DAY still receives its default, so a value stored there
  // beforehand would be overwritten.
  t.FM.ApplyDefaultValuesToRecordBuffer(nullptr, t.B.data());
  std::memcpy(&second, t.At(t.B, "DAY"), 4);
  EXPECT_EQ(second, first + 1);  // evaluated anew

  // Eight characters do not fit the 4 declared; the default is refused and not cut short.
  fd.GetFieldDefByName("TXT")->DefaultValue.SetAsAnsiString("too long");
  EXPECT_EQ(CodeOf([&] { t.FM.ApplyDefaultValuesToRecordBuffer(nullptr, t.A.data()); }), 20056);
}

// ---------------------------------------------------------------------------
// Column copies

TEST(VLMFieldCopy, ValuesWidenToTheDatasetFormAndBack) {
  Table t({{"I8", aftShortint, 0}, {"U32", aftCardinal, 0}, {"U8", aftByte, 0}, {"SG", aftSingle, 0},
           {"EX", aftExtended, 0}, {"DT", aftDate, 0}, {"TS", aftDateTime, 0}, {"S", aftString, 4},
           {"W", aftWideString, 2}, {"BY", aftBytes, 3}, {"AI8", aftAutoIncShortint, 0}});
  const auto& fd = t.FM.FieldDefs;
  uint8_t out[16];
  // Stores a value in its dataset form and reads it back. The 0xAB fill makes bytes that the read
  // leaves unwritten stand out.
  auto roundTrip = [&](const char* name, const void* in, size_t inSize) {
    SetRecordFieldData(t.No(name), fd, in, t.A.data());
    std::memset(out, 0xAB, sizeof out);
    EXPECT_TRUE(GetRecordFieldData(t.No(name), fd, out, t.A.data())) << name;
    EXPECT_EQ(std::memcmp(out, in, inSize), 0) << name;
  };
  const int16_t minus1 = -1;
  roundTrip("I8", &minus1, 2);
  // The dataset value has two bytes, the record keeps one.
  EXPECT_EQ(*t.At(t.A, "I8"), 0xFF);
  const int64_t u32max = UINT32_MAX;
  roundTrip("U32", &u32max, 8);
  const uint16_t b200 = 200;
  roundTrip("U8", &b200, 2);  // both bytes written: no garbage above the byte
  const double quarter = 0.25;
  roundTrip("SG", &quarter, 8);
  const double third = 1.0 / 3.0;
  roundTrip("EX", &third, 8);
  // The dataset passes an 8-byte double while the record holds the 10-byte extended form.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t.At(t.A, "EX")), 10), ExtBytes(third));
  // The column keeps 4 bytes, but the dataset side is an 8-byte double.
  const double day = 45000.0;  // a TDateTime
  roundTrip("DT", &day, 8);
  const double stamp = 45000.5;
  roundTrip("TS", &stamp, 8);
  roundTrip("S", "abcd", 5);
  const char16_t w[] = u"xy";
  // Two characters and the terminator at 2 bytes each.
  roundTrip("W", w, 6);
  roundTrip("BY", "\x01\x02\x03", 3);
  EXPECT_EQ(out[3], 0xAB);  // exactly the declared bytes
  const int32_t seven = 7;
  // The autoincrement variant travels as 4 bytes, unlike the plain I8 column, which uses 2.
  roundTrip("AI8", &seven, 4);
}

TEST(VLMFieldCopy, NullsAndEmptyTexts) {
  Table t({{"S", aftString, 4}, {"W", aftWideString, 2}, {"I", aftInteger, 0}, {"M", aftMemo, 0}});
  const auto& fd = t.FM.FieldDefs;
  const char abc[5] = "abc";  // the dataset's buffer: size + 1 bytes
  SetRecordFieldData(t.No("S"), fd, abc, t.A.data());
  // An empty text is stored as NULL.
  SetRecordFieldData(t.No("S"), fd, "", t.A.data());
  EXPECT_TRUE(GetBufferBit(t.No("S"), t.A.data()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t.At(t.A, "S"))), "abc");  // bytes left
  char out[8];
  EXPECT_FALSE(GetRecordFieldData(t.No("S"), fd, out, t.A.data()));
  SetRecordFieldData(t.No("W"), fd, u"", t.A.data());
  EXPECT_TRUE(GetBufferBit(t.No("W"), t.A.data()));
  const int32_t v = 5;
  SetRecordFieldData(t.No("I"), fd, &v, t.A.data());
  EXPECT_TRUE(GetRecordFieldData(t.No("I"), fd, nullptr, t.A.data()));  // presence
  // A null source pointer sets the column to NULL.
  SetRecordFieldData(t.No("I"), fd, nullptr, t.A.data());
  EXPECT_FALSE(GetRecordFieldData(t.No("I"), fd, nullptr, t.A.data()));
  SetBufferBit(false, t.No("M"), t.A.data());
  std::memset(out, 0x5A, sizeof out);
  EXPECT_TRUE(GetRecordFieldData(t.No("M"), fd, out, t.A.data()));
  EXPECT_EQ(out[0], 0x5A);  // BLOBs copy nothing
}

TEST(VLMFieldCopy, Errors) {
  Table t({{"I8", aftShortint, 0}, {"U8", aftByte, 0}});
  const auto& fd = t.FM.FieldDefs;
  int64_t buf = 0;
  std::string message;
  EXPECT_EQ(CodeOf([&] { GetRecordFieldData(2, fd, &buf, t.A.data()); }, &message), 10000);
  EXPECT_NE(message.find("FieldNo = 2, FieldCount = 2"), std::string::npos);
  EXPECT_EQ(CodeOf([&] { GetRecordFieldData(-1, fd, &buf, t.A.data()); }), 10000);
  // Storing reports a bad field number under a different code from reading.
  EXPECT_EQ(CodeOf([&] { SetRecordFieldData(2, fd, &buf, t.A.data()); }), 10004);
  EXPECT_EQ(CodeOf([&] { GetRecordFieldData(0, fd, &buf, nullptr); }), 10003);
  // Cut to one byte, 300 would become 44; the store is refused instead.
  const int16_t big = 300;
  EXPECT_EQ(CodeOf([&] { SetRecordFieldData(0, fd, &big, t.A.data()); }), 30524);
  // The first value past the unsigned byte, which would turn into 0 if cut.
  const uint16_t w256 = 256;
  EXPECT_EQ(CodeOf([&] { SetRecordFieldData(1, fd, &w256, t.A.data()); }), 30524);
  // Each of the two pointers has its own code, so the error tells which buffer was missing.
  EXPECT_EQ(CodeOf([&] { BuffersEqual(nullptr, &buf, 1); }), 10122);
  EXPECT_EQ(CodeOf([&] { BuffersEqual(&buf, nullptr, 1); }), 10123);
  const int64_t other = 1;
  EXPECT_TRUE(BuffersEqual(&buf, &buf, 8));
  EXPECT_FALSE(BuffersEqual(&buf, &other, 8));
}

}  // namespace
