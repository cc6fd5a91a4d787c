#pragma once
// Moving rows between datasets and files: the table copy that the upgrade,
// the journal's before-image, imports and restores rely on; exports as
// separated text, HTML page, XML file and spreadsheet; the text document
// and structure description of the data tool; the line import; and the
// table backup and restore through the client dataset's own file.
//
// Field lists are those of DBExpandFields: empty or "*" for all fields, an
// item may map a source field to a target name ("Betrag->Amount"). Row
// counts: 0 all rows from the first, n > 0 n rows from the current one, -1
// (table copy only) the current row, left unposted.
//
// Invariants:
//   1. A copy or import never stops at a bad row: the row is cancelled and
//      its message or line goes to DBErrorList().
//   2. Separated text reads back as it was written: a value is quoted only
//      when it holds the separator or begins with a double quote, and the
//      import reads such values whole.
//   3. A backup file exists only when it holds every row of the source.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/data/books/CommandWords.h"
#include "platform/db/ClientDataSet.h"

namespace quv {

using plat::db::TClientDataSet;

int32_t DBCopyTable(TDataSet* Source, TDataSet* Target, std::string_view FieldList = {},
                    std::string_view KeyFields = {}, int32_t Count = 0);

// By the file name's extension: ".xls" spreadsheet, ".htm"/".html" HTML
// page, ".xml" XML, any other separated text (Sep, else ";" for ".csv" and
// tab). Texts go to the file name expanded as the program's paths are.
int32_t DBExportFile(TDataSet* DataSet, std::string_view FileName, std::string_view FieldList = {},
                     int32_t Count = 0, std::string_view Sep = {});
int32_t DBToStrings(TDataSet* DataSet, TStrArr& List, std::string_view FieldList = {}, bool Header = true,
                    int32_t Count = 0, std::string_view Sep = ";");
std::string DBFieldValues(TDataSet* DataSet, std::string_view FieldList, std::string_view Sep, bool Header = false,
                          int32_t Count = 0);
std::string DBFieldList(TDataSet* DataSet, std::string_view FieldList, std::string_view Sep, bool Header = false,
                        int32_t Count = 0);
int32_t DBToHtmlTable(TDataSet* DataSet, TStrArr& List, std::string_view FieldList = {},
                      std::string_view NumberField = {}, std::string_view NumberTemplate = {}, int32_t Count = 0);
int32_t DBToXml(TDataSet* DataSet, TStrArr& List, std::string_view FieldList = {}, int32_t Count = 0);
// At most 65,535 records fit a worksheet; a longer export stops there and
// says so.
int32_t DBToXls(TDataSet* DataSet, std::string_view FileName, std::string_view FieldList = {}, int32_t Count = 0);
void DBToTextDoc(TDataSet* DataSet, TStrArr& List, std::string_view FieldList = {}, int32_t LineWidth = 80,
                 int32_t Count = 0);
// Modes "doc", "list", "nam", "crea", "xml" and "" (see the Part's table of
// lines); the lines joined by line breaks.
std::string DBStructDoc(TDataSet* DataSet, std::string_view Mode);

// Separated values as the exports write them and the imports and the
// clipboard rows read them. OneLine: line breaks (CR LF, LF, CR) as "¦".
// QuoteValue: inside double quotes, inner quotes doubled. ReadQuotedValue:
// the quoted value that begins at Text[Pos], read whole (doubled quotes
// undoubled, separators and line breaks inside kept) when its closing quote
// is followed by Sep, a line end or the end of Text: true with Pos after
// that quote; otherwise false, Pos unchanged, and the value is plain text.
std::string OneLine(std::string_view Text);
std::string QuoteValue(std::string_view Value);
bool ReadQuotedValue(std::string_view Text, size_t& Pos, std::string_view Sep, std::string& Value);

int32_t DBImportLines(std::string_view Text, TDataSet* DataSet, std::string_view FieldNames = {}, bool Post = true);
int32_t DBImportText(TDataSet* DataSet, std::string_view Text, std::string_view FieldNames = {}, bool Post = true);
int32_t DBImportStrings(const TStrArr& List, TDataSet* DataSet, std::string_view FieldNames = {}, bool Post = true);
int32_t DBImportFile(TDataSet* DataSet, std::string_view FileName);

// Copies every row into Backup (a temporary client dataset when null) and
// saves it to FileName when one is given.
bool DBBackup(TDataSet* DataSet, TClientDataSet* Backup, std::string_view FileName, bool Report = false);
// Appends the rows of a backup file to Target; -1 when the file is missing.
int32_t DBRestore(std::string_view FileName, TDataSet* Target);
int32_t DBCopyFieldDefs(TDataSet* DataSet, TClientDataSet* Target);

}  // namespace quv
