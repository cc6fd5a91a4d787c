/*
 * Runs the constraint manager against a fake table that answers questions about columns, indexes
 * and duplicates from memory. The fixture adds four constraints, links their names to object ids
 * and fills one record that satisfies all of them; the tests then disturb the record, the ids or
 * the definitions and compare error codes and texts. Linking has to follow adding, because the
 * check finds columns and indexes by id. Several tests reach the constraints by position, so the
 * order in which the fixture adds them matters too.
 */
#include "engine/storage/tables/VLMConstraintManager.h"
#include "engine/storage/tables/VLMTableData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMStream.h"
#include "engine/foundation/VLMValueUtils.h"

using namespace vlm;

namespace {

// Index ids lie apart from the column ids 1 to 5 and from the new ids that start at 100, so an id
// taken from the wrong list cannot match by accident.
constexpr int32_t kPKIndexID = 50;
constexpr int32_t kUniqueIndexID = 51;

// A table T with columns ID, NAME, AMOUNT, K1, K2 (object ids 1 to 5), a
// primary index on (K1, K2) and a unique index on NAME.
class FakeTable : public IVLMConstraintManagerTable {
public:
  FakeTable() {
    const std::pair<const char*, TVLMAdvancedFieldType> columns[] = {
        {"ID", aftInteger}, {"NAME", aftString}, {"AMOUNT", aftInteger}, {"K1", aftInteger}, {"K2", aftInteger}};
    int32_t id = 1;
    for (const auto& [name, type] : columns) {
      TVLMFieldDef* def = FieldDefs.AddCreated();
      def->Name = name;
      def->ObjectID = id++;
      // The length counts for the string column alone: NAME holds up to 10 characters, and the
      // integer columns pass 0.
      def->SetFieldDefDataType(type, type == aftString ? 10 : 0);
    }
    // Needed once all columns are present and before the fixture runs, which sizes its record from
    // these definitions and writes values at their offsets.
    FieldDefs.RecalcFieldOffsets();
    AddIndex("PK_IDX", kPKIndexID, {"K1", "K2"}, true, true);
    AddIndex("UQ_IDX", kUniqueIndexID, {"NAME"}, false, true);
  }

  TVLMIndexDef* AddIndex(const std::string& Name, int32_t ObjectID, const std::vector<std::string>& Columns,
                         bool Primary, bool Unique) {
    TVLMIndexDef* def = IndexDefs.AddCreated();
    def->Name = Name;
    def->ObjectID = ObjectID;
    def->Primary = Primary;
    def->Unique = Unique;
    // The two further lists carry one empty string per column, so all three have the same length.
    def->AssignByNames(Columns, std::vector<std::string>(Columns.size()), std::vector<std::string>(Columns.size()));
    return def;
  }

  const std::string& GetTableName() override { return TableName; }
  const TVLMFieldDefs& GetTableFieldDefs() override { return FieldDefs; }
  const TVLMIndexDefs& GetTableIndexDefs() override { return IndexDefs; }
  // Hands out 100 first, then 101, and so on; the test of constraints made from indexes expects
  // exactly these numbers.
  int32_t GetNewObjectId() override { return NextObjectID++; }
  // No rows are compared: an index counts as violated when the test has put its id into
  // Duplicates. The arguments are noted so that a test can see what the manager passed on.
  // UniqueTests grows with each call, while the Last fields keep just the latest one.
  bool IsUniqueConstraintFailed(int32_t SessionID, int32_t IndexID, const uint8_t* NewRecordBuffer,
                                const uint8_t* OldRecordBuffer, bool ToInsert,
                                const TVLMPageItemID& CurrentRecordID) override {
    UniqueTests.push_back(IndexID);
    LastSessionID = SessionID;
    LastNew = NewRecordBuffer;
    LastOld = OldRecordBuffer;
    LastToInsert = ToInsert;
    LastRecordPage = CurrentRecordID.PageNo;
    return Duplicates.count(IndexID) > 0;
  }
  TVLMConstraintDef* CreateConstraintFromIndexDef(const TVLMIndexDef& IndexDef,
                                                  TVLMConstraintDefs& ConstraintDefs) override {
    // Passes the work on instead of building a constraint here, so the test sees the names and
    // columns that ConstraintFromIndexDef produces.
    return ConstraintFromIndexDef(IndexDef, ConstraintDefs);
  }

  std::string TableName = "T";
  TVLMFieldDefs FieldDefs;
  TVLMIndexDefs IndexDefs;
  int32_t NextObjectID = 100;
  std::set<int32_t> Duplicates;
  std::vector<int32_t> UniqueTests;
  int32_t LastSessionID = 0;
  // Borrowed addresses, kept for comparison with the test's own buffers and not read through.
  const uint8_t* LastNew = nullptr;
  const uint8_t* LastOld = nullptr;
  bool LastToInsert = false;
  int32_t LastRecordPage = 0;
};

TVLMConstraintDefNotNull* AddNotNull(TVLMConstraintDefs& Defs, const std::string& Name, const std::string& Column) {
  TVLMConstraintDefNotNull* def = Defs.AddNotNull();
  def->Name = Name;
  def->SetNames(Column, "T", "");
  return def;
}

TVLMConstraintDefCheck* AddCheck(TVLMConstraintDefs& Defs, const std::string& Name, const std::string& Column) {
  TVLMConstraintDefCheck* def = Defs.AddCheck();
  def->Name = Name;
  def->SetNames(Column, "T", "");
  return def;
}

// Returns the definition with the type it came in, so one helper serves primary key and unique
// constraints.
template <class T>
T* AddKey(T* Def, const std::string& Name, const std::string& Index, const std::vector<std::string>& Columns) {
  Def->Name = Name;
  Def->IndexName = Index;
  // The column id starts as -1 and gets its real value when LinkObjectIds looks up the name.
  for (const auto& c : Columns) Def->Columns.push_back({c, -1});
  return Def;
}

// Turns an engine exception into its native code, with 0 meaning that nothing was raised. Message
// is written only when an engine exception arrives, so it otherwise keeps its old text. Exceptions
// of other types are not caught and make the test fail.
int ErrorCode(const std::function<void()>& Action, std::string* Message = nullptr) {
  try {
    Action();
  } catch (const EVLMException& e) {
    if (Message) *Message = e.Message();
    return e.NativeError();
  }
  return 0;
}

// The members are public because the setup lambdas of the case table are not members of the
// fixture and still call SetInt, SetText and SetNull.
class ConstraintManagerTest : public ::testing::Test {
public:
  // The adding order gives the positions used below: 0 not-null, 1 check, 2 primary key, 3 unique.
  // It is also the order in which violations are found.
  ConstraintManagerTest() : Manager(&Table), Record(static_cast<size_t>(Table.FieldDefs.GetMemoryRecordBufferSize())) {
    AddNotNull(Manager.ConstraintDefs, "NN_NAME", "NAME");
    TVLMConstraintDefCheck* check = AddCheck(Manager.ConstraintDefs, "CK_AMOUNT", "AMOUNT");
    check->MinValue.SetAsInt64(10);  // another type than the column's
    check->MaxValue.SetAsInteger(20);
    AddKey(Manager.ConstraintDefs.AddPK(), "PK", "PK_IDX", {"K1", "K2"});
    AddKey(Manager.ConstraintDefs.AddUnique(), "UQ", "UQ_IDX", {"NAME"});
    // Must come after the last constraint has been added; until then the key columns still carry
    // -1 and a check by id could not find them.
    Manager.LinkObjectIds();
    SetInt("ID", 1);
    SetText("NAME", "x");
    SetInt("AMOUNT", 15);
    SetInt("K1", 1);
    SetInt("K2", 2);
  }

  // Yields the definition as the result and its number through FieldNo, since callers need the
  // offset for the value and the number for the null bit. Name must be one of the table's columns,
  // as the definition found is dereferenced directly.
  const TVLMFieldDef& Field(const char* Name, int32_t& FieldNo) {
    FieldNo = Table.FieldDefs.GetDefNumberByName(Name);
    return *Table.FieldDefs.GetFieldDef(FieldNo);
  }
  void SetInt(const char* Name, int32_t Value) {
    int32_t no;
    // Field also fills in the column number, so this statement has to run before the null bit is
    // cleared with that number.
    std::memcpy(Record.data() + Field(Name, no).MemoryOffset, &Value, sizeof Value);
    SetBufferBit(false, no, Record.data());
  }
  void SetText(const char* Name, const std::string& Value) {
    int32_t no;
    // The terminating zero is copied along, hence the size plus one. Value may have at most 10
    // characters, the length of NAME.
    std::memcpy(Record.data() + Field(Name, no).MemoryOffset, Value.c_str(), Value.size() + 1);
    SetBufferBit(false, no, Record.data());
  }
  void SetNull(const char* Name) {
    int32_t no;
    Field(Name, no);
    // Sets the null bit and leaves the value bytes, so the old number is still in the buffer and a
    // check that overlooked the bit would read it.
    SetBufferBit(true, no, Record.data());
  }
  bool Check(bool RaiseException, bool CheckUnique = true) {
    // Checks the record as an insert in session 3, with no old record, at page 4, item 0.
    return Manager.CheckConstraints(3, Record.data(), nullptr, true, TVLMPageItemID{4, 0}, RaiseException,
                                    CheckUnique);
  }

  // Table must be declared before the other two: members are built in the order of declaration,
  // and both Manager and Record are built from it.
  FakeTable Table;
  TVLMBaseConstraintManager Manager;
  std::vector<uint8_t> Record;
};

TEST_F(ConstraintManagerTest, LinksNamesToObjectIds) {
  const auto* nn = static_cast<TVLMConstraintDefNotNull*>(Manager.ConstraintDefs.GetDef(0));
  const auto* pk = static_cast<TVLMConstraintDefUnique*>(Manager.ConstraintDefs.GetDef(2));
  const auto* uq = static_cast<TVLMConstraintDefUnique*>(Manager.ConstraintDefs.GetDef(3));
  // Ids follow the column order ID, NAME, AMOUNT, K1, K2, so NAME is 2 and the key columns are 4
  // and 5.
  EXPECT_EQ(nn->ColumnObjectID, 2);
  EXPECT_EQ(pk->IndexObjectID, kPKIndexID);
  EXPECT_EQ(pk->Columns[0].ColumnObjectID, 4);
  EXPECT_EQ(pk->Columns[1].ColumnObjectID, 5);
  EXPECT_EQ(uq->IndexObjectID, kUniqueIndexID);
  EXPECT_EQ(uq->Columns[0].ColumnObjectID, 2);
}

// One row of the check table: how to change the valid record, which indexes report a duplicate,
// whether uniqueness is checked, and the expected outcome. An empty Setup leaves the record valid,
// and Message is compared only for a nonzero code.
struct CheckCase {
  const char* What;
  std::function<void(ConstraintManagerTest&)> Setup;
  std::set<int32_t> Duplicates;
  bool CheckUnique;
  int32_t Code;  // 0: the record passes
  const char* Message;
};

// GoogleTest picks this up by argument-dependent lookup and shows the case's name in its output;
// without it the struct would be printed as raw bytes.
void PrintTo(const CheckCase& Case, std::ostream* Out) { *Out << Case.What; }

class CheckConstraintsTest : public ConstraintManagerTest, public ::testing::WithParamInterface<CheckCase> {};

// Runs every case twice on the same record, first raising and then answering with a bool, so the
// two ways of reporting have to agree.
TEST_P(CheckConstraintsTest, PassesOrFailsWithItsCodeAndText) {
  const CheckCase& c = GetParam();
  if (c.Setup) c.Setup(*this);
  Table.Duplicates = c.Duplicates;
  std::string message;
  // The inner expectation takes effect only if the check returns; when it raises, control leaves
  // the lambda and the code comparison below decides.
  const int code = ErrorCode([&] { EXPECT_TRUE(Check(true, c.CheckUnique)); }, &message);
  EXPECT_EQ(code, c.Code);
  if (c.Code != 0) {
    EXPECT_EQ(message, c.Message);
  }
  // Without raising, a violation answers false and raises nothing.
  bool result = false;
  EXPECT_EQ(ErrorCode([&] { result = Check(false, c.CheckUnique); }), 0);
  EXPECT_EQ(result, c.Code == 0);
}

// The check constraint's limits are inclusive: 10 and 20 pass, 9 fails with 30029 and 21 with
// 30030. A null AMOUNT passes, since the limits apply to values only.
const CheckCase kCheckCases[] = {
    {"AllSet", nullptr, {}, true, 0, ""},
    {"NameNull", [](auto& t) { t.SetNull("NAME"); }, {}, true, 30026,
     "Constraint 'NN_NAME' violated. Value in field 'NAME' cannot be null - Native error: 30026"},
    {"AmountAtMin", [](auto& t) { t.SetInt("AMOUNT", 10); }, {}, true, 0, ""},
    {"AmountAtMax", [](auto& t) { t.SetInt("AMOUNT", 20); }, {}, true, 0, ""},
    {"AmountNull", [](auto& t) { t.SetNull("AMOUNT"); }, {}, true, 0, ""},
    {"AmountBelow", [](auto& t) { t.SetInt("AMOUNT", 9); }, {}, true, 30029,
     "Constraint 'CK_AMOUNT' violated. Value in field 'AMOUNT' cannot be lower than '10' - Native error: 30029"},
    {"AmountAbove", [](auto& t) { t.SetInt("AMOUNT", 21); }, {}, true, 30030,
     "Constraint 'CK_AMOUNT' violated. Value in field 'AMOUNT' cannot be greater than '20' - Native error: 30030"},
    {"FirstViolationWins",
     [](auto& t) {
       // Both the not-null and the check constraint are broken here. The not-null constraint was
       // added first, so its code 30026 is reported and not 30029.
       t.SetNull("NAME");
       t.SetInt("AMOUNT", 9);
     },
     {}, true, 30026, "Constraint 'NN_NAME' violated. Value in field 'NAME' cannot be null - Native error: 30026"},
    {"KeyPartlyNullGoesOnToDuplicates", [](auto& t) { t.SetNull("K1"); }, {kPKIndexID}, true, 30319,
     "Primary Key constraint 'PK' violated. Duplicate found. - Native error: 30319"},
    {"KeyPartlyNullUnique", [](auto& t) { t.SetNull("K2"); }, {}, true, 0, ""},
    {"KeyAllNull",
     [](auto& t) {
       // The null rule of the primary key fails only when all key columns are null. With K1 or K2
       // alone set to null, as in the two cases before, the key passes this rule and goes on to
       // the duplicate test. The message names the columns together as 'K1,K2'.
       t.SetNull("K1");
       t.SetNull("K2");
     },
     {}, true, 30330, "Constraint 'PK' violated. Value in field 'K1,K2' cannot be null - Native error: 30330"},
    {"UniqueDuplicate", nullptr, {kUniqueIndexID}, true, 30320,
     "Constraint unique 'UQ' violated. Duplicate found. - Native error: 30320"},
    {"NoUniqueChecks",
     [](auto& t) {
       // An all-null key and duplicates on both indexes would each fail, yet the record passes:
       // without uniqueness checks, key constraints are left out altogether, including the primary
       // key's null rule.
       t.SetNull("K1");
       t.SetNull("K2");
     },
     {kPKIndexID, kUniqueIndexID}, false, 0, ""},
    {"NoUniqueChecksKeepsNotNull", [](auto& t) { t.SetNull("NAME"); }, {kUniqueIndexID}, false, 30026,
     "Constraint 'NN_NAME' violated. Value in field 'NAME' cannot be null - Native error: 30026"},
    {"NoUniqueChecksKeepsCheck", [](auto& t) { t.SetInt("AMOUNT", 25); }, {}, false, 30030,
     "Constraint 'CK_AMOUNT' violated. Value in field 'AMOUNT' cannot be greater than '20' - Native error: 30030"},
};

// The case names become parts of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, CheckConstraintsTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& Info) { return std::string(Info.param.What); });

TEST_F(ConstraintManagerTest, UniquenessTestGetsTheRecordAndItsAddress) {
  // A second buffer of its own, so the assertions below can tell by address whether old and new
  // records were swapped on the way.
  std::vector<uint8_t> old(Record.size());
  EXPECT_TRUE(Manager.CheckConstraints(3, Record.data(), old.data(), false, TVLMPageItemID{4, 0}, true, true));
  // Both key constraints lead to one question each, in the order in which they were added; the
  // not-null and check constraints ask none.
  EXPECT_EQ(Table.UniqueTests, (std::vector<int32_t>{kPKIndexID, kUniqueIndexID}));
  EXPECT_EQ(Table.LastSessionID, 3);
  EXPECT_EQ(Table.LastNew, Record.data());
  EXPECT_EQ(Table.LastOld, old.data());
  EXPECT_FALSE(Table.LastToInsert);
  EXPECT_EQ(Table.LastRecordPage, 4);
}

TEST_F(ConstraintManagerTest, CheckWithOnlyAnUpperLimit) {
  Manager.ConstraintDefs.Clear();
  // MinValue is left unset, which means no lower limit: even -2147483647 passes, while 21 still
  // exceeds the maximum of 20.
  AddCheck(Manager.ConstraintDefs, "CK_MAX", "AMOUNT")->MaxValue.SetAsInteger(20);
  Manager.LinkObjectIds();
  for (int32_t value : {-2147483647, 0, 20}) {
    SetInt("AMOUNT", value);
    EXPECT_TRUE(Check(false)) << value;
  }
  SetInt("AMOUNT", 21);
  EXPECT_FALSE(Check(false));
}

TEST_F(ConstraintManagerTest, ForeignKeysAndUnknownTypesAreRefusedEvenWithoutRaising) {
  for (auto type : {ctFK, static_cast<TVLMConstraintType>(7)}) {
    Manager.ConstraintDefs.Clear();
    // InternalAdd takes a bare definition of any type, which lets the test insert kinds the
    // manager cannot check.
    Manager.ConstraintDefs.InternalAdd(std::make_unique<TVLMConstraintDef>(type));
    std::string message;
    // The false argument turns only violations into a result. A constraint the manager cannot
    // evaluate raises in either mode, so it is not mistaken for a bad record.
    EXPECT_EQ(ErrorCode([&] { Check(false); }, &message), 30036);
    EXPECT_EQ(message, "Not implemented yet - Native error: 30036");
  }
}

TEST_F(ConstraintManagerTest, ColumnsMissingAtCheckTimeRaiseWithTheirId) {
  struct Case {
    int32_t Position, Code;
  };
  // Positions 0, 1 and 2 are the not-null, check and primary key constraints, and each kind
  // reports a missing column under its own code.
  for (const Case& c : {Case{0, 30024}, Case{1, 30028}, Case{2, 30329}}) {
    TVLMConstraintDef* def = Manager.ConstraintDefs.GetConstraintDef(c.Position);
    if (c.Position < 2) {
      static_cast<TVLMConstraintDefNotNull*>(def)->ColumnObjectID = 99;
    } else {
      // Damages the second key column and leaves the first intact, so the lookup has to go through
      // the whole column list to notice it.
      static_cast<TVLMConstraintDefUnique*>(def)->Columns[1].ColumnObjectID = 99;
    }
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Check(false); }, &message), c.Code);
    EXPECT_EQ(message, "Field #99 not found - Native error: " + std::to_string(c.Code));
    // Looks the ids up again by name and so undoes the 99. Otherwise the not-null constraint at
    // position 0 would fail first in the next round and hide the code expected there.
    Manager.LinkObjectIds();
  }
}

TEST_F(ConstraintManagerTest, LinkRefusesUnknownNames) {
  struct Case {
    std::function<void(TVLMConstraintDefs&)> Add;
    int32_t Code;
    const char* Message;
  };
  // Primary key and unique constraints have separate codes for a missing index and for a missing
  // column, while not-null and check share 30027. The third row lists K1 before the unknown name,
  // so linking must go beyond the first column.
  const Case cases[] = {
      {[](auto& d) { AddKey(d.AddPK(), "P", "NO_IDX", {"K1"}); }, 30325, "Index 'NO_IDX' not found"},
      {[](auto& d) { AddKey(d.AddUnique(), "U", "NO_IDX", {"K1"}); }, 30326, "Index 'NO_IDX' not found"},
      {[](auto& d) { AddKey(d.AddPK(), "P", "PK_IDX", {"K1", "NOPE"}); }, 30331, "Field 'NOPE' not found"},
      {[](auto& d) { AddKey(d.AddUnique(), "U", "UQ_IDX", {"NOPE"}); }, 30332, "Field 'NOPE' not found"},
      {[](auto& d) { AddNotNull(d, "N", "NOPE"); }, 30027, "Field 'NOPE' not found"},
      {[](auto& d) { AddCheck(d, "C", "NOPE"); }, 30027, "Field 'NOPE' not found"},
      {[](auto& d) { d.InternalAdd(std::make_unique<TVLMConstraintDef>(ctFK)); }, 30037, "Not implemented yet"},
  };
  for (const Case& c : cases) {
    // Removes the previous case's constraint, which would otherwise fail first and give the wrong
    // code.
    Manager.ConstraintDefs.Clear();
    c.Add(Manager.ConstraintDefs);
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Manager.LinkObjectIds(); }, &message), c.Code);
    EXPECT_EQ(message, std::string(c.Message) + " - Native error: " + std::to_string(c.Code));
  }
}

TEST_F(ConstraintManagerTest, LinkFindsNamesWithoutRegardToCase) {
  Manager.ConstraintDefs.Clear();
  AddKey(Manager.ConstraintDefs.AddPK(), "P", "pk_idx", {"k1"});
  Manager.LinkObjectIds();
  const auto* pk = static_cast<TVLMConstraintDefUnique*>(Manager.ConstraintDefs.GetDef(0));
  EXPECT_EQ(pk->IndexObjectID, kPKIndexID);
  EXPECT_EQ(pk->Columns[0].ColumnObjectID, 4);
}

TEST_F(ConstraintManagerTest, AutoNamesAreUniqueAndFitTheNameLength) {
  Manager.ConstraintDefs.Clear();
  // Two nameless not-null constraints on the same column lead to the same base name, so the second
  // needs a number behind it. The table has no column C: names are built from the texts alone,
  // without linking.
  AddNotNull(Manager.ConstraintDefs, "", "C");
  AddNotNull(Manager.ConstraintDefs, "", "C");
  AddCheck(Manager.ConstraintDefs, "", "C");
  AddNotNull(Manager.ConstraintDefs, "KEPT", "C");
  Manager.FillConstraintAutoNames();
  const std::string base = "$C_NotNull$T$C";
  EXPECT_EQ(Manager.ConstraintDefs.GetDef(0)->Name, base);
  const std::string second = Manager.ConstraintDefs.GetDef(1)->Name;
  // Stops the test here if no number was added, since the conversion by stoi below needs at least
  // one digit.
  ASSERT_GT(second.size(), base.size());
  EXPECT_EQ(second.substr(0, base.size()), base);
  const std::string number = second.substr(base.size());
  // Only the form of the number is fixed, at most five digits and a value up to 65534; the test
  // does not expect a particular one.
  EXPECT_LE(number.size(), 5u);
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_LE(std::stoi(number), 65534);
  EXPECT_EQ(Manager.ConstraintDefs.GetDef(2)->Name, "$C_Check$T$C");
  EXPECT_EQ(Manager.ConstraintDefs.GetDef(3)->Name, "KEPT");

  // Long table and column names: every name keeps its number whole and
  // stays within 255 characters.
  Manager.ConstraintDefs.Clear();
  // The full name would have 11 + 254 + 1 + 254 = 520 characters. Cut to 255, all four would be
  // equal, so room for the number has to come from the base name and not from the number's end.
  const std::string table(254, 'T'), column(254, 'C');
  for (int i = 0; i < 4; ++i) {
    TVLMConstraintDefNotNull* def = Manager.ConstraintDefs.AddNotNull();
    def->TableName = table;
    def->ColumnName = column;
  }
  Manager.FillConstraintAutoNames();
  std::set<std::string> names;
  for (int32_t i = 0; i < 4; ++i) {
    const std::string& name = Manager.ConstraintDefs.GetDef(i)->Name;
    EXPECT_LE(name.size(), 255u);
    // Collected in upper case, so names that differ only in case would count as equal and bring
    // the set below four.
    names.insert(plat::os::AnsiUpperCase(name));
  }
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(Manager.ConstraintDefs.GetDef(0)->Name, ("$C_NotNull$" + table + "$" + column).substr(0, 255));
}

TEST_F(ConstraintManagerTest, AutoNamesExistOnlyForNotNullAndCheck) {
  Manager.ConstraintDefs.Clear();
  // A unique constraint without a name is refused with 30038, because automatic names are built
  // just for the two column kinds.
  Manager.ConstraintDefs.AddUnique();
  EXPECT_EQ(ErrorCode([&] { Manager.FillConstraintAutoNames(); }), 30038);
}

TEST_F(ConstraintManagerTest, ConstraintsFollowTheirIndexes) {
  Manager.ConstraintDefs.Clear();
  TVLMIndexDef* plain = Table.AddIndex("PLAIN", 60, {"ID"}, false, false);
  // The index is neither primary nor unique, so it stands for no constraint and the list stays
  // empty.
  Manager.AddConstraintFromIndex(*plain);
  EXPECT_EQ(Manager.ConstraintDefs.Count(), 0);

  Manager.AddConstraintFromIndex(*Table.IndexDefs.GetIndexDefByName("PK_IDX"));
  Manager.AddConstraintFromIndex(*Table.IndexDefs.GetIndexDefByName("UQ_IDX"));
  ASSERT_EQ(Manager.ConstraintDefs.Count(), 2);
  const auto* pk = static_cast<TVLMConstraintDefUnique*>(Manager.ConstraintDefs.GetDef(0));
  EXPECT_EQ(pk->ConstraintType, ctPK);
  EXPECT_EQ(pk->Name, "C_PK$K1$K2");
  // The first id from the fake table; the constraint made from the second index gets 101. The
  // plain index before them used up none.
  EXPECT_EQ(pk->ObjectID, 100);
  EXPECT_EQ(pk->Columns[1].ColumnObjectID, 5);
  EXPECT_EQ(Manager.ConstraintDefs.GetDef(1)->ObjectID, 101);

  // A constraint that cannot be linked is not kept.
  TVLMIndexDef* stray = Table.AddIndex("STRAY", 61, {"NOPE"}, false, true);
  EXPECT_EQ(ErrorCode([&] { Manager.AddConstraintFromIndex(*stray); }), 30332);
  EXPECT_EQ(Manager.ConstraintDefs.Count(), 2);

  AddNotNull(Manager.ConstraintDefs, "NN", "NAME");
  // Goes by the index id and not by the position: the unique constraint in the middle disappears,
  // and the not-null constraint behind it moves up to position 1.
  Manager.DeleteConstraintForIndexID(kUniqueIndexID);
  ASSERT_EQ(Manager.ConstraintDefs.Count(), 2);
  EXPECT_EQ(Manager.ConstraintDefs.GetDef(0)->Name, "C_PK$K1$K2");
  EXPECT_EQ(Manager.ConstraintDefs.GetDef(1)->Name, "NN");
  // An id that no constraint refers to changes nothing and raises nothing.
  Manager.DeleteConstraintForIndexID(12345);
  EXPECT_EQ(Manager.ConstraintDefs.Count(), 2);
}

TEST_F(ConstraintManagerTest, MetadataRoundTrip) {
  TVLMMemoryStream stream;
  Manager.SaveMetadata(stream);
  // Saving leaves the position behind the written data, so the stream must be rewound before it is
  // read.
  stream.SetPosition(0);
  // A separate manager on the same table starts without constraints, so the four found after
  // loading come from the stream.
  TVLMBaseConstraintManager loaded(&Table);
  loaded.LoadMetadata(stream);
  ASSERT_EQ(loaded.ConstraintDefs.Count(), 4);
  EXPECT_EQ(loaded.ConstraintDefs.GetDef(2)->Name, "PK");
}

}  // namespace
