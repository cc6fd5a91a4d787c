#pragma once
// The main window shown over the sample books with a few more accounts: the
// finance account 1020 (synonym "POST"), rent 3000, revenue 3200 (synonym
// "ERL"), material 4000, and one booked rent of 100.00 on 15.05.2024.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "app/data/books/SampleBooks.h"
#include "app/ui/MainWindow.h"
#include "app/ui/controls/PageControl.h"
#include "app/ui/windows/DBForm.h"
#include "platform/gui/DBCtrls.h"
#include "platform/gui/Modal.h"
#include "platform/gui/ZButton.h"
#include "tests/app/data/books/SampleBooksFixture.h"
#include "tests/platform/gui/QtFixture.h"

namespace quvtest {

inline void AddTestAccount(quv::Tdbm& Dbm, const char* Nr, const char* Kat, const char* Name,
                           const char* Synonym = "") {
  vlm::TVLMTable& k = *Dbm.aKonto;
  k.Append();
  k.FieldByName("Id").SetAsString(Nr);
  k.FieldByName("KtoNr").SetAsString(Nr);
  if (*Synonym) k.FieldByName("Synonym").SetAsString(Synonym);
  k.FieldByName("Kat").SetAsString(Kat);
  k.FieldByName("Art").SetAsString("1");
  k.FieldByName("Bezeichnung").SetAsString(Name);
  for (const char* f : {"Betra", "Betre", "Betrvj"}) k.FieldByName(f).SetAsCurrency(0);
  k.Post();
}

class MainWindowTest : public TQtAppFirst, public SampleBooksTest {
protected:
  MainWindowTest() {
    {
      const quv::TRulesOff off(*dbm);
      AddTestAccount(*dbm, "1020", "1", "Postkonto", "POST");
      AddTestAccount(*dbm, "3000", "3", "Mietaufwand");
      AddTestAccount(*dbm, "3200", "4", "Erlöse", "ERL");
      AddTestAccount(*dbm, "4000", "3", "Material");
    }
    dbm->aKto1->Refresh();
    dbm->aKonto->Refresh();
    Post(Day(2024, 5, 15), "1000", "3000", 100, "Miete");
    MietRef = dbm->aJournal->FieldByName("Ref").AsInteger();
    win = std::make_unique<quv::TKaduMain>();
    win->BuchTimer->setInterval(30);
    win->resize(900, 650);
    win->show();
    Activate();
  }
  ~MainWindowTest() override { win.reset(); }

  quv::TKaduMain& W() { return *win; }
  plat::db::TDataSet& Jou() { return *dbm->aJournal; }
  int Rows() { return dbm->getCount("Journal", ""); }
  void Click(plat::gui::TZButton* B) { QTest::mouseClick(B, Qt::LeftButton); }
  // Replaces the text of an edit as a user would.
  void Type(QWidget* Edit, const char* Text) {
    Edit->setFocus();
    QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Edit, Qt::Key_Backspace);
    QTest::keyClicks(Edit, QString::fromUtf8(Text));
  }
  // Types Amount into "Betrag" and clicks OK: the posting is booked and the
  // next one waits in insert state.
  void BookAndGoOn(const char* Amount) {
    Type(W().eBetrag, Amount);
    Click(W().btBuchOk);
    ASSERT_EQ(Jou().State(), plat::db::dsInsert);
  }
  std::string Str(const QLineEdit* E) { return E->text().toStdString(); }
  std::string Str(const QComboBox* B) { return B->currentText().toStdString(); }
  std::string Str(const QLabel* L) { return L->text().toStdString(); }
  // The texts of the boxes shown so far.
  std::vector<std::string> Boxes() {
    std::vector<std::string> t;
    for (const auto& s : ui.Shown()) t.push_back(s.Text());
    return t;
  }
  void ClickTab(QWidget* Page) {
    QTabBar* bar = W().PageControl1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(W().PageControl1->indexOf(Page)).center());
  }
  // Chooses the finance account Nr in the pick window "btFinanzkt" opens.
  void ChooseFinance(const char* Nr) {
    plat::gui::TModalScript script;
    script.Then([&](QDialog& form) {
      auto& pick = static_cast<quv::TDBForm&>(form);
      ASSERT_EQ(pick.windowTitle().toStdString(), "Finanz-Konto wählen");
      ASSERT_TRUE(dbm->aKonto->Locate("KtoNr", plat::os::Variant(std::string(Nr)), 0));
      QTest::mouseClick(pick.btOk, Qt::LeftButton);
    });
    Click(W().btFinanzkt);
    ASSERT_EQ(script.Shown(), 1);
    Activate();
  }
  // The main window active again after a modal form.
  void Activate() {
    win->activateWindow();
    QApplication::setActiveWindow(win.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
  }

  std::unique_ptr<quv::TKaduMain> win;
  int32_t MietRef = 0;
};

}  // namespace quvtest
