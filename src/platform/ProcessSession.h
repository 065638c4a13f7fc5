#pragma once

#include "platform/ProcFs.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnelle::platform {

// What ties a process to one login of one person, read from /proc: its login session and the
// display its programs draw on. Each is read once per process by the caller that needs it.
namespace ProcessSession {

// The login session the process belongs to: the kernel's audit session id, or, on a kernel
// without one, the number of the login manager's "session-N.scope" its control group names.
// None outside any login (system services, a user's service manager).
std::optional<std::uint32_t> loginSession(const ProcFs& proc, pid_t pid);

// The display its environment names: the X display (screen number left off), else the
// Wayland socket. None when it names neither or cannot be read (another user's process).
std::optional<std::string> display(const ProcFs& proc, pid_t pid);

// Pure parsers, public for tests.
std::optional<std::uint32_t> parseSessionID(std::string_view text);
std::optional<std::uint32_t> parseSessionScope(std::string_view cgroupPath);
std::optional<std::string> parseDisplay(std::string_view environment);

} // namespace ProcessSession

} // namespace varnelle::platform
