// The helper daemon as the tests run it: the same service, on a private bus given by address,
// with its folders, purge target and trusted client taken from the command line. This program
// is built for the tests only and is never installed.
#include "helper/daemon/HelperDaemonConfig.h"
#include "helper/daemon/HelperService.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Returns 2 so that main can pass it on as the exit code, apart from the 1 of a failed log or bus
// connection.
int usage()
{
    std::fprintf(stderr, "usage: varnelle-helper-testd --address ADDR --caches DIR --logs DIR "
                         "--crash DIR --drop-caches FILE --client EXE --client-owner UID "
                         "[--log FILE] [--idle-exit-ms MS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    varnelle::HelperDaemonConfig config;
    std::string address;
    std::string logPath;
    std::chrono::milliseconds idleExit(0);
    // Reads keys and values in pairs; the loop bound keeps argv[i + 1] inside the arguments. A key
    // given twice takes its last value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--address")
            address = value;
        else if (key == "--caches")
            config.categoryFolders[0] = value;
        else if (key == "--logs")
            config.categoryFolders[1] = value;
        else if (key == "--crash")
            config.categoryFolders[2] = value;
        else if (key == "--drop-caches")
            config.dropCachesPath = value;
        else if (key == "--client")
            config.clientExecutable = value;
        else if (key == "--client-owner")
            config.clientOwner = static_cast<uid_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "--log")
            logPath = value;
        else if (key == "--idle-exit-ms")
            idleExit = std::chrono::milliseconds(std::strtol(value.c_str(), nullptr, 10));
        else
            return usage();
    }
    // Only the address is required here; other options left out keep the values they start with.
    if (address.empty())
        return usage();

    std::FILE* log = stderr;
    if (!logPath.empty()) {
        // Append mode keeps the lines of earlier runs.
        log = std::fopen(logPath.c_str(), "a");
        if (log == nullptr)
            return 1;
    }

    sd_bus* bus = nullptr;
    // The address and the bus-client setting must be in place before sd_bus_start; the latter
    // makes the connection register with a bus daemon instead of talking to a bare peer. The chain
    // stops at the first failure.
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        std::fprintf(log, "cannot connect to %s\n", address.c_str());
        return 1;
    }
    // The callback holds the log pointer, so the file is closed only after serve has returned.
    // Flushing each line makes it readable while the daemon still runs.
    varnelle::HelperService service(config, [log](int priority, const std::string& line) {
        std::fprintf(log, "<%d>%s\n", priority, line.c_str());
        std::fflush(log);
    });
    const int status = service.serve(bus, idleExit);
    sd_bus_flush_close_unref(bus);
    if (log != stderr)
        std::fclose(log);
    return status;
}
