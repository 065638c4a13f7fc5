#pragma once

#include "core/scan/ScanItem.h"
#include "engine/scans/ScanSession.h"
#include "engine/walk/FileWalker.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace varnelle {

// Finds the stale, large build output of the person's own projects: folders named like build
// output below the home folder's visible top-level folders, within a time budget.
class ProjectBuildOutput {
public:
    static constexpr double kBudgetSeconds = 10.0;
    static constexpr int kMaxEntriesPerRoot = 60'000;
    static constexpr int kMaxDepth = 8;
    static constexpr std::int64_t kMinimumBytes = 10'000'000;

    struct Environment {
        std::string home;
        // Folders never searched besides the fixed top-level names.
        std::vector<std::string> excludedFolders;
        std::function<std::chrono::system_clock::time_point()> now;
        std::function<double()> monotonicSeconds;
        std::function<bool(const std::string&)> canRemove;
    };

    ProjectBuildOutput(ScanSession& session, Environment environment);

    // The items, each passed to `emit` as found; returned largest first (ties keep their order).
    std::vector<ScanItem> items(const ScanSession::Emit& emit);

    // The visible, real folders directly in the home folder that are searched.
    std::vector<std::string> searchRoots();

    // Build output folders below a root the caller found in scope, in the order found.
    std::vector<std::string> buildOutputDirectories(const std::string& root, double deadline);

    static bool looksLikeGradleProject(const std::string& folder);

private:
    ScanSession& m_session;
    FileWalker m_walker;
    Environment m_env;
};

} // namespace varnelle
