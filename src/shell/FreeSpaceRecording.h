#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <optional>
#include <string>

namespace varnelle {

class FreeSpaceHistoryStore;
class ScanRunModel;

// Keeps the free-space history going: a reading of the volume that holds the home folder each
// time a window's content comes on screen and each time a whole run finishes its scan or its
// clean. The volume is read on a worker (a home on a slow network share must not hold up the
// window); the reading is recorded on the main thread. Main thread only.
class FreeSpaceRecording : public QObject {
    Q_OBJECT
public:
    FreeSpaceRecording(FreeSpaceHistoryStore& store, ScanRunModel& run, std::filesystem::path home,
                       QObject* parent = nullptr);

    void recordNow();

    // Why the latest attempt took no reading ("The free space of /home/ana could not be
    // read, so none was recorded."); none when it read the volume, kept or not.
    const std::optional<std::string>& problem() const { return m_problem; }

signals:
    // After each attempt: whether the store kept the reading.
    void attempted(bool kept);

private:
    static QCoro::Task<> readAndRecord(QPointer<FreeSpaceRecording> self,
                                       std::filesystem::path home);

    FreeSpaceHistoryStore& m_store;
    std::filesystem::path m_home;
    std::optional<std::string> m_problem;
};

} // namespace varnelle
