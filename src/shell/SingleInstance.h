#pragma once

#include "core/base/Section.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

namespace varnelle {

// One application per session: the first process owns the application's bus name and exports
// org.freedesktop.Application; a later start asks it to show a window and ends. Over the bus
// a caller can only bring a window forward or open a section: nothing there starts a scan, a
// clean or a tool.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    static constexpr const char* busName = "com.brinmoor.varnelle";
    static constexpr const char* objectPath = "/com/brinmoor/varnelle";

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Owns the name and exports the interface; false when another process owns it already.
    bool claim();
    // Asks the process that owns the name to show a window; false when nobody answered.
    bool activateRunning();

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& action, const QVariantList& parameter,
                                     const QVariantMap& platformData);

signals:
    void activated();
    void openSection(varnelle::Section section);

private:
    QDBusConnection m_bus;
    bool m_claimed = false;
};

} // namespace varnelle
