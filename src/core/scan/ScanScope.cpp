/*
 * Decides whether a path is left out of a scan and for which reason; an empty result means nothing
 * excludes it. Checks on the path text come first: fixed roots, cloud provider names and media
 * libraries. Then come the facts a probe gathered about the item and its volume. The first match
 * wins, so the order of the checks decides which reason is reported. The overloads of exclusion()
 * differ in where the probe comes from, and those that fetch it themselves do so only when the
 * text checks find nothing.
 */
#include "core/scan/ScanScope.h"

#include "core/base/Errors.h"
#include "core/scan/ScanScopeProber.h"

#include <QString>

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnelle::ScanScope {

// Ties each row's position to the numeric value of its case, so a row put in the wrong place stops
// the build.
static_assert(
    [] {
        for (std::size_t i = 0; i < kExclusions.size(); ++i)
            if (static_cast<std::size_t>(kExclusions[i].value) != i)
                return false;
        return true;
    }(),
    "kExclusions must list the cases in declaration order");

namespace {

std::string lower(std::string_view text)
{
    // Nearly every path is ASCII, whose lower case needs no Unicode tables: walks ask this
    // for every entry they meet.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // Unicode lowering can change the length in bytes, so compare lowered text only with lowered
    // text and carry no offsets over from the input.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toLower()
        .toStdString();
}

std::string joinHome(std::string_view normalisedHome, std::string_view folder)
{
    std::string out(normalisedHome);
    // A home of "/" already ends in a slash, so "Lib" joins to "/Lib" and not to "//Lib", which
    // normalise() would keep as a different path.
    if (out.empty() || out.back() != '/')
        out += '/';
    out += folder;
    return out;
}

// P lies at or under F when it equals F or continues F with a slash.
bool liesAtOrUnder(std::string_view path, std::string_view folder)
{
    if (path == folder)
        return true;
    // An empty folder contains nothing but the empty path, which the equality test above has
    // already accepted.
    if (folder.empty() || path.size() <= folder.size() || path.substr(0, folder.size()) != folder)
        return false;
    // The slash keeps siblings apart: "/a/bc" starts with "/a/b" but is not under it, while
    // "/a/b/c" is. The folder "/" brings its own slash, so "/x" counts as under it.
    return path[folder.size()] == '/' || folder.back() == '/';
}

bool underAnyChosen(std::string_view normalisedPath, const std::vector<std::string>& roots)
{
    // The roots are normalised here, but the path must arrive normalised, or a doubled or trailing
    // slash could spoil the match.
    for (const auto& root : roots)
        if (liesAtOrUnder(normalisedPath, normalise(root)))
            return true;
    return false;
}

std::vector<std::string> pathStrings(const std::vector<std::filesystem::path>& paths)
{
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& p : paths)
        out.push_back(p.string());
    return out;
}

// Steps that follow the text checks: what the probe says about the item and its volume.
std::optional<Exclusion> probeExclusion(std::string_view normalisedPath, const Probe& probe,
                                        const std::vector<std::string>& roots)
{
    // The item's own state is tested before its volume, so a placeholder on a network volume is
    // reported as a placeholder.
    if (probe.isUbiquitous)
        return Exclusion::ubiquitousItem;
    if (probe.isNotDownloadedPlaceholder)
        return Exclusion::notDownloaded;
    if (probe.isDataless)
        return Exclusion::datalessPlaceholder;
    // With no filesystem type, the probe's word on absence decides: an absent item is not
    // excluded, while any other counts as being on an offline volume.
    if (!probe.filesystemType) {
        if (probe.isAbsent)
            return std::nullopt;
        return Exclusion::offlineVolume;
    }
    if (isNetworkFilesystemType(*probe.filesystemType))
        return Exclusion::networkFilesystem;
    if (probe.volumeIsLocal == false)
        return Exclusion::nonLocalVolume;
    // A chosen root lifts only this last rule. The network and non-local tests above have already
    // returned, so choosing a folder on such a volume does not let it in.
    const bool removable = probe.volumeIsRemovable == true || probe.volumeIsEjectable == true;
    if (removable && !underAnyChosen(normalisedPath, roots))
        return Exclusion::removableVolume;
    return std::nullopt;
}

std::optional<Exclusion> textExclusion(std::string_view path, std::string_view home,
                                       const std::vector<std::string>& roots)
{
    // This check does not receive the chosen roots, so a user's choice cannot lift an excluded
    // root or a cloud provider name; it matters only for media libraries.
    if (auto e = pathExclusion(path, home))
        return e;
    return mediaLibraryExclusion(path, home, roots);
}

} // namespace

std::optional<Exclusion> exclusionFromRaw(std::string_view raw)
{
    for (const auto& entry : kExclusions)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

std::array<Exclusion, 11> allExclusions()
{
    // The array length must keep up with kExclusions, because the loop below runs over the table's
    // size.
    std::array<Exclusion, 11> out{};
    for (std::size_t i = 0; i < kExclusions.size(); ++i)
        out[i] = kExclusions[i].value;
    return out;
}

void to_json(nlohmann::json& j, Exclusion e)
{
    j = std::string(rawValue(e));
}

void from_json(const nlohmann::json& j, Exclusion& e)
{
    // Tested first so that a wrong type is reported as a DecodingError, like an unknown name, and
    // not as the JSON library's own exception. The target is set only after both tests pass.
    if (!j.is_string())
        throw DecodingError("a scope exclusion must be a string");
    const auto parsed = exclusionFromRaw(j.get_ref<const std::string&>());
    if (!parsed)
        throw DecodingError("unknown scope exclusion: " + j.get<std::string>());
    e = *parsed;
}

Probe Probe::localInternal()
{
    Probe p;
    p.volumeIsLocal = true;
    p.volumeIsRemovable = false;
    p.volumeIsEjectable = false;
    p.filesystemType = "apfs";
    return p;
}

bool isNetworkFilesystemType(std::string_view type)
{
    // Only the given type is lowered, so the entries of networkFilesystemTypes must be in lower
    // case to match. The whole name has to be equal, not just its start.
    const auto lowered = lower(type);
    for (auto candidate : networkFilesystemTypes)
        if (lowered == candidate)
            return true;
    return false;
}

// Works on the text alone: runs of slashes shrink to one and trailing slashes go, but "." and ".."
// pieces and symbolic links stay as they are.
std::string normalise(std::string_view path)
{
    if (path.empty())
        return {};
    // Exactly two leading slashes are remembered, because pathExclusion() reads them as a network
    // path. "//srv//a/" becomes "/srv/a" in the steps below and ends as "//srv/a", while "///a"
    // becomes plain "/a".
    const bool doubleLeading =
        path.size() >= 2 && path.substr(0, 2) == "//" && (path.size() == 2 || path[2] != '/');
    std::string out;
    out.reserve(path.size() + 1);
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    // Stops at one character so that the root "/" is not reduced to nothing.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    if (doubleLeading)
        out.insert(out.begin(), '/');
    return out;
}

bool hasCloudProviderComponent(std::string_view path)
{
    // The names are lowered once, on the first call, and the language makes that setup
    // thread-safe.
    static const auto loweredNames = [] {
        std::array<std::string, cloudProviderFolderNames.size()> out;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = lower(cloudProviderFolderNames[i]);
        return out;
    }();
    const auto normalised = normalise(path);
    std::size_t start = 0;
    // The last piece sets start to one past the size, which ends the loop: for "/a/b", of size 4,
    // start goes 0, 1, 3, 5. The first piece, before the leading slash, is empty and gets skipped.
    while (start <= normalised.size()) {
        auto end = normalised.find('/', start);
        if (end == std::string::npos)
            end = normalised.size();
        const auto piece = lower(std::string_view(normalised).substr(start, end - start));
        start = end + 1;
        if (piece.empty())
            continue;
        for (const auto& lowered : loweredNames) {
            if (piece == lowered)
                return true;
            // A longer name matches only if a character from nameSeparators follows the provider's
            // name, so a folder that merely begins with the same letters is not caught. The size
            // test must come first, as it keeps the index within the piece.
            if (piece.size() > lowered.size() && piece.compare(0, lowered.size(), lowered) == 0 &&
                nameSeparators.find(piece[lowered.size()]) != std::string_view::npos)
                return true;
        }
    }
    return false;
}

std::optional<Exclusion> pathExclusion(std::string_view path, std::string_view home)
{
    const auto p = normalise(path);
    // Backslashes are looked for in the raw path, though normalise() would leave them alone as
    // well, since it only handles forward slashes.
    if (p.starts_with("//") || path.starts_with("\\\\"))
        return Exclusion::networkFilesystem;
    const auto h = normalise(home);
    for (auto root : excludedHomeRelativeRoots)
        if (liesAtOrUnder(p, joinHome(h, root)))
            return Exclusion::excludedRoot;
    for (auto root : excludedAbsoluteRoots)
        if (liesAtOrUnder(p, root))
            return Exclusion::excludedRoot;
    // Comes last, so a provider folder inside an excluded root is reported as excludedRoot.
    if (hasCloudProviderComponent(p))
        return Exclusion::cloudProviderName;
    return std::nullopt;
}

bool isExcludedByPath(std::string_view path, std::string_view home)
{
    return pathExclusion(path, home).has_value();
}

bool isInsideMediaLibrary(std::string_view path, std::string_view home)
{
    // Path, home and library root are all lowered, so a library is recognised however its letters
    // are cased.
    const auto p = lower(normalise(path));
    const auto h = lower(normalise(home));
    for (auto root : mediaLibraryHomeRelativeRoots)
        if (liesAtOrUnder(p, lower(joinHome(h, root))))
            return true;
    return false;
}

std::optional<Exclusion> mediaLibraryExclusion(std::string_view path, std::string_view home,
                                               const std::vector<std::string>& userSelectedRoots)
{
    if (!isInsideMediaLibrary(path, home))
        return std::nullopt;
    const auto p = lower(normalise(path));
    for (const auto& root : userSelectedRoots) {
        // Only a root that is itself inside a library lifts the rule. With a library at
        // /home/u/Lib, choosing /home/u still leaves it out, while choosing /home/u/Lib/A admits
        // /home/u/Lib/A/b but not /home/u/Lib/B.
        if (!isInsideMediaLibrary(root, home))
            continue;
        if (liesAtOrUnder(p, lower(normalise(root))))
            return std::nullopt;
    }
    return Exclusion::mediaLibrary;
}

std::optional<Exclusion> exclusion(std::string_view path, std::string_view home, const Probe& probe,
                                   const std::vector<std::string>& userSelectedRoots)
{
    if (auto e = textExclusion(path, home, userSelectedRoots))
        return e;
    return probeExclusion(normalise(path), probe, userSelectedRoots);
}

std::optional<Exclusion> volumeExclusion(std::string_view path, const Probe& probe,
                                         const std::vector<std::string>& userSelectedRoots)
{
    // Skips the text checks, so a result of nothing here says nothing about excluded roots,
    // provider names or media libraries.
    return probeExclusion(normalise(path), probe, userSelectedRoots);
}

std::optional<Exclusion> exclusion(std::string_view path, std::string_view home,
                                   const std::vector<std::string>& userSelectedRoots,
                                   const std::function<Probe()>& probe)
{
    if (auto e = textExclusion(path, home, userSelectedRoots))
        return e;
    // The callback runs at most once, and not at all when the text has already settled the answer,
    // which spares its cost for those paths.
    return probeExclusion(normalise(path), probe(), userSelectedRoots);
}

std::optional<Exclusion> exclusion(const std::filesystem::path& path,
                                   const std::filesystem::path& home,
                                   const std::vector<std::filesystem::path>& userSelectedRoots,
                                   ScanScopeProber& prober)
{
    const auto p = path.string();
    const auto roots = pathStrings(userSelectedRoots);
    if (auto e = textExclusion(p, home.string(), roots))
        return e;
    // The prober gets the path as the caller gave it; the normalised text serves only for the
    // comparison with the chosen roots.
    return probeExclusion(normalise(p), prober.probe(path), roots);
}

std::optional<Exclusion> exclusion(const std::filesystem::path& path,
                                   const std::filesystem::path& home,
                                   const std::vector<std::filesystem::path>& userSelectedRoots)
{
    return exclusion(path, home, userSelectedRoots, ScanScopeProber::system());
}

bool isExcluded(const std::filesystem::path& path, const std::filesystem::path& home,
                const std::vector<std::filesystem::path>& userSelectedRoots)
{
    return exclusion(path, home, userSelectedRoots).has_value();
}

Probe probe(const std::filesystem::path& path)
{
    return ScanScopeProber::system().probe(path);
}

bool appliesTo(Section section)
{
    // Written as a single exception, so a section added later falls under the scope rules without
    // a change here.
    return section != Section::cloudCleanup;
}

} // namespace varnelle::ScanScope
