#pragma once

#include <QCoroTask>

#include <functional>
#include <string>

namespace varnelle {

// The dialog offered when something asked to quit is still running.
struct QuitRecovery {
    using Action = std::function<QCoro::Task<>()>;

    // New for every value.
    std::string id;
    std::string name;
    bool offersForce = false;
    // Asks again with the same strength.
    Action retry;
    Action force;

    QuitRecovery(std::string name, bool offersForce, Action retry, Action force);
};

} // namespace varnelle
