// The RTF reader over arbitrary bytes behind an RTF start: it must end every
// read without a fault, and what it read must come back the same through
// the writer and the reader.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/rtf/Rtf.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Fonts need an application; there is no screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "fuzz_rtf";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string input = "{\\rtf1" + std::string(reinterpret_cast<const char*>(Data), Size);
  QTextDocument doc;
  plat::rtf::Read(input, doc);
  const std::string written = plat::rtf::Write(doc);
  QTextDocument again;
  if (!plat::rtf::Read(written, again)) __builtin_trap();
  if (plat::rtf::Write(again) != written) __builtin_trap();
  return 0;
}
