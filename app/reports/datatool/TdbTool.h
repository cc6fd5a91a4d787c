#pragma once
// TdbTool: the one tool window behind every list. Each operation binds the
// dataset, shows the one page it needs (the combined search shows two tabs)
// modally and hands the user's choices to the data layer: search, filters,
// sort, values set or replaced in every filtered record, a memo, picture or
// BLOB field of the current record, a text document, the choice and order
// of fields, the pairing of a text file's columns with fields, and the
// import, export and spreadsheet operations.
//
// The window is made once; the texts and most-recently-used lists of its
// boxes survive from one use to the next.
#include <QDialog>
#include <array>
#include <string>

#include "app/data/books/CommandWords.h"
#include "platform/gui/base/Picture.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;

namespace quv {

class TColumnMapping;

class TdbTool : public QDialog {
public:
  explicit TdbTool(QWidget* Parent = nullptr);
  ~TdbTool() override;

  // ---- search, filters, sort, values
  void Search(TDataSet* DataSet, std::string_view FieldList, std::string_view Field);
  bool SearchFilter(TDataSet* DataSet, std::string_view FieldList, std::string_view Field);
  bool FieldFilter(TDataSet* DataSet, std::string_view FieldList, std::string_view Field);
  bool Filter(TDataSet* DataSet, std::string_view FieldList, bool Apply);
  bool Sort(TDataSet* DataSet, std::string_view FieldList, int Levels);
  bool setValue(TDataSet* DataSet, std::string_view FieldList);
  bool chgValue(TDataSet* DataSet, std::string_view FieldList);

  // ---- memo, picture, BLOB, document, fields
  bool Memo(TDataSet* DataSet, std::string_view Field, bool ReadOnly);
  bool Image(TDataSet* DataSet, std::string_view Field, std::string_view FileName = {});
  bool Blob(TDataSet* DataSet, std::string_view Field, std::string_view FileName = {});
  void Dok(TDataSet* DataSet, std::string_view Kind, std::string_view FieldList);
  void Dok(const TStrArr& Lines);
  // Fields: the comma list offered, all checked; on OK the checked names.
  bool selField(std::string& Fields);
  // On OK Fields holds the mapping of the header's columns.
  bool selFields(std::string_view Header, TDataSet* Target, std::string_view FieldList);

  // ---- files and spreadsheets
  int32_t DBExport(TDataSet* DataSet, std::string_view FieldList);
  void DBImport(TDataSet* DataSet, std::string_view FieldList);
  void ExportToExcel(TDataSet* DataSet, std::string_view FieldList);
  // A file to write, completed with the chosen filter's extension; empty
  // when cancelled.
  std::string getSvFile(std::string_view DefaultExt, std::string_view Filter);

  // ---- state the callers read
  bool Resu = false;
  bool Ok = false;
  std::string Fieldx;
  std::string FilterOld;
  std::string SortStr;
  std::string Fields;
  std::string FileName;
  std::string FileExt;
  int64_t Size = 0;
  TDataSet* DBx = nullptr;

  // ---- controls, named as the user sees them on each page
  QTabWidget* Pages;
  QWidget *tsSearch, *tsFieldFilter, *tsFilter, *tsSort, *tsSetValue, *tsChgValue;
  QWidget *tsMemo, *tsImage, *tsBlob, *tsDok, *tsFields, *tsMapping;
  QComboBox *eSuch, *eSuchFeld;
  QCheckBox* eSuchGenau;
  QComboBox *eFilter, *eVerg, *edFField;
  std::array<QComboBox*, 3> edFeld, edVer, edWert;
  std::array<QComboBox*, 2> edAnd;  // rows 2 and 3
  QPlainTextEdit* FilterStr;
  std::array<QComboBox*, 3> eSort;
  QComboBox *eFieldSetV, *eValueSetV;
  QComboBox *eFieldChgV, *eValueChgOld, *eValueChgNew;
  QRadioButton *eValueChgWhole, *eValueChgPart;
  QPlainTextEdit* dbMemo;
  QLabel* lImgName;
  QCheckBox *edImgZoom, *edImgJpg;
  QScrollArea* scrImg;
  QLabel* Img;
  QLabel *lBlobSize, *lBlobFileName, *lBlobTyp;
  QListWidget* lDok;
  QLineEdit* eDokTit;
  QListWidget* ListField;
  QListWidget *List1, *List2, *ListX;

  // The page's button of that caption ("&Suchen"), nullptr when none.
  QPushButton* PageButton(QWidget* Page, std::string_view Caption) const;

protected:
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  void BuildSearchPages();
  void BuildValuePages();
  void BuildFieldPages();
  void BuildContentPages();
  static QWidget* NewPage(const char* Name);
  void AddPage(QWidget* Page, const char* Caption, int MarkerLeft, int MarkerTop);
  QPushButton* AddButton(QWidget* Page, const char* Caption, int Left, int Top, int Width = 90);
  // Every tab hidden, the page's shown and made current, the window sized
  // from the page's marker; then shown modally.
  void ShowPage(QWidget* Page, bool Sizeable = false, QWidget* Second = nullptr);
  int Run();
  void FillFields(QComboBox* Box, std::string_view FieldList, std::string_view Letters, bool Star = false);

  void DoSearch(int Direction);
  void FieldFilterSet(bool Extend);
  void RebuildFilter();
  static std::string ConfirmedField(const QComboBox* Box);
  void SetValuesOk();
  void ChgValuesOk();

  void MemoChanged();
  void MemoLoad();
  void MemoSave();
  void BlobDelete(bool Memo);
  void ImageLoad();
  void ImageShow();
  void BlobLoad();
  void BlobSave();
  void BlobRefresh();
  void DokPrint();
  void DokCopy();
  void DokSave();
  void FieldsMove(int Step);
  void MappingShow();

  TDataSet* FFilterDataSet = nullptr;
  bool FMemoLoading = false;
  bool FMemoModified = false;
  bool FMemoStartedEdit = false;
  TStrArr FFilterValues;  // shared by the builder's value boxes
  plat::gui::TPicture FPicture;
  std::unique_ptr<TColumnMapping> FMapping;
};

}  // namespace quv
