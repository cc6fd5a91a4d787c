/*
 * Checks how components own, name, load and release one another, and how names compare. Probes
 * append to a log vector when told of a removal, loaded or destroyed, and the tests compare that
 * log with the expected sequence. A probe holds the log by reference, so the vector has to be
 * declared before the components that write to it. Scope and declaration order decide what dies
 * first, so moving a declaration changes the expected log.
 */
#include "platform/db/Component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/DataSource.h"
#include "platform/db/MemDataSet.h"

using namespace plat::db;

namespace {

// A component that writes down what it is told into a shared log.
class TProbe : public TComponent {
public:
  TProbe(std::vector<std::string>& Log, std::string Tag) : FLog(Log), FTag(std::move(Tag)) {}
  ~TProbe() override { FLog.push_back(FTag + " freed"); }

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    if (Operation == opRemove) FLog.push_back(FTag + " told " + AComponent->Name() + " goes");
  }
  void Loaded() override { FLog.push_back(FTag + " loaded"); }

private:
  std::vector<std::string>& FLog;
  std::string FTag;
};

}  // namespace

TEST(Component, OwnerFreesItsComponentsAndTellsTheOthers) {
  std::vector<std::string> log;
  {
    // Declared before form, so it is destroyed after it and can still hear of Table's removal;
    // form does not own it.
    TProbe outside(log, "x");
    outside.SetName("Outside");
    TComponent form;
    auto& a = form.Create<TProbe>(log, "a");
    a.SetName("Table");
    auto& b = form.Create<TProbe>(log, "b");
    b.SetName("Source");
    EXPECT_EQ(form.FindComponent("TABLE"), &a);
    EXPECT_EQ(a.Owner(), &form);
    // The refused name leaves b as "Source", which the first log entry below relies on.
    EXPECT_THROW(b.SetName("table"), EComponentError);
    a.FreeNotification(&outside);
  }
  // The last made goes first; each goes after the others heard of it.
  EXPECT_EQ(log, (std::vector<std::string>{"a told Source goes", "b freed", "x told Table goes", "a freed",
                                           "x freed"}));
}

TEST(Component, RemoveHandsOwnershipBack) {
  std::vector<std::string> log;
  TComponent form;
  auto& a = form.Create<TProbe>(log, "a");
  std::unique_ptr<TComponent> mine = form.RemoveComponent(&a);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->Owner(), nullptr);
  EXPECT_EQ(form.ComponentCount(), 0);
  // The probe is still alive in mine, so the pointer is valid; form no longer owns it and answers
  // null.
  EXPECT_EQ(form.RemoveComponent(&a), nullptr);
  TComponent other;
  other.InsertComponent(std::move(mine));
  EXPECT_EQ(other.ComponentCount(), 1);
}

TEST(Component, LoadingDefersWorkUntilLoaded) {
  std::vector<std::string> log;
  TComponent form;
  // Has to come before the Create calls, so that the new components start out in the loading
  // state.
  form.BeginLoading();
  auto& probe = form.Create<TProbe>(log, "p");
  auto& ds = form.Create<TMemDataSet>();
  ds.FieldDefs().Add("A", ftInteger);
  ds.SetActive(true);  // remembered only
  EXPECT_TRUE(ds.Loading() && probe.Loading());
  EXPECT_FALSE(ds.Active());
  form.EndLoading();
  EXPECT_TRUE(ds.Active());
  EXPECT_FALSE(ds.Loading());
  EXPECT_EQ(log, (std::vector<std::string>{"p loaded"}));
}

TEST(Component, DataSourcesLetGoOfAFreedDataSet) {
  TComponent form;
  auto& source = form.Create<TDataSource>();
  {
    TMemDataSet ds;
    ds.FieldDefs().Add("A", ftInteger);
    ds.Open();
    source.SetDataSet(&ds);
    EXPECT_EQ(source.State(), dsBrowse);
  }
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_EQ(source.State(), dsInactive);
}

// Names match without regard to case, of ASCII letters and of the others
// alike, also where the first difference or the first letter beyond ASCII
// comes late, or one name begins the other.
TEST(Component, NamesMatchWithoutRegardToCase) {
  // Letters pair one to one: ß equals only itself, not SS, and o differs from ö.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Betrag", "BETRAG", true},
      {"Betrag", "Betrag_", false},
      {"Betrag", "Betra", false},
      {"Betrag", "Betrug", false},
      {"", "", true},
      {"", "a", false},
      {"Größe", "GRÖSSE", false},
      {"Größe", "GRÖßE", true},
      {"größe", "GRÖßE", true},
      {"Konto1", "kontö1", false},
      {"Ärger", "ärger", true},
      {"Ärger", "ärgern", false},
      {"xÄ", "yä", false},
      {"Soll Ä", "SOLL ä", true},
  };
  for (const auto& c : cases) {
    // Both argument orders are compared, since the shorter or non-ASCII name may stand on either
    // side.
    EXPECT_EQ(SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameName(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}
