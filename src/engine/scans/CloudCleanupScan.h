#pragma once

#include "core/scan/ScanCategory.h"
#include "engine/scans/InstalledAppNames.h"
#include "engine/scans/ScanSession.h"
#include "engine/walk/FileWalker.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// The scan of the cloud cleanup section: the local caches Dropbox keeps inside its folders,
// measured for reference. Nothing is selected or removable; the cloud accounts' contents are
// not looked at.
class CloudCleanupScan {
public:
    struct Environment {
        std::filesystem::path home;
        // Dropbox's settings files (the native client's and the Flatpak one's).
        std::vector<std::filesystem::path> dropboxInfoFiles;
        // The installed applications, which name the folders called after them.
        InstalledAppNames appNames;
    };

    static constexpr std::string_view kCategoryID = "cloud.caches";

    CloudCleanupScan(ScanSession& session, Environment environment);

    // An empty list or the one category; the category is announced and finished either way.
    std::vector<ScanCategory> run();

    // The cache folders: ".dropbox.cache" in each Dropbox folder (the default folder
    // "Dropbox" in the home when the settings name none), whether they exist or not.
    std::vector<std::string> dropboxCacheRoots() const;

    // The Dropbox folders named in a settings file's content: the "path" texts of the
    // top-level object's object values that are not blank (spaces and tabs trimmed for the
    // test only), each once, sorted.
    static std::vector<std::string> dropboxFolders(const std::optional<std::string>& infoJSON);

private:
    ScanSession& m_session;
    FileWalker m_walker;
    Environment m_env;
};

} // namespace varnelle
