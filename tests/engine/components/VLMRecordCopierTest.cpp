// The record copier between datasets of the framework: in-memory datasets,
// and engine datasets on tables of a database file.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/components/VLMRecordCopier.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "platform/db/MemDataSet.h"
#include "tests/engine/components/DataSetTestUtil.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace plat::db;
using plat::os::Variant;
using vlm::CopyDataSetRecords;

namespace {

// An in-memory dataset whose records with the listed IDs cannot be read, as
// records of a damaged file: every attempt to move onto one raises.
class TDamagedDataSet : public TMemDataSet {
public:
  std::set<int32_t> Damaged;

protected:
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
    const TGetResult r = TMemDataSet::GetRecord(Buffer, GetMode, DoCheck);
    int32_t id = 0;
    if (r == grOK && GetRecordFieldData(Buffer, FieldByName("ID"), &id) && Damaged.count(id))
      throw EDatabaseError("Cannot retrieve record");
    return r;
  }
};

// (ID integer, Name string(20), F string(10)) with rows 1..Count: "N<i>" and
// the text of i.
void FillSource(TMemDataSet& Ds, int Count) {
  Ds.FieldDefs().Add("ID", ftInteger);
  Ds.FieldDefs().Add("Name", ftString, 20);
  Ds.FieldDefs().Add("F", ftString, 10);
  Ds.Open();
  for (int i = 1; i <= Count; ++i)
    Ds.AppendRecord({Variant(i), Variant("N" + std::to_string(i)), Variant(std::to_string(i))});
  Ds.First();
}

// A destination of (ID integer, F integer, Extra string(5)).
void MakeDest(TMemDataSet& Ds) {
  Ds.FieldDefs().Add("ID", ftInteger);
  Ds.FieldDefs().Add("F", ftInteger);
  Ds.FieldDefs().Add("Extra", ftString, 5);
  Ds.Open();
}

std::vector<int32_t> Ids(TDataSet& Ds) {
  std::vector<int32_t> ids;
  for (Ds.First(); !Ds.Eof(); Ds.Next()) ids.push_back(Ds.FieldByName("ID").AsInteger());
  return ids;
}

// Copies with the given settings; progress values and the destination's
// record count at each report go to Reports.
struct Copy {
  Copy(TDataSet& S, TDataSet& D, int32_t MaxProgress = 100, int32_t MinProgress = 0)
      : Source(S), Dest(D), Max(MaxProgress), Min(MinProgress) {}
  TDataSet& Source;
  TDataSet& Dest;
  int32_t Max, Min;
  bool ByObjectId = false;
  bool IgnoreErrors = true;
  bool Continue = true;
  std::string Log;
  std::vector<std::pair<int32_t, int32_t>> Reports;  // (rows copied, percent)
  int StopAfterReports = -1;

  bool Run() {
    auto progress = [&](TDataSet& Sender, int32_t Percent, bool& Cont) {
      EXPECT_EQ(&Sender, &Source);
      Reports.push_back({Dest.RecordCount(), Percent});
      // Also the guard against a copy that never ends.
      if (static_cast<int>(Reports.size()) == StopAfterReports || Reports.size() > 10000) Cont = false;
    };
    return CopyDataSetRecords(nullptr, Source, Dest, Max, Min, progress, ByObjectId, IgnoreErrors, Continue, Log);
  }
};

TEST(RecordCopier, CopiesFieldsByNameAcrossTypesAndKeepsTheSourcePosition) {
  TMemDataSet src, dst;
  FillSource(src, 5);
  MakeDest(dst);
  src.SetRecNo(3);
  Copy c{src, dst};
  EXPECT_TRUE(c.Run());
  EXPECT_EQ(c.Log, "");
  EXPECT_TRUE(c.Continue);
  EXPECT_EQ(src.RecNo(), 3);
  EXPECT_EQ(Ids(dst), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  for (dst.First(); !dst.Eof(); dst.Next()) {
    EXPECT_EQ(dst.FieldByName("F").AsInteger(), dst.FieldByName("ID").AsInteger());  // text to integer
    EXPECT_TRUE(dst.FieldByName("Extra").IsNull());  // only the destination has it
  }
  EXPECT_EQ(dst.FindField("Name"), nullptr);  // only the source has it
}

TEST(RecordCopier, FieldsOfOneTypeCarryEveryValueAsItWas) {
  // Text of every byte but 0, empty text beside NULL, the limits of each
  // integer type, dates and times; the destination refuses nothing of it.
  TMemDataSet src, dst;
  for (TMemDataSet* ds : {&src, &dst}) {
    ds->FieldDefs().Add("T", ftString, 255);
    ds->FieldDefs().Add("S", ftSmallint);
    ds->FieldDefs().Add("W", ftWord);
    ds->FieldDefs().Add("I", ftInteger);
    ds->FieldDefs().Add("L", ftLargeint);
    ds->FieldDefs().Add("D", ftDate);
    ds->FieldDefs().Add("DT", ftDateTime);
    ds->Open();
  }
  std::string every;
  for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
  src.AppendRecord({Variant(every), Variant(int16_t{INT16_MIN}), Variant(uint16_t{UINT16_MAX}),
                    Variant(int32_t{INT32_MIN}), Variant(int64_t{INT64_MAX}), Variant::FromDate(45291),
                    Variant::FromDate(45291.123456789)});
  src.AppendRecord({Variant(std::string()), Variant(int16_t{INT16_MAX}), Variant(uint16_t{0}),
                    Variant(int32_t{INT32_MAX}), Variant(int64_t{INT64_MIN}), Variant::FromDate(-693593),
                    Variant::FromDate(-0.75)});
  src.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
                    Variant::Null(), Variant::Null()});
  Copy c{src, dst};
  EXPECT_TRUE(c.Run());
  EXPECT_EQ(c.Log, "");
  ASSERT_EQ(dst.RecordCount(), 3);
  for (src.First(), dst.First(); !src.Eof(); src.Next(), dst.Next()) {
    for (const char* name : {"T", "S", "W", "I", "L", "D", "DT"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(dst.FieldByName(name).IsNull(), src.FieldByName(name).IsNull());
    }
    EXPECT_EQ(static_cast<TStringField&>(dst.FieldByName("T")).AsAnsiString(),
              static_cast<TStringField&>(src.FieldByName("T")).AsAnsiString());
    for (const char* name : {"S", "W", "I", "L"})
      EXPECT_EQ(dst.FieldByName(name).AsLargeInt(), src.FieldByName(name).AsLargeInt());
    for (const char* name : {"D", "DT"})
      EXPECT_EQ(dst.FieldByName(name).AsDateTime(), src.FieldByName(name).AsDateTime());
  }
}

TEST(RecordCopier, EmptySourceReportsNothingAndAnswersTrue) {
  TMemDataSet src, dst;
  FillSource(src, 0);
  MakeDest(dst);
  Copy c{src, dst};
  EXPECT_TRUE(c.Run());
  EXPECT_TRUE(c.Reports.empty());
  EXPECT_EQ(c.Log, "");
  EXPECT_EQ(dst.RecordCount(), 0);
}

TEST(RecordCopier, ReportsProgressAfterTheFirstRecordAndThenEveryStep) {
  // The step is records / (Max - Min) + 1, at most 30; values run from Min.
  struct Case {
    int Count;
    int32_t Max, Min;
    int Step;
  };
  const Case cases[] = {{1000, 100, 0, 11}, {100, 80, 60, 6}, {200, 1, 0, 30}, {5, 0, 0, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Count);
    TMemDataSet src, dst;
    FillSource(src, k.Count);
    MakeDest(dst);
    Copy c(src, dst, k.Max, k.Min);
    EXPECT_TRUE(c.Run());
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t n = 1; n <= k.Count; n += k.Step)
      expected.push_back({n, k.Min + static_cast<int32_t>(std::nearbyint((k.Max - k.Min) * n / double(k.Count)))});
    EXPECT_EQ(c.Reports, expected);
    if (k.Count == 1000) {
      ASSERT_GE(c.Reports.size(), 4u);
      EXPECT_EQ(c.Reports[3], (std::pair<int32_t, int32_t>{34, 3}));  // after rows 1, 12, 23, 34, ...
    }
  }
}

TEST(RecordCopier, ContinueFalseStopsAfterTheCurrentRecord) {
  TMemDataSet src, dst;
  FillSource(src, 50);
  MakeDest(dst);
  Copy c{src, dst};
  c.Max = c.Min = 0;  // a report after every record
  c.StopAfterReports = 3;
  EXPECT_FALSE(c.Run());
  EXPECT_FALSE(c.Continue);
  EXPECT_EQ(c.Log, "Terminated by User.\r\n");
  EXPECT_EQ(dst.RecordCount(), 3);
  EXPECT_EQ(src.RecNo(), 1);
}

TEST(RecordCopier, ValueTheDestinationCannotTakeIsLoggedAndStoredAsNull) {
  TMemDataSet src, dst;
  FillSource(src, 3);
  src.SetRecNo(2);
  src.Edit();
  src.FieldByName("F").SetAsString("abc");
  src.Post();
  MakeDest(dst);
  const std::string prefix =
      "Error copying table \"unknown\". Record #2, field 'F' was copied with Null value due to error: ";

  Copy c{src, dst};
  EXPECT_FALSE(c.Run());
  ASSERT_EQ(c.Log.rfind(prefix, 0), 0u) << c.Log;
  EXPECT_EQ(c.Log.substr(c.Log.size() - 2), "\r\n");
  EXPECT_EQ(c.Log.find("\r\n"), c.Log.size() - 2);  // one line
  EXPECT_EQ(Ids(dst), (std::vector<int32_t>{1, 2, 3}));
  dst.SetRecNo(2);
  EXPECT_TRUE(dst.FieldByName("F").IsNull());

  // Without ignoring errors the copy ends with the error, after the line.
  TMemDataSet dst2;
  MakeDest(dst2);
  Copy c2{src, dst2};
  c2.IgnoreErrors = false;
  EXPECT_ANY_THROW(c2.Run());
  EXPECT_EQ(c2.Log.rfind(prefix, 0), 0u);
  EXPECT_EQ(src.RecNo(), 2);  // back where it stood
}

TEST(RecordCopier, RecordTheDestinationRefusesIsLoggedAndSkipped) {
  TMemDataSet src, dst;
  FillSource(src, 4);
  MakeDest(dst);
  dst.BeforePost = [](TDataSet& Ds) {
    if (Ds.FieldByName("ID").AsInteger() == 3) DatabaseError("Key violation");
  };
  Copy c{src, dst};
  EXPECT_FALSE(c.Run());
  EXPECT_EQ(c.Log, "Error copying table \"unknown\". Record #3 was not imported due to error: Key violation\r\n\r\n");
  EXPECT_EQ(Ids(dst), (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(dst.State(), dsBrowse);

  TMemDataSet dst2;
  MakeDest(dst2);
  dst2.BeforePost = dst.BeforePost;
  Copy c2{src, dst2};
  c2.IgnoreErrors = false;
  EXPECT_THROW(c2.Run(), EDatabaseError);
  EXPECT_EQ(Ids(dst2), (std::vector<int32_t>{1, 2}));
}

TEST(RecordCopier, FieldWithoutFieldObjectIsNotSupported) {
  // The program made fields for two of the three definitions.
  TMemDataSet src, dst;
  src.FieldDefs().Add("ID", ftInteger);
  src.FieldDefs().Add("Name", ftString, 20);
  src.FieldDefs().Add("F", ftString, 10);
  for (const char* name : {"ID", "F"}) src.Fields().Add(src.FieldDefs().Find(name).CreateField());
  src.Open();
  src.AppendRecord({Variant(1), Variant("7")});
  src.AppendRecord({Variant(2), Variant("8")});
  MakeDest(dst);
  const std::string line =
      "Error copying table \"unknown\". Field 'Name' was not copied: its data type is not supported\r\n";

  Copy c{src, dst};
  EXPECT_FALSE(c.Run());
  EXPECT_EQ(c.Log, line);  // once, not for every record
  EXPECT_EQ(Ids(dst), (std::vector<int32_t>{1, 2}));

  TMemDataSet dst2;
  MakeDest(dst2);
  Copy c2{src, dst2};
  c2.IgnoreErrors = false;
  try {
    c2.Run();
    ADD_FAILURE() << "no error";
  } catch (const vlm::EVLMException& e) {
    EXPECT_EQ(e.NativeError(), vlm::VLMErrCopyFieldNotSupported);
  }
  EXPECT_EQ(c2.Log, line);
  EXPECT_EQ(dst2.RecordCount(), 0);
  EXPECT_EQ(dst2.State(), dsBrowse);
}

TEST(RecordCopier, UnreadableRecordsAreSkippedLoggedAndNeverLoopForEver) {
  struct Case {
    std::set<int32_t> Damaged;
    bool IgnoreErrors;
    std::vector<int32_t> Copied;
    std::string Log;
  };
  const Case cases[] = {
      {{3}, false, {1, 2, 4, 5}, "Record #3 corrupted and skipped.\r\n"},
      {{3, 4}, false, {1, 2, 5}, "Record #3 corrupted and skipped.\r\nRecord #4 corrupted and skipped.\r\n"},
      // The last record: the copy ends instead of copying record 4 again.
      {{5}, false, {1, 2, 3, 4}, "Record #5 corrupted and skipped.\r\n"},
      {{4, 5}, false, {1, 2, 3}, "Record #4 corrupted and skipped.\r\nRecord #5 corrupted and skipped.\r\n"},
      {{1}, false, {2, 3, 4, 5}, "Record #1 corrupted and skipped.\r\n"},
      // A repair keeps what it can: the log tells, the result stays true.
      {{5}, true, {1, 2, 3, 4}, "Record #5 corrupted and skipped.\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Log);
    TDamagedDataSet src;
    TMemDataSet dst;
    FillSource(src, 5);
    MakeDest(dst);
    src.SetRecNo(2);
    src.Damaged = k.Damaged;
    Copy c{src, dst};
    c.Max = c.Min = 0;
    c.IgnoreErrors = k.IgnoreErrors;
    EXPECT_EQ(c.Run(), k.IgnoreErrors);
    EXPECT_TRUE(c.Continue);
    EXPECT_EQ(c.Log, k.Log);
    EXPECT_EQ(src.RecNo(), 2);  // back where it stood
    EXPECT_EQ(Ids(dst), k.Copied);
  }
}

}  // namespace

// ---- engine datasets on tables of a database file

namespace {

class RecordCopierTables : public quvtest::BooksDatabaseTest {
protected:
  // A table (ID autoincrement, A integer, <Text> text of 20).
  void MakeTable(const std::string& Name, const std::string& Text) {
    quvtest::TDataCursor(db.Handle(), Name)
        .Create({{"ID", vlm::aftAutoInc}, {"A", vlm::aftInteger}, {Text, vlm::aftString, 20}});
  }
};

TEST_F(RecordCopierTables, ARenamedColumnKeepsItsValuesWhenMatchedByObjectId) {
  MakeTable("P", "Betrag");
  quvtest::TTableDataSet src("Books", "P");
  src.Open();
  for (int i = 1; i <= 3; ++i) src.AppendRecord({Variant(), Variant(i), Variant("v" + std::to_string(i))});
  // The restructured table: "Betrag" is now "Summe", as the restructure
  // definitions of the source say (the column keeps its object id).
  src.RestructureFieldDefs().FindDef("Betrag")->Name = "Summe";
  MakeTable("Q", "Summe");

  for (const bool byObjectId : {true, false}) {
    quvtest::TTableDataSet dst("Books", "Q");
    dst.Open();
    bool cont = true;
    std::string log;
    EXPECT_TRUE(CopyDataSetRecords(nullptr, src, dst, 99, 0, {}, byObjectId, false, cont, log)) << log;
    EXPECT_EQ(log, "");
    std::vector<std::string> values;
    for (dst.First(); !dst.Eof(); dst.Next())
      values.push_back(std::to_string(dst.FieldByName("A").AsInteger()) + ":" + dst.FieldByName("Summe").AsString());
    EXPECT_EQ(values, byObjectId ? (std::vector<std::string>{"1:v1", "2:v2", "3:v3"})
                                 : (std::vector<std::string>{"1:", "2:", "3:"}));
    while (!dst.IsEmpty()) dst.Delete();
  }
}

// Between two tables whose columns are stored alike the records go through
// the cursors; what the copy answers, logs, reports and leaves is what the
// copy field by field gives, to which an event of the destination holds
// it: the rows, a repeated key of a unique index and a required value left
// NULL refused (skipped and logged, or raised after the line), a stop by
// the progress handler, the source back on its record.
TEST_F(RecordCopierTables, CopiesThroughTheCursorsAsFieldByField) {
  auto make = [&](const std::string& Name, bool Constrained) {
    vlm::TVLMTable t;
    t.SetDatabaseName("Books");
    t.SetTableName(Name);
    t.AdvFieldDefs().Add("ID", vlm::aftInteger);
    t.AdvFieldDefs().Add("A", vlm::aftInteger);
    t.AdvFieldDefs().Add("T", vlm::aftString, 20, Constrained);
    t.AdvFieldDefs().Add("D", vlm::aftDate);
    t.AdvFieldDefs().Add("C", vlm::aftCurrency);
    t.AdvIndexDefs().Add("IA", "A", Constrained ? vlm::TVLMIndexOptions{vlm::ixUnique} : 0);
    t.AdvIndexDefs().Add("IT", "T");
    t.CreateTable();
  };
  make("S", false);
  {
    vlm::TVLMTable s;
    s.SetDatabaseName("Books");
    s.SetTableName("S");
    s.Open();
    for (int i = 1; i <= 40; ++i) {
      // A repeats at row 17, T is NULL at row 29.
      s.AppendRecord({Variant(i), Variant(i == 17 ? 3 : i), i == 29 ? Variant() : Variant("t" + std::to_string(i % 7)),
                      Variant(45000.0 + i % 5), Variant(i * 1.25)});
    }
  }
  struct Outcome {
    bool Result = false, Raised = false, Continue = true;
    std::string Log, Rows, Reports;
    int32_t SourceRecNo = 0;
  };
  int n = 0;
  auto copy = [&](bool Ignore, int StopAt, bool FieldByField) {
    const std::string name = "D" + std::to_string(++n);
    make(name, true);
    vlm::TVLMTable src, dst;
    src.SetDatabaseName("Books");
    src.SetTableName("S");
    src.Open();
    src.SetRecNo(5);
    dst.SetDatabaseName("Books");
    dst.SetTableName(name);
    dst.Open();
    if (FieldByField) dst.AfterPost = [](TDataSet&) {};
    Outcome out;
    int reports = 0;
    auto progress = [&](TDataSet&, int32_t Percent, bool& Continue) {
      out.Reports += std::to_string(Percent) + ":" + std::to_string(dst.RecordCount()) + " ";
      if (++reports == StopAt) Continue = false;
    };
    try {
      out.Result = CopyDataSetRecords(&src, src, dst, 10, 0, progress, false, Ignore, out.Continue, out.Log);
    } catch (const std::exception& e) {
      out.Raised = true;
      out.Log += std::string("raised: ") + e.what();
    }
    out.SourceRecNo = src.RecNo();
    if (dst.State() != dsBrowse) dst.Cancel();
    for (dst.First(); !dst.Eof(); dst.Next()) {
      for (int32_t f = 0; f < dst.Fields().Count(); ++f) out.Rows += dst.Fields()[f].AsString() + "|";
      out.Rows += " ";
    }
    return out;
  };
  for (const bool ignore : {true, false}) {
    for (const int stopAt : {-1, 2}) {
      SCOPED_TRACE(std::string(ignore ? "errors ignored" : "stop at the first") + (stopAt > 0 ? ", stopped" : ""));
      const Outcome fields = copy(ignore, stopAt, true), cursors = copy(ignore, stopAt, false);
      EXPECT_EQ(cursors.Result, fields.Result);
      EXPECT_EQ(cursors.Raised, fields.Raised);
      EXPECT_EQ(cursors.Continue, fields.Continue);
      EXPECT_EQ(cursors.Log, fields.Log);
      EXPECT_EQ(cursors.Rows, fields.Rows);
      EXPECT_EQ(cursors.Reports, fields.Reports);
      EXPECT_EQ(cursors.SourceRecNo, fields.SourceRecNo);
      EXPECT_EQ(fields.SourceRecNo, 5);
      if (ignore && stopAt < 0) {
        EXPECT_FALSE(fields.Result);
        EXPECT_NE(fields.Log.find("Record #17 was not imported"), std::string::npos) << fields.Log;
        EXPECT_NE(fields.Log.find("Record #29 was not imported"), std::string::npos) << fields.Log;
        EXPECT_NE(fields.Rows.find("40|40|t5|"), std::string::npos) << fields.Rows;
      }
    }
  }
}

TEST_F(RecordCopierTables, ATableComponentNamesItsTableInTheLog) {
  vlm::TVLMTable self;
  self.SetTableName("T");
  TMemDataSet src, dst;
  FillSource(src, 2);
  src.Edit();
  src.FieldByName("F").SetAsString("abc");
  src.Post();
  MakeDest(dst);
  bool cont = true;
  std::string log;
  EXPECT_FALSE(CopyDataSetRecords(&self, src, dst, 100, 0, {}, false, true, cont, log));
  EXPECT_EQ(log.rfind("Error copying table \"T\". Record #1, field 'F' was copied with Null value due to error: ", 0), 0u)
      << log;
}

}  // namespace
