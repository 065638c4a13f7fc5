#pragma once

#include "core/base/Section.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace varnelle {

// Requests to switch pages or open sheets, left by screens for the one owner of the page
// selection and the sheets. A request stays until its consumer writes the reset value back;
// a new request of the same kind replaces one not yet consumed. Main thread only.
class Navigator : public QObject {
    Q_OBJECT
public:
    explicit Navigator(QObject* parent = nullptr);

    std::optional<Section> pendingSection() const { return m_pendingSection; }
    std::optional<std::string> pendingToolID() const { return m_pendingToolID; }
    bool pendingDiskSpeed() const { return m_pendingDiskSpeed; }

    // Consumers write absent / false back through these.
    void setPendingSection(std::optional<Section> section);
    void setPendingToolID(std::optional<std::string> toolID);
    void setPendingDiskSpeed(bool pending);

    void go(Section section);
    // Asks for the tools page first, then for the tool: two changes, in this order.
    void run(const std::string& toolID);
    void presentDiskSpeed();

    // A subscriber gets the current value at once and then every new value, until `context`
    // is destroyed or the returned connection is disconnected.
    QMetaObject::Connection
    observePendingSection(QObject* context, std::function<void(std::optional<Section>)> observer);
    QMetaObject::Connection
    observePendingToolID(QObject* context,
                         std::function<void(std::optional<std::string>)> observer);
    QMetaObject::Connection observePendingDiskSpeed(QObject* context,
                                                    std::function<void(bool)> observer);

signals:
    // Emitted before any property changes.
    void aboutToChange();
    void pendingSectionChanged();
    void pendingToolIDChanged();
    void pendingDiskSpeedChanged();

private:
    std::optional<Section> m_pendingSection;
    std::optional<std::string> m_pendingToolID;
    bool m_pendingDiskSpeed = false;
};

// A section chosen before any window exists (a notification tapped while none was open).
// Process-wide, main thread only.
namespace SectionHandOff {
std::optional<Section> pending();
void setPending(std::optional<Section> section);
// The slot's section, leaving the slot empty.
std::optional<Section> take();
} // namespace SectionHandOff

} // namespace varnelle
