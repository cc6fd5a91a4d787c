#pragma once
// The file dialogs of the data tool. The windows ask through this interface
// so that tests answer with a script (tests/app/reports/datatool); the
// program's own answers with Qt's dialog. Filters are written as the program
// writes them, "Text|*.txt|alle Dateien (*.*)|*.*".
#include <string>

namespace quv {

struct TFileRequest {
  enum class TKind { Open, Save };
  TKind Kind = TKind::Open;
  std::string Title;
  std::string Filter;
  std::string DefaultExt;  // without "."
  std::string FileName;    // proposed
};

struct TFileAnswer {
  std::string FileName;  // as chosen or typed
  int FilterIndex = 0;   // the filter pair chosen, from 0
};

class IFileDialogs {
public:
  virtual ~IFileDialogs() = default;
  // An open dialog wants an existing file; a save dialog asks before
  // overwriting the name as typed. False when cancelled.
  virtual bool Execute(const TFileRequest& Request, TFileAnswer& Answer) = 0;
};

// The dialogs in use: Qt's unless a test installed others.
IFileDialogs& FileDialogs();
// Not owned; nullptr goes back to Qt's. The one it replaces (nullptr: Qt's).
IFileDialogs* SetFileDialogs(IFileDialogs* Dialogs);

// A file to read; empty when cancelled.
std::string OpenFileName(const TFileRequest& Request);
// A file to write: the name chosen, completed with the chosen filter's
// extension (else DefaultExt) when it has none; when that completed name
// exists, the user is asked first. Empty when cancelled or not confirmed.
std::string SaveFileName(TFileRequest Request);

}  // namespace quv
