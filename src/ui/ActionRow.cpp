/*
 * Shows one row of icon, title, optional subtitle, optional trailing value and optional switch,
 * all read from a single Content kept in m_content. The switch is a child widget placed by
 * resizeEvent; everything else is painted in paintEvent. Both work back from the right edge, and
 * columns() shares the width that remains between the labels and the value. A flip by the person
 * is written to m_content before toggled goes out, while setOn changes the state without that
 * signal.
 */
#include "ui/ActionRow.h"

#include "ui/AppFont.h"
#include "ui/PaintKit.h"
#include "ui/SymbolCatalog.h"
#include "ui/ToggleSwitch.h"

#include "core/text/ByteCountFormatting.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace varnelle {

namespace {
constexpr double kGap = 12;
constexpr double kIcon = 28;
constexpr double kVerticalPadding = 8;
constexpr double kLineGap = 1;
} // namespace

ActionRow::ActionRow(Content content, QWidget* parent)
    : ThemedWidget(parent), m_content(std::move(content))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_content.isOn) {
        m_switch = new ToggleSwitch(this);
        m_switch->setChecked(*m_content.isOn);
        m_switch->setAccessibleName(m_content.title);
        // clicked, not toggled: only the person's own flip is an intent.
        connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
            // Stored before the signal goes out, so a slot that calls isOn() already reads the new
            // state.
            m_content.isOn = on;
            emit toggled(on);
        });
    }
    setEnabled(m_content.isEnabled);
    setAccessibleName(spokenLabel());
}

bool ActionRow::isOn() const
{
    return m_content.isOn.value_or(false);
}

// setChecked does not emit the button's clicked, so setting the state here never comes back as
// toggled. A row made without a switch ignores the call, and its isOn() stays false.
void ActionRow::setOn(bool on)
{
    if (!m_switch)
        return;
    m_content.isOn = on;
    m_switch->setChecked(on);
}

std::optional<QString> ActionRow::trailingValue() const
{
    // Text wins when both are set; the byte count is used only without it.
    if (m_content.trailingText)
        return m_content.trailingText;
    if (m_content.trailingBytes)
        return QString::fromStdString(ByteCountFormatting::string(*m_content.trailingBytes));
    return std::nullopt;
}

QString ActionRow::spokenLabel() const
{
    QStringList parts{m_content.title};
    if (m_content.subtitle)
        parts << *m_content.subtitle;
    if (const auto value = trailingValue())
        parts << *value;
    return parts.join(QStringLiteral(", "));
}

bool ActionRow::hasSwitchSpace() const
{
    // A row without a switch can still keep the gap, so its value ends at the same x as in rows
    // that have one.
    return m_switch || m_content.reservesSwitchSpace;
}

double ActionRow::rowHeight() const
{
    double labels = QFontMetricsF(AppFont::body()).height();
    if (m_content.subtitle)
        labels += kLineGap + QFontMetricsF(AppFont::caption()).height();
    // The tallest of icon, labels and switch decides. When neither labels nor switch exceed 28,
    // the row is 28 + 2 * 8 = 44 high.
    return std::max({kIcon, labels, static_cast<double>(ToggleSwitch::switchSize.height())}) +
           2 * kVerticalPadding;
}

double ActionRow::trailingValueRight() const
{
    double right = width();
    if (hasSwitchSpace())
        right -= ToggleSwitch::switchSize.width() + kGap;
    return right;
}

QSize ActionRow::sizeHint() const
{
    // Font heights can be fractional; rounding up keeps the padding whole.
    return QSize(480, static_cast<int>(std::ceil(rowHeight())));
}

QSize ActionRow::minimumSizeHint() const
{
    return QSize(static_cast<int>(kIcon + 3 * kGap + (hasSwitchSpace() ? 48 : 0)),
                 static_cast<int>(std::ceil(rowHeight())));
}

void ActionRow::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    if (m_switch) {
        const QSize s = ToggleSwitch::switchSize;
        m_switch->setGeometry(width() - s.width(), (height() - s.height()) / 2, s.width(),
                              s.height());
    }
}

void ActionRow::changeEvent(QEvent* event)
{
    ThemedWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // Qt also sends this event when a parent is enabled or disabled, so the stored flag
        // follows the effective state.
        m_content.isEnabled = isEnabled();
        update();
    }
}

ActionRow::Columns ActionRow::columns() const
{
    Columns col;
    col.textX = kIcon + kGap;
    const double right = trailingValueRight();
    const double room = std::max(0.0, right - col.textX);
    const QFontMetricsF vm(AppFont::mono());
    if (const auto value = trailingValue()) {
        // Keeps a third of the room for the labels however long the value is. At width 480 without
        // switch space, room is 480 - 40 = 440 and the value gets at most 440 - 12 - 146.7 =
        // 281.3, which leaves the labels 146.7.
        const double most = std::max(0.0, room - kGap - room / 3.0);
        col.value = vm.elidedText(*value, Qt::ElideRight, most);
    }
    const double valueWidth = col.value.isEmpty() ? 0.0 : vm.horizontalAdvance(col.value);
    // The value is right-aligned by its elided width. In the same row a value 60 wide starts at
    // 420 and the labels get 440 - 72 = 368; with no value they get all 440.
    col.valueX = right - valueWidth;
    col.labelsWidth = std::max(0.0, room - (valueWidth > 0 ? valueWidth + kGap : 0.0));
    return col;
}

void ActionRow::paintEvent(QPaintEvent*)
{
    const ThemeColors& c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);

    const QRectF icon(0, (height() - kIcon) / 2.0, kIcon, kIcon);
    p.fillPath(PaintKit::continuousRoundedRect(icon, 8), c.accentSoft);
    SymbolCatalog::paint(p, icon.adjusted(6, 6, -6, -6), m_content.iconName, c.accentText);

    const Columns col = columns();
    const double textX = col.textX;
    const double labelsWidth = col.labelsWidth;
    const QFontMetricsF vm(AppFont::mono());

    const QFontMetricsF tm(AppFont::body());
    const QFontMetricsF sm(AppFont::caption());
    double labelsHeight = tm.height();
    if (m_content.subtitle)
        labelsHeight += kLineGap + sm.height();
    // Title and subtitle are centred as one block; each baseline is then the top of its line plus
    // that font's ascent.
    const double top = (height() - labelsHeight) / 2.0;
    PaintKit::drawTextLine(p, QPointF(textX, top + tm.ascent()),
                           tm.elidedText(m_content.title, Qt::ElideRight, labelsWidth),
                           AppFont::body(), c.fg);
    if (m_content.subtitle)
        PaintKit::drawTextLine(p, QPointF(textX, top + tm.height() + kLineGap + sm.ascent()),
                               sm.elidedText(*m_content.subtitle, Qt::ElideRight, labelsWidth),
                               AppFont::caption(), c.muted);

    if (!col.value.isEmpty()) {
        const double baseline = (height() - vm.height()) / 2.0 + vm.ascent();
        PaintKit::drawTextLine(p, QPointF(col.valueX, baseline), col.value, AppFont::mono(),
                               c.muted);
    }
}

} // namespace varnelle
