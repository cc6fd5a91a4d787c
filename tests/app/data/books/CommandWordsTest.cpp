// Command words, field access, settings rows and filter texts, on a client
// dataset and on an engine table alike.
#include "app/data/books/CommandWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/Locale.h"
#include "tests/app/data/books/BooksTestUtil.h"

using namespace quv;
using plat::db::TClientDataSet;
using plat::gui::TScriptedMessageUI;
using plat::os::Variant;
using quvtest::Column;

namespace {

// A client dataset that other code takes for a table of another engine.
class TFakeTdbTable : public TClientDataSet {
public:
  // Closes while this class still exists: once the base destructor runs, virtual calls such as
  // ClassName no longer reach the override.
  ~TFakeTdbTable() override { CloseForDestroy(); }
  // The code under test picks its branch by this name, so a client dataset is enough to reach the
  // branch for such a table.
  std::string_view ClassName() const override { return "TTdbTable"; }
};

// The same device for the class name on which "apost" closes and reopens the dataset.
class TFakeAdoTable : public TClientDataSet {
public:
  ~TFakeAdoTable() override { CloseForDestroy(); }
  std::string_view ClassName() const override { return "TADOTable"; }
};

// Fields not set here stay null. The row is posted, so the dataset is back in browse state for the
// next step.
void AddRow(TDataSet& Ds, int32_t Nr, const char* Text, double Betrag, const char* Kat = "1") {
  Ds.Append();
  Ds.FieldByName("Nr").SetAsInteger(Nr);
  Ds.FieldByName("Text").SetAsString(Text);
  Ds.FieldByName("Betrag").SetAsCurrency(Betrag);
  Ds.FieldByName("Kat").SetAsString(Kat);
  Ds.Post();
}

class CommandWords : public ::testing::Test {
protected:
  void SetUp() override {
    // The error list outlives a test; entries of an earlier one would otherwise still be in it.
    DBErrorList().clear();
    client = quvtest::MakeClient(quvtest::JournalColumns(), "aJournal");
  }
  // The client comes first, so index 0 of results gathered over both datasets belongs to it.
  std::vector<TDataSet*> Both() { return {client.get(), engineTable}; }

  quvtest::EngineBooks books;
  // Members are built in the order of their declaration, so books must stand above this one. The
  // table belongs to books; this pointer only borrows it.
  vlm::TVLMTable* engineTable = &books.Table("Journal", quvtest::JournalColumns());
  std::unique_ptr<TClientDataSet> client;
};

}  // namespace

// One run takes each dataset from empty through two rows and back to empty, then closes and
// reopens it. Every step relies on the state the one before has left, so steps cannot be moved
// freely.
TEST_F(CommandWords, WordsActAlikeOnBothDatasets) {
  for (TDataSet* ds : Both()) {
    SCOPED_TRACE(std::string(ds->ClassName()));
    // New for each dataset, so the counts of shown messages start at zero both times.
    TScriptedMessageUI ui;
    // Empty: no question, nothing to delete; "editnew" appends.
    EXPECT_FALSE(DBAct(ds, "del"));
    EXPECT_TRUE(ui.Shown().empty());
    EXPECT_FALSE(DBAct(ds, "edit"));
    EXPECT_TRUE(DBAct(ds, "editnew"));
    EXPECT_EQ(ds->State(), plat::db::dsInsert);
    ds->FieldByName("Nr").SetAsInteger(1);
    // Words are matched without regard to case.
    EXPECT_TRUE(DBAct(ds, "POST"));
    EXPECT_EQ(ds->State(), plat::db::dsBrowse);
    AddRow(*ds, 2, "zwei", 2);
    // Not modified: true without a post.
    int posts = 0;
    // DBAct returns true whether or not it posted; only the counter shows that an unmodified
    // record is left alone.
    ds->BeforePost = [&posts](TDataSet&) { ++posts; };
    EXPECT_TRUE(DBAct(ds, "post"));
    EXPECT_EQ(posts, 0);
    ds->BeforePost = nullptr;
    // With rows "editnew" edits the current one.
    EXPECT_TRUE(DBAct(ds, "editnew"));
    EXPECT_EQ(ds->State(), plat::db::dsEdit);
    // Ends the edit, so that navigation starts from browse state.
    EXPECT_TRUE(DBAct(ds, "cancel"));
    // Navigation at the ends.
    EXPECT_TRUE(DBAct(ds, "first") || ds->Bof());
    // The result tells whether the cursor moved: already on the first row, it is false.
    EXPECT_FALSE(DBAct(ds, "first"));
    EXPECT_EQ(ds->FieldByName("Nr").AsInteger(), 1);
    EXPECT_TRUE(DBAct(ds, "next"));
    EXPECT_FALSE(DBAct(ds, "next"));  // from the last row past it
    EXPECT_FALSE(DBAct(ds, "next"));
    // Running past the end leaves row 2 current.
    EXPECT_EQ(ds->FieldByName("Nr").AsInteger(), 2);
    EXPECT_TRUE(DBAct(ds, "prior"));
    EXPECT_FALSE(DBAct(ds, "prior"));
    // "del" answered Abbrechen keeps the row.
    ui.Cancel();
    EXPECT_FALSE(DBAct(ds, "del"));
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Last().Text(), "Datensatz löschen?");
    EXPECT_EQ(ds->RecordCount(), 2);
    ui.Ok();
    EXPECT_TRUE(DBAct(ds, "del"));
    EXPECT_EQ(ds->RecordCount(), 1);
    // "del1" deletes without asking. Two messages in all remain: the question that was cancelled
    // and the one that was confirmed.
    EXPECT_TRUE(DBAct(ds, "del1"));
    EXPECT_EQ(ds->RecordCount(), 0);
    EXPECT_EQ(ui.Shown().size(), 2u);
    // Unknown words, and every word but the opening ones on a closed dataset.
    EXPECT_FALSE(DBAct(ds, "jump"));
    EXPECT_FALSE(DBAct(ds, ""));
    EXPECT_FALSE(DBAct(nullptr, "post"));
    ds->Close();
    for (const char* w : {"post", "first", "append", "del", "refresh"}) EXPECT_FALSE(DBAct(ds, w)) << w;
    EXPECT_TRUE(DBAct(ds, "open"));
  }
}

// The four modes are tried on one pending record. The first three leave it in insert state, so the
// next mode can post it again; dbCancel discards it and therefore has to come last.
TEST_F(CommandWords, AKeyViolationOnPostFollowsTheMode) {
  vlm::TVLMTable& kst = books.Table("Kst", {{"Nr", plat::db::ftString, 12, true}, {"Bezeichnung", plat::db::ftString, 40}},
                                    "Nr");
  kst.AppendRecord({Variant("100"), Variant("Verwaltung")});
  // Leaves an unposted record whose Nr collides with the row above under the unique index.
  auto duplicate = [&] {
    kst.Append();
    kst.FieldByName("Nr").SetAsString("100");
  };
  TScriptedMessageUI ui;
  duplicate();
  EXPECT_FALSE(DBAct(&kst, "post", dbErrorBox));
  ASSERT_EQ(ui.Shown().size(), 1u);
  // The engine's wording is not spelled out here; it is kept to check that flag, last error and
  // list carry the same text as the box.
  const std::string engineText = ui.Last().Text();
  EXPECT_FALSE(engineText.empty());
  EXPECT_EQ(ui.Last().Message.Type, plat::gui::TMsgDlgType::mtError);
  EXPECT_EQ(kst.State(), plat::db::dsInsert);
  EXPECT_TRUE(DBErrorFlag());
  EXPECT_EQ(DBLastError(), engineText);
  EXPECT_EQ(DBErrorList().back(), engineText);

  EXPECT_THROW(DBAct(&kst, "post", dbRaise), plat::os::Exception);
  EXPECT_EQ(kst.State(), plat::db::dsInsert);
  EXPECT_FALSE(DBAct(&kst, "post", dbSilent));
  EXPECT_EQ(kst.State(), plat::db::dsInsert);
  // Still false, since nothing was stored, but the record is dropped and one row remains.
  EXPECT_FALSE(DBAct(&kst, "post", dbCancel));
  EXPECT_EQ(kst.State(), plat::db::dsBrowse);
  EXPECT_EQ(kst.RecordCount(), 1);
  EXPECT_EQ(ui.Shown().size(), 1u);  // only mode 1 showed anything
  // The next word starts clean.
  EXPECT_TRUE(DBAct(&kst, "first") || kst.Bof());
  // Flag and last error describe the latest word only; the failed posts above must not show
  // through.
  EXPECT_FALSE(DBErrorFlag());
  EXPECT_TRUE(DBLastError().empty());
}

// The datasets here are all client datasets at heart, so a difference in the results comes from
// the class name or the field's type.
TEST_F(CommandWords, ClassNamesChooseTheirBranches) {
  TFakeAdoTable ado;
  ado.FieldDefs().Add("Nr", plat::db::ftInteger);
  ado.CreateDataSet();
  // "refreshx" reopens a dataset of that family and keeps its place; the
  // client dataset drops its records when it closes, so none is left.
  ado.AppendRecord({Variant(1)});
  EXPECT_TRUE(DBAct(&ado, "apost"));
  EXPECT_EQ(ado.RecordCount(), 0);
  TClientDataSet cds;
  cds.FieldDefs().Add("Nr", plat::db::ftInteger);
  cds.CreateDataSet();
  cds.AppendRecord({Variant(1)});
  // Under its own class name the dataset is not reopened, so the record survives.
  EXPECT_TRUE(DBAct(&cds, "refreshx"));
  EXPECT_EQ(cds.RecordCount(), 1);

  TFakeTdbTable tdb;
  tdb.FieldDefs().Add("Betrag", plat::db::ftCurrency);
  tdb.FieldDefs().Add("Flag", plat::db::ftBoolean);
  tdb.CreateDataSet();
  // For this class a comparison with null becomes "is null" or "is not null", with the value's
  // spelling kept. The plain client dataset gets "= null" unless the "sql" form is asked for.
  EXPECT_EQ(DBFilterExpr(&tdb, "Betrag", "=", "null"), "[Betrag] is null ");
  EXPECT_EQ(DBFilterExpr(&tdb, "Betrag", "<>", "NULL"), "[Betrag] is not NULL ");
  EXPECT_EQ(DBFilterExpr(&cds, "Nr", "=", "null"), "[Nr] = null ");
  EXPECT_EQ(DBFilterExpr(&cds, "Nr", "=", "null", "sql"), "[Nr] is null ");
  // The yes word turns into true for this class and into -1 for a plain client dataset.
  EXPECT_EQ(DBFilterExpr(&tdb, "Flag", "=", "ja"), "[Flag] = true ");
  TClientDataSet flags;
  flags.FieldDefs().Add("Flag", plat::db::ftBoolean);
  flags.CreateDataSet();
  EXPECT_EQ(DBFilterExpr(&flags, "Flag", "=", "ja"), "[Flag] = -1 ");
  // The operator is read off the front of the typed text: "<>null" splits into "<>" and "null".
  EXPECT_TRUE(DBFilterPrompt(&tdb, "Betrag", "<>null"));
  EXPECT_EQ(tdb.Filter(), "[Betrag] is not null");
}

TEST_F(CommandWords, SetFieldConvertsByTheFieldsType) {
  TClientDataSet& ds = *client;
  AddRow(ds, 1, "x", 0);
  // Quotes and outer blanks are stripped, and comma and point both serve as decimal sign. Text
  // that is no date clears the field. In a memo the separator becomes a line break: "a|b" gives
  // two lines.
  struct Case {
    const char* Field;
    Variant Value;
    std::string Expected;  // the field's text afterwards; "<null>" for Null
  } cases[] = {
      {"Betrag", Variant("\"12,5\""), "12,5"},
      {"Betrag", Variant(" 7.25 "), "7,25"},
      {"Betrag", Variant(""), "<null>"},
      {"Nr", Variant(int32_t{42}), "42"},
      {"Flag", Variant("ja"), "True"},
      {"Flag", Variant("0"), "False"},
      {"Datum", Variant("7.5.2023"), "07.05.2023"},
      {"Datum", Variant("kein Datum"), "<null>"},
      {"Data", Variant("0x414243"), "ABC"},
      {"Notiz", Variant("a|b"), "a\r\nb"},
      {"Notiz", Variant("a;b"), "a;b"},  // a detected ";" stands for "|", which is not in the text
      {"Notiz", Variant("a,b\tc"), "a,b\r\nc"},  // a detected "," stands for tab
      {"Text", Variant("\"quoted\""), "quoted"},
  };
  for (const Case& c : cases) {
    // No Edit comes first: DBSetField puts the posted row into edit state itself, and the
    // following cases continue that edit until Post.
    EXPECT_TRUE(DBSetField(&ds, c.Field, c.Value)) << c.Field;
    const TField& f = ds.FieldByName(c.Field);
    EXPECT_EQ(f.IsNull() ? "<null>" : f.AsString(), c.Expected) << c.Field << " " << c.Value.AsAnsiString();
  }
  // The last case for Betrag set it to null, which reads as 0.
  EXPECT_EQ(ds.FieldByName("Betrag").AsFloat(), 0) << "cleared";
  // An unknown field is reported by the result and not by an exception.
  EXPECT_FALSE(DBSetField(&ds, "Missing", Variant("1")));
  ds.Post();
}

TEST_F(CommandWords, FieldTextAndReaders) {
  TClientDataSet& ds = *client;
  ds.Append();
  ds.FieldByName("Text").SetAsString("a\"b");
  ds.FieldByName("Betrag").SetAsCurrency(12.5);
  ds.FieldByName("Datum").SetAsDateTime(plat::os::EncodeDate(2023, 5, 7));
  // The cast is needed because SetAsBytes belongs to the blob field class and not to the general
  // field.
  static_cast<plat::db::TBlobField&>(ds.FieldByName("Data")).SetAsBytes("AB");
  ds.Post();
  // With a quote character given, text is wrapped in it and each one inside is doubled. Numbers
  // stay bare and take a point and two decimals, so 12.5 becomes 12.50.
  EXPECT_EQ(DBFieldText(&ds, "Text", "\""), "\"a\"\"b\"");
  EXPECT_EQ(DBFieldText(&ds, "Text"), "a\"b");
  EXPECT_EQ(DBFieldText(&ds, "Betrag", "\""), "12.50");
  EXPECT_EQ(DBFieldText(&ds, "Data"), "0x4142");
  EXPECT_EQ(DBFieldText(&ds, "Nr"), "");  // null
  EXPECT_EQ(DBFieldText(&ds, "Missing"), "");
  EXPECT_EQ(DBFieldText(&ds, "Datum"), "07.05.2023");
  EXPECT_EQ(DBGetStr(&ds, "Text"), "a\"b");
  // A number in place of a name counts columns from 0: Id, Nr, Datum, Text.
  EXPECT_EQ(DBGetStr(&ds, "3"), "a\"b");  // by index
  // Halves round up here: 12.5 gives 13, where rounding to even would give 12.
  EXPECT_EQ(DBGetInt(&ds, "Betrag"), 13);
  EXPECT_EQ(DBGetInt(&ds, "Datum"), static_cast<int32_t>(plat::os::EncodeDate(2023, 5, 7)));
  EXPECT_EQ(DBGetInt(&ds, "Text"), 0);
  EXPECT_EQ(DBGetFloat(&ds, "Betrag"), 12.5);
  EXPECT_EQ(DBGetFloat(&ds, "Nr"), 0);
  // A null field reads as the empty value of its type: 0, false or an empty text. Callers cannot
  // tell it from a stored one.
  EXPECT_EQ(DBGetVar(&ds, "Nr"), Variant(int32_t{0}));
  EXPECT_EQ(DBGetVar(&ds, "Flag"), Variant(false));
  EXPECT_EQ(DBGetVar(&ds, "Kat"), Variant(std::string()));
  ds.Edit();
  // Nr is null and counts as 0, so adding 5 gives 5; Betrag goes from 12.5 to 12.75.
  EXPECT_TRUE(DBAddValue(&ds, "Nr", 5));
  EXPECT_TRUE(DBAddValue(&ds, "Betrag", 0.25));
  EXPECT_FALSE(DBAddValue(&ds, "Missing", 1));
  ds.Post();
  EXPECT_EQ(DBGetInt(&ds, "Nr"), 5);
  EXPECT_EQ(DBGetFloat(&ds, "Betrag"), 12.75);

  // The last argument asks for a finer code: Betrag is "n" in general and "c" at level 1, Id is
  // "i" at level 1 and "a" at level 2.
  EXPECT_EQ(DBFieldType(&ds, "Betrag"), "n");
  EXPECT_EQ(DBFieldType(&ds, "Betrag", 1), "c");
  EXPECT_EQ(DBFieldType(&ds, "Id", 1), "i");
  EXPECT_EQ(DBFieldType(&ds, "Id", 2), "a");
  EXPECT_EQ(DBFieldType(&ds, "Notiz"), "m");
  EXPECT_EQ(DBFieldType(&ds, "Data"), "x");
  EXPECT_EQ(DBFieldType(&ds, "Missing"), "");
  // The memo's own code is "m", yet it also counts as text. In a list such as "x,f" one match is
  // enough.
  EXPECT_TRUE(DBFieldIs(&ds, "Notiz", "t"));
  EXPECT_TRUE(DBFieldIs(&ds, "Text", "string"));
  EXPECT_FALSE(DBFieldIs(&ds, "Nr", "string"));
  EXPECT_TRUE(DBFieldIs(&ds, "Betrag", "x,f"));
  EXPECT_FALSE(DBFieldIs(&ds, "Datum", "n"));
  // "*" brings in all fields and "-Notiz" takes one out again; naming Id once more does not repeat
  // it.
  EXPECT_EQ(DBExpandFields(&ds, "*,-Notiz,Id", ";"), "Id;Nr;Datum;Text;Betrag;Kat;Status;Kst;Flag;Data");
  // Line breaks of either kind separate entries as well. The second Datum is dropped, while an
  // entry with "->" is kept whole.
  EXPECT_EQ(DBExpandFields(&ds, "Datum\nBetrag->Amount\r\nDatum", ";"), "Datum;Betrag->Amount");
  EXPECT_EQ(DBExpandFields(&ds, "", ","), DBFieldNames(&ds, ","));
}

TEST_F(CommandWords, SettingsRowsAndSqlDates) {
  vlm::TVLMTable& ini = books.Table("Ini", {{"Name", plat::db::ftString, 30}, {"Value", plat::db::ftString, 255}});
  // A filter that hides every row: the settings functions must look past it, and they leave it
  // switched off.
  ini.SetFilterText("Name = 'nichts'");
  ini.SetFiltered(true);
  EXPECT_TRUE(DBLookupSet(&ini, "HTML-Path", "/x"));
  EXPECT_EQ(DBLookup(&ini, "html-path", "d"), "/x");
  EXPECT_FALSE(ini.Filtered());
  EXPECT_EQ(DBLookup(&ini, "fehlt", "d"), "d");
  // The name is found whatever its case, so the row is changed and no second one is added.
  EXPECT_TRUE(DBLookupSet(&ini, "HTML-PATH", "/y"));
  EXPECT_EQ(ini.RecordCount(), 1);
  EXPECT_EQ(DBLookup(&ini, "Html-Path"), "/y");
  EXPECT_TRUE(DBLookupSet(&ini, "HTML-Path", ""));  // stores an empty value
  EXPECT_EQ(ini.RecordCount(), 1);
  // With the last argument true the same call removes the row; when there is no such row it
  // succeeds without adding one.
  EXPECT_TRUE(DBLookupSet(&ini, "HTML-Path", "", true));
  EXPECT_EQ(ini.RecordCount(), 0);
  EXPECT_TRUE(DBLookupSet(&ini, "neu", "", true));  // nothing to add
  EXPECT_EQ(ini.RecordCount(), 0);
  ini.Close();
  EXPECT_EQ(DBLookup(&ini, "x", "d"), "d");  // opened again on the way
  EXPECT_TRUE(ini.Active());

  const double date = plat::os::EncodeDate(2023, 5, 7);
  EXPECT_EQ(SQLDate(false, "sql", date), "'2023-05-07'");
  EXPECT_EQ(SQLDate(false, "Access", date), "#2023-05-07#");
  // This dialect puts the day first and drops leading zeros: 7 May is 7/5.
  EXPECT_EQ(SQLDate(false, "mssql", date), "'7/5/2023'");
  EXPECT_EQ(SQLDate(true, "sql", date), "'2023-05-07'");
  // The time appears only when the first argument is true and the value has a fraction; midnight
  // above yields the date alone.
  EXPECT_EQ(SQLDate(true, "sql", date + plat::os::EncodeTime(8, 5, 0, 0)), "'2023-05-07 08:05:00'");
  EXPECT_EQ(SQLDate(false, "", date), "2023-05-07");
  EXPECT_EQ(SQLDateText("7.5.2023", false, "acc"), "#2023-05-07#");
  // Text that is no date gives an empty result, so the caller has nothing to build a condition
  // from.
  EXPECT_EQ(SQLDateText("nie", false, "acc"), "");
}

TEST_F(CommandWords, FilterTextsAndPrompts) {
  TClientDataSet& ds = *client;
  // A star turns "=" into "like" and is written as "%". With "<>" the pattern sign below stays as
  // typed, and on a number the star is dropped.
  EXPECT_EQ(DBFilterExpr(&ds, "Text", "=", "Miet*"), "[Text] like 'Miet%' ");
  EXPECT_EQ(DBFilterExpr(&ds, "Text", "=", "O'Brien"), "[Text] = 'O''Brien' ");
  EXPECT_EQ(DBFilterExpr(&ds, "Text", "<>", "a?"), "[Text] <> 'a?' ");
  EXPECT_EQ(DBFilterExpr(&ds, "Betrag", ">", "100*"), "[Betrag] > 100 ");
  // A value that does not fit the field's type gives no condition at all.
  EXPECT_EQ(DBFilterExpr(&ds, "Betrag", ">", "viel"), "");
  EXPECT_EQ(DBFilterExpr(&ds, "Datum", ">=", "1.3.2024"), "[Datum] >= '01.03.2024' ");
  EXPECT_EQ(DBFilterExpr(&ds, "Datum", ">=", "1.3.2024", "sql"), "[Datum] >= '2024-03-01' ");
  EXPECT_EQ(DBFilterExpr(&ds, "Datum", ">=", "bald"), "");
  EXPECT_EQ(DBFilterExpr(&ds, "Missing", "=", "1"), "");
  EXPECT_EQ(DBFilterExpr(&ds, "Text", "", "1"), "");

  AddRow(ds, 1, "Miete", 50, "1");
  AddRow(ds, 2, "Miete", 150, "1");
  AddRow(ds, 3, "O'Brien", 150, "2");
  ds.SetFilterText("[Kat] = '1'");
  ds.SetFiltered(true);
  // A leading "+" joins the condition to the filter in force. Row 1 fails on 50 and row 3 on Kat,
  // so row 2 is left.
  EXPECT_TRUE(DBFilterPrompt(&ds, "Betrag", "+>100"));
  EXPECT_EQ(ds.Filter(), "[Kat] = '1' and [Betrag] > 100");
  EXPECT_EQ(quvtest::Numbers(ds), std::vector<int32_t>{2});
  // Without "+" the old filter is replaced, and a text typed without operator searches by its
  // beginning.
  EXPECT_TRUE(DBFilterPrompt(&ds, "Text", "O'B"));
  EXPECT_EQ(ds.Filter(), "[Text] like 'O''B%'");
  EXPECT_EQ(quvtest::Numbers(ds), std::vector<int32_t>{3});
  // A lone star switches the filter off.
  EXPECT_TRUE(DBFilterPrompt(&ds, "Text", "*"));
  EXPECT_FALSE(ds.Filtered());
  EXPECT_FALSE(DBFilterPrompt(&ds, "Missing", "1"));
  // A text the dataset cannot filter by leaves the old filter on.
  EXPECT_TRUE(DBFilterPrompt(&ds, "Nr", ">=2"));
  EXPECT_FALSE(DBFilterPrompt(&ds, "Nr", "=1 2"));
  EXPECT_EQ(ds.Filter(), "[Nr] >= 2");
  EXPECT_TRUE(ds.Filtered());

  // A typed value cannot rewrite the filter: as first written the quote
  // ended the text and "or 1=1" showed every row.
  EXPECT_TRUE(DBFilterPrompt(&ds, "Text", "x' or 1=1 or Text='y"));
  EXPECT_EQ(quvtest::Numbers(ds), std::vector<int32_t>{});

  // "?" asks.
  TScriptedMessageUI ui;
  // Answers are queued before the call that asks for them.
  ui.Type("<=50").Ok();
  EXPECT_TRUE(DBFilterPrompt(&ds, "Betrag", "?"));
  EXPECT_EQ(ui.Last().Title(), "Datensatz filtern: (Betrag)");
  EXPECT_EQ(ui.Last().Lines().front(), "Feld: Betrag");
  EXPECT_EQ(ds.Filter(), "[Betrag] <= 50");
  ui.Cancel();
  EXPECT_FALSE(DBFilterPrompt(&ds, "Betrag", "?"));
  // A cancelled question leaves the filter as it was.
  EXPECT_EQ(ds.Filter(), "[Betrag] <= 50");

  // Adding a condition.
  EXPECT_TRUE(DBAddFilter(&ds, "[Kat] = '1'"));
  // The new condition goes in front and the old filter into parentheses, so an "or" inside it
  // keeps its meaning.
  EXPECT_EQ(ds.Filter(), "[Kat] = '1' and ([Betrag] <= 50)");
  EXPECT_TRUE(DBAddFilter(&ds, "[Kat] = '1'"));
  // A condition already in the filter is not added twice.
  EXPECT_EQ(ds.Filter(), "[Kat] = '1' and ([Betrag] <= 50)");
  ds.SetFiltered(false);
  EXPECT_TRUE(DBAddFilter(&ds, "[Nr] = 3"));
  // While the filter is off its text does not count: the new condition replaces it.
  EXPECT_EQ(ds.Filter(), "[Nr] = 3");
}

// The filters the books write show the same rows on an engine table and a
// client dataset holding the same 200 rows.
TEST_F(CommandWords, FiltersShowTheSameRowsOnBothDatasets) {
  const char* texts[] = {"Miete Januar", "Miete Februar", "O'Brien GmbH", "Strom", "Mietkaution", "Porto"};
  for (TDataSet* ds : Both())
    for (int i = 0; i < 200; ++i) {
      ds->Append();
      ds->FieldByName("Nr").SetAsInteger(i);
      ds->FieldByName("Text").SetAsString(texts[i % 6]);
      // Spreads the amounts between -49.75 and 249.25. The quarter keeps them off whole limits
      // such as -10, 100 and 200.
      ds->FieldByName("Betrag").SetAsCurrency((i * 37 % 300) - 50 + 0.25);
      ds->FieldByName("Kat").SetAsString(i % 3 == 0 ? "1" : "2");
      // Dates count in days, so the rows run from 1 January to 18 July 2024.
      ds->FieldByName("Datum").SetAsDateTime(plat::os::EncodeDate(2024, 1, 1) + i);
      ds->FieldByName("Flag").SetAsBoolean(i % 4 == 0);
      ds->Post();
    }
  // Takes one text per dataset, because the same condition can be written differently for each, as
  // with Flag.
  auto both = [&](const std::string& ForClient, const std::string& ForEngine, size_t Least) {
    std::vector<std::vector<int32_t>> rows;
    for (TDataSet* ds : Both()) {
      ds->SetFiltered(false);
      ds->SetFilterText(ds == client.get() ? ForClient : ForEngine);
      ds->SetFiltered(true);
      std::vector<int32_t> nrs = quvtest::Numbers(*ds);
      // Only the set of rows is compared, not the order in which a dataset shows them.
      std::sort(nrs.begin(), nrs.end());
      rows.push_back(std::move(nrs));
    }
    EXPECT_EQ(rows[0], rows[1]) << ForClient << " / " << ForEngine;
    // Two datasets that both show nothing, or both show everything, would agree as well; these
    // bounds rule that out.
    EXPECT_GE(rows[0].size(), Least) << ForClient;
    EXPECT_LT(rows[0].size(), 200u) << ForClient;
  };
  auto expr = [&](TDataSet* Ds, const char* F, const char* C, const char* V) { return DBFilterExpr(Ds, F, C, V); };
  for (const auto& [f, c, v] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"Text", "=", "Miet*"}, {"Text", "=", "O'Brien GmbH"}, {"Betrag", ">", "100"}, {"Betrag", "<=", "-10"},
           {"Kat", "=", "1"}, {"Flag", "=", "ja"}, {"Datum", "<", "15.02.2024"}, {"Text", "<>", "Strom"}})
    both(expr(client.get(), f, c, v), expr(engineTable, f, c, v), 1);
  both("([Kat] = '1' or [Betrag] > 200) and [Text] like 'Miet%'", "([Kat] = '1' or [Betrag] > 200) and [Text] like 'Miet%'", 1);
  both("not ([Text] like 'Miet%')", "not ([Text] like 'Miet%')", 1);
  both("[Datum] >= '01.03.2024'", "[Datum] >= '01.03.2024'", 1);
  for (TDataSet* ds : Both()) {
    // The comparison above has left its last filter on; both datasets start the prompts without
    // one.
    ds->SetFiltered(false);
    ds->SetFilterText("");
    EXPECT_TRUE(DBFilterPrompt(ds, "Text", "Miet"));
    // Extends the text filter set just before, so this runs the joining path on the engine table
    // too.
    EXPECT_TRUE(DBFilterPrompt(ds, "Betrag", "+>=0"));
  }
  EXPECT_EQ(quvtest::Numbers(*client).size(), quvtest::Numbers(*engineTable).size());
}
