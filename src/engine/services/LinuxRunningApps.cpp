/*
 * Finds the processes that run an installed application by reading the process folders under the
 * proc root. processIDs() asks processes() for the facts that suit the application's kind and lets
 * belongsTo() compare each process with the identity. The small parsers in front turn the raw text
 * of those files into single values. A file that cannot be read leaves its fact empty and the
 * process stays in the list.
 */
#include "engine/services/LinuxRunningApps.h"

#include "core/scan/RunningAppMatch.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace varnelle {

namespace {

// Reads in chunks up to the end because files in /proc report no useful size. The limit is tested
// between chunks, so a limit of 5000 reads 8192 bytes and cuts them back. Only a file that cannot
// be opened gives no value.
std::optional<std::string> readWhole(const std::filesystem::path& file, std::size_t limit)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string out;
    char chunk[4096];
    while (out.size() < limit && in.read(chunk, sizeof chunk).gcount() > 0)
        out.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

std::optional<std::string> environmentValue(const std::string& environ, std::string_view key)
{
    std::size_t start = 0;
    while (start < environ.size()) {
        std::size_t end = environ.find('\0', start);
        if (end == std::string::npos)
            end = environ.size();
        std::string_view entry(environ.data() + start, end - start);
        // The equals sign must follow the key directly, so a longer variable name that starts with
        // the key does not match. An empty value is returned as an empty string.
        if (entry.size() > key.size() && entry.starts_with(key) && entry[key.size()] == '=')
            return std::string(entry.substr(key.size() + 1));
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> flatpakApplicationName(const std::string& info)
{
    std::istringstream in(info);
    std::string line;
    bool inApplication = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            // Any other section header turns this off again, so a name= line elsewhere is not
            // taken for the application's.
            inApplication = line.rfind("[Application]", 0) == 0;
            continue;
        }
        if (inApplication && line.rfind("name=", 0) == 0)
            return line.substr(5);
    }
    return std::nullopt;
}

// Tests each part of the path between slashes, so a process in a group nested below the unit still
// matches. A part must be longer than the prefix, and an empty suffix accepts any ending.
bool cgroupHasUnit(std::string_view cgroup, std::string_view prefix, std::string_view suffix)
{
    std::size_t start = 0;
    while (start <= cgroup.size()) {
        std::size_t end = cgroup.find('/', start);
        if (end == std::string_view::npos)
            end = cgroup.size();
        auto piece = cgroup.substr(start, end - start);
        if (piece.size() > prefix.size() && piece.starts_with(prefix) &&
            (suffix.empty() || piece.ends_with(suffix)))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

LinuxRunningApps::LinuxRunningApps(std::filesystem::path procRoot, uid_t uid)
    : m_procRoot(std::move(procRoot)), m_uid(uid)
{
}

bool LinuxRunningApps::belongsTo(const InstalledAppIdentity& app, const ProcessFacts& process)
{
    switch (app.kind) {
    case InstalledAppIdentity::Kind::appImage:
        return RunningAppMatch::isSameBundle(process.appImage, app.path);
    case InstalledAppIdentity::Kind::flatpak:
        // An empty id would equal an empty name= value, so it is turned away first.
        if (app.flatpakId.empty())
            return false;
        if (process.flatpakApp && *process.flatpakApp == app.flatpakId)
            return true;
        // Serves when the sandbox's info file gave no match. The dash after the id keeps
        // org.example.App from matching a unit of org.example.AppTwo.
        return cgroupHasUnit(process.cgroup, "app-flatpak-" + app.flatpakId + "-", ".scope");
    case InstalledAppIdentity::Kind::snap:
        // The closing dot does the same for snaps: snap.foo. does not match snap.foobar.run.
        return !app.snapName.empty() &&
               cgroupHasUnit(process.cgroup, "snap." + app.snapName + ".", {});
    case InstalledAppIdentity::Kind::package:
    case InstalledAppIdentity::Kind::other:
        return !app.program.empty() && RunningAppMatch::isSameBundle(process.exe, app.program);
    }
    return false;
}

std::vector<ProcessFacts> LinuxRunningApps::processes(InstalledAppIdentity::Kind kind) const
{
    std::vector<ProcessFacts> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(m_procRoot, ec);
    if (ec)
        return out;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        std::int32_t pid = 0;
        // Entries such as self or meminfo do not start with a number and are skipped.
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() ||
            pid <= 0)
            continue;
        struct stat st {};
        // A process that ended since the folder was listed fails here and is left out, as are
        // those of other users.
        if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != m_uid)
            continue;
        ProcessFacts facts;
        facts.pid = pid;
        using Kind = InstalledAppIdentity::Kind;
        if (kind == Kind::appImage)
            if (auto environ = readWhole(entry.path() / "environ", 1 << 20))
                facts.appImage = environmentValue(*environ, "APPIMAGE");
        if (kind == Kind::flatpak)
            if (auto info = readWhole(entry.path() / "root/.flatpak-info", 1 << 16))
                facts.flatpakApp = flatpakApplicationName(*info);
        auto cgroup = (kind == Kind::flatpak || kind == Kind::snap)
                          ? readWhole(entry.path() / "cgroup", 1 << 14)
                          : std::nullopt;
        if (cgroup) {
            // the unified hierarchy's line is "0::<path>"
            std::istringstream lines(*cgroup);
            std::string line;
            // Lines of other hierarchies are passed over; 0::/user.slice/a.scope is kept as
            // /user.slice/a.scope.
            while (std::getline(lines, line))
                if (line.rfind("0::", 0) == 0)
                    facts.cgroup = line.substr(3);
        }
        if (kind == Kind::package || kind == Kind::other) {
            std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
            if (!ec)
                facts.exe = exe.string();
        }
        out.push_back(std::move(facts));
    }
    // Directory order is not guaranteed, and processIDs() relies on this sort for its own order.
    std::sort(out.begin(), out.end(),
              [](const ProcessFacts& a, const ProcessFacts& b) { return a.pid < b.pid; });
    return out;
}

std::vector<std::int32_t> LinuxRunningApps::processIDs(const InstalledAppIdentity& app) const
{
    std::vector<std::int32_t> pids;
    // The kind has to be the application's own, since belongsTo() looks only at facts read for
    // that kind.
    for (const auto& process : processes(app.kind))
        if (belongsTo(app, process))
            pids.push_back(process.pid);
    return pids;
}

} // namespace varnelle
