#include "app/reports/datatool/FileDialogs.h"

#include <QFileDialog>

#include "app/reports/datatool/DataToolText.h"
#include "platform/gui/FileFilter.h"
#include "platform/gui/Modal.h"

namespace quv {

namespace {

class TQtFileDialogs final : public IFileDialogs {
public:
  bool Execute(const TFileRequest& Request, TFileAnswer& Answer) override {
    const bool save = Request.Kind == TFileRequest::TKind::Save;
    QFileDialog dialog(nullptr, QString::fromStdString(Request.Title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = plat::gui::QtNameFilters(Request.Filter);
    dialog.setNameFilters(filters);
    if (!Request.FileName.empty()) dialog.selectFile(QString::fromStdString(Request.FileName));
    if (plat::gui::ShowModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    Answer.FileName = dialog.selectedFiles().front().toStdString();
    Answer.FilterIndex = std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
    return true;
  }
};

IFileDialogs*& Installed() {
  static IFileDialogs* dialogs = nullptr;
  return dialogs;
}

}  // namespace

IFileDialogs& FileDialogs() {
  static TQtFileDialogs qt;
  return Installed() ? *Installed() : qt;
}

IFileDialogs* SetFileDialogs(IFileDialogs* Dialogs) {
  IFileDialogs* previous = Installed();
  Installed() = Dialogs;
  return previous;
}

std::string OpenFileName(const TFileRequest& Request) {
  TFileAnswer answer;
  if (!FileDialogs().Execute(Request, answer)) return {};
  return answer.FileName;
}

std::string SaveFileName(TFileRequest Request) {
  Request.Kind = TFileRequest::TKind::Save;
  TFileAnswer answer;
  if (!FileDialogs().Execute(Request, answer) || answer.FileName.empty()) return {};
  std::string name = CompleteFileName(answer.FileName, Request.Filter, answer.FilterIndex);
  if (name == answer.FileName && !Request.DefaultExt.empty())
    name = CompleteFileName(name, "|*." + Request.DefaultExt, 0);
  return MayWriteCompleted(answer.FileName, name) ? name : std::string();
}

}  // namespace quv
