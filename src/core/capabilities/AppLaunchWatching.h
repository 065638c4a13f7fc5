#pragma once

#include <QObject>

namespace varnelle {

// Tells when the person starts or quits a program while it watches. The environment hands a
// screen the system's watcher; a test hands a fake. Main thread only.
class AppLaunchWatching : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Learns what runs now, then watches until stop().
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isWatching() const = 0;

signals:
    void launchedOrQuit();
};

} // namespace varnelle
