#pragma once
// The colour-scheme dialog TSkin: the background colour of every window,
// stored as the setting "FormColor". A list of twenty presets and three
// sliders preview a colour on the dialog itself; "Speichern" gives it to
// every window and stores it, "Abbrechen" leaves the windows as they were.
#include <QDialog>
#include <string_view>

#include "platform/gui/base/Colors.h"

class QLabel;
class QListWidget;
class QPushButton;
class QSlider;

namespace plat::gui {
class TZButton;
class TZPanel;
}  // namespace plat::gui

namespace quv {

struct TSkinPreset {
  std::string_view Name;
  plat::gui::TColor Color;
};
// The presets by list position; the first is the system button face.
extern const TSkinPreset SkinPresets[20];
// The colour scheme of a fresh installation ("Himmelblau").
inline constexpr plat::gui::TColor DefaultFormColor = 15780518;

class TSkin : public QDialog {
public:
  explicit TSkin(QWidget* owner = nullptr);

  // Reads "FormColor" (default: `defaultColor`) and gives it to this dialog
  // and to every window of the application.
  void Ini(plat::gui::TColor defaultColor);
  // Shows the dialog modally.
  int exec() override;

  // The colour the dialog shows (and "Speichern" would store).
  plat::gui::TColor Color() const noexcept { return FColor; }
  // Sets the sample and the sliders from the dialog's colour, which stays
  // exact while the sliders show it within their range.
  void Refresh();

  plat::gui::TZPanel* ToolBar1;
  plat::gui::TZButton* btSave;
  plat::gui::TZButton* btCancel;
  QLabel* lbBackColor;
  QListWidget* ListBox1;
  QWidget* Panel2;
  QSlider* tr;
  QSlider* tg;
  QSlider* tb;
  QLabel* pColWahl;
  QPushButton* Col2Wahl;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void Preview(plat::gui::TColor color);
  void SliderChanged();
  void Save();

  plat::gui::TColor FColor = plat::gui::clBtnFace;
};

}  // namespace quv
