#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle::platform {

// A systemd unit file read as data: sections, keys and their values in file order. Nothing
// here runs a command; ExecStart= is only split into words.
//
// The syntax is systemd's: "[Section]" headers, "Key=Value" lines, '#' and ';' comments,
// a trailing backslash continuing a value on the next line. A key may repeat; an empty
// assignment clears the earlier values of list-like keys (ExecStart= and the like), as
// systemd does.
class SystemdUnitFile {
public:
    // Nullopt when the text is not in the format (a key outside any section, a line that is
    // neither comment, header nor assignment).
    static std::optional<SystemdUnitFile> parse(std::string_view text);

    // Reads and parses a regular file (following a symbolic link); at most 1 MiB.
    static std::optional<SystemdUnitFile> load(const std::filesystem::path& path);

    // Every value of the key in the section, in order, after the last empty assignment.
    std::vector<std::string> values(std::string_view section, std::string_view key) const;

    // The last value of the key, if any.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // The program an Exec line starts: its first word after the prefixes "@-:+!" are taken
    // away, with systemd's quoting undone. Nullopt for an empty or badly quoted line.
    static std::optional<std::string> execProgram(std::string_view execLine);

    // Splits a command line into words by systemd's rules: spaces separate words, single
    // and double quotes group, a backslash escapes the next character.
    static std::optional<std::vector<std::string>> splitCommand(std::string_view line);

    bool operator==(const SystemdUnitFile&) const = default;

private:
    struct Assignment {
        std::string section;
        std::string key;
        std::string value;
        bool operator==(const Assignment&) const = default;
    };
    std::vector<Assignment> m_assignments;
};

} // namespace varnelle::platform
