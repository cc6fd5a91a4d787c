#pragma once
// The sample books "S0" that tests, the books generator and the benchmarks
// start from: a client for 2024 with voucher counter 1, six postable
// accounts (bank 1000 with 5,000.00, its counterpart 2000, VAT account 2200,
// expense E 0290.3100, revenue R 0290.4100, the collective account "*") and
// four VAT codes on 2200 at 19 % (V19 gross and V9N net input tax, U19
// output tax, S61 a flat rate of 6.1 %). Accounts are written directly, as
// their own rules are not those of the journal.
#include <cstdint>
#include <string>

#include "app/data/books/DataModule.h"

namespace quv {

inline constexpr const char* kKtoBank = "1000";
inline constexpr const char* kKtoCapital = "2000";
inline constexpr const char* kKtoVat = "2200";
inline constexpr const char* kKtoExpense = "E 0290.3100";
inline constexpr const char* kKtoRevenue = "R 0290.4100";

// While it lives, accounts and VAT codes are written as they are, past the
// master-data rules, which would renumber or refuse sample charts such as
// "E 0290.3100".
class TRulesOff {
public:
  explicit TRulesOff(Tdbm& Dbm);
  ~TRulesOff();
  TRulesOff(const TRulesOff&) = delete;
  TRulesOff& operator=(const TRulesOff&) = delete;

private:
  vlm::TVLMTable &FKonto, &FMwst;
  plat::db::TDataSetNotifyEvent FKontoPost, FMwstPost;
};

// Opens (creating) the books file FileName in Dbm and fills it with S0.
void MakeSampleBooks(Tdbm& Dbm, const std::string& FileName);

// One posting through the journal's rules, as a window makes it: a new row,
// the values, "post". Beleg "" leaves the proposed voucher. Raises the
// rules' error, the row then cancelled.
void PostEntry(Tdbm& Dbm, double Datum, const std::string& SKto, const std::string& HKto, double Betrag,
               const std::string& Text, const std::string& MwSt = {}, const std::string& Beleg = {});

// Count valid postings through the rules, spread in date order over the
// sample's year, between random accounts of S0 with and without VAT codes;
// the same Seed gives the same postings.
void PostRandomEntries(Tdbm& Dbm, int32_t Count, uint32_t Seed);

}  // namespace quv
