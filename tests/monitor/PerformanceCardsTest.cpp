/*
 * Checks how process groups become performance cards and how those cards are worded. The tests
 * feed hand-made groups, memory trends and busy times to PerformanceCards::build, then read order,
 * emphasis, reason and quit rights off the result. Some pass the cards on to PerformanceCardCopy,
 * which turns them into sentences for the person. Trends, busy times and network rates are maps
 * keyed by group id, so their keys must equal the id given to group().
 */
#include "monitor/PerformanceCards.h"
#include "monitor/PerformanceCardCopy.h"

#include <gtest/gtest.h>

#include <limits>

using namespace varnelle;

namespace {

// These units are decimal, so GB is smaller than the 1 GiB (1'073'741'824 bytes) in the growth
// test: a rise of 1 GB stays 73'741'824 bytes below it.
constexpr std::int64_t MB = 1'000'000;
constexpr std::int64_t GB = 1'000'000'000;

AppProcessGroup group(std::string id, std::int64_t memory, double cpu, bool terminable = true)
{
    AppProcessGroup g;
    g.id = id;
    g.appName = id;
    g.iconSymbol = "app";
    g.memoryBytes = memory;
    g.cpuPercent = cpu;
    g.isTerminable = terminable;
    g.totalProcessCount = 1;
    return g;
}

// Passes no network rates and leaves the network reading switched on, so tests about network
// figures call PerformanceCards::build directly.
std::vector<PerformanceCard> build(const std::vector<AppProcessGroup>& groups, int limit = 6,
                                   const std::map<std::string, AppMemoryTrend>& trends = {},
                                   const std::map<std::string, double>& busy = {})
{
    return PerformanceCards::build(groups, {}, true, trends, busy, limit);
}

std::vector<std::string> ids(const std::vector<PerformanceCard>& cards)
{
    std::vector<std::string> out;
    for (const auto& c : cards)
        out.push_back(c.id);
    return out;
}

} // namespace

TEST(PerformanceCards, CardCountFollowsTheLimitBetweenFourAndSix)
{
    std::vector<AppProcessGroup> eight;
    for (int i = 0; i < 8; ++i)
        eight.push_back(group("g" + std::to_string(i), (8 - i) * 100 * MB, 1));
    EXPECT_EQ(build(eight, 6).size(), 6u);
    // A limit outside 4 to 6 moves to the nearer end: 20 gives 6 cards, 2 gives 4. The lower bound
    // adds no filler, so three groups still give three cards.
    EXPECT_EQ(build(eight, 20).size(), 6u);
    EXPECT_EQ(build(eight, 2).size(), 4u);
    EXPECT_EQ(build({eight[0], eight[1], eight[2]}, 6).size(), 3u);
    EXPECT_TRUE(build({}, 6).empty());
}

TEST(PerformanceCards, EmphasisOfTheLeader)
{
    struct Case {
        double leader, runnerUp, expected;
    };
    // The result is leader divided by runner-up, capped at 1.8 (3e9 / 1e9 = 3 becomes 1.8) and
    // dropped to 1 when the ratio is below 1.5. A runner-up of 0 gives 1 instead of a division by
    // zero.
    for (const auto& c : std::vector<Case>{{3e9, 1e9, 1.8},
                                           {1.6e9, 1e9, 1.6},
                                           {1.5e9, 1e9, 1.5},
                                           {1.4e9, 1e9, 1},
                                           {1e9, 0, 1},
                                           {0, 1e9, 1}})
        EXPECT_DOUBLE_EQ(PerformanceCards::emphasis(c.leader, c.runnerUp), c.expected)
            << c.leader << " vs " << c.runnerUp;

    const auto cards = build({group("a", 3 * GB, 1), group("b", 1 * GB, 1), group("c", MB, 1)});
    EXPECT_DOUBLE_EQ(cards[0].emphasis, 1.8);
    EXPECT_DOUBLE_EQ(cards[1].emphasis, 1);
    EXPECT_DOUBLE_EQ(build({group("a", 3 * GB, 1)})[0].emphasis, 1);
}

TEST(PerformanceCards, OrderIsByTheLargerShareAndStable)
{
    // b leads processor (share 1), a leads memory (share 1): equal scores keep the given order.
    const auto cards = build({group("small", 10 * MB, 5), group("a", 2 * GB, 10),
                              group("b", 100 * MB, 200), group("c", 1 * GB, 0)});
    // A score is the larger of memory over the highest memory and processor use over the highest
    // use: c gets 1 GB / 2 GB = 0.5, small gets 5 / 200 = 0.025, more than its memory share of
    // 0.005.
    EXPECT_EQ(ids(cards), (std::vector<std::string>{"a", "b", "c", "small"}));
    EXPECT_EQ(cards[0].reason, CardReason::of(CardReason::Kind::mostMemory));
    EXPECT_EQ(cards[1].reason, CardReason::of(CardReason::Kind::mostCPU));
    EXPECT_EQ(cards[2].reason, CardReason::of(CardReason::Kind::heavy));
}

TEST(PerformanceCards, NoProcessorLeaderWhenNothingUsesTheProcessor)
{
    // With every processor figure at 0, memory alone orders the cards. Picking a leader among
    // equal zeros would give one of them a false mostCPU reason.
    const auto cards = build({group("a", 1 * GB, 0), group("b", 3 * GB, 0), group("c", 2 * GB, 0)});
    EXPECT_EQ(ids(cards), (std::vector<std::string>{"b", "c", "a"}));
    for (const auto& card : cards)
        EXPECT_NE(card.reason.kind, CardReason::Kind::mostCPU);
}

TEST(PerformanceCards, ReasonsInOrderOfPrecedence)
{
    auto trend = [](std::int64_t from, std::int64_t to) {
        // The trend's own id matches no group, so the lookup has to go by the map key.
        return AppMemoryTrend{"x", from, to, 90};
    };
    auto leader = group("leader", 4 * GB, 1);
    auto busy = group("busy", 1 * GB, 75);
    auto tepid = group("tepid", 1 * GB, 59);
    auto shortBusy = group("short", 1 * GB, 90);
    std::vector<AppProcessGroup> groups{leader, busy, tepid, shortBusy};
    const auto cards = build(groups, 6, {{"leader", trend(1 * GB, 2200 * MB)}},
                             {{"busy", 200}, {"tepid", 300}, {"short", 100}});
    std::map<std::string, CardReason> reasons;
    for (const auto& c : cards)
        reasons[c.id] = c.reason;
    // The leader also holds the most memory, but its rise of 1200 MB passes 1 GiB, and growth
    // outranks size. busy qualifies with 75% for 200 s, told as 3 minutes. tepid has the longest
    // time but sits at 59%, under the 60 that isBusy needs. short has the highest use, yet 100 s
    // is too brief, so it is mostCPU.
    EXPECT_EQ(reasons["leader"], CardReason::of(CardReason::Kind::memoryGrowing));
    EXPECT_EQ(reasons["busy"], CardReason::cpuSustained(3));
    EXPECT_EQ(reasons["tepid"], CardReason::of(CardReason::Kind::heavy));
    EXPECT_EQ(reasons["short"], CardReason::of(CardReason::Kind::mostCPU));
}

// A program hogging a processor is judged on the core it keeps busy, whatever the computer's
// size: one fully busy core is flagged on 1, 2 and 8 cores alike, its card says so on that
// scale, and its figure stays a share of the whole computer like every CPU figure on the page.
TEST(PerformanceCards, HighProcessorUseIsJudgedOnOneCore)
{
    struct Case {
        double percentOfOneCore;
        int cores;
        double busySeconds;
        double figure;    // the whole-computer share shown beside the card
        std::string line; // the card's reason line, empty when it is not high use
    };
    const std::string oneCore = ", using most of one processor core";
    const std::vector<Case> cases{
        // One core kept fully busy.
        {100, 1, 180, 100, "CPU use has been high for 3 minutes" + oneCore},
        {100, 2, 180, 50, "CPU use has been high for 3 minutes" + oneCore},
        {100, 8, 180, 12.5, "CPU use has been high for 3 minutes" + oneCore},
        // Most of one core on eight: a small figure, still high use.
        {64, 8, 130, 8, "CPU use has been high for 2 minutes" + oneCore},
        // Not long enough, or not enough of a core.
        {100, 8, 119, 12.5, ""},
        {59, 1, 600, 59, ""},
        // Several cores: said as such.
        {400, 8, 180, 50,
         "CPU use has been high for 3 minutes, keeping about 4 processor cores busy"},
        {1600, 8, 180, 100,
         "CPU use has been high for 3 minutes, keeping about 16 processor cores busy"},
        {-5, 4, 600, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.percentOfOneCore) + " on " + std::to_string(c.cores));
        // The figure is the one-core percentage divided by the cores, held between 0 and 100: 64 /
        // 8 = 8, 1600 / 8 = 200 becomes 100, and -5 becomes 0.
        EXPECT_DOUBLE_EQ(PerformanceCards::computerShare(c.percentOfOneCore, c.cores), c.figure);
        // big has the largest memory share and is given first, so busy lands at cards[1] even when
        // its own processor share ties with that at 1.
        const auto cards = build({group("big", 4 * GB, 1), group("busy", GB, c.percentOfOneCore)},
                                 6, {}, {{"busy", c.busySeconds}});
        ASSERT_EQ(cards.size(), 2u);
        const auto& card = cards[1];
        EXPECT_EQ(card.cpuPercent, c.percentOfOneCore);
        if (c.line.empty()) {
            EXPECT_NE(card.reason.kind, CardReason::Kind::cpuSustained);
            EXPECT_EQ(PerformanceCardCopy::reasonLine(card), card.reason.text());
        } else {
            EXPECT_TRUE(card.reason.isUrgent());
            EXPECT_EQ(PerformanceCardCopy::reasonLine(card), c.line);
        }
    }
    EXPECT_TRUE(PerformanceCards::isBusy(60));
    EXPECT_FALSE(PerformanceCards::isBusy(59.9));
    // A reading that is not a number must not count as busy; a check written as "not below 60"
    // would let it through.
    EXPECT_FALSE(PerformanceCards::isBusy(std::numeric_limits<double>::quiet_NaN()));
}

TEST(PerformanceCards, WhatCountsAsGrowingFast)
{
    struct Case {
        std::int64_t from, to;
        double seconds;
        bool growing;
    };
    // Growth counts by its size or by its ratio to the base. 1 GiB on 5 GB is only about a fifth,
    // so it passes by size alone.
    const std::vector<Case> cases{
        {100 * MB, 400 * MB, 60, true}, // 300 MB, three times the base
        {2 * GB, 2900 * MB, 60, false}, // 0.9 GB, under half the base
        {0, 500 * MB, 60, false},       // no base
        {0, 1'073'741'824, 60, true},   // 1 GiB always counts
        {5 * GB, 5 * GB + 1'073'741'824, 60, true},
        {100 * MB, 400 * MB, 0, false},  // no time span
        {400 * MB, 100 * MB, 60, false}, // shrinking
    };
    for (const auto& c : cases) {
        // Both groups use 1% of the processor, so both score 1 and the given order keeps b at
        // cards[1]. Growth is judged from the trend, whose sizes need not agree with b's 1 GB.
        const auto cards = build({group("a", 8 * GB, 1), group("b", 1 * GB, 1)}, 6,
                                 {{"b", AppMemoryTrend{"b", c.from, c.to, c.seconds}}});
        EXPECT_EQ(cards[1].reason.kind == CardReason::Kind::memoryGrowing, c.growing)
            << c.from << " → " << c.to;
    }
}

TEST(PerformanceCards, FirstOfEqualMemoryIsTheLeaderAndBackgroundGroupsAreNamed)
{
    RunningProcess helper;
    helper.isBackground = true;
    auto bg = group("bg", 2 * GB, 1);
    bg.processes = {helper, helper};
    auto first = group("first", 2 * GB, 1);
    // cpu takes the processor lead with 50, leaving first and bg to be told apart by memory. They
    // tie at 2 GB, so the earlier one gets mostMemory, and bg, made up of background processes, is
    // named background rather than heavy.
    const auto cards = build({group("cpu", 10 * MB, 50), first, bg});
    std::map<std::string, CardReason::Kind> reasons;
    for (const auto& c : cards)
        reasons[c.id] = c.reason.kind;
    EXPECT_EQ(reasons["first"], CardReason::Kind::mostMemory);
    EXPECT_EQ(reasons["bg"], CardReason::Kind::background);
}

TEST(PerformanceCards, ProtectedApplicationsCannotBeQuitAndHaveNoCopy)
{
    auto shell = group("proc:gnome-shell", 3 * GB, 5);
    shell.appName = "GNOME Shell";
    auto untouchable = group("org.example.App", 1 * GB, 1, /*terminable=*/false);
    // untouchable and editor have equal shares, so they keep the given order and the indexes below
    // hold. The shell is refused although its group is marked terminable; untouchable is refused
    // for its mark, without being protected.
    const auto cards = build({shell, untouchable, group("editor", 1 * GB, 1)});
    EXPECT_TRUE(cards[0].isProtected);
    EXPECT_FALSE(cards[0].canQuit);
    EXPECT_FALSE(cards[1].isProtected);
    EXPECT_FALSE(cards[1].canQuit);
    EXPECT_TRUE(cards[2].canQuit);
    for (const auto& card : {cards[0], cards[1]}) {
        EXPECT_FALSE(PerformanceCardCopy::quitTitle(card));
        EXPECT_FALSE(PerformanceCardCopy::quitMessage(card));
        EXPECT_FALSE(PerformanceCardCopy::forceQuitTitle(card));
        EXPECT_FALSE(PerformanceCardCopy::forceQuitMessage(card));
    }
}

TEST(PerformanceCards, CardCopy)
{
    PerformanceCard card;
    card.appName = "Firefox";
    // A card that cannot be quit gets an empty optional from the copy functions, so this must be
    // set before the results are read through ->.
    card.canQuit = true;
    card.memoryBytes = 1'500'000'000;
    card.processCount = 1;
    EXPECT_EQ(PerformanceCardCopy::quitTitle(card), "Quit Firefox?");
    EXPECT_EQ(PerformanceCardCopy::forceQuitTitle(card), "Force Firefox to close?");
    EXPECT_EQ(PerformanceCardCopy::quitMessage(card),
              "Varnelle asks Firefox to quit, exactly like quitting it yourself — it can still "
              "offer to save your work. This closes it and frees up to 1.5\u00A0GB.");
    card.processCount = 0;
    EXPECT_NE(PerformanceCardCopy::quitMessage(card)->find("This closes all 0 of its processes "),
              std::string::npos);
    card.processCount = 12;
    EXPECT_NE(PerformanceCardCopy::quitMessage(card)->find("This closes all 12 of its processes "),
              std::string::npos);
    EXPECT_EQ(PerformanceCardCopy::forceQuitMessage(card),
              "Firefox ends immediately and gets no chance to save. Any unsaved work in it will be "
              "lost.\n\nTry Quit first — this is for an app that has stopped responding.");
}

TEST(PerformanceCards, ReasonTextsAndNetworkReading)
{
    EXPECT_EQ(CardReason::cpuSustained(1).text(), "CPU use has been high for 1 minute");
    EXPECT_EQ(CardReason::cpuSustained(3).text(), "CPU use has been high for 3 minutes");
    EXPECT_EQ(CardReason::of(CardReason::Kind::heavy).text(), "One of the heaviest apps running");
    EXPECT_TRUE(CardReason::of(CardReason::Kind::memoryGrowing).isUrgent());
    EXPECT_FALSE(CardReason::of(CardReason::Kind::mostMemory).isUrgent());

    const auto cards = PerformanceCards::build({group("a", GB, 1), group("b", MB, 1)},
                                               {{"a", 2048}}, true, {}, {}, 6);
    EXPECT_EQ(cards[0].networkReading(), (NetworkReading{NetworkReading::Kind::measured, 2048}));
    EXPECT_EQ(cards[1].networkReading().kind, NetworkReading::Kind::measuring);
    // The third argument outranks the data: a has a rate of 2048, yet its reading is hidden once
    // the flag is false.
    const auto hidden =
        PerformanceCards::build({group("a", GB, 1)}, {{"a", 2048}}, false, {}, {}, 6);
    EXPECT_EQ(hidden[0].networkReading().kind, NetworkReading::Kind::hidden);
}
