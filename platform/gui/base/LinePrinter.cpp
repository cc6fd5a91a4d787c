#include "platform/gui/base/LinePrinter.h"

#include "platform/os/Exception.h"

namespace plat::gui {
namespace {

// Used while no printer is installed: there is no device to reach, and a job
// must not vanish as if it had been printed, so every job is refused as a
// printer that cannot be opened.
class TNoLinePrinter final : public TLinePrinter {
public:
  void BeginDoc(const std::string&) override {
    throw plat::os::Exception("Der Drucker kann nicht ge\xC3\xB6" "ffnet werden.");
  }
  void SetFont(const std::string&, int) override {}
  void WriteLine(std::string_view) override {}
  void FormFeed() override {}
  void EndDoc() override {}
};

TLinePrinter*& Installed() {
  static TLinePrinter* printer = nullptr;
  return printer;
}

}  // namespace

TLinePrinter& LinePrinter() {
  if (Installed()) return *Installed();
  static TNoLinePrinter none;
  return none;
}

TLinePrinter* SetLinePrinter(TLinePrinter* printer) noexcept {
  TLinePrinter* previous = Installed();
  Installed() = printer;
  return previous;
}

}  // namespace plat::gui
