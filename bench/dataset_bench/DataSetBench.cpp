// The dataset framework's cost per record, through the in-memory dataset:
// appending records field by field (Append, three typed writes, Post) and
// walking them (First, Next to the end) reading three fields. Every list and
// report of the program goes through these calls, so their per-record cost
// matters. A plain vector of structs doing the same work is the floor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/MemDataSet.h"
#include "platform/os/Charset.h"

using namespace plat::db;

namespace {

constexpr int64_t kRecords = 1000000;

void Define(TMemDataSet& ds) {
  ds.FieldDefs().Add("Ref", ftInteger);
  ds.FieldDefs().Add("Text", ftString, 20);
  ds.FieldDefs().Add("Betrag", ftFloat);
  ds.Open();
}

// Texts of the length a posting text has, with an umlaut now and then.
std::string TextOf(int64_t i) { return (i % 7 == 0 ? "Gebühr " : "Miete ") + std::to_string(i); }

void Fill(TMemDataSet& ds, int64_t count) {
  TField& ref = ds.FieldByName("Ref");
  TField& text = ds.FieldByName("Text");
  TField& amount = ds.FieldByName("Betrag");
  for (int64_t i = 0; i < count; ++i) {
    ds.Append();
    ref.SetAsInteger(static_cast<int32_t>(i));
    text.SetAsString(TextOf(i));
    amount.SetAsFloat(static_cast<double>(i) * 0.01);
    ds.Post();
  }
}

void BM_MemDataSetAppend(benchmark::State& state) {
  for (auto _ : state) {
    TMemDataSet ds;
    Define(ds);
    Fill(ds, state.range(0));
    benchmark::DoNotOptimize(ds.RecordCount());
    state.PauseTiming();
    ds.Close();  // freeing the records is not part of appending them
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemDataSetAppend)->Arg(kRecords)->Unit(benchmark::kMillisecond);

void BM_MemDataSetWalk(benchmark::State& state) {
  TMemDataSet ds;
  Define(ds);
  Fill(ds, state.range(0));
  TField& ref = ds.FieldByName("Ref");
  TField& text = ds.FieldByName("Text");
  TField& amount = ds.FieldByName("Betrag");
  int64_t checksum = 0;
  for (auto _ : state) {
    int64_t records = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      checksum += ref.AsInteger();
      checksum += static_cast<int64_t>(text.AsString().size());
      checksum += static_cast<int64_t>(amount.AsFloat());
      ++records;
    }
    if (records != state.range(0)) state.SkipWithError("walk did not see every record");
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemDataSetWalk)->Arg(kRecords)->Unit(benchmark::kMillisecond);

// The same walk while a grid shows 30 rows of the dataset.
void BM_MemDataSetWalkWithGrid(benchmark::State& state) {
  TMemDataSet ds;
  Define(ds);
  Fill(ds, state.range(0));
  TDataSource source(&ds);
  TDataLink grid;
  grid.SetBufferCount(30);
  grid.SetDataSource(&source);
  TField& ref = ds.FieldByName("Ref");
  TField& text = ds.FieldByName("Text");
  TField& amount = ds.FieldByName("Betrag");
  int64_t checksum = 0;
  for (auto _ : state) {
    for (ds.First(); !ds.Eof(); ds.Next())
      checksum += ref.AsInteger() + static_cast<int64_t>(text.AsString().size() + amount.AsFloat());
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemDataSetWalkWithGrid)->Arg(kRecords)->Unit(benchmark::kMillisecond);

// The floor: the same records in a vector of structs, text kept as
// Windows-1252 and given out as UTF-8 as the dataset does.
struct PlainRecord {
  int32_t Ref;
  char Text[21];
  double Betrag;
};

void BM_PlainVectorAppendAndWalk(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<PlainRecord> rows;
    for (int64_t i = 0; i < state.range(0); ++i) {
      PlainRecord r{};
      r.Ref = static_cast<int32_t>(i);
      const std::string t = TextToAnsi(TextOf(i));
      t.copy(r.Text, 20);
      r.Betrag = static_cast<double>(i) * 0.01;
      rows.push_back(r);
    }
    int64_t checksum = 0;
    for (const PlainRecord& r : rows)
      checksum += r.Ref + static_cast<int64_t>(plat::os::AnsiToUtf8(r.Text).size() + r.Betrag);
    benchmark::DoNotOptimize(checksum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainVectorAppendAndWalk)->Arg(kRecords)->Unit(benchmark::kMillisecond);

}  // namespace
