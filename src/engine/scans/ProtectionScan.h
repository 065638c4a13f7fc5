#pragma once

#include "core/scan/ScanCategory.h"
#include "engine/scans/RemovalRule.h"
#include "engine/scans/ScanSession.h"
#include "engine/scans/StartupEntries.h"
#include "engine/walk/FileWalker.h"
#include "platform/DpkgFileIndex.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// The scan of the protection section: startup items whose program shows a warning sign,
// startup items and browser extensions worth recognising, and saved session state.
//
// A program's "signature" on this system is its package: a program that no installed Debian
// package ships is "not code-signed", and one whose contents no longer match the checksum its
// package recorded "failed code-signature validation". Programs of Flatpak and Snap, which
// verify their own contents, get no signature reason; nor does anything when the package
// database cannot be read.
class ProtectionScan {
public:
    struct Browser {
        std::string name;
        std::string extensionsPage;
        // The first of these that exists is the browser's extensions folder.
        std::vector<std::filesystem::path> folders;
    };

    struct Environment {
        std::string home;
        // The folders of auto-run items: every login folder, then the system services.
        std::vector<StartupEntries::Folder> heuristicFolders;
        // The folders of login items to review.
        std::vector<StartupEntries::Folder> reviewFolders;
        // The application's own autostart file name, never listed.
        std::string ownEntryFileName;
        // Places anyone may write to, in the order they are named.
        std::vector<std::string> userWritableRoots;
        std::vector<Browser> browsers;
        // Folders whose children are saved session state.
        std::vector<std::filesystem::path> privacyFolders;
        std::filesystem::path dpkgAdmin = "/var/lib/dpkg";
        // Where Flatpak and Snap keep verified program trees.
        std::vector<std::string> verifiedStores;
        std::string searchPath;
        // Which paths may be removed.
        RemovalRule removal;
    };

    static constexpr std::string_view kHeuristicID = "protection.heuristic";
    static constexpr std::string_view kReviewID = "protection.review";
    static constexpr std::string_view kPrivacyID = "protection.privacy";

    ProtectionScan(ScanSession& session, Environment environment);

    // The categories that hold items: warning signs, review items, privacy traces.
    std::vector<ScanCategory> run();

    std::vector<ScanItem> heuristicSuspiciousStartupItems();
    std::vector<ScanItem> loginAndExtensionReviewItems() const;

    // The first user-writable root that holds the path, compared by whole components.
    static std::optional<std::string> writableRootHolding(const std::string& path,
                                                          const std::vector<std::string>& roots);
    // The first component of the path that begins with ".".
    static std::optional<std::string> hiddenComponent(const std::string& path);

    // The path, its real path and their merged-/usr twins.
    static std::vector<std::string> candidatePaths(const std::string& path);

    // The first of rules 1 to 5 that fires for an expanded program path, worded for the
    // person; the package database is read once, the first time it is needed.
    std::optional<std::string> suspicionReason(const std::string& program);

    // The standard user-writable roots: Downloads, $TMPDIR (else /tmp), /tmp, /private/tmp,
    // /var/tmp and /dev/shm; `tmp` stands for /tmp.
    static std::vector<std::string> userWritableRoots(const std::optional<std::string>& downloads,
                                                      const std::string& tmp);

private:
    std::optional<std::string> signatureReason(const std::string& program);
    void buildIndex(const std::vector<std::string>& programs);

    ScanSession& m_session;
    FileWalker m_walker;
    Environment m_env;
    std::optional<platform::DpkgFileIndex> m_index;
    bool m_indexBuilt = false;
    std::set<std::string> m_listOwned; // found only in the package file lists
};

} // namespace varnelle
