// The posting rules: the journal table's events of the data module, the
// account lookup, the VAT split and the recomputation of every balance.
//
// A posting is one engine transaction (invariant 2 of DataModule.h): it
// starts as BeforePost (BeforeDelete) begins and is committed in AfterPost
// (AfterDelete), once the balances, the journal row and the voucher counter
// are written. A failed check, a failed account update, a failed journal
// write and a cancel roll it back, and the account and client tables are
// read again, so nothing of the posting remains.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "app/data/books/AmountsYears.h"
#include "app/data/books/CommandWords.h"
#include "app/data/books/DataModule.h"
#include "app/data/services/Numbers.h"
#include "engine/foundation/VLMFinally.h"
#include "platform/db/DatabaseError.h"
#include "platform/os/Locale.h"

namespace quv {

using plat::db::TDataSet;
using plat::os::Variant;

namespace {

[[noreturn]] void Refuse(const char* Message) { throw plat::db::EDatabaseError(Message); }

bool Editing(const TDataSet& Ds) { return Ds.State() == plat::db::dsEdit || Ds.State() == plat::db::dsInsert; }

// The account found for one side of the journal row, with its default VAT
// code as it was read.
struct TJouKtoSide {
  bool Found = false;
  std::string MwSt;
};

// chkJouKto, telling what it found on each side.
bool CheckJournalAccounts(Tdbm& Dm, std::string_view Selector, TJouKtoSide& S, TJouKtoSide& H);

// The voucher as a number, 0 unless the whole text is one.
int32_t StrictNumber(const std::string& Text) {
  int32_t n = 0;
  return plat::os::TryStrToInt(Text, n) && !Text.empty() && Text.find_first_not_of("0123456789") == std::string::npos
             ? n
             : 0;
}

// The two account views read the accounts table again, under one shared
// lock of it rather than one each; nothing else is read meanwhile.
void RefreshAccountViews(Tdbm& Dm) {
  const vlm::TVLMStatementRead accounts(Dm.aKto1.get(), Dm.aKto1->Active());
  for (vlm::TVLMTable* view : {Dm.aSKto.get(), Dm.aHKto.get()}) DBAct(view, "refresh");
}

// The table's change stamp as another process left it; false when it
// keeps none or cannot be read now: what was found then serves the running
// unit alone.
bool FreshStamp(vlm::TVLMDataSet& Table, uint64_t& Stamp) {
  try {
    return Table.Active() && Table.TableChangeStamp(true, Stamp);
  } catch (const std::exception&) {
    return false;
  }
}

void SetText(TDataSet& Ds, const char* Field, const std::string& Value) {
  TField& f = Ds.FieldByName(Field);
  if (Value.empty()) {
    if (!f.IsNull()) f.Clear();
  } else if (f.AsString() != Value) {
    f.SetAsString(Value);
  }
}

}  // namespace

void Tdbm::WireEvents() {
  aJournal->BeforeInsert = [this](TDataSet&) { aJournalBeforeInsert(); };
  aJournal->BeforeEdit = [this](TDataSet&) { aJournalBeforeEdit(); };
  aJournal->AfterEdit = [this](TDataSet&) { aJournalAfterEdit(); };
  aJournal->OnNewRecord = [this](TDataSet&) { aJournalNewRecord(); };
  aJournal->BeforePost = [this](TDataSet&) { aJournalBeforePost(); };
  aJournal->AfterPost = [this](TDataSet&) { aJournalAfterPost(); };
  aJournal->AfterCancel = [this](TDataSet&) { aJournalAfterCancel(); };
  aJournal->BeforeDelete = [this](TDataSet&) { aJournalBeforeDelete(); };
  aJournal->AfterDelete = [this](TDataSet&) { aJournalAfterDelete(); };
  aJournal->BeforeClose = [this](TDataSet&) { aJournalBeforeClose(); };
  // A journal write that fails after the balances were updated takes the
  // whole unit back.
  aJournal->OnPostError = [this](TDataSet&, plat::os::Exception&, plat::db::TDataAction&) { RollbackUnit(); };
  aJournal->OnDeleteError = [this](TDataSet&, plat::os::Exception&, plat::db::TDataAction&) { RollbackUnit(); };
  dbSKto->OnDataChange = [this](plat::db::TDataSource&, plat::db::TField*) { ShowSaldo(true); };
  dbHKto->OnDataChange = [this](plat::db::TDataSource&, plat::db::TField*) { ShowSaldo(false); };
}

// ----------------------------------------------------------------- the unit

void Tdbm::BeginUnit() {
  if (FInUnit) RollbackUnit();
  VlmDatabase1->StartTransaction();
  FInUnit = true;
}

void Tdbm::CommitUnit() {
  if (!FInUnit) return;
  FInUnit = false;
  EndUnitFinds();
  VlmDatabase1->Commit(true);
}

void Tdbm::RollbackUnit() {
  if (!FInUnit) return;
  FInUnit = false;
  ForgetFound();
  for (TDataSet* ds : {static_cast<TDataSet*>(aKto1.get()), static_cast<TDataSet*>(aMan.get())})
    if (Editing(*ds)) ds->Cancel();
  VlmDatabase1->Rollback();
  // The tables show the stored values again.
  for (TDataSet* ds : {static_cast<TDataSet*>(aKto1.get()), static_cast<TDataSet*>(aMan.get())})
    if (ds->Active()) ds->Refresh();
}

// -------------------------------------------------------------- the accounts

bool Tdbm::getKto(std::string Kto, bool Synonym) {
  if (Kto == "#S") Kto = DBGetStr(aJournal.get(), "SKto");
  else if (Kto == "#H") Kto = DBGetStr(aJournal.get(), "HKto");
  if (Kto.empty()) {
    if (!Synonym) return false;
    Kto = "*";
  }
  if (!aKto1->Active()) aKto1->Open();
  if (!aKto1->IsEmpty() && DBGetStr(aKto1.get(), "KtoNr") == Kto) return true;
  // The searches read the accounts through several datasets: one shared
  // lock of the accounts table serves them all (see FindPostable).
  const vlm::TVLMStatementRead accounts(aKto1.get(), true);
  if (FindPostable(Kto)) return true;
  return Synonym && aKto1->Locate("Art;Synonym", {Variant("1"), Variant(Kto)}, 0);
}

// A posting comes back to the same accounts up to three times (the check,
// the VAT account, each balance update), and the next posting mostly to
// the same ones again: a search by number plans and runs a scan each time,
// a bookmark reads the one row. The row there is read again and must still
// be that postable account, else it is searched anew. What earlier units
// found is trusted only while the accounts table, read as another process
// left it, took nothing since the first of them was searched but the
// rules' own balance updates through aKto1: any other change there (a
// number, a postable mark, an insert or a delete, a recomputation, another
// process's commit, a rollback) may make another row the one a search
// finds, and all are searched anew.
//
// The index search, the row's read and a search of aKto1 run under one
// shared lock of the accounts table, taken at once: each would take and
// give back its own. Only the accounts table is read under it, so it waits
// for nothing another session could hold while waiting for it.
bool Tdbm::FindPostable(std::string_view KtoNr) {
  TDataSet& k = *aKto1;
  const vlm::TVLMStatementRead accounts(aKto1.get(), aKto1->Active());
  if (FInUnit) {
    if (!FKtoFound.Checked) FKtoFound.Check(*aKto1);
    if (auto it = FKtoFound.Marks.find(KtoNr); it != FKtoFound.Marks.end()) {
      // Gone to even when the table stands there: the row is read again, as
      // another process may have changed it since, and its edit would fail.
      try {
        k.GotoBookmark(it->second);
        if (DBGetStr(&k, "KtoNr") == KtoNr && DBGetStr(&k, "Art") == "1") return true;
      } catch (const plat::os::Exception&) {
        // Gone meanwhile: searched below.
      }
    }
  }
  // The index finds the row without a scan; the row is read again through
  // aKto1 and must be that postable account, else aKto1 searches.
  bool found = false;
  if (const plat::db::TBookmark mark = PostableMark(KtoNr); !mark.empty()) {
    try {
      k.GotoBookmark(mark);
      found = DBGetStr(&k, "KtoNr") == KtoNr && DBGetStr(&k, "Art") == "1";
    } catch (const plat::os::Exception&) {
      // Gone meanwhile: searched below.
    }
  }
  if (!found && !k.Locate("Art;KtoNr", {Variant("1"), Variant(std::string(KtoNr))}, 0)) return false;
  if (FInUnit) FKtoFound.Marks.insert_or_assign(std::string(KtoNr), k.GetBookmark());
  return true;
}

plat::db::TBookmark Tdbm::PostableMark(std::string_view KtoNr) {
  if (FNoKtoIndex || !VlmDatabase1->Connected()) return {};
  vlm::TVLMTable& t = *FKtoNrs;
  if (!t.Active()) {
    try {
      t.Open();
    } catch (const std::exception&) {
      FNoKtoIndex = true;
      return {};
    }
  }
  // The rows from the first key not below KtoNr whose numbers differ from it
  // in case at most: there the index keeps every row of that number.
  const auto sameLetters = [](std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  const vlm::TVLMStatementRead scan(&t);
  t.FindNearest({Variant(std::string(KtoNr))});
  TField &nr = t.FieldByName("KtoNr"), &art = t.FieldByName("Art");
  plat::db::TBookmark mark;
  for (; !t.Eof(); t.Next()) {
    const std::string n = nr.AsString();
    if (!sameLetters(n, KtoNr)) break;
    if (n != KtoNr || art.AsString() != "1") continue;
    if (!mark.empty()) return {};
    mark = t.GetBookmark();
  }
  return mark;
}

// The rules look for the posting's VAT code twice (the check, the split),
// and later postings for the same ones: found once, a code is gone back to
// by where it stands while the codes table took no change since (see
// TFoundRows). The stamp and the row's read or the search that follows
// take one shared lock of the codes table (each would take its own), at
// once where the stamp is read.
bool Tdbm::FindMwst(const std::string& Code) {
  if (aMwst->Filtered()) aMwst->SetFiltered(false);
  const vlm::TVLMStatementRead codes(aMwst.get(), aMwst->Active() && FInUnit && !FMwstFound.Checked);
  if (FInUnit) {
    if (!FMwstFound.Checked) FMwstFound.Check(*aMwst);
    if (auto it = FMwstFound.Marks.find(Code); it != FMwstFound.Marks.end()) {
      // Still on it, aMwst holds the row as stored: nothing changed since.
      if (aMwst->GetBookmark() == it->second && DBGetStr(aMwst.get(), "Code") == Code) return true;
      try {
        aMwst->GotoBookmark(it->second);
        if (DBGetStr(aMwst.get(), "Code") == Code) return true;
      } catch (const plat::os::Exception&) {
        // Gone meanwhile: searched below.
      }
    }
  }
  if (!aMwst->Locate("Code", Variant(Code), 0)) return false;
  if (FInUnit) FMwstFound.Marks.insert_or_assign(Code, aMwst->GetBookmark());
  return true;
}

// A table's stamp moves with every change, another process's commit too,
// and each post by exactly one: a stamp just as far from the one taken as
// the rules posted since tells those posts were all. It runs under the
// searching function's lock of the table, so the searches after it read
// the table as stamped.
void Tdbm::TFoundRows::Check(vlm::TVLMDataSet& Table) {
  Checked = true;
  uint64_t now = 0;
  const bool stamped = FreshStamp(Table, now);
  if (!(stamped && Stamped && !Marks.empty() && now == Stamp + static_cast<uint64_t>(Posts))) Marks.clear();
  Stamp = now;
  Posts = 0;
  Stamped = stamped;
}

void Tdbm::TFoundRows::EndUnit() {
  Checked = false;
  if (!Stamped) Marks.clear();
}

void Tdbm::TFoundRows::Forget() {
  Marks.clear();
  Stamped = false;
  EndUnit();
}

void Tdbm::ForgetFound() {
  FKtoFound.Forget();
  FMwstFound.Forget();
}

void Tdbm::EndUnitFinds() {
  FKtoFound.EndUnit();
  FMwstFound.EndUnit();
}

bool Tdbm::chkJouKto(std::string_view Selector) {
  TJouKtoSide s, h;
  return CheckJournalAccounts(*this, Selector, s, h);
}

namespace {

bool CheckJournalAccounts(Tdbm& Dm, std::string_view Selector, TJouKtoSide& S, TJouKtoSide& H) {
  auto& aJournal = Dm.aJournal;
  auto& aKto1 = Dm.aKto1;
  if (!aJournal->Active()) return false;
  // Both sides' searches, and the account views that follow a number
  // written back, read only the accounts: under one shared lock of them.
  const vlm::TVLMStatementRead accounts(aKto1.get(), aKto1->Active());
  bool found = false;
  for (const char side : {'s', 'h'}) {
    if (Selector.find(side) == std::string_view::npos) continue;
    const char* field = side == 's' ? "SKto" : "HKto";
    std::string kto = DBGetStr(aJournal.get(), field);
    if (kto.empty()) kto = "*";
    found = Dm.getKto(kto, true);
    if (found && Editing(*aJournal)) {
      const std::string nr = DBGetStr(aKto1.get(), "KtoNr");
      if (DBGetStr(aJournal.get(), field) != nr) aJournal->FieldByName(field).SetAsString(nr);
    }
    TJouKtoSide& result = side == 's' ? S : H;
    result.Found = found;
    result.MwSt = found ? DBGetStr(aKto1.get(), "MwSt") : std::string();
  }
  return found;
}

}  // namespace

int32_t Tdbm::setBeleg() {
  aMan->Refresh();
  const int32_t n = DBGetInt(aMan.get(), "Beleg");
  if (n != 0) {
    if (!Editing(*aJournal)) aJournal->Edit();
    aJournal->FieldByName("Beleg").SetAsString(std::to_string(n));
  }
  return n;
}

void Tdbm::chkDefBuch() {
  if (!DefOverride && DBGetStr(aJournal.get(), "Status") == "1") Refuse("Definitiv verbucht!");
}

double Tdbm::RundBetr(double Value) { return quv::RundBetr(Value, DBGetInt(aMan.get(), "Rund")); }

// ------------------------------------------------------------------ VAT split

void Tdbm::setJouMwst(TDataSet& Row) {
  if (!Editing(Row)) return;
  TField& betr = Row.FieldByName("MwstBetr");
  if (betr.IsNull() || FieldCurr(Row, "MwstBetr") != MwstRec.Betr) betr.SetAsCurrency(MwstRec.Betr.AsDouble());
  SetText(Row, "MwstSKto", MwstRec.SKto);
  SetText(Row, "MwstHKto", MwstRec.HKto);
}

namespace {

// A VAT code as the split needs it.
struct TMwstCode {
  std::string Kat, Typ, Text, Kto;
  double Satz = 0;
};

TMwstCode ReadMwstCode(TDataSet& Mwst) {
  return {DBGetStr(&Mwst, "Kat"), DBGetStr(&Mwst, "Typ"), DBGetStr(&Mwst, "Text"), DBGetStr(&Mwst, "Kto"),
          DBGetFloat(&Mwst, "Satz")};
}

// The split of an amount between the accounts S and H by a VAT code found
// in the table into Rec (whose Code is set); Postable tells whether the
// code's account is a postable account. False when the code's account is
// not postable: the amount then stands without VAT accounts.
template <class TPostable>
bool SplitMwst(TMwstRec& Rec, const TMwstCode& Code, TCurrency Amount, const std::string& S, const std::string& H,
               int32_t Rund, TPostable&& Postable) {
  Rec.Kat = Code.Kat;
  Rec.Typ = Code.Typ;
  Rec.Text = Code.Text;
  if (Code.Satz == 0 || Amount.IsZero()) return true;
  Rec.Satz = Code.Satz;
  if (Rec.Typ != "B" && Rec.Typ != "N") Rec.Typ = (Rec.Kat == "I" || Rec.Kat == "S") ? "N" : "B";
  Rec.Betr = MwstBetrag(Rec.Kat, Rec.Typ, Code.Satz, Amount, Rund);
  if (!Code.Kto.empty() && !Postable(Code.Kto)) return false;
  if (!Code.Kto.empty() && !Rec.Betr.IsZero()) {
    if (Rec.Kat == "V") {
      Rec.SKto = Code.Kto;
      Rec.HKto = Rec.Typ == "B" ? S : H;
    } else if (Rec.Kat == "I" || Rec.Kat == "U" || Rec.Kat == "S") {
      Rec.SKto = (Rec.Kat == "S" || Rec.Typ == "B") ? H : S;
      Rec.HKto = Code.Kto;
    }
  }
  if (Rec.SKto.empty() || Rec.HKto.empty()) Rec.SKto.clear(), Rec.HKto.clear();
  return true;
}

}  // namespace

double Tdbm::calcMwst(TDataSet& Row) {
  MwstRec = TMwstRec();
  MwstRec.Code = DBGetStr(&Row, "MwSt");
  setJouMwst(Row);
  if (MwstRec.Code.empty() || !FindMwst(MwstRec.Code)) return 0;
  const bool posted =
      SplitMwst(MwstRec, ReadMwstCode(*aMwst), FieldCurr(Row, "Betrag"), DBGetStr(&Row, "SKto"),
                DBGetStr(&Row, "HKto"), DBGetInt(aMan.get(), "Rund"), [this](const std::string& K) { return getKto(K, false); });
  setJouMwst(Row);
  return posted ? MwstRec.Betr.AsDouble() : 0;
}

// ------------------------------------------------------------ journal events

// The active journal row into aJouAlt, which holds it alone.
void Tdbm::CopyToJouAlt() {
  aJouAlt->EmptyDataSet();
  if (aJournal->IsEmpty() && aJournal->State() != plat::db::dsEdit) return;
  aJouAlt->Append();
  const int32_t count = aJournal->FieldCount();
  for (int32_t i = 0; i < aJouAlt->FieldCount(); ++i) {
    TField& to = aJouAlt->Fields()[i];
    // Built from the journal's definitions, the copy has its fields in the
    // journal's order: a search by name is needed only where it has not.
    TField* from = i < count && aJournal->Fields()[i].FieldName() == to.FieldName() ? &aJournal->Fields()[i]
                                                                                  : aJournal->FindField(to.FieldName());
    if (from && !from->IsNull()) to.Assign(*from);
  }
  aJouAlt->Post();
}

void Tdbm::aJournalBeforeInsert() {
  CopyToJouAlt();
  bookmark = aJournal->GetBookmark();
  aDat = aJournal->IsEmpty() ? 0 : std::floor(aJournal->FieldByName("Datum").AsDateTime());
  jouAct = "ins";
}

void Tdbm::aJournalNewRecord() {
  if (aDat == 0) aDat = FHooks.TheClock().Today();
  if (!aJouAlt->IsEmpty()) {
    aJouAlt->First();
    for (const char* f : {"Datum", "SKto", "HKto", "Text"}) {
      TField* from = aJouAlt->FindField(f);
      TField* to = aJournal->FindField(f);
      if (from && to && !from->IsNull()) to->Assign(*from);
    }
  }
  FProposedBeleg = setBeleg() != 0 ? DBGetStr(aJournal.get(), "Beleg") : std::string();
}

void Tdbm::aJournalBeforeEdit() {
  chkDefBuch();
  bookmark = aJournal->GetBookmark();
  aDat = std::floor(aJournal->FieldByName("Datum").AsDateTime());
  jouAct = "mut";
  FProposedBeleg.clear();
}

// The before-image is taken only now that the edit has locked the row and
// read it again: it is the row as stored, not as this session last saw it.
void Tdbm::aJournalAfterEdit() { CopyToJouAlt(); }

void Tdbm::aJournalBeforePost() {
  BeginUnit();
  try {
    PostRules();
  } catch (...) {
    RollbackUnit();
    throw;
  }
}

// Takes the client row's lock: two sessions posting meet here, one after the
// other, and each reads the counter as the other left it. The edit reads the
// row again under its lock and refuses one that changed since this session
// read it (a multi-user edit does), so the first try needs no refresh before
// it: a row that moved is read afresh and tried again.
void Tdbm::LockClientRow() {
  const bool editRereads = VlmDatabase1->MultiUser();
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0 || !editRereads) aMan->Refresh();
    try {
      aMan->Edit();
      return;
    } catch (const plat::os::Exception&) {
      // Changed by another session between the refresh and the edit.
      if (attempt >= 20) throw;
    }
  }
}

void Tdbm::PostRules() {
  TDataSet& j = *aJournal;
  const bool inserting = j.State() == plat::db::dsInsert;

  // 1. The simple-posting page turns income or expense into debit and credit.
  ISimplePostingPage& page = FHooks.Page();
  if (page.Showing() && !btJouImport) {
    const std::string gkto = page.GKto();
    if (!getKto(gkto, false)) Refuse("Konto falsch");
    const std::string ein = page.BetrEin(), aus = page.BetrAus();
    if (!ein.empty() && !aus.empty()) Refuse("Betrag: Einnahme od. Ausgabe?");
    TDataSet* buch = page.aBuch();
    if (!ein.empty()) {
      if (buch) j.FieldByName("Betrag").SetAsCurrency(buch->FieldByName("BetrEin").AsCurrency());
      j.FieldByName("SKto").SetAsString(page.BKonto());
      j.FieldByName("HKto").SetAsString(gkto);
    } else if (!aus.empty()) {
      if (buch) j.FieldByName("Betrag").SetAsCurrency(buch->FieldByName("BetrAus").AsCurrency());
      j.FieldByName("SKto").SetAsString(gkto);
      j.FieldByName("HKto").SetAsString(page.BKonto());
    }
  }
  // The row's fields, found once.
  TField &fDatum = j.FieldByName("Datum"), &fBetrag = j.FieldByName("Betrag"), &fSKto = j.FieldByName("SKto"),
         &fHKto = j.FieldByName("HKto"), &fMwSt = j.FieldByName("MwSt"), &fBeleg = j.FieldByName("Beleg");
  auto text = [](const TField& f) { return f.IsNull() ? std::string() : f.AsString(); };
  // 2. The date lies in the client's period.
  double d = fDatum.IsNull() ? 0 : std::floor(fDatum.AsDateTime());
  if (d == 0) d = std::floor(aDat);
  const double start = std::floor(aMan->FieldByName("Datum").AsDateTime());
  const TField& manEnd = aMan->FieldByName("Date");
  const double end = manEnd.IsNull() ? 0 : std::floor(manEnd.AsDateTime());
  if (start > d || (end > 0 && end < d)) Refuse("Datum falsch");
  // 3. The amount, in cents and not zero.
  const double betrag = RoundTo(0.01, fBetrag.IsNull() ? 0 : fBetrag.AsCurrency());
  if (betrag == 0) Refuse("Betrag ist Null");
  if (fBetrag.AsCurrency() != betrag) fBetrag.SetAsCurrency(betrag);
  // 4.
  if (text(j.FieldByName("Text")).empty()) Refuse("Text fehlt");
  // 5.-8. The accounts. The row being edited, chkJouKto writes the number of
  // each account it finds back into it, so a search by that number would
  // find the same row again, and one for a side it did not find fails as
  // its own did: its answers serve, and the table ends on the same row.
  TJouKtoSide debit, credit;
  CheckJournalAccounts(*this, "sh", debit, credit);
  if (!debit.Found) Refuse("Konto Soll falsch");
  std::string defCode = debit.MwSt;
  if (!credit.Found) Refuse("Konto Haben falsch");
  if (!credit.MwSt.empty()) defCode = credit.MwSt;
  if (text(fSKto) == text(fHKto)) Refuse("Konto Soll + Haben sind gleich");
  // 9.-10. The VAT code; its account must be postable, or the VAT part
  // would leave the books.
  if (inserting && text(fMwSt).empty() && !defCode.empty()) fMwSt.SetAsString(defCode);
  if (const std::string code = text(fMwSt); !code.empty()) {
    if (!FindMwst(code)) Refuse("Mwst Code falsch");
    const std::string kto = DBGetStr(aMwst.get(), "Kto");
    if (!kto.empty() && !getKto(kto, false)) Refuse("Mwst Code falsch");
  }
  // 11.
  calcMwst(j);
  // 12. The voucher, from the counter as the client row's lock shows it.
  LockClientRow();
  TField& counter = aMan->FieldByName("Beleg");
  FCounter = counter.IsNull() ? 0 : counter.AsInteger();
  const std::string beleg = text(fBeleg);
  if (beleg == "*" || beleg == "#" || (!FProposedBeleg.empty() && beleg == FProposedBeleg)) {
    if (FCounter != 0) fBeleg.SetAsString(std::to_string(FCounter));
    else if (beleg == "*") fBeleg.Clear();
  }
  // 13.-15.
  const double now = FHooks.TheClock().Now();
  if (inserting) {
    j.FieldByName("DatErf").SetAsDateTime(now);
    j.FieldByName("Ref").SetAsInteger(getNextRef());
    j.FieldByName("Status").SetAsString("0");
  }
  j.FieldByName("DatMut").SetAsDateTime(now);
  if (fDatum.IsNull() || fDatum.AsDateTime() != d) fDatum.SetAsDateTime(d);
  // 16. The balances: the row as it was taken back, the new row applied.
  const TKtoFinder find = [this](TDataSet&, std::string_view KtoNr) { return FindPostable(KtoNr); };
  if (!inserting) FKtoFound.Posts += BuchKtoBetr(*aJouAlt, *aKto1, -1, find);
  FKtoFound.Posts += BuchKtoBetr(j, *aKto1, 1, find);
  // The counter moves past the voucher posted, when it is the one it holds.
  const int32_t posted = StrictNumber(text(fBeleg));
  if (FCounter > 0 && posted == FCounter) counter.SetAsInteger(FCounter + 1);
  if (aMan->Modified()) aMan->Post();
  else aMan->Cancel();
  // The framework's own check comes after this handler; done here, a
  // missing value still takes the unit back.
  for (int32_t i = 0; i < j.FieldCount(); ++i) {
    const TField& f = j.Fields()[i];
    if (f.Required() && f.IsNull() && f.DataType() != plat::db::ftAutoInc)
      throw plat::db::EDatabaseError("Field '" + f.FieldName() + "' must have a value");
  }
}

void Tdbm::aJournalAfterPost() {
  CommitUnit();
  FProposedBeleg.clear();
  RefreshAccountViews(*this);
  FHooks.MainWindow().chkSammel();
  jouAct.clear();
}

void Tdbm::aJournalAfterCancel() {
  RollbackUnit();
  FProposedBeleg.clear();
  try {
    if (!bookmark.empty()) aJournal->GotoBookmark(bookmark);
  } catch (const plat::os::Exception&) {
    // The row is gone: the journal stays where the cancel left it.
  }
  jouAct.clear();
}

void Tdbm::aJournalBeforeDelete() {
  chkDefBuch();
  aDat = std::floor(aJournal->FieldByName("Datum").AsDateTime());
  BeginUnit();
  try {
    FKtoFound.Posts +=
        BuchKtoBetr(*aJournal, *aKto1, -1, [this](TDataSet&, std::string_view KtoNr) { return FindPostable(KtoNr); });
  } catch (...) {
    RollbackUnit();
    throw;
  }
  jouAct = "del";
}

void Tdbm::aJournalAfterDelete() {
  CommitUnit();
  RefreshAccountViews(*this);
  FHooks.MainWindow().chkSammel();
  jouAct.clear();
}

void Tdbm::aJournalBeforeClose() { DBAct(aJournal.get(), "cancel"); }

void Tdbm::ShowSaldo(bool Debit) {
  vlm::TVLMTable& view = Debit ? *aSKto : *aHKto;
  if (!view.Active()) return;
  FHooks.MainWindow().SetSaldo(Debit, BetrSH(view.IsEmpty() ? Variant() : view.FieldByName("Betre").Value()));
}

// ------------------------------------------------------------- recomputation

// Folds the journal in memory and writes each account once, all in one
// transaction: the same end state as applying every row in turn.
void Tdbm::BuchAll() {
  struct TSum {
    TCurrency Betre;
    int32_t Anz = 0;
  };
  std::map<std::string, TSum> sums;
  BeginUnit();
  try {
    aKto1->DisableControls();
    for (aKto1->First(); !aKto1->Eof(); aKto1->Next()) {
      const std::string kat = DBGetStr(aKto1.get(), "Kat");
      sums[DBGetStr(aKto1.get(), "KtoNr")].Betre =
          (kat == "1" || kat == "2") ? FieldCurr(*aKto1, "Betrvj") : TCurrency();
    }
    auto add = [&](const std::string& kto, TCurrency amount) {
      if (amount.IsZero() || kto.empty()) return;
      auto it = sums.find(kto);
      if (it == sums.end()) return;
      it->second.Betre += amount;
      ++it->second.Anz;
    };
    // The VAT codes are read once: the split of each row is the one calcMwst
    // makes, from the same code table.
    std::map<std::string, TMwstCode> codes;
    if (aMwst->Filtered()) aMwst->SetFiltered(false);
    for (aMwst->First(); !aMwst->Eof(); aMwst->Next()) codes[DBGetStr(aMwst.get(), "Code")] = ReadMwstCode(*aMwst);
    const int32_t rund = DBGetInt(aMan.get(), "Rund");
    auto postable = [&](const std::string& K) { return sums.count(K) > 0; };
    const std::map<std::string, TSum> opening = sums;
    // Folds the rows of Rows into sums; with Rewrite the VAT parts that
    // differ from the split are written, else false tells one differs.
    auto fold = [&](TDataSet& Rows, bool Rewrite) {
      // The fields are found once, not per row.
      TField &fCode = Rows.FieldByName("MwSt"), &fBetrag = Rows.FieldByName("Betrag"), &fS = Rows.FieldByName("SKto"),
             &fH = Rows.FieldByName("HKto"), &fMwst = Rows.FieldByName("MwstBetr"),
             &fMwstS = Rows.FieldByName("MwstSKto"), &fMwstH = Rows.FieldByName("MwstHKto");
      for (Rows.First(); !Rows.Eof(); Rows.Next()) {
        MwstRec = TMwstRec();
        MwstRec.Code = fCode.AsString();
        const TCurrency betrag = FieldCurr(fBetrag);
        const std::string s = fS.AsString(), h = fH.AsString();
        if (auto code = codes.find(MwstRec.Code); !MwstRec.Code.empty() && code != codes.end())
          SplitMwst(MwstRec, code->second, betrag, s, h, rund, postable);
        if (FieldCurr(fMwst) != MwstRec.Betr || fMwstS.AsString() != MwstRec.SKto || fMwstH.AsString() != MwstRec.HKto) {
          if (!Rewrite) return false;
          Rows.Edit();
          setJouMwst(Rows);
          Rows.Post();
        }
        add(s, betrag);
        add(h, -betrag);
        if (!MwstRec.Betr.IsZero()) {
          add(MwstRec.SKto, MwstRec.Betr);
          add(MwstRec.HKto, -MwstRec.Betr);
        }
      }
      return true;
    };
    // The check walks the journal's rows where they are stored, as one read
    // of the table (the sums do not depend on the order); only when a VAT
    // part is to be rewritten does the fold run again over the live journal,
    // in date order.
    bool unchanged;
    {
      FJouRows->Open();
      vlm::TFinally close([&] { FJouRows->Close(); });
      const vlm::TVLMStatementRead scan(FJouRows.get());
      unchanged = fold(*FJouRows, false);
    }
    if (!unchanged) {
      sums = opening;
      qExec->Close();
      qExec->SetSQLText("select * from Journal order by Datum,Ref");
      qExec->Open();
      fold(*qExec, true);
    }
    qExec->Close();
    for (aKto1->First(); !aKto1->Eof(); aKto1->Next()) {
      const TSum& s = sums[DBGetStr(aKto1.get(), "KtoNr")];
      const std::string kat = DBGetStr(aKto1.get(), "Kat");
      const TCurrency betra = (kat == "1" || kat == "2") ? FieldCurr(*aKto1, "Betrvj") : TCurrency();
      if (FieldCurr(*aKto1, "Betra") == betra && FieldCurr(*aKto1, "Betre") == s.Betre &&
          DBGetInt(aKto1.get(), "Anz") == s.Anz)
        continue;
      aKto1->Edit();
      aKto1->FieldByName("Betra").SetAsCurrency(betra.AsDouble());
      aKto1->FieldByName("Betre").SetAsCurrency(s.Betre.AsDouble());
      aKto1->FieldByName("Anz").SetAsInteger(s.Anz);
      aKto1->Post();
    }
    aKto1->EnableControls();
    CommitUnit();
  } catch (...) {
    aKto1->EnableControls();
    qQuery->Close();
    qExec->Close();
    RollbackUnit();
    throw;
  }
  for (TDataSet* ds : {static_cast<TDataSet*>(aKto1.get()), static_cast<TDataSet*>(aKonto.get()),
                       static_cast<TDataSet*>(aJournal.get())})
    DBAct(ds, "refresh");
}

}  // namespace quv
