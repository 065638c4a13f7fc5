#pragma once

#include "core/scan/ScanCategory.h"
#include "core/scan/ScanEventCoalescer.h"
#include "engine/scans/InstalledAppNames.h"
#include "engine/scans/ScanSession.h"
#include "engine/walk/FileEntry.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// The scan of the clutter section: very large files, large files untouched for a year,
// screenshots and verified duplicates in the person's own folders. Nothing is selected by
// default; every item waits for the person's choice.
class ClutterScan {
public:
    struct Environment {
        // The folders looked at, in order (Downloads first: its copy of a duplicate stays).
        std::vector<std::string> roots;
        std::function<std::chrono::system_clock::time_point()> now;
        // The date text of an old file's detail.
        std::function<std::string(std::chrono::system_clock::time_point)> formatDate;
        // The installed applications, which name the files called after them.
        InstalledAppNames appNames;
    };

    static constexpr int kMaxDepth = 4;
    static constexpr int kMaxFilesPerRoot = 4'000;
    static constexpr std::int64_t kLargeBytes = 100'000'000;
    static constexpr std::int64_t kOldBytes = 10'000'000;
    static constexpr std::chrono::seconds kOldAge{31'536'000};
    static constexpr int kStreamCap = 50;
    static constexpr std::size_t kKeptLargest = 50;
    // How much shorter on disk than its length a file must be for its detail to say so.
    static constexpr std::int64_t kSparseGap = 1'048'576;

    ClutterScan(ScanSession& session, ScanEventCoalescer& coalescer, Environment environment);

    // The categories that hold items, in the order large, old, screenshots, duplicates, each
    // file in the first it belongs to. All four are announced at once and finished, empty
    // ones included.
    std::vector<ScanCategory> run();

    // Whether a file name (its last component) is a screenshot's.
    static bool isScreenshotName(std::string_view name);

    // The roots as walked: real paths, missing ones and repeats dropped.
    static std::vector<std::string> resolvedRoots(const std::vector<std::string>& roots);

    // The date as the medium date style of the current locale ("Jan 5, 2025").
    static std::string mediumDate(std::chrono::system_clock::time_point when);

    // For a file that takes much less space than its length (sparse or compressed): "150 MB
    // long, but it takes only 0 bytes on disk — that is what cleaning it frees."
    static std::optional<std::string> sparseNote(const FileEntry& entry);

    // For a file with other names (hard links) that stay where they are: "120 MB, but another
    // name keeps this file — cleaning it frees nothing."
    static std::optional<std::string> otherNamesNote(const FileEntry& entry);

    // What moving the file to the Trash frees: nothing while another name keeps it.
    static std::int64_t freedBytes(const FileEntry& entry);

private:
    ScanItem itemFor(const FileEntry& entry, ItemKind kind, std::optional<std::string> detail);
    void stream(const ScanItem& item, const std::string& categoryID, int& streamed);
    ScanCategory finish(ScanCategory category);

    ScanSession& m_session;
    ScanEventCoalescer& m_coalescer;
    Environment m_env;
};

} // namespace varnelle
