#pragma once
// Rich text in the RTF format, read into a QTextDocument and written back.
// The note editor stores its text this way, and the reports print the
// client's header from the same bytes.
//
// What is kept: fonts (\fonttbl, \f, \deff), sizes in half points (\fs),
// bold, italic and underline with their ends (\b, \i, \ul, \ulnone, \plain),
// colours (\colortbl, \cf), paragraphs (\pard, \par) with their alignment
// (\ql, \qc, \qr, \qj) and indents in twips (\fi, \li, \ri), bullets (a
// \pn group with \pnlvlblt; the {\pntext ...} that shows the bullet is
// skipped), line breaks (\line), tabs (\tab), characters as \'xx in
// Windows-1252 or \uN with \ucN alternatives, and the escapes \{, \}, \\.
// Everything else is dropped: destinations marked {\* ...} and known
// non-text ones (pictures, style sheet, document information, headers,
// footers) with all they hold; fields, tables and objects keep their
// visible text; unknown control words are ignored.
//
// Units in the document: font sizes in points; paragraph indents (the block
// format's left and right margins and text indent) in pixels at 96 dpi, so a
// twip is 1/15 pixel and a point 4/3 pixel.
//
// Invariants:
//   1. The reader never reads outside its input and never fails on it:
//      damaged input (unbalanced braces, a cut-off control word, groups
//      nested deeper than it follows) ends the read, keeping what was read.
//   2. The writer writes only what the reader reads, so writing a document
//      read by the reader and reading it again gives the same document.
//   3. The writer's output is 7-bit ASCII: characters that Windows-1252
//      holds are written as \'xx, all others as \uN followed by "?".
#include <QString>
#include <string>
#include <string_view>

class QFont;
class QTextDocument;

namespace plat::rtf {

// Whether the bytes begin as an RTF document does ("{\rtf").
bool IsRtf(std::string_view bytes) noexcept;

// Replaces the document's content by the RTF text. True when the bytes are
// RTF and were read to their closing brace; false when they are no RTF (the
// document is then left empty) or ended early (the document holds what was
// read up to there).
bool Read(std::string_view rtf, QTextDocument& document);

// The document as RTF. Fonts and sizes a fragment does not set are those of
// the document's default font.
std::string Write(const QTextDocument& document);

// Plain text as RTF: each line a paragraph in the given font.
std::string FromPlainText(const QString& text, const QFont& font);

}  // namespace plat::rtf
