// Kind groups of the income and investment statements, and the two summary
// passes that condense an evaluation into groups with titles and totals.
#include <array>

#include "app/data/books/CommandWords.h"
#include "app/data/books/TableExchange.h"
#include "app/reports/data/Tprf.h"

namespace quv {

namespace {

const std::array<const char*, 4> kKindSources = {"Betre", "Betrb", "Betrbz", "Betrvj"};
const std::array<const char*, 6> kColumnFields = {"Betr1S", "Betr1H", "Betr2S", "Betr2H", "Betr3S", "Betr3H"};

void AddCurr(plat::db::TDataSet& Ds, std::string_view Field, TCurrency Value) {
  SetCurr(Ds, Field, FieldCurr(Ds, Field) + Value);
}

// Walks the rows in view from the first; a row whose Id Step changed has
// moved behind its block, so the walk goes on at the same record number.
template <typename F>
void WalkMoving(plat::db::TClientDataSet& Ds, F&& Step) {
  Ds.DisableControls();
  try {
    int32_t recNo = 1;
    while (recNo <= Ds.RecordCount()) {
      Ds.SetRecNo(recNo);
      const std::string id = DBGetStr(&Ds, "Id");
      Step();
      if (Ds.State() != plat::db::dsBrowse) Ds.Post();
      // A changed Id lets the next row slide into this record number, so advancing would skip it.
      // The moved row is met again further on, so Step must tell by its Art that it was already
      // handled.
      if (DBGetStr(&Ds, "Id") == id) ++recNo;
    }
  } catch (...) {
    if (Ds.State() != plat::db::dsBrowse) Ds.Cancel();
    Ds.EnableControls();
    throw;
  }
  Ds.EnableControls();
}

}  // namespace

// Adds one account's amounts to the row for Key, creating a missing row only when Key has no dot.
// The source fields keep their sign. The Betr1 to Betr3 columns take the sources named by f1 to
// f3, so one source can feed several columns.
void Tprf::AddKindKey(plat::db::TDataSet& Account, const std::string& Key) {
  plat::db::TClientDataSet& x = *aKtoX;
  if (!FindKtoNr(Key)) {
    if (Key.find('.') != std::string::npos) return;
    const char first = Key.empty() ? ' ' : Key[0];
    x.Append();
    x.FieldByName("Id").SetAsString(((first < '5' || first == '9') ? "A" : "B") + Key);
    x.FieldByName("KtoNr").SetAsString(Key);
    x.FieldByName("Bezeichnung").SetAsString("*** Konto fehlt ***");
    std::string kat = " ";
    if (first >= '3' && first <= '6') kat = std::string(1, static_cast<char>('A' + (first - '3')));
    else if (first == '9') kat = DBGetStr(&Account, "Kat");
    x.FieldByName("Kat").SetAsString(kat);
    x.FieldByName("Art").SetAsString(Key.size() == 1 ? "A" : Key.size() == 2 ? "B" : Key.size() == 3 ? "C" : "1");
    if (Key.size() < 4)
      for (const char* f : kColumnFields) SetCurr(x, f, {});
    x.Post();
    FKtoNr[Key] = x.GetBookmark();
  }
  const bool credit = CreditSide(DBGetStr(&Account, "Kat"));
  const std::string* sources[] = {&f1, &f2, &f3};
  x.Edit();
  for (const char* field : kKindSources) {
    const TCurrency v = FieldCurr(Account, field);
    if (v.IsZero()) continue;
    AddCurr(x, field, v);
    for (int c = 0; c < 3; ++c) {
      if (*sources[c] != field) continue;
      const std::string n = "Betr" + std::to_string(c + 1);
      // The account's Kat chooses the side, not the row's: -120 on a credit account adds 120 to
      // the H column.
      if (credit) AddCurr(x, n + "H", -v);
      else AddCurr(x, n + "S", v);
    }
  }
  x.Post();
}

// Spreads each selected account over the rows of its kind and sums the column totals alongside. An
// unknown Scope returns before anything is reset, so the earlier totals stay.
void Tprf::calcArten(std::string_view Scope) {
  std::string kats;
  if (Scope == "E" || Scope == "L") kats = "Kat in ('3','4')";
  else if (Scope == "I") kats = "Kat in ('5','6')";
  else if (Scope == "EI" || Scope == "X") kats = "Kat in ('3','4','5','6')";
  else return;
  TCurrency* totals[] = {&b1s, &b1h, &b2s, &b2h, &b3s, &b3h};
  for (TCurrency* t : totals) *t = {};
  if (FKtoNr.empty()) IndexKtoX();
  RunTab("select * from Konto where Art='1' and " + kats + " order by Id");
  vlm::TVLMQuery& q = *FDbm.qTab;
  aKtoX->DisableControls();
  try {
    for (q.First(); !q.Eof(); q.Next()) {
      std::string rest = DBGetStr(&q, "KtoNr");
      const size_t fn = rest.find('.');
      // A number without a function part belongs to no kind: it stays out of
      // the kind rows and so out of the totals that sum them.
      if (fn == std::string::npos) continue;
      rest = rest.substr(fn + 1);
      if (const size_t dot = rest.find('.'); dot != std::string::npos) {
        AddKindKey(q, rest);
        rest = rest.substr(0, dot);
      }
      // Every prefix is a group level: "100.362.01" first tries "362.01", then adds to "3", "36"
      // and "362".
      for (size_t i = 1; i <= rest.size(); ++i) AddKindKey(q, rest.substr(0, i));
      const bool credit = CreditSide(DBGetStr(&q, "Kat"));
      const std::string* sources[] = {&f1, &f2, &f3};
      for (int c = 0; c < 3; ++c) {
        if (sources[c]->empty()) continue;
        const TCurrency v = FieldCurr(q, *sources[c]);
        if (v.IsZero()) continue;
        // Added once per account, outside the prefix loop; summing the kind rows instead would
        // count an amount once per level.
        if (credit) *totals[2 * c + 1] += -v;
        else *totals[2 * c] += v;
      }
    }
  } catch (...) {
    aKtoX->EnableControls();
    q.Close();
    throw;
  }
  aKtoX->EnableControls();
  q.Close();
  aKtoX->First();
}

// Turns each group row into its own total line: "A10" becomes "A10X", which sorts behind the
// members of the group. The freed Id goes to a spacer where one is due, and "A10." to the title,
// which sorts ahead of the members.
void Tprf::KorrBilZu() {
  plat::db::TClientDataSet& x = *aKtoX;
  std::string lines = "Id;Bezeichnung;Art";
  bool any = false;
  std::string prevGroup;
  WalkMoving(x, [&] {
    const std::string art = DBGetStr(&x, "Art");
    if (art.size() != 1 || art[0] < 'A' || art[0] > 'E') return;
    const std::string id = DBGetStr(&x, "Id");
    const std::string nr = DBGetStr(&x, "KtoNr");
    const std::string bez = DBGetStr(&x, "Bezeichnung");
    if (any && (nr.size() == 1 || prevGroup.size() == 2)) lines += "\r\n" + id + ";;2";
    lines += "\r\n" + id + ".;" + bez + ";X";
    any = true;
    x.Edit();
    x.FieldByName("Id").SetAsString(id + "X");
    x.FieldByName("Art").SetAsString("X");
    x.FieldByName("Bezeichnung").SetAsString("Total " + bez);
    x.FieldByName("KtoNr").Clear();
    x.Post();
    prevGroup = nr;
  });
  // Imported only after the walk, since rows inserted during it would shift the record numbers it
  // counts by.
  if (any) DBImportLines(lines, &x);
  x.First();
}

// Clears zero amounts on the side opposite to the row's Kat, leaving nonzero ones there. It writes
// to the current row, so the caller must have it in edit state.
void Tprf::EmptySide() {
  plat::db::TDataSet& x = *aKtoX;
  const std::string kat = DBGetStr(&x, "Kat");
  const char* side = nullptr;
  if (kat.size() == 1 && std::string_view("1359AC").find(kat[0]) != std::string_view::npos) side = "H";
  else if (CreditSide(kat)) side = "S";
  if (!side) return;
  for (int c = 1; c <= 3; ++c) {
    plat::db::TField& f = x.FieldByName("Betr" + std::to_string(c) + side);
    if (!f.IsNull() && TCurrency::FromDouble(f.AsCurrency()).IsZero()) f.Clear();
  }
}

// Condenses the kinds in one walk that relies on Id order: a group row moves behind its "B" rows,
// which are summed on the way, and is met again as a total.
void Tprf::KorrSachgrZu() {
  plat::db::TClientDataSet& x = *aKtoX;
  std::string lines = "Id;Bezeichnung;Art";
  bool any = false;
  int32_t groups = 0;
  WalkMoving(x, [&] {
    const std::string art = DBGetStr(&x, "Art");
    const std::string nr = DBGetStr(&x, "KtoNr");
    if (art == "X" && (nr == "5" || nr == "6")) {
      x.Edit();
      // The second visit to group 5 or 6 replaces its amounts with the sums of its two-digit rows.
      // These leave out 59 and 69, which AddKindKey had included: 1000 with 200 from 59 becomes
      // 800.
      for (const char* f : kColumnFields) SetCurr(x, f, betr.r(nr + "_" + f));
      x.Post();
      for (const char* f : kColumnFields) betr.a(std::string("ni_") + f, FieldCurr(x, f));
      return;
    }
    if (art == "A") {
      const std::string id = DBGetStr(&x, "Id");
      const std::string bez = DBGetStr(&x, "Bezeichnung");
      if (groups++ > 0) lines += "\r\n" + id + ";;2";
      lines += "\r\n" + id + ".;" + bez + ";X";
      any = true;
      x.Edit();
      x.FieldByName("Id").SetAsString(id + "X");
      x.FieldByName("Art").SetAsString(nr == "9" ? "" : "X");
      x.FieldByName("Bezeichnung").SetAsString("Total " + bez);
      EmptySide();
      x.Post();
      return;
    }
    if (art == "B") {
      x.Edit();
      x.FieldByName("Art").SetAsString("9");
      if (nr == "59") {
        lines += "\r\nZ;;2";
        any = true;
      }
      if (nr == "59" || nr == "69") {
        // The "Z" Id moves the row behind the "A" and "B" blocks; as its Art is now "9", the
        // second visit leaves it alone.
        x.FieldByName("Id").SetAsString("Z" + nr);
      } else if (!nr.empty() && (nr[0] == '5' || nr[0] == '6')) {
        for (const char* f : kColumnFields) betr.a(nr.substr(0, 1) + "_" + f, FieldCurr(x, f));
      }
      EmptySide();
      x.Post();
    }
  });
  if (any) DBImportLines(lines, &x);
  for (int c = 1; c <= 3; ++c) {
    const std::string n = std::to_string(c);
    // Only the larger side gets the difference: 900 against 300 writes 600 to "TotalChild.b1s",
    // and equal sides write neither name. dbKontoXGetValue can serve these names from betr.
    const TCurrency d = betr.r("ni_Betr" + n + "S") - betr.r("ni_Betr" + n + "H");
    if (d > TCurrency()) betr.w("TotalChild.b" + n + "s", d);
    else if (d < TCurrency()) betr.w("TotalChild.b" + n + "h", -d);
  }
  x.First();
}

}  // namespace quv
