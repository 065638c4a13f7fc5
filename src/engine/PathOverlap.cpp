#include "engine/PathOverlap.h"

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
    if (folder == "/")
        return path.starts_with('/');
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool equalsOrContainsAny(std::string_view child, const std::vector<std::string>& roots)
{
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
    // Sorting by path with '/' ranked lowest puts every folder right before its descendants.
    auto key = [&](std::size_t i) {
        std::string k(trimmed(paths[i]));
        std::replace(k.begin(), k.end(), '/', '\x01');
        return k;
    };
    std::vector<std::string> keys(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        keys[i] = key(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

    std::vector<std::size_t> covered;
    std::string_view kept; // the last path that is not covered
    bool haveKept = false;
    for (std::size_t i : order) {
        std::string_view p = trimmed(paths[i]);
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
