#include "engine/sql/statements/VLMLocalSQLProcessor.h"

namespace vlm {

namespace {

TVLMLocalSQLProcessorFactory GFactory;

// Engine start: wherever the SQL layer is part of the program, query
// components find their processor before main runs.
[[maybe_unused]] const bool GFactoryRegistered = EnsureSQLProcessorFactoryRegistered();

}  // namespace

bool EnsureSQLProcessorFactoryRegistered() {
  IVLMSQLProcessorFactory* expected = nullptr;
  detail::GSQLProcessorFactory.compare_exchange_strong(expected, &GFactory);
  return SQLProcessorFactory() == &GFactory;
}

}  // namespace vlm
