/*
 * Lets a widget over an AuroraBackground paint as opaque, by filling its ground from a kept copy
 * of the backdrop area it covers. Show and reparent events run attach(), which finds the backdrop
 * and sets the opaque attribute; paint() calls current(), which renews the copy when its key no
 * longer fits, and draws from it. When paint() returns false it has drawn nothing.
 */
#include "ui/surfaces/KeptBackdrop.h"

#include "ui/surfaces/AuroraBackground.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace varnelle {

KeptBackdrop::KeptBackdrop(QWidget* widget) : QObject(widget), m_widget(widget)
{
    widget->installEventFilter(this);
}

void KeptBackdrop::setBeneath(std::function<void(QPainter&)> beneath)
{
    m_beneath = std::move(beneath);
    invalidate();
}

void KeptBackdrop::invalidate()
{
    // The count is part of the key, so the next current() makes a new copy; no repaint is
    // scheduled here.
    ++m_beneathChanges;
}

bool KeptBackdrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_widget)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        attach();
        break;
    case QEvent::Move:
        // Qt moves an opaque widget by copying its pixels to the new place; the backdrop there
        // is another, so the widget is drawn again over its own copy.
        if (m_widget->testAttribute(Qt::WA_OpaquePaintEvent))
            m_widget->update();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeptBackdrop::attach()
{
    m_backdrop = AuroraBackground::behind(m_widget);
    // Each show comes through here again; without this, connections would pile up and one change
    // would call the handler several times.
    disconnect(m_watch);
    if (m_backdrop)
        m_watch = connect(m_backdrop, &AuroraBackground::shownChanged, this,
                          [this](const QRegion& changed) {
                              if (m_widget->testAttribute(Qt::WA_OpaquePaintEvent) &&
                                  changed.intersects(areaOnBackdrop()))
                                  m_widget->update();
                          });
    const bool opaque = m_backdrop != nullptr;
    if (m_widget->testAttribute(Qt::WA_OpaquePaintEvent) != opaque)
        m_widget->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    // The key does not say which backdrop it was made from, so a copy of the former one could pass
    // as current.
    m_key.reset();
    m_copy = QImage();
}

QRect KeptBackdrop::areaOnBackdrop() const
{
    // Both corners are taken in window coordinates: a widget at (30, 50) over a backdrop at (10,
    // 20) gives (20, 30). Needs a non-null m_backdrop.
    const QWidget* window = m_widget->window();
    return {m_widget->mapTo(window, QPoint(0, 0)) - m_backdrop->mapTo(window, QPoint(0, 0)),
            m_widget->size()};
}

const QImage* KeptBackdrop::current()
{
    if (!m_widget->testAttribute(Qt::WA_OpaquePaintEvent))
        return nullptr;
    if (!m_backdrop) {
        // The backdrop went before the widget: see-through again from the next frame on.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Runs from the event loop, after the paint that found the backdrop gone, and is
                // dropped if this object is destroyed first.
                attach();
                m_widget->update();
            },
            Qt::QueuedConnection);
        return nullptr;
    }
    const QRect where = areaOnBackdrop();
    const Key key{m_backdrop->shownSerial(), where, m_widget->devicePixelRatioF(),
                  m_beneathChanges};
    if (!m_key || *m_key != key || m_copy.isNull()) {
        m_copy = m_backdrop->shownArea(where);
        if (m_beneath) {
            QPainter beneath(&m_copy);
            m_beneath(beneath);
        }
        m_key = key;
        ++m_refreshes;
    }
    return &m_copy;
}

bool KeptBackdrop::paint(QPainter& painter, const QRect& area)
{
    const QImage* copy = current();
    if (!copy)
        return false;
    painter.save();
    painter.resetTransform();
    painter.setOpacity(1);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const qreal dpr = copy->devicePixelRatio();
    // The source rectangle is in image pixels: at a ratio of 2, an area at (10, 5) of 40 × 20
    // reads from (20, 10), 80 × 40.
    painter.drawImage(
        QRectF(area), *copy,
        QRectF(area.x() * dpr, area.y() * dpr, area.width() * dpr, area.height() * dpr));
    painter.restore();
    return true;
}

} // namespace varnelle
