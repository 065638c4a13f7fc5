#pragma once

#include "core/settings/ColorScheme.h"

#include <QObject>

#include <optional>

namespace varnelle {

// What the desktop says about the look it wants.
struct DesktopPreferences {
    std::optional<ColorScheme> colorScheme; // absent: the desktop states no preference
    bool reduceMotion = false;
    bool reduceTransparency = false;

    bool operator==(const DesktopPreferences&) const = default;
};

// Where the desktop's preferences come from, and word when they change. The interface
// follows this without knowing how a desktop is asked (the settings portal, gsettings or
// kdeglobals): the application hands it the platform's reader, a test a fake.
class DesktopPreferencesSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopPreferencesSource() override = default;

    virtual const DesktopPreferences& current() const = 0;

signals:
    void changed();
};

} // namespace varnelle
