#pragma once

#include "helper/daemon/HelperDaemonConfig.h"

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

    // Publishes the object, claims the helper's name and serves until the bus goes away.
    // Returns the process exit status.
    int serve(sd_bus* bus);

    // Internal entry points of the bus callbacks.
    int handleVersion(sd_bus_message* call);
    int handleOperation(sd_bus_message* call, bool purge);
    void finishAuthorised(sd_bus_message* call, bool purge, const std::string& category, uid_t uid,
                          bool authorised);

private:
    int refuse(sd_bus_message* call);

    HelperDaemonConfig m_config;
    LogSink m_log;
};

} // namespace varnelle
