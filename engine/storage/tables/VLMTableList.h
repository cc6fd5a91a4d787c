#pragma once
// The catalog of a disk database: one item per table with its name, object
// id and the first pages of its metadata, most-updated and lock files, kept
// in memory and stored whole in a transacted internal file (page type 6).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

class TVLMDiskPageManager;
class TVLMInternalDBTransactedAccessFile;

#pragma pack(push, 1)
struct TVLMTableListItem {
  uint8_t TableName[256];  // length byte + up to 255 ANSI characters
  int32_t TableID;
  int32_t MetaDataFilePageNo;
  int32_t MostUpdatedFilePageNo;
  int32_t LocksFilePageNo;

  std::string Name() const { return std::string(reinterpret_cast<const char*>(TableName + 1), TableName[0]); }
  void SetName(std::string_view Value);
};
#pragma pack(pop)
static_assert(sizeof(TVLMTableListItem) == 272);

class TVLMTableListFile {
public:
  explicit TVLMTableListFile(TVLMDiskPageManager* PageManager);
  ~TVLMTableListFile();

  int32_t CreateFile();
  void OpenFile(int32_t aStartPageNo);
  void CloseFile();
  void Load();
  void Save();
  void AddTable(int32_t TableID, std::string_view TableName, int32_t MetadataFilePageNo,
                int32_t MostUpdatedFilePageNo, int32_t LocksFilePageNo);
  void OpenTable(std::string_view TableName, int32_t& TableID, int32_t& MetadataFilePageNo,
                 int32_t& MostUpdatedFilePageNo, int32_t& LocksFilePageNo) const;
  void RemoveTable(std::string_view TableName);
  void RenameTable(std::string_view TableName, std::string_view NewTableName);
  bool TableExists(std::string_view TableName) const;
  void GetTablesList(std::vector<std::string>& List);

  int32_t StartPageNo() const;
  const std::vector<TVLMTableListItem>& Items() const { return FTableList; }

private:
  // Index of the first item of that name (ASCII letters without regard to
  // case, every other character exactly), or -1.
  int32_t IndexOf(std::string_view TableName) const;

  TVLMDiskPageManager* LPageManager;
  std::unique_ptr<TVLMInternalDBTransactedAccessFile> FHandle;
  std::vector<TVLMTableListItem> FTableList;
};

// Names of tables, columns and the like compare without regard to the case
// of the ASCII letters a..z; every other character must match exactly.
bool SameAsciiNameIgnoreCase(std::string_view A, std::string_view B);

}  // namespace vlm
