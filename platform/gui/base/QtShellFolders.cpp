/*
 * Fills the shell folder record from the running program's path and Qt's writable documents and
 * generic configuration folders, turning Qt's strings into UTF-8.
 */
#include "platform/gui/base/QtShellFolders.h"

#include <QStandardPaths>

namespace plat::gui {

plat::os::TShellFolders QtShellFolders() {
  plat::os::TShellFolders f;
  f.ProgramFile = plat::os::RunningProgramFile();
  f.Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  f.AppData = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
  return f;
}

}  // namespace plat::gui
