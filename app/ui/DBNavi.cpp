#include "app/ui/DBNavi.h"

#include <QAction>
#include <QMenu>
#include <cctype>

#include "app/data/books/CommandWords.h"
#include "app/ui/NaviRights.h"
#include "platform/gui/ZButton.h"

namespace quv {

using plat::gui::TZButton;

namespace {
constexpr int kButtonWidth = 23;
constexpr int kBarHeight = 25;
}  // namespace

TDBNavi::TDBNavi(QWidget* Parent) : QWidget(Parent) {
  setFixedHeight(kBarHeight);
  FToolMenu = new QMenu(this);
  for (const TNaviControl& c : NaviMenuItems()) {
    QAction* item = FToolMenu->addAction(QString());
    item->setObjectName(c.Name);
    const std::string name = c.Name;
    if (name.rfind("mn", 0) == 0) {
      QObject::connect(item, &QAction::triggered, this, [this, name] { Act(name); });
    } else {
      item->setSeparator(true);
    }
    item->setVisible(c.Shown);
    FItems.push_back(item);
  }
  for (const TNaviControl& c : NaviButtons()) {
    auto* button = new TZButton(this);
    button->setObjectName(c.Name);
    button->resize(c.Separator ? 1 : kButtonWidth, kBarHeight - 2);
    if (!c.Separator) {
      const std::string name = c.Name;
      button->OnClick = [this, name] { Act(name); };
    }
    button->setVisible(c.Shown);
    FButtons.push_back(button);
  }
  Button("btRec")->SetAutoWidth(true);
  Button("btRec")->SetCaption("0");
  FSource.OnDataChange = [this](plat::db::TDataSource&, plat::db::TField*) { DataChanged(); };
  FSource.OnStateChange = [this](plat::db::TDataSource&) { DataChanged(); };
  SetBtnPos();
}

TDBNavi::~TDBNavi() {
  FSource.OnDataChange = nullptr;
  FSource.OnStateChange = nullptr;
}

TZButton* TDBNavi::Button(std::string_view Name) const {
  for (TZButton* b : FButtons)
    if (b->objectName().toStdString() == Name) return b;
  return nullptr;
}

QAction* TDBNavi::MenuItem(std::string_view Name) const {
  for (QAction* a : FItems)
    if (a->objectName().toStdString() == Name) return a;
  return nullptr;
}

void TDBNavi::SetAct(std::string_view Rights) {
  TNaviVisibility visible;
  for (TZButton* b : FButtons) visible[b->objectName().toStdString()] = !b->isHidden();
  for (QAction* a : FItems) visible[a->objectName().toStdString()] = a->isVisible();
  SetNaviRights(Rights, visible);
  for (TZButton* b : FButtons) b->setVisible(visible[b->objectName().toStdString()]);
  for (QAction* a : FItems) a->setVisible(visible[a->objectName().toStdString()]);
  SetBtnPos();
}

void TDBNavi::SetBtnPos() {
  int left = 2;
  for (TZButton* b : FButtons) {
    b->move(left, 1);
    left += b->width() + 2;
  }
  update();
}

void TDBNavi::DataChanged() { SetRecNo(); }

void TDBNavi::SetRecNo() {
  TZButton* rec = Button("btRec");
  if (rec->isHidden()) return;
  plat::db::TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) {
    rec->SetCaption("0");
  } else if (!ds->ControlsDisabled()) {
    rec->SetCaption(" " + std::to_string(ds->RecNo()) + "/" + std::to_string(ds->RecordCount()));
  }
  SetBtnPos();
}

void TDBNavi::Act(std::string_view Name) {
  std::string word(Name);
  if (word.rfind("bt", 0) == 0) word.erase(0, 2);
  if (word.rfind("mn", 0) == 0) word.erase(0, 2);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word.empty()) return;
  if (word == "exit") {
    window()->close();
    return;
  }
  plat::db::TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  static const std::map<std::string, std::pair<const char*, int>, std::less<>> kWords = {
      {"first", {"first", dbSilent}},    {"prior", {"prior", dbSilent}}, {"next", {"next", dbSilent}},
      {"last", {"last", dbSilent}},      {"cancel", {"cancel", dbSilent}}, {"refresh", {"refreshx", dbSilent}},
      {"post", {"post", dbRaise}},       {"insert", {"new", dbRaise}},     {"update", {"edit", dbRaise}},
      {"delete", {"del", dbRaise}},
  };
  if (auto it = kWords.find(word); it != kWords.end()) {
    DBAct(ds, it->second.first, it->second.second);
  } else if (word == "filterdel") {
    ds->SetFiltered(false);
    DBAddFilter(ds, Filter);
  } else if (word == "tool") {
    TZButton* tool = Button("btTool");
    FToolMenu->popup(tool->mapToGlobal(QPoint(0, tool->height())));
  }
}

}  // namespace quv
