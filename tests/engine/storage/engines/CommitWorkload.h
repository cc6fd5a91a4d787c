#pragma once
// A table of (ID, V) rows changed one commit at a time: single-row inserts,
// updates and deletes, and transactions of 1 to 8 such changes. The commits
// follow from a seed and the rows they start from, so a test that cuts a
// writer short can compute every state the writer's commits leave and
// compare the file with them.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/engine/storage/engines/DiskTableTestUtil.h"

namespace quvtest {

using TRows = std::map<int64_t, int64_t>;  // ID -> V

struct TRowChange {
  enum TKind { Insert, Update, Delete } Kind;
  int64_t ID;
  int64_t V;
};

struct TCommitStep {
  std::vector<TRowChange> Changes;
  bool Transaction = false;
  bool Flush = false;
};

// The next commit, applied to Rows (and NextID) as the file should apply it;
// with AllTransactions every commit is a transaction.
inline TCommitStep NextCommit(std::mt19937& Rng, TRows& Rows, int64_t& NextID, bool AllTransactions = false) {
  TCommitStep step;
  step.Transaction = Rng() % 4 == 0 || AllTransactions;
  step.Flush = step.Transaction && Rng() % 3 == 0;
  const int count = step.Transaction ? 1 + static_cast<int>(Rng() % 8) : 1;
  for (int i = 0; i < count; ++i) {
    // Inserts keep the table from running dry; deletes keep it bounded.
    int kind = static_cast<int>(Rng() % 3);
    if (Rows.size() < 20) kind = 0;
    if (Rows.size() > 400 && kind == 0) kind = 2;
    TRowChange change{TRowChange::Insert, 0, static_cast<int64_t>(Rng() % 1000)};
    if (kind == 0) {
      change.ID = NextID++;
      Rows[change.ID] = change.V;
    } else {
      auto it = Rows.begin();
      std::advance(it, static_cast<long>(Rng() % Rows.size()));
      change.ID = it->first;
      if (kind == 1) {
        change.Kind = TRowChange::Update;
        it->second = change.V;
      } else {
        change.Kind = TRowChange::Delete;
        Rows.erase(it);
      }
    }
    step.Changes.push_back(change);
  }
  return step;
}

// The table: ID with a unique index (the cursor's order), V with an index;
// WithAutoinc adds N, an autoincrement column with an index of its own.
inline void CreateCommitTable(const std::string& Path, bool WithAutoinc = false) {
  DiskTableDb d(Path, false, true);
  vlm::TVLMFieldDefs fields;
  AddColumn(fields, "ID", vlm::aftInteger);
  AddColumn(fields, "V", vlm::aftInteger);
  vlm::TVLMIndexDefs indexes;
  AddIndexDef(indexes, "IX_ID", {"ID"}, true);
  AddIndexDef(indexes, "IX_V", {"V"});
  if (WithAutoinc) {
    AddColumn(fields, "N", vlm::aftAutoInc);
    AddIndexDef(indexes, "IX_N", {"N"});
  }
  DiskTableCursor c(d.db.get(), d.session.get(), "T");
  c.Create(fields, indexes);
}

inline void OpenCommitTable(DiskTableCursor& C) {
  C.IndexName = "IX_ID";
  C.Open();
}

inline void ApplyCommit(DiskTableDb& D, DiskTableCursor& C, const TCommitStep& Step) {
  if (Step.Transaction) D.session->StartTransaction();
  for (const TRowChange& change : Step.Changes) {
    bool ok = false;
    if (change.Kind == TRowChange::Insert) {
      ok = C.Insert({{0, change.ID}, {1, change.V}});
    } else if (C.FindEqual(0, change.ID)) {
      if (change.Kind == TRowChange::Update) {
        C.Edit();
        C.SetInt(1, change.V);
        ok = C.Update();
      } else {
        ok = C.Delete();
      }
    }
    if (!ok) throw std::runtime_error("change refused");
  }
  if (Step.Transaction) D.session->Commit(Step.Flush);
}

// The rows as the record pages hold them; empty Problem when the table
// agrees with itself: no ID twice, the count, the ID index and the V index
// equal to the records, and with an autoincrement column no value of it
// twice and its index equal to the records too.
inline TRows ReadCommitTable(DiskTableCursor& C, std::string& Problem) {
  const bool withAutoinc = C.FieldDefs.Count() > 2;
  std::vector<std::pair<int64_t, int64_t>> records;
  std::vector<int64_t> numbers;
  C.SetIndexName("");
  C.InternalFirst();
  while (C.Step(vlm::grmNext) == vlm::grrOK) {
    records.emplace_back(C.GetInt(0), C.GetInt(1));
    if (withAutoinc) numbers.push_back(C.GetInt(2));
  }
  TRows rows(records.begin(), records.end());
  std::vector<int64_t> ids, values;
  for (const auto& [id, v] : records) values.push_back(v);
  for (const auto& [id, v] : rows) ids.push_back(id);
  std::sort(values.begin(), values.end());
  std::sort(numbers.begin(), numbers.end());
  if (rows.size() != records.size()) Problem = "an ID is in the records twice";
  else if (C.Count() != static_cast<int64_t>(records.size())) Problem = "the count differs from the records";
  else if (C.ColumnByIndex("IX_ID", 0) != ids) Problem = "the ID index differs from the records";
  else if (C.ColumnByIndex("IX_V", 1) != values) Problem = "the V index differs from the records";
  else if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end())
    Problem = "an autoincrement value is in the records twice";
  else if (withAutoinc && C.ColumnByIndex("IX_N", 2) != numbers) Problem = "the N index differs from the records";
  C.SetIndexName("IX_ID");
  return rows;
}

}  // namespace quvtest
