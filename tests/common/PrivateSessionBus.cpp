/*
 * Starts a dbus-daemon from a config in a temporary folder, reads the address it prints and opens
 * named connections to it. A failed start leaves the address empty, so check started() before
 * calling connect().
 */
#include "common/PrivateSessionBus.h"
#include "common/ChildPatience.h"

#include <QFile>

#include <atomic>

namespace varnelle::test {

PrivateSessionBus::PrivateSessionBus()
{
    // A bus of its own with no activatable services, so no desktop service of the machine
    // answers in place of the test's fakes.
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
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
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays the process that QProcess started, so the destructor's kill()
    // reaches it; the address arrives on its standard output.
    m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    m_daemon.start();
    if (!m_daemon.waitForStarted(test::childPatienceMs))
        return;
    // The daemon prints its address once it listens.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(test::childPatienceMs)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    // Qt holds a named connection until it is disconnected by name, so this comes before the
    // daemon is killed.
    for (const auto& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    m_daemon.kill();
    m_daemon.waitForFinished(test::childPatienceMs);
}

QDBusConnection PrivateSessionBus::connect()
{
    // Shared by all buses in the process, because connectToBus() returns the existing connection
    // when a name is reused.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("varnelle-test-bus-%1").arg(++counter);
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace varnelle::test
