// The client password dialog, driven through its keys under the offscreen
// platform; its error boxes are answered by the scripted message backend.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>
#include <optional>
#include <vector>

#include "app/data/services/Checksums.h"
#include "app/ui/windows/PasswordDialog.h"
#include "platform/gui/Modal.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/platform/gui/QtFixture.h"
#include "tests/platform/gui/Typing.h"

using namespace quv;
using plat::gui::TModalScript;

namespace {

// One showing of the form: the texts typed into the current password and
// the two new-password edits, then Enter; or Cancel.
struct TEntry {
  std::string Current, New1, New2;
  bool Cancel = false;
};
const TEntry Cancel{{}, {}, {}, true};
TEntry Typed(std::string current) { return {std::move(current), {}, {}}; }
// The new pair comes first and the current password last, although TEntry starts with Current:
// New("x", "x", "abd") types "abd" into the current-password edit.
TEntry New(std::string a, std::string b, std::string current = {}) { return {std::move(current), std::move(a), std::move(b)}; }

// Queues one handler per entry, so the nth entry answers the nth showing. The handler copies its
// entry, because callers may pass a temporary vector that is gone before the dialog opens.
void Answer(TModalScript& script, const std::vector<TEntry>& entries) {
  for (const TEntry& e : entries)
    script.Then([e](QDialog& shown) {
      auto& f = static_cast<TPasswort&>(shown);
      if (e.Cancel) {
        QTest::mouseClick(f.btCancel, Qt::LeftButton);
        return;
      }
      // A repeated showing keeps what was typed: replace it.
      for (auto [edit, text] : {std::pair{f.Passw, &e.Current}, {f.pw1, &e.New1}, {f.pw2, &e.New2}}) {
        // Which edits show depends on the mode: exec shows Passw alone, execNew shows pw1 and pw2,
        // and adds Passw when a password is stored. Typing into a hidden edit would test something
        // a user cannot do.
        if (!edit->isVisible()) continue;
        // Select and delete come before typing so that an empty text also leaves an empty edit.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        TypeKeys(edit, QString::fromStdString(*text));
      }
      // Enter goes to the widget holding the focus, as from a keyboard; the dialog itself stands
      // in when nothing has it.
      QTest::keyClick(f.focusWidget() ? f.focusWidget() : &f, Qt::Key_Return);
    });
}

struct TPasswortTest : TQtTest {
  // Method 1 stores the Chk99 checksum, which the literals and Chk99 calls in the tests rely on.
  // ConversionsByMethod switches to the other methods itself.
  TPasswortTest() { form.ConvertId = 1; }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& s : ui.Shown()) out.push_back(s.Text());
    return out;
  }
  // Declared before the form, so the message backend exists when the form is built and outlives
  // it.
  plat::gui::TScriptedMessageUI ui;
  TPasswort form;
};

}  // namespace

TEST_F(TPasswortTest, SettingChangingAndRemovingAPassword) {
  const std::string abc = "3082417";
  // Entries also fixes the expected number of showings. A refused entry brings the form up again,
  // so its case needs a further entry: "confirmation differs" types abc/abd, gets the error box
  // and must then cancel, which makes two.
  struct Case {
    const char* Name;
    std::string Stored;
    std::vector<TEntry> Entries;
    bool Result;
    std::string StoredAfter;
    std::vector<std::string> Errors;
  } cases[] = {
      {"same twice", "", {New("abc", "abc")}, true, abc, {}},
      {"both empty removes", "", {New("", "")}, true, "", {}},
      {"confirmation differs", "", {New("abc", "abd"), Cancel}, false, "", {"Bestätigung nicht gleich!"}},
      {"confirmation then right", "", {New("abc", "abd"), New("abc", "abc")}, true, abc, {"Bestätigung nicht gleich!"}},
      {"zero is no password", "", {New("0", "0"), Cancel}, false, "", {"Passwort 0 ist nicht erlaubt!"}},
      {"new equals current", abc, {New("abc", "abc", "abc")}, false, abc, {}},
      {"wrong current", abc, {New("x", "x", "abd"), New("x", "x", "abc")}, true,
       std::to_string(Chk99("x")), {"Passwort falsch!"}},
      {"removing with the current", abc, {New("", "", "abc")}, true, "", {}},
      {"cancel", abc, {Cancel}, false, abc, {}},
      // A stored 0 is no password: no current password is asked for.
      {"stored zero", "0", {New("abc", "abc")}, true, abc, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The backend lives for the whole test, so without this the boxes of the previous case would
    // be counted again.
    ui.Clear();
    TModalScript script;
    Answer(script, c.Entries);
    // execNew writes its result through the reference, so it works on a copy of the constant case.
    std::string stored = c.Stored;
    EXPECT_EQ(form.execNew(stored), c.Result);
    EXPECT_EQ(stored, c.StoredAfter);
    EXPECT_EQ(Errors(), c.Errors);
    // Together the two counts show that the form came up once per entry, with no answer left over.
    EXPECT_EQ(script.Shown(), static_cast<int>(c.Entries.size()));
    EXPECT_EQ(script.Pending(), 0u);
  }
}

// exec gives up after the third wrong password: three wrong entries yield three boxes and false,
// while two wrong ones and a right one yield two boxes and true. With nothing stored, or "0", it
// returns true without showing the form.
TEST_F(TPasswortTest, AskingForThePasswordWhenBooksAreOpened) {
  const std::string abc = "3082417";
  struct Case {
    const char* Name;
    std::string Stored;
    std::vector<TEntry> Entries;
    bool Result;
    int Wrong;  // "Passwort falsch!" boxes
  } cases[] = {
      {"right", abc, {Typed("abc")}, true, 0},
      {"wrong three times", abc, {Typed("abd"), Typed("abd"), Typed("abd")}, false, 3},
      {"right at the third try", abc, {Typed("x"), Typed("y"), Typed("abc")}, true, 2},
      {"cancel at once", abc, {Cancel}, false, 0},
      {"none stored", "", {}, true, 0},
      {"zero stored", "0", {}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ui.Clear();
    TModalScript script;
    Answer(script, c.Entries);
    EXPECT_EQ(form.exec(c.Stored), c.Result);
    // Builds the expected list by repetition: Wrong = 2 gives the text twice, 0 gives an empty
    // list.
    EXPECT_EQ(Errors(), std::vector<std::string>(static_cast<size_t>(c.Wrong), "Passwort falsch!"));
    EXPECT_EQ(script.Shown(), static_cast<int>(c.Entries.size()));
  }
}

TEST_F(TPasswortTest, TheTwoModesShowTheirColumnsAndCaption) {
  // The handlers are used in the order queued, the first by exec and the second by execNew. Both
  // run on the same form, so the second also shows that the layout of the first mode is undone.
  TModalScript script;
  script
      .Then([](QDialog& shown) {
        auto& f = static_cast<TPasswort&>(shown);
        EXPECT_EQ(f.windowTitle(), "Passwort: Anna");
        EXPECT_TRUE(f.Passw->isVisible());
        EXPECT_FALSE(f.pw1->isVisible());
        // The form is cut to the single column, with the left margin repeated on the right plus 4:
        // an edit at x = 10 and 100 wide would give 124.
        EXPECT_EQ(f.width(), 2 * f.Passw->x() + f.Passw->width() + 4);
        EXPECT_TRUE(f.Passw->hasFocus());
        EXPECT_EQ(f.Passw->echoMode(), QLineEdit::Password);
        f.reject();
      })
      .Then([](QDialog& shown) {
        auto& f = static_cast<TPasswort&>(shown);
        EXPECT_EQ(f.windowTitle(), "Passwort");
        EXPECT_FALSE(f.Passw->isVisible());
        EXPECT_TRUE(f.pw1->isVisible());
        EXPECT_TRUE(f.pw2->isVisible());
        EXPECT_EQ(f.width(), f.Passw->x() + f.pw1->x() + f.pw1->width() + 6);
        // QRect::bottom() is top + height - 1, so the + 1 gives the real lower edge of the bar; 36
        // pixels remain beneath it.
        EXPECT_EQ(f.height(), f.pQ->geometry().bottom() + 1 + 36);
        EXPECT_TRUE(f.pw1->hasFocus());
        f.reject();
      });
  EXPECT_FALSE(form.exec("3082417", "Anna"));
  std::string stored;
  EXPECT_FALSE(form.execNew(stored));
}

TEST_F(TPasswortTest, StoredValuesAreTheChecksumOfWindows1252Bytes) {
  TModalScript script;
  Answer(script, {New("Müller", "Müller")});
  std::string stored;
  ASSERT_TRUE(form.execNew(stored));
  // In Windows-1252 ü is the one byte FC, in UTF-8 it is two. The hex escape ends at the l, which
  // is no hex digit.
  EXPECT_EQ(stored, std::to_string(Chk99("M\xFCller")));
  EXPECT_NE(stored, std::to_string(Chk99("Müller")));  // not the UTF-8 bytes
  EXPECT_EQ(form.NewPw, stored);
}

TEST_F(TPasswortTest, ConversionsByMethod) {
  EXPECT_EQ(form.DefaultConvert(""), "");
  EXPECT_EQ(form.DefaultConvert("0"), "0");
  EXPECT_EQ(form.DefaultConvert("abc"), "3082417");
  form.Salt = "x";
  // The salt is appended to the text before the checksum, so "abc" with salt "x" counts as "abcx".
  // It is cleared afterwards to keep it out of the next results.
  EXPECT_EQ(form.DefaultConvert("abc"), std::to_string(Chk99("abcx")));
  form.Salt.clear();
  form.ConvertId = 2;
  EXPECT_EQ(form.DefaultConvert("abc"), HashStr("abc", hashMD5, true));
  form.ConvertId = 0;
  EXPECT_EQ(form.DefaultConvert("abc"), "abc");
  form.Hash = hashSHA1;
  EXPECT_EQ(form.DefaultConvert("abc"), HashStr("abc", hashSHA1, false));
  // An empty or "0" stored value means no password, so it matches whatever was typed.
  EXPECT_TRUE(form.DefaultCompare("", "anything"));
  EXPECT_TRUE(form.DefaultCompare("0", "anything"));
}

TEST_F(TPasswortTest, TheStrengthBarMovesAsTheNewPasswordIsTyped) {
  TModalScript script;
  std::vector<int> values;
  script.Then([&values](QDialog& shown) {
    auto& f = static_cast<TPasswort&>(shown);
    values.push_back(f.pQ->value());
    for (const char* key : {"a", "B", "3", "!"}) {
      QTest::keyClicks(f.pw1, key);
      values.push_back(f.pQ->value());
    }
    EXPECT_EQ(f.pQ->value(), PwStrength("aB3!"));
    QTest::keyClick(f.pw1, Qt::Key_Backspace);
    EXPECT_EQ(f.pQ->value(), PwStrength("aB3"));
    f.pw1->clear();
    EXPECT_EQ(f.pQ->value(), 0);
    f.reject();
  });
  std::string stored;
  form.execNew(stored);
  // Five values are the empty start and one per key. The assertion also guards the indexing below
  // if the handler did not run.
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0], 0);
  for (size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[i], values[i - 1]) << i;
}
