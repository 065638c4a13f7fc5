#pragma once

#include "core/settings/JsonDates.h"
#include "core/settings/KeepAside.h"
#include "core/settings/UserDefaults.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnelle {

// The record-trim-save cycle shared by the short histories kept in the settings: one JSON
// array under one key, oldest first. Entries are decoded one by one, so one that cannot be
// read costs only itself; the stored value it came from is copied aside before the first save
// replaces it. A trailing entry stamped more than a day ahead of the clock is taken as invalid
// too: left in place it would refuse every later record until its time came.
//
// `Entry` has a member `at` (Date); `encode(const Entry&)` returns its JSON object and
// `decode(const nlohmann::json&)` returns the entry or throws.
template <typename Entry> class HistoryList {
public:
    using Clock = std::function<Date()>;
    using Encode = nlohmann::json (*)(const Entry&);
    using Decode = Entry (*)(const nlohmann::json&);

    static constexpr std::chrono::hours futureAllowance{24};

    HistoryList(std::shared_ptr<UserDefaults> defaults, std::string key, std::size_t maxCount,
                std::chrono::duration<double> minInterval, Clock now, Encode encode, Decode decode)
        : m_defaults(std::move(defaults)), m_key(std::move(key)), m_maxCount(maxCount),
          m_minInterval(minInterval),
          m_now(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }),
          m_encode(encode), m_decode(decode)
    {
        load();
    }

    const std::vector<Entry>& entries() const { return m_entries; }
    const std::string& key() const { return m_key; }
    // Where a stored value that could not be read in full was copied, once it was.
    const std::string& keptAsideKey() const { return m_keptAsideKey; }

    // Reloads whenever another writer (another window's store over the same key) saves, then
    // calls `reloaded`; this list's own saves are not news.
    void followOtherWriters(QObject* context, std::function<void()> reloaded)
    {
        QObject::connect(m_defaults.get(), &UserDefaults::changed, context,
                         [this, reloaded = std::move(reloaded)](const QString& changed) {
                             if (m_saving || changed.toStdString() != m_key)
                                 return;
                             load();
                             reloaded();
                         });
    }

    // Reads the stored history again, replacing the list.
    void load()
    {
        m_entries.clear();
        m_storedValueLossy = false;
        if (!m_defaults->contains(m_key))
            return;
        const auto data = m_defaults->data(m_key);
        nlohmann::json array;
        if (data)
            array = nlohmann::json::parse(data->constBegin(), data->constEnd(), nullptr, false);
        if (!data || !array.is_array()) {
            m_storedValueLossy = true;
            return;
        }
        for (const auto& element : array) {
            try {
                m_entries.push_back(m_decode(element));
            } catch (const std::exception&) {
                m_storedValueLossy = true;
            }
        }
        if (dropFutureTail())
            m_storedValueLossy = true;
    }

    // Whether an entry at `at` may follow the last one.
    bool admits(Date at)
    {
        if (dropFutureTail())
            m_storedValueLossy = true;
        if (m_entries.empty())
            return true;
        return std::chrono::duration<double>(at - m_entries.back().at) >= m_minInterval;
    }

    // Appends, trims the oldest beyond the limit and saves.
    void append(Entry entry)
    {
        m_entries.push_back(std::move(entry));
        if (m_entries.size() > m_maxCount)
            m_entries.erase(m_entries.begin(),
                            m_entries.end() - static_cast<std::ptrdiff_t>(m_maxCount));
        persist();
    }

private:
    bool dropFutureTail()
    {
        const Date latestAllowed = m_now() + futureAllowance;
        bool dropped = false;
        while (!m_entries.empty() && m_entries.back().at > latestAllowed) {
            m_entries.pop_back();
            dropped = true;
        }
        return dropped;
    }

    void persist()
    {
        if (m_storedValueLossy) {
            const auto kept = keepStoredValueAside(*m_defaults, m_key);
            if (!kept)
                return; // rather not save than destroy what could not be kept
            if (*kept != m_key && m_defaults->contains(*kept))
                m_keptAsideKey = *kept;
            m_storedValueLossy = false;
        }
        nlohmann::json array = nlohmann::json::array();
        std::string text;
        try {
            for (const auto& e : m_entries)
                array.push_back(m_encode(e));
            text = array.dump();
        } catch (const std::exception&) {
            return; // the list keeps the entry; the stored history stays as it was
        }
        m_saving = true;
        m_defaults->setData(m_key, QByteArray::fromStdString(text));
        m_saving = false;
    }

    std::shared_ptr<UserDefaults> m_defaults;
    std::string m_key;
    std::size_t m_maxCount;
    std::chrono::duration<double> m_minInterval;
    Clock m_now;
    Encode m_encode;
    Decode m_decode;
    std::vector<Entry> m_entries;
    bool m_storedValueLossy = false;
    bool m_saving = false;
    std::string m_keptAsideKey;
};

} // namespace varnelle
