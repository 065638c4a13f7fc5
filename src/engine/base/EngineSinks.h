#pragma once

#include "core/base/Section.h"
#include "core/scan/ScanEvent.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace varnelle {

// The engine's two live callbacks. They may be replaced or cleared from any thread while a
// scan calls them from its worker; a call always sees one whole callback or none.
class EngineSinks {
public:
    using Events = std::function<void(const ScanEvent&)>;
    using Progress = std::function<void(Section, const std::string&)>;

    void setEvents(Events events);
    void setProgress(Progress progress);
    Events events() const;
    Progress progress() const;

    bool hasEvents() const;
    void publish(const ScanEvent& event) const;
    void reportProgress(Section section, const std::string& path) const;

private:
    mutable std::mutex m_lock;
    std::shared_ptr<const Events> m_events;
    std::shared_ptr<const Progress> m_progress;
};

} // namespace varnelle
