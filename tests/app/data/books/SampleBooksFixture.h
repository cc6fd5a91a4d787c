#pragma once
// The sample books S0 opened in a data module whose windows are recorded,
// with a fixed clock, in a folder of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/data/books/AmountsYears.h"
#include "app/data/books/CommandWords.h"
#include "app/data/books/DataModule.h"
#include "app/data/books/SampleBooks.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "platform/os/Locale.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace quvtest {

// Every call of the main window, in order ("chkSammel", "texts:a|b", ...).
class TRecordingMain : public quv::IMainWindowHooks {
public:
  void ShowActive() override { Calls.push_back("ShowActive"); }
  void chkSammel() override { Calls.push_back("chkSammel"); }
  void chkABestand() override { Calls.push_back("chkABestand"); }
  void TabJournalEnter() override { Calls.push_back("TabJournalEnter"); }
  void ClearTexts() override { Calls.push_back("ClearTexts"); }
  void SetTexts(const std::vector<std::string>& Items) override {
    std::string s = "texts:";
    for (size_t i = 0; i < Items.size(); ++i) s += (i ? "|" : "") + Items[i];
    Calls.push_back(s);
  }
  void SetSaldo(bool Debit, const std::string& Caption) override {
    (Debit ? SSaldo : HSaldo) = Caption;
  }
  std::vector<std::string> Calls;
  std::string SSaldo, HSaldo;
};

class TFixedClock : public quv::IClock {
public:
  double Now() override { return Time; }
  double Time = plat::os::EncodeDate(2024, 6, 15) + 0.5;
};

class TAnswerPassword : public quv::IPasswordDialog {
public:
  bool exec(const std::string& PwHash) override {
    Asked.push_back(PwHash);
    return Accept;
  }
  bool Accept = true;
  std::vector<std::string> Asked;
};

// What a child process of the tests runs its data module in: the engine with
// headless windows, a scripted message backend and the fixed clock.
struct TChildEnvironment {
  TChildEnvironment() { hooks.Clock = &clock; }
  vlm::TVLMEngineScope engine;
  vlm::TVLMHeadlessWindows windows;
  vlm::TVLMEngineWindowsScope windowsScope{windows};
  plat::gui::TScriptedMessageUI ui;
  TFixedClock clock;
  quv::TBooksHooks hooks;
};

// The books file a child process works on, and what it does (the test
// BooksChild.DISABLED_Act of this binary).
inline constexpr const char* kChildFile = "QUV_BOOKS_CHILD_FILE";
inline constexpr const char* kChildAction = "QUV_BOOKS_CHILD_ACTION";

// Runs the child in a process of its own and waits for it (its exit status),
// or, with Background, lets it run (0 when it started).
// Test names the child's test where a binary has its own.
inline int RunChild(const std::string& File, const std::string& Action, bool Background = false,
                    const std::string& Test = "BooksChild.DISABLED_Act") {
  const std::string log = File + "." + Action + ".log";
  const std::string cmd = std::string(kChildFile) + "='" + File + "' " + kChildAction + "=" + Action + " /proc/" +
                          std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests --gtest_filter=" + Test +
                          " >'" + log + "' 2>&1" + (Background ? " &" : "");
  const int rc = std::system(cmd.c_str());
  if (Background) return rc;
  if (rc != 0) std::cerr << std::ifstream(log).rdbuf();
  std::remove(log.c_str());
  return rc;
}

inline double Day(int Y, int M, int D) { return plat::os::EncodeDate(Y, M, D); }

// An engine and a data module without books open.
class BooksModuleTest : public ::testing::Test {
protected:
  BooksModuleTest() {
    hooks.Main = &main;
    hooks.Clock = &clock;
    hooks.Password = &password;
    dbm = std::make_unique<quv::Tdbm>(hooks);
  }
  ~BooksModuleTest() override { dbm.reset(); }

  std::string File(const char* Name) const { return dir.File(Name); }

  vlm::TVLMEngineScope engine;
  vlm::TVLMHeadlessWindows windows;
  vlm::TVLMEngineWindowsScope windowsScope{windows};
  plat::gui::TScriptedMessageUI ui;
  TempDir dir;
  TRecordingMain main;
  TFixedClock clock;
  TAnswerPassword password;
  quv::TBooksHooks hooks;
  std::unique_ptr<quv::Tdbm> dbm;
};

// S0 opened.
class SampleBooksTest : public BooksModuleTest {
protected:
  SampleBooksTest() {
    quv::MakeSampleBooks(*dbm, File("buch.quv"));
    main.Calls.clear();
  }

  // The account's running balance and posting count, as stored.
  double Betre(const std::string& Kto) { return Account(Kto, "Betre").AsCurrency(); }
  int32_t Anz(const std::string& Kto) { return Account(Kto, "Anz").AsInteger(); }
  int32_t Counter() {
    dbm->aMan->Refresh();
    return dbm->aMan->FieldByName("Beleg").AsInteger();
  }
  plat::os::Variant Account(const std::string& Kto, const char* Field) {
    dbm->aKonto->Refresh();
    return dbm->aKonto->Lookup("KtoNr", {plat::os::Variant(Kto)}, Field);
  }
  // The message the post raised, empty when it posted.
  std::string TryPost(double Datum, const std::string& S, const std::string& H, double Betrag, const std::string& Text,
                      const std::string& MwSt = {}, const std::string& Beleg = {}) {
    try {
      quv::PostEntry(*dbm, Datum, S, H, Betrag, Text, MwSt, Beleg);
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  void Post(double Datum, const std::string& S, const std::string& H, double Betrag, const std::string& Text,
            const std::string& MwSt = {}, const std::string& Beleg = {}) {
    ASSERT_EQ(TryPost(Datum, S, H, Betrag, Text, MwSt, Beleg), "");
  }
  // Positions the journal on the row of that Ref.
  void GoToRef(int32_t Ref) { ASSERT_TRUE(dbm->aJournal->Locate("Ref", plat::os::Variant(Ref), 0)); }
};

}  // namespace quvtest
