/*
 * Draws a pill with an optional symbol and a title, and acts as a button or a plain label
 * depending on whether the constructor was given an action. A click runs the action and leaves the
 * on state alone; the chip looks and reads differently once the caller calls setOn(). The size
 * hint, the baseline and the painting use the same caption font, icon size, gap and paddings, so
 * these have to change together.
 */
#include "ui/controls/GlassChip.h"

#include "ui/surfaces/GlassSurface.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/DesignTokens.h"
#include "ui/theme/PaintKit.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace varnelle {

namespace {
constexpr double kChipGap = 4;
}

GlassChip::GlassChip(const QString& title, std::optional<std::string> systemImage, bool isOn,
                     std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_systemImage(std::move(systemImage)), m_isOn(isOn),
      m_action(std::move(action)), m_focusRing(new FocusRing(this))
{
    if (m_systemImage)
        m_symbolAhead = SymbolCatalog::readAhead({*m_systemImage});
    installAccessibleElements();
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (m_action) {
        setCursor(Qt::PointingHandCursor);
        // The action is called through the member, so the chip must outlive the call's use of it;
        // passing `this` as context ends the connection with the chip.
        connect(this, &QAbstractButton::clicked, this, [this] { m_action(); });
    } else {
        // A label, not a control: clicks pass through and focus never lands here.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
}

void GlassChip::setOn(bool on)
{
    if (on == m_isOn)
        return;
    m_isOn = on;
    notifyAccessibleChange(this, QAccessible::StateChanged);
    update();
}

// The kind alters what is reported to assistive technology but nothing that is painted, so no
// update() is needed.
void GlassChip::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    notifyAccessibleChange(this, QAccessible::StateChanged);
}

AccessibleInfo GlassChip::accessibleInfo() const
{
    AccessibleInfo info;
    // A chip whose words need their context (five tiles' "Review") is named in full.
    info.name = accessibleName().isEmpty() ? text() : accessibleName();
    if (isInteractive()) {
        // A reader says whether a choice is the chosen one only of a radio button.
        info.role = m_kind == Kind::choice ? QAccessible::RadioButton : QAccessible::Button;
        // A command leaves `checked` unset, so it is not announced as something that can be on or
        // off.
        if (m_kind != Kind::command)
            info.checked = m_isOn;
    } else {
        info.role = QAccessible::StaticText;
    }
    return info;
}

QColor GlassChip::foregroundColor() const
{
    const ThemeColors& c = themeColors(this);
    return m_isOn ? c.accentText : c.muted;
}

double GlassChip::iconSize() const
{
    // Rounded to whole pixels: a caption of 11 pixels gives 13.2, so a symbol of 13.
    return std::round(AppFont::caption().pixelSize() * 1.2);
}

QSize GlassChip::sizeHint() const
{
    const QFontMetricsF fm(AppFont::caption());
    double w = fm.horizontalAdvance(text());
    if (m_systemImage)
        w += iconSize() + kChipGap;
    // The taller of text and symbol sets the height, so neither reaches into the vertical padding.
    const double h = std::max(fm.height(), m_systemImage ? iconSize() : 0.0);
    return QSize(static_cast<int>(std::ceil(w + 2 * GlassSurface::pillHorizontalPadding)),
                 static_cast<int>(std::ceil(h + 2 * GlassSurface::pillVerticalPadding)));
}

int GlassChip::firstBaseline() const
{
    const QFontMetricsF fm(AppFont::caption());
    // Centres the line of text in the current height. With a height of 26, a line of 16 and an
    // ascent of 12, the baseline is at 5 + 12 = 17. paintEvent() draws at this same value, so
    // neighbours aligned to it match the visible words.
    return static_cast<int>(std::round((height() - fm.height()) / 2.0 + fm.ascent()));
}

void GlassChip::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = themeColors(this);
    GlassSurface::paintKeptPill(p, size(), devicePixelRatioF(), m_isOn, c,
                                accessibility(this).reduceTransparency(), event->region());
    const QColor fg = foregroundColor();
    double x = GlassSurface::pillHorizontalPadding;
    if (m_systemImage) {
        const double s = iconSize();
        SymbolCatalog::paint(p, QRectF(x, (height() - s) / 2.0, s, s), *m_systemImage, fg);
        x += s + kChipGap;
    }
    // What is left after the symbol, its gap and both paddings. At the hinted width the title
    // fits; in a narrower chip it is elided here, while text() and the accessible name keep the
    // full words.
    const double available = width() - x - GlassSurface::pillHorizontalPadding;
    const QString shown = m_label.elided(text(), AppFont::caption(), available);
    m_label.draw(p, QPointF(x, firstBaseline()), shown, AppFont::caption(), fg);
    if (showsFocusRing())
        PaintKit::drawFocusRing(p, QRectF(rect()), Radius::pill, c.accentText);
}

} // namespace varnelle
