#include "engine/HelperTestBus.h"

#include "common/ChildPatience.h"
#include "helper/HelperConstants.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>

#include <fstream>

namespace varnelle::test {
namespace {

namespace fs = std::filesystem;

// Travels as (sa{sv}); the streaming operators below must keep this field order, since it decides
// the signature.
struct PolkitSubject {
    QString kind;
    QVariantMap details;
};

// Travels as (bba{ss}). The defaults refuse, so a result is positive only where it is set so.
struct PolkitResult {
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> details;
};

} // namespace
} // namespace varnelle::test

// Has to stand outside the namespaces, and before the types are first used in a QVariant.
Q_DECLARE_METATYPE(varnelle::test::PolkitSubject)
Q_DECLARE_METATYPE(varnelle::test::PolkitResult)

namespace varnelle::test {
namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const PolkitSubject& subject)
{
    arg.beginStructure();
    arg << subject.kind << subject.details;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PolkitSubject& subject)
{
    arg.beginStructure();
    arg >> subject.kind >> subject.details;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const PolkitResult& result)
{
    arg.beginStructure();
    arg << result.authorized << result.challenge << result.details;
    arg.endStructure();
    return arg;
}

// Results are only sent here, but registering a type with Qt D-Bus needs both directions.
const QDBusArgument& operator>>(const QDBusArgument& arg, PolkitResult& result)
{
    arg.beginStructure();
    arg >> result.authorized >> result.challenge >> result.details;
    arg.endStructure();
    return arg;
}

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt keeps connections by name for the whole process, and connecting under a name in use returns
// the existing connection. Counting across all buses keeps each name new.
int connectionCounter = 0;

} // namespace

PrivateBus::PrivateBus(const fs::path& folder) : m_folder(folder)
{
    fs::create_directories(serviceFolder());
    const fs::path socket = m_folder / "bus";
    const fs::path config = m_folder / "bus.conf";
    // The stream is a temporary, closed at the end of this statement, so the configuration is
    // completely written before the daemon reads it.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << socket.string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <servicedir>"
        << serviceFolder().string()
        << "</servicedir>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // Without forking, the daemon stays the direct child that the destructor can terminate. It
    // prints its address on standard output (descriptor 1), which is read below.
    m_daemon.setArguments({QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                           QStringLiteral("--config-file=") + QString::fromStdString(config)});
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start();
    if (!m_daemon.waitForStarted())
        return;
    // Output can arrive in pieces, so this waits for a whole line. If the daemon exits or stays
    // quiet too long, the constructor returns before setting the address or the started flag.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(test::childPatienceMs))
            return;
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_started = !m_address.isEmpty();
}

PrivateBus::~PrivateBus()
{
    for (const auto& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        // Asks politely first and kills only after the patience runs out; the last wait collects
        // the process in either case.
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(test::childPatienceMs))
            m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

QDBusConnection PrivateBus::connect()
{
    const QString name = QStringLiteral("varnelle-test-bus-%1").arg(++connectionCounter);
    m_connections.push_back(name);
    return QDBusConnection::connectToBus(m_address, name);
}

// Makes the daemon read its configuration again, so that service files added or changed since its
// start are noticed. False when the call comes back as an error.
bool PrivateBus::reload()
{
    QDBusConnection bus = connect();
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
    return reply.type() == QDBusMessage::ReplyMessage;
}

FakePolkitAuthority::FakePolkitAuthority(QDBusConnection connection)
    : m_connection(std::move(connection))
{
    // The types must be registered before a message can carry them, so this comes before the
    // object is reachable.
    qDBusRegisterMetaType<PolkitSubject>();
    qDBusRegisterMetaType<PolkitResult>();
    // The object goes up before the name, so a client that waits for the name finds the object
    // already there.
    m_connection.registerVirtualObject(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                       this);
    m_connection.registerService(QStringLiteral("org.freedesktop.PolicyKit1"));
}

FakePolkitAuthority::~FakePolkitAuthority()
{
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"));
    m_connection.unregisterService(QStringLiteral("org.freedesktop.PolicyKit1"));
}

QString FakePolkitAuthority::introspect(const QString&) const
{
    return {};
}

bool FakePolkitAuthority::handleMessage(const QDBusMessage& message,
                                        const QDBusConnection& connection)
{
    // The signature is checked along with the name, which makes the fixed argument positions below
    // valid: 0 is the subject, 1 the action, 2 the details, 3 the flags and 4 the cancellation id.
    // Other calls are left to Qt D-Bus.
    if (message.member() != QLatin1String("CheckAuthorization") ||
        message.signature() != QLatin1String("(sa{sv})sa{ss}us"))
        return false;
    const auto arguments = message.arguments();
    const auto subject = qdbus_cast<PolkitSubject>(arguments.at(0));
    AuthorizationCheck check;
    check.subjectKind = subject.kind;
    // The value may come wrapped in a QDBusVariant or already plain; both end as the same string,
    // and a subject without a name gives an empty one.
    const QVariant name = subject.details.value(QStringLiteral("name"));
    check.subjectName = name.canConvert<QDBusVariant>()
                            ? name.value<QDBusVariant>().variant().toString()
                            : name.toString();
    check.actionId = arguments.at(1).toString();
    check.flags = arguments.at(3).toUInt();
    checks.push_back(check);

    PolkitResult result;
    // Read at each call, so a test can change the verdict between two checks.
    result.authorized = authorize;
    connection.send(message.createReply(QVariantList{QVariant::fromValue(result)}));
    return true;
}

SilentHelper::SilentHelper(QDBusConnection connection) : m_connection(std::move(connection))
{
    m_connection.registerVirtualObject(fromView(HelperConstants::objectPath), this);
    m_connection.registerService(fromView(HelperConstants::busName));
}

SilentHelper::~SilentHelper()
{
    m_connection.unregisterObject(fromView(HelperConstants::objectPath));
}

QString SilentHelper::introspect(const QString&) const
{
    return {};
}

bool SilentHelper::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    // Tells Qt that an answer may follow later, so none is sent on return. The caller stays
    // waiting, and the stored message is what a late reply would be made from.
    message.setDelayedReply(true);
    calls.push_back(message);
    return true;
}

} // namespace varnelle::test
