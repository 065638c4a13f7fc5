#include "helper/daemon/HelperDaemonConfig.h"
#include "helper/daemon/HelperService.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-journal.h>

#include <chrono>
#include <cstdio>
#include <string>

// The installed daemon: fixed folders, fixed purge target, fixed client, the system bus;
// it exits after a quiet minute.
int main()
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        std::fprintf(stderr, "Varnelle helper: cannot connect to the system bus\n");
        return 1;
    }
    varnelle::HelperService service(varnelle::HelperDaemonConfig::installed(),
                                    [](int priority, const std::string& line) {
                                        sd_journal_print(priority, "%s", line.c_str());
                                    });
    // Bus activation starts it again on the next call; exiting when quiet means an upgrade
    // never leaves the old program serving.
    const int status = service.serve(bus, std::chrono::minutes(1));
    sd_bus_flush_close_unref(bus);
    return status;
}
