// Statement lines of the account statements, and the journal, voucher,
// cost-centre and VAT queries with the VAT statement's totals.
#include <cstdio>
#include <utility>
#include <vector>

#include "app/data/books/CommandWords.h"
#include "app/reports/data/Tprf.h"
#include "platform/os/Locale.h"

namespace quv {

using plat::os::Variant;

namespace {

// The journal's columns that statement lines carry, the attachment's bytes
// left out.
constexpr const char* kLineColumns =
    "j.Id, j.Ref, j.Datum, j.Sammel, j.Status, j.DatErf, j.DatMut, j.SKto, j.HKto, j.Beleg, j.Betrag, j.Betragx, "
    "j.BetrFrw, j.Waehrung, j.Kurs, j.Kst, j.MwSt, j.MwstBetr, j.MwstSKto, j.MwstHKto, j.AdrNr, j.Text, j.Notiz, "
    "j.DataName";

}  // namespace

std::string IsoDay(double Date) {
  int y = 0, m = 0, d = 0;
  plat::os::TryDecodeDate(Date, y, m, d);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

std::string Tprf::JournalBaseSql() {
  return "select j.*, m.Text as MwstText from Journal j left join Mwst m on (j.MwSt = m.Code) ";
}

std::string Tprf::TJouSql(double Today) {
  return JournalBaseSql() + "where DatMut > '" + IsoDay(Today) + "'" + "order by Datum,Ref";
}

std::string Tprf::BelegSql(int32_t Ref) { return JournalBaseSql() + " where Ref=" + std::to_string(Ref); }

std::string Tprf::JouSql(std::string_view Condition) {
  return JournalBaseSql() + (Condition.empty() ? std::string() : " where " + std::string(Condition)) +
         " order by Datum,Ref";
}

std::string Tprf::KstSql(std::string_view Filter) {
  // The VAT part is taken off only where the split moved it out of the
  // posted amount (gross codes, flat rates): a net code adds VAT beside the
  // amount, and a code without account moves nothing.
  return "select k.Nr, k.Bezeichnung, sum(j.Betrag) - sum(case when j.MwstHKto=j.SKto or j.MwstSKto=j.HKto "
         "then coalesce(j.MwstBetr,0) else 0 end) as Betrag from Kst as k, Journal as j where k.Nr=j.Kst " +
         (Filter.empty() ? std::string() : " and " + std::string(Filter)) + " Group by k.Nr,k.Bezeichnung;";
}

std::string Tprf::MwstSql(std::string_view Filter) {
  return "select m.Code, m.Text, m.Kat, m.Typ, m.Satz, m.Kto, sum(j.Betrag) as Betrag, sum(j.MwstBetr) as MwStBetr "
         "from Mwst as m, Journal as j where m.Code=j.Mwst " +
         (Filter.empty() ? std::string() : " and " + std::string(Filter)) +
         " Group by m.Code,m.Text,m.Kat,m.Typ,m.Satz,m.Kto;";
}

void Tprf::CreaJoux(std::string_view Condition) {
  plat::db::TClientDataSet& x = *aJouX;
  x.SetFiltered(false);
  x.EmptyDataSet();
  RunTab(std::string("select ") + kLineColumns +
         ", m.Text as MwstText from Journal j left join Mwst m on (j.MwSt = m.Code) " +
         (Condition.empty() ? std::string() : "where " + std::string(Condition) + " ") + "order by Datum,Ref");
  vlm::TVLMQuery& q = *FDbm.qTab;
  // The fields of the same name, paired once for all lines.
  std::vector<std::pair<plat::db::TField*, plat::db::TField*>> same;
  for (int32_t i = 0; i < q.FieldCount(); ++i) {
    plat::db::TField& from = q.Fields()[i];
    if (plat::db::TField* to = x.FindField(from.FieldName()); to && to->FieldName() != "Auto") same.emplace_back(&from, to);
  }
  plat::db::TField& sKto = q.FieldByName("SKto");
  plat::db::TField& hKto = q.FieldByName("HKto");
  plat::db::TField& betrag = q.FieldByName("Betrag");
  plat::db::TField& mwstBetr = q.FieldByName("MwstBetr");
  plat::db::TField& mwstS = q.FieldByName("MwstSKto");
  plat::db::TField& mwstH = q.FieldByName("MwstHKto");
  plat::db::TField& mwstText = q.FieldByName("MwstText");
  plat::db::TField& kto = x.FieldByName("Kto");
  plat::db::TField& gKto = x.FieldByName("GKto");
  plat::db::TField& text = x.FieldByName("Text");
  auto line = [&](const plat::db::TField& Kto, const plat::db::TField& GKto, const char* Side,
                  const plat::db::TField& Amount, bool Vat) {
    x.Append();
    for (const auto& [from, to] : same) to->SetValue(from->Value());
    kto.SetValue(Kto.Value());
    gKto.SetValue(GKto.Value());
    x.FieldByName(Side).SetValue(Amount.Value());
    if (Vat) text.SetValue(mwstText.Value());
    x.Post();
  };
  x.DisableControls();
  q.DisableControls();
  try {
    for (q.First(); !q.Eof(); q.Next()) {
      line(sKto, hKto, "BetrS", betrag, false);
      line(hKto, sKto, "BetrH", betrag, false);
      if (!mwstS.IsNull() && !mwstS.AsString().empty()) {
        line(mwstS, mwstH, "BetrS", mwstBetr, true);
        line(mwstH, mwstS, "BetrH", mwstBetr, true);
      }
    }
  } catch (...) {
    if (x.State() != plat::db::dsBrowse) x.Cancel();
    x.EnableControls();
    q.EnableControls();
    throw;
  }
  q.EnableControls();
  x.EnableControls();
  x.First();
}

void Tprf::dbMwstFirst() {
  Soll = {};
  Haben = {};
  FMwstRow = 0;
}

Variant Tprf::dbMwstXGetValue(std::string_view Name) {
  if (Name == "TVorsteuer") return Variant::FromCurrency(Soll.AsDouble());
  if (Name == "TSteuer") return Variant::FromCurrency(Haben.AsDouble());
  if (Name != "Vorsteuer" && Name != "Steuer") return {};
  vlm::TVLMQuery& q = *FDbm.qTab;
  const bool input = DBGetStr(&q, "Kat") == "V";
  if ((Name == "Vorsteuer") != input) return Variant(std::string());
  // A template may show the row's tax twice, and the report asks once per
  // printed cell: the row adds to the total only the first time.
  if (q.RecNo() != FMwstRow) {
    FMwstRow = q.RecNo();
    (input ? Soll : Haben) += FieldCurr(q, "MwStBetr");
  }
  return q.FieldByName("MwStBetr").Value();
}

}  // namespace quv
