// The data module's components and the lifecycle of a books file: creation
// from the schema script, upgrade of an older file, opening, and the small
// queries the rest of the program asks of the open books.
#include "app/data/books/DataModule.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/data/books/AmountsYears.h"
#include "app/data/books/CommandWords.h"
#include "app/data/books/TableExchange.h"
#include "app/data/services/Files.h"
#include "app/data/services/Messages.h"
#include "app/data/services/Numbers.h"
#include "platform/os/Locale.h"

namespace quv {

using plat::db::TDataSet;
using plat::os::Variant;

namespace {

// Set at the very end of the Tdbm constructor and cleared by its destructor, so dbm() gives null
// before a data module is fully built and after it is gone. It owns nothing; whoever creates the
// Tdbm also destroys it.
Tdbm* gDbm = nullptr;

// The schema's current version: a file at or below this one is upgraded.
constexpr double kUpgradeBelow = 3.049;

// Every table starts out bound by name to "Database", the name the constructor gives VlmDatabase1;
// a table meant for another file must be redirected afterwards, as aTabAlt and aTabNeu are. An
// empty Index leaves the index name unset.
std::unique_ptr<vlm::TVLMTable> MakeTable(const char* Name, const char* Table, const char* Index = "") {
  auto t = std::make_unique<vlm::TVLMTable>();
  t->SetName(Name);
  t->SetDatabaseName("Database");
  t->SetTableName(Table);
  if (*Index) t->SetIndexName(Index);
  return t;
}

std::unique_ptr<vlm::TVLMQuery> MakeQuery(const char* Name) {
  auto q = std::make_unique<vlm::TVLMQuery>();
  q->SetName(Name);
  q->SetDatabaseName("Database");
  return q;
}

// Tables and queries find their database through DatabaseName, not through a pointer, so this name
// must match the one they are given.
std::unique_ptr<vlm::TVLMDatabase> MakeDatabase(const char* Name, const char* DatabaseName) {
  auto db = std::make_unique<vlm::TVLMDatabase>();
  db->SetName(Name);
  db->SetDatabaseName(DatabaseName);
  db->SetMultiUser(true);
  db->SetMaxConnections(50);
  return db;
}

// Tests by opening the file for reading, so false also covers a file that is there but cannot be
// opened.
bool FileExists(const std::string& Name) {
  if (std::FILE* f = std::fopen(Name.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}


}  // namespace

// Amounts show with thousands separators and two decimals
// ("#,##0.00"), "Betrag" blank when zero ("#,##0.00;;#"); to edit, plain
// with two decimals ("0.00;;#" for "Betrag"). Null stays empty.
void SetAmountFormats(TDataSet& Table) {
  for (const std::unique_ptr<plat::db::TField>& f : Table.Fields()) {
    // A field that already has a text handler keeps it, which also makes a repeated call on the
    // same fields harmless.
    if (f->DataType() != plat::db::ftCurrency || f->OnGetText) continue;
    const bool blankZero = f->FieldName() == "Betrag";
    f->OnGetText = [blankZero](plat::db::TField& Sender, std::string& Text, bool Display) {
      Text = Sender.IsNull() ? std::string() : FmtBetr(!blankZero, !Display, Sender.AsCurrency());
    };
  }
}

Tdbm* dbm() { return gDbm; }

// Has a side effect: when no books are open the user gets an error box, so callers need no message
// of their own.
bool chkDBOpen() {
  if (gDbm && gDbm->VlmDatabase1->Connected()) return true;
  MsgError(std::string("Keine Datenbank offen!"));
  return false;
}

// Builds the components in dependency order: databases, tables and queries, then the data sources
// that point at the tables, then the links and events that need both. No database is opened here;
// DBOpen does that.
Tdbm::Tdbm(TBooksHooks Hooks) : FHooks(Hooks) {
  SetName("dbm");
  VlmDatabase1 = MakeDatabase("VlmDatabase1", "Database");
  VlmDatabase1->SetExclusive(false);
  VlmDatabase1->SetHandleShared(true);
  VlmDbAlt = MakeDatabase("VlmDbAlt", "DbAlt");
  VlmDbNeu = MakeDatabase("VlmDbNeu", "DbNeu");

  aJournal = MakeTable("aJournal", "Journal", "Journal");
  aJournal->SetFilterOptions(plat::db::foCaseInsensitive);
  aMan = MakeTable("aMan", "Mandant");
  aKonto = MakeTable("aKonto", "Konto", "Konto");
  aMwst = MakeTable("aMwst", "Mwst", "Mwst");
  aKto1 = MakeTable("aKto1", "Konto", "Konto");
  aKto1->SetFilterText("Art='1'");
  aKto1->SetFiltered(true);
  aSKto = MakeTable("aSKto", "Konto", "KtoNr");
  aHKto = MakeTable("aHKto", "Konto", "KtoNr");
  aVorlage = MakeTable("aVorlage", "Vorlage", "Vorlage");
  aText = MakeTable("aText", "Text", "Text");
  aIni = MakeTable("aIni", "Ini");
  aKst = MakeTable("aKst", "Kst", "Kst");
  aTabAlt = MakeTable("aTabAlt", "Version");
  aTabAlt->SetDatabaseName("DbAlt");
  aTabNeu = MakeTable("aTabNeu", "Version");
  aTabNeu->SetDatabaseName("DbNeu");
  // FRefs and FJouRows are cursors of their own on the journal. Moving them leaves the current row
  // of aJournal, and with it what dJournal shows, where it is.
  FRefs = MakeTable("aRefs", "Journal", "JouRef");
  FRefs->SetReadOnly(true);
  FJouRows = MakeTable("aJouRows", "Journal");
  FJouRows->SetReadOnly(true);
  FKtoNrs = MakeTable("aKtoNrs", "Konto", "KtoNr");
  FKtoNrs->SetReadOnly(true);
  aJouAlt = std::make_unique<plat::db::TClientDataSet>();
  aJouAlt->SetName("aJouAlt");

  qExec = MakeQuery("qExec");
  qExec->SetRequestLive(true);
  aExec = MakeQuery("aExec");
  qQuery = MakeQuery("qQuery");
  qTab = MakeQuery("qTab");

  dJournal = std::make_unique<plat::db::TDataSource>(aJournal.get());
  dKonto = std::make_unique<plat::db::TDataSource>(aKonto.get());
  dMan = std::make_unique<plat::db::TDataSource>(aMan.get());
  dbMwst = std::make_unique<plat::db::TDataSource>(aMwst.get());
  dKonto1 = std::make_unique<plat::db::TDataSource>(aKto1.get());
  dbKst = std::make_unique<plat::db::TDataSource>(aKst.get());
  dbSKto = std::make_unique<plat::db::TDataSource>(aSKto.get());
  dbHKto = std::make_unique<plat::db::TDataSource>(aHKto.get());

  // Both views are details of the journal: indexed by KtoNr and linked through SKto and HKto, they
  // follow the current journal row to its two accounts. The filter admits accounts with Art '1'
  // alone, so a row naming another kind of account leaves the view empty.
  for (vlm::TVLMTable* view : {aSKto.get(), aHKto.get()}) {
    view->SetReadOnly(true);
    view->SetFilterText("Art='1'");
    view->SetFiltered(true);
    view->SetMasterSource(dJournal.get());
  }
  aSKto->SetMasterFields("SKto");
  aHKto->SetMasterFields("HKto");
  aMan->AfterClose = [this](TDataSet&) { FHooks.MainWindow().ShowActive(); };
  // Runs after each opening of the journal, so fields created by that opening get their formats
  // too.
  aJournal->AfterOpen = SetAmountFormats;
  WireEvents();
  WireMasterEvents();
  // Published last, so nobody reaches a half-wired module through dbm().
  gDbm = this;
}

Tdbm::~Tdbm() {
  // Cleared only if it still points here; a module created later keeps its place.
  if (gDbm == this) gDbm = nullptr;
  // The datasets leave their databases before these are freed.
  aJournal->BeforeClose = nullptr;
  for (vlm::TVLMDatabase* db : {VlmDatabase1.get(), VlmDbAlt.get(), VlmDbNeu.get()}) {
    try {
      db->Close();
    } catch (...) {
      // Nothing more can be done for a file that fails to close at exit.
    }
  }
  aMan->AfterClose = nullptr;
}

// ------------------------------------------------------------------ creation

bool Tdbm::CreaDB(vlm::TVLMDatabase* Db) {
  const std::string script = LoadResText("db_crea.sql");
  const std::string old = aExec->DatabaseName();
  // Puts aExec back on its former database on every way out, exceptions included. Otherwise a
  // failed creation would leave later exec() calls aimed at the wrong file. The query is closed
  // before its database name changes.
  struct TRestore {
    vlm::TVLMQuery& Q;
    std::string Name;
    ~TRestore() {
      Q.Close();
      Q.SetDatabaseName(Name);
    }
  } restore{*aExec, old};
  aExec->Close();
  aExec->SetSQLText(script);
  aExec->SetDatabaseName(Db->DatabaseName());
  Db->CreateDatabase();
  aExec->ExecSQL();
  return true;
}

// ------------------------------------------------------------------- upgrade

bool Tdbm::DBUpdate(vlm::TVLMDatabase* Db) {
  // Without an argument the open books' own database is meant. A file that does not exist counts
  // as up to date, since there is nothing to convert.
  if (!Db) Db = VlmDatabase1.get();
  const std::string name = Db->DatabaseFileName();
  if (!FileExists(name)) return true;
  Db->Close();

  // The version is read as any session reads; only a file to upgrade is
  // then held exclusively while it is copied, so that no other session
  // writes into it behind the copy.
  double nr = 0;
  std::string errors;
  VlmDbAlt->Close();
  VlmDbAlt->SetDatabaseFileName(name);
  VlmDbAlt->SetExclusive(false);
  try {
    VlmDbAlt->Open();
    if (VlmDbAlt->TableExists("Version")) {
      aTabAlt->Close();
      aTabAlt->SetTableName("Version");
      try {
        aTabAlt->Open();
      } catch (const std::exception&) {
        VlmDbAlt->Close();
        return false;
      }
      aTabAlt->First();
      // An empty version table counts as version 0, as does a file without that table, where nr
      // keeps its initial value; both are upgraded.
      nr = aTabAlt->IsEmpty() ? 0 : aTabAlt->FieldByName("Nr").AsFloat();
      aTabAlt->Close();
      // The limit lies between two versions, so no exact comparison of doubles is needed: 3.05 is
      // left alone, 3.04 goes on to the upgrade.
      if (nr > kUpgradeBelow) {
        VlmDbAlt->Close();
        return true;
      }
    }
    VlmDbAlt->Close();
    VlmDbAlt->SetExclusive(true);
    VlmDbAlt->Open();
    // On success UpgradeInto has already closed both files and lifted the exclusive mode; the
    // clean-up below serves the failures and exceptions.
    if (UpgradeInto(name, nr, errors)) return true;
  } catch (const std::exception& e) {
    errors += std::string(e.what()) + "\n";
  }
  aTabAlt->Close();
  aTabNeu->Close();
  VlmDbAlt->Close();
  VlmDbAlt->SetExclusive(false);
  VlmDbNeu->Close();
  MsgError("Fehler beim Updaten\n" + errors);
  return false;
}

// Builds the new file beside the old one, checks it, and only then moves the
// old file to its backup name and the new one into its place. On a failure
// the new file is deleted and the old one stays where it was.
bool Tdbm::UpgradeInto(const std::string& Name, double Nr, std::string& Errors) {
  // The backup name: the version with three decimals and a counter.
  char version[32];
  // Example: version 3.04 gives "03.040", with counter 0 the suffix "~03.0400", and after the
  // replacement "~03_0400". If that name is taken, "~03_0401" is tried, up to counter 9. The comma
  // is replaced as well because the decimal sign printed depends on the locale.
  std::snprintf(version, sizeof version, "%06.3f", Nr);
  std::string backup;
  for (int i = 0; i <= 9 && backup.empty(); ++i) {
    std::string suffix = "~" + std::string(version) + std::to_string(i);
    for (char& c : suffix)
      if (c == '.' || c == ',') c = '_';
    if (!FileExists(Name + suffix)) backup = Name + suffix;
  }
  if (backup.empty()) {
    Errors += "Alle Sicherungsnamen belegt: " + Name + "~...\n";
    return false;
  }

  const std::string temp = Name + ".upd";
  VlmDbNeu->Close();
  VlmDbNeu->SetDatabaseFileName(temp);
  VlmDbNeu->DeleteDatabase();
  bool built = false;
  try {
    CreaDB(VlmDbNeu.get());
    VlmDbNeu->Open();
    for (const char* table : {"Mandant", "Konto", "Journal", "Mwst", "Kst", "Vorlage", "Text", "Ini"}) {
      // A table the old file lacks stays as the schema script created it.
      if (!VlmDbAlt->TableExists(table)) continue;
      aTabAlt->Close();
      aTabAlt->SetTableName(table);
      aTabNeu->Close();
      aTabNeu->SetTableName(table);
      aTabAlt->Open();
      aTabNeu->Open();
      // Emptied for each table, so the messages added below belong to this table alone.
      DBErrorList().clear();
      // The field list comes from the old table; columns that exist only in the new schema are not
      // in it.
      DBCopyTable(aTabAlt.get(), aTabNeu.get(), DBFieldNames(aTabAlt.get(), ","));
      if (OnUpgradeCopied) OnUpgradeCopied(table, *aTabNeu);
      // A row that fails to copy is recorded in DBErrorList, so the comparison of counts is what
      // reveals the loss: 120 old and 118 new rows give "118 von 120 Zeilen" plus the messages.
      // The loop goes on, so one run reports the shortfalls of all tables. The counts are taken
      // after OnUpgradeCopied, so a hook that adds or removes rows makes the upgrade fail.
      const int32_t from = aTabAlt->RecordCount(), to = aTabNeu->RecordCount();
      if (from != to) {
        Errors += std::string(table) + ": " + std::to_string(to) + " von " + std::to_string(from) + " Zeilen\n";
        for (const std::string& e : DBErrorList()) Errors += e + "\n";
      }
      aTabAlt->Close();
      aTabNeu->Close();
    }
    // Errors arrives empty from DBUpdate; a single entry from any table is enough to keep the new
    // file from being put in place.
    built = Errors.empty();
  } catch (const std::exception& e) {
    Errors += std::string(e.what()) + "\n";
  }
  // Tables first, then their databases: both files must be closed before they are renamed.
  aTabAlt->Close();
  aTabNeu->Close();
  VlmDbNeu->Close();
  VlmDbAlt->Close();
  VlmDbAlt->SetExclusive(false);
  if (built) {
    try {
      VlmDbAlt->RenameDatabase(backup);
      try {
        VlmDbNeu->RenameDatabase(Name);
        return true;
      } catch (...) {
        // The old file already bears its backup name here; it gets its own name back before the
        // exception goes on, so the books are still found under Name.
        VlmDbAlt->RenameDatabase(Name);
        throw;
      }
    } catch (const std::exception& e) {
      Errors += std::string(e.what()) + "\n";
    }
  }
  // Every failure ends here, whether in building or in renaming. The name is set again so that the
  // deletion hits the temporary file and not Name.
  VlmDbNeu->SetDatabaseFileName(temp);
  try {
    VlmDbNeu->DeleteDatabase();
  } catch (const std::exception& e) {
    Errors += std::string(e.what()) + "\n";
  }
  return false;
}

// ------------------------------------------------------------------- opening

bool Tdbm::DBOpen(bool CheckPassword) {
  VlmDatabase1->Close();
  // What was remembered about the previous file must not carry over: the two flags note a missing
  // index, and the next file may have it.
  ForgetFound();
  FNoRefIndex = false;
  FNoKtoIndex = false;
  if (!VlmDatabase1->Exists() && !CreaDB(VlmDatabase1.get())) return false;
  if (!DBUpdate()) return false;
  // Opened ahead of the other tables because the password to check is stored in it.
  aMan->Open();
  if (CheckPassword && !FHooks.PasswordDialog().exec(DBGetStr(aMan.get(), "Pw"))) {
    VlmDatabase1->Close();
    return false;
  }
  DatVon = 0;
  DatBis = 0;
  // The journal comes before aSKto and aHKto, which take their master values from it.
  for (TDataSet* ds : std::initializer_list<TDataSet*>{aKto1.get(), aKonto.get(), aJournal.get(), aVorlage.get(),
                                                       aMwst.get(), aSKto.get(), aHKto.get()})
    ds->Open();
  aJournal->Last();
  aText->Open();
  aKst->Open();
  aJouAlt->Close();
  // The old definitions are cleared first, so the client dataset has exactly the fields of the
  // journal just opened.
  aJouAlt->FieldDefs().Clear();
  DBCopyFieldDefs(aJournal.get(), aJouAlt.get());
  aJouAlt->CreateDataSet();

  IMainWindowHooks& main = FHooks.MainWindow();
  main.chkSammel();
  main.chkABestand();
  main.ClearTexts();
  main.ShowActive();
  // The window closes the books when the client data are not given.
  if (!aMan->Active()) return false;
  main.TabJournalEnter();
  std::vector<std::string> texts;
  for (aText->First(); !aText->Eof(); aText->Next()) texts.push_back(DBGetStr(aText.get(), "Text"));
  main.SetTexts(texts);
  // Asked afresh, because the window hooks called above may have closed the books.
  return VlmDatabase1->Connected();
}

// ------------------------------------------------------------------- queries

int32_t Tdbm::exec(std::string_view Sql) {
  // Uses aExec, which CreaDB borrows for a while, and returns the number of rows changed.
  // Exceptions reach the caller.
  aExec->Close();
  aExec->SetSQLText(Sql);
  aExec->ExecSQL();
  return aExec->RowsAffected();
}

// Gives the first column of the first row; no open books, no row and a null all give 0. It shares
// qQuery with getSum, so each closes it after reading and neither may rely on a result left there.
int32_t Tdbm::getInt(std::string_view Sql) {
  if (!VlmDatabase1->Connected()) return 0;
  qQuery->Close();
  qQuery->SetSQLText(Sql);
  qQuery->Open();
  const int32_t n = qQuery->IsEmpty() || qQuery->Fields()[0].IsNull() ? 0 : qQuery->Fields()[0].AsInteger();
  qQuery->Close();
  return n;
}

// Condition goes into the statement as it stands, so it must be finished SQL with its values
// already quoted: "Konto" and "Art='1'" give select count(*) as Ct from "Konto" where Art='1'.
int32_t Tdbm::getCount(std::string_view Table, std::string_view Condition) {
  std::string sql = "select count(*) as Ct from \"" + std::string(Table) + "\"";
  if (!Condition.empty()) sql += " where " + std::string(Condition);
  return getInt(sql);
}

// The last entry by index JouRef holds the highest Ref: 57 gives 58, an empty journal 1. If the
// index cannot be opened, FNoRefIndex spares later calls the attempt until the next DBOpen, and
// the query answers instead. The number is not reserved; two calls without a posting between them
// give the same one.
int32_t Tdbm::getNextRef() {
  // A query would be parsed, planned and opened on the journal anew for
  // each posting; the open index reads one entry.
  if (VlmDatabase1->Connected() && !FNoRefIndex) {
    if (!FRefs->Active()) {
      try {
        FRefs->Open();
      } catch (const std::exception&) {
        FNoRefIndex = true;
      }
    }
    if (FRefs->Active()) {
      FRefs->Last();
      return (FRefs->IsEmpty() ? 0 : FRefs->FieldByName("Ref").AsInteger()) + 1;
    }
  }
  return getInt(kNextRefSql) + 1;
}

// The client's date stands in only when the journal yields none. The silent "reopen" turns a
// failing query into an inactive one, which counts as no date. The filter is switched off because
// qTab is shared. aMan must be open.
double Tdbm::getDatMax() {
  qTab->Close();
  qTab->SetFiltered(false);
  qTab->SetSQLText("select Max(Datum) as D from Journal;");
  DBAct(qTab.get(), "reopen");
  const double d = qTab->Active() ? qTab->FieldByName("D").AsDateTime() : 0;
  qTab->Close();
  return d != 0 ? d : aMan->FieldByName("Datum").AsDateTime();
}

// Unlike getDatMax, takes the later of the two dates: with the last posting on day 45000 and the
// client's date 45010 this gives 45010, getDatMax 45000.
double Tdbm::getDatLast() {
  qTab->Close();
  qTab->SetFiltered(false);
  qTab->SetSQLText("select max(Datum) as Datum from Journal");
  DBAct(qTab.get(), "reopen");
  const double d = qTab->Active() ? qTab->FieldByName("Datum").AsDateTime() : 0;
  qTab->Close();
  return std::max(d, aMan->FieldByName("Datum").AsDateTime());
}

// Sums one column over the accounts with Art 1 and Kat 1 or 2: Betre for "Bil", Betra for "aBil".
// Any other word gives zero without a query, so only these two fixed names ever enter the SQL.
TCurrency Tdbm::getSum(std::string_view Word) {
  std::string field;
  if (Word == "Bil") field = "Betre";
  else if (Word == "aBil") field = "Betra";
  else return {};
  qQuery->Close();
  qQuery->SetSQLText("select sum(" + field + ") as Betr from Konto where Art=\"1\" and (Kat=\"1\" or Kat=\"2\")");
  qQuery->Open();
  const TCurrency sum = FieldCurr(*qQuery, "Betr");
  qQuery->Close();
  return sum;
}

}  // namespace quv
