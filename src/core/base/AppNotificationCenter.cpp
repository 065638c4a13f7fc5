/*
 * Keeps observers in a mutex-guarded list and hands a posted notification to those whose name
 * matches. A post on the center's own thread runs them before it returns; one from another thread
 * is queued and needs that thread's event loop. Delivery walks a copy of the matching entries and
 * checks each again just before its call.
 */
#include "core/base/AppNotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace varnelle {

AppNotificationCenter::AppNotificationCenter(QObject* parent) : QObject(parent) {}

AppNotificationCenter& AppNotificationCenter::defaultCenter()
{
    static AppNotificationCenter* center = [] {
        auto* c = new AppNotificationCenter();
        // With no application object at the first call, the center stays on the calling thread;
        // later calls do not move it.
        if (auto* app = QCoreApplication::instance(); app && c->thread() != app->thread())
            c->moveToThread(app->thread());
        return c;
    }();
    return *center;
}

AppNotificationCenter::Token AppNotificationCenter::observe(std::string_view name, QObject* context,
                                                            Observer observer)
{
    Token token = 0;
    {
        std::lock_guard lock(m_mutex);
        token = m_nextToken++;
        m_entries.push_back({token, std::string(name), QPointer<QObject>(context),
                             context != nullptr, std::move(observer)});
    }
    // A context destroyed on another thread has its removal queued to the center's; until that
    // runs, the cleared QPointer keeps deliver() from calling the observer.
    if (context)
        connect(context, &QObject::destroyed, this, [this, token] { remove(token); });
    return token;
}

void AppNotificationCenter::remove(Token token)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [token](const Entry& e) { return e.token == token; });
}

bool AppNotificationCenter::isRegistered(Token token) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [token](const Entry& e) { return e.token == token; });
}

void AppNotificationCenter::post(std::string_view name, const QVariantMap& userInfo)
{
    AppNotification notification{std::string(name), userInfo};
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, notification] { deliver(notification); }, Qt::QueuedConnection);
        return;
    }
    deliver(notification);
}

void AppNotificationCenter::deliver(const AppNotification& notification)
{
    // Observers run with the mutex released: one that calls observe() or remove() would otherwise
    // deadlock, as std::mutex is not recursive.
    std::vector<Entry> snapshot;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_entries)
            if (entry.name.empty() || entry.name == notification.name)
                snapshot.push_back(entry);
    }
    for (const auto& entry : snapshot) {
        // A destroyed context and one never given both read as null; hasContext tells them apart.
        if (entry.hasContext && !entry.context)
            continue;
        if (!isRegistered(entry.token))
            continue;
        entry.observer(notification);
    }
}

} // namespace varnelle
