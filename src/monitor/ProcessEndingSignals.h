#pragma once

#include <QObject>

namespace varnelle {

// The signals of a ProcessEnding, which as a class template cannot declare its own.
class ProcessEndingSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void marksChanged();
    void recoveryChanged();
};

} // namespace varnelle
