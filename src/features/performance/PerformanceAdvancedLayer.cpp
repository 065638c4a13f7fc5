/*
 * Builds the advanced half of the performance page and keeps it in step with the models behind it.
 * buildAdvancedLayer makes the cards and stores pointers to their changing parts, so it has to run
 * before the rebuild methods, which read the models and write into those parts. Each rebuild
 * method decides from the advanced flag, the filter or the loaded state whether its part is shown,
 * and asks for a new page fit when that changes what is visible. The selection lives in the
 * performance model and is shared by the process list and the stale card, whose buttons end in the
 * same batch request. Startup items come from a separate model that may be absent, and their cards
 * are made anew on each rebuild.
 */
#include "features/performance/PerformanceView.h"

#include "features/performance/PerformanceListView.h"
#include "features/performance/PerformanceRows.h"
#include "features/performance/PerformanceText.h"
#include "features/performance/PerformanceWidgets.h"
#include "shell/SectionFindingsModel.h"
#include "ui/charts/HistoryChart.h"
#include "ui/controls/AccentProgressBar.h"
#include "ui/controls/ActionRow.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/StatTile.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/page/AdvancedLayerWidgets.h"
#include "ui/page/PageLifetime.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/text/Eyebrow.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ColorRoles.h"
#include "ui/theme/ThemeColors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <set>

// The advanced layer: filters and sorts, the live vitals with their history, the list of apps and
// processes with its selection bar, stale processes and startup items.

namespace varnelle {

using namespace ColorRoles;
using namespace PerformanceText;

namespace {

// Stale processes use the same kind of id as picks made by process in the list, so one selection
// set serves both cards. The id also keys the instance's row in rebuildStale.
std::string staleInstanceID(const RunningProcess& process)
{
    return PerformanceModel::pidRowID(process.pid);
}

// Lists the ids a click on the whole group may pick, in the order of the instances. The result is
// empty when no instance can be ended, a case isFullyPicked has to handle.
std::vector<std::string> terminableInstanceIDs(const StaleProcessGroup& group)
{
    std::vector<std::string> ids;
    for (const auto& instance : group.instances)
        if (instance.isTerminable)
            ids.push_back(staleInstanceID(instance));
    return ids;
}

// Tells whether every instance that can be ended is picked; the others are left out of the
// question. With three instances, two of them terminable, picking those two is enough. The test
// for an empty list is needed because all_of is true for one, which would mark a group with
// nothing to pick as fully picked.
bool isFullyPicked(const StaleProcessGroup& group, const std::set<std::string>& selection)
{
    const auto ids = terminableInstanceIDs(group);
    return !ids.empty() && std::all_of(ids.begin(), ids.end(), [&selection](const auto& id) {
        return selection.contains(id);
    });
}

} // namespace

// Makes the widgets once, mostly empty, and leaves the readings to the rebuild methods. The order
// in which they join m_column is their order on the page: filters, vitals, list, stale processes,
// startup items, note. The column and the model must exist already, since the core count and the
// history range are read here.
void PerformanceView::buildAdvancedLayer(QWidget* content)
{
    // Advanced layer: filters and sorts, then the chapters.
    {
        auto* filters = new QWidget(content);
        // The member holds the layout and not the widget; rebuildFilters reaches the widget
        // through parentWidget() to show or hide it. The chips themselves are made there, once the
        // choices are known.
        m_filterHolder = Layouting::Column{}.spacing(0).attachTo(filters);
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
        head->addWidget(Eyebrow::widget(QStringLiteral("Live vitals"), chartCard));
        head->addStretch(1);
        // The colour is worked out from the model's latest reading whenever the role is asked for
        // it, so a change of pressure needs no new role. Before the first reading it is the muted
        // colour.
        m_pressureText = new ThemedText(
            {}, AppFont::caption(),
            [this](const ThemeColors& c) {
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
            auto* row = Layouting::Row{}.spacing(8).attachTo(m_measuring);
            row->addStretch(1);
            row->addWidget(
                new BusyIndicator([](const ThemeColors& c) { return c.accent; }, m_measuring), 0,
                Qt::AlignVCenter);
            row->addWidget(new ThemedText(QStringLiteral("Measuring…"), AppFont::body(), muted,
                                          m_measuring, ThemedText::Wrap::singleLine),
                           0, Qt::AlignVCenter);
            row->addStretch(1);
        }
        chartCard->contentLayout()->addWidget(m_measuring);

        QVBoxLayout* figures = nullptr;
        m_figures = new QWidget(chartCard);
        figures = Layouting::Column{}.spacing(12).attachTo(m_figures);
        m_figures->setObjectName(QStringLiteral("varnelle.performance.figures"));
        // The tiles' titles never change; any reading names them.
        const auto titles = PerformancePresentation::vitalsFigures({}, false);
        // One index runs on through both rows, so m_vitalTiles holds the first row's tiles
        // followed by the second's. rebuildVitals fills them by walking the figures in the same
        // order; a tile added to either row shifts those after it and needs room in m_vitalTiles.
        std::size_t index = 0;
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
        // The tile keeps a fixed width and the guidance beside it takes the rest, so a longer or
        // shorter sentence does not resize the tile.
        m_thermal->setFixedWidth(220);
        thermalRow->addWidget(m_thermal, 0, Qt::AlignTop);
        m_thermalGuidance = new ThemedText({}, AppFont::caption(), muted, m_figures);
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
        historyRow->addWidget(Eyebrow::widget(QStringLiteral("History"), m_figures));
        historyRow->addStretch(1);
        QStringList labels;
        for (const auto& range : kHistoryRanges)
            labels << qs(std::string(range.label));
        // The enum value is used as the picker's index, so the order of kHistoryRanges, which
        // gives the labels, has to match the numbering of HistoryRange.
        m_rangePicker = new HistoryRangePicker(labels, static_cast<int>(m_historyRange), m_figures);
        m_rangePicker->setObjectName(QStringLiteral("varnelle.performance.range"));
        m_rangePicker->setAccessibleName(QStringLiteral("History range"));
        m_rangePicker->setFixedWidth(160);
        // Index 0 is one minute and any other index is five, the reverse of the cast above. A
        // third range would need its own case here, or it would be taken for five minutes.
        connect(m_rangePicker, &HistoryRangePicker::currentIndexChanged, this, [this](int index) {
            setHistoryRange(index == 0 ? HistoryRange::oneMinute : HistoryRange::fiveMinutes);
        });
        historyRow->addWidget(m_rangePicker);
        history->addLayout(historyRow);

        // Adds a titled plot to the end of the history column and returns it, so the order of the
        // two calls below is the order on the page. The plots start without data; rebuildChart
        // gives them fractions, which the format function writes as percentages.
        const auto chart = [this, history](const QString& title) {
            auto* block = new QVBoxLayout;
            block->setSpacing(2);
            block->addWidget(new ThemedText(title, AppFont::caption(), muted, m_figures,
                                            ThemedText::Wrap::singleLine));
            auto* plot = new HistoryChart(m_figures);
            plot->setFormat([](double value) { return percent(value); });
            plot->setPlotHeight(70);
            block->addWidget(plot);
            history->addLayout(block);
            return plot;
        };
        m_cpuChart = chart(QStringLiteral("CPU busy"));
        m_memoryChart = chart(QStringLiteral("Memory in use"));
        history->addWidget(new ThemedText(
            QStringLiteral("Recorded while Varnelle is open, every two seconds with this "
                           "page showing and every fifteen seconds otherwise."),
            AppFont::caption(), faint, m_figures));
        figures->addLayout(history);
        figures->addWidget(new ThemedText(
            QStringLiteral("A high memory-in-use figure is normal — Linux fills spare memory on "
                           "purpose. Memory pressure is the reading that says whether it is a "
                           "problem."),
            AppFont::caption(), faint, m_figures));
        chartCard->contentLayout()->addWidget(m_figures);
    }
    m_column->addWidget(m_chartBox);

    // The list with its selection bar.
    auto* listCard = new GlassCard(12, 16, content);
    m_listCard = listCard;
    listCard->setObjectName(PerformanceChapter::processes);
    listCard->addContent(
        new ThemedText(QStringLiteral("Apps and processes"), AppFont::heading(), fg, listCard));
    // How many apps are listed, and the way to list them all or only the heaviest.
    m_countLine = new QWidget(listCard);
    {
        auto* line = Layouting::Row{}.spacing(8).attachTo(m_countLine);
        m_countText = new ThemedText({}, AppFont::caption(), faint, m_countLine,
                                     ThemedText::Wrap::singleLine);
        m_countText->setObjectName(QStringLiteral("varnelle.performance.listCount"));
        line->addWidget(m_countText);
        m_showAll = new ThemedButton({}, ButtonStyle::ghost, m_countLine);
        m_showAll->setObjectName(QStringLiteral("varnelle.performance.showAll"));
        // The click only flips the model's setting. The button's words change when rebuildList
        // reads that setting back, so label and list cannot disagree for longer than one refresh.
        connect(m_showAll, &QAbstractButton::clicked, this,
                [this] { m_model->setShowAllApps(!m_model->showAllApps()); });
        line->addWidget(m_showAll);
        line->addStretch(1);
    }
    listCard->contentLayout()->addWidget(m_countLine);
    // How picking works, over the list, while anything can be picked.
    m_selectionGuide = new ThemedText(
        QStringLiteral("Click a row to pick it, the chevron to open it. Shift-click for a range, "
                       "Ctrl-click to add or remove, Ctrl+A for all — the same as in the "
                       "file manager, and only while the list is where you’re typing."),
        AppFont::caption(), faint, listCard);
    m_selectionGuide->setObjectName(QStringLiteral("varnelle.performance.selectionGuide"));
    listCard->addContent(m_selectionGuide);
    // Why no row's Quit, Stop or Slow down can be used in this run, said once over the list
    // rather than only in each greyed button's tooltip.
    m_refusalLine = new ThemedText({}, AppFont::caption(), muted, listCard);
    m_refusalLine->setObjectName(QStringLiteral("varnelle.performance.refusal"));
    m_refusalLine->setRole(ThemedText::Role::status);
    // It starts hidden because it has no text yet; rebuildList shows it once the list has loaded
    // and the model gives a reason.
    m_refusalLine->hide();
    listCard->addContent(m_refusalLine);
    // The titles are built once with the core count of that moment. The network title is kept
    // separately because rebuildList hides it alone when traffic is not attributed to apps.
    m_columnTitles =
        listColumnTitles(listCard, m_networkTitle, cpuScaleSentence(m_model->coreCount()));
    listCard->contentLayout()->addWidget(m_columnTitles);
    m_listPlaceholder = new ThemedText(QStringLiteral("Reading the running apps…"), AppFont::body(),
                                       muted, listCard);
    listCard->addContent(m_listPlaceholder);
    m_listView = new PerformanceListView(m_model, listCard);
    // The list only reports what was asked for, with the app or process concerned; the page's own
    // request methods take it from there.
    connect(m_listView, &PerformanceListView::quitRequested, this,
            [this](const AppProcessGroup& group) { requestQuit(group); });
    connect(m_listView, &PerformanceListView::stopRequested, this,
            [this](const RunningProcess& process) { requestStop(process); });
    connect(m_listView, &PerformanceListView::throttleRequested, this,
            [this](const RunningProcess& process) { requestThrottle(process); });
    listCard->contentLayout()->addWidget(m_listView);
    // The titles keep over their columns when a scroll bar narrows the rows.
    connect(m_listView, &PerformanceListView::rowsWidthChanged, this, [this](int width) {
        // The right margin equals the width the rows have lost: a list 600 wide with rows of 588
        // gives the titles a margin of 12.
        m_columnTitles->layout()->setContentsMargins(0, 0, m_listView->width() - width, 0);
    });

    // The selection bar: quick picks and the count on one line, the batch buttons on the next.
    m_selectionBar = new QWidget(listCard);
    m_selectionBar->setObjectName(QStringLiteral("varnelle.performance.selectionBar"));
    auto* barLines = Layouting::Column{}.spacing(8).margins(0, 8, 0, 0).attachTo(m_selectionBar);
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
    // The role holds a guarded pointer to the model, so asking for the colour after the model is
    // gone gives the faint colour instead of reading a dead object.
    m_selectionText = new ThemedText(
        {}, AppFont::caption(),
        [counted](const ThemeColors& c) {
            return counted && !counted->selection().empty() ? fg(c) : faint(c);
        },
        m_selectionBar, ThemedText::Wrap::singleLine);
    m_selectionText->setObjectName(QStringLiteral("varnelle.performance.selectionCount"));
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
    // These names are more than labels: rebuildSelectionBar looks the buttons up by them to
    // enable, disable or hide them. A name changed here has to change there too, or that button is
    // no longer updated.
    selectAll->setObjectName(QStringLiteral("varnelle.performance.selectAll"));
    selectNone->setObjectName(QStringLiteral("varnelle.performance.selectNone"));
    selectBackground->setObjectName(QStringLiteral("varnelle.performance.selectBackground"));
    quitPicked->setObjectName(QStringLiteral("varnelle.performance.quitSelected"));
    forcePicked->setObjectName(QStringLiteral("varnelle.performance.forceSelected"));
    batch->addWidget(quitPicked);
    batch->addWidget(forcePicked);
    batch->addStretch(1);
    barLines->addLayout(batch);
    // Picking changes nothing but the selection, so these three go straight to the model. The two
    // below go through the page's requestBatch, where false asks the apps to quit and true closes
    // them at once.
    connect(selectAll, &QAbstractButton::clicked, m_model, &PerformanceModel::selectAllProcesses);
    connect(selectNone, &QAbstractButton::clicked, m_model, &PerformanceModel::clearSelection);
    connect(selectBackground, &QAbstractButton::clicked, m_model,
            &PerformanceModel::selectBackgroundApps);
    connect(quitPicked, &QAbstractButton::clicked, this, [this] { requestBatch(false); });
    connect(forcePicked, &QAbstractButton::clicked, this, [this] { requestBatch(true); });
    listCard->contentLayout()->addWidget(m_selectionBar);
    // What the last action came to when its row is not in the list (an app that closed).
    m_listAction = new ThemedText({}, AppFont::caption(), muted, listCard);
    m_listAction->setRole(ThemedText::Role::status);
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
        head->addWidget(Eyebrow::widget(QStringLiteral("Stale processes"), staleCard));
        head->addStretch(1);
        m_staleCount =
            new ThemedText({}, AppFont::caption(), muted, staleCard, ThemedText::Wrap::singleLine);
        head->addWidget(m_staleCount);
        staleCard->contentLayout()->addLayout(head);
        staleCard->contentLayout()->addWidget(new ThemedText(
            QStringLiteral("Looks abandoned rather than actively working right now — headless "
                           "emulators, orphaned build/watch daemons, or processes that have run "
                           "a long time in the background while this computer is under real memory "
                           "pressure. Nothing here is picked automatically."),
            AppFont::caption(), faint, staleCard));
        auto* staleHolder = new QWidget(staleCard);
        m_stale = Layouting::Column{}.spacing(2).attachTo(staleHolder);
        // Group rows and instance rows share this one keyed set over the column. rebuildStale asks
        // it for rows by key, so a row can last from one sample to the next.
        m_staleWidgets = std::make_unique<KeyedWidgets>(m_stale);
        staleCard->contentLayout()->addWidget(staleHolder);

        // Shown by rebuildStale only while something in this card is picked, so its buttons appear
        // after a pick rather than standing there disabled.
        m_staleActions = new QWidget(staleCard);
        auto* actions = Layouting::Row{}.spacing(8).margins(0, 4, 0, 0).attachTo(m_staleActions);
        auto* ask = new ThemedButton(QStringLiteral("Ask them to quit"), ButtonStyle::secondary,
                                     m_staleActions);
        // The request is the same as the one from the list's selection bar and names no card. The
        // selection is shared, so picks made in the list are not set apart from those made here.
        connect(ask, &QAbstractButton::clicked, this, [this] { requestBatch(false); });
        actions->addWidget(ask);
        m_staleForce =
            new ThemedButton(QStringLiteral("Close them now"), ButtonStyle::ghost, m_staleActions);
        m_staleForce->setToolTip(
            QStringLiteral("Ends them immediately. Anything unsaved is lost."));
        connect(m_staleForce, &QAbstractButton::clicked, this, [this] { requestBatch(true); });
        actions->addWidget(m_staleForce);
        actions->addStretch(1);
        m_stalePicked = new ThemedText({}, AppFont::caption(), fg, m_staleActions,
                                       ThemedText::Wrap::singleLine);
        actions->addWidget(m_stalePicked);
        staleCard->contentLayout()->addWidget(m_staleActions);
    }
    m_column->addWidget(m_staleBox);

    // Startup items (advanced layer).
    auto* loginHolder = new QWidget(content);
    m_login = Layouting::Column{}.spacing(16).attachTo(loginHolder);
    loginHolder->setObjectName(PerformanceChapter::login);
    m_column->addWidget(loginHolder);

    // The core count in the second sentence is read once, while the page is built, as it is for
    // the column titles.
    m_note = new PlatformNoteCard(
        PlatformNoteCard::countingTitle,
        {QStringLiteral("CPU is how busy your computer was between one reading and the next, about "
                        "two seconds apart while this page is open."),
         cpuScaleSentence(m_model->coreCount()),
         QStringLiteral("Memory in use adds wired, active and compressed memory. Free and "
                        "inactive memory is reclaimable, so it is left out.")},
        content);
    m_column->addWidget(m_note);
}

// Puts the latest reading into the vitals card. The error line comes first because it sits outside
// the card and must be right even when the card is hidden. The card then has three states: a
// reading shows the figures, no reading and no error shows the waiting row, and no reading with an
// error leaves the header with neither. A later failure keeps the last figures beside the error.
void PerformanceView::rebuildVitals()
{
    const auto& vitals = m_model->vitals();
    const bool failed = m_model->errorMessage().has_value();
    m_error->setText(qs(m_model->errorMessage().value_or("")));
    if (Layouting::setShown(m_error, failed))
        scheduleFit();
    // The figures sit in the advanced layer's chart card. While the card is not shown (the
    // simple layer, a filter without it) they wait: showing it brings them up to date.
    if (!(m_advanced && PerformancePresentation::showsVitalsAndProcesses(m_filter)))
        return;
    // Without a reading the text is emptied, so the header makes no claim about memory pressure
    // while the card waits.
    m_pressureText->setText(vitals ? QStringLiteral("Memory pressure: ") +
                                         qs(std::string(label(vitals->memoryPressure)))
                                   : QString());
    const auto thermal = m_model->thermalState();
    // The thermal state is read separately from the vitals and is written even when there are
    // none, since the tile must be right when the figures appear.
    m_thermal->setValue(qs(std::string(label(thermal))));
    // A state that could not be read is no reading of the system's.
    m_thermal->setDelta(thermal == ThermalState::unknown
                            ? std::nullopt
                            : std::optional(QStringLiteral("The system's own reading")),
                        std::nullopt);
    m_thermalGuidance->setText(qs(guidance(thermal)));
    bool changed = Layouting::setShown(m_figures, vitals.has_value());
    // A failed first reading is told by the error line; the card then waits without a spinner.
    changed = Layouting::setShown(m_measuring, !vitals && !failed) || changed;
    if (changed)
        scheduleFit();
    if (!vitals)
        return;
    // The figures are formatted in one place and only handed out here. Whether the vitals are
    // stale goes in with them, so the texts can take account of it.
    const auto figures = PerformancePresentation::vitalsFigures(*vitals, m_model->vitalsStale());
    // The walk repeats the one in buildAdvancedLayer, first row and then second, which is what
    // matches each figure to its tile.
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

// Brings the filter and sort chips up to date with the least change that will do: a refresh when
// the choices are the same, new labels when the existing row accepts them, and a new row
// otherwise. When the layer is hidden the choices are not worked out at all.
void PerformanceView::rebuildFilters()
{
    const bool shown = m_advanced;
    bool changed = Layouting::setShown(m_filterHolder->parentWidget(), shown);
    if (shown) {
        // The startup model is optional; a null phase tells the presentation that there is none.
        const auto* phase = m_loginModel ? &m_loginModel->phase() : nullptr;
        auto filters = PerformancePresentation::advancedFilters(*m_model, phase);
        std::vector<AdvancedFilter> sorts;
        for (const auto sort : m_model->availableSorts())
            sorts.push_back(
                {qs(std::string(rawValue(sort))), qs(std::string(info(sort).label)), std::nullopt});
        // Both lists are compared with those last shown. The row must exist too, since on the
        // first run empty lists could compare equal with no row made.
        const bool same = m_filterRow && filters == m_shownFilters && sorts == m_shownSorts;
        if (same) {
            // The chosen filter or sort may have changed although the choices did not; the
            // bindings read it afresh from the page and the model.
            m_filterRow->refresh();
        } else if (m_filterRow && m_filterRow->updateChoices(filters, sorts)) {
            // New counts: the chips are relabelled where they stand.
            m_shownFilters = std::move(filters);
            // The lists are stored only after the row has accepted them, so m_shownFilters and
            // m_shownSorts describe what is really on screen.
            m_shownSorts = std::move(sorts);
        } else {
            // Other choices (a sort came or went): a new row. The old one goes later, not now:
            // the chip being clicked may be the one asking.
            if (m_filterRow) {
                // Hidden at once, since deleteLater leaves the old row alive until control is back
                // in the event loop and it would otherwise stand beside the new one.
                m_filterRow->hide();
                m_filterRow->deleteLater();
            }
            // The old row can outlive this call, and its bindings are plain functions that nothing
            // disconnects. They therefore hold a guarded pointer to the page and answer with a
            // neutral value once it is gone.
            QPointer<PerformanceView> self(this);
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
                        // The chip hands back the raw name that was put into the sort choices
                        // above. A name that matches no sort falls back to sorting by CPU.
                        if (self)
                            self->m_model->setSort(performanceSortFromRaw(raw.toStdString())
                                                       .value_or(PerformanceSort::cpu));
                    }},
                m_filterHolder->parentWidget());
            m_filterRow->setObjectName(QStringLiteral("varnelle.performance.filterRow"));
            m_filterHolder->addWidget(m_filterRow);
            // Needed because the holder is usually visible already, and a child added to a visible
            // parent does not show itself.
            m_filterRow->show();
            // The lists were passed to the new row first and are moved only now; moving them
            // earlier would have given the row empty choices.
            m_shownFilters = std::move(filters);
            m_shownSorts = std::move(sorts);
            changed = true;
        }
    }
    if (changed)
        scheduleFit();
}

// Decides whether the list card is shown, then which of its parts are, and refreshes the rows. A
// hidden card returns early, so nothing in it may be taken as current until this has run again
// with the card visible. The result line is settled after the rows are refreshed, because it looks
// at them to see whether one already carries the result.
void PerformanceView::rebuildList()
{
    // The list belongs to the advanced layer; hidden, its rows wait for the next sample.
    const bool listed =
        m_advanced && PerformancePresentation::showsVitalsAndProcesses(m_filter) &&
        PerformancePresentation::showsProcessCard(m_model->hasLoaded(), m_model->groups().empty(),
                                                  m_model->processes().empty());
    bool changed = Layouting::setShown(m_listCard, listed);
    if (!listed) {
        if (changed)
            scheduleFit();
        return;
    }
    // Remembers that the card itself has just come into view, before later changes are mixed into
    // the same flag. rebuildSelectionBar does nothing while the card is hidden, so it has to be
    // run again in that case.
    const bool appeared = changed;
    const bool loaded = m_model->hasLoaded();
    // Titles and count need at least one app to stand over. The list view needs only a finished
    // first load, so it may be shown with no apps in it.
    const bool titled = loaded && !m_model->groups().empty();
    changed = Layouting::setShown(m_columnTitles, titled) || changed;
    changed = Layouting::setShown(m_networkTitle, m_model->networkAttributed()) || changed;
    changed = Layouting::setShown(m_listPlaceholder, !loaded) || changed;
    changed = Layouting::setShown(m_listView, loaded) || changed;
    changed = Layouting::setShown(m_selectionGuide, loaded && !m_model->selectableIDs().empty()) ||
              changed;
    const auto refusal = m_model->endRefusal();
    // The text is written only when there is a reason and it differs. When the reason goes away
    // the old words stay in the label, but the label is hidden below.
    if (refusal && m_refusalLine->text() != qs(*refusal))
        m_refusalLine->setText(qs(*refusal));
    changed = Layouting::setShown(m_refusalLine, loaded && refusal.has_value()) || changed;
    // Refreshing can add or remove rows without showing or hiding a widget tracked here. Comparing
    // the height on both sides of the call catches that, so the page is fitted again.
    const int heightBefore = m_listView->height();
    m_listView->refresh();
    changed = changed || m_listView->height() != heightBefore;
    changed = Layouting::setShown(m_countLine, titled) || changed;
    if (titled) {
        const bool all = m_model->showAllApps();
        // The count gets the visible and the total number of apps, along with the sort and whether
        // all are shown.
        const QString count = PerformancePresentation::countLine(
            m_model->sort(), m_model->visibleGroups().size(), m_model->groups().size(), all);
        m_countText->setText(count);
        // The button names what a click will do and not the present state: with all apps listed it
        // offers to show fewer.
        const QString label = all ? QStringLiteral("Show fewer") : QStringLiteral("View all");
        if (m_showAll->text() != label)
            m_showAll->setText(label);
    }
    // A result the list shows on its row is not said a second time at the foot of the page.
    refreshActionLine();
    // The selection bar waits, hidden with the list, for the rows it counts.
    if (appeared)
        rebuildSelectionBar();
    if (changed)
        scheduleFit();
}

// Picks one of three places for the outcome of the last action. It reads the visibility of the
// list and the results on its rows, so it must follow any change to either.
void PerformanceView::refreshActionLine()
{
    // A result shows on its row when the list carries it, at the foot of the list otherwise,
    // and at the foot of the page only when the list is not shown.
    const auto& message = m_model->actionMessage();
    // isVisibleTo(this) asks whether the widget would show if the page did, so the answer also
    // holds while the page itself is hidden behind another. Both are needed: the card can be shown
    // while the list inside it still waits for its first load.
    const bool listShown = m_listCard->isVisibleTo(this) && m_listView->isVisibleTo(this);
    bool onRow = false;
    if (message && listShown)
        for (const auto& row : m_listView->rows()->rows())
            onRow = onRow || row.result.has_value();
    // Both labels get the same words, and the conditions below exclude each other, so at most one
    // of them is shown. Without a message both are emptied and hidden.
    const QString line = qs(message.value_or(""));
    m_action->setText(line);
    m_listAction->setText(line);
    bool changed = Layouting::setShown(m_action, message.has_value() && !listShown);
    changed =
        Layouting::setShown(m_listAction, message.has_value() && listShown && !onRow) || changed;
    if (changed)
        scheduleFit();
}

// Counts the stale processes, then brings the group rows and the rows of opened groups up to date.
// It does this even while the card is hidden, so the card is current when it appears. Rows are
// asked for by key in the order they are to stand: a group, its instances if it is open, then the
// next group.
void PerformanceView::rebuildStale()
{
    const auto& groups = m_model->staleGroups();
    const auto& selection = m_model->selection();
    bool changed = Layouting::setShown(
        m_staleBox, !groups.empty() && m_advanced &&
                        PerformancePresentation::showsVitalsAndProcesses(m_filter));
    int total = 0;
    int picked = 0;
    // Read once, so all running times in this pass are measured against the same instant.
    const auto now = std::chrono::system_clock::now();
    auto& rows = *m_staleWidgets;
    for (const auto& group : groups) {
        // Both counts are taken before the test for an open group, so picks inside a closed group
        // still count.
        total += group.instanceCount();
        for (const auto& instance : group.instances)
            if (selection.contains(staleInstanceID(instance)))
                ++picked;
        // The prefix keeps group keys apart from instance keys, which share this set. The function
        // passed in only builds and connects a row; everything that changes is given to it by
        // present() below.
        auto* row = rows.take<StaleGroupRow>("group:" + group.id(), [this] {
            auto* made = new StaleGroupRow(m_content);
            // The handler asks the row for its group at the time of the click. The loop's group is
            // a reference into the model's list and must not be kept for later, as that list may
            // have been replaced by then.
            connect(made, &StaleGroupRow::expandClicked, this,
                    [this, made] { m_model->toggleStaleGroupExpanded(made->group()); });
            connect(made, &StaleGroupRow::pickClicked, this, [this, made] {
                // A fully picked group is unpicked, anything else completed; instances that
                // cannot be ended are never added or removed.
                auto next = m_model->selection();
                // The state is judged once, before the loop changes the set. With processes 11 and
                // 12 terminable and only 11 picked, the group is not full, so a click adds 12; the
                // next click finds it full and removes both.
                const bool full = isFullyPicked(made->group(), next);
                for (const auto& id : terminableInstanceIDs(made->group())) {
                    if (full)
                        next.erase(id);
                    else
                        next.insert(id);
                }
                // The copy goes back in one piece, so a group of ten is a single change to the
                // model's selection and not ten.
                m_model->setSelection(std::move(next));
            });
            return made;
        });
        const bool expanded = m_model->isStaleGroupExpanded(group);
        // Sent on every pass, to new rows and old ones alike, as the running time moves on even
        // when nothing else does.
        row->present(group, expanded, isFullyPicked(group, selection), group.longestElapsed(now));
        if (!expanded)
            continue;
        for (const auto& instance : group.instances) {
            auto* line = rows.take<StaleInstanceRow>(staleInstanceID(instance), [this] {
                auto* made = new StaleInstanceRow(m_content);
                connect(made, &StaleInstanceRow::pickClicked, this, [this, made] {
                    // As with the group, the process is read from the row when it is clicked,
                    // since the row is given fresh data on each pass.
                    m_model->toggleSelected(PerformanceModel::pidRowID(made->process().pid));
                });
                return made;
            });
            line->present(instance, {selection.contains(staleInstanceID(instance)),
                                     elapsedRunTime(instance, now)});
        }
    }
    // Ends the round of take() calls, so it has to stand after the last of them. Its result tells
    // whether the set of rows changed and the page needs a new fit.
    changed = rows.finish() || changed;
    m_staleCount->setText(total == 1 ? QStringLiteral("1 process")
                                     : QStringLiteral("%1 processes").arg(total));
    // Counts this card's picks only, unlike the selection bar of the list, which counts the whole
    // selection.
    m_stalePicked->setText(QStringLiteral("%1 picked").arg(picked));
    changed = Layouting::setShown(m_staleActions, picked > 0) || changed;
    // The model decides whether closing at once can be offered; the selection bar asks it the same
    // question for its own button.
    m_staleForce->setVisible(m_model->canForceQuit());
    if (changed)
        scheduleFit();
}

// Brings the list's quick picks, count and batch buttons in line with the model's selection. The
// line counts every pick, those from the stale card included, because the batch buttons act on the
// whole selection.
void PerformanceView::rebuildSelectionBar()
{
    // It sits in the list's card: while that is hidden, nothing of it shows (rebuildList brings
    // it up to date when the card comes back).
    if (!m_listCard->isVisibleTo(this))
        return;
    // Two different questions: count is what is picked now, and pickable is whether anything could
    // be. The bar is shown for the second, so with nothing picked yet it still offers the quick
    // picks.
    const auto count = m_model->selection().size();
    const bool pickable = !m_model->selectableIDs().empty();
    if (Layouting::setShown(m_selectionBar, pickable && m_model->hasLoaded()))
        scheduleFit();
    QString line =
        count == 0 ? QStringLiteral("Nothing picked") : QStringLiteral("%1 picked").arg(count);
    // Picks the list does not show now (apps beyond "Show fewer", processes of an app that is
    // closed) are still acted on: the count says so. (Picks from the stale processes card are in
    // that card, not hidden.)
    std::set<std::string> listPicks = m_model->selection();
    // The ids are removed from a copy; the model's own selection is untouched. With five picks,
    // two of them in the stale card and one of the other three absent from the rows, the line
    // reads 5 picked, with 1 hidden.
    for (const auto& group : m_model->staleGroups())
        for (const auto& instance : group.instances)
            listPicks.erase(PerformanceModel::pidRowID(instance.pid));
    if (const auto hidden =
            PerformanceListModel::hiddenPicks(m_listView->rows()->rows(), listPicks);
        hidden > 0)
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
    // Buttons are found by object name, and one whose name is not in the map keeps its state. A
    // button added to the bar therefore needs an entry above if it is to follow the selection.
    for (auto* button : m_selectionBar->findChildren<ThemedButton*>()) {
        const auto name = button->objectName();
        if (const auto it = enabled.find(name); it != enabled.end())
            button->setEnabled(it->second);
        // Hidden rather than disabled when closing at once is not possible at all; being disabled
        // means only that nothing is picked.
        if (name == QStringLiteral("varnelle.performance.forceSelected"))
            button->setVisible(m_model->canForceQuit());
    }
}

// Puts the CPU chart into words for a screen reader, over the same stretch of time the chart
// shows. Samples of 0.1, 0.4 and 0.2 give a latest of 0.2 and a peak of 0.4, both written as
// percentages. With no samples the latest is left out and the peak is given as zero.
QString PerformanceView::cpuSummary(const SampleRing<VitalsSample>& ring, HistoryRange range,
                                    double now)
{
    const auto& span = info(range);
    const auto window = ring.window(span.seconds, now);
    QString summary =
        QStringLiteral("CPU busy over ") + qs(std::string(span.spoken)) + QStringLiteral(".");
    // A reading that is not a finite number counts as zero, as it does in the chart, so it cannot
    // become the peak.
    double peak = 0;
    for (const auto& sample : window)
        peak = std::max(peak, finiteOrZero(sample.value.cpuUsage));
    if (!window.empty())
        summary += QStringLiteral(" Latest ") + percent(window.back().value.cpuUsage) +
                   QStringLiteral(".");
    return summary + QStringLiteral(" Peak ") + percent(peak) + QStringLiteral(".");
}

// The counterpart for memory, which gives the latest value and no peak. Without samples in the
// window only the opening words remain.
QString PerformanceView::memorySummary(const SampleRing<VitalsSample>& ring, HistoryRange range,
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

// Turns the recorded vitals into the lines of both charts. It returns early while the card is
// hidden, so it must run again whenever the layer or the filter brings the card back, and also
// after a change of range.
void PerformanceView::rebuildChart()
{
    const bool shown = m_advanced && PerformancePresentation::showsVitalsAndProcesses(m_filter);
    if (Layouting::setShown(m_chartBox, shown))
        scheduleFit();
    if (!shown)
        return;
    const auto& ring = m_model->vitalsHistory();
    const auto& samples = ring.samples();
    // The right edge is the time of the newest sample and not the clock, so the lines reach the
    // edge and stay still between samples. An empty history uses 0. The summaries get the same
    // value, so words and picture cover the same window.
    const double now = samples.empty() ? 0 : samples.back().at;
    const double seconds = info(m_historyRange).seconds;
    // A pause in sampling longer than this shows as a gap between two lines.
    constexpr double breakAfter = 45;
    std::vector<HistorySeries::Run> cpu, memory;
    // Each run becomes one unbroken line. Samples at 0, 2, 4, 60 and 62 seconds give two runs, as
    // the pause of 56 is over the limit of 45. The slower pace of fifteen seconds stays under it,
    // so leaving the page for a while does not break the line. Both charts are built from the same
    // runs and break at the same places.
    for (const auto& run : ring.segments(seconds, now, breakAfter)) {
        auto& cpuRun = cpu.emplace_back();
        auto& memoryRun = memory.emplace_back();
        for (const auto& sample : run) {
            // Each point is a time and a value. Readings that are not finite are drawn as zero, so
            // they cannot upset the plot.
            cpuRun.emplace_back(sample.at, finiteOrZero(sample.value.cpuUsage));
            memoryRun.emplace_back(sample.at, finiteOrZero(sample.value.memoryUsedFraction));
        }
    }
    // The series are given the colours of the theme in force at this call, unlike the labels,
    // whose roles are given the colours when asked.
    const auto& palette = colors();
    m_cpuChart->setData({HistorySeries("CPU busy", QStringLiteral("CPU busy"), palette.info, cpu)},
                        seconds, now);
    m_cpuChart->setAccessibilitySummary(cpuSummary(ring, m_historyRange, now));
    m_memoryChart->setData(
        {HistorySeries("Memory in use", QStringLiteral("Memory in use"), palette.accent2, memory)},
        seconds, now);
    m_memoryChart->setAccessibilitySummary(memorySummary(ring, m_historyRange, now));
}

// Replaces the startup cards with what the model's phase calls for: a message after an error or an
// empty scan, one card for each category of results, or nothing in the other phases. No row is
// reused here, in contrast to the lists that follow the samples.
void PerformanceView::rebuildLogin()
{
    // Rebuilt when the startup items change, never on a sample.
    PageLifetime::clearLater(m_login);
    m_loginWidgets.reset();
    auto* loginModel = m_loginModel.data();
    // All three must hold, and the model is tested before anything below uses it. The early return
    // on this flag is what allows the rest to use the pointer unchecked.
    const bool shown = m_advanced && loginModel && PerformancePresentation::showsLogin(m_filter);
    m_login->parentWidget()->setVisible(shown);
    // Asked for before the first return, so every way out of this method has a fit on its way,
    // even when the old cards were removed and nothing replaces them.
    scheduleFit();
    if (!shown)
        return;
    // The fit measures what is shown: it runs after the cards below show themselves.
    const auto& phase = loginModel->phase();
    // Wraps a message in a card of its own, so an error and an empty result look like the rest of
    // the page. The card is shown explicitly because the holder is already visible by then.
    const auto placeholder = [this](EmptyStateContent content) {
        auto* card = new GlassCard(12, 16, m_content);
        card->addContent(new EmptyState(std::move(content), card));
        m_login->addWidget(card);
        card->show();
    };
    // The phase holds one alternative at a time, so the order of these tests does not matter; an
    // error and an empty result each return with a single card.
    if (const auto* error = std::get_if<SectionFindingsModel::Error>(&phase)) {
        placeholder({EmptyStateContent::Kind::info, QStringLiteral("Couldn't read startup items"),
                     qs(error->text), std::string("exclamationmark.triangle")});
        return;
    }
    if (std::holds_alternative<SectionFindingsModel::Empty>(phase)) {
        placeholder({EmptyStateContent::Kind::clean, QStringLiteral("No background items flagged"),
                     QStringLiteral("Varnelle found no login or background items right now."),
                     std::string("gauge.with.dots.needle.67percent")});
        return;
    }
    const auto* results = std::get_if<SectionFindingsModel::Results>(&phase);
    if (!results)
        return; // scanning, idle or unavailable: no card
    for (const auto& category : results->categories) {
        auto* card = new GlassCard(12, 16, m_content);
        card->setObjectName(QStringLiteral("varnelle.performance.loginCategory"));
        card->contentLayout()->setSpacing(8);
        // One removable item is enough to give the whole category its button and to make every row
        // leave room for a switch, so titles and details line up whether or not a row has one.
        const bool removable = std::any_of(category.items.begin(), category.items.end(),
                                           [](const ScanItem& item) { return item.isRemovable; });
        auto* head = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(new ThemedText(qs(category.title), AppFont::subhead(), fg, card));
        if (category.subtitle)
            texts->addWidget(
                new ThemedText(qs(*category.subtitle), AppFont::caption(), muted, card));
        head->addLayout(texts, 1);
        if (removable) {
            auto* disable =
                new ThemedButton(QStringLiteral("Disable…"), ButtonStyle::secondary, card);
            disable->setObjectName(QStringLiteral("varnelle.performance.disableLogin"));
            disable->setFixedWidth(130);
            // The selection asked about is the model's, not this category's, so an item picked in
            // one card enables the button in the others too. The state is read while the card is
            // built and changes only with the next rebuild.
            disable->setEnabled(!loginModel->selectedItems().empty() && !loginModel->isCleaning());
            connect(disable, &QAbstractButton::clicked, this,
                    &PerformanceView::requestDisableLoginItems);
            head->addWidget(disable);
        }
        card->contentLayout()->addLayout(head);
        for (const auto& item : category.items) {
            ActionRow::Content content;
            content.iconName = std::string(symbolName(item.kind));
            content.title = qs(item.displayName);
            // An item without a detail shows its path instead, so the second line always says
            // something about where it comes from.
            content.subtitle = qs(item.detail.value_or(item.path));
            // The switch state is set only for items that can be removed; for the others it stays
            // unset, and no handler is connected below.
            if (item.isRemovable)
                content.isOn = loginModel->isSelected(item);
            content.reservesSwitchSpace = removable;
            auto* row = new ActionRow(std::move(content), card);
            if (item.isRemovable) {
                // The handler keeps its own copy of the item and a guarded pointer to the model,
                // because the category list and the model may both be gone when the switch is
                // used. It ignores the switch's new value and has the model toggle the item.
                QPointer<SectionFindingsModel> target(loginModel);
                connect(row, &ActionRow::toggled, this, [target, item](bool) {
                    if (target)
                        target->toggle(item, false, {});
                });
            }
            card->contentLayout()->addWidget(row);
        }
        m_login->addWidget(card);
        // The holder was made visible above, so each card has to be shown by hand; otherwise it
        // would stay hidden and the fit would not count its height.
        card->show();
    }
    scheduleFit();
}

} // namespace varnelle
