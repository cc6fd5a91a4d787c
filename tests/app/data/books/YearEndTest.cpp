// The year-end close: the dialog's plan, the close itself with its copies
// and year files, and its refusals, which leave the books as they were.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "app/data/books/YearEnd.h"
#include "engine/components/VLMQuery.h"
#include "tests/app/data/books/SampleBooksFixture.h"

using namespace quv;
using plat::os::Variant;
using quvtest::Day;
using quvtest::SampleBooksTest;

namespace {

// The one date for the postings of the old year, inside the period 2024 that the sample books have
// open.
const double kMar1 = Day(2024, 3, 1);

// The fixture brings the books to a known state and runs the close with the answers prepared in
// advance. Tests then compare the open books through dbm and closed files through CountIn.
class YearEnd : public SampleBooksTest {
protected:
  // B2's P1 and P2.
  void PostP1P2() {
    // The amounts include 19 % tax: 119.00 is 100.00 expense and 19.00 tax, 238.00 is 200.00
    // revenue and 38.00 tax. The "*" asks for the next document number.
    Post(kMar1, kKtoExpense, kKtoBank, 119.00, "Material", "V19", "*");
    Post(kMar1, kKtoBank, kKtoRevenue, 238.00, "Verkauf", "U19");
  }
  // P1 edited to 238.00, P2, and a second budget of 300.00 on E.
  void Prepare() {
    PostP1P2();
    EditP1();
  }
  void EditP1() {
    // Ref 1 is the first posting of the books, so this needs PostP1P2 to have run on fresh books.
    GoToRef(1);
    dbm->aJournal->Edit();
    dbm->aJournal->FieldByName("Betrag").SetAsCurrency(238.00);
    dbm->aJournal->Post();
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(dbm->aKto1->Locate("KtoNr", Variant(kKtoExpense), 0));
    dbm->aKto1->Edit();
    // This field holds the budget for the coming year; the close moves it to Betrb.
    dbm->aKto1->FieldByName("Betrbz").SetAsCurrency(300.00);
    dbm->aKto1->Post();
  }
  // The close as the dialog runs it, the confirmation typed.
  bool Close(const std::string& Typed, TNeuInput Input = {}, TYearEnd* Service = nullptr) {
    TYearEnd own(*dbm);
    TYearEnd& ye = Service ? *Service : own;
    const TNeuPlan plan = ye.Plan();
    // An input without opening date and document number stands for "as the dialog proposes". The
    // two switches are saved first, because the assignment replaces the whole input. An input with
    // its own opening date passes unchanged, even if its closing date is empty.
    if (Input.Datum.empty() && Input.Beleg.empty()) {
      const bool copy = Input.Copy, def = Input.DefBuch;
      Input = {plan.Datum, plan.Date, plan.Beleg, copy, def};
    }
    // The answer must be queued before Run, which asks its question while it works.
    ui.Type(Typed).Ok();
    return ye.Run(plan, Input);
  }
  // One figure of a file's books, read by a query of its own.
  int32_t CountIn(const std::string& FileName, const std::string& Sql) {
    // A second database under its own name leaves the connection of dbm alone. Multi-user mode is
    // set because the file may be the one dbm has open.
    vlm::TVLMDatabase db;
    db.SetDatabaseName("Other");
    db.SetMultiUser(true);
    db.SetDatabaseFileName(FileName);
    db.Open();
    vlm::TVLMQuery q;
    q.SetDatabaseName("Other");
    q.SetSQLText(Sql);
    q.Open();
    const int32_t n = q.Fields()[0].AsInteger();
    // The query is closed first, as it reads through the database closed next.
    q.Close();
    db.Close();
    return n;
  }
  double Field(const std::string& Kto, const char* Name) { return Account(Kto, Name).AsCurrency(); }
  std::string LastShown() { return ui.Shown().empty() ? "" : ui.Shown().back().Text(); }
  // Balances and journal as they stand.
  std::vector<double> State() {
    // Twenty balances, the number of postings and the opening date. The document counter is not
    // among them and has to be compared separately where it matters.
    std::vector<double> s;
    for (const char* k : {kKtoBank, kKtoCapital, kKtoVat, kKtoExpense, kKtoRevenue})
      for (const char* f : {"Betra", "Betre", "Betrvj", "Betrb"}) s.push_back(Field(k, f));
    s.push_back(dbm->getCount("Journal", ""));
    // The record is read again, so a change made by the close is seen and not an older buffer.
    dbm->aMan->Refresh();
    s.push_back(dbm->aMan->FieldByName("Datum").AsDateTime());
    return s;
  }
};

TEST_F(YearEnd, ThePlanOfSingleFileBooks) {
  TYearEnd ye(*dbm);
  TNeuPlan p = ye.Plan();
  EXPECT_EQ(p.Caption, "Buchhaltung neu eröffnen: Gemeinde Muster");
  EXPECT_EQ(p.FileAkt, File("buch.quv"));
  // The name has no year in it, so the books stay in one file. The copy gets the year being
  // closed, and there is no file for the new year.
  EXPECT_EQ(p.FileCopy, File("buch_2024.quv"));
  EXPECT_EQ(p.FileNeu, "");
  EXPECT_EQ(p.Datum, "01.01.2025");
  EXPECT_EQ(p.Date, "31.12.2025");
  EXPECT_EQ(p.Beleg, "1");
  EXPECT_TRUE(p.CopyEnabled && p.CopyChecked && p.DefBuch && p.OkEnabled);
  EXPECT_EQ(p.CopyCaption, "    Buchungen Vorjahr sichern");
  EXPECT_FALSE(p.CopyExists);
  EXPECT_EQ(p.Msg, "Journal ist leer!\nNeueröffnung trotzdem durchführen?");
  EXPECT_TRUE(p.MsgVisible);

  PostP1P2();
  p = ye.Plan();
  // P1 and P2 leave a profit of 100.00: the bank stands at 5119.00, the tax at -19.00 and the
  // capital at -5000.00. The balance sheet is off by that profit.
  EXPECT_EQ(p.Msg, "Saldo Bilanz ist nicht null.\nNeueröffnung trotzdem durchführen?");
  // Balanced books with postings give no warning.
  EditP1();
  p = ye.Plan();
  EXPECT_EQ(p.Msg, "");
  EXPECT_FALSE(p.MsgVisible);
}

TEST_F(YearEnd, ThePlanOfYearFiles) {
  // From here on dbm works on this file. The year in its name is what makes the plan choose a file
  // for each year.
  quv::MakeSampleBooks(*dbm, File("gem_2024.quv"));
  PostP1P2();
  TYearEnd ye(*dbm);
  TNeuPlan p = ye.Plan();
  EXPECT_EQ(p.FileNeu, File("gem_2025.quv"));
  EXPECT_EQ(p.FileCopy, File("gem_2025.quv"));
  EXPECT_FALSE(p.CopyEnabled);
  EXPECT_EQ(p.CopyCaption, "    Buchungen neu erstellen");
  EXPECT_TRUE(p.OkEnabled);
  // One byte is enough: the plan goes by the presence of the file, not by what is in it. The close
  // is then blocked, where an unbalanced sheet would merely warn.
  std::ofstream(File("gem_2025.quv")) << "x";
  p = ye.Plan();
  EXPECT_EQ(p.Msg, "Neueröffnung bereits durchgeführt\nSaldo Bilanz ist nicht null.\n");
  EXPECT_TRUE(p.MsgVisible);
  EXPECT_FALSE(p.OkEnabled);
  EXPECT_TRUE(p.CopyExists);
}

TEST_F(YearEnd, TheCloseCarriesTheBalancesIntoTheNewYear) {
  Prepare();
  ASSERT_TRUE(Close("JA"));
  EXPECT_EQ(LastShown(), "Neueröffnung durchgeführt!");
  // Both counts together show that the copy has two postings and that both are final.
  EXPECT_EQ(CountIn(File("buch_2024.quv"), "select count(*) as Ct from Journal where Status=\"1\""), 2);
  EXPECT_EQ(CountIn(File("buch_2024.quv"), "select count(*) as Ct from Journal"), 2);

  dbm->aMan->Refresh();
  EXPECT_DOUBLE_EQ(dbm->aMan->FieldByName("Datum").AsDateTime(), Day(2025, 1, 1));
  EXPECT_DOUBLE_EQ(dbm->aMan->FieldByName("Date").AsDateTime(), Day(2025, 12, 31));
  EXPECT_EQ(Counter(), 1);
  EXPECT_EQ(dbm->getCount("Journal", ""), 0);
  struct TRow {
    const char* Kto;
    double Betrvj, Betra, Betre, Betrb;
  };
  // The bank paid and received 238.00 and stays at 5000. Expense is 238.00 less 38.00 tax, so 200,
  // and the tax of both postings cancels out. Balance sheet accounts carry their closing figure
  // into the new year; expense and revenue keep it as last year's figure and start from 0.
  const TRow ledger[] = {
      {kKtoBank, 5000, 5000, 5000, 0},  {kKtoCapital, -5000, -5000, -5000, 0}, {kKtoVat, 0, 0, 0, 0},
      {kKtoExpense, 200, 0, 0, 300},    {kKtoRevenue, -200, 0, 0, 0},
  };
  for (const TRow& r : ledger) {
    SCOPED_TRACE(r.Kto);
    EXPECT_DOUBLE_EQ(Field(r.Kto, "Betrvj"), r.Betrvj);
    EXPECT_DOUBLE_EQ(Field(r.Kto, "Betra"), r.Betra);
    EXPECT_DOUBLE_EQ(Field(r.Kto, "Betre"), r.Betre);
    EXPECT_DOUBLE_EQ(Field(r.Kto, "Betrb"), r.Betrb);
    EXPECT_EQ(Anz(r.Kto), 0);
  }
  // The old year is closed to postings; the new one starts its counters.
  EXPECT_EQ(TryPost(Day(2024, 12, 31), kKtoExpense, kKtoBank, 10, "alt"), "Datum falsch");
  Post(Day(2025, 1, 2), kKtoExpense, kKtoBank, 10, "neu", "", "*");
  EXPECT_EQ(dbm->aJournal->FieldByName("Beleg").AsString(), "1");
  EXPECT_EQ(dbm->aJournal->FieldByName("Ref").AsInteger(), 1);
}

TEST_F(YearEnd, RefusalsLeaveTheBooksAsTheyWere) {
  Prepare();
  const std::vector<double> before = State();
  struct TCase {
    const char* Typed;
    const char* Datum;
    const char* Date;
    const char* Shown;
  };
  // The first two cases have good dates and fail at the question, since "j" is not "ja". The other
  // three fail on a date before the question is asked, so they have no answer to type.
  const TCase cases[] = {
      {"j", "01.01.2025", "31.12.2025", "Buchhaltung wirklich neu eröffnen?\r(ja eingeben)"},
      {"nein", "01.01.2025", "31.12.2025", "Buchhaltung wirklich neu eröffnen?\r(ja eingeben)"},
      {"", "01.01.2025", "31.12.2024", "Abschlussdatum falsch"},
      {"", "01.01.2025", "xx", "Abschlussdatum falsch"},
      {"", "", "31.12.2025", "Eröffnungsdatum falsch"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Typed) + " " + c.Datum + " " + c.Date);
    TYearEnd ye(*dbm);
    const TNeuPlan plan = ye.Plan();
    if (*c.Typed) ui.Type(c.Typed).Ok();
    EXPECT_FALSE(ye.Run(plan, {c.Datum, c.Date, "1", true, true}));
    EXPECT_EQ(LastShown(), c.Shown);
    // Nothing left in the queue means the question was asked in the first two cases.
    EXPECT_EQ(ui.Pending(), 0u);
    EXPECT_EQ(State(), before);
    EXPECT_FALSE(std::ifstream(File("buch_2024.quv")).good());
  }
}

TEST_F(YearEnd, AnEmptyClosingDateIsTheOpenPeriod) {
  Prepare();
  // Here the opening date is filled in, so Close passes the empty closing date on instead of the
  // proposed one.
  ASSERT_TRUE(Close("ja", {"01.01.2025", "", "7", true, true}));
  dbm->aMan->Refresh();
  EXPECT_FALSE(dbm->aMan->FieldByName("Date").IsNull());
  // The open period is stored as the date 0, not as null.
  EXPECT_DOUBLE_EQ(dbm->aMan->FieldByName("Date").AsDateTime(), 0);
  EXPECT_EQ(Counter(), 7);
  // With no closing date a posting years ahead is accepted.
  Post(Day(2031, 1, 2), kKtoExpense, kKtoBank, 10, "offen");
}

TEST_F(YearEnd, WithoutDefinitivePostingsTheCopyKeepsTheirStatus) {
  Prepare();
  TNeuInput in;
  in.DefBuch = false;
  ASSERT_TRUE(Close("JA", in));
  EXPECT_EQ(CountIn(File("buch_2024.quv"), "select count(*) as Ct from Journal where Status=\"0\""), 2);
}

TEST_F(YearEnd, ASecondCloseThatDayKeepsTheFirstCopyDated) {
  Prepare();
  ASSERT_TRUE(Close("JA"));
  // The year opened again by hand, one posting, closed again.
  dbm->aMan->Edit();
  // The first close moved the period to 2025. It has to go back, both for the posting in March
  // 2024 and for the second copy to get the same name as the first.
  dbm->aMan->FieldByName("Datum").SetAsDateTime(Day(2024, 1, 1));
  dbm->aMan->FieldByName("Date").SetAsDateTime(Day(2024, 12, 31));
  dbm->aMan->Post();
  Post(kMar1, kKtoExpense, kKtoBank, 10, "nochmals");
  ASSERT_TRUE(Close("JA"));
  // The earlier copy is moved aside under the day's date with its two postings, and the plain name
  // now holds the year with one.
  EXPECT_EQ(CountIn(File("buch_2024.quv_20240615"), "select count(*) as Ct from Journal"), 2);
  EXPECT_EQ(CountIn(File("buch_2024.quv"), "select count(*) as Ct from Journal"), 1);
}

TEST_F(YearEnd, YearFilesOpenTheNewYearsFile) {
  quv::MakeSampleBooks(*dbm, File("gem_2024.quv"));
  Prepare();
  ASSERT_TRUE(Close("JA"));
  // The close leaves dbm on the new file, so the checks that follow read the new year, and the old
  // file is read through CountIn.
  EXPECT_EQ(dbm->VlmDatabase1->DatabaseFileName(), File("gem_2025.quv"));
  EXPECT_EQ(dbm->getCount("Journal", ""), 0);
  EXPECT_DOUBLE_EQ(Field(kKtoExpense, "Betrvj"), 200);
  EXPECT_DOUBLE_EQ(Field(kKtoBank, "Betra"), 5000);
  EXPECT_EQ(CountIn(File("gem_2024.quv"), "select count(*) as Ct from Journal"), 2);
  // The old year's postings are final there once the new year stands.
  EXPECT_EQ(CountIn(File("gem_2024.quv"), "select count(*) as Ct from Journal where Status=\"1\""), 2);
  EXPECT_FALSE(std::ifstream(File("gem_2025.quv.tmp")).good());
}

TEST_F(YearEnd, AFailedRollLeavesJournalAndBalances) {
  Prepare();
  TNeuInput in;
  // Without a copy the failure can come from the roll alone.
  in.Copy = false;
  const std::vector<double> before = State();
  const int32_t counter = Counter();
  TYearEnd ye(*dbm);
  // The hook throws from within the close, in place of a real write error.
  ye.OnRoll = [] { throw plat::os::Exception("Platte voll"); };
  EXPECT_FALSE(Close("JA", in, &ye));
  EXPECT_EQ(LastShown(), "Platte voll");
  EXPECT_EQ(State(), before);
  EXPECT_EQ(Counter(), counter);
  // P1 and P2 each touch the bank once; a roll that was half undone would have set this back to 0.
  EXPECT_EQ(Anz(kKtoBank), 2);
}

TEST_F(YearEnd, AFailureAfterTheCopyLeavesTheBooksFinalNowhere) {
  // Single-file books and year files: the copy fails after its postings
  // were made final, before it is in place.
  for (const char* name : {"buch.quv", "gem_2024.quv"}) {
    SCOPED_TRACE(name);
    // The first round uses the file the fixture already opened, the second moves on to year files.
    if (std::string(name) != "buch.quv") quv::MakeSampleBooks(*dbm, File(name));
    Prepare();
    const std::vector<double> before = State();
    TYearEnd ye(*dbm);
    // This plan serves to learn the name of the copy. Close makes one of its own.
    const TNeuPlan plan = ye.Plan();
    std::string copied;
    ye.OnCopied = [&](const std::string& f) {
      // The name of the temporary copy is kept so the test can check that it was removed.
      copied = f;
      throw plat::os::Exception("Platte voll");
    };
    EXPECT_FALSE(Close("JA", {}, &ye));
    EXPECT_EQ(LastShown(), "Platte voll");
    EXPECT_FALSE(std::ifstream(plan.FileCopy).good());
    EXPECT_FALSE(std::ifstream(copied).good());
    EXPECT_EQ(CountIn(File(name), "select count(*) as Ct from Journal where Status=\"1\""), 0);
    // The failed close may leave the books closed, and State needs them open.
    if (!dbm->VlmDatabase1->Connected()) {
      ASSERT_TRUE(dbm->DBOpen(false));
    }
    EXPECT_EQ(dbm->VlmDatabase1->DatabaseFileName(), File(name));
    EXPECT_EQ(State(), before);
  }
}

// A close killed while it made its copy leaves the copy's temporary file,
// damaged (its postings are made final without a rollback journal): the
// next close makes the copy anew and leaves nothing of the old one.
TEST_F(YearEnd, ACopyLeftHalfMadeIsMadeAnew) {
  Prepare();
  const std::string temp = File("buch_2024.quv.tmp");
  std::ofstream(temp, std::ios::binary) << std::string(9000, '\x5a');
  // The leftover rollback journal must go together with its file, as it would not belong to the
  // fresh copy made under the same name.
  std::ofstream(temp + "-journal", std::ios::binary) << std::string(700, '\x01');
  ASSERT_TRUE(Close("JA"));
  EXPECT_EQ(CountIn(File("buch_2024.quv"), "select count(*) as Ct from Journal where Status=\"1\""), 2);
  EXPECT_EQ(CountIn(File("buch_2024.quv"), "select count(*) as Ct from Journal"), 2);
  EXPECT_FALSE(std::ifstream(temp).good());
  EXPECT_FALSE(std::ifstream(temp + "-journal").good());
}

TEST_F(YearEnd, AnotherSessionKeepsTheBooksFromClosing) {
  Prepare();
  const std::vector<double> before = State();
  const std::string file = File("buch.quv");
  // A second process opens the books and holds them. The two sides signal through marker files
  // next to the books: ready, release and gone.
  ASSERT_EQ(quvtest::RunChild(file, "hold", true), 0);
  // Waits 400 times 50 ms, so 20 seconds at the longest.
  for (int i = 0; i < 400 && !std::ifstream(file + ".ready"); ++i) usleep(50000);
  ASSERT_TRUE(std::ifstream(file + ".ready").good());
  // The result is kept and checked later, so the other process is released whatever the close
  // answers.
  const bool closed = Close("JA");
  std::ofstream(file + ".release") << "1";
  // The other process should be out of the file before the books are compared and the fixture is
  // torn down.
  for (int i = 0; i < 400 && !std::ifstream(file + ".gone"); ++i) usleep(50000);
  EXPECT_FALSE(closed);
  EXPECT_EQ(LastShown(), "Die Buchhaltung ist noch an einem anderen Arbeitsplatz geöffnet.");
  EXPECT_EQ(State(), before);
  EXPECT_FALSE(std::ifstream(File("buch_2024.quv")).good());
  // After the refusal the user can go on working in the same books.
  EXPECT_TRUE(dbm->VlmDatabase1->Connected());
}

}  // namespace
