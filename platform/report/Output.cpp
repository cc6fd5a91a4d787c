/*
 * Draws the display lists of a prepared report with QPainter, on a painter handed in, a printer or
 * a PDF file. The three public functions differ in how they set up the device; each hands it to a
 * TPainterPages, which scales the report's fonts once and then turns millimetres into device
 * pixels item by item. Page layout and resolution are set before a painter begins, since the
 * drawing scale is computed from the device's resolution.
 */
#include "platform/report/Output.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QTextDocument>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/report/Expression.h"
#include "platform/report/Template.h"

namespace plat::report {
namespace {

// In millimetres. Report.cpp measures text heights with the same gap; if the two values differ,
// lines wrap here in other places than they were measured.
constexpr double TextGap = 0.5;

// Width and Height are the page as printed, while the page size wants the upright sheet: a
// landscape page of 297 x 210 goes in as 210 x 297 and the orientation turns it back.
QPageLayout Layout(const TPreparedReport& R) {
  const QSizeF paper = R.Landscape ? QSizeF(R.Height, R.Width) : QSizeF(R.Width, R.Height);
  const QPageSize size(paper, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
  return QPageLayout(size, R.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                     QPageLayout::Millimeter);
}

int QtFlags(uint16_t F) {
  int f = (F & alHMask) == alRight ? Qt::AlignRight : (F & alHMask) == alCenter ? Qt::AlignHCenter : Qt::AlignLeft;
  f |= (F & alVMask) == alBottom ? Qt::AlignBottom : (F & alVMask) == alVCenter ? Qt::AlignVCenter : Qt::AlignTop;
  if (F & alWrap) f |= Qt::TextWordWrap;
  return f;
}

// One painter pass over many pages keeps its fonts.
class TPainterPages {
public:
  TPainterPages(QPainter& P, const TPreparedReport& R, double PixelsPerMm) : FP(P), FR(R), FScale(PixelsPerMm) {
    const int dpi = P.device() ? P.device()->logicalDpiY() : 96;
    for (const TFontSpec& s : R.Fonts) {
      QFont f(QString::fromStdString(s.Family));
      f.setBold(s.Bold);
      // Qt turns points into pixels by the device's dpi, so the size carries the zoom: 10 points
      // at 96 dpi and twice the natural scale (7.56 pixels per mm) become 20; at the natural scale
      // they stay 10.
      f.setPointSizeF(s.Size * 25.4 * PixelsPerMm / dpi);
      FFonts.push_back(f);
    }
  }

  void Draw(int Index, QPointF Origin) {
    const TPage& page = FR.Pages.at(static_cast<size_t>(Index));
    const double k = FScale;
    auto rect = [&](const TItem& it) {
      return QRectF(Origin.x() + it.X * k, Origin.y() + it.Y * k, it.W * k, it.H * k);
    };
    for (const TItem& it : page.Items) {
      switch (it.Kind) {
        case TItemKind::Text:
          // The painter's state changes only where the text's does.
          if (it.Font != FFont) FP.setFont(FFonts[it.Font]), FFont = it.Font;
          if (it.Color != FPen) FP.setPen(QColor::fromRgba(it.Color)), FPen = it.Color;
          FP.drawText(rect(it).adjusted(TextGap * k, 0, -TextGap * k, 0), QtFlags(it.Flags),
                      QString::fromUtf8(page.Text(it).data(), static_cast<qsizetype>(it.Length)));
          break;
        case TItemKind::Line:
          // Thinner than a device pixel: a one-pixel line rather than none.
          FP.setPen(QPen(QColor::fromRgba(it.Color), it.Pen * k < 1 ? 0.0 : it.Pen * k));
          // The pen now has the line's width and colour, so the remembered text colour no longer
          // holds.
          FPen = 0;
          FP.drawLine(QPointF(Origin.x() + it.X * k, Origin.y() + it.Y * k),
                      QPointF(Origin.x() + (it.X + it.W) * k, Origin.y() + (it.Y + it.H) * k));
          break;
        case TItemKind::Rect: FP.fillRect(rect(it), QColor::fromRgba(it.Color)); break;
        case TItemKind::Picture:
          if (it.Offset < FR.Pictures.size()) FP.drawImage(rect(it), FR.Pictures[it.Offset]);
          break;
        case TItemKind::Rich: {
          QTextDocument doc;
          doc.setHtml(QString::fromUtf8(page.Text(it).data(), static_cast<qsizetype>(it.Length)));
          // Documents lay out at 96 pixels per inch.
          const double s = k * 25.4 / 96.0;
          // In document units, as the painter is scaled by s below: an object 50.8 mm wide gives
          // 192 units at any zoom.
          doc.setTextWidth(it.W / s * k);
          FP.save();
          FP.translate(Origin.x() + it.X * k, Origin.y() + it.Y * k);
          FP.scale(s, s);
          doc.drawContents(&FP, QRectF(0, 0, it.W * k / s, it.H * k / s));
          FP.restore();
          FFont = UINT32_MAX;
          FPen = 0;
          break;
        }
      }
    }
  }

private:
  QPainter& FP;
  const TPreparedReport& FR;
  double FScale;
  std::vector<QFont> FFonts;
  // What the painter has now; 0 and UINT32_MAX: not known.
  uint32_t FFont = UINT32_MAX, FPen = 0;
};

}  // namespace

void DrawPage(QPainter& Painter, const TPreparedReport& Report, int Index, double PixelsPerMm, QPointF Origin) {
  TPainterPages(Painter, Report, PixelsPerMm).Draw(Index, Origin);
}

void Print(const TPreparedReport& Report, QPrinter& Printer, int Copies, int From, int To) {
  const int count = static_cast<int>(Report.Pages.size());
  // With 5 pages, 0 and 0 become 1 to 5, and 3 to 9 becomes 3 to 5; 7 to 9 becomes 7 to 5 and is
  // refused, as is a report without pages.
  if (From <= 0) From = 1;
  if (To <= 0 || To > count) To = count;
  if (Copies < 1 || From > To) throw EReportError("Nothing to print: pages " + std::to_string(From) + " to " +
                                                  std::to_string(To) + " of " + std::to_string(count));
  // The items' positions already include the template's margins, so the origin must be the paper's
  // corner, not the printable area's.
  Printer.setFullPage(true);
  Printer.setPageLayout(Layout(Report));
  // Copies are laid out here: not every printer makes them itself.
  Printer.setCopyCount(1);
  QPainter p;
  if (!p.begin(&Printer)) throw EReportError("The printer \"" + Printer.printerName().toStdString() + "\" does not start");
  TPainterPages pages(p, Report, Printer.resolution() / 25.4);
  bool first = true;
  // Copies come out collated: two copies of pages 1 to 2 print as 1 2 1 2. A new page is begun
  // before each page but the first, which leaves no blank sheet at the end.
  for (int c = 0; c < Copies; ++c)
    for (int i = From; i <= To; ++i) {
      if (!first) Printer.newPage();
      first = false;
      pages.Draw(i - 1, {});
    }
  p.end();
}

void ExportPdf(const TPreparedReport& Report, const std::string& FileName, const std::string& Title,
               const std::string& Creator) {
  if (Report.Pages.empty()) throw EReportError("The report has no pages");
  // The data goes to a temporary file that replaces the target at commit(); an exception before
  // that leaves an existing file as it was.
  QSaveFile file(QString::fromStdString(FileName));
  if (!file.open(QIODevice::WriteOnly))
    throw EReportError("Cannot write \"" + FileName + "\": " + file.errorString().toStdString());
  {
    QPdfWriter writer(&file);
    writer.setPageLayout(Layout(Report));
    writer.setTitle(QString::fromStdString(Title));
    writer.setCreator(QString::fromStdString(Creator));
    writer.setResolution(600);
    QPainter p;
    if (!p.begin(&writer)) throw EReportError("Cannot write \"" + FileName + "\"");
    TPainterPages pages(p, Report, writer.resolution() / 25.4);
    for (int i = 0; i < static_cast<int>(Report.Pages.size()); ++i) {
      if (i > 0) writer.newPage();
      pages.Draw(i, {});
    }
    // Ending the painter completes the PDF, so it has to come before commit().
    p.end();
  }
  if (!file.commit()) throw EReportError("Cannot write \"" + FileName + "\": " + file.errorString().toStdString());
}

}  // namespace plat::report
