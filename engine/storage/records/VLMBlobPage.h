#pragma once
// The pages that hold the BLOB values of a disk table (page type 11).
//
// A value's stored form (what the compressed BLOB stream writes) that is
// small enough shares a page with others: the page data starts with a UInt16
// entry count, then the entries one behind the other in the order they were
// added (a delete closes the gap). Entry, little-endian:
//   [0]  UInt16 item number, unique on the page (the PageItemNo of the address)
//   [2]  Int32  NumBlocks
//   [6]  Int64  DataSize, the length of the stored form that follows
//   [14] Int64  UncompressedSize
//   [22] the stored form
//
// A larger value gets pages of its own (address (first page, 65535)). Its
// first page's data: a 22-byte header of the entry layout (item number
// unused), the locator (Int32 ListPageNo, UInt16 ListOffset, Int32
// DataPageCount) and from offset 32 the stored form, which continues at
// offset 0 of each further data page. Behind the last data byte (or at
// offset 0 of a new page when the last data page is exactly full) the page
// list follows: DataPageCount Int32 page numbers, the data pages in order;
// a full list page names the next list page in its header's NextPageNo.
#include <cstdint>
#include <vector>

#include "engine/foundation/VLMTypes.h"
#include "engine/storage/pages/VLMPage.h"

namespace vlm {

inline constexpr int32_t VLMBlobEntryHeaderSize = 22;
inline constexpr int32_t VLMLargeBlobDataOffset = 32;
// The item number of an address whose value has pages of its own.
inline constexpr uint16_t VLMLargeBlobItemNo = 65535;
// An item number that older files also used for values with pages of their
// own; new entries never get it.
inline constexpr uint16_t VLMAmbiguousBlobItemNo = 255;

// Whether a stored form of DataSize bytes goes to a shared page.
inline bool IsSmallBlob(int64_t DataSize, int32_t PageDataSize) { return DataSize + 24 < PageDataSize; }

// One cached BLOB value in its stored form.
struct TVLMDiskBLOBCache {
  TVLMDiskBLOBCache() = default;
  ~TVLMDiskBLOBCache();
  TVLMDiskBLOBCache(const TVLMDiskBLOBCache&) = delete;
  TVLMDiskBLOBCache& operator=(const TVLMDiskBLOBCache&) = delete;

  int32_t NumBlocks = 0;         // compressed blocks, 0 when uncompressed
  int64_t UncompressedSize = 0;  // length of the plain value
  bool Modified = false;         // set by a cursor, not yet written
  uint8_t* BlobData = nullptr;   // engine memory; nullptr for an empty value

  // The stored length: the size of the BlobData block.
  int64_t DataSize() const;
  // Replaces BlobData by a copy of Size bytes (nothing for Size 0).
  void SetData(const uint8_t* Data, int64_t Size);
  void FreeData();
};

// A view over one shared BLOB page.
class TVLMSmallBlobPage {
public:
  explicit TVLMSmallBlobPage(TVLMPage* Page) : LPage(Page) {}

  uint16_t BlobCount() const;
  void SetBlobCount(uint16_t Value);

  // Appends an entry for the cache entry's value; returns its address.
  // The caller has made sure that it fits (EndOffset).
  void AddBlob(const TVLMDiskBLOBCache& BlobCache, TVLMPageItemID& PageItemID);
  // Removes the entry of that item number (20171 when there is none);
  // BlobSize := its size with header.
  void DeleteBlob(const TVLMPageItemID& PageItemID, int32_t& BlobSize);
  // Fills the cache entry from the entry of that item number (20171 when
  // there is none).
  void ReadBlob(TVLMDiskBLOBCache& BlobCache, const TVLMPageItemID& PageItemID);

  // Offset in the page data where the next entry goes. A page whose entries
  // do not lie within it gives the page data size (nothing fits).
  int32_t EndOffset() const;
  // Offset of the entry with that item number, -1 when there is none.
  int32_t FindEntry(uint16_t ItemNo) const;
  // The item number for a new entry: 20172 when none is left.
  uint16_t NewItemNo() const;

private:
  // Walks the entries from offset 2; Visit(offset, itemNo, entrySize)
  // returns false to stop. Returns the offset behind the last entry walked,
  // or -1 when an entry does not lie within the page.
  template <class F>
  int32_t Walk(F&& Visit) const;

  TVLMPage* LPage;
};

// Where a large BLOB's page list starts and how many data pages it names.
struct TVLMLargeBlobLocator {
  int32_t ListPageNo = -1;
  uint16_t ListOffset = 0;
  int32_t DataPageCount = 0;
};

// What a large BLOB's first page and page list say; Read checks that they
// hold together before any page number in them is trusted.
struct TVLMLargeBlobLayout {
  int32_t NumBlocks = 0;
  int64_t DataSize = 0;
  int64_t UncompressedSize = 0;
  TVLMLargeBlobLocator Locator;
  std::vector<int32_t> DataPages;  // in data order, the first page first
  std::vector<int32_t> ListPages;  // the pages the list occupies
};

// The values with pages of their own, for one session of a page manager.
class TVLMLargeBlob {
public:
  TVLMLargeBlob(TVLMPageManager* PageManager, int32_t SessionID) : LPageManager(PageManager), FSessionID(SessionID) {}

  // Writes the cache entry's stored form on new pages; returns the first.
  // Their numbers are taken at once (TVLMAddingPages).
  int32_t Write(const TVLMDiskBLOBCache& BlobCache);
  // The pages Write takes for a stored form of DataSize bytes (more than a
  // shared page holds): the data pages, then the pages its page list needs
  // beyond the last of them.
  static int32_t PagesFor(int64_t DataSize, int32_t PageDataSize);
  // Fills the cache entry with the value whose first page is PageNo.
  void Read(int32_t PageNo, TVLMDiskBLOBCache& BlobCache);
  // Frees every page of the value whose first page is PageNo, each once.
  void Delete(int32_t PageNo);
  // Reads the header, locator and page list of the value on PageNo: 20171
  // unless they describe exactly the pages such a value is written on
  // (sizes, list position, first page, distinct page numbers inside the
  // file), so that no page number is trusted that merely happens to stand
  // in data bytes.
  TVLMLargeBlobLayout Inspect(int32_t PageNo);

private:
  // The pages of the store, waiting while another process commits.
  int32_t PageCount();

  TVLMPageManager* LPageManager;
  int32_t FSessionID;
};

}  // namespace vlm
