/*
 * Compares paths purely as text, ignoring trailing slashes, to tell whether one lies at or inside
 * another. The list checks and the search for redundant paths all rest on one containment test.
 * That search sorts indices so folders precede their contents, then needs only one pass.
 */
#include "engine/walk/PathOverlap.h"

#include <algorithm>
#include <numeric>

namespace varnelle::PathOverlap {

namespace {

std::string_view trimmed(std::string_view p)
{
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    return p;
}

} // namespace

bool isAtOrUnder(std::string_view path, std::string_view folder)
{
    path = trimmed(path);
    folder = trimmed(folder);
    if (folder.empty())
        return false;
    if (path == folder)
        return true;
    // The root already ends in the slash the last test looks for: for "/a" that test would find
    // 'a' at index 1 and fail.
    if (folder == "/")
        return path.starts_with('/');
    // The slash keeps "/ab" from counting as inside "/a".
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool equalsOrContainsAny(std::string_view child, const std::vector<std::string>& roots)
{
    // The arguments swap roles here: each root is tested for lying inside `child`.
    return std::any_of(roots.begin(), roots.end(),
                       [&](const std::string& root) { return isAtOrUnder(root, child); });
}

bool isAtOrUnderAny(std::string_view path, const std::vector<std::string>& folders)
{
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return isAtOrUnder(path, folder); });
}

std::vector<std::size_t> coveredIndices(const std::vector<std::string>& paths)
{
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting by path with '/' ranked below every other byte puts every folder right before
    // its descendants, whatever bytes the names hold.
    const auto rank = [](char c) {
        // In plain byte order "/a-b" falls between "/a" and "/a/c", so it would replace "/a" as
        // `kept` and "/a/c" would be missed.
        return c == '/' ? 0u : static_cast<unsigned>(static_cast<unsigned char>(c)) + 1u;
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto x = trimmed(paths[a]);
        const auto y = trimmed(paths[b]);
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                            [&](char l, char r) { return rank(l) < rank(r); });
    });

    std::vector<std::size_t> covered;
    std::string_view kept; // the last path that is not covered
    bool haveKept = false;
    for (std::size_t i : order) {
        std::string_view p = trimmed(paths[i]);
        // Equal paths stay in input order, so the first is kept and later duplicates are covered.
        if (haveKept && isAtOrUnder(p, kept)) {
            covered.push_back(i);
            continue;
        }
        kept = p;
        haveKept = true;
    }
    std::sort(covered.begin(), covered.end());
    return covered;
}

} // namespace varnelle::PathOverlap
