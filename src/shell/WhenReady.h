#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

namespace varnelle {

// Runs `done` on the context's thread once the future settles. Unlike
// QFuture::then(context, …), a context destroyed first simply drops the call
// (Qt 6.4 asserts on a dead context instead).
template <typename T, typename Done> void whenReady(QObject* context, QFuture<T> future, Done done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, context, [watcher, done] {
        watcher->deleteLater();
        done(watcher->future());
    });
    watcher->setFuture(future);
}

} // namespace varnelle
