#pragma once
// The line printer of the running program, drawn with Qt PrintSupport on
// the system's default printer or, when a file name is given, into a PDF
// file.
#include <memory>
#include <string>

#include "platform/gui/base/LinePrinter.h"

class QPainter;
class QPrinter;

namespace plat::gui {

class TQtLinePrinter : public TLinePrinter {
public:
  explicit TQtLinePrinter(std::string pdfFile = {});
  ~TQtLinePrinter() override;

  void BeginDoc(const std::string& title) override;
  void SetFont(const std::string& name, int points) override;
  void WriteLine(std::string_view text) override;
  void FormFeed() override;
  void EndDoc() override;

private:
  void NewLineHeight();

  std::string FPdfFile;
  std::unique_ptr<QPrinter> FPrinter;
  std::unique_ptr<QPainter> FPainter;
  int FY = 0;           // top of the next line, in device pixels
  int FLineHeight = 0;
  int FAscent = 0;
};

}  // namespace plat::gui
