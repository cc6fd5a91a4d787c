#pragma once
// Fixture bases that make the QApplication before any member widget.
#include <gtest/gtest.h>

#include "tests/platform/gui/QtApp.h"

struct TQtAppFirst {
  TQtAppFirst() { TestApp(); }
};

struct TQtTest : TQtAppFirst, testing::Test {};
