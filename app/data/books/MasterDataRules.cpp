// The master-data rules: the events of the data module on the account
// tables, the client row and the VAT codes, and the number scheme of the
// chart of accounts (invariants in MasterDataRules.h).
#include "app/data/books/MasterDataRules.h"

#include <cstdlib>

#include "app/data/books/AmountsYears.h"
#include "app/data/books/CommandWords.h"
#include "app/data/books/DataModule.h"
#include "app/data/services/Dates.h"
#include "app/data/services/Numbers.h"
#include "engine/components/VLMEngineError.h"
#include "engine/foundation/VLMExcept.h"
#include "platform/db/DatabaseError.h"

namespace quv {

using plat::db::TDataSet;

namespace {

// Throws, so nothing after it in a rule runs. The rules below do their checks before their final
// writes for that reason.
[[noreturn]] void Refuse(const char* Message) { throw plat::db::EDatabaseError(Message); }

// The native codes of a violated primary key and unique index.
constexpr int32_t kPrimaryKeyViolated = 30319;
constexpr int32_t kUniqueViolated = 30320;

// Shared by both ways IsKeyViolation gets a native code, so a primary key and a unique index count
// alike as a duplicate.
bool KeyCode(int32_t Native) { return Native == kPrimaryKeyViolated || Native == kUniqueViolated; }

// True for an empty string as well; callers that need at least one digit test for emptiness
// themselves.
bool AllDigits(std::string_view S) { return S.find_first_not_of("0123456789") == std::string_view::npos; }

// The group rule: a heading of level 1 to 5 by the length of its number.
void setKtoGrp(char Prefix, const std::string& KtoNr, const std::string& T1, const std::string& T2,
               const std::string& T3, std::string& Art, std::string& Id) {
  // T1 is not empty here, because chkKtoNr accepts a number only if it starts with a digit; the
  // index below relies on it. The level comes from the length alone: "100" in category 1 gives Art
  // "C" and Id "1100".
  if (T1.size() > 5 || !T2.empty() || !T3.empty()) Refuse("Kto Nr. falsch!");
  Art = std::string(1, "ABCDE"[T1.size() - 1]);
  Id = Prefix + KtoNr;
}

// Writes only on a difference, so a post that changes nothing leaves the field untouched.
void SetStr(TDataSet& Ds, const char* Field, const std::string& Value) {
  if (DBGetStr(&Ds, Field) != Value) Ds.FieldByName(Field).SetAsString(Value);
}

// A Null field is written even when Value is zero, so that it holds an amount afterwards.
void SetCurr(TDataSet& Ds, const char* Field, TCurrency Value) {
  TField& f = Ds.FieldByName(Field);
  if (f.IsNull() || FieldCurr(Ds, Field) != Value) f.SetAsCurrency(Value.AsDouble());
}

// The amount fields of an account that are shown with the category's sign.
constexpr const char* kKBetrFields[] = {"Betra", "Betre", "Betrvj", "Betrb", "Betrbz", "Betrx", "BetraFrw", "BetreFrw"};

}  // namespace

// Needs exactly one character: an empty or longer category counts as debit side, and its amounts
// keep their sign.
bool CreditSide(std::string_view Kat) { return Kat.size() == 1 && std::string_view("246BD").find(Kat[0]) != std::string_view::npos; }

std::string KBetrText(std::string_view Kat, bool Display, double Amount) {
  // Zero is skipped because negating 0.0 gives -0.0, which could be formatted with a minus sign.
  if (Amount != 0 && CreditSide(Kat)) Amount = -Amount;
  return FmtBetr(true, !Display, Amount);
}

// The inverse of KBetrText: "1500" typed for category 2 is stored as -1500. The two must flip the
// sign for the same categories, or an edit would reverse the amount.
double KBetrValue(std::string_view Kat, std::string_view Text) {
  double v = RoundTo(0.0001, TextToFloat(Text));
  if (v != 0 && CreditSide(Kat)) v = -v;
  return v;
}

// Art is read as well as set. Each refusal comes before Art and Id are assigned, so a refused
// number leaves both as they were passed.
void chkKtoNr(const std::string& KtoNr, const std::string& Kat, std::string& Art, std::string& Id) {
  const std::string& n = KtoNr;
  if (Kat.empty()) Refuse("Kategorie fehlt!");
  if (n.empty()) Refuse("Kto Nr. falsch!");
  // The "*" account has no number to check; aKontoBeforePost gives it its fixed Id, Art and Kat.
  // It still needs a category to get this far.
  if (n == "*") return;
  const char k = Kat[0];
  // With Art "0" the form of the number is not checked and Art stays; only the group prefix is put
  // in front, "8" unless a category below replaces it.
  if (Art == "0") {
    Id = "8" + n;
    if (k == '1' || k == '2') Id = "1" + n;
    else if (k == '3' || k == '4') Id = "2" + n;
    else if (k == '5' || k == '6') Id = "3" + n;
    else if (k >= 'A' && k <= 'D') Id = "A" + n;
    return;
  }
  // A dot may stand neither first nor last, so the first part has at least one digit and t1[0] can
  // be read below.
  for (size_t i = 0; i < n.size(); ++i) {
    const bool digit = n[i] >= '0' && n[i] <= '9';
    const bool innerDot = n[i] == '.' && i != 0 && i + 1 != n.size();
    if (!digit && !innerDot) Refuse("Kto Nr. falsch!");
  }
  // The parts between the dots: "1000.01" gives "1000", "01" and an empty third part.
  std::string t[3];
  for (size_t i = 0, part = 0; i < n.size() && part < 3; ++i) {
    if (n[i] == '.') ++part;
    else if (part < 3) t[part] += n[i];
  }
  const std::string &t1 = t[0], &t2 = t[1], &t3 = t[2];
  // Kinds are compared as text: the letters "A" to "E" sort after the digits, so a digit or an
  // empty Art is no heading.
  const bool heading = Art >= "A";
  if (k == '1' || k == '2') {
    if (t1[0] != k || !t3.empty()) Refuse("Kto Nr. falsch!");
    // A short number becomes a heading whatever Art was passed, and a given heading letter is
    // replaced by the one for the length: "1000" passed with "A" comes back as "D".
    if (t1.size() < 4 || heading) return setKtoGrp('1', n, t1, t2, t3, Art, Id);
    if (t2.size() > 2) Refuse("Kto Nr. falsch!");
    Art = "1";
    Id = "1" + n;
  } else if (k >= '3' && k <= '6') {
    const char prefix = k < '5' ? '2' : '3';
    // The length counts the dots here, so "3000" is a heading, while "3.1" also goes to setKtoGrp
    // and is refused there for its second part.
    if (n.size() < 5 || heading) return setKtoGrp(prefix, n, t1, t2, t3, Art, Id);
    const auto sized = [](const std::string& s) { return s.size() == 3 || s.size() == 4; };
    if (!sized(t1) || !sized(t2) || t3.size() > 2) Refuse("Kto Nr. falsch!");
    // The second part carries the category, as its first digit, or a 9 in categories 3 and 4.
    // "620.3100.01" in category 3 gives Id "2620.3100.01"; in category 5 it is refused. The size
    // check before it guarantees that t2[0] exists.
    if (t2[0] == '9' ? (k != '3' && k != '4') : t2[0] != k) Refuse("Kto Nr. falsch!");
    Art = "1";
    Id = prefix + n;
  } else if (k == '9') {
    if (t1.size() < 5) Refuse("Hilfskonten min. 5 stellig!");
    if (t1[0] != '8' && t1[0] != '9') Refuse("Hilfskonten 1. Stelle muss 8 oder 9 sein!");
    Art = "1";
    Id = "8" + n;
  } else if (k >= 'A' && k <= 'D') {
    if (t1.size() > 4 || !t3.empty()) Refuse("Kto Nr. falsch!");
    // The first digits allowed: 3 or 9 for A, 4 or 9 for B, 5 for C and 6 for D.
    const std::string_view first = k == 'A' ? "39" : k == 'B' ? "49" : k == 'C' ? "5" : "6";
    if (first.find(t1[0]) == std::string_view::npos) Refuse("Kto Nr. falsch!");
    const char prefix = k < 'C' ? 'A' : 'B';
    if (t1.size() < 4 || heading) return setKtoGrp(prefix, n, t1, t2, t3, Art, Id);
    if (!AllDigits(t1) || t2.size() > 2) Refuse("Kto Nr. falsch!");
    Art = "3";
    Id = prefix + n;
  }
}

// The violation arrives either as the native exception with its code, or as an engine error that
// carries the code only in its text.
bool IsKeyViolation(const std::exception& E) {
  if (const auto* native = dynamic_cast<const vlm::EVLMException*>(&E)) return KeyCode(native->NativeError());
  const auto* engine = dynamic_cast<const vlm::EVLMEngineError*>(&E);
  if (!engine || engine->ErrorCode() != -8) return false;
  // An engine exception that stopped the post: its native code ends its text.
  static constexpr std::string_view kNative = "Native error: ";
  const std::string& text = engine->ErrorMessage();
  // The last marker is taken, as the message may quote an earlier one. What follows must be digits
  // to the end: "Native error: 30320" counts, the same text with a full stop does not.
  const size_t at = text.rfind(kNative);
  if (at == std::string::npos) return false;
  std::string_view code = std::string_view(text).substr(at + kNative.size());
  while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
  return !code.empty() && AllDigits(code) && KeyCode(std::atoi(std::string(code).c_str()));
}

// ------------------------------------------------------------ the data module

void Tdbm::WireMasterEvents() {
  aKonto->BeforeInsert = [this](TDataSet&) {
    FKtoBetra = TCurrency();
    FKtoNr.clear();
  };
  // Taken before the edit changes anything: aKontoBeforePost subtracts this opening balance and
  // compares this number.
  aKonto->BeforeEdit = [this](TDataSet&) {
    FKtoBetra = FieldCurr(*aKonto, "Betra");
    FKtoNr = DBGetStr(aKonto.get(), "KtoNr");
  };
  aKonto->BeforePost = [this](TDataSet&) { aKontoBeforePost(); };
  aKonto->AfterPost = [this](TDataSet&) { FHooks.MainWindow().chkABestand(); };
  aKonto->AfterDelete = [this](TDataSet&) { FHooks.MainWindow().chkABestand(); };
  for (vlm::TVLMTable* t : {aKonto.get(), aKto1.get()})
    t->BeforeDelete = [](TDataSet& Ds) {
      if (DBGetInt(&Ds, "Anz") > 0) Refuse("Konto hat Buchung!");
    };
  aKonto->AfterOpen = [this](TDataSet&) {
    for (const char* name : kKBetrFields) {
      TField* f = aKonto->FindField(name);
      if (!f) continue;
      // The category is read at each call, so the sign follows the row aKonto stands on, including
      // a category just changed in the edit.
      f->OnGetText = [this](TField& Sender, std::string& Text, bool Display) {
        Text = KBetrText(DBGetStr(aKonto.get(), "Kat"), Display, Sender.IsNull() ? 0 : Sender.AsCurrency());
      };
      f->OnSetText = [this](TField& Sender, const std::string& Text) {
        Sender.SetAsCurrency(KBetrValue(DBGetStr(aKonto.get(), "Kat"), Text));
      };
    }
  };
  const auto postError = [](TDataSet&, plat::os::Exception& E, plat::db::TDataAction&) {
    if (IsKeyViolation(E)) E.SetMessage("Record duplicate");
  };
  for (vlm::TVLMTable* t : {aKonto.get(), aMwst.get(), aKst.get()}) t->OnPostError = postError;
  aMan->BeforePost = [this](TDataSet&) { aManBeforePost(); };
  aMwst->BeforePost = [this](TDataSet&) { aMwstBeforePost(); };
}

// Keeps Betre equal to the opening balance plus postings by adding the new opening balance and
// taking off the old. With Betra 100 and Betre 130, a Betrvj of 150 gives 130 + 150 - 100 = 180,
// so the 30 of postings stay.
void Tdbm::aKontoBeforePost() {
  TDataSet& k = *aKonto;
  const std::string nr = DBGetStr(&k, "KtoNr");
  if (nr.empty()) Refuse("Kontonummer fehlt");
  if (k.State() == plat::db::dsInsert) {
    k.FieldByName("Anz").SetAsInteger(0);
    SetCurr(k, "Betre", TCurrency());
    SetCurr(k, "BetreFrw", TCurrency());
    FKtoBetra = TCurrency();
  }
  if (DBGetInt(&k, "Anz") > 0) {
    if (DBGetStr(&k, "Art") != "1") {
      // The allowed value is put back before refusing, so that posting the row again does not fail
      // on the same check; the number below is treated likewise.
      k.FieldByName("Art").SetAsString("1");
      Refuse("Konto hat Buchung, Art muss 1 sein!");
    }
    if (nr != FKtoNr) {
      k.FieldByName("KtoNr").SetAsString(FKtoNr);
      Refuse("Konto hat Buchung, KtoNr darf nicht geändert werden!");
    }
  }
  // Copies, so the fields change only once chkKtoNr has accepted the number.
  std::string art = DBGetStr(&k, "Art"), id = DBGetStr(&k, "Id");
  chkKtoNr(nr, DBGetStr(&k, "Kat"), art, id);
  SetStr(k, "Art", art);
  SetStr(k, "Id", id);
  if (nr == "*") {
    SetStr(k, "Id", "9*");
    SetStr(k, "Art", "1");
    SetStr(k, "Kat", "9");
  }
  // Read after the "*" rule, which may just have set category 9 and thereby rules out an opening
  // balance.
  const std::string kat = DBGetStr(&k, "Kat");
  if ((kat == "1" || kat == "2") && DBGetStr(&k, "Art") == "1") {
    SetCurr(k, "Betra", FieldCurr(k, "Betrvj"));
    SetCurr(k, "Betre", FieldCurr(k, "Betre") + FieldCurr(k, "Betra"));
  } else {
    // Headings and accounts outside categories 1 and 2 carry no opening balance; one held before
    // the edit still leaves Betre through the subtraction below.
    SetCurr(k, "Betra", TCurrency());
  }
  SetCurr(k, "Betre", FieldCurr(k, "Betre") - FKtoBetra);
}

// A start of 1 January with no end date gets 31 December of the same year, one day being taken off
// the date a year later.
void Tdbm::aManBeforePost() {
  TDataSet& m = *aMan;
  TField& datum = m.FieldByName("Datum");
  const double start = datum.IsNull() ? 0 : datum.AsDateTime();
  // A Null start counts as 0 and is refused here too.
  if (start < 200) Refuse("Eröffnungdatum eingeben");
  // Null is "not yet set": the period becomes the year from the start.
  // A stored 0 is an open period and stays.
  if (TField& end = m.FieldByName("Date"); end.IsNull()) end.SetAsDateTime(DateAdd(1, "J", start) - 1);
}

void Tdbm::aMwstBeforePost() {
  TDataSet& m = *aMwst;
  const std::string kat = DBGetStr(&m, "Kat");
  if (kat.size() != 1 || std::string_view("VUIS").find(kat[0]) == std::string_view::npos) Refuse("Kategorie falsch");
  const std::string typ = DBGetStr(&m, "Typ");
  // SplitMwst picks "N" itself for category "S" when the type is neither "B" nor "N", so a fixed
  // type is refused.
  if (kat == "S" && (typ == "B" || typ == "N")) Refuse("Typ muss bei Saldosatz autom. sein");
  // An empty account is allowed. The lookup ignores synonyms and may move aKto1 to another row.
  if (const std::string kto = DBGetStr(&m, "Kto"); !kto.empty() && !getKto(kto, false)) Refuse("Konto falsch");
}

}  // namespace quv
