#pragma once

#include "core/ScriptedEngine.h"
#include "core/settings/UserDefaults.h"
#include "shell/AppServices.h"

#include <memory>

namespace varnelle::test {

// The services of one test process: a scripted engine and in-memory settings.
inline AppServices scriptedServices(std::shared_ptr<ScriptedEngine> engine = nullptr)
{
    AppServices services;
    services.engine = engine ? std::move(engine) : std::make_shared<ScriptedEngine>();
    services.defaults = UserDefaults::inMemory();
    return services;
}

} // namespace varnelle::test
