// Key files read from disk: desktop entries, systemd unit files and user-dirs.dirs. The first
// byte picks the format; every value found is fed on to the splitters the callers use.
#include "FuzzInput.h"
#include "platform/DesktopEntry.h"
#include "platform/SystemdUnitFile.h"
#include "platform/XdgPaths.h"

using namespace varnelle::platform;

namespace {

void desktopEntry(std::string_view text)
{
    const auto entry = DesktopEntry::parse(text);
    if (!entry)
        return;
    for (const auto& group : entry->groups()) {
        // Each raw value goes to all three functions whichever key it came from, so list splitting
        // also meets Exec lines and command splitting meets plain names.
        for (const char* key : {"Exec", "Name", "Categories", "OnlyShowIn", "TryExec"}) {
            if (const auto raw = entry->rawValue(key, group)) {
                (void)DesktopEntry::splitExec(*raw);
                (void)DesktopEntry::splitList(*raw);
                (void)DesktopEntry::unescape(*raw);
            }
        }
    }
    (void)entry->name("de_DE.UTF-8@euro");
    (void)entry->localeStrings("Keywords", "sr_RS@latin");
    (void)entry->isShownIn({"GNOME", "KDE"});
    (void)entry->execArguments();
    (void)entry->boolean("Terminal");
}

void unitFile(std::string_view text)
{
    const auto unit = SystemdUnitFile::parse(text);
    if (!unit)
        return;
    for (const char* key : {"ExecStart", "ExecStartPre", "ExecReload"}) {
        // A key may have several values, and each is taken as a command line of its own.
        for (const auto& line : unit->values("Service", key)) {
            (void)SystemdUnitFile::execProgram(line);
            (void)SystemdUnitFile::splitCommand(line);
        }
    }
    (void)unit->value("Unit", "Description");
    (void)unit->values("Install", "WantedBy");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An empty input has no selector byte, and `size - 1` would wrap to a huge length.
    if (size == 0)
        return 0;
    const auto text = varnelle::fuzz::asText(data + 1, size - 1);
    // The remainder keeps all byte values usable, and printable ones work in a seed: '0' is 48 and
    // picks desktop entries, '1' unit files, '2' user-dirs.dirs.
    switch (data[0] % 3) {
    case 0:
        desktopEntry(text);
        break;
    case 1:
        unitFile(text);
        break;
    case 2:
        (void)XdgPaths::parseUserDirs(text, "/home/person");
        // The home folder passed here is a fixed string, so results do not depend on who runs the
        // harness.
        break;
    }
    return 0;
}
