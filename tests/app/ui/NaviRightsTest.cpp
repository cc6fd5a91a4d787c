// The navigator's rights strings: which buttons and items each one shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/NaviRights.h"

namespace quv {
namespace {

// The shown controls after Rights, buttons then items, in their order,
// without the two separator lines.
std::vector<std::string> Shown(const char* Rights) {
  // Each call starts from a fresh default state, so no rights string sees what an earlier one has
  // set.
  TNaviVisibility v = NaviDefaultVisibility();
  SetNaviRights(Rights, v);
  std::vector<std::string> shown;
  // The names are collected in the navigator's own order, so the comparisons below check the order
  // as well as the set.
  for (const TNaviControl& c : NaviButtons())
    if (!c.Separator && v[c.Name]) shown.push_back(c.Name);
  for (const TNaviControl& c : NaviMenuItems())
    if (v[c.Name]) shown.push_back(c.Name);
  return shown;
}

using Names = std::vector<std::string>;

// What "r" alone shows; the case with "+Up" builds on it, so the entries must keep the navigator's
// order.
const Names kRead = {"btRec",     "btFirst", "btPrior",   "btNext",    "btLast",   "btSearch",  "btFilter",
                     "btFilterDel", "btRefresh", "btTool", "mnSetBook", "mnGoBook", "mnExport", "mnExcel",
                     "mnCopy",    "mnCopyAll"};

TEST(NaviRights, EachRightsStringGivesItsSet) {
  struct Case {
    const char* Rights;
    Names Shown;
  };
  // The cases differ in small steps. Against "w,imp,Upd", the string "w,Delx,Upd" adds mnDelAll,
  // mnImport and mnPaste, and "w+,Upd" adds mnSet and mnChg to those. "w-" lacks btUpdate and
  // mnDuplicate. "-Exp" takes away the two copy items along with mnExport and mnExcel.
  const Case cases[] = {
      {"w+,Upd",
       {"btRec", "btFirst", "btPrior", "btNext", "btLast", "btSearch", "btFilter", "btFilterDel", "btRefresh",
        "btInsert", "btUpdate", "btDelete", "btTool", "btCancel", "btPost", "mnDuplicate", "mnSet", "mnChg",
        "mnDelAll", "mnSetBook", "mnGoBook", "mnExport", "mnExcel", "mnImport", "mnCopy", "mnCopyAll", "mnPaste"}},
      {"w,imp,Upd",
       {"btRec", "btFirst", "btPrior", "btNext", "btLast", "btSearch", "btFilter", "btFilterDel", "btRefresh",
        "btInsert", "btUpdate", "btDelete", "btTool", "btCancel", "btPost", "mnDuplicate", "mnSetBook", "mnGoBook",
        "mnExport", "mnExcel", "mnCopy", "mnCopyAll"}},
      {"r", kRead},
      {"w-",
       {"btRec", "btFirst", "btPrior", "btNext", "btLast", "btSearch", "btFilter", "btFilterDel", "btRefresh",
        "btInsert", "btDelete", "btTool", "btCancel", "btPost", "mnSetBook", "mnGoBook", "mnExport", "mnExcel",
        "mnCopy", "mnCopyAll"}},
      {"w,Delx,Upd",
       {"btRec", "btFirst", "btPrior", "btNext", "btLast", "btSearch", "btFilter", "btFilterDel", "btRefresh",
        "btInsert", "btUpdate", "btDelete", "btTool", "btCancel", "btPost", "mnDuplicate", "mnDelAll", "mnSetBook",
        "mnGoBook", "mnExport", "mnExcel", "mnImport", "mnCopy", "mnCopyAll", "mnPaste"}},
      {"r,-Exp", {"btRec", "btFirst", "btPrior", "btNext", "btLast", "btSearch", "btFilter", "btFilterDel",
                  "btRefresh", "btTool", "mnSetBook", "mnGoBook"}},
      {"r,+Up,Exi,del", [] {
         Names n = kRead;
         // Index 10 is the place right after btTool, the last of the ten buttons in kRead, and
         // before mnSetBook, the first menu item. The word "Up" brings btDown along with btUp.
         n.insert(n.begin() + 10, {"btUp", "btDown", "btExit"});
         return n;
       }()},
      {"w+,-Prn", Shown("w+")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rights);
    EXPECT_EQ(Shown(c.Rights), c.Shown);
  }
}

TEST(NaviRights, AllSwitchesEverythingButTheSeparatorLines) {
  for (const char* rights : {"All", "all"}) {
    SCOPED_TRACE(rights);
    // The case of the first letter decides: "All" switches the controls on, "all" switches them
    // off.
    const bool value = rights[0] == 'A';
    TNaviVisibility v = NaviDefaultVisibility();
    v["btTNav"] = false;  // a separator keeps whatever state it has
    SetNaviRights(rights, v);
    // For a separator the expected state is false only for btTNav, which was cleared above; the
    // others must still be shown as the default has them. Every other control must equal value.
    for (const TNaviControl& c : NaviButtons())
      EXPECT_EQ(v[c.Name], c.Separator ? std::string(c.Name) != "btTNav" : value) << c.Name;
    for (const TNaviControl& c : NaviMenuItems()) EXPECT_EQ(v[c.Name], value) << c.Name;
  }
}

TEST(NaviRights, UnknownWordsAndEmptyRightsChangeNothing) {
  const TNaviVisibility before = NaviDefaultVisibility();
  // Besides unknown words this covers empty words between commas and a sign with no word after it.
  for (const char* rights : {"", "Foo,bar", ",,", "+", "-"}) {
    SCOPED_TRACE(rights);
    TNaviVisibility v = before;
    SetNaviRights(rights, v);
    // The whole state is compared, separators included, not just the names that are shown.
    EXPECT_EQ(v, before);
  }
}

}  // namespace
}  // namespace quv
