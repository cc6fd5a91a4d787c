#include "engine/storage/pages/VLMDiskPageManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/storage/file/VLMPageCrypt.h"
#include "engine/storage/pages/VLMFreeSpaceManager.h"
#include "engine/storage/pages/VLMTablePagesCache.h"

namespace vlm {
namespace {

const char* const kPageTypeNames[] = {
    "Unknown Page",        "Empty Page",
    "EAM Page",            "PFS Page",
    "FileSystemDirectory Page", "ActiveSessionList Page",
    "TableList Page",      "TableLocks Page",
    "TableMetaData Page",  "TableMostUpdated Page",
    "TableRecord Page",    "TableBlob Page",
    "TableIndex Page",
};

constexpr int32_t kHeaderLockTries = 4500;
// The most pages a commit may change for the images of the pages it reads
// and writes to be kept; the file object keeps those of two such commits.
constexpr int64_t kKeptCommitPages = 64;
constexpr uint32_t kLockDelayMS = 20;
// The parts a long run of new pages takes its numbers in: small at first,
// so that a short run leaves few to give back, then growing.
constexpr int32_t kFirstRunPart = 8;
constexpr int32_t kLastRunPart = 256;

// The 16 signature bytes as they can be shown in a message.
std::string PrintableSignature(const char* bytes) {
  std::string s;
  for (int i = 0; i < 16; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    s += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
  }
  return s;
}

// Every write of a page raises its state, which wraps to 0 below the
// freed state.
void RaisePageState(TVLMDiskPageHeader& Header) {
  int64_t state = int64_t{Header.State} + 1;
  while (state >= VLMStateWrapLimit) state = state == VLMStateWrapLimit ? 0 : state - VLMStateWrapLimit;
  Header.State = static_cast<int32_t>(state);
}

}  // namespace

bool TVLMPageNumberSet::Insert(int32_t PageNo) {
  // A number no page has still goes to whoever checks it (GetPageOffset).
  if (PageNo < 0) return true;
  const auto n = static_cast<size_t>(PageNo);
  if (n / 64 >= FBits.size()) FBits.resize(std::max(n / 64 + 1, FBits.size() * 2));
  uint64_t& word = FBits[n / 64];
  const uint64_t bit = uint64_t{1} << (n % 64);
  if (word & bit) return false;
  if (word == 0 && !FTouchedAll) {
    if (FTouched.size() < kTouchedWords)
      FTouched.push_back(static_cast<uint32_t>(n / 64));
    else
      FTouchedAll = true;
  }
  word |= bit;
  ++FCount;
  return true;
}

void TVLMPageNumberSet::Clear() {
  if (FTouchedAll)
    std::fill(FBits.begin(), FBits.end(), 0);
  else
    for (const uint32_t w : FTouched) FBits[w] = 0;
  FTouched.clear();
  FTouchedAll = false;
  FCount = 0;
}

std::vector<int32_t> TVLMPageNumberSet::Numbers() const {
  std::vector<int32_t> numbers;
  numbers.reserve(FCount);
  for (size_t w = 0; w < FBits.size(); ++w)
    for (uint64_t word = FBits[w]; word != 0; word &= word - 1)
      numbers.push_back(static_cast<int32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(word))));
  return numbers;
}

std::string GetPageTypeName(uint16_t PageType) {
  if (PageType > 12) throw EVLMException(30382, "Unknown Page Type: (%d)", {static_cast<int>(PageType)});
  return kPageTypeNames[PageType];
}

void CheckPageType(uint16_t Found, uint16_t Expected, int32_t NativeErrorCode) {
  if (Found == Expected) return;
  auto name = [](uint16_t t) {
    return t <= 12 ? std::string(kPageTypeNames[t]) : plat::os::Format("Unknown Page Type: (%d)", {static_cast<int>(t)});
  };
  throw EVLMException(NativeErrorCode, "Wrong page type. Found '%s', but expecting: '%s'", {name(Found), name(Expected)});
}

TVLMDiskPageManager::TVLMDiskPageManager()
    : FDatabaseFile(std::make_unique<TVLMDatabaseFile>()),
      FTablePagesCacheManager(std::make_unique<TVLMDiskTablePagesCacheManager>()) {
  InitDBHeader();
}

TVLMDiskPageManager::~TVLMDiskPageManager() {
  try {
    CloseDatabase();
  } catch (...) {
  }
}

void TVLMDiskPageManager::InitDBHeader() {
  std::memset(&FDBHeader, 0, sizeof FDBHeader);
  std::memcpy(FDBHeader.Signature, VLMDBSignature, 16);
  FDBHeader.HeaderSize = VLMDBHeaderSize;
  FDBHeader.Version = VLMDBVersion;
  FDBHeader.TotalPageCount = 0;
  FDBHeader.LastUsedPageNo = -1;
  FDBHeader.State = 0;
  FDBHeader.WriteChangesState = 2;
  std::memset(&FLockedBytes, 0, sizeof FLockedBytes);
  FLockedBytes.LockedByteSize = VLMLockedByteSize;
  std::memset(&FCryptoHeader, 0, sizeof FCryptoHeader);
  FCryptoHeader.CryptoHeaderSize = VLMCryptoHeaderSize;
  FOffsetToDBHeader = 0;
  FOffsetToCryptoHeader = VLMDBHeaderSize;
  FOffsetToLockedBytes = FOffsetToCryptoHeader + VLMCryptoHeaderSize;
  FOffsetToLastObjectID = FOffsetToLockedBytes + VLMLockedByteSize;
  FOffsetToFirstPage = FOffsetToLastObjectID + 4;
  FLockDBHeaderCount = 0;
}

void TVLMDiskPageManager::CheckOpened(int32_t Code) const {
  if (!FDatabaseFile->IsOpened()) throw EVLMException(Code, "Error - database file is not opened.");
}

// A page must hold its header and some data, and the free-space map
// arithmetic must stay inside 32 bits; a header with other values is damaged.
void TVLMDiskPageManager::CheckGeometry(uint16_t PageSize, uint16_t ExtentPageCount) const {
  const int64_t dataSize = int64_t{PageSize} - VLMPageHeaderSize;
  if (dataSize < 64 || ExtentPageCount == 0 ||
      4 * dataSize * ExtentPageCount > std::numeric_limits<int32_t>::max())
    throw EVLMException(20237, "Invalid database format");
}

void TVLMDiskPageManager::CreateAndOpenDatabase(const std::string& DatabaseFileName, const TVLMPassword& Password,
                                                uint16_t PageSize, uint16_t ExtentPageCount) {
  if (FDatabaseFile->IsOpened())
    throw EVLMException(10461, "Error - database file %s is in use.", {FDatabaseFile->FileName()});
  CheckGeometry(PageSize, ExtentPageCount);
  InitDBHeader();
  FPageSize = PageSize;
  FPageHeaderSize = VLMPageHeaderSize;
  FPageDataSize = static_cast<uint16_t>(PageSize - VLMPageHeaderSize);
  FPassword = Password;
  FDatabaseFile->CreateAndOpenFile(DatabaseFileName);
  FJournal = std::make_unique<TVLMRollbackJournal>(*FDatabaseFile);
  // A journal left beside an earlier file of this name belongs to it.
  FJournal->Discard();
  FDBHeader.Encrypted = Password.Password.empty() ? 0 : 0xFF;
  FDBHeader.PageSize = PageSize;
  FDBHeader.PageCountInExtent = ExtentPageCount;
  if (!Password.Password.empty()) {
    // The control block proves the password at open: random bytes whose
    // CRC is stored beside their enciphered form.
    FCryptoHeader.CryptoAlgorithm = static_cast<uint8_t>(Password.CryptoAlgorithm);
    for (uint8_t& b : FCryptoHeader.ControlBlock) b = static_cast<uint8_t>(FRandom() % 255);
    FCryptoHeader.ControlBlockCRC = UpdateCrc32(0, FCryptoHeader.ControlBlock, 256);
    EncryptBuffer(Password.CryptoAlgorithm, FCryptoHeader.ControlBlock, 256, Password.Password);
  }
  WriteDBHeader();
  WriteCryptoHeader();
  WriteLockedBytes();
  InitObjectID();
  FDatabaseFreeSpaceManager = std::make_unique<TVLMDatabaseFreeSpaceManager>(this);
  SetDefaultSpillLimit();
  KeepWrittenPages();
}

void TVLMDiskPageManager::KeepWrittenPages() {
  // Only where no other process writes the file: what another one wrote
  // would not drop what this one keeps.
  const bool alone = !FMultiUser && FDatabaseFile->AccessMode() == amReadWrite;
  FDatabaseFile->KeepWrittenImages(alone ? 2 * kKeptCommitPages * FPageSize : 0);
  FKeepCleanImages = alone && !Encrypted();
}

bool TVLMDiskPageManager::IsDatabaseFileReadOnly(const std::string& FileName, bool& aMultiUser) {
  struct stat st;
  if (::stat(FileName.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    aMultiUser = false;
    return true;
  }
  const int fd = ::open(FileName.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  bool readOnly = false;
  unsigned char byte;
  if (::pread(fd, &byte, 1, 0) == 1) readOnly = ::pwrite(fd, &byte, 1, 0) != 1;
  ::close(fd);
  return readOnly;
}

void TVLMDiskPageManager::OpenDatabase(const std::string& DatabaseFileName, const TVLMPassword& Password,
                                       bool& ReadOnly, bool& RepairNeeded, bool Exclusive, bool& aMultiUser) {
  if (FDatabaseFile->IsOpened())
    throw EVLMException(10462, "Error - database file %s is in use.", {FDatabaseFile->FileName()});
  InitDBHeader();
  FPassword = Password;
  struct stat st;
  if (!ReadOnly && ::stat(DatabaseFileName.c_str(), &st) == 0)
    ReadOnly = IsDatabaseFileReadOnly(DatabaseFileName, aMultiUser);
  FMultiUser = aMultiUser;
  FExclusive = Exclusive;
  if (ReadOnly) {
    FDatabaseFile->OpenFile(DatabaseFileName, amReadOnly, smShareDenyNone);
  } else if (Exclusive) {
    FMultiUser = false;
    FDatabaseFile->OpenFile(DatabaseFileName, amReadWrite, smExclusive);
  } else {
    FDatabaseFile->OpenFile(DatabaseFileName, amReadWrite, smShareDenyNone);
  }
  FOffsetToDBHeader = 0;
  FJournal = std::make_unique<TVLMRollbackJournal>(*FDatabaseFile);
  FDeadCommitSeen = false;
  {
    // Taking the lock rolls back a commit that died (see LockDBHeader).
    const TVLMHeaderLock header = TakeDBHeaderLock(true);
    if (!header) throw EVLMException(20230, "Database is locked");
    int64_t offset = 0;
    if (FDatabaseFile->FindSignature(offset)) {
      FOffsetToDBHeader = offset;
      ReadDBHeader();
    } else {
      // No header anywhere: whatever the file starts with is shown as the
      // signature found, even when the file is too short for a header.
      FOffsetToDBHeader = 0;
      std::memset(&FDBHeader, 0, sizeof FDBHeader);
      FDatabaseFile->ReadBuffer(&FDBHeader, sizeof FDBHeader, 0);
    }
    // A read-only connection cannot write a dead commit's images back: the
    // file is as that commit left it, so it is reported like a file that
    // needs repair.
    RepairNeeded =
        FDBHeader.WriteChangesState != 2 || FDBHeader.Version < VLMMinimumCleanVersion || FDeadCommitSeen;
  }
  if (std::memcmp(FDBHeader.Signature, VLMDBSignature, 16) != 0)
    throw EVLMException(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                        {PrintableSignature(FDBHeader.Signature), std::string(VLMDBSignature, 16)});
  CheckGeometry(FDBHeader.PageSize, FDBHeader.PageCountInExtent);
  if (FDBHeader.TotalPageCount < 0 || FDBHeader.LastUsedPageNo < -1 ||
      FDBHeader.LastUsedPageNo >= FDBHeader.TotalPageCount + (FDBHeader.TotalPageCount == 0 ? 1 : 0))
    throw EVLMException(20237, "Invalid database format");
  FPageSize = FDBHeader.PageSize;
  FPageHeaderSize = VLMPageHeaderSize;
  FPageDataSize = static_cast<uint16_t>(FPageSize - VLMPageHeaderSize);
  FOffsetToCryptoHeader = FOffsetToDBHeader + FDBHeader.HeaderSize;
  FOffsetToLockedBytes = FOffsetToCryptoHeader + VLMCryptoHeaderSize;
  ReadCryptoHeader();
  if (FDBHeader.Encrypted != 0) {
    // The file's algorithm wins over the caller's.
    FPassword.CryptoAlgorithm = static_cast<TVLMCryptoAlgorithm>(FCryptoHeader.CryptoAlgorithm);
    // No password cannot open an enciphered file (an unkeyed cipher would
    // leave the block as it is, and a zeroed block passes its CRC).
    if (FPassword.Password.empty()) throw EVLMException(30445, "Cannot open database - incorrect password");
    uint8_t block[256];
    std::memcpy(block, FCryptoHeader.ControlBlock, 256);
    DecryptBuffer(FPassword.CryptoAlgorithm, block, 256, FPassword.Password);
    if (UpdateCrc32(0, block, 256) != FCryptoHeader.ControlBlockCRC)
      throw EVLMException(30445, "Cannot open database - incorrect password");
  }
  if (FOffsetToCryptoHeader + FCryptoHeader.CryptoHeaderSize != FOffsetToLockedBytes)
    throw EVLMException(20237, "Invalid database format");
  ReadLockedBytes();
  FOffsetToLastObjectID = FOffsetToLockedBytes + FLockedBytes.LockedByteSize;
  FOffsetToFirstPage = FOffsetToLastObjectID + 4;
  FDatabaseFreeSpaceManager = std::make_unique<TVLMDatabaseFreeSpaceManager>(this);
  SetDefaultSpillLimit();
  KeepWrittenPages();
}

void TVLMDiskPageManager::CloseDatabase() {
  if (FDatabaseFile->IsOpened()) EndRunPart();
  FRunPages.clear();
  FRunNext = 0;
  if (FDatabaseFile->IsOpened()) {
    try {
      FDatabaseFile->CloseFile();
    } catch (const EVLMException&) {
      // The handle is gone either way; the file counts as closed.
    }
  }
  FLockDBHeaderCount = 0;
  FDatabaseFreeSpaceManager.reset();
  FKeepCleanImages = false;
  // A journal of spilled pages stays beside the file for the next open; one
  // kept between commits goes.
  if (FJournal) {
    try {
      FJournal->ReleaseKeptFile();
    } catch (...) {
      // Its header is zeroed: whoever finds it removes it.
    }
  }
  FJournal.reset();
  EndSpill();
  FSpillRefused = kNoSpill;
  FGuarding = false;
}

int64_t TVLMDiskPageManager::GetPageOffset(int32_t PageNo) const {
  if (PageNo == -1) throw EVLMException(10471, "Invalid PageNo = %d", {PageNo});
  return FOffsetToFirstPage + int64_t{PageNo} * FPageSize;
}

// ---------------------------------------------------------- header parts

void TVLMDiskPageManager::ReadDBHeader() {
  CheckOpened(10459);
  std::memset(&FDBHeader, 0, sizeof FDBHeader);
  // In a file open for this process alone the header last written is kept
  // (KeepWrittenPages): a commit takes it from there.
  if (FDatabaseFile->ReadKeptBuffer(&FDBHeader, sizeof FDBHeader, FOffsetToDBHeader)) return;
  FDatabaseFile->ReadBuffer(&FDBHeader, sizeof FDBHeader, FOffsetToDBHeader, 10464);
}

void TVLMDiskPageManager::WriteDBHeader() {
  CheckOpened(10460);
  GuardHeaderWrite();
  FDatabaseFile->WriteAndKeepBuffer(&FDBHeader, sizeof FDBHeader, FOffsetToDBHeader, 10462);
}

void TVLMDiskPageManager::ReadCryptoHeader() {
  CheckOpened(30436);
  std::memset(&FCryptoHeader, 0, sizeof FCryptoHeader);
  FDatabaseFile->ReadBuffer(&FCryptoHeader, sizeof FCryptoHeader, FOffsetToCryptoHeader, 30439);
}

void TVLMDiskPageManager::WriteCryptoHeader() {
  CheckOpened(30437);
  FDatabaseFile->WriteBuffer(&FCryptoHeader, sizeof FCryptoHeader, FOffsetToCryptoHeader, 30438);
}

void TVLMDiskPageManager::ReadLockedBytes() {
  CheckOpened(30441);
  // Only the size is read: the other bytes are lock targets.
  FDatabaseFile->ReadBuffer(&FLockedBytes.LockedByteSize, 2, FOffsetToLockedBytes, 30442);
}

void TVLMDiskPageManager::WriteLockedBytes() {
  CheckOpened(30443);
  FDatabaseFile->WriteBuffer(&FLockedBytes, sizeof FLockedBytes, FOffsetToLockedBytes, 30444);
}

// ------------------------------------------------------------------ pages

bool TVLMDiskPageManager::InternalReadPage(TVLMPage* Page) {
  // The image read now may be newer or older than the period it was found
  // current in (one read while another process writes); it earns a period
  // again only where a checked one is current.
  Page->SetFileEpoch(0);
  if (!Page->PageBuffer()) Page->AllocPageBuffer(true);
  const int64_t offset = GetPageOffset(Page->PageNo());
  if (!(FKeepPageReads ? FDatabaseFile->ReadAndKeepBuffer(Page->PageBuffer(), FPageSize, offset)
                       : FDatabaseFile->ReadBuffer(Page->PageBuffer(), FPageSize, offset))) {
    Page->PageHeader()->State = VLMFreedPageState;
    return false;
  }
  if (Encrypted() && !IsSystemPageNo(Page->PageNo())) {
    DecryptBuffer(Page->PageHeader()->Cipherype, Page->PageData(), FPageDataSize, FPassword.Password);
    if (!FIgnoreCRCErrors && UpdateCrc32(0, Page->PageData(), FPageDataSize) != Page->PageHeader()->CRC32)
      throw EVLMException(30446, "Decrypt page error. Check CRC failed. PageNo: %d", {Page->PageNo()});
  }
  Page->SetReloaded(true);
  return true;
}

size_t TVLMDiskPageManager::InternalReadPageRun(TVLMPage* const* Pages, size_t Count) {
  // Enciphered pages and pages other processes may write are read one by
  // one, with their checks.
  if (Encrypted() || FMultiUser || Count == 0) return 0;
  const int64_t first = GetPageOffset(Pages[0]->PageNo());
  const int64_t inFile = (FDatabaseFile->Size() - first) / FPageSize;
  Count = static_cast<size_t>(std::clamp<int64_t>(inFile, 0, static_cast<int64_t>(Count)));
  // The run buffers only grow: a run longer than the last is not cleared
  // again before the read or the copies fill it.
  const size_t bytes = Count * FPageSize;
  if (FReadRun.size() < bytes) FReadRun.resize(bytes);
  if (Count == 0 || !FDatabaseFile->ReadBuffer(FReadRun.data(), static_cast<int64_t>(bytes), first)) return 0;
  for (size_t i = 0; i < Count; ++i) {
    TVLMPage* page = Pages[i];
    page->SetFileEpoch(0);
    if (!page->PageBuffer()) page->AllocPageBuffer(true);
    std::memcpy(page->PageBuffer(), FReadRun.data() + i * FPageSize, FPageSize);
    page->SetReloaded(true);
  }
  return Count;
}

bool TVLMDiskPageManager::MayReadAhead(int32_t PageNo) const {
  // A spilled page is read as a changed page of its session; the map pages
  // belong to the free-space manager.
  return !FMultiUser && !(Spilled() && FSpilledPages.Contains(PageNo)) && !IsSystemPageNo(PageNo);
}

bool TVLMDiskPageManager::IsSystemPageNo(int32_t PageNo) const {
  return FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->IsSystemPage(PageNo);
}

void TVLMDiskPageManager::InternalWritePage(TVLMPage* Page) {
  TVLMDiskPageHeader* h = Page->PageHeader();
  RaisePageState(*h);
  GuardPageWrite(Page->PageNo());
  const bool encipher = Encrypted() && Page->EncryptionEnabled() && !IsSystemPageNo(Page->PageNo());
  if (!encipher) {
    const TVLMWritePart whole{Page->PageBuffer(), FPageSize};
    return WritePageBytes({&whole, 1}, Page->PageNo(), !KeptWhenChanged(*Page));
  }
  h->Cipherype = static_cast<uint8_t>(FPassword.CryptoAlgorithm);
  h->CRC32 = UpdateCrc32(0, Page->PageData(), FPageDataSize);
  // A copy is enciphered and written: the cached image stays plain without
  // deciphering it again, whatever the cipher or the write does.
  std::vector<uint8_t> image(Page->PageBuffer(), Page->PageBuffer() + FPageSize);
  EncryptBuffer(FPassword.CryptoAlgorithm, image.data() + (Page->PageData() - Page->PageBuffer()), FPageDataSize,
                FPassword.Password);
  const TVLMWritePart whole{image.data(), FPageSize};
  WritePageBytes({&whole, 1}, Page->PageNo(), true);
}

void TVLMDiskPageManager::WritePageBytes(std::span<const TVLMWritePart> Parts, int32_t PageNo, bool Keep) {
  if (FKeepPageWrites && Keep)
    FDatabaseFile->WriteAndKeepParts(Parts, GetPageOffset(PageNo), 10469);
  else
    FDatabaseFile->WriteParts(Parts, GetPageOffset(PageNo), 10469);
}

void TVLMDiskPageManager::InternalWritePages(TVLMPage* const* Pages, size_t Count) {
  if (Count < 2 || Encrypted()) return TVLMPageManager::InternalWritePages(Pages, Count);
  // The run goes to the file in one write straight from the page buffers;
  // each page's state is raised and its old image journaled first, as for
  // a single page.
  constexpr size_t kOnStack = 256;
  TVLMWritePart onStack[kOnStack];
  std::vector<TVLMWritePart> onHeap(Count > kOnStack ? Count : 0);
  TVLMWritePart* parts = Count > kOnStack ? onHeap.data() : onStack;
  bool keep = false;
  for (size_t i = 0; i < Count; ++i) {
    keep = keep || !KeptWhenChanged(*Pages[i]);
    RaisePageState(*Pages[i]->PageHeader());
    GuardPageWrite(Pages[i]->PageNo());
    parts[i] = {Pages[i]->PageBuffer(), FPageSize};
  }
  WritePageBytes({parts, Count}, Pages[0]->PageNo(), keep);
}

bool TVLMDiskPageManager::BeginAddingPages(int32_t PageCount) {
  if (!FDatabaseFile->IsOpened() || !LockDBHeader()) return false;
  if (++FAddingRuns == 1 && PageCount > 1) {
    // The lock keeps every other taker of page numbers out until the run
    // ends, so the numbers are the ones the pages would take one by one.
    try {
      FReservedPages = FDatabaseFreeSpaceManager->GetPages(PageCount);
    } catch (...) {
      // The maps are as before: each page meets the failure itself.
      FReservedPages.clear();
    }
    FReservedNext = 0;
  }
  return true;
}

void TVLMDiskPageManager::EndAddingPages(bool Held) {
  if (!Held) return;
  if (--FAddingRuns == 0 && !FReservedPages.empty()) {
    // Numbers the run did not use (it failed part way) go back; their
    // pages were never written, so their marks in the maps are all there
    // is to undo.
    std::vector<int32_t> unused(FReservedPages.begin() + static_cast<std::ptrdiff_t>(FReservedNext),
                                FReservedPages.end());
    FReservedPages.clear();
    FReservedNext = 0;
    try {
      FDatabaseFreeSpaceManager->FreePages(unused);
    } catch (...) {
      // The pages stay marked used with nothing naming them, as after a cut.
    }
  }
  UnlockDBHeader();
}

bool TVLMDiskPageManager::BeginPageRun() {
  if (!FDatabaseFile->IsOpened() || FMultiUser ||
      FDatabaseFile->AccessMode() != amReadWrite)
    return false;
  if (++FPageRuns == 1) FRunPart = kFirstRunPart;
  return true;
}

void TVLMDiskPageManager::EndPageRun(bool Taken) {
  if (Taken && --FPageRuns == 0) EndRunPart();
}

bool TVLMDiskPageManager::TakeRunPart() {
  if (FPageRuns == 0) return false;
  try {
    FRunPages = FDatabaseFreeSpaceManager->TakePages(FRunPart);
  } catch (...) {
    // The maps are as before: the page meets the failure itself.
    FRunPages.clear();
  }
  FRunNext = 0;
  FRunPart = std::min(FRunPart * 2, kLastRunPart);
  return !FRunPages.empty();
}

void TVLMDiskPageManager::GiveBackRunPages() {
  if (FRunNext >= FRunPages.size() || !FDatabaseFreeSpaceManager) return;
  std::vector<int32_t> unused(FRunPages.begin() + static_cast<std::ptrdiff_t>(FRunNext), FRunPages.end());
  FRunPages.clear();
  FRunNext = 0;
  FDatabaseFreeSpaceManager->FreePages(unused);
}

void TVLMDiskPageManager::EndRunPart() {
  try {
    GiveBackRunPages();
  } catch (...) {
    // The pages stay marked used with nothing naming them, as after a cut.
  }
}

void TVLMDiskPageManager::InternalAddPage(TVLMPage* Page) {
  if (FReservedNext < FReservedPages.size())
    Page->SetPageNo(FReservedPages[FReservedNext++]);
  else if (FRunNext < FRunPages.size() || TakeRunPart())
    Page->SetPageNo(FRunPages[FRunNext++]);
  else
    Page->SetPageNo(FDatabaseFreeSpaceManager->GetPage(-1));
  if (Page->PageBuffer()) return;
  if (FAddingFilledPage)
    Page->AllocPageBufferToFill();
  else
    Page->AllocPageBuffer();
}

void TVLMDiskPageManager::InternalRemovePage(int32_t PageNo) {
  InternalWritePageState(PageNo, VLMFreedPageState);
  FDatabaseFreeSpaceManager->FreePage(PageNo);
}

void TVLMDiskPageManager::InternalRemovePages(const std::vector<int32_t>& PageNos) {
  std::vector<int32_t> sorted(PageNos);
  std::sort(sorted.begin(), sorted.end());
  for (const int32_t pageNo : sorted) GuardPageStateWrite(pageNo);
  // The state words of a run of consecutive pages in the file go in one
  // write of the run as the file holds it, each word changed: the same
  // bytes as a write of each word, with one call of the system instead of
  // one for every page. A run the file does not hold whole, or cannot be
  // read, is written a word at a time.
  constexpr int32_t stateAt = offsetof(TVLMDiskPageHeader, State);
  const int32_t freed = VLMFreedPageState;
  const int64_t fileSize = sorted.size() > 1 ? FDatabaseFile->Size() : 0;
  std::vector<uint8_t> run;
  ForEachPageRun(sorted, [&](const int32_t* Run, size_t Count) {
    const int64_t first = GetPageOffset(Run[0]) + stateAt;
    const int64_t length = int64_t{FPageSize} * static_cast<int64_t>(Count - 1) + int64_t{sizeof(int32_t)};
    bool read = false;
    if (Count > 1 && first + length <= fileSize) {
      run.resize(static_cast<size_t>(length));
      try {
        FDatabaseFile->ReadBuffer(run.data(), length, first, 10464);
        read = true;
      } catch (const std::exception&) {
      }
    }
    if (!read) {
      for (size_t i = 0; i < Count; ++i)
        FDatabaseFile->WriteBuffer(&freed, sizeof freed, GetPageOffset(Run[i]) + stateAt, 20198);
      return;
    }
    for (size_t i = 0; i < Count; ++i) std::memcpy(run.data() + i * FPageSize, &freed, sizeof freed);
    FDatabaseFile->WriteBuffer(run.data(), length, first, 20198);
  });
  FDatabaseFreeSpaceManager->FreePages(PageNos);
}

TVLMPage* TVLMDiskPageManager::GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool Synchronize) {
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
  if (!FMultiUser && SessionID != -1) {
    TVLMSessionPageInfo& session = FindOrAddSession(SessionID);
    SpillChanges(session);
    if (Spilled() && FSpilledPages.Contains(PageNo) && !session.DirtyPages->Find(PageNo)) {
      if (SessionID == FSpillSession)
        ReadSpilledPage(session, PageNo, PageType);
      else
        TakeBackSpill();
    }
    // A session with a small change under way reads mostly pages it is
    // about to change: their images are kept for its commit's journal.
    const int64_t dirty = session.DirtyPages->Count();
    FKeepPageReads = dirty > 0 && dirty <= kKeptCommitPages;
  }
  TFinally keep([this] { FKeepPageReads = false; });
  return TVLMPageManager::GetPage(SessionID, PageNo, PageType, Synchronize);
}

// ------------------------------------------------------------------ spill

void TVLMDiskPageManager::NoteWrittenOnce(TVLMPage* Page) {
  if (FMultiUser || !Page) return;
  FindOrAddSession(Page->SessionID()).WrittenOncePages.push_back(Page->PageNo());
}

void TVLMDiskPageManager::SpillChanges(TVLMSessionPageInfo& Session) {
  // A throwaway file keeps no old images: its changed pages go to the file
  // once the cache budget is full, so that a large change reuses the memory
  // of the pages it wrote instead of holding the whole change.
  const bool unjournaled = Spilled() ? !FJournal->Active() : ThrowawayFile();
  const int32_t budget = std::min(FSpillLimit, std::max(CacheCapacity(), 64));
  const int32_t limit = unjournaled ? budget : FSpillLimit;
  // Pages nothing changes again need no allowance: a cache's worth of them
  // goes on its own, from buffers the next pages then reuse, instead of
  // waiting in memory for the spill limit and being copied to the file
  // long after they were written.
  const bool all = Session.DirtyPages->Count() >= limit;
  if ((!all && Session.WrittenOncePages.size() < static_cast<size_t>(budget)) || FMultiUser || FGuarding ||
      FRecovering || !FJournal || FSpillRefused == Session.SessionID || FDatabaseFile->AccessMode() != amReadWrite)
    return;
  if (Spilled() ? FSpillSession != Session.SessionID : FJournal->Active()) return;
  // Another session's changes would be journaled with these and undone
  // with them: while there are any, the pages stay in memory.
  for (const auto& s : FSessions)
    if (s.get() != &Session &&
        (s->DirtyPages->Count() > 0 || !s->AddedPageNumbers.empty() || !s->RemovedPageNumbers.empty()))
      return;
  // A page the session gave back is never written: the commit only marks
  // it free. It leaves memory here without going to the file or the
  // journal. A page written once was taken new after the last look at
  // those pages, so it can only have been given back since.
  const std::vector<int32_t>& given = Session.RemovedPageNumbers;
  TVLMPageNumberSet removed;
  for (size_t i = all ? 0 : std::min(Session.WrittenOnceRemovedFrom, given.size()); i < given.size(); ++i)
    removed.Insert(given[i]);
  std::vector<int32_t> spill, freed;
  const auto take = [&](TVLMPage* p) {
    if (p->UseCount() == 0 && p->IsDirty()) (removed.Contains(p->PageNo()) ? freed : spill).push_back(p->PageNo());
  };
  if (all) {
    Session.DirtyPages->ForEach(take);
  } else {
    std::vector<int32_t>& once = Session.WrittenOncePages;
    std::sort(once.begin(), once.end());
    once.erase(std::unique(once.begin(), once.end()), once.end());
    for (const int32_t pageNo : once)
      if (TVLMPage* p = Session.DirtyPages->Find(pageNo)) take(p);
  }
  Session.WrittenOncePages.clear();
  Session.WrittenOnceRemovedFrom = given.size();
  for (const int32_t pageNo : freed) Session.DirtyPages->Delete(pageNo);
  if (spill.empty()) return;
  std::sort(spill.begin(), spill.end());
  if (!Spilled()) {
    if (unjournaled) {
      // The header says that the file is being written, as a commit
      // without a journal says it: a file cut off now opens for repair.
      const TVLMHeaderLock header = TakeDBHeaderLock(true);
      if (!header) throw EVLMException(20213, "Database is locked");
      ReadDBHeader();
      FDBHeader.WriteChangesState = 1;
      WriteDBHeader();
    } else {
      FJournal->Begin(FPageSize, KeepJournalFile());
    }
    FJournaledPages.Clear();
    FAddedPages.Clear();
    FAddedNoted = 0;
    FSpillSession = Session.SessionID;
  }
  for (; FAddedNoted < Session.AddedPageNumbers.size(); ++FAddedNoted)
    FAddedPages.Insert(Session.AddedPageNumbers[FAddedNoted]);
  FGuarding = true;
  try {
    // The old images are on the disk before any page of the spill is.
    if (!unjournaled) {
      FBatchingJournal = true;
      JournalPages(spill);
      FBatchingJournal = false;
      FJournal->Sync();
    }
    TVLMSortedPageList& dirty = *Session.DirtyPages;
    WritePageRuns(dirty, spill, [&](TVLMPage* p) {
      FSpilledPages.Insert(p->PageNo());
      dirty.Delete(p->PageNo());
    });
  } catch (...) {
    FBatchingJournal = false;
    FGuarding = false;
    throw;
  }
  FGuarding = false;
}

TVLMPage* TVLMDiskPageManager::ReadSpilledPage(TVLMSessionPageInfo& Session, int32_t PageNo, uint16_t PageType) {
  auto fresh = std::make_unique<TVLMPage>(this);
  fresh->SetPageNo(PageNo);
  fresh->SetSessionID(Session.SessionID);
  LoadPage(fresh.get(), PageType);
  // The file holds the session's own image: it stays a changed page of the
  // session and never reaches the shared cache.
  fresh->SetIsDirty(true);
  fresh->SetParentList(Session.DirtyPages.get());
  return Session.DirtyPages->Insert(std::move(fresh));
}

void TVLMDiskPageManager::TakeBackSpill() {
  // A spill without a journal cannot give the file its committed pages
  // back: until the change ends, no other session reads one or commits.
  if (!FJournal->Active()) throw EVLMException(20090, "Page is used by other session");
  TVLMSessionPageInfo& owner = FindOrAddSession(FSpillSession);
  for (const int32_t pageNo : FSpilledPages.Numbers())
    if (!owner.DirtyPages->Find(pageNo)) ReadSpilledPage(owner, pageNo, ptAnyPage);
  FJournal->RollbackActive();
  FSpillRefused = FSpillSession;
  EndSpill();
}

// Spilling at the cache budget itself writes the pages that a large
// transaction changes over and over (the leaves of indexes on scattered
// keys) once per spill and reads them back; a fixed allowance of memory on
// top keeps that rare while a transaction of any size stays bounded.
void TVLMDiskPageManager::SetDefaultSpillLimit() {
  constexpr int32_t kSpillAllowance = 48 << 20;
  SetSpillLimit(std::max(CacheCapacity(), 64) + kSpillAllowance / std::max<int32_t>(FPageSize, 1));
}

void TVLMDiskPageManager::EndSpill() {
  FSpillSession = kNoSpill;
  FSpilledPages.Clear();
  FJournaledPages.Clear();
  FAddedPages.Clear();
  FAddedNoted = 0;
}

void TVLMDiskPageManager::CancelChanges(int32_t SessionID) {
  EndRunPart();
  if (Spilled() && SessionID == FSpillSession) {
    // The spilled pages' old images go back before the numbers the
    // session took are given back.
    FJournal->RollbackActive();
    EndSpill();
  }
  if (FSpillRefused == SessionID) FSpillRefused = kNoSpill;
  TVLMPageManager::CancelChanges(SessionID);
}

void TVLMDiskPageManager::RemovePage(int32_t SessionID, int32_t PageNo) {
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
  TVLMPageManager::RemovePage(SessionID, PageNo);
}

uint64_t TVLMDiskPageManager::CheckedFileEpoch(int32_t SessionID) {
  const uint64_t epoch = FTablePagesCacheManager->GetWorkTableFileEpoch(SessionID);
  return epoch == FFileEpoch ? epoch : 0;
}

bool TVLMDiskPageManager::IsPageCurrentForSession(int32_t SessionID, TVLMPage* Page) {
  if (!FMultiUser) return true;
  int32_t workStamp = 0, pageStamp = 0;
  if (FTablePagesCacheManager->GetWorkTableStamp(SessionID, workStamp) && Page->GetTableState(SessionID, pageStamp) &&
      workStamp == pageStamp)
    return true;
  const uint64_t epoch = CheckedFileEpoch(SessionID);
  return epoch != 0 && Page->FileEpoch() == epoch;
}

void TVLMDiskPageManager::SetPageCurrentForSession(int32_t SessionID, TVLMPage* Page) {
  if (!FMultiUser) return;
  int32_t workStamp = 0;
  if (FTablePagesCacheManager->GetWorkTableStamp(SessionID, workStamp)) Page->SetTableState(SessionID, workStamp);
  if (const uint64_t epoch = CheckedFileEpoch(SessionID)) Page->SetFileEpoch(epoch);
}

bool TVLMDiskPageManager::KeptWhenChanged(const TVLMPage& Page) const {
  if (!FKeepCleanImages) return false;
  const uint16_t type = Page.PageHeader()->PageType;
  return type == ptTableRecord || type == ptTableIndex || type == ptTableBlob;
}

void TVLMDiskPageManager::KeepCleanImage(TVLMPage* Page) {
  // Only a page of the cache proper holds the file's image: a detached one
  // was replaced by a newer, and while pages are spilled the file may hold
  // a session's. The pages of other types are changed in other ways, some
  // of them in the file directly.
  if (!KeptWhenChanged(*Page) || Spilled() || FGuarding || ThrowawayFile() ||
      Page->ParentList() != FSharedPages.get() || Page->IsDirty() || Page->PageNo() < 0)
    return;
  // As for the pages a change reads: a large change keeps none.
  const TVLMSessionPageInfo* session = FindSession(Page->SessionID());
  if (session && session->DirtyPages->Count() > kKeptCommitPages) return;
  FDatabaseFile->KeepImageOf(Page->PageBuffer(), FPageSize, GetPageOffset(Page->PageNo()));
}

void TVLMDiskPageManager::SynchronizePage(TVLMPage* Page) {
  if (!FMultiUser) return;
  const int32_t stored = InternalReadPageState(Page->PageNo());
  if (stored != VLMFreedPageState && stored == Page->PageHeader()->State) return;
  // Changed by another process, freed, or its state could not be read: the
  // cached image cannot be trusted, so it is read again.
  if (!InternalReadPage(Page))
    throw EVLMException(20299, "Error reading database file page. Page No: %d, type %d",
                        {Page->PageNo(), static_cast<int>(Page->PageHeader()->PageType)});
}

int32_t TVLMDiskPageManager::InternalReadPageState(int32_t PageNo) {
  if (!FMultiUser) return 0;
  try {
    int32_t state = 0;
    FDatabaseFile->ReadBuffer(&state, 4, GetPageOffset(PageNo) + 4, 20197);
    return state;
  } catch (const plat::os::Exception&) {
    return VLMFreedPageState;
  }
}

void TVLMDiskPageManager::InternalWritePageState(int32_t PageNo, int32_t PageState) {
  GuardPageStateWrite(PageNo);
  FDatabaseFile->WriteBuffer(&PageState, 4, GetPageOffset(PageNo) + 4, 20198);
}

void TVLMDiskPageManager::ReadPageRegion(void* Buffer, int32_t PageNo, uint16_t Offset, uint16_t Count) {
  if (int32_t{Offset} + Count > FPageSize)
    throw EVLMException(10476, "Error - invalid page offset = %d, page size = %d",
                        {int32_t{Offset} + Count, static_cast<int>(FPageSize)});
  FDatabaseFile->ReadBuffer(Buffer, Count, GetPageOffset(PageNo) + Offset, 10474);
}

void TVLMDiskPageManager::WritePageRegion(const void* Buffer, int32_t PageNo, uint16_t Offset, uint16_t Count) {
  if (int32_t{Offset} + Count > FPageSize)
    throw EVLMException(10477, "Error - invalid page offset = %d, page size = %d",
                        {int32_t{Offset} + Count, static_cast<int>(FPageSize)});
  GuardPageWrite(PageNo);
  FDatabaseFile->WriteBuffer(Buffer, Count, GetPageOffset(PageNo) + Offset, 10475);
}

void TVLMDiskPageManager::WriteEmptyPage(int32_t PageNo) {
  TVLMPage page(this);
  page.SetPageNo(PageNo);
  page.AllocPageBuffer();
  TVLMDiskPageHeader* h = page.PageHeader();
  std::memcpy(h->Signature, "VLM1", 4);
  h->PageType = ptEmpty;
  h->State = 0;
  h->NextPageNo = -1;
  h->ObjectID = -1;
  InternalWritePage(&page);
}

// ------------------------------------------------------------------ locks

bool TVLMDiskPageManager::LockDBHeader() {
  if (FLockDBHeaderCount > 0) {
    ++FLockDBHeaderCount;
    return true;
  }
  if (!FDatabaseFile->LockByte(FOffsetToLockedBytes + VLMDBHeaderByteOffset, 1)) return false;
  ++FLockDBHeaderCount;
  if (FMultiUser && FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->DropMapImages();
  try {
    RecoverDeadCommitLocked();
  } catch (...) {
    UnlockDBHeader();
    throw;
  }
  return true;
}

// A commit keeps the header lock from before its journal is written until
// after it is removed: a journal found by whoever takes the lock belongs to
// a writer that died.
void TVLMDiskPageManager::RecoverDeadCommitLocked() {
  if (!FJournal || FJournal->Active() || FRecovering || FJournal->KeepsFile() || !FJournal->Exists()) return;
  if (FDatabaseFile->AccessMode() != amReadWrite) {
    FDeadCommitSeen = true;
    return;
  }
  FRecovering = true;
  bool restored = false;
  try {
    restored = FJournal->RecoverDeadCommit();
  } catch (...) {
    FRecovering = false;
    throw;
  }
  FRecovering = false;
  if (restored) DropSharedCache();
}

void TVLMDiskPageManager::RecoverDeadCommit() {
  if (!FJournal || FJournal->Active() || FLockDBHeaderCount > 0 || FJournal->KeepsFile() || !FJournal->Exists())
    return;
  const TVLMHeaderLock header = TakeDBHeaderLock(true);
  if (!header) throw EVLMException(20230, "Database is locked");
}

uint64_t TVLMDiskPageManager::CheckFileState() {
  if (!FMultiUser || !FJournal || FJournal->Active()) return 0;
  // The counter and the commit mark beside it, in one read.
  static_assert(offsetof(TVLMDBHeader, WriteChangesState) == offsetof(TVLMDBHeader, State) + sizeof(int32_t));
  uint8_t bytes[sizeof(int32_t) + 1] = {};
  if (!FDatabaseFile->ReadBuffer(bytes, sizeof bytes, FOffsetToDBHeader + offsetof(TVLMDBHeader, State))) return 0;
  int32_t state = 0;
  std::memcpy(&state, bytes, sizeof state);
  const uint8_t writeChangesState = bytes[sizeof state];
  // The counter first, the journal after it: a commit that raised the
  // counter read here either completed or still has its journal. A commit
  // marks the header (WriteChangesState 1) before it overwrites anything in
  // the file and clears the mark with the same write that raises the
  // counter; a rollback of a dead one writes the old header back. So with
  // the counter where this process last saw it and no mark, nothing was
  // written since that a dead commit could have left half done, and there
  // is no journal to look for.
  const bool unmoved = FEpochStateKnown && state == FEpochState && writeChangesState == 2;
  if (FLockDBHeaderCount == 0 && !unmoved && FJournal->Exists()) {
    RecoverDeadCommit();
    return 0;
  }
  if (!FEpochStateKnown || state != FEpochState) NewFileEpoch(true, state);
  return FFileEpoch;
}

void TVLMDiskPageManager::NewFileEpoch(bool StateKnown, int32_t State) {
  ++FFileEpoch;
  FEpochStateKnown = StateKnown;
  FEpochState = State;
}

// Pages written back from a journal may be cached with the images they
// replaced; every cached page is read again when next taken.
void TVLMDiskPageManager::DropSharedCache() {
  ++FChangeCount;
  NewFileEpoch(false, 0);
  for (int32_t pageNo : FSharedPages->PageNumbers()) DropSharedPage(FSharedPages->Find(pageNo));
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->DropMapImages();
}

bool TVLMDiskPageManager::UnlockDBHeader() {
  if (FLockDBHeaderCount <= 0) return false;
  if (--FLockDBHeaderCount > 0) return true;
  // Other processes may change the free-space maps from now on.
  if (FMultiUser && FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->DropMapImages();
  return FDatabaseFile->UnlockByte(FOffsetToLockedBytes + VLMDBHeaderByteOffset, 1);
}

TVLMHeaderLock TVLMDiskPageManager::TakeDBHeaderLock(bool Wait) {
  const bool taken = Wait ? TryRepeatedly(kHeaderLockTries, kLockDelayMS, [this] { return LockDBHeader(); })
                          : LockDBHeader();
  return taken ? TVLMHeaderLock(this, &TVLMDiskPageManager::UnlockDBHeader) : TVLMHeaderLock();
}

TVLMHeaderLock TVLMDiskPageManager::TakeLastObjectIDLock() {
  const bool taken = TryRepeatedly(kHeaderLockTries, kLockDelayMS, [this] { return LockLastObjectID(); });
  return taken ? TVLMHeaderLock(this, &TVLMDiskPageManager::UnlockLastObjectID) : TVLMHeaderLock();
}

TVLMHeaderLock::~TVLMHeaderLock() {
  if (!FManager) return;
  try {
    (FManager->*FUnlock)();
  } catch (...) {
    // A file that can no longer be reached has no lock left to release.
  }
}

bool TVLMDiskPageManager::LockTables() {
  return FDatabaseFile->LockByte(FOffsetToLockedBytes + VLMTablesByteOffset, 1);
}
bool TVLMDiskPageManager::UnlockTables() {
  return FDatabaseFile->UnlockByte(FOffsetToLockedBytes + VLMTablesByteOffset, 1);
}
bool TVLMDiskPageManager::LockLastObjectID() { return FDatabaseFile->LockByte(FOffsetToLastObjectID, 1); }
bool TVLMDiskPageManager::UnlockLastObjectID() { return FDatabaseFile->UnlockByte(FOffsetToLastObjectID, 1); }
bool TVLMDiskPageManager::LockPageByte(int32_t PageNo, uint16_t Offset) {
  return FDatabaseFile->LockByte(GetPageOffset(PageNo) + Offset, 1);
}
bool TVLMDiskPageManager::UnlockPageByte(int32_t PageNo, uint16_t Offset) {
  return FDatabaseFile->UnlockByte(GetPageOffset(PageNo) + Offset, 1);
}
bool TVLMDiskPageManager::IsPageByteLocked(int32_t PageNo, uint16_t Offset) {
  return FDatabaseFile->IsByteLocked(GetPageOffset(PageNo) + Offset);
}
bool TVLMDiskPageManager::IsPageRegionLocked(int32_t PageNo, uint16_t Offset, uint16_t Count) {
  return FDatabaseFile->IsRegionLocked(GetPageOffset(PageNo) + Offset, Count);
}

// ------------------------------------------------------------- object ids

int32_t TVLMDiskPageManager::GetNextObjectID(int32_t, int32_t) {
  CheckOpened(30399);
  const TVLMHeaderLock area = TakeLastObjectIDLock();
  if (!area) throw EVLMException(30401, "Cannot get NextObjectID. File area is Locked.");
  int32_t id = 0;
  FDatabaseFile->ReadBuffer(&id, 4, FOffsetToLastObjectID, 30400);
  ++id;
  if (FDatabaseFile->AccessMode() == amReadWrite) {
    FDatabaseFile->WriteBuffer(&id, 4, FOffsetToLastObjectID, 30404);
  } else {
    // A read-only connection cannot store the counter; its ids are made
    // unlikely to collide and are never stored.
    id += static_cast<int32_t>(FRandom() % 10000);
  }
  return id;
}

void TVLMDiskPageManager::InitObjectID(int32_t, int32_t) {
  const TVLMHeaderLock area = TakeLastObjectIDLock();
  if (!area) return;
  if (FDatabaseFile->AccessMode() == amReadWrite) {
    const int32_t zero = 0;
    FDatabaseFile->WriteBuffer(&zero, 4, FOffsetToLastObjectID, 30406);
  }
}

// ------------------------------------------------------------------- size

void TVLMDiskPageManager::ExtendFile(int32_t PageCount) {
  if (PageCount < 1) return;
  FDatabaseFile->SetSize(FDatabaseFile->Size() + int64_t{PageCount} * FPageSize);
  FDBHeader.TotalPageCount += PageCount;
  // The free-space maps hand these pages out for good: a rollback of the
  // spilled transaction must not cut them off.
  if (Spilled()) FJournal->KeepFileSize(FDatabaseFile->Size());
}

void TVLMDiskPageManager::TruncateFile(int32_t PageCount) {
  if (PageCount < 1 || FDBHeader.TotalPageCount - PageCount < 0) return;
  FDBHeader.TotalPageCount -= PageCount;
  FDatabaseFile->SetSize(FDatabaseFile->Size() - int64_t{PageCount} * FPageSize);
  WriteDBHeader();
}

void TVLMDiskPageManager::TruncateDatabase() {
  const int32_t n = FDBHeader.TotalPageCount - 1 - FDBHeader.LastUsedPageNo;
  if (n > 0) TruncateFile(n);
}

int32_t TVLMDiskPageManager::GetPageCount() {
  {
    const TVLMHeaderLock header = TakeDBHeaderLock(false);
    if (!header) throw EVLMException(20236, "Database is locked");
    ReadDBHeader();
  }
  return FDBHeader.TotalPageCount;
}

// ----------------------------------------------------------------- commit

void TVLMDiskPageManager::GuardHeaderWrite() {
  if (!FGuarding || !FJournal || !FJournal->Active() || FHeaderJournaled) return;
  FHeaderJournaled = true;
  FJournal->AddImage(FOffsetToDBHeader, sizeof FDBHeader);
  if (!FBatchingJournal) FJournal->Sync();
}

void TVLMDiskPageManager::GuardPageWrite(int32_t PageNo) {
  if (!FGuarding || !FJournal || !FJournal->Active() || !FJournaledPages.Insert(PageNo)) return;
  if (FAddedPages.Contains(PageNo))
    FJournal->AddZeroFill(GetPageOffset(PageNo), FPageSize);
  else
    FJournal->AddImage(GetPageOffset(PageNo), FPageSize);
  if (!FBatchingJournal) FJournal->Sync();
}

void TVLMDiskPageManager::GuardPageStateWrite(int32_t PageNo) {
  if (!FGuarding || !FJournal || !FJournal->Active() || FJournaledPages.Contains(PageNo)) return;
  // A page the session added has no old image: its whole page is zeroed.
  if (FAddedPages.Contains(PageNo)) return GuardPageWrite(PageNo);
  if (!FJournaledStates.insert(PageNo).second) return;
  FJournal->AddImage(GetPageOffset(PageNo) + offsetof(TVLMDiskPageHeader, State), sizeof(int32_t));
  if (!FBatchingJournal) FJournal->Sync();
}

// Everything a commit is known to overwrite is journaled in one batch and
// one sync: the header, the changed pages, the state words of the freed
// pages and the free-space map pages that record them. A write nobody
// foresaw is journaled on its own before it happens. Pages the session
// added were free before it took them: nothing committed refers to them, so
// a rollback only zeroes them and the journal keeps no image. Pages of
// consecutive numbers are journaled as one image, read in one go.
void TVLMDiskPageManager::JournalCommit(TVLMSessionPageInfo& Session) {
  // A spilled transaction goes on with the journal its spills began.
  if (!Spilled()) {
    FJournal->Begin(FPageSize, KeepJournalFile());
    FJournaledPages.Clear();
    FAddedPages.Clear();
    FAddedNoted = 0;
  }
  FJournaledStates.clear();
  FHeaderJournaled = false;
  for (; FAddedNoted < Session.AddedPageNumbers.size(); ++FAddedNoted)
    FAddedPages.Insert(Session.AddedPageNumbers[FAddedNoted]);
  FBatchingJournal = true;
  // The header in memory is the one just read under the lock: its image
  // needs no second read.
  if (!FHeaderJournaled) {
    FHeaderJournaled = true;
    FJournal->AddImageOf(FOffsetToDBHeader, &FDBHeader, sizeof FDBHeader);
  }
  JournalStateWords(Session.RemovedPageNumbers);
  const int32_t pfs = FDatabaseFreeSpaceManager->PFSPagesAddressed();
  const int32_t eam = FDatabaseFreeSpaceManager->EAMPagesAddressed();
  for (int32_t pageNo : Session.RemovedPageNumbers) {
    GuardPageWrite(pageNo / pfs * pfs);
    GuardPageWrite(FDatabaseFreeSpaceManager->EAMPageNo(pageNo / eam));
  }
  JournalPages(Session.DirtyPages->PageNumbers());
  FBatchingJournal = false;
  FJournal->Sync();
}

void TVLMDiskPageManager::JournalPages(const std::vector<int32_t>& SortedPageNos) {
  ForEachPageRun(SortedPageNos, [this](const int32_t* Run, size_t Count) {
    // A run holds pages of one kind: all added (zeroed back) or all not.
    size_t at = 0;
    while (at < Count) {
      const bool added = FAddedPages.Contains(Run[at]);
      size_t end = at;
      while (end < Count && FAddedPages.Contains(Run[end]) == added && !FJournaledPages.Contains(Run[end])) ++end;
      if (end == at) {
        ++at;
        continue;
      }
      for (size_t i = at; i < end; ++i) FJournaledPages.Insert(Run[i]);
      const int64_t offset = GetPageOffset(Run[at]);
      const auto length = static_cast<int32_t>((end - at) * FPageSize);
      if (added)
        FJournal->AddZeroFill(offset, length);
      else
        FJournal->AddImage(offset, length);
      at = end;
    }
  });
}

void TVLMDiskPageManager::ForEachPageRun(const std::vector<int32_t>& SortedPageNos,
                                         const std::function<void(const int32_t*, size_t)>& Visit) const {
  const size_t most = std::max<size_t>(1, TVLMRollbackJournal::MaxEntryLength / FPageSize);
  size_t at = 0;
  while (at < SortedPageNos.size()) {
    size_t end = at + 1;
    while (end < SortedPageNos.size() && end - at < most && SortedPageNos[end] == SortedPageNos[end - 1] + 1) ++end;
    Visit(SortedPageNos.data() + at, end - at);
    at = end;
  }
}

// Giving a page back overwrites only its state word, so only those four
// bytes are journaled; the words of a run of pages come from one read.
void TVLMDiskPageManager::JournalStateWords(const std::vector<int32_t>& PageNos) {
  std::vector<int32_t> kept;
  for (const int32_t pageNo : PageNos) {
    // A page the session added has no old image: its whole page is zeroed.
    if (FAddedPages.Contains(pageNo)) {
      GuardPageWrite(pageNo);
      continue;
    }
    if (FJournaledPages.Contains(pageNo) || !FJournaledStates.insert(pageNo).second) continue;
    const int64_t word = GetPageOffset(pageNo) + offsetof(TVLMDiskPageHeader, State);
    if (word + int64_t{sizeof(int32_t)} <= FJournal->OldFileSize())
      kept.push_back(pageNo);
    else
      FJournal->AddImage(word, sizeof(int32_t));
  }
  std::sort(kept.begin(), kept.end());
  std::vector<uint8_t> run;
  constexpr int32_t stateAt = offsetof(TVLMDiskPageHeader, State);
  ForEachPageRun(kept, [&](const int32_t* Run, size_t Count) {
    const int64_t first = GetPageOffset(Run[0]) + stateAt;
    const int64_t length = int64_t{FPageSize} * static_cast<int64_t>(Count - 1) + int64_t{sizeof(int32_t)};
    run.resize(static_cast<size_t>(length));
    FDatabaseFile->ReadBuffer(run.data(), length, first, 10464);
    for (size_t i = 0; i < Count; ++i)
      FJournal->AddImageOf(first + static_cast<int64_t>(i) * FPageSize, run.data() + i * FPageSize, sizeof(int32_t));
  });
}

void TVLMDiskPageManager::ApplyChanges(int32_t SessionID, bool DoFlushBuffers) {
  TVLMSessionPageInfo* session = FindSession(SessionID);
  if (!session) return;
  if (session->RemovedPageNumbers.empty() && session->AddedPageNumbers.empty() &&
      session->DirtyPages->Count() == 0 && !(Spilled() && SessionID == FSpillSession))
    return;
  // In a file no other process writes, a commit without spilled pages
  // writes the session's view as it stands and changes nothing else of it.
  const bool ownViewStays = (!MultiUser() || FExclusive) && !Spilled();
  const uint64_t countBefore = ChangeCount();
  // The maps as without a long run's numbers not yet used.
  EndRunPart();
  CheckCanApply(SessionID);
  // Another session's commit must not be undone with the spilled pages.
  if (Spilled() && SessionID != FSpillSession) TakeBackSpill();
  if (FSpillRefused == SessionID) FSpillRefused = kNoSpill;
  const TVLMHeaderLock header = TakeDBHeaderLock(true);
  if (!header) throw EVLMException(20213, "Database is locked");
  ReadDBHeader();
  // No other process committed since the counter was last checked: what the
  // cache holds stays current across this commit, which replaces the images
  // it writes.
  const bool sameEpoch = FEpochStateKnown && FDBHeader.State == FEpochState;
  // A spilled transaction finishes as its spill began: with the journal the
  // spill started, or, on a throwaway file, without one.
  const bool journaled = Spilled() ? FJournal->Active() : !ThrowawayFile();
  FCommitWithoutJournal = !journaled;
  FGuarding = true;
  try {
    if (journaled) JournalCommit(*session);
    FDBHeader.WriteChangesState = 1;
    WriteDBHeader();
    FKeepPageWrites = session->DirtyPages->Count() <= kKeptCommitPages;
    TFinally keep([this] { FKeepPageWrites = false; });
    TVLMPageManager::ApplyChanges(SessionID);
    FDBHeader.State = static_cast<int32_t>(static_cast<uint32_t>(FDBHeader.State) + 1);
    FDBHeader.WriteChangesState = 2;
    WriteDBHeader();
    // The pages must be on the disk before the journal that could undo a
    // cut commit goes away.
    FDatabaseFile->FlushFileData();
    FJournal->End(DoFlushBuffers);
    FCommitWithoutJournal = false;
    FGuarding = false;
    ++FCommitCount;
    if (sameEpoch)
      FEpochState = FDBHeader.State;
    else
      NewFileEpoch(true, FDBHeader.State);
  } catch (...) {
    FCommitWithoutJournal = false;
    FGuarding = false;
    FDatabaseFreeSpaceManager->ForgetPendingFreeTail();
    // Nothing of a failed commit stays: the journal writes the old images
    // back, and what the cache took from the commit is read again. Should
    // that fail too, the journal stays for the next taker of the lock.
    // A throwaway file has no journal: it stays damaged, for its owner to
    // delete.
    FBatchingJournal = false;
    try {
      FJournal->RollbackActive();
      ReadDBHeader();
    } catch (...) {
    }
    EndSpill();
    DropSharedCache();
    throw;
  }
  if (Spilled()) {
    // Another session may have cached the committed image of a spilled page
    // that the commit did not write again: it is stale now.
    for (const int32_t pageNo : FSharedPages->PageNumbers())
      if (FSpilledPages.Contains(pageNo)) DropSharedPage(FSharedPages->Find(pageNo));
    EndSpill();
  }
  try {
    FDatabaseFreeSpaceManager->CutPendingFreeTail();
  } catch (const plat::os::Exception&) {
    // The commit is complete; free pages left at the end are only room the
    // file keeps until a later cut or a new page takes them.
  }
  if (ownViewStays) NoteOwnCommit(SessionID, countBefore);
}

}  // namespace vlm
