#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnelle::test {

// A private dbus-daemon started by the test, with an activation folder of its own. It stops
// when the object goes, and with it every service it started.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return m_started; }
    QString address() const { return m_address; }
    std::filesystem::path serviceFolder() const { return m_folder / "services"; }

    // A new connection of this process to the bus, under a name unique in the process.
    QDBusConnection connect();
    // Makes the bus read its activation folder again.
    bool reload();

private:
    std::filesystem::path m_folder;
    QString m_address;
    QProcess m_daemon;
    bool m_started = false;
    std::vector<QString> m_connections;
};

// One CheckAuthorization request as the fake authority received it.
struct AuthorizationCheck {
    QString subjectKind;
    QString subjectName;
    QString actionId;
    uint flags = 0;
};

// A small stand-in for polkit's authority: answers every check with `authorize` and keeps the
// checks it was asked.
class FakePolkitAuthority : public QDBusVirtualObject {
public:
    explicit FakePolkitAuthority(QDBusConnection connection);
    ~FakePolkitAuthority() override;

    bool authorize = true;
    std::vector<AuthorizationCheck> checks;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection m_connection;
};

// Owns the helper's name and never answers on its own: the test answers (late) if it wants.
class SilentHelper : public QDBusVirtualObject {
public:
    explicit SilentHelper(QDBusConnection connection);
    ~SilentHelper() override;

    std::vector<QDBusMessage> calls;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection m_connection;
};

} // namespace varnelle::test
