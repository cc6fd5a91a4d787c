/*
 * Serves eight different dialogs from one window, each a page of PageControl1. The constructor
 * builds all pages once; exec() picks one by a command word, fills it, shows it modally and
 * returns Ok. The OK button goes to the handler of the current page, which checks the input, does
 * the work or leaves its result in Filter, KtoFilter, Data or FDbm's date range, and sets Ok.
 * Several pages share the query FDbm.qTab, so it is closed and given new SQL before each use and
 * closed again when the window goes.
 */
#include "app/ui/windows/VarForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/data/books/ChartOfAccounts.h"
#include "app/data/books/CommandWords.h"
#include "app/data/books/TableExchange.h"
#include "app/data/services/Dates.h"
#include "app/data/services/FormatSettings.h"
#include "app/data/services/Messages.h"
#include "app/ui/DBFrame.h"
#include "app/ui/FormSettings.h"
#include "app/ui/windows/CalendarDialog.h"
#include "app/ui/windows/FormFont.h"
#include "platform/gui/DBCtrls.h"
#include "platform/gui/DBGrid.h"
#include "platform/gui/Modal.h"

namespace quv {

namespace {

// The main window's template columns, cost centre last.
constexpr const char* kTemplateFields = "Gruppe,SortNr,MwSt,SKto,HKto,Betrag,Text,Kst";

// Q and S convert between UTF-8 strings and QString. Passing the size lets Q take a view that has
// no terminating zero.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string S(const QString& s) { return s.toStdString(); }

// A date of 0 or less means no date here and gives an empty text instead of a formatted day zero.
std::string DateText(double date) {
  return date > 0 ? plat::os::DateToStr(date, FormatSettings()) : std::string();
}

QToolButton* CalendarButton(QWidget* parent, const char* name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(QStringLiteral("..."));
  b->setToolTip(QStringLiteral("Datum auswählen"));
  return b;
}

// A group box of radio buttons (the index of the checked one is its value).
QGroupBox* RadioGroup(QWidget* parent, const char* name, const QString& title, const QStringList& items) {
  auto* g = new QGroupBox(title, parent);
  g->setObjectName(QString::fromLatin1(name));
  auto* l = new QVBoxLayout(g);
  for (const QString& item : items) l->addWidget(new QRadioButton(item, g));
  return g;
}

// The value is the button's place among the box's children, which is the order of the items given
// to RadioGroup; -1 when none is checked. A reordered item list changes the meaning of the number.
int RadioIndex(const QGroupBox* g) {
  const auto buttons = g->findChildren<QRadioButton*>();
  for (int i = 0; i < buttons.size(); ++i)
    if (buttons[i]->isChecked()) return i;
  return -1;
}

void SetRadioIndex(QGroupBox* g, int index) {
  const auto buttons = g->findChildren<QRadioButton*>();
  // An index out of range leaves the present choice as it is.
  if (index >= 0 && index < buttons.size()) buttons[index]->setChecked(true);
}

}  // namespace

// ------------------------------------------------------------------ creation

TVarForm::TVarForm(Tdbm& Dbm, QWidget* owner)
    : QDialog(owner), FDbm(Dbm), FKal(std::make_unique<TdbKalForm>(this)) {
  setObjectName(QStringLiteral("VarForm"));
  setWindowTitle(QStringLiteral("Dialog"));
  setFont(FormFont());
  resize(533, 345);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Titel = new QLabel(this);
  Titel->setObjectName(QStringLiteral("Titel"));
  Titel->setFixedHeight(41);
  QFont title = FormFont();
  title.setFamily(QStringLiteral("Tahoma"));
  title.setPixelSize(15);
  title.setBold(true);
  Titel->setFont(title);
  Titel->setContentsMargins(8, 0, 8, 0);
  layout->addWidget(Titel);
  PageControl1 = new QStackedWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  layout->addWidget(PageControl1, 1);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  auto* buttons = new QHBoxLayout(panel);
  buttons->addStretch(1);
  btOk = new QPushButton(QStringLiteral("OK"), panel);
  btOk->setObjectName(QStringLiteral("btOk"));
  btOk->setDefault(true);
  BitBtn1 = new QPushButton(QStringLiteral("Abbrechen"), panel);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  // Buttons in a QDialog are auto-default, so Cancel would take the Enter key while it has the
  // focus; switched off, Enter stays with OK.
  BitBtn1->setAutoDefault(false);
  buttons->addWidget(btOk);
  buttons->addWidget(BitBtn1);
  layout->addWidget(panel);
  layout->addWidget(StatusBar1);
  connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { reject(); });

  // The pages come first because the steps after them fill their widgets: SetChart needs the lists
  // of BuildVKto, the categories need edKat from BuildPrintSel, and LoadOptions needs the check
  // boxes of BuildOpt.
  BuildNeu();
  BuildVGroup();
  BuildVKto();
  BuildOpt();
  BuildRep();
  BuildPrintSel();
  BuildDefBuch();
  BuildFnkKto();

  // The chart and the category list are read once.
  SetChart(LoadResLines("kto_quv.txt"));
  for (const std::string& line : LoadResLines("kat_quv.txt")) edKat->addItem(Q(line));
  edDefField->setCurrentIndex(0);
  // The combo box already stands at 0 after its items were added, so the line above sends no
  // change signal; this call sets the first visibility of the value field.
  edDefFieldChange();
  LoadOptions();
}

TVarForm::~TVarForm() = default;

// Adds an empty page owned by the stack. Pages are later compared and selected by pointer, so
// their order in the stack carries no meaning.
QWidget* TVarForm::AddPage(const char* name) {
  auto* page = new QWidget(PageControl1);
  page->setObjectName(QString::fromLatin1(name));
  PageControl1->addWidget(page);
  return page;
}

void TVarForm::BuildNeu() {
  tabNeu = AddPage("tabNeu");
  auto* grid = new QGridLayout(tabNeu);
  // The edits are bound to fields of the record behind FDbm.dMan. Input goes into that record,
  // which is why OkNeu has nothing to collect and just posts.
  const auto edit = [this](const char* name, const char* field) {
    return plat::gui::NewDBControl<plat::gui::TDBEdit>(tabNeu, name, FDbm.dMan.get(), field);
  };
  edName = edit("edName", "Name");
  edOrt = edit("edOrt", "Ort");
  edDatum = edit("edDatum", "Datum");
  edDate = edit("edDate", "Date");
  edBeleg = edit("edBeleg", "Beleg");
  btDatum = CalendarButton(tabNeu, "btDatum");
  btDate = CalendarButton(tabNeu, "btDate");
  grid->addWidget(new QLabel(QStringLiteral("Name, Vorname oder Firma:"), tabNeu), 0, 0);
  grid->addWidget(edName, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("PLZ, Ort:"), tabNeu), 1, 0);
  grid->addWidget(edOrt, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Eröffnungsdatum:"), tabNeu), 2, 0);
  grid->addWidget(edDatum, 2, 1);
  grid->addWidget(btDatum, 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("Abschlussdatum:"), tabNeu), 3, 0);
  grid->addWidget(edDate, 3, 1);
  grid->addWidget(btDate, 3, 2);
  grid->addWidget(new QLabel(QStringLiteral("Nächste autom. Belegnummer:"), tabNeu), 4, 0);
  grid->addWidget(edBeleg, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("0=keine"), tabNeu), 4, 2);
  grid->setRowStretch(5, 1);
  connect(btDatum, &QToolButton::clicked, this, [this] { FKal->exec(*edDatum); });
  connect(btDate, &QToolButton::clicked, this, [this] { FKal->exec(*edDate); });
}

void TVarForm::BuildVGroup() {
  TabVGroup = AddPage("TabVGroup");
  auto* l = new QVBoxLayout(TabVGroup);
  DBGrid1 = new plat::gui::TDBGrid(TabVGroup);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->SetEditing(false);
  // The grid has no query of its own: it shows whatever FDbm.qTab holds, first the list of groups
  // and after the first OK the lines of the chosen one.
  FTabSource.SetDataSet(FDbm.qTab.get());
  DBGrid1->Model().SetDataSource(&FTabSource);
  l->addWidget(DBGrid1, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Buchungsdatum"), TabVGroup));
  edBDat = new QLineEdit(TabVGroup);
  edBDat->setObjectName(QStringLiteral("edBDat"));
  edBDat->setMaxLength(10);
  SpeedButton1 = CalendarButton(TabVGroup, "SpeedButton1");
  row->addWidget(edBDat);
  row->addWidget(SpeedButton1);
  row->addStretch(1);
  l->addLayout(row);
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { PickDate(*edBDat); });
}

void TVarForm::BuildVKto() {
  TabVKto = AddPage("TabVKto");
  auto* grid = new QGridLayout(TabVKto);
  grid->addWidget(new QLabel(QStringLiteral("Kontenplan wählen"), TabVKto), 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("Konten wählen"), TabVKto), 0, 1);
  KtoPlan = new QListWidget(TabVKto);
  KtoPlan->setObjectName(QStringLiteral("KtoPlan"));
  KtoList = new QListWidget(TabVKto);
  KtoList->setObjectName(QStringLiteral("KtoList"));
  QFont fixed(QStringLiteral("Courier New"));
  // If Courier New is missing, the hint makes Qt choose another fixed-width font, so characters
  // still line up from row to row.
  fixed.setStyleHint(QFont::Monospace);
  fixed.setPointSize(8);
  KtoList->setFont(fixed);
  grid->addWidget(KtoPlan, 1, 0, 3, 1);
  grid->addWidget(KtoList, 1, 1, 1, 3);
  btAll = new QPushButton(QStringLiteral("alle"), TabVKto);
  btAll->setObjectName(QStringLiteral("btAll"));
  btNon = new QPushButton(QStringLiteral("keine"), TabVKto);
  btNon->setObjectName(QStringLiteral("btNon"));
  lbFunk = new QLabel(QStringLiteral("Funktion 3 od 4 stellen"), TabVKto);
  lbFunk->setObjectName(QStringLiteral("lbFunk"));
  edFunk = new QLineEdit(TabVKto);
  edFunk->setObjectName(QStringLiteral("edFunk"));
  edFunk->setFixedWidth(60);
  // Hidden until btKtoPlanClick meets a section that needs a function number. btVKtoOkClick reads
  // the hidden state as "no prefix".
  lbFunk->hide();
  edFunk->hide();
  auto* row = new QHBoxLayout;
  row->addWidget(btAll);
  row->addWidget(btNon);
  row->addStretch(1);
  row->addWidget(lbFunk);
  row->addWidget(edFunk);
  grid->addLayout(row, 2, 1, 1, 3);
  btKontoExit = new QPushButton(QStringLiteral("Kontenplan individuell anpassen..."), TabVKto);
  btKontoExit->setObjectName(QStringLiteral("btKontoExit"));
  grid->addWidget(btKontoExit, 3, 1, 1, 3, Qt::AlignLeft);
  grid->setColumnStretch(0, 2);
  grid->setColumnStretch(1, 3);
  connect(KtoPlan, &QListWidget::itemClicked, this, [this] { btKtoPlanClick(); });
  connect(btAll, &QPushButton::clicked, this, [this] { btAllClick(); });
  connect(btNon, &QPushButton::clicked, this, [this] { btNonClick(); });
  // Closes like Cancel, but Ok keeps what earlier clicks on OK have set, so exec() still reports
  // accounts that were inserted.
  connect(btKontoExit, &QPushButton::clicked, this, [this] { reject(); });
}

void TVarForm::BuildOpt() {
  TabOpt = AddPage("TabOpt");
  auto* l = new QVBoxLayout(TabOpt);
  const auto check = [this](const char* name, const char* caption) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), TabOpt);
    c->setObjectName(QString::fromLatin1(name));
    return c;
  };
  edKtoBuch0 = check("edKtoBuch0", "Konten ohne Buchung unterdrücken");
  edZebra = check("edZebra", "Ausgabe mit Zebrapapier");
  edBudgetRel = check("edBudgetRel", "Budgetvergleich relativ zu Datum");
  edBudgetKto = check("edBudgetKto", "Budget Betrag in Kontoauszug");
  edQUVHoch = check("edQUVHoch", "QUV Auswertung (A4 hoch)");
  edGrafik = RadioGroup(TabOpt, "edGrafik", QStringLiteral("Grafik"),
                        {QStringLiteral("Balkendiagramm"), QStringLiteral("Tortendiagramm")});
  auto* top = new QHBoxLayout;
  auto* checks = new QVBoxLayout;
  for (QCheckBox* c : {edKtoBuch0, edZebra, edBudgetRel, edBudgetKto, edQUVHoch}) checks->addWidget(c);
  checks->addStretch(1);
  top->addLayout(checks, 1);
  top->addWidget(edGrafik, 0, Qt::AlignTop);
  l->addLayout(top);
  grDef = new QGroupBox(QStringLiteral("Definitive Verbuchung (automatisch)"), TabOpt);
  grDef->setObjectName(QStringLiteral("grDef"));
  auto* d = new QHBoxLayout(grDef);
  d->addWidget(new QLabel(QStringLiteral("Nach Anzahl Tagen (Datum letzte Mutation):"), grDef));
  edDefTage = new QSpinBox(grDef);
  edDefTage->setObjectName(QStringLiteral("edDefTage"));
  edDefTage->setRange(0, 366);
  d->addWidget(edDefTage);
  d->addWidget(new QLabel(QStringLiteral("0 = nicht automatisch"), grDef));
  d->addStretch(1);
  l->addWidget(grDef);
  l->addStretch(1);
}

void TVarForm::BuildRep() {
  TabRep = AddPage("TabRep");
  auto* grid = new QGridLayout(TabRep);
  grid->addWidget(new QLabel(QStringLiteral("Titel"), TabRep), 0, 0);
  edRepTitel = new QLineEdit(QStringLiteral("My Report"), TabRep);
  edRepTitel->setObjectName(QStringLiteral("edRepTitel"));
  grid->addWidget(edRepTitel, 0, 1, 1, 2);
  edRepKto = RadioGroup(TabRep, "edRepKto", QStringLiteral("Konten"),
                        {QStringLiteral("Bilanzkonten"), QStringLiteral("Erfolgskonten"),
                         QStringLiteral("Investitionskonten")});
  // Preselects the second item, so RepKto() has a valid index from the start instead of -1.
  SetRadioIndex(edRepKto, 1);
  grid->addWidget(edRepKto, 1, 0, 1, 1, Qt::AlignTop);
  auto* betr = new QGroupBox(QStringLiteral("Beträge"), TabRep);
  auto* b = new QGridLayout(betr);
  const QStringList items = {QStringLiteral("-"), QStringLiteral("Aktuell"), QStringLiteral("Vorjahr"),
                             QStringLiteral("Budget"), QStringLiteral("Budget Zukunft")};
  // Pointers to the three members, so that one loop can build the boxes and store each in its
  // place. Index 0 of a box is "-", a column left unused, and OkRep counts on that position.
  QComboBox** boxes[] = {&edRepBetr1, &edRepBetr2, &edRepBetr3};
  for (int i = 0; i < 3; ++i) {
    auto* c = new QComboBox(betr);
    c->setObjectName(QStringLiteral("edRepBetr%1").arg(i + 1));
    c->addItems(items);
    c->setCurrentIndex(0);
    b->addWidget(new QLabel(QStringLiteral("Spalte %1").arg(i + 1), betr), i, 0);
    b->addWidget(c, i, 1);
    *boxes[i] = c;
  }
  grid->addWidget(betr, 1, 1, 1, 2, Qt::AlignTop);
  edRepZu = new QCheckBox(QStringLiteral("Zusammenzug"), TabRep);
  edRepZu->setObjectName(QStringLiteral("edRepZu"));
  grid->addWidget(edRepZu, 2, 1);
  grid->setRowStretch(3, 1);
}

void TVarForm::BuildPrintSel() {
  TabPrintSel = AddPage("TabPrintSel");
  auto* l = new QVBoxLayout(TabPrintSel);
  gDatum = new QGroupBox(QStringLiteral("Datum"), TabPrintSel);
  gDatum->setObjectName(QStringLiteral("gDatum"));
  auto* range = new QHBoxLayout(gDatum);
  const char* captions[] = {"&Tag", "&Woche", "&Monat", "&Jahr", "&alles", "&Quartal"};
  // Runs parallel to the captions and the button members, so all three arrays need the same order.
  // The empty code belongs to "alles", which RangeClick treats as the full range.
  const char* codes[] = {"d", "w", "m", "j", "", "q"};
  QPushButton** rangeButtons[] = {&Button1, &Button2, &Button3, &Button4, &Button5, &Button6};
  for (int i = 0; i < 6; ++i) {
    auto* b = new QPushButton(QString::fromLatin1(captions[i]), gDatum);
    b->setObjectName(QStringLiteral("Button%1").arg(i + 1));
    b->setAutoDefault(false);
    range->addWidget(b);
    // The string is captured by value, as the click comes long after this loop has ended.
    const std::string code = codes[i];
    connect(b, &QPushButton::clicked, this, [this, code] { RangeClick(code); });
    *rangeButtons[i] = b;
  }
  l->addWidget(gDatum);
  auto* dates = new QHBoxLayout;
  // The edit and button parameters are references to member pointers; the helper fills the members
  // while it returns the group box around them.
  const auto dateBox = [this](const char* name, const char* caption, QLineEdit*& edit, const char* editName,
                              QToolButton*& button, const char* buttonName) {
    auto* g = new QGroupBox(QString::fromUtf8(caption), TabPrintSel);
    g->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(g);
    edit = new QLineEdit(g);
    edit->setObjectName(QString::fromLatin1(editName));
    edit->setMaxLength(10);
    button = CalendarButton(g, buttonName);
    row->addWidget(edit);
    row->addWidget(button);
    return g;
  };
  gDatVon = dateBox("gDatVon", "Datum von:", edDatVon, "edDatVon", btVon, "btVon");
  gDatBis = dateBox("gDatBis", "Datum bis:", edDatBis, "edDatBis", BtBis, "BtBis");
  connect(btVon, &QToolButton::clicked, this, [this] { PickDate(*edDatVon); });
  connect(BtBis, &QToolButton::clicked, this, [this] { PickDate(*edDatBis); });
  dates->addWidget(gDatVon);
  dates->addWidget(gDatBis);
  l->addLayout(dates);

  // A small dataset of its own that holds the chosen account numbers: Kto for the single account,
  // Kto1 and Kto2 for the range. It is created before the lookup boxes below, which bind to its
  // fields, and BuildKtoFilter reads it.
  aKto.FieldDefs().Add("Kto", plat::db::ftString, 20);
  aKto.FieldDefs().Add("Kto1", plat::db::ftString, 20);
  aKto.FieldDefs().Add("Kto2", plat::db::ftString, 20);
  aKto.CreateDataSet();
  FKtoSource.SetDataSet(&aKto);
  PageKonto = new QTabWidget(TabPrintSel);
  PageKonto->setObjectName(QStringLiteral("PageKonto"));
  const auto lookup = [this](QWidget* parent, const char* name, const char* field, int index) {
    auto* box = plat::gui::NewDBControl<plat::gui::TDBLookupComboBox>(parent, name, &FKtoSource, field);
    box->SetListSource(FDbm.dKonto1.get());
    box->SetKeyField("KtoNr");
    box->SetListField("KtoNr;Bezeichnung");
    // Two boxes share each field: index 0 shows KtoNr, index 1 Bezeichnung. Both store the KtoNr
    // key, so an account can be chosen by number or by name with the same result.
    box->SetListFieldIndex(index);
    return box;
  };
  TabKto1 = new QWidget(PageKonto);
  TabKto1->setObjectName(QStringLiteral("TabKto1"));
  auto* k1 = new QGridLayout(TabKto1);
  edKtoSelN = lookup(TabKto1, "edKtoSelN", "Kto", 0);
  edKtoSel = lookup(TabKto1, "edKtoSel", "Kto", 1);
  k1->addWidget(new QLabel(QStringLiteral("Konto"), TabKto1), 0, 0);
  k1->addWidget(edKtoSelN, 0, 1);
  k1->addWidget(edKtoSel, 0, 2);
  k1->setColumnStretch(2, 1);
  PageKonto->addTab(TabKto1, QStringLiteral("Konto"));
  TabKto2 = new QWidget(PageKonto);
  TabKto2->setObjectName(QStringLiteral("TabKto2"));
  auto* k2 = new QGridLayout(TabKto2);
  edKtoSel1N = lookup(TabKto2, "edKtoSel1N", "Kto1", 0);
  edKtoSel1 = lookup(TabKto2, "edKtoSel1", "Kto1", 1);
  edKtoSel2N = lookup(TabKto2, "edKtoSel2N", "Kto2", 0);
  edKtoSel2 = lookup(TabKto2, "edKtoSel2", "Kto2", 1);
  k2->addWidget(new QLabel(QStringLiteral("Konto von"), TabKto2), 0, 0);
  k2->addWidget(edKtoSel1N, 0, 1);
  k2->addWidget(edKtoSel1, 0, 2);
  k2->addWidget(new QLabel(QStringLiteral("Konto bis"), TabKto2), 1, 0);
  k2->addWidget(edKtoSel2N, 1, 1);
  k2->addWidget(edKtoSel2, 1, 2);
  k2->setColumnStretch(2, 1);
  PageKonto->addTab(TabKto2, QStringLiteral("Konto von..bis.."));
  TabKtoKat = new QWidget(PageKonto);
  TabKtoKat->setObjectName(QStringLiteral("TabKtoKat"));
  auto* k3 = new QGridLayout(TabKtoKat);
  edKat = new QComboBox(TabKtoKat);
  edKat->setObjectName(QStringLiteral("edKat"));
  k3->addWidget(new QLabel(QStringLiteral("Kategorie"), TabKtoKat), 0, 0);
  k3->addWidget(edKat, 0, 1);
  k3->setColumnStretch(1, 1);
  PageKonto->addTab(TabKtoKat, QStringLiteral("Konto Kat."));
  PageKonto->setCurrentIndex(0);
  l->addWidget(PageKonto);
  l->addStretch(1);
}

void TVarForm::BuildDefBuch() {
  TabDefBuch = AddPage("TabDefBuch");
  auto* grid = new QGridLayout(TabDefBuch);
  auto* text = new QLabel(QStringLiteral("\nBuchungen aus Journal definitiv verbuchen.\n\n"
                                         "Hinweis: Definitiv verbuchte Einträge sind geschützt und können "
                                         "nachträglich nicht mehr geändert oder gelöscht werden. Solche Buchungen "
                                         "müssen storniert werden.\n\nJournalbuchungen jetzt definitiv buchen."),
                          TabDefBuch);
  text->setWordWrap(true);
  grid->addWidget(text, 0, 0, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Art"), TabDefBuch), 1, 0);
  edDefField = new QComboBox(TabDefBuch);
  edDefField->setObjectName(QStringLiteral("edDefField"));
  // The position of an item is the `kind` in OkDefBuch and edDefFieldChange: 0 takes all bookings,
  // 1 to 3 compare a date, 4 a reference number. New items must keep these numbers or change both
  // methods.
  edDefField->addItems({QStringLiteral("Alle Buchungen"), QStringLiteral("Buchungsdatum"),
                        QStringLiteral("Buchung erfasst am"), QStringLiteral("Datum letzte Änderung"),
                        QStringLiteral("Referenznummer")});
  grid->addWidget(edDefField, 1, 1);
  lDef = new QLabel(TabDefBuch);
  lDef->setObjectName(QStringLiteral("lDef"));
  grid->addWidget(lDef, 2, 0);
  edDefVal = new QLineEdit(TabDefBuch);
  edDefVal->setObjectName(QStringLiteral("edDefVal"));
  grid->addWidget(edDefVal, 2, 1);
  btDefDat = CalendarButton(TabDefBuch, "btDefDat");
  grid->addWidget(btDefDat, 2, 2, Qt::AlignLeft);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(3, 1);
  // Connected after the items are in, so filling the list does not call edDefFieldChange.
  connect(edDefField, &QComboBox::currentIndexChanged, this, [this] { edDefFieldChange(); });
  connect(btDefDat, &QToolButton::clicked, this, [this] { PickDate(*edDefVal); });
}

void TVarForm::BuildFnkKto() {
  TabFnkKto = AddPage("TabFnkKto");
  auto* l = new QVBoxLayout(TabFnkKto);
  FnkKto = new QTableWidget(0, 2, TabFnkKto);
  FnkKto->setObjectName(QStringLiteral("FnkKto"));
  FnkKto->setHorizontalHeaderLabels({QStringLiteral("Funktion"), QStringLiteral("Bezeichnung")});
  FnkKto->verticalHeader()->hide();
  FnkKto->setSelectionBehavior(QAbstractItemView::SelectRows);
  FnkKto->setSelectionMode(QAbstractItemView::SingleSelection);
  FnkKto->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FnkKto->horizontalHeader()->setStretchLastSection(true);
  l->addWidget(FnkKto);
}

void TVarForm::LoadOptions() {
  // The second argument 0 loads a control from its setting, with the third as default; OkOpt
  // passes 1 to store it. The number of days is missing here because it lives in FDbm.aIni and is
  // read when the page opens.
  BindSetting(edKtoBuch0, 0, "");
  BindSetting(edZebra, 0, "1");
  BindSetting(edBudgetRel, 0, "");
  BindSetting(edBudgetKto, 0, "");
  BindSetting(edGrafik, 0, "0");
  BindSetting(edQUVHoch, 0, "");
  // Has to follow the loading of edZebra. An invalid QColor stands for no zebra colour.
  SetZebraColor(edZebra->isChecked() ? ZebraOn() : QColor());
}

int TVarForm::RepKto() const { return RadioIndex(edRepKto); }

// ---------------------------------------------------------------------- exec

void TVarForm::ShowPage(QWidget* page, const QString& title) {
  Titel->setText(title);
  PageControl1->setCurrentWidget(page);
}

// Prepares the page for `word`, shows it and returns whether something was done. An unknown word
// returns false without showing a window. Filter is emptied at the start, but KtoFilter and Data
// keep their old content until their page's OK handler runs, so read them only after a true
// result.
bool TVarForm::exec(std::string_view word) {
  Ok = false;
  Filter.clear();
  // An empty FGroup puts the template page back to its first step, choosing a group.
  FGroup.clear();
  const std::string w(word);
  if (w == "neu") {
    ShowPage(tabNeu, QStringLiteral("Buchhaltung eröffnen"));
  } else if (w == "vgrop") {
    edBDat->setText(Q(DateText(FDbm.Hooks().TheClock().Today())));
    ShowPage(TabVGroup, QStringLiteral("Ganze Gruppe aus Vorlage buchen. Bitte auswählen."));
    FDbm.qTab->Close();
    // One row per template group with the number of its lines; templates without a group are left
    // out.
    FDbm.qTab->SetSQLText("select Gruppe, Count(*) as Buchungen from Vorlage where Gruppe is not Null Group by Gruppe;");
    FDbm.qTab->Open();
  } else if (w == "vkto") {
    ShowPage(TabVKto, QStringLiteral("Konten einfügen"));
  } else if (w == "opt") {
    // Text that is no number becomes 0, which means not automatic, and the spin box limits the
    // value to 366.
    edDefTage->setValue(std::atoi(DBLookup(FDbm.aIni.get(), "DefBuchTage", "0").c_str()));
    ShowPage(TabOpt, QStringLiteral("Optionen"));
  } else if (w == "rep") {
    ShowPage(TabRep, QStringLiteral("Mein Report"));
  } else if (w.find("DatSel") != std::string::npos || w == "KtoSel") {
    edDatVon->setText(Q(DateText(FDbm.DatVon)));
    edDatBis->setText(Q(DateText(FDbm.DatBis)));
    const bool kto = w == "KtoSel";
    // A '2' after the first character of the word, as in "DatSel2", asks for the end date alone.
    // OkPrintSel sees the hidden box and starts the range at DatStart.
    gDatVon->setVisible(kto || w.find('2', 1) == std::string::npos);
    PageKonto->setVisible(kto);
    ShowPage(TabPrintSel, kto ? QStringLiteral("Konto") : QStringLiteral("Datum"));
  } else if (w == "def") {
    ShowPage(TabDefBuch, QStringLiteral("Definitiv verbuchen"));
  } else if (w == "FnkKto") {
    ShowPage(TabFnkKto, QStringLiteral("Funktion auswählen"));
    FDbm.qTab->Close();
    FDbm.qTab->SetSQLText(std::string("select KtoNr, Bezeichnung from Konto ") +
                          "where Kat in ('3','4') and (Art>='A') and (Art<='C')" + "order by Id");
    FDbm.qTab->Open();
    // Copies the rows as lines of number and name joined by "=", so the query can be closed at
    // once and the table is filled from the copy.
    TStrArr lines = TextToStrArr(DBFieldValues(FDbm.qTab.get(), "KtoNr,Bezeichnung", "=", true));
    FDbm.qTab->Close();
    // With no accounts found there would be no first line to write to. That line always becomes
    // the "*" entry, which stands for the whole budget.
    if (lines.empty()) lines.emplace_back();
    lines.front() = "*=Gesamthaushalt";
    FnkKto->setRowCount(static_cast<int>(lines.size()));
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      std::string value = lines[static_cast<size_t>(i)];
      // CutToken returns the part before "=" and leaves the rest in value: "*=Gesamthaushalt"
      // becomes the key "*" and the name "Gesamthaushalt".
      const std::string key = CutToken(value, "=");
      FnkKto->setItem(i, 0, new QTableWidgetItem(Q(key)));
      FnkKto->setItem(i, 1, new QTableWidgetItem(Q(value)));
    }
    // Selects the "*" row, so OK without a further click means the whole budget.
    FnkKto->setCurrentCell(0, 0);
  } else {
    return false;
  }
  plat::gui::ShowModal(*this);
  FDbm.qTab->Close();
  // Ok is returned instead of the modal result because the account page does its work without
  // closing the window; leaving it by Cancel afterwards still counts as success.
  return Ok;
}

// ------------------------------------------------------------------------ OK

void TVarForm::btOkClick() {
  try {
    // The handlers set Ok and close as their last steps. An exception thrown on the way is shown
    // as a message by the catch below, and the dialog stays open with the input in place.
    QWidget* page = PageControl1->currentWidget();
    if (page == tabNeu) OkNeu();
    else if (page == TabVGroup) OkVGroup();
    else if (page == TabVKto) btVKtoOkClick();
    else if (page == TabOpt) OkOpt();
    else if (page == TabRep) OkRep();
    else if (page == TabPrintSel) OkPrintSel();
    else if (page == TabDefBuch) OkDefBuch();
    else if (page == TabFnkKto) OkFnkKto();
  } catch (const std::exception& e) {
    MsgError(e.what());
  }
}

// A failed post, or a table without a record, leaves the dialog open and Ok false.
void TVarForm::OkNeu() {
  // Input still in the focused edit is written by the post.
  if (!DBAct(FDbm.aMan.get(), "post", dbErrorBox) || FDbm.aMan->IsEmpty()) return;
  Ok = true;
  accept();
}

// Works in two steps told apart by FGroup. The first OK takes the group selected in the grid and
// shows its lines; the second, with FGroup set, books them. The date is checked both times, since
// it can be edited between the clicks.
void TVarForm::OkVGroup() {
  const double date = TextToDate(S(edBDat->text()));
  if (date == 0) RaiseMsg("'" + S(edBDat->text()) + "' ist kein gültiges Datum");
  // Without an opening date the limit is 0, which no valid date falls below. The opening day
  // itself is allowed.
  const double start = FDbm.aMan->FieldByName("Datum").IsNull() ? 0 : FDbm.aMan->FieldByName("Datum").AsDateTime();
  if (date < start) RaiseMsg("Datum falsch");
  if (FGroup.empty()) {
    if (!FDbm.qTab->Active() || FDbm.qTab->IsEmpty()) return;
    // The group has to be read before the query is closed, as the same query then loads the
    // group's lines.
    const std::string group = DBGetStr(FDbm.qTab.get(), "Gruppe");
    if (group.empty()) return;
    FDbm.qTab->Close();
    FDbm.qTab->SetSQLText(std::string("select ") + kTemplateFields + " from Vorlage " +
                          "where Gruppe=:Gruppe " + "Order by SortNr,Text");
    // As a parameter the name needs no quoting, so a group with an apostrophe works as well.
    FDbm.qTab->ParamByName("Gruppe").SetAsString(group);
    FDbm.qTab->Open();
    FGroup = group;
    int32_t rows = 0;
    // Counts by walking through the rows, which leaves the query at its end; First() then brings
    // it back to the top for the grid.
    for (FDbm.qTab->First(); !FDbm.qTab->Eof(); FDbm.qTab->Next()) ++rows;
    FDbm.qTab->First();
    Titel->setText(Q("Gruppe: " + group + ", Buchungen: " + std::to_string(rows) + ", jetzt buchen?"));
    // The first step is no booking yet: Cancel now leaves Ok false.
    return;
  }
  // The typed date is given for Datum, so the booked lines carry it in place of a date from the
  // template, whose selected columns include none.
  const int32_t booked =
      DBCopyTable(FDbm.qTab.get(), FDbm.aJournal.get(), "Datum=" + S(edBDat->text()) + ",*");
  Ok = true;
  Msg("Gebucht: " + std::to_string(booked));
  accept();
}

void TVarForm::btKtoPlanClick() {
  QListWidgetItem* item = KtoPlan->currentItem();
  if (!item || item->text().isEmpty()) return;
  const std::string section = S(item->text());
  // Fills KtoBox1 with the lines of the section. Row i of KtoList shows KtoBox1[i], and
  // InsertChartLines relies on that match when it gets the check marks, so the two must be filled
  // together. If the section cannot be expanded, the old list stays.
  if (!ExpandChartSection(KtoBox, section, KtoBox1)) return;
  KtoList->clear();
  for (const std::string& line : KtoBox1) {
    auto* entry = new QListWidgetItem(Q(ChartEntry(line)), KtoList);
    // Without this flag the user could not change the check mark.
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Unchecked);
  }
  const bool funk = ChartNeedsFunction(section);
  lbFunk->setVisible(funk);
  edFunk->setVisible(funk);
  // With no accounts in the books yet, the whole section is ticked as a starting point. The Active
  // test comes first so that a closed table is not asked for its rows.
  if (FDbm.aKonto->Active() && FDbm.aKonto->IsEmpty()) btAllClick();
}

// Replaces the chart and takes over the lines. The expanded section and both lists are emptied
// with it, otherwise OK could insert accounts from the previous chart. Nothing is expanded until a
// section is clicked.
void TVarForm::SetChart(TStrArr Chart) {
  KtoBox = std::move(Chart);
  KtoBox1.clear();
  KtoPlan->clear();
  KtoList->clear();
  for (const std::string& name : ChartSections(KtoBox)) KtoPlan->addItem(Q(name));
}

void TVarForm::btAllClick() {
  for (int i = 0; i < KtoList->count(); ++i) KtoList->item(i)->setCheckState(Qt::Checked);
}

void TVarForm::btNonClick() {
  for (int i = 0; i < KtoList->count(); ++i) KtoList->item(i)->setCheckState(Qt::Unchecked);
}

void TVarForm::btVKtoOkClick() {
  if (KtoList->count() == 0) return;
  std::string prefix;
  // isHidden() tells whether the field itself was hidden, whereas isVisible() would also depend on
  // the window and the page around it.
  if (!edFunk->isHidden()) {
    std::string error;
    prefix = ChartFunctionPrefix(S(edFunk->text()), error);
    // A bad function number stops before anything is inserted and puts the cursor back into the
    // field.
    if (!error.empty()) {
      MsgError(error);
      edFunk->setFocus();
      return;
    }
  }
  std::vector<bool> checked;
  for (int i = 0; i < KtoList->count(); ++i) checked.push_back(KtoList->item(i)->checkState() == Qt::Checked);
  bool any = false;
  // Starts at 1, so a tick on the first entry alone inserts nothing. InsertChartLines still
  // receives the full vector, with one flag for each line of KtoBox1.
  for (size_t i = 1; i < checked.size(); ++i) any = any || checked[i];
  if (any) {
    const int32_t inserted = InsertChartLines(KtoBox1, checked, prefix, FDbm.aKonto.get());
    Msg("Konten eingefügt: " + std::to_string(inserted));
  }
  // There is no accept() here: the page stays open for accounts from another section, and exec()
  // returns true however the window is closed later.
  Ok = true;
}

void TVarForm::OkOpt() {
  // The same controls as in LoadOptions; an option added there must be added here, or its change
  // is lost. The type is spelled out because check boxes and a group box share the list.
  for (QWidget* c : std::initializer_list<QWidget*>{edKtoBuch0, edZebra, edBudgetRel, edBudgetKto, edGrafik, edQUVHoch})
    BindSetting(c, 1);
  DBLookupSet(FDbm.aIni.get(), "DefBuchTage", std::to_string(edDefTage->value()));
  // Applies the new zebra setting at once, as LoadOptions does at the start.
  SetZebraColor(edZebra->isChecked() ? ZebraOn() : QColor());
  Ok = true;
  accept();
}

void TVarForm::OkRep() {
  // Position 0 is "-" and -1 is no choice, so this refuses a report in which none of the three
  // columns has an amount. The choices themselves stay in the controls.
  if (edRepBetr1->currentIndex() < 1 && edRepBetr2->currentIndex() < 1 && edRepBetr3->currentIndex() < 1)
    RaiseMsg("Keine Beträge gewählt");
  Ok = true;
  accept();
}

void TVarForm::OkPrintSel() {
  const std::string von = TrimSpace(S(edDatVon->text())), bis = TrimSpace(S(edDatBis->text()));
  // References, so the range goes straight into FDbm, where exec() finds it to fill the fields at
  // the next opening.
  double& datVon = FDbm.DatVon;
  double& datBis = FDbm.DatBis;
  datVon = TextToDate(von);
  // With the start field hidden its text does not count; the range begins at DatStart, and the
  // check for a wrong start date below is skipped.
  if (gDatVon->isHidden()) datVon = DatStart;
  datBis = TextToDate(bis);
  // TextToDate gives 0 for an empty field as well as for unreadable text. An empty field means no
  // limit, so the error needs text that yields 0.
  if (!von.empty() && !gDatVon->isHidden() && datVon == 0) RaiseMsg("Von-Datum falsch!");
  if (!bis.empty() && datBis == 0) RaiseMsg("Bis-Datum falsch!");
  // An empty start date, 0 until now, becomes DatStart before the two dates are compared.
  if (datVon < DatStart) datVon = DatStart;
  if (datBis > 0 && datVon > datBis) RaiseMsg("Von-Datum ist grösser als Bis-Datum");
  // An empty end date is still 0 here. The comparison above passes over it, and this line turns it
  // into DatLast.
  if (datBis > DatLast || datBis < datVon) datBis = DatLast;
  Filter.clear();
  // A bound that sits at its limit is left out, so the full range gives an empty Filter. With an
  // end date alone the result is just the "Datum <=" part, without " and ".
  if (datVon > DatStart) Filter = "Datum >= '" + SQLDate(false, "", datVon) + "' ";
  if (datBis < DatLast) {
    if (!Filter.empty()) Filter += " and ";
    Filter += "Datum <= '" + SQLDate(false, "", datBis) + "' ";
  }
  BuildKtoFilter();
  Ok = true;
  accept();
}

void TVarForm::BuildKtoFilter() {
  KtoFilter.clear();
  // Ends a pending edit in aKto first, so that the values read next include the latest choice in a
  // lookup box.
  aKto.CheckBrowseMode();
  const std::string kto = DBGetStr(&aKto, "Kto"), von = DBGetStr(&aKto, "Kto1"), bis = DBGetStr(&aKto, "Kto2");
  // The visible tab alone decides; choices on the other tabs are ignored. With nothing chosen the
  // filter stays empty and limits no account.
  QWidget* page = PageKonto->currentWidget();
  if (page == TabKto1) {
    if (!kto.empty()) KtoFilter = "KtoNr='" + kto + "'";
  } else if (page == TabKto2) {
    // Either end may be missing. From 1000 to 1999 gives KtoNr>='1000' and KtoNr<='1999'; without
    // a start, just the second half remains.
    if (!von.empty()) KtoFilter = "KtoNr>='" + von + "'";
    if (!bis.empty()) {
      if (!KtoFilter.empty()) KtoFilter += " and ";
      KtoFilter += "KtoNr<='" + bis + "'";
    }
  } else if (page == TabKtoKat) {
    // The index is the position in edKat, whose entries come from kat_quv.txt, so the lines of
    // that list and these conditions must keep the same order. Position 0 and those above 4 add no
    // condition.
    static const char* const kKat[] = {"", "Kat in ('1','2')", "Kat in ('3','4')", "Kat in ('5','6')", "Kat = '9'"};
    const int i = edKat->currentIndex();
    if (i >= 1 && i <= 4) KtoFilter = kKat[i];
  }
}

void TVarForm::OkDefBuch() {
  const int kind = edDefField->currentIndex();
  const std::string value = TrimSpace(S(edDefVal->text()));
  if (kind > 0 && value.empty()) RaiseMsg("Wert fehlt!");
  std::string question = "Jetzt definitiv buchen (" + S(edDefField->currentText()) + ") ";
  std::string condition;
  if (kind == 4) {
    const int n = std::atoi(value.c_str());
    // atoi stops at the first character that is no digit and would read "12a" as 12, so IsDigits
    // checks the whole text.
    if (n < 1 || !IsDigits(value)) RaiseMsg("Wert ungültig");
    // The limit is inclusive: 50 becomes Ref < 51.
    condition = " and Ref < " + std::to_string(n + 1);
    question += " bis Nr.: " + std::to_string(n);
  } else if (kind >= 1) {
    const double d = TextToDate(value);
    if (d == 0) RaiseMsg("Wert ungültig");
    static const char* const kField[] = {"", "Datum < ", "DatErf < ", "DatMut < "};
    // The day after with "<" includes the whole chosen day, even if the field also holds a time of
    // day. kField is indexed by kind, so its order follows edDefField.
    condition = std::string(" and ") + kField[kind] + "'" + SQLDate(false, "", d + 1) + "'";
    question += " bis: " + DateText(d);
  }
  // The last chance to stop: on Cancel nothing has been changed yet and the dialog stays open.
  if (!Msg(question, "c")) return;
  // Each condition starts with " and" because it is appended to this where clause. Rows already
  // marked are left out, so they do not add to the number reported.
  const int32_t n = FDbm.exec("update Journal set Status=\"1\"\r\nwhere Status<>\"1\"" + condition);
  Msg("Definitiv Verbucht: " + std::to_string(n));
  // The update ran as SQL past the open journal table, which has to be read again to show the new
  // status.
  DBAct(FDbm.aJournal.get(), "refresh");
  Ok = true;
  accept();
}

void TVarForm::OkFnkKto() {
  const int row = FnkKto->currentRow();
  if (row < 0) return;
  const std::string key = S(FnkKto->item(row, 0)->text()), value = S(FnkKto->item(row, 1)->text());
  // Hands over the choice as name=value lines. The first row gives "FnkKto=*=Gesamthaushalt",
  // "Kto=*" and "Bez=Gesamthaushalt".
  Data.clear();
  Data.push_back("FnkKto=" + key + "=" + value);
  Data.push_back("Kto=" + key);
  Data.push_back("Bez=" + value);
  Ok = true;
  accept();
}

// Shows the value field for the kinds that need one, and the calendar button for the three date
// kinds. The text typed so far is kept, so OkDefBuch checks it against the kind selected at the
// end.
void TVarForm::edDefFieldChange() {
  const int kind = edDefField->currentIndex();
  lDef->setVisible(kind > 0);
  edDefVal->setVisible(kind > 0);
  lDef->setText(kind == 4 ? QStringLiteral("bis und mit (Ref.Nr.)") : QStringLiteral("bis und mit (Datum)"));
  btDefDat->setVisible(kind >= 1 && kind <= 3);
}

// ------------------------------------------------------------- date choices

void TVarForm::PickDate(QLineEdit& edit) { FKal->exec(edit); }

void TVarForm::RangeClick(std::string_view code) {
  // "alles" needs no day to start from, so the calendar is skipped and both limits are written
  // out. OkPrintSel turns these two dates into an empty Filter.
  if (code.empty()) {
    edDatVon->setText(Q(DateText(DatStart)));
    edDatBis->setText(Q(DateText(DatLast)));
    return;
  }
  const double d = FKal->exec(S(edDatVon->text()));
  // No day was chosen; both fields keep their text.
  if (d == 0) return;
  if (code == "d") {
    edDatVon->setText(Q(DateText(d)));
    edDatBis->setText(Q(DateText(d)));
    return;
  }
  const std::string lower(code);
  std::string upper(code);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The case of the code picks the end of the period: the lower-case letter gives the start date,
  // the upper-case one the end date. For "m" these are the bounds of the month around d, for "q"
  // those of the quarter.
  edDatVon->setText(Q(DateText(DateBound(lower, d))));
  edDatBis->setText(Q(DateText(DateBound(upper, d))));
}

}  // namespace quv
