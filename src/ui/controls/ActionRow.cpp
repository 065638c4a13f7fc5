/*
 * Measures, lays out and draws a list row, and runs the live widget version of it. The functions
 * in ActionRowPainter work from a Content alone; ActionRow calls them for its size and painting
 * and adds a real ToggleSwitch as a child. The widget therefore copies switch flips and enabled
 * changes back into m_content, which is what the painter reads. Across the row, valueRight() first
 * takes the switch's room off the trailing edge, then columnsFor() shares the rest between labels
 * and value.
 */
#include "ui/controls/ActionRow.h"

#include "ui/controls/ToggleSwitch.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include "core/text/ByteCountFormatting.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace varnelle {

namespace {
constexpr double kRowGap = 12;
constexpr double kIcon = 28;
constexpr double kVerticalPadding = 8;
constexpr double kRowLineGap = 1;
} // namespace

namespace {

// One row's horizontal layout, in coordinates that start at the row's left edge. Title and
// subtitle share textX and labelsWidth.
struct Columns {
    double textX = 0;
    double labelsWidth = 0;
    double valueX = 0;
    QString value; // elided to fit
};

bool hasSwitchSpace(const ActionRow::Content& content)
{
    return content.isOn.has_value() || content.reservesSwitchSpace;
}

double valueRight(double width, const ActionRow::Content& content)
{
    // The gap before the switch goes with it, so a row without switch space lets its value run to
    // the very edge.
    return hasSwitchSpace(content) ? width - ToggleSwitch::switchSize.width() - kRowGap : width;
}

// The labels keep at least a third of the room; a longer value is cut short.
Columns columnsFor(double width, const ActionRow::Content& content)
{
    Columns col;
    col.textX = kIcon + kRowGap;
    const double right = valueRight(width, content);
    const double room = std::max(0.0, right - col.textX);
    const QFontMetricsF vm(AppFont::mono());
    if (const auto value = ActionRowPainter::trailingValue(content)) {
        // For a row 300 wide without switch space, the room is 260 and the value gets at most 260
        // - 12 - 86.7 = 161.3, which leaves the labels 86.7. The outer max keeps a very narrow row
        // from asking for a negative width.
        const double most = std::max(0.0, room - kRowGap - room / 3.0);
        col.value = vm.elidedText(*value, Qt::ElideRight, most);
    }
    // Measured after eliding, so valueX right-aligns the text as drawn. In the 300 wide row a
    // value 100 wide starts at 200 and the labels get 260 - 112 = 148; without a value no gap is
    // charged and they get all 260.
    const double valueWidth = col.value.isEmpty() ? 0.0 : vm.horizontalAdvance(col.value);
    col.valueX = right - valueWidth;
    col.labelsWidth = std::max(0.0, room - (valueWidth > 0 ? valueWidth + kRowGap : 0.0));
    return col;
}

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
            // Stored before the signal, so a slot that reads isOn() sees the new state, and one
            // that calls setOn() to refuse the flip is not overwritten afterwards.
            m_content.isOn = on;
            emit toggled(on);
        });
    }
    // Qt passes the disabled state down to child widgets, so this also covers the switch.
    setEnabled(m_content.isEnabled);
    setAccessibleName(spokenLabel());
}

bool ActionRow::isOn() const
{
    return m_content.isOn.value_or(false);
}

void ActionRow::setOn(bool on)
{
    // Without a switch isOn must stay absent: giving it a value here would make hasSwitchSpace()
    // true and shift the trailing value.
    if (!m_switch)
        return;
    m_content.isOn = on;
    // setChecked() does not emit clicked, the signal the constructor listens to, so toggled stays
    // silent here.
    m_switch->setChecked(on);
}

std::optional<QString> ActionRow::trailingValue() const
{
    return ActionRowPainter::trailingValue(m_content);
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
    // The qualifier is needed: inside the class the plain name finds this member, which takes no
    // argument.
    return varnelle::hasSwitchSpace(m_content);
}

double ActionRow::rowHeight() const
{
    return ActionRowPainter::height(m_content);
}

double ActionRow::trailingValueRight() const
{
    return valueRight(width(), m_content);
}

QSize ActionRow::sizeHint() const
{
    return QSize(PaintKit::pixelExtent(ActionRowPainter::naturalWidth(m_content)),
                 static_cast<int>(std::ceil(rowHeight())));
}

QSize ActionRow::minimumSizeHint() const
{
    // Room for the tile and three gaps, 28 + 36 = 64, or 112 with switch space. Texts do not
    // count, since they are elided when the row is narrow.
    return QSize(static_cast<int>(kIcon + 3 * kRowGap + (hasSwitchSpace() ? 48 : 0)),
                 static_cast<int>(std::ceil(rowHeight())));
}

void ActionRow::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    // Keeps the child at the trailing edge and centred in height, the same place where
    // ActionRowPainter::paint() draws its still picture.
    if (m_switch) {
        const QSize s = ToggleSwitch::switchSize;
        m_switch->setGeometry(width() - s.width(), (height() - s.height()) / 2, s.width(),
                              s.height());
    }
}

void ActionRow::changeEvent(QEvent* event)
{
    ThemedWidget::changeEvent(event);
    // Qt also sends this when a parent is enabled or disabled. The painter dims by
    // content.isEnabled, so the copy has to follow.
    if (event->type() == QEvent::EnabledChange) {
        m_content.isEnabled = isEnabled();
        update();
    }
}

namespace ActionRowPainter {

std::optional<QString> trailingValue(const ActionRow::Content& content)
{
    if (content.trailingText)
        return content.trailingText;
    if (content.trailingBytes)
        return QString::fromStdString(formattedBytes(*content.trailingBytes));
    return std::nullopt;
}

double height(const ActionRow::Content& content)
{
    double labels = QFontMetricsF(AppFont::body()).height();
    if (content.subtitle)
        labels += kRowLineGap + QFontMetricsF(AppFont::caption()).height();
    // The switch's height counts even in a row without one, so rows with the same text lines are
    // equally high. The tile alone makes a row at least 28 + 16 = 44 high.
    return std::max({kIcon, labels, static_cast<double>(ToggleSwitch::switchSize.height())}) +
           2 * kVerticalPadding;
}

double naturalWidth(const ActionRow::Content& content)
{
    double labels = QFontMetricsF(AppFont::body()).horizontalAdvance(content.title);
    if (content.subtitle)
        labels = std::max(labels,
                          QFontMetricsF(AppFont::caption()).horizontalAdvance(*content.subtitle));
    // Widths are rounded up to whole pixels so that a fraction of a pixel does not cost a text its
    // end.
    double width = kIcon + kRowGap + std::ceil(labels);
    if (const auto value = trailingValue(content))
        width += kRowGap + std::ceil(QFontMetricsF(AppFont::mono()).horizontalAdvance(*value));
    if (hasSwitchSpace(content))
        width += kRowGap + ToggleSwitch::switchSize.width();
    return width;
}

void paint(QPainter& p, const QRectF& rect, const ActionRow::Content& content, const ThemeColors& c,
           bool drawSwitch)
{
    // The painter may be a delegate's, shared by many rows: the shift, the opacity and the render
    // hint must not leak into what it draws next.
    p.save();
    p.translate(rect.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplied into the opacity already set, so a disabled row inside a 0.8 fade is drawn at
    // 0.4.
    p.setOpacity(p.opacity() * (content.isEnabled ? 1.0 : 0.5));
    const double h = rect.height();

    const QRectF icon(0, (h - kIcon) / 2.0, kIcon, kIcon);
    p.fillPath(PaintKit::continuousRoundedRect(icon, 8), c.accentSoft);
    SymbolCatalog::paint(p, icon.adjusted(6, 6, -6, -6), content.iconName, c.accentText);

    const Columns col = columnsFor(rect.width(), content);
    const QFontMetricsF vm(AppFont::mono());
    const QFontMetricsF tm(AppFont::body());
    const QFontMetricsF sm(AppFont::caption());
    double labelsHeight = tm.height();
    if (content.subtitle)
        labelsHeight += kRowLineGap + sm.height();
    // Title and subtitle are centred as one block, so a title without a subtitle moves down to the
    // middle.
    const double top = (h - labelsHeight) / 2.0;
    PaintKit::drawTextLine(p, QPointF(col.textX, top + tm.ascent()),
                           tm.elidedText(content.title, Qt::ElideRight, col.labelsWidth),
                           AppFont::body(), c.fg);
    if (content.subtitle)
        PaintKit::drawTextLine(p, QPointF(col.textX, top + tm.height() + kRowLineGap + sm.ascent()),
                               sm.elidedText(*content.subtitle, Qt::ElideRight, col.labelsWidth),
                               AppFont::caption(), c.muted);
    if (!col.value.isEmpty()) {
        // Centred by its own font's height, not tied to the title's baseline, so it stays in the
        // middle beside two lines of labels too.
        const double baseline = (h - vm.height()) / 2.0 + vm.ascent();
        PaintKit::drawTextLine(p, QPointF(col.valueX, baseline), col.value, AppFont::mono(),
                               c.muted);
    }
    // A row that only reserves the space has no isOn and leaves the gap empty.
    if (drawSwitch && content.isOn) {
        const QSizeF s(ToggleSwitch::switchSize);
        ToggleSwitch::paintSwitch(
            p, QRectF(QPointF(rect.width() - s.width(), (h - s.height()) / 2), s),
            *content.isOn ? 1.0 : 0.0, c);
    }
    p.restore();
}

} // namespace ActionRowPainter

void ActionRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The live switch is a child widget and draws itself.
    ActionRowPainter::paint(p, QRectF(rect()), m_content, colors(), false);
}

} // namespace varnelle
