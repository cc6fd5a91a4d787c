/*
 * Stores variable-length content in chains of database pages, with a 10-byte header at the start
 * of the first page's data. Transacted files go through the page manager's cached pages: a write
 * compresses if asked, resizes the chain, then copies page by page, and a read checks the recorded
 * sizes before it follows the links and unpacks. Direct files keep a list of their page numbers
 * and the file size in memory, and turn a content position into a page and offset for region
 * reads, writes and byte locks. In both classes a start page of -1 means closed, so a create or
 * open must come before other work. The system directory is a small table kept in one transacted
 * file, loaded and saved as a whole.
 */
#include "engine/storage/pages/VLMInternalFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/storage/pages/VLMDiskPageManager.h"

namespace vlm {
namespace {

// The header's integers sit at odd offsets (1 and 5), so they are copied with memcpy; reading
// through an int32_t pointer there would be an unaligned access. The bytes are in the machine's
// own order.
int32_t GetInt32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutInt32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// Header fields inside the first page's data.
constexpr int kSizeAt = 1;
constexpr int kDecompressedSizeAt = 5;
constexpr int kAlgorithmAt = 9;

void WriteEmptyFileHeader(uint8_t* data) {
  data[0] = VLMInternalFileHeaderSize;
  PutInt32(data + kSizeAt, 0);
  data[kAlgorithmAt] = 0;
}

// Rounds up, counting the file header as content. With 4000 data bytes per page, 3990 bytes fit
// one page (7999 / 4000 = 1) and 3991 need two (8000 / 4000 = 2). Empty content still takes one
// page, which holds the header. The 64-bit parameter keeps the sum from overflowing near the
// int32_t limit.
int32_t PagesFor(int64_t contentSize, int32_t dataSize) {
  return static_cast<int32_t>((contentSize + VLMInternalFileHeaderSize + dataSize - 1) / dataSize);
}

}  // namespace

// ===================================================== transacted files

TVLMInternalDBTransactedAccessFile::TVLMInternalDBTransactedAccessFile(TVLMDiskPageManager* PageManager,
                                                                       uint16_t PageTypeID)
    : LPageManager(PageManager), FPageTypeID(PageTypeID) {}

void TVLMInternalDBTransactedAccessFile::CheckOpened(const char* Operation) const {
  if (FStartPageNo == -1)
    throw EVLMException(30389, "Cannot perform this operation (%s) on closed internal file", {Operation});
}

TVLMPage* TVLMInternalDBTransactedAccessFile::TakePage(int32_t SessionID, int32_t PageNo, bool Synchronize) {
  return LPageManager->GetPage(SessionID, PageNo, FPageTypeID, Synchronize);
}

// Chains have no index, so reaching page Index costs one page read per link before it. Each page's
// handle goes out of scope before the next page is taken, and the caller has to put the returned
// page in a handle of its own.
TVLMPage* TVLMInternalDBTransactedAccessFile::TakeChainPage(int32_t SessionID, int32_t Index) {
  int32_t pageNo = FStartPageNo;
  for (int32_t step = 0; step < Index; ++step) {
    int32_t next;
    {
      TVLMPageHandle page(LPageManager, TakePage(SessionID, pageNo, true));
      next = page->PageHeader()->NextPageNo;
    }
    // The chain ended before Index was reached, so it is shorter than the recorded size implies.
    if (next == -1)
      throw EVLMException(20300,
                          "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
                          {step});
    pageNo = next;
  }
  return TakePage(SessionID, pageNo, true);
}

void TVLMInternalDBTransactedAccessFile::CreateFile(int32_t SessionID) {
  if (FStartPageNo != -1)
    throw EVLMException(30383, "Cannot create internal file. File already exists. StartPageNo=%d", {FStartPageNo});
  TVLMPageHandle page(LPageManager, LPageManager->AddPage(SessionID, FPageTypeID));
  WriteEmptyFileHeader(page->PageData());
  FStartPageNo = page->PageNo();
}

// Only remembers the number; the page is not read or checked here. Passing -1 keeps the current
// start page.
void TVLMInternalDBTransactedAccessFile::OpenFile(int32_t StartPageNo) {
  if (StartPageNo != -1) FStartPageNo = StartPageNo;
}

// Passing -1 deletes the file that is already open; if none is open either, the loop does not run.
// The link is read before RemovePage, because the page no longer belongs to the file afterwards.
void TVLMInternalDBTransactedAccessFile::DeleteFile(int32_t SessionID, int32_t StartPageNo) {
  if (StartPageNo != -1) FStartPageNo = StartPageNo;
  int32_t pageNo = FStartPageNo;
  // A chain never holds more pages than the file; a longer walk is a loop.
  int64_t budget = int64_t{LPageManager->DBHeader()->TotalPageCount} + 1;
  // The budget was taken before the first removal, so page removals during the walk cannot shorten
  // it.
  while (pageNo != -1 && budget-- > 0) {
    int32_t next;
    {
      TVLMPageHandle page(LPageManager, TakePage(SessionID, pageNo, true));
      next = page->PageHeader()->NextPageNo;
    }
    LPageManager->RemovePage(SessionID, pageNo);
    pageNo = next;
  }
  FStartPageNo = -1;
}

void TVLMInternalDBTransactedAccessFile::InitFileHeader(int32_t SessionID) {
  if (FStartPageNo == -1) throw EVLMException(20301, "Invalid page number");
  // The page is about to be overwritten, so a bad checksum in its old bytes must not stop it from
  // being taken. The flag belongs to the shared page manager, so its former value is put back on
  // both the normal and the exception path; otherwise later page reads would ignore checksum
  // errors too.
  const bool saved = LPageManager->IgnoreCRCErrors();
  LPageManager->SetIgnoreCRCErrors(true);
  try {
    TVLMPageHandle page(LPageManager, TakePage(SessionID, FStartPageNo, true));
    page->InitHeader();
    page->PageHeader()->PageType = FPageTypeID;
    WriteEmptyFileHeader(page->PageData());
  } catch (...) {
    LPageManager->SetIgnoreCRCErrors(saved);
    throw;
  }
  LPageManager->SetIgnoreCRCErrors(saved);
}

// Size counts the bytes stored in the pages, DecompressedSize the bytes a reader gets; WriteFile
// makes them equal for plain content. FileWasChanged passes on whether taking the first page
// reloaded it.
void TVLMInternalDBTransactedAccessFile::GetFileSize(int32_t SessionID, int32_t& Size, int32_t& DecompressedSize,
                                                     uint8_t& CompressionAlgorithm, bool& FileWasChanged,
                                                     bool SyncronizeAllowed) {
  CheckOpened("GetSize");
  TVLMPageHandle page(LPageManager, TakePage(SessionID, FStartPageNo, SyncronizeAllowed));
  const uint8_t* data = page->PageData();
  Size = GetInt32(data + kSizeAt);
  DecompressedSize = GetInt32(data + kDecompressedSizeAt);
  CompressionAlgorithm = data[kAlgorithmAt];
  FileWasChanged = page->Reloaded();
}

int32_t TVLMInternalDBTransactedAccessFile::GetSize(int32_t SessionID) {
  int32_t size, decompressed;
  uint8_t algorithm;
  bool changed;
  GetFileSize(SessionID, size, decompressed, algorithm, changed, true);
  // The plain size is the unit of the Count given to ReadFile, so the stored size is dropped.
  return decompressed;
}

// Fits the chain to NewSize, then records the sizes in the first page. With 4000 data bytes per
// page, going from 3000 to 9000 bytes gives b = 1 and c = 3, so two pages are appended after index
// 0. Content is not touched here; WriteFile fills the pages afterwards.
void TVLMInternalDBTransactedAccessFile::SetFileSize(int32_t SessionID, int32_t NewSize, int32_t DecompressedSize,
                                                     uint8_t CompressionAlgorithm) {
  CheckOpened("SetSize");
  const int32_t D = LPageManager->PageDataSize();
  int32_t old;
  {
    TVLMPageHandle first(LPageManager, TakePage(SessionID, FStartPageNo, true));
    old = GetInt32(first->PageData() + kSizeAt);
  }
  // A negative recorded size says nothing about the chain, so it is taken as equal to the new one:
  // b equals c and the chain is neither extended nor cut.
  if (old < 0) old = NewSize;
  const int32_t b = PagesFor(old, D);
  const int32_t c = PagesFor(NewSize, D);
  if (c > b) {
    TVLMPageHandle last(LPageManager, TakeChainPage(SessionID, b - 1));
    for (int32_t i = 0; i < c - b; ++i) {
      TVLMPage* added = LPageManager->AddPage(SessionID, FPageTypeID);
      // The link must be set before Reset, while the handle still names the previous page. After
      // Reset the added page is the tail that the next pass links from.
      last->PageHeader()->NextPageNo = added->PageNo();
      last->SetIsDirty(true);
      last.Reset(added);
    }
  } else if (c < b) {
    // Page c - 1 becomes the new tail. Since c is at least 1 for any size from 0 up, the first
    // page with the header stays in the chain.
    TVLMPageHandle last(LPageManager, TakeChainPage(SessionID, c - 1));
    last->PageHeader()->NextPageNo = -1;
    last->SetIsDirty(true);
  }
  TVLMPageHandle first(LPageManager, TakePage(SessionID, FStartPageNo, true));
  uint8_t* data = first->PageData();
  PutInt32(data + kSizeAt, NewSize);
  PutInt32(data + kDecompressedSizeAt, DecompressedSize);
  data[kAlgorithmAt] = CompressionAlgorithm;
  first->SetIsDirty(true);
}

// Compression runs before SetFileSize, so a failure there throws while the old sizes, links and
// bytes are still in place. After that the chain has been fitted to storedSize and the copy loop
// only follows it.
void TVLMInternalDBTransactedAccessFile::WriteFile(int32_t SessionID, const void* Buffer, int32_t Count,
                                                   uint8_t Algorithm, uint8_t CompressionMode) {
  CheckOpened("WriteFile");
  const uint8_t* stored = static_cast<const uint8_t*>(Buffer);
  int32_t storedSize = Count;
  void* compressed = nullptr;
  // Holds a reference to the pointer, not its value, because the pointer is still null here and
  // CompressBuffer sets it later. The buffer is thus freed on every way out, and free does nothing
  // on null.
  struct TFreeCompressed {
    void*& p;
    ~TFreeCompressed() { std::free(p); }
  } freeCompressed{compressed};
  // Nothing to compress in an empty content: it is stored plain.
  if (Algorithm != acaNone && Count > 0) {
    int32_t outSize = 0;
    if (!CompressBuffer(static_cast<TVLMCompressionAlgorithm>(Algorithm), CompressionMode, Buffer, Count, compressed,
                        outSize))
      throw EVLMException(20187, "Table file compression error");
    stored = static_cast<const uint8_t*>(compressed);
    storedSize = outSize;
  } else {
    // The header has to say acaNone for plain bytes, since ReadContent decides from that field
    // whether to unpack.
    Algorithm = acaNone;
  }
  SetFileSize(SessionID, storedSize, Count, Algorithm);
  const int32_t D = LPageManager->PageDataSize();
  const int32_t pages = PagesFor(storedSize, D);
  int32_t pageNo = FStartPageNo;
  int32_t copied = 0;
  for (int32_t i = 0; i < pages; ++i) {
    if (pageNo == -1)
      throw EVLMException(20300,
                          "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
                          {i});
    TVLMPageHandle page(LPageManager, TakePage(SessionID, pageNo, true));
    const int32_t offset = i == 0 ? VLMInternalFileHeaderSize : 0;
    // The first page has room for D - 10 bytes, later ones for D. With D = 4000 and 5000 stored
    // bytes the chunks are 3990 and 1010. For empty content the chunk is 0 and the page is only
    // marked dirty.
    const int32_t chunk = std::min(D - offset, storedSize - copied);
    if (chunk > 0) std::memcpy(page->PageData() + offset, stored + copied, static_cast<size_t>(chunk));
    copied += std::max(chunk, 0);
    page->SetIsDirty(true);
    pageNo = page->PageHeader()->NextPageNo;
  }
}

std::vector<uint8_t> TVLMInternalDBTransactedAccessFile::ReadChain(int32_t SessionID, int32_t Target, int32_t Size,
                                                                 bool SynchronizeAllowed) {
  // The buffer grows with the pages read, never ahead of them: a recorded
  // size that the chain cannot back costs no more memory than the chain.
  std::vector<uint8_t> out;
  const int32_t D = LPageManager->PageDataSize();
  int32_t pageNo = FStartPageNo;
  // Stops at Target or at the end of the chain, whichever comes first; the check after the loop
  // tells the two apart. A Target of 0 takes no page at all.
  for (int32_t i = 0; pageNo != -1 && static_cast<int32_t>(out.size()) < Target; ++i) {
    TVLMPageHandle page(LPageManager, TakePage(SessionID, pageNo, SynchronizeAllowed));
    const int32_t offset = i == 0 ? VLMInternalFileHeaderSize : 0;
    const int32_t chunk = std::min(D - offset, Target - static_cast<int32_t>(out.size()));
    const uint8_t* data = page->PageData() + offset;
    out.insert(out.end(), data, data + chunk);
    pageNo = page->PageHeader()->NextPageNo;
  }
  if (static_cast<int32_t>(out.size()) < Target)
    throw EVLMException(30388, "Cannot read internal file. Stored size to read=%d, bytes read=%d, stored size=%d",
                        {Target, static_cast<int32_t>(out.size()), Size});
  return out;
}

// Count is in plain bytes. Packed content has to be read in full even for a short Count, because
// it is unpacked from its start as one block: for Count 100 of a file with 3000 stored bytes,
// target is 3000 when packed but 100 when plain.
std::vector<uint8_t> TVLMInternalDBTransactedAccessFile::ReadContent(int32_t SessionID, int32_t Count,
                                                                   bool SynchronizeAllowed) {
  int32_t size, decompressed;
  uint8_t algorithm;
  bool changed;
  GetFileSize(SessionID, size, decompressed, algorithm, changed, SynchronizeAllowed);
  if (decompressed < Count)
    throw EVLMException(30387, "Cannot read internal file. FileSize=%d. ReadSize=%d", {decompressed, Count});
  const bool compressed = algorithm != acaNone;
  const int32_t target = compressed ? size : Count;
  // A stored size the file's pages cannot hold comes from a damaged header.
  const int64_t capacity = int64_t{LPageManager->DBHeader()->TotalPageCount} * LPageManager->PageDataSize();
  // A negative Count passes the check against the file size and is caught here for plain content.
  // Plain targets need no capacity check, since ReadChain fails when the pages run out.
  if (target < 0 || (compressed && target > capacity))
    throw EVLMException(30388, "Cannot read internal file. Stored size to read=%d, bytes read=%d, stored size=%d",
                        {target, 0, size});
  std::vector<uint8_t> stored = ReadChain(SessionID, target, size, SynchronizeAllowed);
  // With Count 0 there is nothing to unpack: ReadFile copies no bytes then, and ReadAll returns
  // before it gets here.
  if (!compressed || Count == 0) return stored;
  // The recorded plain size is only a claim until the content is unpacked:
  // room is made for what the stored bytes can plausibly give, and zlib and
  // bzip2 grow it as far as they really do, never past the claim. PPM
  // decodes exactly as much as it is asked for.
  int32_t plainSize = decompressed;
  // For 1000 stored bytes the first guess is at most 1000 * 64 + 65536 = 129536, even if the
  // header claims a million; a claim of 50000 is used as it is. The product is 64-bit because a
  // stored size above about 33 million would overflow int32_t.
  if (algorithm != acaPPM) plainSize = static_cast<int32_t>(std::min<int64_t>(plainSize, int64_t{size} * 64 + 65536));
  void* plain = nullptr;
  const bool ok = DecompressBuffer(static_cast<TVLMCompressionAlgorithm>(algorithm), stored.data(), size, plainSize,
                                   plain, decompressed);
  struct TFreePlain {
    void*& p;
    ~TFreePlain() { std::free(p); }
  } freePlain{plain};
  // Unpacking may succeed and still give fewer bytes than asked for; without the second test the
  // copy below would read past the end of the buffer.
  if (!ok || plainSize < Count) {
    std::string reason = GetLastCompressionError();
    if (reason.empty()) reason = ok ? "content shorter than its recorded size" : "invalid compressed data";
    throw EVLMException(20189, "Table file decompression error. Possible table corruption (%s)", {reason});
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(plain);
  return std::vector<uint8_t>(bytes, bytes + Count);
}

// Buffer is written only after the whole read has succeeded, so an exception leaves it as it was.
// It must have room for Count bytes.
void TVLMInternalDBTransactedAccessFile::ReadFile(int32_t SessionID, void* Buffer, int32_t Count,
                                                  bool SynchronizeAllowed) {
  CheckOpened("ReadFile");
  const std::vector<uint8_t> content = ReadContent(SessionID, Count, SynchronizeAllowed);
  if (Count > 0) std::memcpy(Buffer, content.data(), static_cast<size_t>(Count));
}

std::vector<uint8_t> TVLMInternalDBTransactedAccessFile::ReadAll(int32_t SessionID, bool SynchronizeAllowed) {
  int32_t size, decompressed;
  uint8_t algorithm;
  bool changed;
  GetFileSize(SessionID, size, decompressed, algorithm, changed, SynchronizeAllowed);
  const int64_t capacity = int64_t{LPageManager->DBHeader()->TotalPageCount} * LPageManager->PageDataSize();
  // A compressed content may be larger than the pages, but not beyond what
  // the compressors can produce from them.
  const int64_t limit = algorithm == acaNone ? capacity : capacity * 1024;
  if (decompressed < 0 || decompressed > limit)
    throw EVLMException(30388, "Cannot read internal file. Stored size to read=%d, bytes read=%d, stored size=%d",
                        {decompressed, 0, size});
  if (decompressed == 0) return {};
  return ReadContent(SessionID, decompressed, SynchronizeAllowed);
}

// The lock is on byte 0 of the first page, in the page header and outside the content.
bool TVLMInternalDBTransactedAccessFile::LockFile() {
  CheckOpened("LockFile");
  return LPageManager->LockPageByte(FStartPageNo, 0);
}

bool TVLMInternalDBTransactedAccessFile::UnlockFile() {
  CheckOpened("UnlockFile");
  return LPageManager->UnlockPageByte(FStartPageNo, 0);
}

// ========================================================= direct files

TVLMInternalDBDirectAccessFile::TVLMInternalDBDirectAccessFile(TVLMDiskPageManager* PageManager,
                                                               uint16_t PageTypeID)
    : LPageManager(PageManager), FPageTypeID(PageTypeID) {}

void TVLMInternalDBDirectAccessFile::CheckOpened(const char* Operation) const {
  if (FStartPageNo == -1)
    throw EVLMException(20156, "Cannot perform this operation (%s) on closed internal file", {Operation});
}

// Builds the chain and the in-memory page list together. The list keeps chain order, because
// MapByte and ForKnownPages use a page's place in it to find content. Encryption is turned off on
// each page, as later access reads and writes byte ranges within pages, not whole pages.
void TVLMInternalDBDirectAccessFile::CreateFile(int32_t Size) {
  if (FStartPageNo != -1)
    throw EVLMException(20157, "Cannot create internal file. File already exists. StartPageNo=%d", {FStartPageNo});
  const int32_t D = LPageManager->PageDataSize();
  const int32_t pages = PagesFor(std::max(Size, 0), D);
  TVLMPageHandle current(LPageManager, LPageManager->AddPage(-2, FPageTypeID));
  current->SetEncryptionEnabled(false);
  uint8_t* data = current->PageData();
  data[0] = VLMInternalFileHeaderSize;
  PutInt32(data + kSizeAt, Size);
  FStartPageNo = current->PageNo();
  FFilePages.assign(1, FStartPageNo);
  for (int32_t i = 1; i < pages; ++i) {
    TVLMPage* added = LPageManager->AddPage(-2, FPageTypeID);
    added->SetEncryptionEnabled(false);
    // The previous page is linked before the handle moves on to the added one.
    current->PageHeader()->NextPageNo = added->PageNo();
    current->SetIsDirty(true);
    FFilePages.push_back(added->PageNo());
    current.Reset(added);
  }
  FFileSize = Size;
}

int32_t TVLMInternalDBDirectAccessFile::ReadNextPageNo(int32_t PageNo, bool WithoutFirstByte) {
  TVLMDiskPageHeader header{};
  const uint16_t skip = WithoutFirstByte ? 1 : 0;
  // The skip shifts the target and the page offset alike, so the remaining fields still land in
  // their own places in the struct; the unread first byte stays 0 from the initializer. The type
  // check that follows stops a chain that leads into a page of another kind.
  LPageManager->ReadPageRegion(reinterpret_cast<uint8_t*>(&header) + skip, PageNo, skip,
                               static_cast<uint16_t>(VLMPageHeaderSize - skip));
  if (header.PageType != FPageTypeID)
    throw EVLMException(20155, "Invalid PageType found: %d but expecting: %d",
                        {static_cast<int>(header.PageType), static_cast<int>(FPageTypeID)});
  return header.NextPageNo;
}

// The start page is set first because GetSize refuses a closed file. The walk then collects page
// numbers for as many pages as the recorded size needs, skipping each page's first byte so that a
// lock held on it does not get in the way.
void TVLMInternalDBDirectAccessFile::OpenFile(int32_t StartPageNo) {
  FStartPageNo = StartPageNo;
  FFilePages.clear();
  FFileSize = GetSize();
  const int32_t D = LPageManager->PageDataSize();
  // A chain never holds more pages than the file.
  const int64_t pages = std::min<int64_t>(PagesFor(std::max(FFileSize, 0), D),
                                          int64_t{LPageManager->DBHeader()->TotalPageCount});
  int32_t pageNo = FStartPageNo;
  for (int64_t i = 0; i < pages && pageNo >= 0; ++i) {
    const int32_t next = ReadNextPageNo(pageNo, true);
    FFilePages.push_back(pageNo);
    // A file whose first page has no successor gets that page's full room as FFileSize, for
    // example 4000 - 10 = 3990, whatever its header records. MapByte and ForKnownPages check
    // against this value, while WriteBuffer checks against the recorded size.
    if (i == 0 && next < 0) {
      FFileSize = D - VLMInternalFileHeaderSize;
      break;
    }
    pageNo = next;
  }
}

// Each page's type is checked as its link is read, before it is removed, so a chain that strays
// into another kind of page ends with 20155 and leaves that page alone.
void TVLMInternalDBDirectAccessFile::DeleteFile(int32_t StartPageNo) {
  if (StartPageNo != -1) FStartPageNo = StartPageNo;
  int32_t pageNo = FStartPageNo;
  int64_t budget = int64_t{LPageManager->DBHeader()->TotalPageCount} + 1;
  while (pageNo != -1 && budget-- > 0) {
    const int32_t next = ReadNextPageNo(pageNo, false);
    LPageManager->RemovePage(-2, pageNo);
    pageNo = next;
  }
  FStartPageNo = -1;
  FFilePages.clear();
  FFileSize = 0;
}

// Reads the recorded size from the page on each call, so it can differ from the FFileSize kept
// since the open.
int32_t TVLMInternalDBDirectAccessFile::GetSize() {
  CheckOpened("GetSize");
  uint8_t header[VLMInternalFileHeaderSize];
  LPageManager->ReadPageRegion(header, FStartPageNo, VLMPageHeaderSize, VLMInternalFileHeaderSize);
  return GetInt32(header + kSizeAt);
}

// The header shifts content by 10 bytes: with D = 4000, byte 3989 is the last data byte of page
// index 0 and byte 3990 the first of index 1. PageOffset counts from the start of the page, page
// header included. ByteNo may equal FFileSize, the position just past the end, if a known page
// covers it.
void TVLMInternalDBDirectAccessFile::MapByte(int32_t ByteNo, int32_t& PageNo, int32_t& PageOffset) const {
  const int32_t D = LPageManager->PageDataSize();
  const int64_t index = (int64_t{ByteNo} + VLMInternalFileHeaderSize) / D;
  if (ByteNo < 0 || ByteNo > FFileSize || index >= static_cast<int64_t>(FFilePages.size()))
    throw EVLMException(20159, "Seek position bigger than file size. FileSize=%d. Position=%d", {FFileSize, ByteNo});
  PageNo = FFilePages[static_cast<size_t>(index)];
  PageOffset = VLMPageHeaderSize + static_cast<int32_t>((int64_t{ByteNo} + VLMInternalFileHeaderSize) % D);
}

// The page list only gives the starting page; from there each link is read from the page itself.
// If the chain ends before Count bytes, the loop stops without an error and the rest of Buffer
// stays untouched.
void TVLMInternalDBDirectAccessFile::ReadBuffer(void* Buffer, int32_t Count, int32_t Position) {
  CheckOpened("DirectReadBuffer");
  int32_t pageNo, offset;
  MapByte(Position, pageNo, offset);
  auto* out = static_cast<uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count && pageNo != -1) {
    const int32_t next = ReadNextPageNo(pageNo, false);
    // The offset already includes the page header, so the room left is measured against PageSize,
    // not PageDataSize. Later pages start right after their page header.
    const int32_t chunk = std::min(LPageManager->PageSize() - offset, Count - done);
    LPageManager->ReadPageRegion(out + done, pageNo, static_cast<uint16_t>(offset), static_cast<uint16_t>(chunk));
    done += chunk;
    pageNo = next;
    offset = VLMPageHeaderSize;
  }
}

void TVLMInternalDBDirectAccessFile::WriteBuffer(const void* Buffer, int32_t Count, int32_t Position) {
  CheckOpened("DirectWriteBuffer");
  // The recorded size is read afresh and limits the write; a direct file does not grow here. The
  // sum is 64-bit so that a large Position cannot wrap around and pass the check.
  const int32_t size = GetSize();
  if (int64_t{Position} + Count > size)
    throw EVLMException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                        {size, Position, Count});
  int32_t pageNo, offset;
  MapByte(Position, pageNo, offset);
  const auto* in = static_cast<const uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    const int32_t next = ReadNextPageNo(pageNo, false);
    const int32_t chunk = std::min(LPageManager->PageSize() - offset, Count - done);
    LPageManager->WritePageRegion(in + done, pageNo, static_cast<uint16_t>(offset), static_cast<uint16_t>(chunk));
    done += chunk;
    pageNo = next;
    offset = VLMPageHeaderSize;
  }
}

// Splits a content range at page borders. With D = 4000, Position 3980 and Count 30, the range
// starts at 3990 in the data: Step gets 10 bytes on page index 0, then 20 bytes at the start of
// index 1. Done is where the piece belongs in the caller's buffer.
template <class F>
void TVLMInternalDBDirectAccessFile::ForKnownPages(int32_t Count, int32_t Position, F&& Step) {
  CheckOpened("KnownPages");
  if (Count <= 0) return;
  // The whole range is checked before the first Step, so a request past FFileSize transfers
  // nothing.
  if (Position < 0 || int64_t{Position} + Count > FFileSize)
    throw EVLMException(20159, "Seek position bigger than file size. FileSize=%d. Position=%d", {FFileSize, Position});
  const int32_t D = LPageManager->PageDataSize();
  int64_t at = int64_t{Position} + VLMInternalFileHeaderSize;
  int32_t done = 0;
  while (done < Count) {
    const auto index = static_cast<size_t>(at / D);
    // The page list can be shorter than the size calls for if the chain ended early at the open.
    // Pieces before this point have already been passed to Step.
    if (index >= FFilePages.size())
      throw EVLMException(20159, "Seek position bigger than file size. FileSize=%d. Position=%d",
                          {FFileSize, Position});
    const int32_t offset = static_cast<int32_t>(at % D);
    const int32_t chunk = std::min(D - offset, Count - done);
    Step(FFilePages[index], VLMPageHeaderSize + offset, done, chunk);
    done += chunk;
    at += chunk;
  }
}

void TVLMInternalDBDirectAccessFile::ReadKnownPages(void* Buffer, int32_t Count, int32_t Position) {
  auto* out = static_cast<uint8_t*>(Buffer);
  ForKnownPages(Count, Position, [&](int32_t PageNo, int32_t Offset, int32_t Done, int32_t Chunk) {
    LPageManager->ReadPageRegion(out + Done, PageNo, static_cast<uint16_t>(Offset), static_cast<uint16_t>(Chunk));
  });
}

void TVLMInternalDBDirectAccessFile::WriteKnownPages(const void* Buffer, int32_t Count, int32_t Position) {
  const auto* in = static_cast<const uint8_t*>(Buffer);
  ForKnownPages(Count, Position, [&](int32_t PageNo, int32_t Offset, int32_t Done, int32_t Chunk) {
    LPageManager->WritePageRegion(in + Done, PageNo, static_cast<uint16_t>(Offset), static_cast<uint16_t>(Chunk));
  });
}

// The lock target is the content byte's own place in its page. That place is past the page header,
// so it never meets byte 0, which LockFile uses.
bool TVLMInternalDBDirectAccessFile::LockByte(int32_t ByteNo) {
  CheckOpened("LockByte");
  int32_t pageNo, offset;
  MapByte(ByteNo, pageNo, offset);
  return LPageManager->LockPageByte(pageNo, static_cast<uint16_t>(offset));
}

bool TVLMInternalDBDirectAccessFile::UnlockByte(int32_t ByteNo) {
  CheckOpened("UnlockByte");
  int32_t pageNo, offset;
  MapByte(ByteNo, pageNo, offset);
  return LPageManager->UnlockPageByte(pageNo, static_cast<uint16_t>(offset));
}

bool TVLMInternalDBDirectAccessFile::IsByteLocked(int32_t ByteNo) {
  CheckOpened("IsByteLocked");
  int32_t pageNo, offset;
  MapByte(ByteNo, pageNo, offset);
  return LPageManager->IsPageByteLocked(pageNo, static_cast<uint16_t>(offset));
}

bool TVLMInternalDBDirectAccessFile::IsRegionLocked(int32_t ByteNo, int32_t ByteCount) {
  CheckOpened("IsRegionLocked");
  if (ByteCount <= 0) return false;
  int32_t p1, o1, p2, o2;
  MapByte(ByteNo, p1, o1);
  // The region's last byte is included, hence the - 1; both ends must map to known pages or 20159
  // is thrown.
  MapByte(ByteNo + ByteCount - 1, p2, o2);
  if (p1 == p2) return LPageManager->IsPageRegionLocked(p1, static_cast<uint16_t>(o1), static_cast<uint16_t>(ByteCount));
  const auto& pages = FFilePages;
  // MapByte returns page numbers, so the first page's place in the chain is looked up again to
  // walk on from there.
  auto it = std::find(pages.begin(), pages.end(), p1);
  int32_t offset = o1;
  for (; it != pages.end(); ++it) {
    const bool last = *it == p2;
    // Both ends are inclusive, so the length is end - offset + 1. The first page is checked from
    // o1 to its last byte, pages in between from the end of the page header to their last byte,
    // and the last page up to o2.
    const int32_t end = last ? o2 : LPageManager->PageSize() - 1;
    if (LPageManager->IsPageRegionLocked(*it, static_cast<uint16_t>(offset), static_cast<uint16_t>(end - offset + 1)))
      return true;
    if (last) break;
    offset = VLMPageHeaderSize;
  }
  return false;
}

bool TVLMInternalDBDirectAccessFile::LockFile() {
  CheckOpened("LockFile");
  return LPageManager->LockPageByte(FStartPageNo, 0);
}

bool TVLMInternalDBDirectAccessFile::UnlockFile() {
  CheckOpened("UnlockFile");
  return LPageManager->UnlockPageByte(FStartPageNo, 0);
}

// ===================================================== system directory

TVLMSystemDirectory::TVLMSystemDirectory(TVLMDiskPageManager* PageManager)
    : LPageManager(PageManager),
      FHandle(std::make_unique<TVLMInternalDBTransactedAccessFile>(PageManager, ptFileSystemDirectory)) {}

// LoadDirectory looks for the directory at page 2 and nowhere else, so this must run when the page
// manager will hand out page 2 next. The check comes after the page has been added.
void TVLMSystemDirectory::CreateDirectory() {
  FHandle->CreateFile(-2);
  if (FHandle->StartPageNo() != 2)
    throw EVLMException(30392, "Error creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                        {FHandle->StartPageNo(), 2});
}

void TVLMSystemDirectory::LoadDirectory() {
  FHandle->OpenFile(2);
  const std::vector<uint8_t> bytes = FHandle->ReadAll(-2, true);
  // An entry is 5 bytes, one for the file type and four for the first page. Leftover bytes are
  // ignored: 12 bytes give 2 entries.
  const size_t count = bytes.size() / 5;
  // Cleared only after ReadAll has returned, so a failed read keeps the list loaded before.
  FFileList.clear();
  for (size_t i = 0; i < count; ++i)
    FFileList.push_back({static_cast<TVLMDBFileType>(bytes[i * 5]), GetInt32(&bytes[i * 5 + 1])});
}

// Rewrites the whole list in the layout LoadDirectory reads, so the type must fit in one byte. The
// handle has to be open, through CreateDirectory or LoadDirectory. An empty list is valid and
// leaves a file of size 0.
void TVLMSystemDirectory::SaveDirectory() {
  std::vector<uint8_t> bytes(FFileList.size() * 5);
  for (size_t i = 0; i < FFileList.size(); ++i) {
    bytes[i * 5] = FFileList[i].FileID;
    PutInt32(&bytes[i * 5 + 1], FFileList[i].FirstPageNo);
  }
  FHandle->WriteFile(-2, bytes.data(), static_cast<int32_t>(bytes.size()), acaNone, 0);
}

// Adds the entry in memory only; it reaches the database with the next SaveDirectory. Duplicate
// types are not refused.
void TVLMSystemDirectory::CreateFile(TVLMDBFileType FileType, int32_t FirstPageNo) {
  FFileList.push_back({FileType, FirstPageNo});
}

// Returns the first match, so an earlier entry hides a later one of the same type. The result is
// -1 if the type is not listed, the same value the file classes use for no page.
int32_t TVLMSystemDirectory::GetFileFirstPageNo(TVLMDBFileType FileType) const {
  for (const auto& item : FFileList)
    if (item.FileID == FileType) return item.FirstPageNo;
  return -1;
}

}  // namespace vlm
