#pragma once
// The painted button of every button bar: three looks (normal, hovered,
// pressed) each with its colours, gradient, fill style, font, caption and
// picture; a picture from an image list (its own or its panel's), drawn as
// a one-colour silhouette on request and when disabled; an automatic width;
// and placement next to another control (Clip). With ParentColor and
// ParentFont it takes colour and font from its parent at every paint, so a
// bar follows the window colour the user chose.
//
// It is a plain widget, not a QAbstractButton: Space does not click it and
// it belongs to no exclusive group. Enter clicks the default button while
// no other painted button has the focus; a focused painted button, or the
// default one while another kind of control has the focus, shows the
// default frame.
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/gui/Properties.h"
#include "platform/gui/base/Colors.h"

class QMenu;

namespace plat::gui {

class TImageList;

class TZButton : public QWidget {
public:
  enum TZGradient {
    zgNone, zgLeftToRight, zgTopToBottom, zgRightToLeft, zgBottomToTop,
    zgInToOutV, zgInToOutH, zgOutToInV, zgOutToInH
  };
  enum TBrushStyle { bsSolid, bsBDiagonal };
  enum TLook { lkNormal = 0, lkOver = 1, lkDown = 2 };

  explicit TZButton(QWidget* parent = nullptr);
  ~TZButton() override;

  std::function<void()> OnClick;
  // Fires OnClick when enabled and not read-only.
  void Click();
  // Opens PopupMenu below the button, its top-left corner at the button's
  // lower-left corner.
  void Popup();
  QMenu* PopupMenu = nullptr;

  // Places the button relative to c. Letters, applied in this order:
  // "p" c's parent, "s" = "wh", "w"/"h" c's width/height, "x"/"y" c's
  // left/top, "c"/"m" centred horizontally/vertically on c; then "t" above,
  // "r" right of, "b" below, "l" left of c, `spacing` pixels away (plus the
  // button's own margin on that side when it aligns with margins and the
  // spacing is 0).
  void Clip(const QWidget& c, std::string_view attributes, int spacing);

  // ---- Properties; a setter repaints when the value changed.
  bool AutoWidth() const noexcept { return FAutoWidth; }
  void SetAutoWidth(bool on);
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool on);

  // Caption fonts with their colour. Setting Font clears ParentFont,
  // FontOver or FontDown clears FontOnlyOne.
  QFont Font() const;
  void SetFont(const QFont& font);
  void SetFontOver(const QFont& font);
  void SetFontDown(const QFont& font);
  TColor FontColor() const noexcept { return FFontColor; }
  void SetFontColor(TColor color);
  bool FontOnlyOne() const noexcept { return FFontOnlyOne; }
  void SetFontOnlyOne(bool on);
  bool ParentFont() const noexcept { return FParentFont; }
  void SetParentFont(bool on);

  // Colours per look. Setting Color clears ParentColor; setting an "Over"
  // or "Down" colour clears ColorOnlyOne.
  TColor Color() const noexcept { return FColor[lkNormal]; }
  void SetColor(TColor color);
  TColor Color2() const noexcept { return FColor2[lkNormal]; }
  void SetColor2(TColor color);
  void SetColorOver(TColor color);
  void SetColorDown(TColor color);
  void SetColorOver2(TColor color);
  void SetColorDown2(TColor color);
  bool ColorOnlyOne() const noexcept { return FColorOnlyOne; }
  void SetColorOnlyOne(bool on);
  int ColorOverDark() const noexcept { return FColorOverDark; }
  void SetColorOverDark(int steps);
  int ColorDownDark() const noexcept { return FColorDownDark; }
  void SetColorDownDark(int steps);
  bool ParentColor() const noexcept { return FParentColor; }
  void SetParentColor(bool on);

  void SetBrushStyle(TBrushStyle style);
  void SetBrushStyleOver(TBrushStyle style);
  void SetBrushStyleDown(TBrushStyle style);
  bool BrushOnlyOne() const noexcept { return FBrushOnlyOne; }
  void SetBrushOnlyOne(bool on);

  void SetPenColor(TColor color);
  void SetPenColorOver(TColor color);
  void SetPenColorDown(TColor color);
  int PenWidth() const noexcept { return FPenWidth; }
  void SetPenWidth(int width);
  // clNone: pictures in their own colours.
  TColor MonoColor() const noexcept { return FMonoColor; }
  void SetMonoColor(TColor color);

  // "|" in a caption is a line break; the hovered and pressed captions
  // replace Caption only when not empty. "&" marks the access key, drawn
  // underlined, and Alt with that letter clicks the button while it is
  // visible and enabled; "&&" shows one "&".
  const std::string& Caption() const noexcept { return FCaption[lkNormal]; }
  // Caption as it is read on the button, without the access-key marks.
  QString ShownCaption() const;
  // How many one-line texts all buttons measured for their advance.
  static int TextsMeasured();
  void SetCaption(std::string caption);
  void SetCaptionOver(std::string caption);
  void SetCaptionDown(std::string caption);
  int CaptionX() const noexcept { return FCaptionX; }
  void SetCaptionX(int x);
  int DownOnClick() const noexcept { return FDownOnClick; }
  void SetDownOnClick(int pixels) { FDownOnClick = pixels; }

  void SetGradient(TZGradient gradient);
  void SetGradientOver(TZGradient gradient);
  void SetGradientDown(TZGradient gradient);

  void SetOnFocusedShow(bool on);
  void SetOnFocusedColor(TColor color);
  void SetOnDefaultShow(bool on);
  void SetOnDefaultColor(TColor color);
  bool Default() const noexcept { return FDefault; }
  void SetDefault(bool on);
  // Whether the button shows the default frame: it has the focus, or it is
  // the default button while a control other than a painted button has it.
  bool Active() const noexcept { return FActive; }

  // Not owned.
  TImageList* ImageList() const noexcept { return FImageList; }
  void SetImageList(TImageList* list);
  int ImageIndex() const noexcept { return FImageIndex; }
  void SetImageIndex(int index);
  // Assigning a non-empty Picture sets ImageIndex to -1.
  void SetPicture(const QImage& picture);
  void SetPictureOver(const QImage& picture);
  void SetPictureDown(const QImage& picture);
  bool PicCenter() const noexcept { return FPicCenter; }
  void SetPicCenter(bool on);
  void SetPicX(int x);
  void SetPicY(int y);

  // Buttons that align with margins get the margin on the side they are
  // clipped to (Clip).
  bool AlignWithMargins() const noexcept { return FAlignWithMargins; }
  void SetAlignWithMargins(bool on) { FAlignWithMargins = on; }
  QMargins Margins() const noexcept { return FMargins; }
  void SetMargins(QMargins margins) { FMargins = margins; }

  // Run-time state.
  bool MouseOver() const noexcept { return FMouseOver; }
  bool MouseDown() const noexcept { return FMouseDown; }
  // The look the next paint draws: normal, hovered or pressed.
  TLook Look() const noexcept;

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct TLookStyle;
  TLookStyle StyleOf(TLook look);
  QImage PictureOf(TLook look, bool enabled);
  void AdjustWidth();
  void FocusChanged(QWidget* now);
  // Whether the button hears of focus moves elsewhere: a default button or
  // the one that shows the active look.
  void Listen();
  static void FocusMoved(QWidget* now);
  void WatchWindow();
  void Changed();
  void GrabAccessKey();

  bool FAutoWidth = false;
  bool FReadOnly = false;
  QFont FFont[3];
  TColor FFontColor = clWindowText;
  bool FFontOnlyOne = true;
  bool FParentFont = true;
  TColor FColor[3] = {clBtnFace, clBtnFace, clBtnFace};
  TColor FColor2[3] = {clBtnFace, clBtnFace, clBtnFace};
  bool FColorOnlyOne = true;
  int FColorOverDark = 10, FColorDownDark = 10;
  bool FParentColor = true;
  TBrushStyle FBrush[3] = {bsSolid, bsSolid, bsSolid};
  bool FBrushOnlyOne = true;
  TColor FPenColor[3] = {clWindowText, clWindowText, clWindowText};
  int FPenWidth = 1;
  TColor FMonoColor = clNone;
  std::string FCaption[3];
  int FCaptionX = 0;
  int FDownOnClick = 1;
  TZGradient FGradient[3] = {zgNone, zgNone, zgNone};
  bool FOnFocusedShow = false;
  TColor FOnFocusedColor = clGradientActiveCaption;
  bool FOnDefaultShow = true;
  TColor FOnDefaultColor = clWindowText;
  bool FDefault = false;
  TImageList* FImageList = nullptr;
  int FImageIndex = -1;
  QImage FPicture[3];
  bool FPicCenter = false;
  int FPicX = 0, FPicY = 0;
  bool FAlignWithMargins = false;
  QMargins FMargins{3, 3, 3, 3};

  bool FMouseOver = false;
  bool FMouseDown = false;
  bool FActive = false;
  bool FAdjusting = false;
  int FShortcutId = 0;
  QPointer<QWidget> FWatchedWindow;

  // Caches: the gradient face of each look and the silhouette last made.
  struct TFaceCache {
    QImage Image;
    TColor From = 0, To = 0;
    TZGradient Gradient = zgNone;
  };
  TFaceCache FFace[3];
  struct TSilhouetteCache {
    qint64 Key = 0;
    TColor Color = 0;
    QImage Image;
  };
  TSilhouetteCache FSilhouette;
};

// A picture as a one-colour silhouette: its top-left pixel's colour is the
// background, and every pixel whose red, green and blue each lie within the
// tolerance of the background's (or that is transparent) becomes
// transparent; every other pixel becomes the colour.
QImage Silhouette(const QImage& picture, TColor color, int tolerance = 30);

}  // namespace plat::gui
