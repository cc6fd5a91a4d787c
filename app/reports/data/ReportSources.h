#pragma once
// The report data sources of the statement engine. Templates find them as
// "prf." + name: dataset sources over the engine's aKtoX and aJouX, the
// client table and the data module's qTab, and user sources whose values
// Tprf's handlers compute. The dataset sources leave their datasets open
// after a report and hand amounts over as they are.
//
//   dbKonto    aKtoX            OnFirst dbKontoFirst, OnNext dbKontoNext
//   dbKontoX   statement variables             dbKontoXGetValue
//   dbKtoJou   aJouX            OnFirst dbKtoJouFirst, OnNext dbKtoJouNext
//   dbKtoJouX  "Eof" of aJouX                  dbKtoJouXGetValue
//   dbVar      report variables                dbVarGetValue
//   dbFirma    the client table aMan
//   dbJournal  qTab (journal, cost centres, VAT results)
//   dbMwst     qTab (VAT statement)  OnFirst dbMwstFirst
//   dbMwstX    VAT variables                   dbMwstXGetValue
#include "app/reports/data/Tprf.h"
#include "platform/report/Source.h"

namespace quv {

class TprfSources {
public:
  TprfSources(Tprf& Prf, Tdbm& Dbm);
  TprfSources(const TprfSources&) = delete;
  TprfSources& operator=(const TprfSources&) = delete;

  // Every source under its "prf." name.
  const plat::report::TSourceList& List() const { return FList; }

  plat::report::TDataSetSource dbKonto, dbKtoJou, dbFirma, dbJournal, dbMwst;
  plat::report::TUserSource dbKontoX, dbKtoJouX, dbVar, dbMwstX;

private:
  plat::report::TSourceList FList;
};

}  // namespace quv
