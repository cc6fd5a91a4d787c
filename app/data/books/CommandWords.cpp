/*
 * Drives datasets by short command words and reads, writes and filters their fields by name. DBAct
 * resets the error state, passes the lower-cased word to Act and records a platform exception
 * before handling it by mode. The field functions find their field through DBField and mostly
 * choose their conversion by the type letter from TypeLetter. Setters start an edit through DBAct
 * but leave the post to the caller. The filter functions build condition text from field,
 * comparison and value and hand it to the dataset, which may refuse it.
 */
#include "app/data/books/CommandWords.h"

#include <cmath>
#include <cstdio>

#include "app/data/services/Dates.h"
#include "app/data/services/Messages.h"
#include "app/data/services/Numbers.h"
#include "platform/db/Fields.h"
#include "platform/gui/base/MessageUI.h"
#include "platform/os/Charset.h"
#include "platform/os/Locale.h"

namespace quv {

using plat::db::TFieldType;
using plat::os::Variant;

namespace {

// A record being inserted counts as editing too, so callers post or cancel it like a changed one.
bool Editing(const TDataSet& Ds) { return Ds.State() == plat::db::dsEdit || Ds.State() == plat::db::dsInsert; }

bool IsNumberText(std::string_view Text) {
  long double v;
  return plat::os::TryStrToFloat(Text, v, ',', true);
}

// Inside a quoted filter text a single quote must be doubled: O'Neil becomes O''Neil, else the
// text would end after the O.
std::string DoubledQuotes(std::string_view Text) { return ReplStr(Text, "'", "''"); }

// What "del" asks before it deletes; true only for OK.
bool ConfirmDelete() {
  return MsgDlg(GetText("dbMod.q_del_rec", "Datensatz löschen?"), plat::gui::TMsgDlgType::mtConfirmation,
                plat::gui::mbOK | plat::gui::mbCancel) == plat::gui::mrOk;
}

bool Reopen(TDataSet& Ds, bool KeepPlace) {
  plat::db::TBookmark place;
  if (Ds.Active()) {
    // The place must be taken before Close. A dataset that was not open has none and stays where
    // Open puts it.
    if (KeepPlace) place = Ds.GetBookmark();
    Ds.Close();
  }
  Ds.Open();
  if (!place.empty()) {
    try {
      Ds.GotoBookmark(place);
    } catch (const plat::os::Exception&) {
      // The record may be gone; the dataset stays on its first record.
    }
  }
  return Ds.Active();
}

bool Append(TDataSet& Ds) {
  if (!Ds.CanModify()) return false;
  Ds.Append();
  return true;
}

bool Delete(TDataSet& Ds, bool Ask) {
  // Tested before the question, so the user is not asked about a deletion that cannot happen.
  if (!Ds.CanModify() || Ds.IsEmpty()) return false;
  if (Ask && !ConfirmDelete()) return false;
  Ds.Delete();
  return true;
}

// The word as a view: each test below is a length check and a few bytes.
bool Act(TDataSet& Ds, std::string_view W) {
  // The open and reopen words come before the Active test because they are the ones that work on a
  // closed dataset.
  if (W == "open") {
    if (!Ds.Active()) Ds.Open();
    return Ds.Active();
  }
  if (W == "reopen") return Reopen(Ds, false);
  if (W == "reopenx") return Reopen(Ds, true);
  if (!Ds.Active()) return false;
  if (W == "can" || W == "cancel") {
    Ds.Cancel();
    return true;
  }
  if (W == "refresh" || W == "refreshx" || W == "apost") {
    // For classes whose name starts with "TADO", "refreshx" and "apost" close and reopen at the
    // same record; for others they act like "refresh".
    if (W != "refresh" && DBClassIs(&Ds, "TADO")) return Reopen(Ds, true);
    Ds.Refresh();
    return Ds.Active();
  }
  if (W == "first") {
    if (Ds.Bof()) return false;
    Ds.First();
    return true;
  }
  if (W == "prior") {
    if (Ds.Bof()) return false;
    Ds.Prior();
    // The result tells whether the move stayed clear of the start, so it can serve as a loop
    // condition; "next" does the same at the end.
    return !Ds.Bof();
  }
  if (W == "next") {
    if (Ds.Eof()) return false;
    Ds.Next();
    return !Ds.Eof();
  }
  if (W == "last") {
    if (Ds.Eof()) return false;
    Ds.Last();
    return true;
  }
  if (W == "edit" || W == "update" || W == "editadd" || W == "editnew") {
    if (!Ds.CanModify()) return false;
    // A dataset already in edit or insert is left as it is and reported as success, so the word
    // can be repeated before each field write.
    if (Ds.Modified() || Editing(Ds)) return true;
    if (!Ds.IsEmpty()) {
      Ds.Edit();
      return Ds.State() == plat::db::dsEdit;
    }
    // On an empty dataset "edit" and "update" fail, while "editadd" and "editnew" append a record
    // instead.
    if (W == "edit" || W == "update") return false;
    return Append(Ds);
  }
  if (W == "ins" || W == "insert") {
    if (!Ds.CanModify()) return false;
    Ds.Insert();
    return true;
  }
  if (W == "add" || W == "app" || W == "append" || W == "new" || W == "neu") return Append(Ds);
  if (W == "pos" || W == "post") {
    // With nothing pending "post" still succeeds, since its result only says that no edit is left
    // open.
    if (Ds.Modified() || Editing(Ds)) Ds.Post();
    return !Editing(Ds);
  }
  if (W == "postx") {
    // Stricter than "post": it answers false when there is nothing to post, and also for a new
    // record in which nothing was changed.
    if (!Ds.Modified() && Ds.State() != plat::db::dsEdit) return false;
    Ds.Post();
    return true;
  }
  if (W == "del") return Delete(Ds, true);
  if (W == "del1") return Delete(Ds, false);
  // An unknown word is no error: DBErrorFlag stays false, which sets it apart from a command that
  // raised.
  return false;
}

}  // namespace

// ---- module state --------------------------------------------------------------------

std::string& DBLastError() {
  static std::string text;
  return text;
}

bool& DBErrorFlag() {
  static bool flag = false;
  return flag;
}

// The list grows over the whole run. DBAct clears the last text and the flag at each command but
// not this list, so a caller that wants only its own errors must clear it first.
TStrArr& DBErrorList() {
  static TStrArr list;
  return list;
}

std::string TrimSpace(std::string_view Text) {
  const size_t b = Text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = Text.find_last_not_of(" \t\r\n");
  return std::string(Text.substr(b, e - b + 1));
}

// Compares the start of the class name, case-sensitively: "TADO" fits each class whose name begins
// so. A null dataset fits none.
bool DBClassIs(const TDataSet* DataSet, std::string_view Prefix) {
  return DataSet && DataSet->ClassName().substr(0, Prefix.size()) == Prefix;
}

// ---- command words ---------------------------------------------------------------------

bool DBAct(TDataSet* DataSet, std::string_view Word, int Mode) {
  if (!DataSet || Word.empty()) return false;
  // The state is reset after the argument test, so a call with a null dataset or an empty word
  // keeps the previous error.
  DBLastError().clear();
  DBErrorFlag() = false;
  try {
    return Act(*DataSet, LowerCase(Word));
  } catch (const plat::os::Exception& e) {
    // Text, flag and list are set in every mode before the mode is looked at; a mode not named
    // below does no more than that. Exceptions of other kinds pass through unrecorded.
    const std::string message = e.what();
    DBLastError() = message;
    DBErrorFlag() = true;
    DBErrorList().push_back(message);
    if (Mode == dbCancel) {
      try {
        DataSet->Cancel();
      } catch (const plat::os::Exception&) {
        // Nothing more can be undone.
      }
    } else if (Mode == dbErrorBox) {
      MsgError(message);
    } else if (Mode == dbRaise) {
      RaiseMsg(message);
    }
    return false;
  }
}

// Posts outside the error state: DBLastError and DBErrorFlag stay as they were. False means either
// nothing to post or a refused post, and only Reraise lets the caller tell them apart.
bool DBPost(TDataSet* DataSet, bool Cancel, bool Reraise) {
  if (!DataSet || !DataSet->Active()) return false;
  if (!DataSet->Modified() && !Editing(*DataSet)) return false;
  try {
    DataSet->Post();
    return true;
  } catch (const plat::os::Exception&) {
    if (Cancel) DataSet->Cancel();
    if (Reraise) throw;
    return false;
  }
}

// Appends at the end. The dataset must not be null, and an error goes straight to the caller.
bool DBInsert(TDataSet* DataSet) {
  DataSet->Append();
  return true;
}

// Deletes from the first record on. A record that refuses is stepped over, and the loop stops when
// that step reaches the end, since IsEmpty alone would never come true then. Of three records with
// the second refusing, the count is 2.
int32_t DBDeleteAll(TDataSet* DataSet, bool Report) {
  if (!DataSet || !DataSet->Active() || !DataSet->CanModify()) return 0;
  int32_t count = 0;
  DataSet->DisableControls();
  try {
    DataSet->First();
    while (!DataSet->IsEmpty()) {
      try {
        DataSet->Delete();
        ++count;
      } catch (const plat::os::Exception&) {
        if (Editing(*DataSet)) DataSet->Cancel();
        DataSet->Next();
        if (DataSet->Eof()) break;
      }
    }
  } catch (...) {
    // Controls must be switched on again on the error path as well, or the display would stay
    // frozen.
    DataSet->EnableControls();
    throw;
  }
  DataSet->EnableControls();
  if (Report) Msg(std::to_string(count) + " " + GetText("i_delete", "gelöscht"));
  return count;
}

// ---- field access ---------------------------------------------------------------------

TField* DBField(TDataSet* DataSet, std::string_view Field) {
  if (!DataSet || Field.empty()) return nullptr;
  // A text of digits is a zero-based position: "0" is the first field, and a position past the end
  // gives null. A field whose name is all digits therefore cannot be reached by name.
  if (IsDigits(Field)) {
    const int32_t i = TextToInt(Field);
    return i >= 0 && i < DataSet->FieldCount() ? &DataSet->Fields()[i] : nullptr;
  }
  return DataSet->FindField(Field);
}

std::string DBGetStr(TDataSet* DataSet, std::string_view Field) {
  try {
    TField* f = DBField(DataSet, Field);
    return f && !f->IsNull() ? f->AsString() : std::string();
  } catch (const plat::os::Exception&) {
    return {};
  }
}

// Converts by type: a date gives its whole day, a number is rounded with halves away from zero
// (2.5 gives 3, -2.5 gives -3), a boolean gives 1 or 0. Other types are read as integer text, and
// what does not parse is 0.
int32_t DBGetInt(TDataSet* DataSet, std::string_view Field) {
  try {
    TField* f = DBField(DataSet, Field);
    if (!f || f->IsNull()) return 0;
    const std::string t = DBFieldType(DataSet, Field);
    if (t == "d") return static_cast<int32_t>(std::floor(f->AsDateTime()));
    if (t == "n") return static_cast<int32_t>(std::lround(f->AsFloat()));
    if (t == "b") return f->AsBoolean() ? 1 : 0;
    int32_t v = 0;
    return plat::os::TryStrToInt(TrimSpace(f->AsString()), v) ? v : 0;
  } catch (const plat::os::Exception&) {
    return 0;
  }
}

double DBGetFloat(TDataSet* DataSet, std::string_view Field) {
  try {
    TField* f = DBField(DataSet, Field);
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
  } catch (const plat::os::Exception&) {
    return 0.0;
  }
}

Variant DBGetVar(TDataSet* DataSet, std::string_view Field) {
  TField* f = DBField(DataSet, Field);
  if (!f) return Variant(std::string());
  try {
    if (!f->IsNull()) return f->Value();
  } catch (const plat::os::Exception&) {
    return Variant(std::string());
  }
  // A Null becomes the zero value of its type, so callers can calculate or compare without
  // testing: 0 for numbers and dates, false for booleans, else empty text.
  const std::string t = DBFieldType(DataSet, Field);
  if (t == "n" || t == "d") return Variant(int32_t{0});
  if (t == "b") return Variant(false);
  return Variant(std::string());
}

// Counts Null as 0. It neither starts an edit nor posts, so both remain with the caller.
bool DBAddValue(TDataSet* DataSet, std::string_view Field, double Value) {
  try {
    TField* f = DBField(DataSet, Field);
    if (!f) return false;
    const double old = f->IsNull() ? 0.0 : f->AsFloat();
    f->SetAsFloat(old + Value);
    return true;
  } catch (const plat::os::Exception&) {
    return false;
  }
}

namespace {

// Mode sets how finely numbers are told apart. An autoincrement field is "n" in mode 0, "i" in
// mode 1 and "a" in mode 2. A type without a letter gives empty text, which callers treat as
// unusable.
std::string TypeLetter(const TField& F, int Mode) {
  std::string t;
  switch (F.DataType()) {
    case plat::db::ftString: case plat::db::ftFixedChar: case plat::db::ftWideString: case plat::db::ftFixedWideChar:
    case plat::db::ftGuid:
      t = "s";
      break;
    case plat::db::ftSmallint: case plat::db::ftInteger: case plat::db::ftWord: case plat::db::ftLargeint: t = "i"; break;
    case plat::db::ftBoolean: t = "b"; break;
    case plat::db::ftFloat: t = "f"; break;
    case plat::db::ftCurrency: case plat::db::ftBCD: case plat::db::ftFMTBcd: t = "c"; break;
    case plat::db::ftDate: case plat::db::ftTime: case plat::db::ftDateTime: case plat::db::ftTimeStamp: t = "d"; break;
    case plat::db::ftAutoInc: t = "a"; break;
    case plat::db::ftBlob: case plat::db::ftGraphic: case plat::db::ftTypedBinary: case plat::db::ftParadoxOle:
    case plat::db::ftDBaseOle: case plat::db::ftOraBlob:
      t = "x";
      break;
    case plat::db::ftMemo: case plat::db::ftFmtMemo: case plat::db::ftWideMemo: case plat::db::ftOraClob: t = "m"; break;
    default: return {};
  }
  if (Mode == 0 && (t == "i" || t == "f" || t == "c" || t == "a")) return "n";
  if (Mode == 1 && t == "a") return "i";
  return t;
}

}  // namespace

std::string DBFieldType(TDataSet* DataSet, std::string_view Field, int Mode) {
  TField* f = DBField(DataSet, Field);
  return f ? TypeLetter(*f, Mode) : std::string();
}

bool DBFieldIs(TDataSet* DataSet, std::string_view Field, std::string_view Letters) {
  TField* f = DBField(DataSet, Field);
  if (!f || Letters.empty()) return false;
  // Maps a field's own letter to the letters it answers to: an integer field passes for "i" and
  // "n" but not for "f", a currency field for "c", "i", "n" and "f".
  static constexpr std::pair<const char*, const char*> classes[] = {
      {"s", "s,t"}, {"i", "i,n"}, {"b", "b"}, {"f", "n,f"}, {"c", "c,i,n,f"},
      {"d", "d"},   {"a", "i,n,a"}, {"x", "x"}, {"m", "m,t"},
  };
  // Mode 2 is needed here because mode 0 would fold the number types into "n", which the table has
  // no row for.
  const std::string letter = DBFieldType(DataSet, Field, 2);
  std::string list;
  for (const auto& [l, c] : classes)
    if (letter == l) list = c;
  const std::string typeName = LowerCase(plat::db::FieldTypeName(f->DataType()));
  for (const std::string& item : SplitStr(Letters, ",")) {
    const std::string t = TrimSpace(item);
    if (t.empty()) continue;
    // A single character is looked up in that list; a longer item matches as part of the type
    // name. One match is enough.
    if (t.size() == 1 ? InList(t, list) : typeName.find(LowerCase(t)) != std::string::npos) return true;
  }
  return false;
}

std::string DBFieldNames(TDataSet* DataSet, std::string_view Sep) {
  if (!DataSet || !DataSet->Active()) return {};
  std::string r;
  for (int32_t i = 0; i < DataSet->FieldCount(); ++i) {
    if (i > 0) r += Sep;
    r += DataSet->Fields()[i].FieldName();
  }
  return r;
}

// Resolves a field list with "*" for all fields and "-name" for exclusions. With fields A, B and
// C, "*,-b" gives A and C.
std::string DBExpandFields(TDataSet* DataSet, std::string_view List, std::string_view Sep) {
  const std::string list = TrimSpace(List);
  if (list.empty() || list == "*") return DBFieldNames(DataSet, Sep);
  // Lines are items as well as the separator the list uses.
  std::string text = ReplStr(ReplStr(list, "\r\n", "\n"), "\n", ",");
  const std::string own = GetSep(text);
  if (own != ",") text = ReplStr(text, own, ",");
  TStrArr items, removed;
  for (const std::string& raw : SplitStr(text, ",")) {
    const std::string item = TrimSpace(raw);
    if (item.empty()) continue;
    if (item == "*") {
      for (int32_t i = 0; DataSet && i < DataSet->FieldCount(); ++i) items.push_back(DataSet->Fields()[i].FieldName());
    } else if (item[0] == '-' && item.find("->") == std::string::npos) {
      // Exclusions are collected first and applied after the loop, so "-b" works before or after
      // the item it removes. An item containing "->" is no exclusion.
      removed.push_back(LowerCase(TrimSpace(item.substr(1))));
    } else {
      items.push_back(item);
    }
  }
  TStrArr kept;
  for (const std::string& item : items) {
    const std::string key = LowerCase(item);
    bool skip = false;
    for (const std::string& r : removed) skip = skip || r == key;
    // Of names that differ only in case, the first is kept, with its own spelling.
    for (const std::string& k : kept) skip = skip || LowerCase(k) == key;
    if (!skip) kept.push_back(item);
  }
  return StrArrJoin(kept, Sep);
}

// Null, a missing field and a failed read all give empty text, without quotes.
std::string DBFieldText(TDataSet* DataSet, std::string_view Field, std::string_view Quote) {
  try {
    TField* f = DBField(DataSet, Field);
    if (!f || f->IsNull()) return {};
    const std::string t = DBFieldType(DataSet, Field, 2);
    if (t == "x") {
      const std::string bytes = f->AsString();
      return bytes.empty() ? std::string() : "0x" + BinToHexStr(bytes, bytes.size());
    }
    if (t == "c") {
      char b[64];
      // Currency has two decimals whatever the display format: 3.5 becomes 3.50.
      std::snprintf(b, sizeof b, "%.2f", f->AsFloat());
      return b;
    }
    if (t == "f") {
      const int32_t i = DataSet->FieldDefs().IndexOf(f->FieldName());
      const int32_t precision = i >= 0 ? DataSet->FieldDefs()[i].Precision() : 0;
      if (precision > 0) {
        // The largest double has 309 digits before the point, so 400 bytes leave room for 88
        // decimals besides sign, point and end mark; snprintf cuts off anything longer.
        char b[400];
        std::snprintf(b, sizeof b, "%.*f", static_cast<int>(precision), f->AsFloat());
        return b;
      }
    }
    std::string text = f->OnGetText ? f->DisplayText() : f->AsString();
    // Only string and memo texts are quoted, with inner quotes doubled: with ' as Quote, O'Neil
    // becomes 'O''Neil'.
    if (!Quote.empty() && (t == "s" || t == "m"))
      text = std::string(Quote) + ReplStr(text, Quote, std::string(Quote) + std::string(Quote)) + std::string(Quote);
    return text;
  } catch (const plat::os::Exception&) {
    return {};
  }
}

namespace {

bool IsAscii(std::string_view Text) {
  for (const char c : Text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Stores Text, as DBSetField takes it, in F of type letter T (mode 0).
bool SetFieldFromText(TDataSet* DataSet, TField* F, const std::string& T, std::string Text) {
  // The callers have trimmed the text already, so enclosing double quotes are the way to store
  // leading or trailing blanks.
  if (Text.size() >= 2 && Text.front() == '"' && Text.back() == '"') Text = Text.substr(1, Text.size() - 2);
  // The edit must be open before the field is touched. An empty dataset that is not in insert
  // refuses it, and nothing is stored.
  if (!DBAct(DataSet, "edit", dbSilent)) return false;
  // A field with its own handler gets the raw text, even an empty one, before any conversion by
  // type.
  if (F->OnSetText) {
    F->SetText(Text);
    return true;
  }
  if (Text.empty()) {
    F->Clear();
    return true;
  }
  if (T == "n") {
    F->SetAsFloat(TextToFloat(Text));
  } else if (T == "b") {
    F->SetAsBoolean(TextToBool(Text));
  } else if (T == "d") {
    const double d = TextToDateTime(Text);
    // Zero stands for a text that gave no date, so the field becomes Null instead of holding day
    // 0.
    if (d == 0)
      F->Clear();
    else
      F->SetAsDateTime(d);
  } else if (T == "m") {
    std::string sep = GetSep(Text);
    // Commas and semicolons occur in running text, so they do not split lines: if GetSep answers a
    // comma, tabs are replaced instead, and "Rot, Blau" stays on one line.
    if (sep == ",") sep = "\t";
    if (sep == ";") sep = "|";
    F->SetAsString(ReplStr(Text, sep, "\r\n"));
  } else if (T == "x" && Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    std::string bytes;
    // Takes back the "0x" form in which DBFieldText gives binary fields.
    HexToBin(Text, bytes);
    F->SetAsString(bytes);
  } else {
    F->SetAsString(Text);
  }
  return true;
}

// Expects mode 0 letters, where all number types are "n"; the empty letter of an unsupported type
// is refused.
bool Settable(const std::string& T) {
  return T == "s" || T == "n" || T == "b" || T == "d" || T == "m" || T == "x";
}

}  // namespace

bool DBSetField(TDataSet* DataSet, std::string_view Field, const Variant& Value) {
  try {
    TField* f = DBField(DataSet, Field);
    if (!f) return false;
    const std::string t = TypeLetter(*f, 0);
    if (!Settable(t)) return false;
    // A byte string is the program's UTF-8 (or, from an old file, 8-bit) text.
    return SetFieldFromText(DataSet, f, t, TrimSpace(plat::os::WideToUtf8(plat::db::VarToWide(Value))));
  } catch (const plat::os::Exception&) {
    return false;
  }
}

// Looks up field and type once for repeated writes. It keeps plain pointers, so dataset and field
// must outlive the setter.
TFieldSetter::TFieldSetter(TDataSet* DataSet, std::string_view Field) : FDataSet(DataSet) {
  FField = DBField(DataSet, Field);
  if (FField) FType = TypeLetter(*FField, 0);
  // A missing field has an empty type and ends here as well, so Set needs to test only FField.
  if (!Settable(FType)) FField = nullptr;
}

bool TFieldSetter::Set(std::string_view Text) const {
  if (!FField) return false;
  try {
    // ASCII is the same in UTF-8 and in the 8-bit form: nothing to convert.
    std::string text = IsAscii(Text) ? TrimSpace(Text)
                                     : TrimSpace(plat::os::WideToUtf8(plat::db::VarToWide(Variant(std::string(Text)))));
    return SetFieldFromText(FDataSet, FField, FType, std::move(text));
  } catch (const plat::os::Exception&) {
    return false;
  }
}

// ---- settings rows ---------------------------------------------------------------------

namespace {

// Opens the table without its filter and finds Key in its first field.
bool FindSetting(TDataSet& Table, std::string_view Key) {
  if (!Table.Active()) Table.Open();
  // A filter could hide an existing key, and DBLookupSet would then append it a second time. The
  // filter stays off afterwards.
  if (Table.Filtered()) Table.SetFiltered(false);
  if (Table.FieldCount() < 2) return false;
  return Table.Locate(Table.Fields()[0].FieldName(), Variant(std::string(Key)), plat::db::loCaseInsensitive);
}

}  // namespace

std::string DBLookup(TDataSet* Table, std::string_view Key, std::string_view Default) {
  if (!Table) return std::string(Default);
  try {
    // A row that exists with an empty value gives empty text; Default covers only a missing row or
    // an error.
    if (FindSetting(*Table, Key)) return Table->Fields()[1].AsString();
  } catch (const plat::os::Exception&) {
    // The default stands.
  }
  return std::string(Default);
}

// An empty Value removes the row when Delete is set and is stored as empty text otherwise.
// Removing a key that does not exist counts as success.
bool DBLookupSet(TDataSet* Table, std::string_view Key, std::string_view Value, bool Delete) {
  if (!Table) return false;
  try {
    if (!FindSetting(*Table, Key)) {
      if (Value.empty() && Delete) return true;
      Table->Append();
      Table->Fields()[0].SetAsString(Key);
      Table->Fields()[1].SetAsString(Value);
      Table->Post();
    } else if (Delete && Value.empty()) {
      Table->Delete();
    } else if (Table->Fields()[1].AsString() != Value) {
      // Reached only when the stored text differs, so saving unchanged settings writes nothing.
      Table->Edit();
      Table->Fields()[1].SetAsString(Value);
      Table->Post();
    }
    return true;
  } catch (const plat::os::Exception&) {
    // An append or edit broken off by the error must not stay open, or the next use of the table
    // would meet it.
    if (Table->Active() && Editing(*Table)) Table->Cancel();
    return false;
  }
}

// ---- SQL dates and filters ---------------------------------------------------------------

std::string SQLDate(bool WithTime, std::string_view Dialect, double Date) {
  const std::string d = LowerCase(Dialect);
  // The dialect is matched by part of its name: one containing "sql" gets single quotes, one
  // containing "acc" gets #, any other none.
  const std::string quote = d.find("sql") != std::string::npos ? "'" : (d.find("acc") != std::string::npos ? "#" : "");
  int y = 0, m = 0, day = 0, h = 0, n = 0, s = 0, ms = 0;
  if (!plat::os::TryDecodeDate(Date, y, m, day)) return {};
  plat::os::DecodeTime(Date, h, n, s, ms);
  char b[64];
  if (d.find("mssql") != std::string::npos)
    std::snprintf(b, sizeof b, "%d/%d/%04d", day, m, y);
  else
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, day);
  std::string text = b;
  if (WithTime) {
    std::snprintf(b, sizeof b, " %02d:%02d:%02d", h, n, s);
    text += b;
  }
  // A time of exactly midnight is dropped even when WithTime is set: "2024-03-05 00:00:00" becomes
  // "2024-03-05".
  return quote + ReplStr(text, " 00:00:00", "") + quote;
}

std::string SQLDateText(std::string_view Text, bool WithTime, std::string_view Dialect) {
  const double d = TextToDateTime(Text);
  return d == 0 ? std::string() : SQLDate(WithTime, Dialect, d);
}

std::string DBFilterExpr(TDataSet* DataSet, std::string_view Field, std::string_view Compare, std::string_view Value,
                         std::string_view Dialect) {
  if (Field.empty() || Compare.empty() || Value.empty()) return {};
  std::string value = DoubledQuotes(Value);
  std::string cmp(Compare);
  if (LowerCase(value) == "null") {
    if (DBClassIs(DataSet, "TTdb") || !Dialect.empty()) {
      // In SQL a comparison with null by = or <> is never true, so the operator has to become "is"
      // or "is not".
      if (cmp == "=") cmp = "is";
      else if (cmp == "<>") cmp = "is not";
    }
    return "[" + std::string(Field) + "] " + cmp + " " + value + " ";
  }
  const std::string t = DBFieldType(DataSet, Field);
  if (t.empty()) return {};
  if (t == "s" || t == "m") {
    if (cmp == "=") {
      // Only "=" knows wildcards: Name = Me* becomes [Name] like 'Me%'. A value that already holds
      // % or _ is turned into "like" too.
      value = ReplStr(ReplStr(value, "*", "%"), "?", "_");
      if (value.find_first_of("%_") != std::string::npos) cmp = "like";
    }
    value = "'" + value + "'";
  } else {
    value = ReplStr(value, "*", "");
    // Numbers go into the condition without quotes, so a text that is no number gives no condition
    // at all.
    if (t == "n" && !IsNumberText(value)) return {};
    if (t == "b") {
      const bool b = TextToBool(value);
      value = DBClassIs(DataSet, "TClientDataSet") ? (b ? "-1" : "0") : (b ? "true" : "false");
    }
    if (t == "d") {
      if (!Dialect.empty()) {
        value = SQLDateText(value, true, Dialect);
      } else {
        const double d = TextToDateTime(value);
        // An unreadable date is 0 and a bare time is a fraction of a day; both fall below 100 and
        // give no condition.
        if (d < 100) return {};
        value = "'" + ReplStr(plat::os::DateTimeToStr(d), " 00:00:00", "") + "'";
      }
    }
  }
  return "[" + std::string(Field) + "] " + cmp + " " + value + " ";
}

// The result says whether a filter is in force afterwards, not whether Condition was added.
bool DBAddFilter(TDataSet* DataSet, std::string_view Condition) {
  if (!DataSet) return false;
  if (Condition.empty()) return DataSet->Filtered();
  try {
    // Text left over from a filter that was switched off must not come back into force with the
    // new condition.
    if (!DataSet->Filtered()) DataSet->SetFilterText("");
    std::string old = DataSet->Filter();
    // Keeps repeated calls from stacking the same condition.
    if (old.compare(0, Condition.size(), Condition) == 0) return DataSet->Filtered();
    // "and" binds tighter than "or", so the old text needs parentheses: adding c=3 to a=1 or b=2
    // gives c=3 and (a=1 or b=2).
    if (!old.empty() && old.front() != '(' && old.back() != ')') old = "(" + old + ")";
    DataSet->SetFilterText(old.empty() ? std::string(Condition) : std::string(Condition) + " and " + old);
    DataSet->SetFiltered(true);
  } catch (const plat::os::Exception&) {
    // The filter stays as the dataset kept it.
  }
  return DataSet->Filtered();
}

namespace {

// Asks for the comparison and value of a filter on Field; false when cancelled.
bool AskFilterValue(std::string_view Field, std::string& Value) {
  const std::string lines = "Feld: " + std::string(Field) +
                            "\n= , < , > , <= , >= , <>  (Vergleich und Wert)\n\nleer  (Filter aufheben)\n"
                            "+     (Filter erweitern)";
  plat::gui::TDlgForm form = BuildDlgBox(lines, "ed");
  form.Caption = "Datensatz filtern: (" + std::string(Field) + ")";
  const plat::gui::TDlgResult r = plat::gui::MessageUI().ShowForm(form);
  if (r.ModalResult != plat::gui::mrOk) return false;
  Value = r.Texts.empty() ? std::string() : r.Texts.front();
  return true;
}

}  // namespace

bool DBFilterPrompt(TDataSet* DataSet, std::string_view Field, std::string_view Value) {
  if (!DataSet || !DataSet->Active() || !DataSet->FindField(Field)) return false;
  // Only a filter that is switched on can be extended or restored.
  const std::string old = DataSet->Filtered() ? DataSet->Filter() : std::string();
  std::string v(Value);
  if (v == "?" && !AskFilterValue(Field, v)) return false;
  v = TrimSpace(v);
  bool extend = false;
  // A plus sign asks to extend the filter in force and is taken out of the value: "+>100" leaves
  // ">100", and the new condition is joined to the old one with "and".
  if (const size_t plus = v.find('+'); plus != std::string::npos) {
    v.erase(plus, 1);
    extend = true;
    v = TrimSpace(v);
  }
  if (v.empty() || v == "*") {
    DataSet->SetFiltered(false);
    return true;
  }
  std::string cmp = "=";
  if (v[0] == '<' || v[0] == '>' || v[0] == '=') {
    cmp = v.substr(0, 1);
    v.erase(0, 1);
    // Picks up the second character of "<=", ">=" and "<>": "<>5" becomes the comparison "<>" and
    // the value "5".
    if (!v.empty() && (v[0] == '=' || v[0] == '>')) {
      cmp += v[0];
      v.erase(0, 1);
    }
    v = TrimSpace(v);
  }
  const std::string t = DBFieldType(DataSet, Field);
  if (LowerCase(v) != "null") {
    if (cmp == "=" && t == "s") {
      // A text typed without an operator searches by its beginning: "Mei" becomes like 'Mei%'.
      if (v.empty() || v.back() != '*') v += '*';
      v = ReplStr(ReplStr(v, "*", "%"), "?", "_");
      if (v.find_first_of("%_") != std::string::npos) cmp = "like";
    }
    // The typed value is quoted as DBFilterExpr quotes it, so that it cannot
    // end the text early and add conditions of its own.
    if (t == "s" || t == "d") v = "'" + DoubledQuotes(v) + "'";
  } else if (DBClassIs(DataSet, "TTdb")) {
    if (cmp == "=") cmp = "is";
    else if (cmp == "<>") cmp = "is not";
  }
  std::string text = "[" + std::string(Field) + "] " + cmp + " " + v;
  if (extend && !old.empty()) text = old + " and " + text;
  try {
    DataSet->SetFilterText(text);
    DataSet->SetFiltered(true);
    return true;
  } catch (const plat::os::Exception&) {
    try {
      // A refused condition must not cost the user the earlier filter, so its text is put back.
      DataSet->SetFilterText(old);
      DataSet->SetFiltered(true);
    } catch (const plat::os::Exception&) {
      // The dataset keeps whatever filter it could.
    }
    return false;
  }
}

}  // namespace quv
