/*
 * Works out which navigator buttons and menu items are visible by applying a rights string to a
 * map from control name to bool. Two fixed tables supply the names, captions and defaults, and
 * NaviDefaultVisibility turns them into the starting map. SetNaviRights then takes the string word
 * by word, unfolds group words in place and passes the rest to ApplyWord. Later words overwrite
 * earlier ones, so their order counts. The names in ApplyWord must match the tables exactly,
 * because the map accepts any name and would just gain an unused entry.
 */
#include "app/ui/NaviRights.h"

#include <cctype>
#include <initializer_list>

namespace quv {

// Built at the first call and kept for the life of the program, so callers may hold on to the
// reference. The two entries with Separator set are passed over by "*".
const std::vector<TNaviControl>& NaviButtons() {
  static const std::vector<TNaviControl> buttons = {
      {"btRec", true, false, "", ""},
      {"btTNav", true, true, "", ""},
      {"btFirst", true, false, "Erster Datensatz", "⇤"},
      {"btPrior", true, false, "Vorheriger Datensatz", "◀"},
      {"btNext", true, false, "Nächster Datensatz", "▶"},
      {"btLast", true, false, "Letzter Datensatz", "⇥"},
      {"btSearch", true, false, "Suchen", "?"},
      {"btFilter", true, false, "Filtern", "▽"},
      {"btFilterDel", true, false, "Filter aufheben", "▽✕"},
      {"btSort", false, false, "Sortieren", "↕"},
      {"btRefresh", true, false, "Aktualisieren", "↻"},
      {"btTMut", true, true, "", ""},
      {"btInsert", true, false, "Neuer Datensatz", "+"},
      {"btUpdate", true, false, "Datensatz ändern", "✎"},
      {"btDelete", true, false, "Datensatz löschen", "−"},
      {"btTool", true, false, "Tools", "≡"},
      {"btCancel", true, false, "Rückgängig", "↶"},
      {"btPost", true, false, "Speichern", "✓"},
      {"btPrint", false, false, "Datensätze drucken", "⎙"},
      {"btCut", false, false, "Ausschneiden", "✂"},
      {"btCopy", false, false, "Kopieren", "⧉"},
      {"btPaste", false, false, "Einfügen", "▤"},
      {"btNew", false, false, "Neu", "□"},
      {"btOpen", false, false, "Öffnen", "▭"},
      {"btClose", false, false, "Schliessen", "⊠"},
      {"btSave", false, false, "Speichern", "▣"},
      {"btHelp", false, false, "Hilfe", "¿"},
      {"btUp", false, false, "Auf", "▲"},
      {"btDown", false, false, "Ab", "▼"},
      {"btExit", false, false, "Schliessen", "×"},
      {"btDf", false, false, "", "x"},
  };
  return buttons;
}

// Entries without a caption have Separator false, so "*" switches them along with the real items,
// and no word in ApplyWord names them singly.
const std::vector<TNaviControl>& NaviMenuItems() {
  static const std::vector<TNaviControl> items = {
      {"mnDuplicate", true, false, "Datensatz duplizieren"},
      {"dn1", true, false, ""},
      {"mnSet", false, false, "Werte setzen"},
      {"mnChg", false, false, "Werte ersetzen"},
      {"mnDelAll", false, false, "Alle Datensätze löschen"},
      {"dn2", true, false, ""},
      {"mnSetBook", true, false, "Set Bookmark"},
      {"mnGoBook", true, false, "Goto Bookmark"},
      {"dn3", true, false, ""},
      {"mnExport", true, false, "Export..."},
      {"mnExcel", true, false, "Export Excel"},
      {"mnImport", true, false, "Import"},
      {"N6", true, false, ""},
      {"mnCopy", true, false, "Kopieren"},
      {"mnCopyAll", true, false, "Alle kopieren"},
      {"mnPaste", true, false, "Einfügen"},
      {"N2", true, false, ""},
      {"mnBackup", false, false, "Tab. Backup"},
      {"mnRestore", false, false, "Tab. Restore"},
      {"N3", true, false, ""},
      {"mnPrint", false, false, "Drucken"},
      {"mnReorg", false, false, "Reorganisieren"},
  };
  return items;
}

// Both tables share one map, which works because no name occurs in both: btCopy and mnCopy, for
// example, are separate entries.
TNaviVisibility NaviDefaultVisibility() {
  TNaviVisibility visible;
  for (const TNaviControl& c : NaviButtons()) visible[c.Name] = c.Shown;
  for (const TNaviControl& c : NaviMenuItems()) visible[c.Name] = c.Shown;
  return visible;
}

namespace {

// Expects a lower-case word and returns an empty string if it is not a group. Groups build on each
// other, "w+" on "w", "w" on "r", and "r" begins with "*", which hides everything first. A group
// therefore discards what earlier words set. The trailing comma lets the caller put the result
// straight in front of the remaining words.
std::string GroupExpansion(std::string_view Word) {
  if (Word == "r" || Word == "ro") return "*,Rec,Nav,Sea,Fil,Ref,Tool,Exp,Exc,Book,";
  if (Word == "w" || Word == "wr") return "r,Ins,Del,Can,Post,Dup,Imp,";
  if (Word == "w-") return "r,Ins,Del,Can,Post,";
  if (Word == "w+" || Word == "w*") return "w,Upd,Delx,Set,Chg,";
  return {};
}

void Set(TNaviVisibility& Visible, std::initializer_list<const char*> Names, bool Value) {
  for (const char* name : Names) Visible[name] = Value;
}

// One element word (already lower case) with its value.
void ApplyWord(std::string Word, bool Value, TNaviVisibility& V) {
  // The tests are independent, so one word can match several. "delx" has the prefix "del" and
  // switches btDelete as well as mnDelAll. A word that matches nothing has no effect.
  const std::string p = Word.substr(0, 3);
  if (p == "rec") Set(V, {"btRec"}, Value);
  if (p == "nav") Set(V, {"btFirst", "btPrior", "btNext", "btLast"}, Value);
  if (p == "fil") Set(V, {"btFilter", "btFilterDel"}, Value);
  if (p == "sea") Set(V, {"btSearch"}, Value);
  if (p == "sor") Set(V, {"btSort"}, Value);
  if (p == "ref") Set(V, {"btRefresh"}, Value);
  if (p == "ins") Set(V, {"btInsert"}, Value);
  if (p == "upd") Set(V, {"btUpdate"}, Value);
  if (p == "del") {
    Set(V, {"btDelete"}, Value);
    // Hiding delete takes delete-all with it, but showing delete does not bring it back; that
    // needs "Delx".
    if (!Value) Set(V, {"mnDelAll"}, false);
  }
  // "up" must be the whole word here, since "upd" gives a three-letter prefix and means btUpdate.
  if (p == "up" || p == "dow") Set(V, {"btUp", "btDown"}, Value);
  if (p == "can") Set(V, {"btCancel"}, Value);
  if (Word == "post") Set(V, {"btPost"}, Value);
  if (p == "clo") Set(V, {"btClose"}, Value);
  if (p == "exi") Set(V, {"btExit"}, Value);
  if (p == "dup") Set(V, {"mnDuplicate"}, Value);
  if (p == "set") Set(V, {"mnSet"}, Value);
  if (p == "chg") Set(V, {"mnChg"}, Value);
  if (p == "boo") Set(V, {"mnSetBook", "mnGoBook"}, Value);
  if (Word == "delx" || Word == "delall") Set(V, {"mnDelAll"}, Value);
  if (Word == "tool") Set(V, {"btTool"}, Value);
  if (p == "exp") {
    Set(V, {"mnExport"}, Value);
    // Hiding export also hides the Excel export. A later "Exc" can show that item alone.
    if (!Value) Set(V, {"mnExcel"}, false);
    Word = "cpy";  // copying follows exporting
  }
  // Value plays no part here: both copy items take the present state of mnExport. "Copy" leaves
  // them hidden while export is hidden.
  if (Word.substr(0, 3) == "cop" || Word == "cpy") {
    V["mnCopy"] = V["mnExport"];
    V["mnCopyAll"] = V["mnCopy"];
  }
  if (p == "exc") Set(V, {"mnExcel"}, Value);
  if (p == "imp") Set(V, {"mnImport", "mnPaste"}, Value);
  if (Word == "past") Set(V, {"mnPaste"}, Value);
  if (p == "pri" || Word == "prn") Set(V, {"mnPrint"}, Value);
}

}  // namespace

void SetNaviRights(std::string_view Rights, TNaviVisibility& Visible) {
  std::string rest(Rights);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string word = rest.substr(0, comma);
    rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    // An upper-case letter anywhere in the word means show. "*" has no letter and so hides; "All"
    // or "+*" shows everything.
    bool value = false;
    for (char& c : word) {
      if (std::isupper(static_cast<unsigned char>(c))) value = true;
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // A leading sign overrides the case and is removed so the word can be recognised. The signs in
    // "w+" and "w-" stand at the end and stay.
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
      value = word[0] == '+';
      word.erase(0, 1);
    }
    if (word == "*" || word == "all") {
      for (const TNaviControl& c : NaviButtons())
        if (!c.Separator) Visible[c.Name] = value;
      for (const TNaviControl& c : NaviMenuItems()) Visible[c.Name] = value;
      continue;
    }
    // The group goes in front of the remaining words, so these still have the last say: "w,imp"
    // becomes "r,Ins,Del,Can,Post,Dup,Imp,imp" and import ends up hidden. The value is dropped, so
    // "W" and "-w" act like "w". The loop ends because each group unfolds only into smaller ones.
    if (std::string group = GroupExpansion(word); !group.empty()) {
      rest = group + rest;
      continue;
    }
    ApplyWord(word, value, Visible);
  }
}

}  // namespace quv
