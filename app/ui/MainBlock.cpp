/*
 * Starts the program, runs its message loop and takes it down again. RunProgram makes the
 * QApplication and the argument list; RunMainBlock then sets up the program, starts the engine and
 * keeps the forms alive around the loop. CreateForms puts the forms into one registry and ties
 * them together with plain pointers, hooks and callbacks, so a form is created before whatever is
 * handed a reference to it, or is attached afterwards.
 */
#include "app/ui/MainBlock.h"

#include <QApplication>
#include <cstdlib>
#include <ctime>

#include "app/data/books/DataModule.h"
#include "app/data/services/Folders.h"
#include "app/ui/DataToolPages.h"
#include "app/ui/EngineWindows.h"
#include "app/ui/MainCommands.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtBackends.h"
#include "app/ui/pages/PendingLink.h"
#include "app/ui/windows/AboutBox.h"
#include "app/ui/windows/CalendarDialog.h"
#include "app/ui/windows/DBForm.h"
#include "app/ui/windows/FileCopyDialog.h"
#include "app/ui/windows/FolderDialog.h"
#include "app/ui/windows/KaduBuch.h"
#include "app/ui/windows/NewYearDialog.h"
#include "app/ui/windows/PasswordDialog.h"
#include "app/ui/windows/RtfForm.h"
#include "app/ui/windows/SkinDialog.h"
#include "app/ui/windows/VarForm.h"
#include "engine/sql/VLMSQLEngine.h"
#include "platform/gui/base/Application.h"

namespace quv {

namespace {

// The data module asks the password dialog through this.
class TPasswortHook final : public IPasswordDialog {
public:
  // Answers true while Form is null, which lasts from the data module's creation until CreateForms
  // has made the password dialog.
  bool exec(const std::string& PwHash) override { return !Form || Form->exec(PwHash); }
  TPasswort* Form = nullptr;
};

// The posting pages reach the pending-postings window through this.
class TPendingWindow final : public IPendingPostings {
public:
  explicit TPendingWindow(TKaduBuch& Form) : FForm(Form) {}
  void exec() override { FForm.exec(); }
  std::string FileName() override { return FForm.DbFile; }
  int getCt() override { return FForm.getCt(); }
  int importDb(plat::db::TDataSet* Source, std::string_view Fields, int Rows) override {
    return FForm.importDb(Source, Fields, Rows);
  }

private:
  TKaduBuch& FForm;
};

}  // namespace

void SetUpProgram() {
  plat::gui::TApplication& app = plat::gui::Application();
  app.Title = std::string(kAppTitle);
  app.HelpFile = std::string(kHelpFile);
  InitProgram(true);
  SetProgramTitle(std::string(kAppTitle));
}

std::unique_ptr<TProgramForms> CreateForms(const std::vector<std::string>& Args) {
  auto program = std::make_unique<TProgramForms>();
  TFormRegistry& forms = program->Forms;
  // The main window first: it is the application's main form, and it does
  // not reach the data module, which does not exist yet.
  TKaduMain& main = forms.Create<TKaduMain>("KaduMain");
  program->Main = &main;
  SetMainForm(&main);
  auto hook = std::make_unique<TPasswortHook>();
  // Moving the unique_ptr below does not move the object, so this reference stays good for the
  // data module's hooks and for attaching the dialog later.
  TPasswortHook& password = *hook;
  program->PasswordHook = std::move(hook);
  TBooksHooks hooks;
  hooks.Password = &password;
  program->Dbm = &forms.Create<Tdbm>("dbm", hooks);
  forms.Create<TDBForm>("DBForm");
  TAboutBox& about = forms.Create<TAboutBox>("AboutBox");
  forms.Create<TdbKalForm>("dbKalForm");
  TDataToolWindow& tool = forms.Create<TDataToolWindow>("dbTool");
  SetDataToolPages(&tool);
  TVarForm& var = forms.Create<TVarForm>("VarForm", *program->Dbm);
  forms.Create<TDBRtfForm>("DBRtfForm");
  TNeuForm& neu = forms.Create<TNeuForm>("NeuForm");
  TDateiDlg& datei = forms.Create<TDateiDlg>("DateiDlg");
  TSkin& skin = forms.Create<TSkin>("Skin");
  TPathForm& path = forms.Create<TPathForm>("PathForm");
  TPasswort& passwort = forms.Create<TPasswort>("Passwort");
  password.Form = &passwort;
  TKaduBuch& buch = forms.Create<TKaduBuch>("KaduBuch");
  // The journal is the data module's for the whole run.
  buch.aJournal = program->Dbm->aJournal.get();
  program->PendingLink = std::make_unique<TPendingWindow>(buch);
  // A borrowed pointer: the program structure owns the link and destroys it after the forms,
  // because it is declared before them.
  main.Pending = program->PendingLink.get();

  // The window's commands: owned by the window, freed with it.
  TBooksForms used{&datei, &path, &skin, &neu, &about};
  program->Commands = new TMainCommands(main, used, Args);
  program->Commands->Passwort = &passwort;
  // Capturing a reference by reference binds to the form itself, not to the local name, so the
  // callback still works after this function returns.
  program->Commands->VarFormExec = [&var](std::string_view Page) { return var.exec(Page); };
  program->Commands->PendingIni = [&buch](const std::string& File) { buch.Ini(File); };
  return program;
}

int RunMainBlock(const std::vector<std::string>& Args) {
  SetUpProgram();
  RegisterQtBackends();
  RegisterEngineWindows();
  vlm::TVLMSQLEngineScope engine;
  ShowSplash();
  std::unique_ptr<TProgramForms> program = CreateForms(Args);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  program->Main->show();
  const int code = QApplication::exec();
  // The main form is deregistered before it is destroyed, so that no pointer to a freed window
  // stays behind.
  SetMainForm(nullptr);
  // The forms go while the engine scope still lives; the data module among them holds tables and a
  // database of that engine.
  program.reset();
  return code;
}

int RunProgram(int Argc, char** Argv) {
  // Made first and destroyed last, since widgets need a living QApplication. It takes out the
  // arguments Qt itself understands and lowers Argc, so the list below holds only the rest.
  QApplication app(Argc, Argv);
  std::vector<std::string> args;
  for (int i = 0; i < Argc; ++i) args.emplace_back(Argv[i]);
  return RunMainBlock(args);
}

}  // namespace quv
