// The client dataset's file: round trips, and damaged files refused whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/db/ClientDataSet.h"
#include "platform/os/BytesStream.h"
#include "platform/os/File.h"
#include "platform/os/Locale.h"

using namespace plat::db;
using plat::os::Variant;

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
struct TempFolder {
  fs::path Path;
  TempFolder() {
    Path = fs::temp_directory_path() / ("cds_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Path);
    fs::create_directories(Path);
  }
  ~TempFolder() { fs::remove_all(Path); }
  std::string File(const char* Name) const { return (Path / Name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Path)) names.push_back(e.path().filename().string());
    return names;
  }
};

std::string Blob(size_t Size) {
  std::string s(Size, '\0');
  for (size_t i = 0; i < Size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

// One field of every kind the file keeps; three records: values, nulls,
// and the empty / zero values that are not null.
void Fill(TClientDataSet& Ds) {
  Ds.FieldDefs().Add("Id", ftAutoInc);
  Ds.FieldDefs().Add("Name", ftString, 20, true);
  Ds.FieldDefs().Add("Wide", ftWideString, 10);
  Ds.FieldDefs().Add("Small", ftSmallint);
  Ds.FieldDefs().Add("Word", ftWord);
  Ds.FieldDefs().Add("Big", ftLargeint);
  Ds.FieldDefs().Add("Flag", ftBoolean);
  TFieldDef& rate = Ds.FieldDefs().Add("Rate", ftFloat);
  rate.SetPrecision(3);
  Ds.FieldDefs().Add("Betrag", ftCurrency);
  Ds.FieldDefs().Add("Klein", ftBCD);
  Ds.FieldDefs().Add("Datum", ftDate);
  Ds.FieldDefs().Add("Zeit", ftDateTime);
  Ds.FieldDefs().Add("Notiz", ftMemo);
  Ds.FieldDefs().Add("WNotiz", ftWideMemo);
  Ds.FieldDefs().Add("Bild", ftBlob);
  Ds.FieldDefs().Add("Raw", ftBytes, 4);
  Ds.FieldDefs().Add("VRaw", ftVarBytes, 6);
  Ds.FieldDefs().Add("Guid", ftGuid, 38);
  Ds.CreateDataSet();

  Ds.Append();
  Ds.FieldByName("Name").SetAsString("Gebühr €");
  Ds.FieldByName("Wide").SetAsString("Ωmega ✓");
  Ds.FieldByName("Small").SetAsInteger(-7);
  Ds.FieldByName("Word").SetAsInteger(65535);
  Ds.FieldByName("Big").SetAsLargeInt(-9000000000000000000LL);
  Ds.FieldByName("Flag").SetAsBoolean(true);
  Ds.FieldByName("Rate").SetAsFloat(0.1 + 0.2);
  Ds.FieldByName("Betrag").SetAsCurrency(123456789.0123);
  Ds.FieldByName("Klein").SetAsCurrency(0.0001);
  Ds.FieldByName("Datum").SetAsDateTime(plat::os::EncodeDate(2024, 2, 29));
  Ds.FieldByName("Zeit").SetAsDateTime(plat::os::EncodeDate(2023, 5, 7) + plat::os::EncodeTime(13, 14, 15, 0));
  Ds.FieldByName("Notiz").SetAsString("Zeile 1\r\nZeile 2 – ä");
  Ds.FieldByName("WNotiz").SetAsString("日本 €");
  static_cast<TBlobField&>(Ds.FieldByName("Bild")).SetAsBytes(Blob(1 << 20));
  static_cast<TBytesField&>(Ds.FieldByName("Raw")).SetAsBytes(std::string("\0\1\2\3", 4));
  static_cast<TBytesField&>(Ds.FieldByName("VRaw")).SetAsBytes(std::string("\xFF\0", 2));
  Ds.FieldByName("Guid").SetAsString("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  Ds.Post();

  Ds.Append();
  Ds.FieldByName("Name").SetAsString("nulls");
  Ds.Post();

  Ds.Append();
  Ds.FieldByName("Name").SetAsString("");
  Ds.FieldByName("Wide").SetAsString("");
  Ds.FieldByName("Small").SetAsInteger(0);
  Ds.FieldByName("Flag").SetAsBoolean(false);
  Ds.FieldByName("Betrag").SetAsCurrency(-0.0001);
  Ds.FieldByName("Rate").SetAsFloat(0);
  Ds.Post();
}

// Every field of every record, as variants, in order.
std::vector<std::vector<Variant>> Rows(TDataSet& Ds) {
  std::vector<std::vector<Variant>> rows;
  for (Ds.First(); !Ds.Eof(); Ds.Next()) {
    rows.emplace_back();
    for (int32_t i = 0; i < Ds.FieldCount(); ++i) rows.back().push_back(Ds.Fields()[i].Value());
  }
  return rows;
}

// A saved to a stream and loaded from it into a fresh dataset: the same
// rows.
void ExpectSameRowsThroughAStream(TClientDataSet& A) {
  plat::os::TBytesStream s;
  A.SaveToStream(s);
  s.SetPosition(0);
  TClientDataSet b;
  b.LoadFromStream(s);
  EXPECT_EQ(Rows(A), Rows(b));
}

void ExpectSameDefinitions(TClientDataSet& A, TClientDataSet& B) {
  ASSERT_EQ(A.FieldDefs().Count(), B.FieldDefs().Count());
  for (int32_t i = 0; i < A.FieldDefs().Count(); ++i) {
    const TFieldDef& a = A.FieldDefs()[i];
    const TFieldDef& b = B.FieldDefs()[i];
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.DataType(), b.DataType()) << a.Name();
    EXPECT_EQ(a.Size(), b.Size()) << a.Name();
    EXPECT_EQ(a.Precision(), b.Precision()) << a.Name();
    EXPECT_EQ(a.Required(), b.Required()) << a.Name();
  }
}

std::string ReadAll(const std::string& FileName) {
  std::string data;
  plat::os::ReadFileBytes(FileName, data);
  return data;
}

void WriteAll(const std::string& FileName, const std::string& Data) {
  plat::os::TFile f(FileName, plat::os::TFileAccess::Write, plat::os::TFileShare::DenyNone,
                    plat::os::TFileCreation::CreateAlways);
  f.Write(Data.data(), static_cast<int64_t>(Data.size()));
}

}  // namespace

TEST(ClientDataSet, SaveAndLoadGiveEqualDefinitionsAndRecords) {
  TempFolder dir;
  TClientDataSet a;
  Fill(a);
  a.SaveToFile(dir.File("k.cds"));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"k.cds"});  // no temporary file left
  EXPECT_EQ(ReadAll(dir.File("k.cds")).substr(0, 6), std::string("\x96\x19\xE0\xBD\x01\x00", 6));

  TClientDataSet b;
  b.LoadFromFile(dir.File("k.cds"));
  EXPECT_TRUE(b.Active());
  ExpectSameDefinitions(a, b);
  const auto ra = Rows(a), rb = Rows(b);
  ASSERT_EQ(rb.size(), 3u);
  EXPECT_EQ(ra, rb);

  b.First();
  EXPECT_EQ(b.FieldByName("Betrag").AsCurrency(), 123456789.0123);
  EXPECT_EQ(b.FieldByName("Klein").AsCurrency(), 0.0001);
  EXPECT_EQ(b.FieldByName("Name").AsString(), "Gebühr €");
  EXPECT_EQ(b.FieldByName("WNotiz").AsString(), "日本 €");
  EXPECT_EQ(static_cast<TBlobField&>(b.FieldByName("Bild")).AsBytes(), Blob(1 << 20));
  b.Next();
  EXPECT_TRUE(b.FieldByName("Wide").IsNull());
  EXPECT_TRUE(b.FieldByName("Small").IsNull());
  EXPECT_TRUE(b.FieldByName("Betrag").IsNull());
  b.Next();  // empty and zero are values
  EXPECT_FALSE(b.FieldByName("Name").IsNull());
  EXPECT_FALSE(b.FieldByName("Wide").IsNull());
  EXPECT_EQ(b.FieldByName("Small").Value(), Variant(int16_t{0}));
  EXPECT_FALSE(b.FieldByName("Flag").IsNull());
  EXPECT_EQ(b.FieldByName("Betrag").AsCurrency(), -0.0001);

  // Autoincrement values go on from the loaded ones.
  b.Append();
  b.FieldByName("Name").SetAsString("neu");
  b.Post();
  EXPECT_EQ(b.FieldByName("Id").AsInteger(), 4);
}

TEST(ClientDataSet, StreamsCarryTheSameBytesFromTheirPosition) {
  TClientDataSet a;
  Fill(a);
  plat::os::TBytesStream s;
  s.WriteBuffer("head", 4);
  a.SaveToStream(s);
  s.SetPosition(4);
  TClientDataSet b;
  b.LoadFromStream(s);
  EXPECT_EQ(Rows(a), Rows(b));
  // Saving again gives the same bytes.
  plat::os::TBytesStream again;
  b.SaveToStream(again);
  EXPECT_EQ(again.Bytes(), s.Bytes().substr(4));
}

TEST(ClientDataSet, ADamagedFileRaisesAClearErrorAndChangesNothing) {
  TempFolder dir;
  TClientDataSet a;
  Fill(a);
  a.SaveToFile(dir.File("good.cds"));
  const std::string good = ReadAll(dir.File("good.cds"));

  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  std::string newer = good;
  newer[4] = 2;
  struct Damage {
    const char* Name;
    std::string Bytes;
    const char* Says;
  } damages[] = {
      {"empty", "", "does not begin as one"},
      {"other", std::string("PK\3\4") + good.substr(4), "does not begin as one"},
      {"header only", good.substr(0, 10), "checksum"},
      {"cut short", good.substr(0, good.size() - 100), "checksum"},
      {"flipped", flipped, "checksum"},
      {"newer", newer, "newer than this program's 1"},
  };

  TClientDataSet b;
  b.FieldDefs().Add("Keep", ftInteger);
  b.CreateDataSet();
  b.AppendRecord({Variant(42)});
  for (const Damage& d : damages) {
    const std::string name = dir.File("bad.cds");
    WriteAll(name, d.Bytes);
    try {
      b.LoadFromFile(name);
      ADD_FAILURE() << d.Name << " loaded";
    } catch (const EDatabaseError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("bad.cds\" is not a readable client dataset file"), std::string::npos) << what;
      EXPECT_NE(what.find(d.Says), std::string::npos) << d.Name << ": " << what;
    }
    ASSERT_TRUE(b.Active());
    EXPECT_EQ(b.FieldCount(), 1);
    EXPECT_EQ(b.FieldByName("Keep").AsInteger(), 42) << d.Name;
  }
  EXPECT_THROW(b.LoadFromFile(dir.File("missing.cds")), plat::os::EOSError);
}

TEST(ClientDataSet, AFailedSaveLeavesTheOldFile) {
  TempFolder dir;
  TClientDataSet a;
  Fill(a);
  const std::string name = dir.File("k.cds");
  WriteAll(name, "old");
  EXPECT_THROW(a.SaveToFile(dir.File("no/such/folder/k.cds")), plat::os::EOSError);
  // An amount the format cannot hold is refused before the file is replaced.
  a.First();
  a.Edit();
  a.FieldByName("Betrag").SetAsFloat(1e300);
  a.Post();
  EXPECT_THROW(a.SaveToFile(name), EDatabaseError);
  EXPECT_EQ(ReadAll(name), "old");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"k.cds"});
  TClientDataSet closed;
  EXPECT_THROW(closed.SaveToFile(name), EDatabaseError);
}

namespace {

// The zip CRC-32, bit by bit.
uint32_t ReferenceCrc(std::string_view Data) {
  uint32_t c = 0xFFFFFFFFu;
  for (const char ch : Data) {
    c ^= static_cast<uint8_t>(ch);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// Data with its checksum put right, so that only the reader's own checks
// can find the fault.
std::string Sealed(std::string Body) {
  const uint32_t crc = ReferenceCrc(Body);
  for (int i = 0; i < 4; ++i) Body += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return Body;
}

std::string SmallFile(int32_t Rows) {
  TClientDataSet ds;
  ds.FieldDefs().Add("Name", ftString, 5);
  ds.FieldDefs().Add("Flag", ftBoolean);
  ds.CreateDataSet();
  for (int32_t i = 0; i < Rows; ++i) ds.AppendRecord({Variant(std::to_string(i % 1000)), Variant(i % 2 == 0)});
  plat::os::TBytesStream s;
  ds.SaveToStream(s);
  return s.Bytes();
}

struct Damage {
  const char* Name;
  std::string Bytes;
  const char* Says;
};

// Each damaged data, given to Load, raises an error that says what the
// case expects, and leaves a dataset with a record of its own unchanged.
void ExpectEachRefused(const std::vector<Damage>& Damages,
                       const std::function<void(TClientDataSet&, const std::string&)>& Load) {
  TClientDataSet b;
  b.FieldDefs().Add("Keep", ftInteger);
  b.CreateDataSet();
  b.AppendRecord({Variant(42)});
  for (const Damage& d : Damages) {
    try {
      Load(b, d.Bytes);
      ADD_FAILURE() << d.Name << " loaded";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(d.Says), std::string::npos) << d.Name << ": " << e.what();
    }
    ASSERT_TRUE(b.Active());
    EXPECT_EQ(b.RecordCount(), 1);
    EXPECT_EQ(b.FieldByName("Keep").AsInteger(), 42) << d.Name;
  }
}

}  // namespace

TEST(ClientDataSet, TheFileEndsWithTheZipChecksumOfEveryByteBeforeIt) {
  // Every length from below the processor's 64-byte folding to a few
  // blocks past it, and files written in more than one piece.
  std::vector<int32_t> counts = {3000, 40000};
  for (int32_t rows = 0; rows <= 40; ++rows) counts.push_back(rows);
  for (const int32_t rows : counts) {
    const std::string bytes = SmallFile(rows);
    EXPECT_EQ(Sealed(bytes.substr(0, bytes.size() - 4)), bytes) << rows << " rows";
  }
}

TEST(ClientDataSet, ARecordThatDoesNotReadRaisesAndChangesNothing) {
  // Header and definitions: 6 + 4 + 2 * 16 bytes, then the record count.
  const std::string good = SmallFile(3000);
  const std::string body = good.substr(0, good.size() - 4);
  std::string wrongFlag = body;
  wrongFlag.back() = 2;  // the last record's boolean
  std::string longer = body;
  longer[17] = 1;  // Name holds one character
  std::string moreRecords = body;
  moreRecords[42] = static_cast<char>(moreRecords[42] + 1);
  ExpectEachRefused({{"flag", Sealed(wrongFlag), "a boolean is neither true nor false"},
                     {"longer", Sealed(longer), "a text is longer than its field"},
                     {"count", Sealed(moreRecords), "it ends too early"},
                     {"trailing", Sealed(body + "x"), "there are bytes after the last record"}},
                    [](TClientDataSet& B, const std::string& Bytes) {
                      plat::os::TBytesStream in(Bytes);
                      B.LoadFromStream(in);
                    });
  TClientDataSet b;
  plat::os::TBytesStream in(good);
  b.LoadFromStream(in);
  EXPECT_EQ(b.RecordCount(), 3000);
}

TEST(ClientDataSet, ManyWideRecordsLoadWholeAndTakeMore) {
  TClientDataSet a;
  a.FieldDefs().Add("Nr", ftInteger);
  a.FieldDefs().Add("Text", ftString, 4000);
  a.CreateDataSet();
  for (int32_t i = 0; i < 2100; ++i) a.AppendRecord({Variant(i), Variant(std::string(static_cast<size_t>(i % 4000), 'x'))});
  plat::os::TBytesStream s;
  a.SaveToStream(s);
  s.SetPosition(0);

  TClientDataSet b;
  b.LoadFromStream(s);
  ASSERT_EQ(b.RecordCount(), 2100);
  b.Last();
  EXPECT_EQ(b.FieldByName("Nr").AsInteger(), 2099);
  EXPECT_EQ(b.FieldByName("Text").AsString(), std::string(2099, 'x'));
  for (int32_t i = 0; i < 1100; ++i) b.AppendRecord({Variant(2100 + i), Variant("neu")});
  EXPECT_EQ(b.RecordCount(), 3200);
  b.SetRecNo(1500);
  EXPECT_EQ(b.FieldByName("Nr").AsInteger(), 1499);
  b.Last();
  EXPECT_EQ(b.FieldByName("Text").AsString(), "neu");
}

TEST(ClientDataSet, EveryValueReadsBackWhereverItEndsTheFile) {
  // The reader copies values in blocks of 16 bytes where it can; a value
  // at the very end of the file, texts longer than the file's bytes once
  // loaded, and texts that are not ASCII take the careful way.
  const std::string longText(200, 'L');
  const std::string wideText(100, 'w');
  struct Case {
    const char* Name;
    std::vector<std::tuple<const char*, TFieldType, int32_t>> Fields;
    std::vector<std::vector<Variant>> Rows;
    int32_t Repeat;
  } cases[] = {
      {"short text last",
       {{"Nr", ftInteger, 0}, {"Name", ftString, 12}},
       {{Variant(1), Variant("abc")}, {Variant(2), Variant("")}, {Variant(3), Variant::Null()},
        {Variant(4), Variant("äöü € x")}, {Variant(5), Variant("123456789012")}},
       1},
      {"long text last",
       {{"Nr", ftInteger, 0}, {"Text", ftString, 200}},
       {{Variant(1), Variant(longText)}, {Variant(2), Variant("Miete ä")}, {Variant(3), Variant("")},
        {Variant(4), Variant::Null()}, {Variant(5), Variant("x")}},
       1},
      {"numbers last",
       {{"Name", ftString, 5}, {"A", ftInteger, 0}, {"B", ftFloat, 0}, {"C", ftSmallint, 0}},
       {{Variant("a"), Variant(1), Variant(0.5), Variant(int16_t{-3})},
        {Variant::Null(), Variant::Null(), Variant(2.25), Variant::Null()},
        {Variant("b"), Variant(-7), Variant::Null(), Variant(int16_t{9})}},
       1},
      {"wide texts past the file's size",
       {{"Nr", ftInteger, 0}, {"W", ftWideString, 100}},
       {{Variant(1), Variant(wideText)}, {Variant(2), Variant("Ωmega")}},
       1500},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    TClientDataSet a;
    for (const auto& [name, type, size] : c.Fields) a.FieldDefs().Add(name, type, size);
    a.CreateDataSet();
    for (int32_t i = 0; i < c.Repeat; ++i)
      for (const auto& row : c.Rows) a.AppendRecord(row);
    a.SaveToFile(dir.File("k.cds"));
    TClientDataSet b;
    b.LoadFromFile(dir.File("k.cds"));
    EXPECT_EQ(Rows(a), Rows(b)) << c.Name;
    // Loaded records take edits like any others.
    TField& text = b.Fields()[std::get<1>(c.Fields[0]) == ftInteger ? 1 : 0];
    b.Last();
    b.Edit();
    text.SetAsString("neu");
    b.Post();
    EXPECT_EQ(text.AsString(), "neu") << c.Name;
    EXPECT_EQ(b.RecordCount(), static_cast<int32_t>(c.Rows.size()) * c.Repeat) << c.Name;
  }
}

TEST(ClientDataSet, LoadedTextsStayRightThroughManyEdits) {
  // Long texts are kept where the loaded file's bytes have them; edits
  // leave those behind until they are packed away.
  TClientDataSet a;
  a.FieldDefs().Add("Nr", ftInteger);
  a.FieldDefs().Add("Text", ftString, 100);
  a.CreateDataSet();
  const auto text = [](int32_t Nr, int32_t Round) {
    return "Buchung " + std::to_string(Nr) + " Runde " + std::to_string(Round) +
           std::string(static_cast<size_t>(Nr % 40), '.');
  };
  for (int32_t i = 0; i < 3000; ++i) a.AppendRecord({Variant(i), Variant(i % 7 == 0 ? std::string() : text(i, 0))});
  plat::os::TBytesStream s;
  a.SaveToStream(s);
  s.SetPosition(0);
  TClientDataSet b;
  b.LoadFromStream(s);
  TField& field = b.FieldByName("Text");
  for (int32_t round = 1; round <= 3; ++round)
    for (b.First(); !b.Eof(); b.Next()) {
      const int32_t nr = b.FieldByName("Nr").AsInteger();
      if (nr % 3 != round % 3) continue;
      b.Edit();
      field.SetAsString(text(nr, round));
      b.Post();
    }
  int32_t rows = 0;
  for (b.First(); !b.Eof(); b.Next(), ++rows) {
    const int32_t nr = b.FieldByName("Nr").AsInteger();
    const int32_t round = nr % 3 == 0 ? 3 : nr % 3;
    EXPECT_EQ(field.AsString(), text(nr, round)) << nr;
  }
  EXPECT_EQ(rows, 3000);
}

TEST(ClientDataSet, ALargeFileReadsAheadYetMeetsItsChecksInOrder) {
  // Records of a file larger than one piece of reading are read while the
  // rest still comes in; a fault found there must still give way to the
  // checksum, and a record longer than what is read ahead reads whole.
  TClientDataSet a;
  a.FieldDefs().Add("Name", ftString, 5);
  a.FieldDefs().Add("Flag", ftBoolean);
  a.FieldDefs().Add("Notiz", ftMemo);
  a.CreateDataSet();
  for (int32_t i = 0; i < 60000; ++i)
    a.AppendRecord({Variant(i == 30000 ? std::string("QQQQQ") : std::to_string(i % 1000)), Variant(i % 2 == 0),
                    Variant::Null()});
  plat::os::TBytesStream s;
  a.SaveToStream(s);
  const std::string good = s.Bytes();
  const std::string body = good.substr(0, good.size() - 4);
  const std::string crc = good.substr(good.size() - 4);
  const size_t middle = body.find("QQQQQ") + 5;  // that record's boolean
  ASSERT_GT(middle, 256u * 1024);
  std::string early = body, late = body, mid = body, more = body, fewer = body;
  early[17] = 1;  // the first Name holds one character
  late.back() = 2;
  mid[middle] = 2;
  // The record count follows the header, the number of fields and the
  // three definitions of 12 bytes and a name each.
  const size_t count = 6 + 4 + 3 * 12 + 4 + 4 + 5;
  ASSERT_EQ(static_cast<uint8_t>(body[count]) | static_cast<uint8_t>(body[count + 1]) << 8, 60000 & 0xFFFF);
  more[count] = static_cast<char>(more[count] + 1);
  fewer[count] = static_cast<char>(fewer[count] - 1);
  TempFolder dir;
  const std::string name = dir.File("big.cds");
  ExpectEachRefused({{"early", Sealed(early), "a text is longer than its field"},
                     {"early, unsealed", early + crc, "checksum"},
                     {"middle", Sealed(mid), "a boolean is neither true nor false"},
                     {"middle, unsealed", mid + crc, "checksum"},
                     {"last", Sealed(late), "a boolean is neither true nor false"},
                     {"last, unsealed", late + crc, "checksum"},
                     {"more records", Sealed(more), "it ends too early"},
                     {"fewer records", Sealed(fewer), "there are bytes after the last record"},
                     {"trailing", Sealed(body + "x"), "there are bytes after the last record"},
                     {"cut in the middle", good.substr(0, middle), "checksum"}},
                    [&name](TClientDataSet& B, const std::string& Bytes) {
                      WriteAll(name, Bytes);
                      B.LoadFromFile(name);
                    });

  TClientDataSet b;
  WriteAll(name, good);
  b.LoadFromFile(name);
  EXPECT_EQ(Rows(a), Rows(b));
  // A memo longer than what is read ahead of the reading, in the middle.
  a.SetRecNo(30001);
  a.Edit();
  a.FieldByName("Notiz").SetAsString(std::string(300000, 'm'));
  a.Post();
  a.SaveToFile(name);
  b.LoadFromFile(name);
  EXPECT_EQ(Rows(a), Rows(b));
}

TEST(ClientDataSet, RecordsOfCommonValuesReadTheSameAsAnyOther) {
  // Records of numbers, amounts and ASCII texts, none of them null, are
  // read without a check per value; any other value in such a record (a
  // text that is not ASCII, a null) sends the rest of it the careful way.
  // Texts at their longest, amounts at their edges, and a text longer
  // than what is read ahead of the reading, straddling its pieces.
  const std::vector<std::vector<Variant>> kinds = {
      {Variant(1), Variant(45351.0), Variant("Miete Januar"), Variant(123456789.0123), Variant("1000"), Variant("10")},
      {Variant(2), Variant(45352.0), Variant("Gebühr"), Variant(-0.0001), Variant("1200"), Variant("20")},
      {Variant(3), Variant(45353.0), Variant(std::string(60, 'T')), Variant(0.0), Variant("Kasse €"), Variant("30")},
      {Variant(4), Variant(45354.0), Variant(""), Variant(99999999.9999), Variant("123456789012"), Variant("")},
      {Variant(5), Variant::Null(), Variant("x"), Variant(12.5), Variant("8000"), Variant::Null()},
      {Variant(-6), Variant(0.5), Variant(std::string(70000, 'L')), Variant(-12.5), Variant("Ä"), Variant("40")},
  };
  TClientDataSet a;
  a.FieldDefs().Add("Nr", ftInteger);
  a.FieldDefs().Add("Datum", ftDate);
  a.FieldDefs().Add("Text", ftString, 70000);
  a.FieldDefs().Add("Betrag", ftCurrency);
  a.FieldDefs().Add("Konto", ftString, 12);
  a.FieldDefs().Add("Kst", ftString, 12);
  a.CreateDataSet();
  for (int32_t i = 0; i < 60; ++i)
    for (size_t k = 0; k < kinds.size(); ++k)
      if (k != 5 || i % 5 == 0) a.AppendRecord(kinds[k]);
  TempFolder dir;
  a.SaveToFile(dir.File("k.cds"));
  ASSERT_GT(ReadAll(dir.File("k.cds")).size(), 3u * 256 * 1024);
  TClientDataSet b;
  b.LoadFromFile(dir.File("k.cds"));
  EXPECT_EQ(Rows(a), Rows(b));
  ExpectSameRowsThroughAStream(a);

  // A text one character longer than its field, in such a record.
  TClientDataSet d;
  d.FieldDefs().Add("Nr", ftInteger);
  d.FieldDefs().Add("Name", ftString, 5);
  d.CreateDataSet();
  for (int32_t i = 0; i < 100; ++i) d.AppendRecord({Variant(i), Variant(i == 50 ? "abcde" : "ab")});
  plat::os::TBytesStream t;
  d.SaveToStream(t);
  std::string body = t.Bytes().substr(0, t.Bytes().size() - 4);
  const size_t at = body.find("abcde");
  ASSERT_NE(at, std::string::npos);
  body[at - 4] = 6;
  body.insert(at + 5, "f");
  ExpectEachRefused({{"longer", Sealed(body), "a text is longer than its field"}},
                    [](TClientDataSet& B, const std::string& Bytes) {
                      plat::os::TBytesStream in(Bytes);
                      B.LoadFromStream(in);
                    });
}

TEST(ClientDataSet, TextsReadBackAtEveryLengthAroundABlock) {
  // ASCII texts are checked and copied a block of 16 bytes at a time, the
  // last block ending with the text; a character outside ASCII in the
  // first or last place, at each length around a block's edge, in short
  // fields of one and two blocks and in a long one.
  TClientDataSet a;
  a.FieldDefs().Add("Nr", ftInteger);
  a.FieldDefs().Add("One", ftString, 15);
  a.FieldDefs().Add("Two", ftString, 31);
  a.FieldDefs().Add("Long", ftString, 255);
  a.CreateDataSet();
  const auto text = [](size_t Length, size_t Wide, size_t Room) {
    std::string s(std::min(Length, Room), 'a');
    if (Wide < s.size()) s.replace(Wide, 1, "\xC3\xA4");
    return s;
  };
  int32_t nr = 0;
  for (int32_t round = 0; round < 3; ++round)
    for (const size_t length : {0, 1, 2, 14, 15, 16, 17, 18, 30, 31, 32, 33, 47, 48, 49, 56, 64, 65})
      for (const size_t wide : {size_t{999}, size_t{0}, length / 2, length - 20, length - 1})
        a.AppendRecord({Variant(nr++), Variant(text(length, wide, 15)), Variant(text(length, wide, 31)),
                        Variant(text(length, wide, 255))});
  ExpectSameRowsThroughAStream(a);
}

TEST(ClientDataSet, ARecordIsItsNullFlagsThenEachValueNotNull) {
  // The bytes of one record in the file: a flag a column (set for null,
  // the spare bits of the last flag byte clear), then each value that is
  // not null: numbers as they are, amounts in ten-thousandths, booleans
  // as one byte, texts and BLOBs as a 4-byte length and their UTF-8 or
  // bytes, whether kept in the record or apart from it.
  const auto defs = [](TClientDataSet& Ds) {
    Ds.FieldDefs().Add("Nr", ftInteger);
    Ds.FieldDefs().Add("Name", ftString, 8);
    Ds.FieldDefs().Add("Text", ftString, 40);
    Ds.FieldDefs().Add("Betrag", ftCurrency);
    Ds.FieldDefs().Add("Flag", ftBoolean);
    Ds.FieldDefs().Add("Leer", ftInteger);
    Ds.FieldDefs().Add("Kurz", ftString, 3);
    Ds.FieldDefs().Add("Bild", ftBlob);
    Ds.FieldDefs().Add("Klein", ftSmallint);
    Ds.FieldDefs().Add("Notiz", ftMemo);
    Ds.CreateDataSet();
  };
  const auto save = [](TClientDataSet& Ds) {
    plat::os::TBytesStream s;
    Ds.SaveToStream(s);
    return s.Bytes();
  };
  TClientDataSet empty;
  defs(empty);
  const std::string header = save(empty);
  TClientDataSet a;
  defs(a);
  a.AppendRecord({Variant(5), Variant("Müller"), Variant("Größe €"), Variant(12.5), Variant(true), Variant::Null(),
                  Variant("abc"), Variant::Null(), Variant(int16_t{-2}), Variant("ä")});
  const std::string file = save(a);
  // The header, the record count (4 bytes) and the checksum (4) around it.
  ASSERT_GT(file.size(), header.size());
  const std::string record = file.substr(header.size() - 4, file.size() - header.size());
  const std::string expected =
      std::string("\xA0\x00", 2) +                                 // Leer and Bild null
      std::string("\x05\x00\x00\x00", 4) +                         // Nr
      std::string("\x07\x00\x00\x00", 4) + "M\xC3\xBCller" +       // Name
      std::string("\x0B\x00\x00\x00", 4) + "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC" +  // Text
      std::string("\x48\xE8\x01\x00\x00\x00\x00\x00", 8) +         // Betrag 125000
      std::string("\x01", 1) +                                     // Flag
      std::string("\x03\x00\x00\x00", 4) + "abc" +                 // Kurz, at its longest
      std::string("\xFE\xFF", 2) +                                 // Klein
      std::string("\x02\x00\x00\x00", 4) + "\xC3\xA4";             // Notiz
  EXPECT_EQ(record, expected);
}

TEST(ClientDataSet, AmountsReadBackAsTheirCountDividedByTenThousand) {
  // Amounts are kept as a count of ten-thousandths; loaded, each is that
  // count divided by 10,000 and rounded once. Multiplying by 0.0001 would
  // round some of them differently. Records with a null go another way
  // through the reader than those without; both are here, beside
  // booleans, and a boolean that is neither 0 nor 1 amid them is refused.
  std::vector<int64_t> counts = {1, -1, 0, 1234567890123, -1234567890123, 5, 70000, 999999999999999999,
                                 (int64_t{1} << 53) + 1, std::numeric_limits<int64_t>::max(),
                                 std::numeric_limits<int64_t>::min()};
  std::mt19937_64 random(7);
  while (counts.size() < 5000) {
    const auto magnitude = static_cast<int64_t>(random() >> (1 + random() % 63));
    counts.push_back(random() % 2 == 0 ? magnitude : -magnitude);
  }
  const auto divided = [](int64_t Count) { return static_cast<double>(Count) / 10000.0; };
  ASSERT_TRUE(std::any_of(counts.begin(), counts.end(),
                          [&](int64_t Count) { return static_cast<double>(Count) * 0.0001 != divided(Count); }));
  // Every seventh record has no number: its null flag is set and the
  // record is 4 bytes shorter.
  const auto hasNumber = [](size_t Row) { return Row % 7 != 3; };
  TClientDataSet a;
  a.FieldDefs().Add("Nr", ftInteger);
  a.FieldDefs().Add("Betrag", ftCurrency);
  a.FieldDefs().Add("Flag", ftBoolean);
  a.CreateDataSet();
  for (size_t i = 0; i < counts.size(); ++i)
    a.AppendRecord({hasNumber(i) ? Variant(static_cast<int32_t>(i)) : Variant::Null(), Variant(0.0), Variant(i % 3 == 0)});
  plat::os::TBytesStream s;
  a.SaveToStream(s);
  std::string body = s.Bytes().substr(0, s.Bytes().size() - 4);
  // The records end the body: flags, number, amount, boolean.
  size_t records = 0;
  for (size_t i = 0; i < counts.size(); ++i) records += hasNumber(i) ? 14 : 10;
  size_t at = body.size() - records;
  std::vector<size_t> flags;
  for (size_t i = 0; i < counts.size(); ++i) {
    at += hasNumber(i) ? 5 : 1;
    std::memcpy(body.data() + at, &counts[i], 8);
    at += 8;
    flags.push_back(at);
    ++at;
  }
  ASSERT_EQ(at, body.size());

  TClientDataSet b;
  plat::os::TBytesStream in(Sealed(body));
  b.LoadFromStream(in);
  ASSERT_EQ(b.RecordCount(), static_cast<int32_t>(counts.size()));
  size_t row = 0;
  for (b.First(); !b.Eof(); b.Next(), ++row) {
    const double amount = b.FieldByName("Betrag").AsFloat();
    const double expected = divided(counts[row]);
    EXPECT_EQ(std::memcmp(&amount, &expected, sizeof amount), 0) << counts[row];
    EXPECT_EQ(b.FieldByName("Flag").AsBoolean(), row % 3 == 0) << row;
    EXPECT_EQ(b.FieldByName("Nr").IsNull(), !hasNumber(row)) << row;
  }

  body[flags[2000]] = 2;
  ExpectEachRefused({{"boolean", Sealed(body), "a boolean is neither true nor false"}},
                    [](TClientDataSet& B, const std::string& Bytes) {
                      plat::os::TBytesStream in(Bytes);
                      B.LoadFromStream(in);
                    });
}

TEST(ClientDataSet, ALoadedStoreTakesDeletesAppendsAndBookmarksAtOnce) {
  // A load fills the store in one go and leaves the records' positions to
  // be made when first asked for; a delete or an append right after it
  // comes first here.
  TClientDataSet a;
  a.FieldDefs().Add("Nr", ftInteger);
  a.CreateDataSet();
  for (int32_t i = 0; i < 3000; ++i) a.AppendRecord({Variant(i)});
  plat::os::TBytesStream s;
  a.SaveToStream(s);
  for (const bool deleteFirst : {true, false}) {
    s.SetPosition(0);
    TClientDataSet b;
    b.LoadFromStream(s);
    if (deleteFirst) {
      b.Delete();
      EXPECT_EQ(b.FieldByName("Nr").AsInteger(), 1);
    } else {
      b.AppendRecord({Variant(3000)});
      EXPECT_EQ(b.RecNo(), 3001);
    }
    b.SetRecNo(1500);
    const TBookmark mark = b.GetBookmark();
    const int32_t nr = b.FieldByName("Nr").AsInteger();
    EXPECT_EQ(nr, deleteFirst ? 1500 : 1499);
    b.AppendRecord({Variant(-1)});
    b.First();
    b.Delete();
    b.GotoBookmark(mark);
    EXPECT_EQ(b.FieldByName("Nr").AsInteger(), nr);
    EXPECT_EQ(b.RecNo(), 1499);
    EXPECT_EQ(b.RecordCount(), deleteFirst ? 2999 : 3001);
  }
}

TEST(ClientDataSet, TextsReadBackWhateverTheirLengthsBeforeThem) {
  // A text is read taking its length to be the last one of its field and
  // then checked against the length in the file: lengths that stay, that
  // change now and then, that alternate, and that change at every record
  // (then the guess is given up), in short fields of one and two blocks
  // and in a long one.
  const std::vector<std::pair<const char*, std::function<size_t(size_t)>>> patterns = {
      {"same", [](size_t) { return size_t{4}; }},
      {"now and then", [](size_t i) { return i / 37 % 3 * 5; }},
      {"alternating", [](size_t i) { return i % 2 == 0 ? size_t{1} : size_t{2}; }},
      {"every record", [](size_t i) { return (i * 7919 + i / 3) % 13; }},
  };
  for (const auto& [name, length] : patterns) {
    TClientDataSet a;
    a.FieldDefs().Add("One", ftString, 12);
    a.FieldDefs().Add("Two", ftString, 30);
    a.FieldDefs().Add("Long", ftString, 255);
    a.CreateDataSet();
    for (size_t i = 0; i < 400; ++i) {
      const size_t n = length(i);
      a.AppendRecord({Variant(std::string(n, static_cast<char>('a' + i % 26))),
                      Variant(std::string(2 * n + 1, static_cast<char>('A' + i % 26))),
                      Variant(std::string(3 * n, 'x') + std::to_string(i))});
    }
    SCOPED_TRACE(name);
    ExpectSameRowsThroughAStream(a);
  }

  // A length that wraps around to the first guess in 32 bits is no match.
  TClientDataSet d;
  d.FieldDefs().Add("Name", ftString, 5);
  d.CreateDataSet();
  for (int32_t i = 0; i < 10; ++i) d.AppendRecord({Variant("ab")});
  plat::os::TBytesStream t;
  d.SaveToStream(t);
  std::string body = t.Bytes().substr(0, t.Bytes().size() - 4);
  // 6 + 4 + (2 + 4 + 1 + 4 + 4 + 1) bytes, the count, the first null flags.
  ASSERT_EQ(body.substr(31, 4), std::string("\x02\0\0\0", 4));
  body.replace(31, 4, "\xFC\xFF\xFF\xFF");
  ExpectEachRefused({{"wrapped", Sealed(body), "it ends too early"}}, [](TClientDataSet& B, const std::string& Bytes) {
    plat::os::TBytesStream in(Bytes);
    B.LoadFromStream(in);
  });
}

TEST(ClientDataSet, LongTextsOfAKeptLengthAreCheckedWhole) {
  // A long text that keeps its length is checked for characters outside
  // ASCII in blocks placed once for that length: such a character (two
  // bytes in the file, so the length stays) at every place of the text,
  // among records that keep the length.
  for (const size_t length : {2, 15, 16, 17, 31, 32, 33, 40, 48, 56, 63, 64, 65, 100}) {
    TClientDataSet a;
    a.FieldDefs().Add("Nr", ftInteger);
    a.FieldDefs().Add("Text", ftString, 255);
    a.FieldDefs().Add("Betrag", ftCurrency);
    a.CreateDataSet();
    int32_t nr = 0;
    for (size_t wide = 0; wide + 1 < length; ++wide) {
      for (int32_t i = 0; i < 12; ++i)
        a.AppendRecord({Variant(nr++), Variant(std::string(length, static_cast<char>('a' + i))), Variant(1.5)});
      std::string text(length - 2, 'w');
      text.insert(wide, "\xC3\xA4");
      a.AppendRecord({Variant(nr++), Variant(text), Variant(2.5)});
    }
    SCOPED_TRACE(length);
    ExpectSameRowsThroughAStream(a);
  }
}

TEST(ClientDataSet, RunsOfShortTextsReadBackWhicheverOfThemChanges) {
  // Short texts side by side are taken together while each has the
  // length it had before; runs of two to five, and in each of them one
  // text that changes its length now and then or holds a character
  // outside ASCII, while the others stay.
  for (const size_t fields : {2, 3, 4, 5})
    for (size_t changing = 0; changing < fields; ++changing) {
      TClientDataSet a;
      a.FieldDefs().Add("Nr", ftInteger);
      for (size_t f = 0; f < fields; ++f) a.FieldDefs().Add("T" + std::to_string(f), ftString, 12);
      a.FieldDefs().Add("Betrag", ftCurrency);
      a.CreateDataSet();
      for (int32_t i = 0; i < 300; ++i) {
        std::vector<Variant> row = {Variant(i)};
        for (size_t f = 0; f < fields; ++f) {
          std::string text(4, static_cast<char>('a' + f));
          if (f == changing && i % 17 == 5) text = std::string(7, 'x');
          if (f == changing && i % 23 == 11) text.replace(1, 2, "\xC3\xA4");
          row.push_back(Variant(text));
        }
        row.push_back(Variant(0.25 * i));
        a.AppendRecord(row);
      }
      SCOPED_TRACE(std::to_string(fields) + " fields, changing " + std::to_string(changing));
      ExpectSameRowsThroughAStream(a);
    }
}
