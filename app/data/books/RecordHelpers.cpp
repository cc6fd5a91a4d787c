/*
 * Copies, sets, replaces, finds and renumbers values in a dataset, and moves binary content
 * between its fields, files, pictures and hexadecimal text. The bulk changes first collect
 * bookmarks and then walk them, so a row that moves or drops out while it is being changed does
 * not disturb the walk. Display controls are held off during the walks and searches by a guard
 * object. The helpers share the dataset's cursor and edit state, and nothing else: record copies
 * and BLOB writes leave the row unposted for the caller, while the bulk changes normally post row
 * by row.
 */
#include "app/data/books/RecordHelpers.h"

#include <map>
#include <vector>

#include "app/data/services/Files.h"
#include "platform/db/Fields.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/File.h"

namespace quv {

using plat::os::Variant;

namespace {

bool Editing(const TDataSet& Ds) { return Ds.State() == plat::db::dsEdit || Ds.State() == plat::db::dsInsert; }

// The rows a count names (0: all from the first, n: n from the current
// one), as bookmarks taken before any of them changes: a row that leaves
// the filter when it is changed then neither hides the next one nor is
// visited twice.
std::vector<plat::db::TBookmark> RowsToVisit(TDataSet& Ds, int32_t Count) {
  // Collecting moves the cursor past the rows taken, so a caller that needs its old place must
  // bookmark it beforehand.
  std::vector<plat::db::TBookmark> rows;
  if (Count <= 0) Ds.First();
  for (int32_t n = 0; !Ds.Eof() && (Count <= 0 || n < Count); ++n) {
    rows.push_back(Ds.GetBookmark());
    Ds.Next();
  }
  return rows;
}

// Visits the rows; Each returns false to stop.
template <class F>
void VisitRows(TDataSet& Ds, const std::vector<plat::db::TBookmark>& Rows, F&& Each) {
  for (const plat::db::TBookmark& row : Rows) {
    // A bookmark that has stopped being valid is skipped, and the walk goes on with the next one.
    if (row.empty() || !Ds.BookmarkValid(row)) continue;
    Ds.GotoBookmark(row);
    if (!Each()) break;
  }
}

// Pairs DisableControls with EnableControls on early returns and exceptions too. It cannot be
// copied, because a second destructor would enable the controls once too often.
class TControlsOff {
public:
  explicit TControlsOff(TDataSet& DataSet) : FDataSet(DataSet) { FDataSet.DisableControls(); }
  ~TControlsOff() { FDataSet.EnableControls(); }
  TControlsOff(const TControlsOff&) = delete;
  TControlsOff& operator=(const TControlsOff&) = delete;

private:
  TDataSet& FDataSet;
};

// Source and target name of an item "source->target".
std::pair<std::string, std::string> SplitItem(std::string_view Item) {
  // "a -> b" gives {"a", "b"}, and a plain "a" gives {"a", "a"}, so callers need no separate case
  // for an item without an arrow.
  const std::string item = TrimSpace(Item);
  const size_t arrow = item.find("->");
  if (arrow == std::string::npos) return {item, item};
  return {TrimSpace(item.substr(0, arrow)), TrimSpace(item.substr(arrow + 2))};
}

std::string BlobBytes(const TField& Field) {
  if (const auto* blob = dynamic_cast<const plat::db::TBlobField*>(&Field)) return blob->AsBytes();
  return Field.AsString();
}

void SetBlobBytes(TField& Field, std::string_view Bytes) {
  if (auto* blob = dynamic_cast<plat::db::TBlobField*>(&Field))
    blob->SetAsBytes(Bytes);
  else
    Field.SetAsString(Bytes);
}

// A missing field and one that is not a BLOB both give null, so the callers below need a single
// test.
TField* BlobField(TDataSet* DataSet, std::string_view Field) {
  TField* f = DBField(DataSet, Field);
  return f && f->IsBlob() ? f : nullptr;
}

}  // namespace

// ---- copies -------------------------------------------------------------------------------

bool DBCopyField(TDataSet* Source, TDataSet* Target, std::string_view Item) {
  // Target is neither put into edit state nor posted here; the caller does both. An assignment
  // that throws counts as not copied.
  try {
    const auto [from, to] = SplitItem(Item);
    TField* s = DBField(Source, from);
    TField* t = DBField(Target, to);
    if (!s || !t) return false;
    t->Assign(*s);
    return true;
  } catch (const plat::os::Exception&) {
    return false;
  }
}

int32_t DBCopyFields(TDataSet* Source, TDataSet* Target, std::string_view FieldList) {
  const std::string list = DBExpandFields(Source, FieldList, ",");
  // An item that fails is not counted and does not stop the ones after it.
  int32_t copied = 0;
  for (const std::string& item : SplitStr(list, GetSep(list)))
    if (!TrimSpace(item).empty() && DBCopyField(Source, Target, item)) ++copied;
  return copied;
}

// Works in two passes: the first reads the source values into entries, the second writes them into
// the new row. That order lets Source and Target be the same dataset.
int32_t DBCopyRec(TDataSet* Source, TDataSet* Target, std::string_view FieldList) {
  if (!Source || !Target || !Source->Active() || !Target->Active()) return 0;
  struct TEntry {
    std::string Target;
    Variant Value;
  };
  std::vector<TEntry> entries;
  std::map<std::string, std::string> fixed;
  for (const std::string& raw : SplitStr(DBExpandFields(Source, FieldList, "\n"), "\n")) {
    std::string item = TrimSpace(raw);
    if (item.empty()) continue;
    if (const size_t eq = item.find('='); eq != std::string::npos) {
      // The name is stored in lower case to match the lookup below, and the value keeps its
      // spaces. With "Qty=1" and "qty=2" the later value wins for both entries.
      fixed[LowerCase(TrimSpace(item.substr(0, eq)))] = item.substr(eq + 1);
      item = TrimSpace(item.substr(0, eq));
    }
    const auto [from, to] = SplitItem(item);
    // Every source value is read before the new row moves the source.
    TField* f = Source->FindField(from);
    // A name unknown to Source still gets an entry, with an empty Variant, so a fixed value can
    // reach a field that exists only in Target.
    entries.push_back({to, f ? f->Value() : Variant()});
  }
  DBInsert(Target);
  int32_t given = 0;
  for (const TEntry& e : entries) {
    TField* t = Target->FindField(e.Target);
    if (!t || t->ReadOnly() || t->DataType() == plat::db::ftAutoInc) continue;
    try {
      if (const auto it = fixed.find(LowerCase(e.Target)); it != fixed.end())
        t->SetAsString(it->second);
      else
        t->SetValue(e.Value);
      ++given;
    } catch (const plat::os::Exception&) {
      // A value the field does not take is left out.
    }
  }
  return given;
}

// Safe to pass the same dataset twice only because DBCopyRec finishes reading before it inserts.
int32_t DBDuplicate(TDataSet* DataSet, std::string_view FieldList) { return DBCopyRec(DataSet, DataSet, FieldList); }

// ---- values over many rows --------------------------------------------------------------

int32_t DBSetValues(TDataSet* DataSet, std::string_view Assignments, int32_t Count, bool Post) {
  if (!DataSet || !DataSet->Active() || !DataSet->CanModify()) return 0;
  // npos is the largest size_t, so a separator that is absent loses the comparison. "a=1~b=2"
  // splits at "~"; "a=1;b=x~y" splits at ";" and keeps "x~y" as one value.
  const size_t semi = Assignments.find(';'), tilde = Assignments.find('~');
  const std::string sep = semi == std::string_view::npos && tilde == std::string_view::npos ? "\n"
                          : semi < tilde                                                  ? ";"
                                                                                          : "~";
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& pair : SplitStr(ReplStr(Assignments, "\r\n", "\n"), sep)) {
    // Only the first "=" divides, so "note=a=b" sets note to "a=b". Parts without "=" or with an
    // unknown field are dropped.
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    std::string name = TrimSpace(pair.substr(0, eq));
    if (DataSet->FindField(name)) pairs.emplace_back(std::move(name), pair.substr(eq + 1));
  }
  // Leaves before any row is put into edit state when no usable assignment remains.
  if (pairs.empty()) return 0;
  TControlsOff off(*DataSet);
  if (!Post) {
    if (!DBAct(DataSet, "edit")) return 0;
    for (const auto& [name, value] : pairs) DBSetField(DataSet, name, Variant(value));
    return 1;
  }
  int32_t changed = 0;
  VisitRows(*DataSet, RowsToVisit(*DataSet, Count), [&] {
    if (!DBAct(DataSet, "edit")) return true;
    for (const auto& [name, value] : pairs) DBSetField(DataSet, name, Variant(value));
    // A row that cannot be posted is cancelled, so its pending edit is not carried into the move
    // to the next row.
    if (DBAct(DataSet, "post"))
      ++changed;
    else
      DBAct(DataSet, "cancel");
    return true;
  });
  return changed;
}

int32_t DBChgValues(TDataSet* DataSet, std::string_view Field, std::string_view OldValue, std::string_view NewValue,
                    int32_t Count, bool Part) {
  if (OldValue == NewValue || !DataSet || !DataSet->Active() || !DataSet->CanModify()) return 0;
  TField* f = DBField(DataSet, Field);
  if (!f) return 0;
  // Taken before the filter changes and the rows are collected, since both can move the cursor.
  const plat::db::TBookmark place = DataSet->GetBookmark();
  const bool filtered = DataSet->Filtered();
  // Declared ahead of the filter change, so the controls come back only after the filter and the
  // place have been restored.
  TControlsOff off(*DataSet);
  if (Count < 0) DataSet->SetFiltered(false);
  int32_t changed = 0;
  VisitRows(*DataSet, RowsToVisit(*DataSet, Count < 0 ? 0 : Count), [&] {
    // The comparison uses the displayed text, case-sensitively, so OldValue must be written as the
    // field shows it.
    const std::string text = f->DisplayText();
    const size_t at = text.find(OldValue);
    if (text != OldValue && !(Part && at != std::string::npos)) return true;
    try {
      DataSet->Edit();
      // With Part, "12-34-12" with "12" replaced by "9" becomes "9-34-12". An empty OldValue is
      // found at position 0, which puts NewValue in front of the text.
      f->SetText(Part ? text.substr(0, at) + std::string(NewValue) + text.substr(at + OldValue.size())
                      : std::string(NewValue));
      DataSet->Post();
      ++changed;
    } catch (const plat::os::Exception&) {
      // Edit itself may have thrown, in which case there is no pending change to cancel.
      if (Editing(*DataSet)) DataSet->Cancel();
    }
    return true;
  });
  try {
    // The filter goes back first, so the bookmark is checked against the same view it was taken
    // in.
    if (DataSet->Filtered() != filtered) DataSet->SetFiltered(filtered);
    if (!place.empty() && DataSet->BookmarkValid(place)) DataSet->GotoBookmark(place);
  } catch (const plat::os::Exception&) {
    // The dataset stays where the changes left it.
  }
  return changed;
}

bool DBSearch(TDataSet* DataSet, std::string_view Text, int Direction, bool Exact) {
  if (Text.empty() || !DataSet || !DataSet->Active()) return false;
  std::string fields = "*";
  std::string value(Text);
  // "name=Smith" searches the field name for "smith"; text without "=" searches the fields that
  // "*" expands to.
  if (const size_t eq = value.find('='); eq != std::string::npos) {
    fields = TrimSpace(value.substr(0, eq));
    value = value.substr(eq + 1);
  }
  value = LowerCase(value);
  // One surrounding pair of quotes is removed, so name="Ann" looks for ann.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  std::vector<std::string> names;
  for (const std::string& n : SplitStr(DBExpandFields(DataSet, fields, ","), ","))
    if (DataSet->FindField(n)) names.push_back(n);
  // Equality is tried against both the field text and the displayed text; the substring test looks
  // at the field text alone.
  auto matches = [&] {
    for (const std::string& n : names) {
      const std::string text = LowerCase(DBFieldText(DataSet, n));
      if (text == value || LowerCase(DataSet->FieldByName(n).DisplayText()) == value) return true;
      if (!Exact && text.find(value) != std::string::npos) return true;
    }
    return false;
  };
  const plat::db::TBookmark start = DataSet->GetBookmark();
  bool found = false;
  {
    TControlsOff off(*DataSet);
    bool more = true;
    if (Direction == 0) {
      DataSet->First();
      more = !DataSet->IsEmpty();
    } else if (Direction > 0) {
      // MoveBy returns the distance really moved. On the last row it is not 1, so the search ends
      // without testing the current row again.
      more = !DataSet->Eof() && DataSet->MoveBy(1) == 1;
    } else {
      more = !DataSet->Bof() && DataSet->MoveBy(-1) == -1;
    }
    while (more && !(found = matches())) more = DataSet->MoveBy(Direction < 0 ? -1 : 1) != 0;
    // Done while the controls are still off, so they never show the rows passed during a failed
    // search. After a hit the cursor stays on the found row.
    if (!found && !start.empty() && DataSet->BookmarkValid(start)) DataSet->GotoBookmark(start);
  }
  return found;
}

// Three rows with Start 10 and Step 10 get 10, 20 and 30, and the result is 30; with no rows it is
// 0. The numbers follow the order at the start, even if posting re-sorts the rows. An exception
// ends the loop and reaches the caller.
int32_t DBRenumber(TDataSet* Query, std::string_view Field, int32_t Start, int32_t Step) {
  if (!Query || !Query->Active()) return 0;
  TField* f = DBField(Query, Field);
  if (!f) return 0;
  int32_t number = Start, last = 0;
  TControlsOff off(*Query);
  VisitRows(*Query, RowsToVisit(*Query, 0), [&] {
    Query->Edit();
    f->SetAsInteger(number);
    Query->Post();
    last = number;
    number += Step;
    return true;
  });
  return last;
}

// ---- BLOBs ------------------------------------------------------------------------------

int64_t DBBlobSize(TDataSet* DataSet, std::string_view Field) {
  try {
    TField* f = BlobField(DataSet, Field);
    // The content is read in full to measure it, so the call costs as much as fetching the BLOB.
    return f && !f->IsNull() ? static_cast<int64_t>(BlobBytes(*f).size()) : 0;
  } catch (const plat::os::Exception&) {
    return 0;
  }
}

std::string DBBlobKind(TDataSet* DataSet, std::string_view Field) {
  try {
    TField* f = BlobField(DataSet, Field);
    if (!f || f->IsNull()) return {};
    // The kind is judged from the first 12 bytes of the content, not from a file name.
    return FileKindOf(BlobBytes(*f).substr(0, 12));
  } catch (const plat::os::Exception&) {
    return {};
  }
}

std::string DBBlobHex(TDataSet* DataSet, std::string_view Field) {
  try {
    TField* f = BlobField(DataSet, Field);
    if (!f || f->IsNull()) return {};
    const std::string bytes = BlobBytes(*f);
    return BinToHexStr(bytes, bytes.size());
  } catch (const plat::os::Exception&) {
    return {};
  }
}

void DBHexToBlob(std::string_view Hex, TDataSet* DataSet, std::string_view Field) {
  TField* f = BlobField(DataSet, Field);
  // The field is checked first, so a wrong name does not put the dataset into edit state. The
  // change is left unposted.
  if (!f || !DBAct(DataSet, "edit")) return;
  std::string bytes;
  HexToBin(Hex, bytes);
  SetBlobBytes(*f, bytes);
}

std::string DBBlobToPicture(TDataSet* DataSet, std::string_view Field, plat::gui::TPicture& Picture) {
  // Cleared up front so that a null or missing field does not leave the previous row's image in
  // place.
  Picture.Clear();
  TField* f = BlobField(DataSet, Field);
  if (!f || f->IsNull()) return {};
  std::string bytes = BlobBytes(*f);
  const std::string kind = FileKindOf(std::string_view(bytes).substr(0, 12));
  if (kind == "bmp" || kind == "jpg" || kind == "ico") {
    try {
      // The bytes are moved away here, which is why kind was worked out beforehand. If loading
      // fails the kind is still returned, so test Picture itself for content.
      Picture.LoadFromData(std::move(bytes), "." + kind);
    } catch (const plat::os::Exception&) {
      Picture.Clear();
    }
  }
  return kind;
}

bool DBSetPicture(const plat::gui::TPicture& Picture, TDataSet* DataSet, std::string_view Field) {
  TField* f = BlobField(DataSet, Field);
  if (!f) return false;
  try {
    // An empty picture clears the field instead of storing zero bytes.
    if (!Picture.Empty()) {
      if (!DBAct(DataSet, "editadd")) return false;
      SetBlobBytes(*f, Picture.Data());
    } else {
      if (!DBAct(DataSet, "edit")) return false;
      f->Clear();
    }
    return true;
  } catch (const plat::os::Exception&) {
    return false;
  }
}

bool DBBlobToFile(TDataSet* DataSet, std::string_view Field, std::string_view FileName) {
  try {
    TField* f = BlobField(DataSet, Field);
    // A null field returns before the file is touched, so an existing file keeps its content.
    if (!f || f->IsNull()) return false;
    plat::os::SaveFileAtomic(std::string(FileName), BlobBytes(*f));
    return true;
  } catch (const plat::os::Exception&) {
    return false;
  }
}

void DBFileToBlob(TDataSet* DataSet, std::string_view Field, std::string_view FileName) {
  TField* f = BlobField(DataSet, Field);
  if (!f) return;
  if (!FileName.empty()) {
    std::string bytes;
    // The file is read before the dataset is asked to edit, so an exception from reading leaves
    // the row as it was and passes to the caller.
    plat::os::ReadFileBytes(std::string(FileName), bytes);
    if (DBAct(DataSet, "EditAdd")) SetBlobBytes(*f, bytes);
  } else if (DBAct(DataSet, "Edit")) {
    f->Clear();
  }
}

}  // namespace quv
