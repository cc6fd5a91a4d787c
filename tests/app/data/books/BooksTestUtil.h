#pragma once
// The books' datasets as the command words meet them: one column list that
// makes both an engine table in a database of its own and a client dataset,
// so that a rule can be shown to behave alike on both.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMTable.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace quvtest {

struct Column {
  const char* Name;
  plat::db::TFieldType Type;
  int32_t Size = 0;
  bool Required = false;
};

inline vlm::TVLMAdvancedFieldType EngineType(plat::db::TFieldType Type) {
  switch (Type) {
    case plat::db::ftAutoInc: return vlm::aftAutoInc;
    case plat::db::ftInteger: return vlm::aftInteger;
    case plat::db::ftString: return vlm::aftString;
    case plat::db::ftCurrency: return vlm::aftCurrency;
    case plat::db::ftFloat: return vlm::aftDouble;
    case plat::db::ftDate: return vlm::aftDate;
    case plat::db::ftDateTime: return vlm::aftDateTime;
    case plat::db::ftBoolean: return vlm::aftBoolean;
    case plat::db::ftMemo: return vlm::aftMemo;
    case plat::db::ftBlob: return vlm::aftBlob;
    default: return vlm::aftUnknown;
  }
}

// A journal-like table: Nr is the key the tests compare by.
inline const std::vector<Column>& JournalColumns() {
  static const std::vector<Column> columns = {
      {"Id", plat::db::ftAutoInc},      {"Nr", plat::db::ftInteger},     {"Datum", plat::db::ftDate},
      {"Text", plat::db::ftString, 60}, {"Betrag", plat::db::ftCurrency}, {"Kat", plat::db::ftString, 1},
      {"Status", plat::db::ftString, 3}, {"Kst", plat::db::ftString, 12}, {"Flag", plat::db::ftBoolean},
      {"Notiz", plat::db::ftMemo},      {"Data", plat::db::ftBlob},
  };
  return columns;
}

// A client dataset of the columns, created (open and empty).
inline std::unique_ptr<plat::db::TClientDataSet> MakeClient(const std::vector<Column>& Columns,
                                                            const std::string& Name = {}) {
  auto ds = std::make_unique<plat::db::TClientDataSet>();
  ds->SetName(Name);
  for (const Column& c : Columns) ds->FieldDefs().Add(c.Name, c.Type, c.Size, c.Required);
  ds->CreateDataSet();
  return ds;
}

// An engine with its windows answered headless, and a books database
// "Books" in a folder of its own.
class EngineBooks {
public:
  EngineBooks() {
    FDb.SetDatabaseName("Books");
    FDb.SetDatabaseFileName(FDir.File("books.quv"));
    FDb.CreateDatabase();
    FDb.Open();
  }
  ~EngineBooks() {
    FTables.clear();
    FDb.Close();
  }

  std::string File(const char* Name) const { return FDir.File(Name); }

  // Creates table Name of the columns (with a unique index on Key when one
  // is given) and opens a table component on it.
  vlm::TVLMTable& Table(const std::string& Name, const std::vector<Column>& Columns, const std::string& Key = {}) {
    {
      vlm::TVLMTable t;
      t.SetDatabaseName("Books");
      t.SetTableName(Name);
      for (const Column& c : Columns) t.AdvFieldDefs().Add(c.Name, EngineType(c.Type), c.Size, c.Required);
      if (!Key.empty()) t.AdvIndexDefs().Add(Key, Key, vlm::ixUnique);
      t.CreateTable();
    }
    auto t = std::make_unique<vlm::TVLMTable>();
    t->SetName("a" + Name);
    t->SetDatabaseName("Books");
    t->SetTableName(Name);
    t->Open();
    FTables.push_back(std::move(t));
    return *FTables.back();
  }

private:
  vlm::TVLMEngineScope FEngine;
  vlm::TVLMHeadlessWindows FWindows;
  vlm::TVLMEngineWindowsScope FWindowsScope{FWindows};
  TempDir FDir;
  vlm::TVLMDatabase FDb;
  std::vector<std::unique_ptr<vlm::TVLMTable>> FTables;
};

// The Nr of every record in view, in order.
inline std::vector<int32_t> Numbers(plat::db::TDataSet& Ds) {
  std::vector<int32_t> nrs;
  for (Ds.First(); !Ds.Eof(); Ds.Next()) nrs.push_back(Ds.FieldByName("Nr").AsInteger());
  return nrs;
}

}  // namespace quvtest
