/*
 * Builds and fills the visual pieces of the network page: a column header, table and activity
 * rows, heat tiles and their colour key. Constructors lay out the fixed parts, and setState then
 * pushes in names, byte counts and rates from a reading, so one widget can show many readings in
 * turn. HeatCell works differently from the rows: it has no child widgets, so its setState keeps
 * formatted strings that paintEvent later draws. HeatLegend takes its colours from
 * HeatCell::heatColor, which keeps the key and the tiles in step.
 */
#include "features/network/NetworkRows.h"

#include "core/network/NetworkThroughput.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/QtStrings.h"
#include "features/network/NetworkWidgets.h"
#include "ui/layout/Layouting.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/OutsideText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {

// A width of 0 leaves the text free to stretch with its layout; a positive width pins it, which is
// how the header's columns get their sizes. The text has no parent yet, so the caller must add it
// to a layout.
ThemedText* line(const QFont& font, ThemedText::ColorRole role,
                 Qt::Alignment alignment = Qt::AlignLeft, int width = 0)
{
    auto* t = new ThemedText(QString(), font, std::move(role), nullptr,
                             ThemedText::Wrap::singleLine, alignment);
    if (width > 0)
        t->setFixedWidth(width);
    return t;
}

// A button drawn by its children shows only a focus ring of its own, while it has the focus.
void paintFocusRing(QWidget* button)
{
    if (!button->hasFocus())
        return;
    QPainter p(button);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(themeColors(button).accent, 1.5));
    // The ring is drawn one pixel inside the edge, so the antialiased 1.5 pixel stroke is not cut
    // off by the widget's bounds.
    p.drawRoundedRect(QRectF(button->rect()).adjusted(1, 1, -1, -1), 6, 6);
}

} // namespace

std::string iconOf(const std::string& symbol)
{
    return SymbolCatalog::contains(symbol) ? symbol : std::string("app.fill");
}

NetworkTableHeader::NetworkTableHeader(QWidget* parent) : QWidget(parent)
{
    auto* h = Layouting::Row{}.spacing(12).attachTo(this);
    m_checkSpace = new QWidget;
    m_checkSpace->setFixedWidth(22);
    h->addWidget(m_checkSpace);
    const auto title = [](const char* text, Qt::Alignment alignment, int width) {
        // Worked out once, on the first title, and then shared by every title of every header.
        static const QFont font = [] {
            QFont f = AppFont::mono();
            // A QFont holds its size either in pixels or in points, and pixelSize() is -1 when
            // points were used. The reduction by 2 has to go to whichever unit is in force.
            if (f.pixelSize() > 0)
                f.setPixelSize(f.pixelSize() - 2);
            else
                f.setPointSizeF(f.pointSizeF() - 2);
            return f;
        }();
        auto* t = line(font, &ThemeColors::faint, alignment, width);
        t->setText(QString::fromLatin1(text));
        return t;
    };
    // Only this column stretches. The others are fixed at 76, 76, 84 and 64 pixels, 300 in all, so
    // a change to one of them must be matched in the rows to keep the columns aligned.
    h->addWidget(title("APP", Qt::AlignLeft, 0), 1);
    h->addWidget(title("DOWN", Qt::AlignRight, 76));
    h->addWidget(title("UP", Qt::AlignRight, 76));
    h->addWidget(title("TOTAL", Qt::AlignRight, 84));
    auto* stopSpace = new QWidget;
    stopSpace->setFixedWidth(64);
    h->addWidget(stopSpace);
}

void NetworkTableHeader::setShowsCheckbox(bool shows)
{
    // A hidden widget takes no room in a Qt box layout, so the titles move left when the
    // checkboxes go.
    m_checkSpace->setVisible(shows);
}

OtherTrafficRow::OtherTrafficRow(QWidget* parent) : QWidget(parent)
{
    auto* h = Layouting::Row{}.spacing(12).margins(0, 8, 0, 8).attachTo(this);
    m_indent = new QWidget;
    m_indent->setFixedWidth(22);
    h->addWidget(m_indent);
    // The widgets added to this inner layout get their parent only when addLayout joins it to the
    // row below.
    auto* cell = new QHBoxLayout;
    cell->setSpacing(8);
    cell->addSpacing(12);
    cell->addWidget(new NetworkGlyph("questionmark.circle", 16, &ThemeColors::muted, {26, 26}));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* title = line(AppFont::body(), &ThemeColors::fg);
    title->setText(QStringLiteral("Other traffic"));
    auto* subtitle = line(AppFont::caption(), &ThemeColors::muted);
    subtitle->setText(QStringLiteral("Not attributed to an app"));
    names->addWidget(title);
    names->addWidget(subtitle);
    cell->addLayout(names, 1);
    cell->addSpacing(8);
    h->addLayout(cell, 1);
    m_rates = new RatePair;
    h->addWidget(m_rates);
}

void OtherTrafficRow::setState(const NetworkThroughput& rate, bool indent)
{
    // Follows the same rule as the header's checkbox space: shown while the table has checkboxes,
    // otherwise it gives up its width.
    m_indent->setVisible(indent);
    // The rates must be set before the name is built, because the name reads the formatted texts
    // back from the pair.
    m_rates->setRates(rate.downloadBytesPerSec, rate.uploadBytesPerSec);
    // Setting a name tells a screen reader of a change, even to the same words.
    const QString name = QStringLiteral("Other traffic, not attributed to an app: ") +
                         m_rates->downText() + QStringLiteral(" down, ") + m_rates->upText() +
                         QStringLiteral(" up");
    if (accessibleName() != name)
        setAccessibleName(name);
}

ShareBarRow::ShareBarRow(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Lets the row be reached by both Tab and click, which matters because paintEvent shows
    // nothing but the focus ring.
    setFocusPolicy(Qt::StrongFocus);
    auto* v = Layouting::Column{}.spacing(3).margins(0, 3, 0, 3).attachTo(this);
    auto* h = new QHBoxLayout;
    h->setSpacing(8);
    m_icon = new NetworkGlyph("app.fill", 10, [](const ThemeColors& c) { return c.accentText; },
                              {18, 18});
    m_icon->setBackdrop(true);
    m_title = line(AppFont::body(), &ThemeColors::fg);
    m_value = line(AppFont::mono(), &ThemeColors::muted, Qt::AlignRight);
    h->addWidget(m_icon);
    h->addWidget(m_title, 1);
    h->addWidget(m_value);
    v->addLayout(h);
    m_bar = new NetworkUsageBar({6, 3, 4, 1, true});
    v->addWidget(m_bar);
}

void ShareBarRow::setState(const NetworkAppUsage& app, std::int64_t max)
{
    m_icon->setSymbol(iconOf(app.iconSymbol), 10,
                      [](const ThemeColors& c) { return c.accentText; });
    m_title->setText(qs(app.appName));
    m_value->setText(bytes(app.totalBytes()));
    // The bar's length is the app's share of the largest total: 300 bytes against a max of 1200
    // fills a quarter. A max of 0 gives an empty bar instead of a division by zero.
    m_bar->setFraction(max >= 1 ? double(app.totalBytes()) / double(max) : 0);
    // Each setting tells a screen reader of a change, even to the same words.
    const QString name = qs(app.appName);
    const QString description =
        QStringLiteral("Opens ") + name + QStringLiteral(" in the By App table");
    if (accessibleName() != name)
        setAccessibleName(name);
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

void ShareBarRow::paintEvent(QPaintEvent*)
{
    paintFocusRing(this);
}

QSize ShareBarRow::sizeHint() const
{
    // Relies on the layout attached in the constructor; without one, layout() would be null here.
    return layout()->sizeHint();
}

HeatCell::HeatCell(QWidget* parent) : QAbstractButton(parent)
{
    // Minimum and maximum height are equal, so tiles grow in width only and paintEvent can count
    // on the 110 pixel height.
    setMinimumSize(150, tileHeight);
    setMaximumHeight(tileHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QColor HeatCell::heatColor(double fraction, const ThemeColors& colors)
{
    // NaN and infinity count as no heat. Clamping alone would let NaN through, and converting that
    // to an int for the palette index is undefined.
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    const QColor palette[] = {colors.info, colors.accent, colors.accent2, colors.warn, colors.live};
    // Rounds to the nearest of five steps while the opacity moves smoothly. A fraction of 0.6
    // gives int(2.9) = 2, the accent2 colour, at opacity 0.45 + 0.33 = 0.78.
    QColor color = palette[std::min(4, int(4 * f + 0.5))];
    color.setAlphaF(0.45 + 0.55 * f);
    return color;
}

void HeatCell::setState(const NetworkAppUsage& app, double intensity)
{
    const QString name = qs(app.appName);
    const QString value = bytes(app.totalBytes());
    // An empty string is the mark for "no data moving": isActive() tests just that, and paintEvent
    // then leaves out both the mark and the rate line.
    const QString rate = app.throughput.isActive()
                             ? qs(formattedRate(app.throughput.totalBytesPerSec()))
                             : QString();
    const std::string symbol = iconOf(app.iconSymbol);
    // Every value that paintEvent draws is compared here, so an unchanged reading costs no repaint
    // and no screen reader notice. A new drawn value must join this test, or its changes would not
    // show.
    if (name == m_name && value == m_value && rate == m_rate && intensity == m_intensity &&
        symbol == m_symbol)
        return;
    m_symbol = symbol;
    m_name = name;
    m_value = value;
    m_rate = rate;
    m_intensity = intensity;
    // The percentage is cut, not rounded: an intensity of 0.876 is spoken as 87 percent.
    setAccessibleName(name + QStringLiteral(", ") + value + QStringLiteral(", intensity ") +
                      QString::number(int(std::trunc(intensity * 100))) +
                      QStringLiteral(" percent"));
    update();
}

void HeatCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = themeColors(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(heatColor(m_intensity, c));
    p.drawRoundedRect(box, 12, 12);
    QColor edge(Qt::white);
    edge.setAlphaF(0.18);
    // The tile paints its own focus mark by turning the faint white edge into a thicker accent
    // one.
    p.setPen(QPen(hasFocus() ? c.accent : edge, hasFocus() ? 1.5 : 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 12, 12);
    // The tint is strong enough at every step for the on-accent ink.
    const QRectF inner = box.adjusted(12, 12, -12, -12);
    // Top line: the app's symbol, and at the far end the "active" mark while data moves.
    const double symbolSize = QFontMetricsF(AppFont::subhead()).height();
    SymbolCatalog::paint(p, QRectF(inner.topLeft(), QSizeF(symbolSize, symbolSize)), m_symbol,
                         c.onAccent);
    if (isActive()) {
        const double mark = QFontMetricsF(AppFont::caption()).height();
        SymbolCatalog::paint(p, QRectF(inner.right() - mark, inner.top(), mark, mark), activeSymbol,
                             c.onAccent);
    }
    // The text block stands at the bottom, under a flexible gap: name, total, then the rate.
    auto lineHeight = [](const QFont& font) { return QFontMetricsF(font).height(); };
    // Lines are laid from the bottom up, so they are drawn in reverse reading order. With 14 pixel
    // lines, the first spans 83.5 to 97.5 and the next one ends at 79.5, after the 4 pixel gap.
    // Without a rate, the total takes the lowest place.
    double bottom = inner.bottom();
    auto drawLine = [&](const QString& text, const QFont& font, double opacity) {
        const double h = lineHeight(font);
        // The font must be set before the text is shortened, since the painter's metrics follow
        // its current font.
        p.setFont(font);
        QColor ink = c.onAccent;
        ink.setAlphaF(ink.alphaF() * opacity);
        p.setPen(ink);
        const QRectF line(inner.left(), bottom - h, inner.width(), h);
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, int(inner.width())));
        bottom -= h + 4;
    };
    if (isActive())
        drawLine(m_rate, AppFont::caption(), 0.9);
    drawLine(m_value, AppFont::mono(), 0.85);
    drawLine(m_name, AppFont::subhead(), 1.0);
}

HeatLegend::HeatLegend(QWidget* parent) : ThemedWidget(parent)
{
    setFixedSize(5 * 14, 8);
}

void HeatLegend::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), 4, 4);
    // The clip has to be in place before the fills, because it is what rounds the ends of the
    // square segments.
    p.setClipPath(capsule);
    // Steps of 0.25 land on each palette entry once: i = 3 gives a fraction of 0.75 and index
    // int(3.5) = 3. The 14 pixel segments fill the 70 pixel width set in the constructor.
    for (int i = 0; i < 5; ++i)
        p.fillRect(QRectF(i * 14, 0, 14, height()), HeatCell::heatColor(i * 0.25, colors()));
}

ActiveAppLine::ActiveAppLine(QWidget* parent) : QWidget(parent)
{
    auto* h = Layouting::Row{}.spacing(12).margins(0, 2, 0, 2).attachTo(this);
    m_icon = new NetworkGlyph("app.fill", 13, [](const ThemeColors& c) { return c.accentText; },
                              {24, 24});
    m_icon->setBackdrop(true);
    m_name = line(AppFont::body(), &ThemeColors::fg);
    m_rates = new RatePair;
    h->addWidget(m_icon);
    h->addWidget(m_name, 1);
    h->addWidget(m_rates);
}

void ActiveAppLine::setState(const QString& name, std::string symbol, bool other, std::int64_t down,
                             std::int64_t up)
{
    // For the "other traffic" line the passed symbol is ignored, and the question mark stands
    // without a backdrop. Both branches set everything, so a line can switch between the two
    // kinds.
    if (other)
        m_icon->setSymbol("questionmark.circle", 16, &ThemeColors::muted);
    else
        m_icon->setSymbol(iconOf(symbol), 13, [](const ThemeColors& c) { return c.accentText; });
    m_icon->setBackdrop(!other);
    m_name->setText(name);
    m_rates->setRates(down, up);
    // Built after setRates so that the spoken rates match the ones shown, and set only when it
    // differs, as in the other rows.
    const QString spoken = name + QStringLiteral(", ") + m_rates->downText() +
                           QStringLiteral(" down, ") + m_rates->upText() + QStringLiteral(" up");
    if (accessibleName() != spoken)
        setAccessibleName(spoken);
}

} // namespace varnelle
