/*
 * Connects the statement engine to the report component: datasets are passed as pointers, computed
 * values and walk events as callbacks into Tprf. During a report the dataset events drive the
 * running sums, and the user sources read the results. The pointers and the captured reference are
 * used long after construction, so Prf and Dbm must outlive this object. dbJournal and dbMwst
 * share qTab and therefore show whichever query it holds.
 */
#include "app/reports/data/ReportSources.h"

#include "engine/components/VLMQuery.h"
#include "engine/components/VLMTable.h"

namespace quv {

using plat::os::Variant;

TprfSources::TprfSources(Tprf& Prf, Tdbm& Dbm)
    : dbKonto("prf.dbKonto", Prf.aKtoX.get()),
      dbKtoJou("prf.dbKtoJou", Prf.aJouX.get()),
      dbFirma("prf.dbFirma", Dbm.aMan.get()),
      dbJournal("prf.dbJournal", Dbm.qTab.get()),
      dbMwst("prf.dbMwst", Dbm.qTab.get()),
      dbKontoX("prf.dbKontoX",
               {"KontoTitel", "TitBudget",  "BestandSoll", "BestandHaben", "SummeSoll",   "SummeHaben",
                "SummeSoll_1", "SummeHaben_1", "SaldoSoll", "SaldoHaben",   "TotalSoll",   "TotalHaben",
                "SaldoSH",    "SaldoSH_1",  "BestandPlus", "BestandMinus", "BudgetBetr",  "BudgetDif",
                "BudgetDif100", "Tit1",     "Tit2",        "Tit3",         "TitS",        "TitH",
                "Sum1S",      "Sum1H",      "Sal1S",       "Sal1H",        "Sal1SH",      "Tot1X",
                "Sum2S",      "Sum2H",      "Sal2S",       "Sal2H",        "Sal2SH",      "Tot2X",
                "Sum3S",      "Sum3H",      "Sal3S",       "Sal3H",        "Sal3SH",      "Tot3X",
                "Sal1Txt",    "Sal2Txt",    "Zu",          "Eof"}),
      dbKtoJouX("prf.dbKtoJouX", {"Eof"}),
      dbVar("prf.dbVar", {"Titel", "DatVon", "DatBis", "DatVonBis", "Lizenz", "Zebra", "txtMwst", "txtKst", "txtSoll",
                          "txtHaben", "txtVeraenderung"}),
      dbMwstX("prf.dbMwstX", {"Vorsteuer", "Steuer", "TVorsteuer", "TSteuer"}) {
  dbKonto.OnFirst = [&Prf] { Prf.dbKontoFirst(); };
  // In reports whose name starts with "Kto", this step also filters aJouX to the account reached,
  // so it must run before dbKtoJou walks the lines.
  dbKonto.OnNext = [&Prf] { Prf.dbKontoNext(); };
  dbKtoJou.OnFirst = [&Prf] { Prf.dbKtoJouFirst(); };
  dbKtoJou.OnNext = [&Prf] { Prf.dbKtoJouNext(); };
  // No OnNext is needed: the VAT totals grow when a row's tax is asked for, and this reset starts
  // them afresh.
  dbMwst.OnFirst = [&Prf] { Prf.dbMwstFirst(); };
  dbKontoX.OnGetValue = [&Prf](const std::string& Name, Variant& Value) { Prf.dbKontoXGetValue(Name, Value); };
  dbKtoJouX.OnGetValue = [&Prf](const std::string& Name, Variant& Value) { Prf.dbKtoJouXGetValue(Name, Value); };
  dbVar.OnGetValue = [&Prf](const std::string& Name, Variant& Value) { Prf.dbVarGetValue(Name, Value); };
  dbMwstX.OnGetValue = [&Prf](const std::string& Name, Variant& Value) {
    Variant v = Prf.dbMwstXGetValue(Name);
    // An unknown name leaves Value untouched, whereas an empty text counts as an answer and blanks
    // the cell.
    if (!v.IsEmpty()) Value = std::move(v);
  };
  for (plat::report::TReportSource* s : std::initializer_list<plat::report::TReportSource*>{
           &dbKonto, &dbKtoJou, &dbFirma, &dbJournal, &dbMwst, &dbKontoX, &dbKtoJouX, &dbVar, &dbMwstX})
    FList.Add(*s);
}

}  // namespace quv
