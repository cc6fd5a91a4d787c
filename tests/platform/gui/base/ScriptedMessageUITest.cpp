#include "platform/gui/base/ScriptedMessageUI.h"

#include <gtest/gtest.h>

using namespace plat::gui;
using Lines = std::vector<std::string>;

namespace {

TDlgForm OneEditForm() {
  TDlgForm f;
  f.Caption = "Frage";
  f.Message = "Wert?";
  f.Controls.push_back({TDlgControl::TKind::Edit, "", 10, 40, 240, 21, "nein"});
  // The two flags mark the default button and the cancel button: OK is taken when nothing else is
  // pressed after typing, Abbrechen on Escape.
  f.Buttons.push_back({"ok", "OK", mrOk, true, false, 12, 70, 100, 25});
  f.Buttons.push_back({"can", "Abbrechen", mrCancel, false, true, 112, 70, 100, 25});
  return f;
}

}  // namespace

TEST(ScriptedMessageUI, InstallsItselfAndPutsBackThePrevious) {
  TMessageUI* before = &MessageUI();
  {
    TScriptedMessageUI outer;
    EXPECT_EQ(&MessageUI(), &outer);
    {
      // The objects nest like a stack: each one puts back what it found, so they must be destroyed
      // in the reverse order of their creation.
      TScriptedMessageUI inner;
      EXPECT_EQ(&MessageUI(), &inner);
    }
    EXPECT_EQ(&MessageUI(), &outer);
  }
  EXPECT_EQ(&MessageUI(), before);
}

TEST(ScriptedMessageUI, RecordsAndAnswersInOrder) {
  TScriptedMessageUI ui;
  ui.Yes().No();
  EXPECT_EQ(MessageDlg("eins", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrYes);
  EXPECT_EQ(MessageBox("zwei\r\ndrei\rvier\nfünf", "T", TMsgDlgType::mtWarning, mbYes | mbNo | mbCancel), mrNo);
  EXPECT_EQ(ui.Pending(), 0u);
  // Unanswered: Escape, which is Cancel, else No, else OK.
  EXPECT_EQ(MessageDlg("x", TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel), mrCancel);
  EXPECT_EQ(MessageDlg("x", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrNo);
  EXPECT_EQ(MessageDlg("x", TMsgDlgType::mtInformation, mbOK), mrOk);
  // Unanswered dialogs are recorded too: two scripted and three unscripted make five.
  ASSERT_EQ(ui.Shown().size(), 5u);
  // CR LF counts as one line end, and a lone CR or LF also ends a line.
  EXPECT_EQ(ui.Shown()[1].Lines(), (Lines{"zwei", "drei", "vier", "fünf"}));
  EXPECT_EQ(ui.Shown()[1].Buttons(), (Lines{"Ja", "Nein", "Abbrechen"}));
  EXPECT_EQ(ui.Shown()[1].Title(), "T");
  // MessageDlg is given no title, so the caption follows from the dialog's type.
  EXPECT_EQ(ui.Shown()[0].Title(), "Bestätigen");
  ui.Clear();
  EXPECT_THROW(ui.Last(), std::logic_error);
}

TEST(ScriptedMessageUI, Forms) {
  TScriptedMessageUI ui;
  ui.Type("JA").Ok();
  TDlgResult r = MessageUI().ShowForm(OneEditForm());
  EXPECT_EQ(r.ModalResult, mrOk);
  EXPECT_EQ(r.Texts, (Lines{"JA"}));
  EXPECT_EQ(ui.Last().Edits(), (Lines{"nein"}));  // what the edit showed
  EXPECT_EQ(ui.Last().Texts, (Lines{"JA"}));      // what came back

  ui.Type("ja");  // no button: the default one
  EXPECT_EQ(MessageUI().ShowForm(OneEditForm()).ModalResult, mrOk);
  ui.Escape();
  r = MessageUI().ShowForm(OneEditForm());
  EXPECT_EQ(r.ModalResult, mrCancel);
  // Nothing was typed, so the edit returns the text it started with.
  EXPECT_EQ(r.Texts, (Lines{"nein"}));

  // The form has no Yes button; the wrong script must fail loudly and not fall back to another
  // answer.
  ui.Yes();
  EXPECT_THROW(MessageUI().ShowForm(OneEditForm()), std::logic_error);
  ui.Type("x").Ok();
  EXPECT_THROW(MessageDlg("kein Feld", TMsgDlgType::mtInformation, mbOK), std::logic_error);
}

TEST(ScriptedMessageUI, AHandlerAnswersWhatIsNotScripted) {
  TScriptedMessageUI ui;
  // The handler queues its answer while the dialog is being shown, and that same dialog takes it.
  // For the second question it queues nothing, so Escape's answer, No, applies.
  ui.OnShow([](const TShown& shown, TScriptedMessageUI& s) {
    if (shown.Text() == "Speichern?") s.Yes();
  });
  EXPECT_EQ(MessageDlg("Speichern?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrYes);
  EXPECT_EQ(MessageDlg("Löschen?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrNo);
}

TEST(ScriptedMessageUI, MetricsWrapWordsAndLines) {
  TScriptedMessageUI ui;
  const TFont f;  // 8 pt: 13 px a line, 6 px a character
  EXPECT_EQ(ui.TextHeight("", 60, f), 13);
  EXPECT_EQ(ui.TextHeight("abc", 60, f), 13);
  // 60 px hold 10 characters of 6 px; with the space the text has 11, so the second word moves to
  // a new line: 2 * 13 = 26.
  EXPECT_EQ(ui.TextHeight("abcde abcde", 60, f), 26);     // 10 characters a line
  EXPECT_EQ(ui.TextHeight("a\rb\r\nc\nd", 60, f), 52);
  // 25 letters without a space break into 10, 10 and 5: 3 * 13 = 39.
  EXPECT_EQ(ui.TextHeight("abcdefghijklmnopqrstuvwxy", 60, f), 39);  // a long word is broken
}
