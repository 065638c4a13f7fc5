#include "ui/controls/SidebarScanProgress.h"

#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {
constexpr double kProgressBarHeight = 3;
constexpr double kProgressGap = 2;

QFont statusFont()
{
    return AppFont::monospaced(10, QFont::Normal);
}
} // namespace

SidebarScanProgress::Status::Status(QString title, double progress) : title(std::move(title))
{
    if (!std::isfinite(progress) || progress <= 0)
        this->progress = 0;
    else
        this->progress = std::min(progress, 1.0);
}

int SidebarScanProgress::Status::percent() const
{
    return static_cast<int>(std::lround(progress * 100.0));
}

QString SidebarScanProgress::Status::statusLine() const
{
    return title + QStringLiteral(" \u00B7 ") + QString::number(percent()) + QLatin1Char('%');
}

QString SidebarScanProgress::Status::spokenLabel() const
{
    return title + QStringLiteral(", ") + QString::number(percent()) + QStringLiteral(" percent");
}

SidebarScanProgress::SidebarScanProgress(std::optional<Status> status, QWidget* parent)
    : ThemedWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(reservedHeight));
    // One name that stays while the run moves on: what runs and how far is its value.
    setAccessibleName(QStringLiteral("Scan progress"));
    setStatus(std::move(status));
}

void SidebarScanProgress::setStatus(std::optional<Status> status)
{
    // A reader reads what the bar says when it comes to it, and is told nothing as it moves:
    // the window's live region tells how far the run has come, at a pace a person can follow.
    if (status == m_status)
        return;
    m_status = std::move(status);
    update();
}

AccessibleInfo SidebarScanProgress::accessibleInfo() const
{
    AccessibleInfo info;
    info.role = QAccessible::ProgressBar;
    info.hidden = !m_status;
    info.name = accessibleName();
    if (m_status) {
        info.value = m_status->spokenLabel();
        info.range = AccessibleInfo::Range{static_cast<double>(m_status->percent()), 0, 100};
    }
    return info;
}

QRectF SidebarScanProgress::barRect() const
{
    const QFontMetricsF fm(statusFont());
    const double top = std::min(fm.height() + kProgressGap, reservedHeight - kProgressBarHeight);
    return QRectF(0, top, width(), kProgressBarHeight);
}

double SidebarScanProgress::fillWidth() const
{
    if (!m_status)
        return 0;
    return std::max(0.0, width() * m_status->progress);
}

QSize SidebarScanProgress::sizeHint() const
{
    // The status line whole; the bar takes whatever width the column gives.
    const double line =
        m_status ? QFontMetricsF(statusFont()).horizontalAdvance(m_status->statusLine().toUpper())
                 : 0.0;
    return QSize(std::max(minimumSizeHint().width(), PaintKit::pixelExtent(line)),
                 static_cast<int>(reservedHeight));
}

QSize SidebarScanProgress::minimumSizeHint() const
{
    return QSize(40, static_cast<int>(reservedHeight));
}

void SidebarScanProgress::paintEvent(QPaintEvent*)
{
    if (!m_status)
        return;
    const ThemeColors& c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const auto fitted =
        PaintKit::fitText(m_status->statusLine().toUpper(), statusFont(), width(), 0.7);
    PaintKit::drawTextLine(p, QPointF(0, QFontMetricsF(statusFont()).ascent()), fitted.text,
                           fitted.font, c.faint);

    const QRectF bar = barRect();
    p.fillPath(PaintKit::continuousRoundedRect(bar, bar.height() / 2),
               PaintKit::withOpacity(c.border, 0.7));
    const double w = fillWidth();
    if (w > 0) {
        const QRectF fill(bar.left(), bar.top(), w, bar.height());
        const QPainterPath shape = PaintKit::continuousRoundedRect(fill, bar.height() / 2);
        if (!reduceTransparency()) {
            // The whole bar's glow, blurred once and shown up to the fill's end, instead of a
            // new blur (and cache entry) for every percent.
            p.save();
            p.setClipRect(QRectF(-10, -10, fill.right() + 10 + 4, height() + 20),
                          Qt::IntersectClip);
            PaintKit::drawShadow(p, PaintKit::continuousRoundedRect(bar, bar.height() / 2), c.glow,
                                 5);
            p.restore();
        }
        p.fillPath(shape, PaintKit::linearGradient(bar, {0, 0.5}, {1, 0.5},
                                                   {{0.0, c.accent}, {1.0, c.accent2}}));
    }
}

} // namespace varnelle
