#pragma once
// File-dialog filters as the program writes them, "Text|*.txt|Backup|*.cds;*.tab"
// (description and masks in turns, masks separated by ";"), in Qt's form:
// one "Text (*.txt)" entry per pair, masks separated by blanks. A
// description without masks offers every file.
#include <QStringList>
#include <string_view>

namespace plat::gui {

QStringList QtNameFilters(std::string_view Filter);

}  // namespace plat::gui
