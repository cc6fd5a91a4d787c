/*
 * These tests drive the session layer of the engine through a running engine scope and a books
 * file made afresh for each test. They follow a name from the session list to a session, from the
 * session to its database components, and from there to the datasets that open through them.
 * Sessions and databases are found by name regardless of case, and a database name that no
 * component carries gets a temporary component. Users of a database are counted, and the count
 * together with the keep-connection setting decides whether it closes. The default session is
 * shared state, so a test that changes its settings or handlers does so before it opens anything.
 */
#include "engine/components/VLMSessions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "tests/engine/components/ComponentTestUtil.h"
#include "tests/engine/components/LocalCursorTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;
using quvtest::DatabaseErrorOf;
using quvtest::TEngineDataSetDouble;

namespace {

// Components declared in a test body are destroyed before the members of this fixture, so they are
// freed while the engine scope still exists. Database components created in a test therefore have
// to be locals of that test or belong to a local owner.
class Sessions : public ::testing::Test {
protected:
  TVLMSessionList& List() { return *EngineSessionList(); }
  TVLMSession& Default() { return *GetDefaultSession(); }

  // A component on the books file, made by the program.
  void Books(TVLMDatabase& Database) {
    Database.SetDatabaseName("Buch");
    Database.SetDatabaseFileName(path);
  }

  void SetUp() override {
    // A local component, gone again when SetUp returns. The file stays, but no component named
    // Buch is left in the default session, and tests that expect a DatabaseCount of 0 depend on
    // that.
    TVLMDatabase maker;
    Books(maker);
    maker.CreateDatabase();
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  TVLMEngineScope engine;
  quvtest::TempDir dir;
  // Built from dir, so it has to stay declared after it.
  std::string path = dir.File("buch.quv");
};

// Something that owns components, as a form or a data module does.
class TForm : public plat::db::TComponent {};

}  // namespace

TEST_F(Sessions, StartUpMakesTheDefaultSession) {
  ASSERT_EQ(List().Count(), 1);
  // An empty name finds the default session, and the lookup below with "dEFAULT" shows that case
  // is ignored.
  TVLMSession* session = List().FindSession("");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->SessionName(), "Default");
  EXPECT_TRUE(session->IsDefault());
  EXPECT_EQ(List().FindSession("dEFAULT"), session);
  EXPECT_EQ(&List().GetSessionByName("Default"), session);
  // FindSession answers null for an unknown name, where GetSessionByName raises an error.
  EXPECT_EQ(List().FindSession("Nope"), nullptr);
}

TEST_F(Sessions, AnUnknownSessionNameRaises20002) {
  std::string message;
  EXPECT_EQ(CodeOf([&] { List().GetSessionByName("Nope"); }, &message), 20002);
  // A match from position 0 checks just the beginning of the text, so the message may go on after
  // the quoted name.
  EXPECT_EQ(message.rfind("Invalid session name 'Nope'", 0), 0u) << message;
}

TEST_F(Sessions, TheDefaultHandleExistsWhileTheDefaultSessionIsActive) {
  // Closed first so that the test starts from an inactive session whatever state start-up left it
  // in.
  Default().Close();
  EXPECT_FALSE(Default().Active());
  EXPECT_EQ(CodeOf([] { GetDefaultComponentManager(); }), 20007);
  Default().Open();
  EXPECT_NE(Default().CurrentHandle(), nullptr);
  EXPECT_EQ(GetDefaultComponentManager(), Default().CurrentHandle());
  // Opening also made the session the current one. The close that follows takes that back, and the
  // current session is then null.
  EXPECT_EQ(List().CurrentSession(), &Default());
  Default().Close();
  EXPECT_EQ(CodeOf([] { GetDefaultComponentManager(); }), 20007);
  EXPECT_EQ(List().CurrentSession(), nullptr);
}

TEST_F(Sessions, ANamedSessionActivatesTheDefaultOneFirstAndGivesTheCurrentHandleBack) {
  // The name is not known yet, so OpenSession makes the session as well as opening it, and the
  // default session becomes active along the way. The later call with "ZWEITE" finds the same
  // object instead of making another.
  TVLMSession& named = List().OpenSession("Zweite");
  EXPECT_TRUE(named.Active());
  EXPECT_TRUE(Default().Active());
  EXPECT_NE(named.CurrentHandle(), Default().CurrentHandle());
  EXPECT_EQ(&List().OpenSession("ZWEITE"), &named);
  // Made current explicitly, so that closing it shows whom the current place falls back to.
  List().SetCurrentSession(&named);
  EXPECT_EQ(List().CurrentSession(), &named);
  named.Close();
  EXPECT_EQ(List().CurrentSession(), &Default());
  std::vector<std::string> names;
  // The named session is closed by now but still listed: the list holds sessions, active or not.
  List().GetSessionNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Default", "Zweite"}));
}

TEST_F(Sessions, NameRulesAndTheirTexts) {
  TVLMSession session;
  std::string startup;
  // The handler runs before the name is checked: Open fails for the missing name, yet startup has
  // been set.
  session.OnStartup = [&](plat::db::TComponent&) { startup = "called"; };
  EXPECT_EQ(DatabaseErrorOf([&] { session.Open(); }), "Session name missing");
  EXPECT_EQ(startup, "called");
  // The session is still inactive here, so the refusal comes from the name alone, which equals
  // "Default" apart from case.
  EXPECT_EQ(DatabaseErrorOf([&] { session.SetSessionName("default"); }), "Duplicate session name 'default'");
  session.SetSessionName("Eigene");
  session.Open();
  // An active session locks both its name and the switch to automatic naming. It has to be closed
  // before either can change.
  EXPECT_EQ(DatabaseErrorOf([&] { session.SetSessionName("Andere"); }),
            "Cannot perform this operation on an active session");
  EXPECT_EQ(DatabaseErrorOf([&] { session.SetAutoSessionName(true); }),
            "Cannot perform this operation on an active session");
}

TEST_F(Sessions, AutomaticSessionNamesTakeTheLowestFreeNumber) {
  // Three owners, because one owner cannot have a second session beside an automatically named
  // one.
  TForm form1, form2, form3;
  TVLMSession& s1 = form1.Create<TVLMSession>(&form1);
  s1.SetName("Session1");
  s1.SetAutoSessionName(true);
  // The name is the component name, an underscore and the lowest number not in use, here 1.
  EXPECT_EQ(s1.SessionName(), "Session1_1");
  EXPECT_FALSE(s1.IsSessionNameStored());
  EXPECT_EQ(DatabaseErrorOf([&] { s1.SetSessionName("X"); }),
            "Cannot modify SessionName while AutoSessionName is enabled");

  TVLMSession& s2 = form2.Create<TVLMSession>(&form2);
  // The same component name as s1, which is possible because the owners differ. Number 1 is held
  // by s1, so this one becomes Session1_2.
  s2.SetName("Session1");
  s2.SetAutoSessionName(true);
  EXPECT_EQ(s2.SessionName(), "Session1_2");
  // Renaming the component renames the session.
  s2.SetName("Buch");
  // The rename replaces the part before the underscore, while the number 2 stays with the session.
  EXPECT_EQ(s2.SessionName(), "Buch_2");

  // A number given back is taken again.
  s1.SetAutoSessionName(false);
  TVLMSession& s3 = form3.Create<TVLMSession>(&form3);
  s3.SetName("Drei");
  s3.SetAutoSessionName(true);
  // Number 1 is free again and 2 is still held by s2, so the third session gets 1 and not 3.
  EXPECT_EQ(s3.SessionName(), "Drei_1");
}

TEST_F(Sessions, OnlyOneSessionOfAnOwnerHasAnAutomaticName) {
  TForm form;
  TVLMSession& first = form.Create<TVLMSession>(&form);
  first.SetName("S1");
  TVLMSession& second = form.Create<TVLMSession>(&form);
  second.SetName("S2");
  EXPECT_EQ(DatabaseErrorOf([&] { first.SetAutoSessionName(true); }),
            "Cannot enable AutoSessionName property with more than one session on a form or data-module");
  second.SetSessionName("Zwei");
  // RemoveComponent hands the component back to the caller, and reset frees it at once. After that
  // the first session is alone on the form and may take an automatic name.
  form.RemoveComponent(&second).reset();
  first.SetAutoSessionName(true);
  EXPECT_EQ(DatabaseErrorOf([&] { form.Create<TVLMSession>(&form); }),
            "Cannot add a session to the form or data-module while session 'S1' has AutoSessionName enabled");
  // The refused session is not left behind in the owner.
  EXPECT_EQ(form.ComponentCount(), 1);
}

TEST_F(Sessions, AnAutomaticNameReachesTheOwnersDatabaseComponents) {
  TForm form;
  TVLMSession& session = form.Create<TVLMSession>(&form);
  session.SetName("Sitzung");
  TVLMDatabase& before = form.Create<TVLMDatabase>(&form);
  // Switching this on after the database was added shows that the name is pushed to components
  // already there.
  session.SetAutoSessionName(true);
  EXPECT_EQ(before.SessionName(), "Sitzung_1");
  // The component is bound to the session object itself, not merely given its name.
  EXPECT_EQ(before.Session(), &session);
  // One added later takes it too.
  TVLMDatabase& after = form.Create<TVLMDatabase>(&form);
  EXPECT_EQ(after.SessionName(), "Sitzung_1");
  EXPECT_EQ(after.Session(), &session);
}

TEST_F(Sessions, TwoDatasetsShareOneTemporaryDatabaseFreedWhenTheSecondLetsGo) {
  // The temporary component takes this setting over, as the KeepConnection check below shows. With
  // connections kept, it would outlive its last user.
  Default().SetKeepConnections(false);
  // Spelled differently to show that both datasets end up at one component.
  TEngineDataSetDouble a("MEMORY"), b("memory");
  a.Open();
  TVLMDatabase* database = a.Database();
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(database->Temporary());
  EXPECT_TRUE(database->SilentMode());
  EXPECT_FALSE(database->KeepConnection());
  EXPECT_TRUE(database->Connected());
  b.Open();
  EXPECT_EQ(b.Database(), database);
  // Each open dataset counts as one user. Closing the first lowers the count to 1 and the
  // connection stays; closing the second frees the component.
  EXPECT_EQ(database->RefCount(), 2);
  EXPECT_EQ(database->DataSetCount(), 2);

  a.Close();
  EXPECT_EQ(Default().FindDatabase("MEMORY"), database);
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(database->RefCount(), 1);
  b.Close();
  // The component has been freed, so the pointer in database must not be used from here on. The
  // checks go through the session instead.
  EXPECT_EQ(Default().FindDatabase("MEMORY"), nullptr);
  EXPECT_EQ(Default().DatabaseCount(), 0);
}

TEST_F(Sessions, AComponentThatKeepsItsConnectionStaysOpen) {
  const struct {
    bool KeepConnection;
    bool OpenAfterBoth;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    // Made inside the loop, so the component of one case is gone before the next one takes the
    // name Buch.
    TVLMDatabase database;
    Books(database);
    database.SetKeepConnection(c.KeepConnection);
    TEngineDataSetDouble a("buch"), b("Buch");
    a.Open();
    b.Open();
    // The datasets found this component by name, so no temporary one was made for them.
    EXPECT_EQ(a.Database(), &database);
    a.Close();
    EXPECT_TRUE(database.Connected());
    b.Close();
    EXPECT_EQ(database.Connected(), c.OpenAfterBoth) << c.KeepConnection;
    // A component the program made is closed, never freed.
    EXPECT_EQ(Default().FindDatabase("Buch"), &database);
  }
}

TEST_F(Sessions, ATemporaryComponentThatCannotOpenIsFreedAgain) {
  // No component has this name, so the open first makes a temporary one and then fails on it. The
  // checks show that the failure removes it again.
  TEngineDataSetDouble a("NoSuchDatabase");
  EXPECT_ANY_THROW(a.Open());
  EXPECT_EQ(Default().FindDatabase("NoSuchDatabase"), nullptr);
  EXPECT_EQ(Default().DatabaseCount(), 0);
}

TEST_F(Sessions, DatabaseEventsNamesAndDroppedConnections) {
  std::vector<std::pair<TVLMDatabaseEvent, std::string>> events;
  // The name is copied at the moment of the event. A new component is announced before it has its
  // name, hence the empty text beside dbAdd, while at dbRemove the name can still be read.
  Default().OnDBNotify = [&](TVLMDatabaseEvent e, TVLMDatabase* d) { events.push_back({e, d->DatabaseName()}); };
  {
    TVLMDatabase& kept = Default().OpenDatabase("TEMP");
    // This gives up the use but does not close the connection, since connections are kept by
    // default. TEMP stays open and listed until DropConnections.
    Default().CloseDatabase(&kept);
    // Never closed by the test, so it counts as in use and DropConnections leaves it alone.
    Default().OpenDatabase("MEMORY");
    std::vector<std::string> names;
    Default().GetDatabaseNames(names);
    // TEMP was opened first, so this order is by name and not by age.
    EXPECT_EQ(names, (std::vector<std::string>{"MEMORY", "TEMP"}));
    // Only the one nobody uses goes.
    Default().DropConnections();
    Default().GetDatabaseNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"MEMORY"}));
  }
  const std::vector<std::pair<TVLMDatabaseEvent, std::string>> expected = {
      {dbAdd, ""},         {dbOpen, "TEMP"},  {dbAdd, ""},          {dbOpen, "MEMORY"},
      {dbClose, "TEMP"},   {dbRemove, "TEMP"}};
  EXPECT_EQ(events, expected);
  // The handler refers to the local events vector. MEMORY is still open, and its removal at
  // shutdown would otherwise reach a vector that is gone.
  Default().OnDBNotify = nullptr;
}

TEST_F(Sessions, DeactivatingFreesTemporaryComponentsAndClosesTheOthers) {
  TVLMDatabase permanent;
  Books(permanent);
  permanent.Open();
  Default().OpenDatabase("MEMORY");
  Default().Close();
  EXPECT_FALSE(permanent.Connected());
  EXPECT_EQ(Default().FindDatabase("MEMORY"), nullptr);
  // Closing the session closes the program's own component but keeps it registered under its name.
  EXPECT_EQ(Default().FindDatabase("Buch"), &permanent);
}

TEST_F(Sessions, ASessionFreedBeforeItsDatabaseComponentLeavesItClosedAndUnbound) {
  // Held by pointer so that it can be freed before the database component, against the usual order
  // of locals.
  auto session = std::make_unique<TVLMSession>();
  session->SetSessionName("Kurz");
  TVLMDatabase database;
  database.SetSessionName("Kurz");
  Books(database);
  database.Open();
  EXPECT_EQ(database.Session(), session.get());
  session.reset();
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.Session(), nullptr);
  // The component loses the session name too, so it does not go on asking for a session that is
  // gone.
  EXPECT_EQ(database.SessionName(), "");
}

TEST_F(Sessions, TableNamesOfADatabaseByName) {
  TVLMDatabase books;
  Books(books);
  // Lets the listing below close the connection again after its own use.
  books.SetKeepConnection(false);
  books.Open();
  // The cursor is a temporary that ends with this statement, so it no longer uses the handle when
  // the database closes.
  quvtest::TDataCursor(books.Handle(), "Konto").Create({{"Nr", aftInteger}});
  books.Close();
  // The old entry shows that the list is emptied even when no database is named.
  std::vector<std::string> names{"stale"};
  Default().GetTableNames("", names);
  EXPECT_TRUE(names.empty());
  Default().GetTableNames("Buch", names);
  EXPECT_EQ(names, std::vector<std::string>{"Konto"});
  // The component was closed before the call, so the listing opened it for itself and closed it
  // afterwards.
  EXPECT_FALSE(books.Connected());
  // A temporary component made for it is gone again.
  Default().SetKeepConnections(false);
  Default().GetTableNames("MEMORY", names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(Default().FindDatabase("MEMORY"), nullptr);
}

namespace {

// An engine dataset as the session layer's contract describes it; only its
// session name matters here.
class TNamedDataSet : public plat::db::TComponent, public IVLMDataSet {
public:
  // The name is a plain stored value, so whatever the owner's session assigns can be read back
  // unchanged.
  std::string SessionName() override { return FSessionName; }
  void SetSessionName(const std::string& Value) override { FSessionName = Value; }

  void SetDatabaseName(const std::string&) override {}
  std::string DatabaseName() override { return {}; }
  void SetInMemory(bool) override {}
  bool InMemory() override { return false; }
  bool ReadOnly() override { return false; }
  void SetReadOnly(bool) override {}
  TVLMCursor* Handle() override { return nullptr; }
  void SetSQLFilter(IVLMValueExpression*, TVLMAO*, TVLMCursor*) override {}
  void ApplyProjection(const std::vector<std::string>&, const std::vector<std::string>&) override {}
  void GetFieldValue(TVLMVariant&, int32_t, bool) override {}
  void SetFieldValue(const TVLMVariant&, int32_t, bool) override {}
  void CopyFieldValue(int32_t, bool, int32_t, IVLMDataSet*) override {}
  bool IsDistinctApplied() override { return false; }
  std::unique_ptr<plat::os::TStream> CreateBlobStream(plat::db::TField*, plat::db::TBlobStreamMode) override {
    return nullptr;
  }
  bool Locate(std::string_view, const std::vector<plat::os::Variant>&, TVLMLocateOptions) override { return false; }
  int32_t RecordCount() override { return 0; }
  // These four return references and there is no object to refer to. Throwing makes an unexpected
  // call fail the test instead of going unnoticed.
  IVLMAdvFieldDefs& AdvFieldDefs() override { throw std::logic_error("unused"); }
  IVLMAdvIndexDefs& AdvIndexDefs() override { throw std::logic_error("unused"); }
  IVLMAdvFieldDefs& RestructureFieldDefs() override { throw std::logic_error("unused"); }
  IVLMAdvIndexDefs& RestructureIndexDefs() override { throw std::logic_error("unused"); }

private:
  std::string FSessionName;
};

}  // namespace

TEST_F(Sessions, AnAutomaticNameReachesTheOwnersDatasets) {
  TForm form;
  // Added before the session exists, so it can get the name solely by the session reaching out to
  // it. The second dataset covers the other direction.
  TNamedDataSet& before = form.Create<TNamedDataSet>();
  TVLMSession& session = form.Create<TVLMSession>(&form);
  session.SetName("Modul");
  session.SetAutoSessionName(true);
  EXPECT_EQ(before.SessionName(), "Modul_1");
  TNamedDataSet& after = form.Create<TNamedDataSet>();
  EXPECT_EQ(after.SessionName(), "Modul_1");
  // Components of other owners keep theirs.
  TForm other;
  EXPECT_EQ(other.Create<TNamedDataSet>().SessionName(), "");
}

TEST_F(Sessions, ValuesReadWhileLoadingApplyWhenLoadingEnds) {
  TForm form;
  // Has to come before the components are added, since they take the loading state from their
  // owner.
  form.BeginLoading();
  TVLMSession& session = form.Create<TVLMSession>(&form);
  session.SetSessionName("Geladen");
  // Merely remembered for now. Opening at this point would depend on the order in which properties
  // are read.
  session.SetActive(true);
  TVLMDatabase& database = form.Create<TVLMDatabase>(&form);
  database.SetSessionName("Geladen");
  database.SetDatabaseName("Buch");
  database.SetDatabaseFileName(path);
  database.SetConnected(true);
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(database.Connected());
  // Applies the remembered values. The database can connect because the session it names, added to
  // the form before it, becomes active too.
  form.EndLoading();
  EXPECT_TRUE(session.Active());
  EXPECT_TRUE(database.Connected());
  EXPECT_EQ(database.Session(), &session);
}
