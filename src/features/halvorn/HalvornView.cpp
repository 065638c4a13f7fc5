#include "features/halvorn/HalvornView.h"

#include "core/protection/ProtectionWatch.h"
#include "core/scan/SafeCleanClassifier.h"
#include "core/scan/ScanLiveness.h"
#include "core/settings/AppConfig.h"
#include "core/text/ByteCountFormatting.h"
#include "features/halvorn/HalvornModel.h"
#include "features/halvorn/HalvornResultTiles.h"
#include "features/halvorn/HalvornSideColumn.h"
#include "features/halvorn/HalvornTiles.h"
#include "features/halvorn/PearlMark.h"
#include "features/halvorn/PreScanStage.h"
#include "features/halvorn/TuneUpFlow.h"
#include "features/halvorn/TuneUpSheet.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/ScanRunModel.h"
#include "ui/accessibility/ReaderProgress.h"
#include "ui/controls/AccentProgressBar.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/controls/GlassChip.h"
#include "ui/controls/SectionHeader.h"
#include "ui/controls/SymbolButton.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/layout/WholeRowsScrollArea.h"
#include "ui/page/PageLifetime.h"
#include "ui/scan/OrbDock.h"
#include "ui/scan/SectionCheckStatus.h"
#include "ui/scan/SectionEmblemTile.h"
#include "ui/sheets/AccessRequestSheet.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ScrollBarStyle.h"
#include "ui/theme/ThemeColors.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace varnelle {

namespace {

// The page scrolls as one, clear over the backdrop.
QScrollArea* overviewScroller(QWidget* content, QWidget* parent)
{
    // Its first view ends between lines, not through words.
    auto* scroll = new WholeRowsScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::ClickFocus); // a container, not a Tab stop
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    ScrollBarStyle::clearBackground(scroll);
    return scroll;
}

} // namespace

HalvornView::HalvornView(HalvornModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_owner(model)
{
    // The whole page scrolls when the results and their feeds outgrow the window; the
    // pre-scan and scanning stages fill exactly the visible height.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget;
    m_scroll = overviewScroller(m_content, this);
    m_scroll->setObjectName(QStringLiteral("overviewScroll"));
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    frame->addWidget(m_scroll);
    m_outer = new QVBoxLayout(m_content);
    // The clear band under every page already keeps its end apart from the orb.
    m_outer->setContentsMargins(24, 24, 24, 8);
    m_outer->setSpacing(16);

    // Two columns side by side: the main one (title bar, messages, stage) and the side column
    // of feeds, which moves under the main one when the page is too narrow for both (see
    // placeColumns).
    m_body = new QWidget(m_content);
    m_columns = new QBoxLayout(QBoxLayout::LeftToRight, m_body);
    m_columns->setContentsMargins(0, 0, 0, 0);
    m_columns->setSpacing(16);
    m_main = new QWidget(m_body);
    m_mainLayout = Layouting::Column{}.spacing(16).attachTo(m_main);
    // At the top when the side column is the taller (a box would centre it).
    m_columns->addWidget(m_main, 1, Qt::AlignTop);
    // The orb acts on what the main column shows: it stands under its middle, not the page's.
    OrbColumn::name(m_main);

    // Title bar: the page header, and "Start Over" in the results stage. The button sits at
    // the trailing end so that the title block stays where it is when the button appears.
    auto* titleRow = Layouting::Row{}.spacing(12).layout();
    auto* header = new SectionHeader(Section::halvorn, this);
    header->setObjectName(QStringLiteral("pageHeader"));
    titleRow->addWidget(header, 1);
    m_startOver = new ThemedButton(QStringLiteral("Start Over"), ButtonStyle::ghost, this);
    m_startOver->setObjectName(QStringLiteral("startOver"));
    m_startOver->setAccessibleName(QStringLiteral("Start over"));
    titleRow->addWidget(m_startOver, 0, Qt::AlignTop);
    m_mainLayout->addLayout(titleRow);

    // Messages: the error card above the info card.
    m_errorCard = new GlassCard(12, 16, this);
    m_errorCard->setObjectName(QStringLiteral("errorCard"));
    {
        auto* h = Layouting::Row{}.spacing(12).layout();
        h->addWidget(
            new SymbolView("exclamationmark.triangle.fill", 16, &ThemeColors::warn, m_errorCard));
        m_error = new ThemedText({}, AppFont::body(), &ThemeColors::fg, m_errorCard);
        m_error->setObjectName(QStringLiteral("error"));
        m_error->setRole(ThemedText::Role::status);
        h->addWidget(m_error, 1, Qt::AlignVCenter);
        auto* retry = new ThemedButton(QStringLiteral("Retry"), ButtonStyle::ghost, m_errorCard);
        retry->setObjectName(QStringLiteral("retry"));
        connect(retry, &QAbstractButton::clicked, m_model, [this] { m_model->retry(); });
        h->addWidget(retry);
        m_errorCard->contentLayout()->addLayout(h);
    }
    m_mainLayout->addWidget(m_errorCard);
    m_infoCard = new GlassCard(12, 16, this);
    m_infoCard->setObjectName(QStringLiteral("infoCard"));
    {
        auto* h = Layouting::Row{}.spacing(12).layout();
        h->addWidget(new SymbolView("checkmark.seal.fill", 16, &ThemeColors::success, m_infoCard));
        m_info = new ThemedText({}, AppFont::body(), &ThemeColors::fg, m_infoCard);
        m_info->setObjectName(QStringLiteral("action"));
        m_info->setRole(ThemedText::Role::status);
        h->addWidget(m_info, 1, Qt::AlignVCenter);
        auto* dismiss = new SymbolButton("xmark.circle.fill", 16, &ThemeColors::faint,
                                         QStringLiteral("Dismiss"), m_infoCard);
        dismiss->setObjectName(QStringLiteral("dismissAction"));
        connect(dismiss, &QAbstractButton::clicked, m_model, &HalvornModel::dismissActionMessage);
        h->addWidget(dismiss);
        m_infoCard->contentLayout()->addLayout(h);
    }
    m_mainLayout->addWidget(m_infoCard);

    // The three stages stand in one column, only the current one shown: a hidden page takes
    // no room (a stacked widget would still ask for the tallest page's wrapped height).
    m_stages = new QWidget(m_main);
    auto* stagesLayout = Layouting::Column{}.spacing(0).attachTo(m_stages);
    m_mainLayout->addWidget(m_stages, 1);
    // The side column is shown whole: the page scrolls when it is taller than the window.
    m_side = new QWidget(m_body);
    m_side->setObjectName(QStringLiteral("sideColumn"));
    m_sideLayout = Layouting::Column{}.spacing(12).attachTo(m_side);
    m_columns->addWidget(m_side, 0);
    m_outer->addWidget(m_body, 1);

    // The feed band under the results: recommendations and last activity.
    m_band = new QWidget(this);
    m_bandLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_band);
    m_bandLayout->setContentsMargins(0, 0, 0, 0);
    m_bandLayout->setSpacing(16);
    m_outer->addWidget(m_band, 0);

    // Pre-scan stage.
    {
        m_mark = new PearlMark(
            0, 0, [](const ThemeColors& c) { return c.accent2; }, 0.35, 3.4, true);
        m_preScan = new PreScanStage(m_mark, m_stages);
        m_preScan->setObjectName(QStringLiteral("preScan"));
        m_mark->setParent(m_preScan);
        auto* v = Layouting::Column{}.spacing(8).margins(0, 8, 0, 8).attachTo(m_preScan);
        v->addStretch();
        // The layout places the mark's square; the glow gets room around it.
        auto* markItem = new PearlMarkItem(m_mark);
        markItem->setAlignment(Qt::AlignHCenter);
        v->addItem(markItem);
        auto* heading =
            new ThemedText(QStringLiteral("Ready when you are"),
                           PaintKit::tracked(AppFont::system(31, QFont::Bold), -0.7),
                           &ThemeColors::fg, m_preScan, ThemedText::Wrap::wrap, Qt::AlignHCenter);
        // Wrapped, not cut, when a large desktop font makes it wider than the column.
        v->addWidget(heading);
        auto* sentence = new ThemedText(QStringLiteral("Varnelle looks at every section on this %1 "
                                                       "and shows you only what it really finds.")
                                            .arg(qs(AppConfig::deviceNoun)),
                                        AppFont::system(14.5, QFont::Normal), &ThemeColors::muted,
                                        m_preScan, ThemedText::Wrap::wrap, Qt::AlignHCenter);
        sentence->setMaximumTextWidth(460);
        v->addWidget(sentence);
        m_scoreLine = new ThemedText(QString(), AppFont::body(), &ThemeColors::fg, m_preScan,
                                     ThemedText::Wrap::wrap, Qt::AlignHCenter);
        m_scoreLine->setObjectName(QStringLiteral("preScanScore"));
        m_scoreLine->hide();
        v->addWidget(m_scoreLine);

        // The picker speaks as one container, "Scan depth", valued by the stored depth.
        m_depthPicker = new QWidget(m_preScan);
        m_depthPicker->setObjectName(QStringLiteral("depthPicker"));
        m_depthPicker->setAccessibleName(QStringLiteral("Scan depth"));
        auto* depths = Layouting::Row{}.spacing(4).attachTo(m_depthPicker);
        depths->addStretch();
        for (const auto& depth : kScanDepths) {
            const ScanDepth value = depth.value;
            auto* chip = new GlassChip(
                qs(depth.label), std::nullopt, false,
                [this, value] { m_model->setStoredDepth(value); }, m_depthPicker);
            chip->setObjectName(QStringLiteral("depth-%1").arg(qs(depth.rawValue)));
            chip->setKind(GlassChip::Kind::choice);
            m_depthChips.push_back(chip);
            depths->addWidget(chip);
        }
        depths->addStretch();
        v->addWidget(m_depthPicker);

        auto* actions = Layouting::Row{}.spacing(8).layout();
        m_actionRow = actions;
        actions->addStretch();
        for (const auto& action : kHalvornQuickActions) {
            const HalvornQuickAction value = action.value;
            auto* chip = new GlassChip(
                qs(action.title), std::string(action.systemImage), false,
                [this, value] { m_model->perform(value); }, m_preScan);
            chip->setObjectName(QStringLiteral("action-%1").arg(qs(action.rawValue)));
            chip->setKind(GlassChip::Kind::command);
            m_actionChips.push_back(chip);
            actions->addWidget(chip);
        }
        m_actionSpinner = new BusyIndicator(&ThemeColors::accent, m_preScan);
        m_actionSpinner->setFixedSize(14, 14);
        actions->addWidget(m_actionSpinner);
        actions->addStretch();
        v->addLayout(actions);
        v->addStretch();
        stagesLayout->addWidget(m_preScan);
    }

    m_scanning = new QWidget(m_stages);
    m_scanning->setObjectName(QStringLiteral("scanning"));
    m_scanningLayout = Layouting::Column{}.spacing(12).attachTo(m_scanning);
    stagesLayout->addWidget(m_scanning);

    // The results take their full height; the feed band under them scrolls.
    m_results = new QWidget(m_stages);
    m_results->setObjectName(QStringLiteral("results"));
    m_resultsLayout = Layouting::Column{}.spacing(12).attachTo(m_results);
    stagesLayout->addWidget(m_results);

    connect(m_startOver, &QAbstractButton::clicked, m_model, &HalvornModel::startOver);
    connect(m_model, &HalvornModel::changed, this, &HalvornView::sync);
    TuneUpSheet::present(this, &m_model->tuneUp());
    auto* env = &m_model->environment();
    new AccessRequestSheetHost(this, &m_model->access(), std::nullopt,
                               [env] { return env->accessProvider(); });
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &HalvornView::tick);
    m_scanTold = new ReaderProgress(this, QStringLiteral("Scanning"), [this] {
        return m_model->stage() == HalvornModel::Stage::scanning ? std::optional(scanSoFar())
                                                                 : std::nullopt;
    });
    sync();
}

void HalvornView::sync()
{
    // A chip pressed from the keyboard switches itself off as its action starts.
    const bool chipHadFocus =
        std::ranges::any_of(m_actionChips, [](const GlassChip* chip) { return chip->hasFocus(); });
    const auto stage = m_model->stage();
    const bool results = stage == HalvornModel::Stage::results;
    const bool offersStartOver = results && !m_model->scanRunModel().isBusy();
    // Start Over leaves as the page starts over, and the stage the keyboard was in may go with
    // it: the keyboard goes to the orb, which offers what comes next, moved before they hide.
    // Left to fall to the next control down the page, it would land out of sight below the
    // page's top, or scroll the page to it, away from the title.
    QWidget* focused = QApplication::focusWidget();
    const auto leaving = [&](QWidget* part, bool stays) {
        return !stays && focused && (focused == part || part->isAncestorOf(focused));
    };
    if (leaving(m_startOver, offersStartOver) ||
        leaving(m_results, stage == HalvornModel::Stage::results) ||
        leaving(m_scanning, stage == HalvornModel::Stage::scanning)) {
        if (QWidget* orb = reachableScanOrb(this))
            orb->setFocus(FocusIndicator::hasKeyboardFocus(focused) ? Qt::OtherFocusReason
                                                                    : Qt::MouseFocusReason);
        else
            focused->clearFocus();
    }
    // Only a change is made: a part shown while the page is still being built would be laid
    // out at once at a size it does not keep, before the page is laid out as the window opens.
    Layouting::setShown(m_startOver, offersStartOver);
    syncMessages();
    Layouting::setShown(m_preScan, stage == HalvornModel::Stage::preScan);
    Layouting::setShown(m_scanning, stage == HalvornModel::Stage::scanning);
    Layouting::setShown(m_results, stage == HalvornModel::Stage::results);
    // A new stage starts at the page's top: Start Over shows the title and the whole mark, not
    // the place the results were scrolled to.
    if (m_shownStage && *m_shownStage != static_cast<int>(stage)) {
        m_scroll->verticalScrollBar()->setValue(0);
        // And once the new stage is laid out, whatever the old one's height left behind.
        QTimer::singleShot(0, m_scroll, [scroll = QPointer<QScrollArea>(m_scroll)] {
            if (scroll)
                scroll->verticalScrollBar()->setValue(0);
        });
    }
    m_shownStage = static_cast<int>(stage);
    switch (stage) {
    case HalvornModel::Stage::preScan:
        syncPreScan();
        break;
    case HalvornModel::Stage::scanning:
        syncScanning();
        break;
    case HalvornModel::Stage::results:
        syncResults();
        break;
    }
    // Started once: restarted on every change, the clock would stand still while changes come
    // faster than once a second.
    if (stage != HalvornModel::Stage::scanning) {
        m_tick.stop();
        m_scanTold->stop();
    } else if (!m_tick.isActive()) {
        m_tick.start();
        m_scanTold->start();
    }
    syncFeeds();
    syncSheets();
    syncQuickActionStop();
    // The keyboard follows the action it started to its Stop on the orb.
    if (chipHadFocus && m_model->isQuickActionWorking())
        if (QWidget* orb = reachableScanOrb(this))
            orb->setFocus(Qt::TabFocusReason);
}

void HalvornView::addNote(QWidget* note)
{
    note->setParent(m_main);
    m_mainLayout->insertWidget(1, note);
}

HalvornView::~HalvornView()
{
    // A quick action under way goes on: the model is the window's, and the overview, shown
    // again, shows the action running with its Stop, or what it found meanwhile.
    if (m_owner)
        m_owner->disconnect(this);
}

void HalvornView::syncQuickActionStop()
{
    const auto intent = m_model->quickActionOrbIntent();
    if (!intent) {
        delete std::exchange(m_quickActionStop, nullptr); // withdrawn while shown
        return;
    }
    if (m_quickActionStop)
        m_quickActionStop->setIntent(*intent);
    else
        m_quickActionStop =
            new OrbIntentPublisher(this, &m_model->scanRunModel().intents(), *intent);
}

void HalvornView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeColumns();
    fitContent();
}

void HalvornView::placeColumns()
{
    // Side by side while the main column keeps room for its heading, depth picker and chips
    // beside the side column; below that the side column (and the band's second column) moves
    // under the first and takes the full width, rather than squeezing both.
    const QMargins margins = m_outer->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    const int mainColumn =
        static_cast<int>(std::lround(HalvornSideColumn::kMainColumnMinimum * AppFont::textScale()));
    const bool stacked = room < HalvornSideColumn::sideWidth() + m_columns->spacing() + mainColumn;
    const auto direction = stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_columns->direction() != direction) {
        m_columns->setDirection(direction);
        m_bandLayout->setDirection(direction);
    }
    if (stacked) {
        m_side->setMinimumWidth(0);
        m_side->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        m_side->setFixedWidth(HalvornSideColumn::sideWidth());
    }
}

void HalvornView::fitContent()
{
    // Results grow downwards and scroll. The pre-scan stage takes exactly the visible height
    // (its mark grows into what the words leave, so nothing else may size it), the scanning
    // stage at least that; the page grows past it only for the side column, which follows
    // under the main column when they are stacked.
    const auto stage = m_model->stage();
    const QMargins margins = m_outer->contentsMargins();
    // The scroll area fills the page and never scrolls sideways: its viewport is as tall as
    // the page (read here, since the viewport follows only once the area has had its event).
    const int visible = std::max(0, height() - margins.top() - margins.bottom());
    m_content->setMinimumHeight(0);
    if (stage == HalvornModel::Stage::preScan) {
        const int words = m_mainLayout->minimumSize().height();
        m_main->setFixedHeight(std::max(visible, words));
    } else {
        m_main->setMinimumHeight(stage == HalvornModel::Stage::scanning ? visible : 0);
        m_main->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void HalvornView::syncMessages()
{
    // The page's own error first; the score's error when the page has none.
    const auto& error = m_model->errorMessage() ? m_model->errorMessage() : m_model->scoreError();
    m_errorCard->setVisible(error.has_value());
    m_error->setText(qs(error.value_or("")));
    m_infoCard->setVisible(m_model->actionMessage().has_value());
    m_info->setText(qs(m_model->actionMessage().value_or("")));
}

void HalvornView::syncPreScan()
{
    const ScanDepth stored = m_model->storedDepth();
    for (std::size_t i = 0; i < m_depthChips.size(); ++i)
        m_depthChips[i]->setOn(kScanDepths[i].value == stored);
    m_depthPicker->setAccessibleDescription(qs(label(stored)));
    const auto running = m_model->runningAction();
    for (std::size_t i = 0; i < m_actionChips.size(); ++i)
        m_actionChips[i]->setEnabled(!running);
    // The spinner stands right after the chip whose action runs.
    m_actionSpinner->setVisible(running.has_value());
    if (running) {
        m_actionRow->removeWidget(m_actionSpinner);
        const int chip = m_actionRow->indexOf(m_actionChips[static_cast<std::size_t>(*running)]);
        m_actionRow->insertWidget(chip + 1, m_actionSpinner);
    }
    if (m_mark->isAnimated() == m_mark->reduceMotion())
        m_mark->setAnimated(!m_mark->reduceMotion());
}

void HalvornView::syncScanning()
{
    auto& run = m_model->scanRunModel();
    const auto& tiles = m_model->tiles();
    const auto planned = m_model->plannedSections();
    const Section active =
        run.activeSection().value_or(planned.empty() ? Section::cleanup : planned.front());
    const auto tile = std::ranges::find(tiles, active, &ScanResultTile::section);
    const bool live =
        tile != tiles.end() && tile->hasFinding && !tile->isComplete && !tile->failureNote;
    // The stage is built once per step of the scan: the steps done, the tiles of the queue, and
    // whether the section checked now has a figure yet. The figures that move while one section
    // is checked change in place (updateScanningFigures): a rebuild on each of them would show
    // a reader a new page many times a second and restart every animation on it.
    QString key = QStringLiteral("%1/%2/%3/%4/%5|")
                      .arg(run.completedSectionCount())
                      .arg(run.totalSectionCount())
                      .arg(qs(rawValue(active)))
                      .arg(live)
                      .arg(HalvornTiles::foundSoFarBytes(tiles) >= 1);
    for (const auto& t : tiles)
        if (run.activeSection() != t.section)
            key += qs(t.spokenSummary(false)) + QLatin1Char('|');
    if (key != m_scanningKey) {
        m_scanningKey = key;
        buildScanning(active);
    }
    updateScanningFigures(active);
}

void HalvornView::updateScanningFigures(Section active)
{
    auto& run = m_model->scanRunModel();
    const int done = run.completedSectionCount();
    const int total = run.totalSectionCount();
    m_progressHeader->setAccessibleName(
        total < 1 ? QStringLiteral("Starting the scan. The Stop button below ends the scan.")
                  : QStringLiteral("Scanning. %1 of %2 checks done. The Stop button below ends "
                                   "the scan.")
                        .arg(done)
                        .arg(total));
    m_progressCount->setText(total < 1
                                 ? QStringLiteral("Starting the scan…")
                                 : QStringLiteral("%1 of %2 checks done").arg(done).arg(total));
    m_progressBusy->setVisible(total < 1);
    m_progressBar->setVisible(total >= 1);
    if (total >= 1)
        m_progressBar->setFraction(static_cast<double>(done) / total);
    const auto& tiles = m_model->tiles();
    const auto tile = std::ranges::find(tiles, active, &ScanResultTile::section);
    if (tile != tiles.end()) {
        if (m_liveValue)
            m_liveValue->setText(qs(tile->value));
        if (m_liveCaption)
            m_liveCaption->setText(qs(tile->caption + " — still finding"));
    }
    if (m_foundTotal)
        m_foundTotal->setText(qs(formattedBytes(HalvornTiles::foundSoFarBytes(tiles))) +
                              QStringLiteral(" so far"));
}

QString HalvornView::scanSoFar() const
{
    const auto& run = m_model->scanRunModel();
    const std::int64_t found = HalvornTiles::foundSoFarBytes(m_model->tiles());
    const QString findings = found >= 1
                                 ? qs(formattedBytes(found)) + QStringLiteral(" found so far")
                                 : QStringLiteral("nothing found yet");
    if (run.totalSectionCount() < 1)
        return QStringLiteral("getting ready, ") + findings;
    return QStringLiteral("%1 of %2 checks done, ")
               .arg(run.completedSectionCount())
               .arg(run.totalSectionCount()) +
           findings;
}

void HalvornView::buildScanningHeader()
{
    // Progress header: counts, clock, the stop hint and the progress line. Built once: its
    // figures change in place (updateScanningFigures).
    m_progressHeader = new QWidget(m_scanning);
    m_progressHeader->setObjectName(QStringLiteral("progressHeader"));
    auto* header = m_progressHeader;
    auto* hv = Layouting::Column{}.spacing(4).attachTo(header);
    auto* line = Layouting::Row{}.spacing(8).layout();
    m_progressCount = new ThemedText({}, AppFont::subhead(), &ThemeColors::fg, header,
                                     ThemedText::Wrap::singleLine);
    m_progressCount->setObjectName(QStringLiteral("progressCount"));
    // How far the scan has come is told to a reader wherever the focus is, at a pace a person
    // can follow, by the page's one teller of it (scanSoFar): this line is read where it is.
    line->addWidget(m_progressCount);
    m_clock = new ThemedText({}, AppFont::subhead(), &ThemeColors::muted, header,
                             ThemedText::Wrap::singleLine);
    m_clock->setObjectName(QStringLiteral("clock"));
    line->addWidget(m_clock);
    line->addStretch();
    line->addWidget(new ThemedText(QStringLiteral("Stop below ends the scan."),
                                   AppFont::system(11, QFont::Normal), &ThemeColors::muted, header,
                                   ThemedText::Wrap::singleLine));
    hv->addLayout(line);
    m_progressBusy = new BusyIndicator(&ThemeColors::accent, header);
    m_progressBusy->setFixedSize(14, 14);
    hv->addWidget(m_progressBusy);
    // The scan's progress line: the accent gradient filled to the done share.
    m_progressBar = new AccentProgressBar({.height = 4,
                                           .fill = AccentProgressBar::Fill::gradient,
                                           .track = &ThemeColors::border,
                                           .trackOpacity = 0.7},
                                          0, header);
    m_progressBar->setAccessibleName(QStringLiteral("Scan progress"));
    // The count above it tells a reader how far the scan has come.
    m_progressBar->setValueNews(AccentProgressBar::ValueNews::toldInWords);
    hv->addWidget(m_progressBar);
    m_scanningLayout->addWidget(header);
    m_scanStage = new QWidget(m_scanning);
    m_scanStage->setObjectName(QStringLiteral("scanStage"));
    m_scanStageLayout = Layouting::Row{}.spacing(12).attachTo(m_scanStage);
    m_scanningLayout->addWidget(m_scanStage, 1);
}

void HalvornView::buildScanning(Section active)
{
    auto& run = m_model->scanRunModel();
    const auto& tiles = m_model->tiles();
    if (!m_progressHeader)
        buildScanningHeader();
    PageLifetime::clearLater(m_scanStageLayout);
    m_stall = nullptr;
    m_liveValue = nullptr;
    m_liveCaption = nullptr;
    m_foundTotal = nullptr;

    auto* stageRow = m_scanStageLayout;
    // The active tile: headline, emblem, live figure or working line, path, stall notice.
    auto* activeTile = new HalvornResultTiles::TintedFrame(active, 14, 0.30, 0.55, 1, m_scanStage);
    activeTile->setObjectName(QStringLiteral("activeTile"));
    activeTile->setMinimumHeight(340);
    const QString working = SectionScanCopy::working(active);
    activeTile->setAccessibleName(
        QStringLiteral("%1, being checked now. %2").arg(qs(title(active)), working));
    auto* av = Layouting::Column{}.spacing(16).margins(24, 24, 24, 24).attachTo(activeTile);
    av->addWidget(new ThemedText(SectionScanCopy::headline(active),
                                 AppFont::system(27, QFont::DemiBold), &ThemeColors::fg, activeTile,
                                 ThemedText::Wrap::wrap, Qt::AlignHCenter));
    av->addWidget(new SectionEmblemTile(active, SectionCheckStatus::active(),
                                        SectionTint::color(active, themeColors(this)), 176,
                                        activeTile),
                  0, Qt::AlignHCenter);
    auto tile = std::ranges::find(tiles, active, &ScanResultTile::section);
    if (tile != tiles.end() && tile->hasFinding && !tile->isComplete && !tile->failureNote) {
        auto* figure = new QWidget(activeTile);
        auto* fv = Layouting::Column{}.spacing(2).attachTo(figure);
        auto* value =
            new ThemedText(qs(tile->value), AppFont::system(25, QFont::Bold), &ThemeColors::fg,
                           figure, ThemedText::Wrap::singleLine, Qt::AlignHCenter);
        value->setObjectName(QStringLiteral("liveValue"));
        fv->addWidget(value);
        m_liveValue = value;
        m_liveCaption = new ThemedText(qs(tile->caption + " — still finding"),
                                       AppFont::system(12.5, QFont::Normal), &ThemeColors::muted,
                                       figure, ThemedText::Wrap::wrap, Qt::AlignHCenter);
        fv->addWidget(m_liveCaption);
        av->addWidget(figure);
    } else {
        av->addWidget(new ThemedText(working, AppFont::system(12.5, QFont::Normal),
                                     &ThemeColors::muted, activeTile, ThemedText::Wrap::singleLine,
                                     Qt::AlignHCenter));
    }
    av->addWidget(new LiveScanPathLine(&run.livePath(), activeTile));
    m_stall = new ThemedText({}, AppFont::system(12.5, QFont::Normal), &ThemeColors::warn,
                             activeTile, ThemedText::Wrap::wrap, Qt::AlignHCenter);
    m_stall->setObjectName(QStringLiteral("stall"));
    av->addWidget(m_stall);
    av->addStretch();
    // The tile takes its own height (at least 340), not the whole stage.
    stageRow->addWidget(activeTile, 1, Qt::AlignTop);

    // The queue: what has been found so far, then what is still to check.
    auto* queue = new QWidget(m_scanStage);
    queue->setObjectName(QStringLiteral("queue"));
    queue->setMinimumWidth(210);
    queue->setMaximumWidth(280);
    auto* qv = Layouting::Column{}.spacing(8).attachTo(queue);
    std::vector<const ScanResultTile*> doneGroup;
    std::vector<const ScanResultTile*> upcoming;
    const std::int64_t foundBytes = HalvornTiles::foundSoFarBytes(tiles);
    for (const auto& t : tiles) {
        if (run.activeSection() == t.section)
            continue;
        (t.isComplete || t.failureNote ? doneGroup : upcoming).push_back(&t);
    }
    if (!doneGroup.empty()) {
        std::optional<QString> total;
        if (foundBytes >= 1)
            total = qs(formattedBytes(foundBytes)) + QStringLiteral(" so far");
        auto* found = HalvornResultTiles::groupHeader(QStringLiteral("Found so far"), total, queue);
        m_foundTotal = found->findChild<ThemedText*>(QStringLiteral("groupTotal"));
        qv->addWidget(found);
        for (const auto* t : doneGroup)
            qv->addWidget(HalvornResultTiles::queuedTile(*t, queue));
    }
    if (!upcoming.empty()) {
        qv->addWidget(
            HalvornResultTiles::groupHeader(QStringLiteral("Still to check"), std::nullopt, queue));
        for (const auto* t : upcoming)
            qv->addWidget(HalvornResultTiles::queuedTile(*t, queue));
    }
    qv->addStretch();
    stageRow->addWidget(queue);
    tick();
}

void HalvornView::tick()
{
    auto& run = m_model->scanRunModel();
    if (m_clock) {
        const auto elapsed = run.elapsedSeconds();
        m_clock->setVisible(elapsed.has_value());
        m_clock->setText(elapsed ? qs(ScanLivenessCopy::clock(*elapsed)) : QString());
    }
    if (m_stall) {
        const auto quiet = run.quietSeconds();
        m_stall->setVisible(quiet.has_value());
        m_stall->setText(quiet ? qs(ScanLivenessCopy::stalled(static_cast<std::int64_t>(*quiet)))
                               : QString());
    }
}

void HalvornView::syncResults()
{
    const auto& tiles = m_model->tiles();
    const bool partial = m_model->scanEndedIncomplete();
    const auto safe = m_model->safeItems();
    const auto review = m_model->reviewItems();
    QString key = QStringLiteral("%1/%2/%3/%4/%5|")
                      .arg(partial)
                      .arg(safe.size())
                      .arg(review.size())
                      .arg(m_model->safeBytes())
                      .arg(m_model->isCleaning());
    for (const auto& tile : tiles)
        key += qs(tile.spokenSummary(false)) + (tile.isIncluded ? "+" : "-") +
               (tile.isRemovable ? "r" : "") + (tile.hasReview ? "v" : "") + QLatin1Char('|');
    if (key == m_resultsKey)
        return;
    m_resultsKey = key;
    auto* host = m_resultsLayout->parentWidget();
    PageLifetime::clearLater(m_resultsLayout);

    QString headline;
    if (partial)
        headline = QStringLiteral("You stopped the scan. Here's what Varnelle had found by then:");
    else if (safe.empty() && review.empty())
        headline = QStringLiteral("All done. Here's what your computer looks like now:");
    else
        headline = QStringLiteral("Here's what we found. The button cleans the safe stuff — "
                                  "anything else stays for you to review:");
    auto* head =
        new ThemedText(headline, AppFont::system(23, QFont::DemiBold), &ThemeColors::fg, host);
    head->setObjectName(QStringLiteral("resultsHeadline"));
    // It heads the results; the scan's end itself is told to a reader once, by the orb, in
    // words that stand alone (these lead into the tiles below).
    head->setRole(ThemedText::Role::heading);
    m_resultsLayout->addWidget(head);

    if (partial) {
        m_resultsLayout->addWidget(HalvornResultTiles::notice(
            "pause.circle.fill",
            QStringLiteral("These are partial results, so they are not a total and nothing here "
                           "is offered for cleaning. Scan again to finish the check."),
            std::nullopt, host));
    } else if (!safe.empty()) {
        m_resultsLayout->addWidget(HalvornResultTiles::notice(
            "arrow.right.circle.fill",
            QStringLiteral("Next: Clean safe items — moves %1 to the Trash")
                .arg(qs(formattedBytes(m_model->safeBytes()))),
            QStringLiteral("Caches, logs, temporary files and build leftovers. Your computer makes "
                           "these again by itself — there is nothing here to lose."),
            host));
    } else if (!review.empty()) {
        const auto n = review.size();
        m_resultsLayout->addWidget(HalvornResultTiles::notice(
            "magnifyingglass.circle.fill",
            QStringLiteral("Nothing here is safe to clean automatically — %1 finding%2 "
                           "worth a look below.")
                .arg(n)
                .arg(n == 1 ? "" : "s"),
            std::nullopt, host));
    }

    auto* gridHost = new QWidget(host);
    auto* grid = new QGridLayout(gridHost);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);
    int index = 0;
    for (const auto& tile : tiles) {
        grid->addWidget(HalvornResultTiles::resultTile(tile, m_model, gridHost), index / 3,
                        index % 3);
        ++index;
    }
    m_resultsLayout->addWidget(gridHost);

    if (m_model->isCleaning()) {
        auto* progress = Layouting::Row{}.spacing(8).layout();
        auto* busy = new BusyIndicator(&ThemeColors::accent, host);
        busy->setFixedSize(14, 14);
        progress->addWidget(busy);
        progress->addWidget(new ThemedText(QStringLiteral("Running the tasks you selected…"),
                                           AppFont::caption(), &ThemeColors::muted, host,
                                           ThemedText::Wrap::singleLine));
        progress->addStretch();
        m_resultsLayout->addLayout(progress);
    }
    m_resultsLayout->addStretch();
}

void HalvornView::syncFeeds()
{
    const auto stage = m_model->stage();
    // Everything the cards draw is in the key: a summary that stops generating, or turns out to
    // be the device's own, changes no text but must take its spinner and badge away.
    QString key = QStringLiteral("%1/%2/%3/%4/%5/%6|")
                      .arg(static_cast<int>(stage))
                      .arg(m_model->hasScanned())
                      .arg(m_model->isAnalyzing())
                      .arg(m_model->isGeneratingSummary())
                      .arg(m_model->summaryIsFromModel())
                      .arg(qs(m_model->summaryText()));
    if (const auto& score = m_model->score())
        key += QStringLiteral("%1/%2|").arg(score->value).arg(qs(rawValue(score->status)));
    for (const auto& r : m_model->recommendations())
        key += qs(r.id) + QLatin1Char(',');
    for (const auto& e : m_model->lastEvents())
        key += qs(e.id) + QLatin1Char(',');
    if (key == m_feedsKey)
        return;
    m_feedsKey = key;
    PageLifetime::clearLater(m_sideLayout);
    PageLifetime::clearLater(m_bandLayout);
    auto* side = m_sideLayout->parentWidget();

    const bool results = stage == HalvornModel::Stage::results;
    m_side->setVisible(stage != HalvornModel::Stage::scanning &&
                       (!results || m_model->hasScanned()));
    m_band->setVisible(results);
    m_outer->setStretchFactor(m_body, results ? 0 : 1);
    // In the results the row takes its ideal height and the band the rest.
    m_outer->setStretchFactor(m_band, results ? 1 : 0);
    fitContent();

    if (m_model->hasScanned()) {
        m_sideLayout->addWidget(HalvornSideColumn::summaryCard(
            qs(m_model->summaryText()), m_model->summaryIsFromModel(),
            m_model->isGeneratingSummary(), side));
        m_sideLayout->addWidget(HalvornSideColumn::scoreCard(m_model->score(), side));
    }
    // Before any scan the score the menu bar shows is said here in its words; after one the
    // score card beside the results shows it.
    const auto& score = m_model->score();
    const bool scoreLine = score && !m_model->hasScanned();
    if (scoreLine)
        m_scoreLine->setText(qs(ProtectionWatch::menuBarSummary(score->value, score->status)));
    m_scoreLine->setVisible(scoreLine);
    if (results) {
        auto* left = new QWidget(m_band);
        auto* lv = new QVBoxLayout(left);
        lv->setContentsMargins(0, 0, 0, 0);
        lv->addWidget(HalvornSideColumn::recommendationsSection(m_model, left));
        lv->addStretch();
        auto* right = new QWidget(m_band);
        auto* rv = new QVBoxLayout(right);
        rv->setContentsMargins(0, 0, 0, 4);
        rv->addWidget(HalvornSideColumn::lastRunCard(m_model->lastEvents(),
                                                     m_model->historyNeedsSignIn(), right));
        rv->addStretch();
        m_bandLayout->addWidget(left, 1);
        m_bandLayout->addWidget(right, 1);
    } else {
        m_sideLayout->addWidget(HalvornSideColumn::recommendationsSection(m_model, side));
        m_sideLayout->addWidget(HalvornSideColumn::lastRunCard(
            m_model->lastEvents(), m_model->historyNeedsSignIn(), side));
    }
    m_sideLayout->addStretch();
}

void HalvornView::syncSheets()
{
    if (const auto& review = m_model->safeCleanReview(); review && !m_sheet) {
        QPointer<HalvornModel> model = m_model;
        m_sheet = new CleanupReviewSheet(this, *review, QStringLiteral("Review safe cleanup"),
                                         [model](const std::vector<ScanItem>& items) {
                                             if (model)
                                                 model->confirmSafeClean(items);
                                         });
        m_sheet->setHoldBackRule(lastCopyRule(m_model->environment().sharedEngine()));
        connect(m_sheet, &QDialog::rejected, m_model, &HalvornModel::dismissReview);
        m_sheet->open();
    }
    if (const auto& flagged = m_model->securityReview(); flagged && !m_securitySheet) {
        QPointer<HalvornModel> model = m_model;
        m_securitySheet =
            new CleanupReviewSheet(this, *flagged, QStringLiteral("Review flagged items"),
                                   [model](const std::vector<ScanItem>& items) {
                                       if (model)
                                           model->resolveSecurityItems(items);
                                   });
        connect(m_securitySheet, &QDialog::rejected, m_model, &HalvornModel::dismissSecurityReview);
        m_securitySheet->open();
    }
}

} // namespace varnelle
