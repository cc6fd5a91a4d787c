#pragma once
// A message backend for tests: it records every box and dialog shown and
// answers each with the next scripted answer. Constructing one installs it;
// destroying it puts back the backend it replaced.
//
//   plat::gui::TScriptedMessageUI ui;
//   ui.Type("JA").Ok();              // the next dialog: type into its edit, press OK
//   ui.Yes();                        // the one after: press Ja
//   ... code under test ...
//   EXPECT_EQ(ui.Last().Lines(), (std::vector<std::string>{"a", "b"}));
//
// When no answer is left, a box is closed as if Escape were pressed (Cancel,
// else No, else OK; a dialog returns mrCancel), so that an unexpected question
// never counts as agreement. An answer that does not fit what is shown (Yes on
// a box with OK only, typing where there is no edit) throws std::logic_error
// naming what was shown, so a wrong script fails loudly.
#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/gui/base/MessageUI.h"

namespace plat::gui {

// One box or dialog as it was shown, with the answer it got.
struct TShown {
  enum class TKind { Message, Form };
  TKind Kind = TKind::Message;
  TMessage Message;  // for TKind::Message
  TDlgForm Form;     // for TKind::Form
  int Result = mrNone;
  std::vector<std::string> Texts;  // the edit texts returned (forms)

  bool IsForm() const noexcept { return Kind == TKind::Form; }
  // The window title (the caption of a dialog).
  const std::string& Title() const noexcept;
  // The message text as given.
  const std::string& Text() const noexcept;
  // The message text broken into the lines it shows.
  std::vector<std::string> Lines() const;
  // The button captions, left to right.
  std::vector<std::string> Buttons() const;
  // The texts the edits showed, in creation order (forms).
  std::vector<std::string> Edits() const;
  // The controls of one kind, in creation order (forms).
  std::vector<TDlgControl> Controls(TDlgControl::TKind kind) const;
};

class TScriptedMessageUI final : public TMessageUI {
public:
  TScriptedMessageUI();
  ~TScriptedMessageUI() override;
  TScriptedMessageUI(const TScriptedMessageUI&) = delete;
  TScriptedMessageUI& operator=(const TScriptedMessageUI&) = delete;

  // ---- Script: each call queues the answer to the next box not yet answered.
  // Pressing a button by its modal result (mrOk, mrYes, mrNo, mrCancel).
  TScriptedMessageUI& Press(int modalResult);
  TScriptedMessageUI& Ok() { return Press(mrOk); }
  TScriptedMessageUI& Yes() { return Press(mrYes); }
  TScriptedMessageUI& No() { return Press(mrNo); }
  TScriptedMessageUI& Cancel() { return Press(mrCancel); }
  // Escape (or the close box).
  TScriptedMessageUI& Escape();
  // Types into the edits of the next dialog, first edit first, replacing what
  // they show; chain the button to press after it (Type("JA").Ok()). Typing
  // with no button chained presses the default button.
  TScriptedMessageUI& Type(std::string text);
  TScriptedMessageUI& Type(std::vector<std::string> texts);
  TScriptedMessageUI& Type(std::initializer_list<std::string> texts) {
    return Type(std::vector<std::string>(texts));
  }
  // Answers every box that has no queued answer through a function.
  using THandler = std::function<void(const TShown& shown, TScriptedMessageUI& ui)>;
  TScriptedMessageUI& OnShow(THandler handler);

  // ---- What was shown.
  const std::vector<TShown>& Shown() const noexcept { return FShown; }
  // The last box shown; throws std::logic_error when none was.
  const TShown& Last() const;
  // Answers queued but not used yet.
  size_t Pending() const noexcept { return FAnswers.size(); }
  // Forgets what was shown and what is queued.
  void Clear();

  // ---- Metrics: fixed and simple, so layouts are the same on every machine.
  // A line of a font of s points is s × 4 ÷ 3 + 3 px high and a character
  // s × 3 ÷ 4 px wide (one more when bold); words wrap at blanks, a word
  // longer than a line is broken.
  int ShowMessage(const TMessage& message) override;
  TDlgResult ShowForm(const TDlgForm& form) override;
  int TextHeight(std::string_view text, int width, const TFont& font) override;
  int EditHeight() override { return 21; }
  int ButtonHeight() override { return 25; }

private:
  struct TAnswer {
    bool Escape = false;
    int ModalResult = mrNone;  // mrNone: only typing queued so far
    bool Typed = false;
    std::vector<std::string> Texts;
  };
  TAnswer NextAnswer(const TShown& shown);
  TAnswer& Unfinished();

  TMessageUI* FPrevious;
  std::deque<TAnswer> FAnswers;
  std::vector<TShown> FShown;
  THandler FHandler;
};

}  // namespace plat::gui
