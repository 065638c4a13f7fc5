#pragma once

#include <QImage>
#include <QScreen>
#include <QWidget>

namespace varnelle::test {

// What `window` shows: its backing store, as Qt last painted it.
inline QImage onScreen(const QWidget& window)
{
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// `window` drawn afresh with `opaque`, a widget drawn opaque over its copy of the backdrop,
// see-through over the backdrop instead, as any widget is.
inline QImage withSeeThrough(QWidget& window, QWidget& opaque)
{
    opaque.setAttribute(Qt::WA_OpaquePaintEvent, false);
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    opaque.setAttribute(Qt::WA_OpaquePaintEvent, true);
    return image;
}

} // namespace varnelle::test
