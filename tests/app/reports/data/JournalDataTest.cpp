// Statement lines, the VAT statement's totals, the cost-centre totals and
// the journal queries.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/app/reports/ReportsFixture.h"

using namespace quvtest;
using quv::Tprf;

namespace {

// A null field turns into "-", so an empty side stays distinct from a real 0.00. Two fixed
// decimals make amounts comparable as text, whatever the last binary digits of the double are.
std::string Money(const plat::db::TField& F) {
  if (F.IsNull()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", F.AsCurrency());
  return text;
}

// Adds three VAT codes and one cost centre to the statement fixture. Lines reads the dataset
// CreaJoux fills and Kst reads the query OpenTab opens. Both flatten rows to strings, so a single
// vector comparison checks content, order and count together.
class JournalDataTest : public StatementTest {
protected:
  JournalDataTest() {
    VatCode("V77", "Vorsteuer 7.7%", "V", "B", 7.7, quv::kKtoVat);
    VatCode("U77", "Umsatzsteuer 7.7%", "U", "B", 7.7, quv::kKtoVat);
    VatCode("V0K", "Vorsteuer ohne Konto", "V", "B", 7.7, "");
    dbm->exec("insert into Kst (Nr, Bezeichnung) values ('10', 'Verwaltung')");
  }
  void VatCode(const char* Code, const char* Text, const char* Kat, const char* Typ, double Satz, const char* Kto) {
    vlm::TVLMTable& m = *dbm->aMwst;
    m.Append();
    m.FieldByName("Code").SetAsString(Code);
    m.FieldByName("Text").SetAsString(Text);
    m.FieldByName("Kat").SetAsString(Kat);
    m.FieldByName("Typ").SetAsString(Typ);
    m.FieldByName("Satz").SetAsFloat(Satz);
    // An empty Kto is never assigned, which makes V0K the code that has a rate but no VAT account.
    if (*Kto) m.FieldByName("Kto").SetAsString(Kto);
    m.Post();
  }
  // Kto, GKto, debit, credit and text of every line.
  std::vector<std::string> Lines() {
    // The walk goes through the dataset as it stands, so a filter set beforehand narrows the
    // result. It leaves the cursor behind the last row; call First before reading fields
    // afterwards.
    std::vector<std::string> out;
    plat::db::TDataSet& x = *prf->aJouX;
    for (x.First(); !x.Eof(); x.Next()) {
      out.push_back(x.FieldByName("Kto").AsString() + "|" + x.FieldByName("GKto").AsString() + "|" +
                    Money(x.FieldByName("BetrS")) + "|" + Money(x.FieldByName("BetrH")) + "|" +
                    x.FieldByName("Text").AsString());
    }
    return out;
  }
  // The cost centres' rows of Sql: "Nr Bezeichnung Betrag" ("Null" for null).
  std::vector<std::string> Kst(const std::string& Sql) {
    prf->OpenTab(Sql);
    std::vector<std::string> rows;
    vlm::TVLMQuery& q = *dbm->qTab;
    for (q.First(); !q.Eof(); q.Next())
      rows.push_back(q.FieldByName("Nr").AsString() + " " + q.FieldByName("Bezeichnung").AsString() + " " +
                     (q.FieldByName("Betrag").IsNull() ? std::string("Null") : Money(q.FieldByName("Betrag"))));
    // Closed after reading, so the next call opens its own Sql on the shared query.
    q.Close();
    return rows;
  }
};

}  // namespace

TEST_F(JournalDataTest, APostingWithVatGivesFourLinesInOrder) {
  Post(Day(2024, 2, 1), quv::kKtoExpense, quv::kKtoBank, 107.70, "Büromaterial", "V77");
  Post(Day(2024, 2, 2), quv::kKtoBank, quv::kKtoRevenue, 50.00, "Gebühr");
  prf->CreaJoux();
  // 107.70 includes 7.7 % tax: 107.70 * 7.7 / 107.7 = 7.70. The posting gives one pair of lines
  // for the gross amount and a second pair that moves 7.70 from the expense to the VAT account,
  // leaving 107.70 - 7.70 = 100.00 on the expense. The posting without a code gives just one pair.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "E 0290.3100|1000|107.70|-|Büromaterial",
                         "1000|E 0290.3100|-|107.70|Büromaterial",
                         "2200|E 0290.3100|7.70|-|Vorsteuer 7.7%",
                         "E 0290.3100|2200|-|7.70|Vorsteuer 7.7%",
                         "1000|R 0290.4100|50.00|-|Gebühr",
                         "R 0290.4100|1000|-|50.00|Gebühr",
                     }));
  // every line carries the posting's own fields
  plat::db::TDataSet& x = *prf->aJouX;
  x.First();
  EXPECT_EQ(x.FieldByName("Ref").AsInteger(), 1);
  EXPECT_EQ(x.FieldByName("MwSt").AsString(), "V77");
  EXPECT_EQ(x.FieldByName("SKto").AsString(), quv::kKtoExpense);
  EXPECT_TRUE(x.FieldByName("SumS").IsNull());
  // a condition chooses the postings
  prf->CreaJoux("Datum>'2024-02-01'");
  // The comparison is strict, so the posting of 1 February drops out with all four of its lines;
  // the remaining one has no VAT and gives two.
  EXPECT_EQ(prf->aJouX->RecordCount(), 2);
}

TEST_F(JournalDataTest, AccountLinesAreARangeOfTheirAccount) {
  Post(Day(2024, 2, 1), quv::kKtoExpense, quv::kKtoBank, 107.70, "Büromaterial", "V77");
  Post(Day(2024, 2, 2), quv::kKtoBank, quv::kKtoRevenue, 50.00, "Gebühr");
  prf->CreaJoux();
  prf->aJouX->SetFilterText("Kto='1000'");
  prf->aJouX->SetFiltered(true);
  // The filter looks at Kto alone. Lines that name 1000 only as GKto disappear, so each posting
  // that touches the bank shows up once, from the bank's side.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"1000|E 0290.3100|-|107.70|Büromaterial", "1000|R 0290.4100|50.00|-|Gebühr"}));
}

TEST_F(JournalDataTest, TheVatStatementTotalsInputAndOutputTax) {
  Post(Day(2024, 2, 1), quv::kKtoExpense, quv::kKtoBank, 107.70, "Büromaterial", "V77");
  Post(Day(2024, 2, 3), quv::kKtoBank, quv::kKtoRevenue, 215.40, "Verkauf", "U77");
  prf->OpenTab(Tprf::MwstSql(""));
  // Sets the running totals to zero before the walk. They build up while the rows are visited, so
  // they are read only after the loop, and a second dbMwstFirst brings them back to 0.
  prf->dbMwstFirst();
  vlm::TVLMQuery& q = *dbm->qTab;
  std::vector<std::string> rows;
  for (q.First(); !q.Eof(); q.Next()) {
    rows.push_back(q.FieldByName("Code").AsString() + " " + prf->dbMwstXGetValue("Vorsteuer").AsAnsiString() + "/" +
                   prf->dbMwstXGetValue("Steuer").AsAnsiString());
  }
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_DOUBLE_EQ(prf->dbMwstXGetValue("TVorsteuer").AsCurrency(), 7.70);
  // 215.40 is twice 107.70, so its tax is 2 * 7.70 = 15.40. Input tax and output tax are kept in
  // separate totals and not set off against each other.
  EXPECT_DOUBLE_EQ(prf->dbMwstXGetValue("TSteuer").AsCurrency(), 15.40);
  prf->dbMwstFirst();
  EXPECT_DOUBLE_EQ(prf->dbMwstXGetValue("TVorsteuer").AsCurrency(), 0.0);
  // a period condition narrows the codes
  prf->OpenTab(Tprf::MwstSql("Datum>'2024-02-02'"));
  // The posting of 1 February is outside the period, and its code V77 then has no row at all, not
  // a row with zero.
  EXPECT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.FieldByName("Code").AsString(), "U77");
}

namespace {

struct KstCase {
  const char* What;
  const char* MwSt;  // the posting's VAT code
  bool NullVat;      // its VAT part written as null afterwards
  const char* AsWritten;  // the plain difference of the sums
};

}  // namespace

TEST_F(JournalDataTest, CostCentresShowTheNetAmountForEveryKindOfVat) {
  const KstCase cases[] = {
      {"gross input tax", "V77", false, "10 Verwaltung 100.00"},
      {"net input tax", "V9N", false, "10 Verwaltung 81.00"},
      {"code without account", "V0K", false, "10 Verwaltung 92.85"},
      {"no VAT part at all", "", true, "10 Verwaltung Null"},
  };
  for (const KstCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Cases share one cost centre, so a posting left from the previous case would be added to this
    // one's sum.
    dbm->exec("delete from Journal");
    // Each amount is chosen so that the net cost is 100.00. V77 is contained in the amount and
    // needs 107.70; with the other codes the posted 100.00 is already the cost.
    const double amount = std::string(c.MwSt) == "V77" ? 107.70 : 100.00;
    Post(Day(2024, 3, 1), quv::kKtoExpense, quv::kKtoBank, amount, c.What, c.MwSt);
    // Post is given no cost centre, so it is written afterwards. The update has no condition and
    // relies on the journal holding this single posting.
    dbm->exec("update Journal set Kst='10'");
    if (c.NullVat) dbm->exec("update Journal set MwstBetr=NULL");
    EXPECT_EQ(Kst(Tprf::KstSql("")), (std::vector<std::string>{"10 Verwaltung 100.00"}));
    // the plain difference of the two sums gets all but the gross code wrong
    EXPECT_EQ(Kst("select k.Nr, k.Bezeichnung, sum(j.Betrag) - sum(j.MwstBetr) as Betrag from Kst as k, Journal as j "
                    "where k.Nr=j.Kst  Group by k.Nr,k.Bezeichnung;"),
                (std::vector<std::string>{c.AsWritten}));
  }
  // postings outside the condition or without a cost centre do not count
  Post(Day(2024, 5, 1), quv::kKtoExpense, quv::kKtoBank, 30.00, "ohne Kostenstelle");
  // The last case's posting of 1 March is still in the journal and supplies the 100.00. The one of
  // 1 May fails both the date condition and the cost centre.
  EXPECT_EQ(Kst(Tprf::KstSql("Datum<'2024-04-01'")), (std::vector<std::string>{"10 Verwaltung 100.00"}));
}

TEST_F(JournalDataTest, TheDayJournalListsThePostingsChangedAfterMidnight) {
  Post(Day(2024, 2, 1), quv::kKtoExpense, quv::kKtoBank, 10.00, "heute geändert");
  // the fixed clock stands on 2024-06-15
  prf->OpenTab(Tprf::TJouSql(Day(2024, 6, 15)));
  // The posting is dated 1 February, so it is found by the time of its change and not by its
  // Datum. It has no VAT code and is listed all the same, with a null MwstText.
  EXPECT_EQ(dbm->qTab->RecordCount(), 1);
  EXPECT_EQ(dbm->qTab->FieldByName("MwstText").IsNull(), true);
  prf->OpenTab(Tprf::TJouSql(Day(2024, 6, 16)));
  EXPECT_EQ(dbm->qTab->RecordCount(), 0);
}

TEST_F(JournalDataTest, JournalAndVoucherQueriesChooseTheirPostings) {
  Post(Day(2024, 2, 1), quv::kKtoExpense, quv::kKtoBank, 107.70, "Büromaterial", "V77");
  Post(Day(2024, 1, 5), quv::kKtoBank, quv::kKtoRevenue, 50.00, "Gebühr");
  const struct {
    std::string Sql;
    std::vector<int32_t> Refs;
  } cases[] = {
      {Tprf::BelegSql(1), {1}},
      {Tprf::JouSql(""), {2, 1}},
      {Tprf::JouSql("Datum>='2024-02-01'"), {1}},
      {Tprf::JouSql("MwSt='V77'"), {1}},
  };
  // Refs follow the order of entry: the posting of 1 February is 1, the one of 5 January is 2. The
  // expected {2, 1} therefore shows that the journal is sorted by date and not by Ref.
  for (const auto& c : cases) {
    prf->OpenTab(c.Sql);
    std::vector<int32_t> refs;
    for (dbm->qTab->First(); !dbm->qTab->Eof(); dbm->qTab->Next()) refs.push_back(dbm->qTab->FieldByName("Ref").AsInteger());
    EXPECT_EQ(refs, c.Refs) << c.Sql;
  }
  prf->OpenTab(Tprf::BelegSql(1));
  EXPECT_EQ(dbm->qTab->FieldByName("MwstText").AsString(), "Vorsteuer 7.7%");
}
