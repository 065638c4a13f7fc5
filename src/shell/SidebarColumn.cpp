#include "shell/SidebarColumn.h"

#include "core/text/QtStrings.h"
#include "ui/controls/SidebarItem.h"
#include "ui/layout/WholeRowsScrollArea.h"
#include "ui/surfaces/BrandLogo.h"
#include "ui/surfaces/GlassSurface.h"
#include "ui/surfaces/IconTile.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/KeptTextLine.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ScrollBarStyle.h"
#include "ui/theme/ThemeController.h"
#include "ui/theme/ThemedWidget.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {

// The logo and the two lines of the application's name and maker.
class BrandHeader : public ThemedWidget {
public:
    explicit BrandHeader(QWidget* parent) : ThemedWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(QStringLiteral("Varnelle"));
        setAccessibleDescription(maker());
    }

    static QString maker() { return QStringLiteral("by ") + qs(SidebarColumn::makerName); }

    // As tall as the logo or the two lines of text, whichever is taller (a large desktop font
    // makes the text the taller), with 8 points above and below.
    QSize sizeHint() const override
    {
        const double block =
            QFontMetricsF(AppFont::subhead()).height() + QFontMetricsF(AppFont::caption()).height();
        return {SidebarColumn::width - 24, static_cast<int>(std::ceil(std::max(26.0, block))) + 16};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = colors();
        const QRectF logo(8, (height() - 26) / 2.0, 26, 26);
        BrandLogo::paint(p, logo, c.fg);
        const QFontMetricsF title(AppFont::subhead());
        const QFontMetricsF caption(AppFont::caption());
        const double block = title.height() + caption.height();
        const double top = (height() - block) / 2.0;
        const double x = logo.right() + 8;
        m_name.draw(p, {x, top + title.ascent()}, QStringLiteral("Varnelle"), AppFont::subhead(),
                    c.fg);
        m_maker.draw(p, {x, top + title.height() + caption.ascent()}, maker(), AppFont::caption(),
                     c.muted);
    }

private:
    // Under the backdrop's drift the two lines repaint often: shaped once.
    KeptTextLine m_name;
    KeptTextLine m_maker;
};

} // namespace

// One theme choice of the picker: the theme's symbol on a glass pill, on when it is chosen.
class ThemePillButton : public QAbstractButton {
public:
    ThemePillButton(AppTheme theme, QWidget* parent) : QAbstractButton(parent), m_theme(theme)
    {
        setCheckable(true);
        // One of three: heard as radio buttons, and checking one unchecks the others.
        setAutoExclusive(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(qs(label(theme)) + QStringLiteral(" appearance"));
    }

    AppTheme theme() const { return m_theme; }
    QSize sizeHint() const override { return {72, 30}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = themeColors(this);
        const bool reduce = accessibility(this).reduceTransparency();
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        GlassSurface::paintPill(p, r, isChecked(), c, reduce);
        const double s = 14;
        SymbolCatalog::paint(p, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s),
                             symbolName(m_theme), isChecked() ? c.accentText : c.muted);
        if (m_ring->isShown()) { // the keyboard's focus, not a click's
            p.setPen(QPen(c.accentText, 2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(PaintKit::continuousRoundedRect(r.adjusted(1, 1, -1, -1), 6));
        }
    }

private:
    AppTheme m_theme;
    FocusRing* m_ring = new FocusRing(this);
};

SidebarColumn::SidebarColumn(ThemeController* theme, QWidget* parent)
    : ThemedWidget(parent), m_theme(theme), m_layout(new QVBoxLayout),
      m_progress(new SidebarScanProgress(std::nullopt, this))
{
    setFixedWidth(width);
    setAccessibleName(QStringLiteral("Sections"));
    // The rows' symbols are made on a worker while the rest of the window is built (the tile's
    // colours do not change its white symbol). A column gone first stops that work.
    std::vector<std::string> symbols;
    for (Section section : allSections())
        symbols.emplace_back(symbolName(section));
    m_symbolsAhead = IconTilePainter::prepareSymbolsAhead(
        IconTilePainter::sidebarLook(colors(), false), std::move(symbols), devicePixelRatioF());
    // The brand's and the theme picker's artwork is read meanwhile too; their tints follow the
    // palette, so only their drawing waits for the paint.
    std::vector<std::string> artwork{std::string(BrandLogo::fallbackSymbol)};
    for (const auto& theme : kAppThemes)
        artwork.emplace_back(theme.symbolName);
    m_artworkAhead = SymbolCatalog::readAhead(std::move(artwork));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The brand and the rows scroll in a window too short for them, ending between rows; the
    // account, the theme picker and the run's progress stay in sight under them.
    m_rows = new WholeRowsScrollArea(this);
    m_rows->setObjectName(QStringLiteral("sidebarScroll"));
    m_rows->setFocusPolicy(Qt::NoFocus);
    auto* rows = new QWidget;
    rows->setAutoFillBackground(false);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(12, 12, 12, 4);
    rowsLayout->setSpacing(4);

    auto* brand = new BrandHeader(rows);
    rowsLayout->addWidget(brand);

    for (Section section : allSections()) {
        auto* row = new SidebarItem(section, section == m_selection, false, rows);
        row->setFocusPolicy(Qt::StrongFocus);
        connect(row, &QAbstractButton::clicked, this, [this, section] {
            // A row is selected only through setSelection(): the window decides.
            m_items[static_cast<std::size_t>(section)]->setSelected(section == m_selection);
            emit sectionChosen(section);
        });
        m_items[static_cast<std::size_t>(section)] = row;
        rowsLayout->addWidget(row);
    }
    rowsLayout->addStretch(1);
    m_rowsLayout = rowsLayout;
    m_rows->setWidget(rows);
    m_rows->installEventFilter(this);
    ScrollBarStyle::clearBackground(m_rows);
    // The wheel moves the rows by one row at a time, so a view that ends between rows stays so.
    m_rows->verticalScrollBar()->setSingleStep(m_items.front()->sizeHint().height() +
                                               rowsLayout->spacing());
    column->addWidget(m_rows, 1);

    column->addLayout(m_layout);
    m_layout->setContentsMargins(12, 12, 12, 12);
    m_layout->setSpacing(4);

    auto* themeRow = new QWidget(this);
    auto* themeLayout = new QHBoxLayout(themeRow);
    themeLayout->setContentsMargins(8, 0, 8, 0);
    themeLayout->setSpacing(4);
    for (std::size_t i = 0; i < kAppThemes.size(); ++i) {
        const AppTheme t = kAppThemes[i].value;
        auto* button = new ThemePillButton(t, themeRow);
        // Toggled rather than clicked: a screen reader checks the button without a click.
        connect(button, &QAbstractButton::toggled, this, [this, t](bool on) {
            if (!on || m_syncingTheme)
                return;
            if (m_theme)
                m_theme->select(t);
            syncThemeButtons();
        });
        m_themeButtons[i] = button;
        themeLayout->addWidget(button);
    }
    m_layout->addWidget(themeRow);

    auto* progressRow = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(progressRow);
    progressLayout->setContentsMargins(8, 4, 8, 0);
    progressLayout->addWidget(m_progress);
    m_layout->addWidget(progressRow);

    if (m_theme)
        connect(m_theme, &ThemeController::themeChanged, this, [this] { syncThemeButtons(); });
    syncThemeButtons();
}

bool SidebarColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_rows && event->type() == QEvent::Resize)
        fitRows();
    return ThemedWidget::eventFilter(watched, event);
}

void SidebarColumn::fitRows()
{
    constexpr int floor = 30;
    const int full = m_items.front()->sizeHint().height();
    const int rows = static_cast<int>(m_items.size());
    const int current = m_rowHeight > 0 ? m_rowHeight : full;
    // What the rows' column holds besides the rows: the brand, the margins and the gaps.
    const int rest = m_rowsLayout->sizeHint().height() - rows * current;
    const int fits = (m_rows->height() - rest) / rows;
    const int height = std::clamp(fits, floor, full);
    if (height == m_rowHeight || (m_rowHeight == 0 && height == full))
        return;
    m_rowHeight = height;
    for (SidebarItem* item : m_items)
        item->setFixedHeight(height);
    m_rows->verticalScrollBar()->setSingleStep(height + m_rowsLayout->spacing());
}

void SidebarColumn::setSelection(Section section)
{
    m_selection = section;
    for (Section s : allSections())
        m_items[static_cast<std::size_t>(s)]->setSelected(s == section);
}

void SidebarColumn::setRunBusy(bool busy)
{
    m_items[static_cast<std::size_t>(Section::halvorn)]->setShowsActivityBadge(busy);
}

void SidebarColumn::setScanStatus(std::optional<SidebarScanProgress::Status> status)
{
    m_progress->setStatus(std::move(status));
}

const std::optional<SidebarScanProgress::Status>& SidebarColumn::scanStatus() const
{
    return m_progress->status();
}

void SidebarColumn::setAccountWidget(QWidget* widget)
{
    if (m_account)
        m_account->deleteLater();
    m_account = widget;
    if (!widget)
        return;
    auto* holder = new QWidget(this);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(8, 0, 8, 4);
    widget->setParent(holder);
    layout->addWidget(widget);
    // Above the theme picker: after the stretch, before the picker and the progress.
    m_layout->insertWidget(m_layout->count() - 2, holder);
    m_account = holder;
}

SidebarItem* SidebarColumn::item(Section section) const
{
    return m_items[static_cast<std::size_t>(section)];
}

QWidget* SidebarColumn::themeButton(AppTheme theme) const
{
    return m_themeButtons[static_cast<std::size_t>(theme)];
}

void SidebarColumn::syncThemeButtons()
{
    const AppTheme current = m_theme ? m_theme->theme() : ThemeController::defaultTheme;
    m_syncingTheme = true;
    for (auto* button : m_themeButtons) {
        if (button->theme() == current)
            button->setChecked(true); // the others uncheck themselves
        button->update();
    }
    // One stop of the Tab order, as a group of radio buttons is: the choice that holds. The
    // arrow keys move between the three.
    for (auto* button : m_themeButtons)
        button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    m_syncingTheme = false;
}

} // namespace varnelle
