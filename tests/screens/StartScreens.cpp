// The program's start: the splash, and the main window as the main block
// builds it, without books (the big title) and with the sample books given
// on the command line, its file menu open.
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

#include "app/data/books/DataModule.h"
#include "app/data/books/SampleBooks.h"
#include "app/data/services/Folders.h"
#include "app/ui/MainBlock.h"
#include "app/ui/MainCommands.h"
#include "app/ui/MainWindow.h"
#include "app/ui/StartUp.h"
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/sql/VLMSQLEngine.h"
#include "platform/os/ShellFolders.h"

void StartScreens(const std::function<void(QWidget&, const char*)>& Save) {
  vlm::TVLMSQLEngineScope engine;
  vlm::TVLMHeadlessWindows windows;
  vlm::TVLMEngineWindowsScope windowsScope{windows};
  // The program's folders in a folder of their own: closing the main
  // window writes its settings there.
  QTemporaryDir dir;
  const std::string home = dir.path().toStdString();
  const auto previous = plat::os::SetShellFolderProvider(
      [home] { return plat::os::TShellFolders{home + "/quv2", home, home}; });
  quv::ResetFolders();
  quv::InitProgram(false);

  auto* splash = new quv::TStart();
  QApplication::processEvents();
  Save(*splash, "splash");
  splash->close();

  const std::string books = home + "/sample.quv";
  {
    quv::Tdbm dbm;
    quv::MakeSampleBooks(dbm, books);
    quv::PostRandomEntries(dbm, 30, 7);
    dbm.VlmDatabase1->Close();
  }
  for (const bool open : {false, true}) {
    std::unique_ptr<quv::TProgramForms> program =
        quv::CreateForms(open ? std::vector<std::string>{"quv2", books} : std::vector<std::string>{"quv2"});
    program->Main->show();
    QApplication::processEvents();
    Save(*program->Main, open ? "main_open" : "main_closed");
    if (open) {
      QMenu& file = *program->Main->mnDatei;
      file.popup(program->Main->mapToGlobal(QPoint(0, 20)));
      QApplication::processEvents();
      Save(file, "main_file_menu");
      file.hide();
    }
    program->Main->close();
  }
  quv::SetMainForm(nullptr);
  plat::os::SetShellFolderProvider(previous);
  quv::ResetFolders();
  quv::InitProgram(false);
}
