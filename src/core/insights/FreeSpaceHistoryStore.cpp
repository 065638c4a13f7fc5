/*
 * Records free-space readings in a stored list and tells listeners when it changes. A reading
 * flows from the volume through the plausibility test and the list's own time check before it is
 * appended. The history list handles storage, using the two coding functions here for its entries.
 */
#include "core/insights/FreeSpaceHistoryStore.h"

#include "core/settings/UserDefaults.h"

#include <QStorageInfo>
#include <QString>

#include <nlohmann/json.hpp>

namespace varnelle {

namespace {

nlohmann::json encode(const FreeSpaceSample& s)
{
    return s;
}

FreeSpaceSample decodeSample(const nlohmann::json& j)
{
    return j.get<FreeSpaceSample>();
}

} // namespace

FreeSpaceHistoryStore::FreeSpaceHistoryStore(std::shared_ptr<UserDefaults> defaults,
                                             std::string key, std::size_t maxCount,
                                             std::chrono::duration<double> minInterval,
                                             std::function<Date()> now, QObject* parent)
    : QObject(parent), m_list(std::move(defaults), std::move(key), maxCount, minInterval,
                              std::move(now), encode, decodeSample)
{
    // Another window's store over the same key saved: read what it wrote.
    m_list.followOtherWriters(this, [this] { emit samplesChanged(); });
}

bool FreeSpaceHistoryStore::isRealReading(std::int64_t freeBytes, std::int64_t totalBytes)
{
    return totalBytes > 0 && freeBytes > 0 && freeBytes <= totalBytes;
}

bool FreeSpaceHistoryStore::record(std::int64_t freeBytes, std::int64_t totalBytes, Date at)
{
    // Both refusals happen before anything is changed, so a rejected reading emits no signal.
    if (!isRealReading(freeBytes, totalBytes) || !m_list.admits(at))
        return false;
    // Appending comes before the signal so that a slot calling samples() finds the new entry.
    m_list.append(FreeSpaceSample{QUuid::createUuid(), at, freeBytes, totalBytes});
    emit samplesChanged();
    return true;
}

bool FreeSpaceHistoryStore::recordCurrent(const std::filesystem::path& path, Date at)
{
    const auto reading = read(path);
    if (!reading)
        return false;
    // A full volume with 0 bytes available is read successfully but refused here, since a real
    // reading needs some free space.
    return record(reading->freeBytes, reading->totalBytes, at);
}

std::optional<FreeSpaceHistoryStore::VolumeReading>
FreeSpaceHistoryStore::read(const std::filesystem::path& path)
{
    // QStorageInfo accepts any path and resolves it to the volume that contains it, so the path
    // need not be a mount point.
    QStorageInfo volume(QString::fromStdString(path.string()));
    if (!volume.isValid() || !volume.isReady())
        return std::nullopt;
    const qint64 total = volume.bytesTotal();
    const qint64 available = volume.bytesAvailable();
    // Qt reports -1 for a figure it could not get.
    if (total <= 0 || available < 0)
        return std::nullopt;
    return VolumeReading{available, total};
}

} // namespace varnelle
