#pragma once

#include "helper/daemon/HelperDaemonConfig.h"

#include <cstdio>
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
    // Log lines go to `log` with the journal's priority prefixes (stderr under systemd).
    HelperService(HelperDaemonConfig config, std::FILE* log);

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
    void log(const char* priority, const std::string& line);

    HelperDaemonConfig m_config;
    std::FILE* m_log;
};

} // namespace varnelle
