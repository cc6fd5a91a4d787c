/*
 * Keeps the list of tables as fixed-size items in a vector and moves that vector as one block of
 * bytes to and from an internal file. A file is first made with CreateFile, then attached with
 * OpenFile; Load and Save both go through that open handle, so neither may be called before it.
 * Adding, removing and renaming change only the vector, and reach the file when Save is called.
 * Lookups by name all go through IndexOf, so they share one rule for letter case.
 */
#include "engine/storage/tables/VLMTableList.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/storage/pages/VLMDiskPageManager.h"
#include "engine/storage/pages/VLMInternalFiles.h"

namespace vlm {

void TVLMTableListItem::SetName(std::string_view Value) {
  const size_t n = std::min<size_t>(Value.size(), 255);
  // Clearing first matters on a rename: the whole array is stored, so a shorter name would
  // otherwise leave the tail of the old one behind it. "Ab" becomes 2, 'A', 'b' and 253 zero
  // bytes.
  std::memset(TableName, 0, sizeof TableName);
  TableName[0] = static_cast<uint8_t>(n);
  std::memcpy(TableName + 1, Value.data(), n);
}

bool SameAsciiNameIgnoreCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
    // Folds to upper case: 'a' (97) becomes 65, 'A'. Bytes outside a..z stay as they are.
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

TVLMTableListFile::TVLMTableListFile(TVLMDiskPageManager* PageManager) : LPageManager(PageManager) {}

// Defined here because the header only forward-declares the handle's class, and unique_ptr needs
// the full type to delete it.
TVLMTableListFile::~TVLMTableListFile() = default;

// Works on a local handle and leaves FHandle alone; the caller passes the returned page number to
// OpenFile.
int32_t TVLMTableListFile::CreateFile() {
  TVLMInternalDBTransactedAccessFile file(LPageManager, ptTableList);
  file.CreateFile(-2);
  return file.StartPageNo();
}

void TVLMTableListFile::OpenFile(int32_t aStartPageNo) {
  if (FHandle) throw EVLMException(30393, "Table list file already opened.");
  FHandle = std::make_unique<TVLMInternalDBTransactedAccessFile>(LPageManager, ptTableList);
  FHandle->OpenFile(aStartPageNo);
}

void TVLMTableListFile::CloseFile() { FHandle.reset(); }

int32_t TVLMTableListFile::StartPageNo() const { return FHandle ? FHandle->StartPageNo() : -1; }

void TVLMTableListFile::Load() {
  const std::vector<uint8_t> bytes = FHandle->ReadAll(-2, true);
  // Integer division drops an incomplete last item: 600 bytes give 2 items of 272, and 56 bytes
  // are ignored.
  FTableList.resize(bytes.size() / sizeof(TVLMTableListItem));
  if (!FTableList.empty()) std::memcpy(FTableList.data(), bytes.data(), FTableList.size() * sizeof(TVLMTableListItem));
}

void TVLMTableListFile::Save() {
  FHandle->WriteFile(-2, FTableList.data(), static_cast<int32_t>(FTableList.size() * sizeof(TVLMTableListItem)),
                     acaNone, 0);
}

int32_t TVLMTableListFile::IndexOf(std::string_view TableName) const {
  for (size_t i = 0; i < FTableList.size(); ++i)
    if (SameAsciiNameIgnoreCase(FTableList[i].Name(), TableName)) return static_cast<int32_t>(i);
  return -1;
}

bool TVLMTableListFile::TableExists(std::string_view TableName) const { return IndexOf(TableName) >= 0; }

void TVLMTableListFile::AddTable(int32_t TableID, std::string_view TableName, int32_t MetadataFilePageNo,
                                 int32_t MostUpdatedFilePageNo, int32_t LocksFilePageNo) {
  if (TableExists(TableName))
    throw EVLMException(30395, "Cannot create table. Table '%s' already exists", {std::string(TableName)});
  TVLMTableListItem item{};
  item.SetName(TableName);
  item.TableID = TableID;
  item.MetaDataFilePageNo = MetadataFilePageNo;
  item.MostUpdatedFilePageNo = MostUpdatedFilePageNo;
  item.LocksFilePageNo = LocksFilePageNo;
  FTableList.push_back(item);
}

void TVLMTableListFile::OpenTable(std::string_view TableName, int32_t& TableID, int32_t& MetadataFilePageNo,
                                  int32_t& MostUpdatedFilePageNo, int32_t& LocksFilePageNo) const {
  const int32_t i = IndexOf(TableName);
  if (i < 0) throw EVLMException(30396, "Table '%s' does not exist.", {std::string(TableName)});
  const TVLMTableListItem& item = FTableList[static_cast<size_t>(i)];
  TableID = item.TableID;
  MetadataFilePageNo = item.MetaDataFilePageNo;
  MostUpdatedFilePageNo = item.MostUpdatedFilePageNo;
  LocksFilePageNo = item.LocksFilePageNo;
}

void TVLMTableListFile::RemoveTable(std::string_view TableName) {
  const int32_t i = IndexOf(TableName);
  if (i < 0) throw EVLMException(30405, "Table '%s' does not exist.", {std::string(TableName)});
  // Later items move down one place, so indexes and references taken earlier no longer hold.
  FTableList.erase(FTableList.begin() + i);
}

void TVLMTableListFile::RenameTable(std::string_view TableName, std::string_view NewTableName) {
  const int32_t i = IndexOf(TableName);
  if (i < 0) throw EVLMException(30397, "Table '%s' does not exist.", {std::string(TableName)});
  // Only the name changes; the ID and page numbers still lead to the same table.
  FTableList[static_cast<size_t>(i)].SetName(NewTableName);
}

void TVLMTableListFile::GetTablesList(std::vector<std::string>& List) {
  // Reads the file again, so changes not yet saved are dropped from memory.
  Load();
  List.clear();
  for (const auto& item : FTableList) List.push_back(item.Name());
}

}  // namespace vlm
