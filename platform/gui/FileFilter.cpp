/*
 * Splits a filter at its bars and turns each description and its masks into one Qt entry.
 */
#include "platform/gui/FileFilter.h"

namespace plat::gui {

QStringList QtNameFilters(std::string_view Filter) {
  QStringList filters;
  if (Filter.empty()) return filters;
  const QStringList parts = QString::fromUtf8(Filter.data(), static_cast<qsizetype>(Filter.size())).split('|');
  // "Text|*.txt|Backup" has three parts: i = 0 gives "Text (*.txt)", i = 2 finds no masks and
  // gives "Backup (*)".
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    QStringList masks;
    if (i + 1 < parts.size())
      for (const QString& mask : parts[i + 1].split(';', Qt::SkipEmptyParts)) masks << mask.trimmed();
    if (masks.isEmpty()) masks << QStringLiteral("*");
    filters << parts[i].trimmed() + QStringLiteral(" (") + masks.join(' ') + QLatin1Char(')');
  }
  return filters;
}

}  // namespace plat::gui
