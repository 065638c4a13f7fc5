#include "engine/base/EngineSinks.h"

namespace varnelle {

void EngineSinks::setEvents(Events events)
{
    auto next = events ? std::make_shared<const Events>(std::move(events)) : nullptr;
    std::lock_guard lock(m_lock);
    m_events = std::move(next);
}

void EngineSinks::setProgress(Progress progress)
{
    auto next = progress ? std::make_shared<const Progress>(std::move(progress)) : nullptr;
    std::lock_guard lock(m_lock);
    m_progress = std::move(next);
}

EngineSinks::Events EngineSinks::events() const
{
    std::lock_guard lock(m_lock);
    return m_events ? *m_events : Events{};
}

EngineSinks::Progress EngineSinks::progress() const
{
    std::lock_guard lock(m_lock);
    return m_progress ? *m_progress : Progress{};
}

bool EngineSinks::hasEvents() const
{
    std::lock_guard lock(m_lock);
    return m_events != nullptr;
}

void EngineSinks::publish(const ScanEvent& event) const
{
    std::shared_ptr<const Events> sink;
    {
        std::lock_guard lock(m_lock);
        sink = m_events;
    }
    if (sink)
        (*sink)(event);
}

void EngineSinks::reportProgress(Section section, const std::string& path) const
{
    std::shared_ptr<const Progress> sink;
    {
        std::lock_guard lock(m_lock);
        sink = m_progress;
    }
    if (sink)
        (*sink)(section, path);
}

} // namespace varnelle
