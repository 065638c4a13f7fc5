/*
 * Runs a dbus-daemon on a config written to a temporary folder, and answers property reads on it
 * from a table. A connection from connect() can be handed to a FakePropertyService, which replies
 * on its own thread while set() fills the table under a shared mutex. If the daemon does not
 * start, the address stays empty and started() returns false.
 */
#include "PrivateTestBus.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>

namespace varnelle::test {

namespace {
// Counted for the whole process because Qt keys connections by name: a second bus reusing a name
// would get the first bus's connection.
int connectionCounter = 0;
}

PrivateTestBus::PrivateTestBus()
{
    const QString config = m_dir.filePath("bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    file.close();
    m_daemon.setProgram("dbus-daemon");
    m_daemon.setArguments({"--config-file=" + config, "--nofork", "--print-address=1"});
    m_daemon.start();
    if (!m_daemon.waitForStarted(10000))
        return;
    // A read can bring part of a line, so this waits for a full one; a timeout or an ended daemon
    // stops the loop.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateTestBus::~PrivateTestBus()
{
    for (const auto& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    m_daemon.kill();
    m_daemon.waitForFinished(10000);
}

QDBusConnection PrivateTestBus::connect()
{
    const QString name = QStringLiteral("varnelle-cloud-test-bus-%1").arg(++connectionCounter);
    m_connections.push_back(name);
    return QDBusConnection::connectToBus(m_address, name);
}

FakePropertyService::FakePropertyService(QDBusConnection connection, const QString& service,
                                         const QString& path)
    : m_connection(std::move(connection)), m_service(service)
{
    m_thread.start();
    // Moved before anything is registered, so that QtDBus delivers the calls to this thread's
    // event loop.
    moveToThread(&m_thread);
    serve(path);
    m_connection.registerService(service);
}

void FakePropertyService::serve(const QString& path)
{
    m_paths.push_back(path);
    m_connection.registerVirtualObject(path, this);
}

FakePropertyService::~FakePropertyService()
{
    // Calls are cut off before the event loop ends; wait() is needed because destroying a running
    // QThread aborts the program.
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
    if (message.interface() != "org.freedesktop.DBus.Properties" || message.member() != "Get" ||
        message.arguments().size() != 2)
        return false;
    QMutexLocker lock(&m_mutex);
    const auto key =
        qMakePair(message.arguments()[0].toString(), message.arguments()[1].toString());
    // Checked first because operator[] would insert an empty value. An error reply still returns
    // true, since the message was handled.
    if (!m_values.contains(key)) {
        connection.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownProperty",
                                                 "no such property"));
        return true;
    }
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_values[key]))));
    return true;
}

} // namespace varnelle::test
