#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace varnelle {

// A list a person is working in keeps its rows where they are: `fresh` (already sorted) is
// put in the order of `shownIDs` for the rows still there, and the rows not shown before
// follow in their sorted order. `idOf` gives a row's identity.
template <typename Row, typename IdOf>
std::vector<Row> keptOrder(std::vector<Row> fresh, const std::vector<std::string>& shownIDs,
                           IdOf idOf)
{
    std::map<std::string, std::size_t, std::less<>> place;
    for (std::size_t i = 0; i < shownIDs.size(); ++i)
        place.emplace(shownIDs[i], i);
    // Each row is named and placed once, then moved once: a sort comparing the rows themselves
    // would name each of them at every comparison (a process's name is built from its pid and
    // start) and move whole rows about.
    std::vector<std::pair<std::size_t, std::size_t>> ranked; // place shown, index in `fresh`
    ranked.reserve(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const auto it = place.find(idOf(fresh[i]));
        ranked.emplace_back(it == place.end() ? shownIDs.size() : it->second, i);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Row> rows;
    rows.reserve(fresh.size());
    for (const auto& entry : ranked)
        rows.push_back(std::move(fresh[entry.second]));
    return rows;
}

// How far apart two figures must be before the rows that show them trade places: more than
// `relative` of the larger figure and more than `floor`. Sampled figures wobble from one
// sample to the next; without a margin, two rows with near-equal figures swap every few
// seconds, under the pointer.
struct SortMargin {
    double relative = 0.1;
    double floor = 0;

    // Whether `figure` is clearly above `other`.
    bool clearlyAbove(double figure, double other) const
    {
        const double larger = std::max(std::abs(figure), std::abs(other));
        return figure - other > std::max(floor, relative * larger);
    }
};

// A sorted list that stays steady from one sample to the next: the rows shown before keep the
// order they were shown in (`shownIDs`), the rows not shown before follow in the order of
// `fresh`, and then a row moves ahead of the one before it only while `clearlyBefore(row,
// ahead)` says it belongs there by a clear margin. With no rows shown before, the result is
// `fresh` as it was sorted. The work grows with how far rows move: a list that changed little
// costs one pass.
template <typename Row, typename IdOf, typename ClearlyBefore>
std::vector<Row> steadyOrder(std::vector<Row> fresh, const std::vector<std::string>& shownIDs,
                             IdOf idOf, ClearlyBefore clearlyBefore)
{
    auto rows = keptOrder(std::move(fresh), shownIDs, idOf);
    for (std::size_t i = 1; i < rows.size(); ++i)
        for (std::size_t j = i; j > 0 && clearlyBefore(rows[j], rows[j - 1]); --j)
            std::swap(rows[j], rows[j - 1]);
    return rows;
}

} // namespace varnelle
