/*
 * Paints and arranges the small widgets of the network page: share bars, a strip of proportional
 * tiles, symbols, rate readouts, thin rules and a column of keyed rows. Setters compare the new
 * state with what is held and do nothing when it is unchanged, so a page refreshed every few
 * seconds repaints little. The painted widgets keep plain figures and look colours up at paint
 * time, while the composite ones, such as LiveDial and RatePair, pass strings on to their labels.
 * KeyedColumn knows nothing of its rows' content: the caller supplies functions that make and
 * update them, and sync decides which rows stay, move or go.
 */
#include "features/network/NetworkWidgets.h"

#include "core/network/NetworkThroughput.h"
#include "core/text/QtStrings.h"
#include "ui/layout/Layouting.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/Eyebrow.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnelle {

NetworkUsageBar::NetworkUsageBar(Style style, QWidget* parent)
    : ThemedWidget(parent), m_style(style)
{
    // The height is fixed by the style and only the width follows the layout, so setFraction needs
    // a repaint but never a new layout.
    setFixedHeight(style.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NetworkUsageBar::setFraction(double fraction)
{
    // A share is never more than the whole bar, nor less than nothing.
    fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    update();
}

double NetworkUsageBar::fillWidth(double width) const
{
    // The stub width is applied before the bar's own width caps it. With a minimum of 4, a share
    // of 0.01 in a 200 wide bar gives 2 and is raised to 4, while a bar only 3 wide is filled with
    // 3.
    return std::min(width, std::max(m_style.minimumWidth, m_fraction * width));
}

void NetworkUsageBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF bar = rect();
    if (m_style.track) {
        p.setBrush(colors().surface);
        p.drawRoundedRect(bar, m_style.radius, m_style.radius);
    }
    QRectF fill = bar;
    fill.setWidth(fillWidth(bar.width()));
    // The gradient spans the fill and not the whole bar, so even a short fill runs from one accent
    // colour to the other.
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    gradient.setColorAt(0, colors().accent);
    gradient.setColorAt(1, colors().accent2);
    // Opacity is set after the track is drawn, so it fades the fill alone.
    p.setOpacity(m_style.opacity);
    p.setBrush(gradient);
    p.drawRoundedRect(fill, m_style.radius, m_style.radius);
}

ProportionStrip::ProportionStrip(QWidget* parent) : ThemedWidget(parent)
{
    setFixedHeight(64);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Turns byte totals into shares, one for each entry and in the same order. Negative totals count
// as nothing: 300, 100 and -5 add up to 400 and give 0.75, 0.25 and 0.
std::vector<double> ProportionStrip::fractions(const std::vector<std::int64_t>& totals)
{
    // Summed in floating point: a few huge counters cannot overflow the total.
    double total = 0;
    for (const auto t : totals)
        total += static_cast<double>(std::max<std::int64_t>(t, 0));
    std::vector<double> result;
    result.reserve(totals.size());
    // The totals are whole numbers, so a sum below 1 means that nothing moved; testing for it
    // keeps the division away from zero.
    for (const auto t : totals)
        result.push_back(
            total >= 1 ? std::clamp(double(std::max<std::int64_t>(t, 0)) / total, 0.0, 1.0) : 0.0);
    return result;
}

QColor ProportionStrip::tileColor(std::size_t index, const ThemeColors& colors)
{
    const QColor palette[] = {colors.accent,      colors.accent2,      colors.info,
                              colors.accentHover, colors.borderStrong, colors.success};
    // Colours go by position and repeat after six tiles, so tile 6 has the colour of tile 0.
    return palette[index % 6];
}

// Keeps names and shares as two lists of equal length and order, which paintEvent indexes
// together. Shares are compared rather than bytes, so counters that all double cause no repaint.
void ProportionStrip::setApps(const std::vector<NetworkAppUsage>& apps)
{
    std::vector<QString> names;
    std::vector<std::int64_t> totals;
    for (const auto& app : apps) {
        names.push_back(qs(app.appName));
        totals.push_back(app.totalBytes());
    }
    auto shares = fractions(totals);
    if (names == m_names && shares == m_fractions)
        return;
    m_names = std::move(names);
    m_fractions = std::move(shares);
    setAccessibleName(QStringLiteral("Share of total data"));
    update();
}

// Gives each tile its share of the width left after the gaps, but at least minimumTile, then
// shrinks the wider ones to pay for the raised ones. Shares of 0.99 and 0.01 in a width of 102
// leave 100 after one gap: the tiles start at 99 and 2, one too many, and the first ends at 98.
std::vector<QRectF> ProportionStrip::tileRects(double width) const
{
    const std::size_t n = m_fractions.size();
    // This must come before the gap sum, because n is unsigned and n - 1 would wrap round to a
    // huge number for an empty strip.
    if (n == 0)
        return {};
    const double available = std::max(0.0, width - gap * double(n - 1));
    std::vector<double> widths;
    double total = 0, aboveMinimum = 0;
    for (const double f : m_fractions) {
        widths.push_back(std::max(f * available, minimumTile));
        total += widths.back();
        aboveMinimum += widths.back() - minimumTile;
    }
    // Tiles held at their minimum take room from the others, so the strip never overflows.
    if (total > available && aboveMinimum > 0) {
        // Only the part of a tile above the minimum is scaled, so a tile already at the minimum
        // keeps its width. In the example above the excess of 1 is taken from 97 spare units, a
        // scale of 96/97.
        const double scale = std::max(0.0, 1 - (total - available) / aboveMinimum);
        for (auto& w : widths)
            w = minimumTile + (w - minimumTile) * scale;
    }
    std::vector<QRectF> rects;
    double x = 0;
    for (const double w : widths) {
        rects.emplace_back(x, 0, w, height());
        x += w + gap;
    }
    return rects;
}

void ProportionStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const auto rects = tileRects(width());
    // The font is set before the loop because the eliding below measures with the painter's
    // current font.
    p.setFont(AppFont::caption());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        p.setBrush(tileColor(i, colors()));
        p.drawRoundedRect(rects[i], 4, 4);
        if (m_fractions[i] > 0.1) {
            const QRectF label = rects[i].adjusted(4, 4, -4, -4);
            p.setPen(colors().onAccent);
            p.drawText(label, Qt::AlignLeft | Qt::AlignTop,
                       p.fontMetrics().elidedText(m_names[i], Qt::ElideRight, int(label.width())));
            // The pen that wrote the label has to go again, or the next tile would be drawn with
            // an outline.
            p.setPen(Qt::NoPen);
        }
    }
}

NetworkGlyph::NetworkGlyph(std::string name, double size, ThemedText::ColorRole color, QSize frame,
                           QWidget* parent)
    : ThemedWidget(parent), m_name(std::move(name)), m_size(size), m_color(std::move(color))
{
    // The frame is fixed once and is independent of the symbol's size, so setSymbol can swap the
    // symbol without moving its neighbours.
    setFixedSize(frame);
}

void NetworkGlyph::setSymbol(std::string name, double size, ThemedText::ColorRole color)
{
    if (name == m_name && size == m_size)
        return;
    m_name = std::move(name);
    m_size = size;
    m_color = std::move(color);
    update();
}

void NetworkGlyph::setBackdrop(bool backdrop)
{
    if (backdrop == m_backdrop)
        return;
    m_backdrop = backdrop;
    update();
}

void NetworkGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_backdrop) {
        p.setPen(Qt::NoPen);
        p.setBrush(colors().accentSoft);
        // The corner radius follows the shorter side: a 30 by 40 frame gets corners of 9.
        const double radius = std::min(width(), height()) * 0.3;
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    // A square of the symbol's size is moved so that its centre meets the widget's centre,
    // whatever the shape of the frame.
    const QRectF box(QPointF(0, 0), QSizeF(m_size, m_size));
    SymbolCatalog::paint(p, box.translated(QRectF(rect()).center() - box.center()), m_name,
                         m_color(colors()));
}

LiveDial::LiveDial(std::string symbol, const QString& label, ThemedText::ColorRole tint,
                   QWidget* parent)
    : QWidget(parent)
{
    auto* v = Layouting::Column{}.spacing(4).attachTo(this);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(4);
    // The caption's widgets are made without a parent; they get this one when the caption layout
    // joins the column.
    caption->addWidget(new NetworkGlyph(std::move(symbol), 11, std::move(tint), {14, 14}));
    caption->addWidget(Eyebrow::widget(label));
    caption->addStretch(1);
    v->addLayout(caption);
    m_value = new ThemedText(
        QString(), AppFont::monoLarge(), [](const ThemeColors& c) { return c.fg; }, nullptr,
        ThemedText::Wrap::singleLine);
    v->addWidget(m_value);
}

void LiveDial::setText(const QString& text)
{
    if (m_value->text() != text)
        m_value->setText(text);
}

QString LiveDial::text() const
{
    return m_value->text();
}

RatePair::RatePair(QWidget* parent) : QWidget(parent)
{
    auto* h = Layouting::Row{}.spacing(8).attachTo(this);
    const auto label = [&](const char* symbol, ThemedText::ColorRole role) {
        auto* glyph = new NetworkGlyph(symbol, 10, role, {12, 14});
        auto* text = new ThemedText(QString(), AppFont::mono(), role, nullptr,
                                    ThemedText::Wrap::singleLine, Qt::AlignRight);
        // Right-aligned text in a minimum width keeps the arrows still while a figure gains or
        // loses digits within that width.
        text->setMinimumWidth(72);
        h->addWidget(glyph);
        h->addWidget(text);
        return text;
    };
    m_down = label("arrow.down", [](const ThemeColors& c) { return c.info; });
    m_up = label("arrow.up", [](const ThemeColors& c) { return c.accent2; });
}

void RatePair::setRates(std::int64_t down, std::int64_t up)
{
    const auto downText = qs(formattedRate(down));
    const auto upText = qs(formattedRate(up));
    if (m_down->text() != downText)
        m_down->setText(downText);
    if (m_up->text() != upText)
        m_up->setText(upText);
    // Setting a name tells a screen reader of a change, even to the same words.
    const QString name = downText + QStringLiteral(" down, ") + upText + QStringLiteral(" up");
    if (accessibleName() != name)
        setAccessibleName(name);
}

QString RatePair::downText() const
{
    return m_down->text();
}

QString RatePair::upText() const
{
    return m_up->text();
}

NetworkRule::NetworkRule(Qt::Orientation orientation, int length, double opacity, QWidget* parent)
    : ThemedWidget(parent), m_orientation(orientation), m_opacity(opacity)
{
    // Only a vertical rule uses the length; a horizontal one ignores it and stretches with its
    // layout.
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedSize(1, length);
    }
}

void NetworkRule::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.fillRect(rect(), colors().border);
}

KeyedColumn::KeyedColumn(int spacing, QWidget* parent) : QWidget(parent)
{
    m_layout = Layouting::Column{}.spacing(spacing).attachTo(this);
}

// Makes the column match the key list, calling update once for each distinct key, new or kept.
// With rows a and x and the keys b, a, b, c, it makes b and c, keeps a, drops x and ends in the
// order b, a, c. While it runs, rows already handled have left m_rows, so make and update must not
// call row() or sync() on this column.
void KeyedColumn::sync(const std::vector<std::string>& keys, const Make& make, const Update& update)
{
    std::map<std::string, QWidget*> kept;
    for (const auto& key : keys) {
        if (kept.contains(key))
            continue; // a key listed twice keeps its first place
        auto it = m_rows.find(key);
        QWidget* row = nullptr;
        if (it != m_rows.end()) {
            row = it->second;
            // Taking a reused row out of m_rows means that whatever remains after the loop is
            // exactly the set of rows to drop.
            m_rows.erase(it);
        } else {
            row = make(key);
            ++m_made;
        }
        update(key, row);
        kept.emplace(key, row);
    }
    // What is left belongs to keys that went away.
    for (auto& [key, row] : m_rows) {
        m_layout->removeWidget(row);
        row->hide();
        // Deletion waits for the event loop, since the refresh may have been started by a signal
        // from this very row; hide() takes it off the screen at once.
        row->deleteLater();
    }
    std::vector<std::string> order;
    for (const auto& key : keys)
        if (std::find(order.begin(), order.end(), key) == order.end())
            order.push_back(key);
    // A new key always changes the order, so new rows reach the layout through this branch too.
    // With the same order the layout is left alone.
    if (order != m_order) {
        for (const auto& [key, row] : kept)
            m_layout->removeWidget(row);
        for (const auto& key : order) {
            m_layout->addWidget(kept.at(key));
            // A widget added to a parent that is already visible stays hidden until it is shown.
            kept.at(key)->show();
        }
    }
    m_rows = std::move(kept);
    m_order = std::move(order);
}

QWidget* KeyedColumn::row(const std::string& key) const
{
    const auto it = m_rows.find(key);
    return it == m_rows.end() ? nullptr : it->second;
}

} // namespace varnelle
