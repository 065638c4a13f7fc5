#pragma once

#include "core/disk/DiskSpeedTypes.h"
#include "core/settings/JsonDates.h"

#include <QObject>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace varnelle {

class UserDefaults;

// The results of past disk speed tests, one entry per completed pass, kept across launches as
// one JSON array in the settings. A stored value that cannot be read is copied aside under
// "<key>.unreadable" (then "-2", "-3", …) before the next save replaces it. Main thread only.
class DiskSpeedHistoryStore : public QObject {
    Q_OBJECT
public:
    struct Entry {
        std::string id; // upper-case UUID
        Date at;
        std::string volumeID;
        std::string volumeName;
        std::string sizeLabel;
        double writeSpeed = 0;
        double readSpeed = 0;
        bool operator==(const Entry&) const = default;
    };

    inline static constexpr std::string_view standardKey = "varnelle.diskSpeedHistory";
    inline static constexpr std::size_t standardMaxCount = 200;

    DiskSpeedHistoryStore(std::shared_ptr<UserDefaults> defaults, std::string key,
                          std::size_t maxCount, QObject* parent = nullptr);

    // Oldest first.
    const std::vector<Entry>& entries() const { return m_entries; }

    // Appends, drops the oldest beyond the limit, saves.
    const std::vector<Entry>& record(const DiskSpeedSample& sample, const std::string& volumeID,
                                     const std::string& volumeName, const std::string& sizeLabel);

    // That volume's entries (exact, case-sensitive match), newest first; equal times keep
    // their recording order.
    std::vector<Entry> history(const std::string& volumeID) const;

    // Where an unreadable stored value was copied, once it was.
    const std::string& keptAsideKey() const { return m_keptAsideKey; }

signals:
    void entriesChanged();

private:
    void load();
    void persist();
    void keepUnreadableAside();

    std::shared_ptr<UserDefaults> m_defaults;
    std::string m_key;
    std::size_t m_maxCount;
    std::vector<Entry> m_entries;
    bool m_storedValueUnreadable = false;
    std::string m_keptAsideKey;
};

} // namespace varnelle
