#include "engine/clean/FoundItems.h"

namespace varnelle {

void FoundItems::beginSection(Section section)
{
    std::lock_guard lock(m_lock);
    m_items[section].clear();
    m_identical[section].clear();
}

void FoundItems::remember(Section section, const std::string& id, FoundRecord record)
{
    std::lock_guard lock(m_lock);
    m_items[section][id] = std::move(record);
}

std::optional<FoundRecord> FoundItems::find(const std::string& id) const
{
    std::lock_guard lock(m_lock);
    for (const auto& [section, items] : m_items)
        if (auto it = items.find(id); it != items.end())
            return it->second;
    return std::nullopt;
}

void FoundItems::forget(const std::string& id)
{
    std::lock_guard lock(m_lock);
    for (auto& [section, items] : m_items)
        items.erase(id);
}

void FoundItems::forgetTrashEntries(Section section)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_items[section], [](const auto& entry) { return entry.second.isTrashEntry; });
}

void FoundItems::rememberIdenticalFiles(Section section, std::vector<std::string> paths)
{
    if (paths.size() < 2)
        return;
    std::lock_guard lock(m_lock);
    m_identical[section].push_back(std::move(paths));
}

std::vector<std::vector<std::string>> FoundItems::identicalFileSets() const
{
    std::lock_guard lock(m_lock);
    std::vector<std::vector<std::string>> out;
    for (const auto& [section, sets] : m_identical)
        out.insert(out.end(), sets.begin(), sets.end());
    return out;
}

} // namespace varnelle
