#include "app/ui/DataToolPages.h"

namespace quv {

namespace {
IDataToolPages*& Current() {
  static IDataToolPages* pages = nullptr;
  return pages;
}
}  // namespace

IDataToolPages* DataToolPages() { return Current(); }
void SetDataToolPages(IDataToolPages* Pages) { Current() = Pages; }

}  // namespace quv
