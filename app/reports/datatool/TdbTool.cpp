#include "app/reports/datatool/TdbTool.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>

#include "app/data/books/RecordHelpers.h"
#include "app/data/services/Files.h"
#include "app/data/services/Messages.h"
#include "app/reports/datatool/DataToolText.h"
#include "platform/gui/Modal.h"
#include "platform/gui/base/Application.h"

namespace quv {

namespace {

constexpr const char* kCompare[] = {"=", "<", ">", "<=", ">=", "<>"};
constexpr const char* kMarker = "marker";

QString Q(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<int>(Text.size())); }
std::string S(const QString& Text) { return Text.toStdString(); }

QLabel* AddLabel(QWidget* Page, const char* Caption, int Left, int Top) {
  auto* label = new QLabel(QString::fromUtf8(Caption), Page);
  label->move(Left, Top);
  return label;
}

QComboBox* AddCombo(QWidget* Page, const char* Name, int Left, int Top, int Width, bool Editable) {
  auto* box = new QComboBox(Page);
  box->setObjectName(Name);
  box->setEditable(Editable);
  // The most-recently-used lists are kept by History, not by Enter.
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setGeometry(Left, Top, Width, 22);
  return box;
}

// The value goes to the top of the box's most-recently-used list.
void History(QComboBox* Box) {
  const std::string value = S(Box->currentText());
  if (value.empty()) return;
  TStrArr items;
  for (int i = 0; i < Box->count(); ++i) items.push_back(S(Box->itemText(i)));
  StrHistory(value, items, {}, 20, 0);
  Box->clear();
  for (const std::string& item : items) Box->addItem(Q(item));
  Box->setCurrentIndex(0);
}

}  // namespace

TdbTool::TdbTool(QWidget* Parent) : QDialog(Parent) {
  setObjectName("dbTool");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  Pages = new QTabWidget(this);
  Pages->setObjectName("Pages");
  BuildSearchPages();
  BuildValuePages();
  BuildContentPages();
  BuildFieldPages();
}

TdbTool::~TdbTool() = default;

QWidget* TdbTool::NewPage(const char* Name) {
  auto* page = new QWidget;
  page->setObjectName(Name);
  return page;
}

// The invisible label "XX" at (Left, Top) fixes the window's size for the
// page.
void TdbTool::AddPage(QWidget* Page, const char* Caption, int MarkerLeft, int MarkerTop) {
  auto* marker = AddLabel(Page, "XX", MarkerLeft, MarkerTop);
  marker->setObjectName(kMarker);
  marker->hide();
  Pages->addTab(Page, QString::fromUtf8(Caption));
}

QPushButton* TdbTool::AddButton(QWidget* Page, const char* Caption, int Left, int Top, int Width) {
  auto* button = new QPushButton(QString::fromUtf8(Caption), Page);
  button->setGeometry(Left, Top, Width, 25);
  button->setAutoDefault(false);
  return button;
}

QPushButton* TdbTool::PageButton(QWidget* Page, std::string_view Caption) const {
  for (QPushButton* b : Page->findChildren<QPushButton*>())
    if (S(b->text()) == Caption) return b;
  return nullptr;
}

void TdbTool::BuildSearchPages() {
  tsSearch = NewPage("tsSearch");
  AddLabel(tsSearch, "Suchen nach", 8, 6);
  eSuch = AddCombo(tsSearch, "eSuch", 8, 22, 250, true);
  AddLabel(tsSearch, "Feld", 8, 50);
  eSuchFeld = AddCombo(tsSearch, "eSuchFeld", 8, 66, 250, false);
  eSuchGenau = new QCheckBox(QStringLiteral("genaue Suche"), tsSearch);
  eSuchGenau->setObjectName("eSuchGenau");
  eSuchGenau->move(8, 96);
  QPushButton* search = AddButton(tsSearch, "&Suchen", 272, 20, 110);
  search->setDefault(true);
  connect(search, &QPushButton::clicked, this, [this] { DoSearch(0); });
  connect(AddButton(tsSearch, "&Vorher suchen", 272, 48, 110), &QPushButton::clicked, this, [this] { DoSearch(-1); });
  connect(AddButton(tsSearch, "&Nächster suchen", 272, 76, 110), &QPushButton::clicked, this, [this] { DoSearch(1); });
  connect(AddButton(tsSearch, "Abbrechen", 272, 104, 110), &QPushButton::clicked, this, &QDialog::reject);
  AddPage(tsSearch, "Suchen", 380, 74);

  tsFieldFilter = NewPage("tsFieldFilter");
  AddLabel(tsFieldFilter, "Wert", 8, 6);
  eFilter = AddCombo(tsFieldFilter, "eFilter", 8, 22, 250, true);
  AddLabel(tsFieldFilter, "Feld", 8, 50);
  eVerg = AddCombo(tsFieldFilter, "eVerg", 8, 66, 50, false);
  for (const char* c : kCompare) eVerg->addItem(QString::fromLatin1(c));
  edFField = AddCombo(tsFieldFilter, "edFField", 64, 66, 194, false);
  QPushButton* set = AddButton(tsFieldFilter, "&Filter setzen", 272, 20, 110);
  set->setDefault(true);
  connect(set, &QPushButton::clicked, this, [this] { FieldFilterSet(false); });
  connect(AddButton(tsFieldFilter, "Filter &erweitern", 272, 48, 110), &QPushButton::clicked, this,
          [this] { FieldFilterSet(true); });
  connect(AddButton(tsFieldFilter, "Filter &aufheben", 272, 76, 110), &QPushButton::clicked, this, [this] {
    DBx->SetFilterText({});
    DBx->SetFiltered(false);
    Resu = true;
    accept();
  });
  connect(AddButton(tsFieldFilter, "Abbrechen", 272, 104, 110), &QPushButton::clicked, this, &QDialog::reject);
  AddPage(tsFieldFilter, "Feld filtern", 380, 74);

  tsFilter = NewPage("tsFilter");
  AddLabel(tsFilter, "Feld", 64, 6);
  AddLabel(tsFilter, "Vergleich", 220, 6);
  AddLabel(tsFilter, "Wert", 286, 6);
  for (int i = 0; i < 3; ++i) {
    const int top = 22 + i * 28;
    const std::string n = std::to_string(i + 1);
    if (i > 0) {
      edAnd[i - 1] = AddCombo(tsFilter, ("edAnd" + n).c_str(), 8, top, 50, false);
      edAnd[i - 1]->addItems({QStringLiteral("or"), QStringLiteral("and")});
      connect(edAnd[i - 1], &QComboBox::currentTextChanged, this, [this] { RebuildFilter(); });
    }
    edFeld[i] = AddCombo(tsFilter, ("edFeld" + n).c_str(), 64, top, 150, false);
    edVer[i] = AddCombo(tsFilter, ("edVer" + n).c_str(), 220, top, 60, false);
    for (const char* c : kCompare) edVer[i]->addItem(QString::fromLatin1(c));
    edWert[i] = AddCombo(tsFilter, ("edWert" + n).c_str(), 286, top, 140, true);
    for (QComboBox* box : {edFeld[i], edVer[i], edWert[i]})
      connect(box, &QComboBox::currentTextChanged, this, [this] { RebuildFilter(); });
  }
  FilterStr = new QPlainTextEdit(tsFilter);
  FilterStr->setObjectName("FilterStr");
  FilterStr->setReadOnly(true);
  FilterStr->setGeometry(8, 108, 418, 70);
  QPushButton* apply = AddButton(tsFilter, "&Filter setzen", 8, 186, 110);
  apply->setDefault(true);
  connect(apply, &QPushButton::clicked, this, [this] {
    RebuildFilter();
    for (QComboBox* box : edWert) StrHistory(S(box->currentText()), FFilterValues, {}, 20, 0);
    StrArrPack(FFilterValues);
    for (QComboBox* box : edWert) {
      const QString text = box->currentText();
      box->blockSignals(true);
      box->clear();
      for (const std::string& v : FFilterValues) box->addItem(Q(v));
      box->setEditText(text);
      box->blockSignals(false);
    }
    Resu = true;
    accept();
  });
  connect(AddButton(tsFilter, "Filter &aufheben", 124, 186, 110), &QPushButton::clicked, this, [this] {
    FilterStr->clear();
    Resu = true;
    accept();
  });
  connect(AddButton(tsFilter, "Abbrechen", 240, 186, 110), &QPushButton::clicked, this, &QDialog::reject);
  AddPage(tsFilter, "Filtern", 430, 131);

  tsSort = NewPage("tsSort");
  AddLabel(tsSort, "Sortieren nach", 8, 6);
  for (int i = 0; i < 3; ++i)
    eSort[i] = AddCombo(tsSort, ("eSort" + std::to_string(i + 1)).c_str(), 8, 22 + i * 28, 200, false);
  QPushButton* sort = AddButton(tsSort, "&Sortieren", 220, 20);
  sort->setDefault(true);
  connect(sort, &QPushButton::clicked, this, &QDialog::accept);
  connect(AddButton(tsSort, "Abbrechen", 220, 48), &QPushButton::clicked, this, &QDialog::reject);
  AddPage(tsSort, "Sortieren", 320, 22);
}

void TdbTool::BuildValuePages() {
  tsSetValue = NewPage("tsSetValue");
  AddLabel(tsSetValue, "Feld", 8, 6);
  eFieldSetV = AddCombo(tsSetValue, "eFieldSetV", 8, 22, 200, false);
  AddLabel(tsSetValue, "neuer Wert", 8, 50);
  eValueSetV = AddCombo(tsSetValue, "eValueSetV", 8, 66, 200, true);
  QPushButton* ok = AddButton(tsSetValue, "OK", 220, 20);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { SetValuesOk(); });
  connect(AddButton(tsSetValue, "Abbrechen", 220, 48), &QPushButton::clicked, this, &QDialog::reject);
  AddPage(tsSetValue, "Werte setzen", 320, 8);

  tsChgValue = NewPage("tsChgValue");
  AddLabel(tsChgValue, "Feld", 8, 6);
  eFieldChgV = AddCombo(tsChgValue, "eFieldChgV", 8, 22, 200, false);
  AddLabel(tsChgValue, "alter Wert", 8, 50);
  eValueChgOld = AddCombo(tsChgValue, "eValueChgOld", 8, 66, 200, true);
  AddLabel(tsChgValue, "neuer Wert", 8, 94);
  eValueChgNew = AddCombo(tsChgValue, "eValueChgNew", 8, 110, 200, true);
  auto* option = new QGroupBox(QStringLiteral("Change"), tsChgValue);
  option->setObjectName("eValueChgOpt");
  option->setGeometry(8, 140, 200, 64);
  eValueChgWhole = new QRadioButton(QStringLiteral("ganzer Text (volltext)"), option);
  eValueChgWhole->move(8, 18);
  eValueChgPart = new QRadioButton(QStringLiteral("ein Teil (substring)"), option);
  eValueChgPart->move(8, 40);
  eValueChgPart->setChecked(true);
  QPushButton* ok2 = AddButton(tsChgValue, "OK", 220, 20);
  ok2->setDefault(true);
  connect(ok2, &QPushButton::clicked, this, [this] { ChgValuesOk(); });
  connect(AddButton(tsChgValue, "Abbrechen", 220, 48), &QPushButton::clicked, this, &QDialog::reject);
  AddPage(tsChgValue, "Werte ersetzen", 320, 124);
}

// ---- showing --------------------------------------------------------------------------------

void TdbTool::ShowPage(QWidget* Page, bool Sizeable, QWidget* Second) {
  setWindowTitle(Q(plat::gui::Application().Title));
  for (int i = 0; i < Pages->count(); ++i) Pages->setTabVisible(i, false);
  if (Second) Pages->setTabVisible(Pages->indexOf(Second), true);
  Pages->setTabVisible(Pages->indexOf(Page), true);
  Pages->setCurrentWidget(Page);
  if (QTabBar* bar = Pages->findChild<QTabBar*>()) bar->setVisible(Second != nullptr);
  for (QPushButton* b : findChildren<QPushButton*>()) b->setDefault(false);
  if (QPushButton* first = Page->findChildren<QPushButton*>().value(0)) first->setDefault(true);
  const QLabel* marker = Page->findChild<QLabel*>(kMarker);
  const QSize size(marker->x() + 20, marker->y() + 100);
  if (Sizeable) {
    setMinimumSize(200, 150);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(size);
  } else {
    setFixedSize(size);
  }
  Pages->setGeometry(0, 0, width(), height());
}

void TdbTool::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  Pages->setGeometry(rect());
}

void TdbTool::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  Resu = false;
  Pages->setGeometry(0, 0, width(), height());
  // The focus goes to the page's first control, as a Tab key would move it.
  QWidget* page = Pages->currentWidget();
  for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
    if (page->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(page) && w->isEnabled()) {
      w->setFocus();
      break;
    }
  }
}

int TdbTool::Run() {
  if (parentWidget()) move(parentWidget()->window()->geometry().center() - rect().center());
  return plat::gui::ShowModal(*this);
}

void TdbTool::FillFields(QComboBox* Box, std::string_view FieldList, std::string_view Letters, bool Star) {
  const QString text = Box->currentText();
  Box->blockSignals(true);
  Box->clear();
  if (Star) Box->addItem(QStringLiteral("*"));
  for (const std::string& name : FieldsByType(DBx, FieldList, Letters)) Box->addItem(Q(name));
  Box->setCurrentIndex(Box->findText(text));
  Box->blockSignals(false);
}

// ---- search and filters -------------------------------------------------------------------------

void TdbTool::Search(TDataSet* DataSet, std::string_view FieldList, std::string_view Field) {
  DBx = DataSet;
  FillFields(eSuchFeld, FieldList, "s,n,b,d,m", true);
  eSuchFeld->setCurrentIndex(std::max(0, eSuchFeld->findText(Q(Field))));
  ShowPage(tsSearch);
  Run();
}

bool TdbTool::SearchFilter(TDataSet* DataSet, std::string_view FieldList, std::string_view Field) {
  DBx = DataSet;
  FillFields(eSuchFeld, FieldList, "s,n,b,d,m", true);
  eSuchFeld->setCurrentIndex(std::max(0, eSuchFeld->findText(Q(Field))));
  FillFields(edFField, FieldList, "s,n,b,d");
  edFField->setCurrentIndex(edFField->findText(Q(Field)));
  ShowPage(tsSearch, false, tsFieldFilter);
  Run();
  return Resu;
}

bool TdbTool::FieldFilter(TDataSet* DataSet, std::string_view FieldList, std::string_view Field) {
  DBx = DataSet;
  FillFields(edFField, FieldList, "s,n,b,d");
  edFField->setCurrentIndex(edFField->findText(Q(Field)));
  ShowPage(tsFieldFilter);
  Run();
  return Resu;
}

void TdbTool::DoSearch(int Direction) {
  const std::string value = S(eSuch->currentText());
  if (value.empty()) return;
  History(eSuch);
  if (!DBSearch(DBx, S(eSuchFeld->currentText()) + "=" + value, Direction, eSuchGenau->isChecked()))
    MsgBox(GetText("e_not_found", "Nicht gefunden") + " \"" + value + "\"", "e");
}

void TdbTool::FieldFilterSet(bool Extend) {
  const std::string condition = (Extend ? "+" : "") + S(eVerg->currentText()) + S(eFilter->currentText());
  History(eFilter);
  Resu = DBFilterPrompt(DBx, S(edFField->currentText()), condition);
  accept();
}

bool TdbTool::Filter(TDataSet* DataSet, std::string_view FieldList, bool Apply) {
  DBx = DataSet;
  FilterOld = DataSet->Filtered() ? DataSet->Filter() : std::string();
  for (QComboBox* box : edFeld) FillFields(box, FieldList, "s,n,b,d");
  RebuildFilter();
  ShowPage(tsFilter);
  Run();
  if (!Resu || !Apply) return Resu;
  const std::string text = S(FilterStr->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
  try {
    DataSet->SetFilterText(text);
    DataSet->SetFiltered(!text.empty());
  } catch (const std::exception& e) {
    // The user must not take the refused filter for the one in force.
    MsgError(e.what());
    DataSet->SetFilterText(FilterOld);
    DataSet->SetFiltered(!FilterOld.empty());
    return false;
  }
  return true;
}

void TdbTool::RebuildFilter() {
  if (!DBx) return;
  std::array<TFilterRow, 3> rows;
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = {S(edFeld[i]->currentText()), S(edVer[i]->currentText()), S(edWert[i]->currentText())};
  const std::string text = FilterText(DBx, rows, {S(edAnd[0]->currentText()), S(edAnd[1]->currentText())});
  FilterStr->setPlainText(Q(ReplStr(text, "\r\n", "\n")));
}

bool TdbTool::Sort(TDataSet* DataSet, std::string_view FieldList, int Levels) {
  DBx = DataSet;
  for (QComboBox* box : eSort) {
    box->clear();
    FillFields(box, FieldList, "s,n,b,d");
    box->setCurrentIndex(-1);
  }
  eSort[1]->setVisible(Levels > 1);
  eSort[2]->setVisible(Levels > 2);
  ShowPage(tsSort);
  if (Run() != QDialog::Accepted) return false;
  SortStr = SortText({S(eSort[0]->currentText()), S(eSort[1]->currentText()), S(eSort[2]->currentText())},
                     DBClassIs(DataSet, "TClientDataSet"));
  return true;
}

// ---- values ----------------------------------------------------------------------------------------

bool TdbTool::setValue(TDataSet* DataSet, std::string_view FieldList) {
  DBx = DataSet;
  FillFields(eFieldSetV, FieldList, "s,n,b,d");
  eFieldSetV->setCurrentIndex(-1);
  eValueSetV->setEditText({});
  ShowPage(tsSetValue);
  Run();
  return Resu;
}

// The chosen field once the user agreed to change every filtered record;
// empty otherwise.
std::string TdbTool::ConfirmedField(const QComboBox* Box) {
  const std::string field = S(Box->currentText());
  if (field.empty()) return {};
  if (!Msg(GetText("TdbTool.q_set_val_rec", "Werte für alle gefilterte Datensätze setzen?"), "q")) return {};
  return field;
}

void TdbTool::SetValuesOk() {
  const std::string field = ConfirmedField(eFieldSetV);
  if (field.empty()) return;
  DBSetValues(DBx, field + "=" + S(eValueSetV->currentText()), 0, true);
  Resu = true;
  History(eValueSetV);
  accept();
}

bool TdbTool::chgValue(TDataSet* DataSet, std::string_view FieldList) {
  DBx = DataSet;
  FillFields(eFieldChgV, FieldList, "s,n,b,d");
  ShowPage(tsChgValue);
  Run();
  return Resu;
}

void TdbTool::ChgValuesOk() {
  const std::string field = ConfirmedField(eFieldChgV);
  if (field.empty()) return;
  DBChgValues(DBx, field, S(eValueChgOld->currentText()), S(eValueChgNew->currentText()), 0,
              eValueChgPart->isChecked());
  Resu = true;
  History(eValueChgOld);
  History(eValueChgNew);
  accept();
}

}  // namespace quv
