/*
 * Checks how column, index and constraint definitions of a table are written to a memory stream,
 * read back and edited in memory. The stream tests save the three lists one after another, columns
 * first, then indexes, then constraints, and load them in that same order, because each loader
 * starts where the one before it stopped. Expected layouts are given as hex text, and refusals are
 * checked by the numeric error code that CodeOf returns. The remaining tests work on the
 * definitions directly: derived sizes, copying, lookups, list editing, name limits and default
 * expressions.
 */
#include "engine/storage/schema/VLMSchema.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/schema/SchemaTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::Hex;
using quvtest::StreamBytes;

namespace {

// The small fixed table: column ID (object id 7, INTEGER), its primary key
// index PK_ID (id 8) and a temporary index, a primary key constraint and a
// NOT NULL constraint on ID of table T1 (id 5).
struct SmallTable {
  TVLMFieldDefs Fields;
  TVLMIndexDefs Indexes;
  TVLMConstraintDefs Constraints;

  // The object ids tie the parts together by hand: the primary key names index 8 and column 7, and
  // the NOT NULL constraint names column 7. The same numbers appear in the fixed bytes below, so
  // changing one here means changing the expected text too.
  SmallTable() {
    TVLMFieldDef* f = Fields.AddCreated();
    f->Name = "ID";
    f->ObjectID = 7;
    f->SetFieldDefDataType(bftSignedInt32, 0);

    TVLMIndexDef* ix = Indexes.AddCreated();
    ix->Name = "PK_ID";
    ix->ObjectID = 8;
    ix->Unique = true;
    ix->Primary = true;
    ix->AssignByNames({"ID"}, {"ASC"}, {"CASE"});
    // This index has to stay out of the saved bytes, which is why the expected index list counts
    // one entry although two are added here.
    TVLMIndexDef* tmp = Indexes.AddCreated();
    tmp->Name = "TMP";
    tmp->Temporary = true;
    tmp->AssignByNames({"ID"}, {"DESC"}, {"CASE"});

    TVLMConstraintDefPrimary* pk = Constraints.AddPK();
    pk->Name = "C_PK$ID";
    pk->ObjectID = 9;
    pk->TableObjectID = 5;
    pk->TableName = "T1";
    pk->IndexName = "PK_ID";
    pk->IndexObjectID = 8;
    pk->Columns.push_back({"ID", 7});
    TVLMConstraintDefNotNull* nn = Constraints.AddNotNull();
    nn->Name = "NN";
    nn->ObjectID = 10;
    nn->TableObjectID = 5;
    nn->ColumnObjectID = 7;
    nn->TableName = "T1";
    nn->ColumnName = "ID";
  }

  // Nothing separates the three lists in the result, so a reader has to load them in this same
  // order.
  std::string Save() {
    TVLMMemoryStream s;
    Fields.SaveToStream(s);
    Indexes.SaveToStream(s);
    Constraints.SaveToStream(s);
    return StreamBytes(s);
  }
};

// Integers are little-endian and a name follows its length byte: count 1, length 2 with "ID",
// object id 7, storage type, declared type and a 4-byte size, 17 bytes so far. Four 8-byte values
// add 32 and the last three bytes bring the total to 52. Both the single column test and the small
// table test use this text.
const char* const kColumnListID =
    "01000000 02 4944 07000000 07 07 00000000"
    " 0100000000000000 0000000000000000 0000000000000000 FFFFFFFFFFFFFF7F 00 00FF";

TEST(VLMSchemaStream, ColumnListOfOneIntegerColumnIsTheDocumentedBytes) {
  TVLMFieldDefs defs;
  TVLMFieldDef* f = defs.AddCreated();
  f->Name = "ID";
  f->ObjectID = 7;
  f->SetFieldDefDataType(bftSignedInt32, 0);
  TVLMMemoryStream s;
  defs.SaveToStream(s);
  EXPECT_EQ(s.Size(), 52);
  EXPECT_EQ(StreamBytes(s), Hex(kColumnListID));
}

TEST(VLMSchemaStream, SmallTableIsTheFixedBytes) {
  SmallTable t;
  // A primary key stores each name after a 4-byte count that is one more than the length: 03000000
  // 02 5431 is "T1", and 01000000 00 is an empty name. NOT NULL uses the same pair with a 1-byte
  // count, so "T1" becomes 03 02 5431. The 14000000 closing the index column is its MaxIndexedSize
  // of 20, the value AssignByNames gives.
  const std::string expected = Hex(std::string(kColumnListID) +
                                   // index list: one stored index, the temporary one left out
                                   " 01000000 05 504B5F4944 08000000 00 01 01 01000000 FFFFFFFF"
                                   " 02 4944 00 00 14000000"
                                   // constraint list
                                   " 02000000"
                                   " 00 07 435F504B244944 09000000 FFFFFFFF 05000000 08000000"
                                   " 01000000 00 03000000 02 5431 06000000 05 504B5F4944"
                                   " 01000000 07000000 03000000 02 4944"
                                   " 03 02 4E4E 0A000000 FFFFFFFF 05000000 07000000"
                                   " 01 00 03 02 5431 03 02 4944");
  EXPECT_EQ(t.Save(), expected);
}

// Compares two column lists field by field.
void ExpectSameColumns(const TVLMFieldDefs& a, const TVLMFieldDefs& b) {
  // A fatal assertion leaves only this helper, not the test that called it. It must stay first,
  // since the loop uses the count of one list to index both.
  ASSERT_EQ(a.Count(), b.Count());
  for (int32_t i = 0; i < a.Count(); ++i) {
    const TVLMFieldDef& x = *a.GetFieldDef(i);
    const TVLMFieldDef& y = *b.GetFieldDef(i);
    // Adds the column name to each failure message of this round, as the loop would otherwise not
    // tell which column differs.
    SCOPED_TRACE(x.Name);
    EXPECT_EQ(x.Name, y.Name);
    EXPECT_EQ(x.ObjectID, y.ObjectID);
    EXPECT_EQ(x.BaseFieldType, y.BaseFieldType);
    EXPECT_EQ(x.AdvancedFieldType, y.AdvancedFieldType);
    EXPECT_EQ(x.FieldSize, y.FieldSize);
    EXPECT_EQ(x.MemoryDataSize, y.MemoryDataSize);
    EXPECT_EQ(x.DiskDataSize, y.DiskDataSize);
    EXPECT_EQ(x.BLOBCompressionAlgorithm, y.BLOBCompressionAlgorithm);
    EXPECT_EQ(x.BLOBCompressionMode, y.BLOBCompressionMode);
    EXPECT_EQ(x.BLOBBlockSize, y.BLOBBlockSize);
    EXPECT_EQ(x.AutoincIncrement, y.AutoincIncrement);
    EXPECT_EQ(x.AutoincInitialValue, y.AutoincInitialValue);
    EXPECT_EQ(x.AutoincMinValue, y.AutoincMinValue);
    EXPECT_EQ(x.AutoincMaxValue, y.AutoincMaxValue);
    EXPECT_EQ(x.AutoincCycled, y.AutoincCycled);
    EXPECT_EQ(x.DefaultValue.IsNull(), y.DefaultValue.IsNull());
    EXPECT_EQ(x.DefaultValue.DataType(), y.DefaultValue.DataType());
    // Values are compared only when there is one; for null defaults the null state and the data
    // type checked above are all there is to match.
    if (!x.DefaultValue.IsNull()) {
      EXPECT_EQ(x.DefaultValue.Compare(y.DefaultValue, true, false, false), cmprEqual);
    }
  }
}

TEST(VLMSchemaStream, FullTableReadsBackIdentical) {
  // Has to be in place before the columns are loaded: a text default such as "CURRENT_DATE" is
  // given to the expression parser, and without a factory that raises 30521.
  quvtest::ScopedExpressionFactory parser;
  TVLMFieldDefs fields;
  quvtest::FillColumns(fields, quvtest::AllTypeColumns());
  fields.GetFieldDefByName("C_INT32")->DefaultValue.SetAsInteger(-42);
  fields.GetFieldDefByName("C_DOUBLE")->DefaultValue.SetAsDouble(2.5);
  fields.GetFieldDefByName("C_VARCHAR")->DefaultValue.SetAsAnsiString("abc");
  fields.GetFieldDefByName("C_DATE")->DefaultValue.SetAsAnsiString("CURRENT_DATE");
  TVLMFieldDef* blob = fields.GetFieldDefByName("C_BLOB");
  blob->BLOBCompressionAlgorithm = acaBZIP;
  blob->BLOBCompressionMode = 9;
  blob->BLOBBlockSize = 4096;
  TVLMFieldDef* autoinc = fields.GetFieldDefByName("C_AUTOINC");
  // The four numbers all differ, so two of them swapped between writing and reading would show up.
  // They also show that the stream carries the values as they are, even a maximum of 0 under a
  // minimum of 10.
  autoinc->AutoincIncrement = -3;
  autoinc->AutoincInitialValue = 1000;
  autoinc->AutoincMinValue = 10;
  autoinc->AutoincMaxValue = 0;
  autoinc->AutoincCycled = true;

  TVLMIndexDefs indexes;
  TVLMIndexDef* ix = indexes.AddCreated();
  ix->Name = "IX_MIXED";
  ix->ObjectID = 300;
  ix->RootPageNo = 77;
  ix->AssignByNames({"C_VARCHAR", "C_INT32", "C_WVARCHAR"}, {"ASC", "DESC", "DESC"},
                    {"NO_CASE", "CASE", "NO_CASE"});
  // Replaces the 20 that AssignByNames sets, so that the check after loading proves the size came
  // from the stream and not from a default.
  ix->Columns[1]->MaxIndexedSize = 4;
  TVLMIndexDef* pk = indexes.AddCreated();
  pk->Name = "PK";
  pk->ObjectID = 301;
  pk->Primary = pk->Unique = true;
  pk->AssignByNames({"C_INT64"}, {"ASC"}, {"CASE"});

  TVLMConstraintDefs constraints;
  TVLMConstraintDefPrimary* cpk = constraints.AddPK();
  cpk->Name = "C_PK$C_INT64";
  cpk->ObjectID = 400;
  cpk->TableSchemaName = "dbo";
  cpk->TableSchemaObjectID = 1;
  cpk->TableName = "T";
  cpk->TableObjectID = 2;
  cpk->IndexName = "PK";
  cpk->IndexObjectID = 301;
  cpk->Columns = {{"C_INT64", 107}};
  TVLMConstraintDefUnique* uq = constraints.AddUnique();
  uq->Name = "C_Unique$A$B";
  uq->ObjectID = 401;
  uq->Columns = {{"C_CHAR", 100}, {"C_WCHAR", 101}};
  TVLMConstraintDefNotNull* nn = constraints.AddNotNull();
  nn->Name = "NN";
  nn->SetNames("C_INT32", "T", "dbo");
  nn->TableSchemaName = "dbo";
  nn->ColumnObjectID = 106;
  TVLMConstraintDefCheck* ck = constraints.AddCheck();
  ck->Name = "CK";
  ck->SetNames("C_INT16", "T", "");
  ck->MinValue.SetAsInteger(-5);  // MaxValue stays null: open above

  TVLMMemoryStream s;
  fields.SaveToStream(s);
  indexes.SaveToStream(s);
  constraints.SaveToStream(s);
  // Kept for the last step, where the loaded lists are saved again and must give exactly these
  // bytes. That also covers fields which are not compared one by one.
  const std::string first = StreamBytes(s);

  // Writing leaves the position at the end, so loading has to start from the beginning again.
  s.SetPosition(0);
  TVLMFieldDefs fields2;
  TVLMIndexDefs indexes2;
  TVLMConstraintDefs constraints2;
  fields2.LoadFromStream(s);
  indexes2.LoadFromStream(s);
  constraints2.LoadFromStream(s);
  // Together the three loaders consume exactly what was written; a field skipped or read twice
  // would normally leave the position elsewhere or raise an error.
  EXPECT_EQ(s.Position(), s.Size());

  ExpectSameColumns(fields, fields2);
  // The column comparison does not look at expressions. After loading, only a text that is an
  // expression has one: "CURRENT_DATE" does, the plain text "abc" and the integer -42 do not.
  EXPECT_NE(fields2.GetFieldDefByName("C_DATE")->DefaultValueExpr, nullptr);
  EXPECT_EQ(fields2.GetFieldDefByName("C_VARCHAR")->DefaultValueExpr, nullptr);
  EXPECT_EQ(fields2.GetFieldDefByName("C_INT32")->DefaultValueExpr, nullptr);

  ASSERT_EQ(indexes2.Count(), 2);
  const TVLMIndexDef& ix2 = *indexes2.GetIndexDef(0);
  EXPECT_EQ(ix2.Name, "IX_MIXED");
  EXPECT_EQ(ix2.ObjectID, 300);
  EXPECT_EQ(ix2.RootPageNo, 77);
  ASSERT_EQ(ix2.ColumnCount(), 3);
  EXPECT_FALSE(ix2.Columns[0]->Descending);
  EXPECT_TRUE(ix2.Columns[0]->CaseInsensitive);
  EXPECT_TRUE(ix2.Columns[1]->Descending);
  EXPECT_FALSE(ix2.Columns[1]->CaseInsensitive);
  EXPECT_EQ(ix2.Columns[1]->MaxIndexedSize, 4);
  EXPECT_EQ(ix2.Columns[2]->FieldName, "C_WVARCHAR");
  EXPECT_TRUE(indexes2.GetIndexDef(1)->Primary);
  EXPECT_TRUE(indexes2.GetIndexDef(1)->Unique);

  ASSERT_EQ(constraints2.Count(), 4);
  // The casts prove that the loader created the class that belongs to each stored type, and that
  // the order of the list was kept.
  auto* cpk2 = dynamic_cast<TVLMConstraintDefPrimary*>(constraints2.GetDef(0));
  ASSERT_NE(cpk2, nullptr);
  EXPECT_EQ(cpk2->ConstraintType, ctPK);
  EXPECT_EQ(cpk2->TableSchemaName, "dbo");
  EXPECT_EQ(cpk2->IndexObjectID, 301);
  ASSERT_EQ(cpk2->Columns.size(), 1u);
  EXPECT_EQ(cpk2->Columns[0].ColumnObjectID, 107);
  auto* uq2 = dynamic_cast<TVLMConstraintDefUnique*>(constraints2.GetDef(1));
  ASSERT_NE(uq2, nullptr);
  EXPECT_EQ(uq2->ConstraintType, ctUnique);
  ASSERT_EQ(uq2->Columns.size(), 2u);
  EXPECT_EQ(uq2->Columns[1].ColumnName, "C_WCHAR");
  auto* nn2 = dynamic_cast<TVLMConstraintDefNotNull*>(constraints2.GetDef(2));
  ASSERT_NE(nn2, nullptr);
  EXPECT_EQ(nn2->ConstraintType, ctNotNull);
  EXPECT_EQ(nn2->ColumnName, "C_INT32");
  EXPECT_EQ(nn2->ColumnObjectID, 106);
  auto* ck2 = dynamic_cast<TVLMConstraintDefCheck*>(constraints2.GetDef(3));
  ASSERT_NE(ck2, nullptr);
  EXPECT_EQ(ck2->MinValue.AsInteger(), -5);
  EXPECT_TRUE(ck2->MaxValue.IsNull());

  // And written again, byte for byte the same.
  TVLMMemoryStream again;
  fields2.SaveToStream(again);
  indexes2.SaveToStream(again);
  constraints2.SaveToStream(again);
  EXPECT_EQ(StreamBytes(again), first);
}

TEST(VLMSchemaStream, EveryCutOfTheStreamRaisesAnEngineError) {
  SmallTable t;
  // A check constraint is added so that the cuts also run through the bytes of a third constraint
  // type.
  t.Constraints.AddCheck()->Name = "CK";
  TVLMMemoryStream full;
  t.Fields.SaveToStream(full);
  t.Indexes.SaveToStream(full);
  t.Constraints.SaveToStream(full);
  const std::string bytes = StreamBytes(full);
  // Tries each proper prefix, from no bytes at all up to one byte short. A cut exactly between two
  // lists must fail as well, because the next loader then finds no count to read.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TVLMMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int32_t>(cut));
    s.SetPosition(0);
    TVLMFieldDefs f;
    TVLMIndexDefs i;
    TVLMConstraintDefs c;
    // The three loads share one call since the cut may fall into any of the lists; the first one
    // that runs out of bytes ends the sequence.
    const int32_t code = CodeOf([&] {
      f.LoadFromStream(s);
      i.LoadFromStream(s);
      c.LoadFromStream(s);
    });
    EXPECT_NE(code, 0) << "cut at " << cut;
  }
}

TEST(VLMSchemaStream, DamagedCountsAndNamesAreRefused) {
  struct Case {
    const char* What;
    std::string Bytes;
    int32_t Code;
  };
  // Each row is valid up to its damaged value, so the code tells which check refused it. FFFFFFFF
  // is a count of -1. In a column, the storage type comes before the declared type, so 07 25
  // passes the first check and fails the second. For NOT NULL, a count of 0 is refused because
  // even an empty name has count 1, and 02 05 is refused because count 2 calls for length 1, not
  // 5. The UNIQUE count 01010000 is 257.
  const Case cases[] = {
      {"negative column count", Hex("FFFFFFFF"), 10159},
      {"unknown storage type", Hex("01000000 01 41 00000000 1A 00"), 30008},
      {"unknown declared type", Hex("01000000 01 41 00000000 07 25"), 30007},
      {"foreign key constraint", Hex("01000000 01"), 30316},
      {"NOT NULL name count of zero", Hex("01000000 03 00 00000000 FFFFFFFF FFFFFFFF FFFFFFFF 00"), 10252},
      {"NOT NULL name count against its length byte", Hex("01000000 03 00 00000000 FFFFFFFF FFFFFFFF FFFFFFFF 02 05 41"),
       10253},
      {"UNIQUE name count too large", Hex("01000000 02 00 00000000 FFFFFFFF FFFFFFFF FFFFFFFF 01010000"), 30305},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TVLMMemoryStream s;
    s.WriteBuffer(c.Bytes.data(), static_cast<int32_t>(c.Bytes.size()));
    s.SetPosition(0);
    std::string message;
    const int32_t code = CodeOf(
        [&] {
          // The label of the row selects the loader: text with "constraint", "NOT NULL" or
          // "UNIQUE" goes to the constraint list, anything else to the column list. A new
          // constraint row needs one of these words in its label, or its bytes are read as
          // columns.
          if (std::string(c.What).find("constraint") != std::string::npos ||
              std::string(c.What).find("NOT NULL") != std::string::npos ||
              std::string(c.What).find("UNIQUE") != std::string::npos) {
            TVLMConstraintDefs d;
            d.LoadFromStream(s);
          } else {
            TVLMFieldDefs d;
            d.LoadFromStream(s);
          }
        },
        &message);
    EXPECT_EQ(code, c.Code) << message;
  }
}

TEST(VLMSchemaStream, ForeignKeyTypeShowsItsNumber) {
  const std::string bytes = Hex("01000000 01");
  TVLMMemoryStream s;
  // Five bytes are the 4-byte count and the type byte. The type is judged before anything more is
  // read, otherwise this short stream would fail with a different error.
  s.WriteBuffer(bytes.data(), 5);
  s.SetPosition(0);
  TVLMConstraintDefs d;
  std::string message;
  EXPECT_EQ(CodeOf([&] { d.LoadFromStream(s); }, &message), 30316);
  EXPECT_NE(message.find("Unknown Constraint Type: '1'"), std::string::npos) << message;
}

TEST(VLMSchemaStream, BlobColumnsCarryTheirCompressionFields) {
  TVLMFieldDefs defs;
  TVLMFieldDef* f = defs.AddCreated();
  f->Name = "X";
  f->SetFieldDefDataType(aftInteger, 0);
  TVLMMemoryStream a;
  defs.SaveToStream(a);
  // The same definition is saved twice with only its type changed, so the difference in size comes
  // from the type alone. The compression algorithm, mode and block size take 6 bytes together.
  f->SetFieldDefDataType(aftBlob, 0);
  TVLMMemoryStream b;
  defs.SaveToStream(b);
  EXPECT_EQ(b.Size(), a.Size() + 6);
}

TEST(VLMSchemaStream, OnlyTemporaryIndexesSaveAsAnEmptyList) {
  TVLMIndexDefs defs;
  defs.AddCreated()->Temporary = true;
  defs.AddCreated()->Temporary = true;
  TVLMMemoryStream s;
  defs.SaveToStream(s);
  // The count covers stored indexes only: two temporary ones give a count of 0 and nothing after
  // it.
  EXPECT_EQ(StreamBytes(s), Hex("00000000"));
}

TEST(VLMSchemaStream, LoadedIndexIsNeverTemporaryAndKeepsCreationState) {
  TVLMIndexDefs defs;
  TVLMIndexDef* d = defs.AddCreated();
  d->Name = "I";
  d->AssignByNames({"A"}, {"ASC"}, {"CASE"});
  TVLMMemoryStream s;
  defs.SaveToStream(s);
  s.SetPosition(0);
  TVLMIndexDefs loaded;
  // The list already holds a temporary index before loading. The count of 1 afterwards shows that
  // loading replaces the old content instead of adding to it.
  TVLMIndexDef* old = loaded.AddCreated();
  old->Temporary = true;
  loaded.LoadFromStream(s);
  ASSERT_EQ(loaded.Count(), 1);
  EXPECT_FALSE(loaded.GetIndexDef(0)->Temporary);
  EXPECT_EQ(loaded.GetIndexDef(0)->SessionID, -1);
  EXPECT_EQ(loaded.GetIndexDef(0)->TableState, 0);
  EXPECT_EQ(loaded.LoadedItemCount, 1);
}

TEST(VLMSchemaDefs, ColumnsAndDerivedSizes) {
  TVLMFieldDef f;
  // The call accepts a declared or a storage type and derives the other one: aftString gives
  // bftVarchar, and bftWideClob gives aftWideMemo. The sizes follow from it, here 30 characters
  // plus 1, which is 31 both in memory and on disk.
  f.SetFieldDefDataType(aftString, 30);
  EXPECT_EQ(f.BaseFieldType, bftVarchar);
  EXPECT_EQ(f.MemoryDataSize, 31);
  EXPECT_EQ(f.DiskDataSize, 31);
  f.SetFieldDefDataType(bftWideClob, 0);
  EXPECT_EQ(f.AdvancedFieldType, aftWideMemo);
  EXPECT_EQ(f.MemoryDataSize, 10);
  EXPECT_EQ(f.DiskDataSize, 6);
  EXPECT_EQ(CodeOf([&] { f.SetFieldDefDataType(aftUnknown, 0); }), 30007);
  EXPECT_EQ(CodeOf([&] { f.SetFieldDefDataType(bftBFile, 0); }), 30008);
  EXPECT_EQ(f.AdvancedFieldType, aftWideMemo);  // unchanged by the refusals
}

TEST(VLMSchemaDefs, AssignCopiesAllButTheVisiblePosition) {
  TVLMFieldDef a;
  a.Name = "Amount";
  a.ObjectID = 3;
  a.SchemaName = "S";
  a.SetFieldDefDataType(aftCurrency, 0);
  a.MemoryOffset = 9;
  a.FieldNoReference = 4;
  a.AutoincMaxValue = 55;
  a.DefaultValue.SetAsDouble(1.5);
  TVLMFieldDef b;
  // Set to something other than the 4 in the source, so that the 1 found after Assign proves this
  // field was left alone.
  b.FieldNoReference = 1;
  b.Assign(a);
  EXPECT_EQ(b.Name, "Amount");
  EXPECT_EQ(b.SchemaName, "S");
  EXPECT_EQ(b.MemoryOffset, 9);
  EXPECT_EQ(b.AutoincMaxValue, 55);
  EXPECT_EQ(b.FieldNoReference, 1);
  EXPECT_DOUBLE_EQ(b.DefaultValue.AsDouble(), 1.5);
}

TEST(VLMSchemaDefs, ListAssignRefusesNamesEqualButForCase) {
  TVLMFieldDefs src;
  src.AddCreated()->Name = "Konto";
  src.AddCreated()->Name = "KONTO";
  TVLMFieldDefs dst;
  std::string message;
  EXPECT_EQ(CodeOf([&] { dst.Assign(src); }, &message), 10424);
  EXPECT_NE(message.find("Duplicate field name KONTO"), std::string::npos);
  // The first name was already copied when the second was refused, so a failed Assign leaves the
  // target partly filled, not empty or restored.
  EXPECT_EQ(dst.Count(), 1);
}

TEST(VLMSchemaDefs, LookupsIgnoreCase) {
  TVLMFieldDefs defs;
  TVLMFieldDef* f = defs.AddCreated();
  // The literal is split because a hex escape takes in every hex digit that follows; joined, the
  // final "e" would become part of the escape. The same holds for the "E" in the lookup below.
  f->Name = "Gr\xF6\xDF" "e";  // Windows-1252
  f->ObjectID = 12;
  defs.AddCreated()->Name = "Other";
  EXPECT_EQ(defs.GetDefNumberByName("GR\xD6SSE"), -1);  // different length: not the same name
  // Folding goes byte by byte beyond ASCII: F6 matches D6, while DF stands for itself in both
  // spellings.
  EXPECT_EQ(defs.GetFieldDefByName("GR\xD6\xDF" "E"), f);
  EXPECT_EQ(defs.GetDefNumberByName("OTHER"), 1);
  EXPECT_EQ(defs.GetDefByName("none"), nullptr);
  EXPECT_EQ(defs.GetDefByObjectId(12), f);
  EXPECT_EQ(defs.GetDefNumberByObjectId(99), -1);
}

TEST(VLMSchemaDefs, ListEditing) {
  TVLMIndexDefs defs;
  for (const char* n : {"A", "B", "C"}) defs.AddCreated()->Name = n;
  // The list goes from A, B, C to B, C, A here. Delete(0) leaves C, A, then Insert(2) puts D at
  // the end, which shows that an index equal to the count is allowed, and SetIndexDef turns C into
  // E.
  defs.Move(0, 2);
  EXPECT_EQ(defs.GetDef(2)->Name, "A");
  defs.Delete(0);
  EXPECT_EQ(defs.GetDef(0)->Name, "C");
  auto d = std::make_unique<TVLMIndexDef>();
  d->Name = "D";
  defs.Insert(2, std::move(d));
  EXPECT_EQ(defs.GetDef(2)->Name, "D");
  auto e = std::make_unique<TVLMIndexDef>();
  e->Name = "E";
  defs.SetIndexDef(0, std::move(e));
  EXPECT_EQ(defs.GetIndexDefByName("e"), defs.GetIndexDef(0));
  // With E, A, D in the list the valid indexes are 0 to 2, so 3 is the first one refused.
  EXPECT_NE(CodeOf([&] { defs.GetDef(3); }), 0);
  // Either side of the list is refused with the same code.
  for (int32_t outside : {-1, 3, std::numeric_limits<int32_t>::min()})
    EXPECT_EQ(CodeOf([&] { defs.GetDef(outside); }), 10000) << outside;
  defs.Clear();
  EXPECT_EQ(defs.Count(), 0);
}

// An index list copied into the definitions another list let go holds the
// same as one copied into new ones, and refuses repeated names alike.
TEST(VLMSchemaDefs, IndexListAssignReusesDefinitionsLetGo) {
  // These definitions are filled with values the source does not have, such as three columns and a
  // set Temporary flag. Anything Assign forgot to reset on a reused definition would then differ
  // from the fresh copy.
  TVLMIndexDefs before;
  for (const char* name : {"BY_A", "BY_B"}) {
    TVLMIndexDef* def = before.AddCreated();
    def->Name = name;
    def->SchemaName = "S";
    def->SetColumnCount(3);
    def->GetIndexColumn(2)->Descending = true;
    def->Temporary = true;
    def->SessionID = 4;
    def->TableState = 9;
    def->NeedRebuild = true;
    def->Unique = def->Primary = true;
    def->RootPageNo = 17;
  }
  TVLMIndexDefs source;
  TVLMIndexDef* wanted = source.AddCreated();
  wanted->Name = "BY_ID";
  wanted->ObjectID = 7;
  wanted->SetColumnCount(1);
  wanted->GetIndexColumn(0)->FieldName = "ID";
  wanted->GetIndexColumn(0)->MaxIndexedSize = 12;
  wanted->RootPageNo = 3;
  wanted->TableState = 1;

  TVLMIndexDefs list;
  std::vector<std::unique_ptr<TVLMMetaObjectDef>> spare;
  list.Assign(before, spare);
  // Remembered by address, to recognise the object once it is used again.
  const TVLMMetaObjectDef* second = list.GetDef(1);
  // Moves the definitions into the spare vector instead of destroying them, so the pointer kept
  // above stays valid.
  list.ClearInto(spare);
  EXPECT_EQ(list.Count(), 0);
  ASSERT_EQ(spare.size(), 2u);
  list.Assign(source, spare);
  ASSERT_EQ(list.Count(), 1);
  // Reuse starts at the back of the spare vector: the last definition let go is the first one
  // taken, and the other one remains there.
  EXPECT_EQ(list.GetDef(0), second);
  EXPECT_EQ(spare.size(), 1u);
  TVLMIndexDefs fresh;
  fresh.Assign(source);
  const TVLMIndexDef& got = *list.GetIndexDef(0);
  const TVLMIndexDef& made = *fresh.GetIndexDef(0);
  EXPECT_EQ(got.Name, made.Name);
  EXPECT_EQ(got.ObjectID, made.ObjectID);
  EXPECT_EQ(got.SchemaName, made.SchemaName);
  EXPECT_EQ(got.SchemaID, made.SchemaID);
  EXPECT_EQ(got.IndexType, made.IndexType);
  EXPECT_EQ(got.Unique, made.Unique);
  EXPECT_EQ(got.Primary, made.Primary);
  EXPECT_EQ(got.RootPageNo, made.RootPageNo);
  EXPECT_EQ(got.Temporary, made.Temporary);
  EXPECT_EQ(got.SessionID, made.SessionID);
  EXPECT_EQ(got.TableState, made.TableState);
  EXPECT_EQ(got.NeedRebuild, made.NeedRebuild);
  ASSERT_EQ(got.ColumnCount(), 1);
  const TVLMIndexColumn& column = *got.GetIndexColumn(0);
  EXPECT_EQ(column.FieldName, "ID");
  EXPECT_FALSE(column.Descending);
  EXPECT_FALSE(column.CaseInsensitive);
  EXPECT_EQ(column.MaxIndexedSize, 12);

  // A repeated name stops the copy where Assign stops it.
  source.AddCreated()->Name = "by_id";
  // Both definitions are spare again, so two could be copied; the copy stops at "by_id" because
  // names are compared without case. The first one stays in the list, as with the plain Assign.
  list.ClearInto(spare);
  EXPECT_EQ(CodeOf([&] { list.Assign(source, spare); }), 10424);
  EXPECT_EQ(list.Count(), 1);
}

TEST(VLMSchemaDefs, ConstraintListAssignByTypeAndBaseListRefusesCreation) {
  TVLMConstraintDefs src;
  src.AddCheck()->MaxValue.SetAsInteger(9);
  src.AddUnique()->Columns = {{"A", 1}};
  TVLMConstraintDefs dst;
  dst.Assign(src);
  ASSERT_EQ(dst.Count(), 2);
  EXPECT_EQ(dynamic_cast<TVLMConstraintDefCheck*>(dst.GetDef(0))->MaxValue.AsInteger(), 9);
  EXPECT_EQ(dynamic_cast<TVLMConstraintDefUnique*>(dst.GetDef(1))->Columns.size(), 1u);

  // Assign goes by the ConstraintType field and not by the class of the object, so a check
  // constraint marked as ctFK is refused with 30035.
  src.AddCheck()->ConstraintType = ctFK;
  EXPECT_EQ(CodeOf([&] { dst.Assign(src); }), 30035);

  // The base list does not know which class to create; adding a created entry works only in a
  // derived list that overrides this method.
  TVLMMetaObjectDefs base;
  std::string message;
  EXPECT_EQ(CodeOf([&] { base.InternalAddCreated(); }, &message), 30339);
  EXPECT_NE(message.find("The method 'InternalAddCreated' is not overrided"), std::string::npos);
}

TEST(VLMSchemaDefs, AssignByNames) {
  TVLMIndexDef d;
  // Direction and case words count only in upper case. "desc" and "no_case" raise no error but
  // leave the column ascending and case-sensitive.
  d.AssignByNames({"A", "B"}, {"desc", "DESC"}, {"no_case", "NO_CASE"});
  ASSERT_EQ(d.ColumnCount(), 2);
  EXPECT_FALSE(d.GetIndexColumn(0)->Descending);  // exact comparison
  EXPECT_FALSE(d.GetIndexColumn(0)->CaseInsensitive);
  EXPECT_TRUE(d.GetIndexColumn(1)->Descending);
  EXPECT_TRUE(d.GetIndexColumn(1)->CaseInsensitive);
  EXPECT_EQ(d.GetIndexColumn(1)->MaxIndexedSize, 20);
  std::string message;
  EXPECT_EQ(CodeOf([&] { d.AssignByNames({"A", "B"}, {"ASC"}, {"CASE", "CASE"}); }, &message), 10278);
  // L1 is the number of names and L2 the number of directions. A direction mismatch gives 10278,
  // and a mismatch in the case list gives 10279.
  EXPECT_NE(message.find("L1 = 2, L2 = 1"), std::string::npos) << message;
  EXPECT_EQ(CodeOf([&] { d.AssignByNames({"A"}, {"ASC"}, {}); }), 10279);
  // Shrinking drops columns from the end and keeps those in front.
  d.SetColumnCount(1);
  EXPECT_EQ(d.ColumnCount(), 1);
  EXPECT_EQ(d.GetIndexColumn(0)->FieldName, "A");
}

TEST(VLMSchemaDefs, NamesThatTheStreamsCannotHoldAreRefused) {
  // A NOT NULL constraint stores length plus 1 in a single byte. 254 gives 255, which still fits,
  // while 255 would need 256.
  const std::string n254(254, 'n');
  const std::string n255(255, 'n');
  TVLMConstraintDefNotNull nn;
  nn.SetNames(n254, n254, n254);
  nn.TableSchemaName = n254;
  TVLMConstraintDefs list;
  list.InternalAdd(std::make_unique<TVLMConstraintDefNotNull>());
  static_cast<TVLMConstraintDefNotNull*>(list.GetDef(0))->Assign(nn);
  TVLMMemoryStream s;
  list.SaveToStream(s);
  s.SetPosition(0);
  TVLMConstraintDefs back;
  back.LoadFromStream(s);
  EXPECT_EQ(static_cast<TVLMConstraintDefNotNull*>(back.GetDef(0))->ColumnName, n254);

  std::string message;
  EXPECT_EQ(CodeOf([&] { nn.SetNames(n255, "T", ""); }, &message), 30520);
  EXPECT_NE(message.find("too long"), std::string::npos);
  EXPECT_EQ(CodeOf([&] { nn.SetNames("C", n255, ""); }), 30520);
  // Plain assignment to the field bypasses the check in SetNames, so SaveToStream has to check the
  // length itself.
  nn.TableName = n255;  // set directly: refused when written
  TVLMMemoryStream t;
  EXPECT_EQ(CodeOf([&] { nn.SaveToStream(t); }), 30520);

  TVLMFieldDef column;
  column.Name = n255;
  TVLMFieldDef copy;
  // Copying a column checks its name as well, so an overlong name is stopped before it reaches a
  // stream.
  EXPECT_EQ(CodeOf([&] { copy.Assign(column); }), 30520);
  column.Name = n254;
  copy.Assign(column);
  EXPECT_EQ(copy.Name, n254);

  TVLMIndexDef index;
  // An index name is written after a single length byte, which holds 255 at most, so 256
  // characters cannot be stored.
  index.Name = std::string(256, 'i');
  EXPECT_EQ(CodeOf([&] { index.SaveToStream(t); }), 30520);
}

TEST(VLMSchemaDefs, StringDefaultsNeedTheExpressionParser) {
  TVLMFieldDef f;
  f.Name = "D";
  f.SetFieldDefDataType(aftString, 20);
  f.DefaultValue.SetAsInteger(5);
  f.PrepareDefaultValue();  // not a text: no parser needed
  EXPECT_EQ(f.DefaultValueExpr, nullptr);
  f.DefaultValue.Clear();
  f.DefaultValue.SetAsAnsiString("1+1");
  // No factory exists yet at this point. The one created below has to come after this check, or
  // the call would not fail.
  EXPECT_EQ(CodeOf([&] { f.PrepareDefaultValue(); }), 30521);

  quvtest::ScopedExpressionFactory parser;
  f.PrepareDefaultValue();
  ASSERT_NE(f.DefaultValueExpr, nullptr);
  EXPECT_EQ(static_cast<quvtest::TestExpression*>(f.DefaultValueExpr.get())->Text, "1+1");
  TVLMFieldDef copy;
  copy.Assign(f);
  EXPECT_NE(copy.DefaultValueExpr, nullptr);
  // The copy owns an expression of its own; sharing one would tie the copy to the lifetime of the
  // original.
  EXPECT_NE(copy.DefaultValueExpr.get(), f.DefaultValueExpr.get());
  f.DefaultValue.Clear();
  f.DefaultValue.SetAsAnsiString("abc");
  // Preparing again drops the expression left from "1+1", as "abc" is kept as a plain text value.
  f.PrepareDefaultValue();
  EXPECT_EQ(f.DefaultValueExpr, nullptr);
}

TEST(VLMSchemaDefs, ScanIndexLookupByObjectId) {
  TVLMIndexDefs defs;
  TVLMIndexDef* d = defs.AddCreated();
  d->ObjectID = 17;
  d->SetColumnCount(3);
  // Starts at a value that neither lookup returns, so both results are known to be written by the
  // call: the column count 3 when found, and 0 when not.
  int32_t n = -1;
  IVLMScanIndexDefs& scan = defs;
  EXPECT_EQ(scan.FindScanIndexDef(17, n), d);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(scan.FindScanIndexDef(18, n), nullptr);
  EXPECT_EQ(n, 0);
}

}  // namespace

TEST(VLMSchemaDefs, ConstraintsAddedFilledIn) {
  TVLMConstraintDefs defs;
  defs.AddNotNull("Betrag");
  TVLMVariant low, high;
  low.SetAsInteger(1);
  // A null of integer type leaves the range open above, so the check has only the lower limit 1.
  high.SetNull(bftSignedInt32);
  defs.AddCheck("Monat", low, high);
  // The arguments are the constraint name, the index name, the index object id and the column
  // names.
  defs.AddPK("C_PK$Nr", "IX_NR", 17, {"Nr"});
  defs.AddUnique("C_Unique$A$B", "IX_AB", -1, {"A", "B"});
  ASSERT_EQ(defs.Count(), 4);
  EXPECT_EQ(static_cast<TVLMConstraintDefNotNull*>(defs.GetConstraintDef(0))->ColumnName, "Betrag");
  auto* check = static_cast<TVLMConstraintDefCheck*>(defs.GetConstraintDef(1));
  EXPECT_EQ(check->ColumnName, "Monat");
  EXPECT_EQ(check->MinValue.AsInteger(), 1);
  EXPECT_TRUE(check->MaxValue.IsNull());
  auto* pk = static_cast<TVLMConstraintDefPrimary*>(defs.GetConstraintDef(2));
  EXPECT_EQ(pk->ConstraintType, ctPK);
  EXPECT_EQ(pk->Name, "C_PK$Nr");
  EXPECT_EQ(pk->IndexName, "IX_NR");
  EXPECT_EQ(pk->IndexObjectID, 17);
  auto* unique = static_cast<TVLMConstraintDefUnique*>(defs.GetConstraintDef(3));
  EXPECT_EQ(unique->ConstraintType, ctUnique);
  ASSERT_EQ(unique->Columns.size(), 2u);
  EXPECT_EQ(unique->Columns[1].ColumnName, "B");
  // A column name no stream can hold adds nothing.
  EXPECT_EQ(CodeOf([&] { defs.AddNotNull(std::string(255, 'x')); }), 30520);
  EXPECT_EQ(defs.Count(), 4);
}
