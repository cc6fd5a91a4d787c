#include "engine/components/VLMRecordCopier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMEngineError.h"
#include "engine/components/VLMServices.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMValueUtils.h"
#include "engine/storage/pages/VLMPage.h"
#include "engine/storage/pages/VLMPageManager.h"
#include "engine/storage/tables/VLMCursor.h"
#include "engine/storage/tables/VLMTableData.h"
#include "platform/db/DatabaseError.h"
#include "platform/os/Charset.h"
#include "platform/os/Format.h"

namespace vlm {

using plat::db::TBookmark;
using plat::db::TDataSet;
using plat::db::TField;
using plat::os::Format;

namespace {

std::string CopyTableName(const plat::db::TComponent* Self) {
  const auto* table = dynamic_cast<const TVLMTable*>(Self);
  return table ? table->TableName() : "unknown";
}

// Puts the source back on the record it stood on, whatever happened.
class TSourcePosition {
public:
  explicit TSourcePosition(TDataSet& Source) : FSource(Source), FBookmark(Source.GetBookmark()) {}
  ~TSourcePosition() {
    if (FBookmark.empty() || !FSource.Active()) return;
    try {
      FSource.GotoBookmark(FBookmark);
    } catch (const std::exception&) {
      // The record is gone; the source stays where the copy left it.
    }
  }
  TSourcePosition(const TSourcePosition&) = delete;
  TSourcePosition& operator=(const TSourcePosition&) = delete;

  bool Kept() const { return !FBookmark.empty(); }

private:
  TDataSet& FSource;
  TBookmark FBookmark;
};

// How a value goes from one field to the other: through the conversion
// between any two types, or, between two fields of one plain type, straight
// by that type's own accessors (the conversion would give the same value by
// way of a variant, and for text a round trip through UTF-16 that gives every
// byte back as it was).
enum class TCopyWay { AcrossTypes, Text, Integer, DateTime };

// One source field and the destination field it goes to (none: not copied).
struct TFieldPair {
  TField* Source;
  TField* Dest;
  TCopyWay Way = TCopyWay::AcrossTypes;
};

TCopyWay CopyWayOf(const TField& Source, const TField& Dest) {
  if (Source.DataType() != Dest.DataType() || typeid(Source) != typeid(Dest)) return TCopyWay::AcrossTypes;
  const std::type_info& type = typeid(Source);
  if (type == typeid(plat::db::TStringField)) return TCopyWay::Text;
  if (type == typeid(plat::db::TIntegerField) || type == typeid(plat::db::TSmallintField) ||
      type == typeid(plat::db::TWordField) || type == typeid(plat::db::TAutoIncField) ||
      type == typeid(plat::db::TLargeintField))
    return TCopyWay::Integer;
  if (type == typeid(plat::db::TDateTimeField) || type == typeid(plat::db::TDateField) ||
      type == typeid(plat::db::TTimeField))
    return TCopyWay::DateTime;
  return TCopyWay::AcrossTypes;
}

void CopyFieldValue(const TFieldPair& Pair) {
  switch (Pair.Way) {
    case TCopyWay::Text: {
      const auto& source = static_cast<const plat::db::TStringField&>(*Pair.Source);
      if (source.IsNull()) return Pair.Dest->Clear();
      return static_cast<plat::db::TStringField&>(*Pair.Dest).SetAsAnsiString(source.AsAnsiString());
    }
    case TCopyWay::Integer:
      if (Pair.Source->IsNull()) return Pair.Dest->Clear();
      return Pair.Dest->SetAsLargeInt(Pair.Source->AsLargeInt());
    case TCopyWay::DateTime: {
      const auto& source = static_cast<const plat::db::TDateTimeField&>(*Pair.Source);
      if (source.IsNull()) return Pair.Dest->Clear();
      return static_cast<plat::db::TDateTimeField&>(*Pair.Dest).SetAsDateTime(source.AsDateTime());
    }
    case TCopyWay::AcrossTypes:
      break;
  }
  CopyFieldValueAcrossTypes(*Pair.Source, *Pair.Dest);
}

TField* DataField(TDataSet& DataSet, const std::string& Name) {
  TField* f = DataSet.FindField(Name);
  return f && f->FieldKind() == plat::db::fkData ? f : nullptr;
}

// With MatchByObjectId between engine datasets: the destination field at the
// place that the source column's object id takes among the source's
// restructure definitions (the destination was made from them).
TField* FieldByObjectId(TDataSet& Source, TDataSet& Dest, const TField& SourceField) {
  auto* src = dynamic_cast<TVLMDataSet*>(&Source);
  if (!src || !dynamic_cast<TVLMDataSet*>(&Dest)) return nullptr;
  const TVLMAdvFieldDef* def = src->AdvFieldDefs().FindDef(plat::os::Utf8ToAnsi(SourceField.FieldName()));
  if (!def || def->ObjectID < 0) return nullptr;
  TVLMAdvFieldDefs& target = src->RestructureFieldDefs();
  for (int32_t j = 0; j < target.Count(); ++j)
    if (target.Def(j)->ObjectID == def->ObjectID)
      return j < Dest.FieldDefs().Count() ? DataField(Dest, Dest.FieldDefs()[j].Name()) : nullptr;
  return nullptr;
}

int32_t RoundHalfEven(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

// Whether the dataset has none of the events a move or a new record runs.
bool MovesQuietly(const TDataSet& DataSet) {
  return !DataSet.BeforeScroll && !DataSet.AfterScroll && !DataSet.OnCalcFields;
}

// The visible column of each field pair, source and destination, when
// every record of Source can go into Dest through their cursors with the
// same values the fields would carry over: both engine tables, the source
// read as it stands (no filter, no master link, no events), every pair of
// one storage type and size (copied as it is stored), no BLOB value, and
// the destination fitting TVLMCursorAppender. Empty otherwise.
std::vector<std::pair<int32_t, int32_t>> CursorColumns(TDataSet& Source, TDataSet& Dest,
                                                       const std::vector<TFieldPair>& Pairs) {
  // A kind of table of its own may read its records its own way.
  auto* source = typeid(Source) == typeid(TVLMTable) ? static_cast<TVLMTable*>(&Source) : nullptr;
  TVLMCursor* cursor = source ? source->Handle() : nullptr;
  auto* dest = typeid(Dest) == typeid(TVLMTable) ? static_cast<TVLMTable*>(&Dest) : nullptr;
  TVLMCursor* destCursor = dest ? dest->Handle() : nullptr;
  if (!cursor || !destCursor || source->State() != plat::db::dsBrowse || source->Filtered() ||
      source->OnFilterRecord() || !MovesQuietly(Source) || source->MasterSource())
    return {};
  std::vector<std::pair<int32_t, int32_t>> columns;
  std::vector<int32_t> filled;
  for (const TFieldPair& pair : Pairs) {
    if (!pair.Dest) continue;
    if (pair.Source->FieldKind() != plat::db::fkData || pair.Source->DataType() != pair.Dest->DataType() ||
        typeid(*pair.Source) != typeid(*pair.Dest))
      return {};
    const int32_t from = pair.Source->FieldNo() - 1, to = pair.Dest->FieldNo() - 1;
    if (!StoredAlike(*cursor, from, *destCursor, to)) return {};
    columns.emplace_back(from, to);
    filled.push_back(to);
  }
  if (columns.empty() || !TVLMCursorAppender::Fits(Dest, filled)) return {};
  return columns;
}

}  // namespace

// ------------------------------------------------------ stored columns

bool StoredAlike(const TVLMCursor& From, int32_t FromColumn, const TVLMCursor& To, int32_t ToColumn) {
  if (FromColumn < 0 || FromColumn >= From.VisibleFieldDefs.Count() || ToColumn < 0 ||
      ToColumn >= To.VisibleFieldDefs.Count())
    return false;
  const TVLMFieldDef* a = From.FieldDefs.GetFieldDef(From.VisibleFieldDefs.GetFieldDef(FromColumn)->FieldNoReference);
  const TVLMFieldDef* b = To.FieldDefs.GetFieldDef(To.VisibleFieldDefs.GetFieldDef(ToColumn)->FieldNoReference);
  return !a->IsBlob() && a->BaseFieldType == b->BaseFieldType && a->MemoryDataSize == b->MemoryDataSize &&
         a->FieldSize == b->FieldSize;
}

std::vector<TStoredColumn> StoredColumns(const TVLMCursor& From, const TVLMCursor& To,
                                         const std::vector<std::pair<int32_t, int32_t>>& Columns) {
  std::vector<TStoredColumn> stored;
  stored.reserve(Columns.size());
  for (const auto& [from, to] : Columns) {
    const int32_t a = From.VisibleFieldDefs.GetFieldDef(from)->FieldNoReference;
    const int32_t b = To.VisibleFieldDefs.GetFieldDef(to)->FieldNoReference;
    const TVLMFieldDef* source = From.FieldDefs.GetFieldDef(a);
    const TVLMFieldDef* dest = To.FieldDefs.GetFieldDef(b);
    stored.push_back({a, b, static_cast<size_t>(source->MemoryOffset), static_cast<size_t>(dest->MemoryOffset),
                      static_cast<size_t>(source->MemoryDataSize)});
  }
  return stored;
}

void CopyStoredColumns(const std::vector<TStoredColumn>& Columns, const uint8_t* From, uint8_t* To) {
  for (const TStoredColumn& c : Columns) {
    const bool null = GetBufferBit(c.FromBit, From);
    SetBufferBit(null, c.ToBit, To);
    if (null) continue;
    // Numbers and dates, most of the values, copied without a call.
    if (c.Size == 4)
      std::memcpy(To + c.ToOffset, From + c.FromOffset, 4);
    else if (c.Size == 8)
      std::memcpy(To + c.ToOffset, From + c.FromOffset, 8);
    else
      std::memcpy(To + c.ToOffset, From + c.FromOffset, c.Size);
  }
}

// ------------------------------------------------------ cursor buffers

TVLMCursorRowBuffer::TVLMCursorRowBuffer(TVLMCursor& Cursor)
    : FCursor(Cursor), FShown(Cursor.CurrentRecordBuffer), FRow(Cursor.AllocateRecordBuffer()) {}

TVLMCursorRowBuffer::~TVLMCursorRowBuffer() {
  FCursor.CurrentRecordBuffer = FShown;
  FCursor.FreeRecordBuffer(FRow);
}

uint8_t* TVLMCursorRowBuffer::Use() { return FCursor.CurrentRecordBuffer = FRow; }

// ------------------------------------------------------ cursor appender

bool TVLMCursorAppender::Fits(TDataSet& Dest, const std::vector<int32_t>& Filled) {
  // A kind of table of its own may store its records its own way.
  auto* table = typeid(Dest) == typeid(TVLMTable) ? static_cast<TVLMTable*>(&Dest) : nullptr;
  TVLMCursor* cursor = table ? table->Handle() : nullptr;
  if (!cursor || !table->Active() || table->State() != plat::db::dsBrowse || !table->CanModify() ||
      table->MasterSource())
    return false;
  if (Dest.BeforeInsert || Dest.AfterInsert || Dest.OnNewRecord || Dest.BeforePost || Dest.AfterPost ||
      Dest.OnPostError || Dest.BeforeCancel || Dest.AfterCancel || !MovesQuietly(Dest))
    return false;
  for (int32_t i = 0; i < cursor->FieldDefs.Count(); ++i)
    if (cursor->FieldDefs.GetFieldDef(i)->IsBlob()) return false;
  for (int32_t i = 0; i < Dest.FieldCount(); ++i) {
    const TField& field = Dest.Fields()[i];
    if (field.FieldKind() != plat::db::fkData || field.OnValidate || field.OnChange) return false;
    if (!field.DefaultExpression().empty() &&
        std::find(Filled.begin(), Filled.end(), field.FieldNo() - 1) == Filled.end())
      return false;
  }
  return true;
}

TVLMCursorAppender::TVLMCursorAppender(TVLMDataSet& Dest, bool PageRun)
    : FDest(Dest), FCursor(*Dest.Handle()), FShown(FCursor.CurrentRecordBuffer) {
  if (auto* local = PageRun ? dynamic_cast<IVLMLocalCursor*>(&FCursor) : nullptr; local && local->TableData())
    FPageRun = std::make_unique<TVLMPageRun>(local->TableData()->GetTablePageManager());
  FRow = FCursor.AllocateRecordBuffer();
  for (int32_t i = 0; i < Dest.FieldCount(); ++i) {
    const TField& field = Dest.Fields()[i];
    // The fields the dataset's post requires a value of.
    if (field.Required() && !field.ReadOnly() && field.FieldKind() == plat::db::fkData &&
        field.DataType() != plat::db::ftAutoInc)
      FRequired.push_back(i);
  }
}

TVLMCursorAppender::~TVLMCursorAppender() {
  FCursor.CurrentRecordBuffer = FShown;
  FCursor.FreeRecordBuffer(FRow);
}

void TVLMCursorAppender::NewRecord() {
  FCursor.CurrentRecordBuffer = FRow;
  FCursor.InternalInitRecord(FRow, true);
  const TVLMPageItemID none{-1, 0xFFFF};
  std::memcpy(FRow + FCursor.BookmarkOffset, &none, sizeof none);
  FRow[FCursor.BookmarkOffset + sizeof none] = plat::db::bfInserted;
}

void TVLMCursorAppender::Post() {
  FCursor.CurrentRecordBuffer = FRow;
  for (const int32_t i : FRequired) {
    const TField& field = FDest.Fields()[i];
    if (FCursor.GetFieldData(field.FieldNo() - 1, nullptr, FRow)) continue;
    Cancel();
    plat::db::DatabaseErrorFmt(plat::db::SFieldRequired, field.DisplayName(), &FDest);
  }
  try {
    FCursor.InternalPost(true);
  } catch (...) {
    Cancel();
    throw;
  }
  if (FCursor.ErrorCode == 0) return;
  const EVLMEngineError refused(FCursor.ErrorCode, FCursor.ErrorMessage);
  Cancel();
  throw refused;
}

void TVLMCursorAppender::Cancel() {
  FCursor.CurrentRecordBuffer = FRow;
  FCursor.InternalCancel(true);
}

// ------------------------------------------------------------- the copy

bool CopyDataSetRecords(const plat::db::TComponent* Self, TDataSet& Source, TDataSet& Dest, int32_t MaxProgress,
                        int32_t MinProgress, const TVLMDataSetProgressEvent& OnProgress, bool MatchByObjectId,
                        bool IgnoreErrors, bool& Continue, std::string& Log,
                        const std::function<void()>& OnPosted) {
  bool result = true;
  const std::string table = CopyTableName(Self);
  Source.CheckBrowseMode();

  int64_t counter = 1;  // number of the source record being copied
  const int64_t count = Source.RecordCount();  // -1 when the source does not count
  const int64_t range = static_cast<int64_t>(MaxProgress) - MinProgress;
  const int64_t step = range == 0 ? 1 : count / range + 1;
  const int64_t every = std::max<int64_t>(1, std::min<int64_t>(step, 30));

  try {
    Source.Refresh();
  } catch (const std::exception&) {
    // A source that cannot read itself again is copied as it stands.
  }
  TSourcePosition back(Source);

  // Which field goes where; a definition without field object is reported
  // once, with the first record.
  const plat::db::TFieldDefs& defs = Source.FieldDefs();
  const bool byPosition = Source.FieldCount() == defs.Count();
  std::vector<TFieldPair> pairs;
  std::vector<std::string> unsupported;
  for (int32_t i = 0; i < defs.Count(); ++i) {
    TField* src = byPosition ? &Source.Fields()[i] : Source.FindField(defs[i].Name());
    if (!src) {
      unsupported.push_back(defs[i].Name());
      continue;
    }
    TField* dst = MatchByObjectId ? FieldByObjectId(Source, Dest, *src) : nullptr;
    if (!dst) dst = DataField(Dest, src->FieldName());
    pairs.push_back({src, dst, dst ? CopyWayOf(*src, *dst) : TCopyWay::AcrossTypes});
  }

  // After a failed move to record number `counter`: tries the record numbers
  // from there on, logging each that cannot be reached. False when none can,
  // so that the copy ends instead of reading the last good record again.
  auto skipDamaged = [&]() {
    for (;;) {
      if (count >= 0 && counter > count) return false;
      try {
        Source.SetRecNo(static_cast<int32_t>(counter));
        if (Source.RecNo() == counter) return true;
      } catch (const std::exception&) {
        // Not readable either: skipped below.
      }
      Log += Format(SVLMCopyRecordSkipped, {counter});
      if (!IgnoreErrors) result = false;
      ++counter;
      if (count < 0) return false;
    }
  };

  // Progress after a record; false when the handler stopped the copy.
  auto progress = [&] {
    if ((counter - 2) % every != 0) return true;
    const double total = static_cast<double>(count >= counter - 1 ? count : counter - 1);
    const int32_t percent =
        MinProgress + RoundHalfEven(static_cast<double>(range) * static_cast<double>(counter - 1) / total);
    if (OnProgress) OnProgress(Source, percent, Continue);
    if (Continue) return true;
    Log += SVLMCopyTerminated;
    result = false;
    return false;
  };
  // A record Dest refused: logged, and raised unless errors are ignored.
  auto refused = [&](const std::exception& e) {
    Log += Format(SVLMCopyRecordError, {table, counter, e.what()});
    Log += "\r\n";
    if (!IgnoreErrors) throw;
    result = false;
  };

  bool atRecord = true;
  // Between two engine tables whose columns are stored alike, the records go
  // through the cursors: each read where it lies and copied as stored into
  // a new record of Dest. A record the source cannot read hands the rest of
  // the copy to the fields below, which skip it as ever.
  const std::vector<std::pair<int32_t, int32_t>> columns =
      unsupported.empty() && back.Kept() ? CursorColumns(Source, Dest, pairs) : std::vector<std::pair<int32_t, int32_t>>{};
  if (!columns.empty()) {
    TVLMCursor& cursor = *static_cast<TVLMTable&>(Source).Handle();
    TVLMCursorAppender appender(static_cast<TVLMTable&>(Dest));
    const std::vector<TStoredColumn> stored = StoredColumns(cursor, appender.Cursor(), columns);
    std::optional<TVLMPageItemID> last;
    {
      TVLMCursorRowBuffer row(cursor);
      // Reads the next record; false at the end or when it could not be
      // read (then the fields go on, from the record after it).
      auto next = [&] {
        row.Use();
        TVLMGetRecordResult got = grrError;
        try {
          got = cursor.GetRecordBuffer(grmNext);
        } catch (const std::exception&) {
        }
        if (got == grrOK) return true;
        atRecord = got == grrError && skipDamaged();
        return false;
      };
      cursor.InternalFirst();
      bool more = next();
      while (more) {
        appender.NewRecord();
        CopyStoredColumns(stored, cursor.CurrentRecordBuffer, appender.Cursor().CurrentRecordBuffer);
        try {
          appender.Post();
          last = appender.Cursor().CurrentRecordID;
          if (OnPosted) OnPosted();
        } catch (const std::exception& e) {
          refused(e);
        }
        ++counter;
        more = next();
        if (!progress()) {
          atRecord = false;
          break;
        }
      }
    }
    // Dest shows the last record it took, as after its own post.
    if (last) {
      TBookmark bookmark(VLMBookmarkSize, 0);
      std::memcpy(bookmark.data(), &*last, sizeof *last);
      Dest.GotoBookmark(bookmark);
    }
  } else {
    try {
      Source.First();
    } catch (const std::exception&) {
      atRecord = skipDamaged();
    }
  }
  while (atRecord && !Source.Eof()) {
    if (!unsupported.empty()) {
      for (const std::string& name : unsupported) {
        const std::string line = Format(SVLMCopyFieldNotSupported, {table, name});
        Log += line;
        if (!IgnoreErrors) throw EVLMException(VLMErrCopyFieldNotSupported, line);
        result = false;
      }
      unsupported.clear();
    }
    Dest.Append();
    for (const TFieldPair& p : pairs) {
      if (!p.Dest) continue;
      try {
        CopyFieldValue(p);
      } catch (const std::exception& e) {
        Log += Format(SVLMCopyFieldError, {table, counter, p.Source->FieldName(), e.what()});
        try {
          p.Dest->Clear();
        } catch (const std::exception&) {
          // The field keeps what it has; the line above tells of it.
        }
        if (!IgnoreErrors) throw;
        result = false;
      }
    }
    try {
      Dest.Post();
      if (OnPosted) OnPosted();
    } catch (const std::exception& e) {
      try {
        Dest.Cancel();
      } catch (const std::exception&) {
        // The caller closes a destination that cannot cancel.
      }
      refused(e);
    }
    ++counter;

    try {
      Source.Next();
    } catch (const std::exception&) {
      atRecord = skipDamaged();
    }

    if (!progress()) break;
  }
  return result;
}

}  // namespace vlm
