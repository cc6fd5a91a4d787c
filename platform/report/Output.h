#pragma once
// Output of a prepared report: a page drawn with QPainter at any scale, the
// pages printed on a QPrinter, or written to a PDF file page by page.
#include <string>

#include <QPointF>

#include "platform/report/Pages.h"

class QPainter;
class QPrinter;

namespace plat::report {

// Draws page Index (from 0) with its top left corner at Origin, PixelsPerMm
// device pixels to the millimetre.
void DrawPage(QPainter& Painter, const TPreparedReport& Report, int Index, double PixelsPerMm,
              QPointF Origin = {});

// Prints copies of the pages From to To (from 1; 0 for the first or last
// page) on the printer as it is set up, without a dialog. Raises
// EReportError for an empty range or a printer that does not start.
void Print(const TPreparedReport& Report, QPrinter& Printer, int Copies = 1, int From = 0, int To = 0);

// Writes the pages to a PDF file; the file appears whole or not at all.
void ExportPdf(const TPreparedReport& Report, const std::string& FileName, const std::string& Title = {},
               const std::string& Creator = {});

}  // namespace plat::report
