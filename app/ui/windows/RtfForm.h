#pragma once
// TDBRtfForm: the note editor, a small word processor bound to one
// formatted-memo field (the client's header text printed on every report).
// It formats characters and paragraphs, shows the indents on a ruler of its
// own, loads a file into the field, saves the field to a file, prints, and
// takes a file dropped onto it.
//
// Invariants:
//   1. Only rich text or text reaches the field from a file: an RTF file
//      as its exact bytes, a text file as rich text of its lines; any other
//      file leaves the field as it was.
//   2. A header with no text left is stored as Null, never as an empty
//      RTF text, and a header opened and closed unchanged is not written.
//   3. While the controls are set from the selection (FUpdating), their
//      change events change nothing.
#include <QDialog>
#include <QTextCharFormat>
#include <string>
#include <string_view>

#include "platform/db/DataSource.h"
#include "app/ui/windows/BooksFileDialog.h"

class QAction;
class QActionGroup;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace plat::gui {
class TDBRichEdit;
}

namespace quv {

class TRtfRuler;
class TRtfSearchDialog;
class TRulerMarker;

class TDBRtfForm : public QDialog {
public:
  explicit TDBRtfForm(QWidget* owner = nullptr);
  ~TDBRtfForm() override;

  // Edits the field modally and posts the dataset when the window closes.
  void exec(plat::db::TDataSet* DataSet, std::string_view FieldName);

  // Loads a file into the field (the open command and a drop).
  void LoadFile(const std::string& file);
  const std::string& FileName() const { return FFileName; }

  // The first status panel's text for the caret: " line / column ".
  QString CaretText() const;

  QMenuBar* MainMenu;
  QMenu* FileMenu;
  QMenu* EditMenu;
  QMenu* PopupEdit;
  QToolBar* ToolBar;
  QComboBox* FontName;
  QLineEdit* FontSize;
  QToolButton* FontSizeUp;
  QToolButton* FontSizeDown;
  QToolButton* btBold;
  QToolButton* btItalic;
  QToolButton* btUnder;
  QToolButton* LeftAlign;
  QToolButton* CenterAlign;
  QToolButton* RightAlign;
  QButtonGroup* AlignGroup;
  QToolButton* btBullets;
  TRtfRuler* Ruler;
  plat::gui::TDBRichEdit* Editor;
  QStatusBar* StatusBar;
  QLabel* StatusPos;
  QLabel* StatusModified;
  QLabel* StatusHint;
  TFileDialogOnDemand OpenDialog;
  TFileDialogOnDemand SaveDialog;
  TRtfSearchDialog* FindDialog = nullptr;
  TRtfSearchDialog* ReplaceDialog = nullptr;
  plat::db::TDataSource DBx;

  QAction* FileNewCmd;
  QAction* FileOpenCmd;
  QAction* FileSaveCmd;
  QAction* FileSaveAsCmd;
  QAction* FilePrintCmd;
  QAction* FileExitCmd;
  QAction* EditCut;
  QAction* EditCopy;
  QAction* EditPaste;
  QAction* EditSelectAll;
  QAction* EditUndo;
  QAction* SearchFind;
  QAction* SearchReplace;
  QAction* EditFont;
  QAction* AttrCopy;
  QAction* AttrPaste;

  // The default character attributes of a new text (Arial, 13 pixels) and
  // the attributes copied by "Attr. Copy".
  QTextCharFormat dfFont;
  QTextCharFormat cFont;

  // Half the width of the marker being dragged.
  int FDragOfs = 0;
  bool FDragging = false;

protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void CreateActions();
  void CreateToolBar();
  void SetCaption();
  void SelectionChange();
  void UpdateStatus();
  void EditorChange();
  void ApplyFontSize();
  void StepFontSize(int delta);
  void SetAlignment(int tag);
  void SwitchBullets(bool on);
  void MarkerDown(TRulerMarker& marker, int x);
  void MarkerMove(TRulerMarker& marker, int x);
  void MarkerUp(TRulerMarker& marker);
  void SetFirstIndentFromRuler();
  void SetLeftIndentFromRuler();
  void SetRightIndentFromRuler();
  // Paragraph indents in points, as the ruler shows them: the first line
  // (absolute), the other lines (relative to the first) and the right.
  int FirstIndent() const;
  int LeftIndent() const;
  int RightIndent() const;
  void SetIndents(int first, int left);
  void FileNew();
  void FileOpen();
  void FileSave();
  void FileSaveAs();
  void FilePrint();
  void ShowSearch(bool replace);
  void ChooseFont();
  plat::db::TField* BoundField() const;

  std::string FFileName;
  bool FUpdating = false;
};

}  // namespace quv
