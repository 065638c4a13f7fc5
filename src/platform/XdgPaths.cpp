/*
 * Works out the home, base and user folders from an environment lookup, the password database and
 * user-dirs.dirs. fromProcess() gathers the home, environment and sandbox, and resolve() turns
 * them into a finished object that has no setters. Within resolve() the order matters: home comes
 * first because the defaults hang from it, then the base folders, and last the user folders, whose
 * file lies in the configuration folder just found. Paths are normalised and lose their trailing
 * slash, so that they can be compared for equality.
 */
#include "platform/XdgPaths.h"

#include "platform/TextFile.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace varnelle::platform {
namespace {

// The base-directory rule: a value counts only when it is set, non-empty and absolute.
std::optional<fs::path> absoluteValue(const XdgPaths::Environment& env, std::string_view name)
{
    auto value = env(name);
    if (!value || value->empty() || value->front() != '/')
        return std::nullopt;
    // Normalising keeps a trailing slash ("/a/../b/" becomes "/b/"); resolve() strips it later.
    return fs::path(*value).lexically_normal();
}

fs::path stripTrailingSlash(fs::path p);

// The absolute, distinct entries of a colon-separated list.
std::vector<fs::path> absoluteEntries(std::string_view text)
{
    std::vector<fs::path> out;
    while (!text.empty()) {
        const auto colon = text.find(':');
        const auto part = text.substr(0, colon);
        // After the last entry the text must be emptied by hand: npos + 1 wraps to 0, so substr
        // would give back the same text and the loop would not end.
        text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
        if (part.empty() || part.front() != '/')
            continue;
        // Entries take one form before they are compared: "/usr/share/:/usr/share:rel" gives the
        // single entry /usr/share, since the second is then a duplicate and "rel" was dropped
        // above.
        auto p = stripTrailingSlash(fs::path(std::string(part)).lexically_normal());
        if (std::find(out.begin(), out.end(), p) == out.end())
            out.push_back(std::move(p));
    }
    return out;
}

// A list variable; when it is unset, empty or holds no absolute entry, the default list.
std::vector<fs::path> pathList(const XdgPaths::Environment& env, std::string_view name,
                               std::string_view fallback)
{
    if (auto value = env(name)) {
        auto entries = absoluteEntries(*value);
        if (!entries.empty())
            return entries;
    }
    return absoluteEntries(fallback);
}

// A path that ends in a slash has no filename, and its parent is the same path without the slash:
// "/srv/data/" becomes "/srv/data". The root has nothing to lose and stays as it is.
fs::path stripTrailingSlash(fs::path p)
{
    if (!p.has_filename() && p != p.root_path())
        p = p.parent_path();
    return p;
}

// Undoes the shell quoting xdg-user-dirs writes inside double quotes.
std::string unescapeShellDoubleQuoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The character after a backslash is copied as it stands, so an escaped quote becomes a
        // plain one. A backslash at the very end has nothing to escape and is kept.
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace

XdgPaths::Environment XdgPaths::processEnvironment()
{
    return [](std::string_view name) -> std::optional<std::string> {
        // A string_view need not end in a null character, which getenv requires, hence the copy.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
}

std::optional<fs::path> XdgPaths::homeFolder(const Environment& environment)
{
    if (const auto home = environment("HOME"); home && !home->empty() && (*home)[0] == '/')
        return stripTrailingSlash(fs::path(*home).lexically_normal());
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size; 16384 is then a first guess that the loop
    // below can enlarge.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // ERANGE means the entry did not fit. From 16384 bytes, six doublings reach 1 MiB, where the
    // loop gives up; result is then null and the function ends in nullopt.
    for (;;) {
        int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        break;
    }
    // pw_dir points into buffer, so it is copied into a path before the buffer goes.
    if (result && result->pw_dir && result->pw_dir[0] == '/')
        return stripTrailingSlash(fs::path(result->pw_dir).lexically_normal());
    return std::nullopt;
}

Sandbox XdgPaths::detectSandbox()
{
    struct stat st {};
    if (::stat("/.flatpak-info", &st) == 0 && S_ISREG(st.st_mode))
        return Sandbox::flatpak;
    // Being set is enough; the value is not looked at.
    if (std::getenv("FLATPAK_ID"))
        return Sandbox::flatpak;
    return Sandbox::none;
}

XdgPaths XdgPaths::fromProcess()
{
    // With no home to be found, the defaults hang from the root, as in /.cache.
    auto home = homeFolder().value_or(fs::path("/"));
    return resolve(processEnvironment(), home, detectSandbox());
}

XdgPaths XdgPaths::resolve(const Environment& env, const fs::path& homeIn, Sandbox sandbox)
{
    XdgPaths p;
    // parseUserDirs compares folders with this path to spot disabled ones, so it needs the same
    // normalised form without a trailing slash.
    p.m_home = stripTrailingSlash(homeIn.lexically_normal());
    p.m_sandbox = sandbox;
    const auto& home = p.m_home;

    p.m_ownCacheHome = absoluteValue(env, "XDG_CACHE_HOME").value_or(home / ".cache");
    p.m_ownConfigHome = absoluteValue(env, "XDG_CONFIG_HOME").value_or(home / ".config");
    p.m_ownDataHome = absoluteValue(env, "XDG_DATA_HOME").value_or(home / ".local/share");
    const auto ownState = absoluteValue(env, "XDG_STATE_HOME").value_or(home / ".local/state");

    if (sandbox == Sandbox::flatpak) {
        // Inside the sandbox the plain variables name the application's own folders.
        p.m_cacheHome = absoluteValue(env, "HOST_XDG_CACHE_HOME").value_or(home / ".cache");
        p.m_configHome = absoluteValue(env, "HOST_XDG_CONFIG_HOME").value_or(home / ".config");
        p.m_dataHome = absoluteValue(env, "HOST_XDG_DATA_HOME").value_or(home / ".local/share");
        p.m_stateHome = absoluteValue(env, "HOST_XDG_STATE_HOME").value_or(home / ".local/state");
    } else {
        p.m_cacheHome = p.m_ownCacheHome;
        p.m_configHome = p.m_ownConfigHome;
        p.m_dataHome = p.m_ownDataHome;
        p.m_stateHome = ownState;
    }
    p.m_cacheHome = stripTrailingSlash(p.m_cacheHome);
    p.m_configHome = stripTrailingSlash(p.m_configHome);
    p.m_dataHome = stripTrailingSlash(p.m_dataHome);
    p.m_stateHome = stripTrailingSlash(p.m_stateHome);
    p.m_ownCacheHome = stripTrailingSlash(p.m_ownCacheHome);
    p.m_ownConfigHome = stripTrailingSlash(p.m_ownConfigHome);
    p.m_ownDataHome = stripTrailingSlash(p.m_ownDataHome);

    p.m_dataDirs = pathList(env, "XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    p.m_configDirs = pathList(env, "XDG_CONFIG_DIRS", "/etc/xdg");
    if (auto runtime = absoluteValue(env, "XDG_RUNTIME_DIR"))
        p.m_runtimeDir = stripTrailingSlash(*runtime);

    // Defaults go in first and the file's entries overwrite them, so a missing file or key leaves
    // the default standing. Here the index is a position in kUserFolders, while userFolder() uses
    // the enum's value: the table must stay in the order of UserFolder.
    for (std::size_t i = 0; i < kUserFolders.size(); ++i)
        p.m_userFolders[i] = home / kUserFolders[i].defaultName;
    // Read from the person's configuration folder, not the application's own, which is a different
    // one under Flatpak.
    std::ifstream in(p.m_configHome / "user-dirs.dirs", std::ios::binary);
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        for (const auto& [folder, path] : parseUserDirs(text.str(), home))
            p.m_userFolders[static_cast<std::size_t>(folder)] = path;
    }
    return p;
}

std::optional<fs::path> XdgPaths::userFolder(UserFolder folder) const
{
    return m_userFolders[static_cast<std::size_t>(folder)];
}

std::vector<std::pair<UserFolder, std::optional<fs::path>>>
XdgPaths::parseUserDirs(std::string_view text, const fs::path& home)
{
    std::vector<std::pair<UserFolder, std::optional<fs::path>>> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const auto key = trimmed(line.substr(0, eq));
        auto value = trimmed(line.substr(eq + 1));
        const UserFolderInfo* info = nullptr;
        for (const auto& candidate : kUserFolders)
            if (candidate.key == key)
                info = &candidate;
        // The size test guards the substr below: a lone quote is both front and back, and size() -
        // 2 would wrap round.
        if (!info || value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        std::string raw = unescapeShellDoubleQuoted(value.substr(1, value.size() - 2));
        fs::path path;
        // With home /home/me, "$HOME/Audio" leaves "/Audio", which relative_path() makes "Audio",
        // giving /home/me/Audio. Joining the absolute form would replace home instead of extending
        // it.
        if (raw == "$HOME" || raw.rfind("$HOME/", 0) == 0)
            path = home / fs::path(raw.substr(5)).relative_path();
        else if (!raw.empty() && raw.front() == '/')
            path = fs::path(raw);
        else
            continue; // neither form the file may hold
        path = stripTrailingSlash(path.lexically_normal());
        std::optional<fs::path> result;
        // "$HOME" alone comes out equal to home and leaves result empty, meaning disabled. That
        // differs from a key with no pair in the list, for which resolve() keeps the default.
        if (path != home)
            result = path;
        // A later line for the same key wins, as when the shell sources the file.
        bool replaced = false;
        for (auto& [folder, existing] : out)
            if (folder == info->value) {
                existing = result;
                replaced = true;
            }
        if (!replaced)
            out.emplace_back(info->value, result);
    }
    return out;
}

} // namespace varnelle::platform
