#pragma once
// A line printer that keeps what it is given, page by page, for tests.
#include <string>
#include <vector>

#include "platform/gui/base/LinePrinter.h"

namespace plat::gui {

class TRecordingLinePrinter : public TLinePrinter {
public:
  // The lines a page holds before the device starts the next one itself.
  explicit TRecordingLinePrinter(int linesPerPage = 80) : FLinesPerPage(linesPerPage) {}

  void BeginDoc(const std::string& title) override;
  void SetFont(const std::string& name, int points) override;
  void WriteLine(std::string_view text) override;
  void FormFeed() override;
  void EndDoc() override;

  // What the last job printed.
  std::string Title;
  std::string FontName;  // empty when the printer's own font was kept
  int FontPoints = 0;
  std::vector<std::vector<std::string>> Pages;
  bool Open = false;
  int Jobs = 0;  // jobs ended

private:
  int FLinesPerPage;
};

}  // namespace plat::gui
