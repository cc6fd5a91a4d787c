// The books end to end: a seeded year of random work, four processes posting
// at once, and processes killed with SIGKILL while they post and while they
// close the year. Every check reads the files as they stand, in a session of
// its own, and folds the journal here, apart from the posting rules:
//   - every postable account's running balance and count equal its opening
//     balance plus the journal's rows on it;
//   - recomputing every balance from the journal (BuchAll) changes nothing;
//   - the books are the old year whole or the new year whole, and a copy of
//     the old year is whole or absent.
// QUV_E2E_KILLS sets the number of kills (32 by default, half of them in
// postings, half in closes).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/data/books/YearEnd.h"
#include "engine/components/VLMQuery.h"
#include "tests/app/data/books/SampleBooksFixture.h"

extern char** environ;

using namespace quv;
using quvtest::Day;

namespace {

// ---- Reading the books ----------------------------------------------------------

struct TAccount {
  std::string Kat, Art;
  int64_t Betra = 0, Betre = 0, Betrvj = 0, Betrb = 0, Betrbz = 0;
  int32_t Anz = 0;
  bool operator==(const TAccount&) const = default;
};

struct TBooks {
  std::map<std::string, TAccount> Konto;
  int32_t Rows = 0, Final = 0;
  std::set<std::string> Belege;
  bool BelegTwice = false;
  double Datum = 0, Date = 0;
  int32_t Beleg = 0;
  // The balances and counts the journal gives, by postable account.
  std::map<std::string, std::pair<int64_t, int32_t>> Folded;
  bool operator==(const TBooks&) const = default;
};

std::ostream& operator<<(std::ostream& o, const TBooks& b) {
  o << b.Rows << " rows (" << b.Final << " final), period " << b.Datum << ".." << b.Date << ", voucher " << b.Beleg;
  for (const auto& [k, a] : b.Konto)
    o << "\n  " << k << ": Betra " << a.Betra << " Betre " << a.Betre << " Betrvj " << a.Betrvj << " Anz " << a.Anz;
  return o;
}

int64_t Units(plat::db::TDataSet& q, const char* Field) { return FieldCurr(q, Field).Units(); }

// The books of a file as they stand, read by a session of its own.
TBooks Read(const std::string& File) {
  static int serial = 0;
  const std::string name = "E2E" + std::to_string(++serial);
  vlm::TVLMDatabase db;
  db.SetDatabaseName(name);
  db.SetMultiUser(true);
  db.SetDatabaseFileName(File);
  db.Open();
  vlm::TVLMQuery q;
  q.SetDatabaseName(name);
  TBooks b;
  q.SetSQLText("select KtoNr, Kat, Art, Betra, Betre, Betrvj, Betrb, Betrbz, Anz from Konto");
  q.Open();
  for (; !q.Eof(); q.Next()) {
    TAccount& a = b.Konto[DBGetStr(&q, "KtoNr")];
    a = {DBGetStr(&q, "Kat"), DBGetStr(&q, "Art"), Units(q, "Betra"), Units(q, "Betre"), Units(q, "Betrvj"),
         Units(q, "Betrb"), Units(q, "Betrbz"), q.FieldByName("Anz").AsInteger()};
    if (a.Art == "1") b.Folded[DBGetStr(&q, "KtoNr")] = {a.Betra, 0};
  }
  q.Close();
  auto add = [&](const std::string& Kto, int64_t Amount) {
    auto it = b.Folded.find(Kto);
    if (Amount == 0 || it == b.Folded.end()) return;
    it->second.first += Amount;
    ++it->second.second;
  };
  q.SetSQLText("select SKto, HKto, Betrag, MwstBetr, MwstSKto, MwstHKto, Status, Beleg from Journal");
  q.Open();
  for (; !q.Eof(); q.Next()) {
    ++b.Rows;
    b.Final += DBGetStr(&q, "Status") == "1" ? 1 : 0;
    b.BelegTwice |= !b.Belege.insert(DBGetStr(&q, "Beleg")).second;
    const int64_t betrag = Units(q, "Betrag"), mwst = Units(q, "MwstBetr");
    add(DBGetStr(&q, "SKto"), betrag);
    add(DBGetStr(&q, "HKto"), -betrag);
    add(DBGetStr(&q, "MwstSKto"), mwst);
    add(DBGetStr(&q, "MwstHKto"), -mwst);
  }
  q.Close();
  q.SetSQLText("select * from Mandant");
  q.Open();
  b.Datum = q.FieldByName("Datum").AsDateTime();
  b.Date = q.FieldByName("Date").IsNull() ? -1 : q.FieldByName("Date").AsDateTime();
  b.Beleg = q.FieldByName("Beleg").AsInteger();
  q.Close();
  db.Close();
  return b;
}

// Every postable account holds what the journal gives it.
void ExpectFolded(const TBooks& b) {
  for (const auto& [k, f] : b.Folded) {
    SCOPED_TRACE(k);
    EXPECT_EQ(b.Konto.at(k).Betre, f.first);
    EXPECT_EQ(b.Konto.at(k).Anz, f.second);
  }
}

// The books the close makes of the old year's.
TBooks Rolled(const TBooks& Old) {
  TBooks n = Old;
  for (auto& [k, a] : n.Konto) {
    const bool carried = (a.Kat == "1" || a.Kat == "2") && a.Art == "1";
    a.Betrb = a.Betrbz;
    a.Betrvj = a.Betre;
    a.Betra = a.Betre = carried ? a.Betre : 0;
    a.Anz = 0;
  }
  for (auto& [k, f] : n.Folded) f = {n.Konto.at(k).Betra, 0};
  n.Rows = n.Final = 0;
  n.Belege.clear();
  n.Datum = Day(2025, 1, 1);
  n.Date = Day(2025, 12, 31);
  n.Beleg = 1;
  return n;
}

// ---- Random work ------------------------------------------------------------------

const char* const kAccounts[] = {kKtoBank, kKtoCapital, kKtoVat, kKtoExpense, kKtoRevenue, "*"};
const char* const kCodes[] = {"", "", "V19", "V9N", "U19", "S61"};

// One random valid posting in 2024, amounts 0.01 to 99,999.99; with an
// automatic voucher unless Beleg is given.
void PostRandom(Tdbm& Dbm, std::mt19937& R, const std::string& Beleg = "*") {
  const std::string s = kAccounts[R() % 6];
  std::string h;
  do h = kAccounts[R() % 6];
  while (h == s);
  const double betrag = static_cast<double>(1 + R() % 9999999) / 100.0;
  PostEntry(Dbm, Day(2024, 1, 1) + R() % 366, s, h, betrag, "Zufall", kCodes[R() % 6], Beleg);
}

// A random row of the journal in edit: a new amount, sometimes new accounts.
void EditRandom(Tdbm& Dbm, std::mt19937& R) {
  vlm::TVLMTable& j = *Dbm.aJournal;
  j.First();
  j.MoveBy(static_cast<int32_t>(R() % static_cast<uint32_t>(j.RecordCount())));
  j.Edit();
  j.FieldByName("Betrag").SetAsCurrency(static_cast<double>(1 + R() % 9999999) / 100.0);
  if (R() % 2) {
    j.FieldByName("SKto").SetAsString(kKtoExpense);
    j.FieldByName("HKto").SetAsString(kKtoBank);
  }
  j.Post();
}

void DeleteRandom(Tdbm& Dbm, std::mt19937& R) {
  vlm::TVLMTable& j = *Dbm.aJournal;
  j.First();
  j.MoveBy(static_cast<int32_t>(R() % static_cast<uint32_t>(j.RecordCount())));
  j.Delete();
}

// One step of a year's work: 85 % postings, 10 % edits, 5 % deletes.
// The change in the number of rows.
int StepRandom(Tdbm& Dbm, std::mt19937& R) {
  const uint32_t what = R() % 100;
  if (what < 85 || Dbm.aJournal->IsEmpty()) {
    PostRandom(Dbm, R);
    return 1;
  }
  if (what < 95) {
    EditRandom(Dbm, R);
    return 0;
  }
  DeleteRandom(Dbm, R);
  return -1;
}

// ---- Child processes ----------------------------------------------------------------

constexpr const char* kAction = "QUV_E2E_ACTION";
constexpr const char* kFile = "QUV_E2E_FILE";
constexpr const char* kSeed = "QUV_E2E_SEED";
constexpr const char* kPipe = "QUV_E2E_PIPE";

struct TChild {
  pid_t Pid = -1;
  int Read = -1;  // the pipe the child reports through
  std::string Log;
  std::vector<int32_t> Late;

  // Blocks for the next report; false when the child is gone.
  bool Next(int32_t& Value) { return read(Read, &Value, sizeof Value) == sizeof Value; }
  // Kills it (when still running) and waits; true when it was killed.
  bool Kill() {
    ::kill(Pid, SIGKILL);
    return Wait() < 0;
  }
  // Its exit code, -1 when a signal ended it; the reports not read yet go
  // to Late.
  int Wait() {
    int status = 0;
    waitpid(Pid, &status, 0);
    for (int32_t v = 0; Next(v);) Late.push_back(v);
    close(Read);
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (rc > 0) {
      std::stringstream text;
      text << std::ifstream(Log).rdbuf();
      std::cerr << text.str();
    }
    std::remove(Log.c_str());
    return rc;
  }
};

// Runs the test BooksEndToEndChild.DISABLED_Act of this binary in a process
// of its own, with a pipe to report through.
TChild Start(const std::string& Action, const std::string& File, uint32_t Seed) {
  int fd[2];
  if (pipe(fd) != 0) throw std::runtime_error("pipe");
  TChild c;
  c.Log = File + "." + Action + "." + std::to_string(Seed) + ".log";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kAction) + "=" + Action);
  env.push_back(std::string(kFile) + "=" + File);
  env.push_back(std::string(kSeed) + "=" + std::to_string(Seed));
  env.push_back(std::string(kPipe) + "=" + std::to_string(fd[1]));
  // A process to be killed waits for the disk as a real one does, so that
  // kills land inside its commits too.
  if (Action != "post") env.push_back("QUV_TEST_DISK_SYNCS=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe", all = "--gtest_also_run_disabled_tests",
              filter = "--gtest_filter=BooksEndToEndChild.DISABLED_Act";
  char* argv[] = {exe.data(), all.data(), filter.data(), nullptr};
  const int log = open(c.Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  c.Pid = fork();
  if (c.Pid == 0) {
    dup2(log, 1);
    dup2(log, 2);
    close(fd[0]);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(log);
  close(fd[1]);
  c.Read = fd[0];
  return c;
}

void Report(int32_t Value) {
  static const int fd = std::atoi(std::getenv(kPipe));
  if (write(fd, &Value, sizeof Value) != sizeof Value) _exit(3);
}

// ---- The suite ------------------------------------------------------------------------

class BooksEndToEnd : public quvtest::SampleBooksTest {
protected:
  // Opens the file in the data module, recomputes every balance from the
  // journal, and shows that nothing changed; the books stay closed.
  void ExpectBuchAllKeeps(const std::string& File) {
    dbm->VlmDatabase1->Close();
    dbm->VlmDatabase1->SetDatabaseFileName(File);
    ASSERT_TRUE(dbm->DBOpen(false));
    const TBooks before = Read(File);
    dbm->BuchAll();
    EXPECT_EQ(Read(File), before);
    dbm->VlmDatabase1->Close();
  }
  int Kills() {
    const char* env = std::getenv("QUV_E2E_KILLS");
    return env ? std::atoi(env) : 32;
  }
};

TEST_F(BooksEndToEnd, ASeededYearFoldsAndClosesRight) {
  std::mt19937 rng(20241231);
  int posts = 0, edits = 0, deletes = 0, refused = 0;
  while (posts < 1000) {
    try {
      const int d = StepRandom(*dbm, rng);
      (d > 0 ? posts : d == 0 ? edits : deletes)++;
    } catch (const std::exception& e) {
      ++refused;
      if (dbm->aJournal->State() != plat::db::dsBrowse) dbm->aJournal->Cancel();
      ADD_FAILURE() << "a valid step was refused: " << e.what();
      if (refused > 5) break;
    }
  }
  EXPECT_GT(edits, 50);
  EXPECT_GT(deletes, 20);
  const std::string file = File("buch.quv");
  const TBooks year = Read(file);
  EXPECT_EQ(year.Rows, posts - deletes);
  ExpectFolded(year);
  EXPECT_FALSE(year.BelegTwice);
  // The balance sheet moves by what every other account moves, reversed.
  int64_t others = 0;
  for (const auto& [k, a] : year.Konto)
    if (a.Art == "1" && a.Kat != "1" && a.Kat != "2") others += a.Betre;
  EXPECT_EQ((dbm->getSum("Bil") - dbm->getSum("aBil")).Units(), -others);

  ExpectBuchAllKeeps(file);
  ASSERT_TRUE(dbm->DBOpen(false));
  TYearEnd ye(*dbm);
  const TNeuPlan plan = ye.Plan();
  ui.Type("JA").Ok();
  ASSERT_TRUE(ye.Run(plan, {plan.Datum, plan.Date, plan.Beleg, true, true}));
  const TBooks next = Read(file);
  EXPECT_EQ(next, Rolled(year));
  for (const auto& [k, a] : next.Konto) {
    SCOPED_TRACE(k);
    if (a.Art == "1" && (a.Kat == "1" || a.Kat == "2")) EXPECT_EQ(a.Betra, year.Konto.at(k).Betre);
    else EXPECT_EQ(a.Betre, 0);
  }
  TBooks copy = Read(File("buch_2024.quv"));
  EXPECT_EQ(copy.Final, copy.Rows);
  copy.Final = year.Final;
  EXPECT_EQ(copy, year);
}

TEST_F(BooksEndToEnd, FourProcessesPostingAtOnce) {
  const std::string file = File("buch.quv");
  dbm->VlmDatabase1->Close();
  std::vector<TChild> children;
  for (uint32_t seed = 1; seed <= 4; ++seed) children.push_back(Start("post", file, seed));
  for (TChild& c : children) EXPECT_EQ(c.Wait(), 0);
  const TBooks b = Read(file);
  EXPECT_EQ(b.Rows, 2000);
  EXPECT_EQ(b.Belege.size(), 2000u);
  EXPECT_FALSE(b.BelegTwice);
  ExpectFolded(b);
  ExpectBuchAllKeeps(file);
}

TEST_F(BooksEndToEnd, KilledWhilePosting) {
  const std::string file = File("buch.quv");
  dbm->VlmDatabase1->Close();
  std::mt19937 rng(20240615);
  int32_t rows = 0;
  int inFlight = 0;
  for (int kill = 0; kill < (Kills() + 1) / 2; ++kill) {
    SCOPED_TRACE(kill);
    TChild c = Start("work", file, static_cast<uint32_t>(rng()));
    // The child reports the number of rows after every step that returned.
    const int wanted = static_cast<int>(rng() % 5);
    int32_t n = 0, last = rows;
    for (int got = 0; got < wanted && c.Next(n); ++got) last = n;
    usleep(rng() % 30000);
    ASSERT_TRUE(c.Kill()) << "the child stopped by itself";
    if (!c.Late.empty()) last = c.Late.back();
    const TBooks b = Read(file);
    // The step in flight is there whole or not at all.
    EXPECT_LE(std::abs(b.Rows - last), 1) << b.Rows << " rows, " << last << " reported, " << rows << " before";
    inFlight += b.Rows != last ? 1 : 0;
    ExpectFolded(b);
    EXPECT_FALSE(b.BelegTwice);
    ExpectBuchAllKeeps(file);
    rows = b.Rows;
    if (HasFailure()) break;
  }
  std::printf("[ e2e      ] %d kills while posting; %d rows in the end; the step in flight landed %d times\n",
              (Kills() + 1) / 2, rows, inFlight);
}

TEST_F(BooksEndToEnd, KilledWhileClosingTheYear) {
  // The year to close: S0 and 300 postings.
  const std::string base = File("base.quv");
  PostRandomEntries(*dbm, 300, 7);
  dbm->VlmDatabase1->Close();
  std::filesystem::copy_file(File("buch.quv"), base);
  const TBooks year = Read(base);
  const TBooks next = Rolled(year);
  std::mt19937 rng(20241231);
  // One close that runs to its end shows how long a close takes.
  std::filesystem::create_directory(File("whole"));
  const std::string whole = File("whole/buch.quv");
  std::filesystem::copy_file(base, whole);
  TChild first = Start("close", whole, 0);
  int32_t n = 0;
  ASSERT_TRUE(first.Next(n));
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(first.Next(n));
  const int64_t us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(first.Wait(), 0);
  ASSERT_EQ(Read(whole), next);

  int oldYear = 0, newYear = 0, copies = 0;
  for (int kill = 0; kill < Kills() / 2; ++kill) {
    SCOPED_TRACE(kill);
    // Single-file books and year files by turns.
    const bool yearFiles = kill % 2 == 1;
    const std::string folder = dir.File("close" + std::to_string(kill));
    std::filesystem::create_directory(folder);
    const std::string books = folder + (yearFiles ? "/gem_2024.quv" : "/buch.quv");
    const std::string copy = folder + (yearFiles ? "/gem_2025.quv" : "/buch_2024.quv");
    std::filesystem::copy_file(base, books);
    TChild c = Start("close", books, 0);
    ASSERT_TRUE(c.Next(n));
    usleep(static_cast<useconds_t>(rng() % static_cast<uint64_t>(us + us / 5 + 1)));
    c.Kill();

    const std::string live = yearFiles && std::filesystem::exists(copy) ? copy : books;
    const TBooks b = Read(live);
    ExpectFolded(b);
    ExpectBuchAllKeeps(live);
    if (b == next) {
      ++newYear;
    } else {
      ++oldYear;
      TBooks old = b;
      // Only year files may have their old year made final, and only once the new year stands.
      EXPECT_EQ(old.Final, 0);
      EXPECT_EQ(old, year);
    }
    if (yearFiles) {
      TBooks old = Read(books);
      EXPECT_TRUE(old.Final == 0 || old.Final == old.Rows);
      old.Final = 0;
      EXPECT_EQ(old, year);
    } else if (std::filesystem::exists(copy)) {
      ++copies;
      TBooks kept = Read(copy);
      EXPECT_EQ(kept.Final, kept.Rows);
      kept.Final = 0;
      EXPECT_EQ(kept, year);
    } else {
      EXPECT_EQ(b, year) << "the new year without a copy of the old";
    }
    if (HasFailure()) break;
  }
  std::printf("[ e2e      ] %d kills while closing (a close takes %lld ms): %d left the old year, %d the new; "
              "%d copies whole\n",
              Kills() / 2, static_cast<long long>(us / 1000), oldYear, newYear, copies);
}

// The other process of the tests above.
TEST(BooksEndToEndChild, DISABLED_Act) {
  const std::string action = std::getenv(kAction), file = std::getenv(kFile);
  const uint32_t seed = static_cast<uint32_t>(std::strtoul(std::getenv(kSeed), nullptr, 10));
  quvtest::TChildEnvironment env;
  Tdbm m(env.hooks);
  m.VlmDatabase1->SetDatabaseFileName(file);
  ASSERT_TRUE(m.DBOpen(false));
  std::mt19937 rng(seed);
  if (action == "post") {
    for (int i = 0; i < 500; ++i) PostRandom(m, rng);
  } else if (action == "work") {
    int32_t rows = m.getCount("Journal", "");
    for (;;) {
      const int d = StepRandom(m, rng);
      rows += d;
      Report(rows);
    }
  } else if (action == "close") {
    TYearEnd ye(m);
    const TNeuPlan plan = ye.Plan();
    env.ui.Type("JA").Ok();
    Report(0);
    ASSERT_TRUE(ye.Run(plan, {plan.Datum, plan.Date, plan.Beleg, true, true}));
    Report(1);
  }
}

}  // namespace
