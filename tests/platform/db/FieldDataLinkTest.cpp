// The link of a data-aware control to one field: it shows the field, writes
// pending input before a post and only then, and edits only where allowed.
#include "platform/db/FieldDataLink.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
