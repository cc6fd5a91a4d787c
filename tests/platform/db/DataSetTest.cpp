// The dataset framework, driven through the in-memory dataset.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/DataSource.h"
#include "platform/db/MemDataSet.h"

using namespace plat::db;
using plat::os::Variant;

namespace {

// An in-memory dataset that writes down the hooks the framework calls.
class TLoggingDataSet : public TMemDataSet {
public:
  // Null until a test attaches its own vector. Books fills the dataset while this is still null,
  // so the appends that make the fixture leave no entries.
  std::vector<std::string>* Log = nullptr;

protected:
  // The comma runs Note before the inherited hook, so an entry shows that the framework reached
  // the hook, even when the base implementation then throws.
  void InternalInsert() override { Note("InternalInsert"), TMemDataSet::InternalInsert(); }
  void InternalEdit() override { Note("InternalEdit"), TMemDataSet::InternalEdit(); }
  void InternalPost() override { Note("InternalPost"), TMemDataSet::InternalPost(); }
  void InternalCancel() override { Note("InternalCancel"), TMemDataSet::InternalCancel(); }
  void InternalDelete() override { Note("InternalDelete"), TMemDataSet::InternalDelete(); }

private:
  void Note(const char* What) {
    if (Log) Log->push_back(What);
  }
};

// A dataset of (ID integer, Name string(20), Amount float), opened, with
// records 1..Count named "N<i>" of amount i * 1.5.
struct Books {
  TLoggingDataSet ds;
  // The appends leave the dataset on the last record, which is why tests that need a known place
  // call First themselves. With the default count, record 3 is named "N3" and has the amount 4.5.
  explicit Books(int Count = 3) {
    ds.FieldDefs().Add("ID", ftInteger);
    ds.FieldDefs().Add("Name", ftString, 20);
    ds.FieldDefs().Add("Amount", ftFloat);
    ds.Open();
    for (int i = 1; i <= Count; ++i) ds.AppendRecord({Variant(i), Variant("N" + std::to_string(i)), Variant(i * 1.5)});
  }
  int32_t Id() { return ds.FieldByName("ID").AsInteger(); }
  // Walks the dataset itself, so the active record afterwards is the last one. Since moving posts
  // a pending change and drops an untouched insert, call it only when no edit is meant to stay
  // open.
  std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(Id());
    return ids;
  }
};

// Hooks every event of Ds to write its name into Log.
void LogEvents(TDataSet& Ds, std::vector<std::string>& Log) {
  // Pairs a pointer to each event member with the text to log, so one loop can assign them. An
  // event missing from this table would be absent from the expected lists without any failure.
  const std::pair<TDataSetNotifyEvent TDataSet::*, const char*> events[] = {
      {&TDataSet::BeforeInsert, "BeforeInsert"}, {&TDataSet::AfterInsert, "AfterInsert"},
      {&TDataSet::OnNewRecord, "OnNewRecord"},   {&TDataSet::BeforeEdit, "BeforeEdit"},
      {&TDataSet::AfterEdit, "AfterEdit"},       {&TDataSet::BeforePost, "BeforePost"},
      {&TDataSet::AfterPost, "AfterPost"},       {&TDataSet::BeforeCancel, "BeforeCancel"},
      {&TDataSet::AfterCancel, "AfterCancel"},   {&TDataSet::BeforeDelete, "BeforeDelete"},
      {&TDataSet::AfterDelete, "AfterDelete"},   {&TDataSet::BeforeScroll, "BeforeScroll"},
      {&TDataSet::AfterScroll, "AfterScroll"},
  };
  // Replaces whatever handler was set before. The vector is captured by reference and must stay
  // alive while events can fire; the text pointer is copied into each closure, so it does not
  // depend on the loop's binding.
  for (const auto& [event, name] : events) Ds.*event = [&Log, name = name](TDataSet&) { Log.push_back(name); };
}

}  // namespace

TEST(DataSet, NavigationStopsAtTheEnds) {
  Books b;
  b.ds.First();
  EXPECT_TRUE(b.ds.Bof());
  EXPECT_EQ(b.Id(), 1);
  b.ds.Next();
  b.ds.Next();
  EXPECT_EQ(b.Id(), 3);
  // Standing on the last record is not yet the end. Eof turns true only when a move finds nothing
  // further, so two calls of Next from record 1 reach record 3 with Eof still false, and the third
  // sets it.
  EXPECT_FALSE(b.ds.Eof());
  b.ds.Next();
  EXPECT_TRUE(b.ds.Eof());
  EXPECT_EQ(b.Id(), 3);  // stays on the last record
  b.ds.First();
  b.ds.Prior();
  EXPECT_TRUE(b.ds.Bof());
  EXPECT_EQ(b.Id(), 1);
  b.ds.Last();
  EXPECT_TRUE(b.ds.Eof());
  EXPECT_EQ(b.Id(), 3);
  // MoveBy returns the signed distance really covered. From record 3 only two steps back exist, so
  // asking for -5 gives -2 and sets Bof.
  EXPECT_EQ(b.ds.MoveBy(-5), -2);
  EXPECT_TRUE(b.ds.Bof());

  Books empty(0);
  EXPECT_TRUE(empty.ds.IsEmpty());
  EXPECT_TRUE(empty.ds.Bof() && empty.ds.Eof());
  EXPECT_EQ(empty.ds.MoveBy(1), 0);
  // With no record to read, a field gives null instead of throwing, so bound controls can read it
  // on an empty dataset.
  EXPECT_TRUE(empty.ds.FieldByName("ID").IsNull());
}

TEST(DataSet, EventsFireInTheirOrder) {
  using Steps = std::vector<std::string>;
  // A case has two stages: setup brings the dataset into a state unobserved, then action runs with
  // logging on. Events caused by setup therefore do not belong in the expected list.
  struct Case {
    const char* name;
    std::function<void(TDataSet&)> setup;
    std::function<void(TDataSet&)> action;
    Steps events;
  };
  auto none = [](TDataSet&) {};
  // Setting ID makes the insert a modified one. The case of moving away from an insert uses a bare
  // Insert instead, because an untouched record is cancelled on a move while a changed one would
  // be posted.
  auto insert = [](TDataSet& d) {
    d.Insert();
    d.FieldByName("ID").SetAsInteger(9);
  };
  auto edit = [](TDataSet& d) {
    d.Edit();
    d.FieldByName("Name").SetAsString("changed");
  };
  // Composite operations show their parts in order. Deleting while editing first cancels the edit,
  // giving three entries, then deletes the stored record, giving five more. Deleting while
  // inserting stops after the cancel, as the new record was never stored. A posted change comes
  // before BeforeScroll, so the move starts from a settled record.
  const Case cases[] = {
      {"insert", none, [](TDataSet& d) { d.Insert(); },
       {"BeforeInsert", "BeforeScroll", "InternalInsert", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"append", none, [](TDataSet& d) { d.Append(); },
       {"BeforeInsert", "BeforeScroll", "InternalInsert", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"edit", none, [](TDataSet& d) { d.Edit(); }, {"BeforeEdit", "InternalEdit", "AfterEdit"}},
      {"post an insert", insert, [](TDataSet& d) { d.Post(); }, {"BeforePost", "InternalPost", "AfterPost"}},
      {"post an edit", edit, [](TDataSet& d) { d.Post(); }, {"BeforePost", "InternalPost", "AfterPost"}},
      {"cancel an insert", insert, [](TDataSet& d) { d.Cancel(); }, {"BeforeCancel", "InternalCancel", "AfterCancel"}},
      {"cancel an edit", edit, [](TDataSet& d) { d.Cancel(); }, {"BeforeCancel", "InternalCancel", "AfterCancel"}},
      {"delete", none, [](TDataSet& d) { d.Delete(); },
       {"BeforeDelete", "BeforeScroll", "InternalDelete", "AfterDelete", "AfterScroll"}},
      {"delete while inserting", insert, [](TDataSet& d) { d.Delete(); },
       {"BeforeCancel", "InternalCancel", "AfterCancel"}},
      {"delete while editing", edit, [](TDataSet& d) { d.Delete(); },
       {"BeforeCancel", "InternalCancel", "AfterCancel", "BeforeDelete", "BeforeScroll", "InternalDelete",
        "AfterDelete", "AfterScroll"}},
      {"moving posts a change", edit, [](TDataSet& d) { d.Next(); },
       {"BeforePost", "InternalPost", "AfterPost", "BeforeScroll", "AfterScroll"}},
      {"moving cancels an untouched insert", [](TDataSet& d) { d.Insert(); }, [](TDataSet& d) { d.Prior(); },
       {"BeforeCancel", "InternalCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
      {"cancel in browse does nothing", none, [](TDataSet& d) { d.Cancel(); }, {}},
  };
  for (const Case& c : cases) {
    // A fresh fixture per case keeps one action from affecting the next. The start is record 2 of
    // 3, so that both Next and Prior have a neighbour to move to and the scroll events fire.
    Books b;
    b.ds.First();
    b.ds.Next();
    c.setup(b.ds);
    // Events and hooks are attached only after setup, which keeps its Insert or Edit out of the
    // log.
    Steps log;
    LogEvents(b.ds, log);
    b.ds.Log = &log;
    c.action(b.ds);
    EXPECT_EQ(log, c.events) << c.name;
  }
}

TEST(DataSet, AFailingBeforeEventChangesNothing) {
  struct Case {
    const char* name;
    // Pointer to the event member that will throw, so the same loop can break each operation at
    // its own Before event.
    TDataSetNotifyEvent TDataSet::*event;
    std::function<void(TDataSet&)> setup;
    std::function<void(TDataSet&)> action;
  };
  auto none = [](TDataSet&) {};
  auto typed = [](TDataSet& d) {
    d.Edit();
    d.FieldByName("Name").SetAsString("typed");
  };
  const Case cases[] = {
      {"BeforeInsert", &TDataSet::BeforeInsert, none, [](TDataSet& d) { d.Insert(); }},
      {"BeforeEdit", &TDataSet::BeforeEdit, none, [](TDataSet& d) { d.Edit(); }},
      {"BeforePost", &TDataSet::BeforePost, typed, [](TDataSet& d) { d.Post(); }},
      {"BeforeCancel", &TDataSet::BeforeCancel, typed, [](TDataSet& d) { d.Cancel(); }},
      {"BeforeDelete", &TDataSet::BeforeDelete, none, [](TDataSet& d) { d.Delete(); }},
      {"BeforeScroll", &TDataSet::BeforeScroll, none, [](TDataSet& d) { d.Next(); }},
  };
  for (const Case& c : cases) {
    Books b;
    b.ds.First();
    c.setup(b.ds);
    // State and name are taken after setup, so they describe what the failed action must preserve.
    // For the typed cases that is dsEdit and "typed"; for the others it is dsBrowse and "N1".
    const TDataSetState state = b.ds.State();
    const std::string name = b.ds.FieldByName("Name").AsString();
    // Installed last, so that setup is not the one to be refused. The exception has to reach the
    // caller, and the checks after it cover state, position, field buffer and store in turn.
    b.ds.*c.event = [](TDataSet&) { throw EDatabaseError("refused"); };
    EXPECT_THROW(c.action(b.ds), EDatabaseError) << c.name;
    EXPECT_EQ(b.ds.State(), state) << c.name;
    EXPECT_EQ(b.Id(), 1) << c.name;
    EXPECT_EQ(b.ds.FieldByName("Name").AsString(), name) << c.name;  // typed values kept
    EXPECT_EQ(b.ds.RecordCount(), 3) << c.name;
  }
}

TEST(DataSet, InsertAndCancelReturnsToTheRecordBefore) {
  Books b;
  b.ds.First();
  b.ds.Next();
  b.ds.Insert();
  EXPECT_EQ(b.ds.State(), dsInsert);
  EXPECT_TRUE(b.ds.FieldByName("ID").IsNull());
  // A record not yet posted has no place in the store, so its number is -1 while the dataset is
  // inserting.
  EXPECT_EQ(b.ds.RecNo(), -1);
  b.ds.Cancel();
  EXPECT_EQ(b.Id(), 2);
  EXPECT_EQ(b.ds.RecordCount(), 3);

  // The append starts from record 2, yet cancelling it ends on record 3. Append leaves its
  // starting place for the end of the data, whereas a cancelled Insert returns to the record it
  // was begun on.
  b.ds.Append();
  b.ds.FieldByName("ID").SetAsInteger(4);
  b.ds.Cancel();
  EXPECT_EQ(b.Id(), 3);  // after a cancelled append: the last record

  b.ds.First();
  b.ds.Next();
  b.ds.Insert();  // goes before the active record
  b.ds.FieldByName("ID").SetAsInteger(7);
  b.ds.Post();
  EXPECT_EQ(b.Id(), 7);
  // Insert was called on record 2, so the new record takes position 2 and the old record 2 moves
  // to position 3.
  EXPECT_EQ(b.ds.RecNo(), 2);
  EXPECT_EQ(b.Ids(), (std::vector<int32_t>{1, 7, 2, 3}));
}

TEST(DataSet, RequiredFieldIsCheckedBeforeTheStore) {
  Books b;
  std::vector<std::string> log;
  b.ds.Log = &log;
  // Required is set on the field after the records exist and affects the next Post. Only ID gets a
  // value below, so Name is still null when Post checks it.
  b.ds.FieldByName("Name").SetRequired(true);
  b.ds.Append();
  b.ds.FieldByName("ID").SetAsInteger(4);
  // A try block instead of EXPECT_THROW, because the message is compared too. It has to name the
  // field, so that the user knows which value is lacking.
  try {
    b.ds.Post();
    FAIL() << "posted without a required value";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Name' must have a value");
  }
  EXPECT_EQ(log, (std::vector<std::string>{"InternalInsert"}));  // the store was never asked
  // The refused Post leaves the insert open with the typed ID in place, so the user could fill in
  // the name and post again. Cancel then drops the record, and the count is back at 3.
  EXPECT_EQ(b.ds.State(), dsInsert);
  EXPECT_EQ(b.ds.FieldByName("ID").AsInteger(), 4);
  b.ds.Cancel();
  EXPECT_EQ(b.ds.RecordCount(), 3);
}

TEST(DataSet, EditPostAndCancelKeepOrRestoreValues) {
  Books b;
  b.ds.First();
  b.ds.Edit();
  b.ds.FieldByName("Name").SetAsString("Änderung");
  EXPECT_TRUE(b.ds.Modified());
  // During an edit OldValue still gives the stored value while AsString gives the typed one.
  // Cancel relies on the same distinction: it brings "N1" back.
  EXPECT_EQ(b.ds.FieldByName("Name").OldValue().AsAnsiString(), "N1");
  b.ds.Cancel();
  EXPECT_EQ(b.ds.FieldByName("Name").AsString(), "N1");
  b.ds.Edit();
  b.ds.FieldByName("Name").SetAsString("Änderung");
  b.ds.Post();
  // Leaving the record and coming back makes the next check read what was stored, not what the
  // edit left in the buffer.
  b.ds.Last();
  b.ds.First();
  EXPECT_EQ(b.ds.FieldByName("Name").AsString(), "Änderung");

  // An edit that the store refuses keeps the values, and Post can be repeated.
  int tries = 0;
  b.ds.OnPostError = [&](TDataSet&, plat::os::Exception&, TDataAction& action) {
    action = ++tries < 3 ? daRetry : daFail;
  };
  b.ds.BeforePost = [&](TDataSet&) {};
  b.ds.Edit();
  b.ds.FieldByName("ID").SetAsInteger(10);
  b.ds.FieldByName("Name").SetReadOnly(true);
  // The field's own read-only flag refuses the write although the dataset is in edit mode. The
  // refusal does not end the edit, so the ID set before it is still posted as 10.
  EXPECT_THROW(b.ds.FieldByName("Name").SetAsString("x"), EDatabaseError);
  b.ds.Post();
  EXPECT_EQ(b.Id(), 10);
}

TEST(DataSet, ErrorEventsRetryOrAbort) {
  struct Refusing : TMemDataSet {
    // Number of coming posts to refuse. InternalPost lowers it on each call, also below zero, so a
    // test has to set it anew before each part that needs refusals.
    int refusals = 0;
    void InternalPost() override {
      if (refusals-- > 0) throw EDatabaseError("busy");
      TMemDataSet::InternalPost();
    }
  };
  Refusing ds;
  ds.FieldDefs().Add("A", ftInteger);
  ds.Open();
  int asked = 0;
  ds.OnPostError = [&](TDataSet&, plat::os::Exception& e, TDataAction& action) {
    EXPECT_EQ(e.Message(), "busy");
    // The counter runs on across both parts of the test. With 2 refusals the handler answers
    // daRetry twice and the third attempt succeeds. With 5 the next call is the third, so it
    // answers daAbort at once and Post ends in EAbort with the insert still open.
    action = ++asked < 3 ? daRetry : daAbort;
  };
  ds.refusals = 2;
  ds.AppendRecord({Variant(1)});
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ds.RecordCount(), 1);
  ds.refusals = 5;
  ds.Append();
  EXPECT_THROW(ds.Post(), EAbort);
  EXPECT_EQ(ds.State(), dsInsert);
}

TEST(DataSet, BookmarksSurviveOtherRecordsComingAndGoing) {
  Books b(5);
  b.ds.First();
  b.ds.MoveBy(2);
  // Marks record 3, two steps after the first. The steps below then change what lies around it: 0
  // is added in front, 5 and 1 are removed, leaving 0, 2, 3, 4, so the mark must lead to ID 3 at
  // position 3.
  const TBookmark mark = b.ds.GetBookmark();
  ASSERT_EQ(static_cast<int32_t>(mark.size()), b.ds.BookmarkSize());
  b.ds.First();
  b.ds.InsertRecord({Variant(0)});  // before record 1
  b.ds.Last();
  b.ds.Delete();  // record 5
  b.ds.First();
  b.ds.Next();
  b.ds.Delete();  // record 1
  b.ds.First();
  EXPECT_TRUE(b.ds.BookmarkValid(mark));
  b.ds.GotoBookmark(mark);
  EXPECT_EQ(b.Id(), 3);
  EXPECT_EQ(b.ds.RecNo(), 3);

  // The comma moves to record 4 before its bookmark is taken, which gives a second mark known to
  // lie after the first.
  const TBookmark four = (b.ds.Next(), b.ds.GetBookmark());
  EXPECT_LT(b.ds.CompareBookmarks(mark, four), 0);
  EXPECT_EQ(b.ds.CompareBookmarks(mark, mark), 0);
  // An empty bookmark sorts after a real one, whichever side it stands on: 1 when it is the left
  // argument, -1 when it is the right.
  EXPECT_EQ(b.ds.CompareBookmarks({}, mark), 1);
  EXPECT_EQ(b.ds.CompareBookmarks(mark, {}), -1);

  b.ds.GotoBookmark(mark);
  b.ds.Delete();
  EXPECT_FALSE(b.ds.BookmarkValid(mark));
  // Going to the mark of a deleted record throws instead of landing on a neighbour, so callers
  // that cannot be sure should ask BookmarkValid first.
  EXPECT_THROW(b.ds.GotoBookmark(mark), EDatabaseError);
  // A new record in the freed place is not the deleted one.
  b.ds.AppendRecord({Variant(6)});
  EXPECT_FALSE(b.ds.BookmarkValid(mark));
  EXPECT_EQ(b.Ids(), (std::vector<int32_t>{0, 2, 4, 6}));
}

TEST(DataSet, RecNoAndRecordCount) {
  Books b(10);
  EXPECT_EQ(b.ds.RecordCount(), 10);
  b.ds.SetRecNo(7);
  EXPECT_EQ(b.Id(), 7);
  EXPECT_EQ(b.ds.RecNo(), 7);
  // A number past the end is cut to the last record instead of being refused, so 99 leads to
  // record 10.
  b.ds.SetRecNo(99);
  EXPECT_EQ(b.Id(), 10);
  b.ds.Close();
  EXPECT_EQ(b.ds.RecordCount(), 0);
  // A closed dataset still answers questions about its size and position, with 0 and -1, but a
  // move on it throws.
  EXPECT_EQ(b.ds.RecNo(), -1);
  EXPECT_THROW(b.ds.Next(), EDatabaseError);
}

TEST(DataSet, EditOnAnEmptyDatasetInserts) {
  Books b(0);
  // There is no record to edit, so Edit begins an insert; code that calls Edit must therefore not
  // assume that dsEdit follows.
  b.ds.Edit();
  EXPECT_EQ(b.ds.State(), dsInsert);
  b.ds.FieldByName("ID").SetAsInteger(1);
  b.ds.Post();
  EXPECT_EQ(b.ds.RecordCount(), 1);
  // Both deletes share one expression: the first removes the sole record, the second has nothing
  // left and throws.
  EXPECT_THROW((b.ds.Delete(), b.ds.Delete()), EDatabaseError);  // the second finds it empty
  b.ds.SetReadOnly(true);
  EXPECT_THROW(b.ds.Append(), EDatabaseError);
}

TEST(DataSet, ValidateSeesTheNewValueAndMayRefuseIt) {
  Books b;
  b.ds.First();
  TField& amount = b.ds.FieldByName("Amount");
  double seen = 0;
  amount.OnValidate = [&](TField& f) {
    // While the handler runs, reading the field gives the proposed value, although it is not
    // stored yet. Throwing here drops the proposal, and the field reads 5 again after -1 was
    // refused.
    seen = f.AsFloat();
    if (f.AsFloat() < 0) throw EDatabaseError("Betrag negativ");
  };
  int changes = 0;
  amount.OnChange = [&](TField&) { ++changes; };
  b.ds.Edit();
  amount.SetAsFloat(5);
  EXPECT_EQ(seen, 5);
  EXPECT_THROW(amount.SetAsFloat(-1), EDatabaseError);
  EXPECT_EQ(amount.AsFloat(), 5);  // the refused value was not stored
  // OnChange follows only an accepted value: it counted the 5 and not the refused -1.
  EXPECT_EQ(changes, 1);
  b.ds.Cancel();
  EXPECT_THROW(amount.SetAsFloat(1), EDatabaseError);  // "Dataset not in edit or insert mode"
}

TEST(DataSet, DefaultExpressionsAndNewRecordEvent) {
  TMemDataSet ds;
  ds.FieldDefs().Add("Status", ftString, 1);
  ds.FieldDefs().Add("Count", ftInteger);
  ds.Open();
  // The inner quotes make this a text literal, so the field gets the single character 0. The
  // expression for Count has none and gives the number 12.
  ds.FieldByName("Status").SetDefaultExpression("'0'");
  ds.FieldByName("Count").SetDefaultExpression("12");
  // Runs after the defaults are in place, so it reads 12 and stores 13. Its own write does not
  // mark the record as modified either, so moving away would still drop the new record unposted.
  ds.OnNewRecord = [](TDataSet& d) { d.FieldByName("Count").SetAsInteger(d.FieldByName("Count").AsInteger() + 1); };
  ds.Append();
  EXPECT_EQ(ds.FieldByName("Status").AsString(), "0");
  EXPECT_EQ(ds.FieldByName("Count").AsInteger(), 13);
  EXPECT_FALSE(ds.Modified());  // defaults are not the user's changes
}

TEST(DataSet, CalculatedAndLookupFields) {
  TMemDataSet accounts;
  accounts.FieldDefs().Add("Nr", ftString, 10);
  accounts.FieldDefs().Add("Title", ftString, 30);
  accounts.Open();
  accounts.AppendRecord({Variant("4000"), Variant("Erlöse")});
  accounts.AppendRecord({Variant("6000"), Variant("Aufwand")});

  TMemDataSet journal;
  // The stored columns get fields by hand, because the field list also has to hold two that the
  // store does not know. The list takes the address of the first definition before the second is
  // added, so Add must not move existing definitions.
  for (const TFieldDef* d : {&journal.FieldDefs().Add("Kto", ftString, 10), &journal.FieldDefs().Add("Betrag", ftFloat)})
    journal.Fields().Add(d->CreateField());
  TField& twice = journal.Fields().Add(CreateField(ftFloat, "Twice"));
  twice.SetFieldKind(fkCalculated);
  TField& title = journal.Fields().Add(CreateField(ftString, "KtoTitle", 30));
  // The lookup takes the journal's Kto, finds the accounts record with the same Nr and shows its
  // Title. Kto "4000" gives "Erlöse"; a key with no match gives null, not an error.
  title.SetFieldKind(fkLookup);
  title.SetLookupDataSet(&accounts);
  title.SetKeyFields("Kto");
  title.SetLookupKeyFields("Nr");
  title.SetLookupResultField("Title");
  int calcs = 0;
  journal.OnCalcFields = [&](TDataSet& d) {
    ++calcs;
    // Writes to Twice are accepted here without an edit, since the framework is computing the
    // record. The same write outside this event is refused further down, even while the journal is
    // in edit mode.
    d.FieldByName("Twice").SetAsFloat(d.FieldByName("Betrag").AsFloat() * 2);
  };
  journal.Open();
  // Parks accounts on 6000, so that a lookup of 4000 which moved its cursor would show in the
  // check below.
  accounts.Last();
  journal.AppendRecord({Variant("4000"), Variant(2.5)});
  journal.AppendRecord({Variant("5000"), Variant(1.0)});
  journal.First();
  EXPECT_EQ(twice.AsFloat(), 5);
  EXPECT_EQ(title.AsString(), "Erlöse");
  EXPECT_EQ(accounts.FieldByName("Nr").AsString(), "6000");  // the lookup did not move it
  journal.Next();
  EXPECT_EQ(twice.AsFloat(), 2);
  EXPECT_TRUE(title.IsNull());  // no such account
  journal.Edit();
  journal.FieldByName("Betrag").SetAsFloat(4);
  journal.FieldByName("Kto").SetAsString("6000");
  // Nothing is posted yet: setting Betrag to 4 is enough to give 8, and setting Kto is enough to
  // fetch the other title.
  EXPECT_EQ(twice.AsFloat(), 8);  // computed again while editing
  EXPECT_EQ(title.AsString(), "Aufwand");
  EXPECT_THROW(twice.SetAsFloat(1), EDatabaseError);  // only OnCalcFields writes it
  journal.Post();
  EXPECT_GT(calcs, 0);
  // A lookup field can itself be the result of a search. The record found is the second one, whose
  // Kto became "6000" by the edit just posted.
  EXPECT_EQ(journal.Lookup("Kto", {Variant("6000")}, "KtoTitle").AsAnsiString(), "Aufwand");
}

TEST(DataSet, LocateAndLookup) {
  Books b(4);
  b.ds.First();
  EXPECT_TRUE(b.ds.Locate("Name", Variant("n3"), loCaseInsensitive));
  EXPECT_EQ(b.Id(), 3);
  // Without loCaseInsensitive "n3" does not match "N3"; the failed search returns false and leaves
  // the position alone.
  EXPECT_FALSE(b.ds.Locate("Name", Variant("n3"), 0));
  EXPECT_EQ(b.Id(), 3);  // no match: no move
  // Field names are parted by semicolons and pair with the values by position. Both must match in
  // one record: N2 has the amount 2 * 1.5 = 3.0.
  EXPECT_TRUE(b.ds.Locate("Name;Amount", {Variant("N2"), Variant(3.0)}, 0));
  EXPECT_EQ(b.Id(), 2);
  EXPECT_TRUE(b.ds.Locate("ID", Variant("4"), 0));  // a key of another type converts
  // The search starts from the first record, not from the active one: the dataset stands on record
  // 4, yet the prefix "N" finds record 1.
  EXPECT_TRUE(b.ds.Locate("Name", Variant("N"), loPartialKey));
  EXPECT_EQ(b.Id(), 1);
  // Lookup returns a value from another record without moving there, as the ID check two lines on
  // confirms.
  EXPECT_EQ(b.ds.Lookup("ID", {Variant(4)}, "Name").AsAnsiString(), "N4");
  EXPECT_TRUE(b.ds.Lookup("ID", {Variant(9)}, "Name").IsNull());
  EXPECT_EQ(b.Id(), 1);
  EXPECT_THROW(b.ds.Locate("Nope", Variant(1), 0), EDatabaseError);
}

TEST(DataSet, FilterRecordEvent) {
  Books b(6);
  // Setting the event does not filter by itself; SetFiltered switches it on, which leaves 2, 4 and
  // 6 of the six records.
  b.ds.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() % 2 == 0; });
  EXPECT_EQ(b.ds.RecordCount(), 6);  // not filtered yet
  b.ds.SetFiltered(true);
  EXPECT_EQ(b.ds.RecordCount(), 3);
  EXPECT_EQ(b.Ids(), (std::vector<int32_t>{2, 4, 6}));
  b.ds.First();
  b.ds.Edit();
  b.ds.FieldByName("ID").SetAsInteger(3);  // no longer passes
  b.ds.Post();
  // The posted record now has ID 3 and drops out of the filtered view, so the dataset moves on to
  // the next record that passes. The record itself is kept, which is why 3 shows up twice once the
  // filter is off.
  EXPECT_EQ(b.Id(), 4);
  EXPECT_EQ(b.Ids(), (std::vector<int32_t>{4, 6}));
  b.ds.SetFiltered(false);
  EXPECT_EQ(b.Ids(), (std::vector<int32_t>{1, 3, 3, 4, 5, 6}));
  b.ds.First();
  // The search runs although Filtered is off. From ID 1 it skips both records with ID 3 and stops
  // at 4, the first even one.
  EXPECT_TRUE(b.ds.FindNext());  // the event serves as a search condition
  EXPECT_EQ(b.Id(), 4);
  EXPECT_FALSE(b.ds.Filtered());
  // A filter text and the event must both let a record through.
  b.ds.SetFilterText("ID > 3");
  b.ds.SetFiltered(true);
  // 5 passes the text but not the event, the two records with 3 pass neither, so 4 and 6 remain.
  EXPECT_EQ(b.Ids(), (std::vector<int32_t>{4, 6}));
}

TEST(DataSet, IndexFieldNamesSortAndKeepTheActiveRecord) {
  TMemDataSet ds;
  ds.FieldDefs().Add("Name", ftString, 20);
  ds.FieldDefs().Add("Nr", ftInteger);
  ds.Open();
  for (const char* n : {"Zahn", "Öl", "Apfel", "oben", "Mühle"}) ds.AppendRecord({Variant(n)});
  ds.AppendRecord({Variant()});  // null sorts first
  // Chooses an active record before the index is set, to show that sorting changes the order but
  // not the record the dataset stands on.
  ds.Locate("Name", Variant("Mühle"), 0);
  ds.SetIndexFieldNames("Name");
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Mühle");
  std::vector<std::string> order;
  for (ds.First(); !ds.Eof(); ds.Next()) order.push_back(ds.FieldByName("Name").AsString());
  // The order is that of a dictionary, not of bytes: case is ignored and Ö sorts with o, so "Öl"
  // follows "oben". A comparison by bytes would put both after "Zahn". The empty string in front
  // is the null record read as text.
  EXPECT_EQ(order, (std::vector<std::string>{"", "Apfel", "Mühle", "oben", "Öl", "Zahn"}));
  ds.First();
  ds.Edit();
  ds.FieldByName("Name").SetAsString("Zeder");  // moves to its place
  ds.Post();
  // The record edited was the null one at position 1. As "Zeder" it sorts after "Zahn", and the
  // dataset follows it to position 6.
  EXPECT_EQ(ds.RecNo(), 6);
  ds.Append();
  ds.FieldByName("Name").SetAsString("Birne");
  ds.Post();
  // With an index set, Append does not decide the final place: "Birne" lands between "Apfel" and
  // "Mühle", at position 2.
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_THROW(ds.SetIndexFieldNames("Nope"), EDatabaseError);
}

TEST(DataSet, MasterDetailOnTwoFields) {
  TMemDataSet master;
  master.FieldDefs().Add("Year", ftInteger);
  master.FieldDefs().Add("Kind", ftString, 2);
  master.Open();
  for (auto [y, k] : {std::pair{2023, "A"}, {2024, "A"}, {2024, "B"}}) master.AppendRecord({Variant(y), Variant(k)});
  TDataSource source(&master);

  TMemDataSet detail;
  detail.FieldDefs().Add("Y", ftInteger);
  detail.FieldDefs().Add("K", ftString, 2);
  detail.FieldDefs().Add("Amount", ftInteger);
  // The detail's index fields and the master fields pair by position: Y follows Year and K follows
  // Kind. Changing the order in one list requires the same change in the other.
  detail.SetIndexFieldNames("Y;K");
  detail.Open();
  // The letters are kept as integers so that one table of int can hold the rows; they are turned
  // back into one-character strings when appended. The row with amount 5 belongs to no master
  // record, so it shows only when the link is not active.
  const int rows[][3] = {{2024, 'A', 1}, {2023, 'A', 2}, {2024, 'B', 3}, {2024, 'A', 4}, {2023, 'B', 5}};
  for (const auto& r : rows) detail.AppendRecord({Variant(r[0]), Variant(std::string(1, char(r[1]))), Variant(r[2])});
  detail.SetMasterFields("Year;Kind");
  detail.SetMasterSource(&source);

  // Collects what the detail currently shows. It moves the detail to its end but leaves the master
  // alone, so it can be called after each step of the master.
  auto amounts = [&] {
    std::vector<int32_t> a;
    for (detail.First(); !detail.Eof(); detail.Next()) a.push_back(detail.FieldByName("Amount").AsInteger());
    return a;
  };
  master.First();
  EXPECT_EQ(amounts(), (std::vector<int32_t>{2}));
  master.Next();
  EXPECT_EQ(amounts(), (std::vector<int32_t>{1, 4}));
  master.Next();
  EXPECT_EQ(amounts(), (std::vector<int32_t>{3}));
  // A new detail record takes the master's values.
  detail.Append();
  EXPECT_EQ(detail.FieldByName("Y").AsInteger(), 2024);
  EXPECT_EQ(detail.FieldByName("K").AsString(), "B");
  detail.FieldByName("Amount").SetAsInteger(6);
  detail.Post();
  EXPECT_EQ(amounts(), (std::vector<int32_t>{3, 6}));
  // The master's key changing under an edit moves the detail along.
  master.Edit();
  master.FieldByName("Kind").SetAsString("A");
  // The master's change is not posted yet; the detail already follows the field as typed, from
  // 2024 B to 2024 A.
  EXPECT_EQ(amounts(), (std::vector<int32_t>{1, 4}));
  master.Cancel();
  master.Close();
  EXPECT_EQ(detail.RecordCount(), 6);  // without a master: every record
  // A link back to itself is refused.
  TDataSource own(&detail);
  EXPECT_THROW(detail.SetMasterSource(&own), EDatabaseError);
  // The detail already takes source as its master source, so giving source the detail as its
  // dataset would close the same loop from the other side.
  EXPECT_THROW(source.SetDataSet(&detail), EDatabaseError);
}

TEST(DataSet, BlobFieldsFollowTheEdit) {
  TMemDataSet ds;
  ds.FieldDefs().Add("Note", ftMemo);
  ds.FieldDefs().Add("Pic", ftGraphic);
  ds.Open();
  TField& note = ds.FieldByName("Note");
  ds.Append();
  note.SetAsString("erste Zeile\r\nzweite");
  ds.Post();
  EXPECT_EQ(note.AsString(), "erste Zeile\r\nzweite");
  ds.Edit();
  note.SetAsString("neu");
  {
    auto s = static_cast<TBlobField&>(ds.FieldByName("Pic")).CreateBlobStream(bmWrite);
    // The length is given because the bytes are binary data; 4 leaves out the literal's closing
    // zero. Writing through the stream counts as a change of the record, as Modified shows next.
    s->WriteBuffer("\x89PNG", 4);
  }
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(note.OldValue().AsAnsiString(), "erste Zeile\r\nzweite");
  ds.Cancel();
  EXPECT_EQ(note.AsString(), "erste Zeile\r\nzweite");
  // Bytes written through a stream belong to the edit like a value set on the field: Cancel drops
  // them, and Pic is null again.
  EXPECT_TRUE(ds.FieldByName("Pic").IsNull());
  ds.Edit();
  note.Clear();
  ds.Post();
  EXPECT_TRUE(note.IsNull());
  EXPECT_THROW(static_cast<TBlobField&>(note).CreateBlobStream(bmWrite), EDatabaseError);  // not editing
}

TEST(DataSet, AutoIncFieldsCountFromOne) {
  TMemDataSet ds;
  ds.FieldDefs().Add("Auto", ftAutoInc);
  ds.FieldDefs().Add("T", ftString, 5);
  ds.Open();
  ds.FieldByName("Auto").SetRequired(true);  // filled by the store, never asked of the user
  ds.AppendRecord({Variant(), Variant("a")});
  ds.AppendRecord({Variant(10), Variant("b")});
  // The number continues from the highest value seen, including one given by the caller: after the
  // explicit 10 the next null gets 11, not 2.
  ds.AppendRecord({Variant(), Variant("c")});
  std::vector<int32_t> ids;
  for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("Auto").AsInteger());
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 10, 11}));
}

namespace {

// A link that writes down what it is told and shows BufferCount records.
class TProbeLink : public TDataLink {
public:
  std::vector<std::string> Events;
  // Sum of the distances reported, so several scrolls can be checked as one number.
  int32_t Scrolled = 0;

protected:
  void ActiveChanged() override { Events.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { Events.push_back("changed"); }
  void DataSetScrolled(int32_t Distance) override {
    Scrolled += Distance;
    Events.push_back("scrolled");
  }
  void EditingChanged() override { Events.push_back(Editing() ? "editing" : "browsing"); }
  // A null field stands for the record as a whole, so the pointer has to be tested before its name
  // is read.
  void RecordChanged(TField* Field) override { Events.push_back(Field ? "field " + Field->FieldName() : "record"); }
};

}  // namespace

TEST(DataSet, LinksSeeAWindowOfRecords) {
  Books b(10);
  TDataSource source(&b.ds);
  TProbeLink grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);
  b.ds.First();
  EXPECT_TRUE(grid.Active());
  EXPECT_EQ(grid.RecordCount(), 4);
  EXPECT_EQ(grid.ActiveRecord(), 0);
  // The window held records 1 to 4. Going to record 6 shifts it just far enough, by 2, to hold
  // records 3 to 6, which puts the active record in the last row, index 3.
  b.ds.MoveBy(5);
  EXPECT_EQ(grid.ActiveRecord(), 3);  // the active record stays in the link's window
  EXPECT_EQ(grid.Scrolled, 2);
  // Reading the rows of the window, as a grid paints them.
  std::vector<int32_t> rows;
  for (int32_t r = 0; r < grid.RecordCount(); ++r) {
    // Makes the dataset's fields read this row of the window without moving the dataset. The loop
    // leaves another row selected than the one it found, so the active row has to be put back
    // afterwards, here as row 3.
    grid.SetActiveRecord(r);
    rows.push_back(b.Id());
  }
  grid.SetActiveRecord(3);
  EXPECT_EQ(rows, (std::vector<int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(b.Id(), 6);
  b.ds.Prior();
  b.ds.Prior();
  b.ds.Prior();
  b.ds.Prior();
  // Four steps back from 6 lead to 2. The first three stay inside the window; the fourth shifts it
  // by one, so the active record is now in row 0.
  EXPECT_EQ(grid.ActiveRecord(), 0);
  EXPECT_EQ(b.Id(), 2);
  b.ds.Last();
  EXPECT_EQ(grid.ActiveRecord(), 3);
  b.ds.Prior();
  EXPECT_EQ(b.Id(), 9);
  // Deleting and inserting inside the window keeps it whole.
  b.ds.Delete();
  // Deleting record 9 makes the following one active, and the insert that comes next goes before
  // it, so 99 ends up at position 9, just ahead of 10.
  EXPECT_EQ(b.Id(), 10);
  b.ds.Insert();
  b.ds.FieldByName("ID").SetAsInteger(99);
  b.ds.Post();
  EXPECT_EQ(b.ds.RecNo(), 9);
  EXPECT_EQ(b.Ids(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 99, 10}));

  // Cleared so that the list below holds just the notices of the next four calls. First gives
  // "changed", Edit gives "editing" and "record", setting the name gives "field Name", and Post
  // gives "browsing" and "changed".
  grid.Events.clear();
  b.ds.First();
  b.ds.Edit();
  b.ds.FieldByName("Name").SetAsString("x");
  b.ds.Post();
  EXPECT_EQ(grid.Events, (std::vector<std::string>{"changed", "editing", "record", "field Name", "browsing", "changed"}));
  grid.SetBufferCount(1);
  EXPECT_EQ(grid.RecordCount(), 1);
  b.ds.Close();
  EXPECT_FALSE(grid.Active());
}

// A grid shown for the first time at the last record widens the window
// with records before it: every link must still find the active record
// where it is, or a hidden grid shown later paints other rows.
TEST(DataSet, AWiderWindowKeepsEveryLinkOnItsRecords) {
  Books b(10);
  TDataSource source(&b.ds);
  TProbeLink edit;
  edit.SetDataSource(&source);
  b.ds.Last();
  TProbeLink grid;
  grid.SetDataSource(&source);
  // The link is attached before it asks for four rows. The dataset stands on the last record, so
  // the three rows needed can only come from in front, and record 10 moves to row 3 of the grid.
  grid.SetBufferCount(4);
  EXPECT_EQ(grid.RecordCount(), 4);
  EXPECT_EQ(grid.ActiveRecord(), 3);
  // A link counts rows from the start of its own window, so the same record is row 0 for this link
  // and row 3 for the grid.
  EXPECT_EQ(edit.ActiveRecord(), 0);
  std::vector<int32_t> rows;
  for (int32_t r = 0; r < grid.RecordCount(); ++r) {
    grid.SetActiveRecord(r);
    rows.push_back(b.Id());
  }
  grid.SetActiveRecord(3);
  EXPECT_EQ(rows, (std::vector<int32_t>{7, 8, 9, 10}));
  edit.SetActiveRecord(0);
  EXPECT_EQ(b.Id(), 10);
}

TEST(DataSet, DisabledControlsHearOnlyTheEnd) {
  Books b(5);
  TDataSource source(&b.ds);
  int changes = 0, states = 0;
  source.OnDataChange = [&](TDataSource&, TField*) { ++changes; };
  source.OnStateChange = [&](TDataSource&) { ++states; };
  b.ds.DisableControls();
  // The calls nest: each needs its own EnableControls, and the links stay silent until the last
  // one, as the two checks of changes show.
  b.ds.DisableControls();
  for (b.ds.First(); !b.ds.Eof(); b.ds.Next()) {
    b.ds.Edit();
    b.ds.FieldByName("Amount").SetAsFloat(0);
    b.ds.Post();
  }
  b.ds.EnableControls();
  EXPECT_EQ(changes, 0);
  b.ds.EnableControls();
  // One notice stands for the whole loop of edits. No state change is reported, because the
  // dataset was browsing before the pause and is browsing again at its end.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(states, 0);
  b.ds.Edit();
  EXPECT_EQ(source.State(), dsEdit);
  EXPECT_EQ(states, 1);
}

TEST(DataSet, PersistentFieldsMustMatchTheStore) {
  TMemDataSet ds;
  ds.FieldDefs().Add("A", ftString, 10);
  ds.Fields().Add(CreateField(ftString, "A", 5));
  EXPECT_THROW(ds.Open(), EDatabaseError);  // a smaller field would overrun the record
  EXPECT_FALSE(ds.Active());
  ds.Fields().Clear();
  ds.Fields().Add(CreateField(ftInteger, "B"));
  EXPECT_THROW(ds.Open(), EDatabaseError);  // no such column
  ds.Fields().Clear();
  ds.SetIndexFieldNames("Nope");
  EXPECT_THROW(ds.Open(), EDatabaseError);
  // With an empty field list, opening creates fields from the definitions. The bad index name
  // makes that open fail, and the fields made on the way must go too, or the next open would take
  // them for persistent ones.
  EXPECT_EQ(ds.FieldCount(), 0);  // the default fields of the failed open are gone
  ds.SetIndexFieldNames("A");
  ds.Open();
  EXPECT_TRUE(ds.DefaultFields());
  EXPECT_THROW(ds.Fields().Add(CreateField(ftInteger, "C")), EDatabaseError);  // not while open
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the close
}

// Fields find their definitions by name regardless of case, as SameName
// compares names, also when names start alike or beyond ASCII, and again
// when the definitions come in another order at the next open.
TEST(DataSet, FieldsFindTheirDefinitionsRegardlessOfCase) {
  struct TCase {
    std::vector<std::string> Defs, Fields;
  };
  const TCase cases[] = {
      {{"Konto", "Betrag", "Text"}, {"KONTO", "text", "Betrag"}},
      {{"Soll", "Summe", "Haben"}, {"summe", "SOLL"}},
      {{"\xC3\x84rger", "Ende"}, {"\xC3\xA4RGER", "ende"}},
      {{"Ende", "\xC3\x84rger"}, {"ENDE", "\xC3\xA4rger"}},
      {{"Nr", "Name"}, {"Nummer"}},
      {{"Nr", "\xC3\x84rger"}, {"N"}},
      {{"Nr", "Name"}, {"\xC3\x84rger"}},
      {{"", "Name"}, {"name"}},
      {{"\xC4\xB1d", "Nr"}, {"ID", "nr"}},
      {{"Nr", "\xC5\xBFoll"}, {"SOLL"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Defs[0] + " " + c.Fields[0]);
    TMemDataSet ds;
    for (const std::string& name : c.Fields) ds.Fields().Add(CreateField(ftInteger, name));
    // The second round keeps the dataset and its fields but reverses the definitions, so a
    // position remembered from the first open would now point at the wrong column.
    for (const bool reversed : {false, true}) {
      std::vector<std::string> defs = c.Defs;
      if (reversed) std::reverse(defs.begin(), defs.end());
      ds.FieldDefs().Clear();
      for (const std::string& name : defs) ds.FieldDefs().Add(name, ftInteger);
      bool missing = false;
      std::vector<int32_t> expected;
      for (const std::string& name : c.Fields) {
        // The expected position is worked out with SameName itself, so the test demands that
        // IndexOf and Open agree with it, whatever it says of a pair. The first match counts, and
        // -1 stands for none.
        const auto def = std::find_if(defs.begin(), defs.end(), [&](const std::string& D) { return SameName(D, name); });
        expected.push_back(def == defs.end() ? -1 : static_cast<int32_t>(def - defs.begin()));
        missing = missing || def == defs.end();
        EXPECT_EQ(ds.FieldDefs().IndexOf(name), expected.back()) << name;
      }
      if (missing) {
        // One field without a definition is enough to fail the open. The dataset stays closed, so
        // the loop can go straight on to the reversed order.
        EXPECT_THROW(ds.Open(), EDatabaseError);
        continue;
      }
      ds.Open();
      // FieldNo counts from one, the expected positions from zero. In the first case KONTO, text
      // and Betrag get 1, 3 and 2, and in the reversed round 3, 1 and 2.
      for (size_t i = 0; i < c.Fields.size(); ++i)
        EXPECT_EQ(ds.Fields()[static_cast<int32_t>(i)].FieldNo(), expected[i] + 1) << reversed;
      ds.Close();
    }
  }
}

TEST(DataSet, DataSourceEnabledAndAutoEdit) {
  Books b;
  TDataSource source(&b.ds);
  TProbeLink edit;
  edit.SetDataSource(&source);
  EXPECT_TRUE(edit.Active());
  // A disabled source looks closed to its links, while the dataset behind it stays open; enabling
  // it again needs no new open.
  source.SetEnabled(false);
  EXPECT_FALSE(edit.Active());
  EXPECT_EQ(source.State(), dsInactive);
  source.SetEnabled(true);
  source.SetAutoEdit(false);
  EXPECT_FALSE(edit.Edit());  // typing does not start an edit
  EXPECT_EQ(b.ds.State(), dsBrowse);
  source.SetAutoEdit(true);
  // The link's Edit reports whether editing is now possible. With automatic editing on it puts the
  // dataset itself into dsEdit; before, it returned false and left the dataset browsing.
  EXPECT_TRUE(edit.Edit());
  EXPECT_EQ(b.ds.State(), dsEdit);
  edit.SetReadOnly(true);
  // A read-only link does not count as editing, even though the edit was begun through it.
  EXPECT_FALSE(edit.Editing());
}

TEST(DataSet, LongTextsKeepTheirValuesThroughEditsDeletesAndSorting) {
  // Texts long enough to be kept apart from the rows, edited often enough
  // that the room of the old ones is taken back many times over.
  TMemDataSet ds;
  ds.FieldDefs().Add("Nr", ftInteger);
  ds.FieldDefs().Add("Text", ftString, 200);
  ds.FieldDefs().Add("Wide", ftWideString, 40);
  ds.FieldDefs().Add("Amount", ftFloat);
  ds.Open();
  // Builds a text that depends on number and round alone, so it can be recomputed at will. Nr 1 in
  // round 0 gives 7919 % 1000 = 919, hence "K100919" and one "a". The tail has at most 189
  // letters, so the longest text is 196 characters and fits the field's 200.
  const auto textOf = [](int Nr, int Round) {
    return "K" + std::to_string(100000 + (Nr * 7919 + Round * 31) % 1000) + std::string(static_cast<size_t>((Nr + Round) % 190), 'a');
  };
  const auto wideOf = [](int Nr) { return "Ωmega ✓ " + std::to_string(Nr); };
  std::vector<std::pair<int, std::string>> model;  // Nr and text, in insertion order
  for (int nr = 0; nr < 300; ++nr) {
    ds.AppendRecord({Variant(nr), Variant(textOf(nr, 0)), Variant(wideOf(nr)), Variant(nr * 0.5)});
    model.emplace_back(nr, textOf(nr, 0));
  }
  // Compares the dataset with the model record by record. It moves the dataset to its end, and a
  // failed ASSERT leaves just this lambda, not the test.
  const auto expectModel = [&](const char* When) {
    ASSERT_EQ(ds.RecordCount(), static_cast<int32_t>(model.size())) << When;
    size_t i = 0;
    for (ds.First(); !ds.Eof(); ds.Next(), ++i) {
      ASSERT_EQ(ds.FieldByName("Nr").AsInteger(), model[i].first) << When;
      ASSERT_EQ(ds.FieldByName("Text").AsString(), model[i].second) << When << " Nr " << model[i].first;
      ASSERT_EQ(ds.FieldByName("Wide").AsString(), wideOf(model[i].first)) << When;
    }
  };
  for (int round = 1; round <= 12; ++round) {
    size_t i = 0;
    for (ds.First(); !ds.Eof(); ds.Next(), ++i) {
      ds.Edit();
      // Compared before the model is updated, so it holds the text of the last round that changed
      // it.
      EXPECT_EQ(ds.FieldByName("Text").OldValue(), Variant(model[i].second));
      // In rounds 3, 6, 9 and 12 only the amount changes. The post then has to carry the old long
      // text over unharmed, a different path from replacing it.
      if (round % 3 == 0) {
        ds.FieldByName("Amount").SetAsFloat(round);  // the text stays as it is
      } else {
        model[i].second = textOf(model[i].first, round);
        ds.FieldByName("Text").SetAsString(model[i].second);
      }
      ds.Post();
    }
    if (round == 6) {
      // Every third record goes; the others keep their texts.
      i = 0;
      for (ds.First(); !ds.Eof(); ++i) {
        // Delete already makes the following record active, so Next is called only for records
        // that are kept; calling it in both cases would skip one. i counts the places as they were
        // before the deletions, which matches k below.
        if (i % 3 == 0) {
          ds.Delete();
        } else {
          ds.Next();
        }
      }
      std::vector<std::pair<int, std::string>> kept;
      for (size_t k = 0; k < model.size(); ++k)
        if (k % 3 != 0) kept.push_back(model[k]);
      model = std::move(kept);
    }
    expectModel(("round " + std::to_string(round)).c_str());
  }

  // Null apart from the empty text, and both after later edits.
  ds.First();
  ds.Edit();
  ds.FieldByName("Text").Clear();
  ds.Post();
  ds.Next();
  ds.Edit();
  ds.FieldByName("Text").SetAsString("");
  ds.Post();
  ds.First();
  EXPECT_TRUE(ds.FieldByName("Text").IsNull());
  ds.Next();
  EXPECT_FALSE(ds.FieldByName("Text").IsNull());
  EXPECT_EQ(ds.FieldByName("Text").AsString(), "");
  // A null field reads as the empty text through AsString, so the model can hold an empty string
  // for both records.
  model[0].second.clear();
  model[1].second.clear();

  // Sorted and filtered by the long text.
  ds.SetIndexFieldNames("Text;Nr");
  std::vector<std::pair<std::string, int>> sorted;
  // Text comes first in the pair, then the number, so sorting the pairs gives the order of the
  // index "Text;Nr". Plain byte order is enough here, as the texts are made of K, digits and the
  // letter a. The null record has Nr 1 and the empty one Nr 2, so null first agrees too.
  for (const auto& [nr, text] : model) sorted.emplace_back(text, nr);
  std::sort(sorted.begin(), sorted.end());
  size_t i = 0;
  for (ds.First(); !ds.Eof(); ds.Next(), ++i) {
    ASSERT_EQ(ds.FieldByName("Text").AsString(), sorted[i].first);
    ASSERT_EQ(ds.FieldByName("Nr").AsInteger(), sorted[i].second);
  }
  ds.SetFilterText("[Text] like 'K1001%'");
  ds.SetFiltered(true);
  const auto matching = std::count_if(model.begin(), model.end(), [](const auto& m) { return m.second.rfind("K1001", 0) == 0; });
  // Guards against an empty comparison: the prefix stands for numbers 100100 to 100199, and if no
  // text fell in that range, the count below would agree without testing the filter.
  EXPECT_GT(matching, 0);
  EXPECT_EQ(ds.RecordCount(), matching);
  for (ds.First(); !ds.Eof(); ds.Next()) EXPECT_EQ(ds.FieldByName("Text").AsString().rfind("K1001", 0), 0u);
}

namespace {

// An in-memory dataset that counts its reading operations and the records
// it reads outside one.
class TOperationDataSet : public TMemDataSet {
public:
  int32_t Depth = 0;       // operations begun and not ended
  int32_t Operations = 0;  // operations begun
  int32_t ReadsOutside = 0;

protected:
  void BeginReadOperation() noexcept override { ++Depth, ++Operations; }
  void EndReadOperation() noexcept override { --Depth; }
  // Counts before passing the read on, so a read that fails or meets the end of the data is
  // counted as well.
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
    if (Depth == 0) ++ReadsOutside;
    return TMemDataSet::GetRecord(Buffer, GetMode, DoCheck);
  }
};

}  // namespace

// Each operation reads its records, a grid's window of them, inside one
// reading operation of the store, and is out of it while the links hear of
// the change and while calculated fields run: those may read other datasets.
TEST(DataSet, ReadingOperationsSpanTheirReadsButNotTheLinks) {
  TOperationDataSet ds;
  for (const TFieldDef* d : {&ds.FieldDefs().Add("ID", ftInteger), &ds.FieldDefs().Add("Name", ftString, 20)})
    ds.Fields().Add(d->CreateField());
  TField& twice = ds.Fields().Add(CreateField(ftInteger, "Twice"));
  twice.SetFieldKind(fkCalculated);
  // Holds the depth at the moment of each callback. Reads nested inside an operation are wanted,
  // but a value other than 0 here would mean that foreign code ran while the store was still held.
  std::vector<int32_t> depthSeen;  // by the calculated field and the links
  ds.OnCalcFields = [&](TDataSet& d) {
    depthSeen.push_back(ds.Depth);
    d.FieldByName("Twice").SetAsInteger(d.FieldByName("ID").AsInteger() * 2);
  };
  ds.Open();
  for (int i = 1; i <= 10; ++i) ds.AppendRecord({Variant(i), Variant("N" + std::to_string(i))});
  TDataSource source(&ds);
  source.OnDataChange = [&](TDataSource&, TField*) { depthSeen.push_back(ds.Depth); };
  TDataLink grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);
  TBookmark mark;
  struct Case {
    const char* name;
    std::function<void()> run;
    int32_t id;  // the record the dataset stands on after it
  };
  // The cases run in order on one dataset, and each begins where the one before ended: MoveBy goes
  // from 1 to 7, Delete removes record 5 and leaves 6 active. Reordering or inserting a case
  // changes the expected IDs.
  const Case cases[] = {
      {"First", [&] { ds.First(); }, 1},
      {"MoveBy", [&] { ds.MoveBy(6); }, 7},
      {"Last", [&] { ds.Last(); }, 10},
      {"Locate", [&] { ASSERT_TRUE(ds.Locate("ID", Variant(5), 0)); }, 5},
      {"Refresh", [&] { ds.Refresh(); }, 5},
      {"GotoBookmark",
       [&] {
         mark = ds.GetBookmark();
         // Moves away to record 10 first, so that going to the bookmark really has to fetch record
         // 5 again.
         ds.Last();
         ds.GotoBookmark(mark);
       },
       5},
      {"Post",
       [&] {
         ds.Edit();
         ds.FieldByName("Name").SetAsString("x");
         ds.Post();
       },
       5},
      {"Delete", [&] { ds.Delete(); }, 6},
      {"Append",
       [&] {
         ds.Append();
         ds.FieldByName("ID").SetAsInteger(11);
         ds.Post();
       },
       11},
  };
  for (const Case& c : cases) {
    // The counters are cleared for each case, as building the dataset and attaching the links have
    // read records too. Depth is left alone, since it must already be back at 0.
    ds.Operations = ds.ReadsOutside = 0;
    depthSeen.clear();
    c.run();
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), c.id) << c.name;
    EXPECT_EQ(ds.FieldByName("Twice").AsInteger(), c.id * 2) << c.name;
    EXPECT_GT(ds.Operations, 0) << c.name;
    EXPECT_EQ(ds.ReadsOutside, 0) << c.name;
    EXPECT_EQ(ds.Depth, 0) << c.name;
    // An empty list would let the loop below pass without checking anything, so at least one
    // callback is required for each operation.
    EXPECT_FALSE(depthSeen.empty()) << c.name;
    for (const int32_t d : depthSeen) EXPECT_EQ(d, 0) << c.name;
  }
}
