// The handlers the report component calls while it walks the statement
// rows: running sums over account rows and statement lines, and the values
// of the report and statement variables.
//
// Invariants:
//   1. The running sums change only in the walk handlers, once per row the
//      report reaches: asking a variable never moves a sum, so a variable
//      shown twice prints the same value twice.
//   2. Soll_1/Haben_1 are the sums before the current statement line;
//      BestandSoll/BestandHaben the sums when the account row was reached.
//   3. Amounts are added and compared as TCurrency; a computed amount is
//      rounded to 1/10000, an exact half to the even neighbour.
#include <algorithm>
#include <cmath>

#include "app/data/books/AmountsYears.h"
#include "app/data/books/CommandWords.h"
#include "app/data/books/MasterDataRules.h"
#include "app/data/services/Numbers.h"
#include "app/data/services/Texts.h"
#include "app/reports/data/Tprf.h"

namespace quv {

using plat::os::Variant;

namespace {

Variant Amount(TCurrency C) { return Variant::FromCurrency(C.AsDouble()); }

// The amount when it is at least 0, else the empty text.
Variant NotNegative(TCurrency C) { return C >= TCurrency{} ? Amount(C) : Variant(std::string()); }

// A number of ten-thousandths to the nearest whole one, an exact half to the
// even neighbour (the default rounding of the floating-point unit).
TCurrency RoundUnits(double Units) { return TCurrency::FromUnits(std::llrint(Units)); }

}  // namespace

void Tprf::dbKontoFirst() {
  Soll = Haben = Soll_1 = Haben_1 = {};
  if (Zu > 0) Zu = 2;
  dbKontoNext();
}

void Tprf::dbKontoNext() {
  plat::db::TDataSet& x = *aKtoX;
  if (x.Eof()) {
    if (Zu == 2) Zu = 1;
    return;
  }
  if (Report.rfind("Kto", 0) == 0) {
    Soll = Haben = Soll_1 = Haben_1 = {};
    aJouX->SetFilterText("Kto='" + DBGetStr(&x, "KtoNr") + "'");
    aJouX->SetFiltered(true);
    Soll += FieldCurr(x, "BetraS");
    Haben += FieldCurr(x, "BetraH");
  } else if (DBGetStr(&x, "Art") == "1") {
    Soll += FieldCurr(x, "BetrS");
    Haben += FieldCurr(x, "BetrH");
  }
  BestandSoll = Soll;
  BestandHaben = Haben;
}

void Tprf::dbKtoJouFirst() {
  if (!aJouX->IsEmpty()) dbKtoJouNext();
}

void Tprf::dbKtoJouNext() {
  plat::db::TDataSet& j = *aJouX;
  if (j.Eof()) return;
  Soll_1 = Soll;
  Haben_1 = Haben;
  Soll += FieldCurr(j, "BetrS");
  Haben += FieldCurr(j, "BetrH");
}

void Tprf::dbKtoJouXGetValue(const std::string& Name, Variant& Value) {
  if (Name == "Eof") Value = Variant(aJouX->Eof());
}

void Tprf::dbVarGetValue(const std::string& Name, Variant& Value) {
  if (Name == "DatVon") Value = Variant::FromDate(Range.DatVon);
  else if (Name == "DatBis") Value = Variant::FromDate(Range.DatBis);
  else if (Name == "DatVonBis") Value = Variant(DatVonBis);
  else if (Name == "Titel") Value = Variant(Titel);
  else if (Name == "Lizenz") Value = Variant(DBGetStr(FDbm.aMan.get(), "Name"));
  else if (Name == "Zebra") Value = Variant(zebra);
  else if (Name == "txtMwst") Value = Variant(Ui.HasMwstCodes && Ui.HasMwstCodes() ? "MwSt" : "");
  else if (Name == "txtKst") Value = Variant(Ui.HasKst && Ui.HasKst() ? "Kst" : "");
  else if (Name == "txtSoll") Value = Variant("Soll");
  else if (Name == "txtHaben") Value = Variant("Haben");
  else if (Name == "txtVeraenderung") Value = Variant("V e r \xC3\xA4 n d e r u n g");
}

void Tprf::dbKontoXGetValue(const std::string& Name, Variant& Value) {
  plat::db::TDataSet& x = *aKtoX;
  Value = Variant(std::string());
  const std::string kat = DBGetStr(&x, "Kat");
  const bool credit = CreditSide(kat);
  auto signedAmount = [&](TCurrency C) { return credit ? -C : C; };
  const TCurrency sums[3][2] = {{b1s, b1h}, {b2s, b2h}, {b3s, b3h}};

  if (Name == "TitBudget") {
    if (Ui.BudgetKto && Ui.BudgetKto() && InList(kat, "3,4,5,6"))
      Value = Variant("Budget: " + FmtBetr(true, false, signedAmount(FieldCurr(x, "Betrb")).AsDouble()));
  } else if (Name == "Eof") {
    Value = Variant(x.Eof());
  } else if (Name == "KontoTitel") {
    Value = Variant("Konto:  " + DBGetStr(&x, "KtoNr") + ", " + DBGetStr(&x, "Bezeichnung"));
  } else if (Name == "Zu") {
    Value = Variant(!DBGetStr(&x, "KtoNr").empty() && Zu > 0);
  } else if (Name == "Tit1") {
    Value = Variant(Tit1);
  } else if (Name == "Tit2") {
    Value = Variant(Tit2);
  } else if (Name == "Tit3") {
    Value = Variant(Tit3);
  } else if (Name == "TitS") {
    Value = Variant(TitS);
  } else if (Name == "TitH") {
    Value = Variant(TitH);
  } else if (Name == "BestandSoll") {
    if (kat == "1" || kat == "2") {
      if (!BestandSoll.IsZero()) Value = Amount(BestandSoll);
      else if (InList(kat, "1,3,5,9,A,C") && BestandHaben.IsZero()) Value = Amount({});
    }
  } else if (Name == "BestandHaben") {
    if (kat == "1" || kat == "2") {
      if (!BestandHaben.IsZero()) Value = Amount(BestandHaben);
      else if (credit && BestandSoll.IsZero()) Value = Amount({});
    }
  } else if (Name == "SummeSoll") {
    Value = Amount(Soll);
  } else if (Name == "SummeHaben") {
    Value = Amount(Haben);
  } else if (Name == "SummeSoll_1") {
    Value = Amount(Soll_1);
  } else if (Name == "SummeHaben_1") {
    Value = Amount(Haben_1);
  } else if (Name == "SaldoSoll") {
    Saldo = Haben - Soll;
    Value = NotNegative(Saldo);
  } else if (Name == "SaldoHaben") {
    Saldo = Soll - Haben;
    Value = NotNegative(Saldo);
  } else if (Name == "TotalSoll" || Name == "TotalHaben") {
    Value = Amount(std::max(Soll, Haben));
  } else if (Name == "SaldoSH") {
    Value = Amount(signedAmount(Soll - Haben));
  } else if (Name == "SaldoSH_1") {
    Value = Amount(signedAmount(Soll_1 - Haben_1));
  } else if (Name == "Sal1Txt") {
    Value = Variant(Sal1Txt);
  } else if (Name == "Sal2Txt") {
    Value = Variant(Sal2Txt);
  } else if (Name == "prSaldo") {
    Value = Variant(!(b1s == b1h && b2s == b2h && b3s == b3h));
  } else if (Name.size() == 5 && (Name.compare(0, 3, "Sum") == 0 || Name.compare(0, 3, "Sal") == 0 ||
                                  Name.compare(0, 3, "Tot") == 0) &&
             Name[3] >= '1' && Name[3] <= '3') {
    // Sum1S .. Tot3X: the column totals, their balances and the larger side.
    const int c = Name[3] - '1';
    const TCurrency s = sums[c][0], h = sums[c][1];
    const std::string col = std::string("Betr") + Name[3];
    const std::string what = Name.substr(0, 3) + Name[4];
    if (what == "SumS") Value = Amount(s);
    else if (what == "SumH") Value = Amount(h);
    else if (what == "SalS") Value = NotNegative(Zu == 2 ? FieldCurr(x, col + "H") - FieldCurr(x, col + "S") : h - s);
    else if (what == "SalH") Value = NotNegative(Zu == 2 ? FieldCurr(x, col + "S") - FieldCurr(x, col + "H") : s - h);
    else if (what == "TotX") Value = Amount(std::max(s, h));
  } else if (Name.size() == 6 && Name.compare(0, 3, "Sal") == 0 && Name[3] >= '1' && Name[3] <= '3' &&
             Name.compare(4, 2, "SH") == 0) {
    const int c = Name[3] - '1';
    Value = Amount(sums[c][0] - sums[c][1]);
  }

  // The rest only on rows of a kind from "1", spacer lines ("2") excepted.
  const std::string art = DBGetStr(&x, "Art");
  if (art.empty() || art < "1" || art == "2") return;
  if (Name == "BestandPlus" || Name == "BestandMinus") {
    const TCurrency d = signedAmount(FieldCurr(x, "Betre") - FieldCurr(x, "Betra"));
    if (Name == "BestandPlus" && d >= TCurrency{}) Value = Amount(d);
    if (Name == "BestandMinus" && d < TCurrency{}) Value = Amount(-d);
  } else if (Name == "BudgetBetr" || Name == "BudgetDif" || Name == "BudgetDif100") {
    const TCurrency b = RoundUnits(static_cast<double>(FieldCurr(x, "Betr2SH").Units()) * faktor);
    const TCurrency a = FieldCurr(x, "Betr1SH");
    const TCurrency d = a - b;
    if (Name == "BudgetBetr") {
      Value = Amount(b);
    } else if (Name == "BudgetDif") {
      Value = Amount(d);
    } else {
      TCurrency p = TCurrency::FromUnits(100 * 10000);
      if (!b.IsZero()) p = RoundUnits(100.0 / b.AsDouble() * d.AsDouble() * 10000.0);
      if (a.IsZero() || b.IsZero()) p = TCurrency::FromUnits(100 * 10000);
      if (a == b) p = {};
      if (p == TCurrency::FromUnits(100 * 10000) && d < TCurrency{}) p = -p;
      Value = Amount(p);
    }
  } else if (Value.IsString() && Value.AsAnsiString().empty()) {
    const std::string prefix = Name + "=";
    for (const std::string& entry : data)
      if (entry.compare(0, prefix.size(), prefix) == 0) {
        Value = Variant(entry.substr(prefix.size()));
        return;
      }
    if (betr.isSet(Variant(Name))) Value = Amount(betr.r(Variant(Name)));
  }
}

}  // namespace quv
