/*
 * Takes the session-bus name for one process and turns calls arriving over the bus into two
 * signals. claim() comes first; when it returns false, activateRunning() passes the wish to show a
 * window to the name's owner. The exported slots change no state here and only emit, so the effect
 * of a call is up to whoever is connected.
 */
#include "shell/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace varnelle {

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

SingleInstance::~SingleInstance()
{
    if (!m_claimed)
        return;
    m_bus.unregisterObject(QString::fromLatin1(objectPath));
    m_bus.unregisterService(QString::fromLatin1(busName));
}

bool SingleInstance::claim()
{
    if (!m_bus.isConnected())
        return true; // no session bus: nobody else to defer to
    auto* bus = m_bus.interface();
    // Without queueing, a taken name gives a reply other than ServiceRegistered at once, instead
    // of a place in line behind the owner.
    const auto reply = bus->registerService(QString::fromLatin1(busName),
                                            QDBusConnectionInterface::DontQueueService,
                                            QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return false;
    m_claimed = m_bus.registerObject(QString::fromLatin1(objectPath), this,
                                     QDBusConnection::ExportScriptableSlots);
    return true;
}

bool SingleInstance::activateRunning()
{
    auto call = QDBusMessage::createMethodCall(
        QString::fromLatin1(busName), QString::fromLatin1(objectPath),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    call << QVariantMap();
    // Blocks this thread for up to 5,000 ms; an error or a timeout comes back as an error message
    // and so counts as unanswered.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate(const QVariantMap&)
{
    emit activated();
}

void SingleInstance::Open(const QStringList&, const QVariantMap&)
{
    // The application opens no files; a request to open one only shows the window.
    emit activated();
}

void SingleInstance::ActivateAction(const QString& action, const QVariantList& parameter,
                                    const QVariantMap&)
{
    if (action != QLatin1String("openSection") || parameter.size() != 1)
        return;
    QVariant value = parameter.front();
    // Over the bus an element of the array arrives wrapped in a QDBusVariant, which has to come
    // off before the string check below can pass.
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.userType() != QMetaType::QString)
        return;
    // Only a name from the section table opens anything.
    if (auto section = sectionFromRaw(value.toString().toStdString())) {
        // The window signal goes first, so directly connected receivers have handled it before the
        // section arrives.
        emit activated();
        emit openSection(*section);
    }
}

} // namespace varnelle
