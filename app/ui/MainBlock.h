#pragma once
// The program's main block: the identity values, the common set-up, the Qt
// faces of the message layer and of the engine's windows, the splash, the
// forms created once in their order, and the message loop.
#include <memory>
#include <string>
#include <vector>

#include "app/data/books/BooksHooks.h"
#include "app/ui/StartUp.h"
#include "app/ui/pages/PendingLink.h"

namespace quv {

class TKaduMain;
class TMainCommands;
class Tdbm;

// The forms of one run, in the registry that frees them in reverse.
struct TProgramForms {
  // How the data module asks for the password; it outlives the forms.
  std::unique_ptr<IPasswordDialog> PasswordHook;
  // How the main window reaches the pending-postings window; it outlives
  // the forms too.
  std::unique_ptr<IPendingPostings> PendingLink;
  TFormRegistry Forms;
  TKaduMain* Main = nullptr;
  TMainCommands* Commands = nullptr;
  Tdbm* Dbm = nullptr;
};

// Sets the application's title and help file, runs the common set-up with
// the start-up flag and sets the program title.
void SetUpProgram();
// Creates the forms in their order and ties them together; Args is the
// command line, the program first. Needs a QApplication and a started engine.
std::unique_ptr<TProgramForms> CreateForms(const std::vector<std::string>& Args);
// Everything after the QApplication exists: set-up, backends, engine,
// splash, forms, message loop. The loop's exit code.
int RunMainBlock(const std::vector<std::string>& Args);
int RunProgram(int Argc, char** Argv);

}  // namespace quv
