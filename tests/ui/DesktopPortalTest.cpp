// The desktop settings reader against a real (private) D-Bus daemon with a small fake of the
// settings portal, and against KDE's and GNOME's own settings when no portal answers.

#include "platform/DesktopSettings.h"
#include "ui/theme/AccessibilityPreferences.h"
#include "ui/theme/ThemeController.h"
#include "ui/theme/ThemeHost.h"

#include "core/settings/UserDefaults.h"

#include "common/ChildPatience.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QProcess>
#include <QWidget>

#include <memory>

namespace varnelle {
namespace {

// org.freedesktop.portal.Settings with the deprecated Read (a variant inside a variant), the
// form every portal version answers.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QMap<QString, QVariant> values;
    int reads = 0;

public slots:
    QDBusVariant Read(const QString& ns, const QString& key)
    {
        ++reads;
        const auto it = values.find(ns + QLatin1Char('/') + key);
        if (it == values.end()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*it)));
    }
};

class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(test::childPatienceMs) ||
            !m_daemon.waitForReadyRead(test::childPatienceMs))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(test::childPatienceMs);
    }
    bool isUp() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString& name)
    {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

constexpr const char* kPath = "/org/freedesktop/portal/desktop";

void sendSettingChanged(QDBusConnection& bus, const QString& ns, const QString& key,
                        const QVariant& value)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kPath), QStringLiteral("org.freedesktop.portal.Settings"),
        QStringLiteral("SettingChanged"));
    signal << ns << key << QVariant::fromValue(QDBusVariant(value));
    bus.send(signal);
}

TEST(DesktopPortalTest, ReadsThePortalAndFollowsItsChangesIntoThemeAndPreferences)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QDBusConnection portalSide = bus.connect(QStringLiteral("portal"));
    FakePortal portal;
    portal.values[QStringLiteral("org.freedesktop.appearance/color-scheme")] = 1u;
    portal.values[QStringLiteral("org.gnome.desktop.interface/enable-animations")] = false;
    ASSERT_TRUE(portalSide.registerObject(QString::fromLatin1(kPath), &portal,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalSide.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    DesktopSettings desktop(bus.connect(QStringLiteral("app")));
    AccessibilityPreferences prefs;
    prefs.follow(&desktop);
    ThemeController controller(UserDefaults::inMemory());
    controller.followDesktop(&desktop);
    QWidget window;
    controller.attach(ThemeHost::install(&window));

    desktop.start();
    ASSERT_TRUE(
        test::spinUntil([&] { return desktop.current().colorScheme == ColorScheme::dark; }));
    EXPECT_TRUE(test::spinUntil([&] { return prefs.reduceMotion(); }));
    EXPECT_FALSE(prefs.reduceTransparency());
    EXPECT_EQ(themeColors(&window), ThemeColors::dark());
    EXPECT_GE(portal.reads, 5); // every key asked; the unknown ones answered NotFound

    sendSettingChanged(portalSide, QStringLiteral("org.freedesktop.appearance"),
                       QStringLiteral("color-scheme"), 2u);
    ASSERT_TRUE(test::spinUntil([&] { return themeColors(&window) == ThemeColors::light(); }));
    sendSettingChanged(portalSide, QStringLiteral("org.gnome.desktop.interface"),
                       QStringLiteral("enable-animations"), true);
    EXPECT_TRUE(test::spinUntil([&] { return !prefs.reduceMotion(); }));
    sendSettingChanged(portalSide, QStringLiteral("org.freedesktop.appearance"),
                       QStringLiteral("contrast"), 1u);
    EXPECT_TRUE(test::spinUntil([&] { return prefs.reduceTransparency(); }));

    // A forced theme no longer follows the desktop.
    controller.select(AppTheme::dark);
    sendSettingChanged(portalSide, QStringLiteral("org.freedesktop.appearance"),
                       QStringLiteral("color-scheme"), 2u);
    test::spinEventLoop(50);
    EXPECT_EQ(themeColors(&window), ThemeColors::dark());
}

TEST(DesktopPortalTest, WithoutAPortalKdeSettingsAreRead)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    test::TempHome home;
    home.write("home/.config/kdeglobals",
               "[General]\nColorScheme=BreezeDark\n\n[KDE]\nAnimationDurationFactor=0\n");
    const QByteArray savedDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "KDE");

    DesktopSettings desktop(bus.connect(QStringLiteral("lonely")));
    desktop.start();
    const bool read = test::spinUntil([&] { return desktop.current().reduceMotion; });
    const std::optional<ColorScheme> first = desktop.current().colorScheme;

    // The desktop switches to a light scheme the way KDE writes its file: a new file put in
    // place of the old one. The window follows without a restart.
    int changes = 0;
    QObject::connect(&desktop, &DesktopPreferencesSource::changed, [&] { ++changes; });
    home.write("home/.config/kdeglobals.new",
               "[General]\nColorScheme=BreezeLight\n\n[KDE]\nAnimationDurationFactor=0\n");
    std::filesystem::rename(home.configHome() / "kdeglobals.new", home.configHome() / "kdeglobals");
    const bool followed =
        test::spinUntil([&] { return desktop.current().colorScheme == ColorScheme::light; }, 5000);

    if (savedDesktop.isNull())
        qunsetenv("XDG_CURRENT_DESKTOP");
    else
        qputenv("XDG_CURRENT_DESKTOP", savedDesktop);
    ASSERT_TRUE(read);
    EXPECT_EQ(first, ColorScheme::dark);
    EXPECT_TRUE(followed) << "the change on disk was not followed";
    EXPECT_GE(changes, 1);
}

// Sets an environment variable for the lifetime of the object, then puts back what was there.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const QByteArray& value)
        : m_name(name), m_saved(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* m_name;
    QByteArray m_saved;
    bool m_wasSet;
};

TEST(DesktopPortalTest, WithoutAPortalGnomeSettingsAreReadAndAMissingSchemaIsSkipped)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    test::TempHome home;
    // A computer with GNOME's interface settings, where the person chose a dark scheme and no
    // animations, and without the accessibility schema: GIO ends a process that asks for a
    // schema it lacks, so that one must be skipped, not read. GIO reads the folder of schemas
    // once per process; nothing before this test in the process reads GNOME's settings.
    const std::filesystem::path schemas = home.write(
        "schemas/org.gnome.desktop.interface.gschema.xml",
        "<schemalist>\n"
        "  <schema id=\"org.gnome.desktop.interface\" path=\"/org/gnome/desktop/interface/\">\n"
        "    <key name=\"color-scheme\" type=\"s\"><default>'prefer-dark'</default></key>\n"
        "    <key name=\"enable-animations\" type=\"b\"><default>false</default></key>\n"
        "  </schema>\n"
        "</schemalist>\n").parent_path();
    QProcess compile;
    compile.start(QStringLiteral("glib-compile-schemas"),
                  {QString::fromStdString(schemas.string())});
    ASSERT_TRUE(compile.waitForFinished(test::childPatienceMs) && compile.exitCode() == 0)
        << compile.readAllStandardError().toStdString();
    EnvironmentVariable schemaDir("GSETTINGS_SCHEMA_DIR", QByteArray::fromStdString(schemas.string()));
    EnvironmentVariable backend("GSETTINGS_BACKEND", "memory"); // the schemas' defaults
    EnvironmentVariable desktopName("XDG_CURRENT_DESKTOP", "GNOME");

    DesktopSettings desktop(bus.connect(QStringLiteral("lonely")));
    desktop.start();
    ASSERT_TRUE(test::spinUntil([&] { return desktop.current().reduceMotion; }));
    EXPECT_EQ(desktop.current().colorScheme, ColorScheme::dark);
    EXPECT_FALSE(desktop.current().reduceTransparency);
}

} // namespace
} // namespace varnelle

#include "DesktopPortalTest.moc"
