#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle::platform {

struct InterfaceCounters {
    std::string name;
    std::int64_t receivedBytes = 0;
    std::int64_t sentBytes = 0;
    unsigned flags = 0;      // IFF_* bits of /sys/class/net/<name>/flags
    bool hasLink = false;    // operstate "up", or "unknown" with a carrier
    bool isWireless = false; // has a "wireless" or "phy80211" entry
    int index = 0;           // the kernel's interface index (from the link dump; 0 unknown)

    bool operator==(const InterfaceCounters&) const = default;

    bool isUpAndRunning() const;
    bool isLoopback() const;
};

// Network interfaces from /sys/class/net and the IPv4 default route from /proc/net/route,
// both under injectable roots.
class NetInterfaces {
public:
    NetInterfaces() : NetInterfaces(std::filesystem::path("/sys"), std::filesystem::path("/proc"))
    {
    }
    NetInterfaces(std::filesystem::path sysRoot, std::filesystem::path procRoot);

    // Every interface, in name order; none when /sys/class/net cannot be listed. Under the
    // real /sys the figures come from one netlink link dump rather than half a dozen files
    // per interface; whether an interface is wireless is looked up once per interface.
    std::optional<std::vector<InterfaceCounters>> all() const;
    // The same, read from the files of /sys/class/net whatever the root.
    std::optional<std::vector<InterfaceCounters>> allFromFiles() const;
    // The interfaces that are up, running and not the loopback.
    std::optional<std::vector<InterfaceCounters>> active() const;
    // Leaves in `interfaces` those active() would list.
    static void keepActive(std::vector<InterfaceCounters>& interfaces);
    // The interface of the first IPv4 default route, or none.
    std::optional<std::string> defaultRouteInterface() const;
    // "wlp2s0 · Wi-Fi", "enp3s0 · Ethernet", or the bare name for other kinds. An interface
    // the kernel numbered keeps its kind: its label is looked up once per index and name.
    std::string label(const InterfaceCounters& interface) const;

    static std::optional<std::string> parseDefaultRoute(std::string_view routeTable);

private:
    struct WirelessCache;

    std::optional<std::vector<InterfaceCounters>> allFromLinkDump() const;
    bool isWireless(const std::string& name, int index) const;
    std::string labelOf(const InterfaceCounters& interface) const;

    std::filesystem::path m_sysRoot;
    std::filesystem::path m_procRoot;
    // Whether each interface (by index and name) is wireless, and its label; the routing
    // table's file, kept open. Shared by copies.
    std::shared_ptr<WirelessCache> m_wireless;
};

} // namespace varnelle::platform
