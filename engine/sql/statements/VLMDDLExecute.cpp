// Execution of the table, index and transaction statements: each hands its
// definitions to a table component or calls the query's database component.
#include <exception>
#include <string>
#include <vector>

#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/sql/statements/VLMDDLStatements.h"
#include "engine/sql/statements/VLMSQLProcessor.h"
#include "platform/os/Charset.h"

namespace vlm {

namespace {

// Lists the names of the fields that Take accepts, in their given order. With a DESC and b NOCASE,
// AnyField gives "a,b", DescField gives "a" and NocaseField gives "b". When Take accepts none the
// result is an empty string, and no separator ever stands at the front or the end.
std::string Join(const std::vector<TVLMIndexField>& Fields, bool (*Take)(const TVLMIndexField&), char Separator) {
  std::string list;
  for (const TVLMIndexField& field : Fields) {
    if (!Take(field)) continue;
    if (!list.empty()) list += Separator;
    list += field.FieldName;
  }
  return list;
}
bool AnyField(const TVLMIndexField&) { return true; }

bool DescField(const TVLMIndexField& Field) { return Field.desc; }
bool NocaseField(const TVLMIndexField& Field) { return Field.nocase; }

// Runs Body; whatever it raises comes back as Code with Message and the
// text of the error.
template <class F>
void Wrapped(int32_t Code, const char* Message, F&& Body) {
  try {
    Body();
  } catch (const std::exception& e) {
    // The text of what() is copied into a string here because e ends with this handler. An object
    // thrown that is not a std::exception passes through with its own identity.
    throw EVLMException(Code, Message, {std::string(e.what())});
  }
}

// A new table component on TableName for a statement of Query, in Database
// when the table lies in another file, else in the query's database.
std::unique_ptr<TVLMTable> NewStatementTable(IVLMQuery& Query, TVLMDatabase* Database,
                                             const std::string& TableName, bool InMemory) {
  auto table = std::make_unique<TVLMTable>();
  table->SetSessionName(Query.SessionName());
  // The table finds its database by name, not by pointer, so Database has to stay alive for as
  // long as the table is in use.
  table->SetDatabaseName(Database ? Database->DatabaseName() : Query.DatabaseName());
  table->SetTableName(plat::os::AnsiToUtf8(TableName));
  // Either the statement or the query can ask for memory. When neither does, the component keeps
  // its own setting.
  if (InMemory || Query.InMemory()) table->SetInMemory(true);
  return table;
}

}  // namespace

// Makes the components without opening the table; a caller that needs it open calls Open itself.
// Database stays null when the statement names no other file, and the table then works in the
// query's database.
void TVLMSQLCommand::OpenStatementTable(IVLMQuery* Query, const std::string& DatabaseName, bool InMemory,
                                        const std::string& Password, const std::string& TableName,
                                        std::unique_ptr<TVLMDatabase>& Database, std::unique_ptr<TVLMTable>& Table) {
  if (!DatabaseName.empty()) Database = CreateStatementDatabase(*Query, "TEMP_DB", DatabaseName, Password, true);
  Table = NewStatementTable(*Query, Database.get(), TableName, InMemory);
}

// The table goes first because it refers to the database by name. Both resets accept a null
// pointer, so statements without a database of their own use the same call.
void TVLMSQLCommand::FreeStatementTable(std::unique_ptr<TVLMDatabase>& Database, std::unique_ptr<TVLMTable>& Table) {
  Table.reset();
  Database.reset();
}

void TVLMDDLTableManipulation::OpenDDLTable(IVLMQuery* Query, bool CopyFieldDefs,
                                            std::unique_ptr<TVLMDatabase>& Database,
                                            std::unique_ptr<TVLMTable>& Table) {
  if (!DatabaseName.empty()) Database = CreateStatementDatabase(*Query, "ExternalDb", DatabaseName, Password, false);
  Table = NewStatementTable(*Query, Database.get(), TableName, IntoMemory);
  // The statements that work on an existing table stop here. CREATE TABLE goes on to turn the
  // parsed columns into field definitions, starting from an emptied list.
  if (!CopyFieldDefs) return;
  TVLMAdvFieldDefs& defs = Table->AdvFieldDefs();
  defs.Clear();
  for (const auto& def : SQLFieldDefs.List) def->ApplyTo(*defs.AddFieldDef());
}

// Gives each parsed index to both the creation list and the restructure list, so CREATE TABLE and
// ALTER TABLE share this method. PRIMARY KEY (a, b DESC) arrives as fields "a,b", descending "b"
// and an empty case-insensitive list. An index without a name gets its generated one from Name().
void TVLMDDLTableManipulation::AddIndexDefs(TVLMTable& Table) {
  Table.IndexDefs().Clear();
  for (const TVLMIndexRecord& index : Indexes) {
    const TVLMIndexOptions options = (index.Unique ? TVLMIndexOptions{ixUnique} : 0) | (index.Primary ? TVLMIndexOptions{ixPrimary} : 0);
    const std::string fields = Join(index.IndexFields, AnyField, ',');
    const std::string desc = Join(index.IndexFields, DescField, ',');
    const std::string nocase = Join(index.IndexFields, NocaseField, ',');
    Table.AdvIndexDefs().Add(index.Name(), fields, options, false, desc, nocase);
    Table.RestructureIndexDefs().Add(index.Name(), fields, options, false, desc, nocase);
  }
}

void TVLMDDLCreateTable::ExecSQL(TVLMExecContext& Context) {
  // The order of these two declarations matters: locals are destroyed in reverse, so when an
  // exception leaves the method the table still goes before its database, as in
  // FreeStatementTable.
  std::unique_ptr<TVLMDatabase> database;
  std::unique_ptr<TVLMTable> table;
  OpenDDLTable(Context.Query, true, database, table);
  // The existence test stands outside Wrapped, so an existing table is reported as 30247 and not
  // as a general creation error. With IF NOT EXISTS the statement ends quietly, without comparing
  // the existing columns to the ones it lists.
  if (table->Exists()) {
    if (FCreateIfNotExists) return FreeStatementTable(database, table);
    throw EVLMException(30247, "Cannot create table. Table '%s' already exists", {TableName});
  }
  Wrapped(30248, "Error creating table: '%s'", [&] {
    AddIndexDefs(*table);
    table->CreateTable();
  });
  FreeStatementTable(database, table);
}

void TVLMDDLDropTable::ExecSQL(TVLMExecContext& Context) {
  std::unique_ptr<TVLMDatabase> database;
  std::unique_ptr<TVLMTable> table;
  OpenDDLTable(Context.Query, false, database, table);
  // A table that is not there is no error, with or without IF EXISTS.
  if (table->Exists()) Wrapped(30250, "Error dropping table: '%s'", [&] { table->DeleteTable(); });
  FreeStatementTable(database, table);
}

void TVLMDDLTruncateTable::ExecSQL(TVLMExecContext& Context) {
  std::unique_ptr<TVLMDatabase> database;
  std::unique_ptr<TVLMTable> table;
  OpenDDLTable(Context.Query, false, database, table);
  // There is no existence test before this call, so a std::exception from EmptyTable is what the
  // user sees, under code 30491.
  Wrapped(30491, "Error truncating table: '%s'", [&] { table->EmptyTable(); });
  FreeStatementTable(database, table);
}

void TVLMDDLAlterTable::ExecSQL(TVLMExecContext& Context) {
  std::unique_ptr<TVLMDatabase> database;
  std::unique_ptr<TVLMTable> table;
  // Here the making of the components lies inside Wrapped as well, so a std::exception raised
  // there also comes back as 30265.
  Wrapped(30265, "Error altering table: '%s'", [&] {
    OpenDDLTable(Context.Query, false, database, table);
    Alter(Context.Query, *table);
  });
  FreeStatementTable(database, table);
}

void TVLMDDLAlterTable::Alter(IVLMQuery*, TVLMTable& Table) {
  // Opening reads the table's structure into the restructure definitions.
  Table.Open();
  // The restructure definitions are edited after the table is closed, so they must outlive the
  // open state that filled them.
  Table.Close();
  TVLMAdvFieldDefs& defs = Table.RestructureFieldDefs();
  switch (AlterType) {
    case atAdd:
      for (const auto& def : SQLFieldDefs.List) {
        // A column that is already there is skipped whole under IF NOT EXISTS: its type and
        // options are not applied. Nothing has been restructured at this point, so the error for a
        // duplicate leaves the table as it was.
        if (!defs.Find(def->FieldName)) {
          def->ApplyTo(*defs.AddFieldDef());
        } else if (!def->CreateIfNotExists) {
          throw EVLMException(30351, "A field with the name '%s' already exists", {def->FieldName});
        }
      }
      AddIndexDefs(Table);
      break;
    case atDrop:
      for (const std::string& name : DropColumnNamesList) defs.DeleteFieldDef(name);
      break;
    case atModify:
      for (const auto& def : SQLFieldDefs.List) {
        TVLMAdvFieldDef* existing = defs.Find(def->FieldName);
        if (!existing) throw EVLMException(30259, "Field '%s' not found", {def->FieldName});
        // ApplyTo writes over just the options the statement gave. MODIFY (a INTEGER NOT NULL)
        // sets the type, the size and the required flag, while the default and the limits of a
        // stay.
        def->ApplyTo(*existing);
      }
      AddIndexDefs(Table);
      break;
    case atRenameColumn:
      // Old and new names are paired by position, so both lists must have the same length. The
      // parser adds one name to each.
      for (size_t i = 0; i < RenameColumnOldNamesList.size(); ++i) {
        Table.RenameField(plat::os::AnsiToUtf8(RenameColumnOldNamesList[i]),
                            plat::os::AnsiToUtf8(RenameColumnNewNamesList[i]));
      }
      // Both renames act on the table directly and return, so the restructure below runs for ADD,
      // DROP and MODIFY alone.
      return;
    case atRenameTable: Table.RenameTable(plat::os::AnsiToUtf8(NewTableName)); return;
  }
  std::string log;
  // Failure is reported by the return value, with the reasons in log, so it has to be turned into
  // an exception here or the statement would seem to succeed.
  if (!Table.RestructureTable(log)) throw EVLMException(30347, "Restructure table error: '%s'", {log});
}

void TVLMDDLCreateIndex::ExecSQL(TVLMExecContext& Context) {
  // The three lists come from the same columns: the first holds every name, the others repeat the
  // names that carry the option. For (a DESC, b) they are "a;b", an empty string and "a".
  const std::string fields = Join(VLMIndexFields, AnyField, ';');
  const std::string caseInsensitive = Join(VLMIndexFields, NocaseField, ';');
  const std::string descending = Join(VLMIndexFields, DescField, ';');
  std::unique_ptr<TVLMDatabase> database;
  std::unique_ptr<TVLMTable> table;
  OpenStatementTable(Context.Query, DatabaseFileName, InMemory, Password, TableName, database, table);
  // The component takes the descending columns before the case-insensitive
  // ones.
  table->AddIndex(plat::os::AnsiToUtf8(IndexName), plat::os::AnsiToUtf8(fields), Unique ? TVLMIndexOptions{ixUnique} : 0,
                  plat::os::AnsiToUtf8(descending), plat::os::AnsiToUtf8(caseInsensitive));
  table->Close();
  FreeStatementTable(database, table);
}

void TVLMDDLDropIndex::ExecSQL(TVLMExecContext& Context) {
  std::unique_ptr<TVLMDatabase> database;
  std::unique_ptr<TVLMTable> table;
  OpenStatementTable(Context.Query, DatabaseFileName, InMemory, Password, TableName, database, table);
  // Unlike CREATE INDEX, this statement opens the table itself before touching its indexes.
  table->Open();
  table->DeleteIndex(plat::os::AnsiToUtf8(IndexName));
  table->Close();
  FreeStatementTable(database, table);
}

void TVLMSQLStartTransaction::ExecSQL(TVLMExecContext& Context) {
  QueryDatabase(*Context.Query).StartTransaction();
}

void TVLMSQLCommit::ExecSQL(TVLMExecContext& Context) {
  // FFlush was set by Parse when the word FLUSH followed COMMIT.
  QueryDatabase(*Context.Query).Commit(FFlush);
}

void TVLMSQLRollback::ExecSQL(TVLMExecContext& Context) {
  QueryDatabase(*Context.Query).Rollback();
}

}  // namespace vlm
