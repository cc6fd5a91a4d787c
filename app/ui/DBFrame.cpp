#include "app/ui/DBFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/books/CommandWords.h"
#include "app/data/services/Messages.h"
#include "app/data/services/Texts.h"
#include "app/ui/DBNavi.h"
#include "app/ui/QuickFilter.h"
#include "platform/gui/DBGrid.h"
#include "platform/os/Exception.h"

namespace quv {

TDBFrame::TDBFrame(QWidget* Parent) : QWidget(Parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FNavi = new TDBNavi(this);
  layout->addWidget(FNavi);

  FQBar = new QWidget(this);
  auto* bar = new QHBoxLayout(FQBar);
  bar->setContentsMargins(2, 1, 2, 1);
  FQLabel = new QLabel(QStringLiteral("QuickFilter"), FQBar);
  FQEdit = new QLineEdit(FQBar);
  FQEdit->setObjectName(QStringLiteral("edQFilter"));
  FQFilter = new QToolButton(FQBar);
  FQFilter->setObjectName(QStringLiteral("btQFilter"));
  FQFilter->setText(QStringLiteral("▼"));
  FQFilDel = new QToolButton(FQBar);
  FQFilDel->setObjectName(QStringLiteral("btQFilDel"));
  FQFilDel->setText(QStringLiteral("✕"));
  bar->addWidget(FQLabel);
  bar->addWidget(FQEdit, 1);
  bar->addWidget(FQFilter);
  bar->addWidget(FQFilDel);
  FQBar->hide();
  layout->addWidget(FQBar);

  FGrid = new plat::gui::TDBGrid(this);
  FGrid->Model().SetDataSource(&FNavi->Source());
  layout->addWidget(FGrid, 1);

  connect(FQEdit, &QLineEdit::textChanged, this, [this] { QuickFilterChanged(); });
  connect(FQFilter, &QToolButton::clicked, this, [this] { QuickFilterChanged(); });
  connect(FQFilDel, &QToolButton::clicked, this, [this] { QuickFilterCleared(); });
}

TDBFrame::~TDBFrame() = default;

void TDBFrame::SetQFilter(std::string_view Fields) {
  if (Fields == FQFields) return;
  FQFields = Fields;
  FQLabel->setText(QStringLiteral("QuickFilter (") + QString::fromStdString(FQFields) + QLatin1Char(')'));
  FQEdit->blockSignals(true);
  FQEdit->clear();
  FQEdit->blockSignals(false);
  FQBar->setVisible(!FQFields.empty());
}

void TDBFrame::QuickFilterCleared() {
  plat::db::TDataSet* ds = FNavi->DataSet();
  if (!FQEdit->text().isEmpty()) {
    FQEdit->clear();  // its change removes the filter
  } else if (ds && ds->Filtered()) {
    QuickFilterChanged();
  }
}

void TDBFrame::QuickFilterChanged() {
  plat::db::TDataSet* ds = FNavi->DataSet();
  if (!ds) return;
  const std::string expr = QuickFilterExpr(SplitStr(FQFields, ","), FQEdit->text().toStdString());
  try {
    if (expr.empty()) {
      ds->SetFiltered(false);
    } else {
      ds->SetFilterText(expr);
      ds->SetFiltered(true);
    }
    DBAddFilter(ds, FNavi->Filter);
  } catch (const plat::os::Exception& e) {
    MsgError(std::string(e.what()));
  }
}

}  // namespace quv
