// The master-data rules: the account-number scheme, accounts with
// postings, the signs of credit-side amounts, the client row, the VAT codes
// and which post errors count as duplicates.
#include <gtest/gtest.h>

#include "app/data/books/MasterDataRules.h"
#include "app/data/services/FormatSettings.h"
#include "engine/components/VLMEngineError.h"
#include "engine/foundation/VLMExcept.h"
#include "tests/app/data/books/SampleBooksFixture.h"

using namespace quv;
using plat::os::Variant;
using quvtest::Day;
using quvtest::SampleBooksTest;

namespace {

// The message a call raised, empty when it did not.
template <class F>
std::string Raised(F&& Call) {
  // A call that raises an exception with empty text would read as success, and whatever does not
  // derive from std::exception passes through to the test framework.
  try {
    Call();
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Amounts in the form "1,234.50".
TFormatSettings PointDecimals() {
  // Displayed and typed amounts follow the active format settings, so tests that compare texts pin
  // these instead of depending on the machine.
  TFormatSettings f;
  f.DecimalSeparator = '.';
  f.ThousandSeparator = ',';
  return f;
}

TEST(AccountNumbers, SchemeGivesSortKeyAndKindOrRefuses) {
  struct TCase {
    const char* Nr;
    const char* Kat;
    const char* Art;
    const char* Id;  // expected, or the message
    const char* ArtOut;
  };
  // The key is a prefix chosen by category, followed by the number. Category 1 gives prefix 1, 3
  // and 4 share 2, 5 gives 3, 9 gives 8 and C gives B, so 0290.5100 in category 5 becomes
  // 30290.5100. The kind can change as well: kind 1 becomes C for 100 in category 1, B for 30 in
  // category A and 3 for 3000.1 there.
  const TCase cases[] = {
      {"1000", "1", "1", "11000", "1"},
      {"100", "1", "1", "1100", "C"},
      {"2000", "1", "1", "Kto Nr. falsch!", ""},
      {"1000.12", "1", "1", "11000.12", "1"},
      {"1000.123", "1", "1", "Kto Nr. falsch!", ""},
      {"0290.3100", "3", "1", "20290.3100", "1"},
      {"0290.4100", "3", "1", "Kto Nr. falsch!", ""},
      {"0290.4100", "4", "1", "20290.4100", "1"},
      {"0290.9100", "4", "1", "20290.9100", "1"},
      {"0290.9100", "5", "1", "Kto Nr. falsch!", ""},
      {"0290.5100", "5", "1", "30290.5100", "1"},
      {"80010", "9", "1", "880010", "1"},
      {"8001", "9", "1", "Hilfskonten min. 5 stellig!", ""},
      {"70010", "9", "1", "Hilfskonten 1. Stelle muss 8 oder 9 sein!", ""},
      {"12.", "1", "1", "Kto Nr. falsch!", ""},
      {".12", "1", "1", "Kto Nr. falsch!", ""},
      {"1A00", "1", "1", "Kto Nr. falsch!", ""},
      {"ABC", "3", "0", "2ABC", "0"},
      {"ABC", "9", "0", "8ABC", "0"},
      {"1000", "", "1", "Kategorie fehlt!", ""},
      {"30", "A", "1", "A30", "B"},
      {"3000.1", "A", "1", "A3000.1", "3"},
      {"5000", "C", "1", "B5000", "3"},
      {"4000", "A", "1", "Kto Nr. falsch!", ""},
      {"123456", "1", "A", "Kto Nr. falsch!", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Nr) + "/" + c.Kat);
    // Both art and id are passed by reference and may be rewritten. The start value "old" makes an
    // accepted case fail if the key was never set.
    std::string art = c.Art, id = "old";
    const std::string message = Raised([&] { chkKtoNr(c.Nr, c.Kat, art, id); });
    // An empty ArtOut marks a refusal, and the Id column then holds the expected message. The key
    // and kind are not compared after a refusal.
    if (*c.ArtOut) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(id, c.Id);
      EXPECT_EQ(art, c.ArtOut);
    } else {
      EXPECT_EQ(message, c.Id);
    }
  }
}

TEST(AccountSigns, CreditSideCategoriesAreShownAndTypedReversed) {
  const TScopedFormatSettings pin(PointDecimals());
  for (const char* kat : {"2", "4", "6", "B", "D"}) {
    SCOPED_TRACE(kat);
    // With true the text is the one for display, with thousands separators; with false it is the
    // one for editing, without them. A stored credit of -500 reads as 500.00.
    EXPECT_EQ(KBetrText(kat, true, -500), "500.00");
    EXPECT_EQ(KBetrText(kat, false, -1234.5), "1234.50");
    EXPECT_DOUBLE_EQ(KBetrValue(kat, "600"), -600);
    // The apostrophe is accepted as a thousands separator in typed amounts, although the pinned
    // settings name the comma.
    EXPECT_DOUBLE_EQ(KBetrValue(kat, "1'234.50"), -1234.5);
    // Turning the sign of zero must not produce "-0.00".
    EXPECT_EQ(KBetrText(kat, true, 0), "0.00");
  }
  for (const char* kat : {"1", "3", "5", "9", "A", "C"}) {
    SCOPED_TRACE(kat);
    EXPECT_EQ(KBetrText(kat, true, -500), "-500.00");
    EXPECT_DOUBLE_EQ(KBetrValue(kat, "600"), 600);
  }
  EXPECT_EQ(KBetrText("1", true, 1234.5), "1,234.50");
  // A value this small, under half a unit of the fourth decimal, comes back as exactly 0.
  EXPECT_DOUBLE_EQ(KBetrValue("1", "0.00004"), 0);
}

TEST(PostErrors, OnlyKeyViolationsAreDuplicates) {
  EXPECT_TRUE(IsKeyViolation(vlm::EVLMException(30319, "Primary Key constraint 'Mwst' violated.")));
  // The engine error receives only the text of the inner exception, so the violation has to be
  // recognised from that text, not from a nested number.
  EXPECT_TRUE(IsKeyViolation(vlm::EVLMEngineError(
      -8, vlm::EVLMException(30320, "Constraint unique '%s' violated. Duplicate found.", {"x"}).what())));
  // The same code -8 wraps other failures too, so the code alone does not decide.
  EXPECT_FALSE(IsKeyViolation(vlm::EVLMEngineError(-8, vlm::EVLMException(30330, "cannot be null").what())));
  EXPECT_FALSE(IsKeyViolation(vlm::EVLMEngineError(-8, "Disk full")));
  EXPECT_FALSE(IsKeyViolation(vlm::EVLMEngineError(-12)));
  // The exception's type counts as well: a general exception that merely mentions 30319 in its
  // text is no duplicate.
  EXPECT_FALSE(IsKeyViolation(plat::os::Exception("Native error: 30319")));
}

class MasterData : public SampleBooksTest {
protected:
  // As a member, the pin covers the whole test, including the field texts the datasets format on
  // demand.
  TScopedFormatSettings pin{PointDecimals()};
  // A new account through the chart's rules; the message, empty when posted.
  std::string AddAccount(const std::string& Nr, const std::string& Kat, const std::string& Art, double Betrvj = 0) {
    vlm::TVLMTable& k = *dbm->aKonto;
    k.Append();
    // An empty number or category leaves the field untouched, so the rules for a missing value are
    // reached instead of those for a wrong one.
    if (!Nr.empty()) k.FieldByName("KtoNr").SetAsString(Nr);
    if (!Kat.empty()) k.FieldByName("Kat").SetAsString(Kat);
    k.FieldByName("Art").SetAsString(Art);
    k.FieldByName("Betrvj").SetAsCurrency(Betrvj);
    const std::string message = Raised([&] { k.Post(); });
    // A refused post leaves the dataset in insert state; cancelling drops the row so that the next
    // call starts afresh.
    if (!message.empty()) k.Cancel();
    // The second dataset on the accounts must read again before it can find the new row.
    dbm->aKto1->Refresh();
    return message;
  }
  void EditAccount(const std::string& Nr) {
    ASSERT_TRUE(dbm->aKonto->Locate("KtoNr", Variant(Nr), 0));
    dbm->aKonto->Edit();
  }
  // Unlike AddAccount, this does not cancel after a refusal, so tests can inspect the row still
  // being edited and post it again.
  std::string PostAccount() { return Raised([&] { dbm->aKonto->Post(); }); }
  std::string Field(const char* Name) { return dbm->aKonto->FieldByName(Name).AsString(); }
  double Amount(const char* Name) { return dbm->aKonto->FieldByName(Name).AsCurrency(); }

  // A VAT code through its rules; the message, empty when posted.
  std::string AddCode(const char* Code, const char* Kat, const char* Typ, const char* Kto) {
    vlm::TVLMTable& m = *dbm->aMwst;
    m.Append();
    m.FieldByName("Code").SetAsString(Code);
    m.FieldByName("Kat").SetAsString(Kat);
    m.FieldByName("Typ").SetAsString(Typ);
    // The rate is a required field, so it is filled with a fixed value that none of the checks
    // depends on.
    m.FieldByName("Satz").SetAsFloat(8.1);
    if (*Kto) m.FieldByName("Kto").SetAsString(Kto);
    const std::string message = Raised([&] { m.Post(); });
    if (!message.empty()) m.Cancel();
    return message;
  }
};

TEST_F(MasterData, ANewAccountGetsItsKeyAndOpeningBalance) {
  ASSERT_EQ(AddAccount("1010", "1", "1", 700), "");
  EXPECT_EQ(Field("Id"), "11010");
  // Only Betrvj was entered; posting the new row carries its 700 into both Betra and Betre.
  EXPECT_DOUBLE_EQ(Amount("Betra"), 700);
  EXPECT_DOUBLE_EQ(Amount("Betre"), 700);
  EXPECT_EQ(Field("Anz"), "0");
  // Outside the balance sheet there is no opening balance.
  ASSERT_EQ(AddAccount("0290.3200", "3", "1", 50), "");
  EXPECT_EQ(Field("Id"), "20290.3200");
  EXPECT_DOUBLE_EQ(Amount("Betra"), 0);
  EXPECT_DOUBLE_EQ(Amount("Betre"), 0);
  EXPECT_EQ(main.Calls.back(), "chkABestand");
  EXPECT_EQ(AddAccount("", "1", "1"), "Kontonummer fehlt");
  EXPECT_EQ(AddAccount("2000", "1", "1"), "Kto Nr. falsch!");
  EXPECT_EQ(AddAccount("1020", "", "1"), "Kategorie fehlt!");
  EXPECT_EQ(dbm->getCount("Konto", "KtoNr=\"2000\" and Kat=\"1\""), 0);
}

TEST_F(MasterData, TheCollectiveAccountIsKind1OfCategory9) {
  // The sample already holds the collective account, so it is removed first. The statement
  // bypasses the dataset, which therefore needs the refresh that follows.
  ASSERT_EQ(dbm->exec("delete from Konto where KtoNr=\"*\";"), 1);
  dbm->aKonto->Refresh();
  // Category 3 and kind A are deliberately wrong: for the number "*" the rules overwrite both and
  // build the key 9*.
  ASSERT_EQ(AddAccount("*", "3", "A"), "");
  EXPECT_EQ(Field("Id"), "9*");
  EXPECT_EQ(Field("Art"), "1");
  EXPECT_EQ(Field("Kat"), "9");
}

TEST_F(MasterData, AnAccountWithPostingsKeepsNumberAndKindAndStays) {
  ASSERT_EQ(AddAccount("1010", "1", "1", 100), "");
  Post(Day(2024, 3, 1), "1010", kKtoCapital, 30, "eins");
  Post(Day(2024, 3, 2), "1010", kKtoCapital, 30, "zwei");
  // The opening 100 plus two debits of 30 gives 160.
  EXPECT_DOUBLE_EQ(Betre("1010"), 160);

  EditAccount("1010");
  dbm->aKonto->FieldByName("Art").SetAsString("C");
  EXPECT_EQ(PostAccount(), "Konto hat Buchung, Art muss 1 sein!");
  EXPECT_EQ(dbm->aKonto->State(), plat::db::dsEdit);
  // The refusal also puts the old kind back, so the next attempt fails on the number alone.
  EXPECT_EQ(Field("Art"), "1");
  dbm->aKonto->FieldByName("KtoNr").SetAsString("1011");
  EXPECT_EQ(PostAccount(), "Konto hat Buchung, KtoNr darf nicht geändert werden!");
  EXPECT_EQ(Field("KtoNr"), "1010");
  dbm->aKonto->Cancel();

  ASSERT_TRUE(dbm->aKonto->Locate("KtoNr", Variant("1010"), 0));
  EXPECT_EQ(Raised([&] { dbm->aKonto->Delete(); }), "Konto hat Buchung!");
  // Accounts can be deleted through either dataset, so both must refuse.
  ASSERT_TRUE(dbm->aKto1->Locate("KtoNr", Variant("1010"), 0));
  EXPECT_EQ(Raised([&] { dbm->aKto1->Delete(); }), "Konto hat Buchung!");
  EXPECT_EQ(dbm->getCount("Konto", "KtoNr=\"1010\""), 1);

  // A new opening balance moves the running balance alike.
  EditAccount("1010");
  dbm->aKonto->FieldByName("Betrvj").SetAsCurrency(150);
  ASSERT_EQ(PostAccount(), "");
  EXPECT_DOUBLE_EQ(Account("1010", "Betra").AsCurrency(), 150);
  // The opening balance rises by 50, from 100 to 150, so the running balance goes from 160 to 210
  // while the count of postings stays at 2.
  EXPECT_DOUBLE_EQ(Betre("1010"), 210);
  EXPECT_EQ(Anz("1010"), 2);
}

TEST_F(MasterData, CreditSideAmountsAreShownAndTypedPositive) {
  EditAccount(kKtoCapital);
  plat::db::TField& betrvj = dbm->aKonto->FieldByName("Betrvj");
  EXPECT_EQ(betrvj.DisplayText(), "5,000.00");
  EXPECT_EQ(betrvj.Text(), "5000.00");
  // Typed text passes through the sign rule on its way into the field: the capital account is on
  // the credit side, so 600 is stored as -600.
  betrvj.SetText("600");
  EXPECT_DOUBLE_EQ(betrvj.AsCurrency(), -600);
  dbm->aKonto->Cancel();
  EditAccount(kKtoBank);
  EXPECT_EQ(dbm->aKonto->FieldByName("Betre").DisplayText(), "5,000.00");
  dbm->aKonto->FieldByName("Betrb").SetText("1'234.50");
  EXPECT_DOUBLE_EQ(dbm->aKonto->FieldByName("Betrb").AsCurrency(), 1234.5);
  dbm->aKonto->Cancel();
}

TEST_F(MasterData, TheClientRowNeedsAnOpeningDateAndGetsItsYear) {
  vlm::TVLMTable& m = *dbm->aMan;
  m.Edit();
  m.FieldByName("Datum").SetAsDateTime(Day(2024, 1, 1));
  // A closing date of Null, unlike 0, is filled in on posting with the last day of the opening
  // date's year.
  m.FieldByName("Date").Clear();
  m.Post();
  EXPECT_DOUBLE_EQ(m.FieldByName("Date").AsDateTime(), Day(2024, 12, 31));
  // A stored 0 is an open period: it stays 0, down to the file.
  m.Edit();
  m.FieldByName("Date").SetAsDateTime(0);
  m.Post();
  // Closing and reopening makes the check read the stored value, where 0 and Null must still
  // differ.
  m.Close();
  m.Open();
  EXPECT_FALSE(m.FieldByName("Date").IsNull());
  EXPECT_DOUBLE_EQ(m.FieldByName("Date").AsDateTime(), 0);
  m.Edit();
  m.FieldByName("Datum").Clear();
  EXPECT_EQ(Raised([&] { m.Post(); }), "Eröffnungdatum eingeben");
  EXPECT_EQ(m.State(), plat::db::dsEdit);
  m.Cancel();
}

TEST_F(MasterData, VatCodesAreChecked) {
  struct TCase {
    const char* Code;
    const char* Kat;
    const char* Typ;
    const char* Kto;
    const char* Message;
  };
  // Category S accepts only type "a" here, and the lower-case "v" is no category. An account may
  // be left out, as in V3, but one that is given must exist. V19 is already in the sample and
  // shows the text for a duplicate.
  const TCase cases[] = {
      {"S1", "S", "N", kKtoVat, "Typ muss bei Saldosatz autom. sein"},
      {"S2", "S", "B", kKtoVat, "Typ muss bei Saldosatz autom. sein"},
      {"S3", "S", "a", kKtoVat, ""},
      {"V1", "v", "B", kKtoVat, "Kategorie falsch"},
      {"V2", "V", "B", "9999", "Konto falsch"},
      {"V3", "V", "N", "", ""},
      {"I1", "I", "B", kKtoVat, ""},
      {"V19", "V", "B", kKtoVat, "Record duplicate"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(AddCode(c.Code, c.Kat, c.Typ, c.Kto), c.Message);
  }
  // S3, V3 and I1 were accepted and join the four codes of the sample; refused ones leave no row.
  EXPECT_EQ(dbm->getCount("Mwst", ""), 7);
}

TEST_F(MasterData, AnotherEngineErrorOfAPostKeepsItsText) {
  vlm::TVLMTable& m = *dbm->aMwst;
  m.Append();
  m.FieldByName("Code").SetAsString("U8");
  m.FieldByName("Kat").SetAsString("U");
  // Past the dataset's own check, the engine refuses the missing value.
  m.FieldByName("Satz").SetRequired(false);
  m.FieldByName("Satz").Clear();
  const std::string message = Raised([&] { m.Post(); });
  m.Cancel();
  EXPECT_NE(message.find("cannot be null"), std::string::npos) << message;
  // Only key violations are reworded as duplicates, so the engine's own text must survive for this
  // error.
  EXPECT_EQ(message.find("Record duplicate"), std::string::npos);
}

}  // namespace
