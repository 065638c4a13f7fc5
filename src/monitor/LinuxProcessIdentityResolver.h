#pragma once

#include "monitor/ApplicationIndex.h"
#include "monitor/TerminationPolicy.h"
#include "platform/ProcFs.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace varnelle {

// Which application a process belongs to, as the person would name it.
struct AppIdentity {
    std::string key;  // desktop-file ID; "proc:" + process name outside any application
    std::string name; // display name
    std::optional<std::string> bundleID; // the desktop-file ID
    std::string symbol;
    bool isBrowser = false;
    std::optional<std::string> appBundlePath;  // the desktop entry
    bool viaAncestor = false;                  // attributed because the application started it
    std::optional<std::string> mainExecutable; // what the application's main process runs
    std::optional<std::string> mainCommand;    // a Flatpak's command (its executable's name)

    bool operator==(const AppIdentity&) const = default;
};

// Resolves processes to applications through their Flatpak sandbox, their systemd scope
// (app-…-<id>.scope), their Snap cgroup, their executable, or an ancestor process that is
// one of those. Its caches are keyed by (pid, start time), so a reused pid never inherits
// another process's application or command line. One lock guards the caches and is never
// held across a file read.
class LinuxProcessIdentityResolver {
public:
    using IndexLoader = std::function<ApplicationIndex()>;

    static constexpr int maxAncestorSteps = 12;
    static constexpr std::size_t cacheLimit = 4000;
    static constexpr std::size_t identityCacheLimit = 16384;

    // The index is loaded on first use (ApplicationIndex::fromSystem when no loader is given).
    explicit LinuxProcessIdentityResolver(platform::ProcFs proc = platform::ProcFs(),
                                          IndexLoader loader = {},
                                          TerminationPolicy policy = TerminationPolicy::current());

    // What the caller's own reading of a process already says of it, so it is not read again.
    struct Known {
        std::optional<std::int32_t> parent; // its parent's pid
        std::optional<uid_t> owner;         // its real uid
    };

    // The application of a process, given its executable as read (none when it cannot be).
    AppIdentity identity(std::int32_t pid, std::uint64_t startTicks, const std::string& name,
                         const std::optional<std::string>& executablePath, Known known = {});
    std::optional<std::string> executablePath(std::int32_t pid) const;
    // The same, remembered for a process while its start time and program image stay the
    // same (a process that runs another program gets a new image).
    std::optional<std::string> executablePath(std::int32_t pid, std::uint64_t startTicks,
                                              const platform::ProgramImage& image);
    // The argument vector of one of the person's own processes; empty for anyone else's. The
    // owner is read from the process unless the caller knows it.
    std::vector<std::string> arguments(std::int32_t pid,
                                       std::optional<uid_t> owner = std::nullopt) const;
    std::vector<std::string> cachedArguments(std::int32_t pid, std::uint64_t startTicks,
                                             const std::optional<std::string>& executablePath,
                                             std::optional<uid_t> owner = std::nullopt);
    // What names a program whose file cannot be read: the arguments as above, or, for anyone
    // else's process, only the first word of its command line (the name it was started
    // under), for programName alone; never kept, shown or classified.
    std::vector<std::string> namingArguments(std::int32_t pid, std::uint64_t startTicks,
                                             const std::optional<std::string>& executablePath,
                                             std::optional<uid_t> owner = std::nullopt);
    // A process outside any application, by its kernel command name and the name of the
    // program it runs (programName; the command name when none is given).
    AppIdentity daemonIdentity(const std::string& command,
                               std::optional<std::string> program = std::nullopt) const;
    // The name a program outside any application goes by. The kernel's command name is cut
    // at 15 bytes ("at-spi-bus-laun") and, for a program started from a memory file, is that
    // file's label ("memfd:sealed-91"); then the executable's file name, or else the first
    // argument's (or a script's, the second), gives the whole name. A command name that is
    // complete stays as it is: a script's names its script, where the executable would name
    // the interpreter. `arguments` may be empty when they cannot be read.
    static std::string programName(std::string_view command,
                                   const std::optional<std::string>& executable,
                                   const std::vector<std::string>& arguments);
    // programName of a process, its arguments read (and kept) only when the command name and
    // the executable cannot tell the whole name.
    std::string fullName(std::int32_t pid, std::uint64_t startTicks, std::string_view command,
                         const std::optional<std::string>& executable,
                         std::optional<uid_t> owner = std::nullopt);
    // Whether programName needs the arguments to name this process.
    static bool needsArguments(std::string_view command,
                               const std::optional<std::string>& executable);
    // The one group of every kernel thread, under the name of the thread that starts them all.
    AppIdentity kernelIdentity() const;
    static constexpr std::string_view kernelProcess = "kthreadd";

    static std::string symbol(std::string_view name, const std::optional<std::string>& bundleID);
    // Every name symbol() can give.
    static std::vector<std::string_view> symbolNames();
    // The application IDs a cgroup path names, most specific last: for
    // ".../app-gnome-org.gnome.Maps-3141.scope" both "gnome-org.gnome.Maps" and
    // "org.gnome.Maps" (the launcher's prefix removed). Empty for other cgroups.
    static std::vector<std::string> scopeApplicationIDs(std::string_view cgroupPath);
    // "firefox" for a ".../snap.firefox.firefox-<uuid>.scope" cgroup.
    static std::optional<std::string> snapName(std::string_view cgroupPath);
    const ApplicationIndex& index();

private:
    using ProcessKey = std::pair<std::int32_t, std::uint64_t>;

    const IndexedApplication* directApplication(std::int32_t pid,
                                                const std::optional<std::string>& executable,
                                                bool& viaScope);
    AppIdentity applicationIdentity(const IndexedApplication& app);
    std::optional<std::string> ancestorApplication(std::int32_t pid, std::uint64_t startTicks,
                                                   std::optional<std::int32_t> parent);
    // The application an ancestor process runs as its own program, if any.
    const IndexedApplication* ancestorCandidate(std::int32_t pid,
                                                const platform::ProcessStat& stat);

    platform::ProcFs m_proc;
    IndexLoader m_loader;
    TerminationPolicy m_policy;
    std::once_flag m_indexOnce;
    ApplicationIndex m_index;

    std::mutex m_lock;
    std::map<std::string, AppIdentity, std::less<>> m_applicationCache;
    std::map<std::tuple<std::int32_t, std::uint64_t, std::string>, std::vector<std::string>>
        m_argumentsCache;
    // The application an ancestor runs, and how many steps up that ancestor is.
    struct Ancestry {
        std::optional<std::string> application;
        int depth = 0;
    };
    std::map<ProcessKey, Ancestry> m_ancestorCache;
    std::map<ProcessKey, std::pair<platform::ProgramImage, std::optional<std::string>>>
        m_executableCache;
    std::map<ProcessKey, std::pair<platform::ProgramImage, const IndexedApplication*>>
        m_candidateCache;
    // Whole identities by (pid, start time, executable): a process that calls exec keeps its
    // pid and start time but not its executable.
    std::map<std::tuple<std::int32_t, std::uint64_t, std::string>, AppIdentity> m_identityCache;
};

} // namespace varnelle
