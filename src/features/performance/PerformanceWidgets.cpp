#include "features/performance/PerformanceWidgets.h"

#include "features/performance/PerformancePresentation.h"
#include "shell/InstalledAppIcon.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/AppFont.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace varnelle {

// --- EmphasisFlow -----------------------------------------------------------------------

std::vector<EmphasisFlow::Row> EmphasisFlow::rows(int available,
                                                  const std::vector<double>& emphases, int spacing,
                                                  const HeightFor& heightFor)
{
    std::vector<Row> result;
    if (emphases.empty())
        return result;
    available = std::max(available, baseWidth);
    // As many cards to a row as base widths fit, no more than there are cards, all of one width
    // that fills the row: cards of unequal widths read as a ranking the figures do not make.
    const int count = static_cast<int>(emphases.size());
    const int perRow =
        std::clamp((available + spacing) / (baseWidth + std::max(spacing, 0)), 1, count);
    const int width = std::max((available - spacing * (perRow - 1)) / perRow, 1);
    for (int first = 0; first < count; first += perRow) {
        Row row;
        for (int i = first; i < std::min(first + perRow, count); ++i) {
            row.indices.push_back(i);
            row.widths.push_back(width);
            row.height = std::max(row.height, heightFor ? heightFor(i, width) : 0);
        }
        result.push_back(std::move(row));
    }
    return result;
}

EmphasisFlow::EmphasisFlow(int spacing, QWidget* parent) : QWidget(parent), m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool EmphasisFlow::setItems(std::vector<std::pair<QWidget*, double>> items)
{
    // Cards that come, go or trade places at the sizes the flow had: placing them is enough,
    // and the page around is not asked to measure again (which measures the whole page). The
    // same cards in the same order (a sample that only changed what they say) have the hints
    // they had: only the height at the flow's width can have changed with their words.
    const bool sameItems = items == m_items;
    QSize hint;
    QSize least;
    if (!sameItems) {
        hint = sizeHint();
        least = minimumSizeHint();
    }
    for (auto& [widget, emphasis] : items)
        if (widget->parentWidget() != this)
            widget->setParent(this);
    m_items = std::move(items);
    // Measured once, for the height and the places both.
    const auto placed = rowsFor(width());
    const bool resized = heightOf(placed) != height();
    if (resized || (!sameItems && (sizeHint() != hint || minimumSizeHint() != least)))
        updateGeometry();
    place(placed);
    for (auto& [widget, emphasis] : m_items)
        if (widget->isHidden())
            widget->show();
    return resized;
}

std::vector<EmphasisFlow::Row> EmphasisFlow::rowsFor(int width) const
{
    std::vector<double> emphases;
    emphases.reserve(m_items.size());
    for (const auto& item : m_items)
        emphases.push_back(item.second);
    return rows(width, emphases, m_spacing, [this](int index, int w) {
        const QWidget* widget = m_items[static_cast<std::size_t>(index)].first;
        const int wanted =
            widget->hasHeightForWidth() ? widget->heightForWidth(w) : widget->sizeHint().height();
        return std::max(wanted, widget->minimumSizeHint().height());
    });
}

int EmphasisFlow::heightOf(const std::vector<Row>& rows) const
{
    if (rows.empty())
        return 0;
    int height = m_spacing * static_cast<int>(rows.size() - 1);
    for (const auto& row : rows)
        height += row.height;
    return height;
}

int EmphasisFlow::heightForWidth(int width) const
{
    return heightOf(rowsFor(width));
}

QSize EmphasisFlow::sizeHint() const
{
    if (m_items.empty())
        return {0, 0};
    const int width = naturalWidth(m_spacing);
    return {width, heightForWidth(width)};
}

QSize EmphasisFlow::minimumSizeHint() const
{
    if (m_items.empty())
        return {0, 0};
    return {baseWidth, 0};
}

void EmphasisFlow::resizeEvent(QResizeEvent*)
{
    // The layout above keeps the heights it measured at a few widths; cards that changed since
    // may need another height at this one.
    const auto placed = rowsFor(width());
    if (!m_items.empty() && heightOf(placed) != height())
        updateGeometry();
    place(placed);
}

void EmphasisFlow::place(const std::vector<Row>& placed)
{
    int y = 0;
    for (const auto& row : placed) {
        int x = 0;
        for (std::size_t i = 0; i < row.indices.size(); ++i) {
            QWidget* widget = m_items[static_cast<std::size_t>(row.indices[i])].first;
            const QRect target(x, y, row.widths[i], row.height);
            if (widget->geometry() != target)
                widget->setGeometry(target);
            x += row.widths[i] + m_spacing;
        }
        y += row.height + m_spacing;
    }
}

// --- LoadSeverityBadge ------------------------------------------------------------------

namespace {
constexpr int dot = 8;
constexpr int gap = 4;
constexpr int padX = 8;
constexpr int padY = 4;
} // namespace

LoadSeverityBadge::LoadSeverityBadge(QWidget* parent) : ThemedWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(PerformancePresentation::loadBadgeSpoken(m_severity));
}

QString LoadSeverityBadge::text() const
{
    return PerformancePresentation::loadBadgeText(m_severity);
}

void LoadSeverityBadge::setSeverity(LoadSeverity severity)
{
    if (m_severity == severity)
        return;
    m_severity = severity;
    setAccessibleName(PerformancePresentation::loadBadgeSpoken(severity));
    updateGeometry();
    update();
}

QSize LoadSeverityBadge::sizeHint() const
{
    const QFontMetrics fm(AppFont::caption());
    const int textHeight = std::max(fm.height(), dot);
    return {padX + dot + gap + fm.horizontalAdvance(text()) + padX, padY + textHeight + padY};
}

void LoadSeverityBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = colors();
    const QColor tint = PerformancePresentation::severityColor(m_severity, c);
    QColor fill = tint;
    fill.setAlphaF(0.14);
    const QRectF capsule = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    p.setBrush(tint);
    p.drawEllipse(QRectF(padX, (height() - dot) / 2.0, dot, dot));
    p.setPen(c.fg);
    p.setFont(AppFont::caption());
    p.drawText(QRect(padX + dot + gap, 0, width() - padX - dot - gap, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
}

// --- AppIconView ------------------------------------------------------------------------

AppIconView::AppIconView(int size, QWidget* parent) : ThemedWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The symbol stands in until the app's icon is read.
    onAppIconsArrived(this, [this] { showIcon(); });
}

void AppIconView::present(const std::optional<std::string>& entryPath,
                          const std::string& fallbackSymbol, Tint tint)
{
    const bool changed = entryPath != m_path || fallbackSymbol != m_symbol;
    m_path = entryPath;
    m_symbol = fallbackSymbol;
    m_tint = std::move(tint);
    if (!showIcon() && changed)
        update();
}

bool AppIconView::showIcon()
{
    // An entry removed since (the application was uninstalled) gets the symbol; the icon
    // itself is read once per entry, on a worker, and then kept. Painting only draws what
    // this found.
    const QIcon icon = m_path ? desktopEntryIconWhileInstalled(*m_path, this) : QIcon();
    if (icon.cacheKey() == m_icon.cacheKey() && icon.isNull() == m_icon.isNull())
        return false;
    m_icon = icon;
    update();
    return true;
}

void AppIconView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_icon.isNull()) {
        m_icon.paint(&p, rect());
        return;
    }
    const double glyph = m_size * 0.82;
    const QRectF box((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph);
    SymbolCatalog::paint(p, box, m_symbol, m_tint ? m_tint(colors()) : colors().accentText);
}

} // namespace varnelle
