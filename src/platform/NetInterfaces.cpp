#include "platform/NetInterfaces.h"

#include "platform/TextFile.h"

#include <algorithm>
#include <system_error>

#include <net/if.h>
#include <sys/stat.h>

namespace varnelle::platform {
namespace {

constexpr unsigned kRtfUp = 0x1;
constexpr unsigned kRtfGateway = 0x2;
constexpr unsigned kArphrdEther = 1;

std::int64_t readCounter(const std::filesystem::path& path)
{
    const auto text = readTextFile(path, 64);
    const auto value = text ? parseUInt64(*text) : std::nullopt;
    if (!value)
        return 0;
    return *value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                          : static_cast<std::int64_t>(*value);
}

std::optional<unsigned> parseHex(std::string_view text)
{
    text = trimmed(text);
    if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")
        text.remove_prefix(2);
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

bool pathExists(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

bool InterfaceCounters::isUpAndRunning() const
{
    return (flags & IFF_UP) && hasLink;
}

bool InterfaceCounters::isLoopback() const
{
    return (flags & IFF_LOOPBACK) != 0;
}

NetInterfaces::NetInterfaces(std::filesystem::path sysRoot, std::filesystem::path procRoot)
    : m_sysRoot(std::move(sysRoot)), m_procRoot(std::move(procRoot))
{
}

std::optional<std::vector<InterfaceCounters>> NetInterfaces::all() const
{
    std::error_code error;
    std::filesystem::directory_iterator it(m_sysRoot / "class/net", error);
    if (error)
        return std::nullopt;
    std::vector<InterfaceCounters> out;
    for (std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
        const auto dir = it->path();
        InterfaceCounters counters;
        counters.name = dir.filename().string();
        const auto flagsText = readTextFile(dir / "flags", 64);
        counters.flags = flagsText ? parseHex(*flagsText).value_or(0) : 0;
        // The flags file holds the administrative flags only (the kernel never writes
        // IFF_RUNNING there): whether traffic can flow is the operational state, and for
        // drivers that report none ("unknown": tunnels, some virtual devices) the carrier.
        const auto oper = readTextFile(dir / "operstate", 64);
        const auto state = oper ? std::string(trimmed(*oper)) : std::string("unknown");
        if (state == "up") {
            counters.hasLink = true;
        } else if (state == "unknown") {
            const auto carrier = readTextFile(dir / "carrier", 16);
            counters.hasLink = carrier && trimmed(*carrier) == "1";
        }
        counters.receivedBytes = readCounter(dir / "statistics/rx_bytes");
        counters.sentBytes = readCounter(dir / "statistics/tx_bytes");
        counters.isWireless = pathExists(dir / "wireless") || pathExists(dir / "phy80211");
        out.push_back(std::move(counters));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

std::optional<std::vector<InterfaceCounters>> NetInterfaces::active() const
{
    auto list = all();
    if (!list)
        return std::nullopt;
    std::erase_if(*list, [](const auto& i) { return !i.isUpAndRunning() || i.isLoopback(); });
    return list;
}

std::optional<std::string> NetInterfaces::parseDefaultRoute(std::string_view routeTable)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT (hex, host order)
    bool header = true;
    std::optional<std::string> best;
    std::optional<unsigned> bestMetric;
    while (!routeTable.empty()) {
        const auto end = routeTable.find('\n');
        const auto line = routeTable.substr(0, end);
        routeTable =
            end == std::string_view::npos ? std::string_view() : routeTable.substr(end + 1);
        if (header) {
            header = false;
            continue;
        }
        const auto words = splitWhitespace(line);
        if (words.size() < 8)
            continue;
        const auto destination = parseHex(words[1]);
        const auto flags = parseHex(words[3]);
        const auto metric = parseUInt64(words[6]);
        const auto mask = parseHex(words[7]);
        if (!destination || !flags || !mask || *destination != 0 || *mask != 0)
            continue;
        if (!(*flags & kRtfUp) || !(*flags & kRtfGateway))
            continue;
        const unsigned m =
            metric ? static_cast<unsigned>(std::min<std::uint64_t>(*metric, ~0u)) : 0;
        // The kernel uses the default route with the lowest metric; the first of equals wins.
        if (!best || m < *bestMetric) {
            best = std::string(words[0]);
            bestMetric = m;
        }
    }
    return best;
}

std::optional<std::string> NetInterfaces::defaultRouteInterface() const
{
    const auto text = readTextFile(m_procRoot / "net/route", 1 << 20);
    return text ? parseDefaultRoute(*text) : std::nullopt;
}

std::string NetInterfaces::label(const InterfaceCounters& interface) const
{
    if (interface.isWireless)
        return interface.name + " · Wi-Fi";
    const auto type = readTextFile(m_sysRoot / "class/net" / interface.name / "type", 32);
    const auto value = type ? parseUInt64(*type) : std::nullopt;
    const bool physical = pathExists(m_sysRoot / "class/net" / interface.name / "device");
    if (value && *value == kArphrdEther && physical)
        return interface.name + " · Ethernet";
    return interface.name;
}

} // namespace varnelle::platform
