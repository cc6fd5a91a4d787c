/*
 * Moves rows between datasets and out to or in from files: table copy, separated text, HTML, XML,
 * XLS, plain text and structure listings, line import, backup and restore. A field list is first
 * turned into items by ParseItems, which the copy and the row exports then share. The exports walk
 * the rows through ForRows with the controls disabled, and DBExportFile picks the format by the
 * file's extension. Import reverses the separated text, with OneLine and QuoteValue on the way out
 * matched by SplitValues and the line break mark on the way in. Backup and restore are both a
 * DBCopyTable over all rows, through an in-memory dataset whose fields DBCopyFieldDefs defines.
 */
#include "app/data/books/TableExchange.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "app/data/services/Files.h"
#include "app/data/services/Folders.h"
#include "app/data/services/Messages.h"
#include "app/data/services/Numbers.h"
#include "app/data/services/Spreadsheet.h"
#include "platform/db/Fields.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/BytesStream.h"
#include "platform/os/Charset.h"
#include "platform/os/File.h"
#include "platform/os/Locale.h"

namespace quv {

using plat::os::Variant;

namespace {

// ---- field lists -------------------------------------------------------------------------

// One item of a field list: source name, target name, and a fixed value.
struct TItem {
  // Source and Target are equal when the list gives one name; Caption relies on that to tell
  // whether a name of its own was asked for.
  std::string Source, Target;
  // Kept apart from Fixed, because "Kat=" is a fixed value too, the empty one.
  bool HasFixed = false;
  std::string Fixed;
};

// Reads entries of the forms "A", "A->B", "A=x" and "A->B=x". For "A->B=x" the item has source A,
// target B and the fixed value x.
std::vector<TItem> ParseItems(TDataSet* DataSet, std::string_view List) {
  std::vector<TItem> items;
  for (std::string text : SplitStr(DBExpandFields(DataSet, List, "\n"), "\n")) {
    if (text.empty()) continue;
    TItem item;
    // The value is cut off before the arrow is looked for, so a fixed value may hold "->" or
    // further "=" signs: "A=b->c" is field A with the value "b->c".
    if (const size_t eq = text.find('='); eq != std::string::npos) {
      item.HasFixed = true;
      item.Fixed = text.substr(eq + 1);
      text.resize(eq);
    }
    if (const size_t arrow = text.find("->"); arrow != std::string::npos) {
      item.Source = text.substr(0, arrow);
      item.Target = text.substr(arrow + 2);
    } else {
      item.Source = item.Target = text;
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Disables a dataset's controls for as long as it lives.
class TControlsOff {
public:
  // A null dataset is accepted and ignored. The disable made here is paired with one enable in the
  // destructor, also when an exception leaves the scope, which is why copying is forbidden.
  explicit TControlsOff(TDataSet* DataSet) : FDataSet(DataSet) {
    if (FDataSet) FDataSet->DisableControls();
  }
  ~TControlsOff() {
    if (FDataSet) FDataSet->EnableControls();
  }
  TControlsOff(const TControlsOff&) = delete;
  TControlsOff& operator=(const TControlsOff&) = delete;

private:
  TDataSet* FDataSet;
};

// Runs Each on the rows a count names (0: all from the first, n: n from the
// current one) and puts the dataset back on the record it stood on.
template <class F>
void ForRows(TDataSet& Ds, int32_t Count, F&& Each) {
  // The place is taken before First moves the cursor, and is checked again before the return,
  // since the rows may have changed meanwhile.
  const plat::db::TBookmark place = Ds.GetBookmark();
  if (Count <= 0) Ds.First();
  for (int32_t n = 0; !Ds.Eof() && (Count <= 0 || n < Count); ++n) {
    // Each returns false to end the walk early, as DBToXls does when its sheet is full.
    if (!Each()) break;
    Ds.Next();
  }
  if (!place.empty() && Ds.BookmarkValid(place)) Ds.GotoBookmark(place);
}

bool Editing(const TDataSet& Ds) { return Ds.State() == plat::db::dsEdit || Ds.State() == plat::db::dsInsert; }

// A value of separated text: quoted only when it holds the separator or
// begins with a double quote, so that every other line stays as it was.
std::string SeparatedValue(const std::string& Value, std::string_view Sep) {
  // A leading quote must be quoted as well, because SplitValues would take it for the start of a
  // quoted value. A quote further in, as in 5" pipe, is left alone.
  if (Value.find(Sep) == std::string::npos && (Value.empty() || Value[0] != '"')) return Value;
  return QuoteValue(Value);
}

// Splits a line of separated text; a quoted value is read whole.
TStrArr SplitValues(std::string_view Line, std::string_view Sep) {
  // An n-fold separator gives n + 1 values, empty ones included: "a;;" splits into "a", "" and "".
  // With ";" the line "x;y";z gives x;y and z when the first value is in quotes.
  TStrArr values;
  size_t pos = 0;
  for (;;) {
    std::string value;
    // When ReadQuotedValue refuses, pos is unchanged and the text is read as a plain value up to
    // the next separator, quotes and all.
    if (pos < Line.size() && Line[pos] == '"' && ReadQuotedValue(Line, pos, Sep, value)) {
      values.push_back(std::move(value));
      // The line ends right after the closing quote. Without this return, a further empty value
      // would be added.
      if (pos == Line.size()) return values;
      pos += Sep.size();
      continue;
    }
    const size_t end = Line.find(Sep, pos);
    if (end == std::string_view::npos) {
      values.emplace_back(Line.substr(pos));
      return values;
    }
    values.emplace_back(Line.substr(pos, end - pos));
    pos = end + Sep.size();
  }
}

// ---- files ---------------------------------------------------------------------------

std::string JoinLines(const TStrArr& Lines) {
  std::string text;
  // The last line gets its line end too, so the text closes with CR LF, unlike the result of
  // DBStructDoc.
  for (const std::string& l : Lines) text += l + "\r\n";
  return text;
}

// UTF-8 text of characters up to U+00FF as ISO-8859-1 bytes.
std::string Latin1Bytes(std::string_view Text) {
  std::string bytes;
  // XmlValue has already turned characters beyond U+00FF into references, so field values written
  // by DBToXml do not reach the "?" here.
  for (const char16_t c : plat::os::Utf8ToWide(Text)) bytes += c <= 0xFF ? static_cast<char>(c) : '?';
  return bytes;
}

// A value inside an XML element: &, < and > escaped, characters outside
// ISO-8859-1 (the file's declared encoding) as numeric references.
std::string XmlValue(std::string_view Text) {
  std::string r;
  const std::u16string w = plat::os::Utf8ToWide(Text);
  for (size_t i = 0; i < w.size(); ++i) {
    const char16_t c = w[i];
    if (c == u'&') r += "&amp;";
    else if (c == u'<') r += "&lt;";
    else if (c == u'>') r += "&gt;";
    else if (c <= 0xFF) r += plat::os::WideToUtf8(std::u16string(1, c));
    else {
      uint32_t cp = c;
      // Joins a surrogate pair into one code point, as a reference to half a pair is not valid
      // XML. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as "&#128512;". The ++i
      // uses up the second half.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
        cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (static_cast<uint32_t>(w[++i]) - 0xDC00);
      r += "&#" + std::to_string(cp) + ";";
    }
  }
  return r;
}

// The result keeps its dot and is in lower case: "Liste.XLS" gives ".xls". A dot before the last
// slash belongs to a folder, so "a.b/liste" has no extension.
std::string Extension(std::string_view FileName) {
  const size_t slash = FileName.find_last_of('/');
  const size_t dot = FileName.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return LowerCase(FileName.substr(dot));
}

std::string BaseNameWithoutExtension(std::string_view FileName) {
  const size_t slash = FileName.find_last_of('/');
  std::string name(slash == std::string_view::npos ? FileName : FileName.substr(slash + 1));
  // Cuts at the last dot alone: "x/liste.alt.htm" gives "liste.alt".
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

std::string Stamp() { return plat::os::DateTimeToStr(plat::os::Now()); }

std::string Caption(TDataSet* DataSet, const TItem& Item) {
  // A target name given in the list wins over the field's display name, which is asked for only
  // where the list has a single name.
  if (Item.Target != Item.Source) return Item.Target;
  const TField* f = DBField(DataSet, Item.Source);
  return f ? f->DisplayName() : Item.Target;
}

// Both kinds of header share the "th_" class made from the field type and differ in escaping:
// numeric references fit the XML file's encoding, entities the HTML page.
void HeaderCells(TDataSet* DataSet, const std::vector<TItem>& Items, TStrArr& List, bool Xml) {
  for (const TItem& item : Items) {
    const std::string caption = Caption(DataSet, item);
    List.push_back("  <th class=\"th_" + DBFieldType(DataSet, item.Source) + "\">" +
                   (Xml ? XmlValue(caption) : HtmlEntities(caption, 2)) + "</th>");
  }
}

}  // namespace

// ---- separated values ----------------------------------------------------------------------

std::string OneLine(std::string_view Text) {
  // The pair CR LF is replaced first, so that it becomes one mark. In another order "a\r\nb" would
  // turn into "a¦¦b". DBImportLines turns the mark back into CR LF, whichever line end it came
  // from.
  return ReplStr(ReplStr(ReplStr(Text, "\r\n", "¦"), "\n", "¦"), "\r", "¦");
}

// Quotes inside are doubled, the form ReadQuotedValue undoes: a"b becomes "a""b".
std::string QuoteValue(std::string_view Value) { return "\"" + ReplStr(Value, "\"", "\"\"") + "\""; }

// Expects Pos on the opening quote. On success Value holds the text without its quoting and Pos
// stands behind the closing quote, on the separator, a line end or the end of the text. On failure
// both keep what they had, which lets the caller read the same place another way.
bool ReadQuotedValue(std::string_view Text, size_t& Pos, std::string_view Sep, std::string& Value) {
  std::string value;
  size_t i = Pos + 1;
  while (i < Text.size()) {
    if (Text[i] != '"') {
      value += Text[i++];
      continue;
    }
    if (i + 1 < Text.size() && Text[i + 1] == '"') {
      value += '"';
      i += 2;
      continue;
    }
    ++i;
    // A closing quote counts only if the value ends there. In "Hof" 3;x a blank follows the quote,
    // so this is no quoted value and the caller gets to read "Hof" 3 as plain text.
    if (i < Text.size() && Text.compare(i, Sep.size(), Sep) != 0 && Text[i] != '\r' && Text[i] != '\n') return false;
    Value = std::move(value);
    Pos = i;
    return true;
  }
  // The closing quote is absent.
  return false;
}

// ---- table copy ------------------------------------------------------------------------

int32_t DBCopyTable(TDataSet* Source, TDataSet* Target, std::string_view FieldList, std::string_view KeyFields,
                    int32_t Count) {
  DBLastError().clear();
  if (!Source || !Target || !Source->Active() || !Target->Active()) return 0;
  const plat::db::TBookmark place = Source->GetBookmark();
  // Fields are found once, not per row.
  struct TPair {
    TField* From;
    TField* To;
    // Points into items, which must therefore stay unchanged while the pairs are in use.
    const TItem* Item;
  };
  const std::vector<TItem> items = ParseItems(Source, FieldList);
  std::vector<TPair> pairs;
  for (const TItem& item : items) {
    TField* to = Target->FindField(item.Target);
    // Targets that are missing, read-only or numbered by the table itself are passed over
    // silently.
    if (!to || to->ReadOnly() || to->DataType() == plat::db::ftAutoInc) continue;
    TField* from = Source->FindField(item.Source);
    // A fixed value needs no source field, so from may be null in such a pair.
    if (!from && !item.HasFixed) continue;
    pairs.push_back({from, to, &item});
  }
  std::vector<TField*> keySource;
  std::string keyNames;
  const std::string keys = ReplStr(KeyFields, ",", ";");
  // At most two key fields are used. A key must have the same name in both tables, and one the
  // source lacks is dropped, which widens the match to the key that is left.
  for (int k = 1; k <= 2; ++k) {
    const std::string key = GetToken(keys, ";", k);
    if (key.empty()) continue;
    if (TField* f = Source->FindField(key)) {
      keySource.push_back(f);
      keyNames += (keyNames.empty() ? "" : ";") + key;
    }
  }

  TControlsOff sourceOff(Source), targetOff(Target);
  // With -1 a target row already being edited has to stay open, since it is the one to fill.
  if (Count != -1) DBPost(Target, true);
  if (Count == 0) Source->First();
  if (Source->IsEmpty()) return 0;
  // Count 0 gives INT32_MAX and so runs to the end of the source, -1 gives 1, and 25 gives 25.
  const int32_t rows = Count == 0 ? INT32_MAX : (Count < 0 ? 1 : Count);
  int32_t posted = 0;
  for (int32_t n = 0; n < rows; ++n) {
    try {
      DBLastError().clear();
      if (!keySource.empty()) {
        std::vector<Variant> values;
        for (TField* f : keySource) values.push_back(f->Value());
        if (Target->Locate(keyNames, values, 0)) Target->Edit();
      }
      // Edit state means that the key was found or, with -1, that the caller had the row open.
      // Anything else gets a new row.
      if (Target->State() != plat::db::dsEdit) Target->Append();
      for (const TPair& p : pairs) {
        try {
          if (p.Item->HasFixed) {
            p.To->SetAsString(p.Item->Fixed);
          } else {
            // Equal values are not written, so that a row without differences stays unmodified and
            // is cancelled below, neither posted nor counted.
            if (p.To->Value() == p.From->Value()) continue;
            p.To->Assign(*p.From);
          }
        } catch (const plat::os::Exception&) {
          // A value the target cannot take leaves that field as it was.
        }
      }
      if (!Target->Modified()) {
        Target->Cancel();
      } else if (Count != -1) {
        if (DBAct(Target, "post", dbCancel)) ++posted;
      }
    } catch (const plat::os::Exception& e) {
      DBErrorList().push_back(e.what());
      if (Editing(*Target)) Target->Cancel();
    }
    // Leaves before the clearing below, so that after a one-row copy DBLastError still tells the
    // caller about that row.
    if (rows == 1) break;
    DBLastError().clear();
    Source->Next();
    if (Source->Eof()) break;
  }
  if (!place.empty() && Source->BookmarkValid(place)) Source->GotoBookmark(place);
  return posted;
}

// ---- exports ------------------------------------------------------------------------------

int32_t DBToStrings(TDataSet* DataSet, TStrArr& List, std::string_view FieldList, bool Header, int32_t Count,
                    std::string_view Sep) {
  // Replaces what List held, whereas the HTML, XML and text document exports append to it.
  List.clear();
  if (!DataSet || !DataSet->Active()) return 0;
  const std::vector<TItem> items = ParseItems(DataSet, FieldList);
  if (Header) {
    TStrArr names;
    // The header takes target names, not captions, so that DBImportLines can find the fields by
    // them again.
    for (const TItem& item : items) names.push_back(item.Target);
    List.push_back(StrArrJoin(names, Sep));
  }
  int32_t rows = 0;
  TControlsOff off(DataSet);
  ForRows(*DataSet, Count, [&] {
    std::string line;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) line += Sep;
      // Line breaks become marks before quoting is decided, so one record stays on one line of the
      // text.
      line += SeparatedValue(OneLine(DBFieldText(DataSet, items[i].Source)), Sep);
    }
    List.push_back(std::move(line));
    ++rows;
    return true;
  });
  return rows;
}

std::string DBFieldValues(TDataSet* DataSet, std::string_view FieldList, std::string_view Sep, bool Header,
                          int32_t Count) {
  TStrArr lines;
  DBToStrings(DataSet, lines, FieldList, Header, Count, Sep);
  return StrArrToText(lines);
}

std::string DBFieldList(TDataSet* DataSet, std::string_view FieldList, std::string_view Sep, bool Header,
                        int32_t Count) {
  return DBFieldValues(DataSet, FieldList, Sep, Header, Count);
}

int32_t DBToHtmlTable(TDataSet* DataSet, TStrArr& List, std::string_view FieldList, std::string_view NumberField,
                      std::string_view NumberTemplate, int32_t Count) {
  if (!DataSet || !DataSet->Active()) return 0;
  const std::vector<TItem> items = ParseItems(DataSet, FieldList);
  List.push_back(
      "<table border=\"1\" cellpadding=\"0\" cellspacing=\"0\" bordercolor=\"#C0C0C0\" width=\"100%\">");
  List.push_back(" <tr>");
  // The numbering column is made only when a template is given, and needs this extra header cell
  // to keep the captions above their values.
  if (!NumberTemplate.empty()) List.push_back("  <th>&nbsp;</th>");
  HeaderCells(DataSet, items, List, false);
  List.push_back(" </tr>");
  int32_t rows = 0;
  TControlsOff off(DataSet);
  ForRows(*DataSet, Count, [&] {
    List.push_back(" <tr>");
    // "{#}" in the template stands for the value of NumberField in URL encoding. The rest of the
    // template goes out as it is, so it may hold markup of its own, while the field values below
    // are escaped.
    if (!NumberTemplate.empty())
      List.push_back("  <td>" + ReplStr(NumberTemplate, "{#}", URLEncode(DBGetStr(DataSet, NumberField), true)) +
                     "</td>");
    for (const TItem& item : items) {
      std::string value = HtmlEntities(TrimSpace(DBFieldText(DataSet, item.Source)), 2);
      if (value.empty()) value = "&nbsp;";
      // The class carries the field type. The page made by DBExportFile aligns td_n to the right
      // and centres td_b.
      List.push_back("  <td class=\"td_" + DBFieldType(DataSet, item.Source) + "\">" + value + "</td>");
    }
    List.push_back(" </tr>");
    ++rows;
    return true;
  });
  List.push_back("</table>");
  return rows;
}

// Target names become the element names, so "A->B" in the field list writes the values of A as B
// elements. The encoding declared here is the reason why DBExportFile writes this text as
// ISO-8859-1 bytes.
int32_t DBToXml(TDataSet* DataSet, TStrArr& List, std::string_view FieldList, int32_t Count) {
  if (!DataSet || !DataSet->Active()) return 0;
  const std::vector<TItem> items = ParseItems(DataSet, FieldList);
  List.push_back("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  List.push_back("<!-- " + XmlValue(VersionText()) + " / " + Stamp() + " -->");
  List.push_back(" <table>");
  List.push_back(" <tr>");
  HeaderCells(DataSet, items, List, true);
  List.push_back(" </tr>");
  int32_t rows = 0;
  TControlsOff off(DataSet);
  ForRows(*DataSet, Count, [&] {
    List.push_back(" <tr>");
    for (const TItem& item : items)
      List.push_back("  <" + item.Target + " class=\"td_" + DBFieldType(DataSet, item.Source) + "\">" +
                     XmlValue(TrimSpace(DBFieldText(DataSet, item.Source))) + "</" + item.Target + ">");
    List.push_back(" </tr>");
    ++rows;
    return true;
  });
  List.push_back(" </table>");
  return rows;
}

namespace {

// None keeps its place among the columns: it has a caption but no values, and the lists of items,
// fields and cells keep matching by index.
enum class TXlsCell : uint8_t { None, Float, Whole, Label };

// An empty buffer with room for the whole file: the rows to come times the
// most a row takes (a text field's label at most its size; other labels,
// dates and the like, a short text), so that writing never moves what is
// written. Only a longer text than that makes it grow.
std::string XlsBuffer(TDataSet& DataSet, int32_t Count, const std::vector<TItem>& Items,
                      const std::vector<TField*>& Fields, const std::vector<TXlsCell>& Cells) {
  constexpr size_t kShortText = 24;
  size_t header = XlsMarkBytes, row = 0;
  for (size_t c = 0; c < Items.size(); ++c) {
    header += XlsLabelBytes(Caption(&DataSet, Items[c]).size());
    if (Cells[c] == TXlsCell::Float || Cells[c] == TXlsCell::Whole) row += XlsNumberBytes;
    if (Cells[c] != TXlsCell::Label) continue;
    const plat::db::TFieldType type = Fields[c]->DataType();
    const bool text = type == plat::db::ftString || type == plat::db::ftFixedChar || type == plat::db::ftWideString ||
                      type == plat::db::ftFixedWideChar;
    row += XlsLabelBytes(text ? static_cast<size_t>(std::max(Fields[c]->Size(), 0)) : kShortText);
  }
  // A negative record count is taken as 0. With 1000 records and Count 50 there is room for 50
  // rows, and the sheet's row limit caps the rest.
  int64_t rows = std::max(DataSet.RecordCount(), 0);
  if (Count > 0) rows = std::min<int64_t>(rows, Count);
  rows = std::min<int64_t>(rows, XlsMaxRow);
  std::string buffer;
  buffer.reserve(header + static_cast<size_t>(rows) * row);
  return buffer;
}

}  // namespace

int32_t DBToXls(TDataSet* DataSet, std::string_view FileName, std::string_view FieldList, int32_t Count) {
  if (!DataSet || !DataSet->Active()) return 0;
  const std::vector<TItem> items = ParseItems(DataSet, FieldList);
  using TCell = TXlsCell;
  std::vector<TCell> cells;
  std::vector<TField*> fields;
  for (const TItem& item : items) {
    TField* f = DBField(DataSet, item.Source);
    fields.push_back(f);
    // A field that was not found is None before its type is asked for. The row loop relies on
    // this: it tests for None first and so does not touch the null pointer.
    cells.push_back(!f || DBFieldIs(DataSet, item.Source, "x") ? TCell::None
                    : DBFieldIs(DataSet, item.Source, "f")     ? TCell::Float
                    : DBFieldIs(DataSet, item.Source, "i")     ? TCell::Whole
                                                               : TCell::Label);
  }
  plat::os::TBytesStream out(XlsBuffer(*DataSet, Count, items, fields, cells));
  XlsMark(out, "bof");
  for (size_t c = 0; c < items.size(); ++c) XlsLabel(out, static_cast<int>(c), 0, Caption(DataSet, items[c]));
  int32_t rows = 0;
  bool full = false;
  {
    TControlsOff off(DataSet);
    ForRows(*DataSet, Count, [&] {
      // Tested before a row is written, so full is set only when a further record really exists. A
      // table that just fits raises no message.
      if (rows == XlsMaxRow) {
        full = true;
        return false;
      }
      // Row 0 holds the captions, so the first record goes into row 1.
      const int row = rows + 1;
      for (size_t c = 0; c < items.size(); ++c) {
        TField* f = fields[c];
        // A null value writes no cell at all, which tells it apart from 0 or an empty text.
        if (cells[c] == TCell::None || f->IsNull()) continue;
        if (cells[c] == TCell::Float)
          XlsNumber(out, static_cast<int>(c), row, f->AsFloat());
        else if (cells[c] == TCell::Whole)
          XlsNumber(out, static_cast<int>(c), row, std::round(f->AsFloat()));
        else
          XlsLabel(out, static_cast<int>(c), row, DBFieldText(DataSet, items[c].Source));
      }
      ++rows;
      return true;
    });
  }
  // The sheet is complete in memory before the file is written. The controls are on again by then,
  // as their scope has ended above the save and the message.
  XlsMark(out, "eof");
  plat::os::SaveFileAtomic(std::string(FileName), out.Bytes());
  if (full)
    Msg(GetText("dbMod.w_xls_rows", "Ein Arbeitsblatt fasst nur 65535 Zeilen; die weiteren Datensätze wurden nicht "
                                    "exportiert."),
        "w");
  return rows;
}

void DBToTextDoc(TDataSet* DataSet, TStrArr& List, std::string_view FieldList, int32_t LineWidth, int32_t Count) {
  if (!DataSet || !DataSet->Active() || DataSet->IsEmpty()) return;
  const std::vector<TItem> items = ParseItems(DataSet, FieldList);
  const std::string rule(static_cast<size_t>(std::max(LineWidth, 1)), '-');
  // Labels take 14 columns and the value gets the rest: a LineWidth of 80 leaves 66. A width of 14
  // or less still leaves 1, without which the wrapping loop would not advance.
  const size_t room = static_cast<size_t>(std::max(LineWidth - 14, 1));
  const std::string indent(14, ' ');
  auto row = [&] {
    if (Count != 1) List.push_back(rule);
    for (const TItem& item : items) {
      // A short label is padded to 14 and a longer one is kept whole, which pushes the first line
      // of its value to the right.
      std::string label = item.Target + ": ";
      if (label.size() < 14) label.resize(14, ' ');
      bool first = true;
      for (const std::string& part : TextToStrArr(TrimSpace(DBFieldText(DataSet, item.Source)))) {
        std::u16string rest = plat::os::Utf8ToWide(part);
        // The body runs at least once, so that an empty line within a value still gives an output
        // line. With room 66 a part of 150 characters gives pieces of 66, 66 and 18.
        do {
          const std::u16string piece = rest.substr(0, room);
          rest.erase(0, piece.size());
          List.push_back((first ? label : indent) + plat::os::WideToUtf8(piece));
          first = false;
        } while (!rest.empty());
      }
      // No part came out of the value, so the label stands alone.
      if (first) List.push_back(label);
    }
    return true;
  };
  TControlsOff off(DataSet);
  // A single record is taken where the dataset stands and printed without rules around it.
  if (Count == 1)
    row();
  else
    ForRows(*DataSet, Count, row);
  if (Count != 1) List.push_back(rule);
}

// Describes the fields, one line for each. Mode picks the form: "doc" a table with a heading,
// "list" commas, "nam" names alone, "crea" column definitions, "xml" elements, and any other text
// semicolons.
std::string DBStructDoc(TDataSet* DataSet, std::string_view Mode) {
  if (!DataSet) return {};
  TStrArr lines;
  if (Mode == "doc") {
    lines.push_back("Tabelle");
    lines.push_back("");
    lines.push_back(PadRight("Nr", 6) + PadRight("Name", 20) + PadRight("Typ", 20) + PadRight("Size", 20) + "Null");
    lines.push_back(std::string(70, '-'));
  }
  const int32_t n = DataSet->FieldCount();
  for (int32_t i = 0; i < n; ++i) {
    const TField& f = DataSet->Fields()[i];
    const std::string type(plat::db::FieldTypeName(f.DataType()));
    const std::string lower = LowerCase(type);
    std::string sql;
    int32_t size = f.Size();
    // Every rule is tried in this order; the last that matches wins
    // ("DateTime" is a datetime, not a time or a date).
    const std::pair<const char*, const char*> rules[] = {
        {"int", "integer"}, {"auto", "autoinc"}, {"float", "float"},     {"curr", "currency"}, {"bcd", "currency"},
        {"bool", "boolean"}, {"time", "time"},   {"date", "date"},       {"datetime", "datetime"},
        {"memo", "memo"},   {"blob", "blob"},    {"string", "varchar"},
    };
    for (const auto& [part, name] : rules)
      if (lower.find(part) != std::string::npos) {
        // No break follows, as later matches must overrule earlier ones: "datetime" contains
        // "time", then "date", then "datetime", and ends as the last.
        sql = name;
        // A float's size is its precision from the field definitions, or 0 if there is no
        // definition, and 0 is shown as no size.
        if (std::string_view(part) == "float") {
          const int32_t d = DataSet->FieldDefs().IndexOf(f.FieldName());
          size = d >= 0 ? DataSet->FieldDefs()[d].Precision() : 0;
        }
      }
    const std::string sizeText = size > 0 ? std::to_string(size) : std::string();
    const std::string no = std::to_string(i + 1);
    const bool required = f.Required();
    if (Mode == "doc") {
      // Without a size, the first letter of the mapped type fills the column, such as "i" for
      // integer.
      lines.push_back(PadRight(no, 6) + PadRight(f.FieldName(), 20) + PadRight(type, 20) +
                      PadRight(sizeText.empty() ? sql.substr(0, 1) : sizeText, 20) + (required ? "no" : "yes"));
    } else if (Mode == "list") {
      lines.push_back(f.FieldName() + "," + sql + "," + sizeText + "," + (required ? "not null" : ""));
    } else if (Mode == "nam") {
      lines.push_back(f.FieldName());
    } else if (Mode == "crea") {
      // The comma stands after all columns but the last, as a column list in SQL needs it.
      lines.push_back(f.FieldName() + " " + sql + (sizeText.empty() ? "" : "(" + sizeText + ")") +
                      (required ? " not null" : "") + (i + 1 < n ? "," : ""));
    } else if (Mode == "xml") {
      lines.push_back("<field no=\"" + no + "\" name=\"" + f.FieldName() + "\" type=\"" + type + "\"" +
                      (sizeText.empty() ? "" : " size=\"" + sizeText + "\"") + (required ? " null=\"false\"" : "") +
                      "></field>");
    } else {
      lines.push_back(no + ";" + f.FieldName() + ";" + type + ";" + sizeText + ";" + (required ? "not null" : ""));
    }
  }
  return StrArrJoin(lines, "\r\n");
}

int32_t DBExportFile(TDataSet* DataSet, std::string_view FileName, std::string_view FieldList, int32_t Count,
                     std::string_view Sep) {
  if (!DataSet || !DataSet->Active()) return 0;
  const std::string ext = Extension(FileName);
  if (ext == ".xls") return DBToXls(DataSet, FileName, FieldList, 0);
  TStrArr lines;
  int32_t rows = 0;
  bool latin1 = false;
  // ".htm" and ".html" are pages; as first written ".html" fell through to
  // tab-separated text.
  if (ext.rfind(".htm", 0) == 0) {
    std::string title = DataSet->Name();
    size_t lead = 0;
    while (lead < title.size() && title[lead] >= 'a' && title[lead] <= 'z') ++lead;
    // Drops the leading small letters of the dataset's name: "aKonto" gives the title "Konto". A
    // name made up of small letters leaves nothing, and the file's base name is used.
    title.erase(0, lead);
    if (title.empty()) title = BaseNameWithoutExtension(FileName);
    const std::string stamp = Stamp();
    lines = {"<html>", "<!-- " + VersionText() + " / " + stamp + " -->", "<head>", "<title>Tabelle</title>",
             "<style>", "<!--", ".td_n {text-align: right}", ".td_b {text-align: center}", "-->", "</style>",
             "</head>", "<body>", "<h1>" + title + "</h1>"};
    TStrArr table;
    rows = DBToHtmlTable(DataSet, table, FieldList, {}, {}, Count);
    lines.insert(lines.end(), table.begin(), table.end());
    lines.push_back("<p>" + stamp + "</p>");
    lines.push_back("</body>");
    lines.push_back("</html>");
  } else if (ext == ".xml") {
    rows = DBToXml(DataSet, lines, FieldList, Count);
    latin1 = true;
  } else {
    // A separator passed in wins. Otherwise ".csv" takes a semicolon and the other extensions that
    // get here a tab.
    const std::string sep = !Sep.empty() ? std::string(Sep) : ext == ".csv" ? ";" : "\t";
    rows = DBToStrings(DataSet, lines, FieldList, true, Count, sep);
  }
  const std::string text = JoinLines(lines);
  plat::os::SaveFileAtomic(ExpandFile(FileName), latin1 ? Latin1Bytes(text) : plat::os::Utf8ToAnsi(text));
  return rows;
}

// ---- imports ------------------------------------------------------------------------------

int32_t DBImportLines(std::string_view Text, TDataSet* DataSet, std::string_view FieldNames, bool Post) {
  // Reads separated text whose first line names the columns and returns the number of rows posted.
  // FieldNames replaces those names by position. A column without a matching field is ignored, and
  // if no column matches, nothing is added.
  if (!DataSet || !DataSet->Active() || !DataSet->CanModify() || Text.empty()) return 0;
  const TStrArr lines = TextToStrArr(Text);
  if (lines.empty()) return 0;
  // Taken from the header line and used for all lines, so the data must be separated as the header
  // is.
  const std::string sep = GetSep(lines[0]);
  TStrArr columns = SplitValues(lines[0], sep);
  if (!FieldNames.empty()) {
    const std::string nameSep = GetSep(FieldNames);
    TStrArr names = SplitStr(FieldNames, nameSep);
    // A mapping ends with its last column's entry: an empty one there
    // leaves that column out, as anywhere else.
    if (FieldNames.ends_with(nameSep)) names.emplace_back();
    for (size_t i = 0; i < names.size() && i < columns.size(); ++i) columns[i] = names[i];
  }
  std::vector<std::string> known(columns.size());
  bool any = false;
  for (size_t i = 0; i < columns.size(); ++i) {
    std::string name = TrimSpace(columns[i]);
    // A column may carry a mapping like those of the field lists; the name behind the arrow is the
    // field to fill.
    if (const size_t arrow = name.find("->"); arrow != std::string::npos) name = name.substr(arrow + 2);
    if (DataSet->FindField(name)) {
      known[i] = name;
      any = true;
    }
  }
  if (!any) return 0;
  // Fields are found once, not per line.
  std::vector<std::optional<TFieldSetter>> setters(known.size());
  for (size_t i = 0; i < known.size(); ++i)
    if (!known[i].empty()) setters[i].emplace(DataSet, known[i]);
  int32_t posted = 0;
  TControlsOff off(DataSet);
  for (size_t l = 1; l < lines.size(); ++l) {
    if (TrimSpace(lines[l]).empty()) continue;
    const TStrArr values = SplitValues(lines[l], sep);
    if (!DBAct(DataSet, "new")) continue;
    for (size_t i = 0; i < setters.size() && i < values.size(); ++i) {
      if (!setters[i]) continue;
      if (values[i].find("¦") == std::string::npos)
        setters[i]->Set(values[i]);
      else
        setters[i]->Set(ReplStr(values[i], "¦", "\r\n"));
    }
    // Without Post the first data line is left open in the dataset for the caller to finish, and
    // later lines are not read.
    if (!Post) return 1;
    if (DBAct(DataSet, "post")) {
      ++posted;
    } else {
      DBAct(DataSet, "cancel");
      // The rejected line is kept in full, so that the user can tell which one it was. The import
      // goes on with the next.
      DBErrorList().push_back(lines[l]);
    }
  }
  return posted;
}

int32_t DBImportText(TDataSet* DataSet, std::string_view Text, std::string_view FieldNames, bool Post) {
  return DBImportLines(Text, DataSet, FieldNames, Post);
}

int32_t DBImportStrings(const TStrArr& List, TDataSet* DataSet, std::string_view FieldNames, bool Post) {
  return DBImportLines(StrArrToText(List), DataSet, FieldNames, Post);
}

int32_t DBImportFile(TDataSet* DataSet, std::string_view FileName) {
  const std::string file = ExpandFile(FileName);
  if (!plat::os::FileExists(file)) return 0;
  return DBImportLines(LoadText(file), DataSet, {}, true);
}

// ---- backup and restore ------------------------------------------------------------------

int32_t DBCopyFieldDefs(TDataSet* DataSet, TClientDataSet* Target) {
  // Gives Target the field definitions of DataSet and returns their number. It does not create the
  // dataset; DBBackup does so afterwards.
  if (!DataSet || !Target) return 0;
  int32_t made = 0;
  try {
    Target->FieldDefs().Clear();
    // Between datasets of one class the definitions can be taken over whole. Otherwise they are
    // rebuilt below from the fields, with types changed where needed.
    if (DataSet->ClassName() == Target->ClassName()) {
      DataSet->FieldDefs().Update();
      Target->FieldDefs().Assign(DataSet->FieldDefs());
      return Target->FieldDefs().Count();
    }
    for (int32_t i = 0; i < DataSet->FieldCount(); ++i) {
      const TField& f = DataSet->Fields()[i];
      // Calculated and lookup fields hold no stored data and are left out.
      if (f.FieldKind() != plat::db::fkData) continue;
      plat::db::TFieldType type = f.DataType();
      // DBCopyTable passes over auto-increment targets. As a plain integer the field takes the
      // original numbers along.
      if (type == plat::db::ftAutoInc) type = plat::db::ftInteger;
      plat::db::TFieldDef& d = Target->FieldDefs().Add(f.FieldName(), type, f.Size());
      const int32_t source = DataSet->FieldDefs().IndexOf(f.FieldName());
      if (source >= 0) d.SetPrecision(DataSet->FieldDefs()[source].Precision());
      if ((type == plat::db::ftCurrency || type == plat::db::ftBCD) && Target->ClassName() != "TTdbTable")
        d.SetPrecision(2);
      ++made;
    }
  } catch (const plat::os::Exception&) {
    // The definitions made so far stand.
  }
  return made;
}

bool DBBackup(TDataSet* DataSet, TClientDataSet* Backup, std::string_view FileName, bool Report) {
  // Copies all rows into Backup, or into a dataset of its own when that is null, and saves it if a
  // file name is given. A Backup passed in loses its former content and holds the copy afterwards.
  // An error gives a message and false, whether or not Report is set.
  if (!DataSet || !DataSet->Active()) return false;
  std::unique_ptr<TClientDataSet> own;
  if (!Backup) {
    own = std::make_unique<TClientDataSet>();
    Backup = own.get();
  }
  const std::string file(FileName);
  try {
    Backup->Close();
    // The order matters: the dataset must be closed for new definitions, and these must be there
    // before CreateDataSet builds it.
    DBCopyFieldDefs(DataSet, Backup);
    Backup->CreateDataSet();
    const int32_t copied = DBCopyTable(DataSet, Backup, {}, {}, 0);
    // A backup that lost a row is no backup: nothing is written then.
    if (copied != DataSet->RecordCount())
      throw plat::os::Exception(std::to_string(copied) + " of " + std::to_string(DataSet->RecordCount()) +
                                " rows copied");
    if (!file.empty()) Backup->SaveToFile(file);
    if (Report) Msg("Backup erstellt: " + file);
    return true;
  } catch (const plat::os::Exception&) {
    MsgError("Fehler Backup: " + file);
    return false;
  }
}

int32_t DBRestore(std::string_view FileName, TDataSet* Target) {
  const std::string file(FileName);
  // -1 tells a missing file from a backup that gave no rows, which returns 0.
  if (!plat::os::FileExists(file)) return -1;
  TClientDataSet backup;
  backup.LoadFromFile(file);
  // Without key fields the rows are appended to what Target holds; nothing is emptied or matched
  // first.
  return DBCopyTable(&backup, Target, {}, {}, 0);
}

}  // namespace quv
