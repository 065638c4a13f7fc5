/*
 * Turns a process's /proc entries into two optional facts, its login session and its display.
 * loginSession and display fetch the text, while the three parsers work on a string view alone and
 * touch no file. The audit session id is asked for first, and the control group path is consulted
 * only when that file gives no text. Absent or unusable input ends as nullopt, so callers cannot
 * tell a vanished process from one outside any login.
 */
#include "platform/ProcessSession.h"

#include "platform/TextFile.h"

#include <string>
#include <system_error>

namespace varnelle::platform::ProcessSession {
namespace {

// What the kernel writes for a process outside any audited login.
constexpr std::uint64_t kUnsetSession = 0xFFFFFFFFULL;

std::filesystem::path fileOf(const ProcFs& proc, pid_t pid, const char* name)
{
    return proc.root() / std::to_string(pid) / name;
}

// "KEY=value" among the NUL-separated entries; none when the key is absent or empty.
std::optional<std::string_view> valueOf(std::string_view environment, std::string_view key)
{
    while (!environment.empty()) {
        // Without a closing NUL, `end` is npos and substr takes the whole rest, so the last entry
        // counts even when unterminated.
        const auto end = environment.find('\0');
        const auto entry = environment.substr(0, end);
        // The strict size test keeps entry[key.size()] in range. The key must start the entry, so
        // "WAYLAND_DISPLAY=x" is no match for "DISPLAY".
        if (entry.size() > key.size() && entry.substr(0, key.size()) == key &&
            entry[key.size()] == '=') {
            const auto value = entry.substr(key.size() + 1);
            // An empty value does not end the search; a later entry with the same key can still
            // answer.
            if (!value.empty())
                return value;
        }
        if (end == std::string_view::npos)
            break;
        environment.remove_prefix(end + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint32_t> parseSessionID(std::string_view text)
{
    const auto value = parseUInt64(trimmed(text));
    // Besides the unset marker this turns away larger numbers, so the cast below cannot truncate:
    // 4294967294 is the highest id accepted.
    if (!value || *value >= kUnsetSession)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint32_t> parseSessionScope(std::string_view cgroupPath)
{
    constexpr std::string_view prefix = "/session-";
    constexpr std::string_view suffix = ".scope";
    // The last match counts: "/user.slice/session-3.scope" leaves "3.scope", the suffix is found
    // at 1, and "3" gives session 3.
    const auto at = cgroupPath.rfind(prefix);
    if (at == std::string_view::npos)
        return std::nullopt;
    auto rest = cgroupPath.substr(at + prefix.size());
    const auto end = rest.find(suffix);
    if (end == std::string_view::npos || end == 0)
        return std::nullopt;
    rest = rest.substr(0, end);
    // Names such as "session-c2.scope" carry a letter and are no numbered session.
    if (rest.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const auto value = parseUInt64(rest);
    if (!value || *value >= kUnsetSession)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::string> parseDisplay(std::string_view environment)
{
    if (const auto x = valueOf(environment, "DISPLAY")) {
        // ":1" and ":1.0" are one display; the screen after the last dot is left off.
        auto display = *x;
        const auto colon = display.rfind(':');
        const auto dot = display.rfind('.');
        // Only a dot after the colon starts a screen number: "host.lan:1.0" becomes "host.lan:1",
        // while "host.lan:1" keeps the dot in its host name.
        if (colon != std::string_view::npos && dot != std::string_view::npos && dot > colon)
            display = display.substr(0, dot);
        return "x11:" + std::string(display);
    }
    if (const auto wayland = valueOf(environment, "WAYLAND_DISPLAY"))
        return "wayland:" + std::string(*wayland);
    return std::nullopt;
}

std::optional<std::uint32_t> loginSession(const ProcFs& proc, pid_t pid)
{
    const auto sessionFile = fileOf(proc, pid, "sessionid");
    // Text that was read is final: an unset id gives none, and the control group is not tried.
    if (const auto text = readTextFile(sessionFile, 64))
        return parseSessionID(*text);
    // No audit session file: the kernel keeps none, and the login manager's scope tells.
    std::error_code error;
    // A process that has ended lacks the session file too, so its "stat" tells that case from a
    // kernel without audit sessions.
    if (!std::filesystem::exists(fileOf(proc, pid, "stat"), error))
        return std::nullopt;
    const auto cgroup = proc.cgroupPath(pid);
    return cgroup ? parseSessionScope(*cgroup) : std::nullopt;
}

std::optional<std::string> display(const ProcFs& proc, pid_t pid)
{
    const auto environment = readTextFile(fileOf(proc, pid, "environ"), 256 * 1024);
    return environment ? parseDisplay(*environment) : std::nullopt;
}

} // namespace varnelle::platform::ProcessSession
