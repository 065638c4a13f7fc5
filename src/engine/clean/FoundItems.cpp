#include "engine/clean/FoundItems.h"

namespace varnelle {

void FoundItems::beginSection(Section section)
{
    std::lock_guard lock(m_lock);
    m_items[section].clear();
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

} // namespace varnelle
