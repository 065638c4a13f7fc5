/*
 * Keeps a list of speed test results in memory and mirrors it to one settings key as a JSON array.
 * The constructor loads the list; record appends to it, trims it, writes the whole array back and
 * then signals the change. A stored value that fails to load sets a flag, and persist will not
 * overwrite that value until a copy of it has been kept.
 */
#include "core/disk/DiskSpeedHistoryStore.h"

#include "core/settings/KeepAside.h"
#include "core/settings/ReferenceDate.h"
#include "core/settings/UserDefaults.h"

#include <QUuid>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

namespace varnelle {

namespace {

nlohmann::json encode(const DiskSpeedHistoryStore::Entry& e)
{
    return {{"id", e.id},
            {"at", secondsSinceReferenceDate(e.at)},
            {"volumeID", e.volumeID},
            {"volumeName", e.volumeName},
            {"sizeLabel", e.sizeLabel},
            {"writeSpeed", e.writeSpeed},
            {"readSpeed", e.readSpeed}};
}

// Throws on a missing key or a wrong type.
DiskSpeedHistoryStore::Entry decode(const nlohmann::json& j)
{
    DiskSpeedHistoryStore::Entry e;
    e.id = j.at("id").get<std::string>();
    // The stored number counts seconds from the reference date; one that has no matching date is
    // refused like any other bad field.
    const auto at = dateFromReferenceSeconds(j.at("at").get<double>());
    if (!at)
        throw std::invalid_argument("time out of range");
    e.at = *at;
    e.volumeID = j.at("volumeID").get<std::string>();
    e.volumeName = j.at("volumeName").get<std::string>();
    e.sizeLabel = j.at("sizeLabel").get<std::string>();
    e.writeSpeed = j.at("writeSpeed").get<double>();
    e.readSpeed = j.at("readSpeed").get<double>();
    // The null UUID is refused too, because isNull cannot tell it from text that failed to parse.
    if (QUuid::fromString(QString::fromStdString(e.id)).isNull())
        throw std::invalid_argument("not a UUID");
    return e;
}

} // namespace

DiskSpeedHistoryStore::DiskSpeedHistoryStore(std::shared_ptr<UserDefaults> defaults,
                                             std::string key, std::size_t maxCount, QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults)), m_key(std::move(key)), m_maxCount(maxCount)
{
    load();
}

void DiskSpeedHistoryStore::load()
{
    // A missing key is an empty history, not an unreadable one, so the flag stays false and the
    // first save goes straight through.
    if (!m_defaults->contains(m_key))
        return;
    auto data = m_defaults->data(m_key);
    try {
        if (!data)
            throw std::invalid_argument("not data");
        auto json = nlohmann::json::parse(data->constBegin(), data->constEnd());
        if (!json.is_array())
            throw std::invalid_argument("not an array");
        // Filled apart from m_entries and moved over only when every item has decoded. One bad
        // item among 50 therefore rejects the whole array, rather than loading a part that the
        // next save would write over the rest.
        std::vector<Entry> loaded;
        for (const auto& item : json)
            loaded.push_back(decode(item));
        m_entries = std::move(loaded);
    } catch (const std::exception&) {
        m_entries.clear();
        m_storedValueUnreadable = true;
    }
}

void DiskSpeedHistoryStore::keepUnreadableAside()
{
    // The flag is cleared only when the copy succeeded; otherwise the next persist tries again.
    if (auto kept = keepStoredValueAside(*m_defaults, m_key)) {
        m_keptAsideKey = *kept;
        m_storedValueUnreadable = false;
    }
}

void DiskSpeedHistoryStore::persist()
{
    if (m_storedValueUnreadable) {
        keepUnreadableAside();
        if (m_storedValueUnreadable)
            return; // could not keep it: rather not save than destroy it
    }
    nlohmann::json array = nlohmann::json::array();
    for (const auto& e : m_entries)
        array.push_back(encode(e));
    std::string text;
    try {
        // dump throws on text that is not valid UTF-8, which a volume name may contain. The stored
        // value then stays as it was, while the new entry lives on in memory.
        text = array.dump();
    } catch (const std::exception&) {
        return;
    }
    m_defaults->setData(m_key, QByteArray::fromStdString(text));
}

const std::vector<DiskSpeedHistoryStore::Entry>&
DiskSpeedHistoryStore::record(const DiskSpeedSample& sample, const std::string& volumeID,
                              const std::string& volumeName, const std::string& sizeLabel)
{
    Entry e;
    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    e.at = std::chrono::system_clock::now();
    e.volumeID = volumeID;
    e.volumeName = volumeName;
    e.sizeLabel = sizeLabel;
    e.writeSpeed = sample.writeSpeed;
    e.readSpeed = sample.readSpeed;
    m_entries.push_back(std::move(e));
    // With a limit of 200 and 201 entries, the range ends 200 before the end, so just the first
    // one goes. A loaded list longer than the limit is cut here at the next record, not at load.
    if (m_entries.size() > m_maxCount)
        m_entries.erase(m_entries.begin(),
                        m_entries.end() - static_cast<std::ptrdiff_t>(m_maxCount));
    persist();
    // Sent after the save attempt, even if nothing could be written: it reports the list in
    // memory.
    emit entriesChanged();
    return m_entries;
}

std::vector<DiskSpeedHistoryStore::Entry>
DiskSpeedHistoryStore::history(const std::string& volumeID) const
{
    std::vector<Entry> result;
    std::copy_if(m_entries.begin(), m_entries.end(), std::back_inserter(result),
                 [&](const Entry& e) { return e.volumeID == volumeID; });
    // Newest first; equal times keep their recording order.
    std::stable_sort(result.begin(), result.end(),
                     [](const Entry& a, const Entry& b) { return a.at > b.at; });
    return result;
}

} // namespace varnelle
