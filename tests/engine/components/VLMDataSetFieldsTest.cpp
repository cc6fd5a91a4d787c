// The engine dataset's field data: dates and times in the framework's native
// form and back to the millisecond, nulls, the states that may write,
// calculated fields, engine-level values and the provider's transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMSQLProcessorIntf.h"
#include "engine/components/VLMSessions.h"
#include "platform/os/Locale.h"
#include "tests/engine/components/DataSetTestUtil.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using plat::db::TDateTime;
using quvtest::CodeOf;
using quvtest::TTableDataSet;

namespace {

// A dataset that can enter the set-key state the way the table component's
// key operations do: fields then write the lookup key buffer.
class TKeyDataSet : public TTableDataSet {
public:
  using TTableDataSet::TTableDataSet;
  // FKeyBuffer is set before the state changes, so that no field access in dsSetKey meets a null
  // key buffer. EndKey undoes the two steps in the reverse order for the same reason. The two
  // calls belong in pairs.
  void EditKey() {
    FKeyBuffer = KeyBuffers(kiLookup);
    SetState(plat::db::dsSetKey);
  }
  void EndKey() {
    SetState(plat::db::dsBrowse);
    FKeyBuffer = nullptr;
  }
};

class DataSetFields : public ::testing::Test {
protected:
  // The table is created through the component's handle, so the database must be created and
  // opened first. The tests open their own datasets on table D afterwards.
  void SetUp() override {
    db.SetDatabaseName("Books");
    db.SetDatabaseFileName(dir.File("books.quv"));
    db.CreateDatabase();
    db.Open();
    TVLMIndexDefs indexes;
    quvtest::AddIndex(indexes, "IX_N", {"N"});
    // The order of the columns matters: engine-level calls address them by number from 0, so ID is
    // 0, Tag is 1 and N is 5. A column inserted before N would shift the numbers that
    // EngineLevelValuesMoveBetweenDatasets uses.
    quvtest::TDataCursor(db.Handle(), "D")
        .Create({{"ID", aftInteger},
                 {"Tag", aftDate},
                 {"Stamp", aftDateTime},
                 {"Uhr", aftTime},
                 {"TS", aftTimeStamp},
                 {"N", aftString, 20}},
                &indexes);
  }

  // Adds the day number and the fraction of the day. At(2000, 1, 1, 12) gives 36526 + 0.5 =
  // 36526.5. For 1899-12-30 the day number is 0, so the result is a bare time of day. The plain
  // sum would not hold for earlier dates, where the day number is negative and the fraction still
  // counts forward.
  static TDateTime At(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0, int MSec = 0) {
    return plat::os::EncodeDate(Year, Month, Day) + plat::os::EncodeTime(Hour, Minute, Second, MSec);
  }

  // Members are destroyed in reverse order: the database component goes first, then the directory
  // with its file, and the engine scope last. Moving db above dir or engine would let it outlive
  // what it uses.
  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  TVLMDatabase db;
};

}  // namespace

TEST_F(DataSetFields, DatesAndTimesReachTheFrameworkAsDayNumbersAndMilliseconds) {
  TKeyDataSet ds("Books", "D");
  ds.Open();
  ds.Append();
  ds.FieldByName("ID").SetAsInteger(1);
  ds.FieldByName("Tag").SetAsDateTime(At(2000, 1, 1));
  ds.FieldByName("Stamp").SetAsDateTime(At(2000, 1, 1, 12));
  // A time column is given day 0, so that the value is nothing but the time of day.
  ds.FieldByName("Uhr").SetAsDateTime(At(1899, 12, 30, 12, 34, 56, 789));
  ds.FieldByName("TS").SetAsDateTime(At(2024, 2, 29, 23, 59, 58, 7));
  ds.Post();
  ds.Close();
  ds.Open();

  int32_t day = 0;
  // The last argument asks for the native form, whose C++ type differs by column: int32_t for a
  // date or a time, double for a date with time, a struct for a time stamp. The buffer has to
  // match the column.
  ASSERT_TRUE(ds.GetFieldData(ds.FieldByName("Tag"), &day, true));
  // Native days count from 0001-01-01 as day 1, while TDateTime has its day 0 at 1899-12-30,
  // native day 693594. So 730120 - 693594 = 36526, the value the field returns below.
  EXPECT_EQ(day, 730120);
  double milliseconds = 0;
  ASSERT_TRUE(ds.GetFieldData(ds.FieldByName("Stamp"), &milliseconds, true));
  EXPECT_EQ(milliseconds, 63082411200000.0);
  EXPECT_EQ(milliseconds, 730120.0 * 86400000 + 43200000);
  int32_t time = 0;
  ASSERT_TRUE(ds.GetFieldData(ds.FieldByName("Uhr"), &time, true));
  // 12:34:56.789 is 45,296 seconds and 789 milliseconds after midnight.
  EXPECT_EQ(time, 45296789);
  TVLMSQLTimeStamp stamp{};
  ASSERT_TRUE(ds.GetFieldData(ds.FieldByName("TS"), &stamp, true));
  EXPECT_EQ(std::vector<int>({stamp.Year, stamp.Month, stamp.Day, stamp.Hour, stamp.Minute, stamp.Second,
                              static_cast<int>(stamp.Fractions)}),
            std::vector<int>({2024, 2, 29, 23, 59, 58, 7}));
  // The fields themselves read TDateTime values.
  EXPECT_EQ(ds.FieldByName("Tag").AsDateTime(), 36526.0);
  EXPECT_EQ(ds.FieldByName("Stamp").AsDateTime(), 36526.5);
  // DataConvert turns each native form into TDateTime and back.
  for (const char* name : {"Tag", "Stamp", "Uhr", "TS"}) {
    const plat::db::TField& field = ds.FieldByName(name);
    // Both buffers start as zeros because memcmp runs over all 16 bytes, and a date or a time
    // fills just four of them. Uninitialised tails would make equal values differ.
    uint8_t native[16] = {}, again[16] = {};
    ASSERT_TRUE(ds.GetFieldData(field, native, true)) << name;
    TDateTime value = 0;
    ds.DataConvert(field, native, &value, false);
    EXPECT_EQ(value, field.AsDateTime()) << name;
    ds.DataConvert(field, &value, again, true);
    EXPECT_EQ(std::memcmp(native, again, sizeof native), 0) << name;
  }
}

TEST_F(DataSetFields, ADateTimeSurvivesWriteAndReadToTheMillisecond) {
  struct TCase {
    TDateTime Value;
    double Native;  // day number * 86,400,000 + milliseconds of the day
  };
  // The cases sit at the edges: one millisecond into day 0, a plain noon, the last millisecond of
  // a leap day and that of year 9999. Near day 2,958,465 neighbouring doubles lie about 0.04 ms
  // apart, so a millisecond survives if it is rounded, while cutting off could lose one. The
  // native values stay below 2^53 and are exact in a double.
  const TCase cases[] = {
      {At(1899, 12, 30, 0, 0, 0, 1), 693594.0 * 86400000 + 1},
      {At(2000, 1, 1, 12), 63082411200000.0},
      {At(2024, 2, 29, 23, 59, 59, 999), 738945.0 * 86400000 + 86399999},
      {At(9999, 12, 31, 23, 59, 59, 999), 3652059.0 * 86400000 + 86399999},
  };
  TKeyDataSet ds("Books", "D");
  ds.Open();
  int32_t id = 0;
  for (const TCase& c : cases) {
    // Written as TDateTime through the field, and as the native value.
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(++id);
    ds.FieldByName("Stamp").SetAsDateTime(c.Value);
    ds.Post();
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(++id);
    ds.SetFieldData(ds.FieldByName("Stamp"), &c.Native, true);
    ds.Post();
  }
  ds.Close();
  ds.Open();
  // Each case was stored as two consecutive rows, so rows 0 and 1 belong to case 0, rows 2 and 3
  // to case 1. The loop relies on the rows coming back in the order they were appended.
  for (size_t i = 0; i < 2 * std::size(cases); ++i) {
    const TCase& c = cases[i / 2];
    double native = 0;
    ASSERT_TRUE(ds.GetFieldData(ds.FieldByName("Stamp"), &native, true));
    EXPECT_EQ(native, c.Native) << "row " << i + 1;
    // The same day, and the same time of day to the millisecond.
    const TDateTime read = ds.FieldByName("Stamp").AsDateTime();
    int h, m, s, ms, eh, em, es, ems;
    // The times are compared by their decoded parts, since the fraction of a TDateTime may differ
    // in its last bits after the trip through milliseconds.
    plat::os::DecodeTime(read, h, m, s, ms);
    plat::os::DecodeTime(c.Value, eh, em, es, ems);
    EXPECT_EQ(std::vector<int>({h, m, s, ms}), std::vector<int>({eh, em, es, ems})) << "row " << i + 1;
    // Catches a time such as 23:59:59.999 being rounded up into the next day.
    EXPECT_EQ(std::trunc(read), std::trunc(c.Value)) << "row " << i + 1;
    ds.Next();
  }
}

TEST_F(DataSetFields, ANullFieldReadsFalseAndLeavesTheBufferAsItWas) {
  TKeyDataSet ds("Books", "D");
  ds.Open();
  // One value for six columns: ID is set and the other five stay null.
  ds.AppendRecord({plat::os::Variant(int32_t{1})});
  for (const char* name : {"Tag", "Stamp", "Uhr", "TS", "N"}) {
    for (bool native : {false, true}) {
      uint8_t buffer[32];
      // A nonzero fill makes a stray write visible, even one that only clears the buffer.
      std::memset(buffer, 0xAB, sizeof buffer);
      EXPECT_FALSE(ds.GetFieldData(ds.FieldByName(name), buffer, native)) << name;
      EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](uint8_t b) { return b == 0xAB; })) << name;
    }
  }
}

TEST_F(DataSetFields, WritingOutsideEditAndOutsideTheKeyIsRefused) {
  TKeyDataSet ds("Books", "D");
  ds.Open();
  ds.AppendRecord({plat::os::Variant(int32_t{1})});
  const int32_t value = 7;
  // The refusal has to come from the dataset itself as well as through a field's setter, because
  // SetFieldData can be called directly.
  EXPECT_EQ(CodeOf([&] { ds.SetFieldData(ds.FieldByName("ID"), &value); }), 10007);
  EXPECT_EQ(CodeOf([&] { ds.FieldByName("N").SetAsString("x"); }), 10007);
  // In the set-key state only the columns of the current index are written.
  ds.SwitchToIndex("IX_N");
  ds.EditKey();
  std::string message;
  EXPECT_EQ(CodeOf([&] { ds.FieldByName("ID").SetAsInteger(3); }, &message), 20019);
  // rfind with position 0 tests whether the message starts with this text; what follows it is left
  // open.
  EXPECT_EQ(message.rfind("Field ID is not in the current index", 0), 0u) << message;
  ds.FieldByName("N").SetAsString("Miete");
  // While the key is being edited, reading a field gives the key buffer's value, not that of the
  // record.
  EXPECT_EQ(ds.FieldByName("N").AsString(), "Miete");
  ds.EndKey();
  EXPECT_TRUE(ds.FieldByName("N").IsNull());  // the record itself is untouched
}

TEST_F(DataSetFields, CalculatedFieldsLiveBehindTheRecord) {
  TKeyDataSet ds("Books", "D");
  ds.InitFieldDefs();
  // The stored columns get explicit fields here, so that the two calculated ones can be added
  // beside them before the dataset is opened.
  for (int32_t i = 0; i < ds.FieldDefs().Count(); ++i) ds.Fields().Add(ds.FieldDefs()[i].CreateField());
  plat::db::TField& next = ds.Fields().Add(plat::db::CreateField(plat::db::ftDateTime, "NextDay"));
  next.SetFieldKind(plat::db::fkCalculated);
  plat::db::TField& label = ds.Fields().Add(plat::db::CreateField(plat::db::ftWideString, "Label", 10));
  label.SetFieldKind(plat::db::fkCalculated);
  int calls = 0;
  ds.OnCalcFields = [&](plat::db::TDataSet& d) {
    ++calls;
    // The handler can run for a row whose Stamp is not set yet, so it tests for null before it
    // adds a day.
    if (!d.FieldByName("Stamp").IsNull()) d.FieldByName("NextDay").SetAsDateTime(d.FieldByName("Stamp").AsDateTime() + 1);
    // Written twice: the second value stands.
    d.FieldByName("Label").SetAsString("erst");
    d.FieldByName("Label").SetAsString("Zähler");
  };
  ds.Open();
  ds.Append();
  ds.FieldByName("ID").SetAsInteger(1);
  ds.FieldByName("Stamp").SetAsDateTime(At(2000, 1, 1, 12));
  ds.Post();
  // How often the handler runs is not fixed; the test asks just that it ran.
  EXPECT_GT(calls, 0);
  // Noon of 2000-01-01 is 36526.5, and the handler added one day. The native form below moves
  // likewise, from day 730120 to 730121.
  EXPECT_EQ(next.AsDateTime(), 36527.5);
  EXPECT_EQ(label.AsString(), "Zähler");
  double native = 0;
  ASSERT_TRUE(ds.GetFieldData(next, &native, true));
  EXPECT_EQ(native, 730121.0 * 86400000 + 43200000);
  // Outside the calculation they are not written.
  ds.Edit();
  EXPECT_THROW(next.SetAsDateTime(1), plat::db::EDatabaseError);
  ds.Cancel();
}

TEST_F(DataSetFields, EngineLevelValuesMoveBetweenDatasets) {
  quvtest::TDataCursor(db.Handle(), "E").Create({{"Nr", aftInteger}, {"Text", aftString, 20}});
  TKeyDataSet source("Books", "D");
  TKeyDataSet dest("Books", "E");
  // Both datasets are still closed here. CopyFieldValue checks its source first: with both closed
  // it reports 10500, and the codes for a missing (10503) and a closed destination (10504) appear
  // once the source is open.
  EXPECT_EQ(CodeOf([&] { TVLMVariant v; source.GetFieldValue(v, 0, false); }), 10315);
  EXPECT_EQ(CodeOf([&] { source.SetFieldValue(TVLMVariant(), 0, false); }), 10316);
  EXPECT_EQ(CodeOf([&] { source.CopyFieldValue(0, false, 0, &dest); }), 10500);
  EXPECT_EQ(CodeOf([&] { source.IsDistinctApplied(); }), 10326);
  source.Open();
  EXPECT_EQ(CodeOf([&] { source.CopyFieldValue(0, false, 0, nullptr); }), 10503);
  EXPECT_EQ(CodeOf([&] { source.CopyFieldValue(0, false, 0, &dest); }), 10504);
  dest.Open();
  source.AppendRecord({plat::os::Variant(int32_t{42}), plat::os::Variant(), plat::os::Variant(), plat::os::Variant(),
                       plat::os::Variant(), plat::os::Variant("Miete")});
  TVLMVariant value;
  source.GetFieldValue(value, 5, false);
  EXPECT_EQ(value.AsAnsiString(), "Miete");
  // The variant still holds "Miete" from the read before, so this also shows that reading a null
  // column clears the old value.
  source.GetFieldValue(value, 1, true);
  EXPECT_TRUE(value.IsNull());
  // The destination must be in insert or edit state before values are copied or set; neither call
  // starts an edit or posts.
  dest.Append();
  source.CopyFieldValue(0, false, 0, &dest);
  value.SetAsAnsiString("Strom");
  dest.SetFieldValue(value, 1, false);
  dest.Post();
  EXPECT_EQ(dest.FieldByName("Nr").AsInteger(), 42);
  EXPECT_EQ(dest.FieldByName("Text").AsString(), "Strom");
  EXPECT_FALSE(source.IsDistinctApplied());
  // Without the SQL layer a search compares the values itself.
  EXPECT_TRUE(source.Locate("N", plat::os::Variant("Miete"), 0));
  EXPECT_FALSE(source.Locate("N", plat::os::Variant("Strom"), 0));
  std::vector<std::string> names;
  source.GetDatabaseNameList(names);
  EXPECT_EQ(names, std::vector<std::string>{"Books"});
}

TEST_F(DataSetFields, AnAutomaticSessionNameReachesEngineDatasets) {
  plat::db::TComponent form;
  // This dataset exists before the session gets its automatic name and the second one is created
  // after it. Both must end up with the same name.
  TKeyDataSet& before = form.Create<TKeyDataSet>("Books", "D");
  TVLMSession& session = form.Create<TVLMSession>(&form);
  session.SetName("Modul");
  session.SetAutoSessionName(true);
  EXPECT_EQ(before.SessionName(), "Modul_1");
  EXPECT_EQ(form.Create<TKeyDataSet>("Books", "D").SessionName(), "Modul_1");
  // Through the interface the lower layers see.
  IVLMDataSet& seen = before;
  EXPECT_EQ(seen.SessionName(), "Modul_1");
  EXPECT_EQ(seen.DatabaseName(), "Books");
}

TEST_F(DataSetFields, TheProviderRunsTransactionsThroughTheDatabaseComponent) {
  TKeyDataSet ds("Books", "D");
  EXPECT_FALSE(ds.PSInTransaction());
  EXPECT_EQ(ds.PSGetQuoteChar(), "`");
  EXPECT_TRUE(ds.PSIsSQLBased() && ds.PSIsSQLSupported());
  // The dataset is closed and has no database yet. Starting the transaction looks up the component
  // by its name and attaches it, which the next check confirms.
  ds.PSStartTransaction();
  EXPECT_EQ(ds.Database(), &db);
  EXPECT_TRUE(db.InTransaction());
  ds.Open();
  EXPECT_TRUE(ds.PSInTransaction());
  ds.AppendRecord({plat::os::Variant(int32_t{1})});
  ds.PSEndTransaction(false);
  EXPECT_FALSE(db.InTransaction());
  // The reset reads the table again after the rollback and leaves the dataset open, so the
  // appended row is gone from its view.
  ds.PSReset();
  EXPECT_TRUE(ds.Active());
  EXPECT_TRUE(ds.IsEmpty());  // rolled back
  // A second start inside the transaction fails and leaves no hold behind.
  ds.Close();
  ds.PSStartTransaction();
  // The failed start must not add a reference: a single PSEndTransaction follows, and with one
  // hold too many RefCount would stay at 1 and the dataset would keep its database.
  EXPECT_THROW(ds.PSStartTransaction(), plat::db::EDatabaseError);
  ds.PSEndTransaction(true);
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(ds.Database(), nullptr);
  EXPECT_EQ(db.RefCount(), 0);
  // An update handler stores a change itself when it says so.
  EXPECT_FALSE(ds.PSUpdateRecord(plat::db::ukInsert, ds));
  // The action arrives as uaFail. For ukModify the handler sets uaApplied and the call returns
  // true; for ukDelete it leaves the action alone and the call returns false, as it does with no
  // handler at all.
  ds.OnUpdateRecord = [](plat::db::TDataSet&, plat::db::TUpdateKind Kind, plat::db::TUpdateAction& Action) {
    EXPECT_EQ(Action, plat::db::uaFail);
    if (Kind == plat::db::ukModify) Action = plat::db::uaApplied;
  };
  EXPECT_TRUE(ds.PSUpdateRecord(plat::db::ukModify, ds));
  EXPECT_FALSE(ds.PSUpdateRecord(plat::db::ukDelete, ds));
}

// Holds as long as no SQL processor is registered in this test program. The error must name the
// statement, so that the caller can tell which one failed.
TEST_F(DataSetFields, StatementsNeedTheSQLLayer) {
  TKeyDataSet ds("Books", "D");
  plat::db::TParams params;
  std::string message;
  EXPECT_EQ(CodeOf([&] { ds.PSExecuteStatement("update D set ID=1 where ID>5", params); }, &message),
            VLMErrNoSQLProcessor.Code);
  EXPECT_NE(message.find("update D set ID=1 where ID>5"), std::string::npos) << message;
}
