#pragma once
// What a dataset answers to a provider: the in-memory client dataset and
// statement execution reach a store through these operations, whatever
// dataset holds it. A dataset that offers them derives from
// IProviderSupport beside TDataSet.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/db/Params.h"

namespace plat::db {

class TDataSet;

// What a provider wants done with one record of its changes.
enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
// What an update handler did with it: uaApplied when it stored the change
// itself; uaFail (the start value) leaves it to the provider's error.
enum TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// An update handler, called with the provider's delta: the record's new
// and old values.
using TUpdateRecordEvent = std::function<void(TDataSet& DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

class IProviderSupport {
public:
  virtual ~IProviderSupport() = default;
  // Runs the statement with the parameters; the number of rows it changed.
  virtual int32_t PSExecuteStatement(const std::string& ASQL, const TParams& AParams) = 0;
  // The character that quotes names in the store's SQL.
  virtual std::string PSGetQuoteChar() = 0;
  virtual bool PSInTransaction() = 0;
  virtual bool PSIsSQLBased() = 0;
  virtual bool PSIsSQLSupported() = 0;
  // Reads the store again from the start.
  virtual void PSReset() = 0;
  virtual void PSStartTransaction() = 0;
  // Commits (Commit) or rolls back what PSStartTransaction began.
  virtual void PSEndTransaction(bool Commit) = 0;
  // Lets the dataset store one change itself; true when it did.
  virtual bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet& Delta) = 0;
};

}  // namespace plat::db
