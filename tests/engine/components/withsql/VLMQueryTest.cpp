// The query component on a books file: its text and parameters, preparing,
// opening and executing, live and read-only results, detail queries, and the
// statements the books program sends through it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/components/VLMQuery.h"
#include "engine/components/VLMTable.h"
#include "platform/db/DataSource.h"
#include "tests/engine/components/DataSetTestUtil.h"
#include "tests/engine/foundation/Raised.h"
#include "tests/engine/sql/SQLTestQuery.h"

namespace {

using namespace vlm;
using quvtest::RowsOf;
using vlm::test::Raised;

// Builds the Books tables through queries and fills them through table components; tests then read
// back with RowsOf. Konto's rows are added out of key order, so a sorted result comes from ORDER
// BY or the index. Buch gives Konto 1 two rows, Konto 2 one and Konto 3 none, which the detail
// test relies on.
class Query : public quvtest::BooksDatabaseTest {
protected:
  void SetUp() override {
    BooksDatabaseTest::SetUp();
    Exec("create table Konto (Id varchar(14) not null, Name varchar(30), Art varchar(1), Betrag currency, "
         "Datum date, primary key \"Konto\" (Id))");
    Exec("create table Buch (Ref integer, Konto varchar(14), Text varchar(30))");
    // Both tables are locals of SetUp and are gone before a test body runs, so they hold no
    // reference when a test counts the database's users.
    TVLMTable konto;
    konto.SetDatabaseName("Books");
    konto.SetTableName("Konto");
    konto.Open();
    quvtest::AppendRows(konto, {"Id", "Name", "Art", "Betrag", "Datum"},
                        {{"2", "Bank", "1", "250", "02.01.2024"},
                         {"1", "Kasse", "1", "100", "01.01.2024"},
                         {"3", "Aktiva", "A", "0", "03.01.2024"}});
    TVLMTable buch;
    buch.SetDatabaseName("Books");
    buch.SetTableName("Buch");
    buch.Open();
    quvtest::AppendRows(buch, {"Ref", "Konto", "Text"}, {{"1", "1", "a"}, {"2", "2", "b"}, {"3", "1", "c"}});
  }

  // Runs Sql through a query of its own; its RowsAffected.
  int32_t Exec(const std::string& Sql) {
    TVLMQuery q;
    q.SetDatabaseName("Books");
    q.SetSQLText(Sql);
    q.ExecSQL();
    return q.RowsAffected();
  }
  void Bind(TVLMQuery& Q, const std::string& Sql) {
    Q.SetDatabaseName("Books");
    Q.SetSQLText(Sql);
  }
  // The stored rows of a table, ordered by its first column.
  std::string Stored(const std::string& Table) {
    // A missing table makes Open raise, so tests also use this call to see whether a table exists;
    // an empty one gives "".
    TVLMQuery q;
    Bind(q, "select * from " + Table + " order by 1");
    q.Open();
    return RowsOf(q);
  }
};

TEST_F(Query, TextErrorsLeaveTheQueryClosedUnpreparedAndWithoutItsDatabase) {
  struct Case {
    std::string Sql;
    int32_t Code;
  };
  // Code 0 means that some error is expected but its number is not checked.
  for (const Case& c : std::vector<Case>{{"", 20034},                                // no text at all
                                         {"x", 30142},                               // one character
                                         {"selec * from Konto", 30154},              // the processor's error
                                         {"select * from Nirgends", 0}}) {           // a missing table
    SCOPED_TRACE(c.Sql);
    for (bool open : {true, false}) {
      TVLMQuery q;
      Bind(q, c.Sql);
      EVLMException e = Raised([&] { open ? q.Open() : q.ExecSQL(); });
      if (c.Code != 0) {
        EXPECT_EQ(e.NativeError(), c.Code) << e.Message();
      }
      EXPECT_FALSE(q.Active());
      EXPECT_FALSE(q.Prepared());
      EXPECT_EQ(q.Database(), nullptr);
    }
  }
  // The queries of the loop are destroyed by now; a count above 0 would mean that a failed run
  // kept its hold on the database.
  EXPECT_EQ(db.RefCount(), 0);
  // A failed Prepare holds nothing either.
  TVLMQuery q;
  Bind(q, "x");
  EXPECT_EQ(Raised([&] { q.Prepare(); }).NativeError(), 30142);
  EXPECT_EQ(q.Database(), nullptr);
}

TEST_F(Query, PreparedQueriesKeepTheirProcessorAndANewTextClosesAndUnprepares) {
  TVLMQuery q;
  Bind(q, "select * from Konto order by Id");
  q.Open();
  EXPECT_TRUE(q.Prepared());
  EXPECT_EQ(Raised([&] { q.Prepare(); }).NativeError(), 30141);
  q.Close();
  EXPECT_FALSE(q.Prepared());  // prepared only for the open
  EXPECT_EQ(q.Database(), nullptr);

  q.Prepare();
  // Compared again after two opens and a Close, to show that the processor of an explicit Prepare,
  // unlike that of a plain Open, outlives Close.
  IVLMSQLProcessor* processor = q.StmtHandle();
  ASSERT_NE(processor, nullptr);
  q.Open();
  q.Close();
  q.Open();
  EXPECT_EQ(q.StmtHandle(), processor);
  // RowsOf joins fields with | and rows with a blank, in the user's formats: a day as dd.mm.yyyy
  // and, further down, 12.5 as 12,5 and Null as -.
  EXPECT_EQ(RowsOf(q), "1|Kasse|1|100|01.01.2024 2|Bank|1|250|02.01.2024 3|Aktiva|A|0|03.01.2024");

  q.SetSQLText("select Id from Konto where Id = '2'");
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(q.Database(), nullptr);
  // The same text again changes nothing.
  q.Open();
  q.SetSQLText("select Id from Konto where Id = '2'");
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(RowsOf(q), "2");
  // Changing the string list counts as a new text just as SetSQLText does. The added line extends
  // the WHERE clause, so the reopened query finds 2 and 3.
  q.SQL().Add("or Id = '3'");
  EXPECT_FALSE(q.Active());
  q.Open();
  EXPECT_EQ(RowsOf(q), "2 3");
}

TEST_F(Query, ParametersComeFromTheTextAndKeepTheirValuesAcrossTexts) {
  TVLMQuery q;
  Bind(q, "select Id from Konto where Id >= :a and Name <> :b");
  // The parameter list is built when the text is set, without a Prepare, so values can be given
  // before Open.
  ASSERT_EQ(q.ParamCount(), 2);
  EXPECT_EQ(q.Params()[0].Name(), "a");
  EXPECT_EQ(q.Params()[1].Name(), "b");
  EXPECT_EQ(q.Text(), "select Id from Konto where Id >= ? and Name <> ?");
  q.ParamByName("a").SetAsString("2");
  q.ParamByName("b").SetAsString("Bank");
  q.Open();
  // Id >= '2' leaves 2 and 3, and Name <> 'Bank' then drops 2.
  EXPECT_EQ(RowsOf(q), "3");

  // A colon inside quotes is text; a's value stays with the new text.
  q.SetSQLText("select Id from Konto where Id = :a or Name = ':b' or Name = \":\"");
  ASSERT_EQ(q.ParamCount(), 1);
  EXPECT_EQ(q.ParamByName("a").AsString(), "2");
  q.Open();
  EXPECT_EQ(RowsOf(q), "2");

  // Without ParamCheck the parameters stay as they are.
  q.SetParamCheck(false);
  q.SetSQLText("select Id from Konto where Name = :n");
  EXPECT_EQ(q.ParamCount(), 1);
  EXPECT_EQ(q.Params()[0].Name(), "a");
}

TEST_F(Query, TextAndParametersAreUTF8OutsideTheEngine) {
  EXPECT_EQ(Exec("insert into Konto (Id, Name) values ('4', 'Büro €')"), 1);
  TVLMQuery q;
  // No row has the Id 'ä', so the row found comes from the parameter; the literal is there to put
  // a non-ASCII character into a text that also has a parameter.
  Bind(q, "select Name from Konto where Name = :n or Id = 'ä'");
  q.ParamByName("n").SetAsString("Büro €");
  q.Open();
  EXPECT_EQ(RowsOf(q), "Büro €");
  // Binding a new text closes the open query. The same name is now found by a literal, so text and
  // parameter must be converted alike.
  Bind(q, "select Id from Konto where Name = 'Büro €'");
  q.Open();
  EXPECT_EQ(RowsOf(q), "4");
}

TEST_F(Query, ParameterValuesReachTheStatementInTheirColumnsTypes) {
  using plat::db::TParam;
  struct Case {
    const char* Where;
    std::function<void(TParam&)> Set;
    const char* Rows;
  };
  // Dates are day numbers with the time as a fraction: 45293.5 is noon on 2 January 2024, so <=
  // takes in the row dated midnight of that day. Of the amounts 100, 250 and 0, > 99 leaves Ids 1
  // and 2, < 100.5 leaves 1 and 3. A Null parameter equals nothing and selects no row.
  const std::vector<Case> cases{
      {"Name = :p", [](TParam& p) { p.SetAsString("Kasse"); }, "1"},
      {"Name = :p", [](TParam& p) { p.SetAsMemo("Bank"); }, "2"},
      {"Name = :p", [](TParam& p) { p.SetAsWideString(u"Aktiva"); }, "3"},
      {"Betrag > :p", [](TParam& p) { p.SetAsInteger(99); }, "1 2"},
      {"Betrag = :p", [](TParam& p) { p.SetAsCurrency(250); }, "2"},
      {"Betrag < :p", [](TParam& p) { p.SetAsFloat(100.5); }, "1 3"},
      {"Datum = :p", [](TParam& p) { p.SetAsDate(45294); }, "3"},  // 2024-01-03
      {"Datum <= :p", [](TParam& p) { p.SetAsDateTime(45293.5); }, "1 2"},
      {"Name = :p", [](TParam& p) { p.Clear(); p.SetDataType(plat::db::ftString); }, ""},
      {"Name = :p", [](TParam&) {}, ""},  // no type: null
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Where);
    TVLMQuery q;
    Bind(q, std::string("select Id from Konto where ") + c.Where + " order by Id");
    c.Set(q.ParamByName("p"));
    q.Open();
    EXPECT_EQ(RowsOf(q), c.Rows);
  }
}

TEST_F(Query, ALiveResultIsEditedInItsTableAndACopyIsReadOnly) {
  TVLMQuery live;
  Bind(live, "select * from Konto order by Id;");
  live.SetRequestLive(true);
  live.Open();
  EXPECT_FALSE(live.ReadOnly());
  EXPECT_TRUE(live.CanModify());
  EXPECT_EQ(live.FieldByName("Id").AsString(), "1");
  live.Next();
  live.Edit();
  live.FieldByName("Name").SetAsString("Girokonto");
  live.Post();
  live.Close();
  EXPECT_EQ(Stored("Konto"), "1|Kasse|1|100|01.01.2024 2|Girokonto|1|250|02.01.2024 3|Aktiva|A|0|03.01.2024");

  TVLMQuery copy;
  Bind(copy, "select * from Konto order by Id;");
  copy.Open();
  EXPECT_TRUE(copy.ReadOnly());
  EXPECT_FALSE(copy.CanModify());
  EXPECT_ANY_THROW(copy.Edit());
}

TEST_F(Query, RefreshRunsACopysTextAgainAndRereadsALiveResult) {
  TVLMQuery copy, live;
  Bind(copy, "select Id, Name from Konto where Art = '1' order by Id");
  Bind(live, "select * from Konto order by Id");
  live.SetRequestLive(true);
  copy.Open();
  live.Open();
  EXPECT_EQ(RowsOf(copy), "1|Kasse 2|Bank");
  TVLMTable konto;
  konto.SetDatabaseName("Books");
  konto.SetTableName("Konto");
  konto.Open();
  // Id 0 with Art 1 passes the copy's condition and sorts first, so its arrival is visible at the
  // start of both results.
  quvtest::AppendRows(konto, {"Id", "Name", "Art"}, {{"0", "Porto", "1"}});
  EXPECT_EQ(RowsOf(copy), "1|Kasse 2|Bank");  // a copy until it runs again
  copy.Refresh();
  EXPECT_EQ(RowsOf(copy), "0|Porto 1|Kasse 2|Bank");
  live.Refresh();
  // The query stood on Id 1 before the refresh, and the new record sorts before it, so First is
  // needed to reach it.
  live.First();
  EXPECT_EQ(live.FieldByName("Name").AsString(), "Porto");
}

TEST_F(Query, ADetailQueryRunsAgainOnEachMoveOfItsMaster) {
  TVLMTable konto;
  konto.SetDatabaseName("Books");
  konto.SetTableName("Konto");
  // The primary key's index makes the master move in Id order 1, 2, 3; in stored order it would
  // start with 2 and the detail rows below would not fit.
  konto.SetIndexName("Konto");
  plat::db::TDataSource source(&konto);
  TVLMQuery detail;
  Bind(detail, "select Ref, Text from Buch where Konto = :Id order by Ref");
  // The parameter :Id gets its value from the master's field of that name, so the names have to
  // agree.
  detail.SetDataSource(&source);
  konto.Open();
  detail.Open();
  EXPECT_EQ(RowsOf(detail), "1|a 3|c");
  konto.Next();
  EXPECT_EQ(RowsOf(detail), "2|b");
  konto.Next();
  // Konto 3 has no row in Buch: the detail query runs and stays open with an empty result.
  EXPECT_TRUE(detail.IsEmpty());
  konto.First();
  EXPECT_EQ(RowsOf(detail), "1|a 3|c");

  // A value the program set itself is not taken from the master.
  detail.ParamByName("Id").SetAsString("2");
  konto.Next();
  EXPECT_EQ(RowsOf(detail), "2|b");

  std::vector<plat::db::TField*> masterFields, detailFields;
  // The master's side is found by the parameter's name; the other side needs a result field of
  // that name.
  detail.GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], &konto.FieldByName("Id"));
  EXPECT_TRUE(detailFields.empty());  // the query shows no Id

  // A query cannot follow itself.
  plat::db::TDataSource own(&detail);
  EXPECT_THROW(detail.SetDataSource(&own), plat::db::EDatabaseError);
}

TEST_F(Query, ExecSQLRunsAScriptAndOpenWantsAResult) {
  TVLMQuery q;
  // -1 means that there is no count, unlike 0 for statements that ran and changed no rows.
  EXPECT_EQ(q.RowsAffected(), -1);
  Bind(q, "create table A (x integer);\r\ncreate table B (y integer, primary key (y))");
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 0);
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(Stored("A"), "");
  EXPECT_EQ(Stored("B"), "");

  // Open of a text whose last statement gives no result runs it and fails.
  Bind(q, "drop table A");
  // The error comes after the statement has run: the DROP has taken effect, as the failing read of
  // A shows.
  EXPECT_EQ(Raised([&] { q.Open(); }).NativeError(), 20001);
  EXPECT_FALSE(q.Active());
  EXPECT_ANY_THROW(Stored("A"));

  // ExecSQL of an open query is refused.
  Bind(q, "select * from B");
  q.Open();
  EXPECT_THROW(q.ExecSQL(), plat::db::EDatabaseError);
  EXPECT_EQ(q.RowsAffected(), 0);  // prepared: the processor's count
  q.Close();
  EXPECT_EQ(q.RowsAffected(), -1);  // a run with a result counts nothing
}

TEST_F(Query, ProviderStatementsRunThroughAQuery) {
  TVLMTable konto;
  konto.SetDatabaseName("Books");
  konto.SetTableName("Konto");
  plat::db::TParams params;
  EXPECT_EQ(konto.PSExecuteStatement("create table C (z integer)", params), 0);
  EXPECT_EQ(Stored("C"), "");

  // A query tells a provider its table and order and takes its text and
  // parameters.
  TVLMQuery q;
  Bind(q, "select * from Konto order by Id desc");
  EXPECT_EQ(q.PSGetTableName(), "Konto");
  plat::db::TIndexDef order;
  // Name and order are read from the text while the query is still closed. A descending field is
  // listed in both Fields and DescFields.
  ASSERT_TRUE(q.PSGetDefaultOrder(order));
  EXPECT_EQ(order.Fields(), "Id");
  EXPECT_EQ(order.DescFields(), "Id");
  q.Open();
  // Setting the text this way closes the open query, as SetSQLText does; the provider's parameters
  // then give :id its value before the reopening.
  q.PSSetCommandText("select Name from Konto where Id = :id");
  EXPECT_FALSE(q.Active());
  params.CreateParam(plat::db::ftString, "id").SetAsString("3");
  q.PSSetParams(params);
  q.Open();
  EXPECT_EQ(RowsOf(q), "Aktiva");
}


// The statements the books program sends, on a schema of its kind.
class BooksStatements : public Query {
protected:
  void SetUp() override {
    Query::SetUp();
    // Date and Value are quoted as they would otherwise be read as keywords; the quotes are not
    // part of the names. Neither SetUp creates Kto before this, so the script counts on DROP of a
    // missing table not stopping it.
    Exec("create table Journal (Ref autoinc, Datum date not null, Soll varchar(12), Haben varchar(12), "
         "Betrag currency default 0 not null, Text varchar(40), Status varchar(1) default \"0\", "
         "'Date' datetime default CURRENT_TIMESTAMP, 'Value' float, Notiz memo, Kopf formattedmemo, Bild blob, "
         "Frw logical, Nr integer, MwSt varchar(2), MwstBetr currency default 0 not null, Kst varchar(8), primary key \"Journal\" (Ref), index \"JDatum\" (Datum, Ref));\r\n"
         "drop table Kto;\r\n"
         "create table Kto (Id varchar(14) not null, KtoNr varchar(12) not null, Kat varchar(1), Art varchar(1), "
         "Bezeichnung varchar(255), Betre currency default 0 not null, primary key \"Kto\" (Id nocase), "
         "index \"KtoNr\" (KtoNr));");
    TVLMTable journal, kto;
    Open(journal, "Journal");
    // Ref is left to the autoinc column and gives 1, 2, 3 in this order, while the dates run 2, 1,
    // 3; sorting by Datum and by Ref therefore gives different results. Unnamed columns take their
    // defaults.
    quvtest::AppendRows(journal, {"Datum", "Soll", "Haben", "Betrag", "Text"},
                        {{"02.01.2024", "1000", "4000", "10", "Miete"},
                         {"01.01.2024", "1000", "4100", "20,5", "Porto"},
                         {"03.01.2024", "4000", "1000", "7", "Zins"}});
    Open(kto, "Kto");
    // The rows are not in Id order either. b1's empty Bezeichnung is what the "is Null" case
    // finds.
    quvtest::AppendRows(kto, {"Id", "KtoNr", "Kat", "Art", "Bezeichnung", "Betre"},
                        {{"a1", "1000", "1", "1", "Kasse", "12"},
                         {"a0", "0", "1", "A", "Aktiva", "0"},
                         {"b1", "4000", "3", "1", "", "3"},
                         {"b2", "4100", "4", "1", "Porto", "0"},
                         {"c1", "9000", "2", "1", "Saldo", "0"}});
  }
  void Open(TVLMTable& T, const std::string& Name) {
    T.SetDatabaseName("Books");
    T.SetTableName(Name);
    T.Open();
  }
  std::string Select(const std::string& Sql) {
    TVLMQuery q;
    Bind(q, Sql);
    q.Open();
    EXPECT_TRUE(q.ReadOnly()) << Sql;
    return RowsOf(q);
  }
};

TEST_F(BooksStatements, SchemaColumnsTakeTheirTypesDefaultsAndKeys) {
  TVLMTable journal;
  Open(journal, "Journal");
  EXPECT_EQ(journal.FieldByName("Status").AsString(), "0");  // the default
  EXPECT_FALSE(journal.FieldByName("Date").IsNull());       // CURRENT_TIMESTAMP
  EXPECT_EQ(journal.FieldByName("Value").DataType(), plat::db::ftFloat);
  EXPECT_EQ(journal.FieldByName("Notiz").DataType(), plat::db::ftMemo);
  EXPECT_EQ(journal.FieldByName("Kopf").DataType(), plat::db::ftFmtMemo);
  EXPECT_EQ(journal.FieldByName("Bild").DataType(), plat::db::ftBlob);
  EXPECT_EQ(journal.FieldByName("Frw").DataType(), plat::db::ftBoolean);
  journal.Append();
  EXPECT_ANY_THROW(journal.Post());  // Datum is NOT NULL
  // The failed Post leaves the new record pending; Cancel discards it.
  journal.Cancel();
  // A NOCASE key column is unique without regard to case.
  TVLMTable kto;
  Open(kto, "Kto");
  kto.Append();
  kto.FieldByName("Id").SetAsString("A1");
  // KtoNr is NOT NULL, so it is filled in to leave the clash of A1 with a1 as the cause of the
  // failure.
  kto.FieldByName("KtoNr").SetAsString("1");
  EXPECT_ANY_THROW(kto.Post());
  kto.Cancel();
  // A script stops at its first failing statement; those before it stay.
  EXPECT_EQ(Raised([&] { Exec("create table X (a integer); create table Kto (b integer); create table Y (c integer)"); })
                .NativeError(),
            30247);
  EXPECT_EQ(Stored("X"), "");
  EXPECT_ANY_THROW(Stored("Y"));
}

TEST_F(BooksStatements, SelectsOfOneTableAreReadOnlyAndInTheirOrder) {
  struct Case {
    const char* Sql;
    const char* Rows;
  };
  // In the first case Kat leaves a0, a1 and c1; c1 then falls out, having Art 1 and Betre 0. In
  // the second, b1 and c1 have a fitting Kat and b1 alone has more than 2.5. Double-quoted values
  // such as "1" are read as text here.
  const std::vector<Case> cases{
      {"select Id from Kto where (Kat=\"1\" or Kat=\"2\") and (Art<>\"1\" or Betre<>0) order by Id", "a0 a1"},
      {"select Id from Kto where Kat >= '2' and Kat < \"4\" and Betre > 2.5 order by Id", "b1"},
      {"select Id from Kto where Bezeichnung is Null or KtoNr in ('9000', '0') order by Id", "a0 b1 c1"},
      // A text column compared with a number compares as text.
      {"select Id from Kto where Art=1 and Kat in ('3','4') ", "b1 b2"},
      // A literal directly followed by a keyword.
      {"select Id from Kto where Art='A'order by Id", "a0"},
      // Names are matched without regard to case; brackets quote a name.
      {"select ID, ktonr from kto where [KTONR] = '4100'", "b2|4100"},
      // A date column compared with a yyyy-mm-dd text.
      {"select Text from Journal where Datum >= '2024-01-02' order by Datum,Ref", "Miete Zins"},
      {"select Text from Journal where Datum = '2024-01-01'", "Porto"},
  };
  for (const Case& c : cases) EXPECT_EQ(Select(c.Sql), c.Rows) << c.Sql;
  // Dataset filters compare dates with such texts too.
  TVLMQuery q;
  Bind(q, "select Text, Datum from Journal order by Datum,Ref");
  q.SetFilterText("Datum = '2024-01-03'");
  q.SetFiltered(true);
  q.Open();
  EXPECT_EQ(RowsOf(q), "Zins|03.01.2024");
}

TEST_F(BooksStatements, LiveJournalAndAccountsPostBackToTheirTables) {
  for (auto [sql, field] : {std::pair{"select * from Journal order by Datum,Ref", "Text"},
                            std::pair{"select * from Kto order by Id;", "Bezeichnung"}}) {
    SCOPED_TRACE(sql);
    TVLMQuery q;
    Bind(q, sql);
    q.SetRequestLive(true);
    q.Open();
    ASSERT_FALSE(q.ReadOnly());
    q.Last();
    q.Edit();
    q.FieldByName(field).SetAsString("42");
    q.Post();
    // Reopening reads from the table again, so an edit that stayed in the result alone would be
    // noticed. The edited column is not a sort column, so Last finds the same record.
    q.Close();
    q.Open();
    q.Last();
    EXPECT_EQ(q.FieldByName(field).AsString(), "42");
  }
}

TEST_F(BooksStatements, DataChangesAnswerTheRowsTheyChanged) {
  EXPECT_EQ(Exec("update Journal set Status=\"1\"\r\nwhere Status<>\"1\";"), 3);
  EXPECT_EQ(Exec("update Journal set Status=\"1\"\r\nwhere Status<>\"1\";"), 0);
  EXPECT_EQ(Exec("insert into Journal (Datum, Soll, Haben, Betrag, Text, Nr, 'Value') "
                 "values ('2024-01-04', '1000', '4000', 12.5, NULL, 7, 0.25)"),
            1);
  // The new row has Status 0, the column's default, as it came after the updates. SQL text writes
  // 12.5 with a point whatever the display shows.
  EXPECT_EQ(Select("select Text, Betrag, Nr, Status from Journal where Nr = 7"), "-|12,5|7|0");

  // Open of a statement without a result set runs it, fails for want of a
  // result, and keeps the count.
  TVLMQuery q;
  Bind(q, "update Kto set Betre = :b where Kat = :k");
  q.ParamByName("b").SetAsCurrency(1.5);
  q.ParamByName("k").SetAsString("1");
  EXPECT_EQ(Raised([&] { q.Open(); }).NativeError(), 20001);
  // Two accounts, a0 and a1, have Kat 1; with Kat 3 the next run meets b1 alone.
  EXPECT_EQ(q.RowsAffected(), 2);
  q.ParamByName("k").SetAsString("3");
  q.Prepare();
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 1);  // prepared: the processor's count
  q.UnPrepare();
  EXPECT_EQ(q.RowsAffected(), 1);  // kept when the processor goes
  EXPECT_EQ(Select("select Id from Kto where Betre = 1.5 order by Id"), "a0 a1 b1");

  // A provider's statement answers its count as well.
  TVLMTable kto;
  kto.SetDatabaseName("Books");
  kto.SetTableName("Kto");
  plat::db::TParams params;
  params.CreateParam(plat::db::ftString, "art").SetAsString("1");
  // Art 1 holds for a1, b1, b2 and c1. b2 and c1 already have Betre 0 and still count: the answer
  // is rows matched, not values altered.
  EXPECT_EQ(kto.PSExecuteStatement("update Kto set Betre = 0 where Art = :art", params), 4);

  EXPECT_EQ(Exec("delete from Journal"), 4);
  EXPECT_EQ(Stored("Journal"), "");
}

TEST_F(BooksStatements, ScalarAggregatesGiveOneRowWithTheNamedColumn) {
  struct Case {
    const char* Sql;
    const char* Column;
    const char* Row;
  };
  // Art 1 with Kat 1 or 2 leaves a1 with 12 and c1 with 0, hence the sum 12; a0 has Art A. The
  // alias names the column even where it equals the source column's name.
  const std::vector<Case> cases{
      {"select Max(Ref) as Ct from Journal;", "Ct", "3"},
      {"select Max(Datum) as D from Journal;", "D", "03.01.2024"},
      {"select max(Datum) as Datum from Journal", "Datum", "03.01.2024"},
      {"select count(*) as Ct from \"Journal\"", "Ct", "3"},
      {"select count(*) as Ct from \"Journal\" where Haben = '1000'", "Ct", "1"},
      {"select sum(Betre) as Betr from Kto where Art=\"1\" and (Kat=\"1\" or Kat=\"2\")", "Betr", "12"},
      // Over no rows: Null, and a count of 0.
      {"select Max(Ref) as Ct from Journal where Soll = 'x';", "Ct", "-"},
      {"select sum(Betre) as Betr from Kto where Art=\"9\"", "Betr", "-"},
      {"select count(*) as Ct from \"Kto\" where Art=\"9\"", "Ct", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    TVLMQuery q;
    Bind(q, c.Sql);
    q.Open();
    EXPECT_EQ(quvtest::ColumnsOf(q), c.Column);
    EXPECT_EQ(RowsOf(q), c.Row);
    if (std::string(c.Row) == "-") {
      EXPECT_EQ(q.Fields()[0].AsInteger(), 0);  // Null reads as 0
    }
  }
}

TEST_F(BooksStatements, JoinsWithAliasesAndGroupsOverSeveralColumns) {
  // Porto and Zins keep MwSt Null, so the left join finds no partner for them. Porto's MwstBetr is
  // not set either and stays at its default 0.
  Exec("create table Mwst (Code varchar(2), Text varchar(20)); create table Kst (Nr varchar(8), Bezeichnung "
       "varchar(20));\r\n"
       "insert into Mwst (Code, Text) values ('19', 'voll');"
       "insert into Kst (Nr, Bezeichnung) values ('K1', 'Verwaltung');"
       "insert into Kst (Nr, Bezeichnung) values ('K2', 'Bauhof');"
       "update Journal set MwSt = '19', Kst = 'K1', MwstBetr = 1 where Text = 'Miete';"
       "update Journal set Kst = 'K1' where Text = 'Porto';"
       "update Journal set Kst = 'K2', MwstBetr = 0.5 where Text = 'Zins'");
  EXPECT_EQ(Select("select j.Text, m.Text as MwstText from Journal j left join Mwst m on (j.Mwst = m.Code) "
                   "where j.Betrag > 0 order by Datum,Ref"),
            "Porto|- Miete|voll Zins|-");
  TVLMQuery q;
  Bind(q, "select j.*, m.Text as MwstText from Journal j left join Mwst m on (j.MwSt = m.Code) "
          "where j.Soll = '1000' order by Datum,Ref");
  q.Open();
  // Both tables have a Text column; the alias MwstText keeps them apart, so Text is the journal's.
  // Soll = '1000' leaves out Zins.
  EXPECT_EQ(q.FieldByName("Text").AsString(), "Porto");
  EXPECT_TRUE(q.FieldByName("MwstText").IsNull());
  q.Next();
  EXPECT_EQ(q.FieldByName("MwstText").AsString(), "voll");
  // K1 takes Miete and Porto: 10 + 20.5 less 1 + 0 is 29.5. K2 takes Zins: 7 less 0.5 is 6.5.
  EXPECT_EQ(Select("select k.Nr, k.Bezeichnung, sum(j.Betrag) - sum(j.MwstBetr) as Betrag from Kst as k, "
                   "Journal as j where k.Nr=j.Kst  Group by k.Nr,k.Bezeichnung;"),
            "K1|Verwaltung|29,5 K2|Bauhof|6,5");
}

}  // namespace
