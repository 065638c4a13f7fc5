#include "ui/scan/ScanOrb.h"

#include "ui/AccessibilityPreferences.h"
#include "ui/AnimationDriver.h"
#include "ui/DesignTokens.h"
#include "ui/OrbGlass.h"
#include "ui/PaintKit.h"
#include "ui/ThemeHost.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {

int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QPainterPath circle(const QRectF& rect)
{
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

QRectF square(QPointF centre, double side)
{
    return {centre.x() - side / 2, centre.y() - side / 2, side, side};
}

std::optional<double> sanitized(std::optional<double> progress)
{
    if (progress && !std::isfinite(*progress))
        return 0.0;
    return progress;
}

bool isActivationKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

} // namespace

ScanOrb::ScanOrb(OrbDisplay display, OrbMetrics metrics, std::function<void()> action,
                 QWidget* parent, AnimationDriver* driver)
    : QAbstractButton(parent), m_display(std::move(display)), m_metrics(metrics),
      m_action(std::move(action)), m_breathe(new AnimatedValue(this, 0, driver)),
      m_halo(new AnimatedValue(this, 0, driver)), m_progress(new AnimatedValue(this, 0, driver)),
      m_press(new AnimatedValue(this, 0, driver))
{
    m_display.progress = sanitized(m_display.progress);
    m_progress->set(m_display.progress.value_or(0));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_NoSystemBackground);
    connect(this, &QAbstractButton::clicked, this, &ScanOrb::perform);
    connect(this, &QAbstractButton::pressed, this, [this] {
        if (reduceMotion())
            m_press->set(1);
        else
            m_press->animateTo(1, Animation::spring(0.22, 0.55));
    });
    connect(this, &QAbstractButton::released, this, [this] {
        if (reduceMotion())
            m_press->set(0);
        else
            m_press->animateTo(0, Animation::spring(0.22, 0.55));
    });
    syncFocusAndAccessibility(nullptr);
}

ScanOrb::~ScanOrb() = default;

double ScanOrb::margin() const
{
    const double s = m_metrics.scale();
    return std::ceil((m_metrics.haloDiameter - m_metrics.bezelDiameter) / 2 + s * 12);
}

QSize ScanOrb::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_metrics.bezelDiameter + 2 * margin()));
    return {side, side};
}

QRectF ScanOrb::orbRect() const
{
    const double m = margin();
    return {m, m, m_metrics.bezelDiameter, m_metrics.bezelDiameter};
}

bool ScanOrb::reduceMotion() const
{
    return accessibility(this).reduceMotion();
}
bool ScanOrb::reduceTransparency() const
{
    return accessibility(this).reduceTransparency();
}

void ScanOrb::setDisplay(const OrbDisplay& incoming)
{
    OrbDisplay display = incoming;
    display.progress = sanitized(display.progress);
    if (display == m_display)
        return;
    const OrbDisplay previous = m_display;
    m_display = display;

    if (m_display.progress) {
        if (!previous.progress || reduceMotion())
            m_progress->set(*m_display.progress);
        else
            m_progress->animateTo(*m_display.progress, Animation::linear(0.2));
    }
    if (isVisible()) {
        const bool rm = reduceMotion(), rt = reduceTransparency();
        if ((previous.breathes() && !rm) != (m_display.breathes() && !rm))
            restartBreathing();
        if (previous.progress.has_value() != m_display.progress.has_value() ||
            (previous.glows && !rm && !rt) != (m_display.glows && !rm && !rt))
            restartHalo();
    }
    syncFocusAndAccessibility(&previous);
    update();
}

void ScanOrb::syncFocusAndAccessibility(const OrbDisplay* previous)
{
    setEnabled(m_display.isEnabled);
    setFocusPolicy(m_display.isEnabled ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleName(m_display.accessibilityLabel);
    setAccessibleDescription(m_display.accessibilityValue());
    // Qt has no announcement call: screen readers follow name and value changes instead.
    const bool nameChanged =
        previous && previous->accessibilityLabel != m_display.accessibilityLabel;
    const bool valueChanged =
        previous && previous->accessibilityValue() != m_display.accessibilityValue();
    if (nameChanged) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    if (valueChanged) {
        QAccessibleValueChangeEvent event(this, m_display.accessibilityValue());
        QAccessible::updateAccessibility(&event);
    }
    if (nameChanged || valueChanged)
        emit spokenTextChanged(nameChanged ? m_display.accessibilityLabel : QString(),
                               valueChanged ? m_display.accessibilityValue() : QString());
    if (m_display.claimsDefaultFocus && m_display.isEnabled && isVisible() && window() &&
        !window()->focusWidget())
        setFocus(Qt::OtherFocusReason);
}

void ScanOrb::watchPreferences()
{
    AccessibilityPreferences* prefs = &accessibility(this);
    if (m_watched == prefs)
        return;
    if (m_watched)
        disconnect(m_watched, nullptr, this, nullptr);
    m_watched = prefs;
    connect(prefs, &AccessibilityPreferences::reduceMotionChanged, this, [this] {
        restartBreathing();
        restartHalo();
        update();
    });
    connect(prefs, &AccessibilityPreferences::reduceTransparencyChanged, this, [this] {
        restartHalo();
        update();
    });
}

void ScanOrb::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    watchPreferences();
    m_breathe->set(0);
    m_halo->set(0);
    restartBreathing();
    restartHalo();
    syncFocusAndAccessibility(nullptr);
}

void ScanOrb::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::ParentChange && isVisible())
        watchPreferences();
}

void ScanOrb::restartBreathing()
{
    m_breathingWanted = m_display.breathes() && !reduceMotion();
    if (m_breathingWanted)
        m_breathe->animateTo(1,
                             Animation::easeInOut(Motion::scanPulseDuration).repeatForever(true));
    else
        m_breathe->animateTo(0, Animation::easeInOut(0.2));
}

void ScanOrb::restartHalo()
{
    m_haloWanted = m_display.glows && !reduceMotion() && !reduceTransparency();
    if (!m_haloWanted) {
        m_halo->set(1);
        return;
    }
    m_halo->set(0);
    const double duration =
        m_display.progress ? Motion::haloScanPulseDuration : Motion::haloBreatheDuration;
    m_halo->animateTo(1, Animation::easeInOut(duration).repeatForever(true));
}

bool ScanOrb::isBreathing() const
{
    return m_breathingWanted && m_breathe->isAnimating();
}
bool ScanOrb::isHaloPulsing() const
{
    return m_haloWanted && m_halo->isAnimating();
}

double ScanOrb::bodyScale() const
{
    double scale = 1;
    if (m_display.breathes() && !reduceMotion())
        scale *= 1 + (Motion::scanPulseScale - 1) * std::clamp(m_breathe->value(), 0.0, 1.0);
    if (!reduceMotion())
        scale *= 1 - 0.06 * m_press->value();
    return scale;
}

double ScanOrb::haloOpacity() const
{
    return Motion::haloOpacityLow + (1 - Motion::haloOpacityLow) * m_halo->value();
}

double ScanOrb::drawnProgress() const
{
    return m_display.progress ? std::clamp(m_progress->value(), 0.0, 1.0) : 0.0;
}

double ScanOrb::labelPointSize() const
{
    const double l = m_metrics.labelSize();
    return graphemeCount(m_display.actionLabel) < 11 ? l : l * 0.72;
}

bool ScanOrb::hitButton(const QPoint& pos) const
{
    const QRectF r = orbRect();
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - r.center();
    return d.x() * d.x() + d.y() * d.y() <= (r.width() / 2) * (r.width() / 2);
}

void ScanOrb::perform()
{
    if (m_display.isEnabled && m_action)
        m_action();
}

void ScanOrb::keyPressEvent(QKeyEvent* event)
{
    if (!isActivationKey(event->key())) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    if (!m_display.isEnabled) {
        event->ignore();
        return;
    }
    event->accept();
    if (!event->isAutoRepeat())
        perform();
}

void ScanOrb::keyReleaseEvent(QKeyEvent* event)
{
    if (isActivationKey(event->key())) {
        // Taken here so the button base never turns the release into a second click.
        event->setAccepted(m_display.isEnabled);
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void ScanOrb::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const ThemeColors& c = themeColors(this);
    const bool rt = reduceTransparency();
    const double s = m_metrics.scale();
    const double B = m_metrics.bezelDiameter, D = m_metrics.orbDiameter, H = m_metrics.haloDiameter;
    const QRectF bezel = orbRect();
    const QPointF centre = bezel.center();

    const double scale = bodyScale();
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
    p.setOpacity(m_display.isEnabled ? 1.0 : OrbGlass::disabledOpacity);

    // Halo.
    if (m_display.glows) {
        if (rt) {
            PaintKit::strokeInside(p, bezel, B / 2, 1, c.accentRing);
        } else {
            QRadialGradient glow(centre, H / 2);
            glow.setColorAt(0, PaintKit::withOpacity(c.accent2, 0.45));
            glow.setColorAt(0.45, PaintKit::withOpacity(c.accent2, 0.16));
            glow.setColorAt(0.72, PaintKit::withOpacity(c.accent2, 0));
            glow.setColorAt(1, PaintKit::withOpacity(c.accent2, 0));
            p.save();
            p.setOpacity(p.opacity() * haloOpacity());
            p.fillPath(circle(square(centre, H)), glow);
            p.restore();
        }
    }

    // Bezel with its contact shadow.
    PaintKit::drawShadow(p, circle(bezel), OrbGlass::contactShadow(), s * 15, {0, s * 8});
    const AngularGradientSpec ring =
        m_display.usesReadyBezel ? OrbGlass::bezelReady(c) : OrbGlass::bezel(c);
    p.fillPath(circle(bezel), ring.in(bezel));
    PaintKit::strokeInside(p, bezel, B / 2, 0.5, QColor(255, 255, 255, 77));

    // Face.
    const QRectF face = square(centre, D);
    PaintKit::drawShadow(p, circle(face), QColor(0, 0, 0, 115), s * 5, {0, s * 4});
    p.save();
    p.setClipPath(circle(face));
    p.fillPath(circle(face), OrbGlass::fill(c, D).in(face));
    {
        QLinearGradient rim(face.topLeft(), QPointF(face.left(), face.center().y()));
        rim.setColorAt(0, OrbGlass::innerTopRim());
        rim.setColorAt(1, QColor(255, 255, 255, 0));
        PaintKit::strokeInside(p, face, D / 2, s * 3, rim);
    }
    {
        const QRectF shade(face.left(), face.bottom() - D * 0.42, D, D * 0.42);
        QLinearGradient g(shade.topLeft(), shade.bottomLeft());
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(1, OrbGlass::innerBottomShade());
        p.fillPath(circle(shade), g);
    }
    {
        const QRectF hl(centre.x() - D * 0.26, face.top() + D * 0.09, D * 0.52, D * 0.26);
        QLinearGradient g(hl.topLeft(), hl.bottomLeft());
        g.setColorAt(0, QColor(255, 255, 255, 178));
        g.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillPath(circle(hl), g);
    }
    if (m_press->value() > 0) // pressed: 6 % darker
        p.fillPath(circle(face), QColor(0, 0, 0, static_cast<int>(15 * m_press->value())));
    p.restore();

    // Progress ring along the middle of the bezel band.
    if (m_display.progress) {
        const double progress = drawnProgress();
        if (progress > 0) {
            QPen pen(c.onAccent, m_metrics.ringWidth(), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawArc(square(centre, m_metrics.ringDiameter()), 90 * 16,
                      -static_cast<int>(std::round(progress * 360 * 16)));
        }
    }

    // Label: full size under 11 characters, wrapped to three lines, shrinking to 3/4.
    const double L = m_metrics.labelSize();
    const double width = D * 0.84;
    QFont font = p.font();
    font.setWeight(QFont::DemiBold);
    const double base = labelPointSize();
    QRectF textRect;
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
    for (double f = 1.0; f >= 0.749; f -= 0.05) {
        font.setPixelSize(std::max(1, static_cast<int>(std::round(base * f))));
        const QFontMetricsF fm(font);
        textRect = fm.boundingRect(QRectF(0, 0, width, 1000), flags, m_display.actionLabel);
        if (textRect.height() <= fm.lineSpacing() * 3 + 0.5 && textRect.width() <= width + 0.5)
            break;
    }
    const QFontMetricsF fm(font);
    const double labelHeight = std::min(textRect.height(), fm.lineSpacing() * 3);
    QRectF labelBox(centre.x() - width / 2, centre.y() - labelHeight / 2, width, labelHeight);
    if (m_display.progress)
        labelBox.translate(0, -0.6 * L);
    p.setFont(font);
    p.setPen(OrbGlass::labelShadow());
    p.drawText(labelBox.translated(0, 1), flags, m_display.actionLabel);
    p.setPen(c.onAccent);
    p.drawText(labelBox, flags, m_display.actionLabel);

    if (m_display.progress) {
        QFont mono = QFont(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(std::max(1, static_cast<int>(std::round(m_metrics.percentSize()))));
        mono.setWeight(QFont::Medium);
        p.setFont(mono);
        p.setPen(PaintKit::withOpacity(c.onAccent, 0.85));
        const QString percent = QString::number(roundedPercent(*m_display.progress)) + '%';
        p.drawText(QRectF(bezel.left(), bezel.top() + B * 0.56, B, QFontMetricsF(mono).height()),
                   Qt::AlignHCenter | Qt::AlignTop, percent);
    }

    // Keyboard focus: a ring just outside the bezel.
    if (hasFocus()) {
        p.setOpacity(1);
        p.setPen(QPen(c.accentRing, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(bezel.adjusted(-3, -3, 3, 3));
    }
}

} // namespace varnelle
