/*
 * Replies to D-Bus property reads from a table that tests fill through set(). Calls are handled on
 * the object's own thread while set() runs on the caller's, so m_mutex guards the table.
 */
#include "FakePropertyService.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace varnelle::test {

FakePropertyService::FakePropertyService(QDBusConnection connection, const QString& service,
                                         const QString& path)
    : m_connection(std::move(connection)), m_service(service)
{
    m_thread.start();
    moveToThread(&m_thread);
    serve(path);
    // The name is claimed last, so a client that sees the service finds its first path already
    // registered.
    m_connection.registerService(service);
}

void FakePropertyService::serve(const QString& path)
{
    m_paths.push_back(path);
    m_connection.registerVirtualObject(path, this);
}

FakePropertyService::~FakePropertyService()
{
    // Name and paths are withdrawn before the thread stops, and wait() ensures it has ended before
    // the members are destroyed.
    m_connection.unregisterService(m_service);
    for (const auto& path : m_paths)
        m_connection.unregisterObject(path);
    m_thread.quit();
    m_thread.wait();
}

void FakePropertyService::set(const QString& interface, const QString& name, const QVariant& value)
{
    QMutexLocker lock(&m_mutex);
    m_values[{interface, name}] = value;
}

bool FakePropertyService::handleMessage(const QDBusMessage& message,
                                        const QDBusConnection& connection)
{
    // Returning false leaves the call unhandled, and QtDBus then sends its own error reply.
    if (message.interface() != "org.freedesktop.DBus.Properties" || message.member() != "Get" ||
        message.arguments().size() != 2)
        return false;
    QMutexLocker lock(&m_mutex);
    const auto key =
        qMakePair(message.arguments()[0].toString(), message.arguments()[1].toString());
    if (!m_values.contains(key)) {
        connection.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownProperty",
                                                 "no such property"));
        return true;
    }
    // Get returns a D-Bus variant, hence the QDBusVariant wrapper around the stored value.
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_values[key]))));
    return true;
}

} // namespace varnelle::test
