#include "engine/walk/ScopePathFilter.h"

#include <algorithm>

namespace varnelle {

namespace {

bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAsciiCopy(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

std::string join(const std::string& home, std::string_view relative)
{
    std::string out = home;
    if (out.empty() || out.back() != '/')
        out += '/';
    out += relative;
    return out;
}

// Whether the lower-cased name begins with a provider name: the only way a name can match.
bool mayNameProvider(std::string_view name)
{
    for (auto provider : ScanScope::cloudProviderFolderNames) {
        if (name.size() < provider.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < provider.size() && same; ++i)
            same = lowerAscii(name[i]) == lowerAscii(provider[i]);
        if (same)
            return true;
    }
    return false;
}

} // namespace

ScopePathFilter::ScopePathFilter(std::string home, std::vector<std::string> userSelectedRoots)
    : m_home(ScanScope::normalise(home)), m_selected(std::move(userSelectedRoots))
{
    for (auto root : ScanScope::excludedHomeRelativeRoots)
        m_excludedRoots.push_back(join(m_home, root));
    for (auto root : ScanScope::excludedAbsoluteRoots)
        m_excludedRoots.emplace_back(root);
    m_homeIsAscii = isAscii(m_home);
    for (auto root : ScanScope::mediaLibraryHomeRelativeRoots)
        m_mediaRootsLower.push_back(lowerAsciiCopy(join(m_home, root)));
}

std::optional<ScanScope::Exclusion> ScopePathFilter::childExclusion(const std::string& path) const
{
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    if (!isAsciiPath(path)) {
        if (auto e = ScanScope::pathExclusion(path, m_home))
            return e;
        return ScanScope::mediaLibraryExclusion(path, m_home, m_selected);
    }
    for (const auto& root : m_excludedRoots)
        if (path == root)
            return ScanScope::Exclusion::excludedRoot;
    if (mayNameProvider(name) && ScanScope::hasCloudProviderComponent(name))
        return ScanScope::Exclusion::cloudProviderName;
    return childMediaLibraryExclusion(path);
}

std::optional<ScanScope::Exclusion>
ScopePathFilter::childMediaLibraryExclusion(const std::string& path) const
{
    if (!isAsciiPath(path))
        return ScanScope::mediaLibraryExclusion(path, m_home, m_selected);
    for (const auto& root : m_mediaRootsLower) {
        if (root.size() != path.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < root.size() && same; ++i)
            same = lowerAscii(path[i]) == root[i];
        if (same)
            return ScanScope::mediaLibraryExclusion(path, m_home, m_selected);
    }
    return std::nullopt;
}

bool ScopePathFilter::isAsciiPath(const std::string& path) const
{
    return m_homeIsAscii && isAscii(path);
}

} // namespace varnelle
