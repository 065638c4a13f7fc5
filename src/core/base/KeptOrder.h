#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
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
    const auto rank = [&](const Row& row) {
        const auto it = place.find(idOf(row));
        return it == place.end() ? shownIDs.size() : it->second;
    };
    std::stable_sort(fresh.begin(), fresh.end(),
                     [&](const Row& a, const Row& b) { return rank(a) < rank(b); });
    return fresh;
}

} // namespace varnelle
