#pragma once
// Shared by the table scan and engine tests: a MEMORY, TEMP or disk table of
// two INTEGER columns X and Y (and a BLOB B when asked) whose record store
// counts its reads, a cursor on it, and a
// stand-in for the SQL layer's WHERE expressions ("column op value") that
// evaluates on record buffers and offers index conditions like the real one.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMVariant.h"
#include "engine/storage/engines/VLMDiskDatabase.h"
#include "engine/storage/engines/VLMDiskTable.h"
#include "engine/storage/engines/VLMMemEngine.h"
#include "engine/storage/engines/VLMTempEngine.h"
#include "engine/storage/records/VLMDiskRecordManager.h"
#include "engine/storage/schema/VLMExpressionIntf.h"
#include "engine/storage/schema/VLMFieldManager.h"
#include "engine/storage/schema/VLMScanPlan.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMTableScan.h"
#include "tests/engine/storage/StorageTestUtil.h"
#include "tests/engine/storage/schema/SchemaTestUtil.h"
#include "tests/engine/storage/schema/SessionTestUtil.h"
#include "tests/engine/storage/tables/TableScanTestIndex.h"
#include "tests/engine/storage/tables/TestCursor.h"

namespace quvtest {

enum class TableKind { Memory, Temp, Disk };

inline const char* KindName(TableKind Kind) {
  switch (Kind) {
    case TableKind::Memory: return "Memory";
    case TableKind::Temp: return "Temp";
    default: return "Disk";
  }
}

// A record store that counts the records it hands out.
template <class Store>
class CountingRecords : public Store {
public:
  using Store::Store;
  void GetRecordBuffer(int32_t SessionID, vlm::TVLMNavigationInfo& Info) override {
    ++Reads;
    Store::GetRecordBuffer(SessionID, Info);
  }
  int64_t Reads = 0;
};

// A disk table whose record store counts its reads.
class CountingDiskTable : public vlm::TVLMDiskTableData {
public:
  using vlm::TVLMDiskTableData::TVLMDiskTableData;
  static std::unique_ptr<vlm::TVLMTableData> Make(vlm::TVLMDiskDatabaseData* Database) {
    return std::make_unique<CountingDiskTable>(Database);
  }
  std::unique_ptr<vlm::TVLMDiskRecordManager> NewRecordManager() override {
    const auto plain = vlm::TVLMDiskTableData::NewRecordManager();
    auto counting = std::make_unique<CountingRecords<vlm::TVLMDiskRecordManager>>(
        DiskDatabase()->DiskPageManager(), FieldManager.get(), plain->MostUpdatedFile(), TableID());
    Reads = &counting->Reads;
    return counting;
  }
  int64_t* Reads = nullptr;
};

// "column op value" on an INTEGER column, for filters and Locate. It offers
// an index condition on every index whose first column is its column, and
// stays out of the evaluation while the scan enforces that condition.
class ColumnPredicate : public NoConditionTexts, public vlm::IVLMScanExpression, public vlm::TVLMScanPlanKeeper {
public:
  ColumnPredicate(const vlm::TVLMFieldDefs* Defs, int32_t FieldNo, vlm::TVLMSearchCondition Op, int32_t Value,
                  bool OffersIndex = true)
      : FDefs(Defs), FFieldNo(FieldNo), FOp(Op), FValue(Value), FOffersIndex(OffersIndex) {}

  // --- value side
  bool ParseForDefaultValueExpression(std::string_view) override { return false; }
  vlm::TVLMVariant* GetValue(bool) override {
    if (FExtracted) return nullptr;
    ++Evaluations;
    int32_t v = 0;
    FResult.Clear(vlm::bftLogical);
    if (!FBuffer || !vlm::GetRecordFieldData(FFieldNo, *FDefs, &v, FBuffer)) return &FResult;  // NULL
    bool r = false;
    switch (FOp) {
      case vlm::scEqual: r = v == FValue; break;
      case vlm::scLower: r = v < FValue; break;
      case vlm::scGreater: r = v > FValue; break;
      case vlm::scLowerEqual: r = v <= FValue; break;
      case vlm::scGreaterEqual: r = v >= FValue; break;
      default: break;
    }
    FResult.SetAsBoolean(r);
    return &FResult;
  }
  void AssignCursorBuffer(uint8_t* Buffer) override { FBuffer = Buffer; }
  bool IsEmpty() override { return FExtracted; }
  // Set: the predicate names its column as all it reads (to a columns
  // reader a test registers), so that a scan may fill in that column alone.
  bool NamesItsColumn = false;
  int32_t FieldNo() const { return FFieldNo; }

  // --- scan side
  void CreateIndexScanConditions(vlm::IVLMScanIndexDefs* IndexDefs, vlm::TVLMScanSearchConditionArray* Conditions,
                                 int32_t) override {
    ++Listings;
    auto* defs = dynamic_cast<vlm::TVLMIndexDefs*>(IndexDefs);
    if (!FOffersIndex || !defs) return;
    const std::string column = FDefs->GetFieldDef(FFieldNo)->Name;
    for (int32_t i = 0; i < defs->Count(); ++i) {
      const vlm::TVLMIndexDef* def = defs->GetIndexDef(i);
      if (def->ColumnCount() == 0 || def->Columns[0]->FieldName != column) continue;
      std::vector<uint8_t> key(static_cast<size_t>(FDefs->GetMemoryRecordBufferSize()), 0);
      vlm::SetRecordFieldData(FFieldNo, *FDefs, &FValue, key.data());
      vlm::TVLMScanSearchCondition cond(true);
      cond.KeyRecordBuffer = key.data();
      cond.KeyRecordBufferSize = static_cast<int32_t>(key.size());
      cond.KeyFieldCount = 1;
      cond.IndexID = def->ObjectID;
      cond.Condition = FOp;
      cond.CreatedFromExpression = true;
      cond.ParentExpressions.push_back(this);
      cond.ParentExpressionNodes.push_back(nullptr);
      Conditions->AddCondition(cond);
    }
  }
  bool ExtendMultiFieldIndexCondition(vlm::TVLMScanSearchCondition*, vlm::TVLMIndexDef*) override { return false; }
  void RemoveExtractedNodes(vlm::TVLMScanSearchConditionArray* Conditions, int32_t Start, int32_t End) override {
    for (int32_t no : {Start, End}) {
      if (no < 0 || no >= Conditions->Count()) continue;
      const vlm::TVLMScanSearchCondition& c = *Conditions->Items[static_cast<size_t>(no)];
      if (c.CreatedFromExpression && !c.ParentExpressions.empty() && c.ParentExpressions[0] == this)
        FExtracted = true;
    }
  }
  void AddNode(vlm::TVLMExprNode*) override { FExtracted = false; }
  // With Renewable set, an equality writes its key anew from its value as
  // it now stands (a key of its own column only).
  bool RenewIndexScanKey(vlm::TVLMExprNode*, vlm::TVLMIndexDef& IndexDef, int32_t KeyColumnNo,
                         vlm::TVLMScanSearchCondition& Condition, int32_t) override {
    if (!Renewable || FOp != vlm::scEqual || KeyColumnNo != 0 ||
        IndexDef.Columns[0]->FieldName != FDefs->GetFieldDef(FFieldNo)->Name)
      return false;
    ++Renewals;
    vlm::SetRecordFieldData(FFieldNo, *FDefs, &FValue, Condition.KeyRecordBuffer);
    return true;
  }
  void SetValue(int32_t Value) { FValue = Value; }
  bool Renewable = false;
  // How often the predicate listed its index conditions, and renewed a key.
  int Listings = 0;
  int Renewals = 0;

  bool Extracted() const { return FExtracted; }
  int Evaluations = 0;

private:
  const vlm::TVLMFieldDefs* FDefs;
  int32_t FFieldNo;
  vlm::TVLMSearchCondition FOp;
  int32_t FValue;
  bool FOffersIndex;
  bool FExtracted = false;
  uint8_t* FBuffer = nullptr;
  vlm::TVLMVariant FResult;
};

// A MEMORY or TEMP table "T" (X INTEGER, Y INTEGER) with a cursor on it.
// IndexDefs are created with the table (they need an index factory).
class ScanTable {
public:
  // WithBlob: a third column B, a BLOB.
  explicit ScanTable(TableKind Kind, vlm::TVLMIndexDefs* IndexDefs = nullptr, bool WithBlob = false) : FKind(Kind) {
    if (Kind == TableKind::Memory) {
      FDatabase = std::make_unique<vlm::TVLMMemoryDatabaseData>();
    } else if (Kind == TableKind::Temp) {
      FDatabase = std::make_unique<vlm::TVLMTemporaryDatabaseData>();
    } else {
      // Disk table objects never drop their indexes on close, so stand-in
      // index entries of an earlier table could be found again under a
      // reused address: every disk table starts with none.
      SortedTestIndex::Stores().clear();
      FDir = std::make_unique<TempDir>();
      FPreviousDiskFactory = vlm::DiskTableDataFactory();
      vlm::SetDiskTableDataFactory(&CountingDiskTable::Make);
      auto disk = std::make_unique<vlm::TVLMDiskDatabaseData>();
      disk->DatabaseName = FDir->File("scan.quv");
      disk->SetMaxSessionCount(8);
      disk->CreateDatabase();
      FDatabase = std::move(disk);
    }
    FDatabase->ConnectSession(&Session);
    Cursor.Session = &Session;
    Cursor.TableName = "T";
    Cursor.DisableTempFiles = true;
    Table = FDatabase->CreateTableData(&Cursor);
    Table->DisableTempFiles = true;
    vlm::TVLMFieldDefs fields;
    std::vector<ColumnSpec> columns{{"X", vlm::aftInteger, 0}, {"Y", vlm::aftInteger, 0}};
    if (WithBlob) columns.push_back({"B", vlm::aftBlob, 0});
    FillColumns(fields, columns);
    Cursor.FieldDefs.Assign(fields);
    vlm::TVLMIndexDefs none;
    vlm::TVLMConstraintDefs constraints;
    Table->CreateTable(&Cursor, fields, IndexDefs ? *IndexDefs : none, constraints);
    const int32_t size = Table->RecordManager ? Table->RecordManager->RecordBufferSize : 0;
    if (Kind == TableKind::Disk) {
      // As the cursor layer does: the creating object goes, the table is
      // then opened from the file.
      FDatabase->FreeTableDataIfUnused(Table);
      Table = FDatabase->FindOrCreateTableData(&Cursor);
      Table->DisableTempFiles = true;
      Table->OpenTable(&Cursor);
      FReads = static_cast<CountingDiskTable*>(Table)->Reads;
    } else if (Kind == TableKind::Memory) {
      auto counting = std::make_unique<CountingRecords<vlm::TVLMMemoryRecordManager>>(size, 1000);
      FReads = &counting->Reads;
      Table->RecordManager = std::move(counting);
    } else {
      auto counting = std::make_unique<CountingRecords<vlm::TVLMTemporaryRecordManager>>(size, 10, 1000, true);
      FReads = &counting->Reads;
      Table->RecordManager = std::move(counting);
    }
    Cursor.FieldDefs.Assign(Table->FieldManager->FieldDefs);
    Cursor.IndexDefs.Assign(Table->IndexManager->IndexDefs);
    Cursor.InitRecordLayout();
    Cursor.CurrentRecordBuffer = Cursor.AllocateRecordBuffer();
    if (Kind != TableKind::Disk) Table->OpenTable(&Cursor);
  }
  ~ScanTable() {
    Table->CloseTable(&Cursor);
    if (FKind == TableKind::Disk) {
      FDatabase->FreeTableDataIfUnused(Table);
      vlm::SetDiskTableDataFactory(FPreviousDiskFactory);
    }
    FDatabase->DisconnectSession(&Session);
  }
  ScanTable(const ScanTable&) = delete;
  ScanTable& operator=(const ScanTable&) = delete;

  const vlm::TVLMFieldDefs& Defs() const { return Table->FieldManager->FieldDefs; }
  vlm::TVLMPageItemID Insert(int32_t X, int32_t Y = 0) {
    Cursor.InternalInitRecord(Cursor.CurrentRecordBuffer, true);
    vlm::SetRecordFieldData(0, Defs(), &X, Cursor.CurrentRecordBuffer);
    vlm::SetRecordFieldData(1, Defs(), &Y, Cursor.CurrentRecordBuffer);
    vlm::TVLMCursor* c = &Cursor;
    if (!Table->InsertRecord(c)) throw std::logic_error("insert refused");
    return Cursor.CurrentRecordID;
  }
  // Inserts through a cursor of a session of its own, as another user of
  // the table would.
  vlm::TVLMPageItemID InsertAsOtherSession(int32_t X, int32_t Y = 0) {
    TestSession other;
    FDatabase->ConnectSession(&other);
    TTestCursor cursor;
    cursor.Session = &other;
    cursor.TableName = "T";
    cursor.DisableTempFiles = true;
    cursor.FieldDefs.Assign(Defs());
    cursor.IndexDefs.Assign(Cursor.IndexDefs);
    cursor.InitRecordLayout();
    cursor.CurrentRecordBuffer = cursor.AllocateRecordBuffer();
    cursor.InternalInitRecord(cursor.CurrentRecordBuffer, true);
    vlm::SetRecordFieldData(0, Defs(), &X, cursor.CurrentRecordBuffer);
    vlm::SetRecordFieldData(1, Defs(), &Y, cursor.CurrentRecordBuffer);
    vlm::TVLMCursor* c = &cursor;
    const bool stored = Table->InsertRecord(c);
    FDatabase->DisconnectSession(&other);
    if (!stored) throw std::logic_error("insert refused");
    return cursor.CurrentRecordID;
  }
  // A key buffer (the cursor's key size) with every column NULL.
  uint8_t* NewKey() {
    uint8_t* k = Cursor.AllocateKeyRecordBuffer();
    std::memset(k, 0, static_cast<size_t>(Cursor.KeyBufferSize));
    for (int32_t i = 0; i < Defs().Count(); ++i) vlm::SetRecordFieldData(i, Defs(), nullptr, k);
    return k;
  }
  int32_t Column(int32_t FieldNo, const uint8_t* Buffer = nullptr) const {
    int32_t v = 0;
    vlm::GetRecordFieldData(FieldNo, Defs(), &v, Buffer ? Buffer : Cursor.CurrentRecordBuffer);
    return v;
  }
  int32_t X() const { return Column(0); }
  int64_t Reads() const { return *FReads; }
  void ResetReads() { *FReads = 0; }

  // X of every record the cursor visits from one end to the other.
  std::vector<int32_t> Walk(vlm::TVLMGetRecordMode Mode) {
    if (Mode == vlm::grmNext) {
      Cursor.InternalFirst();
    } else {
      Cursor.InternalLast();
    }
    std::vector<int32_t> seen;
    while (Table->GetRecordBuffer(&Cursor, Mode) == vlm::grrOK) {
      seen.push_back(X());
      if (seen.size() > 100000) break;
    }
    return seen;
  }
  // A filter on X through the record filter callback.
  void FilterX(std::function<bool(int32_t)> Accept) {
    Cursor.FilterRecord = [this, Accept](const uint8_t* Buffer, void*) { return Accept(Column(0, Buffer)); };
    Cursor.DisableRecordBitmap();
  }

  quvtest::TestSession Session;
  quvtest::TTestCursor Cursor;
  vlm::TVLMTableData* Table = nullptr;

private:
  TableKind FKind;
  std::unique_ptr<TempDir> FDir;
  vlm::TVLMDiskTableDataFactory FPreviousDiskFactory = nullptr;
  std::unique_ptr<vlm::TVLMDatabaseData> FDatabase;
  int64_t* FReads = nullptr;
};

}  // namespace quvtest
