/*
 * Moves report sources along their rows and reads their fields, from a dataset or a callback, with
 * the subclass making each move and the base firing the event after it, and finds registered
 * sources by name.
 */
#include "platform/report/Source.h"

#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/report/Expression.h"

namespace plat::report {

void TReportSource::First() {
  MoveFirst();
  if (OnFirst) OnFirst();
}

void TReportSource::Next() {
  MoveNext();
  if (OnNext) OnNext();
}

// Runs before every access to the dataset, so one detached or closed in mid-walk raises an error
// naming the source.
plat::db::TDataSet& TDataSetSource::Checked() const {
  if (!FDataSet) throw EReportError("Data source " + Name() + " has no dataset");
  if (!FDataSet->Active()) throw EReportError("Data source " + Name() + ": the dataset is not open");
  return *FDataSet;
}

void TDataSetSource::MoveFirst() { Checked().First(); }
void TDataSetSource::MoveNext() { Checked().Next(); }
bool TDataSetSource::Eof() { return Checked().Eof(); }
int32_t TDataSetSource::RecNo() { return Checked().RecNo(); }

Variant TDataSetSource::Value(const std::string& Field) {
  plat::db::TField* f = Checked().FindField(Field);
  if (!f) throw EReportError("Data source " + Name() + " has no field \"" + Field + "\"");
  return f->Value();
}

Variant TUserSource::Value(const std::string& Field) {
  Variant v;
  if (OnGetValue) OnGetValue(Field, v);
  return v;
}

// A second source of the same name replaces the first; the pointer is kept, not owned.
void TSourceList::Add(TReportSource& Source) { FSources[Source.Name()] = &Source; }
void TSourceList::Remove(const std::string& Name) { FSources.erase(Name); }

TReportSource* TSourceList::Find(std::string_view Name) const {
  auto it = FSources.find(Name);
  return it == FSources.end() ? nullptr : it->second;
}

}  // namespace plat::report
