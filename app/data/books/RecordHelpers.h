#pragma once
// Row-level helpers for any dataset: copying fields or a whole record,
// duplicating the current row, setting or replacing values over many rows,
// searching, renumbering, and moving BLOB content between fields, files,
// pictures and hexadecimal text.
//
// Invariants:
//   1. The helpers that change many rows visit exactly the rows that were
//      in view when they began, also when a changed row leaves the filter.
//   2. A search that finds nothing leaves the dataset where it was.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/data/books/CommandWords.h"
#include "platform/gui/base/Picture.h"

namespace quv {

// Item "name" or "source->target"; false when a field is missing or the
// value does not fit.
bool DBCopyField(TDataSet* Source, TDataSet* Target, std::string_view Item);
int32_t DBCopyFields(TDataSet* Source, TDataSet* Target, std::string_view FieldList = {});
// The current row of Source as a new row of Target, left unposted; items
// "name=value" give fixed values. Missing, read-only and autoincrement
// targets are skipped. The count of values given.
int32_t DBCopyRec(TDataSet* Source, TDataSet* Target, std::string_view FieldList = {});
int32_t DBDuplicate(TDataSet* DataSet, std::string_view FieldList = {});
// Assignments "field=value" separated by ";" or "~" (the first found) or
// by line breaks; Count 0 all rows from the first, else that many from the
// current one. Without Post only the current row is changed and left in
// edit state (result 1).
int32_t DBSetValues(TDataSet* DataSet, std::string_view Assignments, int32_t Count = 0, bool Post = true);
// Replaces OldValue by NewValue in Field (with Part: inside the text, the
// first occurrence). A negative Count switches the filter off meanwhile.
int32_t DBChgValues(TDataSet* DataSet, std::string_view Field, std::string_view OldValue, std::string_view NewValue,
                    int32_t Count = 0, bool Part = false);
// Text "fields=value" limits the search to those fields ("*" all).
// Direction 0 from the first row, above 0 from the next, below 0 backwards
// from the previous one.
bool DBSearch(TDataSet* DataSet, std::string_view Text, int Direction = 0, bool Exact = false);
int32_t DBRenumber(TDataSet* Query, std::string_view Field, int32_t Start = 10, int32_t Step = 10);

int64_t DBBlobSize(TDataSet* DataSet, std::string_view Field);
std::string DBBlobKind(TDataSet* DataSet, std::string_view Field);
std::string DBBlobHex(TDataSet* DataSet, std::string_view Field);
void DBHexToBlob(std::string_view Hex, TDataSet* DataSet, std::string_view Field);
// Bitmaps, JPEG images and icons become the picture; other kinds (a
// metafile too: there is no reader for them) leave it empty. The kind.
std::string DBBlobToPicture(TDataSet* DataSet, std::string_view Field, plat::gui::TPicture& Picture);
bool DBSetPicture(const plat::gui::TPicture& Picture, TDataSet* DataSet, std::string_view Field);
bool DBBlobToFile(TDataSet* DataSet, std::string_view Field, std::string_view FileName);
void DBFileToBlob(TDataSet* DataSet, std::string_view Field, std::string_view FileName = {});

}  // namespace quv
