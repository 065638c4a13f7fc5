/*
 * Finds what is set to start with the session or the machine and works out which program each
 * entry launches. list() collects entries from folders given in order of precedence, program()
 * then loads one entry's file again to get the raw program word, and expandProgram() turns that
 * word into a path where it can. Folder order matters, because the first file of a name hides
 * later ones of the same format. No state is kept between calls, so a file that no longer loads by
 * the time of program() gives nullopt.
 */
#include "engine/scans/StartupEntries.h"

#include "platform/DesktopEntry.h"
#include "platform/DirectoryReader.h"
#include "platform/SystemdUnitFile.h"

#include <algorithm>
#include <set>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle {

using platform::DesktopEntry;
using platform::DirectoryReader;
using platform::EntryDetail;
using platform::SystemdUnitFile;

namespace {

// The extension comes without its dot. The size test runs first so the index of the dot can't
// underflow, and it wants at least one character before the dot: "a.desktop" (9 > 8) passes, a
// file named just ".desktop" (8 > 8) does not.
bool hasExtension(const std::string& name, std::string_view extension)
{
    return name.size() > extension.size() + 1 && name.ends_with(extension) &&
           name[name.size() - extension.size() - 1] == '.';
}

std::string withoutExtension(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// realpath follows the whole chain of links, so a link to another link that ends at /dev/null
// counts as masked too. A path that doesn't resolve, such as a dangling link, is not masked and
// stays in the list.
bool isMaskedUnit(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return false;
    return std::string_view(resolved) == "/dev/null";
}

std::optional<std::string> autostartProgram(const std::string& path)
{
    auto entry = DesktopEntry::load(path);
    if (!entry)
        return std::nullopt;
    auto words = entry->execArguments();
    if (!words || words->empty())
        return std::nullopt;
    std::size_t i = 0;
    // env is a wrapper, so the words before the real command are passed over: "env LANG=C app"
    // leaves i at 2 and gives "app". With nothing after the assignments, i reaches the end and the
    // result is nullopt.
    if ((*words)[0] == "env" || (*words)[0].ends_with("/env")) {
        ++i;
        while (i < words->size() &&
               ((*words)[i].find('=') != std::string::npos || (*words)[i].starts_with("-")))
            ++i;
    }
    if (i >= words->size() || (*words)[i].empty())
        return std::nullopt;
    return (*words)[i];
}

std::optional<std::string> serviceProgram(const std::filesystem::path& path)
{
    auto unit = SystemdUnitFile::load(path);
    if (!unit)
        return std::nullopt;
    // A service may have several ExecStart lines; the first that yields a program wins.
    for (const auto& line : unit->values("Service", "ExecStart"))
        if (auto program = SystemdUnitFile::execProgram(line))
            return program;
    return std::nullopt;
}

} // namespace

std::optional<bool> StartupEntries::autostartRuns(const std::filesystem::path& file)
{
    auto entry = DesktopEntry::load(file);
    if (!entry)
        return std::nullopt;
    if (entry->isHidden())
        return false;
    if (entry->boolean("X-GNOME-Autostart-enabled") == false)
        return false;
    return true;
}

std::vector<StartupEntries::Entry> StartupEntries::list(const std::vector<Folder>& folders,
                                                        const std::string& skipFileName)
{
    std::vector<Entry> out;
    std::set<std::string> seenAutostart;
    std::set<std::string> seenUnits;
    for (const auto& folder : folders) {
        auto reader = DirectoryReader::open(folder.path, EntryDetail::typeOnly);
        if (!reader.isOpen())
            continue;
        std::vector<std::string> names;
        while (auto child = reader.next()) {
            if (child->isDirectory() || child->type == platform::EntryType::other)
                continue;
            names.push_back(child->name);
        }
        std::sort(names.begin(), names.end());
        auto& seen = folder.format == Format::autostart ? seenAutostart : seenUnits;
        for (const auto& name : names) {
            const bool matches = folder.format == Format::autostart
                                     ? hasExtension(name, "desktop")
                                     : hasExtension(name, "service") || hasExtension(name, "timer");
            if (!matches || name == skipFileName)
                continue;
            // The first folder that names an entry decides about it, whatever it says.
            if (!seen.insert(name).second)
                continue;
            const std::string path = (folder.path / name).string();
            if (folder.format == Format::autostart) {
                // Only a definite false drops the entry. A file that can't be parsed gives
                // nullopt, which does not equal false, so it stays listed and program() finds
                // nothing in it.
                if (autostartRuns(path) == false)
                    continue;
            } else if (isMaskedUnit(path)) {
                continue;
            }
            out.push_back(Entry{path, withoutExtension(name), folder.format});
        }
    }
    return out;
}

std::optional<std::string>
StartupEntries::program(const Entry& entry, const std::vector<std::filesystem::path>& unitFolders)
{
    if (entry.format == Format::autostart)
        return autostartProgram(entry.path);
    if (!entry.path.ends_with(".timer"))
        return serviceProgram(entry.path);

    auto timer = SystemdUnitFile::load(entry.path);
    if (!timer)
        return std::nullopt;
    const auto service = timer->value("Timer", "Unit").value_or(entry.label + ".service");
    // The name is joined to folder paths below, so one with a slash could lead out of them.
    if (service.find('/') != std::string::npos)
        return std::nullopt;
    std::vector<std::filesystem::path> places{std::filesystem::path(entry.path).parent_path()};
    places.insert(places.end(), unitFolders.begin(), unitFolders.end());
    for (const auto& folder : places) {
        const auto candidate = folder / service;
        struct stat st {};
        // stat follows links, so a linked service file counts. The first regular file decides,
        // even when it names no program.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return serviceProgram(candidate);
    }
    return std::nullopt;
}

std::string StartupEntries::expandProgram(const std::string& program, const std::string& home,
                                          const std::string& searchPath)
{
    std::string expanded;
    if (program == "~" || program.starts_with("~/")) {
        expanded = home + program.substr(1);
    } else {
        // One pass, and inserted text is not scanned again: "%h/bin/x" with home "/home/a" gives
        // "/home/a/bin/x", and "%%h" gives a literal "%h". Other percent sequences are copied
        // unchanged.
        for (std::size_t i = 0; i < program.size(); ++i) {
            if (program[i] == '%' && i + 1 < program.size()) {
                if (program[i + 1] == 'h') {
                    expanded += home;
                    ++i;
                    continue;
                }
                if (program[i + 1] == '%') {
                    expanded += '%';
                    ++i;
                    continue;
                }
            }
            expanded += program[i];
        }
    }
    if (expanded.empty() || expanded.find('/') != std::string::npos)
        return expanded;

    std::size_t start = 0;
    while (start <= searchPath.size()) {
        auto end = searchPath.find(':', start);
        if (end == std::string::npos)
            end = searchPath.size();
        const auto dir = searchPath.substr(start, end - start);
        // Advanced before the continue, or a skipped folder would loop forever. For
        // "/usr/bin:/bin" start goes 0, 9, 14, and 14 is past the size of 13.
        start = end + 1;
        if (dir.empty() || dir.front() != '/')
            continue;
        const auto candidate = dir + "/" + expanded;
        struct stat st {};
        // Directories can carry the execute bit too, so access() alone would not be enough.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return expanded;
}

} // namespace varnelle
