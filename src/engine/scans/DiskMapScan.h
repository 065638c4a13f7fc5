#pragma once

#include "core/scan/ScanCategory.h"
#include "engine/scans/ScanSession.h"
#include "engine/walk/FileWalker.h"

#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// What fills a folder: one item per direct child, sized on disk, largest first, folders marked
// "Folder" so the map can drill into them. Nothing here is removable.
class DiskMapScan {
public:
    explicit DiskMapScan(ScanSession& session) : m_session(session) {}

    // The section scan: the home folder, or nothing when it holds nothing measurable. Sends no
    // category events.
    std::vector<ScanCategory> scanHome();

    // A drill-down into `path` (the session's selected roots already hold it when it lies in a
    // media library). Throws EngineError: outOfScope for an excluded folder, cleanFailed for a
    // file or a folder that cannot be opened. A path where nothing exists gives no category.
    std::vector<ScanCategory> scanFolder(const std::string& path);

    // The category of one folder, possibly without items.
    ScanCategory category(const std::string& folder, const std::string& title,
                          const std::optional<std::string>& subtitle);

    // The name a folder is shown by: its last component, or "Home" when there is none.
    static std::string folderName(const std::string& path);

private:
    ScanSession& m_session;
};

} // namespace varnelle
