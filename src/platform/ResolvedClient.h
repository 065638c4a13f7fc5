#pragma once

#include <QDBusConnection>

#include <optional>
#include <string>

namespace varnelle::platform {

// systemd-resolved's manager on a bus (the system bus unless a test hands another).
class ResolvedClient {
public:
    explicit ResolvedClient(QDBusConnection bus);

    // Whether resolved is running: its name has an owner on the bus.
    bool isRunning() const;
    // Asks resolved to forget its cached answers; the person may be asked to authorise it.
    // Nothing on success, otherwise the bus's error message.
    std::optional<std::string> flushCaches() const;

private:
    QDBusConnection m_bus;
};

} // namespace varnelle::platform
