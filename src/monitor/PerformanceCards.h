#pragma once

#include "core/process/AppMemoryTrend.h"
#include "core/process/AppProcessGroup.h"
#include "monitor/PerformanceCard.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnelle {

// Picks the applications that weigh most on the machine right now and says why, one reason
// per card.
namespace PerformanceCards {

inline constexpr int minCards = 4;
inline constexpr int maxCards = 6;
inline constexpr double minEmphasis = 1.5;
inline constexpr double maxEmphasis = 1.8;
inline constexpr double sustainedCPUSeconds = 120;
// The processor use, in percent of one core, from which a group counts as busy: a program
// hogging a processor is judged on the core it keeps busy, whatever the computer's size (on
// eight cores one fully busy core is only an eighth of the whole computer).
inline constexpr double sustainedCPUPercent = 60;

// Processor use measured in percent of one core, as the share of the whole computer of
// `cores` processor cores that every CPU figure shows: every busy core reads 100, and nothing
// reads more. A value that is not a number reads 0.
double computerShare(double percentOfOneCore, int cores);
// Whether a group's processor use, in percent of one core, counts as high now.
bool isBusy(double percentOfOneCore);
// The busy use said on the scale it is judged on, one core, for the card that calls it high
// beside a figure that is a share of the whole computer: "using most of one processor core".
std::string coreUseSentence(double percentOfOneCore);

// How the cards shown before bear on the next ones: their ids in the order shown, and whether
// the pointer rests over them. Resting, the cards shown keep their places and a newcomer takes
// only a place a card left; otherwise a card passes the one before it only when it weighs
// clearly more, so near-equal applications do not trade places from sample to sample.
struct ShownCards {
    std::vector<std::string> ids;
    bool held = false;
};

// The maps are keyed by group id. `busySeconds` is how long a group's processor use has stayed
// high (isBusy) without a break. The limit is raised to minCards and capped at maxCards.
std::vector<PerformanceCard> build(const std::vector<AppProcessGroup>& groups,
                                   const std::map<std::string, std::int64_t>& networkBytesPerSec,
                                   bool networkAttributed,
                                   const std::map<std::string, AppMemoryTrend>& trends,
                                   const std::map<std::string, double>& busySeconds, int limit,
                                   const ShownCards& shown = {});

// The leader's weight: the memory ratio from minEmphasis on, capped at maxEmphasis; else 1.
double emphasis(double leader, double runnerUp);

} // namespace PerformanceCards

} // namespace varnelle
