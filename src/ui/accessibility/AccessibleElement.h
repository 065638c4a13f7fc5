#pragma once

#include <QAccessible>
#include <QString>

#include <optional>

class QWidget;

namespace varnelle {

// What a painted component tells assistive technology: its role, a name that stays the same
// while its value changes, a value (as text, and as a number where there is one), its
// selection, and whether it is there at all for a listener.
struct AccessibleInfo {
    QAccessible::Role role = QAccessible::Client;
    QString name;
    QString value;
    bool hidden = false;
    std::optional<bool> selected; // present: the element is selectable
    std::optional<bool> checked;  // present: the element is checkable
    std::optional<bool> expanded; // present: the element opens and closes what it heads
    struct Range {
        double current = 0;
        double minimum = 0;
        double maximum = 100;
    };
    std::optional<Range> range;
};

// Components that draw themselves describe themselves through this; Qt's accessibility layer
// reads it through an interface installed once per process.
class AccessibleSource {
public:
    virtual ~AccessibleSource() = default;
    virtual AccessibleInfo accessibleInfo() const = 0;
};

// Installs the interface factory (once; later calls do nothing). Components call it when built.
void installAccessibleElements();

// Tells a listening screen reader that a component's name, value or state changed.
void notifyAccessibleChange(QWidget* widget, QAccessible::Event event);

} // namespace varnelle
