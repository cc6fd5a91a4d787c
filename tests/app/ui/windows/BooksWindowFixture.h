#pragma once
// Windows over books: the Qt application first, then the engine with its
// SQL layer, then the books module (without books, or the sample books S0
// opened), so that they go in the reverse order.
#include "engine/sql/VLMSQLEngine.h"
#include "tests/app/data/books/SampleBooksFixture.h"
#include "tests/platform/gui/QtFixture.h"

namespace quvtest {

struct TSqlFirst {
  vlm::TVLMSQLEngineScope sql;
};

class TBooksWindowTest : public TQtAppFirst, public TSqlFirst, public BooksModuleTest {};
class TSampleWindowTest : public TQtAppFirst, public TSqlFirst, public SampleBooksTest {};

}  // namespace quvtest
