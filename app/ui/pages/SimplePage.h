#pragma once
// What the posting rules read of the simple-posting page, answered from the
// main window's controls (BooksHooks.h).
#include "app/data/books/BooksHooks.h"
#include "app/ui/MainWindow.h"

namespace quv {

class TKaduMain::TSimplePage : public ISimplePostingPage {
public:
  explicit TSimplePage(TKaduMain& Owner) : FOwner(Owner) {}
  bool Showing() override;
  std::string GKto() override;
  std::string BetrEin() override;
  std::string BetrAus() override;
  plat::db::TDataSet* aBuch() override { return &FOwner.aBuch; }
  std::string BKonto() override;
  std::string NaviFilter() override;

private:
  TKaduMain& FOwner;
};

}  // namespace quv
