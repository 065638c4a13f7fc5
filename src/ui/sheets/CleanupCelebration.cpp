#include "ui/sheets/CleanupCelebration.h"

#include "ui/controls/ThemedButton.h"
#include "ui/motion/AnimationDriver.h"
#include "ui/scan/OrbDock.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/GlassSurface.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include "core/text/ByteCountFormatting.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace varnelle {

namespace {

constexpr double kCardMaxWidth = 380;
constexpr double kOuterPadding = 24;
constexpr double kInset = 16 + 12; // the glass card's padding and the content's
constexpr double kGap = 12;
constexpr double kSubMaxWidth = 320;
constexpr double kButtonMaxWidth = 220;
constexpr double kBadge = 96;
constexpr double kBurstFrame = 160;
constexpr int kHeadlineFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
const Animation kEntrance = Animation::spring(0.5, 0.7);
const Animation kBurstCurve = Animation::easeOut(0.8);

} // namespace

QString CelebrationCopy::headline(std::int64_t reclaimedBytes, std::int64_t movedBytes)
{
    if (reclaimedBytes >= 1)
        return QStringLiteral("Reclaimed ") +
               QString::fromStdString(formattedBytes(reclaimedBytes));
    if (movedBytes >= 1)
        return QStringLiteral("Moved ") + QString::fromStdString(formattedBytes(movedBytes)) +
               QStringLiteral(" to the Trash");
    return QStringLiteral("All done");
}

QString CelebrationCopy::subline(std::int64_t itemCount, std::int64_t reclaimedBytes,
                                 std::int64_t movedBytes)
{
    if (itemCount < 1)
        return QStringLiteral("Nice work — your device just got a little lighter.");
    QString out = QStringLiteral("Cleaned ") + QString::number(itemCount) +
                  (itemCount == 1 ? QStringLiteral(" item.") : QStringLiteral(" items."));
    if (movedBytes >= 1 && reclaimedBytes >= 1)
        return out + QStringLiteral(" The ") + QString::fromStdString(formattedBytes(movedBytes)) +
               QStringLiteral(" moved to the Trash is freed when you empty it.");
    if (movedBytes >= 1)
        return out + QStringLiteral(" The space is freed when you empty the Trash.");
    return out + QStringLiteral(" Your device just got lighter.");
}

QString CelebrationCopy::spoken(std::int64_t reclaimedBytes, std::int64_t itemCount,
                                std::int64_t movedBytes)
{
    return headline(reclaimedBytes, movedBytes) + QStringLiteral(". ") +
           subline(itemCount, reclaimedBytes, movedBytes);
}

std::vector<SparkleBurst::Dot> SparkleBurst::dots(QPointF center, int count, double burst)
{
    std::vector<Dot> out;
    if (count <= 0)
        return out;
    const double t = std::clamp(burst, 0.0, 1.0);
    const double radius = 8 + (70 - 8) * t;
    for (int i = 0; i < count; ++i) {
        const double theta = 2 * std::numbers::pi * i / count;
        // Screen y grows downward, so increasing angles run clockwise from the right.
        out.push_back({center + QPointF(std::cos(theta) * radius, std::sin(theta) * radius),
                       8 * (1 - 0.8 * t), 1 - t, i % 2 == 1});
    }
    return out;
}

void SparkleBurst::paint(QPainter& painter, QPointF center, int count, double burst,
                         const ThemeColors& colors)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const Dot& d : dots(center, count, burst)) {
        if (d.opacity <= 0)
            continue;
        painter.setBrush(
            PaintKit::withOpacity(d.secondary ? colors.accent2 : colors.accent, d.opacity));
        painter.drawEllipse(d.center, d.diameter / 2, d.diameter / 2);
    }
    painter.restore();
}

CelebrationOverlay::CelebrationOverlay(std::int64_t reclaimedBytes, std::int64_t itemCount,
                                       std::function<void()> onDismiss, QWidget* parent,
                                       AnimationDriver* driver)
    : ThemedWidget(parent), m_bytes(reclaimedBytes), m_items(itemCount),
      m_onDismiss(std::move(onDismiss)),
      m_done(new ThemedButton(QStringLiteral("Done"), ButtonStyle::primary, this, driver)),
      m_outcome(new SpokenWords(QAccessible::Notification, this)),
      m_appear(new AnimatedValue(this, 0, driver)), m_burst(new AnimatedValue(this, 0, driver))
{
    setAccessibleName(CelebrationCopy::spoken(m_bytes, m_items));
    m_outcome->setWords(CelebrationCopy::spoken(m_bytes, m_items));
    m_outcome->stackUnder(m_done); // read before "Done"
    connect(m_done, &QAbstractButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    m_done->hide();
    if (parent) {
        // The dim layer covers the whole window, the sidebar and the orb's band with the page;
        // the card stands on the page it celebrates.
        m_page = parent;
        QWidget* window = parent->window();
        setParent(window);
        setProperty(OrbDockGeometry::coversWindowProperty, true);
        setGeometry(window->rect());
        window->installEventFilter(this);
        if (window != parent)
            parent->installEventFilter(this);
    }
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this,
                           [this](QWidget*, QWidget* now) { keepFocus(now); });
}

CelebrationOverlay::~CelebrationOverlay()
{
    // A widget gives its focus away while QWidget's own destructor runs, after this part of the
    // object is gone: the watch must not hear that change.
    disconnect(m_focusWatch);
}

QWidget* CelebrationOverlay::focusTarget()
{
    // "Done" joins once the card has settled; until then the overlay itself holds the keyboard
    // (and a reader hears its name, which says what was cleaned).
    return m_done->isVisible() ? static_cast<QWidget*>(m_done) : this;
}

void CelebrationOverlay::keepFocus(QWidget* now)
{
    QWidget* behind = parentWidget();
    if (!now || !isVisible() || !behind || now == this || isAncestorOf(now) ||
        !behind->isAncestorOf(now))
        return;
    // Not from inside the focus change itself.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QWidget* focused = QApplication::focusWidget();
            if (isVisible() && focused && focused != this && !isAncestorOf(focused) &&
                parentWidget()->isAncestorOf(focused))
                focusTarget()->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

bool CelebrationOverlay::focusNextPrevChild(bool next)
{
    // Hiding hands focus on as usual; while shown, Tab and Shift+Tab stay on the card.
    if (!isVisible())
        return ThemedWidget::focusNextPrevChild(next);
    focusTarget()->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void CelebrationOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (m_onDismiss)
            m_onDismiss();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

void CelebrationOverlay::setFigures(std::int64_t reclaimedBytes, std::int64_t itemCount,
                                    std::int64_t movedBytes)
{
    m_bytes = reclaimedBytes;
    m_items = itemCount;
    m_moved = movedBytes;
    setAccessibleName(CelebrationCopy::spoken(m_bytes, m_items, m_moved));
    m_outcome->setWords(CelebrationCopy::spoken(m_bytes, m_items, m_moved));
    placeButton();
    update();
}

double CelebrationOverlay::appearance() const
{
    return m_appear->value();
}

double CelebrationOverlay::burst() const
{
    return m_burst->value();
}

void CelebrationOverlay::appeared()
{
    if (m_entered)
        return;
    m_entered = true;
    if (reduceMotion()) {
        m_appear->set(1);
        m_done->show();
    } else {
        m_appear->animateTo(1, kEntrance);
        m_burst->animateTo(1, kBurstCurve);
    }
    placeButton();
    focusTarget()->setFocus(Qt::OtherFocusReason);
}

void CelebrationOverlay::reduceMotionChanged(bool reduce)
{
    if (reduce && m_entered) {
        m_appear->set(1);
        m_burst->set(1);
    }
    update();
}

CelebrationOverlay::Layout CelebrationOverlay::layout() const
{
    Layout l;
    const double cardWidth =
        std::max(120.0, std::min(kCardMaxWidth, stage().width() - 2 * kOuterPadding));
    const double inner = cardWidth - 2 * kInset;
    l.badgeHeight = reduceMotion() ? kBadge : kBurstFrame;
    // The headline wraps rather than losing its end ("Moved 65.2 MB to the Trash" is wider
    // than a narrow card).
    const double headlineH = QFontMetricsF(AppFont::title())
                                 .boundingRect(QRectF(0, 0, inner, 1e6), kHeadlineFlags, headline())
                                 .height();
    const double subW = std::min(inner, kSubMaxWidth);
    const double subH =
        QFontMetricsF(AppFont::body())
            .boundingRect(QRectF(0, 0, subW, 1e6), Qt::TextWordWrap | Qt::AlignHCenter, subline())
            .height();
    const double buttonH = m_done->sizeHint().height();
    const double contentH = l.badgeHeight + kGap + headlineH + kGap + subH + kGap + 4 + buttonH;
    const double cardH = contentH + 2 * kInset;
    const QRectF stage = this->stage();
    // Centred on the stage, but never beyond the overlay's edges.
    const double top =
        std::clamp(stage.center().y() - cardH / 2, 0.0, std::max(0.0, double(height()) - cardH));
    const double left = std::clamp(stage.center().x() - cardWidth / 2, 0.0,
                                   std::max(0.0, double(width()) - cardWidth));
    l.card = QRectF(left, top, cardWidth, cardH);
    double y = l.card.top() + kInset;
    l.badgeCenter = QPointF(l.card.center().x(), y + l.badgeHeight / 2);
    y += l.badgeHeight + kGap;
    l.headline = QRectF(l.card.left() + kInset, y, inner, headlineH);
    y += headlineH + kGap;
    l.sub = QRectF(l.card.center().x() - subW / 2, y, subW, subH);
    y += subH + kGap + 4;
    const double buttonW = std::min(inner, kButtonMaxWidth);
    l.button = QRectF(l.card.center().x() - buttonW / 2, y, buttonW, buttonH);
    return l;
}

QRectF CelebrationOverlay::stage() const
{
    // The part of the page its scroll areas and the window show, in this overlay's coordinates.
    QWidget* top = window();
    QRect seen = rect();
    if (m_page && top && m_page != top) {
        for (const QWidget* w = m_page; w && w != top; w = w->parentWidget())
            seen &= QRect(mapFrom(top, w->mapTo(top, QPoint(0, 0))), w->size());
        if (seen.isEmpty())
            seen = rect();
    }
    if (top && top != this) {
        for (const ScanOrbDock* dock : top->findChildren<ScanOrbDock*>()) {
            if (!dock->isVisible())
                continue;
            const int dockTop = mapFrom(top, dock->mapTo(top, QPoint(0, 0))).y();
            // A dock that would leave no room keeps the whole visible part.
            if (dockTop - seen.top() > 240)
                seen.setBottom(std::min(seen.bottom(), dockTop - 1));
        }
    }
    return seen;
}

QRectF CelebrationOverlay::cardRect() const
{
    return layout().card;
}

QRectF CelebrationOverlay::headlineRect() const
{
    return layout().headline;
}

void CelebrationOverlay::placeButton()
{
    m_done->setGeometry(layout().button.toAlignedRect());
    m_outcome->setGeometry(headlineRect().toAlignedRect());
}

void CelebrationOverlay::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    placeButton();
}

bool CelebrationOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // A scrolled page moves under the window, a window resized moves the page: the card
    // follows what is on screen.
    if (watched == m_page && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        placeButton();
        update();
    }
    // A page that leaves the window takes its celebration with it.
    if (watched == m_page && watched != parent()) {
        if (event->type() == QEvent::Hide && isVisible()) {
            m_hiddenWithPage = true;
            hide();
        } else if (event->type() == QEvent::Show && std::exchange(m_hiddenWithPage, false)) {
            show();
        }
    }
    return ThemedWidget::eventFilter(watched, event);
}

void CelebrationOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    // The dimmed backdrop, however far from the card, dismisses like "Done"; the card does not.
    if (event->button() == Qt::LeftButton && !cardRect().contains(event->position()) && m_onDismiss)
        m_onDismiss();
}

void CelebrationOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = colors();
    p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(std::lround(0.35 * 255))));

    const Layout l = layout();
    const double a = reduceMotion() ? 1.0 : m_appear->value();
    const double cardScale = reduceMotion() ? 1.0 : 0.85 + 0.15 * a;
    const double opacity = std::clamp(a, 0.0, 1.0);
    const double symbolScale = reduceMotion() ? 1.0 : 0.5 + 0.5 * a;

    p.save();
    p.setOpacity(opacity);
    p.translate(l.card.center());
    p.scale(cardScale, cardScale);
    p.translate(-l.card.center());

    QPainterPath cardShape = PaintKit::continuousRoundedRect(l.card, 12);
    PaintKit::drawShadow(p, cardShape, QColor(0, 0, 0, 60), 12, QPointF(0, 6));
    // Nothing blurs what lies behind the card, so it gets an opaque base under the glass
    // instead of showing the page through.
    p.fillPath(cardShape, c.bg);
    GlassSurface::paintCard(p, l.card, 12, c, reduceTransparency());

    p.setPen(Qt::NoPen);
    p.setBrush(c.accentSoft);
    p.drawEllipse(l.badgeCenter, kBadge / 2, kBadge / 2);
    if (!reduceMotion())
        SparkleBurst::paint(p, l.badgeCenter, 10, m_burst->value(), c);
    const double s = 40 * symbolScale;
    SymbolCatalog::paint(p, QRectF(l.badgeCenter.x() - s / 2, l.badgeCenter.y() - s / 2, s, s),
                         "sparkles", c.accentText);

    p.setFont(AppFont::title());
    p.setPen(c.fg);
    p.drawText(l.headline, kHeadlineFlags, headline());
    p.setFont(AppFont::body());
    p.setPen(c.muted);
    p.drawText(l.sub, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, subline());

    p.restore();
    // The button joins the card once the card has settled: it is a real widget that cannot
    // grow and fade with the painting.
    const bool settled = reduceMotion() || !m_appear->isAnimating();
    if (settled && m_done->isHidden() && m_entered)
        QMetaObject::invokeMethod(
            m_done,
            [this, done = m_done] {
                // The overlay held the keyboard while the card came in: "Done" takes it, also
                // while its window waits to be active again (a sheet just closed over it).
                const bool hadFocus = hasFocus() || window()->focusWidget() == this;
                done->show();
                done->update(); // its glow must not reuse what was drawn while it faded in
                if (hadFocus)
                    done->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
}

CleanupCelebration::CleanupCelebration(QWidget* content, ReviewPromptPolicy policy,
                                       std::function<void()> requestReview, Clock clock,
                                       AnimationDriver* driver)
    : QObject(content), m_content(content), m_policy(std::move(policy)),
      m_requestReview(std::move(requestReview)), m_clock(std::move(clock)), m_driver(driver)
{
    if (!m_clock)
        m_clock = [] { return std::chrono::system_clock::now(); };
}

CleanupCelebration::~CleanupCelebration()
{
    delete m_overlay;
}

void CleanupCelebration::setResult(std::optional<CleanupResult> result)
{
    m_result = std::move(result);
    if (!m_result) {
        delete m_overlay;
        return;
    }
    // A clean that moved files to the Trash freed nothing yet: the overlay says which is which.
    const std::int64_t moved = m_result->movedToTrash.value_or(false)
                                   ? std::max<std::int64_t>(0, m_result->movedBytes.value_or(0))
                                   : 0;
    if (m_overlay) {
        m_overlay->setFigures(m_result->reclaimedBytes, m_result->removedItemCount, moved);
        return;
    }
    if (!m_content)
        return;
    // Noted over the whole window: the keyboard may be on the scan orb, which is no part of
    // the page.
    m_before.emplace(m_content->window());
    m_overlay = new CelebrationOverlay(
        m_result->reclaimedBytes, m_result->removedItemCount, [this] { dismiss(); }, m_content,
        m_driver);
    m_overlay->setFigures(m_result->reclaimedBytes, m_result->removedItemCount, moved);
    m_overlay->raise();
    m_overlay->show();
}

// Where the keyboard goes after "Done" when what it left is gone (the confirmation's button, a
// Stop that ended with the run): the orb, which offers what comes next.
QWidget* CleanupCelebration::orbControl() const
{
    if (!m_content)
        return nullptr;
    auto* dock = m_content->window()->findChild<QWidget*>(QStringLiteral("Varnelle scan control"));
    if (!dock)
        return nullptr;
    for (QWidget* part : dock->findChildren<QWidget*>())
        if (part->focusPolicy() & Qt::TabFocus)
            return part;
    return (dock->focusPolicy() & Qt::TabFocus) ? dock : nullptr;
}

void CleanupCelebration::dismiss()
{
    if (!m_result)
        return;
    const CleanupResult shown = *m_result;
    m_result.reset();
    // The keyboard goes back to where it was before, or to what stands for it now: before the
    // card hides, which would hand it to the next control first.
    if (m_before) {
        m_before->restore(orbControl());
        m_before.reset();
    }
    // Deleted later: this runs inside the overlay's own button handler.
    if (m_overlay) {
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
    if (shown.processedBytes() < 1)
        return;
    if (m_policy.recordSuccessAndShouldRequest(m_clock()) && m_requestReview)
        m_requestReview();
}

} // namespace varnelle
