#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// One application notification: a name ("varnelle.…") and its user info.
struct AppNotification {
    std::string name;
    QVariantMap userInfo;

    bool operator==(const AppNotification&) const = default;
};

// In-process application notifications between menu commands, the palette, the notification
// delegate and the screens. Never exported on D-Bus. Observers are called on the thread the
// center lives in (the main thread); a post from another thread is delivered there later.
class AppNotificationCenter : public QObject {
    Q_OBJECT
public:
    using Observer = std::function<void(const AppNotification&)>;
    using Token = std::uint64_t;

    explicit AppNotificationCenter(QObject* parent = nullptr);

    // The application's center, living on the main thread.
    static AppNotificationCenter& defaultCenter();

    // Observes one name (an empty name observes every name). The observation ends with
    // remove(token), or by itself when `context` (optional) is destroyed.
    Token observe(std::string_view name, QObject* context, Observer observer);
    void remove(Token token);

    // Calls the observers of `name` in the order they were added. An observer removed while
    // a post is under way is not called by it.
    void post(std::string_view name, const QVariantMap& userInfo = {});

private:
    struct Entry {
        Token token;
        std::string name;
        QPointer<QObject> context;
        bool hasContext;
        Observer observer;
    };

    void deliver(const AppNotification& notification);
    bool isRegistered(Token token) const;

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    Token m_nextToken = 1;
};

} // namespace varnelle
