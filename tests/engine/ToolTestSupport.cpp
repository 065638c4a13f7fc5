/*
 * Puts scripts, file flags and two D-Bus services under a test's control. Both fakes work alike:
 * the constructor exports a virtual object and claims a well-known name, Qt hands incoming calls
 * to handleMessage, which records them in public members and sends the reply itself, and the
 * destructor gives up the name and then the object. A test reads the counters and lists once its
 * calls have been dispatched.
 */
#include "engine/ToolTestSupport.h"

#include <QDBusArgument>

#include <fstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle::test {

std::filesystem::path writeScript(const std::filesystem::path& path, const std::string& body)
{
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so the script is written out and closed when this statement ends;
    // the kernel refuses to run a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

bool setImmutable(const std::filesystem::path& path, bool on)
{
    // O_NOFOLLOW makes the open fail on a link, so the flag lands on the named file and not on a
    // target elsewhere.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Changes one bit of the flags just read, so the file's other attributes survive the
        // write.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

FakeResolved::FakeResolved(QDBusConnection connection) : m_connection(std::move(connection))
{
    // The object comes before the name, so a client that waits for the name finds the object
    // already there.
    m_connection.registerVirtualObject(QStringLiteral("/org/freedesktop/resolve1"), this);
    m_connection.registerService(QStringLiteral("org.freedesktop.resolve1"));
}

FakeResolved::~FakeResolved()
{
    m_connection.unregisterService(QStringLiteral("org.freedesktop.resolve1"));
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/resolve1"));
}

QString FakeResolved::introspect(const QString&) const
{
    return {};
}

bool FakeResolved::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // False tells Qt that the call was not handled, and Qt then answers it with an error.
    if (message.interface() != QLatin1String("org.freedesktop.resolve1.Manager") ||
        message.member() != QLatin1String("FlushCaches"))
        return false;
    ++flushes;
    if (failure.isEmpty())
        connection.send(message.createReply());
    else
        connection.send(message.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), failure));
    return true;
}

FakeNotificationServer::FakeNotificationServer(QDBusConnection connection, bool readsMarkup)
    : m_connection(std::move(connection)), m_readsMarkup(readsMarkup)
{
    m_connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this);
    m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationServer::~FakeNotificationServer()
{
    m_connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

QString FakeNotificationServer::introspect(const QString&) const
{
    return {};
}

bool FakeNotificationServer::handleMessage(const QDBusMessage& message,
                                           const QDBusConnection& connection)
{
    if (message.interface() != QLatin1String("org.freedesktop.Notifications"))
        return false;
    if (message.member() == QLatin1String("GetCapabilities")) {
        QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
        if (m_readsMarkup)
            capabilities << QStringLiteral("body-markup");
        connection.send(message.createReply(QVariantList{capabilities}));
        return true;
    }
    // Matching the signature first guarantees the positions and types that the argument reads
    // below rely on.
    if (message.member() != QLatin1String("Notify") ||
        message.signature() != QLatin1String("susssasa{sv}i"))
        return false;
    const auto args = message.arguments();
    ReceivedNotice notice;
    notice.replacesID = args.at(1).toUInt();
    notice.summary = args.at(3).toString();
    notice.body = args.at(4).toString();
    notice.actions = args.at(5).toStringList();
    // A replacement keeps the id it names and uses up no number: replacing 0, then 1, then 0 gives
    // the ids 1, 1 and 2.
    notice.id = notice.replacesID != 0 ? notice.replacesID : m_nextID++;
    notices.push_back(notice);
    connection.send(message.createReply(QVariantList{QVariant::fromValue(notice.id)}));
    return true;
}

void FakeNotificationServer::click(uint id)
{
    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                             QStringLiteral("org.freedesktop.Notifications"),
                                             QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    m_connection.send(signal);
}

} // namespace varnelle::test
