#pragma once

#include <string_view>

// The one contract between the application and its privileged helper. Both sides compile this
// header unchanged; it depends on nothing but the standard library.
namespace varnelle::HelperConstants {

// The helper's well-known name on the system bus, its object and its interface.
inline constexpr std::string_view busName = "com.brinmoor.varnelle.helper";
inline constexpr std::string_view objectPath = "/com/brinmoor/varnelle/helper";
inline constexpr std::string_view interfaceName = "com.brinmoor.varnelle.helper";

// The helper's protocol and build version, as its version call reports it.
inline constexpr std::string_view version = "1.0.2";

// Methods, their argument and reply signatures. An optional message travels as a string that
// is empty when there is no message; a present message means the request failed.
inline constexpr std::string_view helperVersionMethod = "HelperVersion";
inline constexpr std::string_view helperVersionReply = "s";
inline constexpr std::string_view purgeInactiveMemoryMethod = "PurgeInactiveMemory";
inline constexpr std::string_view purgeInactiveMemoryReply = "bs";
inline constexpr std::string_view removeSystemJunkMethod = "RemoveSystemJunk";
inline constexpr std::string_view removeSystemJunkArguments = "s";
inline constexpr std::string_view removeSystemJunkReply = "xs";

// The helper is installed while its systemd unit is enabled: enabling links the unit under
// this alias, the name its bus activation asks systemd to start.
inline constexpr std::string_view unitName = "varnelle-helper.service";
inline constexpr std::string_view unitAlias = "dbus-com.brinmoor.varnelle.helper.service";

// What a calling client must satisfy: its executable (the bus peer's /proc/<pid>/exe) is the
// installed application, owned by root and writable by nobody else, and polkit authorises the
// caller's bus name for the action of the operation it asks for.
inline constexpr std::string_view clientExecutable = "/usr/bin/varnelle";
inline constexpr std::string_view purgeAction = "com.brinmoor.varnelle.helper.purge";
inline constexpr std::string_view removeSystemJunkAction =
    "com.brinmoor.varnelle.helper.remove-system-junk";

// The one line the helper logs for a caller it turns away.
inline constexpr std::string_view refusedClientLogLine =
    "Varnelle helper: refused a connection that did not satisfy the code requirement";

} // namespace varnelle::HelperConstants
