// Damaged database files. A small valid file is made once: two tables, one
// with a multi-level index on an integer and one on a text, the other with
// a BLOB column, rows deleted here and there so that pages are freed and
// reused. Each input damages a copy of it, which is then opened, and every
// table it lists is walked in physical order and by each of its indexes,
// forward and back, and its record numbers read. Whatever the damage, the
// open and the walks either work or raise the engine's errors: no crash, no
// walk without end (the run's timeout), no leak.
//
// Input: [0] how much of the file is kept (255 or more than the file: all,
// else that many 256ths of it), then groups of four bytes: a 24-bit offset
// (taken modulo the file size) and a byte XORed into the file there.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/engines/VLMDiskTable.h"
#include "platform/os/Exception.h"
#include "tests/engine/storage/engines/DiskTableTestUtil.h"

using namespace vlm;
using quvtest::DiskTableCursor;
using quvtest::DiskTableDb;

namespace {

std::string gDir;
std::string gPristinePath;
std::string gPath;
std::vector<uint8_t> gPristine;

void RemoveFiles() {
  unlink(gPristinePath.c_str());
  unlink(gPath.c_str());
  rmdir(gDir.c_str());
}

std::vector<uint8_t> ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void MakeTables(DiskTableDb& d) {
  {
    TVLMFieldDefs fields;
    quvtest::AddColumn(fields, "ID", aftAutoInc);
    quvtest::AddColumn(fields, "A", aftInteger);
    quvtest::AddColumn(fields, "N", aftString, 40);
    TVLMIndexDefs indexes;
    quvtest::AddIndexDef(indexes, "IX_A", {"A"});
    quvtest::AddIndexDef(indexes, "IX_N", {"N"});
    DiskTableCursor c(d.db.get(), d.session.get(), "T");
    c.Create(fields, indexes);
    c.Open();
    d.session->StartTransaction();
    for (int i = 0; i < 700; ++i) {
      c.InternalInitRecord(c.CurrentRecordBuffer, true);
      c.SetInt(1, (i * 7919) % 700);
      char name[41] = {};
      std::snprintf(name, sizeof name, "Konto %05d Betrag", (i * 104729) % 700);
      SetRecordFieldData(2, c.FieldDefs, name, c.CurrentRecordBuffer);
      if (!c.Post()) std::abort();
    }
    d.session->Commit(false);
    // Every seventh row goes again: freed slots, and pages left part full.
    c.InternalFirst();
    int n = 0;
    while (c.Step(grmNext) == grrOK)
      if (++n % 7 == 0 && !c.Delete()) std::abort();
  }
  {
    TVLMFieldDefs fields;
    quvtest::AddColumn(fields, "ID", aftAutoInc);
    quvtest::AddColumn(fields, "B", aftBlob);
    TVLMIndexDefs indexes;
    quvtest::AddIndexDef(indexes, "IX_ID", {"ID"}, true);
    DiskTableCursor c(d.db.get(), d.session.get(), "U");
    c.Create(fields, indexes);
    c.Open();
    for (int i = 0; i < 40; ++i)
      if (!c.Insert({})) std::abort();
  }
}

void MakePristine() {
  char tmpl[] = "/tmp/quv-fuzz-dbfile-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) std::abort();
  gDir = dir;
  gPristinePath = gDir + "/pristine.vlm";
  gPath = gDir + "/damaged.vlm";
  std::atexit(RemoveFiles);
  {
    DiskTableDb d(gPristinePath, false, true);
    MakeTables(d);
  }
  gPristine = ReadFile(gPristinePath);
  if (gPristine.empty()) std::abort();
}

void Walk(DiskTableCursor& Cursor, const std::string& Index, bool Forward) {
  Cursor.SetIndexName(Index);
  if (Forward)
    Cursor.InternalFirst();
  else
    Cursor.InternalLast();
  // A walk that found more rows than a sound copy holds is a fault too.
  for (int rows = 0; Cursor.Step(Forward ? grmNext : grmPrior) == grrOK; ++rows) {
    if (rows > 2000) __builtin_trap();
    if (rows % 97 == 0) Cursor.Table->GetRecNo(&Cursor);
  }
}

void OpenAndWalk() {
  DiskTableDb d(gPath);
  std::vector<std::string> tables;
  d.db->GetTablesList(tables);
  if (tables.size() > 16) tables.resize(16);
  for (const std::string& name : tables) {
    try {
      DiskTableCursor c(d.db.get(), d.session.get(), name);
      c.IsRepairing = d.session->RepairNeeded;
      c.Open();
      c.Count();
      std::vector<std::string> indexes{""};
      for (int32_t i = 0; i < c.IndexDefs.Count() && i < 8; ++i)
        indexes.push_back(c.IndexDefs.GetIndexDef(i)->Name);
      for (const std::string& index : indexes)
        for (const bool forward : {true, false}) {
          try {
            Walk(c, index, forward);
          } catch (const plat::os::Exception&) {
          }
        }
    } catch (const plat::os::Exception&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (gPristine.empty()) MakePristine();
  std::vector<uint8_t> file = gPristine;
  if (Size > 0 && Data[0] < 255) file.resize(std::max<size_t>(1, file.size() * Data[0] / 256));
  for (size_t i = 1; i + 4 <= Size; i += 4) {
    const size_t offset = (Data[i] | Data[i + 1] << 8 | static_cast<size_t>(Data[i + 2]) << 16) % file.size();
    file[offset] ^= Data[i + 3];
  }
  {
    std::ofstream out(gPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  try {
    OpenAndWalk();
  } catch (const plat::os::Exception&) {
  }
  return 0;
}
