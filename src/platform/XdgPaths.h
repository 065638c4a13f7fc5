#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle::platform {

// The person's well-known folders read from user-dirs.dirs.
enum class UserFolder {
    desktop,
    download,
    documents,
    videos,
    pictures,
    music,
    publicShare,
    templates
};

struct UserFolderInfo {
    UserFolder value;
    std::string_view key;         // the variable in user-dirs.dirs
    std::string_view defaultName; // the English folder under home used when the key is absent
};

inline constexpr std::array<UserFolderInfo, 8> kUserFolders{{
    {UserFolder::desktop, "XDG_DESKTOP_DIR", "Desktop"},
    {UserFolder::download, "XDG_DOWNLOAD_DIR", "Downloads"},
    {UserFolder::documents, "XDG_DOCUMENTS_DIR", "Documents"},
    {UserFolder::videos, "XDG_VIDEOS_DIR", "Videos"},
    {UserFolder::pictures, "XDG_PICTURES_DIR", "Pictures"},
    {UserFolder::music, "XDG_MUSIC_DIR", "Music"},
    {UserFolder::publicShare, "XDG_PUBLICSHARE_DIR", "Public"},
    {UserFolder::templates, "XDG_TEMPLATES_DIR", "Templates"},
}};

// Whether the process runs inside a Flatpak sandbox, where the XDG variables name the
// application's own folders and HOST_XDG_* name the person's.
enum class Sandbox { none, flatpak };

// The home folder and the XDG base and user folders, resolved once.
//
// "Person" folders (cacheHome(), configHome(), …) are where the person's own files live and are
// what scans look at. "Own" folders (ownCacheHome(), …) are where this application keeps its
// files; they differ from the person's only inside Flatpak.
class XdgPaths {
public:
    // Looks a variable up; nullopt when it is unset.
    using Environment = std::function<std::optional<std::string>(std::string_view name)>;

    // Resolves from this process: the home folder (homeFolder()), the process environment, and
    // the sandbox detected from /.flatpak-info and FLATPAK_ID.
    static XdgPaths fromProcess();

    // Resolves with everything given; reads only user-dirs.dirs from the file system.
    static XdgPaths resolve(const Environment& environment, const std::filesystem::path& home,
                            Sandbox sandbox);

    // The process environment as an Environment.
    static Environment processEnvironment();

    // The person's home folder as desktop programs take it: $HOME when it is set to an absolute
    // path, else the password database's entry for this user, else nullopt.
    static std::optional<std::filesystem::path>
    homeFolder(const Environment& environment = processEnvironment());

    // Flatpak when /.flatpak-info is a regular file or FLATPAK_ID is set.
    static Sandbox detectSandbox();

    const std::filesystem::path& home() const { return m_home; }
    Sandbox sandbox() const { return m_sandbox; }

    const std::filesystem::path& cacheHome() const { return m_cacheHome; }
    const std::filesystem::path& configHome() const { return m_configHome; }
    const std::filesystem::path& dataHome() const { return m_dataHome; }
    const std::filesystem::path& stateHome() const { return m_stateHome; }

    const std::filesystem::path& ownCacheHome() const { return m_ownCacheHome; }
    const std::filesystem::path& ownConfigHome() const { return m_ownConfigHome; }
    const std::filesystem::path& ownDataHome() const { return m_ownDataHome; }

    // In order of preference; relative entries are dropped, an empty result means the default.
    const std::vector<std::filesystem::path>& dataDirs() const { return m_dataDirs; }
    const std::vector<std::filesystem::path>& configDirs() const { return m_configDirs; }

    // $XDG_RUNTIME_DIR when set and absolute.
    const std::optional<std::filesystem::path>& runtimeDir() const { return m_runtimeDir; }

    // The folder, or nullopt when user-dirs.dirs disables it (its value is home itself).
    std::optional<std::filesystem::path> userFolder(UserFolder folder) const;

    // Parses the text of a user-dirs.dirs file against a home: for each key present, the
    // folder it names, or nullopt when it is disabled. Lines of other forms are ignored.
    static std::vector<std::pair<UserFolder, std::optional<std::filesystem::path>>>
    parseUserDirs(std::string_view text, const std::filesystem::path& home);

private:
    std::filesystem::path m_home;
    Sandbox m_sandbox = Sandbox::none;
    std::filesystem::path m_cacheHome, m_configHome, m_dataHome, m_stateHome;
    std::filesystem::path m_ownCacheHome, m_ownConfigHome, m_ownDataHome;
    std::vector<std::filesystem::path> m_dataDirs, m_configDirs;
    std::optional<std::filesystem::path> m_runtimeDir;
    std::array<std::optional<std::filesystem::path>, kUserFolders.size()> m_userFolders;
};

} // namespace varnelle::platform
