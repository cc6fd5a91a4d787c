// The year-end close (invariants in YearEnd.h).
#include "app/data/books/YearEnd.h"

#include <cmath>
#include <cstdio>

#include "app/data/books/AmountsYears.h"
#include "app/data/books/CommandWords.h"
#include "app/data/services/Dates.h"
#include "app/data/services/FormatSettings.h"
#include "app/data/services/Files.h"
#include "app/data/services/Messages.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Locale.h"
#include "platform/os/Path.h"

namespace quv {

using plat::db::TDataSet;

namespace {

bool Exists(const std::string& Name) {
  if (std::FILE* f = std::fopen(Name.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

// The position of the extension's dot, or the end when there is none.
size_t ExtAt(const std::string& File) {
  const size_t dot = File.rfind('.');
  const size_t slash = File.rfind('/');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? File.size() : dot;
}

int YearOf(double Date) {
  int y = 0, m = 0, d = 0;
  plat::os::TryDecodeDate(Date, y, m, d);
  return y;
}

std::string DateText(double Date) { return plat::os::DateToStr(Date, FormatSettings()); }

// The digits the text begins with, 0 when none.
int32_t LeadingNumber(const std::string& Text) {
  int64_t n = 0;
  for (size_t i = 0; i < Text.size() && Text[i] >= '0' && Text[i] <= '9' && n < 1000000000; ++i)
    n = n * 10 + (Text[i] - '0');
  return static_cast<int32_t>(n);
}

constexpr const char* kOtherSession = "Die Buchhaltung ist noch an einem anderen Arbeitsplatz geöffnet.";

// The day as "YYYYMMDD".
std::string DayText(double Day) {
  int y = 0, m = 0, d = 0;
  plat::os::TryDecodeDate(Day, y, m, d);
  char today[16];
  std::snprintf(today, sizeof today, "%04d%02d%02d", y, m, d);
  return today;
}

// The name a copy is made under before it is put in place.
std::string TempName(const std::string& Target) { return Target + ".tmp"; }

// A database file and the rollback journal a killed writer may have left
// beside it: a journal left by an earlier, killed close must never be
// written back into a fresh copy of that name.
void RemoveDatabaseFile(const std::string& Name) {
  std::remove((Name + "-journal").c_str());
  std::remove(Name.c_str());
}

void FreshCopy(const std::string& Source, const std::string& Target) {
  RemoveDatabaseFile(Target);
  if (!CopyFileLZ(Source, Target)) throw plat::os::Exception("Fehler beim Kopieren der Datei \"" + Source + "\"");
}

// Replaces Target by Temp at once and makes the rename survive a power cut.
void PutInPlace(const std::string& Temp, const std::string& Target) {
  if (std::rename(Temp.c_str(), Target.c_str()) != 0)
    throw plat::os::Exception("Fehler beim Umbenennen der Datei \"" + Temp + "\"");
  plat::os::SyncFolder(plat::os::ExtractFilePath(Target));
}

// Every posting of a books file not open elsewhere made final, in one
// transaction of a session of its own. A Throwaway file is a copy that is
// removed unless this returns: its commit needs no rollback journal.
void MarkFinal(const std::string& File, bool Throwaway) {
  vlm::TVLMDatabase db;
  db.SetDatabaseName("YearEndCopy");
  db.SetExclusive(true);
  db.SetThrowawayFile(Throwaway);
  db.SetDatabaseFileName(File);
  db.Open();
  vlm::TVLMQuery q;
  q.SetDatabaseName("YearEndCopy");
  q.SetSQLText("update Journal set Status=\"1\"\r\nwhere Status<>\"1\";");
  db.StartTransaction();
  try {
    q.ExecSQL();
    q.Close();
    db.Commit(true);
  } catch (...) {
    db.Rollback();
    throw;
  }
  db.Close();
}

}  // namespace

TNeuPlan TYearEnd::Plan() {
  Tdbm& d = FDbm;
  TNeuPlan p;
  p.CopyCaption = "    Buchungen Vorjahr sichern";
  p.Caption = "Buchhaltung neu eröffnen: " + DBGetStr(d.aMan.get(), "Name");
  if (d.getCount("Journal", "") == 0) p.Msg += "Journal ist leer!\n";
  const int jahrAlt = YearOf(d.aMan->FieldByName("Datum").AsDateTime());
  p.JahrAlt = std::to_string(jahrAlt);
  p.JahrNeu = std::to_string(jahrAlt + 1);
  p.Datum = DateText(plat::os::EncodeDate(jahrAlt + 1, 1, 1));
  p.Date = DateText(plat::os::EncodeDate(jahrAlt + 1, 12, 31));
  p.FileAkt = d.VlmDatabase1->DatabaseFileName();
  const size_t ext = ExtAt(p.FileAkt);
  p.FileCopy = p.FileAkt.substr(0, ext) + "_" + p.JahrAlt + p.FileAkt.substr(ext);
  if (getDBYear(p.FileAkt) != 0) {
    p.CopyEnabled = false;
    p.CopyCaption = "    Buchungen neu erstellen";
    p.FileNeu = getDBYearFile(p.FileAkt, p.JahrNeu);
    p.FileCopy = p.FileNeu;
    if (const std::string plain = getDBYearFile(p.FileAkt, ""); Exists(plain))
      p.Msg = "Achtung: Die folgende Datei ist vorhanden ->" + plain + "\n";
    if (Exists(p.FileNeu)) {
      p.Msg = "Neueröffnung bereits durchgeführt\n";
      p.OkEnabled = false;
    }
  }
  p.CopyExists = Exists(p.FileCopy);
  if (!d.getSum("Bil").IsZero()) p.Msg += "Saldo Bilanz ist nicht null.\n";
  p.MsgVisible = !p.Msg.empty();
  if (p.MsgVisible && p.OkEnabled) p.Msg += "Neueröffnung trotzdem durchführen?";
  p.Beleg = "1";
  return p;
}

bool TYearEnd::OpenBooks(bool Exclusive) {
  vlm::TVLMDatabase& db = *FDbm.VlmDatabase1;
  db.Close();
  db.SetExclusive(Exclusive);
  try {
    if (FDbm.DBOpen(false)) return true;
  } catch (const std::exception&) {
    // Held by another session: told by the caller.
  }
  db.Close();
  db.SetExclusive(false);
  return false;
}

bool TYearEnd::Run(const TNeuPlan& Plan, const TNeuInput& Input) {
  const double start = std::floor(TextToDate(Input.Datum));
  if (start == 0) {
    MsgError("Eröffnungsdatum falsch");
    return false;
  }
  double end = 0;
  if (!Input.Date.empty()) {
    end = std::floor(TextToDate(Input.Date));
    if (end == 0 || end <= start) {
      MsgError("Abschlussdatum falsch");
      return false;
    }
  }
  const int32_t voucher = LeadingNumber(Input.Beleg);
  if (!IsTypedYes(ShowDlgBox("Buchhaltung wirklich neu eröffnen?\r(ja eingeben)", "ed", "nein"))) return false;

  if (!OpenBooks(true)) {
    OpenBooks(false);
    MsgError(kOtherSession);
    return false;
  }
  if (!Plan.FileNeu.empty()) return RunYearFiles(Plan, Input, start, end, voucher);
  if (Input.Copy) {
    FDbm.VlmDatabase1->Close();
    const std::string temp = TempName(Plan.FileCopy);
    try {
      FreshCopy(Plan.FileAkt, temp);
      if (Input.DefBuch) MarkFinal(temp, true);
      if (OnCopied) OnCopied(temp);
      const std::string dated = Plan.FileCopy + "_" + DayText(FDbm.Hooks().TheClock().Today());
      if (Exists(Plan.FileCopy) && !Exists(dated)) CopyFileLZ(Plan.FileCopy, dated);
      PutInPlace(temp, Plan.FileCopy);
    } catch (const std::exception& e) {
      // The books stay closed and unchanged; the user opens them again.
      RemoveDatabaseFile(temp);
      FDbm.VlmDatabase1->SetExclusive(false);
      MsgError(e.what());
      return false;
    }
    if (!OpenBooks(true)) {
      OpenBooks(false);
      MsgError(kOtherSession);
      return false;
    }
  }
  try {
    Roll(start, end, voucher);
  } catch (const std::exception& e) {
    OpenBooks(false);
    MsgError(e.what());
    return false;
  }
  OpenBooks(false);
  Msg("Neueröffnung durchgeführt!");
  return true;
}

bool TYearEnd::RunYearFiles(const TNeuPlan& Plan, const TNeuInput& Input, double Start, double End, int32_t Voucher) {
  vlm::TVLMDatabase& db = *FDbm.VlmDatabase1;
  db.Close();
  // The new year is made and rolled under a name of its own, so the year's
  // file appears whole and rolled or not at all.
  const std::string temp = TempName(Plan.FileNeu);
  try {
    FreshCopy(Plan.FileAkt, temp);
    if (OnCopied) OnCopied(temp);
    db.SetDatabaseFileName(temp);
    if (!OpenBooks(true)) throw plat::os::Exception("Fehler beim Öffnen der Datei \"" + temp + "\"");
    Roll(Start, End, Voucher);
    db.Close();
    PutInPlace(temp, Plan.FileNeu);
  } catch (const std::exception& e) {
    db.Close();
    RemoveDatabaseFile(temp);
    db.SetDatabaseFileName(Plan.FileAkt);
    OpenBooks(false);
    MsgError(e.what());
    return false;
  }
  db.SetDatabaseFileName(Plan.FileNeu);
  std::string failed;
  if (Input.DefBuch) {
    try {
      MarkFinal(Plan.FileAkt, false);
    } catch (const std::exception& e) {
      failed = e.what();
    }
  }
  OpenBooks(false);
  if (!failed.empty()) MsgError(failed);
  Msg("Neueröffnung durchgeführt!");
  return true;
}

void TYearEnd::Roll(double Start, double End, int32_t Voucher) {
  Tdbm& d = FDbm;
  TDataSet& man = *d.aMan;
  d.VlmDatabase1->StartTransaction();
  try {
    man.Refresh();
    man.Edit();
    man.FieldByName("Datum").SetAsDateTime(Start);
    man.FieldByName("Date").SetAsDateTime(End);
    man.FieldByName("Beleg").SetAsInteger(Voucher);
    man.Post();
    d.exec("delete from Journal");
    // The balance sheet carries its balance; every other account starts at
    // 0. Two statements over the chart instead of an edit of each row: the
    // right-hand sides read the row as it was.
    d.exec("update Konto set Betrb=Betrbz, Betrvj=Betre, Betra=Betre, Anz=0\r\n"
           "where Art=\"1\" and (Kat=\"1\" or Kat=\"2\");");
    if (OnRoll) OnRoll();
    d.exec("update Konto set Betrb=Betrbz, Betrvj=Betre, Betra=0, Betre=0, Anz=0\r\n"
           "where not (Art=\"1\" and (Kat=\"1\" or Kat=\"2\"));");
    d.VlmDatabase1->Commit(true);
  } catch (...) {
    if (man.State() == plat::db::dsEdit) man.Cancel();
    d.VlmDatabase1->Rollback();
    throw;
  }
}

}  // namespace quv
