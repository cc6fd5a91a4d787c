/*
 * Shows a year-end plan and hands the user's entries back to the service that made it. exec
 * borrows the service, FormShow fills the widgets from a fresh plan, and btOkClick gathers the
 * entries and calls Run with that same plan. Only a successful Run accepts the dialog, so exec's
 * result tells whether the year was opened. Dates can also be chosen through an IDatePicker,
 * either one passed in or the dialog's own calendar.
 */
#include "app/ui/windows/NewYearDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/windows/CalendarDialog.h"
#include "app/ui/windows/FormFont.h"
#include "platform/gui/Modal.h"

namespace quv {
namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Returns the widget with its own type, so creating, naming and assigning fit into one expression.
// The object name is what findChild and style sheets look for.
template <class W>
W* Named(W* Widget, const char* Name) {
  Widget->setObjectName(QLatin1String(Name));
  return Widget;
}

}  // namespace

TKalPicker::TKalPicker() = default;
// Defined here and not in the header, because unique_ptr needs the complete TdbKalForm to delete
// it and the header only declares that class.
TKalPicker::~TKalPicker() = default;

double TKalPicker::PickDate(QLineEdit& Edit) {
  // The calendar is built at the first use and then kept. It gets the window of that first edit;
  // later calls reuse the form whichever edit they bring.
  if (!FForm) FForm = std::make_unique<TdbKalForm>(Edit.window());
  return FForm->exec(Edit);
}

// A Picker passed in stays the caller's and must outlive the dialog. Without one, FOwnPicker owns
// a calendar and FPicker merely points to it, so the rest of the code uses FPicker in both cases.
TNeuForm::TNeuForm(QWidget* owner, IDatePicker* Picker) : QDialog(owner), FPicker(Picker) {
  if (!FPicker) {
    FOwnPicker = std::make_unique<TKalPicker>();
    FPicker = FOwnPicker.get();
  }
  setObjectName(QStringLiteral("NeuForm"));
  setWindowTitle(QStringLiteral("Buchhaltung neu eröffnen"));
  setFont(FormFont());

  auto* hinweis = Named(new QGroupBox(QStringLiteral("Hinweis"), this), "gHinweis");
  lHinweis = Named(new QLabel(QStringLiteral("Die Konten werden automatisch abgeschlossen, die Kontensalden werden ins "
                                             "neue Jahr übertragen und das Journal wird gelöscht."),
                              hinweis),
                   "lHinweis");
  lHinweis->setWordWrap(true);
  (new QVBoxLayout(hinweis))->addWidget(lHinweis);

  datei_akt = Named(new QLabel(this), "datei_akt");
  datei_copy = Named(new QLabel(this), "datei_copy");
  // Makes the file names selectable, so that they can be copied from the dialog.
  for (QLabel* l : {datei_akt, datei_copy}) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lDateiExists = Named(new QLabel(QStringLiteral("  Achtung: Datei ist bereits vorhanden!!!  "), this), "lDateiExists");
  QFont bold = lDateiExists->font();
  bold.setBold(true);
  lDateiExists->setFont(bold);
  // A label does not paint its background by default; without this the Window colour set below
  // would not show.
  lDateiExists->setAutoFillBackground(true);
  QPalette reddish = lDateiExists->palette();
  reddish.setColor(QPalette::Window, QColor(0xFF, 0xC0, 0xC0));
  lDateiExists->setPalette(reddish);
  // Hidden until FormShow learns from the plan whether the copy already exists.
  lDateiExists->setVisible(false);

  edDatum = Named(new QLineEdit(this), "edDatum");
  edDatum->setMaxLength(10);
  edDate = Named(new QLineEdit(this), "edDate");
  edBeleg = Named(new QLineEdit(this), "edBeleg");
  edBeleg->setMaxLength(5);
  btDatum = Named(new QPushButton(QStringLiteral("..."), this), "btDatum");
  btDate = Named(new QPushButton(QStringLiteral("..."), this), "btDate");
  for (QPushButton* b : {btDatum, btDate}) {
    // Keeps Enter for btOk, the default button; otherwise a focused date button would take it
    // over.
    b->setAutoDefault(false);
    b->setFixedWidth(25);
  }
  eCopy = Named(new QCheckBox(QStringLiteral("   Buchungen Vorjahr sichern"), this), "eCopy");
  eCopy->setChecked(true);
  edDefBuch = Named(new QCheckBox(QStringLiteral("Buchungen im alten Jahr definitiv verbuchen"), this), "edDefBuch");

  gMsg = Named(new QGroupBox(QStringLiteral("Warnung"), this), "gMsg");
  lMsg = Named(new QLabel(gMsg), "lMsg");
  lMsg->setWordWrap(true);
  QPalette red = lMsg->palette();
  red.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
  lMsg->setPalette(red);
  (new QVBoxLayout(gMsg))->addWidget(lMsg);

  btOk = Named(new QPushButton(QStringLiteral("Neu eröffnen"), this), "btOk");
  btOk->setDefault(true);
  btCancel = Named(new QPushButton(QStringLiteral("Abbrechen"), this), "btCancel");
  btCancel->setAutoDefault(false);

  auto* grid = new QGridLayout;
  // row moves on only after the last widget of a line: the caption uses row, the value beside it
  // row++. So "Aktuelle Datei:" and datei_akt share row 0 and the copy's line gets row 1.
  int row = 0;
  grid->addWidget(new QLabel(QStringLiteral("Aktuelle Datei:"), this), row, 0);
  grid->addWidget(datei_akt, row++, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Kopie:"), this), row, 0);
  grid->addWidget(datei_copy, row++, 1, 1, 2);
  grid->addWidget(lDateiExists, row++, 1, 1, 2, Qt::AlignLeft);
  // The & in a caption marks the shortcut letter, and the buddy is the edit it jumps to. The
  // captions hold umlauts, so they must be read as UTF-8. A null button, as for the voucher
  // number, leaves column 2 empty.
  auto dateRow = [&](const char* caption, QLineEdit* edit, QPushButton* button) {
    auto* label = new QLabel(QString::fromUtf8(caption), this);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    if (button) grid->addWidget(button, row, 2, Qt::AlignLeft);
    ++row;
  };
  dateRow("&Eröffnungsdatum:", edDatum, btDatum);
  dateRow("Ab&schlussdatum:", edDate, btDate);
  dateRow("&Belegnummer:", edBeleg, nullptr);
  grid->addWidget(eCopy, row++, 0, 1, 3);
  grid->addWidget(edDefBuch, row++, 0, 1, 3);
  // The empty column 3 takes up the spare width, which keeps edits and buttons together on the
  // left when the dialog is widened.
  grid->setColumnStretch(3, 1);
  for (QLineEdit* e : {edDatum, edDate, edBeleg}) e->setFixedWidth(90);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btOk);
  buttons->addWidget(btCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(hinweis);
  layout->addLayout(grid);
  layout->addWidget(gMsg);
  layout->addStretch(1);
  layout->addLayout(buttons);
  resize(460, 380);

  // Each call ties one widget to the next, so the second of a pair must be the first of the
  // following one. A new field has to be put into this chain, or Tab reaches it out of turn.
  setTabOrder(edDatum, btDatum);
  setTabOrder(btDatum, edDate);
  setTabOrder(edDate, btDate);
  setTabOrder(btDate, edBeleg);
  setTabOrder(edBeleg, eCopy);
  setTabOrder(eCopy, edDefBuch);
  setTabOrder(edDefBuch, btOk);
  setTabOrder(btOk, btCancel);

  // Both date buttons share one handler and differ only in the edit they pass.
  connect(btDatum, &QPushButton::clicked, this, [this] { btDatumClick(*edDatum); });
  connect(btDate, &QPushButton::clicked, this, [this] { btDatumClick(*edDate); });
  connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TNeuForm::~TNeuForm() = default;

// The service is only borrowed: FService is valid while the dialog runs and null afterwards. FPlan
// is a copy and can still be read through Plan() later.
bool TNeuForm::exec(TYearEnd& Service) {
  FService = &Service;
  FormShow();
  const bool opened = plat::gui::ShowModal(*this) == QDialog::Accepted;
  FService = nullptr;
  return opened;
}

// Needs FService to be set. It runs at each exec, so entries left from an earlier showing are
// overwritten by the new plan.
void TNeuForm::FormShow() {
  FPlan = FService->Plan();
  const TNeuPlan& p = FPlan;
  setWindowTitle(Q(p.Caption));
  btOk->setEnabled(p.OkEnabled);
  // Enabled and checked are separate: a disabled box can still be checked, and btOkClick reads its
  // state either way.
  eCopy->setEnabled(p.CopyEnabled);
  eCopy->setChecked(p.CopyChecked);
  eCopy->setText(Q(p.CopyCaption));
  edDefBuch->setChecked(p.DefBuch);
  edDatum->setText(Q(p.Datum));
  edDate->setText(Q(p.Date));
  edBeleg->setText(Q(p.Beleg));
  datei_akt->setText(Q(p.FileAkt));
  datei_copy->setText(Q(p.FileCopy));
  lDateiExists->setVisible(p.CopyExists);
  lMsg->setText(Q(p.Msg));
  // Hiding the group hides lMsg with it, as the label is its child.
  gMsg->setVisible(p.MsgVisible);
  edDatum->setFocus();
}

// The returned date is not needed, because the picker writes the chosen one into the edit itself.
void TNeuForm::btDatumClick(QLineEdit& Edit) { FPicker->PickDate(Edit); }

void TNeuForm::btOkClick() {
  TNeuInput in;
  in.Datum = edDatum->text().toStdString();
  in.Date = edDate->text().toStdString();
  in.Beleg = edBeleg->text().toStdString();
  in.Copy = eCopy->isChecked();
  in.DefBuch = edDefBuch->isChecked();
  // The texts go to the service as typed, with no check here. When Run returns false the dialog
  // stays open with all entries, so the user can correct them and press OK again.
  if (FService->Run(FPlan, in)) accept();
}

}  // namespace quv
