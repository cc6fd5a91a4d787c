#pragma once
// The rules of the chart of accounts, the client row and the VAT codes that
// do not need the data module: the account-number scheme of the
// public-sector chart, the sort key it gives, the sign in which credit-side
// amounts are shown and typed, and what counts as a duplicate key.
//
// Invariants kept by these rules with the data module's events
// (MasterDataRules.cpp):
//   1. An account's Id is a one-character group prefix followed by its
//      KtoNr, so the index on Id orders the chart: balance sheet, income
//      statement, investment, the further group, auxiliary accounts.
//   2. An account's number and kind agree with its category; a number that
//      does not is refused, never stored.
//   3. Betre = Betra + the postings: changing the opening balance moves the
//      running balance by the same amount.
//   4. An account with postings keeps its number and kind 1, and is not
//      deleted.
#include <exception>
#include <string>
#include <string_view>

namespace quv {

// Categories whose amounts are stored negative and shown positive.
bool CreditSide(std::string_view Kat);

// The amount of an account of category Kat as shown ("#,##0.00", Display)
// or edited ("0.00").
std::string KBetrText(std::string_view Kat, bool Display, double Amount);
// A typed amount of an account of category Kat, as stored.
double KBetrValue(std::string_view Kat, std::string_view Text);

// The number rules: checks KtoNr against Kat and Art, and sets Art and Id as
// the scheme gives them (Id unchanged for categories without rules). Raises
// the database error with the rule's message.
void chkKtoNr(const std::string& KtoNr, const std::string& Kat, std::string& Art, std::string& Id);

// True for an engine error of a violated primary key or unique index.
bool IsKeyViolation(const std::exception& E);

}  // namespace quv
