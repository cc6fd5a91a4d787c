/*
 * Checks that the service interfaces can be implemented, that the component factory is registered
 * and looked up as one process-wide pointer, and that a local BLOB stream guards and owns the
 * value it wraps. The interface part is settled by the compiler through doubles and static
 * assertions. The rest runs code, with CodeOf turning a raised error into its number, or 0 when
 * nothing was raised. The BLOB tests hand the stream a plain value and, in some cases, the stored
 * form beneath it, then look at sizes, error codes and the order of destruction.
 */
#include "engine/components/VLMServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/components/VLMLocalBLOBStream.h"
#include "engine/foundation/VLMCompressedBLOBStream.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace vlm;
using quvtest::CodeOf;

namespace {

// The interfaces are for the session layer to implement: these doubles only
// show that an implementation compiles against them.
class TLocalCursorDouble : public IVLMLocalCursor {
public:
  void OpenTable(TVLMTableData* aTableData) override { FTableData = aTableData; }
  TVLMTableData* TableData() override { return FTableData; }

private:
  // Borrowed from the caller of OpenTable and not freed here; null until a table is opened.
  TVLMTableData* FTableData = nullptr;
};

class TLocalSessionDouble : public IVLMLocalSession {
public:
  TVLMDatabaseData* DatabaseData() override { return nullptr; }
  TVLMPassword& Password() override { return FPassword; }
  int32_t PageSize() override { return FPageSize; }
  void SetPageSize(int32_t Value) override { FPageSize = Value; }
  int32_t PageCountInExtent() override { return VLMDefaultPageCountInExtent; }
  void SetPageCountInExtent(int32_t) override {}
  void TruncateDatabase() override {}
  int32_t GetDBFileConnectionsCount() override { return 0; }

private:
  TVLMPassword FPassword;
  int32_t FPageSize = VLMDefaultDatabasePageSize;
};

static_assert(std::is_base_of_v<TVLMCursor, TLocalCursorDouble>);
static_assert(std::is_base_of_v<TVLMBaseSession, TLocalSessionDouble>);
static_assert(std::is_base_of_v<IVLMDataSet, IVLMTable> && std::is_base_of_v<IVLMDataSet, IVLMQuery>);
// The factory hands out these types as unique_ptr to the interface, so deletion goes through the
// base and needs a virtual destructor.
static_assert(std::has_virtual_destructor_v<IVLMDatabase> && std::has_virtual_destructor_v<IVLMDataSet>);

// A factory that makes nothing, to see registration work.
class TNullFactory : public IVLMComponentFactory {
public:
  std::unique_ptr<IVLMLocalCursor> CreateLocalCursor() override { return nullptr; }
  std::unique_ptr<IVLMDatabase> CreateDatabase() override { return nullptr; }
  std::unique_ptr<IVLMTable> CreateTable() override { return nullptr; }
};

// A memory stream that notes when it is freed.
class TNotingStream : public TVLMMemoryStream {
public:
  TNotingStream(std::vector<std::string>& Log, std::string Name) : FLog(Log), FName(std::move(Name)) {}
  ~TNotingStream() override { FLog.push_back(FName); }

private:
  // A reference, so the log must outlive the stream: the destructor still writes to it.
  std::vector<std::string>& FLog;
  std::string FName;
};

}  // namespace

TEST(Services, MemoryDatabaseNameInAnyLetterCase) {
  // The whole name has to match: a trailing space or an extra byte after the six letters makes it
  // an ordinary name.
  const struct {
    const char* Name;
    bool InMemory;
  } cases[] = {{"MEMORY", true}, {"memory", true}, {"MeMoRy", true}, {"MEMORY ", false},
               {"MEMOR", false}, {"TEMP", false},  {"", false},      {"MEMORy\xFF", false}};
  for (const auto& c : cases) EXPECT_EQ(IsMemoryDatabaseName(c.Name), c.InMemory) << c.Name;
}

TEST(Services, ComponentFactoryRegistration) {
  // Needs no factory registered at this point, so a test that sets one has to clear it again.
  std::string message;
  EXPECT_EQ(CodeOf([] { RequireComponentFactory("local cursor"); }, &message), 20930);
  EXPECT_EQ(message.rfind("No session layer is available to create a local cursor", 0), 0u) << message;

  TNullFactory factory;
  SetComponentFactory(&factory);
  EXPECT_EQ(&RequireComponentFactory("table"), &factory);
  // The registration holds a bare pointer to a local object; left in place it would dangle once
  // this test returns.
  SetComponentFactory(nullptr);
  EXPECT_EQ(ComponentFactory(), nullptr);
}

TEST(LocalBLOBStream, ReadOnlyStreamRefusesChanges) {
  // A code of 0 means the call must succeed.
  const struct {
    TVLMBLOBOpenMode Mode;
    int32_t WriteCode, SetSizeCode;
  } cases[] = {{bomRead, 10115, 10116}, {bomWrite, 0, 0}, {bomReadWrite, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    auto plain = std::make_unique<TVLMMemoryStream>();
    plain->WriteBuffer("abc", 3);
    plain->SetPosition(0);
    TVLMLocalBLOBStream stream(std::move(plain), nullptr, c.Mode, 2);
    std::string message;
    EXPECT_EQ(CodeOf([&] { stream.Write("xy", 2); }, &message), c.WriteCode);
    if (c.WriteCode) {
      EXPECT_EQ(message.rfind("Cannot write to read only stream", 0), 0u);
    }
    EXPECT_EQ(CodeOf([&] { stream.SetSize(1); }), c.SetSizeCode);
    EXPECT_EQ(stream.Modified(), c.WriteCode == 0);
    // Writing "xy" at position 0 over "abc" leaves 3 bytes and SetSize(1) cuts them to 1; the
    // refused calls leave the 3 bytes as they were.
    EXPECT_EQ(stream.Size(), c.WriteCode ? 3 : 1);
    EXPECT_EQ(stream.FieldNo(), 2);
    EXPECT_EQ(stream.OpenMode(), c.Mode);
  }
}

TEST(LocalBLOBStream, ReadsAndWritesThePlainValueOverAStoredForm) {
  TVLMBLOBDescriptor descriptor;
  descriptor.CompressionAlgorithm = acaZLIB;
  descriptor.CompressionMode = 6;
  auto stored = std::make_unique<TVLMTemporaryStream>(true);
  auto plain = std::make_unique<TVLMCompressedBLOBStream>(stored.get(), descriptor, true);
  // Taken before ownership moves into the stream; the object itself stays where it is, so the
  // pointer remains good for the size check below.
  TVLMStream* storedForm = stored.get();
  TVLMLocalBLOBStream stream(std::move(plain), nullptr, bomReadWrite, 0, std::move(stored));

  std::string text(5000, 'q');
  text += "end";
  stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  EXPECT_TRUE(stream.Modified());
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(text.size()));
  EXPECT_LT(storedForm->Size(), static_cast<int64_t>(text.size()));  // compressed underneath
  // The text is 5003 bytes, so three back from the end is position 5000, counted in plain bytes
  // and not in compressed ones.
  EXPECT_EQ(stream.Seek(-3, soEnd), static_cast<int64_t>(text.size()) - 3);
  char tail[3];
  stream.ReadBuffer(tail, 3);
  EXPECT_EQ(std::string(tail, 3), "end");
}

// The tables read a posted value through the storage layer's interface.
TEST(LocalBLOBStream, ShowsTheTableTheValueItStages) {
  auto stored = std::make_unique<TVLMTemporaryStream>(true);
  auto value = std::make_unique<TVLMCompressedBLOBStream>(stored.get(), TVLMBLOBDescriptor{}, true);
  TVLMCompressedBLOBStream* staged = value.get();
  TVLMLocalBLOBStream stream(std::move(value), nullptr, bomReadWrite, 0, std::move(stored));
  // The very object passed in comes back, not a copy; a stream over a plain temporary value, as
  // below, yields null.
  EXPECT_EQ(StagedBLOBValue(&stream), staged);
  TVLMLocalBLOBStream plain(std::make_unique<TVLMTemporaryStream>(true), nullptr, bomRead, 0);
  EXPECT_EQ(StagedBLOBValue(&plain), nullptr);
}

TEST(LocalBLOBStream, FreesTheValueThenItsStoredForm) {
  std::vector<std::string> freed;
  {
    // The inner block ends the stream's life before the log is read. The value must go first
    // because it may be built on the stored form, as the compressed streams above are, and would
    // otherwise outlive what it points to.
    TVLMLocalBLOBStream stream(std::make_unique<TNotingStream>(freed, "value"), nullptr, bomRead, 0,
                               std::make_unique<TNotingStream>(freed, "stored"));
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"value", "stored"}));
}

TEST(LocalBLOBStream, RefusesAMissingValue) {
  // The constructor itself raises, so no stream without a value ever exists.
  EXPECT_EQ(CodeOf([] { TVLMLocalBLOBStream(nullptr, nullptr, bomRead, 0); }), 20931);
}
