#include "shell/CommandPalette.h"

#include "core/text/QtStrings.h"
#include "shell/AppEnvironment.h"
#include "ui/controls/EmptyState.h"
#include "ui/page/PageLifetime.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ScrollBarStyle.h"
#include "ui/theme/ThemeHost.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

namespace varnelle {

namespace {

// One command: its symbol in a tile, its title and subtitle, and the return glyph.
class PaletteRow : public QAbstractButton {
public:
    PaletteRow(const PaletteCommand& command, QWidget* parent)
        : QAbstractButton(parent), m_command(command)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setObjectName(QStringLiteral("commandPalette.result.") + qs(command.id));
        setAccessibleName(qs(command.title));
        setAccessibleDescription(qs(command.subtitle));
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override { return {400, 46}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = themeColors(this);
        const QRectF r = QRectF(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(PaintKit::withOpacity(c.surface, underMouse() || hasFocus() ? 0.8 : 0.4));
        p.drawPath(PaintKit::continuousRoundedRect(r, 8));
        const QRectF tile(12, (r.height() - 30) / 2, 30, 30);
        p.setBrush(c.accentSoft);
        p.drawPath(PaintKit::continuousRoundedRect(tile, 8));
        SymbolCatalog::paint(p, tile.adjusted(7.5, 7.5, -7.5, -7.5), m_command.symbol,
                             c.accentText);
        const double x = tile.right() + 12;
        const double textWidth = r.width() - x - 12 - 12 - 14;
        const QFontMetricsF title(AppFont::body());
        const QFontMetricsF sub(AppFont::caption());
        const double top = (r.height() - title.height() - 1 - sub.height()) / 2;
        PaintKit::drawTextLine(p, {x, top + title.ascent()},
                               title.elidedText(qs(m_command.title), Qt::ElideRight, textWidth),
                               AppFont::body(), c.fg);
        PaintKit::drawTextLine(p, {x, top + title.height() + 1 + sub.ascent()},
                               sub.elidedText(qs(m_command.subtitle), Qt::ElideRight, textWidth),
                               AppFont::caption(), c.muted);
        SymbolCatalog::paint(p, QRectF(r.width() - 12 - 12, (r.height() - 12) / 2, 12, 12),
                             "return", c.faint);
    }

private:
    PaletteCommand m_command;
};

// The clear button of the search row.
class ClearButton : public QAbstractButton {
public:
    explicit ClearButton(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Clear search"));
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        SymbolCatalog::paint(p, QRectF(rect()).adjusted(1, 1, -1, -1), "xmark.circle.fill",
                             themeColors(this).faint);
    }
};

class SearchGlyph : public QWidget {
public:
    explicit SearchGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        SymbolCatalog::paint(p, QRectF(rect()), "magnifyingglass", themeColors(this).muted);
    }
};

} // namespace

CommandPaletteView::CommandPaletteView(CommandPaletteModel* model, QWidget* parent)
    : ThemedWidget(parent), m_model(model), m_field(new QLineEdit(this)),
      m_clear(new ClearButton(this)), m_list(new QWidget), m_listLayout(new QVBoxLayout(m_list))
{
    setMinimumWidth(minimumViewWidth);
    setAccessibleName(QStringLiteral("Find Anything"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 16, 16, 16);
    searchRow->setSpacing(12);
    searchRow->addWidget(new SearchGlyph(this));
    m_field->setObjectName(QStringLiteral("commandPalette.searchField"));
    m_field->setPlaceholderText(QStringLiteral("Search sections and tools…"));
    m_field->setAccessibleName(QStringLiteral("Search sections and tools"));
    m_field->setFrame(false);
    m_field->setFont(AppFont::heading());
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    searchRow->addWidget(m_field, 1);
    searchRow->addWidget(m_clear);
    layout->addLayout(searchRow);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("divider"));
    layout->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    // The results are the stops, not the area that scrolls them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAccessibleName(QStringLiteral("Results"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows sit on the sheet's own panel colour.
    m_listLayout->setContentsMargins(8, 8, 8, 8);
    m_listLayout->setSpacing(4);
    scroll->setWidget(m_list);
    ScrollBarStyle::clearBackground(scroll);
    layout->addWidget(scroll);

    m_divider = divider;

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_model)
            m_model->setQuery(text);
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_model)
            m_model->runFirst();
    });
    connect(static_cast<QAbstractButton*>(m_clear), &QAbstractButton::clicked, this,
            [this] { m_field->clear(); });
    connect(model, &CommandPaletteModel::queryChanged, this, &CommandPaletteView::rebuildList);
    connect(model, &CommandPaletteModel::commandsChanged, this, &CommandPaletteView::rebuildList);
    rebuildList();
}

void CommandPaletteView::restyle()
{
    const auto& c = colors();
    QPalette pal = m_field->palette();
    pal.setColor(QPalette::Text, c.fg);
    pal.setColor(QPalette::PlaceholderText, c.faint);
    pal.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(pal);
    m_divider->setStyleSheet(QStringLiteral("background: %1;").arg(c.border.name(QColor::HexArgb)));
}

void CommandPaletteView::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    // The palette of the window the sheet belongs to is known only once it is shown.
    restyle();
    if (auto* host = ThemeHost::find(this); host && !m_watchedHost) {
        m_watchedHost = host;
        connect(host, &ThemeHost::colorsChanged, this, &CommandPaletteView::restyle);
    }
    if (m_model && m_model->commands().empty())
        m_model->load();
    m_field->setFocus(Qt::OtherFocusReason);
}

void CommandPaletteView::rebuildList()
{
    m_clear->setVisible(m_model && !m_model->query().isEmpty());
    PageLifetime::clearLater(m_listLayout); // the row being clicked may be what asked
    if (!m_model)
        return;
    // Heard in the field the person types in: how many rows there are, which one Return runs.
    if (const QString summary = m_model->matchSummary();
        summary != m_field->accessibleDescription())
        m_field->setAccessibleDescription(summary);
    const auto matches = m_model->filtered();
    if (matches.empty() && !m_model->commands().empty()) {
        EmptyStateContent content;
        content.kind = EmptyStateContent::Kind::info;
        content.title = QStringLiteral("No matches");
        content.message = QStringLiteral("Nothing matches “") + m_model->query() +
                          QStringLiteral("”. Try a section or tool name.");
        content.systemImage = "magnifyingglass";
        auto* empty = new EmptyState(content, m_list);
        empty->setFixedHeight(200);
        m_listLayout->addWidget(empty);
    }
    for (const auto& command : matches) {
        auto* row = new PaletteRow(command, m_list);
        connect(row, &QAbstractButton::clicked, this, [this, command] {
            if (m_model)
                m_model->run(command);
        });
        m_listLayout->addWidget(row);
    }
    m_listLayout->addStretch(1);
    fitList();
}

int CommandPaletteView::wholeRowsHeight() const
{
    // A list taller than the palette ends between two rows, so no row stands cut in half at
    // the bottom and the rows under it are plainly below, to scroll to.
    const QMargins margins = m_listLayout->contentsMargins();
    int bottom = margins.top();
    int whole = bottom;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        QWidget* row = m_listLayout->itemAt(i)->widget();
        if (!row)
            continue;
        const int next = bottom + (bottom > margins.top() ? m_listLayout->spacing() : 0) +
                         row->sizeHint().height();
        // Rows follow: the view ends in the gap before the next one, not on its top edge.
        if (next + margins.bottom() > maximumListHeight)
            return whole + std::min(margins.bottom(), m_listLayout->spacing());
        bottom = whole = next;
    }
    return maximumListHeight;
}

void CommandPaletteView::fitList()
{
    // As tall as the rows, up to a maximum, and never shorter than it has been: the palette
    // keeps its size and place while the person types, the fewer results standing at its top.
    // Rows added to a list already on screen are shown only later; the layout counts them now.
    for (int i = 0; i < m_listLayout->count(); ++i)
        if (QWidget* row = m_listLayout->itemAt(i)->widget())
            row->show();
    m_listLayout->activate();
    const int rows = m_listLayout->hasHeightForWidth()
                         ? m_listLayout->totalHeightForWidth(m_scroll->viewport()->width())
                         : m_listLayout->totalSizeHint().height();
    m_scroll->setFixedHeight(
        std::max(std::min(rows, wholeRowsHeight()), m_scroll->minimumHeight()));
    // The sheet measures this view through a cached size: refresh it first.
    layout()->activate();
    updateGeometry();
    if (auto* sheet = qobject_cast<SheetDialog*>(window()))
        sheet->fitHeight();
}

void CommandPaletteView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), colors().panel);
}

} // namespace varnelle
