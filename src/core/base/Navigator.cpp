/*
 * Keeps one slot for each kind of request and announces every write in two steps: aboutToChange()
 * while the getters still give the old value, then the slot's own signal once the new one is
 * stored. go(), run() and presentDiskSpeed() write through the same setters that consumers use to
 * reset a slot, so observers hear the resets too. The setters don't compare old and new, so
 * repeating a request signals again.
 */
#include "core/base/Navigator.h"

namespace varnelle {

Navigator::Navigator(QObject* parent) : QObject(parent) {}

void Navigator::setPendingSection(std::optional<Section> section)
{
    emit aboutToChange();
    m_pendingSection = section;
    emit pendingSectionChanged();
}

void Navigator::setPendingToolID(std::optional<std::string> toolID)
{
    emit aboutToChange();
    m_pendingToolID = std::move(toolID);
    emit pendingToolIDChanged();
}

void Navigator::setPendingDiskSpeed(bool pending)
{
    emit aboutToChange();
    m_pendingDiskSpeed = pending;
    emit pendingDiskSpeedChanged();
}

void Navigator::go(Section section)
{
    setPendingSection(section);
}

void Navigator::run(const std::string& toolID)
{
    // Observers connected directly run inside this call, so they still see the previous tool ID
    // while they handle the section.
    setPendingSection(Section::tools);
    setPendingToolID(toolID);
}

void Navigator::presentDiskSpeed()
{
    setPendingDiskSpeed(true);
}

QMetaObject::Connection
Navigator::observePendingSection(QObject* context,
                                 std::function<void(std::optional<Section>)> observer)
{
    observer(m_pendingSection);
    // The signal carries no value, so the lambda reads the member when it runs. With a null
    // context the connection lasts as long as the navigator itself.
    return connect(this, &Navigator::pendingSectionChanged, context ? context : this,
                   [this, observer] { observer(m_pendingSection); });
}

QMetaObject::Connection
Navigator::observePendingToolID(QObject* context,
                                std::function<void(std::optional<std::string>)> observer)
{
    observer(m_pendingToolID);
    return connect(this, &Navigator::pendingToolIDChanged, context ? context : this,
                   [this, observer] { observer(m_pendingToolID); });
}

QMetaObject::Connection Navigator::observePendingDiskSpeed(QObject* context,
                                                           std::function<void(bool)> observer)
{
    observer(m_pendingDiskSpeed);
    return connect(this, &Navigator::pendingDiskSpeedChanged, context ? context : this,
                   [this, observer] { observer(m_pendingDiskSpeed); });
}

namespace SectionHandOff {

namespace {
std::optional<Section>& slot()
{
    static std::optional<Section> value;
    return value;
}
} // namespace

std::optional<Section> pending()
{
    return slot();
}

void setPending(std::optional<Section> section)
{
    slot() = section;
}

std::optional<Section> take()
{
    // A second take() without a new setPending() in between gives nullopt.
    return std::exchange(slot(), std::nullopt);
}

} // namespace SectionHandOff

} // namespace varnelle
