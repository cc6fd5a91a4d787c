// Table copy, exports, imports, backup and restore.
#include "app/data/books/TableExchange.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/data/services/Files.h"
#include "app/data/services/Folders.h"
#include "platform/os/Charset.h"
#include "platform/os/File.h"
#include "platform/os/Locale.h"
#include "tests/app/data/books/BooksTestUtil.h"

using namespace quv;
using plat::db::TClientDataSet;
using plat::gui::TScriptedMessageUI;
using plat::os::Variant;
using quvtest::Column;

namespace {

// The bytes come back unconverted, so an expected text with umlauts must first be brought to the
// 8-bit charset of the file, as the csv check does with Utf8ToAnsi.
std::string ReadAll(const std::string& FileName) {
  std::string data;
  plat::os::ReadFileBytes(FileName, data);
  return data;
}

// The posted row stays current, so a test that adds three rows stands on the third afterwards. Day
// is a day of March 2024.
void AddPosting(TDataSet& Ds, int32_t Nr, const char* Text, double Betrag, int Day = 1) {
  Ds.Append();
  Ds.FieldByName("Nr").SetAsInteger(Nr);
  Ds.FieldByName("Datum").SetAsDateTime(plat::os::EncodeDate(2024, 3, Day));
  Ds.FieldByName("Text").SetAsString(Text);
  Ds.FieldByName("Betrag").SetAsCurrency(Betrag);
  Ds.Post();
}

// The cells of a worksheet file: (row, col) -> "N:<value>" or "L:<text>".
std::map<std::pair<int, int>, std::string> Cells(const std::string& Bytes) {
  // The file is a chain of records: two bytes of type, two bytes of payload length, then the
  // payload. Cells are kept by position, so a second record for the same cell replaces the first.
  std::map<std::pair<int, int>, std::string> cells;
  size_t at = 0;
  while (at + 4 <= Bytes.size()) {
    uint16_t type, length;
    std::memcpy(&type, Bytes.data() + at, 2);
    std::memcpy(&length, Bytes.data() + at + 2, 2);
    const char* d = Bytes.data() + at + 4;
    uint16_t row = 0, col = 0;
    if (type == 0x0203 || type == 0x0204) {
      // Both cell types start with row and column. They are read before the types part ways, and
      // for other records they stay 0 and go unused.
      std::memcpy(&row, d, 2);
      std::memcpy(&col, d + 2, 2);
    }
    if (type == 0x0203) {
      double v;
      // The payload holds row and column in bytes 0 to 3, two bytes that are skipped here, and the
      // eight bytes of the number from offset 6.
      std::memcpy(&v, d + 6, 8);
      // FloatToStr writes the decimal sign of the test's locale, so 2.5 in the file is compared as
      // "N:2,5".
      cells[{row, col}] = "N:" + plat::os::FloatToStr(v);
    } else if (type == 0x0204) {
      uint16_t n;
      // A text cell carries its length in bytes at offset 6 and the 8-bit characters from offset
      // 8. They are turned into UTF-8 to compare with the literals of this source.
      std::memcpy(&n, d + 6, 2);
      cells[{row, col}] = "L:" + plat::os::AnsiToUtf8(std::string(d + 8, n));
    }
    // Stepping by the stated length passes over record types that are not looked at, so the walk
    // needs no knowledge of them.
    at += 4 + length;
  }
  return cells;
}

class TableExchange : public ::testing::Test {
protected:
  // The error list outlives a single test. Without this, lines refused in an earlier test would be
  // counted by those that check its size.
  void SetUp() override { DBErrorList().clear(); }
  quvtest::EngineBooks books;
  // The journal is an in-memory dataset with the name "aJournal", and the HTML heading "Journal"
  // is derived from that name. A dataset made without a name gets its heading another way.
  std::unique_ptr<TClientDataSet> journal = quvtest::MakeClient(quvtest::JournalColumns(), "aJournal");
};

}  // namespace

TEST_F(TableExchange, SeparatedTextExportsAndReadsBack) {
  // The three texts each test one rule: a line break that has to become "¦" to stay on one line,
  // the separator inside a text, and quotes at the start of a text.
  AddPosting(*journal, 1, "Miete\r\nMärz", 500);
  AddPosting(*journal, 2, "a;b", -12.5, 2);
  AddPosting(*journal, 3, "\"zitiert\" hier", 1, 3);
  const std::string csv = books.File("j.csv");
  EXPECT_EQ(DBExportFile(journal.get(), csv, "Nr,Datum,Text,Betrag"), 3);
  // ";" and a leading quote are the only reasons to quote (as first written a
  // ";" inside a text shifted every later column).
  EXPECT_EQ(ReadAll(csv), plat::os::Utf8ToAnsi("Nr;Datum;Text;Betrag\r\n"
                                               "1;01.03.2024;Miete¦März;500.00\r\n"
                                               "2;02.03.2024;\"a;b\";-12.50\r\n"
                                               "3;03.03.2024;\"\"\"zitiert\"\" hier\";1.00\r\n"));
  EXPECT_EQ(journal->RecNo(), 3);  // the position is kept

  // The copy starts empty with the same columns, and the header line of the file tells which
  // column belongs to which field.
  auto copy = quvtest::MakeClient(quvtest::JournalColumns());
  EXPECT_EQ(DBImportFile(copy.get(), csv), 3);
  copy->First();
  // The "¦" of the file is a line break again, so the way out and back loses nothing.
  EXPECT_EQ(copy->FieldByName("Text").AsString(), "Miete\r\nMärz");
  copy->Next();
  EXPECT_EQ(copy->FieldByName("Text").AsString(), "a;b");
  EXPECT_EQ(copy->FieldByName("Betrag").AsFloat(), -12.5);
  copy->Next();
  EXPECT_EQ(copy->FieldByName("Text").AsString(), "\"zitiert\" hier");
  EXPECT_EQ(copy->FieldByName("Datum").AsDateTime(), plat::os::EncodeDate(2024, 3, 3));

  const std::string txt = books.File("j.txt");
  // The row limit counts from the current row, here the third, so row 3 is written and not row 1.
  // The ending .txt separates by tab, where .csv gave ";".
  EXPECT_EQ(DBExportFile(journal.get(), txt, "Nr;Text", 1), 1);  // one row from the current one
  EXPECT_EQ(ReadAll(txt), "Nr\tText\r\n3\t\"\"\"zitiert\"\" hier\"\r\n");
  // A field list may be separated by line breaks as well as by comma or semicolon, and "->"
  // renames a column in the header. With no limit given the rows start from the first one, and the
  // last line has no line break after it.
  EXPECT_EQ(DBFieldValues(journal.get(), "Datum\nBetrag->Amount", ";", true), "Datum;Amount\r\n01.03.2024;500.00\r\n"
                                                                            "02.03.2024;-12.50\r\n03.03.2024;1.00");
}

TEST_F(TableExchange, HtmlForHtmAndHtmlXmlThatParses) {
  const std::string html = books.File("j.html");
  // An empty table still gives a complete page with its header row, and the count is 0 because it
  // counts records, not lines.
  EXPECT_EQ(DBExportFile(journal.get(), html, "Nr;Text"), 0);
  TStrArr lines = TextToStrArr(ReadAll(html));
  ASSERT_EQ(lines.size(), 22u);
  // The time of the export can't be known beforehand, so it is cut out of "<p>...</p>": 3
  // characters in front and 4 behind make the 7. The expected page then demands the same stamp in
  // the comment at its top.
  const std::string stamp = lines[19].substr(3, lines[19].size() - 7);
  const TStrArr expected = {"<html>",
                            "<!-- " + VersionText() + " / " + stamp + " -->",
                            "<head>",
                            "<title>Tabelle</title>",
                            "<style>",
                            "<!--",
                            ".td_n {text-align: right}",
                            ".td_b {text-align: center}",
                            "-->",
                            "</style>",
                            "</head>",
                            "<body>",
                            "<h1>Journal</h1>",
                            "<table border=\"1\" cellpadding=\"0\" cellspacing=\"0\" bordercolor=\"#C0C0C0\" "
                            "width=\"100%\">",
                            " <tr>",
                            "  <th class=\"th_n\">Nr</th>",
                            "  <th class=\"th_s\">Text</th>",
                            " </tr>",
                            "</table>",
                            "<p>" + stamp + "</p>",
                            "</body>",
                            "</html>"};
  EXPECT_EQ(lines, expected);
  // ".htm" too, and a dataset without a name takes the file's.
  TClientDataSet unnamed;
  unnamed.FieldDefs().Add("Nr", plat::db::ftInteger);
  unnamed.CreateDataSet();
  DBExportFile(&unnamed, books.File("Liste.htm"));
  EXPECT_NE(ReadAll(books.File("Liste.htm")).find("<h1>Liste</h1>"), std::string::npos);

  // The journal was empty until here, so the XML below holds just these two rows. Their texts
  // contain characters that would break the markup if they were written as they are.
  AddPosting(*journal, 1, "Miete & Nebenkosten 5 €", 5);
  AddPosting(*journal, 2, "<b>", 1);
  const std::string xml = books.File("j.xml");
  EXPECT_EQ(DBExportFile(journal.get(), xml, "Nr,Text"), 2);
  const std::string bytes = ReadAll(xml);
  // The euro sign is written as a numeric reference, so reading it back doesn't depend on the
  // charset of the file.
  EXPECT_NE(bytes.find("Miete &amp; Nebenkosten 5 &#8364;"), std::string::npos) << bytes;
  QXmlStreamReader reader(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  std::vector<std::string> texts;
  // atEnd() also turns true on a parse error, which is why hasError() is checked after the loop.
  // Otherwise a file broken halfway would just look shorter.
  while (!reader.atEnd()) {
    if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QStringLiteral("Text"))
      texts.push_back(reader.readElementText().toStdString());
  }
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  EXPECT_EQ(texts, (std::vector<std::string>{"Miete & Nebenkosten 5 €", "<b>"}));
}

TEST_F(TableExchange, SpreadsheetCellsByClassAndTheRowLimit) {
  TClientDataSet ds;
  ds.FieldDefs().Add("Rate", plat::db::ftFloat);
  ds.FieldDefs().Add("Anz", plat::db::ftInteger);
  ds.FieldDefs().Add("Datum", plat::db::ftDate);
  ds.FieldDefs().Add("Bild", plat::db::ftBlob);
  ds.CreateDataSet();
  ds.Append();
  ds.FieldByName("Rate").SetAsFloat(2.5);
  ds.FieldByName("Anz").SetAsInteger(7);
  ds.FieldByName("Datum").SetAsDateTime(plat::os::EncodeDate(2024, 3, 1));
  // SetAsBytes belongs to the blob field class, hence the cast from the general field.
  static_cast<plat::db::TBlobField&>(ds.FieldByName("Bild")).SetAsBytes("PNG");
  ds.Post();
  const std::string file = books.File("t.xls");
  EXPECT_EQ(DBExportFile(&ds, file), 1);
  const auto cells = Cells(ReadAll(file));
  EXPECT_EQ(cells.at({0, 0}), "L:Rate");
  EXPECT_EQ(cells.at({1, 0}), "N:2,5");
  EXPECT_EQ(cells.at({1, 1}), "N:7");
  // Dates go into the sheet as text in the form of the locale, not as a number.
  EXPECT_EQ(cells.at({1, 2}), "L:01.03.2024");
  // A blob has no cell in its row, yet its column keeps its heading, so the columns after a blob
  // would not shift.
  EXPECT_EQ(cells.count({1, 3}), 0u);
  EXPECT_EQ(cells.at({0, 3}), "L:Bild");

  // A worksheet holds 65,535 records below its header: the rest is left out
  // and said so, and the count says what was written (as first written the
  // rows wrapped round onto the top of the sheet).
  TClientDataSet many;
  many.FieldDefs().Add("Nr", plat::db::ftInteger);
  many.CreateDataSet();
  // Two records more than fit. Row numbers have 16 bits and the header takes row 0, so record
  // 65536 would land on row 0 and record 65537 on row 1.
  for (int32_t i = 1; i <= 65537; ++i) many.AppendRecord({Variant(i)});
  TScriptedMessageUI ui;
  EXPECT_EQ(DBToXls(&many, file), 65535);
  ASSERT_EQ(ui.Shown().size(), 1u);
  EXPECT_EQ(ui.Last().Message.Type, plat::gui::TMsgDlgType::mtWarning);
  const auto big = Cells(ReadAll(file));
  // Record 65535 sits in the last row. Row 1 must still say 1: with wrapped rows it would say
  // 65537.
  EXPECT_EQ(big.at({65535, 0}), "N:65535");
  EXPECT_EQ(big.at({1, 0}), "N:1");
  // 65,535 records and the header cell.
  EXPECT_EQ(big.size(), 65536u);
}

TEST_F(TableExchange, StructureDescription) {
  // Each column gives its name, type, size and whether a value is required; size and the required
  // flag may be left out.
  const std::vector<Column> konto = {
      {"Id", plat::db::ftString, 14, true},    {"KtoNr", plat::db::ftString, 12, true}, {"Ident", plat::db::ftInteger},
      {"Betra", plat::db::ftCurrency, 0, true}, {"Kurs", plat::db::ftFloat},            {"Seit", plat::db::ftDateTime},
      {"Notiz", plat::db::ftMemo},             {"Inaktiv", plat::db::ftBoolean}};
  auto ds = quvtest::MakeClient(konto);
  // A size is printed for the texts alone, and "not null" follows from the required flag.
  EXPECT_EQ(DBStructDoc(ds.get(), "crea"),
            "Id varchar(14) not null,\r\nKtoNr varchar(12) not null,\r\nIdent integer,\r\nBetra currency not null,\r\n"
            "Kurs float,\r\nSeit datetime,\r\nNotiz memo,\r\nInaktiv boolean");
  EXPECT_EQ(DBStructDoc(ds.get(), "nam"), "Id\r\nKtoNr\r\nIdent\r\nBetra\r\nKurs\r\nSeit\r\nNotiz\r\nInaktiv");
  const TStrArr list = TextToStrArr(DBStructDoc(ds.get(), "list"));
  EXPECT_EQ(list.front(), "Id,varchar,14,not null");
  // The list form has a fixed four places, so a field without size and without the flag ends in
  // two empty ones.
  EXPECT_EQ(list.back(), "Inaktiv,boolean,,");
  const TStrArr xml = TextToStrArr(DBStructDoc(ds.get(), "xml"));
  EXPECT_EQ(xml.front(), "<field no=\"1\" name=\"Id\" type=\"String\" size=\"14\" null=\"false\"></field>");
  const TStrArr plain = TextToStrArr(DBStructDoc(ds.get(), ""));
  // The plain form has no header line, so index 2 is the third field. Types carry the field type's
  // name here, where "crea" and "list" write the SQL one.
  EXPECT_EQ(plain[2], "3;Ident;Integer;;");
  const TStrArr doc = TextToStrArr(DBStructDoc(ds.get(), "doc"));
  // The dataset has no name, and the description falls back to "Tabelle". The fields begin at
  // index 4, below the ruler.
  EXPECT_EQ(doc[0], "Tabelle");
  EXPECT_EQ(doc[3], std::string(70, '-'));
  // The columns are 6, 20, 20 and 20 characters wide. The last one says whether null is allowed,
  // so a required field reads "no"; a type without a length shows a letter in place of the size.
  EXPECT_EQ(doc[4], "1     Id                  String              14                  no");
  EXPECT_EQ(doc[6], "3     Ident               Integer             i                   yes");
}

TEST_F(TableExchange, ImportIntoIniAndFailingLinesGoToTheErrorList) {
  // The name is required and has a unique index. These two rules are what makes lines fail further
  // down.
  vlm::TVLMTable& ini = books.Table("Ini", {{"Name", plat::db::ftString, 30, true}, {"Value", plat::db::ftString, 255}},
                                    "Name");
  EXPECT_EQ(DBImportLines("Name;Value\r\nA;1\r\nB;2", &ini), 2);
  EXPECT_EQ(ini.RecordCount(), 2);
  // Of the lines below the header C alone is stored, and a refused line doesn't stop those after
  // it: C comes after the second A.
  EXPECT_EQ(DBImportText(&ini, "Name;Value\r\nA;3\r\n\r\nC;4\r\n;5"), 1);  // A again and an empty Name fail
  EXPECT_EQ(ini.RecordCount(), 3);
  // At least two entries are needed for the index below. The exact number is left open.
  ASSERT_GE(DBErrorList().size(), 2u);
  EXPECT_EQ(DBErrorList()[DBErrorList().size() - 1], ";5");
  EXPECT_NE(std::find(DBErrorList().begin(), DBErrorList().end(), "A;3"), DBErrorList().end());
  // Field names given replace the header's; a name with "->" takes its target.
  EXPECT_EQ(DBImportStrings({"x,y", "D,6"}, &ini, "Name,a->Value"), 1);
  EXPECT_EQ(DBLookup(&ini, "D"), "6");
  // Without the post flag the first row stays unposted.
  EXPECT_EQ(DBImportLines("Name\r\nE\r\nF", &ini, {}, false), 1);
  EXPECT_EQ(ini.State(), plat::db::dsInsert);
  // The open row must be dropped here, or it would still be pending when the next import begins.
  ini.Cancel();
  // No column of the header matches a field, so there is nothing to store and no empty row is
  // added.
  EXPECT_EQ(DBImportLines("Fremd;Feld\r\n1;2", &ini), 0);
  EXPECT_EQ(DBImportFile(&ini, books.File("fehlt.csv")), 0);
}

// Each imported value is taken as DBSetField takes it: trimmed, outer
// quotes off, by the field's type, texts in UTF-8 or from an old file in
// 8 bits, "¦" for a line break.
TEST_F(TableExchange, AnImportedValueIsTakenAsDBSetFieldTakesIt) {
  // The fourth text is not valid UTF-8, because the byte C4 is not followed by a continuation
  // byte. That is how it can be told from the third, which holds the same words in UTF-8.
  const struct {
    const char* Field;
    std::string Value;
  } cases[] = {
      {"Text", " Miete "},        {"Text", "\"zitiert\""},   {"Text", "Äpfel €"},  {"Text", "\xC4pfel \x80"},
      {"Text", "a¦b"},            {"Betrag", "12,5"},        {"Betrag", "\"-3,25\""},
      {"Nr", "42"},               {"Datum", "07.05.2023"},   {"Datum", "kein"},     {"Flag", "true"},
      {"Notiz", "a|b"},           {"Notiz", "x¦y"},        {"Data", "0x414243"},  {"Data", "\xC4pfel"},
      {"Kst", "1234567890123"},
  };
  // Every value is stored twice, once by the import and once by DBSetField into a second dataset,
  // and the two fields are compared. No expected value is written down, so a change in DBSetField
  // has to be matched by the import.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " " + c.Value);
    auto imported = quvtest::MakeClient(quvtest::JournalColumns());
    // The count is 1 even for "kein" as a date: a value that can't be read does not cost the row.
    EXPECT_EQ(DBImportLines(std::string(c.Field) + "\r\n" + c.Value + "\r\n", imported.get()), 1);
    auto set = quvtest::MakeClient(quvtest::JournalColumns());
    set->Append();
    std::string value = c.Value;
    // The import does this replacement itself, so the other side needs it done by hand. Searching
    // from the start each time ends, because the line break put in contains no "¦".
    for (size_t at; (at = value.find("¦")) != std::string::npos;) value.replace(at, std::strlen("¦"), "\r\n");
    DBSetField(set.get(), c.Field, Variant(value));
    set->Post();
    imported->First();
    // A null and an empty text can both read as "", so the null state is compared on its own.
    EXPECT_EQ(imported->FieldByName(c.Field).IsNull(), set->FieldByName(c.Field).IsNull());
    EXPECT_EQ(imported->FieldByName(c.Field).AsString(), set->FieldByName(c.Field).AsString());
  }
}

// A mapping names one entry per column in order; an empty entry, the last
// one too, leaves its column out even when the header names a field.
TEST_F(TableExchange, AnEmptyMappingEntryLeavesItsColumnOut) {
  // An empty mapping means none, and the header decides. In "A->A;B->B;" the closing semicolon
  // opens a third, empty entry, so C stays empty; "B->" with no target leaves its column out just
  // the same.
  const struct {
    const char* Mapping;
    const char* Row;  // A|B|C after the import
  } cases[] = {
      {"", "1|2|3"},
      {"A->A;;C->C", "1||3"},
      {"A->A;B->B;", "1|2|"},
      {"A->A;B->;", "1||"},
      {"A->A;;", "1||"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mapping);
    TClientDataSet ds;
    for (const char* name : {"A", "B", "C"}) ds.FieldDefs().Add(name, plat::db::ftString, 10);
    ds.CreateDataSet();
    EXPECT_EQ(DBImportLines("A;B;C\r\n1;2;3", &ds, c.Mapping), 1);
    ds.First();
    EXPECT_EQ(ds.FieldByName("A").AsString() + "|" + ds.FieldByName("B").AsString() + "|" +
                  ds.FieldByName("C").AsString(),
              c.Row);
  }
}

TEST_F(TableExchange, CopyByKeyAndTheUnpostedCurrentRow) {
  const std::vector<Column> konto = {{"KtoNr", plat::db::ftString, 12, true}, {"Bezeichnung", plat::db::ftString, 40},
                                     {"Anz", plat::db::ftInteger}};
  vlm::TVLMTable& target = books.Table("Konto", konto, "KtoNr");
  target.AppendRecord({Variant("1000"), Variant("Kasse"), Variant(1)});
  auto source = quvtest::MakeClient(konto);
  source->AppendRecord({Variant("1000"), Variant("Kasse neu"), Variant(5)});
  source->AppendRecord({Variant("1200"), Variant("Bank"), Variant(2)});
  // With a key the target is searched first: 1000 is found and overwritten, 1200 is not found and
  // added. Both count, so the result is 2 while the table grows by one.
  EXPECT_EQ(DBCopyTable(source.get(), &target, "", "KtoNr"), 2);
  EXPECT_EQ(target.RecordCount(), 2);
  EXPECT_EQ(DBLookup(&target, "1000"), "Kasse neu");  // edited, not added
  // The copy runs through the source and must put it back on the row where it stood, the last one
  // appended.
  EXPECT_EQ(source->RecNo(), 2);

  // Without the key the same rows are refused by the unique index, row by row.
  EXPECT_EQ(DBCopyTable(source.get(), &target), 0);
  // One entry per refused row. The keyed copy before added none, as the list was emptied in SetUp.
  EXPECT_EQ(DBErrorList().size(), 2u);

  source->First();
  auto copy = quvtest::MakeClient(konto);
  // A count of -1 takes the current row alone and leaves it open for the caller to post or cancel,
  // hence the 0. "Anz=9" sets a constant, so the 5 of the source is not used.
  EXPECT_EQ(DBCopyTable(source.get(), copy.get(), "KtoNr;Bezeichnung->Bezeichnung;Anz=9", "", -1), 0);
  EXPECT_EQ(copy->State(), plat::db::dsInsert);
  EXPECT_EQ(copy->FieldByName("KtoNr").AsString(), "1000");
  EXPECT_EQ(copy->FieldByName("Anz").AsInteger(), 9);
  copy->Post();
  EXPECT_EQ(copy->RecordCount(), 1);
}

TEST_F(TableExchange, BackupAndRestoreGiveTheSameRows) {
  const std::vector<Column> kst = {{"Nr", plat::db::ftString, 12, true}, {"Bezeichnung", plat::db::ftString, 255},
                                   {"Betrag", plat::db::ftCurrency}};
  vlm::TVLMTable& table = books.Table("Kst", kst, "Nr");
  // 0.0001 is the smallest step of a currency with four decimals, and the next row has nine digits
  // before the point. A detour over rounded text would change one of them. The third row tests
  // nulls.
  table.AppendRecord({Variant("100"), Variant("Verwaltung"), Variant::FromCurrency(0.0001)});
  table.AppendRecord({Variant("200"), Variant("Vertrieb – Süd"), Variant::FromCurrency(123456789.0123)});
  table.AppendRecord({Variant("300"), Variant::Null(), Variant::Null()});
  auto rows = [](TDataSet& Ds) {
    std::vector<std::vector<Variant>> r;
    // Whole values are collected rather than texts, so the comparison also tells a null from an
    // empty text.
    for (Ds.First(); !Ds.Eof(); Ds.Next())
      r.push_back({Ds.FieldByName("Nr").Value(), Ds.FieldByName("Bezeichnung").Value(), Ds.FieldByName("Betrag").Value()});
    return r;
  };
  const auto before = rows(table);
  const std::string file = books.File("k.cds");
  TScriptedMessageUI ui;
  EXPECT_TRUE(DBBackup(&table, nullptr, file, true));
  EXPECT_EQ(ui.Last().Text(), "Backup erstellt: " + file);
  EXPECT_EQ(FileKind(file), "cds");
  EXPECT_EQ(DBDeleteAll(&table), 3);
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(DBRestore(file, &table), 3);
  EXPECT_EQ(rows(table), before);
  // A missing file gives -1, which keeps it apart from a backup with no rows.
  EXPECT_EQ(DBRestore(books.File("fehlt.cds"), &table), -1);

  // A backup that would lose a row is refused and leaves no file (as first
  // written it reported success over the rows that did copy).
  TClientDataSet picky;
  // The target refuses the second of three rows, so rows 100 and 300 could be copied and the count
  // alone would look like success.
  picky.BeforePost = [](TDataSet& Ds) {
    if (Ds.FieldByName("Nr").AsString() == "200") throw plat::db::EDatabaseError("nein");
  };
  const std::string lost = books.File("lost.cds");
  // The failure is shown even though the last argument, given in the successful call above, is
  // left out.
  EXPECT_FALSE(DBBackup(&table, &picky, lost));
  EXPECT_EQ(ui.Last().Text(), "Fehler Backup: " + lost);
  EXPECT_FALSE(plat::os::FileExists(lost));
}

TEST_F(TableExchange, FieldDefinitionsForABackup) {
  vlm::TVLMTable& table = books.Table("Journal", quvtest::JournalColumns());
  TClientDataSet cds;
  EXPECT_EQ(DBCopyFieldDefs(&table, &cds), static_cast<int32_t>(quvtest::JournalColumns().size()));
  // Between datasets of different classes the self-counting Id turns into a plain integer, so it
  // can take the numbers of the source.
  EXPECT_EQ(cds.FieldDefs().Find("Id").DataType(), plat::db::ftInteger);
  EXPECT_EQ(cds.FieldDefs().Find("Betrag").Precision(), 2);
  EXPECT_EQ(cds.FieldDefs().Find("Text").Size(), 60);
  // This class differs from its base in nothing but the name it reports, so the different
  // precision below shows that the target's class name decides.
  class TTdbTable : public TClientDataSet {
  public:
    // The closing has to happen in this destructor: once the base destructor runs, virtual calls
    // no longer reach this class.
    ~TTdbTable() override { CloseForDestroy(); }
    std::string_view ClassName() const override { return "TTdbTable"; }
  } tdb;
  DBCopyFieldDefs(&table, &tdb);
  EXPECT_EQ(tdb.FieldDefs().Find("Betrag").Precision(), 0);
  // The same class: the definitions as they are.
  auto same = quvtest::MakeClient(quvtest::JournalColumns());
  TClientDataSet other;
  EXPECT_EQ(DBCopyFieldDefs(same.get(), &other), same->FieldDefs().Count());
  EXPECT_EQ(other.FieldDefs().Find("Id").DataType(), plat::db::ftAutoInc);
}

TEST_F(TableExchange, TextDocument) {
  AddPosting(*journal, 1, "kurz", 1);
  journal->Edit();
  journal->FieldByName("Notiz").SetAsString("eins\r\nzwei drei vier fünf sechs");
  journal->Post();
  TStrArr lines;
  // Labels take 14 characters, which leaves 16 of the 30 for the value. The second line of the
  // note has 25 characters and is split into 16 and 9, inside a word if need be. Characters are
  // counted, not bytes, so the "ü" stays whole.
  DBToTextDoc(journal.get(), lines, "Nr;Notiz", 30, 0);
  EXPECT_EQ(lines, (TStrArr{std::string(30, '-'), "Nr:           1", "Notiz:        eins",
                            "              zwei drei vier f", "              ünf sechs", std::string(30, '-')}));
  lines.clear();
  // With 1 as the last argument the rulers above and below are left out.
  DBToTextDoc(journal.get(), lines, "Nr", 30, 1);
  EXPECT_EQ(lines, TStrArr{"Nr:           1"});
}
