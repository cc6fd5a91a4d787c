/*
 * Stands in for the message windows by joining a script to a log. The script calls queue answers
 * in FAnswers; ShowMessage and ShowForm each take one from the front, check it against the buttons
 * and edits offered, and append the box with its result to FShown. An answer that does not fit
 * throws before the box is logged, but is used up by then. The constructor keeps the backend it
 * replaces and the destructor puts it back, so nested instances must end in reverse order.
 */
#include "platform/gui/base/ScriptedMessageUI.h"

#include <algorithm>
#include <stdexcept>

namespace plat::gui {
namespace {

std::string Describe(const TShown& shown) {
  std::string s = shown.IsForm() ? "dialog \"" : "box \"";
  s += shown.Title() + "\" \"" + shown.Text() + "\" with buttons";
  for (const std::string& b : shown.Buttons()) s += " " + b;
  return s;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "ä", stored as C3 A4, is
// one character.
size_t CodePoints(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

// ---- TShown -------------------------------------------------------------------

const std::string& TShown::Title() const noexcept { return IsForm() ? Form.Caption : Message.Title; }

const std::string& TShown::Text() const noexcept { return IsForm() ? Form.Message : Message.Text; }

std::vector<std::string> TShown::Lines() const { return SplitLines(Text()); }

std::vector<std::string> TShown::Buttons() const {
  std::vector<std::string> out;
  if (IsForm()) {
    // Sorts a copy by Left, because a form may hold its buttons in another order than they appear;
    // buttons with equal Left keep the form's order.
    std::vector<TDlgButton> buttons = Form.Buttons;
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](const TDlgButton& a, const TDlgButton& b) { return a.Left < b.Left; });
    for (const TDlgButton& b : buttons) out.push_back(b.Caption);
  } else {
    for (TMsgDlgBtn b : ButtonList(Message.Buttons)) out.push_back(ButtonCaption(b));
  }
  return out;
}

std::vector<TDlgControl> TShown::Controls(TDlgControl::TKind kind) const {
  std::vector<TDlgControl> out;
  for (const TDlgControl& c : Form.Controls)
    if (c.Kind == kind) out.push_back(c);
  return out;
}

std::vector<std::string> TShown::Edits() const {
  std::vector<std::string> out;
  // Whatever is not a label counts as an edit. ShowForm relies on this order when it lays the
  // typed texts over the edits.
  for (const TDlgControl& c : Form.Controls)
    if (c.Kind != TDlgControl::TKind::Label) out.push_back(c.Text);
  return out;
}

// ---- TScriptedMessageUI -------------------------------------------------------

TScriptedMessageUI::TScriptedMessageUI() : FPrevious(SetMessageUI(this)) {}

TScriptedMessageUI::~TScriptedMessageUI() { SetMessageUI(FPrevious); }

// Finds the answer a button press belongs to: the last one queued if it holds typing but no button
// or Escape yet, otherwise a new one. Type("JA").Ok().Yes() therefore queues two answers, the
// typing with mrOk and then mrYes alone.
TScriptedMessageUI::TAnswer& TScriptedMessageUI::Unfinished() {
  // Typing waits for the button that follows it.
  if (FAnswers.empty() || !FAnswers.back().Typed || FAnswers.back().ModalResult != mrNone ||
      FAnswers.back().Escape)
    FAnswers.emplace_back();
  return FAnswers.back();
}

TScriptedMessageUI& TScriptedMessageUI::Press(int modalResult) {
  Unfinished().ModalResult = modalResult;
  return *this;
}

TScriptedMessageUI& TScriptedMessageUI::Escape() {
  Unfinished().Escape = true;
  return *this;
}

TScriptedMessageUI& TScriptedMessageUI::Type(std::string text) {
  return Type(std::vector<std::string>{std::move(text)});
}

TScriptedMessageUI& TScriptedMessageUI::Type(std::vector<std::string> texts) {
  TAnswer a;
  a.Typed = true;
  a.Texts = std::move(texts);
  // Typing starts a new answer each time, so two Type calls in a row serve two dialogs, not two
  // edits of one.
  FAnswers.push_back(std::move(a));
  return *this;
}

TScriptedMessageUI& TScriptedMessageUI::OnShow(THandler handler) {
  FHandler = std::move(handler);
  return *this;
}

const TShown& TScriptedMessageUI::Last() const {
  if (FShown.empty()) throw std::logic_error("no message box or dialog was shown");
  // The reference points into the vector and holds only until the next box is shown or Clear is
  // called.
  return FShown.back();
}

// The OnShow handler stays set and goes on answering once the queue is empty.
void TScriptedMessageUI::Clear() {
  FShown.clear();
  FAnswers.clear();
}

TScriptedMessageUI::TAnswer TScriptedMessageUI::NextAnswer(const TShown& shown) {
  // The handler answers by queuing on this object. If it queues nothing, the box is escaped; if it
  // queues several answers, the rest wait for later boxes.
  if (FAnswers.empty() && FHandler) FHandler(shown, *this);
  if (FAnswers.empty()) {
    TAnswer a;
    a.Escape = true;
    return a;
  }
  TAnswer a = std::move(FAnswers.front());
  FAnswers.pop_front();
  return a;
}

int TScriptedMessageUI::ShowMessage(const TMessage& message) {
  TShown shown;
  shown.Kind = TShown::TKind::Message;
  shown.Message = message;
  const TAnswer a = NextAnswer(shown);
  if (a.Typed) throw std::logic_error("scripted typing, but there is no edit on the " + Describe(shown));
  if (a.Escape) {
    shown.Result = message.EscapeResult();
  } else {
    bool offered = false;
    for (TMsgDlgBtn b : ButtonList(message.Buttons)) offered = offered || ButtonResult(b) == a.ModalResult;
    if (!offered)
      throw std::logic_error("scripted answer " + std::to_string(a.ModalResult) + " does not fit the " +
                             Describe(shown));
    shown.Result = a.ModalResult;
  }
  FShown.push_back(shown);
  return shown.Result;
}

TDlgResult TScriptedMessageUI::ShowForm(const TDlgForm& form) {
  TShown shown;
  shown.Kind = TShown::TKind::Form;
  shown.Form = form;
  const TAnswer a = NextAnswer(shown);
  TDlgResult result;
  // Starts from the texts the edits show, so a script that types one text into a form with three
  // edits changes the first and returns the other two as shown.
  result.Texts = shown.Edits();
  if (a.Typed) {
    if (a.Texts.size() > result.Texts.size())
      throw std::logic_error("scripted typing into " + std::to_string(a.Texts.size()) + " edit(s), but the " +
                             Describe(shown) + " has " + std::to_string(result.Texts.size()));
    std::copy(a.Texts.begin(), a.Texts.end(), result.Texts.begin());
  }
  if (a.Escape) {
    // Typed texts are returned on Escape too; only the modal result says that the dialog was
    // cancelled.
    result.ModalResult = mrCancel;
  } else if (a.ModalResult == mrNone) {
    auto def = std::find_if(form.Buttons.begin(), form.Buttons.end(), [](const TDlgButton& b) { return b.Default; });
    if (def == form.Buttons.end()) throw std::logic_error("no default button to press on the " + Describe(shown));
    result.ModalResult = def->ModalResult;
  } else {
    auto hit = std::find_if(form.Buttons.begin(), form.Buttons.end(),
                            [&](const TDlgButton& b) { return b.ModalResult == a.ModalResult; });
    if (hit == form.Buttons.end())
      throw std::logic_error("scripted answer " + std::to_string(a.ModalResult) + " does not fit the " +
                             Describe(shown));
    result.ModalResult = a.ModalResult;
  }
  shown.Result = result.ModalResult;
  shown.Texts = result.Texts;
  FShown.push_back(std::move(shown));
  return result;
}

int TScriptedMessageUI::TextHeight(std::string_view text, int width, const TFont& font) {
  // For a plain 8 point font a line is 8 * 4 / 3 + 3 = 13 px high and a character 6 px wide. At a
  // width of 60 px, 10 characters fit, so "hello brave world" takes three lines, 39 px, as two of
  // its words with a blank need 11.
  const int lineHeight = font.Size * 4 / 3 + 3;
  const int charWidth = std::max(1, font.Size * 3 / 4 + (font.Bold ? 1 : 0));
  // The lower bound of one matters: with 0 characters per line the loop that breaks long words
  // would never end.
  const size_t perLine = static_cast<size_t>(std::max(1, width / charWidth));
  int lines = 0;
  for (const std::string& line : SplitLines(text)) {
    // Greedy word wrap counted in characters.
    size_t used = 0;
    // Starts at one, so an empty line still has its height.
    int count = 1;
    size_t pos = 0;
    while (pos < line.size()) {
      size_t end = line.find(' ', pos);
      if (end == std::string::npos) end = line.size();
      size_t word = CodePoints(std::string_view(line).substr(pos, end - pos));
      const size_t need = used == 0 ? word : used + 1 + word;
      if (need <= perLine) {
        used = need;
      } else {
        // A word that does not fit begins a new line unless the current one is still empty. A word
        // longer than a line is then cut: with 10 per line, 25 characters on an empty line give
        // three lines, the last with 5 used.
        if (used > 0) ++count;
        while (word > perLine) ++count, word -= perLine;
        used = word;
      }
      pos = end + 1;
    }
    lines += count;
  }
  return lines * lineHeight;
}

}  // namespace plat::gui
