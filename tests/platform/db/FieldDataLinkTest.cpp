// The link of a data-aware control to one field: it shows the field, writes
// pending input before a post and only then, and edits only where allowed.
#include "platform/db/FieldDataLink.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/db/ClientDataSet.h"

using namespace plat::db;
using plat::os::Variant;

namespace {

struct TLinkTest : testing::Test {
  TLinkTest() {
    ds.FieldDefs().Add("Nr", ftInteger);
    ds.FieldDefs().Add("Notiz", ftFmtMemo);
    ds.CreateDataSet();
    ds.AppendRecord({Variant(1), Variant("eins")});
    ds.AppendRecord({Variant(2), Variant("zwei")});
    ds.First();
    link.OnDataChange = [this] {
      shows = link.Field() ? link.Field()->AsString() : "(none)";
      changes++;
    };
    link.OnUpdateData = [this] {
      link.Field()->SetAsString(typed);
      writes++;
    };
    link.SetDataSource(&source);
    link.SetFieldName("Notiz");
  }
  TClientDataSet ds;
  TDataSource source{&ds};
  TFieldDataLink link;
  std::string shows, typed;
  int changes = 0, writes = 0;
};

TEST_F(TLinkTest, ShowsTheFieldOfTheActiveRecord) {
  EXPECT_EQ(shows, "eins");
  ds.Next();
  EXPECT_EQ(shows, "zwei");
  ds.Close();
  EXPECT_EQ(shows, "(none)");
  EXPECT_EQ(link.Field(), nullptr);
}

TEST_F(TLinkTest, PendingInputIsWrittenBeforeThePostAndOnlyThen) {
  ASSERT_TRUE(link.Edit());
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Post();
  EXPECT_EQ(writes, 0);  // nothing typed: nothing written

  ASSERT_TRUE(link.Edit());
  typed = "neu";
  link.SetModified();
  const int before = changes;
  ds.Post();
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(changes, before + 1);  // the post's own refresh, not the write
  EXPECT_EQ(ds.FieldByName("Notiz").AsString(), "neu");
  EXPECT_FALSE(link.Modified());
}

TEST_F(TLinkTest, AChangeFromElsewhereOrResetDropsThePendingInput) {
  ASSERT_TRUE(link.Edit());
  link.SetModified();
  ds.FieldByName("Notiz").SetAsString("anders");
  EXPECT_EQ(shows, "anders");
  EXPECT_FALSE(link.Modified());
  link.SetModified();
  ds.FieldByName("Nr").SetAsString("9");  // another field: input stays
  EXPECT_TRUE(link.Modified());
  link.Reset();
  EXPECT_FALSE(link.Modified());
  ds.Post();
  EXPECT_EQ(writes, 0);
}

TEST_F(TLinkTest, EditsOnlyWhereTheLinkTheFieldAndTheDataSourceAllow) {
  link.SetReadOnly(true);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds.State(), dsBrowse);
  link.SetReadOnly(false);
  ds.FieldByName("Notiz").SetReadOnly(true);
  EXPECT_FALSE(link.Edit());
  ds.FieldByName("Notiz").SetReadOnly(false);
  source.SetAutoEdit(false);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds.State(), dsBrowse);
  source.SetAutoEdit(true);
  EXPECT_TRUE(link.Edit());
}

// A field's change goes to the links that hear every change and to the
// field links of that field, in the order the links were attached; a link
// that takes another field, comes or goes is heard of at once.
TEST_F(TLinkTest, AFieldsChangeIsToldToItsFieldLinksAndToTheLinksThatHearAll) {
  TFieldDataLink nr, notiz;
  TDataLink all;
  nr.SetDataSource(&source);
  nr.SetFieldName("Nr");
  all.SetDataSource(&source);
  notiz.SetDataSource(&source);
  notiz.SetFieldName("Notiz");
  const TField* fNr = &ds.FieldByName("Nr");
  const TField* fNotiz = &ds.FieldByName("Notiz");
  using TLinks = std::vector<TDataLink*>;
  EXPECT_EQ(source.LinksToldOf(fNotiz), (TLinks{&link, &all, &notiz}));
  EXPECT_EQ(source.LinksToldOf(fNr), (TLinks{&nr, &all}));
  nr.SetFieldName("Notiz");
  EXPECT_EQ(source.LinksToldOf(fNotiz), (TLinks{&link, &nr, &all, &notiz}));
  EXPECT_EQ(source.LinksToldOf(fNr), (TLinks{&all}));
  notiz.SetDataSource(nullptr);
  EXPECT_EQ(source.LinksToldOf(fNotiz), (TLinks{&link, &nr, &all}));
  {
    TFieldDataLink later;
    later.SetDataSource(&source);
    later.SetFieldName("Nr");
    EXPECT_EQ(source.LinksToldOf(fNr), (TLinks{&all, &later}));
  }
  EXPECT_EQ(source.LinksToldOf(fNr), (TLinks{&all}));
  // Opened again, the links take the new fields.
  ds.Close();
  ds.Open();
  EXPECT_EQ(source.LinksToldOf(&ds.FieldByName("Notiz")), (TLinks{&link, &nr, &all}));
  EXPECT_EQ(source.LinksToldOf(&ds.FieldByName("Nr")), (TLinks{&all}));
}

// While a change is told, a link may turn to the changed field or a new
// one may come: both hear the change as a walk over all links tells it.
TEST_F(TLinkTest, ALinkTurnedToTheChangedFieldOrAddedWhileItIsToldHearsIt) {
  // Enough links for a source to look a field's links up.
  TFieldDataLink others[4];
  for (TFieldDataLink& other : others) {
    other.SetDataSource(&source);
    other.SetFieldName("Nr");
  }
  TFieldDataLink turned, added;
  int turnedShows = 0, addedShows = 0;
  turned.OnDataChange = [&] { ++turnedShows; };
  added.OnDataChange = [&] { ++addedShows; };
  turned.SetDataSource(&source);
  turned.SetFieldName("Nr");
  bool armed = false;
  link.OnDataChange = [&] {
    if (!std::exchange(armed, false)) return;
    turned.SetFieldName("Notiz");
    added.SetDataSource(&source);
    added.SetFieldName("Notiz");
    // What the links showed of their own accord so far does not count.
    turnedShows = addedShows = 0;
  };
  ASSERT_TRUE(link.Edit());
  armed = true;
  ds.FieldByName("Notiz").SetAsString("neu");
  EXPECT_FALSE(armed);
  EXPECT_EQ(turnedShows, 1);
  EXPECT_EQ(addedShows, 1);
}

}  // namespace
