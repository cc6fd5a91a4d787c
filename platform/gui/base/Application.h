#pragma once
// What the windows of the program share about the application as a whole:
// its title (window captions, untitled message boxes) and the colour of its
// main window, which run-time dialogs take over. The main block sets them at
// start-up; until then the title is empty and the colour the button face.
#include <string>

#include "platform/gui/base/Colors.h"

namespace plat::gui {

struct TApplication {
  std::string Title;
  // The manual: a file name, a full path or a web address.
  std::string HelpFile;
  TColor MainFormColor = clBtnFace;
};

// The one application value of the process (GUI thread only).
TApplication& Application() noexcept;

}  // namespace plat::gui
