#pragma once
// The Qt faces of what the books data layer reaches through
// platform/gui/base: message boxes and run-time dialogs (TQtMessageUI) and
// the system's default printer as the line printer (TQtLinePrinter). The
// program installs them when it starts, in place of the headless defaults.

namespace quv {

// Installs both for the rest of the run. A QApplication must exist before a
// message is shown or a job printed.
void RegisterQtBackends();

}  // namespace quv
