/*
 * Keeps the amount, year-file and posting helpers that the books modules share. A journal row
 * reaches the balances through BuchKtoBetr, which splits it into at most four calls of KtoBetrAdd;
 * each call finds one account and changes its Betre and Anz in a single edit and post. SumLevels
 * works apart from that and derives heading totals from the account rows, one upward walk per
 * field. Sums are kept as TCurrency and become double only where a field, a text or a rounding
 * needs it.
 */
#include "app/data/books/AmountsYears.h"

#include <cmath>

#include "app/data/books/CommandWords.h"
#include "app/data/books/DataModule.h"
#include "app/data/services/Numbers.h"
#include "platform/os/Locale.h"
#include "platform/os/Path.h"

namespace quv {

using plat::db::TDataSet;
using plat::os::Variant;

// ------------------------------------------------------------------ TBetr

bool TBetr::isSet(const Variant& Key) const { return FIndex.count(VarToText(Key)) > 0; }

// A missing key reads as zero; a caller that must tell it from a stored zero asks isSet.
TCurrency TBetr::r(const Variant& Key) const {
  auto it = FIndex.find(VarToText(Key));
  return it == FIndex.end() ? TCurrency() : FItems[it->second].second;
}

void TBetr::w(const Variant& Key, TCurrency Amount) {
  std::string key = VarToText(Key);
  auto it = FIndex.find(key);
  if (it != FIndex.end()) {
    FItems[it->second].second = Amount;
    return;
  }
  // FItems.size() is the position the new pair is about to get, and the key is copied here because
  // the next line moves it away. The two steps cannot be swapped.
  FIndex.emplace(key, FItems.size());
  FItems.emplace_back(std::move(key), Amount);
}

void TBetr::a(const Variant& Key, TCurrency Amount) { w(Key, r(Key) + Amount); }

// Both containers must be emptied together, because the numbers in FIndex are positions in FItems.
void TBetr::Clear() {
  FItems.clear();
  FIndex.clear();
}

void TBetr::exp(std::string& Text) const {
  for (const auto& [key, amount] : FItems) Text += key + "=" + plat::os::CurrToStr(amount.AsDouble()) + "\r\n";
}

TBetr& Betr() {
  static TBetr betr;
  return betr;
}

// -------------------------------------------------------------- year files

namespace {

// Without a data module the name is empty, which getDBYear turns into 0.
std::string OpenBooksFile(std::string_view FileName) {
  if (FileName != "?") return std::string(FileName);
  Tdbm* m = dbm();
  return m ? m->VlmDatabase1->DatabaseFileName() : std::string();
}

// The file name without folder and extension.
std::string BaseName(std::string_view FileName) {
  const std::string name = plat::os::ExtractFileName(FileName);
  const std::string ext = plat::os::ExtractFileExt(name);
  return name.substr(0, name.size() - ext.size());
}

}  // namespace

int32_t getDBYear(std::string_view FileName) {
  const std::string base = BaseName(OpenBooksFile(FileName));
  // Only the part after the last underscore counts: "a_buch_2023" gives 2023, while "buch_23"
  // fails the length test and "buch_1999" the range.
  const size_t bar = base.rfind('_');
  if (bar == std::string::npos) return 0;
  const std::string year = base.substr(bar + 1);
  if (year.size() != 4) return 0;
  const int32_t n = TextToInt(year);
  return n >= 2000 && n <= 2100 ? n : 0;
}

std::string getDBYearFile(std::string_view FileName, std::string_view Year) {
  const std::string file = OpenBooksFile(FileName);
  const std::string ext = plat::os::ExtractFileExt(file);
  const std::string suffix = Year.empty() ? ext : "_" + std::string(Year) + ext;
  std::string base = file.substr(0, file.size() - ext.size());
  // The 5 characters are the underscore and the four digits getDBYear has just confirmed:
  // "buch_2023" shrinks to "buch" before "_2024.quv" is added.
  if (getDBYear(file) != 0) base.resize(base.size() - 5);
  return base + suffix;
}

// ------------------------------------------------------------------- texts

std::string BetrSH(const Variant& Amount) {
  const double v = Amount.IsClear() ? 0 : Amount.AsCurrency();
  if (v > 0) return "S " + FmtBetr(true, false, v);
  if (v < 0) return "H " + FmtBetr(true, false, -v);
  return "0.00";
}

std::string KtoBetrText(TDataSet& Konto) {
  // Rounding comes before the zero test, so 0.004 counts as zero and gets no reversed sign.
  double v = RoundTo(0.01, FieldCurr(Konto, "Betre").AsDouble());
  if (v != 0 && InList(DBGetStr(&Konto, "Kat"), "2,4,6,B,D")) v = -v;
  return FmtBetr(true, false, v);
}

// Walks from the last row up, because a heading stands above its accounts. Each detail amount goes
// into all five running sums, one per kind "A" to "E"; a heading takes the sum of its own kind.
// With details 100 and 50 under a "B" that lies under an "A", "B" gets 150 and the "A" sum keeps
// its 150 for later.
void SumLevels(TDataSet& Konto, std::string_view FieldList) {
  for (const std::string& field : SplitStr(FieldList, ",")) {
    const std::string name = TrimSpace(field);
    if (name.empty() || !Konto.FindField(name)) continue;
    Konto.DisableControls();
    const plat::db::TBookmark place = Konto.GetBookmark();
    TCurrency sums[5];
    for (Konto.Last(); !Konto.Bof(); Konto.Prior()) {
      const std::string kat = DBGetStr(&Konto, "Kat");
      const std::string art = DBGetStr(&Konto, "Art");
      // Rows of these categories are passed over entirely: they add to no sum and, as headings,
      // are not written.
      if (kat == "9" || (kat.size() == 1 && kat[0] >= 'A' && kat[0] <= 'D')) continue;
      if (art == "2" || art < "1") continue;
      if (art == "1") {
        const TCurrency v = FieldCurr(Konto, name);
        for (TCurrency& s : sums) s += v;
        continue;
      }
      const size_t level = std::string_view("ABCDE").find(art);
      // The length test is needed because find would also accept a piece such as "AB".
      if (art.size() != 1 || level == std::string_view::npos) continue;
      // Writing only a changed total spares an edit and post on rows that are already right.
      if (FieldCurr(Konto, name) != sums[level]) {
        Konto.Edit();
        Konto.FieldByName(name).SetAsCurrency(sums[level].AsDouble());
        DBAct(&Konto, "post");
      }
      // Clears this kind and the deeper ones, so the next heading of the same kind further up
      // starts at zero while the outer sums run on.
      for (size_t l = level; l < 5; ++l) sums[l] = TCurrency();
    }
    if (!place.empty() && Konto.BookmarkValid(place)) Konto.GotoBookmark(place);
    Konto.EnableControls();
  }
}

void ShowBuchState(TDataSet& Journal, IBuchControls& Controls) {
  const bool editing = Journal.State() == plat::db::dsEdit || Journal.State() == plat::db::dsInsert;
  Controls.SetEditState(Journal.State() == plat::db::dsInsert ? "(buchen)"
                        : editing                            ? "(ändern)"
                                                             : "",
                        editing);
  for (const char* c : {"btNew", "btEdit", "btDupl", "btStorno", "btDel"}) Controls.SetEnabled(c, !editing);
  for (const char* c : {"btBuchOk", "btCancel", "eRef",    "eDatum", "eBeleg",  "eMwSt",  "eKst",
                        "eSKto",    "eSKonto",  "eHKto",   "eHKonto", "eBetrag", "eText", "ebDatum",
                        "eBBeleg",  "eBMwst",   "ebKst",   "eGKto",  "eGKonto", "eBetrEin", "eBetrAus",
                        "ebText"})
    Controls.SetEnabled(c, editing);
}

// An empty navigator filter changes nothing, since DBAddFilter returns early on an empty
// condition.
void SetBuchFilter(TDataSet& Journal, ISimplePostingPage& Page) {
  if (Page.Showing()) DBAddFilter(&Journal, Page.NaviFilter());
}

// -------------------------------------------------------- posting arithmetic

double RundBetr(double Value, int32_t Rund) { return RoundTo(Rund / 100.0, Value); }

TCurrency MwstBetrag(std::string_view Kat, std::string_view Typ, double Satz, TCurrency Amount, int32_t Rund) {
  if (Satz == 0 || Amount.IsZero()) return {};
  // Categories "I" and "S" take the amount as net, others as gross, and Typ overrides either. At
  // 19 percent, net 100 gives 100 * 19 / 100 = 19 and gross 119 gives 119 * 19 / 119 = 19.
  double divisor = (Kat == "I" || Kat == "S") ? 100 : 100 + Satz;
  if (Typ == "N") divisor = 100;
  if (Typ == "B") divisor = 100 + Satz;
  return TCurrency::FromDouble(RundBetr(Amount.AsDouble() * Satz / divisor, Rund));
}

TCurrency FieldCurr(TDataSet& DataSet, std::string_view Field) { return FieldCurr(DataSet.FieldByName(Field)); }

TCurrency FieldCurr(const TField& Field) {
  return Field.IsNull() ? TCurrency() : TCurrency::FromDouble(Field.AsCurrency());
}

bool KtoBetrAdd(TDataSet& Konto, std::string_view KtoNr, int32_t Factor, TCurrency Amount) {
  return KtoBetrAdd(Konto, KtoNr, Factor, Amount, {});
}

bool KtoBetrAdd(TDataSet& Konto, std::string_view KtoNr, int32_t Factor, TCurrency Amount, const TKtoFinder& Find) {
  // A zero amount is not counted in Anz either; since a reversal skips it too, the count stays in
  // balance.
  if (Amount.IsZero() || KtoNr.empty()) return false;
  Amount = Amount * Factor;
  if (!(Find ? Find(Konto, KtoNr) : Konto.Locate("Art;KtoNr", {Variant("1"), Variant(std::string(KtoNr))}, 0)))
    return false;
  try {
    Konto.Edit();
    TField& anz = Konto.FieldByName("Anz");
    // Factor -1 takes the posting off the count again, just as it takes the amount off Betre.
    anz.SetAsInteger((anz.IsNull() ? 0 : anz.AsInteger()) + Factor);
    TField& betre = Konto.FieldByName("Betre");
    betre.SetAsCurrency((FieldCurr(betre) + Amount).AsDouble());
    Konto.Post();
  } catch (...) {
    // The account stays as it was; the caller undoes the rest of the unit.
    if (Konto.State() == plat::db::dsEdit) Konto.Cancel();
    throw;
  }
  return true;
}

// Debit accounts get the amount as it is and credit accounts its negative, so a full row adds up
// to zero: 119 with VAT 19 posts +119, -119, +19 and -19. An account that is empty or not found
// lowers the returned count instead of raising an error.
int32_t BuchKtoBetr(TDataSet& Row, TDataSet& Konto, int32_t Factor, const TKtoFinder& Find) {
  // The fields are found once for the up to four accounts.
  auto str = [](const TField& f) { return f.IsNull() ? std::string() : f.AsString(); };
  const TCurrency betrag = FieldCurr(Row.FieldByName("Betrag"));
  int32_t posted = KtoBetrAdd(Konto, str(Row.FieldByName("SKto")), Factor, betrag, Find);
  posted += KtoBetrAdd(Konto, str(Row.FieldByName("HKto")), Factor, -betrag, Find);
  const TCurrency mwst = FieldCurr(Row.FieldByName("MwstBetr"));
  if (!mwst.IsZero()) {
    posted += KtoBetrAdd(Konto, str(Row.FieldByName("MwstSKto")), Factor, mwst, Find);
    posted += KtoBetrAdd(Konto, str(Row.FieldByName("MwstHKto")), Factor, -mwst, Find);
  }
  return posted;
}

}  // namespace quv
