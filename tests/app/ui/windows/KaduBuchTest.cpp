// The pending-postings window over the sample books: its own file, booking
// rows into the journal and keeping refused ones, driven by clicks with the
// boxes answered by the scripted message backend.
#include "app/ui/windows/KaduBuch.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/ui/DBFrame.h"
#include "platform/gui/DBGrid.h"
#include "engine/components/VLMTable.h"
#include "platform/gui/DBCtrls.h"
#include "platform/gui/Modal.h"
#include "tests/app/ui/windows/BooksWindowFixture.h"

using namespace quv;
using plat::gui::TModalScript;
using plat::os::Variant;
using quvtest::Day;

namespace {

// The books belong to the base class and the window is a member, so the books are opened before
// the window is built and outlive it.
class KaduBuch : public quvtest::TSampleWindowTest {
protected:
  KaduBuch() {
    // The window gets a plain pointer; dbm keeps the ownership of the journal.
    buch.aJournal = dbm->aJournal.get();
    dbm->btJouImport = true;
  }
  // The body runs before members and bases are destroyed, so dbm can still be used here.
  ~KaduBuch() override { dbm->btJouImport = false; }

  // Chooses the file in the window's file dialog.
  void ChooseFile(const std::string& name) {
    // The step is queued before the click below, because the click returns only after the file
    // dialog has closed.
    script.Then([name](QDialog& d) {
      // The user types the name into the dialog's file name box.
      auto& dlg = static_cast<QFileDialog&>(d);
      const std::filesystem::path path(name);
      // The path is split: the folder is set on the dialog and only the last part is typed, so
      // /tmp/a/pendent becomes the folder /tmp/a and the name pendent.
      dlg.setDirectory(QString::fromStdString(path.parent_path().string()));
      // fileNameEdit is the object name inside Qt's own file dialog; a native dialog would have no
      // such child.
      auto* edit = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(edit, nullptr);
      edit->setText(QString::fromStdString(path.filename().string()));
      // accept is protected in QFileDialog, so it is called by name through the meta object.
      QMetaObject::invokeMethod(&dlg, "accept");
    });
    QTest::mouseClick(buch.btPath, Qt::LeftButton);
  }
  // A new pending file with the rows (SKto, HKto, Betrag, Beleg, Text).
  void NewFile(std::initializer_list<std::tuple<const char*, const char*, double, const char*, const char*>> rows) {
    // The file does not exist yet, and the window asks before it creates one. The answer must be
    // waiting before the name is chosen.
    ui.Yes();
    ChooseFile(File("pendent"));
    ASSERT_TRUE(buch.qBuch->Active());
    for (const auto& [s, h, betrag, beleg, text] : rows) {
      auto& q = *buch.qBuch;
      q.Append();
      q.FieldByName("Datum").SetAsDateTime(Day(2024, 5, 2));
      q.FieldByName("SKto").SetAsString(s);
      q.FieldByName("HKto").SetAsString(h);
      q.FieldByName("Betrag").SetAsFloat(betrag);
      // An empty voucher is not assigned at all, so the field stays as Append left it.
      if (*beleg) q.FieldByName("Beleg").SetAsString(beleg);
      q.FieldByName("Text").SetAsString(text);
      q.Post();
    }
    // The question about the new file is forgotten, so the tests count only the boxes of their own
    // steps.
    ui.Clear();
  }
  // "Text|Beleg|Kst" of every journal row.
  std::vector<std::string> Journal() {
    std::vector<std::string> rows;
    auto* j = dbm->aJournal.get();
    j->Refresh();
    for (j->First(); !j->Eof(); j->Next())
      rows.push_back(DBGetStr(j, "Text") + "|" + DBGetStr(j, "Beleg") + "|" + DBGetStr(j, "Kst"));
    return rows;
  }
  // "Text|Status|Msg|Beleg" of every pending row.
  std::vector<std::string> Pending() {
    std::vector<std::string> rows;
    auto* q = buch.qBuch.get();
    // The walk leaves the data set at its end. A test that then looks at the controls or books the
    // current row has to call First again.
    for (q->First(); !q->Eof(); q->Next())
      rows.push_back(DBGetStr(q, "Text") + "|" + DBGetStr(q, "Status") + "|" + DBGetStr(q, "Msg") + "|" +
                     DBGetStr(q, "Beleg"));
    return rows;
  }

  TModalScript script;
  TKaduBuch buch;
};

TEST_F(KaduBuch, ANewFileNameCreatesThePendingFile) {
  EXPECT_EQ(buch.lbPath->text(), "Datenbank wählen!");
  EXPECT_EQ(buch.getCt(), 0);
  ui.Yes();
  ChooseFile(File("pendent"));
  // The name was typed without an extension; the window adds kPendingExt itself.
  const std::string file = File("pendent") + kPendingExt;
  ASSERT_EQ(ui.Shown().size(), 1u);
  EXPECT_EQ(ui.Last().Lines().front(), "Die Datei " + file + " existiert nicht.");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(buch.DbFile, file);
  EXPECT_EQ(buch.lbPath->text().toStdString(), file);
  // The window is never shown in this test, so isVisible would be false for every child.
  // isVisibleTo tells whether the child would appear if the window did.
  EXPECT_TRUE(buch.fBuch->isVisibleTo(&buch));
  EXPECT_FALSE(buch.lTitel->isVisibleTo(&buch));
  EXPECT_EQ(buch.getCt(), 0);
  vlm::TVLMTable ini;
  // The table reaches the new file through the database name Databuch, with no path given.
  ini.SetDatabaseName("Databuch");
  ini.SetTableName("Ini");
  ini.Open();
  ASSERT_EQ(ini.RecordCount(), 1);
  EXPECT_EQ(DBGetStr(&ini, "Name"), "Version");
  EXPECT_EQ(DBGetStr(&ini, "Value"), "3.0");
  EXPECT_EQ(ini.FieldByName("Date").AsDateTime(), Day(2019, 4, 1));
  ini.Close();
}

TEST_F(KaduBuch, ANewNameIsCreatedOnlyWhenTheUserAgrees) {
  ui.No();
  ChooseFile(File("nein"));
  EXPECT_FALSE(std::filesystem::exists(File("nein") + kPendingExt));
  EXPECT_FALSE(buch.qBuch->Active());
  EXPECT_EQ(buch.lbPath->text(), "Datenbank wählen!");
}

TEST_F(KaduBuch, BookAllKeepsTheRefusedRowWithItsMessage) {
  // Row two names 9999 as its debit account and is refused; the rows around it are good. The empty
  // voucher stays empty in the journal, while the star is replaced by the next number, 1.
  NewFile({{kKtoExpense, kKtoBank, 10.0, "", "eins"},
           {"9999", kKtoBank, 20.0, "", "zwei"},
           {kKtoExpense, kKtoBank, 30.0, "*", "drei"}});
  QTest::mouseClick(buch.btBookAll, Qt::LeftButton);
  // One box sums up the whole run; a refused row does not open a box of its own.
  ASSERT_EQ(ui.Shown().size(), 1u);
  EXPECT_EQ(ui.Last().Text(), "2 gebucht\r\n1 fehler");
  const std::vector<std::string> pending = Pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0], "zwei|err|Konto Soll falsch|");
  EXPECT_EQ(Journal(), (std::vector<std::string>{"eins||", "drei|1|"}));
  // The controls follow the current row, so the refused row is made current before its colours and
  // message are checked.
  buch.qBuch->First();
  EXPECT_TRUE(buch.dStatus->autoFillBackground());
  EXPECT_EQ(buch.dMsg->palette().color(QPalette::Base), QColor(255, 255, 202));
  EXPECT_EQ(buch.dMsg->text(), "Konto Soll falsch");
}

TEST_F(KaduBuch, TheGridShowsARefusedRowInItsPlace) {
  NewFile({{kKtoExpense, kKtoBank, 10.0, "", "eins"},
           {"9999", kKtoBank, 20.0, "", "zwei"},
           {kKtoExpense, kKtoBank, 30.0, "", "drei"}});
  buch.show();
  buch.qBuch->First();
  // The second row, zwei, becomes current, and btBook handles just that one.
  buch.qBuch->Next();
  QTest::mouseClick(buch.btBook, Qt::LeftButton);
  EXPECT_EQ(ui.Last().Text(), "Konto Soll falsch");
  QAbstractItemModel* m = buch.fBuch->Grid().model();
  std::vector<std::string> shown;
  // Columns 2 and 3 hold the status and the debit account. Reading the model row by row shows that
  // the refused row keeps its second place and its neighbours have no status.
  for (int r = 0; r < m->rowCount(); ++r)
    shown.push_back(m->index(r, 2).data().toString().toStdString() + "|" + m->index(r, 3).data().toString().toStdString());
  EXPECT_EQ(shown, (std::vector<std::string>{"|" + std::string(kKtoExpense), "err|9999", "|" + std::string(kKtoExpense)}));
  buch.hide();
}

TEST_F(KaduBuch, EmptyVouchersBecomeAutomaticNumbers) {
  NewFile({{kKtoExpense, kKtoBank, 10.0, "", "eins"}, {kKtoExpense, kKtoBank, 20.0, "B7", "zwei"}});
  // The button puts a star only where the voucher is empty, so B7 stays.
  QTest::mouseClick(buch.btBeleg, Qt::LeftButton);
  EXPECT_EQ(Pending(), (std::vector<std::string>{"eins|||*", "zwei|||B7"}));
  buch.qBuch->First();
  QTest::mouseClick(buch.btBook, Qt::LeftButton);
  EXPECT_EQ(ui.Last().Text(), "gebucht");
  // The star turns into the number 1 on booking, and the booked row leaves the pending file.
  EXPECT_EQ(Journal(), std::vector<std::string>{"eins|1|"});
  EXPECT_EQ(Pending(), std::vector<std::string>{"zwei|||B7"});
}

TEST_F(KaduBuch, TheCostCentreGoesToThePendingFileAndBack) {
  NewFile({});
  Post(Day(2024, 5, 3), kKtoExpense, kKtoBank, 55.0, "Reparatur");
  // The journal holds a single row at this point, so the edit lands on the posting just made.
  dbm->aJournal->Edit();
  dbm->aJournal->FieldByName("Kst").SetAsString("K1");
  dbm->aJournal->Post();
  EXPECT_EQ(buch.importDb(dbm->aJournal.get(), kPendingFields, 1), 1);
  buch.qBuch->First();
  EXPECT_EQ(DBGetStr(buch.qBuch.get(), "Kst"), "K1");
  // Booking the copy adds a second row beside the original, so the journal shows the same text,
  // voucher and cost centre twice.
  ASSERT_TRUE(buch.mkJouBuch());
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Reparatur|1|K1", "Reparatur|1|K1"}));
}

TEST_F(KaduBuch, RemovingTheConnectionLeavesTheFile) {
  NewFile({{kKtoExpense, kKtoBank, 10.0, "", "eins"}});
  // The name is copied first, because removing the connection empties DbFile.
  const std::string file = buch.DbFile;
  QTest::mouseClick(buch.btPathDel, Qt::LeftButton);
  EXPECT_EQ(buch.lbPath->text(), "Datenbank wählen!");
  EXPECT_TRUE(buch.DbFile.empty());
  EXPECT_FALSE(buch.fBuch->isVisibleTo(&buch));
  EXPECT_TRUE(buch.lTitel->isVisibleTo(&buch));
  EXPECT_EQ(buch.getCt(), 0);
  // Nothing to book and nothing copied without a file.
  QTest::mouseClick(buch.btBookAll, Qt::LeftButton);
  EXPECT_TRUE(ui.Shown().empty());
  EXPECT_EQ(buch.importDb(dbm->aJournal.get(), kPendingFields, 1), 0);
  // Opening the same path again finds the one row, so only the connection was removed and not the
  // data.
  buch.Ini(file);
  EXPECT_EQ(buch.getCt(), 1);
}

TEST_F(KaduBuch, ClosingShowsTheErrorOfAnEditAndStaysOpen) {
  NewFile({{kKtoExpense, kKtoBank, 10.0, "", "eins"}});
  bool openAfterClose = false, closed = false;
  script.Then([&](QDialog& d) {
    auto& w = static_cast<TKaduBuch&>(d);
    w.edBetrag->setFocus();
    // Selecting all and deleting leaves the amount empty, which the window refuses to post.
    QTest::keyClick(w.edBetrag, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w.edBetrag, Qt::Key_Delete);
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    openAfterClose = w.isVisible();
    w.close();  // the close box as well
    // Both ways of closing must have failed for this to stay true: the button first, then the
    // close box.
    openAfterClose = openAfterClose && w.isVisible();
    // The field is still empty and the edit still pending, so typing 12 makes the row valid and
    // the next click closes the window.
    QTest::keyClicks(w.edBetrag, "12");
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    closed = !w.isVisible();
  });
  buch.exec();
  EXPECT_TRUE(openAfterClose);
  EXPECT_TRUE(closed);
  // Each of the two refused attempts showed one box; the closing that worked showed none.
  ASSERT_EQ(ui.Shown().size(), 2u);
  EXPECT_EQ(ui.Shown()[0].Message.Type, plat::gui::TMsgDlgType::mtError);
  buch.qBuch->First();
  EXPECT_EQ(buch.qBuch->FieldByName("Betrag").AsFloat(), 12.0);
}

}  // namespace
