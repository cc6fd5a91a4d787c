#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/file/VLMJournal.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/engines/CommitWorkload.h"

using namespace vlm;
using namespace quvtest;

namespace {

using TBytes = std::vector<uint8_t>;

struct TChange {
  enum TKind { Create, Write, Resize, Sync, Remove, FolderSync } Kind;
  bool Journal;  // the journal's change, else the database's
  int64_t Position = 0;
  TBytes Data;
};

// Takes down every change made to the database file and its journal, in
// order, while the commits run for real.
class TChangeLog : public TVLMFileChangeObserver {
public:
  TChangeLog(const std::string& Db) : FDb(Db), FJournal(TVLMRollbackJournal::JournalName(Db)) {}
  void Created(const std::string& F) override { Add(F, TChange::Create, 0, nullptr, 0); }
  void Written(const std::string& F, int64_t Pos, const void* Buffer, int64_t Count) override {
    Add(F, TChange::Write, Pos, Buffer, Count);
  }
  void Resized(const std::string& F, int64_t Size) override { Add(F, TChange::Resize, Size, nullptr, 0); }
  void Synced(const std::string& F) override { Add(F, TChange::Sync, 0, nullptr, 0); }
  void Removed(const std::string& F) override { Add(F, TChange::Remove, 0, nullptr, 0); }
  void FolderSynced(const std::string& F) override { Add(F, TChange::FolderSync, 0, nullptr, 0); }
  std::vector<TChange> Changes;

private:
  void Add(const std::string& F, TChange::TKind Kind, int64_t Pos, const void* Buffer, int64_t Count) {
    if (F != FDb && F != FJournal) return;
    TChange c{Kind, F == FJournal, Pos, {}};
    if (Count > 0) c.Data.assign(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Count);
    Changes.push_back(std::move(c));
  }
  std::string FDb, FJournal;
};

void ApplyWrite(TBytes& file, int64_t pos, const uint8_t* data, int64_t count) {
  if (static_cast<int64_t>(file.size()) < pos + count) file.resize(static_cast<size_t>(pos + count));
  std::memcpy(file.data() + pos, data, static_cast<size_t>(count));
}

void ApplyKept(TBytes& file, const TChange& c) {
  if (c.Kind == TChange::Resize)
    file.resize(static_cast<size_t>(c.Position));
  else
    ApplyWrite(file, c.Position, c.Data.data(), static_cast<int64_t>(c.Data.size()));
}

// A change the disk had not been told to keep: dropped, kept, or torn at
// a 512-byte boundary of the file (its first or its last part kept).
void ApplyUnsynced(TBytes& file, const TChange& c, std::mt19937& rng) {
  const int fate = static_cast<int>(rng() % 3);
  if (fate == 0) return;
  const int64_t end = c.Position + static_cast<int64_t>(c.Data.size());
  std::vector<int64_t> cuts;
  for (int64_t b = (c.Position / 512 + 1) * 512; b < end; b += 512) cuts.push_back(b);
  if (fate == 1 || cuts.empty() || c.Kind == TChange::Resize) {
    ApplyKept(file, c);
    return;
  }
  const int64_t cut = cuts[rng() % cuts.size()];
  if (rng() % 2)
    ApplyWrite(file, c.Position, c.Data.data(), cut - c.Position);
  else
    ApplyWrite(file, cut, c.Data.data() + (cut - c.Position), end - cut);
}

// Whether a change makes the creations and removals of files before it
// durable. Strict is POSIX as written: only a sync of the folder does.
// Otherwise (as common file systems behave) a sync of the journal does too.
bool MakesNamesDurable(const TChange& c, bool Strict) {
  return c.Kind == TChange::FolderSync || (!Strict && c.Kind == TChange::Sync && c.Journal);
}

// What the disk holds after a power cut before change `cut`: every change
// up to the last sync of its file is kept; later writes and size changes
// each meet ApplyUnsynced. The journal's creations and removals are kept in
// their order up to the last change that made them durable, and a random
// number of the later ones.
void Replay(const TBytes& baseDb, const std::vector<TChange>& log, size_t cut, bool Strict, std::mt19937& rng,
            TBytes& db, bool& journalExists, TBytes& journal) {
  size_t dbSynced = 0, journalSynced = 0, namesSynced = 0;  // changes below these are durable
  for (size_t i = 0; i < cut; ++i) {
    if (log[i].Kind == TChange::Sync && !log[i].Journal) dbSynced = i + 1;
    if (log[i].Kind == TChange::Sync && log[i].Journal) journalSynced = i + 1;
    if (MakesNamesDurable(log[i], Strict)) namesSynced = i + 1;
  }
  db = baseDb;
  for (size_t i = 0; i < cut; ++i) {
    const TChange& c = log[i];
    if (c.Journal || (c.Kind != TChange::Write && c.Kind != TChange::Resize)) continue;
    if (i < dbSynced)
      ApplyKept(db, c);
    else
      ApplyUnsynced(db, c, rng);
  }
  // The journal: which creation or removal was the last to reach the disk.
  std::vector<size_t> existence;
  for (size_t i = 0; i < cut; ++i)
    if (log[i].Journal && (log[i].Kind == TChange::Create || log[i].Kind == TChange::Remove)) existence.push_back(i);
  size_t durable = 0;
  while (durable < existence.size() && existence[durable] < namesSynced) ++durable;
  const size_t kept = durable + (existence.size() > durable ? rng() % (existence.size() - durable + 1) : 0);
  journalExists = kept > 0 && log[existence[kept - 1]].Kind == TChange::Create;
  journal.clear();
  if (!journalExists) return;
  const size_t created = existence[kept - 1];
  const size_t until = kept < existence.size() ? existence[kept] : cut;
  for (size_t i = created + 1; i < until; ++i) {
    const TChange& c = log[i];
    if (!c.Journal || c.Kind != TChange::Write) continue;
    if (i < journalSynced)
      ApplyKept(journal, c);
    else
      ApplyUnsynced(journal, c, rng);
  }
}

void WriteFile(const std::string& path, const TBytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TBytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(f), {});
}

// Commits run against a file while every change to it and to its journal
// is taken down. Then, at every change of every commit, a power cut is
// replayed: what was synced stays, every other change is dropped, kept or
// torn. The file must then open, with nothing to repair, as exactly the
// rows one of the commits left: never a mix, never older than the last
// commit that is settled (a flushed commit once it returned; one without a
// flush once the next commit made the removal of its journal durable),
// never newer than the commit cut. Every cut is replayed twice: as common
// file systems keep a created or removed file once the file is synced, and
// under the strict reading of POSIX, where only a sync of the folder does.
TEST(PowerLoss, CutCommitOpensAsOneCommitsRows) {
  TempDir dir;
  const std::string path = dir.File("power.quv");
  CreateCommitTable(path);
  std::mt19937 rng(4096 + 380);
  TRows rows;
  int64_t nextID = 1;
  {
    DiskTableDb d(path);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    OpenCommitTable(c);
    for (int i = 0; i < 40; ++i) ApplyCommit(d, c, NextCommit(rng, rows, nextID));
  }
  const TBytes base = ReadFile(path);
  std::vector<TRows> states{rows};
  std::vector<size_t> begins, ends;
  std::vector<bool> flushed{true};
  TChangeLog log(path);
  SetFileChangeObserver(&log);
  {
    DiskTableDb d(path);
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    OpenCommitTable(c);
    for (int i = 0; i < 45; ++i) {
      begins.push_back(log.Changes.size());
      const TCommitStep step = NextCommit(rng, rows, nextID);
      ApplyCommit(d, c, step);
      ends.push_back(log.Changes.size());
      states.push_back(rows);
      flushed.push_back(step.Flush);
    }
    // A transaction changes every row and adds many: runs of pages that
    // exist and of pages it takes are journaled and written a run at a time.
    begins.push_back(log.Changes.size());
    TCommitStep large;
    large.Transaction = true;
    large.Flush = true;
    for (auto& [id, v] : rows) {
      v = (v + 7) % 1000;
      large.Changes.push_back({TRowChange::Update, id, v});
    }
    for (int i = 0; i < 600; ++i) {
      large.Changes.push_back({TRowChange::Insert, nextID, i % 1000});
      rows[nextID++] = i % 1000;
    }
    ApplyCommit(d, c, large);
    ends.push_back(log.Changes.size());
    states.push_back(rows);
    flushed.push_back(true);
    // A transaction whose changed pages pass a spill limit of a few pages:
    // they go to the file ahead of the commit, each spill's old images
    // journaled and synced first, and the commit finishes that journal.
    const int32_t spillLimit = d.db->DiskPageManager()->SpillLimit();
    d.db->DiskPageManager()->SetSpillLimit(8);
    begins.push_back(log.Changes.size());
    TCommitStep spilled;
    for (auto& [id, v] : rows) {
      v = (v + 3) % 1000;
      spilled.Changes.push_back({TRowChange::Update, id, v});
    }
    for (int i = 0; i < 200; ++i) {
      spilled.Changes.push_back({TRowChange::Insert, nextID, (i * 7) % 1000});
      rows[nextID++] = (i * 7) % 1000;
    }
    d.session->StartTransaction();
    ApplyCommit(d, c, spilled);
    EXPECT_TRUE(d.db->DiskPageManager()->Spilled());
    d.session->Commit(true);
    d.db->DiskPageManager()->SetSpillLimit(spillLimit);
    ends.push_back(log.Changes.size());
    states.push_back(rows);
    flushed.push_back(true);
    // Last, a transaction empties the table in one step: its record and
    // index pages are given back in the commit.
    begins.push_back(log.Changes.size());
    d.session->StartTransaction();
    ASSERT_EQ(c.Table->DeleteAllRecords(&c), static_cast<int64_t>(rows.size()));
    d.session->Commit(true);
    ends.push_back(log.Changes.size());
    rows.clear();
    states.push_back(rows);
    flushed.push_back(true);
  }
  SetFileChangeObserver(nullptr);

  const std::string casePath = dir.File("case.quv");
  const std::string caseJournal = TVLMRollbackJournal::JournalName(casePath);
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict POSIX" : "file sync keeps names");
    // When each commit is settled: a flushed one when it returned, one
    // without a flush once the removal of its journal is durable.
    std::vector<size_t> settled{0};
    for (size_t j = 0; j < ends.size(); ++j) {
      size_t at = ends[j];
      if (!flushed[j + 1]) {
        at = log.Changes.size() + 1;
        for (size_t i = ends[j]; i < log.Changes.size(); ++i)
          if (MakesNamesDurable(log.Changes[i], strict)) {
            at = i + 1;
            break;
          }
      }
      settled.push_back(at);
    }
    int cases = 0, failures = 0, rolledBack = 0, olderThanLast = 0;
    for (size_t commit = 1; commit <= begins.size() && failures < 5; ++commit) {
      for (size_t cut = begins[commit - 1]; cut <= ends[commit - 1] && failures < 5; ++cut) {
        const size_t hi = cut > begins[commit - 1] ? commit : commit - 1;
        size_t lo = 0;
        for (size_t j = 0; j <= hi; ++j)
          if (settled[j] <= cut) lo = j;
        for (int variant = 0; variant < 3; ++variant) {
          TBytes db, journal;
          bool journalExists = false;
          Replay(base, log.Changes, cut, strict, rng, db, journalExists, journal);
          WriteFile(casePath, db);
          unlink(caseJournal.c_str());
          if (journalExists) WriteFile(caseJournal, journal);
          rolledBack += journalExists ? 1 : 0;
          ++cases;
          std::string problem;
          size_t found = states.size();
          try {
            DiskTableDb d(casePath);
            if (d.session->RepairNeeded) problem = "the open asked for a repair";
            DiskTableCursor c(d.db.get(), d.session.get(), "T");
            OpenCommitTable(c);
            const TRows read = ReadCommitTable(c, problem);
            for (size_t j = lo; j <= hi; ++j)
              if (read == states[j]) found = j;
            if (problem.empty() && found == states.size())
              problem = "rows of no commit from the last settled to the cut one";
          } catch (const std::exception& e) {
            problem = std::string("the open or the read raised: ") + e.what();
          }
          if (!problem.empty()) {
            ++failures;
            ADD_FAILURE() << "commit " << commit << ", cut before change " << cut - begins[commit - 1] << " of "
                          << ends[commit - 1] - begins[commit - 1] << ": " << problem;
          } else if (found + 1 < commit) {
            ++olderThanLast;
          }
        }
      }
    }
    EXPECT_GE(cases, 1000);
    std::printf("[ power    ] %s: %d cut cases over %zu commits, %d with a journal to write back, %d opened older "
                "than the commit before the cut one\n",
                strict ? "strict POSIX (names durable at a folder sync)" : "names durable at a file sync", cases,
                begins.size(), rolledBack, olderThanLast);
  }
}

}  // namespace
