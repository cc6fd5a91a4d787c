// Execution of INSERT, UPDATE and DELETE through table components.
#include "engine/sql/statements/VLMSQLDML.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMEngineError.h"
#include "engine/components/VLMRecordCopier.h"
#include "engine/components/VLMServices.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMSQLTypes.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/sql/expr/VLMExpressions.h"
#include "engine/sql/lexer/VLMSQLMessages.h"
#include "engine/sql/statements/VLMSQLSelect.h"
#include "engine/storage/schema/VLMSession.h"
#include "engine/storage/tables/VLMRecordBitmap.h"
#include "platform/os/Charset.h"
#include "platform/os/Locale.h"
#include "platform/os/Sleep.h"

namespace vlm {

namespace {

// Tries for the table's write lock: about 90 s in all.
constexpr int32_t kWriteLockTries = 1125;
constexpr uint32_t kWriteLockDelayMS = 80;
// Rows found before they are changed, where the scan may go on after a
// change: few enough that their pages stay in any page cache.
constexpr size_t kRowBatch = 200;
// The bytes of the rows a walk keeps as it read them (TRowImages); rows
// beyond are read again when they are changed.
constexpr size_t kRowImageBytes = size_t{16} << 20;

bool InTransaction(TVLMTable& Table) {
  TVLMDatabase* database = Table.Database();
  return database && database->InTransaction();
}

// The visible column of Name in Table's cursor; 20993 when there is none.
int32_t ColumnNo(TVLMTable& Table, const std::string& Name) {
  const int32_t no = Table.Handle()->VisibleFieldDefs.GetDefNumberByName(Name);
  if (no < 0) throw EVLMException(20993, "Field '%s' not found", {Name});
  return no;
}

int32_t ColumnCount(TVLMTable& Table) { return Table.Handle()->VisibleFieldDefs.Count(); }

// Whether Select can stay a live view of one stored table.
bool IsOneStoredTable(const TVLMSQLSelect& Select) {
  if (Select.FromTablesCount() != 1 || Select.FromTables[0]->TableType != attTable) return false;
  if (Select.Distinct || Select.TopRowCount >= 0 || Select.GroupByFields.ItemCount() > 0 || Select.HavingCondition)
    return false;
  return std::none_of(Select.SelectList.begin(), Select.SelectList.end(), [](const TVLMSelectListItem& Item) {
    return Item.IsExpression && Item.ValueExpr && Item.ValueExpr->IsAggregated();
  });
}

// Whether every item of Select's list names columns as they are stored.
bool PlainColumns(const TVLMSQLSelect& Select) {
  return std::none_of(Select.SelectList.begin(), Select.SelectList.end(),
                      [](const TVLMSelectListItem& Item) { return Item.IsExpression; });
}

[[noreturn]] void RaiseNotOneStoredTable(const char* Statement) {
  throw EVLMException(VLMErrNotOneStoredTableCode, SVLMNotOneStoredTable, {std::string(Statement)});
}

// The writes of one statement to one table outside a transaction: the
// table's write lock (ltRW, and ltXIRW when it is free at once) and one
// batch of the storage layer, so that the statement's rows are stored
// together or not at all. Inside a transaction it does nothing: the
// transaction holds the locks and undoes the rows on ROLLBACK.
class TStatementWrites {
public:
  // LockCursor takes the table locks, WriteCursor writes the rows. With
  // HoldTableData the database object's lock on the table data is held
  // from Lock to Unlock, and let go between refused tries.
  TStatementWrites(TVLMCursor& LockCursor, TVLMCursor& WriteCursor, bool Transaction, bool HoldTableData,
                   int32_t LockedCode)
      : FLock(LockCursor), FWrite(WriteCursor), FTransaction(Transaction), FHoldTableData(HoldTableData),
        FLockedCode(LockedCode) {}
  ~TStatementWrites() {
    try {
      Cancel();
      Unlock();
    } catch (...) {
    }
  }
  TStatementWrites(const TStatementWrites&) = delete;
  TStatementWrites& operator=(const TStatementWrites&) = delete;

  void Lock() {
    if (FHoldTableData) {
      FLock.LockTableData();
      FTableDataHeld = true;
    }
    if (FTransaction) return;
    for (int32_t attempt = 0;; ++attempt) {
      if (FLock.LockTable(ltRW, 1, 0, true)) break;
      if (attempt + 1 == kWriteLockTries) throw EVLMException(FLockedCode, "Table is locked");
      if (FTableDataHeld) FLock.UnlockTableData();
      FTableDataHeld = false;
      plat::os::Sleep(kWriteLockDelayMS);
      if (FHoldTableData) {
        FLock.LockTableData();
        FTableDataHeld = true;
      }
    }
    FRW = true;
    FXIRW = FLock.LockTable(ltXIRW, 1, 0, false);
  }
  void BeginBatch() {
    if (FTransaction) return;
    FWrite.BeginBatchUpdate();
    FBatch = true;
  }
  void CommitBatch() {
    if (!FBatch) return;
    FWrite.EndBatchUpdate();
    FBatch = false;
  }
  void Cancel() {
    if (!FBatch) return;
    FBatch = false;
    FWrite.CancelBatchUpdate();
  }
  void Unlock() {
    if (FXIRW) FLock.UnlockTable(ltXIRW, true);
    FXIRW = false;
    if (FRW) FLock.UnlockTable(ltRW, true);
    FRW = false;
    if (FTableDataHeld) FLock.UnlockTableData();
    FTableDataHeld = false;
  }

private:
  TVLMCursor& FLock;
  TVLMCursor& FWrite;
  bool FTransaction, FHoldTableData;
  int32_t FLockedCode;
  bool FTableDataHeld = false, FRW = false, FXIRW = false, FBatch = false;
};

// Post of the record in edit or insert; a refused post is cancelled.
void PostOrCancel(TVLMTable& Table) {
  try {
    Table.Post();
  } catch (...) {
    Table.Cancel();
    throw;
  }
}

// Inserts one row into Table, its values set by Fill, and counts it; a row
// that cannot be filled or posted is cancelled.
template <class F>
void InsertRow(TVLMTable& Table, int32_t& Count, F&& Fill) {
  Table.Insert();
  try {
    Fill();
  } catch (...) {
    Table.Cancel();
    throw;
  }
  PostOrCancel(Table);
  ++Count;
}

// The rows of a batch as the walk read them: the memory record of each
// (the cursor's record up to its bookmark) and what the records stood at
// while it read them (TVLMTableData::RecordsMark), so that a change of a
// row in the same table need not read it again (see
// TVLMCursor::InternalDeleteAsRead). Only the first rows of a batch within
// kRowImageBytes have one, and none when the records moved during the walk.
struct TRowImages {
  TVLMRecordsMark ReadAt;
  size_t Size = 0;   // the bytes of one row
  size_t Count = 0;  // the rows of the batch that have one
  std::vector<uint8_t> Bytes;

  const uint8_t* Of(size_t Row) const { return Row < Count ? Bytes.data() + Row * Size : nullptr; }
};

// Visits the addresses of every row of the live result, in its order, read
// through its cursor alone: the component's own record window is left as
// it stands. The rows are found in batches of up to Batch rows, each batch
// visited before the next is looked for; the cursor goes on from the last
// row of a batch, so Visit may change the rows of a batch, and delete all
// but that last one. A batch of rows just read keeps their pages in the
// cache for Visit, and the scan is planned again only after a batch
// changed the table. A scan that answers from a bitmap of all its rows
// (an index found them) finds them all first: a change would make it
// search the index again for every next row. The rows are found as they
// are now, not as a view built earlier saw them; with OwnTableOnly (the
// condition reads no other table), the bitmap that the result's open built
// serves while nothing changed the table's records since. With Images, the
// batch's rows are kept there as read when Visit gets them.
void ForEachRowBatch(TVLMTable& Result, size_t Batch, bool OwnTableOnly,
                     const std::function<void(const std::vector<TVLMPageItemID>&)>& Visit,
                     TRowImages* Images = nullptr) {
  TVLMCursor& cursor = *Result.Handle();
  if (OwnTableOnly)
    cursor.RenewRecordBitmap();
  else
    cursor.DisableRecordBitmap();
  TVLMCursorRowBuffer buffer(cursor);
  cursor.InternalFirst();
  std::vector<TVLMPageItemID> rows;
  for (bool more = true; more;) {
    rows.clear();
    if (Images) {
      Images->ReadAt = cursor.RecordsMark();
      Images->Size = static_cast<size_t>(cursor.BookmarkOffset);
      Images->Count = 0;
      Images->Bytes.clear();
    }
    while (rows.size() < Batch || (cursor.RecordBitmap && cursor.RecordBitmap->Active)) {
      buffer.Use();
      const TVLMGetRecordResult got = cursor.GetRecordBuffer(grmNext);
      if (got == grrError) throw EVLMException(10026, "Cannot retrieve record");
      more = got == grrOK;
      if (!more) break;
      rows.push_back(cursor.CurrentRecordID);
      if (Images && Images->ReadAt.Known && Images->Count + 1 == rows.size() &&
          Images->Bytes.size() + Images->Size <= kRowImageBytes) {
        const uint8_t* row = cursor.CurrentRecordBuffer;
        Images->Bytes.insert(Images->Bytes.end(), row, row + Images->Size);
        ++Images->Count;
      }
    }
    // A walk reads and changes nothing; should the records have moved
    // meanwhile all the same, no row is taken as read.
    if (Images && !(cursor.RecordsMark() == Images->ReadAt)) Images->Count = 0;
    if (!rows.empty()) Visit(rows);
  }
}

// The addresses of every row of the live result, in its order, all found
// before any is changed.
std::vector<TVLMPageItemID> RowAddresses(TVLMTable& Result) {
  std::vector<TVLMPageItemID> rows;
  ForEachRowBatch(Result, std::numeric_limits<size_t>::max(), false, [&](const std::vector<TVLMPageItemID>& Rows) {
    rows = Rows;
  });
  return rows;
}

// Whether the expression tree below Node runs a query of its own.
bool HasSubquery(const TVLMExprNode* Node) {
  if (!Node) return false;
  if (dynamic_cast<const TVLMExprNodeSubquery*>(Node)) return true;
  return std::any_of(Node->Children.begin(), Node->Children.end(),
                     [](const PVLMExprNode& Child) { return HasSubquery(Child.get()); });
}

// Whether the value of the expression tree below Node comes from constants
// and the stored, non-BLOB columns of Cursor's row alone, so that it can
// be computed on the row where it lies (a BLOB column's memory form is the
// cursor's reference to its value, which a row read from its page lacks).
bool ReadsOnlyTheRow(const TVLMExprNode* Node, const TVLMCursor& Cursor) {
  if (!Node) return false;
  if (const auto* field = dynamic_cast<const TVLMExprNodeField*>(Node)) {
    if (field->FGetFromParent || field->LCursor != &Cursor || field->LAO) return false;
    const int32_t no = field->FieldNo();
    if (no < 0 || no >= Cursor.FieldDefs.Count() || Cursor.FieldDefs.GetFieldDef(no)->IsBlob()) return false;
  } else if (!dynamic_cast<const TVLMExprNodeConst*>(Node) && !dynamic_cast<const TVLMExprNodeArithmetic*>(Node)) {
    return false;
  }
  return std::all_of(Node->Children.begin(), Node->Children.end(),
                     [&](const PVLMExprNode& Child) { return ReadsOnlyTheRow(Child.get(), Cursor); });
}

// The table component's bookmark of the row at Row.
plat::db::TBookmark BookmarkOf(const TVLMPageItemID& Row) {
  plat::db::TBookmark bookmark(VLMBookmarkSize, 0);
  std::memcpy(bookmark.data(), &Row, sizeof Row);
  return bookmark;
}

// The rows of a table changed through its cursor the way the table
// component's edit, post and delete reach it (the same cursor operations
// on a record and its copy from before the edit), but without the
// component's record window, which would read each row and its neighbours
// again. A row this cannot take as the component would (gone meanwhile, or
// a required column left NULL, which the component refuses with its own
// message) goes through the component instead.
class TCursorRows {
public:
  explicit TCursorRows(TVLMTable& Table) : FCursor(*Table.Handle()), FShown(FCursor.CurrentRecordBuffer) {
    FRow = FCursor.AllocateRecordBuffer();
    FOld = FCursor.AllocateRecordBuffer();
    const TVLMFieldDefs& defs = FCursor.FieldDefs;
    for (int32_t i = 0; i < defs.Count(); ++i) FBlobs = FBlobs || defs.GetFieldDef(i)->IsBlob();
    for (int32_t i = 0; i < Table.FieldCount(); ++i) {
      const plat::db::TField& field = Table.Fields()[i];
      if (field.Required() && !field.ReadOnly() && field.FieldKind() == plat::db::fkData &&
          field.DataType() != plat::db::ftAutoInc)
        FRequired.push_back(FCursor.VisibleFieldDefs.GetFieldDef(field.FieldNo() - 1)->FieldNoReference);
    }
  }
  ~TCursorRows() {
    FCursor.CurrentRecordBuffer = FShown;
    FCursor.EditRecordBuffer = nullptr;
    FCursor.FreeRecordBuffer(FRow);
    // The copy shares the row's BLOB values, which the row let go.
    GlobalMemoryManager().FreeAndNillMem(FOld);
  }
  TCursorRows(const TCursorRows&) = delete;
  TCursorRows& operator=(const TCursorRows&) = delete;

  // Whether the rows of Table may be changed this way, the visible columns
  // Columns given new values: a component that may change its rows, and no
  // BLOB value among the new ones (those go through the component's
  // streams). A stored BLOB value stays where it is.
  static bool Fit(TVLMTable& Table, const std::vector<int32_t>& Columns) {
    if (!Table.CanModify() || !Table.Handle()) return false;
    const TVLMFieldDefs& defs = Table.Handle()->VisibleFieldDefs;
    return std::none_of(Columns.begin(), Columns.end(),
                        [&](int32_t Column) { return defs.GetFieldDef(Column)->IsBlob(); });
  }

  uint8_t* Row() { return FRow; }

  // Reads the row at Address and stands the cursor on it; false when it
  // is gone.
  bool Read(const TVLMPageItemID& Address) {
    if (FBlobs) {
      // A BLOB value the last row's values read is let go with its buffer.
      FCursor.FreeRecordBuffer(FRow);
      FRow = FCursor.AllocateRecordBuffer();
    }
    StandOn(Address);
    if (FCursor.GetRecordBuffer(grmCurrent) != grrOK) return false;
    SetBookmark();
    return true;
  }

  // Deletes the row at Address that a walk of the same table read as Image
  // (Size bytes, its memory record) when the records stood at ReadAt,
  // without reading it again, while the table knows it is still stored so;
  // false, with nothing done, otherwise. Rows with BLOB columns hold
  // references of the walk's own buffer and are always read.
  bool DeleteAsRead(const TVLMPageItemID& Address, const uint8_t* Image, size_t Size, const TVLMRecordsMark& ReadAt) {
    if (FBlobs || Size != static_cast<size_t>(FCursor.BookmarkOffset)) return false;
    std::memcpy(FRow, Image, Size);
    StandOn(Address);
    SetBookmark();
    return Delete(&ReadAt);
  }

  // Whether a required column of Record holds NULL.
  bool MissesRequired(const uint8_t* Record) const {
    return std::any_of(FRequired.begin(), FRequired.end(),
                       [&](int32_t Physical) { return GetBufferBit(Physical, Record); });
  }

  void Edit() {
    std::memcpy(FOld, FRow, static_cast<size_t>(FCursor.RecordBufferSize));
    FCursor.CurrentRecordBuffer = FRow;
    FCursor.InternalEdit();
    Raise();
  }

  // Stores the edited row; a refused post is cancelled.
  void Post() {
    FCursor.CurrentRecordBuffer = FRow;
    FCursor.EditRecordBuffer = FOld;
    try {
      FCursor.InternalPost(false);
    } catch (...) {
      FCursor.EditRecordBuffer = nullptr;
      Cancel();
      throw;
    }
    FCursor.EditRecordBuffer = nullptr;
    if (FCursor.ErrorCode == 0) return;
    const EVLMEngineError refused(FCursor.ErrorCode, FCursor.ErrorMessage);
    Cancel();
    throw refused;
  }

  void Cancel() {
    FCursor.CurrentRecordBuffer = FRow;
    FCursor.InternalCancel(false);
    Raise();
  }

  // The next row is placed by Read: the cursor need not look for the row
  // beside the one deleted. With ReadAt, as DeleteAsRead.
  bool Delete(const TVLMRecordsMark* ReadAt = nullptr) {
    FCursor.CurrentRecordBuffer = FRow;
    FCursor.NoPositionAfterDelete = true;
    TFinally placed([&] { FCursor.NoPositionAfterDelete = false; });
    if (!ReadAt)
      FCursor.InternalDelete();
    else if (!FCursor.InternalDeleteAsRead(*ReadAt))
      return false;
    Raise();
    return true;
  }

private:
  void StandOn(const TVLMPageItemID& Address) {
    FCursor.CurrentRecordBuffer = FRow;
    FCursor.CurrentRecordID = Address;
    FCursor.FirstPosition = false;
    FCursor.LastPosition = false;
  }
  void SetBookmark() {
    std::memcpy(FRow + FCursor.BookmarkOffset, &FCursor.CurrentRecordID, sizeof(TVLMPageItemID));
    FRow[FCursor.BookmarkOffset + sizeof(TVLMPageItemID)] = plat::db::bfCurrent;
  }

  void Raise() {
    if (FCursor.ErrorCode != 0) throw EVLMEngineError(FCursor.ErrorCode, FCursor.ErrorMessage);
  }

  TVLMCursor& FCursor;
  uint8_t* const FShown;
  uint8_t* FRow = nullptr;
  uint8_t* FOld = nullptr;
  // The physical numbers of the required columns.
  std::vector<int32_t> FRequired;
  bool FBlobs = false;
};

// Constant values of an UPDATE as the cursor's SetFieldValue leaves them in
// any record, taken once from a scratch record and copied into each row: a
// NULL sets the column's null bit alone, any other value fills the
// column's whole memory span (cleared, then the value) and clears its null
// bit. The columns keep the order of SET, so a column named twice ends
// with its last value.
class TConstantColumns {
public:
  // Sets Values into Scratch as SetFieldValue does; raises where it raises.
  TConstantColumns(TVLMCursor& Cursor, const std::vector<int32_t>& Columns, const std::vector<TVLMVariant>& Values,
                   uint8_t* Scratch) {
    for (size_t i = 0; i < Columns.size(); ++i) {
      Cursor.SetFieldValue(Values[i], Columns[i], false, Scratch);
      TColumn column;
      column.Physical = Cursor.VisibleFieldDefs.GetFieldDef(Columns[i])->FieldNoReference;
      column.Null = Values[i].IsNull();
      if (!column.Null) {
        const TVLMFieldDef* def = Cursor.FieldDefs.GetFieldDef(column.Physical);
        column.Offset = static_cast<size_t>(def->MemoryOffset);
        column.Bytes.assign(Scratch + column.Offset, Scratch + column.Offset + def->MemoryDataSize);
      }
      FColumns.push_back(std::move(column));
    }
  }

  void SetInto(uint8_t* Record) const {
    for (const TColumn& column : FColumns) {
      if (!column.Null) std::memcpy(Record + column.Offset, column.Bytes.data(), column.Bytes.size());
      SetBufferBit(column.Null, column.Physical, Record);
    }
  }

private:
  struct TColumn {
    int32_t Physical = 0;
    bool Null = false;
    size_t Offset = 0;
    std::vector<uint8_t> Bytes;
  };
  std::vector<TColumn> FColumns;
};

// Whether no other process shares the file of the cursor's table.
bool SharedByNone(const TVLMCursor* Cursor) {
  return Cursor && Cursor->Session && (!Cursor->Session->MultiUser || Cursor->Session->Exclusive);
}

// Whether the rows of a live result may go into Table through the two
// cursors alone (TVLMCursorAppender), read where they lie: two stored
// tables of a file no other process shares, the source another table than
// the one that grows, no BLOB value on either side.
bool InsertsThroughCursors(TVLMTable& Table, TVLMTable& Source, const std::vector<int32_t>& Columns) {
  TVLMCursor* cursor = Table.Handle();
  TVLMCursor* source = Source.Handle();
  if (!SharedByNone(cursor) || !SharedByNone(source)) return false;
  auto* target = dynamic_cast<IVLMLocalCursor*>(cursor);
  auto* from = dynamic_cast<IVLMLocalCursor*>(source);
  if (!target || !from || !target->TableData() || target->TableData() == from->TableData()) return false;
  for (int32_t i = 0; i < source->FieldDefs.Count(); ++i)
    if (source->FieldDefs.GetFieldDef(i)->IsBlob()) return false;
  return TVLMCursorAppender::Fits(Table, Columns);
}

// Inserts every row of the live result Source into Table through the
// cursors, each column copied as the component's copy of a field does;
// Count counts them. When every column is stored alike on both sides, the
// places of the values are looked up once instead of for every value.
void InsertThroughCursors(TVLMTable& Table, TVLMTable& Source, const std::vector<int32_t>& Columns, int32_t& Count) {
  TVLMCursorAppender appender(Table);
  TVLMCursor& source = *Source.Handle();
  TVLMCursor& target = appender.Cursor();
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (size_t i = 0; i < Columns.size(); ++i) pairs.emplace_back(static_cast<int32_t>(i), Columns[i]);
  const bool alike = std::all_of(pairs.begin(), pairs.end(), [&](const std::pair<int32_t, int32_t>& Pair) {
    return StoredAlike(source, Pair.first, target, Pair.second);
  });
  const std::vector<TStoredColumn> stored = alike ? StoredColumns(source, target, pairs) : std::vector<TStoredColumn>{};
  TVLMCursorRowBuffer row(source);
  source.InternalFirst();
  for (;;) {
    row.Use();
    const TVLMGetRecordResult got = source.GetRecordBuffer(grmNext);
    if (got == grrError) throw EVLMException(10026, "Cannot retrieve record");
    if (got != grrOK) return;
    appender.NewRecord();
    if (alike) {
      if (!stored.empty() && (!source.CurrentRecordBuffer || !target.CurrentRecordBuffer))
        throw EVLMException(20939, "Nil pointer occured");
      CopyStoredColumns(stored, source.CurrentRecordBuffer, target.CurrentRecordBuffer);
    } else {
      for (const auto& [from, to] : pairs) source.CopyFieldValue(from, false, to, &target);
    }
    appender.Post();
    ++Count;
  }
}

// A second component on the table of a live result, for the changes.
std::unique_ptr<TVLMTable> OpenSameTable(TVLMTable& Result) {
  auto table = std::make_unique<TVLMTable>();
  table->SetSessionName(Result.SessionName());
  table->SetDatabaseName(Result.DatabaseName());
  table->SetTableName(Result.TableName());
  if (Result.InMemory()) table->SetInMemory(true);
  table->Open();
  return table;
}

// Runs a statement's own SELECT as part of the statement's run (not as a
// subquery); its read-only answer is the statement's.
void RunOwnSelect(TVLMSQLSelect& Select, TVLMExecContext& Context, bool RequestLive) {
  TVLMExecContext select{
      .Query = Context.Query, .IsRoot = Context.IsRoot, .RequestLive = RequestLive, .ReadOnly = Context.ReadOnly};
  Select.ExecSQL(select);
  Context.ReadOnly = select.ReadOnly;
}

// Runs the internal SELECT of UPDATE or DELETE as a live result and gives
// it, refusing anything but one stored table.
TVLMTable& RunLiveSelect(TVLMSQLSelect& Select, TVLMExecContext& Context, const char* Statement) {
  if (!IsOneStoredTable(Select)) RaiseNotOneStoredTable(Statement);
  RunOwnSelect(Select, Context, true);
  TVLMTable* result = Select.GetResultDataset();
  if (!Select.RootAO || !Select.RootAO->FIsAOTable || !result || !result->Handle())
    RaiseNotOneStoredTable(Statement);
  return *result;
}

// Whether a statement may change each row while the scan of its rows
// stands on it, the scan going on from there, and still change the rows it
// would change if it found them all first: the statement's condition
// (ConditionReadsTables, asked before the query runs, which may move the
// condition into its scan) and its new values run no query that would see
// the rows changed already. In a file shared with other processes the rows
// are all found first, as ever, before any is locked for its change.
bool ChangesWhileScanning(TVLMCursor& Cursor, bool ConditionReadsTables,
                          const std::vector<std::unique_ptr<TVLMExpression>>& Values) {
  if (ConditionReadsTables) return false;
  if (Cursor.Session && Cursor.Session->MultiUser && !Cursor.Session->Exclusive) return false;
  return std::none_of(Values.begin(), Values.end(),
                      [](const std::unique_ptr<TVLMExpression>& Value) { return HasSubquery(Value->Root()); });
}

// Whether an UPDATE of the visible Columns may change each row while its
// scan stands on it (ChangesWhileScanning). A changed row keeps its
// address, so only a walk by an index could meet it again or pass others
// by: no SET column may be in an index.
bool UpdatesWhileScanning(TVLMCursor& Cursor, bool ConditionReadsTables, const std::vector<int32_t>& Columns,
                          const std::vector<std::unique_ptr<TVLMExpression>>& Values) {
  if (!ChangesWhileScanning(Cursor, ConditionReadsTables, Values)) return false;
  const TVLMIndexDefs& indexes = Cursor.GetIndexDefs();
  for (const int32_t column : Columns) {
    const int32_t physical = Cursor.VisibleFieldDefs.GetFieldDef(column)->FieldNoReference;
    const std::string name = plat::os::AnsiLowerCase(Cursor.FieldDefs.GetFieldDef(physical)->Name);
    for (int32_t i = 0; i < indexes.Count(); ++i) {
      const TVLMIndexDef* index = indexes.GetIndexDef(i);
      for (int32_t c = 0; c < index->ColumnCount(); ++c)
        if (plat::os::AnsiLowerCase(index->GetIndexColumn(c)->FieldName) == name) return false;
    }
  }
  return true;
}

// Whether the condition of a statement's own SELECT runs a query.
bool ConditionReadsTables(const TVLMSQLSelect& Select) {
  return Select.SearchCondition && HasSubquery(Select.SearchCondition->Root());
}

}  // namespace

bool IsRetriedOutcome(int32_t Code) {
  return Code == cecUpdateRecordChanged || Code == cecUpdateRecordDeleted || Code == cecRecordLocked ||
         Code == cecTableLocked;
}

void RunStatementAttempts(int32_t Attempts, uint32_t DelayMS, const std::function<void()>& Attempt) {
  for (int32_t attempt = 1;; ++attempt) {
    try {
      Attempt();
      return;
    } catch (const EVLMEngineError& e) {
      if (attempt >= Attempts || !IsRetriedOutcome(e.ErrorCode())) throw;
    }
    plat::os::Sleep(DelayMS);
  }
}

// ------------------------------------------------------------ INSERT

void TVLMSQLInsert::ExecSQL(TVLMExecContext& Context) {
  RowsAffected = 0;
  std::unique_ptr<TVLMDatabase> database;
  std::unique_ptr<TVLMTable> table;
  // Rows the statement lists go to a table component its database keeps
  // between statements (TVLMDatabase::KeepStatementTable).
  TVLMDatabase* keeper = nullptr;
  IVLMQuery* query = Context.Query;
  if (!InternalSelecter && query && DatabaseFileName.empty() && Password.empty() && !IntoMemory && !query->InMemory()) {
    const std::string name = query->DatabaseName();
    if (!IsMemoryDatabaseName(name) && name != VLMTemporaryDatabaseName)
      keeper = TVLMDatabase::StatementTableKeeper(query->SessionName(), name);
  }
  if (keeper) table = keeper->TakeStatementTable(plat::os::AnsiToUtf8(TableName));
  if (!table) {
    OpenStatementTable(query, DatabaseFileName, IntoMemory, Password, TableName, database, table);
    table->Open();
  }
  // The destination column of each value: by the column list, else by
  // position.
  std::vector<int32_t> columns;
  for (const std::string& name : FieldNames) columns.push_back(ColumnNo(*table, name));
  const int32_t columnCount = ColumnCount(*table);
  auto positionalColumns = [&](size_t Count, int32_t Line, int32_t Column) {
    if (!FieldNames.empty()) return;
    if (static_cast<int32_t>(Count) > columnCount)
      throw EVLMException(20259, SVLMSQLCountsDiffer, {columnCount, static_cast<int32_t>(Count), Line, Column});
    // Positions are always 0 .. size - 1: a list of Count of them stands.
    if (columns.size() == Count) return;
    columns.clear();
    columns.reserve(Count);
    for (size_t i = 0; i < Count; ++i) columns.push_back(static_cast<int32_t>(i));
  };

  if (!InternalSelecter) {
    // Every row fits before the first is written.
    for (const TVLMInsertRow& row : FieldValues) positionalColumns(row.Values.size(), row.LineNum, row.ColumnNum);
    TStatementWrites writes(*table->Handle(), *table->Handle(), InTransaction(*table), false, 20224);
    writes.Lock();
    writes.BeginBatch();
    // In a file no other process shares, rows the component would take as
    // they are go in through its cursor alone (TVLMCursorAppender): the
    // component's insert and post would only move its record window and
    // read each new row back into it, which nobody looks at. New pages are
    // found as the component's post finds them.
    // Every row gives values to the first columns of the list (or of the
    // positions) as far as the row of fewest values reaches.
    size_t fewest = columns.size();
    for (const TVLMInsertRow& row : FieldValues) fewest = std::min(fewest, row.Values.size());
    const std::vector<int32_t> filled(columns.begin(), columns.begin() + static_cast<std::ptrdiff_t>(fewest));
    std::optional<TVLMCursorAppender> appender;
    if (SharedByNone(table->Handle()) && TVLMCursorAppender::Fits(*table, filled)) appender.emplace(*table, false);
    for (const TVLMInsertRow& row : FieldValues) {
      positionalColumns(row.Values.size(), row.LineNum, row.ColumnNum);
      auto fill = [&](auto&& Set) {
        for (size_t j = 0; j < row.Values.size(); ++j) {
          TVLMVariant* value = row.Values[j]->GetValue(true);
          if (!value) {
            const TVLMFieldDef* def = table->Handle()->VisibleFieldDefs.GetFieldDef(columns[j]);
            throw EVLMException(30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
                                {def->Name, SqlTypeNameOfAdvanced(def->AdvancedFieldType)});
          }
          Set(*value, columns[j]);
        }
      };
      if (!appender) {
        InsertRow(*table, RowsAffected,
                  [&] { fill([&](const TVLMVariant& Value, int32_t Column) { table->SetFieldValue(Value, Column, false); }); });
        continue;
      }
      TVLMCursor& cursor = appender->Cursor();
      appender->NewRecord();
      try {
        fill([&](const TVLMVariant& Value, int32_t Column) {
          cursor.SetFieldValue(Value, Column, false, cursor.CurrentRecordBuffer);
        });
      } catch (...) {
        appender->Cancel();
        throw;
      }
      appender->Post();
      ++RowsAffected;
    }
    appender.reset();
    writes.CommitBatch();
    writes.Unlock();
    if (keeper)
      keeper->KeepStatementTable(std::move(table));
    else
      table->Close();
    FreeStatementTable(database, table);
    return;
  }

  // INSERT ... SELECT: the rows come from a copy the SELECT made, never from
  // the target itself while it grows. Columns of one stored table in a file
  // no other process shares are read where they lie when that table is
  // another one: nobody changes them while the rows are copied.
  const bool liveSource =
      IsOneStoredTable(*InternalSelecter) && PlainColumns(*InternalSelecter) && SharedByNone(table->Handle());
  RunOwnSelect(*InternalSelecter, Context, liveSource);
  // The statement answers as after a copy of the rows: read-only.
  if (liveSource && Context.IsRoot) Context.ReadOnly = true;
  TVLMTable* result = InternalSelecter->GetResultDataset();
  if (!result || !result->Handle()) throw EVLMException(20994, "The query of INSERT gave no rows to copy");
  const int32_t sourceCount = ColumnCount(*result);
  if (!FieldNames.empty() && sourceCount != static_cast<int32_t>(FieldNames.size()))
    throw EVLMException(20259, SVLMSQLCountsDiffer,
                        {static_cast<int32_t>(FieldNames.size()), sourceCount, FSelectLine, FSelectColumn});
  positionalColumns(static_cast<size_t>(sourceCount), FSelectLine, FSelectColumn);
  if (liveSource && InternalSelecter->RootAO && InternalSelecter->RootAO->FIsAOTable &&
      InsertsThroughCursors(*table, *result, columns)) {
    TStatementWrites writes(*table->Handle(), *table->Handle(), InTransaction(*table), false, 20224);
    writes.Lock();
    writes.BeginBatch();
    InsertThroughCursors(*table, *result, columns, RowsAffected);
    writes.CommitBatch();
    writes.Unlock();
    table->Close();
    FreeStatementTable(database, table);
    return;
  }
  std::unique_ptr<TVLMTable> copy;
  TVLMTable* source = result;
  if (InternalSelecter->RootAO->FIsAOTable || !result->Temporary()) {
    copy = std::make_unique<TVLMTable>();
    copy->SetTemporary(true);
    copy->SetTableName(MakeUniqueName("TmpTableForInsert"));
    IVLMQuery* query = Context.Query;
    const bool inMemory = query && query->InMemory();
    IVLMDatabase* own = query ? query->Database() : nullptr;
    copy->SetDisableTempFiles(inMemory || (own && own->DisableTempFiles()));
    std::string log;
    if (!copy->ImportTable(result, log, nullptr))
      throw EVLMException(10403, "Error importing table. Cannot copy data due to error: %s\r\n", {log});
    copy->Open();
    source = copy.get();
  }
  TStatementWrites writes(*table->Handle(), *table->Handle(), InTransaction(*table), false, 20224);
  writes.Lock();
  writes.BeginBatch();
  for (source->First(); !source->Eof(); source->Next()) {
    InsertRow(*table, RowsAffected, [&] {
      for (int32_t i = 0; i < sourceCount; ++i) source->CopyFieldValue(i, false, columns[i], table.get());
    });
  }
  writes.CommitBatch();
  writes.Unlock();
  if (copy) {
    copy->Close();
    copy->DeleteTable();
  }
  table->Close();
  FreeStatementTable(database, table);
}

// ------------------------------------------------------------ UPDATE

void TVLMSQLUpdate::ExecSQL(TVLMExecContext& Context) {
  RowsAffected = 0;
  const bool readsTables = IsFieldValuesSubquery || ConditionReadsTables(*InternalSelecter);
  TVLMTable& result = RunLiveSelect(*InternalSelecter, Context, "UPDATE");
  std::unique_ptr<TVLMTable> table = OpenSameTable(result);
  TVLMCursor& cursor = *table->Handle();
  std::vector<int32_t> columns;
  for (const std::string& name : FieldNames) columns.push_back(ColumnNo(*table, name));
  // Column references in the values read the row being changed.
  for (auto& value : FieldValues) value->AssignCursor(&cursor, nullptr, nullptr);
  if (FieldValuesSubqueryExpr) FieldValuesSubqueryExpr->AssignCursor(&cursor, nullptr, nullptr);
  const bool transaction = InTransaction(*table);
  std::vector<TVLMVariant> values(columns.size());

  // Every value from the row in record as it was into values.
  auto newValues = [&](uint8_t* record) {
    if (IsFieldValuesSubquery) {
      FieldValuesSubqueryExpr->AssignCursorBuffer(record, false);
      FieldValuesSubqueryExpr->ResetSubqueryFieldValues();
      // As many columns as SET names them, never a value by chance.
      int32_t count = 0;
      while (FieldValuesSubqueryExpr->GetSubqueryFieldValue(count)) ++count;
      if (count != static_cast<int32_t>(columns.size()))
        throw EVLMException(20259, SVLMSQLCountsDiffer,
                            {static_cast<int32_t>(columns.size()), count, FSubqueryLine, FSubqueryColumn});
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      TVLMVariant* value;
      if (IsFieldValuesSubquery) {
        value = FieldValuesSubqueryExpr->GetSubqueryFieldValue(static_cast<int32_t>(i));
      } else {
        FieldValues[i]->AssignCursorBuffer(record, false);
        value = FieldValues[i]->GetValue(true);
      }
      if (!value) throw EVLMException(30359, "Value is Null");
      values[i].Assign(*value, true);
    }
  };

  auto changeRow = [&](const plat::db::TBookmark& Row) {
    table->GotoBookmark(Row);
    table->Edit();
    try {
      newValues(table->GetActiveRecordBuffer());
      for (size_t i = 0; i < columns.size(); ++i) table->SetFieldValue(values[i], columns[i], false);
    } catch (...) {
      table->Cancel();
      throw;
    }
    PostOrCancel(*table);
    ++RowsAffected;
  };

  auto changeDirectly = [&](TCursorRows& Rows, const TVLMPageItemID& Row) {
    if (!Rows.Read(Row)) return changeRow(BookmarkOf(Row));
    Rows.Edit();
    try {
      newValues(Rows.Row());
      for (size_t i = 0; i < columns.size(); ++i) cursor.SetFieldValue(values[i], columns[i], false, Rows.Row());
    } catch (...) {
      Rows.Cancel();
      throw;
    }
    if (Rows.MissesRequired(Rows.Row())) {
      // The component refuses it with its own message.
      Rows.Cancel();
      return changeRow(BookmarkOf(Row));
    }
    Rows.Post();
    ++RowsAffected;
  };

  const bool direct = TCursorRows::Fit(*table, columns);
  const bool whileScanning = direct && UpdatesWhileScanning(cursor, readsTables, columns, FieldValues);
  // Values of constants and the row's own columns: where the table allows
  // it (a file this session holds alone), the rows are changed page by page
  // in place, each value computed from the row as it was. A row that would
  // refuse them (a value its column does not take, a required column left
  // NULL, a condition that fails) leaves every row to the change of each,
  // which answers as ever. Constants are computed once.
  const bool constants =
      !IsFieldValuesSubquery &&
      std::all_of(FieldValues.begin(), FieldValues.end(), [](const std::unique_ptr<TVLMExpression>& Value) {
        return dynamic_cast<const TVLMExprNodeConst*>(Value->Root()) != nullptr;
      });
  const bool rowValues =
      !IsFieldValuesSubquery &&
      std::all_of(FieldValues.begin(), FieldValues.end(), [&](const std::unique_ptr<TVLMExpression>& Value) {
        return ReadsOnlyTheRow(Value->Root(), cursor);
      });
  auto changeInPlace = [&] {
    if (!whileScanning || !rowValues) return false;
    TCursorRows rows(*table);
    std::optional<TConstantColumns> fixed;
    if (constants) {
      try {
        newValues(rows.Row());
        fixed.emplace(cursor, columns, values, rows.Row());
      } catch (const std::exception&) {
        return false;
      }
    }
    const int64_t changed = cursor.ChangeViewInPlace(*result.Handle(), [&](uint8_t* Record) {
      if (fixed) {
        fixed->SetInto(Record);
        return !rows.MissesRequired(Record);
      }
      try {
        newValues(Record);
        for (size_t i = 0; i < columns.size(); ++i) cursor.SetFieldValue(values[i], columns[i], false, Record);
      } catch (const std::exception&) {
        return false;
      }
      return !rows.MissesRequired(Record);
    });
    if (changed < 0) return false;
    RowsAffected = static_cast<int32_t>(changed);
    return true;
  };
  auto changeRows = [&] {
    if (whileScanning) {
      // Each page of the table is read once: a batch of rows is changed
      // while their pages are still in the cache.
      TCursorRows rows(*table);
      ForEachRowBatch(result, kRowBatch, true, [&](const std::vector<TVLMPageItemID>& Rows) {
        for (const TVLMPageItemID& row : Rows) changeDirectly(rows, row);
      });
      return;
    }
    const std::vector<TVLMPageItemID> addresses = RowAddresses(result);
    if (!direct) {
      for (const TVLMPageItemID& row : addresses) changeRow(BookmarkOf(row));
      return;
    }
    TCursorRows rows(*table);
    for (const TVLMPageItemID& row : addresses) changeDirectly(rows, row);
  };

  TStatementWrites writes(*result.Handle(), cursor, transaction, true, 20223);
  // Inside a transaction the rows already changed stay in it: one attempt.
  RunStatementAttempts(transaction ? 1 : VLMUpdateAttempts, VLMUpdateRetryDelayMS, [&] {
    RowsAffected = 0;
    try {
      writes.Lock();
      writes.BeginBatch();
      if (!changeInPlace()) changeRows();
      writes.CommitBatch();
      writes.Unlock();
    } catch (...) {
      writes.Cancel();
      writes.Unlock();
      throw;
    }
  });
  table->Close();
}

// ------------------------------------------------------------ DELETE

void TVLMSQLDelete::ExecSQL(TVLMExecContext& Context) {
  RowsAffected = 0;
  // Without a condition every row goes: the table is emptied in one step
  // where no other session could meet one of its rows.
  const bool everyRow = !InternalSelecter->SearchCondition || InternalSelecter->SearchCondition->IsEmpty();
  const bool readsTables = ConditionReadsTables(*InternalSelecter);
  TVLMTable& result = RunLiveSelect(*InternalSelecter, Context, "DELETE");
  std::unique_ptr<TVLMTable> table = OpenSameTable(result);
  TStatementWrites writes(*result.Handle(), *table->Handle(), InTransaction(*table), true, 20223);
  writes.Lock();
  writes.BeginBatch();
  const int64_t emptied = everyRow ? table->Handle()->DeleteAllRecords() : -1;
  if (emptied >= 0) {
    RowsAffected = static_cast<int32_t>(emptied);
  } else {
    std::optional<TCursorRows> rows;
    if (TCursorRows::Fit(*table, {})) rows.emplace(*table);
    // A row the walk read as Image at ReadAt (when it kept it) is deleted
    // without a read of its own where the table knows it is still so.
    auto deleteRow = [&](const TVLMPageItemID& Row, const uint8_t* Image, size_t Size,
                         const TVLMRecordsMark& ReadAt) {
      if (rows && Image && rows->DeleteAsRead(Row, Image, Size, ReadAt)) {
      } else if (rows && rows->Read(Row)) {
        rows->Delete();
      } else {
        table->GotoBookmark(BookmarkOf(Row));
        table->Delete();
      }
      ++RowsAffected;
    };
    if (rows && ChangesWhileScanning(*table->Handle(), readsTables, {})) {
      // The row the scan stands on goes with the next batch, once the scan
      // has gone on from it.
      std::optional<TVLMPageItemID> held;
      TRowImages images, heldImage;
      // Where sessions lock records, a delete reads its row under its locks.
      const TVLMBaseSession* session = table->Handle()->Session;
      const bool asRead = !(session && session->MultiUser);
      ForEachRowBatch(
          result, kRowBatch, true,
          [&](const std::vector<TVLMPageItemID>& Rows) {
            if (held) deleteRow(*held, heldImage.Of(0), heldImage.Size, heldImage.ReadAt);
            for (size_t i = 0; i + 1 < Rows.size(); ++i) deleteRow(Rows[i], images.Of(i), images.Size, images.ReadAt);
            held = Rows.back();
            const uint8_t* last = images.Of(Rows.size() - 1);
            heldImage.ReadAt = images.ReadAt;
            heldImage.Size = images.Size;
            heldImage.Count = last ? 1 : 0;
            heldImage.Bytes.assign(last, last ? last + images.Size : last);
          },
          asRead ? &images : nullptr);
      if (held) deleteRow(*held, heldImage.Of(0), heldImage.Size, heldImage.ReadAt);
    } else {
      for (const TVLMPageItemID& row : RowAddresses(result)) deleteRow(row, nullptr, 0, {});
    }
  }
  writes.CommitBatch();
  writes.Unlock();
  table->Close();
}

}  // namespace vlm
