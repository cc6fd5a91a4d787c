#include "platform/gui/base/LinePrinter.h"

#include <gtest/gtest.h>

#include "platform/gui/base/RecordingLinePrinter.h"
#include "platform/os/Exception.h"

using namespace plat::gui;

// Without an installed printer a job is refused as if the printer could not
// be opened, never taken as printed.
TEST(LinePrinter, TheDefaultRefusesEveryJob) {
  TLinePrinter& none = LinePrinter();
  try {
    none.BeginDoc("QUV2");
    FAIL() << "a job without a printer was accepted";
  } catch (const plat::os::Exception& e) {
    EXPECT_STREQ(e.what(), "Der Drucker kann nicht geöffnet werden.");
  }
}

TEST(LinePrinter, InstallingReturnsThePreviousPrinter) {
  TLinePrinter& none = LinePrinter();
  TRecordingLinePrinter first, second;
  EXPECT_EQ(SetLinePrinter(&first), nullptr);
  EXPECT_EQ(&LinePrinter(), &first);
  EXPECT_EQ(SetLinePrinter(&second), &first);
  EXPECT_EQ(&LinePrinter(), &second);
  EXPECT_EQ(SetLinePrinter(nullptr), &second);
  EXPECT_EQ(&LinePrinter(), &none);
}
