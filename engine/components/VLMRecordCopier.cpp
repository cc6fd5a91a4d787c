#include "engine/components/VLMRecordCopier.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <typeinfo>
#include <vector>

#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMValueUtils.h"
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

}  // namespace

bool CopyDataSetRecords(const plat::db::TComponent* Self, TDataSet& Source, TDataSet& Dest, int32_t MaxProgress,
                        int32_t MinProgress, const TVLMDataSetProgressEvent& OnProgress, bool MatchByObjectId,
                        bool IgnoreErrors, bool& Continue, std::string& Log) {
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

  bool atRecord = true;
  try {
    Source.First();
  } catch (const std::exception&) {
    atRecord = skipDamaged();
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
    } catch (const std::exception& e) {
      Log += Format(SVLMCopyRecordError, {table, counter, e.what()});
      Log += "\r\n";
      try {
        Dest.Cancel();
      } catch (const std::exception&) {
        // The caller closes a destination that cannot cancel.
      }
      if (!IgnoreErrors) throw;
      result = false;
    }
    ++counter;

    try {
      Source.Next();
    } catch (const std::exception&) {
      atRecord = skipDamaged();
    }

    if ((counter - 2) % every == 0) {
      const double total = static_cast<double>(count >= counter - 1 ? count : counter - 1);
      const int32_t percent =
          MinProgress + RoundHalfEven(static_cast<double>(range) * static_cast<double>(counter - 1) / total);
      if (OnProgress) OnProgress(Source, percent, Continue);
      if (!Continue) {
        Log += SVLMCopyTerminated;
        result = false;
        break;
      }
    }
  }
  return result;
}

}  // namespace vlm
