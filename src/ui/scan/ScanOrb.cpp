#include "ui/scan/ScanOrb.h"

#include "ui/motion/AnimationDriver.h"
#include "ui/surfaces/KeptBackdrop.h"
#include "ui/surfaces/OrbGlass.h"
#include "ui/theme/AccessibilityPreferences.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/DesignTokens.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeHost.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <tuple>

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

// The halo is a radial gradient under a Gaussian blur. A blurred radially symmetric profile is
// again radial, so the blur is folded into the gradient's stops: the profile (accent2's opacity
// by radius) convolved with the blur along the radius.
QRadialGradient blurredHalo(QPointF centre, double radius, double sigma, const QColor& tint)
{
    auto profile = [radius](double r) {
        const double t = r / radius;
        if (t < 0 || t >= 0.72)
            return 0.0;
        if (t < 0.45)
            return 0.45 + (0.16 - 0.45) * t / 0.45;
        return 0.16 * (1 - (t - 0.45) / 0.27);
    };
    const double outer = radius * 0.72 + 2.5 * sigma;
    QRadialGradient gradient(centre, outer);
    using Key = std::tuple<QRgb, double, double>;
    static std::map<Key, QGradientStops> cache;
    const Key key{tint.rgba(), radius, sigma};
    if (auto it = cache.find(key); it != cache.end()) {
        gradient.setStops(it->second);
        return gradient;
    }
    if (cache.size() >= 16)
        cache.clear();
    constexpr int stops = 24;
    for (int i = 0; i <= stops; ++i) {
        const double r = outer * i / stops;
        double sum = 0, weight = 0;
        for (int k = -12; k <= 12; ++k) {
            const double dr = sigma * k / 4.0;
            const double w = std::exp(-0.5 * (k / 4.0) * (k / 4.0));
            sum += w * profile(std::abs(r + dr));
            weight += w;
        }
        gradient.setColorAt(static_cast<double>(i) / stops,
                            PaintKit::withOpacity(tint, sigma > 0 ? sum / weight : profile(r)));
    }
    cache.emplace(key, gradient.stops());
    return gradient;
}

struct LabelLines {
    QFont font;
    QStringList lines;
    bool fits = true;
};

// Word-wraps `text` into at most `maxLines` lines of `width`, trying sizes from `size` down to
// 3/4 of the design's own size (further than 3/4 of `size` when a large desktop font has
// scaled it up, since the orb keeps its size); at the smallest size the last line is elided.
LabelLines fitLabel(const QString& text, double size, double width, int maxLines)
{
    LabelLines out;
    qsizetype lastStart = 0;
    const double smallest = 0.75 / AppFont::textScale() - 1e-3;
    for (double f = 1.0; f >= smallest; f -= 0.05) {
        out.font = AppFont::system(size * f, QFont::DemiBold);
        out.lines.clear();
        QTextLayout layout(text, out.font);
        layout.beginLayout();
        bool overflow = false;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (out.lines.size() == maxLines) {
                overflow = true;
                break;
            }
            lastStart = line.textStart();
            out.lines << text.mid(line.textStart(), line.textLength()).trimmed();
            if (line.naturalTextWidth() > width + 0.5)
                overflow = true;
        }
        layout.endLayout();
        out.fits = !overflow;
        if (out.fits)
            return out;
    }
    // Still too long at the smallest size: cut the last line short.
    const QFontMetricsF fm(out.font);
    if (!out.lines.isEmpty())
        out.lines.back() = fm.elidedText(text.mid(lastStart).trimmed(), Qt::ElideRight, width);
    return out;
}

// The label's lines for a text and size, beside the percentage or not. Laying text out is the
// dearest part of a frame and labels change rarely, so the few recent ones are kept.
const LabelLines& orbLabel(const QString& text, double size, double width, bool besidePercent)
{
    using Key = std::tuple<QString, double, double, bool>;
    static std::map<Key, LabelLines> cache;
    const Key key{text, size, width, besidePercent};
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    if (cache.size() >= 32)
        cache.clear();
    LabelLines lines = fitLabel(text, size, width, besidePercent ? 1 : 3);
    if (besidePercent && !lines.fits)
        lines = fitLabel(text, size, width, 2);
    return cache.emplace(key, std::move(lines)).first->second;
}

std::int64_t steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool isActivationKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

} // namespace

ScanOrb::ScanOrb(OrbDisplay display, OrbMetrics metrics, std::function<void()> action,
                 QWidget* parent, AnimationDriver* driver)
    : QAbstractButton(parent), m_display(std::move(display)), m_metrics(metrics),
      m_action(std::move(action)), m_clock(steadyMilliseconds),
      m_breathe(new AnimatedValue(this, 0, driver)), m_halo(new AnimatedValue(this, 0, driver)),
      m_progress(new AnimatedValue(this, 0, driver)), m_press(new AnimatedValue(this, 0, driver)),
      m_backdrop(new KeptBackdrop(this))
{
    m_display.progress = sanitized(m_display.progress);
    m_progress->set(m_display.progress.value_or(0));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_NoSystemBackground);
    FocusIndicator::markDrawsOwnRing(this); // a round ring around the bezel
    // The breathing and the halo's pulse change the drawing slowly: they are drawn in steps,
    // repaint only when the step shown moves on, and sleep until the next one is due.
    m_breathe->setSteps([this](double b) { return diameterStep(b); }, [this] { update(); });
    m_halo->setSteps([this](double h) { return haloStep(h); }, [this] { update(); });
    // Both are there for looks only: they rest while the window is not the active one, hidden
    // or minimised, and carry on from the same phase when it comes back. The progress ring and
    // a press are no ambient motion and always move.
    m_breathe->setPausedWhileAway(true);
    m_halo->setPausedWhileAway(true);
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
    // The blurred halo reaches 0.72 of its radius plus two and a half blur radii.
    const double halo = m_metrics.haloDiameter / 2 * 0.72 + 2.5 * s * 10;
    return std::ceil(std::max(halo - m_metrics.bezelDiameter / 2, s * 24));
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
    // A Stop that turns into the next action as its work ends: a press already on its way was
    // meant for the Stop the person saw.
    if (previous.verb == OrbVerb::stop &&
        (previous.actionLabel != m_display.actionLabel || previous.verb != m_display.verb) &&
        (hasFocus() || underMouse()))
        m_actionChangedAt = m_clock();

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
    // A disabled control hands the keyboard to its neighbour. An orb that goes inert while it
    // has the keyboard (a Stop pressed, "stopping…" until the work ends) keeps it instead, so a
    // second press lands nowhere rather than on whatever follows; it takes no press meanwhile
    // (`perform` and the keys read the display), and lets the keyboard go once it moves on.
    const bool keepsKeyboard = !m_display.isEnabled && hasFocus();
    setEnabled(m_display.isEnabled || keepsKeyboard);
    setFocusPolicy(m_display.isEnabled || keepsKeyboard ? Qt::StrongFocus : Qt::NoFocus);
    // A control with the focus is not renamed, nor described anew, as its work moves on (a
    // reader speaks each such change over whatever the person does): the name leaves the
    // progress out, and the progress is told as news through the window's live region.
    setAccessibleName(orbSpokenName(m_display));
    setAccessibleDescription(QString());
    if (previous && orbSpokenName(*previous) != orbSpokenName(m_display))
        emit spokenTextChanged(orbSpokenName(m_display));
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

double ScanOrb::breathScaleAt(double breathe) const
{
    if (!m_display.breathes() || reduceMotion())
        return 1;
    return 1 + (Motion::scanPulseScale - 1) * std::clamp(breathe, 0.0, 1.0);
}

double ScanOrb::bodyScale() const
{
    // While it breathes, at the bezel's diameter shown, in whole device pixels.
    const double breath = m_breathe->isAnimating()
                              ? static_cast<double>(m_breathe->shownStep()) /
                                    (m_metrics.bezelDiameter * devicePixelRatioF())
                              : breathScaleAt(m_breathe->value());
    return reduceMotion() ? breath : breath * (1 - 0.06 * m_press->value());
}

double ScanOrb::haloOpacityAt(double halo)
{
    return Motion::haloOpacityLow + (1 - Motion::haloOpacityLow) * halo;
}

double ScanOrb::haloOpacity() const
{
    // While it pulses, at the twentieth shown.
    if (m_halo->isAnimating() && haloStep(m_halo->value()) >= 0)
        return static_cast<double>(m_halo->shownStep()) / kHaloSteps;
    return haloOpacityAt(m_halo->value());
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

double ScanOrb::labelWidth() const
{
    return m_metrics.orbDiameter * 0.84;
}

QStringList ScanOrb::labelLines() const
{
    return orbLabel(m_display.actionLabel, labelPointSize(), labelWidth(),
                    m_display.progress.has_value())
        .lines;
}

bool ScanOrb::hitButton(const QPoint& pos) const
{
    const QRectF r = orbRect();
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - r.center();
    return d.x() * d.x() + d.y() * d.y() <= (r.width() / 2) * (r.width() / 2);
}

void ScanOrb::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(steadyMilliseconds);
    m_actionChangedAt.reset();
}

bool ScanOrb::isGuardingPresses() const
{
    return m_actionChangedAt && m_clock() - *m_actionChangedAt < pressGuard;
}

void ScanOrb::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    // Brought to the orb after the change (by Tab, by a reader, by the page moving on): the
    // person meets what it offers now. A click gives the orb the keyboard on its way to the
    // press it may have to ignore, and the window coming back is no move of the keyboard.
    const auto reason = event->reason();
    if (reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason &&
        reason != Qt::PopupFocusReason)
        m_actionChangedAt.reset();
}

void ScanOrb::mousePressEvent(QMouseEvent* event)
{
    if (isGuardingPresses()) {
        event->accept(); // not pressed, so its release clicks nothing
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void ScanOrb::perform()
{

    if (m_display.isEnabled && m_action)
        m_action();
}

void ScanOrb::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    // An inert orb kept only for the keyboard is not found again by Tab. Its window going
    // inactive is no move of the keyboard: the orb has it again when the window comes back.
    if (!m_display.isEnabled && event->reason() != Qt::ActiveWindowFocusReason &&
        event->reason() != Qt::PopupFocusReason)
        syncFocusAndAccessibility(nullptr);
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
    if (!event->isAutoRepeat() && !isGuardingPresses())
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

void ScanOrb::paintHalo(QPainter& p) const
{
    const ThemeColors& c = themeColors(this);
    const double B = m_metrics.bezelDiameter, H = m_metrics.haloDiameter;
    const QRectF bezel = orbRect();
    const QPointF centre = bezel.center();
    if (reduceTransparency()) {
        PaintKit::strokeInside(p, bezel, B / 2, 1, c.accentRing);
        return;
    }
    const QRadialGradient glow = blurredHalo(centre, H / 2, m_metrics.scale() * 10, c.accent2);
    p.fillRect(square(centre, 2 * glow.radius()), glow);
}

void ScanOrb::paintBody(QPainter& p) const
{
    const ThemeColors& c = themeColors(this);
    const double s = m_metrics.scale();
    const double B = m_metrics.bezelDiameter, D = m_metrics.orbDiameter;
    const QRectF bezel = orbRect();
    const QPointF centre = bezel.center();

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

    // Label: full size under 11 characters, wrapped, shrinking to 3/4 before the last line is
    // cut short. Beside the percentage it keeps to one line where it can (two at most), so the
    // two never overlap with the wider desktop faces; otherwise it may take three lines.
    const double L = m_metrics.labelSize();
    const double width = labelWidth();
    const LabelLines& lines =
        orbLabel(m_display.actionLabel, labelPointSize(), width, m_display.progress.has_value());
    const QFontMetricsF fm(lines.font);
    const double lineHeight = fm.lineSpacing();
    double y = centre.y() - lineHeight * static_cast<double>(lines.lines.size()) / 2;
    if (m_display.progress)
        y -= 0.6 * L;
    p.save();
    p.setFont(lines.font);
    // A disabled orb's label is not faded with the rest: white on the faded face still reads at
    // 4.5:1 in both palettes, where a faded white did not. It has no shadow to blur it.
    if (!m_display.isEnabled)
        p.setOpacity(1);
    for (const QString& line : lines.lines) {
        const QRectF box(centre.x() - width / 2, y, width, lineHeight);
        if (m_display.isEnabled) {
            p.setPen(OrbGlass::labelShadow());
            p.drawText(box.translated(0, 1), Qt::AlignCenter, line);
        }
        p.setPen(c.onAccent);
        p.drawText(box, Qt::AlignCenter, line);
        y += lineHeight;
    }
    p.restore();

    if (m_display.progress) {
        const QFont mono = AppFont::monospaced(m_metrics.percentSize(), QFont::Medium);
        p.setFont(mono);
        p.setPen(PaintKit::withOpacity(c.onAccent, 0.85));
        const QString percent = QString::number(orbRoundedPercent(*m_display.progress)) + '%';
        p.drawText(QRectF(bezel.left(), bezel.top() + B * 0.56, B, QFontMetricsF(mono).height()),
                   Qt::AlignHCenter | Qt::AlignTop, percent);
    }
}

// What is drawn changes only in steps: the bezel's diameter by a whole device pixel (its edge
// by half a pixel, which antialiasing shows as a shade of the edge's pixels) and the halo's
// strength by a twentieth (its brightest point by about three levels of 255). Finer steps look
// the same over a pulse of seconds and would only cost frames: each one repaints the orb, its
// halo and everything under them.
long ScanOrb::diameterStep(double breathe) const
{
    const double diameter = breathScaleAt(breathe) * m_metrics.bezelDiameter * devicePixelRatioF();
    return std::lround(std::clamp(diameter, 0.0, 1e6));
}

long ScanOrb::haloStep(double halo) const
{
    if (!m_display.glows || reduceTransparency())
        return -1;
    return std::lround(std::clamp(haloOpacityAt(halo), 0.0, 1.0) * kHaloSteps);
}

ScanOrb::FrameSteps ScanOrb::shownSteps() const
{
    return {m_breathe->shownStep(), m_halo->shownStep()};
}

ScanOrb::FrameSteps ScanOrb::stepsByTheClock() const
{
    return {diameterStep(m_breathe->value()), haloStep(m_halo->value())};
}

const QImage& ScanOrb::layer(bool halo) const
{
    // Drawn at the largest breathing scale, so a breathing frame only ever shrinks it a little.
    const qreal resolution = devicePixelRatioF() * Motion::scanPulseScale;
    LayerKey key{halo ? OrbDisplay{} : m_display,
                 themeColors(this),
                 reduceTransparency(),
                 resolution,
                 size(),
                 halo ? 0.0 : drawnProgress(),
                 !halo && hasFocus()};
    Layer& cached = halo ? m_haloLayer : m_bodyLayer;
    if (cached.key && *cached.key == key)
        return cached.image;
    QImage image(PaintKit::pixelExtent(width() * resolution),
                 PaintKit::pixelExtent(height() * resolution), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(resolution);
    image.fill(Qt::transparent);
    {
        QPainter lp(&image);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setRenderHint(QPainter::TextAntialiasing);
        if (halo) {
            paintHalo(lp);
        } else {
            paintBody(lp);
            paintFocusRing(lp);
        }
    }
    cached = Layer{std::move(key), std::move(image)};
    return cached.image;
}

QImage ScanOrb::breathFrame(bool halo, double scale) const
{
    // A copy, which shares its pixels: the layers may be drawn again meanwhile.
    const QImage source = layer(halo);
    const qint64 key = source.cacheKey();
    // Frames of a layer drawn before (another label, palette or size) are not shown again.
    std::erase_if(m_breathFrames,
                  [&](const BreathFrame& f) { return f.halo == halo && f.layer != key; });
    auto seen = std::find_if(m_breathFrames.begin(), m_breathFrames.end(),
                             [&](const auto& f) { return f.halo == halo && f.scale == scale; });
    if (seen == m_breathFrames.end()) {
        m_breathFrames.push_back(BreathFrame{halo, key, scale, QImage()});
        return {};
    }
    if (!seen->image.isNull())
        return seen->image;
    const qreal dpr = devicePixelRatioF();
    QImage image(PaintKit::pixelExtent(width() * dpr), PaintKit::pixelExtent(height() * dpr),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        // The same drawing a frame would make of the layer, on nothing.
        QPainter fp(&image);
        fp.setRenderHint(QPainter::Antialiasing);
        fp.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre = orbRect().center();
        fp.translate(centre);
        fp.scale(scale, scale);
        fp.translate(-centre);
        fp.drawImage(QRectF(rect()), source);
    }
    seen->image = std::move(image);
    return seen->image;
}

int ScanOrb::keptFrameCount() const
{
    return static_cast<int>(std::count_if(m_breathFrames.begin(), m_breathFrames.end(),
                                          [](const auto& f) { return !f.image.isNull(); }));
}

void ScanOrb::setKeepsBreathFrames(bool keeps)
{
    m_keepsBreathFrames = keeps;
    update();
}

void ScanOrb::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bezel = orbRect();
    const QPointF centre = bezel.center();
    const double scale = bodyScale();
    const double opacity = m_display.isEnabled ? 1.0 : OrbGlass::disabledOpacity;
    const double haloAlpha = reduceTransparency() ? 1.0 : haloOpacity();
    const auto scaled = [&] {
        p.translate(centre);
        p.scale(scale, scale);
        p.translate(-centre);
        p.setOpacity(opacity);
    };

    // A breathing orb is the same drawing at another scale frame after frame: it is drawn once
    // into layers and the layers are scaled (also at the breath's smallest step, so no frame of
    // the breath looks sharper than the others). A press or a moving progress ring is drawn
    // afresh.
    const bool fromLayers =
        (scale != 1.0 || isBreathing()) && m_press->value() == 0 && !m_progress->isAnimating();
    // The breath goes through the same few steps over and over: each step's scaled layers are
    // kept as pictures, and a frame lays them over the backdrop one pixel to one pixel.
    QImage halo, body; // copies that share the kept pictures' pixels
    if (fromLayers && m_keepsBreathFrames && isBreathing()) {
        body = breathFrame(false, scale);
        if (m_display.glows)
            halo = breathFrame(true, scale);
    }
    if (!body.isNull() && (!m_display.glows || !halo.isNull())) {
        PaintKit::paintInBands(p, event->rect(), devicePixelRatioF(), [&] {
            m_backdrop->paint(p, event->rect());
            if (!halo.isNull()) {
                p.setOpacity(opacity * haloAlpha);
                p.drawImage(QPointF(0, 0), halo);
            }
            p.setOpacity(opacity);
            p.drawImage(QPointF(0, 0), body);
        });
    } else if (fromLayers) {
        const QImage& halo = layer(true);
        const QImage& body = layer(false);
        PaintKit::paintInBands(p, event->rect(), devicePixelRatioF(), [&] {
            m_backdrop->paint(p, event->rect());
            scaled();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const QRectF whole(rect());
            if (m_display.glows) {
                p.setOpacity(opacity * haloAlpha);
                p.drawImage(whole, halo);
                p.setOpacity(opacity);
            }
            p.drawImage(whole, body);
        });
    } else {
        PaintKit::paintInBands(p, event->rect(), devicePixelRatioF(),
                               [&] { m_backdrop->paint(p, event->rect()); });
        p.save();
        scaled();
        if (m_display.glows) {
            p.save();
            p.setOpacity(p.opacity() * haloAlpha);
            paintHalo(p);
            p.restore();
        }
        paintBody(p);
        paintFocusRing(p);
        p.restore();
    }
}

void ScanOrb::paintFocusRing(QPainter& p) const
{
    // Keyboard focus: a solid ring just outside the bezel, in the text accent so that it
    // stands out from the halo behind it, parted from the rim by a band of the backdrop's own
    // colour: in the dark palette the rim is as pale as the ring, and only the band tells the
    // two apart.
    if (!hasFocus())
        return;
    const ThemeColors& c = themeColors(this);
    p.setOpacity(1);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.bg, 3));
    p.drawEllipse(orbRect().adjusted(-2.5, -2.5, 2.5, 2.5));
    p.setPen(QPen(c.accentText, 2.5));
    p.drawEllipse(orbRect().adjusted(-5.25, -5.25, 5.25, 5.25));
}

} // namespace varnelle
