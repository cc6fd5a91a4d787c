/*
 * Prints text line by line with a QPainter on a QPrinter, tracking the top of the next line in
 * device pixels. BeginDoc creates both objects and EndDoc drops them; outside that span the font,
 * line and page calls do nothing. A font therefore has to be set after BeginDoc, which starts with
 * a new painter.
 */
#include "platform/gui/QtLinePrinter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include "platform/os/Exception.h"

namespace plat::gui {

TQtLinePrinter::TQtLinePrinter(std::string pdfFile) : FPdfFile(std::move(pdfFile)) {}

TQtLinePrinter::~TQtLinePrinter() {
  if (FPainter && FPainter->isActive()) FPainter->end();
}

void TQtLinePrinter::BeginDoc(const std::string& title) {
  // The old painter must go before the printer it draws on is replaced.
  FPainter.reset();
  FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!FPdfFile.empty()) {
    FPrinter->setOutputFormat(QPrinter::PdfFormat);
    FPrinter->setOutputFileName(QString::fromStdString(FPdfFile));
  }
  FPrinter->setDocName(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  FPainter = std::make_unique<QPainter>();
  if (!FPainter->begin(FPrinter.get())) {
    FPainter.reset();
    throw plat::os::Exception(FPdfFile.empty() ? "Der Drucker kann nicht ge\xC3\xB6" "ffnet werden."
                                               : "Die Datei \"" + FPdfFile + "\" kann nicht geschrieben werden.");
  }
  FY = 0;
  NewLineHeight();
}

void TQtLinePrinter::NewLineHeight() {
  // Measured against the printer, so the heights are in its pixels and not the screen's.
  const QFontMetrics metrics(FPainter->font(), FPrinter.get());
  FLineHeight = metrics.lineSpacing();
  FAscent = metrics.ascent();
}

void TQtLinePrinter::SetFont(const std::string& name, int points) {
  if (!FPainter) return;
  QFont font(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), points);
  font.setFixedPitch(true);
  font.setStyleHint(QFont::TypeWriter);
  FPainter->setFont(font);
  NewLineHeight();
}

void TQtLinePrinter::WriteLine(std::string_view text) {
  if (!FPainter) return;
  const int pageHeight = FPrinter->pageLayout().paintRectPixels(FPrinter->resolution()).height();
  // With a page of 1000 and lines of 300, lines start at 0, 300 and 600; the next would end at
  // 1200 and moves to a new page. The test for FY > 0 keeps a line taller than the page from
  // feeding an empty one.
  if (FY > 0 && FY + FLineHeight > pageHeight) FormFeed();
  // drawText takes the baseline, hence the ascent added to the line's top.
  FPainter->drawText(0, FY + FAscent, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  FY += FLineHeight;
}

void TQtLinePrinter::FormFeed() {
  if (!FPainter) return;
  FPrinter->newPage();
  FY = 0;
}

void TQtLinePrinter::EndDoc() {
  if (!FPainter) return;
  FPainter->end();
  FPainter.reset();
  FPrinter.reset();
}

}  // namespace plat::gui
