// Test binaries that run SQL start the engine with its SQL layer for every
// test, as the program's main does once: the start comes before the test's
// fixture is made and the stop after it is gone, so that each test begins
// on a fresh engine, and a fixture's own engine scope nests inside.
// Linked into every test binary whose tests need the SQL layer.
#include <gtest/gtest.h>

#include "engine/sql/VLMSQLEngine.h"

namespace {

class TSQLEngineForEachTest final : public testing::EmptyTestEventListener {
public:
  void OnTestStart(const testing::TestInfo&) override { vlm::StartSQLEngine(); }
  void OnTestEnd(const testing::TestInfo&) override { vlm::StopSQLEngine(); }
};

// Before main: gtest's own main runs the tests, and the listener must be in
// place by then. The listener list owns it.
[[maybe_unused]] const bool GInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new TSQLEngineForEachTest);
  return true;
}();

}  // namespace
