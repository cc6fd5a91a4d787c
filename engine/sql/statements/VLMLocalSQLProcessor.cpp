/*
 * Installs one static processor factory in the session layer's atomic slot by compare-and-swap, so
 * neither registering nor unregistering displaces a factory that someone else put there.
 */
#include "engine/sql/statements/VLMLocalSQLProcessor.h"

namespace vlm {

namespace {

TVLMLocalSQLProcessorFactory GFactory;

}  // namespace

bool EnsureSQLProcessorFactoryRegistered() {
  IVLMSQLProcessorFactory* expected = nullptr;
  detail::GSQLProcessorFactory.compare_exchange_strong(expected, &GFactory);
  return SQLProcessorFactory() == &GFactory;
}

void UnregisterSQLProcessorFactory() {
  IVLMSQLProcessorFactory* expected = &GFactory;
  detail::GSQLProcessorFactory.compare_exchange_strong(expected, nullptr);
}

}  // namespace vlm
