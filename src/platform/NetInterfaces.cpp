/*
 * Lists network interfaces with their flags, link state and byte totals, finds the default route's
 * interface and makes display labels. Under /sys one netlink dump is parsed into records; the
 * per-interface files serve when that dump fails or the root is another directory. Both ways sort
 * by name, but only the dump fills in the index, which the label cache needs. Wireless answers,
 * labels and the route file sit in one cache shared by copies; its mutex guards the two maps and
 * is not held while files are read.
 */
#include "platform/NetInterfaces.h"

#include "core/base/Saturating.h"
#include "platform/KeptFile.h"
#include "platform/NetlinkDump.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

namespace varnelle::platform {
namespace {

constexpr unsigned kRtfUp = 0x1;
constexpr unsigned kRtfGateway = 0x2;
constexpr unsigned kArphrdEther = 1;
// From <linux/if.h>, which cannot be included beside <net/if.h>.
constexpr unsigned kIffLowerUp = 1U << 16;
constexpr unsigned kIffDormant = 1U << 17;
constexpr std::uint8_t kOperUnknown = 0;
constexpr std::uint8_t kOperUp = 6;

// A missing, unreadable or non-numeric file counts as 0, so callers cannot tell it from a counter
// that stands at zero.
std::int64_t readCounter(const std::filesystem::path& path)
{
    const auto text = readTextFile(path, 64);
    const auto value = text ? parseUInt64(*text) : std::nullopt;
    if (!value)
        return 0;
    return clampCounter(*value);
}

// Takes hex digits with or without a 0x prefix: "0x1003" runs through 1, 16, 256 to 4099. More
// than eight digits, leading zeros included, are refused so that the value fits 32 bits; a bare
// "0x" or a stray character gives none.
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

} // namespace

bool InterfaceCounters::isUpAndRunning() const
{
    // The link state stands in for IFF_RUNNING, which neither source leaves in flags.
    return (flags & IFF_UP) && hasLink;
}

bool InterfaceCounters::isLoopback() const
{
    return (flags & IFF_LOOPBACK) != 0;
}

struct NetInterfaces::WirelessCache {
    explicit WirelessCache(const std::filesystem::path& procRoot)
        : route(procRoot / "net/route", false)
    {
    }

    std::mutex lock;
    // Both maps are keyed by index and name together, so a renamed interface, or a new one that
    // takes over an old name, is looked up afresh.
    std::map<std::pair<int, std::string>, bool> known;
    std::map<std::pair<int, std::string>, std::string> labels;
    KeptFile route;
};

NetInterfaces::NetInterfaces(std::filesystem::path sysRoot, std::filesystem::path procRoot)
    : m_sysRoot(std::move(sysRoot)), m_procRoot(std::move(procRoot)),
      m_wireless(std::make_shared<WirelessCache>(m_procRoot))
{
}

namespace {

// One RTM_GETLINK dump: every interface's index, name, flags, operational state, carrier
// and byte counters, as the files of /sys/class/net show them. None when netlink fails.
struct Link {
    int index = 0;
    InterfaceCounters counters;
};

// Reads one buffer of link replies into `out`; false at the end of the dump.
bool readLinks(const void* data, std::size_t length, std::vector<Link>& out, int* error)
{
    // Signed on purpose: NLMSG_NEXT subtracts the length rounded up to 4, which can pass the end.
    // With 1310 bytes left and a message of 1310, it leaves -2 and the loop stops; an unsigned
    // count would wrap to a huge one.
    auto remaining = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
    for (auto* header = static_cast<const nlmsghdr*>(data);
         remaining >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
         header->nlmsg_len <= static_cast<unsigned>(remaining);
         header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type == NLMSG_DONE)
            return false;
        // A non-zero error makes netlinkDump report failure instead of a finished dump, and all()
        // then turns to the files. The code carried in the reply is not looked at.
        if (header->nlmsg_type == NLMSG_ERROR) {
            *error = EIO;
            return false;
        }
        if (header->nlmsg_type != RTM_NEWLINK ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
            continue;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
        Link link;
        link.index = info->ifi_index;
        link.counters.index = info->ifi_index;
        // The administrative flags, as /sys/class/net/<name>/flags holds them; the kernel
        // adds the running, lower-up and dormant bits to the ones it sends here.
        link.counters.flags =
            info->ifi_flags & ~(static_cast<unsigned>(IFF_RUNNING) | kIffLowerUp | kIffDormant);
        // Kept optional so that an attribute the kernel did not send stays distinct from one sent
        // as 0.
        std::optional<std::uint8_t> operstate;
        std::optional<std::uint8_t> carrier;
        auto attributesLeft = static_cast<int>(IFLA_PAYLOAD(header));
        for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, attributesLeft);
             attribute = RTA_NEXT(attribute, attributesLeft)) {
            const auto payload = RTA_PAYLOAD(attribute);
            const auto* value = static_cast<const char*>(RTA_DATA(attribute));
            switch (attribute->rta_type) {
            case IFLA_IFNAME:
                // The payload normally includes the terminating zero, which must not enter the
                // name: "eth0" arrives as 5 bytes and gives 4 characters. The payload length
                // bounds the search if there is no zero.
                link.counters.name.assign(value, ::strnlen(value, payload));
                break;
            case IFLA_OPERSTATE:
                if (payload >= 1)
                    operstate = static_cast<std::uint8_t>(value[0]);
                break;
            case IFLA_CARRIER:
                if (payload >= 1)
                    carrier = static_cast<std::uint8_t>(value[0]);
                break;
            case IFLA_STATS64:
                // Kernels differ in how long this structure is, so only the part up to tx_bytes,
                // the first 32 bytes, is required. Copying is needed because attributes are
                // aligned to 4 bytes, while the 64-bit fields may need 8.
                if (payload >= offsetof(rtnl_link_stats64, tx_bytes) + sizeof(__u64)) {
                    rtnl_link_stats64 stats{};
                    std::memcpy(&stats, value, std::min<std::size_t>(payload, sizeof stats));
                    link.counters.receivedBytes = clampCounter(stats.rx_bytes);
                    link.counters.sentBytes = clampCounter(stats.tx_bytes);
                }
                break;
            default:
                break;
            }
        }
        // As the files say it: "up", or "unknown" (no state reported) with a carrier; the
        // carrier file cannot be read while the interface is down.
        const std::uint8_t state = operstate.value_or(kOperUnknown);
        link.counters.hasLink =
            state == kOperUp ||
            (state == kOperUnknown && (link.counters.flags & IFF_UP) && carrier == 1);
        if (!link.counters.name.empty())
            out.push_back(std::move(link));
    }
    // The buffer is used up without an end mark, so the caller should receive another.
    return true;
}

std::optional<std::vector<Link>> dumpLinks()
{
    ifinfomsg request{};
    request.ifi_family = AF_UNSPEC;
    std::vector<Link> out;
    const auto read = [&out](const void* data, std::size_t length, int* error) {
        return readLinks(data, length, out, error);
    };
    // Links gathered before a failure are thrown away, so a partial dump never passes for the full
    // list.
    if (!netlinkDump(NETLINK_ROUTE, RTM_GETLINK, &request, sizeof request, read, nullptr))
        return std::nullopt;
    return out;
}

} // namespace

std::optional<std::vector<InterfaceCounters>> NetInterfaces::all() const
{
    // Netlink describes the running system whatever the root, so an injected tree must be read
    // through its files. The comparison is by path: "/sys/" with a trailing slash also goes to the
    // files.
    if (m_sysRoot == "/sys")
        if (auto links = allFromLinkDump())
            return links;
    return allFromFiles();
}

bool NetInterfaces::isWireless(const std::string& name, int index) const
{
    const auto key = std::make_pair(index, name);
    {
        std::lock_guard lock(m_wireless->lock);
        if (const auto it = m_wireless->known.find(key); it != m_wireless->known.end())
            return it->second;
    }
    // The lock is released during the file checks, so two threads may both work out the same
    // answer; the later one simply stores it again.
    const auto dir = m_sysRoot / "class/net" / name;
    const bool wireless = pathExists(dir / "wireless") || pathExists(dir / "phy80211");
    std::lock_guard lock(m_wireless->lock);
    // Interfaces come and go (containers, tunnels); a cache past any machine's count is
    // emptied rather than grown.
    if (m_wireless->known.size() >= 1024)
        m_wireless->known.clear();
    m_wireless->known[key] = wireless;
    return wireless;
}

std::optional<std::vector<InterfaceCounters>> NetInterfaces::allFromLinkDump() const
{
    auto links = dumpLinks();
    if (!links)
        return std::nullopt;
    std::vector<InterfaceCounters> out;
    out.reserve(links->size());
    for (auto& link : *links) {
        // Must come before the move below, which takes the name away.
        link.counters.isWireless = isWireless(link.counters.name, link.index);
        out.push_back(std::move(link.counters));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

std::optional<std::vector<InterfaceCounters>> NetInterfaces::allFromFiles() const
{
    std::error_code error;
    std::filesystem::directory_iterator it(m_sysRoot / "class/net", error);
    if (error)
        return std::nullopt;
    std::vector<InterfaceCounters> out;
    // A failure partway ends the loop and keeps the entries gathered so far; only a directory that
    // cannot be opened gives none.
    for (std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
        const auto dir = it->path();
        InterfaceCounters counters;
        counters.name = dir.filename().string();
        const auto flagsText = readTextFile(dir / "flags", 64);
        // Unreadable flags become 0, which reads as not up, so active() leaves the interface out.
        counters.flags = flagsText ? parseHex(*flagsText).value_or(0) : 0;
        // The flags file holds the administrative flags only (the kernel never writes
        // IFF_RUNNING there): whether traffic can flow is the operational state, and for
        // drivers that report none ("unknown": tunnels, some virtual devices) the carrier.
        const auto oper = readTextFile(dir / "operstate", 64);
        // A missing operstate file is treated as "unknown", which leaves the decision to the
        // carrier.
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
    keepActive(*list);
    return list;
}

void NetInterfaces::keepActive(std::vector<InterfaceCounters>& interfaces)
{
    std::erase_if(interfaces, [](const auto& i) { return !i.isUpAndRunning() || i.isLoopback(); });
}

// Picks the lowest-metric gateway route among the table's data lines. Of two rows with zero
// destination and mask and flags 0003 (up 1 plus gateway 2), one with metric 600 and one with 100,
// the second wins in either order.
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
        // The mask is the eighth column, index 7, so shorter lines cannot be judged.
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
        // A metric that does not parse counts as 0, the most preferred; one beyond 32 bits is
        // capped, not wrapped to a small number.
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
    const auto text = m_wireless->route.read();
    return text ? parseDefaultRoute(*text) : std::nullopt;
}

std::string NetInterfaces::label(const InterfaceCounters& interface) const
{
    // Without an index, as in lists read from files, the name alone could later belong to another
    // device, so the label is worked out on each call.
    if (interface.index <= 0)
        return labelOf(interface);
    const auto key = std::make_pair(interface.index, interface.name);
    {
        std::lock_guard lock(m_wireless->lock);
        if (const auto it = m_wireless->labels.find(key); it != m_wireless->labels.end())
            return it->second;
    }
    auto text = labelOf(interface);
    std::lock_guard lock(m_wireless->lock);
    if (m_wireless->labels.size() >= 1024)
        m_wireless->labels.clear();
    m_wireless->labels[key] = text;
    return text;
}

std::string NetInterfaces::labelOf(const InterfaceCounters& interface) const
{
    // Tested first because Wi-Fi devices commonly report the Ethernet type as well.
    if (interface.isWireless)
        return interface.name + " · Wi-Fi";
    const auto type = readTextFile(m_sysRoot / "class/net" / interface.name / "type", 32);
    const auto value = type ? parseUInt64(*type) : std::nullopt;
    // Bridges and other virtual interfaces also report type 1 but have no "device" entry, so a
    // bridge br0 keeps its bare name.
    const bool physical = pathExists(m_sysRoot / "class/net" / interface.name / "device");
    if (value && *value == kArphrdEther && physical)
        return interface.name + " · Ethernet";
    return interface.name;
}

} // namespace varnelle::platform
