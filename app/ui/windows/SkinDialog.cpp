/*
 * Lets the user pick a background colour and keeps the choice in FColor, the one value that the
 * list, the sliders and saving share. A click in the list or a moved slider goes through Preview,
 * which sets FColor and recolours this dialog alone. Save passes FColor to SetFormColor and writes
 * it to the settings, from where Ini reads it back. Refresh runs the other way and sets the
 * controls from FColor.
 */
#include "app/ui/windows/SkinDialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <algorithm>
#include <string>

#include "app/ui/FormUtils.h"
#include "app/data/services/Numbers.h"
#include "app/data/services/Settings.h"
#include "app/ui/windows/FormFont.h"
#include "platform/gui/Modal.h"
#include "platform/gui/base/QtColors.h"
#include "platform/gui/ZButton.h"
#include "platform/gui/ZPanel.h"

namespace quv {

using plat::gui::TColor;

// List rows, the delegate and the click handler all use the position in this array, so an entry's
// colour and name move together and the list must not be sorted on its own.
const TSkinPreset SkinPresets[20] = {
    {"Klassisch (hellgrau)", plat::gui::clBtnFace},
    {"Hellblau", 16769495},
    {"Hellrot", 13820159},
    {"Hellgrün", 14024661},
    {"Hellbraun", 12772065},
    {"Hellbraun II", 6538997},
    {"Blau", 16756883},
    {"Gelb", 10223615},
    {"Orange", 4760831},
    {"Rot", 5916927},
    {"Grün", 12253225},
    {"Gras", 8454016},
    {"Sand", 13302015},
    {"Braun", 10992086},
    {"Grau", 14342874},
    {"Pink", 14862079},
    {"Grünblau", 15389113},
    {"Himmelblau", 15780518},
    {"Mischgrün", 12639424},
    {"Weiss", 16777215},
};

namespace {

// Each entry is painted in its preset colour, its name in the window-text
// colour 20 pixels from the left.
class TPresetDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TSkinPreset& preset = SkinPresets[index.row()];
    p->fillRect(option.rect, plat::gui::ToQColor(preset.Color));
    p->setPen(plat::gui::ToQColor(plat::gui::clWindowText));
    const QRect text = option.rect.adjusted(20, 1, 0, 0);
    p->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromUtf8(preset.Name.data(),
                                                                                            static_cast<qsizetype>(preset.Name.size())));
    if (option.state & QStyle::State_Selected) {
      p->setPen(QPen(plat::gui::ToQColor(plat::gui::clWindowText), 1, Qt::DotLine));
      // drawRect with a one-pixel pen reaches one pixel past the right and bottom of its
      // rectangle; the adjustment keeps the dotted frame inside the entry.
      p->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), 18};
  }
};

QSlider* Slider(QWidget* parent, const char* name, const char* label, int top) {
  auto* l = new QLabel(QLatin1String(label), parent);
  l->setGeometry(8, top, 14, 20);
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(QLatin1String(name));
  // The lower limit of 120 allows light colours only. Refresh clamps to the same two numbers, so a
  // change here has to be made there too.
  s->setRange(120, 255);
  s->setValue(200);
  s->setTickPosition(QSlider::NoTicks);
  s->setGeometry(24, top, 180, 20);
  return s;
}

// Sets the colour through the palette. Child widgets such as the sample label do not paint their
// background by default, hence the auto-fill.
void SetWindowColor(QWidget* w, TColor color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, plat::gui::ToQColor(color));
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

}  // namespace

TSkin::TSkin(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("Skin"));
  setWindowTitle(QStringLiteral("Skin"));
  setFont(FormFont());
  setFixedSize(480, 244);

  ToolBar1 = new plat::gui::TZPanel(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setGeometry(0, 0, 480, 28);
  ToolBar1->SetBorder(false);
  ToolBar1->SetColor1(plat::gui::clBtnFace);
  ToolBar1->SetGradient(plat::gui::TZPanel::grBottomToTop);
  auto toolButton = [this](const char* name, const char* caption, int left) {
    auto* b = new plat::gui::TZButton(ToolBar1);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(left, 1, 80, 26);
    b->SetCaption(caption);
    b->SetGradient(plat::gui::TZButton::zgBottomToTop);
    b->SetPenWidth(0);
    b->SetAutoWidth(true);
    return b;
  };
  btSave = toolButton("btSave", "Speichern", 1);
  btCancel = toolButton("btCancel", "Abbrechen", 1);
  btCancel->Clip(*btSave, "r", 1);
  btSave->OnClick = [this] { Save(); };
  btCancel->OnClick = [this] { reject(); };

  lbBackColor = new QLabel(QStringLiteral("Hintergrundfarbe wählen"), this);
  lbBackColor->setObjectName(QStringLiteral("lbBackColor"));
  lbBackColor->setAlignment(Qt::AlignCenter);
  lbBackColor->setGeometry(0, 34, 480, 18);

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setItemDelegate(new TPresetDelegate(ListBox1));
  ListBox1->setUniformItemSizes(true);
  for (const TSkinPreset& preset : SkinPresets)
    ListBox1->addItem(QString::fromUtf8(preset.Name.data(), static_cast<qsizetype>(preset.Name.size())));
  ListBox1->setGeometry(8, 56, 220, 180);
  connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int row = ListBox1->row(item);
    if (row < 0) return;
    // Preview has to come first, because Refresh takes its colour from FColor.
    Preview(SkinPresets[row].Color);
    Refresh();
  });

  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  SetWindowColor(Panel2, plat::gui::clWhite);
  Panel2->setGeometry(236, 56, 236, 180);
  tr = Slider(Panel2, "tr", "R", 10);
  tg = Slider(Panel2, "tg", "G", 40);
  tb = Slider(Panel2, "tb", "B", 70);
  pColWahl = new QLabel(Panel2);
  pColWahl->setObjectName(QStringLiteral("pColWahl"));
  pColWahl->setAlignment(Qt::AlignCenter);
  pColWahl->setFrameShape(QFrame::Box);
  pColWahl->setGeometry(24, 104, 180, 60);
  // Connected only now because SliderChanged reads all three sliders and writes to pColWahl, which
  // must exist by then. The start values of 200 were set without a signal, so the constructor ends
  // with a call of its own, giving #C8C8C8.
  for (QSlider* s : {tr, tg, tb}) connect(s, &QSlider::valueChanged, this, [this] { SliderChanged(); });

  Col2Wahl = new QPushButton(this);
  Col2Wahl->setObjectName(QStringLiteral("Col2Wahl"));
  Col2Wahl->setVisible(false);
  connect(Col2Wahl, &QPushButton::clicked, this, [this] { Refresh(); });

  SliderChanged();
}

void TSkin::Preview(TColor color) {
  FColor = color;
  SetWindowColor(this, color);
  ToolBar1->update();
}

void TSkin::SliderChanged() {
  const int r = tr->value(), g = tg->value(), b = tb->value();
  const TColor color = plat::gui::RGB(r, g, b);
  SetWindowColor(pColWahl, color);
  // Two hex digits per channel, padded with zero: 200, 120 and 255 give #C878FF.
  pColWahl->setText(QStringLiteral("#%1%2%3")
                        .arg(r, 2, 16, QLatin1Char('0'))
                        .arg(g, 2, 16, QLatin1Char('0'))
                        .arg(b, 2, 16, QLatin1Char('0'))
                        .toUpper());
  Preview(color);
}

void TSkin::Refresh() {
  // Moving a slider fires SliderChanged, which overwrites FColor with the slider colour. The copy
  // saves the exact colour, and the last Preview puts it back. A red part of 100, for example,
  // shows as 120 on the slider, yet FColor keeps its 100.
  const TColor kept = FColor;
  const TColor rgb = ColorToRGB(kept);
  SetWindowColor(pColWahl, kept);
  auto clamp = [](int v) { return std::clamp(v, 120, 255); };
  tr->setValue(clamp(plat::gui::RedOf(rgb)));
  tg->setValue(clamp(plat::gui::GreenOf(rgb)));
  tb->setValue(clamp(plat::gui::BlueOf(rgb)));
  Preview(kept);
}

void TSkin::Ini(TColor defaultColor) {
  // The default goes in as decimal text, the same form Save writes, so a stored and a missing
  // setting take the same path through ColorFromText.
  const TColor color = ColorFromText(IniRead("", "FormColor", std::to_string(defaultColor)));
  Preview(color);
  SetFormColor(color);
}

int TSkin::exec() { return plat::gui::ShowModal(*this); }

void TSkin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Ini changes FColor without touching the sliders, so they are brought into line whenever the
  // dialog is shown.
  Refresh();
}

void TSkin::Save() {
  SetFormColor(FColor);
  IniWrite("", "FormColor", std::to_string(FColor));
  accept();
}

}  // namespace quv
