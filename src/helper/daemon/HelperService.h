#pragma once

#include "helper/daemon/HelperDaemonConfig.h"

#include <chrono>
#include <functional>
#include <string>

typedef struct sd_bus sd_bus;
typedef struct sd_bus_message sd_bus_message;

namespace varnelle {

// The helper's object on the bus. Every call is checked before anything runs: the caller's
// program must be the trusted client executable, and the two operations must also be
// authorised by polkit for the caller's bus name. A refused caller gets AccessDenied and one
// log line; an accepted operation is logged with the caller's uid, what ran and the bytes.
class HelperService {
public:
    // Receives each log line with its syslog priority (LOG_WARNING, LOG_INFO, LOG_ERR).
    using LogSink = std::function<void(int priority, const std::string& line)>;

    HelperService(HelperDaemonConfig config, LogSink log);

    // Publishes the object, claims the helper's name and serves until the bus goes away or,
    // when `idleExit` is positive, until no call came and none was in progress for that long:
    // then it gives up its name, answers what already arrived and returns. The bus starts a
    // new helper for the next call, so after an upgrade the new program serves. Returns the
    // process exit status.
    int serve(sd_bus* bus, std::chrono::milliseconds idleExit = std::chrono::milliseconds(0));

    // Internal entry points of the bus callbacks.
    int handleVersion(sd_bus_message* call);
    int handleOperation(sd_bus_message* call, bool purge);
    void finishAuthorised(sd_bus_message* call, bool purge, const std::string& category, uid_t uid,
                          bool authorised);
    void authorizationEnded() { --m_pendingAuthorizations; }

private:
    int refuse(sd_bus_message* call);

    HelperDaemonConfig m_config;
    LogSink m_log;
    int m_pendingAuthorizations = 0; // polkit checks not yet answered
};

} // namespace varnelle
