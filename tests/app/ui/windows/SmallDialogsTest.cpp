// The folder, file copy, calendar and information dialogs, driven through
// their keys and buttons under the offscreen platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>

#include "app/data/services/FormatSettings.h"
#include "app/ui/windows/AboutBox.h"
#include "app/ui/windows/CalendarDialog.h"
#include "app/ui/windows/FileCopyDialog.h"
#include "app/ui/windows/FolderDialog.h"
#include "platform/gui/Modal.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/platform/gui/QtFixture.h"
#include "tests/platform/os/TempDir.h"

using namespace quv;
using plat::gui::TModalScript;

// ---- Folder ------------------------------------------------------------------

TEST(PathForm, AcceptsTheEditedFolderWithATrailingSlash) {
  // Widgets need an application object, and a plain TEST has no fixture to provide one, so this
  // comes before the form.
  TestApp();
  TTempDir dir;
  std::string tmp = dir.Path();
  // The temporary path ends in a slash. It is removed so that "/x" can be appended without
  // doubling it, and so that the slash at the end of the result must come from the form.
  tmp.pop_back();
  TPathForm form;
  TModalScript script;
  script.Then([&](QDialog& shown) {
    auto& f = static_cast<TPathForm&>(shown);
    EXPECT_EQ(f.lTitel->text(), "Ziel für Portable wählen");
    EXPECT_EQ(f.edPath->text(), "/old/");
    f.edPath->selectAll();
    QTest::keyClicks(f.edPath, QString::fromStdString(tmp + "/x"));
    QTest::keyClick(f.edPath, Qt::Key_Return);
  });
  std::string folder = "/old/";
  EXPECT_TRUE(form.exec("Ziel für Portable wählen", folder));
  EXPECT_EQ(folder, tmp + "/x/");
}

// Two ways to give up, one per exec call: OK on an emptied edit, then Cancel. Both must return
// false and leave the caller's string unchanged, so an empty edit does not come back as an empty
// folder.
TEST(PathForm, AnEmptyEditOrCancelLeavesTheFolder) {
  TestApp();
  TPathForm form;
  TModalScript script;
  script
      .Then([](QDialog& shown) {
        auto& f = static_cast<TPathForm&>(shown);
        f.edPath->selectAll();
        QTest::keyClick(f.edPath, Qt::Key_Delete);
        QTest::mouseClick(f.btOk, Qt::LeftButton);
      })
      .Then([](QDialog& shown) { QTest::mouseClick(static_cast<TPathForm&>(shown).btCancel, Qt::LeftButton); });
  std::string folder = "/keep/";
  EXPECT_FALSE(form.exec("Ordner", folder));
  EXPECT_EQ(folder, "/keep/");
  EXPECT_FALSE(form.exec("Ordner", folder));
  EXPECT_EQ(folder, "/keep/");
}

// ---- File copy -----------------------------------------------------------------

namespace {

struct TCopyTest : TQtTest {
  // root is computed from dir, so dir has to stay declared before it. The trailing slash is cut
  // off because the names below add their own.
  TCopyTest() : root(dir.Path().substr(0, dir.Path().size() - 1)) {
    std::filesystem::create_directories(root + "/x");
    std::ofstream(root + "/a.quv") << "books";
    // Differs from a.quv in case alone, so the fixture needs a case-sensitive file system;
    // otherwise this would overwrite the first file.
    std::ofstream(root + "/A.quv") << "other books";
    std::filesystem::create_symlink(root + "/a.quv", root + "/link.quv");
    cwd = std::filesystem::current_path();
    // Lets the tests use relative names such as "a.quv". The working directory belongs to the
    // whole process, so the destructor puts it back, and does so before dir is destroyed.
    std::filesystem::current_path(root);
  }
  ~TCopyTest() override { std::filesystem::current_path(cwd); }
  // Runs the dialog with the source and target set as given and OK pressed;
  // Cancel closes it when it stays open.
  bool Run(const std::string& source, const std::string& target) {
    TModalScript script;
    script
        .Then([&](QDialog& shown) {
          auto& d = static_cast<TDateiDlg&>(shown);
          d.SetSource(source);
          d.SetTarget(target);
          QTest::mouseClick(d.OKBtn, Qt::LeftButton);
          // An accepted dialog is hidden by now, so being visible means that OK was refused.
          // Without the Cancel that follows, a refused dialog would still be open when the handler
          // ends.
          stayedOpen = d.isVisible();
          if (stayedOpen) QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
        });
    return form.exec("kop", source);
  }
  TTempDir dir;
  std::string root;
  std::filesystem::path cwd;
  bool stayedOpen = false;  // after OK, in the last Run
  plat::gui::TScriptedMessageUI ui;
  TDateiDlg form;
};

}  // namespace

TEST_F(TCopyTest, BothFilesMustBeChosen) {
  EXPECT_FALSE(Run("", "b.quv"));
  EXPECT_EQ(ui.Last().Text(), "Keine Quelldatei ausgewählt");
  EXPECT_TRUE(stayedOpen);
  EXPECT_FALSE(Run("a.quv", ""));
  EXPECT_EQ(ui.Last().Text(), "Keine Zieldatei ausgewählt");
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(ui.Shown().size(), 2u);
  EXPECT_FALSE(form.ok);
}

TEST_F(TCopyTest, TheSameFileIsRefusedByAnySpelling) {
  struct Case {
    std::string Target;
    bool Same;
  } cases[] = {
      {"a.quv", true},
      {"./a.quv", true},
      {"x/../a.quv", true},
      {"link.quv", true},
      {"", false},  // filled in below: the full path
      {"A.quv", false},
      {"b.quv", false},    // not there yet
      {"x/a.quv", false},  // not there yet, another folder
  };
  // Index 4 is the row with the empty target, counting from 0; a row inserted above it must move
  // this index as well.
  cases[4] = {root + "/a.quv", true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Target);
    ui.Clear();
    // The rule is checked first on the function and then through the dialog, which must refuse
    // exactly the targets that SameFile reports. link.quv is a link to a.quv and counts as the
    // same file; a target that does not exist yet does not.
    EXPECT_EQ(SameFile("a.quv", c.Target), c.Same);
    EXPECT_EQ(Run("a.quv", c.Target), !c.Same);
    EXPECT_EQ(stayedOpen, c.Same);
    if (c.Same) {
      ASSERT_EQ(ui.Shown().size(), 1u);
      EXPECT_EQ(ui.Last().Text(), "Quell- und Zieldatei sind gleich");
    } else {
      EXPECT_TRUE(ui.Shown().empty());
      // The dialog returns the target as it was set, not as a resolved full path.
      EXPECT_EQ(form.Target(), c.Target);
    }
  }
}

TEST_F(TCopyTest, CopyAndRestoreTakeTheOpenFileOnTheirSide) {
  TModalScript script;
  script
      .Then([](QDialog& shown) {
        auto& d = static_cast<TDateiDlg&>(shown);
        EXPECT_EQ(d.Panel1->text(), "Datenbank kopieren");
        EXPECT_EQ(d.lbQuelle->text(), "a.quv");
        EXPECT_EQ(d.lbZiel->text(), "");
        d.SetTarget("b.quv");
        QTest::keyClick(&d, Qt::Key_Return);  // OK is the default button
      })
      .Then([](QDialog& shown) {
        auto& d = static_cast<TDateiDlg&>(shown);
        EXPECT_EQ(d.Panel1->text(), "Datenbank zurückladen");
        EXPECT_EQ(d.Source(), "");
        EXPECT_EQ(d.Target(), "a.quv");
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
      });
  // The mode decides where the open file goes: "kop" makes it the source, "rest" the target, and
  // the other side starts empty. The second call follows an accepted one on the same form, so ok
  // must return to false on Cancel.
  EXPECT_TRUE(form.exec("kop", "a.quv"));
  EXPECT_EQ(form.Source(), "a.quv");
  EXPECT_EQ(form.Target(), "b.quv");
  EXPECT_FALSE(form.exec("rest", "a.quv"));
  EXPECT_FALSE(form.ok);
}

// ---- Calendar ----------------------------------------------------------------------

TEST(Calendar, AnEmptyEditOpensAtTodayAndCancelLeavesIt) {
  TestApp();
  TScopedFormatSettings fs({});
  TdbKalForm form;
  QLineEdit edit;
  TModalScript script;
  script.Then([](QDialog& shown) {
    auto& f = static_cast<TdbKalForm&>(shown);
    EXPECT_EQ(f.MonthCalendar1->selectedDate(), QDate::currentDate());
    QTest::mouseClick(f.btCancel, Qt::LeftButton);
  });
  // 0 is the result for no date chosen, and the edit stays empty although the calendar had today
  // selected.
  EXPECT_EQ(form.exec(edit), 0);
  EXPECT_EQ(edit.text(), "");
}

TEST(Calendar, OkWritesTheChosenDateIntoTheEdit) {
  TestApp();
  TScopedFormatSettings fs({});
  TdbKalForm form;
  QLineEdit edit;
  edit.setText("15.03.2024");
  TModalScript script;
  script.Then([](QDialog& shown) {
    auto& f = static_cast<TdbKalForm&>(shown);
    EXPECT_EQ(f.MonthCalendar1->selectedDate(), QDate(2024, 3, 15));
    // One day on with the arrow key, then Enter in the calendar's table.
    auto* table = f.MonthCalendar1->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    table->setFocus();
    // The arrow key goes to the calendar's inner table, which moves the selection from the 15th to
    // the 16th. The result, the edit and datum must then agree on that day.
    QTest::keyClick(table, Qt::Key_Right);
    QTest::mouseClick(f.btOk, Qt::LeftButton);
  });
  EXPECT_EQ(form.exec(edit), plat::os::EncodeDate(2024, 3, 16));
  EXPECT_EQ(edit.text(), "16.03.2024");
  EXPECT_EQ(form.datum, plat::os::EncodeDate(2024, 3, 16));
}

TEST(Calendar, ADoubleClickAcceptsNothing) {
  TestApp();
  TdbKalForm form;
  TModalScript script;
  script.Then([](QDialog& shown) {
    auto& f = static_cast<TdbKalForm&>(shown);
    auto* table = f.MonthCalendar1->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    // visualRect() gives viewport coordinates, which is why the double click is sent to the
    // viewport. It may select the day, but the dialog must stay open and datum must stay 0.
    const QRect cell = table->visualRect(table->model()->index(3, 3));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.datum, 0);
  });
  EXPECT_EQ(form.exec(0.0), 0);  // left open: closed as by Escape
  // Dates the calendar cannot show, and unreadable text, open at today.
  script.Then([](QDialog& shown) {
    EXPECT_EQ(static_cast<TdbKalForm&>(shown).MonthCalendar1->selectedDate(), QDate::currentDate());
  });
  // The handler for this call was queued after the first exec had finished, so the same script
  // serves both showings.
  EXPECT_EQ(form.exec(std::string("kein Datum")), 0);
}

// ---- About box ----------------------------------------------------------------------

TEST(AboutBox, ShowsTitleVersionAndMaker) {
  TestApp();
  TAboutBox box;
  TModalScript script;
  script.Then([](QDialog& shown) {
    auto& b = static_cast<TAboutBox&>(shown);
    EXPECT_EQ(b.windowTitle(), "Info");
    EXPECT_EQ(b.Prog->text(), "QUV2");
    EXPECT_TRUE(b.Prog->font().bold());
    // Compared with MakerInfo() rather than with literals, so a change of those details needs no
    // change here.
    EXPECT_EQ(b.lMaker->text().toStdString(), std::string(MakerInfo().Name));
    EXPECT_EQ(b.lbHomepage->text().toStdString(), std::string(MakerInfo().Homepage));
    EXPECT_TRUE(b.Memo->isReadOnly());
    // Sent to the dialog itself, where Enter presses the default button, so exec returns Accepted.
    QTest::keyClick(&b, Qt::Key_Return);  // OK
  });
  EXPECT_EQ(box.exec(), QDialog::Accepted);
  EXPECT_EQ(script.Shown(), 1);
}
