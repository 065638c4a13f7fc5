// The kernel's text and netlink views: /proc and /sys files, /proc/diskstats, the IPv4
// route table, sock_diag replies and the TCP counters. The first byte picks the reader, the rest is
// the file.
#include "FuzzInput.h"
#include "platform/DiskStats.h"
#include "platform/NetInterfaces.h"
#include "platform/ProcFs.h"
#include "platform/SockDiag.h"
#include "platform/TextFile.h"

#include <cstring>
#include <vector>

using namespace varnelle::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto text = varnelle::fuzz::asText(data + 1, size - 1);
    switch (data[0] % 19) {
    case 0:
        (void)ProcFs::parseCpuTimes(text);
        break;
    case 1:
        (void)ProcFs::parseBootTime(text);
        break;
    case 2:
        (void)ProcFs::parseProcessorCount(text);
        break;
    case 3:
        (void)ProcFs::parseMemInfo(text);
        break;
    case 4:
        (void)ProcFs::parseMemoryStall(text);
        break;
    case 5:
        (void)ProcFs::parseStat(text);
        break;
    case 6:
        (void)ProcFs::parseStatus(text);
        break;
    case 7:
        (void)ProcFs::parseUnifiedCgroup(text);
        break;
    case 8:
        (void)ProcFs::parseCommandLine(text);
        break;
    case 9:
        (void)ProcFs::parseSocketLink(text);
        break;
    case 10:
        (void)ProcFs::parseFlatpakInfoName(text);
        break;
    case 11:
        (void)ProcFs::parseSchedstat(text);
        break;
    case 12:
        (void)ProcFs::parseStatm(text);
        break;
    case 13:
        (void)DiskStats::parse(text);
        break;
    case 14:
        (void)NetInterfaces::parseDefaultRoute(text);
        break;
    case 15: {
        // Netlink replies arrive in an aligned buffer; copy so the harness does not report
        // the corpus buffer's alignment instead of the parser's.
        std::vector<std::uint64_t> aligned((text.size() + 7) / 8);
        if (!text.empty())
            std::memcpy(aligned.data(), text.data(), text.size());
        std::vector<TcpSocketCounters> out;
        int error = 0;
        (void)SockDiag::parseReplies(aligned.data(), text.size(), out, &error);
        break;
    }
    case 16:
        (void)parseInt64(text);
        (void)parseUInt64(text);
        (void)parseDouble(text);
        break;
    case 17: {
        // /proc/net/snmp, sockstat and sockstat6, separated by zero bytes.
        const auto first = text.find('\0');
        const auto second = first == std::string_view::npos ? first : text.find('\0', first + 1);
        const auto part = [&](std::size_t from, std::size_t to) {
            return from >= text.size() ? std::string_view() : text.substr(from, to - from);
        };
        (void)TcpActivity::parse(
            part(0, first), first == std::string_view::npos ? "" : part(first + 1, second),
            second == std::string_view::npos ? "" : part(second + 1, text.npos));
        break;
    }
    case 18: {
        // A maps file: every path a full one, in order, without repeats.
        const auto paths = ProcFs::parseMappedPaths(text);
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (paths[i].empty() || paths[i].front() != '/' ||
                (i > 0 && !(paths[i - 1] < paths[i])))
                __builtin_trap();
        break;
    }
    }
    return 0;
}
