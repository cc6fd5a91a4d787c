#pragma once
// The engine as the books benchmarks run it, for the whole run: with its SQL
// layer, headless engine windows and a scripted message backend that
// answers the books' questions.
#include "engine/components/VLMHeadlessWindows.h"
#include "engine/sql/VLMSQLEngine.h"
#include "platform/gui/base/ScriptedMessageUI.h"

namespace quvbench {

struct TBooksEngine {
  vlm::TVLMSQLEngineScope Engine;
  vlm::TVLMHeadlessWindows Windows;
  vlm::TVLMEngineWindowsScope WindowsScope{Windows};
  plat::gui::TScriptedMessageUI Ui;
};

inline TBooksEngine& BooksEngine() {
  static TBooksEngine engine;
  return engine;
}

}  // namespace quvbench
