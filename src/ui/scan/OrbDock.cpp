#include "ui/scan/OrbDock.h"

#include "core/settings/UserDefaults.h"
#include "ui/accessibility/AccessibleElement.h"
#include "ui/scan/ScanOrb.h"
#include "ui/surfaces/KeptBackdrop.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeHost.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegion>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace varnelle {

namespace OrbDockGeometry {

double dockWidth(double w)
{
    return std::min(std::max(std::min(w - 592, maxDockWidth), 176.0), w);
}

double overhang(double r)
{
    return std::max(0.0, std::min(r, 33.0));
}

QRectF windowFrame(const QRectF& parent, double roomBelow)
{
    const double w = dockWidth(parent.width());
    const double o = overhang(roomBelow);
    const double height = o + heightAboveParent + bleed;
    return {parent.center().x() - w / 2, parent.bottom() + o + bleed - height, w, height};
}

QRectF insideFrame(const QRectF& window, double lift)
{
    return windowFrame(window.adjusted(0, 0, 0, -lift), 0);
}

QRectF insideFrame(const QRectF& window, const QRectF& column, double lift, double captionHeight)
{
    QRectF frame = insideFrame(window, lift);
    frame.setWidth(std::min(frame.width(), column.width()));
    frame.moveLeft(column.center().x() - frame.width() / 2);
    frame.setTop(frame.top() - std::max(0.0, std::ceil(captionHeight) - captionRoom));
    // Drawn inside the window, the dock ends at its edge: nothing of it, in a reader's extents
    // either, lies outside the window it belongs to.
    frame.setBottom(std::min(frame.bottom(), window.bottom()));
    return frame;
}

QRectF orbHitRect(QSizeF dock)
{
    const double d = OrbMetrics::desktop.bezelDiameter;
    return {(dock.width() - d) / 2, dock.height() - bleed - d, d, d};
}

bool hitsOrb(QPointF p, const QRectF& r)
{
    if (!(r.width() > 0))
        return false;
    const QPointF d = p - r.center();
    return d.x() * d.x() + d.y() * d.y() <= (r.width() / 2) * (r.width() / 2);
}

QRegion ellipseInBands(const QRect& square, int bands)
{
    if (square.isEmpty())
        return {};
    bands = std::clamp(bands, 1, square.height());
    const double cx = square.x() + square.width() / 2.0;
    const double cy = square.y() + square.height() / 2.0;
    const double rx = square.width() / 2.0;
    const double ry = square.height() / 2.0;
    QRegion region;
    for (int i = 0; i < bands; ++i) {
        const int top = square.y() + i * square.height() / bands;
        const int bottom = square.y() + (i + 1) * square.height() / bands; // exclusive
        // The band is as wide as the ellipse a pixel inside its edge nearest the centre: the
        // ellipse's own rows round outwards.
        const double dy =
            std::max(0.0, std::abs(std::clamp(cy, double(top), double(bottom)) - cy) - 1.0);
        const double half = rx * std::sqrt(std::max(0.0, 1.0 - (dy / ry) * (dy / ry)));
        const int left = static_cast<int>(std::floor(cx - half)) - 1;
        const int right = static_cast<int>(std::ceil(cx + half)) + 1; // exclusive
        region += QRect(left, top, right - left, bottom - top) & square;
    }
    return region;
}

} // namespace OrbDockGeometry

namespace {
constexpr int kCaptionFlags = Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap;
constexpr int kMaskBands = 11;

// Marks `region` (in `widget`'s coordinates) for repainting on `widget` and on every shown
// widget inside it there, except `skip` and what it holds.
void updateBeneath(QWidget* widget, const QRegion& region, const QWidget* skip)
{
    widget->update(region);
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child == skip || child->isWindow() || !child->isVisible())
            continue;
        const QRegion inChild = region.translated(-child->pos()) & child->rect();
        if (!inChild.isEmpty())
            updateBeneath(child, inChild, skip);
    }
}
} // namespace

ScanOrbDock::ScanOrbDock(OrbDisplay display, OrbMetrics metrics, std::function<void()> action,
                         QWidget* parent, AnimationDriver* driver)
    : QWidget(parent),
      m_orb(new ScanOrb(std::move(display), metrics, std::move(action), this, driver))
{
    // The orb is drawn opaque over its copy of the backdrop; where the caption reaches into its
    // square, the copy holds the caption too.
    m_orb->keptBackdrop().setBeneath([this](QPainter& p) {
        p.translate(-QPointF(m_orb->pos()));
        paintCaption(p);
    });
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("Varnelle scan control"));
    setAccessibleName(QStringLiteral("Varnelle scan control"));
    // Words of the page scrolled under the orb or its caption are covered: a reader is told
    // they are not showing.
    markCoversWhatLiesBeneath(this);
    relayout();
}

QFont ScanOrbDock::captionFont() const
{
    QFont font = AppFont::system(11.5, QFont::Normal);
    return font;
}

void ScanOrbDock::setDisplay(const OrbDisplay& display)
{
    const bool captionChanged = display.caption != m_orb->display().caption;
    m_orb->setDisplay(display);
    if (captionChanged) {
        relayout();
        update();
        emit this->captionChanged();
    }
}

void ScanOrbDock::setAction(std::function<void()> action)
{
    m_orb->setAction(std::move(action));
}

void ScanOrbDock::setBottomPadding(double padding)
{
    m_bottomPadding = padding;
    relayout();
}

QSize ScanOrbDock::sizeHint() const
{
    const QSize orb = m_orb->sizeHint();
    const double m = m_orb->margin();
    const QFontMetricsF fm(captionFont());
    const QString caption = m_orb->display().caption;
    const double captionHeight =
        caption.isEmpty()
            ? 0
            : fm.boundingRect(QRectF(0, 0, 320, 1000), kCaptionFlags, caption).height();
    const double h = std::max<double>(orb.height() - m + m_bottomPadding,
                                      captionHeight + OrbMetrics::captionSpacing +
                                          m_orb->metrics().bezelDiameter + m + m_bottomPadding);
    return {std::max(orb.width(), 320), static_cast<int>(std::ceil(h))};
}

double ScanOrbDock::captionHeight(double width) const
{
    const QString caption = m_orb->display().caption;
    if (caption.isEmpty())
        return 0;
    const QFontMetricsF fm(captionFont());
    return fm.boundingRect(QRectF(0, 0, width, 10000), kCaptionFlags, caption).height();
}

void ScanOrbDock::resizeEvent(QResizeEvent*)
{
    relayout();
}

void ScanOrbDock::moveEvent(QMoveEvent*)
{
    uncover();
}

void ScanOrbDock::showEvent(QShowEvent*)
{
    uncover();
}

void ScanOrbDock::hideEvent(QHideEvent*)
{
    uncover();
}

void ScanOrbDock::uncover()
{
    const QRegion now =
        isVisible() ? (mask().isEmpty() ? QRegion(rect()) : mask()).translated(pos()) : QRegion();
    const QRegion left = m_covered - now;
    m_covered = now;
    // Qt repaints the parent where the dock's caption went or where the dock moved from, but
    // leaves out what an opaque child covers: the window's backdrop is one, so the words would
    // stay drawn on the window. The widgets drawn there are told themselves.
    if (!left.isEmpty() && parentWidget())
        updateBeneath(parentWidget(), left, this);
}

void ScanOrbDock::relayout()
{
    const double m = m_orb->margin();
    const double B = m_orb->metrics().bezelDiameter;
    const double bezelTop = height() - m_bottomPadding - B;
    const QSize whole = m_orb->sizeHint();
    const QRect square(static_cast<int>(std::round((width() - whole.width()) / 2.0)),
                       static_cast<int>(std::round(bezelTop - m)), whole.width(), whole.height());
    // The orb's frame ends where the dock does, at the window's edge: the part of its halo's
    // room below that edge, which the window never shows, is no part of the control either.
    m_orb->setFixedSize(whole.width(), std::clamp(height() - square.top(), 1, whole.height()));
    m_orb->move(square.topLeft());

    const QString caption = m_orb->display().caption;
    m_captionRect = {};
    if (!caption.isEmpty()) {
        const QFontMetricsF fm(captionFont());
        const QRectF box = fm.boundingRect(QRectF(0, 0, width(), 10000), kCaptionFlags, caption);
        const double bottom = bezelTop - OrbMetrics::captionSpacing;
        m_captionRect = QRectF(0, bottom - box.height(), width(), box.height());
    }
    // Only the caption and the orb's circle take the mouse; the rest lets clicks through. The
    // mask also clips every repaint of the orb: an exact circle would cut each frame of its
    // breath into a rectangle a row, each drawn and sent to the display on its own. A few bands
    // around the circle take the mouse at their corners too, far out in the halo.
    QRegion region = OrbDockGeometry::ellipseInBands(square, kMaskBands) & m_orb->geometry();
    if (!m_captionRect.isEmpty())
        region += m_captionRect.toAlignedRect();
    setMask(region);
    // The orb is drawn opaque: Qt leaves what lies beneath its whole rectangle undrawn unless
    // the orb's own mask says which part of it is shown.
    m_orb->setMask(region.translated(-m_orb->pos()) & m_orb->rect());
    m_orb->keptBackdrop().invalidate();
    uncover();
}

void ScanOrbDock::paintEvent(QPaintEvent*)
{
    if (m_orb->display().caption.isEmpty())
        return;
    QPainter p(this);
    paintCaption(p);
}

void ScanOrbDock::paintCaption(QPainter& p) const
{
    const QString caption = m_orb->display().caption;
    if (caption.isEmpty())
        return;
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(captionFont());
    p.setPen(themeColors(this).muted);
    p.drawText(m_captionRect, kCaptionFlags, caption);
}

OrbOverlayHost::OrbOverlayHost(QWidget* anchor, ScanOrbDock* dock)
    : QObject(anchor), m_anchor(anchor), m_dock(dock)
{
    m_dock->hide();
    connect(m_dock, &ScanOrbDock::captionChanged, this, &OrbOverlayHost::reposition);
    anchor->installEventFilter(this);
    if (anchor->isVisible())
        attach();
}

OrbOverlayHost::~OrbOverlayHost()
{
    if (m_window)
        m_window->removeEventFilter(this);
    if (m_column)
        m_column->removeEventFilter(this);
    delete m_dock.data();
}

void OrbOverlayHost::setColumn(QWidget* column)
{
    if (m_column)
        m_column->removeEventFilter(this);
    m_column = column;
    if (column)
        column->installEventFilter(this);
    reposition();
}

bool OrbOverlayHost::isSuppressedForDiagnostics(const UserDefaults& defaults)
{
    static std::once_flag once;
    static bool suppressed = false;
    std::call_once(once, [&] {
        suppressed = defaults.boolValue("varnelle.suppressScanOrbWindow").value_or(false);
    });
    return suppressed;
}

void OrbOverlayHost::setVisible(bool visible)
{
    m_wantsVisible = visible;
    if (!m_dock)
        return;
    if (!visible)
        m_dock->hide();
    else if (m_window)
        reposition();
}

bool OrbOverlayHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_column && watched != m_window &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        reposition();
    if (watched == m_anchor) {
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
            attach();
    } else if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::ChildAdded:
        case QEvent::WindowStateChange:
            reposition();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void OrbOverlayHost::attach()
{
    if (!m_anchor || !m_dock)
        return;
    QWidget* window = m_anchor->window();
    if (window == m_dock || window == m_window) {
        reposition();
        return;
    }
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    m_dock->setParent(window);
    window->installEventFilter(this);
    reposition();
}

void OrbOverlayHost::reposition()
{
    if (!m_window)
        return;
    const bool edgeIsTheScreens =
        m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    const int lift =
        static_cast<int>(edgeIsTheScreens ? OrbDockGeometry::haloRoom : OrbDockGeometry::ringRoom);
    if (lift != m_lift) {
        m_lift = lift;
        emit liftChanged(lift);
    }
    if (!m_dock)
        return;
    const QRectF window(QPointF(0, 0), QSizeF(m_window->size()));
    // A column not laid out yet (or in another window) leaves the window's centre.
    QRectF column = window;
    if (m_column && m_column->window() == m_window && m_column->width() > 0)
        column = QRectF(QPointF(m_column->mapTo(m_window, QPoint(0, 0))), QSizeF(m_column->size()));
    const double width = OrbDockGeometry::insideFrame(window, column, m_lift, 0).width();
    const QRectF frame =
        OrbDockGeometry::insideFrame(window, column, m_lift, m_dock->captionHeight(width));
    const int reach = static_cast<int>(std::ceil(window.bottom() - frame.top()));
    if (reach != m_reach) {
        m_reach = reach;
        emit reachChanged(reach);
    }
    if (!m_wantsVisible)
        return;
    // The orb's bezel stands `lift` above the window's edge, where the dock ends.
    m_dock->setBottomPadding(m_lift);
    m_dock->setGeometry(frame.toAlignedRect());
    m_dock->raise();
    // Over the pages, but under what lies over the whole window.
    for (QWidget* cover : m_window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (cover->isVisible() && cover->property(OrbDockGeometry::coversWindowProperty).toBool())
            cover->raise();
    if (m_dock->isHidden())
        m_dock->show();
}

namespace OrbColumn {

namespace {
constexpr const char* kProperty = "varnelle.orbColumn";
}

void name(QWidget* column)
{
    column->setProperty(kProperty, true);
}

QWidget* of(QWidget* page)
{
    if (!page)
        return nullptr;
    // The page may hold its content in a scroll area: the named column is found inside.
    for (QWidget* candidate : page->findChildren<QWidget*>())
        if (candidate->property(kProperty).toBool())
            return candidate;
    return page;
}

} // namespace OrbColumn

QWidget* reachableScanOrb(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    for (ScanOrb* orb : widget->window()->findChildren<ScanOrb*>())
        if (orb->isVisible() && orb->isEnabled() && orb->focusPolicy() != Qt::NoFocus)
            return orb;
    return nullptr;
}

OrbIntentPublisher::OrbIntentPublisher(QWidget* page, OrbIntentStore* store, OrbIntent intent)
    : QObject(page), m_page(page), m_store(store), m_intent(std::move(intent))
{
    page->installEventFilter(this);
    if (page->isVisible() && m_store)
        m_store->publish(m_intent);
}

OrbIntentPublisher::~OrbIntentPublisher()
{
    if (m_store && m_page && m_page->isVisible())
        m_store->withdraw(m_intent.section);
}

void OrbIntentPublisher::setIntent(const OrbIntent& intent)
{
    if (intent == m_intent)
        return;
    const Section old = m_intent.section;
    m_intent = intent;
    if (m_store && m_page && m_page->isVisible()) {
        if (old != intent.section)
            m_store->withdraw(old);
        m_store->publish(m_intent);
    }
}

bool OrbIntentPublisher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_page && m_store) {
        if (event->type() == QEvent::Show)
            m_store->publish(m_intent);
        else if (event->type() == QEvent::Hide)
            m_store->withdraw(m_intent.section);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace varnelle
