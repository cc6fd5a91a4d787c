#pragma once
// The screen side of the program's messages. The books program decides what
// a message says, which buttons it offers and how a run-time dialog is laid
// out; a message backend shows it and reports the user's answer. Three
// backends exist: the Qt Widgets one of the running program
// (platform/gui/QtMessageUI.h), which the program installs when it starts;
// the scripted one of the tests (ScriptedMessageUI.h); and a headless default
// that answers every box as if Escape were pressed and echoes it to stderr,
// used while no other backend is installed.
//
// Texts are UTF-8. A line break in a message may be written CR LF, CR or LF;
// every backend shows the three alike.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/base/Colors.h"

namespace plat::gui {

// ---- Modal results, buttons, dialog types -----------------------------------

inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

// The buttons of a standard message box; a set is their bitwise or.
enum TMsgDlgBtn : uint32_t { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = uint32_t;

// The buttons of the set in the order they stand on a box, left to right.
std::vector<TMsgDlgBtn> ButtonList(TMsgDlgButtons buttons);
// The platform's German caption of a button ("Ja", "Nein", "OK", "Abbrechen").
std::string ButtonCaption(TMsgDlgBtn button);
// The modal result a button closes its box with.
int ButtonResult(TMsgDlgBtn button) noexcept;

// The type of a standard message dialog; it chooses the icon and the title.
// As the icon of a system message box, mtConfirmation is the question mark and
// mtCustom no icon.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The platform's German title of a dialog type ("Warnung", "Fehler",
// "Information", "Bestätigen"); the application title for mtCustom.
std::string DlgTypeCaption(TMsgDlgType type);

// ---- Standard message boxes -------------------------------------------------

// A standard message dialog or a system message box; they differ only in how
// the platform draws them.
enum class TMessageStyle { Dialog, SystemBox };

struct TMessage {
  TMessageStyle Style = TMessageStyle::Dialog;
  TMsgDlgType Type = TMsgDlgType::mtInformation;
  std::string Title;
  std::string Text;
  TMsgDlgButtons Buttons = mbOK;

  // The result of Enter: OK when offered, else Yes, else the first button.
  int DefaultResult() const noexcept;
  // The result of Escape or the close box: Cancel when offered, else No,
  // else OK.
  int EscapeResult() const noexcept;
};

// ---- Run-time dialogs -------------------------------------------------------

struct TFont {
  std::string Name = "Tahoma";
  int Size = 8;  // points
  bool Bold = false;
  TColor Color = clWindowText;
};

struct TDlgControl {
  enum class TKind { Label, Edit, Password };  // a label wraps its words
  TKind Kind = TKind::Label;
  std::string Name;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  std::string Text;
};

struct TDlgButton {
  std::string Name;  // "ok", "yes", "no", "can"
  std::string Caption;
  int ModalResult = mrNone;
  bool Default = false;  // pressed by Enter
  bool Cancel = false;   // pressed by Escape
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// A dialog laid out completely by its caller: every position is in client
// coordinates and final. A white panel across the top holds the message.
struct TDlgForm {
  std::string Name;
  std::string Caption;
  TColor Color = clBtnFace;
  int ClientWidth = 0, ClientHeight = 0;
  TColor PanelColor = clWhite;
  int PanelHeight = 0;
  std::string MessageName;
  std::string Message;
  TFont MessageFont;
  int MessageLeft = 0, MessageTop = 0, MessageWidth = 0, MessageHeight = 0;
  std::vector<TDlgControl> Controls;  // in creation order
  std::vector<TDlgButton> Buttons;    // left to right
};

struct TDlgResult {
  int ModalResult = mrCancel;       // of the button pressed; mrCancel for Escape and the close box
  std::vector<std::string> Texts;   // of the edits, in creation order
};

// ---- The backend ------------------------------------------------------------

class TMessageUI {
public:
  virtual ~TMessageUI() = default;

  // Shows the box modally and returns the modal result of the answer.
  virtual int ShowMessage(const TMessage& message) = 0;
  // Shows the dialog modally.
  virtual TDlgResult ShowForm(const TDlgForm& form) = 0;

  // Metrics for laying out run-time dialogs, in pixels: the height of a
  // word-wrapped label of the given width, of a one-line edit, of a button.
  virtual int TextHeight(std::string_view text, int width, const TFont& font) = 0;
  virtual int EditHeight() = 0;
  virtual int ButtonHeight() = 0;
};

// The backend in use (GUI thread only).
TMessageUI& MessageUI();
// Installs a backend and returns the one it replaces; nullptr installs the
// headless default. The caller keeps ownership.
TMessageUI* SetMessageUI(TMessageUI* ui) noexcept;

// A standard message dialog titled after its type.
int MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons);
// A system message box with its own title.
int MessageBox(std::string_view text, std::string_view title, TMsgDlgType icon,
               TMsgDlgButtons buttons);

// The lines of a text broken at CR LF, a lone CR or a lone LF.
std::vector<std::string> SplitLines(std::string_view text);
// The text with every CR LF and every lone CR turned into LF.
std::string NormalizeLineBreaks(std::string_view text);

}  // namespace plat::gui
