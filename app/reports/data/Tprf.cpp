// The statement engine's state and the account evaluation dataset: build,
// debit/credit split, column totals and the period recomputation.
#include "app/reports/data/Tprf.h"

#include <algorithm>

#include "app/data/books/CommandWords.h"
#include "app/data/books/RecordHelpers.h"
#include "app/data/services/Texts.h"

namespace quv {

using plat::db::ftAutoInc;
using plat::db::ftBlob;
using plat::db::ftBoolean;
using plat::db::ftCurrency;
using plat::db::ftDate;
using plat::db::ftDateTime;
using plat::db::ftFloat;
using plat::db::ftInteger;
using plat::db::ftMemo;
using plat::db::ftString;
using plat::os::Variant;

// Joins a transaction that is already running and leaves its end to whoever started it. FOwn marks
// an own transaction, the only kind that End and the destructor touch.
TReadUnit::TReadUnit(vlm::TVLMDatabase& Db) : FDb(Db) {
  if (!FDb.InTransaction()) {
    FDb.StartTransaction();
    FOwn = true;
  }
}

// FOwn is still set here only when End was not reached, for example because an exception left the
// reading code. The catch matters because an exception leaving a destructor would end the program.
TReadUnit::~TReadUnit() {
  if (!FOwn) return;
  try {
    FDb.Rollback();
  } catch (...) {
    // Nothing was written: a failed end of the read changes nothing.
  }
}

void TReadUnit::End() {
  if (!FOwn) return;
  // Cleared before the commit, so that a commit that throws is not followed by a rollback in the
  // destructor.
  FOwn = false;
  FDb.Commit(false);
}

void SetCurr(plat::db::TDataSet& DataSet, std::string_view Field, TCurrency Value) {
  DataSet.FieldByName(Field).SetAsCurrency(Value.AsDouble());
}

Tprf::Tprf(Tdbm& Dbm) : FDbm(Dbm) {
  aKtoX = std::make_unique<plat::db::TClientDataSet>();
  aKtoX->SetName("aKtoX");
  auto& k = aKtoX->FieldDefs();
  k.Add("Id", ftString, 14);
  k.Add("KtoNr", ftString, 12);
  k.Add("Ident", ftInteger);
  k.Add("Kat", ftString, 1);
  k.Add("Art", ftString, 1);
  k.Add("Synonym", ftString, 12);
  k.Add("Bezeichnung", ftString, 255);
  k.Add("Bez2", ftString, 30);
  for (const char* f : {"Betra", "BetraS", "BetraH", "Betre", "BetrS", "BetrH", "Betrvj", "Betrb", "Betrbz", "Betrx",
                        "BetraFrw", "BetreFrw"})
    k.Add(f, ftCurrency);
  k.Add("Waehrung", ftString, 3);
  k.Add("Anz", ftInteger);
  k.Add("Kst", ftString, 6);
  k.Add("MwSt", ftString, 3);
  k.Add("Status", ftString, 3);
  k.Add("Inaktiv", ftBoolean);
  for (const char* c : {"1", "2", "3", "4"})
    for (const char* s : {"S", "H", "SH"}) k.Add(std::string("Betr") + c + s, ftCurrency);
  aKtoX->SetIndexFieldNames("Id");
  aKtoX->CreateDataSet();

  aJouX = std::make_unique<plat::db::TClientDataSet>();
  aJouX->SetName("aJouX");
  auto& j = aJouX->FieldDefs();
  j.Add("Auto", ftAutoInc);
  j.Add("Id", ftInteger);
  j.Add("Ref", ftInteger);
  j.Add("Datum", ftDate);
  j.Add("Sammel", ftInteger);
  j.Add("Status", ftString, 3);
  j.Add("DatErf", ftDateTime);
  j.Add("DatMut", ftDateTime);
  for (const char* f : {"SKto", "HKto", "Beleg"}) j.Add(f, ftString, 12);
  for (const char* f : {"Betrag", "Betragx", "BetrFrw"}) j.Add(f, ftCurrency);
  j.Add("Waehrung", ftString, 3);
  j.Add("Kurs", ftFloat);
  j.Add("Kst", ftString, 12);
  j.Add("MwSt", ftString, 3);
  j.Add("MwstBetr", ftCurrency);
  j.Add("MwstSKto", ftString, 12);
  j.Add("MwstHKto", ftString, 12);
  j.Add("AdrNr", ftInteger);
  j.Add("Text", ftString, 255);
  j.Add("Notiz", ftMemo);
  // The attachment itself (Data) is printed by no statement: lines carry
  // only its name, so that a journal of large attachments costs no more
  // memory than one without.
  j.Add("DataName", ftString, 255);
  j.Add("Kto", ftString, 12);
  j.Add("GKto", ftString, 12);
  for (const char* f : {"BetrS", "BetrH", "SumS", "SumH", "SumSH"}) j.Add(f, ftCurrency);
  aJouX->CreateDataSet();
}

Tprf::~Tprf() = default;

std::string Tprf::DataValue(std::string_view Name) const {
  // The "=" is part of the comparison, so a search for "Tit" does not stop at "Titel=x". The first
  // matching entry wins.
  const std::string prefix = std::string(Name) + "=";
  for (const std::string& d : data)
    if (d.compare(0, prefix.size(), prefix) == 0) return d.substr(prefix.size());
  return {};
}

void Tprf::RunTab(const std::string& Sql) {
  // The query is shared through the data module, so an earlier statement's result and filter are
  // removed before the new text goes in.
  vlm::TVLMQuery& q = *FDbm.qTab;
  q.Close();
  q.SetFiltered(false);
  q.SetSQLText(Sql);
  q.Open();
}

void Tprf::OpenTab(const std::string& Sql) { RunTab(Sql); }

// ---- build -----------------------------------------------------------------------------

void Tprf::CreaKtox(std::string_view KatList, bool KindMode) {
  plat::db::TClientDataSet& x = *aKtoX;
  x.SetFiltered(false);
  x.EmptyDataSet();
  FKtoNr.clear();
  std::string cond;
  // KatList "1,2" with KtoFilter "Art='1'" gives "where (Kat='1' or Kat='2') and (Art='1')". The
  // brackets keep the "or" from bypassing the second condition; with both empty the whole chart is
  // read.
  for (const std::string& e : SplitStr(KatList, ",")) {
    if (e.empty()) continue;
    cond += (cond.empty() ? "" : " or ") + std::string("Kat='") + e + "'";
  }
  if (!cond.empty()) cond = "(" + cond + ")";
  if (!KtoFilter.empty()) cond += (cond.empty() ? "" : " and ") + std::string("(") + KtoFilter + ")";
  RunTab("select * from Konto " + (cond.empty() ? std::string() : "where " + cond + " ") + "order by Id");
  vlm::TVLMQuery& q = *FDbm.qTab;
  const std::string columns[][3] = {{f1, "Betr1S", "Betr1H"}, {f2, "Betr2S", "Betr2H"},
                                    {f3, "Betr3S", "Betr3H"}, {f4, "Betr4S", "Betr4H"}};
  std::string prevId = " ", prevArt = "1";
  x.DisableControls();
  try {
    for (q.First(); !q.Eof(); q.Next()) {
      std::string art = DBGetStr(&q, "Art");
      if (art < "1") continue;
      const std::string id = DBGetStr(&q, "Id");
      // A heading after an account or after a deeper heading gets a blank row in front: "B" after
      // "C" does, "C" after "B" does not. The blank row has no kind, so CalcKtoxSal passes over
      // it. As prevArt starts with "1", a chart that opens with a heading begins with a blank row.
      if (art >= "A" && (prevArt == "1" || art < prevArt)) {
        x.Append();
        x.FieldByName("Id").SetAsString(prevId + "z");
        x.Post();
      }
      prevId = id;
      prevArt = art;
      x.Append();
      if (KindMode) {
        for (const char* f : {"Id", "KtoNr", "Kat", "Art", "Bezeichnung"}) x.FieldByName(f).SetValue(q.FieldValue(f));
      } else {
        DBCopyFields(&q, &x);
      }
      // Kind "3" counts as an ordinary account from here on. prevArt changes too, otherwise a
      // heading right after it would get no blank row.
      if (art == "3") {
        x.FieldByName("Art").SetAsString("1");
        art = prevArt = "1";
      }
      if (art == "2") x.FieldByName("KtoNr").Clear();
      if (!KindMode) {
        setKtoXBetr("Betra");
        // The parts of Betre are called BetrS and BetrH, without the second "e", so the default
        // names would not fit.
        setKtoXBetr("Betre", "BetrS", "BetrH");
        for (int c = 0; c < 4; ++c)
          setKtoXBetr(columns[c][0], columns[c][1], columns[c][2], std::string("Betr") + char('1' + c) + "SH");
      } else {
        const std::string kat = DBGetStr(&x, "Kat");
        const bool heading = art >= "A";
        for (int c = 1; c <= 3; ++c) {
          const std::string n = "Betr" + std::to_string(c);
          // Kind mode starts from zero instead of null: a heading on both sides, an account only
          // on the side of its category, its other side staying null.
          if (heading || (art == "1" && !CreditSide(kat))) SetCurr(x, n + "S", {});
          if (heading || (art == "1" && CreditSide(kat))) SetCurr(x, n + "H", {});
        }
      }
      x.Post();
    }
  } catch (...) {
    if (x.State() != plat::db::dsBrowse) x.Cancel();
    x.EnableControls();
    FDbm.qTab->Close();
    throw;
  }
  x.EnableControls();
  FDbm.qTab->Close();
  IndexKtoX();
  // Kind mode ends without totals and with the cursor behind the last row, where IndexKtoX left
  // it.
  if (KindMode) return;
  SumLevels(x, "Betre,Betra,BetrS,BetrH");
  for (int c = 0; c < 4; ++c)
    if (!columns[c][0].empty()) {
      const std::string n = "Betr" + std::to_string(c + 1);
      SumLevels(x, n + "S," + n + "H," + n + "SH");
    }
  if (!f1.empty()) CalcKtoxSal();
  x.First();
}

void Tprf::btKtoClick() { CreaKtox(""); }

void Tprf::IndexKtoX() {
  FKtoNr.clear();
  plat::db::TClientDataSet& x = *aKtoX;
  // The walk runs in Id order and emplace keeps an existing entry, so a number that occurs twice
  // leads to its first row.
  for (x.First(); !x.Eof(); x.Next()) {
    const std::string nr = DBGetStr(&x, "KtoNr");
    if (!nr.empty()) FKtoNr.emplace(nr, x.GetBookmark());
  }
}

bool Tprf::FindKtoNr(const std::string& KtoNr) {
  const auto it = FKtoNr.find(KtoNr);
  if (it == FKtoNr.end() || !aKtoX->BookmarkValid(it->second)) return false;
  aKtoX->GotoBookmark(it->second);
  return true;
}

void Tprf::setKtoXBetr(std::string_view Source, std::string_view Debit, std::string_view Credit,
                       std::string_view Signed) {
  // The current row must already be in edit or insert state; posting it is left to the caller.
  if (Source.empty()) return;
  plat::db::TDataSet& x = *aKtoX;
  const std::string art = DBGetStr(&x, "Art");
  if (art.empty() || art == "2") return;
  const std::string debit = Debit.empty() ? std::string(Source) + "S" : std::string(Debit);
  const std::string credit = Credit.empty() ? std::string(Source) + "H" : std::string(Credit);
  // Source amounts are debit-positive. In category "2" a Betra of -500 gives BetraH 500, BetraS
  // null and, when named, a signed amount of 500. Clearing both parts first removes what an
  // earlier split left on the other side.
  TCurrency v = FieldCurr(x, Source);
  x.FieldByName(debit).Clear();
  x.FieldByName(credit).Clear();
  if (!Signed.empty()) x.FieldByName(Signed).Clear();
  if (CreditSide(DBGetStr(&x, "Kat"))) {
    v = -v;
    SetCurr(x, credit, v);
  } else {
    SetCurr(x, debit, v);
  }
  if (!Signed.empty()) SetCurr(x, Signed, v);
}

void Tprf::CalcKtoxSal() {
  TCurrency* sums[] = {&b1s, &b1h, &b2s, &b2h, &b3s, &b3h};
  const char* fields[] = {"Betr1S", "Betr1H", "Betr2S", "Betr2H", "Betr3S", "Betr3H"};
  for (TCurrency* s : sums) *s = {};
  plat::db::TClientDataSet& x = *aKtoX;
  const plat::db::TBookmark place = x.GetBookmark();
  x.DisableControls();
  for (x.First(); !x.Eof(); x.Next()) {
    // Headings already contain the accounts below them; adding them would count the same money
    // twice.
    if (DBGetStr(&x, "Art") != "1") continue;
    for (int i = 0; i < 6; ++i) *sums[i] += FieldCurr(x, fields[i]);
  }
  if (!place.empty() && x.BookmarkValid(place)) x.GotoBookmark(place);
  x.EnableControls();
}

// ---- period recomputation ------------------------------------------------------------------

void Tprf::CalcKtoXBuch(std::string_view Extra) {
  // Extra replaces the range's filter and is not combined with it. With neither, the whole journal
  // is read.
  std::string range;
  if (!Extra.empty()) range = "where " + std::string(Extra);
  else if (!Range.Filter.empty()) range = "where " + Range.Filter;
  // Each posting moves up to four account sides (as the balance update
  // does); the sides are summed per account first, so that every row of the
  // evaluation is edited once, however many postings there are.
  struct TSum {
    TCurrency Betrag;
    int32_t Anz = 0;
  };
  std::unordered_map<std::string, TSum> sums;
  sums.reserve(static_cast<size_t>(std::max(aKtoX->RecordCount(), 0)));
  // One read transaction over the whole journal: the file is locked and
  // checked once, not once per page.
  TReadUnit unit(*FDbm.VlmDatabase1);
  RunTab("select SKto, HKto, Betrag, MwstBetr, MwstSKto, MwstHKto from Journal " + range);
  {
    vlm::TVLMQuery& q = *FDbm.qTab;
    plat::db::TField& sKto = q.FieldByName("SKto");
    plat::db::TField& hKto = q.FieldByName("HKto");
    plat::db::TField& betrag = q.FieldByName("Betrag");
    plat::db::TField& mwst = q.FieldByName("MwstBetr");
    plat::db::TField& mwstS = q.FieldByName("MwstSKto");
    plat::db::TField& mwstH = q.FieldByName("MwstHKto");
    auto add = [&](const plat::db::TField& Kto, TCurrency Amount) {
      // A side without an amount is not counted in Anz either.
      if (Amount.IsZero()) return;
      // A null number reads as empty: it moves no account.
      std::string nr = Kto.AsString();
      if (nr.empty()) return;
      TSum& s = sums[std::move(nr)];
      s.Betrag += Amount;
      ++s.Anz;
    };
    q.DisableControls();
    for (q.First(); !q.Eof(); q.Next()) {
      // Example: 100 from debit 1000 to credit 3000, with VAT 8, MwstSKto 3000 and MwstHKto 2200.
      // Account 1000 gets 100, 3000 gets -100 and 8, and 2200 gets -8. So 3000 ends at -92 with a
      // count of 2, and all sides together come to zero.
      const TCurrency b = TCurrency::FromDouble(betrag.AsCurrency());
      add(sKto, b);
      add(hKto, -b);
      if (!mwst.IsNull()) {
        const TCurrency m = TCurrency::FromDouble(mwst.AsCurrency());
        if (!m.IsZero()) {
          add(mwstS, m);
          add(mwstH, -m);
        }
      }
    }
    q.EnableControls();
    q.Close();
  }
  unit.End();
  plat::db::TClientDataSet& x = *aKtoX;
  x.DisableControls();
  for (x.First(); !x.Eof(); x.Next()) {
    x.Edit();
    // Starts again from the opening amount; the Betre copied by the build is not used. With Betra
    // 500 and postings of 100 and -30, Betre becomes 570 and Anz 2.
    TCurrency betre = FieldCurr(x, "Betra");
    int32_t anz = 0;
    if (x.FieldByName("Betra").IsNull()) x.FieldByName("Betre").Clear();
    if (DBGetStr(&x, "Art") == "1") {
      // Only the first postable row of a number takes the postings, as a
      // lookup by number finds only that one.
      const auto it = sums.find(DBGetStr(&x, "KtoNr"));
      if (it != sums.end()) {
        betre += it->second.Betrag;
        anz = it->second.Anz;
        sums.erase(it);
      }
    }
    // An account with neither an opening amount nor a posting keeps a null Betre; a single posting
    // is enough to give it a value.
    if (!x.FieldByName("Betra").IsNull() || anz > 0) SetCurr(x, "Betre", betre);
    // The period's postings only: the year's count would keep accounts
    // without a movement in the period in every "no postings" filter.
    x.FieldByName("Anz").SetAsInteger(anz);
    const std::string kat = DBGetStr(&x, "Kat");
    // With Extra, the new balance of categories "1" and "2" also becomes their opening amount,
    // while other categories keep theirs. CreaKtoStatement uses this to carry the opening balance
    // forward to the start of the period.
    if (!Extra.empty() && (kat == "1" || kat == "2")) {
      x.FieldByName("Betra").SetValue(x.FieldByName("Betre").Value());
      setKtoXBetr("Betra");
    }
    // Column 1 is filled from Betre whatever f1 names; columns 2 to 4 keep what the build put
    // there.
    setKtoXBetr("Betre", "Betr1S", "Betr1H", "Betr1SH");
    x.Post();
  }
  x.EnableControls();
  SumLevels(x, "Betr1S,Betr1H,Betr1SH");
  CalcKtoxSal();
  x.First();
}

// ---- account statements ------------------------------------------------------------------

void Tprf::CreaKtoStatement(double DatStart) {
  // CreaKtox reads this field, so it must be set before the build; it stays set afterwards.
  KtoFilter = "Art='1'";
  if (!Range.KtoFilter.empty()) KtoFilter += " and " + Range.KtoFilter;
  CreaKtox("");
  // For an opening date of 1 January and a period from 1 April, the postings before 1 April are
  // added to the opening balances. If the period starts on the opening date, those balances
  // already fit and this step is left out.
  if (Range.DatVon > DatStart) CalcKtoXBuch("Datum<'" + IsoDay(Range.DatVon) + "'");
  CreaJoux(Range.Filter);
  // Anz becomes the number of the account's lines in the period, so that
  // "no postings" means none in the period the statement shows.
  std::unordered_map<std::string, int32_t> lines;
  plat::db::TClientDataSet& j = *aJouX;
  j.DisableControls();
  plat::db::TField& kto = j.FieldByName("Kto");
  for (j.First(); !j.Eof(); j.Next()) ++lines[kto.AsString()];
  j.First();
  j.EnableControls();
  plat::db::TClientDataSet& x = *aKtoX;
  x.DisableControls();
  for (x.First(); !x.Eof(); x.Next()) {
    // CalcKtoXBuch may have left the count of postings before the period in Anz, so an account
    // without lines is set to 0 here.
    const auto it = lines.find(DBGetStr(&x, "KtoNr"));
    const int32_t n = it == lines.end() ? 0 : it->second;
    if (x.FieldByName("Anz").IsNull() || x.FieldByName("Anz").AsInteger() != n) {
      x.Edit();
      x.FieldByName("Anz").SetAsInteger(n);
      x.Post();
    }
  }
  x.EnableControls();
  // The filter comes last because the loop above has to reach every account. The next CreaKtox
  // switches it off again.
  if (KtoBuch0) {
    x.SetFilterText("Art='1' and (Anz>0 or Betre<>0)");
    x.SetFiltered(true);
  }
  x.First();
}

}  // namespace quv
