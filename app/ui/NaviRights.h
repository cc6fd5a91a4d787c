#pragma once
// Which buttons and menu items of the navigator a rights string shows.
//
// A rights string is a comma list of words taken from the left. A word
// with an upper-case letter shows, one without hides; a leading "+" shows
// and "-" hides ("Upd" shows, "upd" and "-Prn" hide). "*" and "all" switch
// every button wider than a pixel and every menu item; "r", "w", "w-" and
// "w+" stand for groups of words; other words switch the controls they name
// by their first three letters (or whole). The owners use "w+,Upd" for the
// journal, "w,imp,Upd" for simple postings, "w,Delx,Upd" for the master
// lists and "r" or "w" for browsing.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quv {

struct TNaviControl {
  const char* Name;
  bool Shown;      // before any rights string
  bool Separator;  // a 1-pixel button line: rights never switch it
  // A button's hint and the sign it shows; a menu item's caption in Hint.
  const char* Hint = "";
  const char* Glyph = "";
};

// The tool bar's buttons in creation (and display) order, then the tool
// menu's items in their order.
const std::vector<TNaviControl>& NaviButtons();
const std::vector<TNaviControl>& NaviMenuItems();

// Visibility by control name.
using TNaviVisibility = std::map<std::string, bool, std::less<>>;

// Every control as it is shown before any rights string.
TNaviVisibility NaviDefaultVisibility();
// Applies Rights to Visible (controls it does not name keep their state).
void SetNaviRights(std::string_view Rights, TNaviVisibility& Visible);

}  // namespace quv
