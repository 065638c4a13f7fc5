#include "features/performance/PerformancePage.h"

#include "core/base/Saturating.h"
#include "core/text/ByteCountFormatting.h"
#include "ui/AppFont.h"
#include "ui/GlassCard.h"
#include "ui/HistoryChart.h"
#include "ui/SectionHeader.h"
#include "ui/SheetDialog.h"
#include "ui/StatTile.h"
#include "ui/ThemeColors.h"
#include "ui/ThemedButton.h"
#include "ui/ThemedText.h"
#include "ui/scan/PageMode.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace varnelle {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QString bytes(std::int64_t value)
{
    return qs(ByteCountFormatting::string(value));
}

QString percent(double fraction)
{
    return QString::number(std::lround(finiteOrZero(fraction) * 100)) + QStringLiteral("%");
}

ThemedText* text(const QString& value, const QFont& font, ThemedText::ColorRole color,
                 QWidget* parent, ThemedText::Wrap wrap = ThemedText::Wrap::wrap)
{
    return new ThemedText(value, font, std::move(color), parent, wrap);
}

QColor fg(const ThemeColors& c)
{
    return c.fg;
}
QColor muted(const ThemeColors& c)
{
    return c.muted;
}
QColor warn(const ThemeColors& c)
{
    return c.warn;
}

// Adds a widget that takes the card's whole width (the card's own adding keeps the natural
// width, which leaves list columns bunched to the left).
void addFullWidth(GlassCard* card, QWidget* widget)
{
    static_cast<QBoxLayout*>(card->layout())->addWidget(widget);
}

} // namespace

PerformancePage::PerformancePage(PerformanceModel* model, std::shared_ptr<UserDefaults> defaults,
                                 QWidget* parent)
    : ThemedWidget(parent), m_model(model),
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

    auto* header = new SectionHeader(Section::performance, content);
    header->setModeControl(new PageModeToggle(m_mode, header));
    m_column->addWidget(header);
    connect(m_mode, &SectionPageMode::modeChanged, this,
            [this](PageMode mode) { setAdvanced(mode == PageMode::advanced); });
    m_advanced = m_mode->mode() == PageMode::advanced;

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    m_cpu = new StatTile(QStringLiteral("CPU"), QStringLiteral("—"), std::nullopt, std::nullopt,
                         content);
    m_memory = new StatTile(QStringLiteral("Memory"), QStringLiteral("—"), std::nullopt,
                            std::nullopt, content);
    m_swap = new StatTile(QStringLiteral("Swap"), QStringLiteral("—"), std::nullopt, std::nullopt,
                          content);
    for (auto* tile : {m_cpu, m_memory, m_swap})
        tiles->addWidget(tile, 1);
    m_column->addLayout(tiles);

    m_error = text({}, AppFont::body(), warn, content);
    m_error->setObjectName(QStringLiteral("varnelle.performance.error"));
    m_column->addWidget(m_error);

    m_chartBox = new GlassCard(12, 16, content);
    auto* chartCard = static_cast<GlassCard*>(m_chartBox);
    chartCard->addContent(
        text(QStringLiteral("CPU and memory, last 5 minutes"), AppFont::subhead(), fg, chartCard));
    m_chart = new HistoryChart(chartCard);
    m_chart->setFormat([](double value) { return percent(value); });
    m_chart->setPlotHeight(120);
    addFullWidth(chartCard, m_chart);
    m_column->addWidget(m_chartBox);

    m_column->addWidget(
        text(QStringLiteral("Heaviest apps right now"), AppFont::heading(), fg, content));
    m_cards = new QHBoxLayout;
    m_cards->setSpacing(12);
    m_column->addLayout(m_cards);

    auto* listCard = new GlassCard(12, 16, content);
    listCard->addContent(
        text(QStringLiteral("Apps and processes"), AppFont::heading(), fg, listCard));
    auto* listHolder = new QWidget(listCard);
    listHolder->setObjectName(QStringLiteral("varnelle.performance.list"));
    m_list = new QVBoxLayout(listHolder);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(4);
    addFullWidth(listCard, listHolder);

    m_selectionBar = new QWidget(listCard);
    auto* bar = new QHBoxLayout(m_selectionBar);
    bar->setContentsMargins(0, 8, 0, 0);
    m_selectionText =
        text({}, AppFont::body(), muted, m_selectionBar, ThemedText::Wrap::singleLine);
    bar->addWidget(m_selectionText, 1);
    auto* selectBackground = new ThemedButton(QStringLiteral("Pick Background Apps"),
                                              ButtonStyle::ghost, m_selectionBar);
    auto* clearPicks =
        new ThemedButton(QStringLiteral("Clear"), ButtonStyle::ghost, m_selectionBar);
    auto* quitPicked =
        new ThemedButton(QStringLiteral("Quit Selected"), ButtonStyle::secondary, m_selectionBar);
    auto* forcePicked =
        new ThemedButton(QStringLiteral("Force Quit"), ButtonStyle::secondary, m_selectionBar);
    quitPicked->setObjectName(QStringLiteral("varnelle.performance.quitSelected"));
    forcePicked->setObjectName(QStringLiteral("varnelle.performance.forceSelected"));
    for (auto* button : {selectBackground, clearPicks, quitPicked, forcePicked})
        bar->addWidget(button);
    connect(selectBackground, &QAbstractButton::clicked, m_model,
            &PerformanceModel::selectBackgroundApps);
    connect(clearPicks, &QAbstractButton::clicked, m_model, &PerformanceModel::clearSelection);
    connect(quitPicked, &QAbstractButton::clicked, this, [this] { requestBatch(false); });
    connect(forcePicked, &QAbstractButton::clicked, this, [this] { requestBatch(true); });
    addFullWidth(listCard, m_selectionBar);
    m_column->addWidget(listCard);

    m_staleBox = new GlassCard(12, 16, content);
    auto* staleCard = static_cast<GlassCard*>(m_staleBox);
    staleCard->addContent(
        text(QStringLiteral("Forgotten background processes"), AppFont::heading(), fg, staleCard));
    auto* staleHolder = new QWidget(staleCard);
    m_stale = new QVBoxLayout(staleHolder);
    m_stale->setContentsMargins(0, 0, 0, 0);
    addFullWidth(staleCard, staleHolder);
    m_column->addWidget(m_staleBox);

    m_action = text({}, AppFont::body(), fg, content);
    m_action->setObjectName(QStringLiteral("varnelle.performance.action"));
    m_column->addWidget(m_action);
    m_column->addStretch(1);

    connect(m_model, &PerformanceModel::sampled, this, &PerformancePage::rebuild);
    connect(m_model, &PerformanceModel::selectionChanged, this, [this] {
        rebuildList();
        rebuildStale();
        rebuildSelectionBar();
        scheduleFit();
    });
    connect(m_model, &PerformanceModel::expansionChanged, this, &PerformancePage::rebuild);
    connect(m_model, &PerformanceModel::terminatingChanged, this, [this] {
        rebuildList();
        scheduleFit();
    });
    connect(m_model, &PerformanceModel::actionMessageChanged, this, [this] {
        m_action->setText(qs(m_model->actionMessage().value_or("")));
        m_action->setVisible(m_model->actionMessage().has_value());
    });
    connect(m_model, &PerformanceModel::recoveryChanged, this, &PerformancePage::showRecovery);
    m_action->setVisible(false);
    rebuild();
}

void PerformancePage::setAdvanced(bool advanced)
{
    if (m_mode->mode() != (advanced ? PageMode::advanced : PageMode::simple))
        m_mode->setMode(advanced ? PageMode::advanced : PageMode::simple);
    m_advanced = advanced;
    rebuild();
}

void PerformancePage::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    fitContent();
}

void PerformancePage::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    // The loop belongs to the page being visible: shown, it samples; hidden, it stops.
    m_model->start();
}

void PerformancePage::hideEvent(QHideEvent* event)
{
    m_model->stop();
    ThemedWidget::hideEvent(event);
}

void PerformancePage::clear(QLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Hidden at once: a row waiting for deletion must not paint over its successor.
            widget->hide();
            widget->deleteLater();
        }
        if (auto* child = item->layout())
            clear(child);
        delete item;
    }
}

void PerformancePage::rebuild()
{
    rebuildVitals();
    rebuildCards();
    rebuildList();
    rebuildStale();
    rebuildSelectionBar();
    rebuildChart();
    scheduleFit();
}

void PerformancePage::scheduleFit()
{
    // New rows show themselves on the next turn of the event loop, and a layout counts only
    // shown widgets: the content is measured after that.
    QMetaObject::invokeMethod(this, &PerformancePage::fitContent, Qt::QueuedConnection);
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
    const int needed = m_column->hasHeightForWidth() ? m_column->heightForWidth(width)
                                                     : m_column->minimumSize().height();
    const int height =
        std::max({needed, m_column->minimumSize().height(), m_scroll->viewport()->height()});
    m_content->setMinimumHeight(height);
    m_content->resize(width, height);
}

void PerformancePage::rebuildVitals()
{
    const auto& vitals = m_model->vitals();
    const bool failed = m_model->errorMessage().has_value();
    m_error->setText(qs(m_model->errorMessage().value_or("")));
    m_error->setVisible(failed);
    if (!vitals) {
        const auto unavailable = m_model->hasLoaded()
                                     ? std::optional<QString>(QStringLiteral("Unavailable"))
                                     : std::nullopt;
        for (auto* tile : {m_cpu, m_memory, m_swap}) {
            tile->setValue(QStringLiteral("—"));
            tile->setDelta(unavailable, std::nullopt);
        }
        return;
    }
    // A reading that failed this time is not shown as live: its figures are marked stale.
    const std::optional<QString> staleNote =
        failed ? std::optional<QString>(QStringLiteral("Unavailable right now")) : std::nullopt;
    if (vitals->cpuMeasured) {
        m_cpu->setValue(percent(vitals->cpuUsage));
        m_cpu->setDelta(staleNote.value_or(QStringLiteral("%1 cores").arg(vitals->coreCount)),
                        std::nullopt);
    } else {
        m_cpu->setValue(QStringLiteral("—"));
        m_cpu->setDelta(QStringLiteral("Measuring…"), std::nullopt);
    }
    m_memory->setValue(percent(vitals->memoryUsedFraction()));
    m_memory->setDelta(staleNote.value_or(bytes(vitals->memoryUsedBytes) + QStringLiteral(" of ") +
                                          bytes(vitals->memoryTotalBytes)),
                       std::nullopt);
    if (vitals->swapTotalBytes && *vitals->swapTotalBytes == 0) {
        m_swap->setValue(QStringLiteral("None"));
        m_swap->setDelta(QStringLiteral("No swap space is set up"), std::nullopt);
    } else if (vitals->swapUsedBytes) {
        m_swap->setValue(bytes(*vitals->swapUsedBytes));
        m_swap->setDelta(
            vitals->swapTotalBytes
                ? std::optional<QString>(QStringLiteral("of ") + bytes(*vitals->swapTotalBytes))
                : std::nullopt,
            std::nullopt);
    } else {
        m_swap->setValue(QStringLiteral("—"));
        m_swap->setDelta(QStringLiteral("Unavailable"), std::nullopt);
    }
}

void PerformancePage::rebuildCards()
{
    clear(m_cards);
    for (const auto& card : m_model->cards()) {
        auto* tile = new GlassCard(12, 12, this);
        tile->setObjectName(QStringLiteral("varnelle.performance.card"));
        tile->addContent(
            text(qs(card.appName), AppFont::subhead(), fg, tile, ThemedText::Wrap::singleLine));
        tile->addContent(text(bytes(card.memoryBytes) + QStringLiteral(" · ") +
                                  QString::number(finiteOrZero(card.cpuPercent), 'f', 0) +
                                  QStringLiteral("% CPU"),
                              AppFont::mono(), muted, tile, ThemedText::Wrap::singleLine));
        tile->addContent(
            text(qs(std::string(card.reason.text())), AppFont::caption(), muted, tile));
        if (card.canQuit) {
            const bool quitting = m_model->isQuitting(card);
            auto* quit =
                new ThemedButton(quitting ? QStringLiteral("Quitting…") : QStringLiteral("Quit"),
                                 ButtonStyle::secondary, tile);
            quit->setEnabled(!quitting);
            connect(quit, &QAbstractButton::clicked, this, [this, id = card.id] {
                for (const auto& group : m_model->groups())
                    if (group.id == id)
                        requestQuit(group);
            });
            tile->addContent(quit);
        }
        m_cards->addWidget(tile, 1);
        if (!m_advanced && m_cards->count() >= 4)
            break;
    }
}

QWidget* PerformancePage::appRow(const AppProcessGroup& group)
{
    auto* row = new QWidget(this);
    // Rows keep their natural height; a long list scrolls instead of squeezing its buttons.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(10);
    const auto id = PerformanceModel::appRowID(group);
    const auto selectable = m_model->selectableIDs();
    auto* pick = new QCheckBox(row);
    pick->setChecked(m_model->selection().contains(id));
    pick->setEnabled(std::find(selectable.begin(), selectable.end(), id) != selectable.end());
    pick->setAccessibleName(QStringLiteral("Pick ") + qs(group.appName));
    connect(pick, &QCheckBox::clicked, m_model, [this, id] { m_model->toggleSelected(id); });
    line->addWidget(pick);
    auto* expand =
        new ThemedButton(m_model->isExpanded(group) ? QStringLiteral("▾") : QStringLiteral("▸"),
                         ButtonStyle::ghost, row);
    expand->setFixedWidth(28);
    connect(expand, &QAbstractButton::clicked, this,
            [this, group] { m_model->toggleExpanded(group); });
    line->addWidget(expand);
    line->addWidget(text(qs(group.appName), AppFont::body(), fg, row, ThemedText::Wrap::singleLine),
                    1);
    line->addWidget(text(QString::number(group.totalProcessCount) +
                             (group.totalProcessCount == 1 ? QStringLiteral(" process")
                                                           : QStringLiteral(" processes")),
                         AppFont::caption(), muted, row, ThemedText::Wrap::singleLine));
    auto* cpu = text(QString::number(finiteOrZero(group.cpuPercent), 'f', 1) + QStringLiteral("%"),
                     AppFont::mono(), fg, row, ThemedText::Wrap::singleLine);
    cpu->setFixedWidth(64);
    line->addWidget(cpu);
    auto* memory =
        text(bytes(group.memoryBytes), AppFont::mono(), fg, row, ThemedText::Wrap::singleLine);
    memory->setFixedWidth(80);
    line->addWidget(memory);
    const bool quitting =
        std::any_of(group.processes.begin(), group.processes.end(),
                    [this](const auto& p) { return m_model->terminating().contains(p.pid); });
    auto* quit = new ThemedButton(quitting ? QStringLiteral("Quitting…") : QStringLiteral("Quit"),
                                  ButtonStyle::secondary, row);
    quit->setEnabled(group.isTerminable && !quitting);
    connect(quit, &QAbstractButton::clicked, this, [this, group] { requestQuit(group); });
    line->addWidget(quit);
    row->setMinimumHeight(row->sizeHint().height());
    return row;
}

QWidget* PerformancePage::processRow(const RunningProcess& process, bool indented)
{
    auto* row = new QWidget(this);
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(indented ? 48 : 0, 0, 0, 0);
    line->setSpacing(10);
    const auto id = PerformanceModel::pidRowID(process.pid);
    auto* pick = new QCheckBox(row);
    pick->setChecked(m_model->selection().contains(id));
    pick->setEnabled(process.isTerminable);
    connect(pick, &QCheckBox::clicked, m_model, [this, id] { m_model->toggleSelected(id); });
    line->addWidget(pick);
    QString title = qs(process.name);
    if (indented && process.role != ProcessRole::other)
        title += QStringLiteral(" · ") + qs(std::string(label(process.role)));
    line->addWidget(text(title, AppFont::body(), fg, row, ThemedText::Wrap::singleLine), 1);
    if (process.priority == ProcessPriority::low)
        line->addWidget(text(QStringLiteral("Throttled"), AppFont::caption(), warn, row,
                             ThemedText::Wrap::singleLine));
    line->addWidget(text(QStringLiteral("pid ") + QString::number(process.pid), AppFont::caption(),
                         muted, row, ThemedText::Wrap::singleLine));
    auto* cpu =
        text(QString::number(finiteOrZero(process.cpuPercent), 'f', 1) + QStringLiteral("%"),
             AppFont::mono(), muted, row, ThemedText::Wrap::singleLine);
    cpu->setFixedWidth(64);
    line->addWidget(cpu);
    auto* memory =
        text(bytes(process.memoryBytes), AppFont::mono(), muted, row, ThemedText::Wrap::singleLine);
    memory->setFixedWidth(80);
    line->addWidget(memory);
    const bool low = process.priority == ProcessPriority::low;
    auto* throttle = new ThemedButton(low ? QStringLiteral("Restore") : QStringLiteral("Throttle"),
                                      ButtonStyle::ghost, row);
    throttle->setToolTip(low ? QStringLiteral("Restore ") + qs(process.name) +
                                   QStringLiteral(" to normal priority")
                             : QStringLiteral("Throttle ") + qs(process.name) +
                                   QStringLiteral(" — it keeps running but yields CPU to "
                                                  "everything else"));
    throttle->setEnabled(process.isTerminable);
    connect(throttle, &QAbstractButton::clicked, this, [this, process, low] {
        m_model->setPriority(low ? ProcessPriority::normal : ProcessPriority::low, process);
    });
    line->addWidget(throttle);
    const bool ending = m_model->terminating().contains(process.pid);
    auto* stop = new ThemedButton(ending ? QStringLiteral("Stopping…") : QStringLiteral("Stop"),
                                  ButtonStyle::ghost, row);
    stop->setEnabled(process.isTerminable && !ending);
    connect(stop, &QAbstractButton::clicked, this, [this, process] { requestStop(process); });
    line->addWidget(stop);
    row->setMinimumHeight(row->sizeHint().height());
    return row;
}

void PerformancePage::rebuildList()
{
    clear(m_list);
    if (!m_model->hasLoaded()) {
        m_list->addWidget(
            text(QStringLiteral("Reading the running apps…"), AppFont::body(), muted, this));
        return;
    }
    if (!m_model->groups().empty()) {
        auto groups = m_model->visibleGroups();
        if (!m_advanced && groups.size() > 5)
            groups.resize(5);
        for (const auto& group : groups) {
            m_list->addWidget(appRow(group));
            if (m_model->isExpanded(group))
                for (const auto& process : group.processes)
                    m_list->addWidget(processRow(process, true));
        }
        if (m_advanced && m_model->groups().size() > m_model->visibleGroups().size()) {
            auto* more =
                new ThemedButton(QStringLiteral("Show all %1 apps").arg(m_model->groups().size()),
                                 ButtonStyle::ghost, this);
            connect(more, &QAbstractButton::clicked, this,
                    [this] { m_model->setShowAllApps(true); });
            m_list->addWidget(more);
        }
    } else if (!m_model->processes().empty()) {
        for (const auto& process : m_model->processes())
            m_list->addWidget(processRow(process, false));
    } else {
        m_list->addWidget(
            text(QStringLiteral("No running apps could be listed."), AppFont::body(), muted, this));
    }
}

void PerformancePage::rebuildStale()
{
    clear(m_stale);
    const auto& groups = m_model->staleGroups();
    m_staleBox->setVisible(!groups.empty());
    for (const auto& group : groups) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(text(qs(group.friendlyName) + QStringLiteral(" · ") +
                                 QString::number(group.instanceCount()) +
                                 (group.instanceCount() == 1 ? QStringLiteral(" instance")
                                                             : QStringLiteral(" instances")),
                             AppFont::body(), fg, row, ThemedText::Wrap::singleLine),
                        1);
        line->addWidget(text(bytes(group.combinedMemoryBytes()), AppFont::mono(), muted, row,
                             ThemedText::Wrap::singleLine));
        auto* expand = new ThemedButton(
            m_model->isStaleGroupExpanded(group) ? QStringLiteral("Hide") : QStringLiteral("Show"),
            ButtonStyle::ghost, row);
        connect(expand, &QAbstractButton::clicked, this,
                [this, group] { m_model->toggleStaleGroupExpanded(group); });
        line->addWidget(expand);
        m_stale->addWidget(row);
        if (m_model->isStaleGroupExpanded(group))
            for (const auto& instance : group.instances)
                m_stale->addWidget(processRow(instance, true));
    }
}

void PerformancePage::rebuildSelectionBar()
{
    const auto count = m_model->selection().size();
    m_selectionText->setText(count == 0 ? QStringLiteral("Pick apps to quit several at once.")
                                        : QStringLiteral("%1 selected").arg(count));
    for (auto* button : m_selectionBar->findChildren<ThemedButton*>()) {
        const auto name = button->objectName();
        if (name.endsWith(QStringLiteral("Selected")))
            button->setEnabled(count > 0);
        if (name == QStringLiteral("varnelle.performance.forceSelected"))
            button->setVisible(m_model->canForceQuit());
    }
}

void PerformancePage::rebuildChart()
{
    m_chartBox->setVisible(m_advanced);
    if (!m_advanced)
        return;
    const auto& samples = m_model->vitalsHistory().samples();
    HistorySeries::Run cpu, memory;
    for (const auto& sample : samples) {
        cpu.emplace_back(sample.at, finiteOrZero(sample.value.cpuUsage));
        memory.emplace_back(sample.at, finiteOrZero(sample.value.memoryUsedFraction));
    }
    const auto& palette = colors();
    const double now = samples.empty() ? 0 : samples.back().at;
    m_chart->setData({HistorySeries("cpu", QStringLiteral("CPU"), palette.accent, {cpu}),
                      HistorySeries("memory", QStringLiteral("Memory"), palette.live, {memory})},
                     300, now);
}

void PerformancePage::confirm(const QString& title, const QString& body, const QString& action,
                              std::function<void()> onConfirm, std::optional<QString> second,
                              std::function<void()> onSecond)
{
    if (m_sheet)
        m_sheet->closeQuietly();
    auto* sheet = new SheetDialog(window(), 440);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setObjectName(QStringLiteral("varnelle.performance.sheet"));
    auto* layout = sheet->contentLayout();
    layout->addWidget(text(title, AppFont::heading(), fg, sheet));
    layout->addWidget(text(body, AppFont::body(), muted, sheet));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new ThemedButton(QStringLiteral("Cancel"), ButtonStyle::secondary, sheet);
    connect(cancel, &QAbstractButton::clicked, sheet, &QDialog::reject);
    buttons->addWidget(cancel);
    if (second) {
        auto* other = new ThemedButton(*second, ButtonStyle::secondary, sheet);
        connect(other, &QAbstractButton::clicked, sheet, [sheet, onSecond] {
            sheet->accept();
            onSecond();
        });
        buttons->addWidget(other);
    }
    auto* ok = new ThemedButton(action, ButtonStyle::primary, sheet);
    ok->setProminent(true);
    connect(ok, &QAbstractButton::clicked, sheet, [sheet, onConfirm] {
        sheet->accept();
        onConfirm();
    });
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    sheet->fitHeight();
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_sheet == sheet)
            m_sheet = nullptr;
    });
    m_sheet = sheet;
    sheet->open();
}

void PerformancePage::requestQuit(const AppProcessGroup& group)
{
    confirm(QStringLiteral("Quit ") + qs(group.appName) + QStringLiteral("?"),
            qs(group.appName) +
                QStringLiteral(" will be asked to quit, the way its own Quit would. If it has "
                               "unsaved work, it may ask you what to do first."),
            QStringLiteral("Quit"), [this, group] { m_model->quit(group); });
}

void PerformancePage::requestStop(const RunningProcess& process)
{
    confirm(QStringLiteral("Stop ") + qs(process.name) + QStringLiteral("?"),
            qs(process.roleSummary()) +
                QStringLiteral(". It will be asked to stop; anything it has not saved may be "
                               "lost."),
            QStringLiteral("Stop"), [this, process] { m_model->terminate(process); });
}

void PerformancePage::requestBatch(bool force)
{
    const auto count = m_model->selection().size();
    if (count == 0)
        return;
    const QString what =
        count == 1 ? QStringLiteral("1 picked item") : QStringLiteral("%1 picked items").arg(count);
    if (force)
        confirm(QStringLiteral("Close ") + what + QStringLiteral(" at once?"),
                QStringLiteral("They close immediately, without a chance to save their work."),
                QStringLiteral("Force Quit"), [this] { m_model->quitSelected(true); });
    else
        confirm(QStringLiteral("Quit ") + what + QStringLiteral("?"),
                QStringLiteral("Each is asked to quit in turn; apps with unsaved work may ask "
                               "you first."),
                QStringLiteral("Quit"), [this] { m_model->quitSelected(false); });
}

void PerformancePage::showRecovery()
{
    const auto& recovery = m_model->pendingRecovery();
    if (!recovery)
        return;
    const auto retry = recovery->retry;
    const auto force = recovery->force;
    const auto name = qs(recovery->name);
    const bool offersForce = recovery->offersForce;
    m_model->clearRecovery();
    confirm(
        name + QStringLiteral(" is still open"),
        offersForce ? name + QStringLiteral(" may be waiting on you to save something. You "
                                            "can ask again, or force it to quit — unsaved "
                                            "work would be lost.")
                    : name + QStringLiteral(" wouldn't close. You can try again."),
        QStringLiteral("Try Quit Again"), [retry] { retry(); },
        offersForce ? std::optional<QString>(QStringLiteral("Force Quit")) : std::nullopt,
        [force] { force(); });
}

} // namespace varnelle

#include "core/capabilities/MaintenanceEngine.h"
#include "shell/AppEnvironment.h"

namespace varnelle {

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
    return sources;
}

} // namespace varnelle
