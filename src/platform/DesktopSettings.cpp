/*
 * Keeps the desktop's colour scheme, reduced motion and reduced transparency in m_current and
 * emits changed() when they change. start() subscribes to the settings portal and asks it for
 * every key; if the portal turns out to be missing, the values come from GNOME's settings or KDE's
 * kdeglobals file instead, and a file watcher repeats that reading. The three static apply
 * functions translate one source each into DesktopPreferences, working on a copy that is handed to
 * set(). Everything runs on the object's own thread except the GNOME reading, which a worker does.
 */
#include "platform/DesktopSettings.h"

#include "platform/GnomeSettings.h"

#include "core/base/WorkerPool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFuture>
#include <QPromise>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace varnelle {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";

struct Key {
    const char* ns;
    const char* key;
};

// Each pair needs a branch in applyPortalSetting(), which ignores pairs it does not know.
// readPortal() takes its count of awaited replies from the size of this table.
constexpr Key kPortalKeys[] = {
    {"org.freedesktop.appearance", "color-scheme"},
    {"org.freedesktop.appearance", "contrast"},
    {"org.gnome.desktop.interface", "enable-animations"},
    {"org.gnome.desktop.a11y.interface", "high-contrast"},
    {"org.kde.kdeglobals.KDE", "AnimationDurationFactor"},
};

// Portal answers arrive wrapped in one or two variants.
QVariant unwrap(QVariant value)
{
    // The exact type test makes the loop stop at the first value that is not itself a D-Bus
    // variant. The bound of three covers the expected nesting with one to spare.
    for (int i = 0; i < 3 && value.canConvert<QDBusVariant>() &&
                    value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<double> toNumber(const QVariant& v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    // NaN and infinity convert without an error, so they are turned away here and count as no
    // number.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

} // namespace

DesktopSettings::DesktopSettings(QObject* parent)
    : DesktopSettings(QDBusConnection::sessionBus(), parent)
{
}

DesktopSettings::DesktopSettings(QDBusConnection bus, QObject* parent)
    : DesktopPreferencesSource(parent), m_bus(std::move(bus))
{
}

bool DesktopSettings::applyPortalSetting(DesktopPreferences& prefs, const QString& ns,
                                         const QString& key, const QVariant& raw)
{
    // The result tells whether the key is known, not whether its value was usable. A known key
    // with an unusable value goes back to its neutral setting, and an unknown key leaves prefs
    // untouched.
    const QVariant value = unwrap(raw);
    if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) {
        // 0: no preference, 1: prefer dark, 2: prefer light.
        const auto n = toNumber(value);
        if (n && *n == 1)
            prefs.colorScheme = ColorScheme::dark;
        else if (n && *n == 2)
            prefs.colorScheme = ColorScheme::light;
        else
            prefs.colorScheme.reset();
        return true;
    }
    if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("contrast")) {
        const auto n = toNumber(value);
        prefs.reduceTransparency = n && *n == 1;
        return true;
    }
    if (ns == QLatin1String("org.gnome.desktop.interface") &&
        key == QLatin1String("enable-animations")) {
        // The type test matters because toBool() also gives false for a value that is missing or
        // cannot be converted, which would otherwise read as animations switched off.
        prefs.reduceMotion = value.typeId() == QMetaType::Bool && !value.toBool();
        return true;
    }
    if (ns == QLatin1String("org.gnome.desktop.a11y.interface") &&
        key == QLatin1String("high-contrast")) {
        prefs.reduceTransparency = value.typeId() == QMetaType::Bool && value.toBool();
        return true;
    }
    if (ns == QLatin1String("org.kde.kdeglobals.KDE") &&
        key == QLatin1String("AnimationDurationFactor")) {
        const auto n = toNumber(value);
        // Only a factor of exactly 0 counts: 0.5 merely shortens animations and leaves
        // reduceMotion false, as does a value that is no number.
        prefs.reduceMotion = n && *n == 0.0;
        return true;
    }
    return false;
}

bool DesktopSettings::applyGSettings(DesktopPreferences& prefs, const QString& schema,
                                     const QString& key, const QString& output)
{
    // The text is in GVariant's printed form, so strings keep their single quotes and booleans are
    // bare words. The comparisons below depend on that.
    const QString v = output.trimmed();
    if (schema == QLatin1String("org.gnome.desktop.interface") &&
        key == QLatin1String("color-scheme")) {
        if (v == QLatin1String("'prefer-dark'"))
            prefs.colorScheme = ColorScheme::dark;
        else if (v == QLatin1String("'prefer-light'"))
            prefs.colorScheme = ColorScheme::light;
        else
            prefs.colorScheme.reset();
        return true;
    }
    if (schema == QLatin1String("org.gnome.desktop.interface") &&
        key == QLatin1String("enable-animations")) {
        prefs.reduceMotion = v == QLatin1String("false");
        return true;
    }
    if (schema == QLatin1String("org.gnome.desktop.a11y.interface") &&
        key == QLatin1String("high-contrast")) {
        prefs.reduceTransparency = v == QLatin1String("true");
        return true;
    }
    return false;
}

void DesktopSettings::applyKdeGlobals(DesktopPreferences& prefs, const QString& contents)
{
    // Holds the group header last seen, since the same key name can occur in several groups. Keys
    // that do not appear in the text leave prefs as it came in.
    QString group;
    for (const QString& rawLine : contents.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // For "[KDE]", five characters long, this takes three from position 1 and gives "KDE".
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips both a line without "=", where the index is -1, and one with nothing before it,
        // where the index is 0.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (group == QLatin1String("KDE") && key == QLatin1String("AnimationDurationFactor")) {
            bool ok = false;
            const double factor = value.toDouble(&ok);
            prefs.reduceMotion = ok && factor == 0.0;
        } else if (group == QLatin1String("General") && key == QLatin1String("ColorScheme")) {
            // The scheme is judged by its name alone: "BreezeDark" gives dark, and a name without
            // "dark" in it, in whatever case, gives light.
            prefs.colorScheme = value.contains(QLatin1String("Dark"), Qt::CaseInsensitive)
                                    ? ColorScheme::dark
                                    : ColorScheme::light;
        }
    }
}

void DesktopSettings::start()
{
    // Later calls do nothing, so the signal is connected once and the settings are first read
    // once.
    if (m_started)
        return;
    m_started = true;
    if (!m_bus.isConnected()) {
        readFallback();
        return;
    }
    // The slot takes the whole message: a QDBusVariant parameter does not match the signal's
    // "v" argument here.
    m_bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                  QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                  SLOT(onPortalSettingChanged(QDBusMessage)));
    readPortal();
}

void DesktopSettings::readPortal()
{
    // Ask for every key; the first failure (no portal) switches to the desktop's own files.
    auto pending = std::make_shared<int>(static_cast<int>(std::size(kPortalKeys)));
    // These values are shared because the reply handlers run after this function has returned. The
    // handlers run on this object's thread, so the plain int and bool need no lock.
    auto failed = std::make_shared<bool>(false);
    // Starting from the current values means that a key whose reply is an error keeps what it had.
    auto gathered = std::make_shared<DesktopPreferences>(m_current);
    for (const Key& k : kPortalKeys) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
            QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
        call << QString::fromLatin1(k.ns) << QString::fromLatin1(k.key);
        // The watcher is a child of this object, so replies still awaited are dropped with it. The
        // limit of 2000 milliseconds makes sure that a silent portal still brings the count to
        // zero.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
        const QString ns = QString::fromLatin1(k.ns);
        const QString key = QString::fromLatin1(k.key);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, pending, failed, gathered, ns, key](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    const QDBusMessage reply = w->reply();
                    // Only an unknown service or method means that there is no usable portal.
                    // Another error, such as a timeout or a key the portal does not have, just
                    // leaves that key unchanged.
                    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                        applyPortalSetting(*gathered, ns, key, reply.arguments().constFirst());
                    else if (reply.errorName() ==
                                 QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                             reply.errorName() ==
                                 QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
                        *failed = true;
                    // Nothing is applied until the last reply is in: the count goes from 5 to 0
                    // and the final handler decides once. After a failure the gathered values are
                    // discarded whole, so portal and fallback values are not mixed in this
                    // reading.
                    if (--*pending == 0) {
                        if (*failed)
                            readFallback();
                        else
                            set(*gathered);
                    }
                });
    }
}

namespace {

// GNOME's answers for the keys read, as `gsettings get` prints them.
using GnomeAnswers = std::vector<std::tuple<const char*, const char*, std::string>>;

// The keys read, or nothing when this computer has no GNOME interface settings.
std::optional<GnomeAnswers> readGnomeSettings()
{
    // Without the schema the answer is nullopt, which sends the caller to KDE's file. An empty
    // list is different: the schema exists but no key gave a value.
    if (!platform::GnomeSettings::hasSchema("org.gnome.desktop.interface"))
        return std::nullopt;
    const std::pair<const char*, const char*> keys[] = {
        {"org.gnome.desktop.interface", "color-scheme"},
        {"org.gnome.desktop.interface", "enable-animations"},
        {"org.gnome.desktop.a11y.interface", "high-contrast"},
    };
    GnomeAnswers answers;
    for (const auto& [schema, key] : keys)
        if (std::optional<std::string> value = platform::GnomeSettings::read(schema, key))
            answers.emplace_back(schema, key, std::move(*value));
    return answers;
}

} // namespace

void DesktopSettings::readFallback()
{
    // One desktop's settings, not a mix: KDE's file on KDE, GNOME's schema elsewhere.
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"))) {
        readKdeGlobals();
        return;
    }
    // GNOME keeps its settings in dconf's database, which it rewrites on every change. They are
    // read here rather than by a `gsettings` process per key: three processes started beside
    // the first frame cost more than the window's own start on a small machine. They are read
    // on a worker: loading GIO and dconf's module would take the interface thread several
    // milliseconds, at start just before the window's first frame. Only the latest reading
    // counts, should the files change while one is under way.
    const quint64 reading = ++m_fallbackReadings;
    auto promise = std::make_shared<QPromise<std::optional<GnomeAnswers>>>();
    QFuture<std::optional<GnomeAnswers>> answered = promise->future();
    // Comes back on this object's thread, and not at all once it is gone.
    answered.then(this, [this, reading](const std::optional<GnomeAnswers>& answers) {
        // If reading 1 is still under way when the timer starts reading 2, the counter stands at 2
        // and the answer of 1 is dropped when it arrives.
        if (reading != m_fallbackReadings)
            return;
        if (!answers) {
            readKdeGlobals();
            return;
        }
        watchFallback(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                      QStringLiteral("/dconf/user"));
        DesktopPreferences next = m_current;
        for (const auto& [schema, key, value] : *answers)
            applyGSettings(next, QString::fromLatin1(schema), QString::fromLatin1(key),
                           QString::fromStdString(value));
        set(next);
    });
    // The task holds only the promise and never touches this object, which may be destroyed while
    // the worker is busy. finish() is what releases the continuation above.
    workerPool().start([promise] {
        promise->start();
        promise->addResult(readGnomeSettings());
        promise->finish();
    });
}

void DesktopSettings::readKdeGlobals()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The watch is set before the early returns below, so a kdeglobals file created later in this
    // folder still causes a reading. The file read may be another one, since locate() also
    // searches the system-wide configuration folders.
    watchFallback(config + QStringLiteral("/kdeglobals"));
    const QString kdeglobals =
        QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kdeglobals"));
    if (kdeglobals.isEmpty())
        return;
    QFile file(kdeglobals);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Starting from the current values keeps preferences that the file does not mention.
    DesktopPreferences prefs = m_current;
    applyKdeGlobals(prefs, QString::fromUtf8(file.readAll()));
    set(prefs);
}

void DesktopSettings::watchFallback(const QString& file)
{
    // The watcher and its timer are made on first use, so they do not exist while the portal
    // answers.
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        // A settings write often comes as several file events; read once they are over.
        m_reread = new QTimer(this);
        m_reread->setSingleShot(true);
        m_reread->setInterval(150);
        connect(m_reread, &QTimer::timeout, this, &DesktopSettings::readFallback);
        // start() on a running timer begins the wait again. Events at 0 and 100 milliseconds
        // therefore give a single reading at 250.
        const auto later = [this] { m_reread->start(); };
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, later);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, later);
    }
    // The folder too: settings files are replaced by a rename, which ends a watch on the file.
    const QString folder = QFileInfo(file).absolutePath();
    if (QFileInfo(folder).isDir() && !m_watcher->directories().contains(folder))
        m_watcher->addPath(folder);
    // A file that was replaced has dropped out of files(), so the reading that follows the
    // folder's event adds the new one here. The contains() tests keep repeated readings from
    // adding a path twice.
    if (QFileInfo::exists(file) && !m_watcher->files().contains(file))
        m_watcher->addPath(file);
}

void DesktopSettings::onPortalSettingChanged(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    // The arguments are namespace, key and value, in that order. The portal announces other
    // settings too, and those end at the false result of applyPortalSetting().
    if (args.size() < 3)
        return;
    DesktopPreferences next = m_current;
    if (applyPortalSetting(next, args[0].toString(), args[1].toString(), args[2]))
        set(next);
}

void DesktopSettings::set(const DesktopPreferences& prefs)
{
    // Repeated readings often give equal values, and stopping here spares listeners a needless
    // signal.
    if (prefs == m_current)
        return;
    // Stored before the signal goes out, so a slot that asks for the preferences already gets the
    // new ones.
    m_current = prefs;
    emit changed();
}

} // namespace varnelle
