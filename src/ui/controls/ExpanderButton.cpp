/*
 * Keeps a disclosure button's arrow, accessible name and reported state in step. The caller
 * decides the state and hands it to present(), which touches only what differs, so repeating a
 * call with the same arguments changes nothing.
 */
#include "ui/controls/ExpanderButton.h"

#include <QAccessible>

namespace varnelle {

ExpanderButton::ExpanderButton(QWidget* parent)
    : ThemedButton(QStringLiteral("▸"), ButtonStyle::ghost, parent)
{
    installAccessibleElements();
    setFixedWidth(28);
}

void ExpanderButton::present(const QString& subject, bool expanded)
{
    const QString arrow = expanded ? QStringLiteral("▾") : QStringLiteral("▸");
    if (text() != arrow)
        setText(arrow);
    const QString name = expanded
                             ? QStringLiteral("Collapse ") + subject + QStringLiteral(", expanded")
                             : QStringLiteral("Expand ") + subject + QStringLiteral(", collapsed");
    if (accessibleName() != name)
        setAccessibleName(name);
    if (m_expanded != expanded) {
        // Stored before the event goes out, so a reader that asks for the state in response gets
        // the new one.
        m_expanded = expanded;
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            // These flags mark which states changed, not their new values, so both are set whether
            // the button opens or closes.
            changed.expanded = true;
            changed.collapsed = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
}

AccessibleInfo ExpanderButton::accessibleInfo() const
{
    AccessibleInfo info;
    info.role = QAccessible::Button;
    info.name = accessibleName();
    info.expanded = m_expanded;
    return info;
}

} // namespace varnelle
