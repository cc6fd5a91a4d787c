// The navigator's table backup and restore through the file dialogs.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <string>

#include "app/ui/DBNavi.h"
#include "platform/db/ClientDataSet.h"
#include "platform/gui/Modal.h"
#include "platform/gui/base/ScriptedMessageUI.h"
#include "tests/platform/gui/QtFixture.h"

namespace quv {
namespace {

namespace fs = std::filesystem;
using plat::db::TClientDataSet;
using plat::os::Variant;

// Types a file name into the dialog's name edit and presses Return.
plat::gui::TModalHandler TypeFile(std::string Name) {
  // The name is captured by value because the handler runs later, once the file dialog is open. It
  // relies on the edit being called fileNameEdit, as in Qt's own dialog; a native one would have
  // no such child.
  return [Name](QDialog& form) {
    auto* edit = form.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, QString::fromStdString(Name));
    QTest::keyClick(edit, Qt::Key_Return);
  };
}

struct DBNaviBackupTest : TQtTest {
  TClientDataSet Ds;
  TDBNavi Navi;
  plat::gui::TScriptedMessageUI Ui;
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path Folder = fs::temp_directory_path() / ("navi_backup_" + std::to_string(::getpid()));

  DBNaviBackupTest() {
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    Ds.FieldDefs().Add("Nr", plat::db::ftInteger);
    Ds.FieldDefs().Add("Art", plat::db::ftString, 1);
    Ds.CreateDataSet();
    // Odd numbers get Art 1 and even ones Art 2, six rows each.
    for (int i = 1; i <= 12; ++i) Ds.AppendRecord({Variant(i), Variant(i % 2 ? "1" : "2")});
    Navi.Source().SetDataSet(&Ds);
  }
  ~DBNaviBackupTest() override { fs::remove_all(Folder); }
};

TEST_F(DBNaviBackupTest, BackupThenRestoreIntoTheEmptiedTable) {
  const std::string file = (Folder / "journal.cds").string();
  // Hides half of the rows, so a backup that followed the filter would restore 6 records instead
  // of 12.
  Ds.SetFilterText("Art = '1'");
  Ds.SetFiltered(true);
  {
    plat::gui::TModalScript script;
    script.Then(TypeFile(file));
    // Dialog step and message answer are queued before Act, since Act returns only after the
    // dialog has been closed.
    Ui.Ok();
    Navi.Act("mnBackup");
    EXPECT_EQ(script.Shown(), 1);
  }
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(Ds.Filtered());  // the whole table was saved
  // With the table empty, the 12 records counted below can only come from the file.
  Ds.EmptyDataSet();
  {
    plat::gui::TModalScript script;
    script.Then(TypeFile(file));
    Ui.Ok();
    Navi.Act("mnRestore");
  }
  EXPECT_EQ(Ui.Last().Text(), "12 erstellt");
  EXPECT_EQ(Ds.RecordCount(), 12);
}

TEST_F(DBNaviBackupTest, ACancelledRestoreShowsNothing) {
  plat::gui::TModalScript script;  // no step: Escape
  // Compared as a count, because a cancelled restore must neither report a result nor touch the
  // records.
  const size_t shown = Ui.Shown().size();
  Navi.Act("mnRestore");
  EXPECT_EQ(Ui.Shown().size(), shown);
  EXPECT_EQ(Ds.RecordCount(), 12);
}

}  // namespace
}  // namespace quv
