#pragma once
// TVLMQuery: the engine dataset that runs SQL text against the database
// named by its DatabaseName. Opening the query runs the text and shows the
// result of its last statement; ExecSQL runs the text without a result.
// The text is a script of statements separated by ";" (VLMSQLProcessorIntf.h)
// and may hold ":name" parameters, whose values come from Params and, for a
// detail query, from the fields of its master (DataSource).
//
// States. Unprepared and closed -> prepared (by Prepare, or for the time of
// one run) -> open (the result cursor of the processor is held) -> closed
// -> unprepared when no reason to hold the database is left. A query opened
// without Prepare is unprepared when it closes; a prepared one keeps its
// processor across opens until UnPrepare. Changing the SQL text always
// closes and unprepares.
//
// Results. RequestLive asks for a result that can be changed: a SELECT of
// one stored table then shows the table's rows, and posts and deletes go to
// the table. Without it, or where the statement cannot give one, the result
// is a read-only copy, and Refresh runs the text again. The processor owns
// the result cursor; the query only borrows it.
//
// Row counts. RowsAffected is the number of rows the statements of the
// last run inserted, changed or deleted: the processor's count while the
// query is prepared, the count kept from the last run without a result set
// afterwards, -1 before any run and after a run that gave a result set.
//
// Text. SQL text, parameter names and parameter texts are UTF-8 here and
// Windows-1252 in the engine; the query converts them where it hands them to
// the processor.
//
// Errors (EVLMException): 20034 "No SQL statement available" for an empty
// text, 30142 "No SQL statement available" for a text shorter than two
// characters, 30141 "Cannot perform this operation on an open dataset" for
// Prepare on an open query; the processor's errors pass through, leaving
// the query unprepared, closed and without its database.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/VLMDataSet.h"
#include "engine/components/VLMDatabase.h"
#include "engine/components/VLMSQLProcessorIntf.h"
#include "platform/db/DataSource.h"
#include "platform/db/Params.h"
#include "platform/db/Strings.h"

namespace vlm {

class TVLMQuery;

inline constexpr TVLMServiceError VLMErrNoSQLList{20034, "No SQL statement available"};
inline constexpr TVLMServiceError VLMErrSQLTooShort{30142, "No SQL statement available"};
inline constexpr TVLMServiceError VLMErrPrepareOpenQuery{30141, "Cannot perform this operation on an open dataset"};

// The link of a detail query to its master's data source: the query runs
// again whenever the master opens or moves to another record.
class TVLMQueryDataLink final : public plat::db::TDetailDataLink {
public:
  explicit TVLMQueryDataLink(TVLMQuery& Query) : FQuery(Query) {}
  plat::db::TDataSet* GetDetailDataSet() const override;

protected:
  void ActiveChanged() override;
  void RecordChanged(plat::db::TField* Field) override;
  void CheckBrowseMode() override;

private:
  TVLMQuery& FQuery;
};

class TVLMQuery : public TVLMDataSet, public IVLMQuery {
public:
  // Closed, unprepared, not live, ParamCheck on, RowsAffected -1.
  TVLMQuery();
  ~TVLMQuery() override;
  std::string_view ClassName() const override { return "TVLMQuery"; }

  // ------------------------------------------------------- the text
  // The lines of the SQL text. Any change closes and unprepares the query
  // and, with ParamCheck, makes Params anew from the text's ":name"
  // markers, keeping the values of parameters whose names stay.
  plat::db::TStringList& SQL() { return FSQL; }
  // Takes Value's lines when they differ from the current ones.
  void SetSQL(const plat::db::TStringList& Value);
  // The lines of Value (split at line breaks) when they differ.
  void SetSQLText(std::string_view Value);
  // The text as the parameter parser left it: markers turned into "?".
  const std::string& Text() const { return FText; }
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value) { FParamCheck = Value; }

  // ----------------------------------------------------- parameters
  plat::db::TParams& Params() { return FParams; }
  // Each parameter takes the value of Value's parameter of its name.
  void SetParams(const plat::db::TParams& Value) { FParams.AssignValues(Value); }
  plat::db::TParam& ParamByName(std::string_view Value) { return FParams.ParamByName(Value); }
  uint16_t ParamCount() const { return static_cast<uint16_t>(FParams.Count()); }

  // ------------------------------------------------------ execution
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool Value) { FRequestLive = Value; }
  void Prepare();
  void UnPrepare();
  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  // Runs the text without a result; the query must be closed.
  void ExecSQL();
  int32_t RowsAffected() const;
  // The processor while prepared, nullptr otherwise.
  IVLMSQLProcessor* StmtHandle() const { return FStmtHandle.get(); }
  // The database component while the query holds it.
  TVLMDatabase* Database() override { return TVLMDataSet::Database(); }

  // ------------------------------------------------- master-detail
  // The master's data source: parameters that no one set take the values
  // of the master's fields of their names, and the query runs again on
  // every move of the master. A source whose dataset follows this query
  // raises "Circular datalinks are not allowed".
  plat::db::TDataSource* DataSource() const { return FDataLink->DataSource(); }
  void SetDataSource(plat::db::TDataSource* Value);
  plat::db::TDataSource* GetDataSource() const override { return DataSource(); }
  // For each parameter named after a field of the master: that field in
  // MasterFields and, when the query has a field of the name, its own in
  // DetailFields.
  void GetDetailLinkFields(std::vector<plat::db::TField*>& MasterFields,
                           std::vector<plat::db::TField*>& DetailFields);
  // The master moved or opened: closed and opened again, when the master is
  // open and not entering a key.
  void RefreshParams();

  // ------------------------------------------------ provider support
  void PSExecute() { ExecSQL(); }
  plat::db::TParams& PSGetParams() { return FParams; }
  // A non-empty text becomes the SQL text.
  void PSSetCommandText(const std::string& CommandText);
  // Given parameters replace Params; the query closes.
  void PSSetParams(const plat::db::TParams& AParams);
  // The one table a SELECT text reads (empty when there is not one), and
  // the order its ORDER BY asks for (false when none).
  std::string PSGetTableName() const;
  bool PSGetDefaultOrder(plat::db::TIndexDef& Order) const;

  // Closes and unprepares.
  void Disconnect() override;
  // Clearing the last reason to hold the database unprepares first.
  void SetDBFlag(int32_t Flag, bool Value) override;

protected:
  bool IsQuery() const override { return true; }
  // Runs the text for a result (the database component silent meanwhile)
  // and opens on the processor's cursor.
  void OpenCursor(bool InfoQuery) override;
  // A read-only result runs the text again; a live one is read again like
  // a table.
  void InternalRefresh() override;

private:
  // The SQL list's change handler.
  void QueryChanged();
  // Prepares (Value true) or unprepares the query.
  void PrepareQuery(bool Value);
  // Prepares, takes the master's values and hands the parameters over, then
  // runs the text: for ExecSQL (ForExec) without a result, else the result
  // cursor of the last statement (nullptr when it has none).
  TVLMCursor* RunText(bool ForExec);
  void SetParamsFromMaster();
  void PassParams();

  std::unique_ptr<IVLMSQLProcessor> FStmtHandle;
  plat::db::TStringList FSQL;
  bool FPrepared = false;
  plat::db::TParams FParams;
  std::string FText;
  std::unique_ptr<TVLMQueryDataLink> FDataLink;
  int32_t FRowsAffected = -1;
  bool FRequestLive = false;
  bool FParamCheck = true;
  bool FExecSQL = false;
  bool FCheckRowsAffected = false;
  // The processor's number of the result the last open read.
  uint64_t FResultGeneration = 0;
};

}  // namespace vlm
