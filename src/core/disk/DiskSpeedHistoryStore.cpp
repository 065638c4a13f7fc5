#include "core/disk/DiskSpeedHistoryStore.h"

#include "core/settings/UserDefaults.h"

#include <QUuid>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

namespace varnelle {

namespace {

// Dates are stored as seconds since 2001-01-01 00:00:00 UTC, with fraction.
constexpr double referenceEpochSeconds = 978'307'200.0;

double toStoredSeconds(Date at)
{
    using namespace std::chrono;
    return duration<double>(at.time_since_epoch()).count() - referenceEpochSeconds;
}

Date fromStoredSeconds(double seconds)
{
    using namespace std::chrono;
    return Date(
        duration_cast<system_clock::duration>(duration<double>(seconds + referenceEpochSeconds)));
}

nlohmann::json encode(const DiskSpeedHistoryStore::Entry& e)
{
    return {{"id", e.id},
            {"at", toStoredSeconds(e.at)},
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
    e.at = fromStoredSeconds(j.at("at").get<double>());
    e.volumeID = j.at("volumeID").get<std::string>();
    e.volumeName = j.at("volumeName").get<std::string>();
    e.sizeLabel = j.at("sizeLabel").get<std::string>();
    e.writeSpeed = j.at("writeSpeed").get<double>();
    e.readSpeed = j.at("readSpeed").get<double>();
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
    if (!m_defaults->contains(m_key))
        return;
    auto data = m_defaults->data(m_key);
    try {
        if (!data)
            throw std::invalid_argument("not data");
        auto json = nlohmann::json::parse(data->constBegin(), data->constEnd());
        if (!json.is_array())
            throw std::invalid_argument("not an array");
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
    // Copy the raw value, whatever its type, to the first free backup key.
    std::string target = m_key + ".unreadable";
    for (int n = 2; m_defaults->contains(target) && n < 1000; ++n)
        target = m_key + ".unreadable-" + std::to_string(n);
    auto& d = *m_defaults;
    bool copied = true;
    if (auto v = d.data(m_key))
        d.setData(target, *v);
    else if (auto v = d.string(m_key))
        d.setString(target, *v);
    else if (auto v = d.array(m_key))
        d.setArray(target, *v);
    else if (auto v = d.dictionary(m_key))
        d.setDictionary(target, *v);
    else if (auto v = d.boolValue(m_key))
        d.setBool(target, *v);
    else if (auto v = d.integer(m_key))
        d.setInteger(target, *v);
    else if (auto v = d.doubleValue(m_key))
        d.setDouble(target, *v);
    else if (auto v = d.date(m_key))
        d.setDate(target, *v);
    else
        copied = !d.contains(m_key);
    if (copied) {
        m_keptAsideKey = target;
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
    if (m_entries.size() > m_maxCount)
        m_entries.erase(m_entries.begin(),
                        m_entries.end() - static_cast<std::ptrdiff_t>(m_maxCount));
    persist();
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
