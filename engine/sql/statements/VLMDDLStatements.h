#pragma once
// The table, index and transaction statements: CREATE, DROP, TRUNCATE,
// ALTER and RENAME TABLE, CREATE [UNIQUE] INDEX, DROP INDEX, START
// TRANSACTION, COMMIT and ROLLBACK.
//
// The table statements collect column and index definitions and hand them
// to a table component, whose structure operations do the work (create,
// delete, empty, restructure, rename, add and delete an index); the
// transaction statements call the query's database component. A structure
// operation is refused inside a transaction by the table component; CREATE,
// DROP, TRUNCATE and ALTER TABLE wrap whatever their component raises as
// 30248, 30250, 30491 and 30265 with its message, CREATE INDEX, DROP INDEX
// and the transaction statements let the component's errors through.
//
// Names of generated indexes: "C_PK" (primary key), "C_Unique" (unique) or
// "i" (other), then "$" and each column name ("C_PK$Id", "i$Name$City").
//
// Column options are those the grammar names (NOT NULL, NULL, DEFAULT,
// MINVALUE, NOMINVALUE, MAXVALUE, NOMAXVALUE, PRIMARY [KEY], UNIQUE,
// BLOBBLOCKSIZE, BLOBCOMPRESSIONMODE, BLOBCOMPRESSIONALGORITHM). Any other
// word where an option may stand (CHECK, COLLATE, REFERENCES, ...) raises
// 30229 at that word, so that no constraint a user wrote is dropped without
// a word. "DEFAULT v NULL" keeps the default v and makes the column
// optional.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMSQLTypes.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/sql/statements/VLMSQLCommand.h"

namespace vlm {

struct TVLMAdvFieldDef;

// One column being defined or changed; only the attributes the statement
// gave (their "new" flag set) are applied.
class TSQLFieldDef {
public:
  std::string FieldName;
  // IF NOT EXISTS before the column: ALTER TABLE ADD skips an existing one.
  bool CreateIfNotExists = false;
  bool newFieldType = false;
  TVLMAdvancedFieldType FieldType = aftUnknown;
  bool newLength = false;
  int32_t Length = 0;
  bool newRequired = false;
  bool Required = false;
  bool newAutoincIncrement = false;
  int64_t AutoincIncrement = 0;
  bool newAutoincLastValue = false;
  int64_t AutoincLastValue = 0;
  bool newAutoincMinValue = false;
  int64_t AutoincMinValue = 0;
  bool newAutoincMaxValue = false;
  int64_t AutoincMaxValue = 0;
  bool newAutoincCycled = false;
  bool AutoincCycled = false;
  bool newBlobBlockSize = false;
  int32_t BlobBlockSize = 0;
  bool newBlobCompressionAlgorithm = false;
  TVLMCompressionAlgorithm BlobCompressionAlgorithm = acaNone;
  bool newBlobCompressionMode = false;
  uint8_t BlobCompressionMode = 0;
  bool newDefaultValue = false;
  TVLMVariant DefaultValue;
  bool newMinValue = false;
  TVLMVariant MinValue;
  bool newMaxValue = false;
  TVLMVariant MaxValue;

  // Writes the given attributes into Def.
  void ApplyTo(TVLMAdvFieldDef& Def) const;
};

class TSQLFieldDefs {
public:
  TSQLFieldDef* AddCreated();
  int32_t Count() const { return static_cast<int32_t>(List.size()); }
  TSQLFieldDef* GetDef(int32_t Index) const { return List.at(static_cast<size_t>(Index)).get(); }

  std::vector<std::unique_ptr<TSQLFieldDef>> List;
};

struct TVLMIndexField {
  std::string FieldName;
  bool desc = false;
  bool nocase = false;
};

struct TVLMIndexRecord {
  std::string IndexName;  // empty: a generated name
  bool Unique = false;
  bool Primary = false;
  std::vector<TVLMIndexField> IndexFields;

  // IndexName, or the generated name.
  std::string Name() const;
};

// The base of the table statements.
class TVLMDDLTableManipulation : public TVLMSQLCommand {
public:
  std::string Password;
  std::string DatabaseName;  // another database file, empty for the query's
  std::string TableName;
  std::string TableAlias;
  TSQLFieldDefs SQLFieldDefs;
  std::vector<TVLMIndexRecord> Indexes;

  // The end check: 30246 when a token is left.
  void Parse() override;

protected:
  using TVLMSQLCommand::TVLMSQLCommand;

  // The table name of the statement (ParseTableName).
  void ParseStatementTableName();
  // "(" item { "," item } ")" of CREATE TABLE and ALTER TABLE ADD/MODIFY;
  // the lexer is left past the ")".
  void ParseDefinitionList();
  void ParseDefinitionItem();
  void ParseColumnDefinition();
  void ParseColumnType(TSQLFieldDef& Def);
  void ParseAutoincOptions(TSQLFieldDef& Def);
  void ParseColumnOptions(TSQLFieldDef& Def);
  void ParseDefault(TSQLFieldDef& Def);
  // [name] "(" columns ")" of an index item; Index is then added.
  void ParseIndexItem(TVLMIndexRecord& Index);
  // "(" column {ASC|DESC|CASE|NOCASE} { "," ... } ")" into Index.
  void ParseIndexColumns(TVLMIndexRecord& Index);
  // An integer literal, optionally signed, at the next token: another token
  // 30292, beyond 64 bits 30291, the end of the command EndCode.
  int64_t ParseInteger(int32_t EndCode = 30290);
  // Moves to the next token and past a "-" or "+" there (Signed says
  // whether there was one); true for "-". The end of the command: EndCode.
  bool NextTokenAfterSign(int32_t EndCode, bool& Signed);
  // The integer literal at the token, negated on request: another token
  // 30292, beyond 64 bits 30291.
  int64_t TokenAsInteger(bool Negative) const;
  // The value of a column's MINVALUE or MAXVALUE at the next token: an
  // integer or a decimal number with "." (either optionally signed), or a
  // quoted text such as a date 'yyyy-mm-dd'. Another token 30292, an integer
  // beyond 64 bits 30291, the end of the command 30300.
  void ParseLimit(TVLMVariant& Value);

  // A new table component on the statement's table (and a database
  // component when it lies in another file), freed by the caller table
  // first; with CopyFieldDefs the column definitions become the table's
  // advanced field definitions.
  void OpenDDLTable(IVLMQuery* Query, bool CopyFieldDefs, std::unique_ptr<TVLMDatabase>& Database,
                    std::unique_ptr<TVLMTable>& Table);
  // The index records as Table's index definitions, for creating and for
  // restructuring.
  void AddIndexDefs(TVLMTable& Table);
};

class TVLMDDLCreateTable : public TVLMDDLTableManipulation {
public:
  TVLMDDLCreateTable(TVLMLexer* Lexer, IVLMQuery* Query) : TVLMDDLTableManipulation(Lexer, Query) {}
  bool FCreateIfNotExists = false;
  void Parse() override;
  void ExecSQL(TVLMExecContext& Context) override;
};

class TVLMDDLDropTable : public TVLMDDLTableManipulation {
public:
  TVLMDDLDropTable(TVLMLexer* Lexer, IVLMQuery* Query) : TVLMDDLTableManipulation(Lexer, Query) {}
  void Parse() override;
  void ExecSQL(TVLMExecContext& Context) override;
};

class TVLMDDLTruncateTable : public TVLMDDLTableManipulation {
public:
  TVLMDDLTruncateTable(TVLMLexer* Lexer, IVLMQuery* Query) : TVLMDDLTableManipulation(Lexer, Query) {}
  void Parse() override;
  void ExecSQL(TVLMExecContext& Context) override;
};

enum TAlterType : uint8_t { atAdd, atDrop, atModify, atRenameColumn, atRenameTable };

class TVLMDDLAlterTable : public TVLMDDLTableManipulation {
public:
  TVLMDDLAlterTable(TVLMLexer* Lexer, IVLMQuery* Query) : TVLMDDLTableManipulation(Lexer, Query) {}
  TAlterType AlterType = atAdd;
  std::string NewPassword;
  bool NewEncrypted = false;
  std::vector<std::string> DropColumnNamesList;
  std::vector<std::string> RenameColumnOldNamesList;
  std::vector<std::string> RenameColumnNewNamesList;
  std::string NewTableName;
  void Parse() override;
  void ExecSQL(TVLMExecContext& Context) override;

private:
  void Alter(IVLMQuery* Query, TVLMTable& Table);
};

// RENAME [TABLE] name TO new: ALTER TABLE name RENAME TO new.
class TVLMDDLRenameTable : public TVLMDDLAlterTable {
public:
  TVLMDDLRenameTable(TVLMLexer* Lexer, IVLMQuery* Query) : TVLMDDLAlterTable(Lexer, Query) {}
  void Parse() override;
};

class TVLMDDLCreateIndex : public TVLMSQLCommand {
public:
  TVLMDDLCreateIndex(TVLMLexer* Lexer, IVLMQuery* Query) : TVLMSQLCommand(Lexer, Query) {}
  bool Unique = false;
  std::string IndexName;
  std::string DatabaseFileName;
  std::string TableName;
  std::string TableAlias;
  std::string Password;
  bool InMemory = false;
  std::vector<TVLMIndexField> VLMIndexFields;
  void Parse() override;
  void ExecSQL(TVLMExecContext& Context) override;
};

class TVLMDDLDropIndex : public TVLMSQLCommand {
public:
  TVLMDDLDropIndex(TVLMLexer* Lexer, IVLMQuery* Query) : TVLMSQLCommand(Lexer, Query) {}
  std::string IndexName;
  std::string DatabaseFileName;
  std::string TableName;
  std::string TableAlias;
  std::string Password;
  bool InMemory = false;
  void Parse() override;
  void ExecSQL(TVLMExecContext& Context) override;
};

class TVLMSQLStartTransaction : public TVLMSQLCommand {
public:
  TVLMSQLStartTransaction(TVLMLexer* Lexer, IVLMQuery* Query) : TVLMSQLCommand(Lexer, Query) {}
  void Parse() override;
  void ExecSQL(TVLMExecContext& Context) override;
};

class TVLMSQLCommit : public TVLMSQLCommand {
public:
  TVLMSQLCommit(TVLMLexer* Lexer, IVLMQuery* Query) : TVLMSQLCommand(Lexer, Query) {}
  bool FFlush = false;
  void Parse() override;
  void ExecSQL(TVLMExecContext& Context) override;
};

class TVLMSQLRollback : public TVLMSQLCommand {
public:
  TVLMSQLRollback(TVLMLexer* Lexer, IVLMQuery* Query) : TVLMSQLCommand(Lexer, Query) {}
  void Parse() override;
  void ExecSQL(TVLMExecContext& Context) override;
};

}  // namespace vlm
