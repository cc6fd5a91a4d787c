#pragma once
// Tprf: the statement engine. It computes every figure a statement prints,
// headless, into two in-memory datasets and a few state fields that the
// report templates read:
//   aKtoX  the account evaluation: one row per account or heading of the
//          chart, amounts split into debit and credit by category, headings
//          holding the totals of the postable rows below them;
//   aJouX  the statement lines: one line per account side of a posting.
// The dispatch that chooses a statement's categories, columns and titles
// sets the state fields and calls the builders here.
//
// Invariants:
//   1. In every amount column of an account row exactly one of the debit and
//      the credit part is set; the signed amount equals the part that is
//      set, credit-side categories ("2,4,6,B,D") shown with reversed sign.
//   2. A heading (kind "A" to "E") holds the sum of the postable rows below
//      it; rows of category "9" and "A" to "D" are never summed.
//   3. The column totals b1s..b3h hold exactly the money of the rows the
//      statement shows: no account adds to a total without adding to a row.
//   4. A period recomputation counts in Anz only the postings of the period.
//   5. Amounts are added as TCurrency; nulls stay nulls where nothing was
//      added.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/data/books/AmountsYears.h"
#include "app/data/books/Currency.h"
#include "app/data/books/DataModule.h"
#include "app/data/books/MasterDataRules.h"
#include "platform/db/ClientDataSet.h"

namespace quv {

// What the report variables learn from the windows; the main window fills
// it. Unset: the option is off and the lists are empty.
struct TReportUi {
  // "Budget Betrag in Kontoauszug" (edBudgetKto).
  std::function<bool()> BudgetKto;
  // Whether the lists behind the journal page's VAT code and cost-centre
  // fields hold at least one entry.
  std::function<bool()> HasMwstCodes, HasKst;
};

// The values of the range dialog that the statements read; the multi-page
// dialog fills them.
struct TRangeSel {
  double DatVon = 0, DatBis = 0;
  // A date condition on the journal, empty for the whole period.
  std::string Filter;
  // A condition on the account table.
  std::string KtoFilter;
  // "QUV Auswertung (A4 hoch)".
  bool edQUVHoch = false;
};

// A transaction around a long read, when none is running: the books file is
// locked and checked once for the read, not once per page.
class TReadUnit {
public:
  explicit TReadUnit(vlm::TVLMDatabase& Db);
  ~TReadUnit();
  TReadUnit(const TReadUnit&) = delete;
  TReadUnit& operator=(const TReadUnit&) = delete;
  void End();

private:
  vlm::TVLMDatabase& FDb;
  bool FOwn = false;
};

class Tprf {
public:
  explicit Tprf(Tdbm& Dbm);
  ~Tprf();
  Tprf(const Tprf&) = delete;
  Tprf& operator=(const Tprf&) = delete;

  // ------------------------------------------------------------ state
  std::string Report, Titel, DatVonBis, Tit1, Tit2, Tit3, TitS, TitH, Sal1Txt, Sal2Txt;
  // Source fields of amount columns 1 to 4 (Betra, Betre, Betrvj, Betrb,
  // Betrbz); empty: the column is not used.
  std::string f1, f2, f3, f4;
  std::string KtoFilter, q;
  bool zebra = true, KtoBuch0 = false;
  int32_t Zu = 0;
  double faktor = 1.0;
  std::vector<std::string> data;
  TBetr betr;
  TRangeSel Range;
  // Column totals of columns 1 to 3.
  TCurrency b1s, b1h, b2s, b2h, b3s, b3h;
  // Running debit and credit sums while a report walks the account rows and
  // statement lines; the VAT statement's input and output tax so far.
  TCurrency Soll, Haben;
  // The running sums before the current statement line, the sums as they
  // stood when the current account row was reached, and the last balance a
  // balance variable computed.
  TCurrency Soll_1, Haben_1, BestandSoll, BestandHaben, Saldo;
  TReportUi Ui;

  std::unique_ptr<plat::db::TClientDataSet> aKtoX, aJouX;

  // Where clipboard text goes; without it the text is kept in ClipboardText.
  std::function<void(const std::string&)> SetClipboardText;
  std::string ClipboardText;

  // ------------------------------------------------ account evaluation
  void CreaKtox(std::string_view KatList, bool KindMode = false);
  // Splits Source of the current row into Debit and Credit (default Source
  // + "S" / "H") and, when named, the signed field.
  void setKtoXBetr(std::string_view Source, std::string_view Debit = {}, std::string_view Credit = {},
                   std::string_view Signed = {});
  void CalcKtoxSal();
  // Balances from the opening balances and the postings of the range's
  // Filter, or of Extra when given.
  void CalcKtoXBuch(std::string_view Extra = {});
  void btKtoClick();

  // The account statements' data: the postable accounts, their balances at
  // the period's start, the period's lines, each account's lines counted
  // into Anz; with KtoBuch0 the accounts without a line and without a
  // balance are filtered out. DatStart is the client's opening date.
  void CreaKtoStatement(double DatStart);

  // ---------------------------------------------- kind groups, summaries
  void calcArten(std::string_view Scope);
  void KorrBilZu();
  void KorrSachgrZu();

  // -------------------------------------------- staged income statement
  void CreaKtoErSt(std::string Function);

  // ------------------------------------- journal, VAT and cost-centre data
  void CreaJoux(std::string_view Condition = {});
  // The query texts that the journal, cost-centre and VAT statements run.
  static std::string JournalBaseSql();
  static std::string KstSql(std::string_view Filter);
  static std::string MwstSql(std::string_view Filter);
  static std::string TJouSql(double Today);
  // "Beleg": the postings of one reference number.
  static std::string BelegSql(int32_t Ref);
  // "BelegX", "JouX" (the journal's filter) and "Jou", "Jouq" (the range's
  // Filter): the postings of the condition, empty for all.
  static std::string JouSql(std::string_view Condition);
  // Runs Sql in the data module's qTab and leaves it open.
  void OpenTab(const std::string& Sql);
  void dbMwstFirst();
  // "TVorsteuer", "TSteuer", "Vorsteuer", "Steuer" on qTab's current row;
  // an empty variant for other names.
  plat::os::Variant dbMwstXGetValue(std::string_view Name);

  // ------------------------------------------- report source handlers
  // Called by the report component as it walks dbKonto and dbKtoJou, and
  // for every variable of the user sources (ReportSources.h).
  void dbKontoFirst();
  void dbKontoNext();
  void dbKtoJouFirst();
  void dbKtoJouNext();
  void dbKtoJouXGetValue(const std::string& Name, plat::os::Variant& Value);
  void dbVarGetValue(const std::string& Name, plat::os::Variant& Value);
  void dbKontoXGetValue(const std::string& Name, plat::os::Variant& Value);

  // The value of Name in data ("Name=value"), empty when missing.
  std::string DataValue(std::string_view Name) const;

private:
  void RunTab(const std::string& Sql);
  void IndexKtoX();
  bool FindKtoNr(const std::string& KtoNr);
  void AddKindKey(plat::db::TDataSet& Account, const std::string& Key);
  void EmptySide();

  Tdbm& FDbm;
  // The qTab row whose VAT is in Soll/Haben: a row asked twice adds once.
  int32_t FMwstRow = 0;
  // KtoNr to row of aKtoX, made after each build.
  std::unordered_map<std::string, plat::db::TBookmark> FKtoNr;
};

// Writes an amount into a currency field.
void SetCurr(plat::db::TDataSet& DataSet, std::string_view Field, TCurrency Value);
// A date as SQL and filters compare it: "2024-04-01".
std::string IsoDay(double Date);

}  // namespace quv
