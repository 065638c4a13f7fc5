#pragma once

#include <QObject>

#include <optional>

namespace varnelle {

class DesktopPreferencesSource;

// Reduce Motion and Reduce Transparency as the interface sees them: the desktop's values
// (fed by what the desktop says), each of which a test or the person can override. The
// application makes one that follows the desktop and hands it to each window's theme host;
// widgets reach it through accessibility(widget).
class AccessibilityPreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY reduceTransparencyChanged)
public:
    explicit AccessibilityPreferences(QObject* parent = nullptr);

    bool reduceMotion() const;
    bool reduceTransparency() const;

    // Takes the desktop's values now and whenever they change.
    void follow(DesktopPreferencesSource* desktop);
    // The desktop's values.
    void setDesktopValues(bool reduceMotion, bool reduceTransparency);
    // An override wins over the desktop until it is cleared with nullopt.
    void setReduceMotionOverride(std::optional<bool> value);
    void setReduceTransparencyOverride(std::optional<bool> value);

signals:
    void reduceMotionChanged(bool reduceMotion);
    void reduceTransparencyChanged(bool reduceTransparency);

private:
    void update(bool oldMotion, bool oldTransparency);

    bool m_desktopMotion = false;
    bool m_desktopTransparency = false;
    std::optional<bool> m_motionOverride;
    std::optional<bool> m_transparencyOverride;
};

} // namespace varnelle
