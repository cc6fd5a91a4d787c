/*
 * Builds a fixed-size information window in code and fills it from one static record of maker
 * data. The constructor lays out the widgets at absolute positions and sets the address, homepage
 * and notice; the title, version and maker's name are written at each show. The logo, address and
 * homepage are plain labels without a click signal, so their clicks arrive through an event
 * filter, while the two buttons use ordinary signals. Both routes end in ShellOpen or in closing
 * the window.
 */
#include "app/ui/windows/AboutBox.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/data/services/Files.h"
#include "app/data/services/Folders.h"
#include "app/data/services/FormatSettings.h"
#include "app/ui/windows/FormFont.h"
#include "platform/gui/Modal.h"

namespace quv {

// Placeholders until the maker's own data are known.
const TMakerInfo& MakerInfo() {
  // Built on the first call and kept until the program ends, so the returned reference and the
  // views into the literals stay valid for every caller.
  static const TMakerInfo info{
      "Quorvel",
      "Quorvel Software\nMusterstraße 1\n12345 Musterstadt",
      "https://www.example.org/quv2",
      "https://www.example.org/quv2/support",
      "QUV2 ist ein Buchhaltungsprogramm für die doppelte Buchführung.\n"
      "Die Nutzung erfolgt auf eigene Verantwortung; sichern Sie Ihre Daten regelmäßig.",
  };
  return info;
}

namespace {

// The length comes from the view, so the text needs no terminating null; the bytes must be UTF-8
// for the umlauts to survive.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A plain logo drawn in code: the program's initial on a blue square.
QPixmap LogoPixmap() {
  // 48 by 48 matches the size of the Logo label, which therefore shows the picture uncropped and
  // unscaled.
  QPixmap pix(48, 48);
  pix.fill(QColor(0x1F, 0x4E, 0x8C));
  QPainter p(&pix);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(32);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(pix.rect(), Qt::AlignCenter, QStringLiteral("Q"));
  return pix;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("Info"));
  setFont(FormFont());
  // The size follows from the positions below: 8 + 344 + 8 gives the width 360, and the buttons at
  // 388 with height 25 end at 413, which leaves a margin of 8 to 421.
  setFixedSize(360, 421);

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setGeometry(8, 8, 344, 368);

  Prog = new QLabel(panel);
  Prog->setObjectName(QStringLiteral("Prog"));
  QFont bold = Prog->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 6);
  Prog->setFont(bold);
  Prog->setAlignment(Qt::AlignCenter);
  Prog->setGeometry(8, 12, 328, 30);
  lVer = new QLabel(QStringLiteral("Version"), panel);
  lVer->setObjectName(QStringLiteral("lVer"));
  lVer->setGeometry(16, 52, 60, 18);
  Ver = new QLabel(panel);
  Ver->setObjectName(QStringLiteral("Ver"));
  Ver->setGeometry(80, 52, 256, 18);
  lMaker = new QLabel(panel);
  lMaker->setObjectName(QStringLiteral("lMaker"));
  lMaker->setGeometry(16, 80, 320, 18);
  Logo = new QLabel(panel);
  Logo->setObjectName(QStringLiteral("Logo"));
  Logo->setPixmap(LogoPixmap());
  Logo->setGeometry(16, 108, 48, 48);
  Logo->setCursor(Qt::PointingHandCursor);
  lAddress = new QLabel(Q(MakerInfo().Address), panel);
  lAddress->setObjectName(QStringLiteral("lAddress"));
  lAddress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lAddress->setGeometry(80, 108, 256, 52);
  lAddress->setCursor(Qt::PointingHandCursor);
  lbHomepage = new QLabel(Q(MakerInfo().Homepage), panel);
  lbHomepage->setObjectName(QStringLiteral("lbHomepage"));
  QFont link = lbHomepage->font();
  link.setUnderline(true);
  lbHomepage->setFont(link);
  QPalette blue = lbHomepage->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  lbHomepage->setPalette(blue);
  lbHomepage->setGeometry(80, 164, 256, 18);
  lbHomepage->setCursor(Qt::PointingHandCursor);
  Memo = new QPlainTextEdit(Q(MakerInfo().Notice), panel);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  Memo->setGeometry(8, 196, 328, 164);
  // eventFilter() compares against the same three pointers, so a further clickable label has to be
  // added in both places.
  for (QLabel* l : {Logo, lAddress, lbHomepage}) l->installEventFilter(this);

  btSupport = new QPushButton(QStringLiteral("&Support"), this);
  btSupport->setObjectName(QStringLiteral("btSupport"));
  // Buttons in a QDialog take over Enter when focused unless this is off; here Enter stays with
  // OK.
  btSupport->setAutoDefault(false);
  btSupport->setGeometry(8, 388, 88, 25);
  btOk = new QPushButton(QStringLiteral("OK"), this);
  btOk->setObjectName(QStringLiteral("btOk"));
  btOk->setDefault(true);
  btOk->setGeometry(264, 388, 88, 25);
  connect(btSupport, &QPushButton::clicked, this, [] { ShellOpen(std::string(MakerInfo().SupportPage)); });
  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
}

int TAboutBox::exec() { return plat::gui::ShowModal(*this); }

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Prog->setText(QStringLiteral("QUV2"));
  std::string version = VersionText();
  // A link date of 0 or less counts as unknown and the version stands alone; otherwise a version
  // "2.1" becomes "2.1, " followed by the date.
  if (const plat::os::TDateTime built = LinkDate(); built > 0)
    version += ", " + plat::os::DateToStr(built, FormatSettings());
  Ver->setText(QString::fromStdString(version));
  lMaker->setText(Q(MakerInfo().Name));
}

// Acts on the release of any mouse button. Returning true keeps the handled click from the label
// itself; everything else goes on to the base class.
bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      (watched == Logo || watched == lAddress || watched == lbHomepage)) {
    ShellOpen(std::string(MakerInfo().Homepage));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace quv
