#pragma once
// The processor a query component creates: the SQL processor itself, under
// the name the components know it by. Its factory is registered with the
// session layer when the SQL engine starts (VLMSQLEngine.h).
#include "engine/components/VLMSQLProcessorIntf.h"
#include "engine/sql/statements/VLMSQLProcessor.h"

namespace vlm {

class TVLMLocalSQLProcessor final : public TVLMSQLProcessor {
public:
  using TVLMSQLProcessor::TVLMSQLProcessor;
};

class TVLMLocalSQLProcessorFactory final : public IVLMSQLProcessorFactory {
public:
  std::unique_ptr<IVLMSQLProcessor> CreateSQLProcessor(IVLMQuery* Query) override {
    return std::make_unique<TVLMLocalSQLProcessor>(Query);
  }
};

// Registers the factory unless one is registered already; true when the SQL
// layer's factory is the registered one afterwards.
bool EnsureSQLProcessorFactoryRegistered();
// Takes the SQL layer's factory out again; another one stays registered.
void UnregisterSQLProcessorFactory();

}  // namespace vlm
