/*
 * Keeps a print job in memory as pages of lines; BeginDoc must come first, as it makes the page
 * that WriteLine fills.
 */
#include "platform/gui/base/RecordingLinePrinter.h"

namespace plat::gui {

void TRecordingLinePrinter::BeginDoc(const std::string& title) {
  Title = title;
  FontName.clear();
  FontPoints = 0;
  Pages.assign(1, {});
  Open = true;
}

void TRecordingLinePrinter::SetFont(const std::string& name, int points) {
  FontName = name;
  FontPoints = points;
}

void TRecordingLinePrinter::WriteLine(std::string_view text) {
  // Breaks only when another line arrives, so an exactly full last page adds no empty one.
  if (static_cast<int>(Pages.back().size()) >= FLinesPerPage) Pages.emplace_back();
  Pages.back().emplace_back(text);
}

void TRecordingLinePrinter::FormFeed() { Pages.emplace_back(); }

void TRecordingLinePrinter::EndDoc() {
  Open = false;
  ++Jobs;
}

}  // namespace plat::gui
