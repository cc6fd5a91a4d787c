#pragma once
// What the query component needs of the SQL layer: a processor that runs the
// SQL text of one query and hands back the result cursor of its last
// statement.
//
// The SQL layer sits above this layer and implements the processor; its
// start (StartSQLEngine) registers one IVLMSQLProcessorFactory with
// SetSQLProcessorFactory. Until one is registered, running a query raises
// VLMErrNoSQLProcessor instead of doing nothing.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/components/VLMServices.h"
#include "engine/foundation/VLMSQLParams.h"

namespace vlm {

class TVLMCursor;

// A statement run while no SQL layer is registered (argument: the text).
inline constexpr TVLMServiceError VLMErrNoSQLProcessor{20962, "Cannot execute '%s': no SQL processor is available"};

// The processor of one query component. The text is a script of
// statements separated by ";", run one after the other; the first that
// fails ends the run with its engine error, and those before it stay done.
class IVLMSQLProcessor {
public:
  virtual ~IVLMSQLProcessor() = default;

  // Stores the script (Windows-1252); nothing is parsed.
  virtual void PrepareStatement(std::string_view SQLText) = 0;
  // Runs every statement; the result cursor of the last one, at its first
  // record, or nullptr when it has no result set. The cursor belongs to the
  // processor and lives until the next run or the processor's end.
  virtual TVLMCursor* OpenQuery() = 0;
  // Runs every statement without keeping a result.
  virtual void ExecuteQuery() = 0;
  // After a run: whether the last statement's result can be changed.
  virtual bool ReadOnly() const = 0;
  // Set before a run: ask for a changeable result; work in MEMORY.
  virtual bool RequestLive() const = 0;
  virtual void SetRequestLive(bool Value) = 0;
  virtual bool InMemory() const = 0;
  virtual void SetInMemory(bool Value) = 0;
  // The rows the statements of the last run inserted, changed or deleted.
  virtual int64_t RowsAffected() const = 0;
  // The values of the ":name" markers, read when a run starts.
  virtual TVLMSQLParams& SQLParams() = 0;
  // After a run: the same number as after the run before only when this
  // run handed back the same result cursor, open throughout, its
  // definitions untouched; otherwise a number no run of any processor gave
  // before. Never 0.
  virtual uint64_t ResultGeneration() const = 0;
};

class IVLMSQLProcessorFactory {
public:
  // A new processor running its statements for Query (not owned).
  virtual std::unique_ptr<IVLMSQLProcessor> CreateSQLProcessor(IVLMQuery* Query) = 0;

protected:
  ~IVLMSQLProcessorFactory() = default;
};

namespace detail {
inline std::atomic<IVLMSQLProcessorFactory*> GSQLProcessorFactory{nullptr};
}

// Registers the SQL layer's factory (not owned; nullptr removes it).
inline void SetSQLProcessorFactory(IVLMSQLProcessorFactory* Factory) { detail::GSQLProcessorFactory.store(Factory); }
inline IVLMSQLProcessorFactory* SQLProcessorFactory() { return detail::GSQLProcessorFactory.load(); }

}  // namespace vlm
