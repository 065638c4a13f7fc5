#pragma once

#include "core/insights/FreeSpaceSample.h"
#include "core/insights/HistoryList.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

class UserDefaults;

// Readings of free disk space, oldest first, kept across launches in the settings for the
// trend card and the forecast. A reading is kept only when it is real and comes at least
// `minInterval` after the last one; the oldest leave beyond `maxCount`. Main thread only.
class FreeSpaceHistoryStore : public QObject {
    Q_OBJECT
public:
    struct VolumeReading {
        std::int64_t freeBytes = 0;
        std::int64_t totalBytes = 0;
        bool operator==(const VolumeReading&) const = default;
    };

    static constexpr std::string_view standardKey = "varnelle.freeSpaceHistory";
    static constexpr std::size_t standardMaxCount = 400;
    static constexpr std::chrono::seconds standardMinInterval{600};

    // Loads the stored history at once. `now` (the system clock when empty) only decides which
    // stored times lie in the future.
    FreeSpaceHistoryStore(std::shared_ptr<UserDefaults> defaults, std::string key,
                          std::size_t maxCount, std::chrono::duration<double> minInterval,
                          std::function<Date()> now = {}, QObject* parent = nullptr);

    const std::vector<FreeSpaceSample>& samples() const { return m_list.entries(); }

    // True when the reading was kept.
    bool record(std::int64_t freeBytes, std::int64_t totalBytes, Date at);

    // Reads the volume that holds `path` and records it; false when it could not be read.
    bool recordCurrent(const std::filesystem::path& path, Date at);

    // Some space free, no more than the capacity, and a capacity above 0.
    static bool isRealReading(std::int64_t freeBytes, std::int64_t totalBytes);

    // The space available to the person and the capacity of the volume that holds `path`;
    // none when it cannot be read or reports no capacity.
    static std::optional<VolumeReading> read(const std::filesystem::path& path);

    // Where a stored history that could not be read in full was copied, once it was.
    const std::string& keptAsideKey() const { return m_list.keptAsideKey(); }

signals:
    void samplesChanged();

private:
    HistoryList<FreeSpaceSample> m_list;
};

} // namespace varnelle
