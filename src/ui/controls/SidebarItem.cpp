/*
 * Draws one selectable row of a section list and reports it to assistive technology. Selection,
 * badge and hover live in plain members; their setters ignore an unchanged value and otherwise
 * store it and ask for a repaint, and paintEvent() reads them all afresh. The badge's movement is
 * a phase from 0 to 1 held by an animated value: startBadgePulse() sets it going or parks it, and
 * painting turns it into size and opacity. The pulse first starts in showEvent(), not in the
 * constructor. A click does not change the selection here; the owner calls setSelected().
 */
#include "ui/controls/SidebarItem.h"

#include "core/text/QtStrings.h"
#include "ui/motion/AnimationDriver.h"
#include "ui/surfaces/IconTile.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ColorContrast.h"
#include "ui/theme/DesignTokens.h"
#include "ui/theme/PaintKit.h"

#include <QPainter>

namespace varnelle {

namespace {
// Across the row these add up from the left: the bar starts at 8, the tile at 8 + 3 + 12 = 23 and
// ends at 49, and the title starts at 49 + 12 = 61.
constexpr double kItemPadding = 8;
constexpr double kItemGap = 12;
constexpr double kBarWidth = 3;
constexpr double kItemBarHeight = 18;
constexpr double kTile = 26;
constexpr double kBadge = 9;

} // namespace

SidebarItem::SidebarItem(Section section, bool isSelected, bool showsActivityBadge, QWidget* parent,
                         AnimationDriver* driver)
    : QAbstractButton(parent), m_section(section), m_isSelected(isSelected),
      m_showsBadge(showsActivityBadge), m_badge(new AnimatedValue(this, 0.0, driver)),
      m_focusRing(new FocusRing(this))
{
    installAccessibleElements();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setText(qs(sidebarTitle(section)));
    // Named by what it shows (a person using voice control says what they see); the page's
    // full title, where it differs, is its description.
    setAccessibleName(text());
    if (const QString full = qs(title(section)); full != text())
        setAccessibleDescription(full);
}

AccessibleInfo SidebarItem::accessibleInfo() const
{
    AccessibleInfo info;
    // One of the rows is the page shown: a reader says which only of a radio button's
    // checked state (not of a button's selected state).
    info.role = QAccessible::RadioButton;
    info.name = accessibleName();
    info.value = accessibilityValue();
    info.checked = m_isSelected;
    return info;
}

void SidebarItem::setSelected(bool selected)
{
    if (selected == m_isSelected)
        return;
    // Stored before the notification, so that a reader asking accessibleInfo() in answer to it
    // gets the new checked state.
    m_isSelected = selected;
    notifyAccessibleChange(this, QAccessible::StateChanged);
    update();
}

void SidebarItem::setShowsActivityBadge(bool shows)
{
    if (shows == m_showsBadge)
        return;
    m_showsBadge = shows;
    notifyAccessibleChange(this, QAccessible::ValueChanged);
    // Reads m_showsBadge, so it has to come after the assignment above.
    startBadgePulse();
    update();
}

void SidebarItem::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    update();
}

QColor SidebarItem::backgroundFill(const ThemeColors& colors, bool isSelected, bool isHovering)
{
    // The selected row's tint is laid on the panel, not on whatever glow the glass sidebar
    // shows through: over a lavender glow its label would read at barely 4:1.
    if (isSelected)
        return composited(colors.accentSoft, colors.panel);
    if (isHovering)
        return colors.surfaceHover;
    return QColor(Qt::transparent);
}

double SidebarItem::badgePhase() const
{
    return m_badge->value();
}

bool SidebarItem::isBadgeBreathing() const
{
    return m_badge->isAnimating();
}

QString SidebarItem::accessibilityValue() const
{
    return m_showsBadge ? QStringLiteral("Running") : QString();
}

QRectF SidebarItem::tileRect() const
{
    const double x = kItemPadding + kBarWidth + kItemGap;
    return QRectF(x, (height() - kTile) / 2.0, kTile, kTile);
}

QRectF SidebarItem::badgeRect() const
{
    const QRectF tile = tileRect();
    // Pushes the badge 3 beyond the tile's top and right edges: with the tile ending at 49, the
    // badge spans 43 to 52.
    return QRectF(tile.right() - kBadge + 3, tile.top() - 3, kBadge, kBadge);
}

QSize SidebarItem::sizeHint() const
{
    return QSize(static_cast<int>(Layout::sidebarWidth - 2 * Spacing::md),
                 static_cast<int>(Layout::sidebarItemHeight));
}

void SidebarItem::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    AccessibilityPreferences* prefs = &accessibility(this);
    // A row can be shown many times. Connecting only when the preferences object differs from the
    // watched one keeps a single connection, so one change restarts the pulse once.
    if (prefs != m_watched) {
        if (m_watched)
            disconnect(m_watched, nullptr, this, nullptr);
        m_watched = prefs;
        connect(prefs, &AccessibilityPreferences::reduceMotionChanged, this,
                [this] { startBadgePulse(); });
    }
    startBadgePulse();
}

void SidebarItem::startBadgePulse()
{
    // A hidden badge and Reduce Motion both park the phase at 1, which paints as full size and
    // full opacity.
    if (!m_showsBadge || accessibility(this).reduceMotion()) {
        m_badge->set(1.0);
        return;
    }
    // Goes back to the small end first; from a phase parked at 1 there would be no distance to
    // animate.
    m_badge->set(0.0);
    m_badge->animateTo(1.0, Animation::easeInOut(1.1).repeatForever(true));
}

void SidebarItem::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void SidebarItem::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void SidebarItem::paintEvent(QPaintEvent*)
{
    const ThemeColors& c = themeColors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF full(rect());

    const QColor bg = backgroundFill(c, m_isSelected, m_hovering);
    if (bg.alpha() > 0)
        PaintKit::fillShape(p, PaintKit::continuousRoundedRect(full, 8), bg);

    if (m_isSelected) {
        const QRectF bar(kItemPadding, (height() - kItemBarHeight) / 2.0, kBarWidth,
                         kItemBarHeight);
        PaintKit::fillShape(p, PaintKit::continuousRoundedRect(bar, 2), c.accent);
    }

    const QRectF tile = tileRect();
    IconTilePainter::paint(p, tile.topLeft(), IconTilePainter::sidebarLook(c, m_isSelected),
                           symbolName(m_section));

    if (m_showsBadge) {
        const double phase = badgePhase();
        // Phase 0 gives a diameter of 9 × 0.6 = 5.4 at opacity 0.55; phase 1 gives the full 9 at
        // opacity 1.
        const double scale = 0.6 + 0.4 * phase;
        const double opacity = 0.55 + 0.45 * phase;
        const QRectF b = badgeRect();
        const double d = kBadge * scale;
        // The save and restore keep the badge's opacity from fading the title drawn after it.
        p.save();
        p.setOpacity(opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent2);
        p.drawEllipse(QRectF(b.center().x() - d / 2, b.center().y() - d / 2, d, d));
        p.restore();
    }

    const double textX = tile.right() + kItemGap;
    // What remains after 61 on the left and 8 on the right, so a row 200 wide leaves 131; a row
    // narrower than 69 gets 0 rather than a negative width.
    const double available = std::max(0.0, width() - textX - kItemPadding);
    const auto& fitted = m_title.fitted(text(), AppFont::subhead(), available, 0.9);
    // Measured with the fitted font, not the one asked for, so that a title whose font was changed
    // to fit is still centred vertically.
    const QFontMetricsF fm(fitted.font);
    const double baseline = (height() - fm.height()) / 2.0 + fm.ascent();
    m_title.draw(p, QPointF(textX, baseline), fitted.text, fitted.font,
                 m_isSelected ? c.accentText : c.fg);
    if (showsFocusRing())
        PaintKit::drawFocusRing(p, full, 8, c.accentText);
}

} // namespace varnelle
