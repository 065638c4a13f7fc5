#include "features/performance/PerformanceView.h"

#include "core/capabilities/MaintenanceEngine.h"
#include "features/performance/PerformanceRows.h"
#include "features/performance/PerformanceText.h"
#include "features/performance/PerformanceWidgets.h"
#include "monitor/ThermalState.h"
#include "shell/AppEnvironment.h"
#include "shell/SectionFindingsModel.h"
#include "ui/charts/HistoryChart.h"
#include "ui/controls/SectionHeader.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/layout/WholeRowsScrollArea.h"
#include "ui/page/AdvancedLayerWidgets.h"
#include "ui/page/PageMode.h"
#include "ui/page/VerdictVisuals.h"
#include "ui/scan/OrbDock.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ColorRoles.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace varnelle {

using namespace ColorRoles;
using namespace PerformanceText;

namespace {

// Samples first; the startup items are read once the first sample is in, not at the same
// time, and only when nothing has read them yet.
QCoro::Task<> appear(QPointer<PerformanceModel> model, QPointer<SectionFindingsModel> login)
{
    if (!model)
        co_return;
    auto started = model->start();
    co_await started;
    if (!model || !model->isSampling() || !login ||
        !std::holds_alternative<SectionFindingsModel::Idle>(login->phase()))
        co_return;
    auto scanning = login->scan();
    co_await scanning;
}

} // namespace

PerformanceView::PerformanceView(PerformanceModel* model, std::shared_ptr<UserDefaults> defaults,
                                 QWidget* parent, PerformanceViewLinks links)
    : ThemedWidget(parent), m_model(model), m_links(links), m_loginModel(links.loginModel),
      m_mode(new SectionPageMode(Section::performance, std::move(defaults), this))
{
    setObjectName(QStringLiteral("varnelle.performance"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Its first view ends between lines, not through words.
    auto* scroll = new WholeRowsScrollArea(this);
    // The page sizes its content itself (fitContent): left to the scroll area, a long list is
    // squeezed into the window's height instead of scrolling.
    scroll->setWidgetResizable(false);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::ClickFocus); // a container, not a Tab stop
    // The content always takes the viewport's width; only the height scrolls.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->installEventFilter(this);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    m_content = content;
    content->setObjectName(QStringLiteral("varnelle.performance.content"));
    scroll->setWidget(content);
    // The scroll area fills its widget's background (setWidget turns it on): the page lies on
    // the window's backdrop, and a sample's repaint would fill the page's colour under every
    // figure first.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll);

    m_column = Layouting::Column{}.spacing(16).margins(24, 24, 24, 24).attachTo(content);

    // Header: title, the layer switch and, with a startup-items reader, Rescan.
    auto* header = new SectionHeader(Section::performance, content);
    m_modeToggle = new PageModeToggle(m_mode, header);
    header->setModeControl(m_modeToggle);
    if (m_loginModel) {
        auto* rescanButton =
            new ThemedButton(QStringLiteral("Rescan"), ButtonStyle::secondary, header);
        rescanButton->setObjectName(QStringLiteral("varnelle.performance.rescan"));
        connect(rescanButton, &QAbstractButton::clicked, this, &PerformanceView::rescan);
        header->addTrailing(rescanButton);
    }
    m_column->addWidget(header);
    connect(m_mode, &SectionPageMode::modeChanged, this,
            [this](PageMode mode) { setAdvanced(mode == PageMode::advanced); });
    m_advanced = m_mode->mode() == PageMode::advanced;

    m_error = new ThemedText({}, AppFont::body(), warn, content);
    m_error->setRole(ThemedText::Role::status);
    m_error->setObjectName(QStringLiteral("varnelle.performance.error"));
    m_column->addWidget(m_error);

    buildSimpleLayer(content);
    buildAdvancedLayer(content);

    m_action = new ThemedText({}, AppFont::caption(), muted, content);
    m_action->setRole(ThemedText::Role::status);
    m_action->setObjectName(QStringLiteral("varnelle.performance.action"));
    m_column->addWidget(m_action);
    m_column->addStretch(1);

    connect(m_model, &PerformanceModel::sampled, this, &PerformanceView::rebuild);
    connect(m_model, &PerformanceModel::selectionChanged, this, [this] {
        rebuildList();
        rebuildStale();
        rebuildSelectionBar();
    });
    connect(m_model, &PerformanceModel::expansionChanged, this, &PerformanceView::rebuild);
    connect(m_model, &PerformanceModel::terminatingChanged, this, [this] {
        rebuildCards();
        rebuildList();
    });
    connect(m_model, &PerformanceModel::warningChanged, this, [this] {
        rebuildWarning();
        rebuildCards();
    });
    connect(m_model, &PerformanceModel::actionMessageChanged, this, &PerformanceView::rebuildList);
    connect(m_model, &PerformanceModel::recoveryChanged, this, &PerformanceView::showRecovery);
    if (m_loginModel)
        connect(m_loginModel, &SectionFindingsModel::changed, this, [this] {
            rebuildLogin();
            rebuildTiles();
            rebuildFilters();
            refreshOrb();
        });
    if (m_links.intents)
        m_orb = new OrbIntentPublisher(this, m_links.intents, orbIntent());
    m_action->setVisible(false);
    m_note->setVisible(m_advanced);
    rebuild();
    rebuildLogin();
}

PerformanceView::~PerformanceView() = default;

void PerformanceView::setAdvanced(bool advanced)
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
    m_advanced = advanced;
    rebuild();
    rebuildLogin();
    Layouting::setShown(m_note, m_advanced);
    refreshActionLine();
    // The other layer starts at its top, unless a chapter was asked for.
    m_scroll->verticalScrollBar()->setValue(0);
    consumePendingScroll();
}

void PerformanceView::setHistoryRange(HistoryRange range)
{
    if (m_historyRange == range)
        return;
    m_historyRange = range;
    m_rangePicker->setCurrentIndex(static_cast<int>(range));
    rebuildChart();
}

void PerformanceView::setTuneUp(TuneUpStage stage, bool stopRequested)
{
    m_tuneUpStage = stage;
    m_tuneUpStopRequested = stopRequested;
    refreshOrb();
}

void PerformanceView::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    fitContent();
    // A hidden scroll area learns its new size only when shown: measured again after that.
    scheduleFit();
}

bool PerformanceView::eventFilter(QObject* watched, QEvent* event)
{
    // A scroll bar that comes or goes changes the viewport's width: measure again.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        scheduleFit();
    // The cards hold still while the pointer rests over them, moving or not.
    if (watched == m_flow && m_model) {
        if (event->type() == QEvent::Enter)
            m_model->setCardsHeld(true);
        else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
            m_model->setCardsHeld(false);
    }
    return ThemedWidget::eventFilter(watched, event);
}

void PerformanceView::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    scheduleFit();
    // The loop belongs to the page being visible: shown, it samples; hidden, it stops.
    appear(m_model, m_loginModel);
}

void PerformanceView::hideEvent(QHideEvent* event)
{
    m_model->stop();
    ThemedWidget::hideEvent(event);
}

void PerformanceView::rescan()
{
    if (m_loginModel)
        m_loginModel->scan();
}

void PerformanceView::changeEvent(QEvent* event)
{
    ThemedWidget::changeEvent(event);
    // The ring and the tiles carry the palette's colours: drawn again in the new one.
    if (event->type() == QEvent::PaletteChange) {
        rebuildVerdict();
        rebuildTiles();
    }
}

void PerformanceView::setFilter(const QString& filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    rebuildFilters();
    rebuildVitals();
    rebuildChart();
    rebuildList();
    rebuildStale();
    rebuildLogin();
}

void PerformanceView::openChapter(const QString& chapter)
{
    // Unfiltered, so the chapter is there to be scrolled to.
    setFilter(PerformanceFilterID::all);
    setAdvanced(true);
    m_pendingScroll = chapter;
    consumePendingScroll();
}

void PerformanceView::consumePendingScroll()
{
    if (!m_pendingScroll || !m_advanced)
        return;
    const QString target = *m_pendingScroll;
    m_pendingScroll.reset();
    scrollToChapterWhenLaidOut(target, m_scroll);
}

void PerformanceView::rebuild()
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

void PerformanceView::scheduleFit()
{
    // New rows show themselves on the next turn of the event loop, and a layout counts only
    // shown widgets: the content is measured after that. A sample that only changed figures
    // asks for nothing.
    if (m_fitQueued)
        return;
    m_fitQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_fitQueued = false;
            fitContent();
        },
        Qt::QueuedConnection);
}

void PerformanceView::fitContent()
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
    const int height = std::max(needed, m_scroll->viewport()->height());
    m_content->setMinimumHeight(height);
    m_content->resize(width, height);
}

OrbIntent PerformanceView::orbIntent() const
{
    QPointer<PerformanceView> self(const_cast<PerformanceView*>(this));
    const QString refresh = QStringLiteral("Refresh performance");
    if (m_links.offersTuneUp) {
        using Stage = TuneUpStage;
        // While the plan is looked for or the approved items are moved, the orb stops that
        // tune-up alone; while the review sheet is open, the sheet answers.
        if (m_tuneUpStage == Stage::planning || m_tuneUpStage == Stage::running)
            return OrbIntent::stopping(
                Section::performance, QStringLiteral("tune-up running"),
                m_tuneUpStage == Stage::planning
                    ? OrbIntent::defaultLabel(Section::performance, OrbVerb::stop)
                    : QStringLiteral("Stop cleanup"),
                m_tuneUpStopRequested, [self] {
                    if (self && self->isTuningUp())
                        emit self->tuneUpStopRequested();
                });
        if (m_tuneUpStage == Stage::reviewing)
            return OrbIntent::make(Section::performance, OrbVerb::run,
                                   QStringLiteral("tune-up running"), false, true,
                                   QStringLiteral("Review safe items"), [] {});
        return OrbIntent::make(Section::performance, OrbVerb::run, tuneUpCaption(), true, true,
                               QStringLiteral("Review tune-up"), [self] {
                                   // The review sheet may be open already: no second plan.
                                   if (self && !self->isTuningUp())
                                       emit self->tuneUpRequested();
                               });
    }
    const bool scanning = m_loginModel && std::holds_alternative<SectionFindingsModel::Scanning>(
                                              m_loginModel->phase());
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

QString PerformanceView::tuneUpCaption() const
{
    const auto& vitals = m_model->vitals();
    if (!vitals)
        return QStringLiteral("reading this computer's vitals…");
    const double fraction = vitals->memoryTotalBytes < 1 ? 0 : vitals->memoryUsedFraction();
    return percent(fraction) + QStringLiteral(" memory in use");
}

void PerformanceView::refreshOrb()
{
    if (m_orb)
        m_orb->setIntent(orbIntent());
}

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
    sources.thermal = env.thermalReader();
    return sources;
}

} // namespace varnelle
