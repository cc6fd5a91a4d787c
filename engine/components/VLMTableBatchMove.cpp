// The table's batch move: the records of an engine dataset (a table or a
// query) merged into this table, identified through an index of this table.
//
//   move type         key looked up   found    not found
//   bmtAppend         yes             -        insert
//   bmtAppendUpdate   yes             update   insert
//   bmtCopy           no              -        insert (the table is made anew)
//   bmtDelete         yes             delete   -
//   bmtUpdate         yes             update   -
//   bmtSynchronize    yes             update   insert; then every record of this
//                                              table without a source record goes
//
// A record this table refuses to insert (a duplicate key, a value out of
// range) is cancelled, written to the log with its number and counted, and
// the move goes on; the answer is then false unless errors are ignored. A
// failing update, delete or lookup ends the move with its error. Records
// moved before an abort or an error stay. A copy of a table onto itself is
// refused (30447) before anything changes.
#include <cmath>
#include <exception>
#include <vector>

#include "engine/components/VLMRecordCopier.h"
#include "engine/components/VLMTable.h"
#include "engine/components/VLMTableOperation.h"
#include "engine/foundation/VLMValueUtils.h"
#include "platform/os/Format.h"

namespace vlm {

using plat::db::TBookmark;
using plat::db::TField;
using plat::os::Format;
using plat::os::Variant;

namespace {

const TTableOperation KBatchMove{&TVLMTable::BeforeBatchMove, &TVLMTable::OnBatchMoveProgress,
                                 &TVLMTable::AfterBatchMove, "Batch Moving..."};
constexpr const char* kRecordRefused =
    "Batch move into table \"%s\". Record #%d was not inserted due to error: %s\r\n";
constexpr const char* kRefusedCount = "Batch move into table \"%s\": %d records were not inserted.\r\n";

std::vector<std::string> SplitFieldList(const std::string& List) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= List.size()) {
    size_t end = List.find_first_of(";,", start);
    if (end == std::string::npos) end = List.size();
    if (end > start) out.push_back(List.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string JoinFieldList(const std::vector<std::string>& Names) {
  std::string out;
  for (const std::string& n : Names) out += (out.empty() ? "" : ";") + n;
  return out;
}

bool InList(const std::vector<std::string>& List, const std::string& Name) {
  for (const std::string& n : List)
    if (plat::db::SameName(n, Name)) return true;
  return false;
}

int32_t Percent(int64_t Counter, int64_t Total) {
  return Total <= 0 ? 100 : static_cast<int32_t>(std::nearbyint(static_cast<double>(Counter) / Total * 100.0));
}

// An index that the move made for itself, deleted again at the end.
struct TCreatedIndex {
  TVLMTable* Table = nullptr;
  std::string Name;
};

}  // namespace

bool TVLMTable::BatchMove(TVLMDataSet& SourceTableOrQuery, TVLMBatchMoveType MoveType,
                          const std::string& DstTableIndexNameToIdentifyEqualRecords) {
  std::string log;
  return BatchMove(SourceTableOrQuery, MoveType, DstTableIndexNameToIdentifyEqualRecords, log, false);
}

bool TVLMTable::BatchMove(TVLMDataSet& SourceTableOrQuery, TVLMBatchMoveType MoveType,
                          const std::string& DstTableIndexNameToIdentifyEqualRecords, std::string& Log,
                          bool IgnoreErrors) {
  TVLMDataSet& source = SourceTableOrQuery;
  auto* sourceTable = dynamic_cast<TVLMTable*>(&source);
  // A copy makes this table anew before it reads the source: onto itself
  // it would lose every row.
  if (MoveType == bmtCopy && sourceTable &&
      (sourceTable == this || (plat::db::SameName(sourceTable->DatabaseName(), DatabaseName()) &&
                               plat::db::SameName(sourceTable->TableName(), TableName()))))
    RaiseServiceError(VLMErrCopyIntoItself, {DatabaseName(), TableName()});
  bool result = true;
  int64_t refused = 0;

  // ---- step 1: what is restored at the end
  DisableControls();
  source.DisableControls();
  const TBookmark sourceBookmark = source.GetBookmark();
  TBookmark destBookmark = GetBookmark();
  const std::string savedIndexFieldNames = IndexFieldNames();
  const std::string savedIndexName = IndexName();
  plat::db::TDataSource* savedMasterSource = MasterSource();
  std::vector<TCreatedIndex> created;
  std::string sourceIndexFieldNames, sourceIndexName;
  bool sourceIndexSwitched = false;
  bool beforeDone = false;

  auto finish = [&](bool Unwinding) {
    auto attempt = [&](auto&& Step) {
      if (!Unwinding) return Step();
      try {
        Step();
      } catch (...) {
        // The error that ended the move is the one passed on.
      }
    };
    if (beforeDone) attempt([&] { InternalAfter(*this, KBatchMove, source); });
    attempt([&] {
      if (sourceIndexSwitched) {
        if (!sourceIndexFieldNames.empty())
          sourceTable->SetIndexFieldNames(sourceIndexFieldNames);
        else
          sourceTable->SetIndexName(sourceIndexName);
      }
    });
    attempt([&] {
      if (!Active()) return;
      if (!savedIndexFieldNames.empty())
        SetIndexFieldNames(savedIndexFieldNames);
      else
        SetIndexName(savedIndexName);
    });
    attempt([&] { SetMasterSource(savedMasterSource); });
    EnableControls();
    source.EnableControls();
    for (const TCreatedIndex& index : created) attempt([&] { index.Table->DeleteIndex(index.Name); });
    attempt([&] {
      if (!sourceBookmark.empty() && source.Active()) source.GotoBookmark(sourceBookmark);
    });
    attempt([&] {
      if (!destBookmark.empty() && Active() && BookmarkValid(destBookmark)) GotoBookmark(destBookmark);
    });
  };

  try {
    SetMasterSource(nullptr);
    SetIndexFieldNames({});

    // ---- step 2: the table is made from the source's definitions when it
    // is not there, and made anew for a copy
    source.Open();
    if (MoveType == bmtCopy || !Exists()) {
      Close();
      destBookmark.clear();
      source.FieldDefs().Update();
      FieldDefs().Assign(source.FieldDefs());
      source.UpdateIndexDefs();
      IndexDefs().Assign(source.IndexDefs());
      AdvFieldDefs().Clear();
      AdvIndexDefs().Clear();
      CreateTable();
    }

    // ---- steps 3 and 4: open, and choose the index that identifies equal
    // records
    Open();
    source.First();
    if (MoveType != bmtCopy) {
      std::string index = DstTableIndexNameToIdentifyEqualRecords;
      if (index.empty()) index = IndexName();
      if (index.empty()) {
        UpdateIndexDefs();
        for (int32_t i = 0; i < IndexDefs().Count() && index.empty(); ++i)
          if (IndexDefs()[i].Options() & plat::db::ixPrimary) index = IndexDefs()[i].Name();
      }
      if (index.empty()) {
        std::vector<std::string> names, orders, cases;
        for (int32_t i = 0; i < source.FieldCount(); ++i) {
          const TField& f = source.Fields()[i];
          if (f.FieldKind() != plat::db::fkData || FieldDefs().IndexOf(f.FieldName()) < 0) continue;
          names.push_back(f.FieldName());
          orders.push_back("ASC");
          cases.push_back("CASE");
        }
        bool isCreated = false;
        index = FindOrCreateIndex(names, orders, cases, isCreated);
        if (isCreated) created.push_back({this, index});
      }
      SetIndexName(index);
    }

    // Each source field and the field of this table of its name.
    std::vector<std::pair<TField*, TField*>> pairs;
    for (int32_t i = 0; i < source.FieldCount(); ++i) {
      TField& f = source.Fields()[i];
      if (f.FieldKind() != plat::db::fkData || FieldDefs().IndexOf(f.FieldName()) < 0) continue;
      if (TField* d = FindField(f.FieldName()); d && d->FieldKind() == plat::db::fkData) pairs.push_back({&f, d});
    }
    auto copyValues = [&] {
      for (const auto& [from, to] : pairs) CopyFieldValueAcrossTypes(*from, *to);
    };

    // ---- step 5
    int64_t total = source.RecordCount();
    if (MoveType == bmtSynchronize) total += RecordCount();
    int64_t counter = 1;
    bool goOn = true;
    InternalBefore(*this, KBatchMove, source);
    beforeDone = true;

    // ---- step 6: every source record
    while (!source.Eof()) {
      InternalProgress(*this, KBatchMove, Percent(counter, total), goOn);
      if (!goOn) break;
      bool found = false;
      if (MoveType != bmtCopy) {
        SetKey();
        for (int32_t i = 0; i < IndexFieldCount(); ++i) {
          TField* key = IndexFields(i);
          const TField* from = source.FindField(key->FieldName());
          key->SetValue(from ? from->Value() : Variant());
        }
        found = GotoKey();
      }
      const bool insert = !found && MoveType != bmtDelete && MoveType != bmtUpdate;
      const bool update = found && (MoveType == bmtAppendUpdate || MoveType == bmtUpdate || MoveType == bmtSynchronize);
      if (insert) {
        try {
          Append();
          copyValues();
          Post();
        } catch (const std::exception& e) {
          try {
            Cancel();
          } catch (const std::exception&) {
            // A table that cannot even cancel fails on the next record.
          }
          Log += Format(kRecordRefused, {TableName(), counter, e.what()});
          ++refused;
          if (!IgnoreErrors) result = false;
        }
      } else if (update) {
        Edit();
        try {
          copyValues();
          Post();
        } catch (...) {
          Cancel();
          throw;
        }
      } else if (found && MoveType == bmtDelete) {
        Delete();
      }
      source.Next();
      ++counter;
    }

    // ---- step 7: synchronising removes what the source no longer has
    if (MoveType == bmtSynchronize && goOn) {
      total = static_cast<int64_t>(source.RecordCount()) + RecordCount();
      First();
      UpdateIndexDefs();
      const plat::db::TIndexDef& def = IndexDefs().Find(IndexName());
      const std::vector<std::string> keys = SplitFieldList(def.Fields());
      const std::vector<std::string> desc = SplitFieldList(def.DescFields());
      const std::vector<std::string> noCase = SplitFieldList(def.CaseInsFields());
      std::vector<std::string> orders, cases;
      for (const std::string& k : keys) {
        orders.push_back((def.Options() & plat::db::ixDescending) || InList(desc, k) ? "DESC" : "ASC");
        cases.push_back((def.Options() & plat::db::ixCaseInsensitive) || InList(noCase, k) ? "NO_CASE" : "CASE");
      }
      std::vector<TField*> keyFields;
      for (const std::string& k : keys) keyFields.push_back(&FieldByName(k));
      if (sourceTable) {
        sourceIndexFieldNames = sourceTable->IndexFieldNames();
        sourceIndexName = sourceTable->IndexName();
        bool isCreated = false;
        const std::string index = sourceTable->FindOrCreateIndex(keys, orders, cases, isCreated);
        if (isCreated) created.push_back({sourceTable, index});
        sourceIndexSwitched = true;
        sourceTable->SetIndexName(index);
      }
      const std::string keyList = JoinFieldList(keys);
      while (!Eof()) {
        InternalProgress(*this, KBatchMove, Percent(counter, total), goOn);
        if (!goOn) break;
        bool found;
        if (sourceTable) {
          sourceTable->SetKey();
          for (size_t i = 0; i < keyFields.size(); ++i)
            sourceTable->IndexFields(static_cast<int32_t>(i))->SetValue(keyFields[i]->Value());
          found = sourceTable->GotoKey();
        } else {
          std::vector<Variant> values;
          for (TField* f : keyFields) values.push_back(f->Value());
          found = source.Locate(keyList, values, 0);
        }
        if (found)
          Next();
        else
          Delete();
        ++counter;
      }
    }
    if (!goOn) {
      Log += SVLMCopyTerminated;
      result = false;
    }
    if (refused > 0) Log += Format(kRefusedCount, {TableName(), refused});
  } catch (...) {
    finish(true);
    throw;
  }
  finish(false);
  return result;
}

}  // namespace vlm
