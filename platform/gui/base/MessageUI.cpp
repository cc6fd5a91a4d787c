/*
 * Carries message boxes from the program to whichever backend is installed and holds the rules the
 * backends share. MessageDlg and MessageBox fill a TMessage and pass it to MessageUI(), which
 * picks the installed backend or the headless one; the answer comes back as a modal result. Button
 * order, captions, results and line breaks are worked out here without a screen.
 */
#include "platform/gui/base/MessageUI.h"

#include <cstdio>

#include "platform/gui/base/Application.h"

namespace plat::gui {
namespace {

// The order matters: ButtonList returns buttons in it, and DefaultResult falls back to the first
// one offered.
constexpr TMsgDlgBtn AllButtons[] = {mbYes, mbNo, mbOK, mbCancel};

// Used while no backend is installed: a message that nobody can see must not
// be taken as agreement, so every box is answered as if Escape were pressed.
class THeadlessMessageUI final : public TMessageUI {
public:
  int ShowMessage(const TMessage& message) override {
    std::fprintf(stderr, "[%s] %s\n", message.Title.c_str(), message.Text.c_str());
    return message.EscapeResult();
  }
  TDlgResult ShowForm(const TDlgForm& form) override {
    std::fprintf(stderr, "[%s] %s\n", form.Caption.c_str(), form.Message.c_str());
    // The default result carries mrCancel and no texts, so a caller must check ModalResult before
    // indexing Texts.
    return {};
  }
  // A fixed height whatever the text and width, so layout code gets usable numbers without a
  // screen.
  int TextHeight(std::string_view, int, const TFont&) override { return 13; }
  int EditHeight() override { return 21; }
  int ButtonHeight() override { return 25; }
};

THeadlessMessageUI& Headless() {
  static THeadlessMessageUI ui;
  return ui;
}

// Null stands for the headless backend. The pointer is not owned, so a backend must be uninstalled
// before it is destroyed.
TMessageUI* gCurrent = nullptr;

}  // namespace

std::vector<TMsgDlgBtn> ButtonList(TMsgDlgButtons buttons) {
  std::vector<TMsgDlgBtn> out;
  for (TMsgDlgBtn b : AllButtons)
    if (buttons & b) out.push_back(b);
  return out;
}

std::string ButtonCaption(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return "Ja";
    case mbNo: return "Nein";
    case mbOK: return "OK";
    case mbCancel: return "Abbrechen";
  }
  // Reached by a value that is not a single button, such as mbYes | mbNo.
  return {};
}

int ButtonResult(TMsgDlgBtn button) noexcept {
  switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
  }
  return mrNone;
}

std::string DlgTypeCaption(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return "Warnung";
    case TMsgDlgType::mtError: return "Fehler";
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtConfirmation: return "Bestätigen";
    case TMsgDlgType::mtCustom: break;
  }
  return Application().Title;
}

int TMessage::DefaultResult() const noexcept {
  if (Buttons & mbOK) return mrOk;
  if (Buttons & mbYes) return mrYes;
  // With OK and Yes ruled out this finds No before Cancel: mbNo | mbCancel gives mrNo. An empty
  // set falls through to mrOk.
  for (TMsgDlgBtn b : AllButtons)
    if (Buttons & b) return ButtonResult(b);
  return mrOk;
}

// mbYes | mbNo gives mrNo; a box with OK alone gives mrOk.
int TMessage::EscapeResult() const noexcept {
  if (Buttons & mbCancel) return mrCancel;
  if (Buttons & mbNo) return mrNo;
  return mrOk;
}

TMessageUI& MessageUI() { return gCurrent ? *gCurrent : Headless(); }

// Passing the returned pointer back later restores the earlier state, including null for the
// headless backend.
TMessageUI* SetMessageUI(TMessageUI* ui) noexcept {
  TMessageUI* previous = gCurrent;
  gCurrent = ui;
  return previous;
}

int MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons) {
  TMessage m;
  m.Style = TMessageStyle::Dialog;
  m.Type = type;
  m.Title = DlgTypeCaption(type);
  m.Text = text;
  m.Buttons = buttons;
  return MessageUI().ShowMessage(m);
}

int MessageBox(std::string_view text, std::string_view title, TMsgDlgType icon,
               TMsgDlgButtons buttons) {
  TMessage m;
  m.Style = TMessageStyle::SystemBox;
  m.Type = icon;
  m.Title = title;
  m.Text = text;
  m.Buttons = buttons;
  return MessageUI().ShowMessage(m);
}

std::vector<std::string> SplitLines(std::string_view text) {
  // Starts with one line, so an empty text gives one empty line and "a" with a trailing break
  // gives "a" and an empty line.
  std::vector<std::string> lines(1);
  for (char c : NormalizeLineBreaks(text)) {
    if (c == '\n') lines.emplace_back();
    else lines.back() += c;
  }
  return lines;
}

std::string NormalizeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Skips the LF of a CR LF pair so that it counts once; LF followed by CR remains two breaks.
      // Bytes of multi-byte UTF-8 characters never equal CR or LF.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace plat::gui
