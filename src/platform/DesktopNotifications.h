#pragma once

#include "core/capabilities/NoticePosting.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace varnelle::platform {

using DesktopNotice = varnelle::DesktopNotice;

// The desktop's notification server (org.freedesktop.Notifications) on the session bus, or on
// the bus a test hands. Each notice carries a "default" action; when the person clicks it,
// activated() is emitted on the thread this object lives in. The body is sent as plain text:
// markup characters are escaped when the server would read markup.
//
// post() may be called from any thread.
class DesktopNotifications : public QObject, public NoticePosting {
    Q_OBJECT
public:
    inline static constexpr std::string_view service = "org.freedesktop.Notifications";

    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);

    // Whether a notification server runs or can be started on the bus.
    bool isAvailable() const override;
    // The server's id for the notice, or 0 when it could not be posted.
    std::uint32_t post(const DesktopNotice& notice) override;

    // Escapes &, < and > for a server that reads markup in bodies.
    static QString escapedMarkup(const QString& text);

signals:
    void activated(const QString& identifier, const QVariantMap& userInfo);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    bool serverReadsMarkup();

    QDBusConnection m_bus;
    std::mutex m_lock;
    std::map<std::string, std::uint32_t> m_idByIdentifier;
    std::map<std::uint32_t, DesktopNotice> m_noticeByID;
    int m_markup = -1; // unknown until asked
};

} // namespace varnelle::platform
