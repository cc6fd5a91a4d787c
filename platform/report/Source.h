#pragma once
// Data sources of reports. The report walks a data band's source with First
// and Next and reads fields by name; templates name a source by the part of
// its registered name after the last "." ("prf.dbKonto" is dbKonto).
//
// Contract of the walk, which running sums rely on:
//   1. OnFirst fires once per walk, after the move to the first row (also
//      on an empty source).
//   2. OnNext fires after every move, including the one that reaches the
//      end.
//   3. No row is fetched ahead and none is walked twice; a new preparation
//      walks again from First.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Variant.h"

namespace plat::db {
class TDataSet;
}

namespace plat::report {

using plat::os::Variant;

class TReportSource {
public:
  explicit TReportSource(std::string Name) : FName(std::move(Name)) {}
  virtual ~TReportSource() = default;
  TReportSource(const TReportSource&) = delete;
  TReportSource& operator=(const TReportSource&) = delete;

  const std::string& Name() const { return FName; }

  void First();
  void Next();
  virtual bool Eof() = 0;
  // Null, an amount, a date, a flag or a text.
  virtual Variant Value(const std::string& Field) = 0;
  // The current row's number from 1 (0 when there is none).
  virtual int32_t RecNo() = 0;

  std::function<void()> OnFirst, OnNext;

protected:
  virtual void MoveFirst() = 0;
  virtual void MoveNext() = 0;

private:
  std::string FName;
};

// A source over a dataset of the dataset framework; a field it lacks is an
// error.
class TDataSetSource : public TReportSource {
public:
  TDataSetSource(std::string Name, plat::db::TDataSet* DataSet = nullptr)
      : TReportSource(std::move(Name)), FDataSet(DataSet) {}
  plat::db::TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(plat::db::TDataSet* Value) { FDataSet = Value; }

  bool Eof() override;
  Variant Value(const std::string& Field) override;
  int32_t RecNo() override;

protected:
  void MoveFirst() override;
  void MoveNext() override;

private:
  plat::db::TDataSet& Checked() const;
  plat::db::TDataSet* FDataSet;
};

// A source whose values its owner computes: every read asks OnGetValue
// (name, value), the value starting empty. Walked as a band it has
// RowCount rows (0 by default).
class TUserSource : public TReportSource {
public:
  TUserSource(std::string Name, std::vector<std::string> Fields = {})
      : TReportSource(std::move(Name)), FFields(std::move(Fields)) {}
  const std::vector<std::string>& Fields() const { return FFields; }
  int32_t RowCount = 0;
  std::function<void(const std::string& Name, Variant& Value)> OnGetValue;

  bool Eof() override { return FRow >= RowCount; }
  Variant Value(const std::string& Field) override;
  int32_t RecNo() override { return FRow < RowCount ? FRow + 1 : 0; }

protected:
  void MoveFirst() override { FRow = 0; }
  void MoveNext() override { ++FRow; }

private:
  std::vector<std::string> FFields;
  int32_t FRow = 0;
};

// The sources a report may read, by registered name; the owner keeps them
// alive.
class TSourceList {
public:
  void Add(TReportSource& Source);
  void Remove(const std::string& Name);
  TReportSource* Find(std::string_view Name) const;

private:
  std::map<std::string, TReportSource*, std::less<>> FSources;
};

}  // namespace plat::report
