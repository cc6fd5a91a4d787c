#include "platform/db/Fields.h"

#include <gtest/gtest.h>

#include "platform/os/Locale.h"

using namespace plat::db;
using plat::os::Variant;

namespace {

struct Record {
  std::unique_ptr<TField> F;
  TFieldRecord Rec;
  explicit Record(TFieldType t, int32_t size = 10) : F(CreateField(t, "F", size)) { Rec.Bind(*F); }
};

}  // namespace

TEST(Fields, NewFieldsAreNullAndReadAsEmpty) {
  for (TFieldType t : {ftString, ftWideString, ftInteger, ftSmallint, ftWord, ftLargeint, ftFloat, ftCurrency,
                       ftBoolean, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftBlob, ftMemo, ftWideMemo}) {
    Record r(t);
    EXPECT_TRUE(r.F->IsNull()) << FieldTypeName(t);
    EXPECT_EQ(r.F->AsString(), "") << FieldTypeName(t);
    EXPECT_TRUE(r.F->Value().IsNull()) << FieldTypeName(t);
  }
}

TEST(Fields, TypedAccessAndConversions) {
  Record s(ftString, 5);
  s.F->SetAsInteger(42);
  EXPECT_EQ(s.F->AsString(), "42");
  EXPECT_EQ(s.F->AsInteger(), 42);
  EXPECT_THROW(s.F->SetAsString("toolong"), EDatabaseError);  // never cut silently
  s.F->SetAsString("12,5");
  EXPECT_DOUBLE_EQ(s.F->AsFloat(), 12.5);
  EXPECT_THROW(s.F->AsInteger(), plat::os::EConvertError);

  Record i(ftSmallint);
  i.F->SetAsString("-300");
  EXPECT_EQ(i.F->AsInteger(), -300);
  EXPECT_EQ(i.F->Value().VarType(), plat::os::varSmallint);
  EXPECT_THROW(i.F->SetAsInteger(40000), EDatabaseError);
  EXPECT_EQ(i.F->AsInteger(), -300);  // unchanged
  i.F->SetAsString("");
  EXPECT_TRUE(i.F->IsNull());

  Record w(ftWord);
  EXPECT_THROW(w.F->SetAsInteger(-1), EDatabaseError);
  w.F->SetAsFloat(65535.4);
  EXPECT_EQ(w.F->AsInteger(), 65535);

  Record f(ftFloat);
  f.F->SetAsString("1.5");  // "." is read as well as the locale's ","
  EXPECT_EQ(f.F->AsString(), "1,5");
  EXPECT_EQ(f.F->AsInteger(), 2);

  Record b(ftBoolean);
  b.F->SetAsString("true");
  EXPECT_TRUE(b.F->AsBoolean());
  EXPECT_EQ(b.F->AsString(), "True");
  EXPECT_THROW(b.F->SetAsString("ja"), plat::os::EConvertError);
  EXPECT_THROW(b.F->AsDateTime(), EDatabaseError);

  Record d(ftDate);
  d.F->SetAsDateTime(plat::os::EncodeDate(2024, 3, 1) + 0.5);
  EXPECT_EQ(d.F->AsString(), "01.03.2024");  // whole days only
  d.F->SetAsString("2.3.2024");
  EXPECT_EQ(d.F->AsDateTime(), plat::os::EncodeDate(2024, 3, 2));
  Record t(ftTime);
  t.F->SetAsString("07:05:09");
  EXPECT_EQ(t.F->AsString(), "07:05:09");
}

TEST(Fields, WideStringsBytesAndBlobs) {
  Record w(ftWideString, 5);
  w.F->SetAsWideString(u"Grüße");
  EXPECT_EQ(w.F->AsString(), "Gr\xFC\xDF" "e");
  w.F->SetAsWideString(u"\u4E2D");
  EXPECT_EQ(w.F->AsString(), "?");
  EXPECT_EQ(w.F->Value().AsWideString(), u"\u4E2D");

  Record fb(ftBytes, 4);
  static_cast<TBytesField&>(*fb.F).SetAsBytes("ab");
  EXPECT_EQ(static_cast<TBytesField&>(*fb.F).AsBytes(), std::string("ab\0\0", 4));  // fixed size
  Record vb(ftVarBytes, 4);
  static_cast<TBytesField&>(*vb.F).SetAsBytes("ab");
  EXPECT_EQ(vb.F->Value(), Variant::FromBytes("ab"));
  EXPECT_THROW(static_cast<TBytesField&>(*vb.F).SetAsBytes("abcde"), EDatabaseError);

  Record m(ftMemo);
  m.F->SetAsString("text");
  EXPECT_EQ(m.F->Value(), Variant(std::string("text")));
  auto s = static_cast<TBlobField&>(*m.F).CreateBlobStream(bmReadWrite);
  s->Seek(0, plat::os::soEnd);
  s->WriteBuffer("!", 1);
  s.reset();
  EXPECT_EQ(m.F->AsString(), "text!");
  EXPECT_THROW(static_cast<TBlobField&>(*m.F).CreateBlobStream(bmRead)->WriteBuffer("x", 1), plat::os::EWriteError);
  m.F->Clear();
  EXPECT_TRUE(m.F->IsNull());
}

TEST(Fields, AssignAndErrors) {
  Record a(ftInteger), b(ftFloat);
  a.F->SetAsInteger(3);
  b.F->Assign(*a.F);
  EXPECT_DOUBLE_EQ(b.F->AsFloat(), 3.0);
  a.F->Clear();
  b.F->Assign(*a.F);
  EXPECT_TRUE(b.F->IsNull());

  auto unbound = CreateField(ftInteger, "X");
  EXPECT_THROW(unbound->IsNull(), EDatabaseError);
  EXPECT_THROW(CreateField(ftCursor, "C"), EDatabaseError);
}
