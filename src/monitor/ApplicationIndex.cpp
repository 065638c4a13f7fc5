/*
 * Turns desktop entries into records that a running process can be matched against. The
 * constructor walks the entries once, works out which program each one really starts, and hands
 * each record to add, which files its position under up to four keys. The lookups then read those
 * maps, and byExecutable also scans the private folders. They return pointers into the index's own
 * list, null when nothing matches, so a result must not outlive the index.
 */
#include "monitor/ApplicationIndex.h"

#include "platform/DesktopEntryFinder.h"
#include "platform/XdgPaths.h"

#include <array>
#include <cstdlib>
#include <system_error>

namespace varnelle {
namespace {

// Compared whole, not as prefixes: /usr/bin is shared, while a subfolder such as /usr/lib/foo
// still counts as private to its program.
constexpr std::array<std::string_view, 9> kSharedBinaryFolders = {
    "/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin", "/usr/local/sbin", "/usr/games",
    "/usr/libexec", "/app/bin"};

// Follows symbolic links, because /proc/<pid>/exe names the real file and byExecutable compares
// text. A path that cannot be resolved gives none instead of throwing.
std::optional<std::string> realPath(const std::filesystem::path& path)
{
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    if (error)
        return std::nullopt;
    return resolved.string();
}

// /opt/google/chrome/chrome → /opt/google/chrome; programs in shared folders have none.
std::optional<std::string> privateFolder(const std::string& program)
{
    const auto folder = std::filesystem::path(program).parent_path().string();
    for (const auto shared : kSharedBinaryFolders)
        if (folder == shared)
            return std::nullopt;
    // An empty folder would match every absolute path in byExecutable.
    if (folder.size() < 2)
        return std::nullopt;
    return folder;
}

} // namespace

bool ApplicationIndex::isGenericLauncher(std::string_view program)
{
    const auto slash = program.rfind('/');
    const auto base = slash == std::string_view::npos ? program : program.substr(slash + 1);
    constexpr std::array<std::string_view, 22> launchers = {
        "env",  "sh",   "bash",    "dash", "zsh",      "fish",    "perl",       "ruby",
        "node", "java", "gjs",     "wine", "mono",     "flatpak", "snap",       "xdg-open",
        "sudo", "pkexec", "gio",   "systemd-run", "busybox", "electron"};
    for (const auto launcher : launchers)
        if (base == launcher)
            return true;
    // Prefixes cover versioned names such as python3.11 and lua5.4.
    return base.rfind("python", 0) == 0 || base.rfind("lua", 0) == 0;
}

ApplicationIndex::ApplicationIndex(const std::vector<std::filesystem::path>& directories,
                                   std::string_view searchPath)
{
    const platform::DesktopEntryFinder finder(directories, platform::Subfolders::include);
    const auto locale = platform::DesktopEntry::currentLocale();
    for (const auto& file : finder.applications(platform::DesktopEntry::currentDesktops(),
                                                searchPath)) {
        IndexedApplication app;
        app.id = file.id;
        // The suffix is 8 characters long: "firefox.desktop" (15) is cut to 7, "firefox". An id
        // that is nothing but the suffix stays whole, so no id becomes empty.
        if (app.id.size() > 8 && app.id.substr(app.id.size() - 8) == ".desktop")
            app.id.resize(app.id.size() - 8);
        app.name = file.entry.name(locale).value_or(app.id);
        app.entryPath = file.path;
        app.flatpakID = file.entry.string("X-Flatpak");
        app.snapName = file.entry.string("X-SnapInstanceName");
        auto words = file.entry.execArguments().value_or(std::vector<std::string>{});
        std::size_t first = 0;
        // Steps over env and its assignments to the real program: in "env A=1 B=2 app" first ends
        // at 3, "app". If no word is left, the entry simply has no program.
        if (first < words.size() && words[first] == "env") {
            ++first;
            while (first < words.size() && words[first].find('=') != std::string::npos)
                ++first;
        }
        if (first < words.size()) {
            const std::string& program = words[first];
            // Read before the launcher test, since flatpak is itself a launcher and its entries
            // get no program below.
            for (std::size_t i = first + 1; i < words.size(); ++i)
                if (words[i].rfind("--command=", 0) == 0)
                    app.flatpakCommand = words[i].substr(10);
            if (!isGenericLauncher(program)) {
                if (const auto resolved =
                        platform::DesktopEntryFinder::resolveProgram(program, searchPath)) {
                    app.program = realPath(*resolved);
                    // Tested again on the real path, because an innocent-looking name may link to
                    // an interpreter. Keeping that path would match every process of the
                    // interpreter to this application.
                    if (app.program && !isGenericLauncher(*app.program))
                        app.installDir = privateFolder(*app.program);
                    else
                        app.program.reset();
                }
            }
        }
        // Entries without a program are added too: they can still be found by id, Flatpak ID or
        // Snap name.
        add(std::move(app));
    }
}

ApplicationIndex ApplicationIndex::fromSystem()
{
    const auto paths = platform::XdgPaths::fromProcess();
    const char* path = std::getenv("PATH");
    return ApplicationIndex(platform::DesktopEntryFinder::applicationDirectories(paths),
                            path ? path : "/usr/local/bin:/usr/bin:/bin");
}

void ApplicationIndex::add(IndexedApplication app)
{
    // The maps hold positions, not pointers, because the vector moves its elements as it grows.
    // The position is taken and the keys are copied before app is moved from. As emplace does not
    // overwrite, the first entry added under a key keeps it.
    const auto index = m_apps.size();
    m_byID.emplace(app.id, index);
    if (app.flatpakID)
        m_byFlatpak.emplace(*app.flatpakID, index);
    else if (app.flatpakCommand)
        m_byFlatpak.emplace(app.id, index);
    if (app.snapName)
        m_bySnap.emplace(*app.snapName, index);
    if (app.program)
        m_byProgram.emplace(*app.program, index); // the first entry of a program keeps it
    m_apps.push_back(std::move(app));
}

const IndexedApplication* ApplicationIndex::byID(std::string_view id) const
{
    const auto it = m_byID.find(id);
    return it == m_byID.end() ? nullptr : &m_apps[it->second];
}

const IndexedApplication* ApplicationIndex::byFlatpakID(std::string_view flatpakID) const
{
    const auto it = m_byFlatpak.find(flatpakID);
    if (it != m_byFlatpak.end())
        return &m_apps[it->second];
    // Covers entries that carry no X-Flatpak key but are named after their Flatpak ID.
    return byID(flatpakID);
}

const IndexedApplication* ApplicationIndex::bySnapName(std::string_view snapName) const
{
    const auto it = m_bySnap.find(snapName);
    return it == m_bySnap.end() ? nullptr : &m_apps[it->second];
}

const IndexedApplication* ApplicationIndex::byExecutable(std::string_view executable) const
{
    // The exact program goes first, so that two applications sharing a folder are still told apart
    // by their own programs.
    if (const auto it = m_byProgram.find(executable); it != m_byProgram.end())
        return &m_apps[it->second];
    for (const auto& app : m_apps) {
        if (!app.installDir)
            continue;
        const auto& dir = *app.installDir;
        // The slash must follow the folder: /opt/x holds /opt/x/helper but not /opt/xy/helper. The
        // size test comes first so that the index stays in range.
        if (executable.size() > dir.size() && executable.substr(0, dir.size()) == dir &&
            executable[dir.size()] == '/')
            return &app;
    }
    return nullptr;
}

} // namespace varnelle
