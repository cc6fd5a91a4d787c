/*
 * Implements a self-painted button with separate normal, over and down looks, gradients, pictures,
 * multi-line captions and an optional width that fits its content. Mouse events set flags from
 * which Look picks the current look; StyleOf and PictureOf resolve what that look shows, and
 * paintEvent draws it in layers from background to focus frame. Most setters store a value and
 * call Changed, which refits the width and repaints. A shared list of listening buttons follows
 * focus moves, so that one button at a time in a window takes the active role from the default
 * button. Mouse, access key and Enter all end in Click.
 */
#include "platform/gui/ZButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "platform/gui/base/ColorMath.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/base/QtColors.h"
#include "platform/gui/ZPanel.h"

namespace plat::gui {

// What paintEvent needs for one look, after StyleOf has applied the rules for parent, disabled and
// shared settings.
struct TZButton::TLookStyle {
  TColor Color1 = 0, Color2 = 0, Pen = 0;
  TBrushStyle Brush = bsSolid;
  TZGradient Gradient = zgNone;
  QFont Font;
  QColor FontColor;
  QString Caption;
};

namespace {

// A "|" in a caption starts a new line: "Save|all" becomes two lines, which Multiline recognises
// by the LF.
QString CaptionText(const std::string& caption) {
  return QString::fromStdString(caption).replace(QLatin1Char('|'), QStringLiteral("\r\n"));
}

bool Multiline(const QString& text) { return text.contains(QLatin1Char('\n')); }

// "&" marks the access key and is not shown; "&&" is one "&".
QString WithoutAccessMarks(const QString& text) {
  if (!text.contains(QLatin1Char('&'))) return text;
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // The increment steps over the mark, so the character after it is copied whatever it is:
    // "&Save && E&xit" gives "Save & Exit". A lone "&" at the very end is dropped.
    if (text[i] == QLatin1Char('&') && ++i == text.size()) break;
    shown += text[i];
  }
  return shown;
}

QColor Q(TColor c) { return ToQColor(c); }

// Counts the single-line measurements really made. Widths answered from the cache in LineAdvance
// don't raise it, nor do wrapped texts, which are measured by boundingRect.
int gTextsMeasured = 0;

int Measure(const QFontMetrics& fm, const QString& text) {
  ++gTextsMeasured;
  return fm.horizontalAdvance(text);
}

// A counter's text: figures, signs, "/" and spaces; the figures last.
constexpr char16_t kFigureSet[] = u" /-0123456789";
// Index of "0" in kFigureSet. The three characters before it may each have a width of their own;
// the figures must all match this one.
constexpr int kFirstFigure = 3;

bool IsFigure(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool IsFigureText(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text)
    if (!IsFigure(c) && c != QLatin1Char(' ') && c != QLatin1Char('/') && c != QLatin1Char('-')) return false;
  return true;
}

// Whether every counter's text is as wide as the sum of its characters,
// each figure as wide as any other: the figures share one advance, and no
// two of these characters kern or join.
bool FiguresAdd(const QFont& font) {
  const QFontMetricsF fm(font);
  // Leaves out the terminating zero, which gives 13 characters.
  constexpr int n = static_cast<int>(std::size(kFigureSet)) - 1;
  qreal single[n];
  // All single widths must be known before the pairs are tried, since each pair needs the widths
  // of both its characters.
  for (int i = 0; i < n; ++i) {
    single[i] = fm.horizontalAdvance(QString(QChar(kFigureSet[i])));
    if (i > kFirstFigure && single[i] != single[kFirstFigure]) return false;
  }
  qreal sum = 0;
  for (int a = 0; a < n; ++a) {
    sum += single[a];
    for (int b = 0; b < n; ++b) {
      const QChar pair[] = {QChar(kFigureSet[a]), QChar(kFigureSet[b])};
      // Compared exactly and in both orders, 169 pairs in all. One kerned pair is enough to refuse
      // the shortcut for this font.
      if (fm.horizontalAdvance(QString(pair, 2)) != single[a] + single[b]) return false;
    }
  }
  // And all of them in one text, in case a font looks further than a pair.
  return fm.horizontalAdvance(QString::fromUtf16(kFigureSet)) == sum;
}

// The advance of a line without access marks. In a font whose figures add
// up (FiguresAdd), the counter's texts of one pattern (each figure a "0")
// are equally wide: the first one measured gives the advance of the rest.
int LineAdvance(const QFont& font, const QFontMetrics& fm, int height, const QString& text) {
  // Ordinary captions are measured each time; only counter texts go through the cache.
  if (!IsFigureText(text)) return Measure(fm, text);
  struct TFigures {
    int Height = 0;
    bool Add = false;
    QHash<QString, int> Widths;
  };
  // Kept past the application's end: fonts are not let go after it.
  static auto& fonts = *new QHash<QFont, TFigures>;
  auto it = fonts.find(font);
  // The same font with another line height is measured differently, so its entry is replaced along
  // with all the widths stored in it.
  if (it == fonts.end() || it->Height != height) {
    // Emptying the table at a limit keeps it from growing without end; it only costs new
    // measurements.
    if (fonts.size() >= 32) fonts.clear();
    it = fonts.insert(font, TFigures{height, FiguresAdd(font), {}});
  }
  if (!it->Add) return Measure(fm, text);
  // "12/345" and "98/765" both become "00/000", so the second finds the width measured for the
  // first. "1/2345" becomes "0/0000" and gets an entry of its own.
  QString pattern = text;
  for (QChar& c : pattern)
    if (IsFigure(c)) c = QLatin1Char('0');
  auto width = it->Widths.find(pattern);
  if (width == it->Widths.end()) {
    if (it->Widths.size() >= 256) it->Widths.clear();
    width = it->Widths.insert(pattern, Measure(fm, text));
  }
  return *width;
}

// The text's size in the font: one line by its advance, several lines
// word-wrapped within `wrapWidth`.
QSize TextSize(const QFont& font, const QFontMetrics& fm, const QString& text, int wrapWidth) {
  if (text.isEmpty()) return {0, fm.height()};
  if (!Multiline(text)) {
    const int height = fm.height();
    return {LineAdvance(font, fm, height, WithoutAccessMarks(text)), height};
  }
  // CaptionText writes CR LF for a line break; the CR is removed so that only the LF takes part in
  // the layout, just as paintEvent does before it draws.
  QString plain = text;
  plain.remove(QLatin1Char('\r'));
  return fm
      .boundingRect(QRect(0, 0, std::max(wrapWidth, 1), 1 << 20),
                    Qt::TextWordWrap | Qt::AlignHCenter | Qt::TextShowMnemonic, plain)
      .size();
}

// Draws a gradient face. Plain gradients run from the first line to the
// last; the mirrored ones are painted from both edges toward the middle.
void PaintFace(QImage& image, TZButton::TZGradient gradient, TColor a, TColor b) {
  using G = TZButton::TZGradient;
  switch (gradient) {
    case G::zgLeftToRight: PaintGradientLines(image, true, a, b); return;
    case G::zgTopToBottom: PaintGradientLines(image, false, a, b); return;
    case G::zgRightToLeft: PaintGradientLines(image, true, b, a); return;
    case G::zgBottomToTop: PaintGradientLines(image, false, b, a); return;
    default: break;
  }
  const bool vertical = gradient == G::zgInToOutV || gradient == G::zgOutToInV;
  const bool inToOut = gradient == G::zgInToOutV || gradient == G::zgInToOutH;
  // The in-to-out gradients have colour a in the middle and b at the edges, the out-to-in ones the
  // reverse.
  const TColor from = inToOut ? b : a, to = inToOut ? a : b;
  const int total = vertical ? image.width() : image.height();
  auto line = [&](int pos, TColor c) {
    // The mirrored positions below may fall just outside the image, and this test drops them.
    if (pos < 0 || pos >= total) return;
    const QRgb rgb = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
    if (vertical) {
      for (int y = 0; y < image.height(); ++y) image.setPixel(pos, y, rgb);
    } else {
      // Writing whole pixels as QRgb needs an image with 32 bits per pixel; paintEvent creates it
      // as RGB32.
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(pos));
      std::fill(row, row + image.width(), rgb);
    }
  };
  image.fill(Q(from));
  line(total - 1, from);
  const int n = total / 2;
  for (int i = 0; i < n; ++i) {
    const TColor c = GradientColor(from, to, i, n);
    line(i, c);
    line(2 * n - i, c);
  }
  line(n, to);
  line(n + 1, to);
}

}  // namespace

// Makes a one-colour copy of a picture: background pixels become fully transparent and all others
// opaque in the given colour. The top left pixel defines the background. With a tolerance of 10
// and a background of (255, 0, 255), the pixel (250, 8, 255) is background, while (250, 12, 255)
// is not, because each channel must be near enough by itself.
QImage Silhouette(const QImage& picture, TColor color, int tolerance) {
  if (picture.isNull()) return {};
  const QImage src = picture.convertToFormat(QImage::Format_ARGB32);
  QImage out(src.size(), QImage::Format_ARGB32);
  const QRgb bg = src.pixel(0, 0);
  // When the corner itself is transparent its colour means nothing, and only the alpha of each
  // pixel decides.
  const bool bgOpaque = qAlpha(bg) >= 128;
  const QRgb ink = qRgb(RedOf(ResolveColor(color)), GreenOf(ResolveColor(color)), BlueOf(ResolveColor(color)));
  for (int y = 0; y < src.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < src.width(); ++x) {
      const QRgb p = in[x];
      const bool background = qAlpha(p) < 128 ||
                              (bgOpaque && std::abs(qRed(p) - qRed(bg)) <= tolerance &&
                               std::abs(qGreen(p) - qGreen(bg)) <= tolerance &&
                               std::abs(qBlue(p) - qBlue(bg)) <= tolerance);
      o[x] = background ? 0u : ink;
    }
  }
  return out;
}

TZButton::TZButton(QWidget* parent) : QWidget(parent) {
  resize(75, 25);
  // The button takes the focus by Tab but not by a mouse click, so clicking it leaves the focus
  // where it was.
  setFocusPolicy(Qt::TabFocus);
  // enterEvent and leaveEvent ask for the repaints themselves, so Qt need not add its own on
  // hover.
  setAttribute(Qt::WA_Hover, false);
  FActive = FDefault;
  Listen();
}

namespace {

// The buttons that hear of every focus move, and the application that
// tells them.
std::vector<TZButton*>& Listeners() {
  static std::vector<TZButton*> buttons;
  return buttons;
}

}  // namespace

// A focus move can change the look of a default button, of the button that
// shows the active look and of the button that takes the focus; every
// other button keeps its look. So one handler tells only those.
void TZButton::Listen() {
  static QPointer<QApplication> told;
  // The QPointer becomes null when the application object is destroyed, so a later one is
  // connected anew. The connection belongs to the application and is made once for all buttons.
  if (told != qApp) {
    told = qApp;
    connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) { FocusMoved(now); });
  }
  std::vector<TZButton*>& buttons = Listeners();
  const auto it = std::find(buttons.begin(), buttons.end(), this);
  const bool listening = it != buttons.end();
  // Called after each change of FDefault or FActive to keep the list in step: a button is in it
  // exactly once while either flag is set.
  if ((FDefault || FActive) && !listening) buttons.push_back(this);
  else if (!FDefault && !FActive && listening) buttons.erase(it);
}

void TZButton::FocusMoved(QWidget* now) {
  auto* to = dynamic_cast<TZButton*>(now);
  // A button may stop listening while it is told.
  const std::vector<TZButton*> buttons = Listeners();
  // Loops over a copy because FocusChanged may call Listen, which changes the real list. The
  // button that gains the focus is told separately only when the copy doesn't hold it, so that it
  // is told once.
  for (TZButton* b : buttons) b->FocusChanged(now);
  if (to && std::find(buttons.begin(), buttons.end(), to) == buttons.end()) to->FocusChanged(now);
}

// The base destructor may move the focus; this button must not hear of it.
TZButton::~TZButton() {
  std::vector<TZButton*>& buttons = Listeners();
  buttons.erase(std::remove(buttons.begin(), buttons.end(), this), buttons.end());
}

int TZButton::TextsMeasured() { return gTextsMeasured; }

// For changes that may affect the content's size; the width is refitted first. Setters pass
// through here only when the stored value really needs it, to spare repaints.
void TZButton::Changed() {
  AdjustWidth();
  update();
}

// ---- Properties ------------------------------------------------------------

void TZButton::SetAutoWidth(bool on) { if (StoreProperty(FAutoWidth, on)) Changed(); }
void TZButton::SetReadOnly(bool on) {
  // leaveEvent does nothing while the button is read-only, so an old hover flag would otherwise
  // come back to life when read-only is switched off.
  if (on) FMouseOver = FMouseDown = false;
  if (StoreProperty(FReadOnly, on)) Changed();
}

QFont TZButton::Font() const { return FParentFont ? font() : FFont[lkNormal]; }
void TZButton::SetFont(const QFont& f) {
  // FParentFont goes along with the value because Font ignores FFont[lkNormal] while that flag is
  // set.
  if (StoreClearing(FParentFont, FFont[lkNormal], f)) Changed();
}
void TZButton::SetFontOver(const QFont& f) {
  if (StoreClearing(FFontOnlyOne, FFont[lkOver], f)) Changed();
}
void TZButton::SetFontDown(const QFont& f) {
  if (StoreClearing(FFontOnlyOne, FFont[lkDown], f)) Changed();
}
void TZButton::SetFontColor(TColor color) { if (StoreProperty(FFontColor, color)) Changed(); }
void TZButton::SetFontOnlyOne(bool on) { if (StoreProperty(FFontOnlyOne, on)) Changed(); }
void TZButton::SetParentFont(bool on) { if (StoreProperty(FParentFont, on)) Changed(); }

void TZButton::SetColor(TColor color) {
  if (StoreClearing(FParentColor, FColor[lkNormal], color)) Changed();
}
void TZButton::SetColor2(TColor color) { if (StoreProperty(FColor2[lkNormal], color)) Changed(); }
void TZButton::SetColorOver(TColor color) {
  // StyleOf overwrites the over and down colours while FColorOnlyOne is set, so the setters for
  // these colours hand over that flag too. The over and down fonts and brushes have flags of the
  // same kind.
  if (StoreClearing(FColorOnlyOne, FColor[lkOver], color)) Changed();
}
void TZButton::SetColorDown(TColor color) {
  if (StoreClearing(FColorOnlyOne, FColor[lkDown], color)) Changed();
}
void TZButton::SetColorOver2(TColor color) {
  if (StoreClearing(FColorOnlyOne, FColor2[lkOver], color)) Changed();
}
void TZButton::SetColorDown2(TColor color) {
  if (StoreClearing(FColorOnlyOne, FColor2[lkDown], color)) Changed();
}
void TZButton::SetColorOnlyOne(bool on) { if (StoreProperty(FColorOnlyOne, on)) Changed(); }
void TZButton::SetColorOverDark(int steps) { if (StoreProperty(FColorOverDark, steps)) Changed(); }
void TZButton::SetColorDownDark(int steps) { if (StoreProperty(FColorDownDark, steps)) Changed(); }
void TZButton::SetParentColor(bool on) { if (StoreProperty(FParentColor, on)) Changed(); }

void TZButton::SetBrushStyle(TBrushStyle style) { if (StoreProperty(FBrush[lkNormal], style)) Changed(); }
void TZButton::SetBrushStyleOver(TBrushStyle style) {
  if (StoreClearing(FBrushOnlyOne, FBrush[lkOver], style)) Changed();
}
void TZButton::SetBrushStyleDown(TBrushStyle style) {
  if (StoreClearing(FBrushOnlyOne, FBrush[lkDown], style)) Changed();
}
void TZButton::SetBrushOnlyOne(bool on) { if (StoreProperty(FBrushOnlyOne, on)) Changed(); }

void TZButton::SetPenColor(TColor color) { if (StoreProperty(FPenColor[lkNormal], color)) Changed(); }
void TZButton::SetPenColorOver(TColor color) { if (StoreProperty(FPenColor[lkOver], color)) Changed(); }
void TZButton::SetPenColorDown(TColor color) { if (StoreProperty(FPenColor[lkDown], color)) Changed(); }
void TZButton::SetPenWidth(int width) { if (StoreProperty(FPenWidth, width)) Changed(); }
void TZButton::SetMonoColor(TColor color) { if (StoreProperty(FMonoColor, color)) Changed(); }

void TZButton::SetCaption(std::string caption) {
  if (!StoreProperty(FCaption[lkNormal], caption)) return;
  // Done only when the caption changed. The normal caption alone defines the access key; the over
  // and down captions have no part in it.
  GrabAccessKey();
  Changed();
}

QString TZButton::ShownCaption() const {
  return WithoutAccessMarks(QString::fromStdString(FCaption[lkNormal]));
}

// The letter after a single "&" of the caption, with Alt, clicks the button.
void TZButton::GrabAccessKey() {
  // Most captions (a counter's among them) have no mark and held no key.
  if (FShortcutId == 0 && FCaption[lkNormal].find('&') == std::string::npos) return;
  if (FShortcutId != 0) releaseShortcut(FShortcutId);
  FShortcutId = 0;
  // Gives Alt with the marked letter, for example Alt+S for "&Save". A caption with only "&&"
  // gives an empty sequence, and then no key is held.
  const QKeySequence key = QKeySequence::mnemonic(QString::fromStdString(FCaption[lkNormal]));
  if (!key.isEmpty()) FShortcutId = grabShortcut(key);
}
void TZButton::SetCaptionOver(std::string caption) { if (StoreProperty(FCaption[lkOver], caption)) Changed(); }
void TZButton::SetCaptionDown(std::string caption) { if (StoreProperty(FCaption[lkDown], caption)) Changed(); }
void TZButton::SetCaptionX(int x) { if (StoreProperty(FCaptionX, x)) Changed(); }

void TZButton::SetGradient(TZGradient gradient) { if (StoreProperty(FGradient[lkNormal], gradient)) Changed(); }
void TZButton::SetGradientOver(TZGradient gradient) { if (StoreProperty(FGradient[lkOver], gradient)) Changed(); }
void TZButton::SetGradientDown(TZGradient gradient) { if (StoreProperty(FGradient[lkDown], gradient)) Changed(); }

void TZButton::SetOnFocusedShow(bool on) { if (StoreProperty(FOnFocusedShow, on)) Changed(); }
void TZButton::SetOnFocusedColor(TColor color) { if (StoreProperty(FOnFocusedColor, color)) Changed(); }
void TZButton::SetOnDefaultShow(bool on) { if (StoreProperty(FOnDefaultShow, on)) Changed(); }
void TZButton::SetOnDefaultColor(TColor color) { if (StoreProperty(FOnDefaultColor, color)) Changed(); }
void TZButton::SetDefault(bool on) {
  if (FDefault == on) return;
  FDefault = on;
  const QWidget* focus = QApplication::focusWidget();
  // While another button of this type in the same window has the focus, that one holds the active
  // role and FActive stays as it is. Otherwise the role follows the new default setting at once.
  if (!focus || focus->window() != window() || !dynamic_cast<const TZButton*>(focus)) FActive = on;
  Listen();
  WatchWindow();
  update();
}

void TZButton::SetImageList(TImageList* list) { if (StoreProperty(FImageList, list)) Changed(); }
void TZButton::SetImageIndex(int index) { if (StoreProperty(FImageIndex, index)) Changed(); }
void TZButton::SetPicture(const QImage& picture) {
  // A list picture wins over FPicture[lkNormal] in PictureOf, so a new picture must switch the
  // index off to be seen. A null picture leaves the index alone.
  if (!picture.isNull()) FImageIndex = -1;
  FPicture[lkNormal] = picture;
  Changed();
}
void TZButton::SetPictureOver(const QImage& picture) {
  FPicture[lkOver] = picture;
  Changed();
}
void TZButton::SetPictureDown(const QImage& picture) {
  FPicture[lkDown] = picture;
  Changed();
}
void TZButton::SetPicCenter(bool on) { if (StoreProperty(FPicCenter, on)) Changed(); }
// While the picture is centred its position is only stored.
void TZButton::SetPicX(int x) {
  if (FPicCenter) {
    FPicX = x;
    return;
  }
  if (StoreProperty(FPicX, x)) Changed();
}
void TZButton::SetPicY(int y) {
  if (FPicCenter) {
    FPicY = y;
    return;
  }
  if (StoreProperty(FPicY, y)) Changed();
}

// ---- Operations --------------------------------------------------------------

void TZButton::Click() {
  // The one gate for mouse, access key and Enter: a read-only or disabled button ignores them all
  // here.
  if (FReadOnly || !isEnabled()) return;
  if (OnClick) OnClick();
}

void TZButton::Popup() {
  // Opens the menu with its corner at the button's lower left.
  if (PopupMenu) PopupMenu->popup(mapToGlobal(QPoint(0, height())));
}

// Places the button relative to another widget, one letter for each step. The steps run in the
// order of the code, not of the letters, so a later one overrides an earlier: with both "x" and
// "r" the button ends up to the right of c.
void TZButton::Clip(const QWidget& c, std::string_view attributes, int spacing) {
  auto has = [&](char letter) { return attributes.find(letter) != std::string_view::npos; };
  if (has('p')) setParent(c.parentWidget());
  // Read after the change of parent, which moves the widget to the corner of its new parent.
  QRect r = geometry();
  const bool sized = has('s');
  // Sizes are settled before any position, because centring and placing to the left or above use
  // the button's own width and height. For c at x 10 with width 100 and a button of width 40, "c"
  // gives 10 + 30 = 40.
  if (sized || has('w')) r.setWidth(c.width());
  if (sized || has('h')) r.setHeight(c.height());
  if (has('x')) r.moveLeft(c.x());
  if (has('y')) r.moveTop(c.y());
  if (has('c')) r.moveLeft(c.x() + (c.width() - r.width()) / 2);
  if (has('m')) r.moveTop(c.y() + (c.height() - r.height()) / 2);
  // The margins count only when no spacing is given; the two are never added together.
  const QMargins m = FAlignWithMargins && spacing == 0 ? FMargins : QMargins();
  if (has('t')) r.moveTop(c.y() - r.height() - spacing - m.top());
  if (has('r')) r.moveLeft(c.x() + c.width() + spacing + m.right());
  if (has('b')) r.moveTop(c.y() + c.height() + spacing + m.bottom());
  if (has('l')) r.moveLeft(c.x() - r.width() - spacing - m.left());
  setGeometry(r);
  // Qt hides a widget when its parent changes, so it has to be shown again.
  if (has('p')) show();
}

// ---- Look ------------------------------------------------------------------------

TZButton::TLook TZButton::Look() const noexcept {
  // Disabled and read-only buttons keep the normal look even if the mouse flags are set.
  if (!isEnabled() || FReadOnly) return lkNormal;
  if (FMouseDown) return lkDown;
  if (FMouseOver) return lkOver;
  return lkNormal;
}

TZButton::TLookStyle TZButton::StyleOf(TLook look) {
  // The parent's colour is fetched on each call and written into the property itself, so the
  // stored normal colour follows the parent.
  if (FParentColor && parentWidget()) FColor[lkNormal] = ParentColorOf(parentWidget());
  TColor color[3] = {FColor[0], FColor[1], FColor[2]};
  TColor color2[3] = {FColor2[0], FColor2[1], FColor2[2]};
  // With the parent's colour in use the over and down colours are replaced even if FColorOnlyOne
  // is off; the shading below is then left out.
  if (FColorOnlyOne || FParentColor) {
    color[lkOver] = color[lkDown] = color[lkNormal];
    color2[lkOver] = color2[lkDown] = color2[lkNormal];
  }
  if (FColorOnlyOne) {
    // Only the first colour is shifted. The second keeps the normal value, so a gradient changes
    // at one end.
    color[lkOver] = ColorAdjustLuma(color[lkOver], -FColorOverDark);
    color[lkDown] = ColorAdjustLuma(color[lkDown], -FColorDownDark);
  }
  TLookStyle s;
  s.Color1 = ResolveColor(color[look]);
  s.Color2 = ResolveColor(color2[look]);
  s.Pen = ResolveColor(FPenColor[look]);
  s.Brush = FBrushOnlyOne ? FBrush[lkNormal] : FBrush[look];
  s.Gradient = FGradient[look];
  if (!isEnabled()) {
    s.Color1 = GrayColor(s.Color1);
    s.Pen = GrayColor(s.Pen);
    // Equal colours switch off the gradient branch in paintEvent, so a disabled button is filled
    // with the diagonal hatch set here.
    s.Color2 = s.Color1;
    s.Brush = bsBDiagonal;
  }
  s.Font = FFontOnlyOne || look == lkNormal ? Font() : FFont[look];
  // With the parent's font the text colour comes from the palette too, and FFontColor is not used.
  const QColor fc = FParentFont ? palette().color(QPalette::WindowText) : Q(FFontColor);
  s.FontColor = fc;
  if (!isEnabled()) {
    const TColor g = GrayColor(RGB(fc.red(), fc.green(), fc.blue()));
    s.FontColor = Q(g);
  }
  // An empty over or down caption means that the normal one stays.
  s.Caption = CaptionText(look != lkNormal && !FCaption[look].empty() ? FCaption[look] : FCaption[lkNormal]);
  return s;
}

QImage TZButton::PictureOf(TLook look, bool enabled) {
  QImage pic;
  TImageList* list = FImageList;
  // Only a picture index looks for a list.
  if (!list && FImageIndex >= 0)
    if (auto* panel = dynamic_cast<TZPanel*>(parentWidget())) list = panel->Images();
  // An index beyond the end of the list falls back to the button's own normal picture, as does a
  // missing list.
  if (FImageIndex >= 0 && list && FImageIndex < list->Count())
    pic = list->Image(FImageIndex);
  else
    pic = FPicture[lkNormal];
  // A picture set for the look replaces even one from the image list.
  if (look == lkOver && !FPicture[lkOver].isNull()) pic = FPicture[lkOver];
  if (look == lkDown && !FPicture[lkDown].isNull()) pic = FPicture[lkDown];
  if (pic.isNull()) return pic;
  TColor mono = clNone;
  if (!enabled)
    mono = 8421504;  // grey 808080
  else if (FMonoColor != clNone)
    mono = FMonoColor;
  if (mono == clNone) return pic;
  // Silhouette visits every pixel, so its last result is kept. The key covers the picture and the
  // colour; a change of either makes a new one.
  if (FSilhouette.Key != pic.cacheKey() || FSilhouette.Color != mono || FSilhouette.Image.isNull()) {
    FSilhouette.Key = pic.cacheKey();
    FSilhouette.Color = mono;
    FSilhouette.Image = Silhouette(pic, mono);
  }
  return FSilhouette.Image;
}

void TZButton::AdjustWidth() {
  // FAdjusting stops the resize below from coming back in here through resizeEvent.
  if (!FAutoWidth || FAdjusting) return;
  const int h = height();
  const QFont font = Font();
  const QFontMetrics fm(font);
  const QString caption = CaptionText(FCaption[lkNormal]);
  const QSize text = TextSize(font, fm, caption, width());
  // Only the normal caption and picture are measured, so the width does not jump when the mouse
  // enters or presses the button.
  const QImage pic = PictureOf(lkNormal, true);
  int w = h;
  if (FCaptionX != 0) {
    // The shift is added on one side and half the free height on the other: text 40 by 15, height
    // 25 and FCaptionX 10 give 40 + 10 + 5 = 55.
    w = text.width() + std::abs(FCaptionX) + (h - text.height()) / 2;
  } else {
    // The side margins together equal the space above and below the text: 40 + 25 - 15 = 50. A
    // picture 16 wide adds 16 and a gap of 8, giving 74; with FPicX 4 the width is 16 + 12 + 40 =
    // 68 instead.
    w = text.width() + h - text.height();
    if (!pic.isNull()) w = FPicX != 0 ? pic.width() + 3 * std::abs(FPicX) + text.width() : w + pic.width() + 8;
  }
  if (caption.isEmpty()) {
    // Without a caption the button is square, or as wide as its picture with the margins it has
    // above and below.
    w = h;
    if (!pic.isNull()) w = FPicX != 0 ? pic.width() + 2 * FPicX : pic.width() + h - pic.height();
  }
  if (w != width()) {
    // The resize repaints; the width it sets is the one the next paint asks for.
    FAdjusting = true;
    resize(w, h);
    FAdjusting = false;
  }
}

// ---- Painting ----------------------------------------------------------------------

void TZButton::paintEvent(QPaintEvent*) {
  const TLook look = Look();
  const bool enabled = isEnabled();
  const TLookStyle s = StyleOf(look);
  AdjustWidth();
  // Read only after AdjustWidth, which may just have resized the button.
  const int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  QPainter p(this);

  // Background.
  if (s.Gradient != zgNone && s.Color1 != s.Color2) {
    TFaceCache& face = FFace[look];
    // One finished face is kept for each look and painted again only when size, colours or
    // gradient differ, so moving the mouse in and out doesn't recompute it.
    if (face.Image.size() != size() || face.From != s.Color1 || face.To != s.Color2 || face.Gradient != s.Gradient) {
      face.Image = QImage(size(), QImage::Format_RGB32);
      PaintFace(face.Image, s.Gradient, s.Color1, s.Color2);
      face.From = s.Color1;
      face.To = s.Color2;
      face.Gradient = s.Gradient;
    }
    p.drawImage(0, 0, face.Image);
  } else {
    p.fillRect(QRect(0, 0, w + 1, h + 1), QBrush(Q(s.Color1), s.Brush == bsSolid ? Qt::SolidPattern : Qt::BDiagPattern));
  }

  // Picture.
  const QImage pic = PictureOf(look, enabled);
  const bool hasCaption = !s.Caption.isEmpty();
  // Shifts picture and caption together while the button is down; the frame stays in place.
  const int down = look == lkDown ? FDownOnClick : 0;
  if (!pic.isNull()) {
    // A negative FPicX counts from the right edge: -4 with a picture 16 wide on a button of 100
    // gives 80.
    int y = FPicY, x = FPicX < 0 ? w + FPicX - pic.width() : FPicX;
    if (FPicCenter) {
      x = (w - pic.width()) / 2;
      y = !hasCaption ? (h - pic.height()) / 2 : (FPicY != 0 ? FPicY : 12);
    } else {
      if (y == 0) y = (h - pic.height()) / 2;
      // Zero means automatic, so the left margin equals the top one: a picture 16 high on a height
      // of 25 sits at 4, 4.
      if (x == 0) x = y;
    }
    p.drawImage(x + down, y + down, pic);
  }

  // Frame.
  if (FPenWidth > 0) {
    QPen pen(Q(s.Pen));
    pen.setWidth(FPenWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its line, so a wider frame is moved inward by half its width to lie
    // wholly inside. With a pen of 3 on a width of 75 the rectangle starts at 1.5 and is 72 wide,
    // and the stroke runs from 0 to 75.
    const qreal half = FPenWidth / 2.0;
    if (FPenWidth == 1)
      p.drawRect(0, 0, w - 1, h - 1);
    else
      p.drawRect(QRectF(half, half, w - FPenWidth, h - FPenWidth));
  }

  // Caption.
  if (hasCaption) {
    p.setFont(s.Font);
    p.setPen(s.FontColor);
    const QFontMetrics fm(s.Font);
    int offset = 0;
    // An offset of 0 means that no picture stands beside the text, so a picture as high as the
    // button gets at least 1.
    if (!pic.isNull() && !FPicCenter) offset = FPicX != 0 ? FPicX : std::max(1, std::abs((h - pic.height()) / 2));
    // The height that a centred picture takes from the top; the caption is centred in the rest. A
    // picture 16 high at the default 12 gives 28, and in a height of 60 a line of 15 starts at 17
    // / 2 + 28 = 36.
    const int t = FPicCenter && !pic.isNull() ? (FPicY > 0 ? FPicY : 12) + pic.height() : 0;
    if (!Multiline(s.Caption)) {
      const int tw = TextSize(s.Font, fm, s.Caption, w).width(), th = fm.height();
      int a;
      // Width 100 and text 40 give 30 without a picture. With a picture 16 wide and an offset of 4
      // the text starts at (100 - 64) / 2 + 20 = 38, centred in the room right of the picture. An
      // offset of -4 puts the picture at the right and the text at 18 + 4 = 22.
      if (offset == 0)
        a = (w - tw) / 2;
      else if (offset > 0)
        a = std::max(offset, (w - (2 * offset + pic.width() + tw)) / 2 + offset + pic.width());
      else
        a = (w + 2 * offset - pic.width() - tw) / 2 - offset;
      const int b = (FPicCenter && !pic.isNull() ? (h - t - th) / 2 + t : (h - th) / 2) + down;
      // Zero keeps the computed place, a positive FCaptionX is the left edge, and a negative one
      // ends the text that far from the right edge.
      const int x = (FCaptionX == 0 ? a : FCaptionX > 0 ? FCaptionX : w + FCaptionX - tw) + down;
      p.drawText(QRect(x, b, tw + 1, th), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic,
                 s.Caption);
    } else {
      QString text = s.Caption;
      text.remove(QLatin1Char('\r'));
      const QSize size = TextSize(s.Font, fm, s.Caption, w);
      const int top = t + (h - t - size.height()) / 2 + down;
      QRect box(down, top, w, size.height());
      int align = Qt::AlignHCenter;
      if (FCaptionX > 0) {
        box.setLeft(FCaptionX + down);
        align = Qt::AlignLeft;
      } else if (FCaptionX < 0) {
        // The right edge of a QRect is its last pixel, hence the -1: width 100 and FCaptionX -5
        // give 94, leaving five pixels free.
        box.setRight(w + FCaptionX - 1 + down);
        align = Qt::AlignRight;
      }
      p.drawText(box, align | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic, text);
    }
  }

  p.setBrush(Qt::NoBrush);
  // Drawn one pixel inside the edge, so it stays visible next to the default frame, which lies on
  // the edge and is drawn last.
  if (hasFocus() && FOnFocusedShow) {
    p.setPen(Q(FOnFocusedColor));
    p.drawRect(1, 1, w - 3, h - 3);
  }
  if (FActive && FOnDefaultShow) {
    p.setPen(Q(FOnDefaultColor));
    p.drawRect(0, 0, w - 1, h - 1);
  }
}

// ---- Events ----------------------------------------------------------------------

void TZButton::enterEvent(QEnterEvent* event) {
  if (!FReadOnly) {
    FMouseOver = true;
    update();
  }
  QWidget::enterEvent(event);
}

void TZButton::leaveEvent(QEvent* event) {
  if (!FReadOnly) {
    FMouseOver = false;
    update();
  }
  QWidget::leaveEvent(event);
}

void TZButton::mousePressEvent(QMouseEvent* event) {
  if (!FReadOnly) {
    // Any mouse button shows the down look; which one it was matters only on release.
    FMouseDown = true;
    update();
  }
  event->accept();
}

void TZButton::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasDown = FMouseDown;
  // Cleared before the read-only test and before Click, so a handler that opens a dialog doesn't
  // leave the button looking pressed.
  FMouseDown = false;
  if (FReadOnly) return;
  update();
  // Leaving the button before letting go cancels the click, and a release without a press on this
  // button does nothing.
  if (wasDown && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Click();
}

void TZButton::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void TZButton::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

void TZButton::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
      update();
      break;
    case QEvent::FontChange:
      // A new font may need another width, while a change of colour or enabled state only needs a
      // repaint.
      Changed();
      break;
    case QEvent::ParentChange:
      // The new parent may belong to another window and may bring another colour or image list.
      WatchWindow();
      Changed();
      break;
    default:
      break;
  }
  QWidget::changeEvent(event);
}

void TZButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Sizes set from outside are corrected at once when automatic width is on.
  if (!FAdjusting) AdjustWidth();
}

void TZButton::showEvent(QShowEvent* event) {
  // Catches a change of window caused by moving a parent further up, for which this button gets no
  // ParentChange.
  WatchWindow();
  QWidget::showEvent(event);
}

bool TZButton::event(QEvent* event) {
  if (event->type() == QEvent::Shortcut && static_cast<QShortcutEvent*>(event)->shortcutId() == FShortcutId) {
    Click();
    return true;
  }
  return QWidget::event(event);
}

void TZButton::FocusChanged(QWidget* now) {
  // Every button hears of every focus move: the cheap test first.
  const bool active = dynamic_cast<TZButton*>(now) ? now == this : FDefault;
  // With OK as default, a move of the focus to the button Cancel turns OK's flag off and Cancel's
  // on. A move on to an edit turns both back, since then only the default button counts as active.
  if (active == FActive) return;
  // When the focus leaves for another window or application, the button that was active keeps its
  // look.
  if (!now || now->window() != window()) return;
  FActive = active;
  Listen();
  update();
}

// Enter reaches the window when the focused control leaves it unused (an
// edit, a painted button); the default button that shows the default frame
// takes it there.
void TZButton::WatchWindow() {
  QWidget* w = window();
  // A button without a parent is its own window and needs no filter. The filter is taken off the
  // old window first, so that Enter there no longer clicks this button.
  if (w == this || w == FWatchedWindow) return;
  if (FWatchedWindow) FWatchedWindow->removeEventFilter(this);
  FWatchedWindow = w;
  w->installEventFilter(this);
}

bool TZButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FWatchedWindow && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter on the number pad carries the keypad modifier, which must not count as a key held down
    // with it.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    // FActive is off while another button of this type has the focus, so the default button
    // doesn't take Enter then. Once these tests pass the key is used up, even if Click ignores it
    // because the button is read-only or disabled.
    if (enter && mods == Qt::NoModifier && FActive && FDefault && isVisible()) {
      Click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace plat::gui
