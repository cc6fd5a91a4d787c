#pragma once
// The panel that carries every button bar. Its face runs as a colour
// gradient between its own colour (with ParentColor the colour of the window
// it sits in, read at every paint) and Color2, so a bar blends with the
// window colour the user chose; a new window colour repaints it. It lends
// its image list to painted buttons that have none (ZButton.h). It never
// slides and runs no timer.
#include <QImage>
#include <QWidget>
#include <string>

#include "platform/gui/Properties.h"
#include "platform/gui/base/Colors.h"

namespace plat::gui {

class TImageList;

class TZPanel : public QWidget {
public:
  enum TZGradient { grNone, grLeftToRight, grTopToBottom, grRightToLeft, grBottomToTop };

  explicit TZPanel(QWidget* parent = nullptr);

  // The panel's own colour: with ParentColor its parent's, else Color
  // as set. Setting it clears ParentColor.
  TColor Color() const;
  void SetColor(TColor color);
  bool ParentColor() const noexcept { return FParentColor; }
  void SetParentColor(bool on);

  // The first gradient colour; with ParentColor replaced by Color() at
  // every paint.
  TColor Color1() const noexcept { return FColor1; }
  void SetColor1(TColor color);
  TColor Color2() const noexcept { return FColor2; }
  void SetColor2(TColor color);
  TZGradient Gradient() const noexcept { return FGradient; }
  void SetGradient(TZGradient gradient);
  bool Border() const noexcept { return FBorder; }
  void SetBorder(bool on);
  TColor BorderColor() const noexcept { return FBorderColor; }
  void SetBorderColor(TColor color);
  // Lent to child buttons without an image list of their own; not owned.
  TImageList* Images() const noexcept { return FImages; }
  void SetImages(TImageList* images);
  const std::string& Caption() const noexcept { return FCaption; }
  void SetCaption(std::string caption);
  bool ShowCaption() const noexcept { return FShowCaption; }
  void SetShowCaption(bool on);

protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void Changed();

  TColor FColor = clBtnFace;
  bool FParentColor = true;
  TColor FColor1 = 12632256;  // silver
  TColor FColor2 = clBtnFace;
  TZGradient FGradient = grLeftToRight;
  bool FBorder = true;
  TColor FBorderColor = 8421504;  // grey
  TImageList* FImages = nullptr;
  std::string FCaption;
  bool FShowCaption = false;

  // The face last painted, kept while size, colours and direction stay.
  QImage FFace;
  TColor FFaceFrom = 0, FFaceTo = 0;
  TZGradient FFaceGradient = grNone;
};

// The colour a child control takes with ParentColor: a panel's Color(),
// else the parent's window colour; the button face without a parent.
TColor ParentColorOf(const QWidget* parent);

// A face gradient of n one-pixel lines running from one colour to the
// other, vertical lines (left to right) or horizontal ones (top to bottom),
// drawn over the whole image.
void PaintGradientLines(QImage& image, bool vertical, TColor from, TColor to);

}  // namespace plat::gui
