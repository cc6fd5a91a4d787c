/*
 * Runs one dialog over a caller's dataset, either to pick a record or to browse. Each entry method
 * goes through Prepare(), which closes a browse still showing, binds the frame and sets the mode
 * through the visibility of pWahl. showEvent() then applies the filter and the search, and done()
 * posts a pending edit before it lets the window go. Because done() also clears the search text,
 * the pick methods set SearchStr only after Prepare().
 */
#include "app/ui/windows/DBForm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/data/books/CommandWords.h"
#include "app/data/books/RecordHelpers.h"
#include "app/data/services/Texts.h"
#include "app/ui/DBFrame.h"
#include "app/ui/DBNavi.h"
#include "app/ui/FormUtils.h"
#include "platform/gui/DBGrid.h"
#include "platform/gui/Modal.h"
#include "platform/gui/ZButton.h"

namespace quv {

TDBForm::TDBForm(QWidget* Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("DBForm"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(12);
  setFont(font);
  resize(620, 440);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pTitle = new QWidget(this);
  pTitle->setObjectName(QStringLiteral("pTitle"));
  pTitle->setFixedHeight(33);
  auto* title = new QHBoxLayout(pTitle);
  title->setContentsMargins(8, 0, 8, 0);
  lTitle = new QLabel(pTitle);
  lTitle->setObjectName(QStringLiteral("lTitle"));
  QFont big(font);
  big.setPixelSize(19);
  lTitle->setFont(big);
  title->addWidget(lTitle);
  layout->addWidget(pTitle);

  pWahl = new QToolBar(this);
  pWahl->setObjectName(QStringLiteral("pWahl"));
  pWahl->setFixedHeight(29);
  const auto button = [this](const char* Name, const char* Caption) {
    auto* b = new QPushButton(QString::fromUtf8(Caption), pWahl);
    b->setObjectName(QString::fromLatin1(Name));
    b->setFixedSize(129, 25);
    b->setAutoDefault(false);
    pWahl->addWidget(b);
    pWahl->addSeparator();
    return b;
  };
  btSear = button("btSear", "&Suchen");
  btSel = button("btSel", "&Filtern");
  btOk = button("btOk", "&OK - übernehmen");
  btCancel = button("btCancel", "&Abbrechen");
  // The hidden state of this bar doubles as the mode flag that showEvent() reads.
  pWahl->hide();
  layout->addWidget(pWahl);

  DBFrame = new TDBFrame(this);
  DBFrame->setObjectName(QStringLiteral("DBFrame"));
  DBFrame->Navi().SetBtnPos();
  DBFrame->SetQFilter("");
  layout->addWidget(DBFrame, 1);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  layout->addWidget(StatusBar1);

  connect(btSear, &QPushButton::clicked, this, [this] { DBFrame->Navi().Act("btSearch"); });
  connect(btSel, &QPushButton::clicked, this, [this] { DBFrame->Navi().Act("btFilter"); });
  connect(btOk, &QPushButton::clicked, this, [this] { accept(); });
  connect(btCancel, &QPushButton::clicked, this, [this] {
    // The edit is dropped first; otherwise reject() would reach done() with the edit pending and
    // post it.
    DBAct(DataSet(), "cancel");
    reject();
  });
}

TDBForm::~TDBForm() = default;

plat::db::TDataSet* TDBForm::DataSet() const { return DBFrame->Navi().DataSet(); }

// close() reaches done() by way of reject(), and a refused post leaves the window visible, hence
// the second visibility test. Nothing is rebound before that, so the old edit is still posted to
// its own dataset.
bool TDBForm::Prepare(std::string_view Title, plat::db::TDataSet* Ds, bool ReadOnly, std::string_view Fields,
                      bool PickMode) {
  // An open browse closes first (invariant 1).
  if (isVisible() && (!close() || isVisible())) return false;
  setWindowTitle(QString::fromStdString(std::string(Title)));
  DBFrame->exec(Ds, Fields);
  DBFrame->Navi().ExportFelder = Fields;
  DBFrame->Navi().ImportFelder.clear();
  DBFrame->SetReadOnly(ReadOnly);
  pWahl->setVisible(PickMode);
  return true;
}

bool TDBForm::Pick() {
  const bool ok = plat::gui::ShowModal(*this) == QDialog::Accepted;
  // Hidden again once the modal loop ends, which returns the window to browse mode.
  pWahl->hide();
  plat::db::TDataSet* ds = DataSet();
  return ok && ds && ds->Active() && ds->RecNo() >= 1;
}

bool TDBForm::wahl(std::string_view Title, plat::db::TDataSet* Ds, std::string_view Key, bool ReadOnly,
                   std::string_view Fields) {
  if (!Prepare(Title, Ds, ReadOnly, Fields, true)) return false;
  std::string key(Key);
  // With the fields "Nr,Text" a key "12" becomes "Nr=12", while "Text=abc" passes unchanged. An
  // empty key stays empty, and showEvent() then skips the search.
  if (!key.empty() && key.find('=') == std::string::npos) {
    const TStrArr fields = SplitStr(DBExpandFields(Ds, Fields, ","), ",");
    if (!fields.empty()) key = TrimSpace(fields.front()) + "=" + key;
  }
  SearchStr = key;
  return Pick();
}

bool TDBForm::DBedit(std::string_view Title, plat::db::TDataSet* Ds, bool ReadOnly, QLineEdit* Edit,
                     std::string_view Field, std::string_view Fields) {
  if (!Edit || !Prepare(Title, Ds, ReadOnly, Fields, true)) return false;
  SearchStr = std::string(Field) + "=" + Edit->text().toStdString();
  if (!Pick()) return false;
  if (Edit->isEnabled()) {
    Edit->setFocus();
    // The blank goes in as typed input, which a plain setText() is not; the chosen value then
    // replaces it.
    TypeText(Edit, " ");
  }
  Edit->setText(QString::fromStdString(DBGetStr(Ds, Field)));
  // Must follow setText(), which resets the modified flag.
  Edit->setModified(true);
  return true;
}

void TDBForm::execModal(std::string_view Title, plat::db::TDataSet* Ds, bool ReadOnly, std::string_view Fields) {
  if (Prepare(Title, Ds, ReadOnly, Fields, false)) plat::gui::ShowModal(*this);
}

void TDBForm::exec(std::string_view Title, plat::db::TDataSet* Ds, bool ReadOnly, std::string_view Fields) {
  if (!Prepare(Title, Ds, ReadOnly, Fields, false)) return;
  // Clears any modality left from an earlier showing, so the other windows stay usable beside this
  // one.
  setModal(false);
  show();
}

void TDBForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  TDBNavi& navi = DBFrame->Navi();
  plat::db::TDataSet* ds = DataSet();
  // The filter goes on before the search, so that the search runs over the filtered records.
  if (!Filter.empty()) {
    navi.Filter = Filter;
    DBAddFilter(ds, Filter);
  }
  if (!SearchStr.empty()) DBSearch(ds, SearchStr, 0, true);
  // isHidden() tells whether the bar itself was hidden, independent of whether its window is on
  // screen yet.
  navi.Button("btExit")->setVisible(pWahl->isHidden());
  navi.SetBtnPos();
  DBFrame->onShow();
  raise();
  DBFrame->Grid().setFocus();
  lTitle->setText(windowTitle());
}

// A pending edit posts before the window closes (invariant 1).
void TDBForm::done(int Result) {
  plat::db::TDataSet* ds = DataSet();
  if (ds && ds->Active() && (ds->State() == plat::db::dsEdit || ds->State() == plat::db::dsInsert) &&
      !DBAct(ds, "post", dbErrorBox))
    return;
  // Cleared only after the post succeeded: a window that stays open keeps its filter and search
  // text, and the next showing starts without them.
  Filter.clear();
  DBFrame->Navi().Filter.clear();
  SearchStr.clear();
  QDialog::done(Result);
}

// Leaving the browse for another window posts its edit quietly.
bool TDBForm::event(QEvent* Event) {
  if (Event->type() == QEvent::WindowDeactivate && isVisible()) {
    plat::db::TDataSet* ds = DataSet();
    // The result is ignored here; an edit that is still pending gets another attempt, with an
    // error box, in done().
    if (ds && ds->Active()) DBAct(ds, "post", dbSilent);
  }
  return QDialog::event(Event);
}

}  // namespace quv
