#pragma once
// Shared by the B-tree and page-list tests: a page store of any page size,
// a record store that serves records from a map, the table of a record key,
// and a small handle on one tree.
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/storage/btree/VLMBTree.h"
#include "engine/storage/btree/VLMBTreeKeys.h"
#include "engine/storage/file/VLMFileFormat.h"
#include "engine/storage/pages/VLMPage.h"
#include "engine/storage/schema/VLMFieldManager.h"

namespace quvtest {

// Pages in RAM with a disk page header, so that small pages give deep trees
// quickly. Freed numbers are handed out again.
class TestPageStore : public vlm::TVLMPageManager {
public:
  explicit TestPageStore(uint16_t PageSize) {
    FPageSize = PageSize;
    FPageHeaderSize = vlm::VLMPageHeaderSize;
    FPageDataSize = static_cast<uint16_t>(PageSize - vlm::VLMPageHeaderSize);
  }

  void InternalAddPage(vlm::TVLMPage* Page) override {
    int32_t no;
    if (!FFree.empty()) {
      no = FFree.back();
      FFree.pop_back();
    } else {
      no = static_cast<int32_t>(FImages.size());
      FImages.emplace_back();
    }
    FImages[static_cast<size_t>(no)].assign(FPageSize, 0);
    FLive.resize(FImages.size(), false);
    FLive[static_cast<size_t>(no)] = true;
    ++FPageCount;
    Page->SetPageNo(no);
    Page->AllocPageBuffer();
  }
  void InternalRemovePage(int32_t PageNo) override {
    FLive[static_cast<size_t>(PageNo)] = false;
    FFree.push_back(PageNo);
    --FPageCount;
  }
  bool InternalReadPage(vlm::TVLMPage* Page) override {
    const auto no = static_cast<size_t>(Page->PageNo());
    if (no >= FImages.size() || !FLive[no]) return false;
    Page->AllocPageBuffer();
    std::memcpy(Page->PageBuffer(), FImages[no].data(), FPageSize);
    return true;
  }
  void InternalWritePage(vlm::TVLMPage* Page) override {
    std::memcpy(FImages[static_cast<size_t>(Page->PageNo())].data(), Page->PageBuffer(), FPageSize);
  }
  int32_t LivePages() const { return FPageCount; }
  // The bytes of every page written, whole (what the file would hold).
  const std::vector<std::vector<uint8_t>>& Images() const { return FImages; }
  vlm::TVLMPage* GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool Synchronize) override {
    ++Takes;
    return TVLMPageManager::GetPage(SessionID, PageNo, PageType, Synchronize);
  }

  // Pages taken through GetPage (cache hits included).
  int64_t Takes = 0;

private:
  std::vector<std::vector<uint8_t>> FImages;
  std::vector<bool> FLive;
  std::vector<int32_t> FFree;
};

// A record store that serves records by address from a map (by PageNo)
// and counts the reads.
class MapRecordManager : public vlm::TVLMBaseRecordManager {
public:
  void Empty(int32_t) override {}
  bool AddRecord(int32_t, uint8_t*, vlm::TVLMPageItemID&) override { return false; }
  bool UpdateRecord(int32_t, uint8_t*, const vlm::TVLMPageItemID&) override { return false; }
  bool DeleteRecord(int32_t, vlm::TVLMPageItemID&) override { return false; }
  void GetRecordBuffer(int32_t, vlm::TVLMNavigationInfo& Nav) override {
    ++Reads;
    auto it = Records.find(Nav.RecordID.PageNo);
    if (it == Records.end()) {
      Nav.GetRecordResult = vlm::grrError;
      return;
    }
    std::memcpy(Nav.RecordBuffer, it->second.data(), it->second.size());
    Nav.GetRecordResult = vlm::grrOK;
  }
  int32_t CompareRecordID(const vlm::TVLMPageItemID&, const vlm::TVLMPageItemID&) override { return 0; }
  int64_t GetApproximateRecNo(int32_t, const vlm::TVLMPageItemID&) override { return 0; }

  std::map<int32_t, std::vector<uint8_t>> Records;
  int Reads = 0;
};

// The table of a record key: the columns and the record store the test
// gives it.
class TestKeyTable : public vlm::IVLMRecordKeyTable {
public:
  vlm::TVLMBaseFieldManager* GetFieldManager() override { return FieldManager.get(); }
  vlm::TVLMBaseRecordManager* GetRecordManager() override { return RecordManager.get(); }

  std::unique_ptr<vlm::TVLMBaseFieldManager> FieldManager;
  std::unique_ptr<vlm::TVLMBaseRecordManager> RecordManager;
};

// One tree on a store: a root leaf made at construction.
class TestTree {
public:
  TestTree(vlm::TVLMPageManager& Store, vlm::TVLMBTreeKeyRef& Key, int32_t SessionID = 1)
      : FProto(&Store, &Key), Session(SessionID) {
    std::unique_ptr<vlm::TVLMBTreePage> root = FProto.AddIndexPage(Session);
    root->InitAsRoot();
    root->SetIsDirty(true);
    RootPageNo = root->PageNo();
  }

  // The page, released when the returned holder goes.
  using PageRef = std::unique_ptr<vlm::TVLMBTreePage>;
  std::unique_ptr<PageRef> Page(int32_t PageNo) {
    return std::make_unique<PageRef>(FProto.GetIndexPage(Session, PageNo));
  }
  std::unique_ptr<PageRef> Root() { return Page(RootPageNo); }

  void Insert(const void* Key, const void* Reference) {
    vlm::TVLMKeyPath path;
    (*Root())->InsertLeafEntry(Session, static_cast<const uint8_t*>(Key), static_cast<const uint8_t*>(Reference),
                               path);
  }
  bool Delete(const void* Key, const void* Reference) {
    vlm::TVLMKeyPath path;
    return (*Root())->DeleteLeafEntry(Session, static_cast<const uint8_t*>(Key),
                                      static_cast<const uint8_t*>(Reference), path);
  }
  void Check() {
    vlm::TVLMKeyPath path;
    (*Root())->CheckIntegrity(Session, path);
  }
  // The leaf page numbers from left to right, along the leaf chain.
  std::vector<int32_t> Leaves() {
    vlm::TVLMKeyPath path;
    std::vector<int32_t> leaves;
    if (!(*Root())->GetFirstPosition(Session, path)) {
      leaves.push_back(RootPageNo);
      return leaves;
    }
    for (int32_t no = path.Items[path.Count - 1].PageNo; no != -1;) {
      leaves.push_back(no);
      no = (*Page(no))->RightPageNo();
    }
    return leaves;
  }
  // Every entry in leaf-chain order, key bytes then reference bytes.
  std::vector<std::vector<uint8_t>> Entries() {
    std::vector<std::vector<uint8_t>> out;
    for (int32_t no : Leaves()) {
      auto p = Page(no);
      const int32_t size = (*p)->EntrySize();
      for (int32_t i = 0; i < (*p)->EntryCount(); ++i)
        out.emplace_back((*p)->GetPKey(i), (*p)->GetPKey(i) + size);
    }
    return out;
  }
  int32_t Depth() {
    int32_t depth = 1;
    for (int32_t no = RootPageNo;; ++depth) {
      auto p = Page(no);
      if ((*p)->IsLeaf()) return depth;
      no = [&] {
        int32_t child;
        std::memcpy(&child, (*p)->GetPReference(0), 4);
        return child;
      }();
    }
  }

  vlm::TVLMBTreePage FProto;  // a page object without page: the tree's manager and key
  int32_t Session;
  int32_t RootPageNo = -1;
};

}  // namespace quvtest
