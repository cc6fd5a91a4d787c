/*
 * Shows messages and questions, and builds small dialogs from a layout text. Msg, MsgError and Ask
 * go through MsgDlg, which turns "/n" into line breaks, whereas MsgBox passes its text on
 * unchanged and adds a title. ShowDlgBox has BuildDlgBox compute the whole form, with positions
 * and sizes, and then hands it to MessageUI, whose result it reduces to one text. BuildDlgBox
 * shows nothing itself but measures through MessageUI, so that must be usable beforehand.
 */
#include "app/data/services/Messages.h"

#include <algorithm>

#include "app/data/services/Numbers.h"
#include "app/data/services/Texts.h"
#include "platform/gui/base/Application.h"
#include "platform/os/Exception.h"

namespace quv {

using namespace plat::gui;

namespace {

bool IsQuestion(std::string_view kind) { return kind == "c" || kind == "?" || kind == "q"; }

}  // namespace

TMsgText::TMsgText(const plat::os::Variant& value) : FText(VarToText(value)) {}

// The key is ignored and the default returned, so the German text at each call is what the user
// sees.
std::string GetText(std::string_view /*key*/, std::string_view defaultText) { return std::string(defaultText); }

int MsgDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons) {
  return MessageDlg(ReplStr(text, "/n", "\r\n"), type, buttons);
}

bool Msg(const TMsgText& value, std::string_view kind) {
  if (IsQuestion(kind)) return MsgDlg(value.Text(), TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;
  // A kind that none of the tests below knows stays an information box. Kinds other than questions
  // return false, so the result means something only for a question.
  TMsgDlgType type = TMsgDlgType::mtInformation;
  if (kind == "e") type = TMsgDlgType::mtError;
  else if (kind == "w") type = TMsgDlgType::mtWarning;
  else if (kind.empty()) type = TMsgDlgType::mtCustom;
  MsgDlg(value.Text(), type, mbOK);
  return false;
}

bool MsgBox(const TMsgText& value, std::string_view kind) {
  std::string title = Application().Title;
  TMsgDlgType icon = TMsgDlgType::mtInformation;
  TMsgDlgButtons buttons = mbOK;
  if (kind == "i") {
    title = "Info";
  } else if (kind == "w") {
    title = GetText("warning", "Warnung"), icon = TMsgDlgType::mtWarning;
  } else if (kind == "e") {
    title = GetText("error", "Fehler"), icon = TMsgDlgType::mtError;
  } else if (IsQuestion(kind)) {
    title = GetText("confirm", "Bestätigen"), icon = TMsgDlgType::mtConfirmation, buttons = mbYes | mbNo;
  } else if (kind.empty()) {
    icon = TMsgDlgType::mtCustom;
  }
  // True only for Yes; a box with just OK gives false.
  return MessageBox(value.Text(), title, icon, buttons) == mrYes;
}

void MsgError(const TMsgText& value) { MsgDlg(value.Text(), TMsgDlgType::mtError, mbOK); }

bool Ask(std::string_view text) { return MsgDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes; }

TDlgForm BuildDlgBox(std::string_view message, std::string_view layout, std::string_view defaultText) {
  TMessageUI& ui = MessageUI();
  int x = 10, l = 240;
  TDlgForm f;
  f.Name = "DlgBox";
  f.ClientWidth = 2 * x + l;
  f.Caption = Application().Title;
  f.Color = Application().MainFormColor;
  f.PanelColor = clWhite;
  f.MessageName = "lbMsg";
  f.Message = message;
  f.MessageFont = TFont{"Tahoma", 10, true, clNavy};
  f.MessageLeft = 4;
  f.MessageTop = 4;
  f.MessageWidth = f.ClientWidth - 8;
  // A first measurement at the default width, needed because the controls are placed below the
  // panel while the layout is read. It is repeated after the loop.
  f.MessageHeight = ui.TextHeight(message, f.MessageWidth, f.MessageFont);
  f.PanelHeight = f.MessageHeight + 8;
  int y = f.PanelHeight + 16;

  bool ok = false, yes = false, no = false, can = false, edit = false;
  const TFont labelFont;
  // A working copy, because CutToken removes what it returns and the shorthand kinds put new items
  // in front of the rest.
  std::string rest(layout);
  while (!rest.empty()) {
    std::string item = CutToken(rest, ";");
    const std::string kind = CutToken(item, ":");
    const std::string value = CutToken(item, ":");  // a third part is ignored
    if (kind == "i") {
      // Shorthand expands into ordinary items that are read next: "i;lb:Name" continues as
      // "bt:ok;lb:Name". Later items can still override what it sets, such as the caption through
      // "t".
      rest = "bt:ok;" + rest, f.Caption = "Info";
    } else if (IsQuestion(kind)) {
      rest = "bt:yes,no;" + rest, f.Caption = GetText("confirm", "Bestätigen");
    } else if (kind == "e") {
      rest = "bt:ok;fs:red;" + rest, f.Caption = GetText("error", "Fehler");
    } else if (kind == "w") {
      rest = "bt:ok;fs:blue;" + rest, f.Caption = GetText("warning", "Warnung");
    } else if (kind == "x") {
      x = TextToInt(value);
    } else if (kind == "y") {
      y += TextToInt(value);
    } else if (kind == "l") {
      // Width and margin follow from each other: with x at 10, "l:300" makes the form 320 wide,
      // and "fw:320" gives l = 300 again. Items act in order, so x, y and l affect only the
      // controls that come after them.
      l = TextToInt(value), f.ClientWidth = 2 * x + l;
    } else if (kind == "fw") {
      f.ClientWidth = TextToInt(value), l = f.ClientWidth - 2 * x;
    } else if (kind == "t") {
      f.Caption = value;
    } else if (kind == "fs") {
      // "geen" is the word the layouts use for green.
      if (value == "b") f.MessageFont.Bold = true;
      else if (value == "red") f.MessageFont.Color = clRed;
      else if (value == "blue") f.MessageFont.Color = clBlue;
      else if (value == "geen") f.MessageFont.Color = clGreen;
      else if (value == "navy") f.MessageFont.Color = clNavy;
    } else if (kind == "bt") {
      // Buttons add up over several "bt" items, and unknown names are ignored.
      for (const std::string& b : SplitStr(value, ",")) {
        ok = ok || b == "ok", yes = yes || b == "yes", no = no || b == "no", can = can || b == "can";
      }
    } else if (kind == "lb") {
      TDlgControl c{TDlgControl::TKind::Label, "", x, y, l, ui.TextHeight(value, l, labelFont), value};
      y += c.Height + 3;
      f.Controls.push_back(std::move(c));
    } else if (kind == "ed" || kind == "pw") {
      const auto k = kind == "ed" ? TDlgControl::TKind::Edit : TDlgControl::TKind::Password;
      // A non-empty defaultText replaces the layout's own value in every input field.
      TDlgControl c{k, "", x, y, l, ui.EditHeight(), defaultText.empty() ? value : std::string(defaultText)};
      y += c.Height + 3;
      edit = true;
      f.Controls.push_back(std::move(c));
    }
  }

  // The message is laid out again at the final width; what lies below a grown
  // panel moves down with it.
  f.MessageWidth = f.ClientWidth - 8;
  f.MessageHeight = ui.TextHeight(message, f.MessageWidth, f.MessageFont);
  // Width or bold type may have changed since the first measurement. If the text grows from 16 to
  // 32, the panel goes from 24 to 40, and controls and y move down by 16. If it shrinks, the
  // controls stay where they are.
  const int growth = f.MessageHeight + 8 - f.PanelHeight;
  f.PanelHeight = f.MessageHeight + 8;
  if (growth > 0) {
    for (TDlgControl& c : f.Controls) c.Top += growth;
    y += growth;
  }
  y += 6;

  // A layout without buttons still gets OK, and Cancel as well when it has an input field.
  if (!ok && !yes && !no && !can) ok = true, can = edit;
  const int buttonHeight = ui.ButtonHeight();
  auto add = [&](const char* name, std::string caption, int result, bool isDefault) {
    // The count of buttons so far sets the column: with x at 10 they start at 12, 112 and 212.
    const int left = 100 * static_cast<int>(f.Buttons.size()) + x + 2;
    f.Buttons.push_back(TDlgButton{name, std::move(caption), result, isDefault, !isDefault, left, y, 100, buttonHeight});
  };
  // Always in this order, whatever the order of the layout.
  if (ok) add("ok", "OK", mrOk, true);
  if (yes) add("yes", GetText("yes", "Ja"), mrYes, true);
  if (no) add("no", GetText("no", "Nein"), mrNo, false);
  if (can) add("can", GetText("cancel", "Abbrechen"), mrCancel, false);
  f.ClientHeight = y + buttonHeight + 10;
  return f;
}

std::string ShowDlgBox(std::string_view message, std::string_view layout, std::string_view defaultText) {
  const TDlgForm form = BuildDlgBox(message, layout, defaultText);
  const TDlgResult r = MessageUI().ShowForm(form);
  // Any result other than OK or Yes, No included, counts as cancelled, and typed texts are
  // dropped.
  if (r.ModalResult != mrOk && r.ModalResult != mrYes) return std::string(DlgCancelled);
  // A form without input fields has no text to return, so "ok" marks the confirmation.
  if (r.Texts.empty()) return "ok";
  return StrArrToText(r.Texts);
}

bool IsTypedYes(std::string_view answer) { return LowerCase(answer) == "ja"; }

void RaiseMsg(std::string_view text) { throw plat::os::Exception(std::string(text)); }

}  // namespace quv
