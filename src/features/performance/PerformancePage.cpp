/*
 * Builds both layers of the performance page into one scrolling column, then keeps them in step
 * with the model by updating, hiding or replacing parts. Showing the page starts the model's
 * sampling and hiding it stops it. The model's signals lead to the rebuild functions, which read
 * its state, touch only what differs and ask for a new fit when the layout changed. Those requests
 * collapse into one queued measurement, because the page sizes its scrolled content itself.
 * Quitting, stopping and disabling go the other way: a button opens a confirmation sheet, and the
 * sheet's callback calls the model.
 */
#include "features/performance/PerformancePage.h"

#include "core/base/Saturating.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/scan/ItemKind.h"
#include "core/text/ByteCountFormatting.h"
#include "features/performance/PerformanceListView.h"
#include "features/performance/PerformanceRows.h"
#include "features/performance/PerformanceText.h"
#include "features/performance/PerformanceWidgets.h"
#include "monitor/PerformanceCards.h"
#include "monitor/ThermalState.h"
#include "shell/AppEnvironment.h"
#include "shell/SectionScanModel.h"
#include "ui/AccentProgressBar.h"
#include "ui/ActionRow.h"
#include "ui/AppFont.h"
#include "ui/ChapterTile.h"
#include "ui/ColorRoles.h"
#include "ui/ConfirmationSheet.h"
#include "ui/EmptyState.h"
#include "ui/Eyebrow.h"
#include "ui/GlassCard.h"
#include "ui/GlassChip.h"
#include "ui/HistoryChart.h"
#include "ui/OutsideText.h"
#include "ui/SectionHeader.h"
#include "ui/SheetDialog.h"
#include "ui/StatTile.h"
#include "ui/ThemeColors.h"
#include "ui/ThemedButton.h"
#include "ui/ThemedText.h"
#include "ui/scan/AdvancedLayerWidgets.h"
#include "ui/scan/OrbDock.h"
#include "ui/scan/PageMode.h"
#include "ui/scan/VerdictCard.h"
#include "ui/scan/VerdictVisuals.h"
#include "ui/scan/WrappedText.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace varnelle {

using namespace ColorRoles;
using namespace PerformanceText;

namespace {

// The colour is a function of the theme's colours, not a fixed colour. That lets a caller pass a
// lambda that looks at the model, as the pressure text and the selection count do.
ThemedText* text(const QString& value, const QFont& font, ThemedText::ColorRole color,
                 QWidget* parent, ThemedText::Wrap wrap = ThemedText::Wrap::wrap)
{
    return new ThemedText(value, font, std::move(color), parent, wrap);
}

// Adds a widget that takes the card's whole width (the card's own adding keeps the natural
// width, which leaves list columns bunched to the left).
void addFullWidth(GlassCard* card, QWidget* widget)
{
    card->contentLayout()->addWidget(widget);
}

// Hands back two things: the widget as the result and its layout through the reference. Members
// such as m_tilesHolder, m_filterHolder, m_stale and m_login therefore hold the layout, and code
// that wants to hide the whole block goes through parentWidget() on it.
QWidget* holder(QWidget* parent, QVBoxLayout*& layout, int spacing)
{
    auto* widget = new QWidget(parent);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// Shows or hides; true when that changed what the layout holds.
bool setShown(QWidget* widget, bool shown)
{
    // isVisibleTo asks whether the widget would show if its parent did. Plain isVisible is false
    // for everything on a hidden page, so each call made then would report a change and ask for
    // another fit.
    if (widget->isVisibleTo(widget->parentWidget()) == shown)
        return false;
    widget->setVisible(shown);
    return true;
}

// Empties a layout, nested layouts included. The widgets are destroyed later because the call can
// come from one of them: flipping a startup item's switch changes its model, whose signal rebuilds
// the very cards that hold the switch.
void clear(QLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Until the deferred deletion runs the widget is out of the layout but still a child
            // of the page, so without this it would stay painted over its replacement.
            widget->hide();
            widget->deleteLater();
        }
        if (auto* child = item->layout())
            clear(child);
        // For a nested layout the item is the layout object itself, so it may only go after the
        // recursive call has emptied it.
        delete item;
    }
}

// The memory warning's card: a glass card with a thin border in the warning's colour.
class WarningBanner : public GlassCard {
public:
    WarningBanner(ThemedText::ColorRole tint, QWidget* parent)
        : GlassCard(12, 16, parent), m_tint(std::move(tint))
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The card paints first and the border goes on top; the other way round the card's own
        // background would cover it.
        GlassCard::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colour is worked out anew at each paint, so update() is enough to recolour the
        // border when the warning's pressure changes.
        QColor border = m_tint(colors());
        border.setAlphaF(0.55);
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen is centred on its path, so the path is pulled in by half a pixel. A card
        // 300 wide gets a path from 0.5 to 299.5, and the stroke covers exactly the outermost
        // pixels instead of being cut in half at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius(),
                          cornerRadius());
    }

private:
    ThemedText::ColorRole m_tint;
};

// Uses the model's own process row identifier, so picking an instance here and picking the same
// pid in the process list are one and the same entry in the selection.
std::string staleInstanceID(const RunningProcess& process)
{
    return PerformanceModel::pidRowID(process.pid);
}

std::vector<std::string> terminableInstanceIDs(const StaleProcessGroup& group)
{
    std::vector<std::string> ids;
    for (const auto& instance : group.instances)
        if (instance.isTerminable)
            ids.push_back(staleInstanceID(instance));
    return ids;
}

// Only instances that can be ended count: with three instances, one of them not terminable, two
// picks make the group fully picked. The emptiness check matters because all_of is true for an
// empty list, which would show a group with nothing to end as picked.
bool isFullyPicked(const StaleProcessGroup& group, const std::set<std::string>& selection)
{
    const auto ids = terminableInstanceIDs(group);
    return !ids.empty() && std::all_of(ids.begin(), ids.end(), [&selection](const auto& id) {
        return selection.contains(id);
    });
}

ThemedText* eyebrow(const QString& label, QWidget* parent)
{
    return new ThemedText(
        Eyebrow::text(label), Eyebrow::font(),
        [](const ThemeColors& c) { return Eyebrow::color(c); }, parent,
        ThemedText::Wrap::singleLine);
}

// Samples first; the startup items are read once the first sample is in, not at the same
// time, and only when nothing has read them yet.
QCoro::Task<> appear(QPointer<PerformanceModel> model, QPointer<SectionScanModel> login)
{
    // The pointers are held by the coroutine as QPointers and tested again after the wait, because
    // the page, the model or the startup reader may be destroyed while a sample is being taken.
    if (!model)
        co_return;
    auto started = model->start();
    co_await started;
    // isSampling() is false when the page was hidden during the first sample, and then the startup
    // items are left alone. The Idle test means that showing the page again does not repeat a
    // reading that has already run, is running or has failed; Rescan does that.
    if (!model || !model->isSampling() || !login ||
        !std::holds_alternative<SectionScanModel::Idle>(login->phase()))
        co_return;
    auto scanning = login->scan();
    co_await scanning;
}

} // namespace

// Creates the widgets of both layers in the order they appear down the page; which layer is
// visible is decided only by the rebuild functions called at the end. The model's signals are
// connected after the widgets exist, since the handlers use them without null checks. A new block
// needs its place in the column here and its visibility rule in one of the rebuild functions.
PerformancePage::PerformancePage(PerformanceModel* model, std::shared_ptr<UserDefaults> defaults,
                                 QWidget* parent, PerformancePageLinks links)
    : ThemedWidget(parent), m_model(model), m_links(links), m_loginModel(links.loginModel),
      m_mode(new SectionPageMode(Section::performance, std::move(defaults), this))
{
    setObjectName(QStringLiteral("varnelle.performance"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The page sizes its content itself (fitContent): left to the scroll area, a long list is
    // squeezed into the window's height instead of scrolling.
    scroll->setWidgetResizable(false);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::ClickFocus); // a container, not a Tab stop
    // The content always takes the viewport's width; only the height scrolls.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // m_scroll is assigned before this because eventFilter compares the watched object with its
    // viewport. The filter only queues a fit, so a resize that arrives while the constructor is
    // still running does not reach for a column that does not exist yet.
    scroll->viewport()->installEventFilter(this);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    m_content = content;
    content->setObjectName(QStringLiteral("varnelle.performance.content"));
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(16);

    // Header: title, the layer switch and, with a startup-items reader, Rescan.
    auto* header = new SectionHeader(Section::performance, content);
    m_modeToggle = new PageModeToggle(m_mode, header);
    header->setModeControl(m_modeToggle);
    // Without a startup-items reader there is nothing for Rescan to read again, so the button is
    // not made; the live figures refresh by themselves.
    if (m_loginModel) {
        auto* rescanButton =
            new ThemedButton(QStringLiteral("Rescan"), ButtonStyle::secondary, header);
        rescanButton->setObjectName(QStringLiteral("varnelle.performance.rescan"));
        connect(rescanButton, &QAbstractButton::clicked, this, &PerformancePage::rescan);
        header->addTrailing(rescanButton);
    }
    m_column->addWidget(header);
    connect(m_mode, &SectionPageMode::modeChanged, this,
            [this](PageMode mode) { setAdvanced(mode == PageMode::advanced); });
    // The stored mode is copied straight into the member and not passed through setAdvanced, which
    // would rebuild widgets that are still to be created. The rebuild at the end of the
    // constructor applies it.
    m_advanced = m_mode->mode() == PageMode::advanced;

    m_error = text({}, AppFont::body(), warn, content);
    m_error->setObjectName(QStringLiteral("varnelle.performance.error"));
    m_column->addWidget(m_error);

    // Simple layer: the verdict with its memory-pressure ring, the load badge, the memory
    // warning, the highlighted apps and the chapter tiles.
    {
        auto* ringBox = new QWidget;
        m_ringHolder = new QVBoxLayout(ringBox);
        m_ringHolder->setContentsMargins(0, 0, 0, 0);
        // Starts with the wording for "no reading yet"; rebuildVerdict replaces the texts and puts
        // the ring into ringBox through m_ringHolder.
        m_verdict = new VerdictCard(
            PerformancePresentation::simpleHeadline(std::nullopt),
            PerformancePresentation::simpleSupport(std::nullopt, {}), std::nullopt,
            PageLayer::advancedRouteTitle, [this] { setAdvanced(true); }, ringBox, content);
        m_verdict->setObjectName(QStringLiteral("varnelle.performance.verdict"));
        m_column->addWidget(m_verdict);
        m_badge = new LoadSeverityBadge(content);
        m_badge->setObjectName(QStringLiteral("varnelle.performance.load"));
        m_column->addWidget(m_badge, 0, Qt::AlignLeft);
    }

    // The memory warning.
    const auto warningTint = [this](const ThemeColors& c) {
        // Shared by the icon and the card's border. The model is asked each time a colour is
        // needed, and the fallback covers the moments when no warning stands, such as the
        // construction of the card itself.
        const auto& warning = m_model->warning();
        return warning ? PerformancePresentation::pressureColor(warning->pressure, c) : c.warn;
    };
    m_warning = new WarningBanner(warningTint, content);
    m_warning->setObjectName(QStringLiteral("varnelle.performance.warning"));
    {
        // Title and "Show me" on one line, the explanation under them at the card's full
        // width, so it wraps to as many lines as it needs.
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new SymbolView("exclamationmark.triangle.fill", 20, warningTint, m_warning));
        m_warningTitle = text({}, AppFont::subhead(), fg, m_warning, ThemedText::Wrap::singleLine);
        row->addWidget(m_warningTitle, 1);
        m_warningShow =
            new ThemedButton(QStringLiteral("Show me"), ButtonStyle::secondary, m_warning);
        m_warningShow->setFixedWidth(110);
        connect(m_warningShow, &QAbstractButton::clicked, this, [this] {
            // Tested at the click and not when connecting: the warning can be withdrawn between
            // the last redraw and the click, and dereferencing an empty optional would be
            // undefined.
            if (m_model->warning())
                m_model->focusWarnedApp(*m_model->warning());
        });
        row->addWidget(m_warningShow);
        m_warning->contentLayout()->addLayout(row);
        m_warningBody = text({}, AppFont::caption(), muted, m_warning);
        m_warning->contentLayout()->addWidget(m_warningBody);
    }
    m_column->addWidget(m_warning);

    // The highlighted applications, wider the more they deserve attention.
    {
        QVBoxLayout* section = nullptr;
        m_cardsSection = holder(content, section, 12);
        m_cardsSection->setObjectName(QStringLiteral("varnelle.performance.cards"));
        section->addWidget(
            eyebrow(QStringLiteral("Using this computer right now"), m_cardsSection));
        m_flow = new EmphasisFlow(12, m_cardsSection);
        section->addWidget(m_flow);
        // Stands in for the highlighted apps while the section is shown with no cards;
        // rebuildCards shows either this or the flow.
        auto* placeholder = new GlassCard(12, 16, m_cardsSection);
        placeholder->addContent(
            text(QStringLiteral("Measuring…"), AppFont::body(), muted, placeholder));
        m_cardsPlaceholder = placeholder;
        section->addWidget(placeholder);
        m_networkNote = text({}, AppFont::caption(), faint, m_cardsSection);
        section->addWidget(m_networkNote);
    }
    m_column->addWidget(m_cardsSection);
    {
        auto* tiles = holder(content, m_tilesHolder, 0);
        tiles->setObjectName(QStringLiteral("varnelle.performance.tiles"));
        m_column->addWidget(tiles);
    }

    // Advanced layer: filters and sorts, then the chapters.
    {
        auto* filters = holder(content, m_filterHolder, 0);
        filters->setObjectName(QStringLiteral("varnelle.performance.filters"));
        m_column->addWidget(filters);
    }

    // Live vitals: the figures, thermal state and the history charts.
    auto* chartCard = new GlassCard(12, 16, content);
    m_chartBox = chartCard;
    m_chartBox->setObjectName(PerformanceChapter::vitals);
    chartCard->contentLayout()->setSpacing(12);
    {
        auto* head = new QHBoxLayout;
        head->addWidget(eyebrow(QStringLiteral("Live vitals"), chartCard));
        head->addStretch(1);
        m_pressureText = text(
            {}, AppFont::caption(),
            [this](const ThemeColors& c) {
                // Read from the model when the colour is needed, so the text follows the latest
                // pressure without a colour being set; before the first reading it stays muted.
                const auto& vitals = m_model->vitals();
                return vitals ? PerformancePresentation::pressureColor(vitals->memoryPressure, c)
                              : c.muted;
            },
            chartCard, ThemedText::Wrap::singleLine);
        head->addWidget(m_pressureText);
        chartCard->contentLayout()->addLayout(head);

        // With no reading yet the card holds only its header and a waiting row.
        m_measuring = new QWidget(chartCard);
        m_measuring->setObjectName(QStringLiteral("varnelle.performance.measuring"));
        {
            auto* row = new QHBoxLayout(m_measuring);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            row->addStretch(1);
            row->addWidget(
                new BusyIndicator([](const ThemeColors& c) { return c.accent; }, m_measuring), 0,
                Qt::AlignVCenter);
            row->addWidget(text(QStringLiteral("Measuring…"), AppFont::body(), muted, m_measuring,
                                ThemedText::Wrap::singleLine),
                           0, Qt::AlignVCenter);
            row->addStretch(1);
        }
        addFullWidth(chartCard, m_measuring);

        QVBoxLayout* figures = nullptr;
        m_figures = holder(chartCard, figures, 12);
        m_figures->setObjectName(QStringLiteral("varnelle.performance.figures"));
        // The tiles' titles never change; any reading names them.
        const auto titles = PerformancePresentation::vitalsFigures({}, false);
        std::size_t index = 0;
        // One running index crosses both rows, giving each tile its slot in m_vitalTiles.
        // rebuildVitals walks firstRow and secondRow in the same order to fill them, so the two
        // loops must stay alike. Titles are set only here: a title that depended on the reading
        // would not follow it.
        for (const auto* tiles : {&titles.firstRow, &titles.secondRow}) {
            auto* row = new QHBoxLayout;
            row->setSpacing(12);
            for (const auto& tile : *tiles) {
                auto* widget = new StatTile(tile.title, QStringLiteral("—"), std::nullopt,
                                            std::nullopt, m_figures);
                // A row's tiles share its height, with or without a secondary line.
                widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
                m_vitalTiles[index++] = widget;
                row->addWidget(widget, 1);
            }
            figures->addLayout(row);
        }

        auto* thermalRow = new QHBoxLayout;
        thermalRow->setSpacing(12);
        m_thermal =
            new StatTile(QStringLiteral("Thermal state"), QStringLiteral("—"),
                         QStringLiteral("The system's own reading"), std::nullopt, m_figures);
        m_thermal->setFixedWidth(220);
        thermalRow->addWidget(m_thermal, 0, Qt::AlignTop);
        m_thermalGuidance = text({}, AppFont::caption(), muted, m_figures);
        thermalRow->addWidget(m_thermalGuidance, 1, Qt::AlignTop);
        figures->addLayout(thermalRow);

        // A meter's fill shows as much of the gradient as it covers, and never narrows below a
        // sliver, so an idle reading still shows where the bar starts.
        const auto meter = [&](const QString& caption) {
            return new AccentProgressBar({.minimumFill = 4,
                                          .caption = caption,
                                          .fill = AccentProgressBar::Fill::trackGradient},
                                         0, m_figures);
        };
        m_cpuMeter = meter(QStringLiteral("CPU"));
        m_cpuMeter->setObjectName(QStringLiteral("varnelle.performance.cpuMeter"));
        figures->addWidget(m_cpuMeter);
        m_memoryMeter = meter(QStringLiteral("Memory"));
        m_memoryMeter->setObjectName(QStringLiteral("varnelle.performance.memoryMeter"));
        figures->addWidget(m_memoryMeter);

        auto* history = new QVBoxLayout;
        history->setSpacing(8);
        auto* historyRow = new QHBoxLayout;
        historyRow->addWidget(eyebrow(QStringLiteral("History"), m_figures));
        historyRow->addStretch(1);
        QStringList labels;
        for (const auto& range : kHistoryRanges)
            labels << qs(std::string(range.label));
        // The picker works with plain indexes, so three things must agree: the order of
        // kHistoryRanges, the numeric values of HistoryRange used in this cast, and the mapping in
        // the handler below.
        m_rangePicker = new HistoryRangePicker(labels, static_cast<int>(m_historyRange), m_figures);
        m_rangePicker->setObjectName(QStringLiteral("varnelle.performance.range"));
        m_rangePicker->setAccessibleName(QStringLiteral("History range"));
        m_rangePicker->setFixedWidth(160);
        connect(m_rangePicker, &HistoryRangePicker::currentIndexChanged, this, [this](int index) {
            // Index 0 is one minute and every other index is five. A third range added to the
            // table would appear in the picker but select five minutes until this line knows it.
            setHistoryRange(index == 0 ? HistoryRange::oneMinute : HistoryRange::fiveMinutes);
        });
        historyRow->addWidget(m_rangePicker);
        history->addLayout(historyRow);

        const auto chart = [this, history](const QString& title) {
            auto* block = new QVBoxLayout;
            block->setSpacing(2);
            block->addWidget(
                text(title, AppFont::caption(), muted, m_figures, ThemedText::Wrap::singleLine));
            auto* plot = new HistoryChart(m_figures);
            plot->setFormat([](double value) { return percent(value); });
            plot->setPlotHeight(70);
            block->addWidget(plot);
            history->addLayout(block);
            return plot;
        };
        m_cpuChart = chart(QStringLiteral("CPU busy"));
        m_memoryChart = chart(QStringLiteral("Memory in use"));
        history->addWidget(
            text(QStringLiteral("Recorded while Varnelle is open, every two seconds with this "
                                "page showing and every fifteen seconds otherwise."),
                 AppFont::caption(), faint, m_figures));
        figures->addLayout(history);
        figures->addWidget(text(
            QStringLiteral("A high memory-in-use figure is normal — Linux fills spare memory on "
                           "purpose. Memory pressure is the reading that says whether it is a "
                           "problem."),
            AppFont::caption(), faint, m_figures));
        addFullWidth(chartCard, m_figures);
    }
    m_column->addWidget(m_chartBox);

    // The list with its selection bar.
    auto* listCard = new GlassCard(12, 16, content);
    m_listCard = listCard;
    listCard->setObjectName(PerformanceChapter::processes);
    listCard->addContent(
        text(QStringLiteral("Apps and processes"), AppFont::heading(), fg, listCard));
    // How picking works, over the list, while anything can be picked.
    m_selectionGuide = text(
        QStringLiteral("Click a row to pick it, the chevron to open it. Shift-click for a range, "
                       "Ctrl-click to add or remove, Ctrl+A for all — the same as in the "
                       "file manager, and only while the list is where you’re typing."),
        AppFont::caption(), faint, listCard);
    m_selectionGuide->setObjectName(QStringLiteral("varnelle.performance.selectionGuide"));
    listCard->addContent(m_selectionGuide);
    // The call also fills m_networkTitle, which rebuildList uses to hide that one heading when
    // traffic is not attributed to apps.
    m_columnTitles = AppRow::columnTitles(listCard, m_networkTitle);
    addFullWidth(listCard, m_columnTitles);
    m_listPlaceholder =
        text(QStringLiteral("Reading the running apps…"), AppFont::body(), muted, listCard);
    listCard->addContent(m_listPlaceholder);
    m_listView = new PerformanceListView(m_model, listCard);
    // The list only reports what was asked for. The page puts a confirmation in between, and the
    // model is called from the sheet's button.
    connect(m_listView, &PerformanceListView::quitRequested, this,
            [this](const AppProcessGroup& group) { requestQuit(group); });
    connect(m_listView, &PerformanceListView::stopRequested, this,
            [this](const RunningProcess& process) { requestStop(process); });
    addFullWidth(listCard, m_listView);
    m_showAll = new ThemedButton({}, ButtonStyle::ghost, listCard);
    m_showAll->setObjectName(QStringLiteral("varnelle.performance.showAll"));
    connect(m_showAll, &QAbstractButton::clicked, this,
            [this] { m_model->setShowAllApps(!m_model->showAllApps()); });
    auto* showAllRow = new QHBoxLayout;
    showAllRow->addWidget(m_showAll);
    showAllRow->addStretch(1);
    listCard->contentLayout()->addLayout(showAllRow);

    // The selection bar: quick picks and the count on one line, the batch buttons on the next.
    m_selectionBar = new QWidget(listCard);
    auto* barLines = new QVBoxLayout(m_selectionBar);
    barLines->setContentsMargins(0, 8, 0, 0);
    barLines->setSpacing(8);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    auto* selectAll =
        new ThemedButton(QStringLiteral("Select all"), ButtonStyle::ghost, m_selectionBar);
    selectAll->setToolTip(QStringLiteral("Picks every app in the list you can see. \"View all\" "
                                         "first if you want them all."));
    auto* selectNone =
        new ThemedButton(QStringLiteral("Select none"), ButtonStyle::ghost, m_selectionBar);
    auto* selectBackground = new ThemedButton(QStringLiteral("Select background apps"),
                                              ButtonStyle::ghost, m_selectionBar);
    selectBackground->setToolTip(QStringLiteral("Apps you\u2019re not working in right now \u2014 "
                                                "hidden ones, and those that only live in the "
                                                "menu bar."));
    // The count reads in the text colour once something is picked, faint before.
    const QPointer<PerformanceModel> counted(m_model);
    // The colour function holds its own QPointer to the model. The text may still ask for its
    // colour after the model is gone, and then it reads as nothing picked.
    m_selectionText = text(
        {}, AppFont::caption(),
        [counted](const ThemeColors& c) {
            return counted && !counted->selection().empty() ? fg(c) : faint(c);
        },
        m_selectionBar, ThemedText::Wrap::singleLine);
    for (auto* button : {selectAll, selectNone, selectBackground})
        bar->addWidget(button);
    bar->addStretch(1);
    bar->addWidget(m_selectionText);
    barLines->addLayout(bar);
    auto* batch = new QHBoxLayout;
    batch->setSpacing(8);
    auto* quitPicked = new ThemedButton(QStringLiteral("Ask them to quit"), ButtonStyle::secondary,
                                        m_selectionBar);
    auto* forcePicked =
        new ThemedButton(QStringLiteral("Close them now"), ButtonStyle::ghost, m_selectionBar);
    forcePicked->setToolTip(QStringLiteral("Ends them immediately. Anything unsaved is lost."));
    // These names are more than labels: rebuildSelectionBar finds the buttons by them to enable,
    // disable or hide them. A name changed here and not there leaves its button enabled even when
    // it has nothing to act on.
    selectAll->setObjectName(QStringLiteral("varnelle.performance.selectAll"));
    selectNone->setObjectName(QStringLiteral("varnelle.performance.selectNone"));
    selectBackground->setObjectName(QStringLiteral("varnelle.performance.selectBackground"));
    quitPicked->setObjectName(QStringLiteral("varnelle.performance.quitSelected"));
    forcePicked->setObjectName(QStringLiteral("varnelle.performance.forceSelected"));
    batch->addWidget(quitPicked);
    batch->addWidget(forcePicked);
    batch->addStretch(1);
    barLines->addLayout(batch);
    // The three picking buttons call the model directly, with no confirmation, because they change
    // only the selection. The two batch buttons below end programs and go through requestBatch
    // first.
    connect(selectAll, &QAbstractButton::clicked, m_model, &PerformanceModel::selectAllProcesses);
    connect(selectNone, &QAbstractButton::clicked, m_model, &PerformanceModel::clearSelection);
    connect(selectBackground, &QAbstractButton::clicked, m_model,
            &PerformanceModel::selectBackgroundApps);
    connect(quitPicked, &QAbstractButton::clicked, this, [this] { requestBatch(false); });
    connect(forcePicked, &QAbstractButton::clicked, this, [this] { requestBatch(true); });
    addFullWidth(listCard, m_selectionBar);
    // What the last action came to when its row is not in the list (an app that closed).
    m_listAction = text({}, AppFont::caption(), muted, listCard);
    m_listAction->setObjectName(QStringLiteral("varnelle.performance.listAction"));
    listCard->addContent(m_listAction);
    m_column->addWidget(listCard);

    // Stale processes.
    auto* staleCard = new GlassCard(12, 16, content);
    m_staleBox = staleCard;
    m_staleBox->setObjectName(PerformanceChapter::stale);
    staleCard->contentLayout()->setSpacing(8);
    {
        auto* head = new QHBoxLayout;
        head->addWidget(eyebrow(QStringLiteral("Stale processes"), staleCard));
        head->addStretch(1);
        m_staleCount = text({}, AppFont::caption(), muted, staleCard, ThemedText::Wrap::singleLine);
        head->addWidget(m_staleCount);
        staleCard->contentLayout()->addLayout(head);
        staleCard->contentLayout()->addWidget(text(
            QStringLiteral("Looks abandoned rather than actively working right now — headless "
                           "emulators, orphaned build/watch daemons, or processes that have run "
                           "a long time in the background while this computer is under real memory "
                           "pressure. Nothing here is picked automatically."),
            AppFont::caption(), faint, staleCard));
        auto* staleHolder = holder(staleCard, m_stale, 2);
        // Needs m_stale, which the holder call just above fills in, so the two lines cannot trade
        // places.
        m_staleWidgets = std::make_unique<KeyedWidgets>(m_stale);
        addFullWidth(staleCard, staleHolder);

        m_staleActions = new QWidget(staleCard);
        auto* actions = new QHBoxLayout(m_staleActions);
        actions->setContentsMargins(0, 4, 0, 0);
        actions->setSpacing(8);
        auto* ask = new ThemedButton(QStringLiteral("Ask them to quit"), ButtonStyle::secondary,
                                     m_staleActions);
        // Both buttons of this card act on the model's whole selection, not only on the stale
        // instances. With two instances picked here and one app picked in the list, the sheet
        // names three and all three are asked to quit.
        connect(ask, &QAbstractButton::clicked, this, [this] { requestBatch(false); });
        actions->addWidget(ask);
        m_staleForce =
            new ThemedButton(QStringLiteral("Close them now"), ButtonStyle::ghost, m_staleActions);
        m_staleForce->setToolTip(
            QStringLiteral("Ends them immediately. Anything unsaved is lost."));
        connect(m_staleForce, &QAbstractButton::clicked, this, [this] { requestBatch(true); });
        actions->addWidget(m_staleForce);
        actions->addStretch(1);
        m_stalePicked =
            text({}, AppFont::caption(), fg, m_staleActions, ThemedText::Wrap::singleLine);
        actions->addWidget(m_stalePicked);
        addFullWidth(staleCard, m_staleActions);
    }
    m_column->addWidget(m_staleBox);

    // Startup items (advanced layer).
    auto* loginHolder = holder(content, m_login, 16);
    loginHolder->setObjectName(PerformanceChapter::login);
    m_column->addWidget(loginHolder);

    m_note = new PlatformNoteCard(
        PlatformNoteCard::countingTitle,
        {QStringLiteral("CPU is how busy your computer was between one reading and the next, about "
                        "two seconds apart while this page is open."),
         QStringLiteral("Memory in use adds wired, active and compressed memory. Free and "
                        "inactive memory is reclaimable, so it is left out.")},
        content);
    m_column->addWidget(m_note);

    m_action = text({}, AppFont::caption(), muted, content);
    m_action->setObjectName(QStringLiteral("varnelle.performance.action"));
    m_column->addWidget(m_action);
    m_column->addStretch(1);

    // A sample can alter any part of the page, so it redraws all but the startup items. The
    // narrower signals below redraw only the parts that show what changed.
    connect(m_model, &PerformanceModel::sampled, this, &PerformancePage::rebuild);
    // Order matters: the selection bar counts hidden picks from the rows of the list view, so the
    // list is refreshed before the bar.
    connect(m_model, &PerformanceModel::selectionChanged, this, [this] {
        rebuildList();
        rebuildStale();
        rebuildSelectionBar();
    });
    connect(m_model, &PerformanceModel::expansionChanged, this, &PerformancePage::rebuild);
    // Both the cards and the list rows show that something is being ended, so both follow this
    // signal; the rest of the page does not depend on it.
    connect(m_model, &PerformanceModel::terminatingChanged, this, [this] {
        rebuildCards();
        rebuildList();
    });
    connect(m_model, &PerformanceModel::warningChanged, this, [this] {
        rebuildWarning();
        rebuildCards();
    });
    connect(m_model, &PerformanceModel::actionMessageChanged, this, &PerformancePage::rebuildList);
    connect(m_model, &PerformanceModel::recoveryChanged, this, &PerformancePage::showRecovery);
    // The reader's phase feeds more than the startup cards: the tiles and the filters are computed
    // from it, and the orb shows a busy caption while it scans. The sampling loop does not carry
    // these changes, so they are redrawn here.
    if (m_loginModel)
        connect(m_loginModel, &SectionScanModel::changed, this, [this] {
            rebuildLogin();
            rebuildTiles();
            rebuildFilters();
            refreshOrb();
        });
    // Made before the first rebuild so that rebuild's last step already publishes through it.
    // Without a place to publish to, m_orb stays null and refreshOrb does nothing.
    if (m_links.intents)
        m_orb = new OrbIntentPublisher(this, m_links.intents, orbIntent());
    m_action->setVisible(false);
    m_note->setVisible(m_advanced);
    rebuild();
    // rebuild() leaves the startup items out, so their first drawing is asked for separately, as
    // setAdvanced does too.
    rebuildLogin();
}

PerformancePage::~PerformancePage() = default;

// Reached from code that wants a layer and from the mode's own change signal. Called from code, it
// sets the mode; if that signals back at once, the nested call does the switching and the outer
// one returns at the equality check below. Called from the signal, the mode already agrees and
// only the switching is left.
void PerformancePage::setAdvanced(bool advanced)
{
    if (m_advanced != advanced) {
        // The control just used may belong to the layer that goes: the keyboard moves to the
        // layer switch, not to whatever comes next in the other layer (which would scroll the
        // page down to it).
        if (auto* focused = QApplication::focusWidget();
            focused && m_content->isAncestorOf(focused) && focused != m_modeToggle)
            m_modeToggle->setFocus(Qt::OtherFocusReason);
    }
    if (m_mode->mode() != (advanced ? PageMode::advanced : PageMode::simple))
        m_mode->setMode(advanced ? PageMode::advanced : PageMode::simple);
    if (m_advanced == advanced)
        return;
    // Set before anything is redrawn, since the rebuild functions read m_advanced to decide what
    // to show.
    m_advanced = advanced;
    rebuild();
    rebuildLogin();
    setShown(m_note, m_advanced);
    refreshActionLine();
    // The other layer starts at its top, unless a chapter was asked for.
    m_scroll->verticalScrollBar()->setValue(0);
    consumePendingScroll();
}

void PerformancePage::setHistoryRange(HistoryRange range)
{
    if (m_historyRange == range)
        return;
    // Stored before the picker is moved. If moving the picker reports an index change, the handler
    // calls back here and stops at the comparison above instead of looping.
    m_historyRange = range;
    m_rangePicker->setCurrentIndex(static_cast<int>(range));
    rebuildChart();
}

// Set from outside while a tune-up is being reviewed. It affects only the orb: a busy caption with
// an action that does nothing, until the flag is cleared.
void PerformancePage::setTuningUp(bool tuningUp)
{
    m_tuningUp = tuningUp;
    refreshOrb();
}

void PerformancePage::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    // Fitted at once so the content's width follows the window while it is being dragged, not one
    // turn of the event loop behind.
    fitContent();
    // A hidden scroll area learns its new size only when shown: measured again after that.
    scheduleFit();
}

bool PerformancePage::eventFilter(QObject* watched, QEvent* event)
{
    // A scroll bar that comes or goes changes the viewport's width: measure again.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        scheduleFit();
    // The resize is only observed; the viewport still has to receive it.
    return ThemedWidget::eventFilter(watched, event);
}

// The task that appear returns is not waited for, as an event handler cannot wait. It runs on by
// itself and looks at its pointers again after each wait, so hiding or closing the page in the
// meantime is expected.
void PerformancePage::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    scheduleFit();
    // The loop belongs to the page being visible: shown, it samples; hidden, it stops.
    appear(m_model, m_loginModel);
}

void PerformancePage::hideEvent(QHideEvent* event)
{
    // Also settles a first sample that is still under way: when it comes back no loop is left
    // running, and appear sees that sampling is off and skips the startup items.
    m_model->stop();
    ThemedWidget::hideEvent(event);
}

// Reads the startup items only, whatever their phase; the machine's figures keep their own rhythm.
// The check covers both a page made without a reader and one whose reader has since been
// destroyed.
void PerformancePage::rescan()
{
    if (m_loginModel)
        m_loginModel->scan();
}

void PerformancePage::changeEvent(QEvent* event)
{
    ThemedWidget::changeEvent(event);
    // The ring and the tiles carry the palette's colours: drawn again in the new one.
    if (event->type() == QEvent::PaletteChange) {
        // Unlike the themed texts, which hold a colour function, these two are handed values
        // worked out from the palette. The tiles' key contains each tint's name, so a changed
        // colour makes the key differ and they are updated without being forced.
        rebuildVerdict();
        rebuildTiles();
    }
}

void PerformancePage::setFilter(const QString& filter)
{
    if (m_filter == filter)
        return;
    // Stored before the redraws, which compare against it. Only the parts the filter governs are
    // redrawn: the chips, the charts, the list, the stale processes and the startup items. The
    // simple layer does not look at the filter.
    m_filter = filter;
    rebuildFilters();
    rebuildChart();
    rebuildList();
    rebuildStale();
    rebuildLogin();
}

void PerformancePage::openChapter(const QString& chapter)
{
    // Unfiltered, so the chapter is there to be scrolled to.
    setFilter(PerformanceFilterID::all);
    // The chapter is noted only after this call, because switching layers scrolls to the top and
    // uses up any pending chapter. If the advanced layer was already showing, the call changes
    // nothing and the consume step below does the scrolling by itself.
    setAdvanced(true);
    m_pendingScroll = chapter;
    consumePendingScroll();
}

void PerformancePage::consumePendingScroll()
{
    if (!m_pendingScroll || !m_advanced)
        return;
    // Copied out and cleared before scrolling, so that a request is honoured once and a later
    // switch of layers does not jump back to the same chapter. In the simple layer the early
    // return keeps the request for when the chapters are shown.
    const QString target = *m_pendingScroll;
    m_pendingScroll.reset();
    scrollToChapterWhenLaidOut(target, m_scroll);
}

// Redraws everything that depends on a sample. The list comes before the selection bar, which
// counts from the list's rows. Startup items are left out on purpose of cost: they change only
// with their reader, and drawing them means making new cards. However many parts report a layout
// change, scheduleFit turns them into a single measurement.
void PerformancePage::rebuild()
{
    rebuildVitals();
    rebuildVerdict();
    rebuildWarning();
    rebuildFilters();
    rebuildCards();
    rebuildTiles();
    rebuildList();
    rebuildStale();
    rebuildSelectionBar();
    rebuildChart();
    refreshOrb();
}

void PerformancePage::scheduleFit()
{
    // New rows show themselves on the next turn of the event loop, and a layout counts only
    // shown widgets: the content is measured after that. A sample that only changed figures
    // asks for nothing.
    if (m_fitQueued)
        return;
    m_fitQueued = true;
    // Passing the page as context ties the queued call to it: if the page is destroyed first, Qt
    // drops the call.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before fitting and not after, so that a viewport resize caused by the fit,
            // for instance when the scroll bar appears and narrows it, can queue another pass.
            m_fitQueued = false;
            fitContent();
        },
        Qt::QueuedConnection);
}

void PerformancePage::fitContent()
{
    // The scroll area would otherwise squeeze a long list into the window's height instead of
    // scrolling it.
    const int width = m_scroll->viewport()->width();
    // Nested layouts keep cached sizes until the event loop settles them level by level;
    // dropping every cache measures the rows just built.
    for (auto* child : m_content->findChildren<QWidget*>()) {
        child->updateGeometry();
        if (auto* layout = child->layout())
            layout->invalidate();
    }
    m_column->invalidate();
    // The height the content needs at this width. Its minimum would be the wrong measure: the
    // verdict card's minimum is its stacked form at the narrowest width, far taller than it is
    // at the page's width.
    const int needed = m_column->hasHeightForWidth() ? m_column->heightForWidth(width)
                                                     : m_column->minimumSize().height();
    // At least as tall as the viewport. With 1800 needed and 700 visible the content is 1800 and
    // scrolls; with 500 needed it is 700, and the stretch at the end of the column takes the spare
    // 200.
    const int height = std::max(needed, m_scroll->viewport()->height());
    // Must come before the resize. A widget cannot be made smaller than its minimum, so when the
    // content shrinks from 1800 to 700 the old minimum would hold it at 1800 and leave empty space
    // to scroll through.
    m_content->setMinimumHeight(height);
    m_content->resize(width, height);
}

// Three states come out of this: with a reading the figures show, without one the waiting row
// shows, and when the first reading failed neither does and only the error line speaks. A failure
// after a good reading keeps the figures and adds the error line.
void PerformancePage::rebuildVitals()
{
    const auto& vitals = m_model->vitals();
    const bool failed = m_model->errorMessage().has_value();
    m_error->setText(qs(m_model->errorMessage().value_or("")));
    if (setShown(m_error, failed))
        scheduleFit();
    m_pressureText->setText(vitals ? QStringLiteral("Memory pressure: ") +
                                         qs(std::string(label(vitals->memoryPressure)))
                                   : QString());
    m_thermal->setValue(qs(std::string(label(m_model->thermalState()))));
    m_thermalGuidance->setText(qs(guidance(m_model->thermalState())));
    // The later calls in this pattern put setShown on the left of the ||. Written the other way
    // round, an earlier true would skip the call, and the widget would keep its old visibility.
    bool changed = setShown(m_figures, vitals.has_value());
    // A failed first reading is told by the error line; the card then waits without a spinner.
    changed = setShown(m_measuring, !vitals && !failed) || changed;
    if (changed)
        scheduleFit();
    if (!vitals)
        return;
    const auto figures = PerformancePresentation::vitalsFigures(*vitals, m_model->vitalsStale());
    // Counts through both rows in the order the constructor used when it filled m_vitalTiles; that
    // shared order is the only link between a figure and its tile.
    std::size_t i = 0;
    for (const auto* row : {&figures.firstRow, &figures.secondRow}) {
        for (const auto& tile : *row) {
            auto* widget = m_vitalTiles[i++];
            widget->setValue(tile.value);
            widget->setDelta(tile.secondary, std::nullopt);
        }
    }
    m_cpuMeter->setFraction(figures.cpuMeter);
    m_memoryMeter->setFraction(figures.memoryMeter);
}

void PerformancePage::rebuildWarning()
{
    // The card belongs to the simple layer, but its words are refreshed in either one. Without a
    // warning the old words stay in the hidden card, which does no harm since it is filled again
    // before it shows.
    const auto& warning = m_model->warning();
    const bool shown = warning.has_value() && !m_advanced;
    if (warning) {
        m_warning->update(); // its border takes the warning's colour
        m_warningTitle->setText(qs(warning->title));
        m_warningBody->setText(qs(warning->body));
        // Offered only when the warning names an application, as there is nothing to bring forward
        // otherwise.
        m_warningShow->setVisible(warning->appName.has_value());
    }
    if (setShown(m_warning, shown))
        scheduleFit();
}

void PerformancePage::rebuildVerdict()
{
    using namespace PerformancePresentation;
    const bool shown = !m_advanced;
    bool changed = setShown(m_verdict, shown);
    const auto& vitals = m_model->vitals();
    // Without a reading there is no severity, and the badge is hidden instead of showing a neutral
    // level.
    const auto severity = loadSeverity(vitals);
    changed = setShown(m_badge, shown && severity.has_value()) || changed;
    if (severity)
        m_badge->setSeverity(*severity);
    if (!shown) {
        if (changed)
            scheduleFit();
        return;
    }
    // Taken before the texts change. Afterwards the height the card now wants is compared with it,
    // so a headline that wraps onto another line triggers a fit, and a sample that only swaps one
    // figure for another of the same height does not.
    const int before = m_verdict->height();
    m_verdict->headlineText()->setText(simpleHeadline(vitals));
    m_verdict->supportText()->setText(simpleSupport(vitals, m_model->groups()));
    // The ring is drawn anew only when what it shows changes.
    const auto ring = memoryRing(vitals, colors());
    // The pointer test covers the first call, when no ring exists and the remembered state means
    // nothing. The old ring is deleted at once, unlike the tiles and the filter row, because this
    // page connects no handler to it that could be running; its destructor takes it out of the
    // layout.
    if (!m_ring || ring != m_ringState) {
        delete m_ring;
        m_ring = new VerdictStatusRing(ring.fraction, ring.tint, "memorychip", ring.value,
                                       QStringLiteral("memory pressure"), 128);
        m_ringHolder->addWidget(m_ring);
        m_ringState = ring;
    }
    if (changed ||
        (m_verdict->hasHeightForWidth() && m_verdict->heightForWidth(m_verdict->width()) != before))
        scheduleFit();
}

void PerformancePage::rebuildTiles()
{
    const bool shown = !m_advanced;
    bool changed = setShown(m_tilesHolder->parentWidget(), shown);
    if (shown) {
        const auto* phase = m_loginModel ? &m_loginModel->phase() : nullptr;
        // Guards the callback stored in the tiles. A replaced grid lives on until its deferred
        // deletion, so a callback must not assume the page is still there.
        QPointer<PerformancePage> self(this);
        auto tiles = PerformancePresentation::simpleTiles(
            m_model->vitals(), m_model->groups(), phase, colors(), [self](const QString& chapter) {
                if (self)
                    self->openChapter(chapter);
            });
        // Tiles change only when what they say changes, and in place while they are the same
        // chapters.
        QString key;
        // Joins what each tile says into one string, one line per tile, and an unchanged string
        // skips the update entirely. A new visible field on a tile has to be added here, or a
        // change in that field alone would not reach the screen.
        for (const auto& tile : tiles)
            key += tile.id + '\t' + tile.value + '\t' + QString::number(tile.fraction) + '\t' +
                   tile.fact + '\t' + tile.tint.name() + '\t' + tile.hint.value_or(QString()) +
                   '\n';
        if (key != m_tilesKey) {
            m_tilesKey = key;
            // updateTiles is tried first and keeps the widgets; only when it declines, because the
            // chapters are no longer the same, is a new grid made. That keeps the keyboard focus
            // and the pointer's hover on a tile across ordinary samples.
            if (!m_tiles || !m_tiles->updateTiles(tiles)) {
                // Later, not now: the tile being clicked may be the one asking.
                if (m_tiles) {
                    m_tiles->hide();
                    m_tiles->deleteLater();
                }
                m_tiles = nullptr;
                if (!tiles.empty()) {
                    m_tiles = new ChapterTileGrid(std::move(tiles), m_tilesHolder->parentWidget());
                    m_tiles->setObjectName(QStringLiteral("varnelle.performance.tileGrid"));
                    m_tilesHolder->addWidget(m_tiles);
                    // A layout shows a widget added to a visible parent only on a later turn of
                    // the event loop. Showing it here makes it count in the fit queued at the end
                    // of this function.
                    m_tiles->show();
                }
                changed = true;
            }
        }
    }
    if (changed)
        scheduleFit();
}

void PerformancePage::rebuildCards()
{
    const auto& cards = m_model->cards();
    const bool shown =
        !m_advanced && PerformancePresentation::showsAppCards(cards.empty(), m_model->hasLoaded());
    bool changed = setShown(m_cardsSection, shown);
    if (!shown) {
        if (changed)
            scheduleFit();
        return;
    }
    changed = setShown(m_cardsPlaceholder, cards.empty()) || changed;
    changed = setShown(m_flow, !cards.empty()) || changed;
    const auto& note = m_model->networkNote();
    m_networkNote->setText(qs(note.value_or("")));
    changed = setShown(m_networkNote, note.has_value() && !cards.empty()) || changed;

    // One card widget per application, kept across samples: only cards that come or go are
    // built or dropped. A card that leaves is kept hidden for a while, for the application
    // that comes back a sample later; building a card costs far more than showing one.
    std::vector<std::pair<QWidget*, double>> items;
    std::map<std::string, QPointer<AppCardTile>> kept;
    for (const auto& card : cards) {
        // Looked for in three places, cheapest first: among the tiles now on show, among the
        // parked ones, and only then built. A tile taken from the parked list is removed from it,
        // so one tile is not in both places.
        QPointer<AppCardTile> tile;
        if (const auto found = m_cardTiles.find(card.id);
            found != m_cardTiles.end() && found->second)
            tile = found->second;
        if (!tile) {
            const auto parked =
                std::find_if(m_parkedTiles.begin(), m_parkedTiles.end(),
                             [&](const auto& entry) { return entry.first == card.id; });
            if (parked != m_parkedTiles.end()) {
                tile = parked->second;
                m_parkedTiles.erase(parked);
            }
        }
        if (!tile) {
            // The handlers ask the tile for its card at the click. The tile is reused sample after
            // sample, so a card captured here would be the one it first showed, with processes
            // that may have ended since.
            auto* made = new AppCardTile(m_flow);
            connect(made, &AppCardTile::quitClicked, this,
                    [this, made] { requestCardQuit(made->card(), false); });
            connect(made, &AppCardTile::forceQuitClicked, this,
                    [this, made] { requestCardQuit(made->card(), true); });
            tile = made;
        }
        // Runs for reused tiles too, and is what brings a parked one up to date; its figures are
        // as old as the moment it was hidden.
        tile->present(card, m_model->isQuitting(card), m_model->focusedCardID() == card.id,
                      m_model->canForceQuit());
        kept[card.id] = tile;
        items.emplace_back(tile.data(), card.emphasis);
    }
    // Whatever was on show and is not in the new set is hidden and goes to the end of the parked
    // list, so that list runs from the longest parked to the latest.
    for (auto& [id, tile] : m_cardTiles)
        if (tile && !kept.contains(id)) {
            tile->hide();
            m_parkedTiles.emplace_back(id, tile);
        }
    m_cardTiles = std::move(kept);
    // Drops entries whose tile has been destroyed elsewhere. The trimming loop below dereferences
    // the front entry without a check and relies on this.
    std::erase_if(m_parkedTiles, [](const auto& entry) { return !entry.second; });
    // Keeps at most maxCards hidden tiles, letting go of the longest parked first. Without a limit
    // each application that was ever highlighted would leave a widget behind for as long as the
    // page lives.
    while (m_parkedTiles.size() > static_cast<std::size_t>(PerformanceCards::maxCards)) {
        m_parkedTiles.front().second->deleteLater();
        m_parkedTiles.erase(m_parkedTiles.begin());
    }
    // Emphasis moves cards between rows: placed again on every sample, which only moves
    // widgets whose place changed. The flow places its cards itself, so cards that come, go or
    // trade places measure the page again only when the section's height changes: more or
    // fewer rows, or a card whose words now wrap differently.
    m_flow->setItems(std::move(items));
    // Before the first layout the flow has no width and a height for it would mean nothing, so the
    // comparison waits until it has one.
    if (m_flow->width() > 0 && m_flow->heightForWidth(m_flow->width()) != m_flow->height())
        changed = true;
    if (changed)
        scheduleFit();
}

// Takes the lightest of three ways. Identical choices only refresh the row, which is how a new
// selection shows. Changed labels or counts are written into the existing chips. If the row cannot
// take the choices, a new one replaces it.
void PerformancePage::rebuildFilters()
{
    const bool shown = m_advanced;
    bool changed = setShown(m_filterHolder->parentWidget(), shown);
    if (shown) {
        const auto* phase = m_loginModel ? &m_loginModel->phase() : nullptr;
        auto filters = PerformancePresentation::advancedFilters(*m_model, phase);
        std::vector<AdvancedFilter> sorts;
        // The sort's raw value serves as the choice's identifier, which is what lets the callback
        // below turn a clicked choice back into a sort.
        for (const auto sort : m_model->availableSorts())
            sorts.push_back(
                {qs(std::string(rawValue(sort))), qs(std::string(info(sort).label)), std::nullopt});
        const bool same = m_filterRow && filters == m_shownFilters && sorts == m_shownSorts;
        if (same) {
            // Covers a change of the chosen filter or sort, which the comparison above does not
            // see because it looks only at what is on offer.
            m_filterRow->refresh();
        } else if (m_filterRow && m_filterRow->updateChoices(filters, sorts)) {
            // New counts: the chips are relabelled where they stand.
            m_shownFilters = std::move(filters);
            m_shownSorts = std::move(sorts);
        } else {
            // Other choices (a sort came or went): a new row. The old one goes later, not now:
            // the chip being clicked may be the one asking.
            if (m_filterRow) {
                m_filterRow->hide();
                m_filterRow->deleteLater();
            }
            // The row reads and writes the page through these bindings, and a replaced row stays
            // alive until its deferred deletion. The weak pointer makes the bindings harmless if
            // the page goes first.
            QPointer<PerformancePage> self(this);
            m_filterRow = new AdvancedFilterRow(
                filters,
                ChoiceBinding{[self] { return self ? self->m_filter : PerformanceFilterID::all; },
                              [self](const QString& id) {
                                  if (self)
                                      self->setFilter(id);
                              }},
                sorts,
                ChoiceBinding{
                    [self] {
                        return self ? qs(std::string(rawValue(self->m_model->sort()))) : QString();
                    },
                    [self](const QString& raw) {
                        // A raw value that matches no sort falls back to sorting by CPU, which is
                        // also the model's starting sort.
                        if (self)
                            self->m_model->setSort(performanceSortFromRaw(raw.toStdString())
                                                       .value_or(PerformanceSort::cpu));
                    }},
                m_filterHolder->parentWidget());
            m_filterRow->setObjectName(QStringLiteral("varnelle.performance.filterRow"));
            m_filterHolder->addWidget(m_filterRow);
            m_filterRow->show();
            // Moved only now because the row's constructor above takes the same two lists; moved
            // earlier it would be given empty ones. They are what the next call compares with.
            m_shownFilters = std::move(filters);
            m_shownSorts = std::move(sorts);
            changed = true;
        }
    }
    if (changed)
        scheduleFit();
}

void PerformancePage::rebuildList()
{
    // The list belongs to the advanced layer; hidden, its rows wait for the next sample.
    const bool listed =
        m_advanced && PerformancePresentation::showsVitalsAndProcesses(m_filter) &&
        PerformancePresentation::showsProcessCard(m_model->hasLoaded(), m_model->groups().empty(),
                                                  m_model->processes().empty());
    bool changed = setShown(m_listCard, listed);
    if (!listed) {
        if (changed)
            scheduleFit();
        return;
    }
    const bool loaded = m_model->hasLoaded();
    // The column titles wait for at least one app, since the card can also be showing single
    // processes alone, which the titles do not head.
    const bool titled = loaded && !m_model->groups().empty();
    changed = setShown(m_columnTitles, titled) || changed;
    changed = setShown(m_networkTitle, m_model->networkAttributed()) || changed;
    changed = setShown(m_listPlaceholder, !loaded) || changed;
    changed = setShown(m_listView, loaded) || changed;
    changed = setShown(m_selectionGuide, loaded && !m_model->selectableIDs().empty()) || changed;
    // The view settles its own height while refreshing, so comparing before and after tells
    // whether rows came or went. A sample that changes only figures leaves the height alone and
    // costs no fit.
    const int heightBefore = m_listView->height();
    m_listView->refresh();
    changed = changed || m_listView->height() != heightBefore;
    const auto total = m_model->groups().size();
    // The second condition keeps the way back. With 40 apps and 12 visible the button reads "Show
    // all 40 apps"; once pressed, total and visible are both 40, and only showAllApps() keeps it
    // on screen as "Show fewer apps".
    const bool offersMore =
        titled && (total > m_model->visibleGroups().size() || m_model->showAllApps());
    changed = setShown(m_showAll, offersMore) || changed;
    if (offersMore) {
        const QString label = m_model->showAllApps()
                                  ? QStringLiteral("Show fewer apps")
                                  : QStringLiteral("Show all %1 apps").arg(total);
        if (m_showAll->text() != label)
            m_showAll->setText(label);
    }
    // A result the list shows on its row is not said a second time at the foot of the page.
    refreshActionLine();
    if (changed)
        scheduleFit();
}

void PerformancePage::refreshActionLine()
{
    // A result shows on its row when the list carries it, at the foot of the list otherwise,
    // and at the foot of the page only when the list is not shown.
    const auto& message = m_model->actionMessage();
    // Asked relative to the page, so the answer depends on the layer and the filter and not on
    // whether the page itself is on screen at this moment.
    const bool listShown = m_listCard->isVisibleTo(this) && m_listView->isVisibleTo(this);
    bool onRow = false;
    // One row carrying a result is enough, since the row already says the message and the line
    // under the list would repeat it.
    if (message && listShown)
        for (const auto& row : m_listView->rows()->rows())
            onRow = onRow || row.result.has_value();
    const QString line = qs(message.value_or(""));
    m_action->setText(line);
    m_listAction->setText(line);
    bool changed = setShown(m_action, message.has_value() && !listShown);
    changed = setShown(m_listAction, message.has_value() && listShown && !onRow) || changed;
    if (changed)
        scheduleFit();
}

// Walks the groups in order and asks for each row by key, so a row survives from one sample to the
// next; finish() then settles the rows that were not asked for. Clicks ask the row for its group
// or process at that moment, because a kept row is presented again with newer data.
void PerformancePage::rebuildStale()
{
    const auto& groups = m_model->staleGroups();
    const auto& selection = m_model->selection();
    bool changed =
        setShown(m_staleBox, !groups.empty() && m_advanced &&
                                 PerformancePresentation::showsVitalsAndProcesses(m_filter));
    int total = 0;
    int picked = 0;
    const auto now = std::chrono::system_clock::now();
    auto& rows = *m_staleWidgets;
    for (const auto& group : groups) {
        total += group.instanceCount();
        for (const auto& instance : group.instances)
            if (selection.contains(staleInstanceID(instance)))
                ++picked;
        // The prefix keeps a group's key apart from the "pid:" keys its instances use in the same
        // collection, where two equal keys would share one widget.
        auto* row = rows.take<StaleGroupRow>("group:" + group.id(), [this] {
            auto* made = new StaleGroupRow(m_content);
            connect(made, &StaleGroupRow::expandClicked, this,
                    [this, made] { m_model->toggleStaleGroupExpanded(made->group()); });
            connect(made, &StaleGroupRow::pickClicked, this, [this, made] {
                // A fully picked group is unpicked, anything else completed; instances that
                // cannot be ended are never added or removed.
                auto next = m_model->selection();
                // Decided once, before the loop edits the set. With instances a, b and c and only
                // a picked, the first click adds b and c and the next removes all three. Picks
                // outside this group stay, since the set began as the whole selection.
                const bool full = isFullyPicked(made->group(), next);
                for (const auto& id : terminableInstanceIDs(made->group())) {
                    if (full)
                        next.erase(id);
                    else
                        next.insert(id);
                }
                m_model->setSelection(std::move(next));
            });
            return made;
        });
        const bool expanded = m_model->isStaleGroupExpanded(group);
        row->present(group, expanded, isFullyPicked(group, selection), group.longestElapsed(now));
        // The instances of a closed group get no lines, but they were counted above, so the totals
        // and the number picked do not depend on what is open.
        if (!expanded)
            continue;
        for (const auto& instance : group.instances) {
            auto* line = rows.take<ProcessRow>(staleInstanceID(instance), [this] {
                auto* made = new ProcessRow(ProcessRow::Kind::staleInstance, m_content);
                connect(made, &ProcessRow::pickClicked, this, [this, made] {
                    m_model->toggleSelected(PerformanceModel::pidRowID(made->process().pid));
                });
                return made;
            });
            line->present(instance, {selection.contains(staleInstanceID(instance)), false,
                                     elapsedRunTime(instance, now)});
        }
    }
    changed = rows.finish() || changed;
    m_staleCount->setText(total == 1 ? QStringLiteral("1 process")
                                     : QStringLiteral("%1 processes").arg(total));
    m_stalePicked->setText(QStringLiteral("%1 picked").arg(picked));
    // Depends on the picks inside this card alone, so picking apps in the main list does not bring
    // these buttons up.
    changed = setShown(m_staleActions, picked > 0) || changed;
    m_staleForce->setVisible(m_model->canForceQuit());
    if (changed)
        scheduleFit();
}

void PerformancePage::rebuildSelectionBar()
{
    const auto count = m_model->selection().size();
    const bool pickable = !m_model->selectableIDs().empty();
    if (setShown(m_selectionBar, pickable && m_model->hasLoaded()))
        scheduleFit();
    // With 5 picked, 2 of them not among the shown rows, the finished line reads "5 picked (2
    // hidden by “Show fewer”)". The addition is left off when all apps are shown, as the button it
    // refers to has not shortened anything then.
    QString line =
        count == 0 ? QStringLiteral("Nothing picked") : QStringLiteral("%1 picked").arg(count);
    // Picks the shortened list does not show are still acted on: the count says so.
    if (const auto hidden =
            PerformanceListModel::hiddenPicks(m_listView->rows()->rows(), m_model->selection());
        hidden > 0 && !m_model->showAllApps())
        line += QStringLiteral(" (%1 hidden by \u201cShow fewer\u201d)").arg(hidden);
    m_selectionText->setText(line);
    // A button that would act on nothing is not offered as if it could.
    const std::map<QString, bool> enabled = {
        {QStringLiteral("varnelle.performance.selectAll"), !m_model->selectableIDs().empty()},
        {QStringLiteral("varnelle.performance.selectNone"), count > 0},
        {QStringLiteral("varnelle.performance.selectBackground"),
         !m_model->backgroundIDs().empty()},
        {QStringLiteral("varnelle.performance.quitSelected"), count > 0},
        {QStringLiteral("varnelle.performance.forceSelected"), count > 0},
    };
    // The buttons are not kept as members, so they are found by object name. One whose name is not
    // in the table keeps its state, which is why a new button needs an entry.
    for (auto* button : m_selectionBar->findChildren<ThemedButton*>()) {
        const auto name = button->objectName();
        if (const auto it = enabled.find(name); it != enabled.end())
            button->setEnabled(it->second);
        if (name == QStringLiteral("varnelle.performance.forceSelected"))
            button->setVisible(m_model->canForceQuit());
    }
}

// Gives the chart's line in words for assistive technology. Readings of 0.2, 0.7 and 0.4 inside
// the range give a latest of 0.4 and a peak of 0.7. An empty range leaves out the latest and
// reports a peak of zero.
QString PerformancePage::cpuSummary(const SampleRing<VitalsSample>& ring, HistoryRange range,
                                    double now)
{
    const auto& span = info(range);
    const auto window = ring.window(span.seconds, now);
    QString summary =
        QStringLiteral("CPU busy over ") + qs(std::string(span.spoken)) + QStringLiteral(".");
    double peak = 0;
    // An infinite reading would win every comparison and become the peak, so anything not finite
    // counts as zero, as it does in the drawn line.
    for (const auto& sample : window)
        peak = std::max(peak, finiteOrZero(sample.value.cpuUsage));
    if (!window.empty())
        summary += QStringLiteral(" Latest ") + percent(window.back().value.cpuUsage) +
                   QStringLiteral(".");
    return summary + QStringLiteral(" Peak ") + percent(peak) + QStringLiteral(".");
}

// The counterpart of cpuSummary for memory, without a peak. With no reading in the range only the
// opening phrase remains.
QString PerformancePage::memorySummary(const SampleRing<VitalsSample>& ring, HistoryRange range,
                                       double now)
{
    const auto& span = info(range);
    const auto window = ring.window(span.seconds, now);
    QString summary =
        QStringLiteral("Memory in use over ") + qs(std::string(span.spoken)) + QStringLiteral(". ");
    if (!window.empty())
        summary += QStringLiteral("Latest ") + percent(window.back().value.memoryUsedFraction) +
                   QStringLiteral(".");
    return summary;
}

void PerformancePage::rebuildChart()
{
    const bool shown = m_advanced && PerformancePresentation::showsVitalsAndProcesses(m_filter);
    if (setShown(m_chartBox, shown))
        scheduleFit();
    if (!shown)
        return;
    const auto& ring = m_model->vitalsHistory();
    const auto& samples = ring.samples();
    // The right edge is the newest sample's time, not the clock's. After a pause the charts end at
    // the last reading instead of sliding into an empty stretch, and the spoken summaries use the
    // same moment so they describe the same window.
    const double now = samples.empty() ? 0 : samples.back().at;
    const double seconds = info(m_historyRange).seconds;
    // A pause in sampling longer than this shows as a gap between two lines.
    constexpr double breakAfter = 45;
    std::vector<HistorySeries::Run> cpu, memory;
    // Readings come two seconds apart with the page showing and fifteen otherwise, and both stay
    // well under the limit of 45, so moving between them draws one line. A pause of 60 starts a
    // new run. Both charts are cut from the same runs and break at the same places.
    for (const auto& run : ring.segments(seconds, now, breakAfter)) {
        auto& cpuRun = cpu.emplace_back();
        auto& memoryRun = memory.emplace_back();
        for (const auto& sample : run) {
            cpuRun.emplace_back(sample.at, finiteOrZero(sample.value.cpuUsage));
            memoryRun.emplace_back(sample.at, finiteOrZero(sample.value.memoryUsedFraction));
        }
    }
    const auto& palette = colors();
    m_cpuChart->setData({HistorySeries("CPU busy", QStringLiteral("CPU busy"), palette.info, cpu)},
                        seconds, now);
    m_cpuChart->setAccessibilitySummary(cpuSummary(ring, m_historyRange, now));
    m_memoryChart->setData(
        {HistorySeries("Memory in use", QStringLiteral("Memory in use"), palette.accent2, memory)},
        seconds, now);
    m_memoryChart->setAccessibilitySummary(memorySummary(ring, m_historyRange, now));
}

void PerformancePage::rebuildLogin()
{
    // Rebuilt when the startup items change, never on a sample.
    clear(m_login);
    m_loginWidgets.reset();
    auto* loginModel = m_loginModel.data();
    const bool shown = m_advanced && loginModel && PerformancePresentation::showsLogin(m_filter);
    // Set directly without asking whether it changed: the cards were just cleared, so a fit is due
    // in any case.
    m_login->parentWidget()->setVisible(shown);
    scheduleFit();
    if (!shown)
        return;
    // The fit measures what is shown: it runs after the cards below show themselves.
    const auto& phase = loginModel->phase();
    // Shared by the failed and the empty outcome, which each show a single card in place of the
    // categories and return.
    const auto placeholder = [this](EmptyStateContent content) {
        auto* card = new GlassCard(12, 16, m_content);
        card->addContent(new EmptyState(std::move(content), card));
        m_login->addWidget(card);
        card->show();
    };
    if (const auto* error = std::get_if<SectionScanModel::Error>(&phase)) {
        placeholder({EmptyStateContent::Kind::info, QStringLiteral("Couldn't read startup items"),
                     qs(error->text), std::string("exclamationmark.triangle")});
        return;
    }
    if (std::holds_alternative<SectionScanModel::Empty>(phase)) {
        placeholder({EmptyStateContent::Kind::clean, QStringLiteral("No background items flagged"),
                     QStringLiteral("Varnelle found no login or background items right now."),
                     std::string("gauge.with.dots.needle.67percent")});
        return;
    }
    const auto* results = std::get_if<SectionScanModel::Results>(&phase);
    if (!results)
        return; // scanning, idle or unavailable: no card
    for (const auto& category : results->categories) {
        auto* card = new GlassCard(12, 16, m_content);
        card->setObjectName(QStringLiteral("varnelle.performance.loginCategory"));
        card->contentLayout()->setSpacing(8);
        // One removable item is enough to give the category its Disable button. The same flag
        // makes the rows without a switch keep its space, so the texts of all rows in the card
        // line up.
        const bool removable = std::any_of(category.items.begin(), category.items.end(),
                                           [](const ScanItem& item) { return item.isRemovable; });
        auto* head = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(text(qs(category.title), AppFont::subhead(), fg, card));
        if (category.subtitle)
            texts->addWidget(text(qs(*category.subtitle), AppFont::caption(), muted, card));
        head->addLayout(texts, 1);
        if (removable) {
            auto* disable =
                new ThemedButton(QStringLiteral("Disable…"), ButtonStyle::secondary, card);
            disable->setObjectName(QStringLiteral("varnelle.performance.disableLogin"));
            disable->setFixedWidth(130);
            // Decided only when the card is made. It stays right because the reader's change
            // signal rebuilds the cards. The selection is the reader's as a whole, so the button
            // of one category also speaks for items switched on in another.
            disable->setEnabled(!loginModel->selectedItems().empty() && !loginModel->isCleaning());
            connect(disable, &QAbstractButton::clicked, this,
                    &PerformancePage::requestDisableLoginItems);
            head->addWidget(disable);
        }
        card->contentLayout()->addLayout(head);
        for (const auto& item : category.items) {
            ActionRow::Content content;
            content.iconName = std::string(symbolName(item.kind));
            content.title = qs(item.displayName);
            // Items without a detail of their own show their path, so there is something to tell
            // two items of the same name apart.
            content.subtitle = qs(item.detail.value_or(item.path));
            if (item.isRemovable)
                content.isOn = loginModel->isSelected(item);
            content.reservesSwitchSpace = removable;
            auto* row = new ActionRow(std::move(content), card);
            if (item.isRemovable) {
                QPointer<SectionScanModel> target(loginModel);
                // The item is captured by value, as the results it came from may be replaced while
                // the row exists. The switch's new position is ignored: the reader flips its own
                // selection, and the row is drawn from that.
                connect(row, &ActionRow::toggled, this, [target, item](bool) {
                    if (target)
                        target->toggle(item, false, {});
                });
            }
            addFullWidth(card, row);
        }
        m_login->addWidget(card);
        // Shown explicitly because the parent may already be visible, in which case the new card
        // would otherwise count in a layout only a turn later.
        card->show();
    }
    scheduleFit();
}

OrbIntent PerformancePage::orbIntent() const
{
    // The method is const but the stored callbacks must start a scan or emit a signal, hence the
    // cast. They run long after this returns, so they hold a weak pointer to the page.
    QPointer<PerformancePage> self(const_cast<PerformancePage*>(this));
    const QString refresh = QStringLiteral("Refresh performance");
    // A page that offers the tune-up does not use the orb for reading startup items at all.
    // Otherwise the orb rescans, and while a scan runs its action does nothing, so a second one
    // cannot be started from there.
    if (m_links.offersTuneUp) {
        if (m_tuningUp)
            return OrbIntent::make(Section::performance, OrbVerb::run,
                                   QStringLiteral("tune-up running"), false, true,
                                   QStringLiteral("Review safe items"), [] {});
        return OrbIntent::make(Section::performance, OrbVerb::run, tuneUpCaption(), true, true,
                               QStringLiteral("Review tune-up"), [self] {
                                   // The review sheet may be open already: no second plan.
                                   if (self && !self->m_tuningUp)
                                       emit self->tuneUpRequested();
                               });
    }
    const bool scanning =
        m_loginModel && std::holds_alternative<SectionScanModel::Scanning>(m_loginModel->phase());
    if (scanning)
        return OrbIntent::make(Section::performance, OrbVerb::scan,
                               QStringLiteral("reading startup items…"), false, true, refresh,
                               [] {});
    return OrbIntent::make(Section::performance, OrbVerb::scan,
                           QStringLiteral("re-read startup items"), true, true, refresh, [self] {
                               if (self)
                                   self->rescan();
                           });
}

QString PerformancePage::tuneUpCaption() const
{
    const auto& vitals = m_model->vitals();
    if (!vitals)
        return QStringLiteral("reading this computer's vitals…");
    // A total of zero bytes reads as nothing in use and skips the division by the total that a
    // used fraction stands for.
    const double fraction = vitals->memoryTotalBytes < 1 ? 0 : vitals->memoryUsedFraction();
    return percent(fraction) + QStringLiteral(" memory in use");
}

void PerformancePage::refreshOrb()
{
    if (m_orb)
        m_orb->setIntent(orbIntent());
}

// Every question on this page goes through here, one sheet at a time: a sheet still open is closed
// first. The buttons are Cancel, then the optional second choice, then the main action. onSecond
// is used only when second has a label, so a caller may pass it regardless.
void PerformancePage::confirm(const QString& title, const QString& body, const QStringList& targets,
                              const QString& action, std::function<void()> onConfirm,
                              std::optional<QString> second, std::function<void()> onSecond)
{
    if (m_sheet)
        m_sheet->closeQuietly();
    ConfirmationSheet::Content content;
    content.title = title;
    content.text = body;
    // What the sheet acts on, by name: a pick that landed on a row that had just moved shows
    // here before anything is closed. Each name stays on its own line, and no direction mark
    // inside one can reorder the words around it.
    for (const auto& target : targets)
        content.items.push_back(isolatedName(target));
    content.buttons.push_back({QStringLiteral("Cancel"), ConfirmationSheet::Role::cancel, {}, {}});
    if (second)
        content.buttons.push_back(
            {*second, ConfirmationSheet::Role::alternative, std::move(onSecond), {}});
    content.buttons.push_back({action, ConfirmationSheet::Role::action, std::move(onConfirm), {}});
    auto* sheet = new ConfirmationSheet(this, std::move(content));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setObjectName(QStringLiteral("varnelle.performance.sheet"));
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // An older sheet can finish after its replacement has been stored. The comparison keeps it
        // from clearing the pointer to the sheet now open.
        if (m_sheet == sheet)
            m_sheet = nullptr;
    });
    m_sheet = sheet;
    // Returns at once without waiting for an answer. The callbacks run after the caller has
    // returned, so they must own copies of what they act on.
    sheet->open();
}

QString PerformancePage::quitMessage(const AppProcessGroup& group)
{
    // One process reads as "the app", six as "all 6 parts of the app".
    const QString parts =
        group.totalProcessCount == 1
            ? QStringLiteral("the app")
            : QStringLiteral("all %1 parts of the app").arg(group.totalProcessCount);
    return QStringLiteral("This closes ") + parts + QStringLiteral(" and frees up to ") +
           qs(formattedBytes(group.memoryBytes)) +
           QStringLiteral(".\n\n\u201CAsk it to quit\u201D gives it a chance to save your work "
                          "first. \u201CClose it now\u201D doesn\u2019t \u2014 anything unsaved "
                          "is lost.");
}

// One pick gives "Quit 1 app?", three give "Quit 3 apps?". The forced form, "Close 3 now?", names
// no kind of thing and needs no plural.
QString PerformancePage::batchTitle(std::size_t count, bool force)
{
    if (force)
        return QStringLiteral("Close %1 now?").arg(count);
    return QStringLiteral("Quit %1 app%2?").arg(count).arg(count == 1 ? "" : "s");
}

void PerformancePage::requestQuit(const AppProcessGroup& group)
{
    std::optional<QString> close;
    if (m_model->canForceQuit())
        close = QStringLiteral("Close it now");
    // The group is captured by value: samples go on while the sheet is open and replace the
    // model's list, so a reference into it would dangle by the time a button is pressed. The model
    // gets the group as it was when the person asked.
    confirm(
        QStringLiteral("Quit ") + qs(group.appName) + QStringLiteral("?"), quitMessage(group), {},
        QStringLiteral("Ask it to quit"), [this, group] { m_model->quit(group); }, close,
        [this, group] { m_model->forceQuit(group); });
}

// A card has a button for each strength, so each opens its own sheet with a single action, unlike
// the list's question, which offers both at once. The card is captured by value for the same
// reason as a group is.
void PerformancePage::requestCardQuit(const PerformanceCard& card, bool force)
{
    const auto name = qs(card.appName);
    if (force)
        confirm(QStringLiteral("Force quit ") + name + QStringLiteral("?"),
                name + QStringLiteral(" closes immediately, without a chance to save its work."),
                {}, QStringLiteral("Force Quit"), [this, card] { m_model->quitCard(card, true); });
    else
        confirm(QStringLiteral("Quit ") + name + QStringLiteral("?"),
                name + QStringLiteral(" will be asked to quit, the way its own Quit would. If "
                                      "it has unsaved work, it may ask you what to do first."),
                {}, QStringLiteral("Quit"), [this, card] { m_model->quitCard(card, false); });
}

void PerformancePage::requestStop(const RunningProcess& process)
{
    // Only the polite request is offered for a single process; if it stays open, the model's
    // recovery offer is what brings up a stronger choice.
    confirm(QStringLiteral("Stop ") + qs(process.name) + QStringLiteral("?"),
            qs(process.roleSummary()) +
                QStringLiteral(". It will be asked to stop; anything it has not saved may be "
                               "lost."),
            {}, QStringLiteral("Stop"), [this, process] { m_model->terminate(process); });
}

void PerformancePage::requestBatch(bool force)
{
    const auto count = m_model->selection().size();
    if (count == 0)
        return;
    // The names are for the person to read and are not passed on: quitSelected works from the
    // model's own picks. They include picks that are no longer listed, so the sheet can name more
    // than the list shows.
    QStringList names;
    for (const auto& name : m_model->pickedNames())
        names << qs(name);
    const auto& targets = names;
    if (force)
        confirm(batchTitle(count, true),
                QStringLiteral("These end immediately. Anything you haven\u2019t saved in them is "
                               "lost."),
                targets, QStringLiteral("Close them now"), [this] { m_model->quitSelected(true); });
    else
        confirm(batchTitle(count, false),
                QStringLiteral("Each one gets a chance to save your work first, exactly like "
                               "quitting it yourself."),
                targets, QStringLiteral("Ask them to quit"),
                [this] { m_model->quitSelected(false); });
}

void PerformancePage::requestDisableLoginItems()
{
    auto* loginModel = m_loginModel.data();
    if (!loginModel)
        return;
    const auto items = loginModel->selectedItems();
    QStringList names;
    for (const auto& item : items)
        names << qs(item.displayName);
    // Held weakly because the sheet can outlive the reader. Confirming disables what is selected
    // in the reader at that moment; the names above only describe it.
    QPointer<SectionScanModel> target(loginModel);
    confirm(QStringLiteral("Disable selected login items?"),
            QStringLiteral("Varnelle will disable the selected login item") +
                (items.size() == 1 ? QString() : QStringLiteral("s")) + QStringLiteral("."),
            names, QStringLiteral("Disable"), [target] {
                if (target)
                    target->cleanSelected();
            });
}

void PerformancePage::showRecovery()
{
    const auto& recovery = m_model->pendingRecovery();
    if (!recovery)
        return;
    // Everything needed is copied first. recovery refers to the model's own state, which
    // clearRecovery empties, so reading it afterwards would touch an offer that is gone.
    const auto retry = recovery->retry;
    const auto force = recovery->force;
    const auto name = qs(recovery->name);
    const bool offersForce = recovery->offersForce;
    // Cleared before the question is put, so one offer leads to one sheet. If clearing signals a
    // change, this function is entered again, finds no offer and returns.
    m_model->clearRecovery();
    confirm(
        name + QStringLiteral(" is still open"),
        offersForce ? name + QStringLiteral(" may be waiting on you to save something. You "
                                            "can ask again, or force it to quit — unsaved "
                                            "work would be lost.")
                    : name + QStringLiteral(" wouldn't close. You can try again."),
        {}, QStringLiteral("Try Quit Again"), [retry] { retry(); },
        offersForce ? std::optional<QString>(QStringLiteral("Force Quit")) : std::nullopt,
        [force] { force(); });
}

// Collects plain pointers into the application's services; owner is what keeps them alive while a
// worker reads. Only wallClock is left unset, which makes the memory judge use the system's clock.
PerformanceSources performanceSources(AppEnvironment& env)
{
    PerformanceSources sources;
    sources.provider = env.vitalsProvider();
    sources.grouping = env.processGrouping();
    sources.processManager = env.processManager();
    sources.priorityManager = env.processPriority();
    sources.network = env.networkMonitor();
    sources.activityStore = env.activityStore();
    sources.deviceName = env.engine().deviceName();
    sources.owner = env.sharedEngine();
    sources.memoryWatch = env.memoryWatch();
    sources.defaults = env.services().defaults;
    sources.thermal = &readThermalState;
    return sources;
}

} // namespace varnelle
