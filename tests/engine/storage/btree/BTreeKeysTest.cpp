/*
 * Tests how index keys are laid out, built from record buffers and compared. The fixture sets up a
 * table with a map-backed record store; a test defines the index columns, builds short or full
 * keys from records it makes, and checks their order. That order is reached by the key bytes
 * alone, by reading the records behind the references, or by memcmp on sort keys, and the paths
 * have to agree. Define must come before any key is built, since it fixes the offsets and sizes of
 * the key's parts. The tests outside the fixture cover references, page-number keys and the scoped
 * key buffer.
 */
#include "engine/storage/btree/VLMBTreeKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/btree/VLMBTreeSortKeys.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/btree/BTreeTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::MapRecordManager;

namespace {

// Table: ID INTEGER, NAME VARCHAR(30), WNAME WIDE VARCHAR(10), DATA BLOB.
class KeyFixture : public ::testing::Test {
protected:
  void SetUp() override {
    table.FieldManager = std::make_unique<TVLMBaseFieldManager>(nullptr);
    TVLMFieldDefs& defs = table.FieldManager->FieldDefs;
    const struct {
      const char* Name;
      TVLMAdvancedFieldType Type;
      int32_t Size;
    } columns[] = {{"ID", aftInteger, 0}, {"NAME", aftString, 30}, {"WNAME", aftWideString, 10}, {"DATA", aftBlob, 0}};
    for (const auto& c : columns) {
      TVLMFieldDef* d = defs.AddCreated();
      d->Name = c.Name;
      d->SetFieldDefDataType(c.Type, c.Size);
    }
    // Runs once all columns are in, because Record places its values by the fields' memory
    // offsets.
    defs.RecalcFieldOffsets();
    auto rm = std::make_unique<MapRecordManager>();
    // The table takes ownership in the next line; this plain pointer lets the tests fill the map
    // and count its reads.
    records = rm.get();
    table.RecordManager = std::move(rm);
  }

  // By default a column is ascending, heeds case and is cut at 20 bytes. NAME takes 31 bytes in
  // memory, so it is cut unless a test asks for a higher limit.
  struct Col {
    const char* Name;
    bool Desc = false;
    bool NoCase = false;
    int32_t MaxIndexed = 20;
  };
  void Define(std::initializer_list<Col> cols) { Define(std::vector<Col>(cols)); }
  void Define(const std::vector<Col>& cols) {
    def.SetColumnCount(static_cast<int32_t>(cols.size()));
    int i = 0;
    for (const Col& c : cols) {
      TVLMIndexColumn* col = def.GetIndexColumn(i++);
      col->FieldName = c.Name;
      col->Descending = c.Desc;
      col->CaseInsensitive = c.NoCase;
      col->MaxIndexedSize = c.MaxIndexed;
    }
    key.Assign(def, &table);
  }

  // A record with the given values (nullptr: NULL).
  std::vector<uint8_t> Record(const int32_t* id, const char* name) {
    // Byte 0 holds the null flags, bit n for column n, and a set bit means NULL: 1 for ID, 2 for
    // NAME, 4 for WNAME, 8 for DATA. WNAME's bit stays clear here, so the column is empty rather
    // than NULL until a test changes it. A name may have at most 30 characters, as strcpy adds the
    // terminator as the 31st byte.
    const TVLMFieldDefs& defs = table.FieldManager->FieldDefs;
    std::vector<uint8_t> r(static_cast<size_t>(defs.GetMemoryRecordBufferSize()), 0);
    if (id) std::memcpy(&r[static_cast<size_t>(defs.GetFieldDef(0)->MemoryOffset)], id, 4);
    else r[0] |= 1;
    if (name) std::strcpy(reinterpret_cast<char*>(&r[static_cast<size_t>(defs.GetFieldDef(1)->MemoryOffset)]), name);
    else r[0] |= 2;
    r[0] |= 8;  // the BLOB column is never part of a key here
    return r;
  }
  // Building a key also makes its record the one used when a later comparison gets no first
  // reference but has to read full values. The record must then still be alive; a temporary will
  // do only where no such read happens. The 0xEE filling keeps bytes that the key builder leaves
  // alone from passing for zeros.
  std::vector<uint8_t> ShortKey(const std::vector<uint8_t>& record) {
    std::vector<uint8_t> k(static_cast<size_t>(key.ShortKeySize()), 0xEE);
    key.MakeShortKeyFromRecordBuffer(record.data(), k.data());
    return k;
  }
  // Stores the record under address (PageNo, 0) and returns its short key.
  std::vector<uint8_t> Stored(int32_t pageNo, const int32_t* id, const char* name, TVLMPageItemID& ref) {
    auto r = Record(id, name);
    records->Records[pageNo] = r;
    ref = {pageNo, 0};
    return ShortKey(r);
  }

  quvtest::TestKeyTable table;
  MapRecordManager* records = nullptr;
  TVLMIndexDef def;
  TVLMRecordKeyRef key;
};

// The comparisons take references as raw bytes. The result points into id, which must outlive its
// use.
const uint8_t* Ref(const TVLMPageItemID& id) { return reinterpret_cast<const uint8_t*>(&id); }

TEST_F(KeyFixture, LayoutCutsOnlyLongStringColumns) {
  // NAME (31 bytes in memory) is cut to 4 bytes; ID never is, whatever its
  // MaxIndexedSize says; WNAME (22 bytes) is cut to 20 bytes.
  Define({{"NAME", false, false, 4}, {"ID", false, false, 2}, {"WNAME"}});
  ASSERT_EQ(key.PartCount(), 3);
  // A part is one null byte plus the value, and a cut string gets 2 added bytes. NAME takes 1 + 4
  // + 2 = 7 bytes in the short key and 1 + 31 = 32 in the full one; ID takes 1 + 4 = 5 in both.
  // WNAME comes to 23 either way, as 1 + 20 + 2 and as 1 + 22. Each offset is the sum of the sizes
  // before it.
  struct Expected {
    int32_t shortOff, fullOff, shortSize, fullSize, added;
    TVLMBaseFieldType type;
  } expected[] = {{0, 0, 7, 32, 2, bftVarchar}, {7, 32, 5, 5, 0, bftSignedInt32}, {12, 37, 23, 23, 2, bftWideVarchar}};
  for (int i = 0; i < 3; ++i) {
    const TVLMKeyPart& p = key.Parts[static_cast<size_t>(i)];
    SCOPED_TRACE(i);
    EXPECT_EQ(p.OffsetInShortKeyBuffer, expected[i].shortOff);
    EXPECT_EQ(p.OffsetInFullKeyBuffer, expected[i].fullOff);
    EXPECT_EQ(p.ShortSize, expected[i].shortSize);
    EXPECT_EQ(p.FullSize, expected[i].fullSize);
    EXPECT_EQ(p.AddedSize, expected[i].added);
    EXPECT_EQ(p.DataType, expected[i].type);
  }
  // The sums of the part sizes: 7 + 5 + 23 = 35 for the short key and 32 + 5 + 23 = 60 for the
  // full one.
  EXPECT_EQ(key.ShortKeySize(), 35);
  EXPECT_EQ(key.FullKeySize(), 60);
  EXPECT_EQ(key.ReferenceSize(), 6);
  EXPECT_EQ(key.CompareFieldCount(), 3);
}

TEST_F(KeyFixture, AssignRefusesUnknownAndBlobColumns) {
  std::string message;
  def.SetColumnCount(1);
  def.GetIndexColumn(0)->FieldName = "NOPE";
  EXPECT_EQ(CodeOf([&] { key.Assign(def, &table); }, &message), 20043);
  EXPECT_NE(message.find("Cannot find index field 'NOPE'"), std::string::npos);
  // The column is named DATA, so reaching the BLOB error shows that the lookup ignores case. The
  // message keeps the spelling of the index definition.
  def.GetIndexColumn(0)->FieldName = "data";
  EXPECT_EQ(CodeOf([&] { key.Assign(def, &table); }, &message), 20295);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(message.rfind("Cannot index BLOB field 'data'. Direct indexing", 0), 0u);
  EXPECT_EQ(CodeOf([&] { key.Assign(def, nullptr); }), 20044);
  // The index column still names a field that is now gone, yet the error differs from the one for
  // an unknown name: an empty field list is noticed first.
  table.FieldManager->FieldDefs.Clear();
  EXPECT_EQ(CodeOf([&] { key.Assign(def, &table); }), 20045);
}

TEST_F(KeyFixture, CutValuesAreDecidedByTheRecordsOnlyWhenTheyFillTheIndexedLength) {
  Define({{"NAME", false, false, 4}});
  TVLMPageItemID r1, r2, r3, r4;
  auto longX = Stored(1, nullptr, "abcdX", r1);
  auto longY = Stored(2, nullptr, "abcdY", r2);
  auto shortA = Stored(3, nullptr, "ab", r3);
  auto shortB = Stored(4, nullptr, "ab", r4);
  // Cut values alone cannot tell abcdX from abcdY.
  EXPECT_EQ(key.CompareShortKeys(longX.data(), longY.data(), false, 1, Ref(r1), Ref(r2)), 0);
  // Leave to use full keys does not help without references: there is no record to read, and the
  // tie stands.
  EXPECT_EQ(key.CompareShortKeys(longX.data(), longY.data(), true, 1, nullptr, nullptr), 0);
  records->Reads = 0;
  EXPECT_EQ(key.CompareShortKeys(longX.data(), longY.data(), true, 1, Ref(r1), Ref(r2)), -1);
  EXPECT_EQ(key.CompareShortKeys(longY.data(), longX.data(), true, 1, Ref(r2), Ref(r1)), 1);
  // Two comparisons, each reading the records on both sides, make four reads.
  EXPECT_EQ(records->Reads, 4);
  // Without Reference1 the search key's record is the last one keyed.
  const auto searchRecord = Record(nullptr, "abcdY");  // must outlive the comparison
  auto searchY = ShortKey(searchRecord);
  // ShortKey has just keyed searchRecord, so its abcdY is set against the abcdX read through r1.
  EXPECT_EQ(key.CompareShortKeys(searchY.data(), longX.data(), true, 1, nullptr, Ref(r1)), 1);
  // Values shorter than the indexed length are equal without a read.
  records->Reads = 0;
  EXPECT_EQ(key.CompareShortKeys(shortA.data(), shortB.data(), true, 1, Ref(r3), Ref(r4)), 0);
  EXPECT_EQ(records->Reads, 0);
  // Cut values that differ only in accents or case do not decide: a later
  // letter outweighs them in the locale order.
  TVLMPageItemID r5, r6;
  auto upper = Stored(5, nullptr, "ABCDccccccba", r5);
  // The literal is in two pieces because the letters after \xE4 are all hex digits and would
  // otherwise be taken into the escape.
  auto accented = Stored(6, nullptr, "\xE4" "bcdcccb", r6);
  // Case and accents aside, both texts begin with abcdccc. The eighth letter is c in the first and
  // b in the second, so the first is greater, whatever the accent in the cut part suggests.
  EXPECT_EQ(key.CompareShortKeys(upper.data(), accented.data(), true, 1, Ref(r5), Ref(r6)), 1);
  EXPECT_EQ(key.CompareShortKeys(accented.data(), upper.data(), true, 1, Ref(r6), Ref(r5)), -1);
  // Without leave to read the records, a difference in accent or case alone counts as a tie.
  EXPECT_EQ(key.CompareShortKeys(upper.data(), accented.data(), false, 1, Ref(r5), Ref(r6)), 0);
  // A record that cannot be read is an error.
  records->Records.erase(2);
  EXPECT_EQ(CodeOf([&] { key.CompareShortKeys(longX.data(), longY.data(), true, 1, Ref(r1), Ref(r2)); }), 20170);
}

TEST_F(KeyFixture, NullsSortFirstAscendingAndLastDescending) {
  const int32_t five = 5;
  for (bool desc : {false, true}) {
    SCOPED_TRACE(desc);
    Define({{"ID", desc}});
    auto null1 = ShortKey(Record(nullptr, "x"));
    auto null2 = ShortKey(Record(nullptr, "y"));
    auto value = ShortKey(Record(&five, "x"));
    EXPECT_EQ(key.CompareShortKeys(null1.data(), value.data(), true, 1, nullptr, nullptr), desc ? 1 : -1);
    EXPECT_EQ(key.CompareShortKeys(value.data(), null1.data(), true, 1, nullptr, nullptr), desc ? -1 : 1);
    // The names differ but are not part of the key, and two NULLs are equal to each other in
    // either direction.
    EXPECT_EQ(key.CompareShortKeys(null1.data(), null2.data(), true, 1, nullptr, nullptr), 0);
  }
}

// Integer parts held whole in the short key are compared on their own path:
// against a separator, between short keys and between full keys they give
// one order, signed, with NULL first ascending and last descending, also as
// the leading part before a text part.
TEST_F(KeyFixture, WholeIntegerPartsOrderAlikeOnEveryPath) {
  // These values expose an unsigned or bytewise comparison. As unsigned, -1 would be the largest;
  // in little-endian bytes, 65536 is 00 00 01 00 and would sort before 1, which is 01 00 00 00.
  const int32_t values[] = {std::numeric_limits<int32_t>::min(), -70000, -1, 0, 1, 65536,
                            std::numeric_limits<int32_t>::max()};
  std::vector<const int32_t*> ids{nullptr};
  // Taken by reference, since the stored pointers must lead into values and not to a loop copy.
  for (const int32_t& v : values) ids.push_back(&v);
  const auto sign = [](int32_t c) { return (c > 0) - (c < 0); };
  for (bool desc : {false, true}) {
    for (bool withName : {false, true}) {
      SCOPED_TRACE(std::string(desc ? "descending" : "ascending") + (withName ? ", then NAME" : ""));
      if (withName) Define({{"ID", desc}, {"NAME"}});
      else Define({{"ID", desc}});
      for (size_t i = 0; i < ids.size(); ++i) {
        for (size_t j = 0; j < ids.size(); ++j) {
          // Index order of ids: NULL first, then the values rising.
          const int32_t expected = (desc ? -1 : 1) * ((i > j) - (i < j));
          const auto r1 = Record(ids[i], "a"), r2 = Record(ids[j], "a");
          auto s1 = ShortKey(r1), s2 = ShortKey(r2);
          std::vector<uint8_t> f1(static_cast<size_t>(key.FullKeySize())), f2(f1.size());
          key.MakeFullKeyFromRecordBuffer(r1.data(), f1.data());
          key.MakeFullKeyFromRecordBuffer(r2.data(), f2.data());
          bool decided = false;
          EXPECT_EQ(sign(key.CompareShortKeys(s1.data(), s2.data(), true, 1, nullptr, nullptr)), expected)
              << i << " " << j;
          EXPECT_EQ(sign(key.CompareWithSeparator(s1.data(), s2.data(), 1, nullptr, decided)), expected)
              << i << " " << j;
          // This holds for equal keys as well: the integer is held whole and the name "a" is
          // shorter than its indexed length, so no record is needed to settle the result.
          EXPECT_TRUE(decided);
          EXPECT_EQ(sign(key.CompareFullKeys(f1.data(), f2.data())), expected) << i << " " << j;
        }
      }
    }
  }
}

TEST_F(KeyFixture, CompareFieldCountLimitsTheParts) {
  Define({{"ID"}, {"NAME"}});
  const int32_t one = 1;
  auto a = ShortKey(Record(&one, "a"));
  auto b = ShortKey(Record(&one, "b"));
  std::vector<uint8_t> fa(static_cast<size_t>(key.FullKeySize())), fb(fa.size());
  key.MakeFullKeyFromRecordBuffer(Record(&one, "a").data(), fa.data());
  key.MakeFullKeyFromRecordBuffer(Record(&one, "b").data(), fb.data());
  EXPECT_EQ(key.CompareShortKeys(a.data(), b.data(), true, 1, nullptr, nullptr), -1);
  EXPECT_EQ(key.CompareFullKeys(fa.data(), fb.data()), -1);
  // Only the comparison is narrowed. The keys built with both parts stay usable, and their
  // difference in NAME no longer counts.
  key.SetCompareFieldCount(1);
  EXPECT_EQ(key.CompareShortKeys(a.data(), b.data(), true, 1, nullptr, nullptr), 0);
  EXPECT_EQ(key.CompareFullKeys(fa.data(), fb.data()), 0);
}

TEST_F(KeyFixture, PartialCompareUsesTheSearchValuesLength) {
  Define({{"NAME"}});
  auto search = Record(nullptr, "ab");
  // The compared length comes from the search value, here 2. Both abc and abd then match ab, ac is
  // greater by its second letter, and a is less because it ends sooner.
  key.SetPartialCompare(search.data(), true);
  EXPECT_EQ(key.CompareLengths()[0], 2);
  auto s = ShortKey(search);
  const struct {
    const char* stored;
    int32_t expected;
  } cases[] = {{"abc", 0}, {"abd", 0}, {"ab", 0}, {"ac", -1}, {"a", 1}, {"aa", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto k = ShortKey(Record(nullptr, c.stored));
    EXPECT_EQ(key.CompareShortKeys(s.data(), k.data(), true, 1, nullptr, nullptr), c.expected);
  }
  // Switching it off puts the length back to -1, which stands for the whole value, so ab is again
  // less than abc.
  key.SetPartialCompare(search.data(), false);
  EXPECT_EQ(key.CompareLengths()[0], -1);
  auto abc = ShortKey(Record(nullptr, "abc"));
  EXPECT_EQ(key.CompareShortKeys(s.data(), abc.data(), true, 1, nullptr, nullptr), -1);
}

TEST_F(KeyFixture, CaseInsensitiveColumnsIgnoreCase) {
  Define({{"NAME", false, true}});
  auto lower = ShortKey(Record(nullptr, "abc"));
  auto upper = ShortKey(Record(nullptr, "ABC"));
  EXPECT_EQ(key.CompareShortKeys(lower.data(), upper.data(), true, 1, nullptr, nullptr), 0);
  // The keys built above are compared again under the new definition. This works because the
  // layout is the same and a short key keeps the text's own case; case is ignored only while
  // comparing.
  Define({{"NAME"}});
  EXPECT_NE(key.CompareShortKeys(lower.data(), upper.data(), true, 1, nullptr, nullptr), 0);
}

TEST_F(KeyFixture, SortKeysOrderAsTheComparison) {
  // Every pair of a set of keys with NULLs, extreme numbers, equal keys and
  // texts with accents, case and expansions: memcmp of the sort keys gives
  // the comparison's sign, for ascending, descending and case-blind parts.
  const int32_t ids[] = {INT32_MIN, -1, 0, 1, 255, 256, INT32_MAX};
  const char* names[] = {"", "a", "A", "\xE4", "\xC4", "ab", "aB", "ss", "\xDF", "SS", "H0001", "h0001", "H001",
                         "co-op", "coop", "\xE6", "ae", "Zz", "\xFE", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
  std::vector<std::vector<uint8_t>> records;
  // Both loops run one step past their array, and that last step stands for NULL.
  for (size_t i = 0; i <= std::size(ids); ++i)
    for (size_t n = 0; n <= std::size(names); ++n) {
      // Keeps every combination with a NULL and about a third of the others: 28 + 47 = 75 records,
      // or 5625 ordered pairs for each key below. A name still meets two or three different ids,
      // so the second part of a key gets to decide.
      if ((i + n) % 3 != 0 && i != std::size(ids) && n != std::size(names)) continue;
      auto r = Record(i < std::size(ids) ? &ids[i] : nullptr, n < std::size(names) ? names[n] : nullptr);
      // WNAME: the same text, as wide characters; NULL beside a NULL name.
      const TVLMFieldDef& wide = *table.FieldManager->FieldDefs.GetFieldDef(2);
      if (n < std::size(names)) {
        const std::string text = names[n];
        // Ten characters are all that WNAME holds. The record starts zeroed, so a shorter text is
        // already terminated.
        for (size_t c = 0; c < text.size() && c < 10; ++c) {
          // The step through uint8_t matters where char is signed: \xE4 would otherwise widen to
          // 0xFFE4 instead of 0x00E4.
          const char16_t u = static_cast<uint8_t>(text[c]);
          std::memcpy(&r[static_cast<size_t>(wide.MemoryOffset) + 2 * c], &u, 2);
        }
      } else {
        r[0] |= 4;
      }
      records.push_back(std::move(r));
    }
  // The limit of 40 is above the memory size of both text columns, 31 and 22 bytes, so no part is
  // cut. The default of 20 would cut them, and a cut key has no sort key.
  const std::vector<std::vector<Col>> keys = {
      {{"ID"}, {"NAME", false, false, 40}},
      {{"NAME", true, false, 40}, {"ID"}},
      {{"NAME", false, true, 40}, {"ID", true}},
      {{"WNAME", false, false, 40}, {"ID", true}},
      {{"WNAME", true, true, 40}},
  };
  for (size_t k = 0; k < keys.size(); ++k) {
    SCOPED_TRACE(k);
    Define(keys[k]);
    const auto size = static_cast<size_t>(RecordSortKeySize(key));
    ASSERT_GT(size, 0u);
    std::vector<std::vector<uint8_t>> shortKeys, sortKeys;
    for (const auto& r : records) {
      shortKeys.push_back(ShortKey(r));
      // Sort keys of one index share a fixed size and memcmp reads all of it, so a byte left at
      // 0xEE would take part in the order.
      sortKeys.emplace_back(size, 0xEE);
      ASSERT_TRUE(MakeRecordSortKey(key, shortKeys.back().data(), sortKeys.back().data()));
    }
    for (size_t a = 0; a < records.size(); ++a)
      for (size_t b = 0; b < records.size(); ++b) {
        // Only the sign of memcmp is defined, while CompareShortKeys is expected to give exactly
        // -1, 0 or 1, hence the mapping below.
        const int c = std::memcmp(sortKeys[a].data(), sortKeys[b].data(), size);
        ASSERT_EQ(c < 0 ? -1 : (c > 0 ? 1 : 0),
                  key.CompareShortKeys(shortKeys[a].data(), shortKeys[b].data(), true, 1, nullptr, nullptr))
            << a << " / " << b;
      }
  }
}

TEST_F(KeyFixture, SortKeysOnlyWhereTheComparisonIsWhole) {
  // Cut values, a narrowed or partial comparison: no sort key.
  Define({{"NAME", false, false, 4}});
  // A size of 0 means that the key has no sort key. With NAME cut at 4 bytes, abcdX and abcdY look
  // alike in the short key and only their records tell them apart.
  EXPECT_EQ(RecordSortKeySize(key), 0);
  Define({{"ID"}, {"NAME", false, false, 40}});
  EXPECT_GT(RecordSortKeySize(key), 0);
  key.SetCompareFieldCount(1);
  EXPECT_EQ(RecordSortKeySize(key), 0);
  // Brings both parts back, so that the next refusal is due to the partial comparison alone.
  key.SetCompareFieldCount(2);
  const auto search = Record(nullptr, "ab");
  key.SetPartialCompare(search.data(), true);
  EXPECT_EQ(RecordSortKeySize(key), 0);
  key.SetPartialCompare(search.data(), false);
  ASSERT_GT(RecordSortKeySize(key), 0);
  // A text that fills its part without an end is refused.
  const int32_t one = 1;
  auto k = ShortKey(Record(&one, "abc"));
  // Skips the part's null byte and overwrites the rest with x, terminator included, so the text
  // has no end within its part.
  std::memset(&k[static_cast<size_t>(key.Parts[1].OffsetInShortKeyBuffer) + 1], 'x',
              static_cast<size_t>(key.Parts[1].ShortSize - 1));
  std::vector<uint8_t> out(static_cast<size_t>(RecordSortKeySize(key)));
  EXPECT_FALSE(MakeRecordSortKey(key, k.data(), out.data()));
}

TEST(BTreeKeyRef, ReferencesCompareAsRecordIdsOrBytes) {
  // The page number goes first and is signed: item 65535 of page 2 comes before item 0 of page 3,
  // and page -1 before page 0. The item number decides only within one page.
  const struct {
    TVLMPageItemID a, b;
    int32_t expected;
  } ids[] = {{{2, 65535}, {3, 0}, -1}, {{-1, 0}, {0, 0}, -1}, {{3, 7}, {3, 7}, 0}, {{3, 8}, {3, 7}, 1}};
  for (const auto& c : ids)
    EXPECT_EQ(TVLMBTreeKeyRef::CompareReferences(&c.a, &c.b, 6), c.expected);
  // At a size other than a record id's 6 bytes, the bytes are compared from the first on, so 01 FF
  // is below 02 00. Read as little-endian numbers, they would order the other way round.
  const uint8_t x[2] = {0x01, 0xFF}, y[2] = {0x02, 0x00};
  EXPECT_EQ(TVLMBTreeKeyRef::CompareReferences(x, y, 2), -1);
  EXPECT_EQ(TVLMBTreeKeyRef::CompareReferences(y, x, 2), 1);
}

TEST(BTreeKeyRef, PageKeysAreSignedPageNumbers) {
  TVLMPageKeyRef key;
  EXPECT_EQ(key.ShortKeySize(), 4);
  EXPECT_EQ(key.ReferenceSize(), 2);
  // 70000 does not fit in 16 bits, and -5 would come last if the numbers were taken as unsigned.
  const int32_t values[] = {-5, 0, 7, 70000};
  for (int32_t a : values)
    for (int32_t b : values) {
      const int32_t expected = a < b ? -1 : (a > b ? 1 : 0);
      EXPECT_EQ(key.CompareShortKeys(reinterpret_cast<const uint8_t*>(&a), reinterpret_cast<const uint8_t*>(&b),
                                     true, 1, nullptr, nullptr),
                expected);
      EXPECT_EQ(key.CompareFullKeys(reinterpret_cast<const uint8_t*>(&a), reinterpret_cast<const uint8_t*>(&b)),
                expected);
    }
}

}  // namespace

// Short keys live on the stack, long ones in the memory manager: either way
// the whole buffer is there and starts zeroed, as a key built over it needs.
TEST(BTreeKeyRef, ScopedKeysAreZeroedWholeOnTheStackOrTheHeap) {
  for (const int32_t size : {0, 1, 255, 256, 257, 5000}) {
    TVLMScopedKey key(size);
    // A key of size 0 must still provide one zeroed byte.
    const auto bytes = static_cast<size_t>(std::max(size, 1));
    EXPECT_EQ(std::count(key.get(), key.get() + bytes, 0), static_cast<std::ptrdiff_t>(bytes)) << size;
    // Dirties the buffer before it is released, so that a later key given the same memory is zero
    // only if it clears it itself.
    std::memset(key.get(), 0xAB, bytes);
  }
}
