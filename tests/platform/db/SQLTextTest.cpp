// What a provider reads from SQL text without running it, and the lines of
// text a query keeps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/MemDataSet.h"
#include "platform/db/SQLText.h"
#include "platform/db/Strings.h"

namespace {

using namespace plat::db;

// An empty result means that no single table could be named, as with a join, a list of tables, a
// subquery after FROM or an update. Quotes, brackets and aliases are not part of the name, and a
// FROM inside the select list, a string or a comment does not count.
TEST(SQLText, TheTableOfASelectOfOneTable) {
  struct Case {
    const char* Sql;
    const char* Table;
  };
  for (const Case& c : std::vector<Case>{
           {"select * from Konto order by Id;", "Konto"},
           {"SELECT a, b FROM \"Journal Alt\" j WHERE a = 'from x'", "Journal Alt"},
           {"select (select max(x) from u) from [t] -- from v\n where 1 = 1", "t"},
           {"select * from Journal j left join Mwst m on (j.MwSt = m.Code)", ""},
           {"select * from Kst as k, Journal as j where k.Nr=j.Kst", ""},
           {"select * from (select * from t) d", ""},
           {"update Journal set Status='1'", ""},
           {"", ""},
       }) {
    EXPECT_EQ(GetTableNameFromSQL(c.Sql), c.Table) << c.Sql;
  }
}

TEST(SQLText, TheOrderOfTheLastOrderBy) {
  // The order of these fields gives the column numbers in ORDER BY their meaning: "2 desc, 1" is
  // Ref descending, then Datum, while 3 has no field and is refused.
  TMemDataSet ds;
  ds.FieldDefs().Add("Datum", ftDate);
  ds.FieldDefs().Add("Ref", ftInteger);
  ds.Open();
  struct Case {
    const char* Sql;
    bool Found;
    const char* Fields;
    const char* DescFields;
  };
  for (const Case& c : std::vector<Case>{
           {"select * from Journal order by Datum,Ref", true, "Datum;Ref", ""},
           {"select * from J j order by j.Datum DESC, \"Ref\" asc;", true, "Datum;Ref", "Datum"},
           {"select * from J order by 2 desc, 1", true, "Ref;Datum", "Ref"},
           {"select * from (select * from J order by Ref) d", false, "", ""},
           {"select * from J order by 3", false, "", ""},
           {"select * from J where Text = 'order by x'", false, "", ""},
       }) {
    SCOPED_TRACE(c.Sql);
    // Made anew for each case, because the cases without an order expect its fields to be empty.
    TIndexDef order;
    ASSERT_EQ(GetIndexForOrderBy(c.Sql, ds, order), c.Found);
    EXPECT_EQ(order.Fields(), c.Fields);
    EXPECT_EQ(order.DescFields(), c.DescFields);
  }
}

TEST(StringList, LinesTextAndOneChangeEventPerUpdate) {
  TStringList lines;
  int changes = 0;
  lines.OnChange = [&] { ++changes; };
  // All three kinds of line break count, and the one at the end opens no fourth line.
  lines.SetText("select *\r\nfrom t\nwhere a = 1\r");
  ASSERT_EQ(lines.Count(), 3);
  EXPECT_EQ(lines[1], "from t");
  EXPECT_EQ(lines.Text(), "select *\r\nfrom t\r\nwhere a = 1");
  EXPECT_EQ(changes, 1);
  lines.BeginUpdate();
  lines.Clear();
  lines.Add("x");
  lines.Add("");
  EXPECT_EQ(changes, 1);
  // The clear and both adds are reported together here, as the second change.
  lines.EndUpdate();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(lines.Text(), "x\r\n");
  // With two lines the last valid index is 1.
  EXPECT_THROW(lines[2], plat::os::EListError);
  // A shorter text replaces every line of a longer one.
  lines.SetText("a\n\nb\nc");
  lines.SetText("d\re");
  ASSERT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines.Text(), "d\r\ne");
  lines.SetText("");
  EXPECT_EQ(lines.Count(), 0);
}

TEST(StringList, SameTextComparesTheJoinedText) {
  // Lines added whole may hold breaks: only the joined texts count.
  auto list = [](std::vector<std::string> Lines) {
    auto l = std::make_unique<TStringList>();
    for (const std::string& line : Lines) l->Add(line);
    return l;
  };
  struct Case {
    std::vector<std::string> a, b;
    bool same;
  };
  // Lines are joined with a break between them and none at the end. So {"a\r\n", "b"} and {"a",
  // "\r\nb"} both give "a\r\n\r\nb", while {"a", ""} gives "a\r\n" and differs from {"a"}.
  const Case cases[] = {
      {{}, {}, true},
      {{}, {""}, true},
      {{"select *", "from t"}, {"select *", "from t"}, true},
      {{"select *", "from t"}, {"select *", "from u"}, false},
      {{"select *", "from t"}, {"select *\r\nfrom t"}, true},
      {{"a\r\n", "b"}, {"a", "\r\nb"}, true},
      {{"ab"}, {"a", "b"}, false},
      {{"a", ""}, {"a"}, false},
      {{"a", ""}, {"a\r\n"}, true},
      {{"abc"}, {"ab"}, false},
  };
  for (const Case& c : cases) {
    const auto a = list(c.a), b = list(c.b);
    EXPECT_EQ(a->SameText(*b), c.same) << a->Text() << " / " << b->Text();
    // Asked both ways, since the two lists may split the same text at different places.
    EXPECT_EQ(b->SameText(*a), c.same) << b->Text() << " / " << a->Text();
    // Comparing the joined texts directly confirms the expectation written in the table.
    EXPECT_EQ(a->Text() == b->Text(), c.same);
  }
}

}  // namespace
