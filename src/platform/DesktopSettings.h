#pragma once

#include "core/settings/DesktopPreferences.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QDBusMessage;
class QFileSystemWatcher;
class QTimer;

namespace varnelle {

// Reads the desktop's colour scheme, animation and contrast settings: from the settings
// portal (org.freedesktop.portal.Settings) where one runs, following its SettingChanged
// signal; otherwise from the desktop's own settings (kdeglobals on KDE, GNOME's settings
// elsewhere), read again whenever the desktop writes them.
class DesktopSettings : public DesktopPreferencesSource {
    Q_OBJECT
public:
    explicit DesktopSettings(QObject* parent = nullptr); // the session bus
    explicit DesktopSettings(QDBusConnection bus, QObject* parent = nullptr);

    // Starts reading (asynchronously) and listening. Safe to call once.
    void start();
    const DesktopPreferences& current() const override { return m_current; }

    // The rules, as pure functions.
    // Applies one portal setting (namespace, key, value); returns whether it was one we read.
    static bool applyPortalSetting(DesktopPreferences& prefs, const QString& ns, const QString& key,
                                   const QVariant& value);
    // Applies one `gsettings get` answer for a GNOME key.
    static bool applyGSettings(DesktopPreferences& prefs, const QString& schema, const QString& key,
                               const QString& output);
    // Reads a kdeglobals file's text.
    static void applyKdeGlobals(DesktopPreferences& prefs, const QString& contents);

private slots:
    void onPortalSettingChanged(const QDBusMessage& message);

private:
    void readPortal();
    void readFallback();
    void readKdeGlobals();
    // Reads the desktop's own settings again once `file` (or its folder) changes.
    void watchFallback(const QString& file);
    void set(const DesktopPreferences& prefs);

    QDBusConnection m_bus;
    DesktopPreferences m_current;
    bool m_started = false;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_reread = nullptr;
    quint64 m_fallbackReadings = 0; // the latest reading of the desktop's own settings
};

} // namespace varnelle
