/*
 * Gathers desktop entries from an ordered list of folders and decides which file stands for each
 * desktop-file ID. The constructor does all the disk reading: each folder is listed recursively
 * into ID and path pairs, sorted by ID, and loaded until an ID is claimed. What survives goes into
 * m_entries, with m_index mapping an ID to its position there, and the lookups work from those two
 * members alone. applications() still touches the disk, because it checks TryExec through
 * resolveProgram() on each call.
 */
#include "platform/DesktopEntryFinder.h"

#include "core/base/Errors.h"
#include "platform/DirectoryReader.h"
#include "platform/XdgPaths.h"

#include <algorithm>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace varnelle::platform {
namespace {

constexpr std::string_view kSuffix = ".desktop";

bool hasDesktopSuffix(const std::string& name)
{
    // The strict comparison refuses a file named just ".desktop", which would have no name before
    // the suffix. For "a.desktop", 9 characters against 8, the comparison starts at position 1.
    return name.size() > kSuffix.size() &&
           name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

struct Found {
    std::string id;
    fs::path path;
};

// Collects the .desktop files under `folder`; `prefix` is the ID prefix of sub-folders.
void collect(DirectoryReader& reader, const fs::path& folder, const std::string& prefix,
             Subfolders subfolders, int depth, std::vector<Found>& out, std::stop_token stop)
{
    while (auto entry = reader.next(stop)) {
        if (entry->isDirectory()) {
            // The depth limit bounds the recursion. The prefix grows by one folder name and "-"
            // per level, so wine/Programs/x.desktop becomes "wine-Programs-x.desktop".
            if (subfolders == Subfolders::include && depth < 16) {
                auto child = reader.openChild(*entry);
                if (child.isOpen())
                    collect(child, folder / entry->name, prefix + entry->name + "-", subfolders,
                            depth + 1, out, stop);
            }
            continue;
        }
        // Symbolic links are accepted by name only; whether the target can be read shows later,
        // when the entry is loaded.
        if ((entry->isRegularFile() || entry->isSymlink()) && hasDesktopSuffix(entry->name))
            out.push_back({prefix + entry->name, folder / entry->name});
    }
}

bool isExecutableFile(const fs::path& path)
{
    struct stat st {};
    // stat() follows links, so a link to a program counts. The regular-file test is needed because
    // access() with X_OK also succeeds on a folder that may be entered.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::vector<fs::path> DesktopEntryFinder::applicationDirectories(const XdgPaths& paths)
{
    std::vector<fs::path> dirs;
    dirs.push_back(paths.dataHome() / "applications");
    std::vector<fs::path> dataDirs = paths.dataDirs();
    for (const auto& dir : dataDirs)
        dirs.push_back(dir / "applications");
    const fs::path extras[] = {
        paths.dataHome() / "flatpak/exports/share",
        "/var/lib/flatpak/exports/share",
        "/var/lib/snapd/desktop",
    };
    for (const auto& extra : extras) {
        // The comparison is by path as written, so a data folder spelled with a trailing slash is
        // not recognised here. Both spellings then give the same applications path, which the
        // constructor visits once.
        if (std::find(dataDirs.begin(), dataDirs.end(), extra) == dataDirs.end())
            dirs.push_back(extra / "applications");
    }
    return dirs;
}

std::vector<fs::path> DesktopEntryFinder::autostartDirectories(const XdgPaths& paths)
{
    std::vector<fs::path> dirs{paths.configHome() / "autostart"};
    for (const auto& dir : paths.configDirs())
        dirs.push_back(dir / "autostart");
    return dirs;
}

DesktopEntryFinder::DesktopEntryFinder(std::vector<fs::path> directories, Subfolders subfolders,
                                       std::stop_token stop)
{
    std::set<std::string, std::less<>> claimed;
    std::set<fs::path> visited;
    for (const auto& directory : directories) {
        const auto normal = directory.lexically_normal();
        if (!visited.insert(normal).second)
            continue;
        // The folder itself may be a link (distributions link share folders); its contents
        // are not followed any further than that.
        auto reader = DirectoryReader::open(normal, EntryDetail::typeOnly);
        // These two errors are what a link in place of a folder gives. The resolved path is used
        // only for opening; IDs, paths and the stored directory keep the name that was asked for.
        if (!reader.isOpen() && (reader.error() == ELOOP || reader.error() == ENOTDIR)) {
            std::error_code ec;
            const auto resolved = fs::canonical(normal, ec);
            if (!ec)
                reader = DirectoryReader::open(resolved, EntryDetail::typeOnly);
        }
        if (!reader.isOpen())
            continue;
        std::vector<Found> found;
        collect(reader, normal, "", subfolders, 0, found, stop);
        std::sort(found.begin(), found.end(),
                  [](const Found& a, const Found& b) { return a.id < b.id; });
        for (auto& file : found) {
            if (stop.stop_requested())
                throw CancellationError();
            if (claimed.count(file.id))
                continue;
            auto entry = DesktopEntry::load(file.path);
            if (!entry || !entry->hasGroup(DesktopEntry::kMainGroup))
                continue; // an unreadable file does not hide a valid one further down
            // The ID is claimed before the Hidden test, so a hidden entry blocks the same ID in
            // later folders without being listed itself.
            claimed.insert(file.id);
            if (entry->isHidden())
                continue;
            // The index must be taken before the push: size() is then the position the new entry
            // is about to get.
            m_index.emplace(file.id, m_entries.size());
            m_entries.push_back({file.id, file.path, normal, std::move(*entry)});
        }
    }
}

std::optional<DesktopEntryFile> DesktopEntryFinder::find(std::string_view id) const
{
    auto it = m_index.find(id);
    if (it == m_index.end())
        return std::nullopt;
    return m_entries[it->second];
}

std::vector<DesktopEntryFile>
DesktopEntryFinder::applications(const std::vector<std::string>& desktops,
                                 std::string_view searchPath) const
{
    std::vector<DesktopEntryFile> out;
    for (const auto& file : m_entries) {
        const auto& e = file.entry;
        // type() is an optional, so an entry without a Type compares unequal and is dropped as
        // well.
        if (e.type() != "Application" || e.noDisplay() || !e.isShownIn(desktops))
            continue;
        if (auto tryExec = e.string("TryExec"); tryExec && !resolveProgram(*tryExec, searchPath))
            continue;
        out.push_back(file);
    }
    return out;
}

std::optional<fs::path> DesktopEntryFinder::resolveProgram(std::string_view program,
                                                           std::string_view searchPath)
{
    if (program.empty())
        return std::nullopt;
    if (program.front() == '/') {
        fs::path path(program);
        return isExecutableFile(path) ? std::optional(path) : std::nullopt;
    }
    if (program.find('/') != std::string_view::npos)
        return std::nullopt; // a relative path depends on a working folder we do not have
    // Each turn takes one folder off the front. With "/usr/bin:bin:/opt", /usr/bin is tried, "bin"
    // is passed over as relative, and /opt comes last, after which the list is empty and the loop
    // ends.
    while (!searchPath.empty()) {
        const auto colon = searchPath.find(':');
        const auto dir = searchPath.substr(0, colon);
        searchPath =
            colon == std::string_view::npos ? std::string_view() : searchPath.substr(colon + 1);
        if (dir.empty() || dir.front() != '/')
            continue;
        fs::path candidate = fs::path(dir) / program;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace varnelle::platform
