/*
 * Runs the message and dialog functions against a scripted user interface and checks both what was
 * shown and what came back. A test queues answers on ui, calls a function such as Msg, MsgBox, Ask
 * or ShowDlgBox, and inspects the box through ui.Last(). Answers are used up in the order they
 * were queued, and a box that finds none left is closed as by Escape, so a missing or surplus
 * answer shifts the calls after it. The geometry tests need no answers: they look at the form that
 * BuildDlgBox lays out.
 */
#include "app/data/services/Messages.h"

#include <gtest/gtest.h>

#include "platform/gui/base/Application.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "platform/os/Exception.h"

using namespace quv;
using namespace plat::gui;
using Lines = std::vector<std::string>;

namespace {

// Pins the application title, which some boxes show as their caption, and puts the old one back.
// Every test gets a new fixture object, so queued answers do not carry over to the next test.
class Messages : public ::testing::Test {
protected:
  // The initialiser saves the old title before the body overwrites it.
  Messages() : FTitle(Application().Title) { Application().Title = "QUV2"; }
  ~Messages() override { Application().Title = FTitle; }
  TScriptedMessageUI ui;

private:
  std::string FTitle;
};

}  // namespace

TEST_F(Messages, MsgBreaksLinesAndMsgBoxDoesNot) {
  // "/n" is a slash and a letter here, not the C++ escape; Msg turns it into a line break itself.
  // The result is false because a box with only OK cannot be answered with Yes.
  EXPECT_FALSE(Msg("a/nb", "i"));
  EXPECT_EQ(ui.Last().Lines(), (Lines{"a", "b"}));
  EXPECT_EQ(ui.Last().Title(), "Information");
  EXPECT_EQ(ui.Last().Message.Style, TMessageStyle::Dialog);

  EXPECT_FALSE(MsgBox("a/nb", "i"));
  EXPECT_EQ(ui.Last().Lines(), (Lines{"a/nb"}));
  EXPECT_EQ(ui.Last().Title(), "Info");
  EXPECT_EQ(ui.Last().Message.Style, TMessageStyle::SystemBox);
}

TEST_F(Messages, KindsChooseTypeTitleAndButtons) {
  struct Case {
    const char* kind;
    TMsgDlgType type;
    const char* msgTitle;
    const char* boxTitle;
    Lines buttons;
  };
  // The two titles differ only for "i" and for the unknown kind "x". Both functions treat "x" as
  // information, but MsgBox then shows the application title.
  const Case cases[] = {
      {"i", TMsgDlgType::mtInformation, "Information", "Info", {"OK"}},
      {"x", TMsgDlgType::mtInformation, "Information", "QUV2", {"OK"}},
      {"w", TMsgDlgType::mtWarning, "Warnung", "Warnung", {"OK"}},
      {"e", TMsgDlgType::mtError, "Fehler", "Fehler", {"OK"}},
      {"", TMsgDlgType::mtCustom, "QUV2", "QUV2", {"OK"}},
      {"q", TMsgDlgType::mtConfirmation, "Bestätigen", "Bestätigen", {"Ja", "Nein"}},
      {"c", TMsgDlgType::mtConfirmation, "Bestätigen", "Bestätigen", {"Ja", "Nein"}},
      {"?", TMsgDlgType::mtConfirmation, "Bestätigen", "Bestätigen", {"Ja", "Nein"}},
  };
  for (const Case& c : cases) {
    Msg("text", c.kind);
    EXPECT_EQ(ui.Last().Message.Type, c.type) << c.kind;
    EXPECT_EQ(ui.Last().Title(), c.msgTitle) << c.kind;
    EXPECT_EQ(ui.Last().Buttons(), c.buttons) << c.kind;
    MsgBox("text", c.kind);
    EXPECT_EQ(ui.Last().Message.Type, c.type) << c.kind;
    EXPECT_EQ(ui.Last().Title(), c.boxTitle) << c.kind;
    EXPECT_EQ(ui.Last().Buttons(), c.buttons) << c.kind;
  }
}

TEST_F(Messages, QuestionsAreTrueOnlyOnYes) {
  // One answer for each of the next three calls, in this order; the fourth finds the queue empty.
  ui.Yes().No().Yes();
  EXPECT_TRUE(Msg("Löschen?", "q"));
  EXPECT_FALSE(MsgBox("Löschen?", "c"));
  EXPECT_TRUE(Ask("Weiter?"));
  EXPECT_FALSE(Ask("Unbeantwortet?"));  // no answer left: closed as by Escape
  // Closing a Yes/No box without an answer counts as No, so a question cannot be confirmed by
  // accident.
  EXPECT_EQ(ui.Last().Result, mrNo);
  ui.Yes();
  EXPECT_THROW(Msg("Nur OK", "i"), std::logic_error) << "Yes does not fit a box with OK only";
}

TEST_F(Messages, ValuesAndErrors) {
  Msg(plat::os::Variant::Null());
  EXPECT_EQ(ui.Last().Text(), "");
  Msg(42, "i");
  EXPECT_EQ(ui.Last().Text(), "42");
  Msg(std::string("Grüße"));
  EXPECT_EQ(ui.Last().Text(), "Grüße");
  MsgError("Datei fehlt/nbitte prüfen");
  EXPECT_EQ(ui.Last().Message.Type, TMsgDlgType::mtError);
  EXPECT_EQ(ui.Last().Lines(), (Lines{"Datei fehlt", "bitte prüfen"}));
  EXPECT_EQ(GetText("TFPr.e_repnotfound", "Bericht fehlt"), "Bericht fehlt");
  // Caught by hand because the text of the exception matters too; FAIL() covers the case that
  // RaiseMsg returns.
  try {
    RaiseMsg("Kaputt");
    FAIL();
  } catch (const plat::os::Exception& e) {
    EXPECT_STREQ(e.what(), "Kaputt");
  }
}

TEST_F(Messages, TypedConfirmation) {
  const char* prompt = "Buchhaltung wirklich löschen?\r(ja eingeben)";
  // Queued before the call, because ShowDlgBox returns only once the box has been answered.
  ui.Type("JA").Ok();
  // "ed" asks for an edit and the last argument fills it in advance. With "nein" there, pressing
  // OK without typing does not confirm.
  const std::string answer = ShowDlgBox(prompt, "ed", "nein");
  const TShown& shown = ui.Last();
  EXPECT_EQ(shown.Edits(), (Lines{"nein"}));
  EXPECT_EQ(shown.Buttons(), (Lines{"OK", "Abbrechen"}));
  EXPECT_EQ(shown.Lines(), (Lines{"Buchhaltung wirklich löschen?", "(ja eingeben)"}));
  EXPECT_EQ(answer, "JA");
  EXPECT_TRUE(IsTypedYes(answer));

  struct Case {
    const char* typed;  // nullptr: Escape
    bool confirms;
  };
  // Case is ignored, but otherwise the whole text must match: neither the short "j" nor "ja " with
  // a trailing blank confirms.
  const Case cases[] = {{"ja", true}, {"Ja", true}, {"j", false}, {"ja ", false}, {"nein", false}, {nullptr, false}};
  for (const Case& c : cases) {
    if (c.typed) ui.Type(c.typed).Ok();
    else ui.Type("ja").Escape();
    EXPECT_EQ(IsTypedYes(ShowDlgBox(prompt, "ed", "nein")), c.confirms) << (c.typed ? c.typed : "Escape");
  }
  ui.Type("ja").Cancel();
  // The Cancel button and a box left unanswered give the same result, so callers need to test for
  // one value only.
  EXPECT_EQ(ShowDlgBox(prompt, "ed", "nein"), DlgCancelled);
  EXPECT_EQ(ShowDlgBox(prompt, "ed", "nein"), DlgCancelled);  // unanswered
}

TEST_F(Messages, DlgBoxLayouts) {
  ui.Yes();
  // Without an edit there is no text to return, so Yes gives "ok" and No gives DlgCancelled.
  EXPECT_EQ(ShowDlgBox("Weiter?", "q"), "ok");
  EXPECT_EQ(ui.Last().Title(), "Bestätigen");
  EXPECT_EQ(ui.Last().Buttons(), (Lines{"Ja", "Nein"}));
  ui.No();
  EXPECT_EQ(ShowDlgBox("Weiter?", "q"), DlgCancelled);

  // "can" before "ok" still places OK left of Abbrechen.
  ui.Ok();
  EXPECT_EQ(ShowDlgBox("Zoom", "bt:can,ok;ed:100"), "100");
  EXPECT_EQ(ui.Last().Buttons(), (Lines{"OK", "Abbrechen"}));

  // A preset edit value, several edits joined by line breaks, a password.
  ui.Type({"a", "b"}).Ok();
  EXPECT_EQ(ShowDlgBox("Zwei", "ed:1;pw:2"), "a\r\nb");
  EXPECT_EQ(ui.Last().Controls(TDlgControl::TKind::Password).size(), 1u);
  ui.Ok();
  EXPECT_EQ(ShowDlgBox("Zoom eingeben (80 - 200%)", "ed:120"), "120");
  ui.Type({"a", "b"});
  EXPECT_THROW(ShowDlgBox("Eins", "ed"), std::logic_error) << "two texts for one edit";
}

TEST_F(Messages, DlgBoxGeometry) {
  // The scripted metrics: a 10 pt bold line 16 px, an edit 21, a button 25.
  const TDlgForm f = BuildDlgBox("Frage", "e;t:Titel;lb:Hinweis;ed:x;y:5", "def");
  EXPECT_EQ(f.Name, "DlgBox");
  EXPECT_EQ(f.Caption, "Titel");
  EXPECT_EQ(f.ClientWidth, 260);
  EXPECT_EQ(f.MessageFont.Color, clRed);
  EXPECT_TRUE(f.MessageFont.Bold);
  // One message line of 16 and 8 px of padding make 24; the first control follows 16 px below, at
  // 40.
  EXPECT_EQ(f.PanelHeight, 16 + 8);
  ASSERT_EQ(f.Controls.size(), 2u);
  EXPECT_EQ(f.Controls[0].Top, 24 + 16);
  EXPECT_EQ(f.Controls[0].Left, 10);
  EXPECT_EQ(f.Controls[0].Width, 240);
  // The label is 13 px high and 3 px of space follow: 40 + 13 + 3 = 56.
  EXPECT_EQ(f.Controls[1].Top, 40 + 13 + 3);
  EXPECT_EQ(f.Controls[1].Text, "def");  // the default text fills every edit
  ASSERT_EQ(f.Buttons.size(), 1u);     // "e" asks for OK only
  // Below the edit at 56: its height 21, the space 3, the 5 from "y:5" and a fixed 6 give 91. The
  // form then ends at 91 + 25 + 10 = 126.
  EXPECT_EQ(f.Buttons[0].Top, 56 + 21 + 3 + 5 + 6);
  EXPECT_EQ(f.Buttons[0].Left, 12);
  EXPECT_EQ(f.ClientHeight, f.Buttons[0].Top + 25 + 10);

  // Widths; a value that is not a number counts as 0; "geen" is green.
  const TDlgForm g = BuildDlgBox("x", "x:20;l:300;fs:geen;y:abc;bt:ok,can");
  // The content width 300 plus a margin of 20 on either side. The form above follows the same sum
  // with 240 and 10.
  EXPECT_EQ(g.ClientWidth, 340);
  EXPECT_EQ(g.MessageFont.Color, clGreen);
  EXPECT_EQ(g.Buttons[1].Left, 122);
  EXPECT_EQ(BuildDlgBox("x", "fw:400").ClientWidth, 400);
  EXPECT_EQ(BuildDlgBox("x", "w").MessageFont.Color, clBlue);
  EXPECT_EQ(BuildDlgBox("x", "w").Caption, "Warnung");
  EXPECT_EQ(BuildDlgBox("x", "i").Caption, "Info");
  EXPECT_EQ(BuildDlgBox("x", "").Caption, "QUV2");
}

TEST_F(Messages, DlgBoxMessageGrowsWithANarrowerWidth) {
  // Twelve words: two lines at 252 px (31 characters a line), four at 142 px (17).
  const std::string text = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll";
  // The message gets 8 px less than the form: 252 of the default 260, and 142 of the 150 set by
  // "fw".
  const TDlgForm wide = BuildDlgBox(text, "ed");
  const TDlgForm narrow = BuildDlgBox(text, "ed;fw:150");
  EXPECT_GT(narrow.PanelHeight, wide.PanelHeight);
  // Controls and buttons must move down by exactly what the message gained, or it would run into
  // them.
  const int growth = narrow.PanelHeight - wide.PanelHeight;
  EXPECT_EQ(narrow.Controls[0].Top, wide.Controls[0].Top + growth);
  EXPECT_EQ(narrow.Buttons[0].Top, wide.Buttons[0].Top + growth);
  // A wider form lays the message out shorter, but nothing moves up.
  const TDlgForm wider = BuildDlgBox(text, "ed;fw:600");
  // At about 8 px a character, the 59 characters fit on one line of a 600 px form.
  EXPECT_LT(wider.PanelHeight, wide.PanelHeight);
  EXPECT_EQ(wider.Controls[0].Top, wide.Controls[0].Top);
}
