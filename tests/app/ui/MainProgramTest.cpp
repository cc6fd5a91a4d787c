// The program as its main block builds it: every form created in order,
// the main window shown over fixture books files, its menus triggered and
// its boxes answered as a user would.
#include "app/ui/MainBlock.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data/services/Settings.h"
#include "app/ui/DataToolPages.h"
#include "app/ui/MainCommands.h"
#include "app/ui/MainWindow.h"
#include "app/ui/controls/PageControl.h"
#include "app/ui/windows/KaduBuch.h"
#include "app/ui/windows/VarForm.h"
#include "engine/components/VLMQuery.h"
#include "platform/gui/DBCtrls.h"
#include "platform/gui/Modal.h"
#include "platform/gui/ZButton.h"
#include "platform/os/ShellFolders.h"
#include "tests/app/data/books/SampleBooksFixture.h"
#include "tests/app/data/services/FolderFixture.h"
#include "tests/platform/gui/QtFixture.h"

namespace quvtest {
namespace {

// The sample books with a few postings, written by a data module of their
// own; Change runs on them before they are closed.
void MakeBooks(const std::string& File, const std::function<void(quv::Tdbm&)>& Change = {}) {
  // The hooks point at main and clock. Locals are destroyed in reverse order, so both have to be
  // declared before the data module that uses them.
  TRecordingMain main;
  TFixedClock clock;
  quv::TBooksHooks hooks;
  hooks.Main = &main;
  hooks.Clock = &clock;
  quv::Tdbm d(hooks);
  quv::MakeSampleBooks(d, File);
  quv::PostRandomEntries(d, 10, 1);
  // Calling an empty std::function throws, so the default argument has to be skipped here.
  if (Change) Change(d);
  d.VlmDatabase1->Close();
}

// Runs the whole program on books files of its own. A test prepares settings and files first, then
// Start or StartOwn creates the forms and shows the main window. Answers for message boxes go to
// Ui and those for modal dialogs to Script, both before the action that opens them. W, C, D, Open
// and Caption reach through P, so they may be called only while P holds the forms.
struct ProgramTest : TQtAppFirst, testing::Test {
  TFolderFixture Folders;
  TempDir Dir;
  plat::gui::TScriptedMessageUI Ui;
  plat::gui::TModalScript Script;
  TFixedClock Clock;
  std::unique_ptr<quv::TProgramForms> P;
  std::vector<std::string> Asked;  // the pages of the multi-page dialog asked for
  bool Confirm = false;

  ProgramTest() { quv::InitProgram(true); }
  // Closes the window before the forms are destroyed. A test that has already released P leaves
  // nothing to do here.
  ~ProgramTest() override {
    if (P) P->Main->close();
    P.reset();
  }
  std::string File(const char* Name) const { return Dir.File(Name); }
  // With a stand-in for the multi-page dialog that notes the page asked for.
  void Start(std::vector<std::string> Args) {
    Create(std::move(Args));
    // Set between Create and Show, since showing the window opens the books named in Args and may
    // already ask for a page. Confirm is false unless a test changes it, which counts as Cancel.
    P->Commands->VarFormExec = [this](std::string_view Page) {
      Asked.emplace_back(Page);
      return Confirm;
    };
    Show();
  }
  // With the forms the program ties together itself.
  void StartOwn(std::vector<std::string> Args) {
    Create(std::move(Args));
    Show();
  }
  void Create(std::vector<std::string> Args) {
    // The program expects its own name as the first argument, as in argv, so tests pass just what
    // follows it.
    Args.insert(Args.begin(), "quv2");
    P = quv::CreateForms(Args);
    // Set before the window is shown, so books opened by Show already see the fixed time.
    P->Dbm->Hooks().Clock = &Clock;
  }
  void Show() {
    P->Main->show();
    // Lets the events queued by show run before a test looks at the window.
    QApplication::processEvents();
  }
  quv::TKaduMain& W() { return *P->Main; }
  quv::TMainCommands& C() { return *P->Commands; }
  quv::Tdbm& D() { return *P->Dbm; }
  bool Open() { return D().aMan->Active(); }
  std::string Caption() { return W().windowTitle().toStdString(); }
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const plat::gui::TShown& s : Ui.Shown()) texts.push_back(s.Text());
    return texts;
  }
  // The state a user sees: pages or the big title, the data menus.
  void ExpectOpen(bool Open) {
    EXPECT_EQ(W().PageControl1->isVisible(), Open);
    EXPECT_EQ(W().lPgTitel->isVisible(), !Open);
    EXPECT_EQ(W().lPgTitel->text().toStdString(), "QUV2");
    EXPECT_EQ(C().mnExtras->menuAction()->isEnabled(), Open);
    EXPECT_EQ(C().mnBak->isEnabled(), Open);
    EXPECT_EQ(C().mnDBKompr->isEnabled(), Open);
    EXPECT_EQ(C().mnRenum->isVisible(), Open);
    // New books can be started whether or not books are open.
    EXPECT_TRUE(C().mnNeu->isEnabled());
  }
};

TEST_F(ProgramTest, TheFormsComeInTheirOrderAndTheMainWindowFirst) {
  Start({});
  EXPECT_EQ(P->Forms.Names(),
            (std::vector<std::string>{"KaduMain", "dbm", "DBForm", "AboutBox", "dbKalForm", "dbTool", "VarForm",
                                      "DBRtfForm", "NeuForm", "DateiDlg", "Skin", "PathForm", "Passwort",
                                      "KaduBuch"}));
  // The global accessors must lead to the forms of this run.
  EXPECT_EQ(quv::MainForm(), &W());
  EXPECT_EQ(quv::dbm(), &D());
  EXPECT_FALSE(Open());
  ExpectOpen(false);
  EXPECT_EQ(Caption(), "QUV2");
}

TEST_F(ProgramTest, TheFirstWordOpensOnlyAnExistingFileWithTheExactExtension) {
  MakeBooks(File("b.quv"));
  // The same content under an upper-case extension, so a refusal can come only from the name. This
  // needs a file system that tells the two names apart.
  std::filesystem::copy_file(File("b.quv"), File("b.QUV"));
  // Names a file that doesn't exist, so a start that took up this setting would be noticed.
  quv::IniWrite("", "DBFile", plat::os::Variant(File("vorher.quv")));
  struct Case {
    std::string Param;
    bool Opens;
  };
  for (const Case& c : {Case{File("b.QUV"), false}, Case{File("b.quv"), true}, Case{File("c.quv"), false},
                        Case{"", false}}) {
    SCOPED_TRACE(c.Param);
    Start(c.Param.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Param});
    EXPECT_EQ(Open(), c.Opens);
    ExpectOpen(c.Opens);
    EXPECT_EQ(Caption(), c.Opens ? "QUV2   [" + quv::ShortPath(c.Param, 70) + "]" : "QUV2");
    // A refused parameter leaves the stored file name in place. An accepted one replaces it for
    // this run, but isn't written back to DBFile.
    EXPECT_EQ(D().VlmDatabase1->DatabaseFileName(), c.Opens ? c.Param : File("vorher.quv"));
    EXPECT_EQ(quv::IniRead("", "DBFile"), File("vorher.quv"));
    // Naming a missing file must not create it.
    EXPECT_FALSE(std::filesystem::exists(File("c.quv")));
    W().close();
    // Releases the forms, so the next round creates them anew and reads the settings again.
    P.reset();
  }
}

TEST_F(ProgramTest, ALongPathIsShortenedInTheCaption) {
  // 60 letters and the 16 of "/buchhaltung.quv" make 76, so the path is longer than 70 wherever
  // the temporary folder lies.
  const std::string folder = File(std::string(60, 'x').c_str());
  std::filesystem::create_directories(folder);
  const std::string books = folder + "/buchhaltung.quv";
  MakeBooks(books);
  Start({books});
  const std::string caption = Caption();
  ASSERT_EQ(caption.rfind("QUV2   [", 0), 0u);
  ASSERT_EQ(caption.back(), ']');
  // "QUV2   [" has 8 characters. Taking 9 off the length drops them and the closing bracket, which
  // leaves the path alone.
  const std::string shown = caption.substr(8, caption.size() - 9);
  EXPECT_LE(shown.size(), 70u);
  EXPECT_EQ(shown, quv::ShortPath(books, 70));
  EXPECT_NE(shown, books);
}

TEST_F(ProgramTest, DefLetsAFinalPostingBeChanged) {
  // Status 1 marks a posting as final; here each posting of the journal gets it.
  MakeBooks(File("b.quv"), [](quv::Tdbm& d) { d.exec("update Journal set Status=\"1\""); });
  quv::IniWrite("", "DBFile", plat::os::Variant(File("b.quv")));
  struct Case {
    const char* Param;
    const char* Refusal;
  };
  for (const Case& c : {Case{"-def", ""}, Case{"-DEF", "Definitiv verbucht!"}, Case{"", "Definitiv verbucht!"}}) {
    SCOPED_TRACE(c.Param);
    Start(*c.Param ? std::vector<std::string>{c.Param} : std::vector<std::string>{});
    EXPECT_FALSE(Open());
    // Without a file among the arguments the program starts with closed books, so the test opens
    // those named by DBFile itself.
    ASSERT_TRUE(D().DBOpen(false));
    std::string refusal;
    try {
      D().aJournal->First();
      // Edit is the call that is refused. Cancel is reached when it is allowed and leaves the
      // record as it was. An empty refusal therefore means that no exception came; "-DEF" is
      // refused because the switch is compared with its case.
      D().aJournal->Edit();
      D().aJournal->Cancel();
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, c.Refusal);
    W().close();
    P.reset();
  }
}

TEST_F(ProgramTest, ZoomOutsideItsRangeStartsAt100AndClosingWritesWidthsAndPosition) {
  // 250 lies outside the range and "abc" is no number; both fall back to 100.
  for (const char* zoom : {"250", "abc"}) {
    SCOPED_TRACE(zoom);
    quv::IniWrite("", "Zoom", plat::os::Variant(std::string(zoom)));
    Start({});
    EXPECT_EQ(C().Books.Zoom, 100);
    EXPECT_EQ(W().property("Tag").toInt(), 100);
    W().close();
    P.reset();
  }
  quv::IniWrite("", "Zoom", plat::os::Variant(std::string("150")));
  Start({});
  EXPECT_EQ(C().Books.Zoom, 150);
  W().move(40, 30);
  W().close();
  P.reset();
  const std::string name = "KaduMain";
  EXPECT_NE(quv::IniRead("", "FJou.Width", "none"), "none");
  EXPECT_EQ(quv::IniRead("", "FKto.Width", "none"), "1");
  EXPECT_NE(quv::IniRead("", name + ".top", "none"), "none");
  EXPECT_NE(quv::IniRead("", name + ".left", "none"), "none");
  // Closing stores the place of the main window but not its size, so these two keys stay missing.
  EXPECT_EQ(quv::IniRead("", name + ".Width", "none"), "none");
  EXPECT_EQ(quv::IniRead("", name + ".Height", "none"), "none");
}

TEST_F(ProgramTest, EmptyClientTableAsksForNewBooksAndCancelLeavesThemClosed) {
  MakeBooks(File("b.quv"), [](quv::Tdbm& d) { d.exec("delete from Mandant"); });
  Start({File("b.quv")});
  // Asked once, although opening and showing both refresh the window: the cancelled page closes
  // the books, and nothing is left to ask for.
  EXPECT_EQ(Asked, std::vector<std::string>{"neu"});
  EXPECT_FALSE(Open());
  ExpectOpen(false);
  EXPECT_EQ(Caption(), "QUV2");
}

TEST_F(ProgramTest, AShowActiveCalledWhileItRunsRunsAfterItNotInsideIt) {
  MakeBooks(File("b.quv"), [](quv::Tdbm& d) { d.exec("delete from Mandant"); });
  Start({});
  // depth counts the handler calls now running and deepest keeps their maximum; a nested
  // ShowActive that ran at once would raise it to 2.
  int depth = 0, deepest = 0;
  C().VarFormExec = [&](std::string_view Page) {
    Asked.emplace_back(Page);
    deepest = std::max(deepest, ++depth);
    // Run on the spot, this would ask again and call itself without end. Put off until the running
    // call is over, it finds the books closed by the refusal, so "neu" is asked for just once.
    C().ShowActive();
    --depth;
    return false;
  };
  // The books are opened here and not through Start, so that the handler set above is the one that
  // gets asked.
  D().VlmDatabase1->SetDatabaseFileName(File("b.quv"));
  D().DBOpen(true);
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(Asked, std::vector<std::string>{"neu"});
  ExpectOpen(false);
}

TEST_F(ProgramTest, BooksWithoutAccountsOpenOnTheAccountsPage) {
  MakeBooks(File("b.quv"), [](quv::Tdbm& d) {
    d.exec("delete from Journal");
    d.exec("delete from Konto");
  });
  Start({});
  // The chart page inserts accounts; asked again only while there are none.
  C().VarFormExec = [this](std::string_view Page) {
    Asked.emplace_back(Page);
    D().exec("insert into Konto (Id, KtoNr, Kat, Art) values ('1000', '1000', '1', '1')");
    // The row went in by SQL, so the open table has to be read again before it shows the account.
    // With an account present, the chart isn't asked for a second time.
    D().aKonto->Refresh();
    return true;
  };
  D().VlmDatabase1->SetDatabaseFileName(File("b.quv"));
  ASSERT_TRUE(D().DBOpen(true));
  EXPECT_TRUE(Open());
  EXPECT_EQ(Asked, std::vector<std::string>{"vkto"});
  // The books stay open, but on the accounts page instead of their usual one.
  EXPECT_EQ(W().PageControl1->currentWidget(), W().TabKonto);
  EXPECT_EQ(W().lTitel->text().toStdString(), "Konto");
}

TEST_F(ProgramTest, ThePendingButtonShowsItsPictureExactlyWhenThePendingFileHoldsRows) {
  const std::string pending = File("pendent.quv");
  {
    vlm::TVLMDatabase db;
    db.SetDatabaseName("Pendent");
    db.SetDatabaseFileName(pending);
    db.CreateDatabase();
    db.Open();
    vlm::TVLMQuery q;
    // The query reaches the database through the shared name "Pendent", not through a pointer to
    // db.
    q.SetDatabaseName("Pendent");
    q.SetSQLText("create table Buch (Nr INTEGER, Text VARCHAR(20))");
    q.ExecSQL();
    db.Close();
  }
  // The books themselves keep the path of the pending file, under "buchx.db", so the program
  // learns it by opening them.
  MakeBooks(File("b.quv"), [&](quv::Tdbm& d) { quv::DBLookupSet(d.aIni.get(), "buchx.db", pending); });
  Start({File("b.quv")});
  // -1 stands for no picture: the file and its table exist, but the table has no rows.
  EXPECT_EQ(W().btPendent->ImageIndex(), -1);
  W().close();
  P.reset();
  {
    vlm::TVLMDatabase db;
    db.SetDatabaseName("Pendent");
    db.SetDatabaseFileName(pending);
    db.Open();
    vlm::TVLMQuery q;
    q.SetDatabaseName("Pendent");
    q.SetSQLText("insert into Buch values (1, 'wartet')");
    q.ExecSQL();
    db.Close();
  }
  Start({File("b.quv")});
  // One row is enough, and the restarted program sees it while opening the books.
  EXPECT_EQ(W().btPendent->ImageIndex(), quv::TMainCommands::kPendingImage);
  // An index beyond the list would draw nothing, so the picture itself is checked as well.
  EXPECT_FALSE(W().btPendent->ImageList()->Image(quv::TMainCommands::kPendingImage).isNull());
}

TEST_F(ProgramTest, TheProgramsOwnDialogAsksForTheClientDataAndTheChart) {
  auto noClient = [](quv::Tdbm& d) { d.exec("delete from Mandant"); };
  auto noAccounts = [](quv::Tdbm& d) {
    d.exec("delete from Journal");
    d.exec("delete from Konto");
  };
  auto typeClient = [](quv::TVarForm& f) {
    f.edName->setFocus();
    QTest::keyClicks(f.edName, "Gemeinde Muster");
    f.edOrt->setFocus();
    QTest::keyClicks(f.edOrt, "9999 Musterdorf");
    f.edDatum->setFocus();
    QTest::keyClicks(f.edDatum, "01.01.2025");
    QTest::mouseClick(f.btOk, Qt::LeftButton);
  };
  struct Case {
    const char* Name;
    std::function<void(quv::Tdbm&)> Change;
    std::function<void(quv::TVarForm&)> Answer;  // empty: Escape
    std::string Title;
    bool Opens;
    bool OnAccounts;
  };
  // Escape has two outcomes. Without client data the books are closed again; without accounts they
  // stay open, on the accounts page.
  for (const Case& c : {Case{"escape.quv", noClient, {}, "Buchhaltung eröffnen", false, false},
                        Case{"neu.quv", noClient, typeClient, "Buchhaltung eröffnen", true, false},
                        Case{"konten.quv", noAccounts, {}, "Konten einfügen", true, true}}) {
    SCOPED_TRACE(c.Name);
    MakeBooks(File(c.Name), c.Change);
    std::string title;
    // Queued before the start, because the dialog opens while the main window is being shown. The
    // title is copied out, as the form is looked at just while it is up.
    Script.Then([&](QDialog& Shown) {
      auto* form = dynamic_cast<quv::TVarForm*>(&Shown);
      ASSERT_NE(form, nullptr);
      title = form->Titel->text().toStdString();
      if (c.Answer) c.Answer(*form);
    });
    StartOwn({File(c.Name)});
    // Shows that the dialog did come up; otherwise the handler and its checks would not have run.
    EXPECT_EQ(Script.Pending(), 0u);
    EXPECT_EQ(title, c.Title);
    EXPECT_EQ(Open(), c.Opens);
    ExpectOpen(c.Opens);
    if (c.Opens) {
      // Compared as two truth values, so one line covers the books that open on the accounts and
      // those that must not.
      EXPECT_EQ(W().PageControl1->currentWidget() == W().TabKonto, c.OnAccounts);
    }
    if (c.Answer) {
      EXPECT_EQ(quv::DBGetStr(D().aMan.get(), "Name"), "Gemeinde Muster");
    }
    W().close();
    P.reset();
  }
}

TEST_F(ProgramTest, ThePendingButtonsReachTheProgramsPendingWindowOnTheBooksFile) {
  const std::string pending = File("pendent.quvp");
  {
    // The pending window creates its own file here. The block ends its life before the program
    // opens the same file.
    quv::TKaduBuch made;
    made.Ini(pending);
    ASSERT_TRUE(made.OpenDb({}, true));
  }
  MakeBooks(File("b.quv"), [&](quv::Tdbm& d) { quv::DBLookupSet(d.aIni.get(), "buchx.db", pending); });
  StartOwn({File("b.quv")});
  EXPECT_EQ(W().btPendent->ImageIndex(), -1);
  // The copy button takes the journal's current posting, so its text is kept to recognise the row
  // later.
  D().aJournal->Last();
  const std::string text = quv::DBGetStr(D().aJournal.get(), "Text");
  // Drops earlier messages, so that Boxes holds the answer to the copy alone.
  Ui.Clear();
  QTest::mouseClick(W().btPenCopy, Qt::LeftButton);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Kopiert"});

  std::string file, firstText;
  // Starts at -1, so a handler that did not run can't pass for an empty pending file.
  int rows = -1;
  bool booking = false;
  Script.Then([&](QDialog& Shown) {
    auto* form = dynamic_cast<quv::TKaduBuch*>(&Shown);
    ASSERT_NE(form, nullptr);
    file = form->DbFile;
    rows = form->getCt();
    booking = form->pBuch->isVisible();
    // Moves to the first row to read its text. The handler just collects values; they are compared
    // after the window has closed.
    form->qBuch->First();
    firstText = quv::DBGetStr(form->qBuch.get(), "Text");
  });
  QTest::mouseClick(W().btPendent, Qt::LeftButton);
  EXPECT_EQ(Script.Pending(), 0u);
  EXPECT_EQ(file, pending);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(firstText, text);
  EXPECT_TRUE(booking);
  // The button had no picture before; the copied row must change that without a restart.
  EXPECT_EQ(W().btPendent->ImageIndex(), quv::TMainCommands::kPendingImage);
}

TEST_F(ProgramTest, TheListsReachTheProgramsDataToolWhileItRuns) {
  EXPECT_EQ(quv::DataToolPages(), nullptr);
  StartOwn({});
  auto* tool = dynamic_cast<quv::TDataToolWindow*>(quv::DataToolPages());
  ASSERT_NE(tool, nullptr);
  W().close();
  P.reset();
  // The pointer is global and has to go back to null with the program, or later callers would
  // reach a destroyed window.
  EXPECT_EQ(quv::DataToolPages(), nullptr);
}

TEST_F(ProgramTest, AutomaticFinalPostingRunsWhenTheBooksOpen) {
  MakeBooks(File("b.quv"), [](quv::Tdbm& d) {
    quv::DBLookupSet(d.aIni.get(), "DefBuchTage", "30");
    d.exec("update Journal set DatMut='2023-04-15 23:00:00' where Ref=1");
    d.exec("update Journal set DatMut='2023-04-16 00:00:00' where Ref=2");
  });
  // Noon on 15 May; 30 days back is 15 April. Whole days count: the posting changed on 15 April at
  // 23:00 is final although just 29 days and 13 hours old, and the one of 16 April at 00:00 is
  // not.
  Clock.Time = Day(2023, 5, 15) + 0.5;
  Start({});
  D().VlmDatabase1->SetDatabaseFileName(File("b.quv"));
  ASSERT_TRUE(D().DBOpen(true));
  EXPECT_EQ(D().getCount("Journal", "Status='1'"), 1);
  // Together with the total above, this shows that the single final posting is Ref 1.
  EXPECT_EQ(D().getCount("Journal", "Status='1' and Ref=1"), 1);
}

// Started on the books file, the window refreshes twice: opening runs
// ShowActive, then showing does. The second makes final what is due by
// then: a start across midnight makes one more day's postings final, and so
// does a posting changed while the second asks for the chart.
TEST_F(ProgramTest, StartedOnBooksTheFinalPostingFollowsTheLastRefresh) {
  struct Case {
    const char* Name;
    bool MidnightBetween;
    bool NoAccounts;  // each refresh asks for the chart
    int Final;        // the final postings are Ref 1 to this
  };
  // With the clock on 15 May only Ref 1 is due. In the second case the clock reaches 16 May, and
  // 30 days back then covers Ref 2. In the third the date stays, but Ref 2 is moved back to 15
  // April.
  for (const Case& c : {Case{"a.quv", false, false, 1}, Case{"b.quv", true, false, 2},
                        Case{"c.quv", false, true, 2}}) {
    SCOPED_TRACE(c.Name);
    MakeBooks(File(c.Name), [&c](quv::Tdbm& d) {
      quv::DBLookupSet(d.aIni.get(), "DefBuchTage", "30");
      d.exec("update Journal set DatMut='2023-04-15 23:00:00' where Ref=1");
      d.exec("update Journal set DatMut='2023-04-16 00:00:00' where Ref=2");
      if (c.NoAccounts) d.exec("delete from Konto");
    });
    // 0.99 of a day is about 23:45, so the 0.01 set later, about 00:14, lies on the next day.
    Clock.Time = Day(2023, 5, 15) + 0.99;
    // Create and Show are called apart, so that both handlers below are in place before the books
    // open.
    Create({File(c.Name)});
    int refreshes = 0;
    // The program's own handler is kept and called on, so the pending window still learns its
    // file.
    std::function<void(const std::string&)> pending = C().PendingIni;
    // Every refresh of open books tells the pending window its file first.
    C().PendingIni = [&, c](const std::string& Pending) {
      // The step comes in the second refresh, so the first has already worked with 15 May.
      if (++refreshes == 2 && c.MidnightBetween) Clock.Time = Day(2023, 5, 16) + 0.01;
      if (pending) pending(Pending);
    };
    C().VarFormExec = [&](std::string_view Page) {
      Asked.emplace_back(Page);
      // The page is noted before the test, so 2 means the second request, made during the second
      // refresh.
      if (Asked.size() == 2) D().exec("update Journal set DatMut='2023-04-15 12:00:00' where Ref=2");
      return false;
    };
    // Asked belongs to the fixture and would otherwise carry over the pages of the round before.
    Asked.clear();
    Show();
    ASSERT_TRUE(Open());
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(Asked.size(), c.NoAccounts ? 2u : 0u);
    EXPECT_EQ(D().getCount("Journal", "Status='1'"), c.Final);
    // Equal to the total above, so the final postings are exactly Ref 1 to Final and no others.
    EXPECT_EQ(D().getCount("Journal", "Status='1' and Ref<=" + std::to_string(c.Final)), c.Final);
    P->Main->close();
    P.reset();
  }
}

TEST_F(ProgramTest, TheDeleteCommandsOfTheMenusAskForJa) {
  // Three postings are made final, to show that deleting the journal removes those as well.
  MakeBooks(File("b.quv"), [](quv::Tdbm& d) { d.exec("update Journal set Status=\"1\" where Ref<4"); });
  Start({File("b.quv")});
  ASSERT_TRUE(Open());
  // The answer is queued first, since trigger doesn't return before the question is answered.
  Ui.Type("ja").Ok();
  C().mnBuchJouDel->trigger();
  EXPECT_EQ(D().getCount("Journal", ""), 0);
  // With the postings gone, no account may keep a Betre that differs from its Betra.
  EXPECT_EQ(D().getCount("Konto", "Betre<>Betra"), 0);
  EXPECT_EQ(Ui.Last().Text(), "Journal gelöscht");

  // The answer has to be the word alone: a trailing blank already counts as a refusal. Upper case
  // is accepted, as "JA" shows below.
  for (const char* typed : {"ja ", "nein"}) {
    Ui.Clear();
    Ui.Type(typed).Ok();
    C().mnBuchhaltungDel->trigger();
    EXPECT_TRUE(std::filesystem::exists(File("b.quv"))) << typed;
    EXPECT_TRUE(Open());
  }
  Ui.Clear();
  Ui.Type("JA").Ok();
  C().mnBuchdateiDel->trigger();
  EXPECT_FALSE(std::filesystem::exists(File("b.quv")));
  EXPECT_EQ(Ui.Last().Text(), "Buchhaltung gelöscht!");
  // Deleting the file also closes the books, and the window goes back to its state without them.
  ExpectOpen(false);
  EXPECT_EQ(Caption(), "QUV2");
}

TEST_F(ProgramTest, NewOnAnExistingFileAndTheBackupThroughTheWindow) {
  MakeBooks(File("b.quv"));
  Start({File("b.quv")});
  auto pick = [this](const std::string& Name) {
    // Types the name into the field that Qt's own file dialog calls fileNameEdit and presses
    // Return. The name is captured by value, because pick has returned long before the dialog
    // opens.
    Script.Then([Name](QDialog& Shown) {
      auto* edit = Shown.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(edit, nullptr);
      edit->setText(QString::fromStdString(Name));
      QTest::keyClick(edit, Qt::Key_Return);
    });
  };
  pick(File("b.quv"));
  // Choosing an existing file for new books is refused, and the books now open stay open.
  QTest::mouseClick(C().btNeu, Qt::LeftButton);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Datei bereits vorhanden!"});
  EXPECT_TRUE(Open());

  Ui.Clear();
  pick(File("sicher.quv"));
  // The backup goes to a new file, and the books must be open again for work once it is done.
  C().mnBak->trigger();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Kopiert: " + File("sicher.quv")});
  EXPECT_TRUE(Open());
  ExpectOpen(true);

  QTest::mouseClick(C().btClose, Qt::LeftButton);
  EXPECT_FALSE(Open());
  ExpectOpen(false);
}

// ---- the program as a process ------------------------------------------------------

constexpr const char* kHome = "QUV_PROGRAM_TEST_HOME";
// The paths travel in the environment, because the child's command line belongs to the test
// runner.
constexpr const char* kBooks = "QUV_PROGRAM_TEST_BOOKS";

// Run by the test below in a process of its own: the main block over the
// books file, with the main window closed once it shows the open books.
TEST(ProgramChild, DISABLED_Run) {
  const char* home = std::getenv(kHome);
  const char* books = std::getenv(kBooks);
  ASSERT_TRUE(home && books);
  // Copied into a string that the provider captures by value, so it doesn't depend on this scope
  // or on the environment.
  const std::string base = home;
  plat::os::SetShellFolderProvider(
      [base] { return plat::os::TShellFolders{base + "/prog/quv2", base + "/docs", base + "/config"}; });
  TestApp();
  // RunMainBlock returns only after the program has ended, so a timer in its event loop has to
  // close the window. As a child of the application it needs no owner here.
  auto* closer = new QTimer(qApp);
  QObject::connect(closer, &QTimer::timeout, [] {
    QWidget* main = quv::MainForm();
    // The pointers are tested before they are used, as the timer may fire while the forms are
    // still being made. The splash must be gone too, so the close comes after the start has
    // finished.
    if (main && main->isVisible() && quv::dbm() && quv::dbm()->aMan->Active() && !quv::Splash()) main->close();
  });
  closer->start(20);
  EXPECT_EQ(quv::RunMainBlock({"quv2", books}), 0);
}

TEST(Program, StartedWithABooksFileItExitsCleanlyWhenItsMainWindowCloses) {
  TempDir dir;
  for (const char* sub : {"prog", "docs", "config"}) std::filesystem::create_directories(dir.File(sub));
  const std::string books = dir.File("docs/b.quv");
  {
    // Writes the books in this process; MakeBooks closes them before the child opens the file.
    TestApp();
    MakeBooks(books);
  }
  const std::string log = dir.File("child.log");
  // /proc/<pid>/exe is this test program itself. The pid has to be written out, since /proc/self
  // would mean the shell. The quotes keep paths with blanks whole, and the child test runs only
  // because disabled tests are asked for.
  const std::string cmd = std::string(kHome) + "='" + dir.File("") + "' " + kBooks + "='" + books +
                          "' QT_QPA_PLATFORM=offscreen /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_also_run_disabled_tests --gtest_filter=ProgramChild.DISABLED_Run >'" + log +
                          "' 2>&1";
  // 0 means that the child ended normally with exit code 0, so a crash while shutting down fails
  // the test too; its log is then printed.
  const int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << std::ifstream(log).rdbuf();
  const std::string settings = TFolderFixture::Read(dir.File("config/QUV2/quv2.ini"));
  // The widths and the position are written when the window closes, so finding them proves that
  // the child got that far.
  EXPECT_NE(settings.find("FJou.Width="), std::string::npos) << settings;
  EXPECT_NE(settings.find("KaduMain.top="), std::string::npos) << settings;
  // No temporary file may be left beside the books once the program has ended.
  EXPECT_FALSE(std::filesystem::exists(books + ".tmp"));
}

}  // namespace
}  // namespace quvtest
