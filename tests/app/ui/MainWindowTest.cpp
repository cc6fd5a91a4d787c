// The main window's frame over the books: its pages, the lists bound to the
// data module's tables, the journal page's boxes and pick lists, and the
// collective-account panel that the posting rules refresh.
#include <gtest/gtest.h>

#include <QTabBar>

#include "app/data/books/CommandWords.h"
#include "app/data/services/FormatSettings.h"
#include "app/data/services/Texts.h"
#include "app/ui/DBFrame.h"
#include "app/ui/DBNavi.h"
#include "platform/gui/DBGrid.h"
#include "platform/gui/ZPanel.h"
#include "tests/app/ui/MainWindowFixture.h"

namespace quvtest {
namespace {

// The field names of a layout text "Ref:60,Datum:75".
std::string Columns(const std::string& Pos) {
  // Each pass copies the text from i up to the next colon and then jumps past the next comma. For
  // "Ref:60,Datum:75" the first pass finds the colon at 3 and the comma at 6 and takes "Ref"; the
  // second starts at 7, takes "Datum", finds no comma and stops. Every entry needs its colon, or
  // the name would run on into the following entry. An empty layout gives an empty string.
  std::string out;
  for (size_t i = 0; i < Pos.size();) {
    const size_t colon = Pos.find(':', i), comma = Pos.find(',', i);
    out += (out.empty() ? "" : ",") + Pos.substr(i, colon - i);
    if (comma == std::string::npos) break;
    i = comma + 1;
  }
  return out;
}

TEST_F(MainWindowTest, OpenBooksShowTheSixPagesOnTheJournalPage) {
  quv::TPageControl& pc = *W().PageControl1;
  ASSERT_EQ(pc.count(), 6);
  // The ampersands mark the keyboard shortcuts; tabText returns them with the caption, so they
  // belong to the expected text.
  const char* captions[] = {"&Journal Buchung", "&Einfache Buchung", "&Konto", "Kosten&stelle", "&MwSt", "M&andant"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pc.tabText(i).toStdString(), captions[i]);
  EXPECT_TRUE(pc.isVisible());
  EXPECT_FALSE(W().lPgTitel->isVisible());
  EXPECT_EQ(W().lPgTitel->text().toStdString(), "QUV2");
  EXPECT_EQ(pc.currentWidget(), W().TabJournal);
  EXPECT_EQ(W().BuchTool->parentWidget(), W().TabJournal);
  EXPECT_EQ(W().lTitel->text().toStdString(), "");
  EXPECT_FALSE(W().btRef->isVisible());
  // Closing the books hides the pages behind the big title.
  dbm->VlmDatabase1->Close();
  EXPECT_FALSE(pc.isVisible());
  EXPECT_TRUE(W().lPgTitel->isVisible());
}

TEST_F(MainWindowTest, TheListsAreBoundAsTheWindowShows) {
  struct Case {
    quv::TDBFrame* Frame;
    plat::db::TDataSet* Table;
    const char* Columns;
    const char* Export;
  };
  // Both journal lists share one layout, and they export the same fields that they show.
  const char* jou = "Ref,Datum,Beleg,MwSt,SKto,HKto,Text,Betrag,Kst";
  // The account list exports three more fields than it shows, and the list on aMwst has no export
  // fields at all.
  const Case cases[] = {
      {W().fJournal, dbm->aJournal.get(), jou, jou},
      {W().fBuch, dbm->aJournal.get(), jou, jou},
      {W().fKonto, dbm->aKonto.get(), "KtoNr,Synonym,Kat,Art,Bezeichnung,BetrVj",
       "KtoNr,Synonym,Kat,Art,Bezeichnung,BetrVj,BetrB,BetrBz,MwSt"},
      {W().fKst, dbm->aKst.get(), "Nr,Bezeichnung", "Nr,Bezeichnung"},
      {W().fMwst, dbm->aMwst.get(), "Code,Text,Kat,Typ,Satz,Kto", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Frame->objectName().toStdString());
    EXPECT_EQ(c.Frame->Navi().DataSet(), c.Table);
    // The layout names the fields as the table spells them.
    EXPECT_EQ(quv::LowerCase(Columns(c.Frame->getPos())), quv::LowerCase(c.Columns));
    // Unlike the layout above, the export list is compared with its exact spelling.
    EXPECT_EQ(c.Frame->Navi().ExportFelder, c.Export);
    EXPECT_TRUE(c.Frame->AutoPosx());
  }
}

TEST_F(MainWindowTest, EnteringTheJournalPageShowsTheBoxesOfTablesWithRowsAndFillsThePickLists) {
  struct Case {
    bool Kst, Mwst;
  };
  // The order matters: the rows of Mwst are deleted in the last case and never put back, so the
  // cases that need them have to run first. Kst is emptied and refilled in every pass.
  for (const Case& c : {Case{false, true}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(std::to_string(c.Kst) + std::to_string(c.Mwst));
    dbm->exec("delete from Kst");
    if (c.Kst) dbm->exec("insert into Kst (Nr, Bezeichnung) values ('K1', 'Schule')");
    if (!c.Mwst) dbm->exec("delete from Mwst");
    // The rows were changed by SQL statements, so both tables are read again before the page
    // decides which boxes to show.
    for (auto* t : {dbm->aKst.get(), dbm->aMwst.get()}) t->Refresh();
    W().TabJournalEnter();
    // isVisibleTo asks whether the box would show if pJouEdit did, so the result depends on the
    // box's own state and not on whether the window is on screen.
    EXPECT_EQ(W().eKst->isVisibleTo(W().pJouEdit), c.Kst);
    EXPECT_EQ(W().lKst->isVisibleTo(W().pJouEdit), c.Kst);
    EXPECT_EQ(W().eMwSt->isVisibleTo(W().pJouEdit), c.Mwst);
    EXPECT_EQ(W().lMwst->isVisibleTo(W().pJouEdit), c.Mwst);
  }
  std::vector<std::string> items;
  for (int i = 0; i < W().eSKto->count(); ++i) items.push_back(W().eSKto->itemText(i).toStdString());
  // The list starts with "*", then the account numbers in ascending order, then the synonyms.
  // "POST" stands before "ERL" because the synonyms follow their accounts, 1020 before 3200, and
  // not the alphabet.
  EXPECT_EQ(items, (std::vector<std::string>{"*", "1000", "1020", "2000", "2200", "3000", "3200", "4000",
                                             "E 0290.3100", "R 0290.4100", "POST", "ERL"}));
  EXPECT_EQ(W().eHKto->count(), static_cast<int>(items.size()));
}

TEST_F(MainWindowTest, TheJournalsQuickFilterSitsBelowItsGridAndShowsOnDemand) {
  QWidget* bar = W().fJournal->QuickEdit().parentWidget();
  EXPECT_FALSE(bar->isVisible());
  Click(W().btQFilterShow);
  ASSERT_TRUE(bar->isVisible());
  // y grows downwards, so the larger value is the lower position.
  EXPECT_GT(bar->y(), W().fJournal->Grid().y());
  Click(W().btQFilterShow);
  EXPECT_FALSE(bar->isVisible());
}

TEST_F(MainWindowTest, TheCollectiveAccountPanelShowsANonZeroBalance) {
  // The balance text depends on the separators in force. They are pinned here so that "12.50"
  // comes out the same on every machine, and pinned has to live until the label has been read.
  quv::TFormatSettings point = quv::FormatSettings();
  point.DecimalSeparator = '.';
  point.ThousandSeparator = '\'';
  const quv::TScopedFormatSettings pinned(point);
  // The second account is the credit side, so 12.50 booked to "*" there shows as "H 12.50". The
  // reverse posting below brings the balance back to 0, which hides the panel.
  Post(Day(2024, 5, 20), "1000", "*", 12.50, "offen");
  EXPECT_TRUE(W().pSammel->isVisibleTo(W().pJouEdit));
  EXPECT_EQ(Str(W().lSammelBetr), "H 12.50");
  Post(Day(2024, 5, 21), "*", "1000", 12.50, "ausgeglichen");
  EXPECT_FALSE(W().pSammel->isVisibleTo(W().pJouEdit));
}

}  // namespace
}  // namespace quvtest
