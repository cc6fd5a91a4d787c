#pragma once
// The message layer: every message of the books program goes through here.
// Information, warning, error and yes/no boxes with German texts, and the
// run-time dialog ShowDlgBox that asks for one or more texts, among them the
// typed "ja" before destructive actions. "/n" in a message is a line break
// (except in MsgBox, which shows the text as it stands). What reaches the
// screen goes through the message backend of platform/gui, so every rule
// that asks the user can be tested with scripted answers.
#include <concepts>
#include <string>
#include <string_view>

#include "platform/gui/base/MessageUI.h"
#include "platform/os/Variant.h"

namespace quv {

// The text of a message: UTF-8 text, an integer (its decimal text) or a
// variant (Null shows as empty text).
class TMsgText {
public:
  TMsgText(const char* text) : FText(text ? text : "") {}
  TMsgText(std::string_view text) : FText(text) {}
  TMsgText(const std::string& text) : FText(text) {}
  TMsgText(std::string&& text) : FText(std::move(text)) {}
  template <std::integral T>
  TMsgText(T n) : FText(std::to_string(n)) {}
  TMsgText(const plat::os::Variant& value);
  const std::string& Text() const noexcept { return FText; }

private:
  std::string FText;
};

// The text of a message key. No translation table is loaded, so this is the
// German default; keys exist so that one could be.
std::string GetText(std::string_view key, std::string_view defaultText);

// A standard message dialog ("/n" becomes a line break); the modal result.
int MsgDlg(std::string_view text, plat::gui::TMsgDlgType type, plat::gui::TMsgDlgButtons buttons);
// Kind "c", "?" or "q": a yes/no question, true on Yes. "e" error, "w"
// warning, "" no icon, anything else information: OK only, false.
bool Msg(const TMsgText& value, std::string_view kind = "i");
// As Msg, as a system message box titled "Info", "Warnung", "Fehler",
// "Bestätigen" or the application title; the text is shown as it stands.
bool MsgBox(const TMsgText& value, std::string_view kind = "i");
void MsgError(const TMsgText& value);
bool Ask(std::string_view text);

// The answer of ShowDlgBox when the dialog is cancelled: the escape character.
inline constexpr std::string_view DlgCancelled = "\x1b";

// Builds and shows a dialog from a layout text of items "kind:value"
// separated by ";":
//   i, c/q/?, e, w   message kind (buttons, caption, font colour)
//   x, y, l, fw      left margin, vertical step, field width, client width
//   t                caption
//   fs               message font: b, red, blue, geen, navy
//   bt               buttons: a comma list of ok, yes, no, can
//   lb, ed, pw       a label, an edit, a password edit (value: the text)
// `defaultText`, when given, fills every edit. Returns the edit texts joined
// with CR LF, or "ok" when there is no edit, after OK or Yes; DlgCancelled
// otherwise.
std::string ShowDlgBox(std::string_view message, std::string_view layout, std::string_view defaultText = {});
// The dialog ShowDlgBox shows, laid out with the metrics of the backend in
// use, without showing it.
plat::gui::TDlgForm BuildDlgBox(std::string_view message, std::string_view layout,
                                std::string_view defaultText = {});
// True when a ShowDlgBox answer confirms a destructive action: "ja" in any case.
bool IsTypedYes(std::string_view answer);

// Raises a plain error carrying the text.
[[noreturn]] void RaiseMsg(std::string_view text);

}  // namespace quv
