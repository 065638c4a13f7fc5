#pragma once

#include "core/capabilities/DiskSpeedTesting.h"

#include <cstdint>
#include <memory>
#include <stop_token>

namespace varnelle {

namespace DiskSpeedScratch {
class Journal;
}

// Measures the sequential write and read speed of the volume that holds a folder: writes one
// scratch file of the test size in 8 MiB transfers with O_DIRECT, fsyncs it, reads it back
// the same way, once per pass. Transfers are aligned to the file system's direct-I/O
// alignment; the last one is padded and the file cut back to the exact size, so only the test
// size is counted. Random bytes are generated between transfers and that time is left out.
// A file system that keeps files in memory (tmpfs, ramfs) or refuses O_DIRECT is refused,
// since any figure would be the memory's. The scratch file is journalled before it exists and
// removed at the end of every run.
class DiskSpeedTester : public DiskSpeedTesting {
public:
    static constexpr std::int64_t chunkBytes = 8'388'608;

    struct Options {
        // Free bytes of the volume holding a folder, or nothing when unknown; statvfs unless
        // a test says otherwise.
        std::function<std::optional<std::int64_t>(const std::filesystem::path&)> freeSpace;
        // The test size in bytes, when a test needs a small file; the size's own otherwise.
        std::optional<std::int64_t> bytesOverride;
    };

    explicit DiskSpeedTester(std::shared_ptr<DiskSpeedScratch::Journal> journal,
                             Options options = {});
    // Asks a run still going to stop and lets it end on its own: its clean-up still removes the
    // scratch file and `finished` still comes, from its own thread, touching nothing of this.
    ~DiskSpeedTester() override;

    void run(int passes, DiskSpeedTestSize size, const std::filesystem::path& directory,
             EventSink events, std::function<void()> finished) override;
    void cancel() override;
    std::optional<std::string> cleanupFailure() const override;

    // Cancels and waits until the run, clean-up and `finished` included, has ended. For tests:
    // the interface thread never waits for a run.
    void cancelAndWait();

    // The message when the volume lacks room for a size: needs twice its bytes free.
    static std::optional<std::string> spaceProblem(DiskSpeedTestSize size,
                                                   std::optional<std::int64_t> freeBytes);

    // The direct-I/O alignment for files in a folder: statx's, at least 4,096.
    static std::size_t directAlignment(const std::filesystem::path& directory);

    static const char* const cacheBypassMessage;

private:
    // What one run shares with its thread, which outlives the tester when the tester goes first.
    struct Run;

    static void work(Run& run, int passes, DiskSpeedTestSize size, std::filesystem::path directory,
                     const EventSink& events);
    static double timeWrite(std::stop_token& stop, std::int64_t bytes, const std::string& path,
                            std::size_t alignment, const EventSink& events);
    static double timeRead(std::stop_token& stop, std::int64_t bytes, const std::string& path,
                           std::size_t alignment, const EventSink& events);

    std::shared_ptr<DiskSpeedScratch::Journal> m_journal;
    Options m_options;
    std::shared_ptr<Run> m_run; // the latest
};

} // namespace varnelle
