/*
 * Prints text lines as a single job on the shared line printer. A guard object opens the job and
 * closes it when the block is left, normally or by an exception. In between, the loop counts the
 * lines of each page and puts the header in front of the first one. The closing message appears
 * only after the job has ended.
 */
#include "app/data/services/TextPrint.h"

#include <string>

#include "app/data/services/FormatSettings.h"
#include "app/data/services/Messages.h"
#include "app/data/services/Texts.h"
#include "platform/gui/base/Application.h"
#include "platform/gui/base/LinePrinter.h"
#include "platform/os/Charset.h"
#include "platform/os/Locale.h"

namespace quv {
namespace {

std::string FontName(std::string_view code) {
  if (code == "A") return "Arial";
  if (code == "C") return "Courier new";
  if (code == "T") return "Times Roman";
  return std::string(code);
}

// "#d" and "#t" of the header: today's date and the time in the locale's
// short forms.
std::string DatedHeader(std::string_view header) {
  const plat::os::TDateTime now = plat::os::Now();
  plat::os::TFormatSettings shortTime = FormatSettings();
  // Works on a copy, so the program's own long time format stays as it is.
  shortTime.LongTimeFormat = std::string("hh") + shortTime.TimeSeparator + "nn";
  std::string out = ReplStr(header, "#d", plat::os::AnsiToUtf8(plat::os::DateToStr(now, FormatSettings())));
  return ReplStr(out, "#t", plat::os::AnsiToUtf8(plat::os::TimeToStr(now, shortTime)));
}

// Ends the job on every path, so that a failure never leaves it open.
class TPrintJob {
public:
  explicit TPrintJob(plat::gui::TLinePrinter& printer) : FPrinter(printer) {
    // If this raises, the destructor does not run and no EndDoc follows.
    FPrinter.BeginDoc(plat::gui::Application().Title);
  }
  ~TPrintJob() {
    try {
      FPrinter.EndDoc();
    } catch (...) {
      // the failure that ended the job early is the one reported
    }
  }
  TPrintJob(const TPrintJob&) = delete;
  TPrintJob& operator=(const TPrintJob&) = delete;

private:
  plat::gui::TLinePrinter& FPrinter;
};

}  // namespace

void PrintLines(std::string_view text, std::string_view header, std::string_view font, int width, int margin) {
  const TStrArr lines = TextToStrArr(text);
  plat::gui::TLinePrinter& printer = plat::gui::LinePrinter();
  {
    // Opened before the font is set; the inner block ends the job before the message is shown.
    TPrintJob job(printer);
    if (!font.empty()) printer.SetFont(FontName(font), 9);
    const std::string pageHeader = DatedHeader(header);
    const std::string indent(static_cast<size_t>(std::max(margin, 0)), ' ');
    int page = 0, onPage = 0;
    for (const std::string& line : lines) {
      if (width > 0 && onPage == PrintLinesPerPage) onPage = 0;
      if (onPage == 0 && !header.empty()) {
        ++page;
        if (page > 1) printer.FormFeed();
        printer.WriteLine("");
        printer.WriteLine("");
        // Date and time were filled in once for the job; "#p" is still in the text and is replaced
        // for each page.
        printer.WriteLine(indent + ReplStr(pageHeader, "#p", std::to_string(page)));
        printer.WriteLine(indent + std::string(static_cast<size_t>(std::max(width, 0)), '-'));
      }
      printer.WriteLine(indent + line);
      ++onPage;
    }
  }
  Msg("Druck beendet");
}

}  // namespace quv
