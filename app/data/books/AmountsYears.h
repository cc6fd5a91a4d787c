#pragma once
// The small services the data module, the main window and the statements
// share: the amount dictionary, per-year file names, debit/credit and
// balance texts, group totals of an account evaluation, the posting
// controls by journal state, and the posting arithmetic (rounding step, VAT
// amount, balance update of one account and of one journal row).
//
// Invariants:
//   1. Balances are added as TCurrency: a reversal (factor -1) takes back
//      exactly what factor +1 applied.
//   2. KtoBetrAdd changes only postable accounts (Art "1"), and counts each
//      amount it adds in Anz by the factor.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/data/books/BooksHooks.h"
#include "app/data/books/Currency.h"
#include "platform/db/DataSet.h"
#include "platform/os/Variant.h"

namespace quv {

// Text key to amount, in the order the keys were first stored.
class TBetr {
public:
  bool isSet(const plat::os::Variant& Key) const;
  TCurrency r(const plat::os::Variant& Key) const;
  void w(const plat::os::Variant& Key, TCurrency Amount);
  void a(const plat::os::Variant& Key, TCurrency Amount);
  void Clear();
  // One line "key=amount\r\n" per key appended.
  void exp(std::string& Text) const;

private:
  std::vector<std::pair<std::string, TCurrency>> FItems;
  std::unordered_map<std::string, size_t> FIndex;
};

// The program's instance.
TBetr& Betr();

// The year of a year file ("buch_2023.quv" 2023), else 0. "?" is the open
// books file.
int32_t getDBYear(std::string_view FileName);
// The file of that year's books ("buch_2023.quv", "2024": "buch_2024.quv";
// an empty year: "buch.quv").
std::string getDBYearFile(std::string_view FileName, std::string_view Year);

// "S 1.234,50", "H 12,50", "0.00" (Null counts as 0).
std::string BetrSH(const plat::os::Variant& Amount);
// The account's Betre for display: credit-side categories with the sign
// reversed.
std::string KtoBetrText(plat::db::TDataSet& Konto);
// Writes into every group heading (kinds "A" to "E") of an account
// evaluation the totals of the detail accounts below it, for each field of
// the comma-separated list.
void SumLevels(plat::db::TDataSet& Konto, std::string_view FieldList);
// Enables the posting controls by the journal's state.
void ShowBuchState(plat::db::TDataSet& Journal, IBuchControls& Controls);
// Adds the simple-posting page's navigator filter to the journal's filter
// while that page is shown.
void SetBuchFilter(plat::db::TDataSet& Journal, ISimplePostingPage& Page);

// Rounds Value to the step of Rund hundredths (0: 0.01), ties to even.
double RundBetr(double Value, int32_t Rund);
// The VAT amount of a VAT category, type ("N" net, "B" gross), rate in
// percent and amount, rounded with Rund.
TCurrency MwstBetrag(std::string_view Kat, std::string_view Typ, double Satz, TCurrency Amount, int32_t Rund);
// Adds Amount x Factor to the postable account KtoNr's Betre and Factor to
// its Anz through Konto (filtered to postable accounts). False when nothing
// was to do. A failed edit or post raises the engine's error, the edit
// cancelled.
bool KtoBetrAdd(plat::db::TDataSet& Konto, std::string_view KtoNr, int32_t Factor, TCurrency Amount);
// Positions Konto on the postable account KtoNr; false when there is none.
using TKtoFinder = std::function<bool(plat::db::TDataSet& Konto, std::string_view KtoNr)>;
// The same, positioned by Find instead of a search of its own.
bool KtoBetrAdd(plat::db::TDataSet& Konto, std::string_view KtoNr, int32_t Factor, TCurrency Amount,
                const TKtoFinder& Find);
// Applies (Factor 1) or takes back (-1) a journal row's amount and VAT part;
// Find, when given, positions Konto on each account. The number of account
// rows it posted.
int32_t BuchKtoBetr(plat::db::TDataSet& Row, plat::db::TDataSet& Konto, int32_t Factor, const TKtoFinder& Find = {});

// A field's amount as TCurrency (Null is 0).
TCurrency FieldCurr(plat::db::TDataSet& DataSet, std::string_view Field);
TCurrency FieldCurr(const plat::db::TField& Field);

}  // namespace quv
