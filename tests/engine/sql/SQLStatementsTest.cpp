// Scripts of table, index and transaction statements run by the processor on
// a database file.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/sql/VLMExpressionFactory.h"
#include "engine/sql/VLMSQLProcessor.h"
#include "platform/db/DatabaseError.h"
#include "tests/engine/foundation/Raised.h"
#include "tests/engine/sql/StatementTestQuery.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using vlm::test::Raised;

namespace {

class SQLStatements : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureExpressionFactoryRegistered();
    db.SetDatabaseName("Books");
    db.SetDatabaseFileName(dir.File("books.quv"));
    db.CreateDatabase();
    db.Open();
  }

  // Runs Sql as one script of the query.
  void Run(const std::string& Sql) {
    TVLMSQLProcessor processor(&query);
    processor.PrepareStatement(Sql);
    processor.ExecuteQuery();
  }
  // The message of the dataset framework's error Sql raises.
  std::string DatabaseErrorOf(const std::string& Sql) {
    try {
      Run(Sql);
    } catch (const plat::db::EDatabaseError& e) {
      return e.Message();
    }
    return "";
  }

  TVLMEngineScope engine;
  TVLMHeadlessWindows windows;
  TVLMEngineWindowsScope windowsScope{windows};
  quvtest::TempDir dir;
  TVLMDatabase db;
  quvtest::TStatementTestQuery query{&db};
};

TEST_F(SQLStatements, TransactionsRunOnTheQuerysDatabase) {
  EXPECT_EQ(DatabaseErrorOf("START TRANSACTION; START TRANSACTION"), "Database is already within a transaction");
  // The first START stayed done: a script is no transaction of its own.
  EXPECT_TRUE(db.InTransaction());
  Run("COMMIT WORK FLUSH");
  EXPECT_FALSE(db.InTransaction());
  Run("START TRANSACTION;\nROLLBACK WORK");
  EXPECT_FALSE(db.InTransaction());
  Run("start transaction; commit");
  EXPECT_FALSE(db.InTransaction());
}

}  // namespace
