// MIN and MAX of an indexed column, alone in a query without GROUP BY, are
// read at the ends of the index: the same values as reading every row, for
// every kind of index and data, and without reading the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/components/VLMTable.h"
#include "tests/engine/sql/SQLTestQuery.h"

namespace {

using namespace vlm;
using quvtest::RowsOf;
using quvtest::RunQuery;

class AggregateFromIndex : public ::testing::Test {
protected:
  void SetUp() override { e.OpenBooks(); }

  void Exec(const std::string& Sql) {
    TVLMSQLProcessor processor(&e.Query);
    processor.PrepareStatement(Sql);
    processor.ExecuteQuery();
  }
  std::string Rows(const std::string& Sql) {
    quvtest::TRanQuery run = RunQuery(e.Query, Sql);
    return RowsOf(run.Result());
  }
  // Table Name with columns ID and V of Type; an empty text is NULL.
  void Make(const std::string& Name, const std::string& Type, const std::vector<std::string>& Values) {
    Exec("CREATE TABLE " + Name + " (ID INTEGER, V " + Type + ")");
    TVLMTable t;
    t.SetDatabaseName("Books");
    t.SetTableName(Name);
    t.Open();
    int32_t id = 0;
    for (const std::string& v : Values) {
      t.Append();
      t.FieldByName("ID").SetAsInteger(++id);
      if (!v.empty()) t.FieldByName("V").SetAsString(v);
      t.Post();
    }
  }

  quvtest::TQueryEngine e;
};

// The bytes this process has read from files so far.
int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// Each column type and data set through an ascending, a descending and a
// two-column index, against the same rows without an index.
TEST_F(AggregateFromIndex, GivesWhatReadingEveryRowGives) {
  struct TypeCase {
    const char* Type;
    std::vector<std::string> Mixed;  // NULLs, duplicates, negative values
  };
  const std::vector<TypeCase> types = {
      {"INTEGER", {"3", "", "7", "7", "-2", "", "0", "-2"}},
      {"FLOAT", {"0,5", "", "-1,25", "8", "8", "", "-1,25"}},
      {"CURRENCY", {"", "10", "-3,5", "0", "10"}},
      {"DATE", {"01.03.2024", "", "15.01.2023", "31.12.2024", "31.12.2024", ""}},
      // Texts are not read from the index; the answer stays the same.
      {"VARCHAR(10)", {"b", "", "B", "a", "C", "c", ""}},
  };
  const std::vector<std::pair<const char*, const char*>> indexes = {
      {"A", "(V)"}, {"D", "(V DESC)"}, {"C", "(V, ID)"}, {"N", "(V NOCASE)"}};
  int32_t caseNo = 0;
  for (const TypeCase& type : types) {
    const std::vector<std::vector<std::string>> sets = {
        {}, {"", ""}, type.Mixed, {type.Mixed[0]}, {type.Mixed[0], ""}, {"", type.Mixed[0]}};
    for (const auto& values : sets) {
      ++caseNo;
      SCOPED_TRACE(std::string(type.Type) + ", set of " + std::to_string(values.size()) + " values");
      const std::string plain = "R" + std::to_string(caseNo);
      Make(plain, type.Type, values);
      for (const auto& [suffix, columns] : indexes) {
        const std::string name = suffix + std::to_string(caseNo);
        SCOPED_TRACE(std::string("index ") + columns);
        Make(name, type.Type, values);
        Exec("CREATE INDEX X_" + name + " ON " + name + " " + columns);
        for (const char* select : {"MAX(V) AS m", "MIN(V) AS m", "MIN(V) AS lo, MAX(V) AS hi, COUNT(*) AS n",
                                   "MAX(V) AS m, MAX(ID) AS i", "COUNT(*) + 1 AS n, MAX(V) AS m"}) {
          SCOPED_TRACE(select);
          EXPECT_EQ(Rows(std::string("SELECT ") + select + " FROM " + name),
                    Rows(std::string("SELECT ") + select + " FROM " + plain));
        }
        // Ordered, and tested by HAVING.
        for (const char* tail : {" ORDER BY m", " HAVING COUNT(*) >= 0"}) {
          SCOPED_TRACE(tail);
          EXPECT_EQ(Rows("SELECT MAX(V) AS m FROM " + name + tail), Rows("SELECT MAX(V) AS m FROM " + plain + tail));
        }
        // A condition keeps every row that passes it in play.
        EXPECT_EQ(Rows("SELECT MAX(V) AS m FROM " + name + " WHERE ID < 3"),
                  Rows("SELECT MAX(V) AS m FROM " + plain + " WHERE ID < 3"));
      }
    }
  }
  // The plain reading itself, for the record.
  EXPECT_EQ(Rows("SELECT MIN(V) AS lo, MAX(V) AS hi FROM R3"), "-2|7");
  EXPECT_EQ(Rows("SELECT MIN(V) AS lo, MAX(V) AS hi FROM A3"), "-2|7");
  EXPECT_EQ(Rows("SELECT MIN(V) AS lo, MAX(V) AS hi FROM D2"), "-|-");
  EXPECT_EQ(Rows("SELECT MAX(V) AS hi FROM C1"), "-");
}

// The value of a lone MAX comes from the index's last page, not from a walk
// through the table's pages: the file reads it takes are a small part of
// those of a MAX of a column without an index.
TEST_F(AggregateFromIndex, ReadsNoRowOfTheTable) {
  Exec("CREATE TABLE Big (ID INTEGER, V INTEGER, W INTEGER, T VARCHAR(200))");
  Exec("CREATE INDEX BY_V ON Big (V)");
  {
    TVLMTable t;
    t.SetDatabaseName("Books");
    t.SetTableName("Big");
    t.Open();
    e.Db.StartTransaction();
    const std::string text(150, 'x');
    for (int32_t id = 1; id <= 4000; ++id) {
      t.Append();
      t.FieldByName("ID").SetAsInteger(id);
      t.FieldByName("V").SetAsInteger((id * 37) % 4001);
      t.FieldByName("W").SetAsInteger((id * 37) % 4001);
      t.FieldByName("T").SetAsString(text);
      t.Post();
    }
    e.Db.Commit(false);
  }
  // Each query on a freshly opened file, so that every page it needs is
  // read from the file.
  auto bytesFor = [&](const std::string& Sql, const std::string& Expected) {
    e.Db.Close();
    e.Db.Open();
    const int64_t before = BytesRead();
    EXPECT_EQ(Rows(Sql), Expected) << Sql;
    return BytesRead() - before;
  };
  const int64_t scan = bytesFor("SELECT MAX(W) AS m FROM Big", "4000");
  const int64_t index = bytesFor("SELECT MAX(V) AS m FROM Big", "4000");
  const int64_t least = bytesFor("SELECT MIN(V) AS m FROM Big", "1");
  ASSERT_GT(scan, 4000 * 150);
  EXPECT_LT(index * 10, scan);
  EXPECT_LT(least * 10, scan);
}

}  // namespace
