/*
 * Works out which application a process belongs to and what to call it. identity() tries the
 * process's own evidence first (Flatpak id, executable, snap, systemd unit), then walks up its
 * parents, and at last falls back to a name built from the kernel's command name, completed where
 * it was cut. The application index is loaded on first use and looked up from then on. Answers are
 * kept in maps under one lock, keyed by pid and start time so that a reused pid misses. The lock
 * is held for look-ups and stores, not while /proc is read or a helper that takes it again is
 * called.
 */
#include "monitor/LinuxProcessIdentityResolver.h"

#include "core/process/ProcessRoleClassifier.h"
#include "core/text/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace varnelle {
namespace {

// The process text is compared whole, against both the kernel's command name and the completed
// one, so a row may hold either form. The row "systemd-resolve" serves a process whose full name
// is "systemd-resolved" because the cut name still matches.
struct DaemonLabel {
    std::string_view process;
    std::string_view label;
};

// Well-known processes of a Linux session that belong to no application.
constexpr std::array<DaemonLabel, 31> kDaemonLabels{{
    {"kthreadd", "Linux Kernel"},
    {"systemd", "System Manager"},
    {"systemd-journal", "System Log"},
    {"systemd-resolve", "Name Resolution"},
    {"systemd-timesyn", "Time Sync"},
    {"systemd-logind", "Login Manager"},
    {"systemd-oomd", "Memory Guard"},
    {"dbus-daemon", "Message Bus"},
    {"dbus-broker", "Message Bus"},
    {"Xorg", "Window Server"},
    {"Xwayland", "Window Server"},
    {"gnome-shell", "Desktop Shell"},
    {"plasmashell", "Desktop Shell"},
    {"kwin_wayland", "Window Server"},
    {"NetworkManager", "Network"},
    {"wpa_supplicant", "Wi-Fi"},
    {"avahi-daemon", "Local Network"},
    {"pipewire", "Audio"},
    {"pipewire-pulse", "Audio"},
    {"wireplumber", "Audio"},
    {"pulseaudio", "Audio"},
    {"bluetoothd", "Bluetooth"},
    {"cupsd", "Printing"},
    {"packagekitd", "Software Updates"},
    {"fwupd", "Firmware Updates"},
    {"tracker-miner-f", "File Indexing"},
    {"baloo_file", "File Indexing"},
    {"gvfsd", "Virtual File Systems"},
    {"snapd", "Snap Store"},
    {"WebKitWebProces", "Web Content (browsers & web views)"},
    {"WebKitNetworkPr", "Web Networking"},
}};

// Kernel command names are cut at 15 characters, so the table holds the cut names too.
constexpr std::array<std::string_view, 2> kWebContentProcesses = {"WebKitWebProces",
                                                                  "WebKitWebProcess"};

// Turns systemd's \xNN escapes back into bytes: "foo\x2dbar" becomes "foo-bar". A backslash that
// does not begin such an escape is copied as it stands. Callers must split a unit name at its
// dashes before unescaping, or a dash that belongs to the id would be taken for a separator.
std::string unescapeUnitName(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape takes four characters, so i + 3 must still be inside the text; a truncated one
        // at the end is kept literally.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const auto hex = std::string(text.substr(i + 2, 2));
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            // strtol stops at the first character that is no digit, so an end short of two
            // characters means this was no complete escape, and the backslash is copied below.
            if (end == hex.c_str() + 2) {
                out.push_back(static_cast<char>(value));
                // Three here and one from the loop step pass over the four characters of the
                // escape.
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string_view lastComponent(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

LinuxProcessIdentityResolver::LinuxProcessIdentityResolver(platform::ProcFs proc,
                                                           IndexLoader loader,
                                                           TerminationPolicy policy)
    : m_proc(std::move(proc)), m_loader(std::move(loader)), m_policy(policy)
{
    // An empty loader is replaced here so that index() has something to call. Nothing is loaded
    // yet: the cost falls on the first look-up.
    if (!m_loader)
        m_loader = [] { return ApplicationIndex::fromSystem(); };
}

// Safe to call from several threads at once: the first caller loads while others wait. If the
// loader throws, call_once leaves the flag unset and the next call tries again. The look-ups hand
// out pointers that m_candidateCache keeps, so replacing m_index later would leave them dangling.
const ApplicationIndex& LinuxProcessIdentityResolver::index()
{
    std::call_once(m_indexOnce, [this] { m_index = m_loader(); });
    return m_index;
}

// Gives the application ids a systemd unit name may stand for, the fuller one first.
// "app-gnome-org.example.Editor-1234.scope" yields "gnome-org.example.Editor" and then
// "org.example.Editor", since the name alone does not tell whether the first part is a launcher or
// belongs to the id. Units of other shapes give an empty list.
std::vector<std::string> LinuxProcessIdentityResolver::scopeApplicationIDs(std::string_view cgroup)
{
    auto unit = lastComponent(cgroup);
    bool isScope = false;
    if (unit.size() > 6 && unit.substr(unit.size() - 6) == ".scope")
        isScope = true;
    else if (!(unit.size() > 8 && unit.substr(unit.size() - 8) == ".service"))
        return {};
    if (unit.substr(0, 4) != "app-")
        return {};
    unit.remove_prefix(4);
    // Prefix and suffix cannot overlap, as one ends in a dash and the other starts with a dot, so
    // the shortest name, "app-.scope", is left empty rather than cut below zero.
    unit.remove_suffix(isScope ? 6 : 8);
    if (isScope) {
        // The last dash is the one before the random part; dashes inside an id are escaped at this
        // point, so they cannot be mistaken for it.
        const auto dash = unit.rfind('-'); // app[-<launcher>]-<id>-<random>.scope
        if (dash == std::string_view::npos)
            return {};
        unit = unit.substr(0, dash);
    } else if (const auto at = unit.find('@'); at != std::string_view::npos) {
        unit = unit.substr(0, at); // app[-<launcher>]-<id>[@<random>].service
    }
    if (unit.empty())
        return {};
    std::vector<std::string> out{unescapeUnitName(unit)};
    // The second reading drops everything up to the first dash as a launcher. The bound keeps a
    // name that ends in that dash from giving an empty id.
    if (const auto dash = unit.find('-'); dash != std::string_view::npos && dash + 1 < unit.size())
        out.push_back(unescapeUnitName(unit.substr(dash + 1)));
    return out;
}

// Takes the part between "snap." and the next dot: "snap.firefox.firefox-1234.scope" gives
// "firefox". A name with no second dot, or with nothing before it, is no snap.
std::optional<std::string> LinuxProcessIdentityResolver::snapName(std::string_view cgroup)
{
    const auto unit = lastComponent(cgroup);
    if (unit.substr(0, 5) != "snap.")
        return std::nullopt;
    const auto rest = unit.substr(5);
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return std::string(rest.substr(0, dot));
}

namespace {

// The symbol of an app group by a word in its name, first match wins; "app.fill" otherwise.
struct AppSymbolRule {
    std::array<std::string_view, 5> words; // unused places stay empty
    // The words are looked for in the display name; this adds the bundle id for rules that would
    // otherwise miss an application whose name lacks the word.
    bool alsoInBundleID;
    std::string_view symbol;
};

constexpr std::string_view kAppSymbolFallback = "app.fill";
constexpr AppSymbolRule kAppSymbolRules[] = {
    {{"chrome", "safari", "firefox", "edge", "browser"}, false, "globe"},
    {{"icloud"}, true, "icloud"},
    {{"drive"}, false, "icloud"},
    {{"push", "network"}, false, "antenna.radiowaves.left.and.right"},
    {{"mail"}, false, "envelope"},
    {{"music", "spotify"}, false, "music.note"},
    {{"cursor", "code", "xcode"}, false, "chevron.left.forwardslash.chevron.right"},
    {{"claude", "chatgpt", "openai"}, false, "sparkle"},
    {{"spotlight", "kernel", "window server"}, false, "gearshape"},
};

} // namespace

// Words match anywhere in the lowercased name, and the order of the rules decides between several
// hits. The daemon label "Web Networking" contains "network" and gets the antenna, while "Web
// Content (browsers & web views)" contains "browser" and gets the globe. A new rule with a short
// word can therefore catch names meant for those below it.
std::string LinuxProcessIdentityResolver::symbol(std::string_view name,
                                                 const std::optional<std::string>& bundleID)
{
    const auto lower = UnicodeText::lowercased(name);
    const auto id = bundleID ? UnicodeText::lowercased(*bundleID) : std::string();
    for (const AppSymbolRule& rule : kAppSymbolRules)
        for (const std::string_view word : rule.words) {
            // An empty word is found in any text, so without this skip the unused places of the
            // "icloud" rule would claim all names that the first rule let through.
            if (word.empty())
                continue;
            if (lower.find(word) != std::string::npos ||
                (rule.alsoInBundleID && id.find(word) != std::string::npos))
                return std::string(rule.symbol);
        }
    return std::string(kAppSymbolFallback);
}

// Lists what symbol() can return, fallback first. A symbol shared by two rules, such as "icloud",
// appears twice.
std::vector<std::string_view> LinuxProcessIdentityResolver::symbolNames()
{
    std::vector<std::string_view> names{kAppSymbolFallback};
    for (const AppSymbolRule& rule : kAppSymbolRules)
        names.push_back(rule.symbol);
    return names;
}

namespace {

// The kernel keeps 15 bytes of a command name (TASK_COMM_LEN less its terminator).
constexpr std::size_t kCommandNameLimit = 15;
constexpr std::string_view kMemoryFileLabel = "memfd:";

// A path that ends in a slash gives an empty name, which the callers test for before using it.
std::string_view fileName(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A memory file's label may hold slashes of its own ("/memfd:runc_cloned:/proc/self/exe"), so
// the test looks at the start of the name, with or without the root.
bool isMemoryFile(std::string_view name)
{
    if (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    // substr shortens to what is there, so a name shorter than the label simply compares unequal.
    return name.substr(0, kMemoryFileLabel.size()) == kMemoryFileLabel;
}

// An executable's file name as /proc shows it, without the mark of a file since replaced.
std::optional<std::string_view> executableName(const std::optional<std::string>& executable)
{
    // The path of a memory file is a label, not a place on disk, so it cannot supply a program
    // name.
    if (!executable || isMemoryFile(*executable))
        return std::nullopt;
    std::string_view path = *executable;
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted)
        path.remove_suffix(deleted.size());
    const auto name = fileName(path);
    return name.empty() ? std::nullopt : std::optional(name);
}

} // namespace

// Tells whether the command line has to be read to name the process, which spares that read for
// most short names. It must stay in step with programName(): whatever this calls settled has to be
// decided there without arguments.
bool LinuxProcessIdentityResolver::needsArguments(std::string_view command,
                                                  const std::optional<std::string>& executable)
{
    if (isMemoryFile(command) || (executable && isMemoryFile(*executable)))
        return true;
    // A name below 15 bytes was not cut, so it is already complete.
    if (command.size() < kCommandNameLimit)
        return false;
    const auto exe = executableName(executable);
    // The executable settles a cut name if it is longer and starts with it: "systemd-resolve" is
    // completed by "systemd-resolved". An interpreter such as "python3" does not fit, and the
    // script's name must then come from the arguments.
    return !exe || exe->size() <= command.size() || exe->substr(0, command.size()) != command;
}

std::string LinuxProcessIdentityResolver::fullName(std::int32_t pid, std::uint64_t startTicks,
                                                   std::string_view command,
                                                   const std::optional<std::string>& executable,
                                                   std::optional<uid_t> owner)
{
    const auto arguments = needsArguments(command, executable)
                               ? namingArguments(pid, startTicks, executable, owner)
                               : std::vector<std::string>();
    return programName(command, executable, arguments);
}

// Completes a name the kernel cut, accepting a candidate only if it extends that name; otherwise
// the command stands. For "unattended-upgr" run by python3 with "/usr/bin/unattended-upgrade" as
// second argument, the executable does not fit, but the argument's file name does.
std::string LinuxProcessIdentityResolver::programName(std::string_view command,
                                                      const std::optional<std::string>& executable,
                                                      const std::vector<std::string>& arguments)
{
    std::vector<std::string_view> candidates;
    if (const auto exe = executableName(executable))
        candidates.push_back(*exe);
    // The first argument is the name the program was started under, the second often a script run
    // by an interpreter. Later ones are left out, being more likely to be plain data that matches
    // by chance.
    for (std::size_t i = 0; i < std::min<std::size_t>(arguments.size(), 2); ++i)
        if (const auto name = fileName(arguments[i]); !name.empty() && !isMemoryFile(name))
            candidates.push_back(name);
    if (isMemoryFile(command) || (executable && isMemoryFile(*executable))) {
        // The label says nothing of the program; the name it was started under does.
        if (!arguments.empty())
            if (const auto name = fileName(arguments.front()); !name.empty() && !isMemoryFile(name))
                return std::string(name);
        return std::string(command);
    }
    // A complete name is returned before the candidates are looked at, so a process called "foo"
    // is not renamed to a "foobar" found among them.
    if (command.size() < kCommandNameLimit)
        return std::string(command);
    for (const auto candidate : candidates)
        if (candidate.size() > command.size() && candidate.substr(0, command.size()) == command)
            return std::string(candidate);
    return std::string(command);
}

// Names a process that belongs to no application. The key uses the completed name while the table
// is tried with both forms, so "systemd-resolve" with program "systemd-resolved" gets the key
// "proc:systemd-resolved" and the label "Name Resolution". Without a row in the table the name
// itself is the label.
AppIdentity LinuxProcessIdentityResolver::daemonIdentity(const std::string& command,
                                                         std::optional<std::string> program) const
{
    AppIdentity identity;
    const std::string name = program ? std::move(*program) : command;
    std::string label = name;
    for (const auto& entry : kDaemonLabels)
        if (entry.process == command || entry.process == name)
            label = std::string(entry.label);
    identity.key = "proc:" + name;
    identity.name = label;
    // The symbol is chosen from the label, not the process name, so changing a label in the table
    // can change the icon too.
    identity.symbol = symbol(label, std::nullopt);
    for (const auto web : kWebContentProcesses)
        if (web == command || web == name)
            identity.isBrowser = true;
    return identity;
}

// Passes no program name, so the constant is both the key's name and the text looked up in the
// table.
AppIdentity LinuxProcessIdentityResolver::kernelIdentity() const
{
    return daemonIdentity(std::string(kernelProcess));
}

// Builds the identity of an application once and hands out copies. viaAncestor is left to the
// callers, who set it on their copy: the cached entry is shared by the application's own processes
// and its descendants.
AppIdentity LinuxProcessIdentityResolver::applicationIdentity(const IndexedApplication& app)
{
    {
        std::lock_guard lock(m_lock);
        if (const auto it = m_applicationCache.find(app.id); it != m_applicationCache.end())
            return it->second;
    }
    AppIdentity identity;
    identity.key = app.id;
    identity.name = app.name;
    identity.bundleID = app.id;
    identity.symbol = symbol(app.name, app.id);
    identity.isBrowser = ProcessRoleClassifier::isBrowser(app.id, app.name);
    identity.appBundlePath = app.entryPath.string();
    identity.mainExecutable = app.program;
    identity.mainCommand = app.flatpakCommand;
    std::lock_guard lock(m_lock);
    // Two threads may both miss and build the same identity; emplace keeps the first and drops the
    // other, which is built from the same index entry.
    m_applicationCache.emplace(app.id, identity);
    return identity;
}

// Looks for an application by the process's own evidence, strongest first: Flatpak id, executable,
// snap, then the systemd unit. The unit comes last because it also covers helpers and shells
// started inside it; viaScope reports that case so that callers can treat it as a weaker link.
// Returns null when nothing matches.
const IndexedApplication* LinuxProcessIdentityResolver::directApplication(
    std::int32_t pid, const std::optional<std::string>& executable, bool& viaScope)
{
    viaScope = false;
    const auto& apps = index();
    if (const auto flatpak = m_proc.flatpakAppID(pid))
        if (const auto* app = apps.byFlatpakID(*flatpak))
            return app;
    if (executable)
        if (const auto* app = apps.byExecutable(*executable))
            return app;
    if (const auto cgroup = m_proc.cgroupPath(pid)) {
        if (const auto snap = snapName(*cgroup))
            if (const auto* app = apps.bySnapName(*snap))
                return app;
        const auto ids = scopeApplicationIDs(*cgroup);
        // Goes from the shorter id to the fuller one, so the reading without a launcher is tried
        // before the one that keeps it.
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
            const auto* app = apps.byID(*it);
            if (!app)
                app = apps.byFlatpakID(*it);
            if (app) {
                viaScope = true; // in the application's scope, but not its own program
                return app;
            }
        }
    }
    return nullptr;
}

std::optional<std::string>
LinuxProcessIdentityResolver::ancestorApplication(std::int32_t pid, std::uint64_t start,
                                                  std::optional<std::int32_t> parent)
{
    // The start time keeps a later process with the same pid from inheriting this answer. A hit
    // also outlasts the parent: a process handed to another parent afterwards keeps the
    // application found earlier.
    const ProcessKey key{pid, start};
    {
        std::lock_guard lock(m_lock);
        if (const auto it = m_ancestorCache.find(key); it != m_ancestorCache.end())
            return it->second.application;
    }
    // A build starts compilers by the hundred under one chain of ancestors: the walk stops at
    // the first ancestor whose own answer is known, which holds for its descendants too as
    // long as the application stays within the steps a walk may take.
    Ancestry answer;
    std::int32_t current = pid;
    // Callers that already hold the parent pid pass it in, which saves reading stat again for the
    // process.
    if (!parent)
        if (const auto own = m_proc.stat(pid))
            parent = own->ppid;
    for (int step = 0; step < maxAncestorSteps; ++step) {
        // Pid 1 adopts orphans and 0 stands for no parent, so neither says who started the
        // process. A process listed as its own parent would make the walk stand still.
        if (!parent || *parent < 2 || *parent == current)
            break;
        const std::int32_t ancestor = *parent;
        auto parentStat = m_proc.stat(ancestor);
        if (!parentStat)
            break; // the parent is gone: nothing of it can be read
        const int depth = step + 1;
        // The ancestor itself is tested before its cached ancestry, because that entry describes
        // what lies above it and not the ancestor's own application.
        if (const auto* app = ancestorCandidate(ancestor, *parentStat)) {
            answer = {app->id, depth};
            break;
        }
        std::optional<Ancestry> known;
        {
            std::lock_guard lock(m_lock);
            if (const auto it = m_ancestorCache.find({ancestor, parentStat->startTicks});
                it != m_ancestorCache.end())
                known = it->second;
        }
        if (known) {
            // An application further up than a walk reaches is no ancestor's; none found
            // above the parent means none above this process either.
            if (known->application && depth + known->depth <= maxAncestorSteps)
                answer = {known->application, depth + known->depth};
            break;
        }
        current = ancestor;
        parent = parentStat->ppid;
    }
    std::lock_guard lock(m_lock);
    // The map is emptied as a whole rather than trimmed by age; lost entries are worked out again
    // when next asked for.
    if (m_ancestorCache.size() > cacheLimit)
        m_ancestorCache.clear();
    m_ancestorCache[key] = answer;
    return answer.application;
}

// Answers whether an ancestor itself runs an application's program. Null is cached as well, since
// shells and session managers are asked about over and over.
const IndexedApplication*
LinuxProcessIdentityResolver::ancestorCandidate(std::int32_t pid, const platform::ProcessStat& stat)
{
    // Many processes share their ancestors (a shell, a build tool, a session manager), so
    // what an ancestor is is read once for each process and program it runs.
    const ProcessKey key{pid, stat.startTicks};
    {
        std::lock_guard lock(m_lock);
        // Pid and start time survive an exec, so the image has to match too; otherwise a shell
        // that turned into another program would keep the shell's answer.
        if (const auto it = m_candidateCache.find(key);
            it != m_candidateCache.end() && it->second.first == stat.image)
            return it->second.second;
    }
    bool viaScope = false;
    const auto* app =
        directApplication(pid, executablePath(pid, stat.startTicks, stat.image), viaScope);
    // A shell in a terminal's scope is not the terminal. Dropping it lets the walk go on to the
    // parent that does run the program.
    if (viaScope)
        app = nullptr; // in an application's scope without running its program
    std::lock_guard lock(m_lock);
    if (m_candidateCache.size() > cacheLimit)
        m_candidateCache.clear();
    m_candidateCache[key] = {stat.image, app};
    return app;
}

AppIdentity LinuxProcessIdentityResolver::identity(std::int32_t pid, std::uint64_t startTicks,
                                                   const std::string& name,
                                                   const std::optional<std::string>& executable,
                                                   Known known)
{
    // The executable as the caller read it: none is an answer (a program hidden from us, a
    // kernel thread), and reading it again for every listing would only cost a lookup.
    const auto& path = executable;
    // The path is part of the key, so a process that execs another program is resolved anew. The
    // name, owner and parent are not: the first answer stands for later calls that differ in those
    // alone.
    auto key = std::make_tuple(pid, startTicks, path.value_or(std::string()));
    {
        std::lock_guard lock(m_lock);
        if (const auto it = m_identityCache.find(key); it != m_identityCache.end())
            return it->second;
    }
    // Runs without the lock, since the helpers called here take it themselves and read /proc. Two
    // threads may resolve the same process at once; that costs time, not correctness.
    const auto resolved = [&] {
        bool viaScope = false;
        if (const auto* app = directApplication(pid, path, viaScope)) {
            auto identity = applicationIdentity(*app);
            identity.viaAncestor = viaScope;
            return identity;
        }
        if (const auto ancestor = ancestorApplication(pid, startTicks, known.parent)) {
            // The ancestor cache holds ids rather than pointers, so the application is looked up
            // again; without a match the process is named as a daemon.
            if (const auto* app = index().byID(*ancestor)) {
                auto identity = applicationIdentity(*app);
                identity.viaAncestor = true;
                return identity;
            }
        }
        const auto arguments = needsArguments(name, path)
                                   ? namingArguments(pid, startTicks, path, known.owner)
                                   : std::vector<std::string>();
        return daemonIdentity(name, programName(name, path, arguments));
    }();
    std::lock_guard lock(m_lock);
    if (m_identityCache.size() > identityCacheLimit)
        m_identityCache.clear();
    m_identityCache.emplace(std::move(key), resolved);
    return resolved;
}

std::optional<std::string> LinuxProcessIdentityResolver::executablePath(std::int32_t pid) const
{
    return m_proc.executablePath(pid);
}

// The cached form of the call above, for callers that hold a fresh stat. The image guards against
// an exec under the same pid and start time, and an unreadable path is remembered as none.
std::optional<std::string>
LinuxProcessIdentityResolver::executablePath(std::int32_t pid, std::uint64_t startTicks,
                                             const platform::ProgramImage& image)
{
    const ProcessKey key{pid, startTicks};
    {
        std::lock_guard lock(m_lock);
        if (const auto it = m_executableCache.find(key);
            it != m_executableCache.end() && it->second.first == image)
            return it->second.second;
    }
    auto path = m_proc.executablePath(pid);
    std::lock_guard lock(m_lock);
    if (m_executableCache.size() > cacheLimit)
        m_executableCache.clear();
    m_executableCache[key] = {image, path};
    return path;
}

// Returns the command line if the policy allows it for this owner, else an empty list. When the
// status cannot be read the owner stays unknown, and the policy decides on that.
std::vector<std::string> LinuxProcessIdentityResolver::arguments(std::int32_t pid,
                                                                 std::optional<uid_t> owner) const
{
    // status is the costliest file of a process: not read for an owner already known.
    if (!owner)
        if (const auto status = m_proc.status(pid))
            owner = status->realUid;
    if (!m_policy.mayReadCommandLine(owner))
        return {};
    return m_proc.commandLine(pid);
}

std::vector<std::string>
LinuxProcessIdentityResolver::namingArguments(std::int32_t pid, std::uint64_t startTicks,
                                              const std::optional<std::string>& executable,
                                              std::optional<uid_t> owner)
{
    auto args = cachedArguments(pid, startTicks, executable, owner);
    if (!args.empty())
        return args;
    // Another person's command line is never kept or shown, but the name its program was
    // started under, which anyone may read, names a program whose file cannot be read: it
    // serves here only to complete the kernel's cut of that name.
    auto line = m_proc.commandLine(pid);
    // Keeps just the first argument. The size test matters for an empty line too: resize would
    // otherwise add an empty string to it.
    if (line.size() > 1)
        line.resize(1);
    return line;
}

// Remembers arguments for each process and executable. A refusal is stored as an empty list, the
// same as a process without arguments, so callers cannot tell the two apart; namingArguments()
// handles both alike.
std::vector<std::string>
LinuxProcessIdentityResolver::cachedArguments(std::int32_t pid, std::uint64_t startTicks,
                                              const std::optional<std::string>& executable,
                                              std::optional<uid_t> owner)
{
    auto key = std::make_tuple(pid, startTicks, executable.value_or(std::string()));
    {
        std::lock_guard lock(m_lock);
        if (const auto it = m_argumentsCache.find(key); it != m_argumentsCache.end())
            return it->second;
    }
    auto args = arguments(pid, owner);
    std::lock_guard lock(m_lock);
    if (m_argumentsCache.size() > cacheLimit)
        m_argumentsCache.clear();
    m_argumentsCache[std::move(key)] = args;
    return args;
}

} // namespace varnelle
