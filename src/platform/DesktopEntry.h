#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle::platform {

// A file in the Desktop Entry format (.desktop, autostart entries, .flatpak-info and other
// key files of that syntax), parsed as data. Nothing here ever runs a program: Exec is only
// split into words.
//
// Values are looked up by group and key. Plain getters undo the format's escapes (\s \n \t
// \r \\); list getters split at unescaped ';'; localized getters pick the best [locale] key
// for a locale such as "de_DE.UTF-8@euro" by the format's matching order
// (lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, then the key without locale).
class DesktopEntry {
public:
    static constexpr std::string_view kMainGroup = "Desktop Entry";

    // Parses the text; nullopt when it is not in the format (an entry outside any group, a
    // line that is neither comment, group header nor key=value, a malformed key), with the
    // reason and line number in `error` when given. When a key repeats in a group the last one
    // wins.
    static std::optional<DesktopEntry> parse(std::string_view text, std::string* error = nullptr);

    // Reads and parses a file (following a symbolic link, as a file read does). At most 1 MiB
    // is read; a larger file is refused.
    static std::optional<DesktopEntry> load(const std::filesystem::path& path,
                                            std::string* error = nullptr);

    // The locale of messages from LC_ALL, LC_MESSAGES or LANG; "C" or "POSIX" give "".
    static std::string currentLocale();

    // The desktops named in $XDG_CURRENT_DESKTOP (colon separated).
    static std::vector<std::string> currentDesktops();

    std::vector<std::string> groups() const; // in file order
    bool hasGroup(std::string_view group) const;

    // The value as written, escapes untouched.
    std::optional<std::string> rawValue(std::string_view key,
                                        std::string_view group = kMainGroup) const;
    std::optional<std::string> string(std::string_view key,
                                      std::string_view group = kMainGroup) const;
    std::optional<std::string> localeString(std::string_view key, std::string_view locale,
                                            std::string_view group = kMainGroup) const;
    // "true" or "false" (and the old "1" / "0"); nullopt when absent or anything else.
    std::optional<bool> boolean(std::string_view key, std::string_view group = kMainGroup) const;
    std::optional<std::vector<std::string>> strings(std::string_view key,
                                                    std::string_view group = kMainGroup) const;
    std::optional<std::vector<std::string>>
    localeStrings(std::string_view key, std::string_view locale,
                  std::string_view group = kMainGroup) const;

    // Conveniences over the main group.
    std::optional<std::string> type() const { return string("Type"); }
    std::optional<std::string> name(std::string_view locale) const
    {
        return localeString("Name", locale);
    }
    bool isHidden() const { return boolean("Hidden").value_or(false); }
    bool noDisplay() const { return boolean("NoDisplay").value_or(false); }
    // OnlyShowIn / NotShowIn against the current desktops.
    bool isShownIn(const std::vector<std::string>& desktops) const;
    // Exec split into its words, field codes removed; nullopt when absent or badly quoted.
    std::optional<std::vector<std::string>> execArguments() const;

    // Splits an Exec value (after the general escapes are undone) into words by the format's
    // quoting rules: words separated by spaces, double-quoted words with \" \` \$ \\ escapes,
    // "%%" gives "%", and field codes (%f %F %u %U %i %c %k and the deprecated ones) are
    // dropped (a word that was only a field code disappears). Nullopt for an unterminated
    // quote or a trailing backslash inside quotes. Characters outside quotes are taken
    // literally, as launchers do with the many files that leave them unquoted.
    static std::optional<std::vector<std::string>> splitExec(std::string_view value);

    // Undoes \s \n \t \r \\ (and, in lists, \;).
    static std::string unescape(std::string_view value);
    static std::vector<std::string> splitList(std::string_view value);

    bool operator==(const DesktopEntry&) const = default;

private:
    using Group = std::map<std::string, std::string, std::less<>>;
    const Group* findGroup(std::string_view group) const;
    std::optional<std::string> localizedRaw(std::string_view key, std::string_view locale,
                                            std::string_view group) const;

    std::vector<std::pair<std::string, Group>> m_groups;
};

} // namespace varnelle::platform
