#include "core/base/KeptOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnelle;

namespace {

struct Figure {
    std::string id;
    double value = 0;
};

std::vector<std::string> idsOf(const std::vector<Figure>& rows)
{
    std::vector<std::string> ids;
    for (const auto& row : rows)
        ids.push_back(row.id);
    return ids;
}

// Largest first, moving only past a figure it clearly beats (10 %, at least 1).
std::vector<std::string> steady(std::vector<Figure> fresh, const std::vector<std::string>& shown)
{
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const Figure& a, const Figure& b) { return a.value > b.value; });
    const SortMargin margin{0.1, 1.0};
    return idsOf(steadyOrder(
        std::move(fresh), shown, [](const Figure& f) { return f.id; },
        [&](const Figure& a, const Figure& b) { return margin.clearlyAbove(a.value, b.value); }));
}

} // namespace

TEST(SortMargin, SaysAboveOnlyPastBothTheShareAndTheFloor)
{
    struct Case {
        double figure, other;
        bool above;
    } const cases[] = {
        {50, 40, true},    // 10 apart, more than 5 (10 % of 50)
        {50, 46, false},   // 4 apart, under 5
        {50, 45, false},   // exactly the share is not past it
        {2.5, 1.0, true},  // 1.5 apart, past the floor of 1
        {1.8, 1.0, false}, // 44 % apart but under the floor: small figures wobble most
        {40, 50, false},   // below is never above
        {7, 7, false},
    };
    const SortMargin margin{0.1, 1.0};
    for (const auto& c : cases)
        EXPECT_EQ(margin.clearlyAbove(c.figure, c.other), c.above) << c.figure << " vs " << c.other;
}

TEST(SteadyOrder, NearEqualFiguresKeepTheirPlacesAndClearLeadsMove)
{
    struct Case {
        const char* what;
        std::vector<Figure> fresh;
        std::vector<std::string> shown;
        std::vector<std::string> expected;
    } const cases[] = {
        {"nothing shown before: the sorted order",
         {{"a", 10}, {"b", 30}, {"c", 20}},
         {},
         {"b", "c", "a"}},
        {"a wobble does not swap neighbours",
         {{"pclock", 20.5}, {"peyes", 21.4}, {"ld", 3}},
         {"pclock", "peyes", "ld"},
         {"pclock", "peyes", "ld"}},
        {"a clear lead moves up, past each row it clearly beats",
         {{"a", 30}, {"b", 20}, {"c", 45}},
         {"a", "b", "c"},
         {"c", "a", "b"}},
        {"a row stops behind the first it does not clearly beat",
         {{"a", 30}, {"b", 20}, {"c", 31}},
         {"a", "b", "c"},
         {"a", "c", "b"}},
        {"a row that fell clearly behind moves down",
         {{"a", 2}, {"b", 20}, {"c", 10}},
         {"a", "b", "c"},
         {"b", "c", "a"}},
        {"newcomers join after the rows shown, then rise only past clear losers",
         {{"a", 10}, {"new", 50}, {"quiet", 0.2}, {"b", 9.5}},
         {"a", "b"},
         {"new", "a", "b", "quiet"}},
        {"rows that left are dropped", {{"b", 5}, {"c", 4.8}}, {"a", "b", "c"}, {"b", "c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(steady(c.fresh, c.shown), c.expected) << c.what;
}

TEST(SteadyOrder, HoldsAcrossManySamplesOfWobblingFigures)
{
    // Two rows a few percent apart, each sample nudging the other ahead: the order shown
    // first stays for every sample.
    std::vector<std::string> shown{"xterm", "xvfb"};
    for (int sample = 0; sample < 40; ++sample) {
        const double wobble = sample % 2 == 0 ? 1.5 : -1.5;
        shown = steady({{"xterm", 40 + wobble}, {"xvfb", 40 - wobble}}, shown);
        ASSERT_EQ(shown, (std::vector<std::string>{"xterm", "xvfb"})) << "sample " << sample;
    }
    // A real change still shows.
    shown = steady({{"xterm", 10}, {"xvfb", 40}}, shown);
    EXPECT_EQ(shown, (std::vector<std::string>{"xvfb", "xterm"}));
}
