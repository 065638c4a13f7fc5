/*
 * Converts health scores to and from their stored JSON form and announces changes to the list.
 * Spacing, trimming and saving are left to the `HistoryList` member, which receives the two
 * conversions as plain function pointers. A new score goes through `record`, while a save by
 * another store arrives through the watcher set up in the constructor; both end in
 * `snapshotsChanged`.
 */
#include "core/insights/HealthSnapshotStore.h"

#include "core/insights/HistoryCoding.h"
#include "core/settings/JsonCoding.h"
#include "core/settings/ReferenceDate.h"
#include "core/settings/UserDefaults.h"

namespace varnelle {

namespace {

// Gives the overloaded `to_json` a single address that fits the list's `Encode` pointer; the
// return converts through it.
nlohmann::json encode(const HealthSnapshotStore::Snapshot& s)
{
    return s;
}

HealthSnapshotStore::Snapshot decodeSnapshot(const nlohmann::json& j)
{
    return j.get<HealthSnapshotStore::Snapshot>();
}

} // namespace

void to_json(nlohmann::json& j, const HealthSnapshotStore::Snapshot& s)
{
    j = nlohmann::json{{"id", HistoryCoding::uuidText(s.id)},
                       {"value", s.value},
                       {"status", std::string(rawValue(s.status))},
                       {"at", secondsSinceReferenceDate(s.at)}};
}

void from_json(const nlohmann::json& j, HealthSnapshotStore::Snapshot& s)
{
    using namespace jsoncoding;
    requireObject(j, "a recorded health score");
    // Filled in a local first, so a throw halfway leaves `s` untouched. The list catches that
    // throw and drops just this entry.
    HealthSnapshotStore::Snapshot out;
    out.id = requiredUuid(j, "id");
    out.value = required<std::int64_t>(j, "value");
    const auto status = j.find("status");
    if (status == j.end())
        throw DecodingError("missing key \"status\"");
    out.status = decodeEnum(*status, "health status", healthStatusFromRaw);
    out.at = HistoryCoding::requiredTime(j, "at");
    s = out;
}

HealthSnapshotStore::HealthSnapshotStore(std::shared_ptr<UserDefaults> defaults, std::string key,
                                         std::size_t maxCount,
                                         std::chrono::duration<double> minInterval,
                                         std::function<Date()> now, QObject* parent)
    : QObject(parent), m_list(std::move(defaults), std::move(key), maxCount, minInterval,
                              std::move(now), encode, decodeSnapshot)
{
    // Another window's store over the same key saved: read what it wrote.
    m_list.followOtherWriters(this, [this] { emit snapshotsChanged(); });
}

const std::vector<HealthSnapshotStore::Snapshot>&
HealthSnapshotStore::record(const HealthScore& score)
{
    // This check can itself remove trailing entries dated too far ahead, so it has to run before
    // the append.
    if (!m_list.admits(score.computedAt))
        return m_list.entries();
    m_list.append(Snapshot{QUuid::createUuid(), score.value, score.status, score.computedAt});
    // The list ignores the change notice caused by its own save, so the signal has to be sent from
    // here.
    emit snapshotsChanged();
    return m_list.entries();
}

} // namespace varnelle
