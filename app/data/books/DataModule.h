#pragma once
// Tdbm: the data module, the one owner of a books file's database component,
// tables and queries, and the place of every posting rule.
//
// Lifecycle (DataModule.cpp): a missing books file is created from the
// built-in schema script; an older one is upgraded; the client password is
// asked; then the tables open and the main window is told.
//
// Invariants of the books (the rules in PostingRules.cpp keep them):
//   1. Every posting moves debit and credit alike: for each postable account,
//      Betre = opening balance + the sum of the journal rows' amounts and VAT
//      parts on its debit side - those on its credit side, and Anz counts
//      those amounts that are not zero.
//   2. A posting, an edit or a delete is one unit: its balance updates, its
//      journal write and the voucher counter are committed together or not
//      at all (a failed check, lock, write or a cancel leaves every balance
//      as it was).
//   3. A final row (Status "1") is never edited or deleted, unless the
//      program runs with "-def".
//   4. An upgrade never leaves the books file missing or half written: the
//      new file is complete before the old one is moved aside.
//   5. The voucher counter advances only past the voucher actually posted.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/data/books/BooksHooks.h"
#include "app/data/books/Currency.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMQuery.h"
#include "engine/components/VLMTable.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSource.h"

namespace quv {

// The result of the last VAT split.
struct TMwstRec {
  std::string Code, Kat, Typ, SKto, HKto, Text;
  TCurrency Betr;
  double Satz = 0;
};

// The highest reference number of the journal.
inline constexpr const char* kNextRefSql = "select Max(Ref) as Ct from Journal;";

class Tdbm : public plat::db::TComponent {
public:
  // Needs a started engine. Becomes the instance dbm() answers.
  explicit Tdbm(TBooksHooks Hooks = {});
  ~Tdbm() override;
  Tdbm(const Tdbm&) = delete;
  Tdbm& operator=(const Tdbm&) = delete;
  std::string_view ClassName() const override { return "Tdbm"; }

  TBooksHooks& Hooks() { return FHooks; }

  // ------------------------------------------------------------ components
  // Databases first: they are freed last.
  std::unique_ptr<vlm::TVLMDatabase> VlmDatabase1, VlmDbAlt, VlmDbNeu;
  std::unique_ptr<vlm::TVLMTable> aJournal, aMan, aKonto, aMwst, aKto1, aSKto, aHKto, aVorlage, aText, aIni, aKst;
  std::unique_ptr<vlm::TVLMTable> aTabAlt, aTabNeu;
  std::unique_ptr<plat::db::TClientDataSet> aJouAlt;
  std::unique_ptr<vlm::TVLMQuery> qExec, aExec, qQuery, qTab;
  std::unique_ptr<plat::db::TDataSource> dJournal, dKonto, dMan, dbMwst, dKonto1, dbKst, dbSKto, dbHKto;

  // ------------------------------------------------------------ plain values
  // "-def" on the command line: final rows may be changed.
  bool DefOverride = false;
  // The journal action under way: "ins", "mut", "del" ("dup", "sto" set by
  // the main window); empty between actions.
  std::string jouAct;
  // The report period kept for statements.
  double DatVon = 0, DatBis = 0;
  // The day of the row current when the insert or edit began.
  double aDat = 0;
  // Postings come from the pending-postings window.
  bool btJouImport = false;
  plat::db::TBookmark bookmark;
  TMwstRec MwstRec;

  // --------------------------------------------------------------- lifecycle
  // Opens the books file named by VlmDatabase1 (creating or upgrading it
  // first); with CheckPassword the password dialog is asked.
  bool DBOpen(bool CheckPassword);
  bool CreaDB(vlm::TVLMDatabase* Db);
  // Upgrades a file older than the current schema; nullptr is VlmDatabase1.
  bool DBUpdate(vlm::TVLMDatabase* Db = nullptr);
  // Tests: called with each table copied during an upgrade, before its rows
  // are counted; raising there fails the upgrade.
  std::function<void(const std::string& Table, plat::db::TDataSet& Target)> OnUpgradeCopied;

  // ------------------------------------------------------------------ queries
  int32_t exec(std::string_view Sql);
  int32_t getInt(std::string_view Sql);
  int32_t getCount(std::string_view Table, std::string_view Condition);
  // The highest Ref plus 1 (1 for an empty journal): the last entry of
  // index "JouRef", read through a table kept open for it, or kNextRefSql
  // where the journal has no such index.
  int32_t getNextRef();
  double getDatMax();
  double getDatLast();
  TCurrency getSum(std::string_view Word);

  // ------------------------------------------------------------ posting rules
  bool getKto(std::string Kto, bool Synonym);
  bool chkJouKto(std::string_view Selector);
  int32_t setBeleg();
  void chkDefBuch();
  // The VAT split of Row into MwstRec (and into the row while it is edited).
  double calcMwst(plat::db::TDataSet& Row);
  void setJouMwst(plat::db::TDataSet& Row);
  // Rounds to the client's step.
  double RundBetr(double Value);
  void BuchAll();

private:
  void WireEvents();
  // The master-data rules (MasterDataRules.cpp).
  void WireMasterEvents();
  void aKontoBeforePost();
  void aManBeforePost();
  void aMwstBeforePost();
  void aJournalBeforeInsert();
  void aJournalBeforeEdit();
  void aJournalAfterEdit();
  void aJournalNewRecord();
  void aJournalBeforePost();
  void PostRules();
  void aJournalAfterPost();
  void aJournalAfterCancel();
  void aJournalBeforeDelete();
  void aJournalAfterDelete();
  void aJournalBeforeClose();
  void ShowSaldo(bool Debit);
  void CopyToJouAlt();
  void LockClientRow();
  // aKto1 on the postable account KtoNr, aMwst on the VAT code Code; false
  // when there is none. Within a unit, what was found once is gone back to;
  // the accounts found stay for later units while the accounts table took
  // nothing but the rules' balance updates.
  bool FindPostable(std::string_view KtoNr);
  // Where the one postable row of number KtoNr stands, by index "KtoNr";
  // empty when there is none or more than one.
  plat::db::TBookmark PostableMark(std::string_view KtoNr);
  bool FindMwst(const std::string& Code);
  // Forgets what units found (a rollback, other books); EndUnitFinds what
  // serves only the unit that ends.
  void ForgetFound();
  void EndUnitFinds();
  void BeginUnit();
  void CommitUnit();
  void RollbackUnit();
  bool UpgradeInto(const std::string& Name, double Nr, std::string& Errors);

  TBooksHooks FHooks;
  // The journal in the order of index "JouRef": its last row holds the
  // highest Ref. Opened at the first posting; FNoRefIndex when it could not
  // be, so the query answers until the books are opened again.
  std::unique_ptr<vlm::TVLMTable> FRefs;
  bool FNoRefIndex = false;
  // The journal in stored order, read by BuchAll's check: a sum does not
  // depend on the order of its rows.
  std::unique_ptr<vlm::TVLMTable> FJouRows;
  // The accounts in the order of index "KtoNr", read to find a postable
  // account; FNoKtoIndex when it could not be opened, so aKto1 searches.
  std::unique_ptr<vlm::TVLMTable> FKtoNrs;
  bool FNoKtoIndex = false;
  // The voucher NewRecord proposed; a row still holding it takes the counter
  // as it stands when the post locks the client row.
  std::string FProposedBeleg;
  // The client's counter read under the lock of the running post.
  int32_t FCounter = 0;
  bool FInUnit = false;
  // Rows the rules found in one table, by key, and where they stand: they
  // serve the running unit, and later ones while the table's stamp, read
  // as another process left it, has moved since the first search by just
  // the rules' own posts through the dataset searched (Posts). Checked once
  // the running unit compared it; without a Stamp they serve one unit.
  struct TFoundRows {
    std::map<std::string, plat::db::TBookmark, std::less<>> Marks;
    uint64_t Stamp = 0;
    int64_t Posts = 0;
    bool Stamped = false, Checked = false;
    // Forgets the rows unless the table took nothing else; once per unit,
    // before its first search.
    void Check(vlm::TVLMDataSet& Table);
    void EndUnit();
    void Forget();
  };
  TFoundRows FKtoFound, FMwstFound;
  // The opening balance and number of the account row as its edit began
  // (0 and empty for a new row).
  TCurrency FKtoBetra;
  std::string FKtoNr;
};

// The data module in use, nullptr when there is none.
Tdbm* dbm();

// True when books are open; otherwise shows "Keine Datenbank offen!".
bool chkDBOpen();

// Gives a table's money fields their display and edit texts: thousands
// separators and two decimals, "Betrag" blank when zero, Null empty.
void SetAmountFormats(plat::db::TDataSet& Table);

}  // namespace quv
