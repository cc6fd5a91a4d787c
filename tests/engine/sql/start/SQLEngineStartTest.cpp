// A program has the SQL layer when its code starts it, not when it links it:
// this binary links the SQL layer but, unlike the other SQL tests, starts it
// only where a test does.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/VLMHeadlessWindows.h"
#include "engine/components/VLMMain.h"
#include "engine/components/VLMQuery.h"
#include "engine/components/VLMSQLProcessorIntf.h"
#include "engine/sql/VLMSQLEngine.h"
#include "engine/storage/schema/VLMExpressionIntf.h"
#include "tests/engine/foundation/Raised.h"

namespace {

using namespace vlm;
using vlm::test::Raised;

// Runs Sql on the MEMORY database; its RowsAffected.
int32_t Exec(const std::string& Sql) {
  TVLMQuery q;
  q.SetDatabaseName("MEMORY");
  q.SetSQLText(Sql);
  q.ExecSQL();
  return q.RowsAffected();
}

struct TWindows {
  TVLMHeadlessWindows Windows;
  TVLMEngineWindowsScope Scope{Windows};
};

void ExpectNoSQLLayer() {
  EXPECT_EQ(SQLProcessorFactory(), nullptr);
  EXPECT_EQ(ExpressionFactory(), nullptr);
  TVLMEngineScope engine;
  TWindows windows;
  EXPECT_EQ(Raised([] { Exec("create table T (A integer)"); }).NativeError(), VLMErrNoSQLProcessor.Code);
}

TEST(SQLEngineStart, WithoutItTheEngineHasNoSQLLayer) { ExpectNoSQLLayer(); }

TEST(SQLEngineStart, ItStartsTheEngineWithItsSQLLayerUntilTheLastStop) {
  {
    TVLMSQLEngineScope sql;
    TWindows windows;
    EXPECT_TRUE(SQLEngineStarted());
    EXPECT_TRUE(EngineStarted());
    Exec("create table T (A integer)");
    {
      // A nested start and stop, and a scope of the engine alone inside,
      // change nothing.
      TVLMSQLEngineScope nested;
      TVLMEngineScope engine;
    }
    EXPECT_TRUE(EngineStarted());
    EXPECT_EQ(Exec("insert into T values (1)"), 1);
  }
  EXPECT_FALSE(SQLEngineStarted());
  EXPECT_FALSE(EngineStarted());
  ExpectNoSQLLayer();
}

}  // namespace
