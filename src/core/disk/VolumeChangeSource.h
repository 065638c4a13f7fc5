#pragma once

#include <QObject>

namespace varnelle {

// Tells when volumes were mounted, unmounted or renamed.
class VolumeChangeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

} // namespace varnelle
