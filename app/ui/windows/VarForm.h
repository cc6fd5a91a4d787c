#pragma once
// TVarForm: one modal dialog of eight pages, one shown per call; the word
// given to exec chooses it:
//   "neu"      the client data of new books;
//   "vgrop"    booking a whole template group on one date;
//   "vkto"     inserting accounts from the built-in chart;
//   "opt"      the program options;
//   "rep"      the self-made report;
//   "DatSel", "DatSel2", "KtoSel"   a date range (and accounts) for a
//              statement;
//   "def"      marking journal rows final;
//   "FnkKto"   a function account for the stepped statements.
// The statement engine reads Ok, Filter, KtoFilter and the report range
// DatVon/DatBis (kept in the data module) after the call, and sets DatStart
// and DatLast before it. Messages raised by OK are shown in an error box and
// leave the dialog open.
//
// Invariants:
//   1. exec answers Ok, and Ok is true only when the page's OK completed:
//      for "vgrop" only when the second OK booked the group.
//   2. A template group reaches its query as a parameter, never as SQL
//      text.
//   3. Filter is empty exactly when the range covers the whole period.
#include <QDialog>
#include <memory>
#include <string>
#include <string_view>

#include "app/data/books/DataModule.h"
#include "app/data/services/Texts.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSource.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace plat::gui {
class TDBEdit;
class TDBGrid;
class TDBLookupComboBox;
}  // namespace plat::gui

namespace quv {

class TdbKalForm;

class TVarForm : public QDialog {
public:
  explicit TVarForm(Tdbm& Dbm, QWidget* owner = nullptr);
  ~TVarForm() override;

  // Shows the page of the word; the result is Ok.
  bool exec(std::string_view word);

  // ---- results and shared values
  bool Ok = false;
  // The date condition of the date pages, empty when none is needed.
  std::string Filter;
  // The account condition of "KtoSel".
  std::string KtoFilter;
  // "FnkKto=<line>", "Kto=<key>", "Bez=<value>" after "FnkKto".
  TStrArr Data;
  // The report period's bounds, set by the caller of the date pages.
  double DatStart = 0, DatLast = 0;
  // The report range, kept in the data module.
  double DatVon() const { return FDbm.DatVon; }
  double DatBis() const { return FDbm.DatBis; }

  // ---- the frame
  QLabel* Titel;
  QStackedWidget* PageControl1;
  QStatusBar* StatusBar1;
  QPushButton* btOk;
  QPushButton* BitBtn1;

  // ---- "neu"
  QWidget* tabNeu;
  plat::gui::TDBEdit *edName, *edOrt, *edDatum, *edDate, *edBeleg;
  QToolButton *btDatum, *btDate;

  // ---- "vgrop"
  QWidget* TabVGroup;
  plat::gui::TDBGrid* DBGrid1;
  QLineEdit* edBDat;
  QToolButton* SpeedButton1;

  // ---- "vkto"
  QWidget* TabVKto;
  QListWidget* KtoPlan;
  QListWidget* KtoList;
  QPushButton *btAll, *btNon, *btKontoExit;
  QLabel* lbFunk;
  QLineEdit* edFunk;
  // All lines of the chart; the lines of the section shown (line 0 the
  // header).
  TStrArr KtoBox, KtoBox1;
  // Takes a chart (the built-in one at creation) and offers its sections.
  void SetChart(TStrArr Chart);

  // ---- "opt"
  QWidget* TabOpt;
  QCheckBox *edKtoBuch0, *edZebra, *edBudgetRel, *edBudgetKto, *edQUVHoch;
  QGroupBox* edGrafik;
  QGroupBox* grDef;
  QSpinBox* edDefTage;

  // ---- "rep"
  QWidget* TabRep;
  QLineEdit* edRepTitel;
  QGroupBox* edRepKto;
  QComboBox *edRepBetr1, *edRepBetr2, *edRepBetr3;
  QCheckBox* edRepZu;
  // The index of the chosen account kind (0 balance sheet, 1 income, 2
  // investment).
  int RepKto() const;

  // ---- "DatSel", "DatSel2", "KtoSel"
  QWidget* TabPrintSel;
  QGroupBox *gDatum, *gDatVon, *gDatBis;
  QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6;
  QLineEdit *edDatVon, *edDatBis;
  QToolButton *btVon, *BtBis;
  QTabWidget* PageKonto;
  QWidget *TabKto1, *TabKto2, *TabKtoKat;
  plat::gui::TDBLookupComboBox *edKtoSel, *edKtoSelN, *edKtoSel1, *edKtoSel1N, *edKtoSel2, *edKtoSel2N;
  QComboBox* edKat;
  // The account choices (Kto, Kto1, Kto2).
  plat::db::TClientDataSet aKto;

  // ---- "def"
  QWidget* TabDefBuch;
  QComboBox* edDefField;
  QLabel* lDef;
  QLineEdit* edDefVal;
  QToolButton* btDefDat;

  // ---- "FnkKto"
  QWidget* TabFnkKto;
  QTableWidget* FnkKto;

  // ---- handlers
  void btOkClick();
  void btKtoPlanClick();
  void btAllClick();
  void btNonClick();
  void edDefFieldChange();

private:
  void BuildNeu();
  void BuildVGroup();
  void BuildVKto();
  void BuildOpt();
  void BuildRep();
  void BuildPrintSel();
  void BuildDefBuch();
  void BuildFnkKto();
  QWidget* AddPage(const char* name);
  void ShowPage(QWidget* page, const QString& title);
  void LoadOptions();

  void OkNeu();
  void OkVGroup();
  void btVKtoOkClick();
  void OkOpt();
  void OkRep();
  void OkPrintSel();
  void BuildKtoFilter();
  void OkDefBuch();
  void OkFnkKto();
  // The range buttons: "&alles" without a code.
  void RangeClick(std::string_view code);
  void PickDate(QLineEdit& edit);

  Tdbm& FDbm;
  std::unique_ptr<TdbKalForm> FKal;
  plat::db::TDataSource FTabSource;
  plat::db::TDataSource FKtoSource;
  // The group whose templates the grid shows after the first OK.
  std::string FGroup;
};

}  // namespace quv
