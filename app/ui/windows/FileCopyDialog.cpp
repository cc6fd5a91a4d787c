/*
 * Collects a source and a target file name in a modal window and reports whether the pair is
 * usable; the copying itself is left to the caller. exec() presets one side according to the
 * action and shows the window. Choose() changes a side through SetSource() or SetTarget(), which
 * keep the stored name and its label in step. Confirm() checks the pair and sets ok, the value
 * exec() returns, after which the caller reads Source() and Target().
 */
#include "app/ui/windows/FileCopyDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "app/data/services/Messages.h"
#include "app/ui/windows/BooksFileDialog.h"
#include "app/ui/windows/FormFont.h"
#include "platform/gui/Modal.h"

namespace quv {
namespace {

QString CanonicalName(const std::string& name) {
  const QFileInfo info(QString::fromStdString(name));
  // Qt returns an empty path for a file that does not exist, which is normal for a new copy
  // target.
  const QString canonical = info.canonicalFilePath();
  if (!canonical.isEmpty()) return canonical;
  // Not there yet: its folder as it really is, and its own name.
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  // If "/l" links to "/data", a new "/l/b.quv" gives "/data/b.quv". When the folder is missing
  // too, the path is only tidied as text, without following links.
  return (folder.isEmpty() ? QDir::cleanPath(info.absolutePath()) : folder) + QLatin1Char('/') + info.fileName();
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) { return CanonicalName(a) == CanonicalName(b); }

TDateiDlg::TDateiDlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("DateiDlg"));
  setWindowTitle(QStringLiteral("Dialog"));
  setFont(FormFont());
  setFixedSize(459, 231);

  Panel1 = new QLabel(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setFrameShape(QFrame::Panel);
  Panel1->setFrameShadow(QFrame::Raised);
  QFont bold = Panel1->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 2);
  Panel1->setFont(bold);
  Panel1->setGeometry(0, 0, 459, 41);

  // Creates one button with its path label and hands the label back through the reference
  // parameter. The label has room for wrapped paths: in the first row it runs from 64 to 114,
  // clear of the second row at 124.
  auto row = [this](const char* buttonName, const char* caption, const char* labelName, int top, QLabel*& label) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QLatin1String(buttonName));
    b->setAutoDefault(false);
    b->setGeometry(12, top, 100, 25);
    label = new QLabel(this);
    label->setObjectName(QLatin1String(labelName));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(124, top + 4, 323, 50);
    return b;
  };
  btQuelle = row("btQuelle", "&Quell-Datei", "lbQuelle", 60, lbQuelle);
  btZiel = row("btZiel", "&Ziel-Datei", "lbZiel", 124, lbZiel);

  OKBtn = new QPushButton(QStringLiteral("&OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  OKBtn->setGeometry(276, 194, 80, 25);
  CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setAutoDefault(false);
  CancelBtn->setGeometry(367, 194, 80, 25);

  // Only the factories are stored here; the dereference in the click handlers below builds each
  // dialog on its first use, as a child of this window.
  OpenDialog1 = TFileDialogOnDemand([this] { return BooksFileDialog(this, "OpenDialog1", QFileDialog::AcceptOpen); });
  SaveDialog1 = TFileDialogOnDemand([this] { return BooksFileDialog(this, "SaveDialog1", QFileDialog::AcceptSave); });

  connect(btQuelle, &QPushButton::clicked, this, [this] { Choose(*OpenDialog1, true); });
  connect(btZiel, &QPushButton::clicked, this, [this] { Choose(*SaveDialog1, false); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { Confirm(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TDateiDlg::SetSource(std::string file) {
  FSource = std::move(file);
  // Reads the member, since the parameter has been moved from.
  lbQuelle->setText(QString::fromStdString(FSource));
}

void TDateiDlg::SetTarget(std::string file) {
  FTarget = std::move(file);
  lbZiel->setText(QString::fromStdString(FTarget));
}

void TDateiDlg::Choose(QFileDialog& dialog, bool source) {
  const QString current = QString::fromStdString(source ? FSource : FTarget);
  // With a name already set, the picker opens in that file's folder with the file preselected.
  // Cancelling it leaves the stored name unchanged.
  if (!current.isEmpty()) {
    dialog.setDirectory(QFileInfo(current).absolutePath());
    dialog.selectFile(QFileInfo(current).fileName());
  }
  if (plat::gui::ShowModal(dialog) != QDialog::Accepted) return;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return;
  if (source)
    SetSource(chosen.first().toStdString());
  else
    SetTarget(chosen.first().toStdString());
}

void TDateiDlg::Confirm() {
  // A failed check returns without closing, so the user can correct the choice in the same window.
  if (FSource.empty()) {
    MsgError("Keine Quelldatei ausgewählt");
    return;
  }
  if (FTarget.empty()) {
    MsgError("Keine Zieldatei ausgewählt");
    return;
  }
  if (SameFile(FSource, FTarget)) {
    MsgError("Quell- und Zieldatei sind gleich");
    return;
  }
  ok = true;
  accept();
}

bool TDateiDlg::exec(std::string_view action, const std::string& openFile) {
  // The side not preset is emptied, so a choice from an earlier call cannot carry over. Any other
  // action keeps the previous title and both names.
  if (action == "kop") {
    Panel1->setText(QStringLiteral("Datenbank kopieren"));
    SetSource(openFile);
    SetTarget({});
  } else if (action == "rest") {
    Panel1->setText(QStringLiteral("Datenbank zurückladen"));
    SetSource({});
    SetTarget(openFile);
  }
  // Without this reset, a cancelled call after a confirmed one would return true again.
  ok = false;
  // Centres the window: on a free area of 1920 by 1040 the centre is (959, 519), the window's own
  // is (229, 115), so it moves to (730, 404).
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  plat::gui::ShowModal(*this);
  return ok;
}

}  // namespace quv
