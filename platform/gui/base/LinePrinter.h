#pragma once
// A printer used as a text device: lines go down the page one under the
// other in one font, a form feed starts a new page, and the device starts a
// new page by itself when a page is full. Three printers exist: the Qt one
// of the running program (platform/gui/QtLinePrinter.h: the system's default
// printer or a PDF file), which the program installs when it starts; a
// recording one for tests (RecordingLinePrinter.h); and a default that
// refuses every job, used while no other printer is installed. Texts are
// UTF-8.
#include <string>
#include <string_view>

namespace plat::gui {

class TLinePrinter {
public:
  virtual ~TLinePrinter() = default;

  // Starts a print job of that name. Raises plat::os::Exception when the
  // printer cannot be opened.
  virtual void BeginDoc(const std::string& title) = 0;
  // Prints the following lines in a fixed-pitch font of that name and size
  // in points; without a call the printer's own font is used.
  virtual void SetFont(const std::string& name, int points) = 0;
  virtual void WriteLine(std::string_view text) = 0;
  virtual void FormFeed() = 0;
  // Ends the job and sends it to the printer.
  virtual void EndDoc() = 0;
};

// The printer in use (GUI thread only): the one installed last, else the
// default, whose BeginDoc raises plat::os::Exception "Der Drucker kann nicht
// geöffnet werden.".
TLinePrinter& LinePrinter();
// Installs a printer and returns the one it replaces; nullptr puts the
// default back. The caller keeps ownership.
TLinePrinter* SetLinePrinter(TLinePrinter* printer) noexcept;

}  // namespace plat::gui
