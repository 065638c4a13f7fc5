#pragma once

#include "common/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <mutex>
#include <vector>

namespace varnelle::test {

// One Notify call as the fake server received it.
struct ReceivedNotice {
    QString appName;
    uint replacesID = 0;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    uint id = 0;
};

// A stand-in notification server owning org.freedesktop.Notifications on its own connection.
class FakeNotificationServer : public QDBusVirtualObject {
public:
    explicit FakeNotificationServer(QDBusConnection connection, bool readsMarkup = true);
    ~FakeNotificationServer() override;

    bool registered() const { return m_registered; }
    // Refuse every Notify with an error.
    bool refuse = false;

    std::vector<ReceivedNotice> notices() const;
    // The person clicks the notice.
    void click(uint id, const QString& action = QStringLiteral("default"));

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection m_connection;
    bool m_readsMarkup;
    bool m_registered = false;
    mutable std::mutex m_lock;
    std::vector<ReceivedNotice> m_notices;
    uint m_nextID = 1;
};

} // namespace varnelle::test
