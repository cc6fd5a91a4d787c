#pragma once
// The user's folders as the desktop names them (QStandardPaths: the XDG
// documents and configuration folders), for plat::os::GetShellFolders.
#include "platform/os/ShellFolders.h"

namespace plat::gui {

plat::os::TShellFolders QtShellFolders();

}  // namespace plat::gui
