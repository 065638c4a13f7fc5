/*
 * Turns the list of application groups into a handful of cards. Each group is scored by its memory
 * and processor use against the largest in the list, the order is reconciled with the cards shown
 * before, and the list is cut to the card limit. Then the reason, emphasis and quit permission are
 * filled in for each card left. The small numeric helpers take odd input, such as zero or a value
 * that is not a number, and return a plain default. Nothing is kept between calls: the caller
 * passes the earlier order in.
 */
#include "monitor/PerformanceCards.h"

#include "core/base/KeptOrder.h"
#include "core/process/ProtectedProcess.h"
#include "core/vitals/MemoryPressureWatch.h"

#include <algorithm>
#include <cmath>

namespace varnelle::PerformanceCards {

namespace {

double share(double value, double largest)
{
    // Written as a negation so that a largest value that is not a number also ends here, as zero
    // and negative ones do.
    if (!(largest > 0))
        return 0;
    const double s = value / largest;
    return std::isfinite(s) && s > 0 ? s : 0;
}

// The tests run in order of urgency and the first that holds wins, so a group that is both growing
// fast and the memory leader is reported as growing. Either leader pointer may be null.
CardReason reasonFor(const AppProcessGroup& group,
                     const std::map<std::string, AppMemoryTrend>& trends,
                     const std::map<std::string, double>& busySeconds,
                     const AppProcessGroup* memoryLeader, const AppProcessGroup* cpuLeader)
{
    if (auto it = trends.find(group.id);
        it != trends.end() && MemoryPressureWatch::isGrowingFast(it->second))
        return CardReason::of(CardReason::Kind::memoryGrowing);
    // A long busy time is not enough by itself: the group must also be busy in this sample.
    if (auto it = busySeconds.find(group.id);
        it != busySeconds.end() && it->second >= sustainedCPUSeconds && isBusy(group.cpuPercent)) {
        const double minutes = std::floor(it->second / 60);
        // The cap is applied before the cast, because converting a double too large for an int is
        // undefined. 179 seconds gives 2 minutes.
        const int whole = minutes >= 1e6 ? 1'000'000 : static_cast<int>(minutes);
        return CardReason::cpuSustained(std::max(whole, 1));
    }
    if (memoryLeader && memoryLeader->id == group.id)
        return CardReason::of(CardReason::Kind::mostMemory);
    if (cpuLeader && cpuLeader->id == group.id)
        return CardReason::of(CardReason::Kind::mostCPU);
    if (group.isBackgroundOnly())
        return CardReason::of(CardReason::Kind::background);
    return CardReason::of(CardReason::Kind::heavy);
}

} // namespace

double computerShare(double percentOfOneCore, int cores)
{
    // A core count of zero or less is taken as one, which avoids dividing by zero. 200 percent of
    // one core on 8 cores gives 25.
    const double share = percentOfOneCore / std::max(cores, 1);
    return std::isfinite(share) ? std::clamp(share, 0.0, 100.0) : 0;
}

bool isBusy(double percentOfOneCore)
{
    return std::isfinite(percentOfOneCore) && percentOfOneCore >= sustainedCPUPercent;
}

std::string coreUseSentence(double percentOfOneCore)
{
    const double cores = std::isfinite(percentOfOneCore) ? percentOfOneCore / 100 : 0;
    // Below 1.5 the rounded count would be one at most, so the singular wording is used: 149
    // percent lands here, 150 reads as about 2 cores.
    if (cores < 1.5)
        return "using most of one processor core";
    const long whole = cores >= 1e6 ? 1'000'000 : std::lround(cores);
    return "keeping about " + std::to_string(whole) + " processor cores busy";
}

double emphasis(double leader, double runnerUp)
{
    if (!(leader > 0) || !(runnerUp > 0))
        return 1;
    const double ratio = leader / runnerUp;
    // A ratio under the minimum gives no emphasis at all instead of a slight one: 1.4 gives 1, 1.6
    // stays 1.6 and 2.5 is cut to 1.8.
    if (!(ratio >= minEmphasis))
        return 1;
    return std::min(ratio, maxEmphasis);
}

std::vector<PerformanceCard> build(const std::vector<AppProcessGroup>& groups,
                                   const std::map<std::string, std::int64_t>& networkBytesPerSec,
                                   bool networkAttributed,
                                   const std::map<std::string, AppMemoryTrend>& trends,
                                   const std::map<std::string, double>& busySeconds, int limit,
                                   const ShownCards& shown)
{
    if (groups.empty())
        return {};

    std::int64_t largestMemory = groups.front().memoryBytes;
    double largestCPU = groups.front().cpuPercent;
    for (const auto& g : groups) {
        largestMemory = std::max(largestMemory, g.memoryBytes);
        if (g.cpuPercent > largestCPU)
            largestCPU = g.cpuPercent;
    }

    // The larger of the two shares counts, so being heavy in one respect is enough: a fifth of the
    // largest memory with nine tenths of the largest processor use scores 0.9.
    auto score = [&](const AppProcessGroup& g) {
        return std::max(
            share(static_cast<double>(g.memoryBytes), static_cast<double>(largestMemory)),
            share(g.cpuPercent, largestCPU));
    };
    // Pointers into the caller's list are ordered, so no group is copied; they hold because that
    // list is not changed here.
    std::vector<const AppProcessGroup*> sorted;
    sorted.reserve(groups.size());
    for (const auto& g : groups)
        sorted.push_back(&g);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const auto* a, const auto* b) { return score(*a) > score(*b); });
    const auto idOf = [](const AppProcessGroup* g) { return g->id; };
    if (shown.held) {
        sorted = keptOrder(std::move(sorted), shown.ids, idOf);
    } else {
        // Scores are shares of the heaviest application: a twentieth of it is the floor.
        constexpr SortMargin margin{0.1, 0.05};
        sorted = steadyOrder(std::move(sorted), shown.ids, idOf, [&](const auto* a, const auto* b) {
            return margin.clearlyAbove(score(*a), score(*b));
        });
    }

    // A limit of 2 becomes 4 and one of 10 becomes 6, but a shorter list still gives fewer cards.
    // The cut follows the reordering, so the earlier order has a say in which groups remain.
    const auto wanted = static_cast<std::size_t>(std::clamp(limit, minCards, maxCards));
    sorted.resize(std::min(sorted.size(), wanted));

    // Only memory is compared. A first card that ranks by processor use and holds less memory than
    // the second gets a ratio below 1, and so no emphasis.
    const double leaderEmphasis = sorted.size() < 2
                                      ? 1
                                      : emphasis(static_cast<double>(sorted[0]->memoryBytes),
                                                 static_cast<double>(sorted[1]->memoryBytes));

    // The leaders are sought among all groups, not only those that got a card. Exact equality
    // works because the maximum was copied from one of them; on a tie the first in the list leads.
    const AppProcessGroup* memoryLeader = nullptr;
    const AppProcessGroup* cpuLeader = nullptr;
    for (const auto& g : groups) {
        if (!memoryLeader && g.memoryBytes == largestMemory)
            memoryLeader = &g;
        if (largestCPU > 0 && !cpuLeader && g.cpuPercent == largestCPU)
            cpuLeader = &g;
    }

    std::vector<PerformanceCard> cards;
    cards.reserve(sorted.size());
    for (const auto* g : sorted) {
        const std::string protectedName = g->processName().value_or(g->appName);
        const bool isProtected = ProtectedProcess::isProtected(protectedName, g->bundleID);
        PerformanceCard card;
        card.id = g->id;
        card.appName = g->appName;
        card.bundleID = g->bundleID;
        card.appBundlePath = g->appBundlePath;
        card.iconSymbol = g->iconSymbol;
        card.memoryBytes = g->memoryBytes;
        card.cpuPercent = g->cpuPercent;
        // Without an entry the rate stays empty, which the card tells apart from a measured rate
        // of zero.
        if (auto it = networkBytesPerSec.find(g->id); it != networkBytesPerSec.end())
            card.networkBytesPerSec = it->second;
        card.networkAttributed = networkAttributed;
        card.processCount = g->totalProcessCount;
        card.reason = reasonFor(*g, trends, busySeconds, memoryLeader, cpuLeader);
        card.canQuit = g->isTerminable && !isProtected;
        card.isProtected = isProtected;
        // The list is empty only while the first card is being built, so this must be read before
        // the card is added.
        card.emphasis = cards.empty() ? leaderEmphasis : 1;
        cards.push_back(std::move(card));
    }
    return cards;
}

} // namespace varnelle::PerformanceCards
