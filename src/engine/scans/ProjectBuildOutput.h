#pragma once

#include "core/scan/ScanItem.h"
#include "engine/scans/RemovalRule.h"
#include "engine/scans/ScanSession.h"
#include "engine/walk/FileWalker.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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
        // Read by the search's helper threads too.
        std::function<double()> monotonicSeconds;
        RemovalRule removal;
    };

    ProjectBuildOutput(ScanSession& session, Environment environment);

    // Searches the roots for build output folders now, reporting progress as it goes, so that
    // the search can run while other work goes on elsewhere; what it finds out of scope is
    // held back for items() to report, in the order a search made there would have. Without
    // it, items() searches itself.
    void search();

    // The items, each passed to `announce` as found; returned largest first (ties keep their
    // order).
    std::vector<ScanItem> items(const ScanSession::Emit& announce);

    static bool looksLikeGradleProject(const std::string& folder);

private:
    using Report = std::pair<std::string, ScanScope::Exclusion>;
    // One searched root: the build output folders below it, in the order found, and what the
    // search passed over and reports.
    struct Searched {
        std::string root;
        std::vector<std::string> folders;
        std::vector<Report> reports;
    };
    struct Search {
        std::vector<Report> rootReports; // met while choosing the roots
        std::vector<Searched> roots;
    };

    // The visible, real folders directly in the home folder that are searched.
    std::vector<std::string> searchRoots(std::vector<Report>& reports);
    // Build output folders below a root found in scope, in the order found.
    std::vector<std::string> buildOutputDirectories(const std::string& root, double deadline,
                                                    std::vector<Report>& reports);

    ScanSession& m_session;
    FileWalker m_walker;
    Environment m_env;
    std::optional<Search> m_search;
};

} // namespace varnelle
