/*
 * Exercises single fields without a data set: each is created by type, bound to a record that
 * holds its value, then written and read through its typed accessors. Two errors are kept apart
 * throughout. `EConvertError` means a text could not be read as the wanted type; `EDatabaseError`
 * means the field's type does not offer the access or the value does not fit. Later tests cover
 * text encodings, handlers, lookup by name and restoring a field from its definition.
 */
#include "platform/db/Fields.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "platform/db/FieldDefs.h"
#include "platform/os/Locale.h"
#include "tests/platform/db/FieldSeen.h"

using namespace plat::db;
using plat::os::Variant;

namespace {

// A field together with the record it is bound to, since an unbound field throws even on `IsNull`.
// F is declared first, so it exists before `Bind` runs and is destroyed after Rec.
struct Record {
  std::unique_ptr<TField> F;
  TFieldRecord Rec;
  explicit Record(TFieldType t, int32_t size = 10) : F(CreateField(t, "F", size)) { Rec.Bind(*F); }
};

}  // namespace

TEST(Fields, NewFieldsAreNullAndReadAsEmpty) {
  for (TFieldType t : {ftString, ftWideString, ftInteger, ftSmallint, ftWord, ftLargeint, ftFloat, ftCurrency,
                       ftBoolean, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftBlob, ftMemo, ftWideMemo}) {
    // Nothing is written after binding, so this is the state a new record gives. Numbers and dates
    // read as empty text too, not as "0" or a first day.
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
  // The comma is the decimal sign of the locale in use. `AsFloat` reads 12.5, but `AsInteger` on a
  // string field does not round such a text, it throws; a float field holding 1.5 does round.
  s.F->SetAsString("12,5");
  EXPECT_DOUBLE_EQ(s.F->AsFloat(), 12.5);
  EXPECT_THROW(s.F->AsInteger(), plat::os::EConvertError);

  Record i(ftSmallint);
  i.F->SetAsString("-300");
  EXPECT_EQ(i.F->AsInteger(), -300);
  EXPECT_EQ(i.F->Value().VarType(), plat::os::varSmallint);
  // 40000 is above the smallint limit of 32767. The check comes before the store, so the old value
  // -300 survives.
  EXPECT_THROW(i.F->SetAsInteger(40000), EDatabaseError);
  EXPECT_EQ(i.F->AsInteger(), -300);  // unchanged
  // Empty text written to a number field means null, not zero and not a conversion error.
  i.F->SetAsString("");
  EXPECT_TRUE(i.F->IsNull());

  Record w(ftWord);
  EXPECT_THROW(w.F->SetAsInteger(-1), EDatabaseError);
  // 65535.4 is above the word limit of 65535 as it stands, yet it is accepted: the fraction goes
  // first and the range is judged on the whole number.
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
  // A boolean has no reading as a date at all, hence `EDatabaseError`, whereas "ja" above is a
  // text that fails to parse.
  EXPECT_THROW(b.F->AsDateTime(), EDatabaseError);

  Record d(ftDate);
  d.F->SetAsDateTime(plat::os::EncodeDate(2024, 3, 1) + 0.5);
  EXPECT_EQ(d.F->AsString(), "01.03.2024");  // whole days only
  // Day and month come first and need no leading zeros: this is 2 March, not 3 February.
  d.F->SetAsString("2.3.2024");
  EXPECT_EQ(d.F->AsDateTime(), plat::os::EncodeDate(2024, 3, 2));
  Record t(ftTime);
  t.F->SetAsString("07:05:09");
  EXPECT_EQ(t.F->AsString(), "07:05:09");
}

TEST(Fields, WideStringsBytesAndBlobs) {
  Record w(ftWideString, 5);
  w.F->SetAsWideString(u"Grüße");
  EXPECT_EQ(w.F->AsString(), "Grüße");  // UTF-8
  // The literal is split after \xDF because a hex escape takes every hex digit that follows, and
  // "e" is one.
  EXPECT_EQ(static_cast<TStringField&>(*w.F).AsAnsiString(), "Gr\xFC\xDF" "e");
  w.F->SetAsWideString(u"\u4E2D");
  EXPECT_EQ(w.F->AsString(), "\u4E2D");
  // Only the Windows-1252 reading loses the character; the field keeps it, as the UTF-8 reading
  // before and the variant after show.
  EXPECT_EQ(static_cast<TStringField&>(*w.F).AsAnsiString(), "?");
  EXPECT_EQ(w.F->Value().AsWideString(), u"\u4E2D");

  Record fb(ftBytes, 4);
  static_cast<TBytesField&>(*fb.F).SetAsBytes("ab");
  // Two bytes in a four-byte field are filled up with zeros. The expected string needs its
  // explicit length, or it would end at the first zero. `ftVarBytes` below keeps the length it was
  // given.
  EXPECT_EQ(static_cast<TBytesField&>(*fb.F).AsBytes(), std::string("ab\0\0", 4));  // fixed size
  Record vb(ftVarBytes, 4);
  static_cast<TBytesField&>(*vb.F).SetAsBytes("ab");
  EXPECT_EQ(vb.F->Value(), Variant::FromBytes("ab"));
  EXPECT_THROW(static_cast<TBytesField&>(*vb.F).SetAsBytes("abcde"), EDatabaseError);

  Record m(ftMemo);
  m.F->SetAsString("text");
  EXPECT_EQ(m.F->Value(), Variant(std::string("text")));
  auto s = static_cast<TBlobField&>(*m.F).CreateBlobStream(bmReadWrite);
  // Moving to the end makes the write append to "text"; writing at the start would overwrite the
  // first letter.
  s->Seek(0, plat::os::soEnd);
  s->WriteBuffer("!", 1);
  // The stream is released before the field is read, so the check looks at the value after the
  // stream has ended.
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
  // Null travels through `Assign` as null: b held 3.0 and must not keep it or turn to 0.
  a.F->Clear();
  b.F->Assign(*a.F);
  EXPECT_TRUE(b.F->IsNull());

  // Text that happens to read as UTF-8 keeps its Windows-1252 characters.
  Record s(ftString), m(ftMemo), w(ftWideString);
  static_cast<TStringField&>(*s.F).SetAsAnsiString("\xC3\xBC");  // "Ã¼"
  // As UTF-8 the bytes C3 BC would be the single character U+00FC. Each of the three assignments
  // must therefore pass on characters and not guess the encoding of the bytes again; the way back
  // to the string field ends with the same two bytes.
  m.F->Assign(*s.F);
  w.F->Assign(*m.F);
  EXPECT_EQ(w.F->AsWideString(), u"\u00C3\u00BC");
  s.F->Assign(*w.F);
  EXPECT_EQ(static_cast<TStringField&>(*s.F).AsAnsiString(), "\xC3\xBC");

  auto unbound = CreateField(ftInteger, "X");
  EXPECT_THROW(unbound->IsNull(), EDatabaseError);
  // Not every field type has a field: for `ftCursor` creation itself fails.
  EXPECT_THROW(CreateField(ftCursor, "C"), EDatabaseError);
}

namespace {

enum class Err { None, Db, Convert };

// An expected numeric reading: a value, or the error it raises.
struct Num {
  Err err;
  double value = 0;
};
constexpr Num Db{Err::Db};
constexpr Num Conv{Err::Convert};
Num Is(double v) { return {Err::None, v}; }

// Takes the reading as a callable so that it runs inside the EXPECT macro, where an exception can
// be caught and its type checked. Values are compared as double, which is exact for the integers
// used here.
template <class Read>
void ExpectNum(const Num& want, Read read, const std::string& what) {
  switch (want.err) {
    case Err::None: EXPECT_DOUBLE_EQ(static_cast<double>(read()), want.value) << what; break;
    case Err::Db: EXPECT_THROW(read(), EDatabaseError) << what; break;
    case Err::Convert: EXPECT_THROW(read(), plat::os::EConvertError) << what; break;
  }
}

}  // namespace

TEST(Fields, ConversionsOfEveryKind) {
  const double day = plat::os::EncodeDate(2024, 3, 1);
  // One value per field type, with the text, the three numeric readings and the variant type it
  // must give. The variant type is that of the field's answer, which may differ from the variant
  // written: a word is written as an int32_t and read as `varWord`.
  struct Case {
    TFieldType type;
    int32_t size;
    Variant value;
    std::string text;
    Num asInteger, asFloat, asDateTime;
    plat::os::TVarType varType;
  };
  // 5000000000 does not fit 32 bits, so a large integer refuses `AsInteger` but reads as 5e9.
  // Fractions are rounded: 1.5 gives 2, 12.34 gives 12, 0.25 gives 0. A date is a count of days
  // with the time as fraction, so day + 0.25 shows 06:00:00. Memos refuse every numeric reading,
  // while strings try to parse and fail with a conversion error.
  const Case cases[] = {
      {ftString, 10, Variant("12"), "12", Is(12), Is(12), Conv, plat::os::varString},
      {ftString, 10, Variant("abc"), "abc", Conv, Conv, Conv, plat::os::varString},
      {ftString, 10, Variant("01.03.2024"), "01.03.2024", Conv, Conv, Is(day), plat::os::varString},
      {ftFixedChar, 4, Variant("7"), "7", Is(7), Is(7), Conv, plat::os::varString},
      {ftWideString, 10, Variant(u"Grüße"), "Grüße", Conv, Conv, Conv, plat::os::varUString},
      {ftGuid, 0, Variant("{00000000-0000-0000-0000-000000000001}"), "{00000000-0000-0000-0000-000000000001}",
       Conv, Conv, Conv, plat::os::varString},
      {ftSmallint, 0, Variant(int16_t{42}), "42", Is(42), Is(42), Db, plat::os::varSmallint},
      {ftInteger, 0, Variant(int32_t{-7}), "-7", Is(-7), Is(-7), Db, plat::os::varInteger},
      {ftWord, 0, Variant(int32_t{65535}), "65535", Is(65535), Is(65535), Db, plat::os::varWord},
      {ftLargeint, 0, Variant(int64_t{5000000000}), "5000000000", Db, Is(5e9), Db, plat::os::varInt64},
      {ftAutoInc, 0, Variant(int32_t{3}), "3", Is(3), Is(3), Db, plat::os::varInteger},
      {ftFloat, 0, Variant(1.5), "1,5", Is(2), Is(1.5), Db, plat::os::varDouble},
      {ftCurrency, 0, Variant::FromCurrency(12.34), "12,34", Is(12), Is(12.34), Db, plat::os::varCurrency},
      {ftBCD, 0, Variant(0.25), "0,25", Is(0), Is(0.25), Db, plat::os::varDouble},
      {ftBoolean, 0, Variant(true), "True", Is(1), Db, Db, plat::os::varBoolean},
      {ftDate, 0, Variant::FromDate(day), "01.03.2024", Db, Is(day), Is(day), plat::os::varDate},
      {ftTime, 0, Variant::FromDate(0.5), "12:00:00", Db, Is(0.5), Is(0.5), plat::os::varDate},
      {ftDateTime, 0, Variant::FromDate(day + 0.5), "01.03.2024 12:00:00", Db, Is(day + 0.5), Is(day + 0.5),
       plat::os::varDate},
      {ftTimeStamp, 0, Variant::FromDate(day + 0.25), "01.03.2024 06:00:00", Db, Is(day + 0.25), Is(day + 0.25),
       plat::os::varDate},
      {ftBytes, 3, Variant::FromBytes("abc"), "abc", Db, Db, Db, plat::os::varByteArray},
      {ftVarBytes, 4, Variant::FromBytes("ab"), "ab", Db, Db, Db, plat::os::varByteArray},
      {ftBlob, 0, Variant::FromBytes("xyz"), "xyz", Db, Db, Db, plat::os::varByteArray},
      {ftGraphic, 0, Variant::FromBytes("\x89PNG"), "\x89PNG", Db, Db, Db, plat::os::varByteArray},
      {ftMemo, 0, Variant(u"Grüße"), "Grüße", Db, Db, Db, plat::os::varString},
      {ftFmtMemo, 0, Variant("{\\rtf1}"), "{\\rtf1}", Db, Db, Db, plat::os::varString},
      {ftWideMemo, 0, Variant(u"\u4E2D"), "\u4E2D", Db, Db, Db, plat::os::varUString},
  };
  for (const Case& c : cases) {
    const std::string what(FieldTypeName(c.type));
    Record r(c.type, c.size);
    TField& f = *r.F;
    f.SetValue(c.value);
    EXPECT_EQ(f.AsString(), c.text) << what;
    ExpectNum(c.asInteger, [&] { return f.AsInteger(); }, what + " AsInteger");
    ExpectNum(c.asFloat, [&] { return f.AsFloat(); }, what + " AsFloat");
    ExpectNum(c.asDateTime, [&] { return f.AsDateTime(); }, what + " AsDateTime");
    EXPECT_EQ(f.AsVariant().VarType(), c.varType) << what;
    // The value survives the way back through its variant.
    Record back(c.type, c.size);
    // A second field of the same type and size takes the variant, so a value left over from the
    // first write cannot hide a loss.
    back.F->SetValue(f.AsVariant());
    EXPECT_EQ(back.F->AsString(), c.text) << what;
  }
}

TEST(Fields, WritesThatCannotConvert) {
  struct Case {
    TFieldType type;
    std::function<void(TField&)> write;
    Err err;
  };
  // The same type can fail either way: an integer field given the text "12x" cannot parse it, but
  // given a string variant it reports a database error. "31.02.2024" has the right form and fails
  // as a day that does not exist; "more than ten" has 13 characters for 10 places.
  const Case cases[] = {
      {ftInteger, [](TField& f) { f.SetAsString("12x"); }, Err::Convert},
      {ftInteger, [](TField& f) { f.SetAsDateTime(1); }, Err::Db},
      {ftSmallint, [](TField& f) { f.SetAsFloat(1e6); }, Err::Db},
      {ftFloat, [](TField& f) { f.SetAsString("1,2,3"); }, Err::Convert},
      {ftFloat, [](TField& f) { f.SetAsBoolean(true); }, Err::Db},
      {ftBoolean, [](TField& f) { f.SetAsFloat(1); }, Err::Db},
      {ftDate, [](TField& f) { f.SetAsString("31.02.2024"); }, Err::Convert},
      {ftDate, [](TField& f) { f.SetAsInteger(1); }, Err::Db},
      {ftString, [](TField& f) { f.SetAsString("more than ten"); }, Err::Db},
      {ftBytes, [](TField& f) { f.SetAsFloat(1); }, Err::Db},
      {ftInteger, [](TField& f) { f.SetValue(Variant("x")); }, Err::Db},
  };
  for (const Case& c : cases) {
    Record r(c.type, 10);
    // `EXPECT_THROW` needs the exception type at compile time, hence two branches and not a value
    // from the table.
    if (c.err == Err::Convert)
      EXPECT_THROW(c.write(*r.F), plat::os::EConvertError) << FieldTypeName(c.type);
    else
      EXPECT_THROW(c.write(*r.F), EDatabaseError) << FieldTypeName(c.type);
    // The field started out null, so null here shows that the failed write stored nothing.
    EXPECT_TRUE(r.F->IsNull()) << FieldTypeName(c.type);  // nothing half-written
  }
}

TEST(Fields, TextIsUtf8AndTheNativeFormWindows1252) {
  Record s(ftString, 5);
  auto& sf = static_cast<TStringField&>(*s.F);
  // In UTF-8 this text takes seven bytes, so the size of a string field limits characters, not
  // bytes of the text passed in.
  s.F->SetAsString("Grüße");  // five characters fit five places
  EXPECT_EQ(sf.AsAnsiString(), "Gr\xFC\xDF" "e");
  EXPECT_EQ(s.F->AsString(), "Grüße");
  EXPECT_EQ(s.F->AsWideString(), u"Grüße");
  s.F->SetAsString("Gr\xFC\xDF" "e");  // not UTF-8: taken as Windows-1252
  EXPECT_EQ(s.F->AsString(), "Grüße");
  s.F->SetAsString("\u4E2D\u20AC");  // outside Windows-1252 (the euro sign is inside)
  EXPECT_EQ(s.F->AsString(), "?\u20AC");

  Record m(ftMemo);
  m.F->SetAsString("Ä\r\nÖ");
  // A memo stores text in Windows-1252, one byte per letter here, and leaves the line break as it
  // is.
  EXPECT_EQ(static_cast<TBlobField&>(*m.F).AsBytes(), "\xC4\r\n\xD6");
  EXPECT_EQ(m.F->AsString(), "Ä\r\nÖ");
  EXPECT_EQ(m.F->DisplayText(), "Ä\r\nÖ");

  Record b(ftBlob);
  // The length is given because the data begins with a zero byte, at which a plain literal would
  // end.
  static_cast<TBlobField&>(*b.F).SetAsBytes(std::string("\0\xFF", 2));
  EXPECT_EQ(b.F->AsString(), std::string("\0\xFF", 2));  // bytes stay bytes
  // Binary content is shown as a placeholder, while a memo above shows its text.
  EXPECT_EQ(b.F->DisplayText(), "(BLOB)");
}

TEST(Fields, TextHandlersAndDisplayNames) {
  Record r(ftInteger);
  TField& f = *r.F;
  f.SetAsInteger(5);
  // The flag is true for `DisplayText` and false for `Text`, so the value 5 shows as "#5" but is
  // edited as "5".
  f.OnGetText = [](TField& s, std::string& text, bool display) { text = (display ? "#" : "") + std::to_string(s.AsInteger()); };
  // `SetText` leaves the storing to the handler: "4" is parsed, multiplied by 10 and stored as 40.
  // The handler writes through `SetAsInteger`, which does not lead back to it.
  f.OnSetText = [](TField& s, const std::string& text) { s.SetAsInteger(std::stoi(text) * 10); };
  EXPECT_EQ(f.DisplayText(), "#5");
  EXPECT_EQ(f.Text(), "5");
  f.SetText("4");
  EXPECT_EQ(f.AsInteger(), 40);
  // Without a label the field's own name stands in.
  EXPECT_EQ(f.DisplayName(), "F");
  f.SetDisplayLabel("Betrag");
  EXPECT_EQ(f.DisplayName(), "Betrag");
}

TEST(Fields, FoundByNameRegardlessOfCase) {
  TFields fields(nullptr);
  // The order of adding gives the positions 0 to 3 expected below. "Betrag" and "BetragX" share a
  // beginning, so a search that stops at a common prefix would find the wrong one.
  for (const char* name : {"SKto", "Betrag", "\xC3\x84nderung", "BetragX"}) fields.Add(CreateField(ftInteger, name));
  // C3 84 and C3 A4 are the capital and small umlaut in UTF-8: ignoring case has to reach beyond
  // ASCII. "Betra" and the empty name find nothing, since only whole names match.
  const struct {
    const char* Name;
    int32_t Index;  // -1: none
  } cases[] = {
      {"Betrag", 1},  {"BETRAG", 1}, {"betragx", 3}, {"skto", 0}, {"\xC3\x84nderung", 2},
      {"\xC3\xA4NDERUNG", 2}, {"Betra", -1}, {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TField* f = fields.FindField(c.Name);
    if (c.Index < 0) {
      EXPECT_EQ(f, nullptr);
      EXPECT_THROW(fields.FieldByName(c.Name), EDatabaseError);
    } else {
      EXPECT_EQ(f, &fields[c.Index]);
      EXPECT_EQ(&fields.FieldByName(c.Name), f);
    }
  }
  EXPECT_THROW(fields.Add(CreateField(ftInteger, "sKTO")), EDatabaseError);
}

// A field renewed for its definition is what the definition makes anew,
// whatever was changed of it, also its kind and its record.
TEST(Fields, ARenewedFieldIsWhatItsDefinitionMakes) {
  TFieldDefs defs;
  TFieldDef& def = defs.Add("Name", ftString, 12, true);
  // The flag is added to those the definition already has, so its fields are both required and
  // read-only. Turning either off, as two of the edits do, is then a visible change.
  def.SetAttributes(static_cast<TFieldAttributes>(def.Attributes() | faReadonly));
  // Declared ahead of the edits and the fields made in the loop, as one edit binds a field to it
  // by reference; it outlives them all.
  TFieldRecord other;
  const std::function<void(TField&)> edits[] = {
      [](TField& F) { F.SetDisplayLabel("label"); },
      [](TField& F) { F.SetDisplayWidth(3); },
      [](TField& F) { F.SetVisible(false); },
      [](TField& F) { F.SetRequired(false); },
      [](TField& F) { F.SetReadOnly(false); },
      [](TField& F) { F.SetDefaultExpression("'d'"); },
      [](TField& F) { F.SetFieldKind(fkCalculated); },
      [](TField& F) { F.SetFieldNo(5); },
      [](TField& F) { F.SetOffset(9); },
      [](TField& F) {
        F.SetFieldKind(fkLookup);
        F.SetKeyFields("K");
        F.SetLookupKeyFields("L");
        F.SetLookupResultField("R");
      },
      [](TField& F) { F.OnValidate = [](TField&) {}; },
      [](TField& F) { F.OnChange = [](TField&) {}; },
      [](TField& F) { F.OnGetText = [](TField&, std::string&, bool) {}; },
      [](TField& F) { F.OnSetText = [](TField&, const std::string&) {}; },
      [&](TField& F) { other.Bind(F); },
  };
  // The yardstick comes from a field of its own that no edit touches.
  const std::string fresh = quvtest::FieldSeen(*def.CreateField());
  for (size_t i = 0; i < std::size(edits); ++i) {
    SCOPED_TRACE(i);
    // A new field for each edit keeps the edits apart, so a property that is not restored is
    // traced to its step by the index.
    std::unique_ptr<TField> f = def.CreateField();
    edits[i](*f);
    // Guards the test itself: an edit without visible effect would make the check after the
    // renewal pass for nothing. `FieldSeen` does not tell whether a record is bound, so that is
    // added here.
    ASSERT_NE(quvtest::FieldSeen(*f) + (f->DataAccess() ? " bound" : ""), fresh);
    def.RenewField(*f);
    EXPECT_EQ(quvtest::FieldSeen(*f), fresh);
    // Renewing also unties the field from its record, so it has to be bound again before its value
    // can be used.
    EXPECT_EQ(f->DataAccess(), nullptr);
    EXPECT_EQ(f->DataSet(), nullptr);
  }
}
