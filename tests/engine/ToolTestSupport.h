#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariantList>

#include <filesystem>
#include <string>
#include <vector>

namespace varnelle::test {

// Writes an executable shell script (run by the kernel through its #! line) and returns it.
std::filesystem::path writeScript(const std::filesystem::path& path, const std::string& body);

// Sets or clears the immutable flag of a file: even root cannot unlink it while set.
bool setImmutable(const std::filesystem::path& path, bool on);

// A stand-in for systemd-resolved's manager: counts FlushCaches calls and answers each with
// success or with `failure` as a D-Bus error.
class FakeResolved : public QDBusVirtualObject {
public:
    explicit FakeResolved(QDBusConnection connection);
    ~FakeResolved() override;

    int flushes = 0;
    QString failure;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection m_connection;
};

// One Notify call as the fake notification server received it.
struct ReceivedNotice {
    uint replacesID = 0;
    QString summary;
    QString body;
    QStringList actions;
    uint id = 0;
};

// A stand-in for the desktop's notification server: keeps every Notify call, numbers notices
// from 1, and can play a click on one of them.
class FakeNotificationServer : public QDBusVirtualObject {
public:
    explicit FakeNotificationServer(QDBusConnection connection, bool readsMarkup = true);
    ~FakeNotificationServer() override;

    std::vector<ReceivedNotice> notices;

    // Emits ActionInvoked(id, "default").
    void click(uint id);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection m_connection;
    bool m_readsMarkup;
    uint m_nextID = 1;
};

} // namespace varnelle::test
