#include "shell/RootView.h"

#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "core/settings/UserDefaults.h"
#include "shell/AppEnvironment.h"
#include "shell/AuthModel.h"
#include "shell/CommandPalette.h"
#include "shell/FreeSpaceRecording.h"
#include "shell/OnboardingView.h"
#include "shell/PhotosPreflightView.h"
#include "shell/ScanRunModel.h"
#include "shell/ScreenFactories.h"
#include "shell/SidebarColumn.h"
#include "shell/WindowJobs.h"
#include "ui/accessibility/ReaderAnnouncement.h"
#include "ui/accessibility/TabChain.h"
#include "ui/controls/SidebarItem.h"
#include "ui/controls/SymbolButton.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/WholeRowsScrollArea.h"
#include "ui/page/PageLifetime.h"
#include "ui/page/PageMode.h"
#include "ui/scan/OrbDock.h"
#include "ui/scan/ScanOrb.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/surfaces/AuroraBackground.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ScrollBarStyle.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>

#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace varnelle {

RootView::RootView(AppServices services, const ScreenFactories& screens, QWidget* parent)
    : RootView(*new AppEnvironment(std::move(services)), screens, parent)
{
    m_env->setParent(this);
}

RootView::RootView(AppEnvironment& env, const ScreenFactories& screens, QWidget* parent)
    : QWidget(parent), m_env(&env), m_screens(screens),
      m_sidebar(new SidebarColumn(m_env->themeController(), this)), m_detail(new QWidget(this)),
      m_detailLayout(new QVBoxLayout(m_detail)), m_aurora(AuroraBackground::putBehind(this)),
      m_jobs(new WindowJobs(this))
{
    // What this window's pages start is this window's: the environment, which a later window
    // may reuse, only points at the list.
    m_env->setJobs(m_jobs);
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    auto* split = new QHBoxLayout;
    m_outer->addLayout(split, 1);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    // A window shorter than the column's rows scrolls them (by wheel, and by keyboard as focus
    // moves) rather than squeezing them into each other; its footer stays in sight.
    split->addWidget(m_sidebar);
    split->addWidget(m_detail, 1);

    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    // The window's toolbar: one button that opens the command palette.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(0, 8, 20, 0);
    toolbar->addStretch(1);
    auto* find = new SymbolButton(
        "magnifyingglass", 18, [](const ThemeColors& c) { return c.muted; },
        QStringLiteral("Search sections and tools"), m_detail);
    find->setObjectName(QStringLiteral("commandPaletteButton"));
    find->setToolTip(QStringLiteral("Search sections and tools (Ctrl+K)"));
    connect(find, &QAbstractButton::clicked, this,
            [this] { setModal(RootModal::commandPalette()); });
    toolbar->addWidget(find);
    m_detailLayout->addLayout(toolbar);
    // The clear band at the end of every page takes no clicks of its own.
    m_orbBand = new QSpacerItem(0, orbClearance, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_detailLayout->addSpacerItem(m_orbBand);

    connect(m_sidebar, &SidebarColumn::sectionChosen, this, [this](Section section) {
        if (section != m_selection)
            setSelection(section);
    });
    buildPage();

    if (!OrbOverlayHost::isSuppressedForDiagnostics(m_env->defaults())) {
        m_orbDock = new ScanOrbDock(m_env->scanRun().display(m_selection), OrbMetrics::desktop,
                                    [this] { orbTapped(); });
        m_orbHost = new OrbOverlayHost(this, m_orbDock);
        // The orb stands on the pages' column, beside the sidebar, not on the whole window.
        standOrb();
        // The band grows with the orb when it stands clear of the window's edge, and with a
        // caption of more than one line.
        connect(m_orbHost, &OrbOverlayHost::reachChanged, this, [this](int reach) {
            m_orbBand->changeSize(0, std::max(reach, orbClearance), QSizePolicy::Minimum,
                                  QSizePolicy::Fixed);
            m_detailLayout->invalidate();
        });
    }
    if (m_env->auth().isConfigured() && m_screens.accountWidget())
        m_sidebar->setAccountWidget(m_screens.accountWidget()(*m_env, m_sidebar));
    observe();
    syncRun();
}

RootView::~RootView()
{
    if (m_sheet) {
        m_sheet->disconnect(this);
        delete m_sheet;
    }
    // The pages (the one shown and any still waiting to be deleted) and the sidebar go while
    // the environment they read still exists: it is this view's first child, which Qt would
    // otherwise delete before them.
    // (Held by QPointer: a widget may take a sibling with it, as a shadow goes with its card.)
    std::vector<QPointer<QWidget>> widgets;
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        widgets.emplace_back(child);
    for (const QPointer<QWidget>& child : widgets)
        delete child.data();
}

WindowJobs* RootView::jobs() const
{
    return m_jobs;
}

void RootView::observe()
{
    AppNotificationCenter& center = m_env->center();
    namespace N = AppNotificationName;
    center.observe(N::varnelleCommandPalette, this,
                   [this](const AppNotification&) { setModal(RootModal::commandPalette()); });
    center.observe(N::varnelleShowIntro, this,
                   [this](const AppNotification&) { setModal(RootModal::onboarding()); });
    center.observe(N::varnelleOpenSection, this, [this](const AppNotification& n) {
        if (auto section = N::sectionFromUserInfo(n.userInfo))
            m_env->navigator().setPendingSection(*section);
    });
    // The guided scan goes through the run model's request, which the Halvorn page takes up
    // when it appears; a notification would miss a page that is not built yet.
    center.observe(N::varnelleRunScan, this, [this](const AppNotification&) {
        m_env->scanRun().requestFullScan();
        m_env->navigator().setPendingSection(Section::halvorn);
    });

    Navigator& navigator = m_env->navigator();
    navigator.observePendingSection(this, [this](std::optional<Section> section) {
        if (!section)
            return;
        if (*section != m_selection)
            setSelection(*section);
        m_env->navigator().setPendingSection(std::nullopt);
    });
    navigator.observePendingDiskSpeed(this, [this](bool pending) {
        if (!pending)
            return;
        m_env->navigator().setPendingDiskSpeed(false);
        setModal(RootModal::diskSpeed());
    });
    const auto photos = [this] {
        if (const auto& request = m_env->photosPreflightRequest())
            setModal(RootModal::photos(*request));
    };
    connect(m_env, &AppEnvironment::photosPreflightRequestChanged, this, photos);
    photos();
    connect(&m_env->scanRun(), &ScanRunModel::changed, this, &RootView::syncRun);
    // The sign-in sheet is the window's: any account control may ask for it.
    connect(&m_env->auth(), &AuthModel::changed, this, [this] {
        const bool shown = m_modal && m_modal->kind == RootModal::Kind::signIn;
        if (m_env->auth().isPresentingSignIn() && !shown)
            setModal(RootModal::signIn());
        else if (!m_env->auth().isPresentingSignIn() && shown)
            setModal(std::nullopt);
    });
}

void RootView::syncRun()
{
    ScanRunModel& run = m_env->scanRun();
    m_sidebar->setRunBusy(run.isBusy());
    std::optional<SidebarScanProgress::Status> status;
    const auto& phase = run.phase();
    const double p = std::clamp(phase.progress().value_or(0.0), 0.0, 1.0);
    if (phase.kind() == RunPhase::Kind::scanning) {
        QString title = QStringLiteral("Halvorn");
        if (auto active = run.activeSection())
            title = QString::fromUtf8(sidebarTitle(*active).data(),
                                      qsizetype(sidebarTitle(*active).size()));
        if (run.totalSectionCount() >= 1)
            title += QStringLiteral(" · %1 of %2")
                         .arg(run.completedSectionCount())
                         .arg(run.totalSectionCount());
        status.emplace(title, p);
    } else if (phase.kind() == RunPhase::Kind::running) {
        status.emplace(QStringLiteral("Running tasks"), p);
    }
    m_sidebar->setScanStatus(status);
    showOrbDisplay();
}

void RootView::showOrbDisplay()
{
    if (!m_orbDock)
        return;
    const OrbState now{m_env->scanRun().work(m_selection), m_env->scanRun().display(m_selection)};
    // The focused orb is not renamed to tell how its work goes: its start, progress and end go
    // through the window's live region. While a page is being shown the page's title tells
    // what changed (setSelection).
    if (!m_pageChange)
        if (const auto news = orbAnnouncement({m_orbWork, m_orbDock->orb()->display()}, now))
            announceToReader(this, news->words, news->news);
    m_orbWork = now.work;
    m_orbDock->setDisplay(now.display);
}

bool RootView::scanStartedWithPage(bool runWasScanning) const
{
    // A page shown anew starts its own scan as it opens; the whole-computer run's scan, the
    // same on every page, is new only if it was not running before the page changed (asked
    // for from another page's orb).
    if (m_orbWork != OrbWork::scan)
        return false;
    const bool runScanning = m_env->scanRun().phase().kind() == RunPhase::Kind::scanning;
    return !(runScanning && runWasScanning);
}

void RootView::orbTapped()
{
    ScanRunModel& run = m_env->scanRun();
    if (run.isBusy()) {
        run.stop();
        return;
    }
    // On the overview an intent is published only by work beside the run: its Stop.
    if (const OrbIntent* intent = run.intent(m_selection)) {
        const OrbDisplay display = intent->display();
        if (display.isEnabled && !isTerminal(display.verb) && intent->action)
            intent->action();
        return;
    }
    if (m_selection != Section::halvorn) {
        run.requestFullScan();
        setSelection(Section::halvorn);
        return;
    }
    run.activate();
}

void RootView::appeared()
{
    // Nothing on the first frame shows it: the reading waits until that frame is up.
    m_env->afterFirstFrame(
        [recording = QPointer<FreeSpaceRecording>(&m_env->freeSpaceRecording())] {
            if (recording)
                recording->recordNow();
        });
    // A sign-in the service already holds (restored from an earlier launch) shows at once.
    m_env->auth().refreshCurrentUser();
    UserDefaults& defaults = m_env->defaults();
    if (!defaults.boolValue(OnboardingFlag::key).value_or(false))
        setModal(RootModal::onboarding());
    if (auto stored = defaults.string(startSectionKey))
        if (auto section = sectionFromRaw(*stored))
            setSelection(*section);
    if (auto handed = SectionHandOff::take())
        setSelection(*handed);
    // The question goes out over HTTPS, which loads the TLS libraries; its answer shows in a
    // bar the first frame never has, so it waits until that frame is up.
    if (m_env->services().checkForUpdate)
        m_env->afterFirstFrame([self = QPointer<RootView>(this)] {
            if (!self)
                return;
            self->m_env->services().checkForUpdate(
                [self](std::optional<AppServices::UpdateNotice> update) {
                    if (self && update)
                        self->setAvailableUpdate(std::move(update));
                });
        });
}

namespace {

// "Varnelle 2.0 is available", its summary as plain text, "Get it" and a dismiss button.
class UpdateBar : public ThemedWidget {
public:
    UpdateBar(const AppServices::UpdateNotice& update, std::function<void()> dismiss,
              QWidget* parent)
        : ThemedWidget(parent)
    {
        setObjectName(QStringLiteral("updateBar"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        row->addWidget(new SymbolView(
            "arrow.down.circle.fill", 18, [](const ThemeColors& c) { return c.accentText; }, this));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(new ThemedText(
            QStringLiteral("Varnelle ") + update.version + QStringLiteral(" is available"),
            AppFont::subhead(), [](const ThemeColors& c) { return c.fg; }, this));
        texts->addWidget(new ThemedText(
            update.summary, AppFont::caption(), [](const ThemeColors& c) { return c.muted; },
            this));
        row->addLayout(texts, 1);
        row->addSpacing(8);
        auto* get = new ThemedButton(QStringLiteral("Get it"), ButtonStyle::primary, this);
        get->setObjectName(QStringLiteral("updateBar.get"));
        const QUrl link = update.downloadURL;
        connect(get, &QAbstractButton::clicked, this, [link, dismiss] {
            // Only the person's browser opens the link; nothing is fetched or run here.
            QDesktopServices::openUrl(link);
            dismiss();
        });
        row->addWidget(get);
        auto* close = new SymbolButton(
            "xmark", 11, [](const ThemeColors& c) { return c.muted; }, QStringLiteral("Dismiss"),
            this);
        close->setObjectName(QStringLiteral("updateBar.dismiss"));
        connect(close, &QAbstractButton::clicked, this, [dismiss] { dismiss(); });
        row->addWidget(close);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), PaintKit::withOpacity(colors().panel, 0.85));
    }
};

} // namespace

void RootView::setAvailableUpdate(std::optional<AppServices::UpdateNotice> update)
{
    if (m_updateBar) {
        m_outer->removeWidget(m_updateBar);
        m_updateBar->deleteLater();
        m_updateBar = nullptr;
    }
    if (!update)
        return;
    m_updateBar = new UpdateBar(
        *update, [this] { setAvailableUpdate(std::nullopt); }, this);
    m_outer->insertWidget(0, m_updateBar);
}

QWidget* RootView::modalContent() const
{
    if (!m_sheet)
        return nullptr;
    QLayoutItem* first = m_sheet->contentLayout()->itemAt(0);
    return first ? first->widget() : nullptr;
}

void RootView::setModal(std::optional<RootModal> modal)
{
    if (modal && m_modal && modal->id() == m_modal->id())
        return;
    if (!modal && !m_modal)
        return;
    if (m_sheet) {
        // The sheet goes first; its own dismissal then acts for it alone.
        QPointer<SheetDialog> old = m_sheet;
        m_sheet = nullptr;
        m_modal = std::move(modal);
        old->closeQuietly();
    } else {
        m_modal = std::move(modal);
    }
    presentModal();
    emit modalChanged();
}

void RootView::presentModal()
{
    if (!m_modal)
        return;
    const RootModal shown = *m_modal;
    QWidget* content = nullptr;
    int width = 460;
    int minHeight = 0;
    bool dismissable = true;
    QString title;
    auto* sheet = new SheetDialog(window(), width);
    const auto close = [this, sheet = QPointer<SheetDialog>(sheet)] {
        if (sheet && m_sheet == sheet)
            setModal(std::nullopt);
    };
    switch (shown.kind) {
    case RootModal::Kind::photosPreflight: {
        const PhotosPreflightRequest request = *shown.request;
        content = new PhotosPreflightView(
            [this, close, request] {
                // Withdrawn before the sheet goes, so its going is not read as a skip.
                m_env->withdrawPhotosPreflightRequest();
                close();
                if (request.onGrant)
                    request.onGrant();
            },
            [this, close, request] {
                // Withdrawn before the sheet goes, so its going is not read as a skip.
                m_env->withdrawPhotosPreflightRequest();
                close();
                if (request.onSkip)
                    request.onSkip();
            });
        width = 420;
        dismissable = false;
        title = QStringLiteral("Let Varnelle look at Photos?");
        break;
    }
    case RootModal::Kind::onboarding:
        content = new OnboardingView([this, close](bool) {
            m_env->defaults().setBool(OnboardingFlag::key, true);
            close();
            setSelection(Section::halvorn);
        });
        width = 540;
        minHeight = 600;
        dismissable = false;
        title = QStringLiteral("Welcome to Varnelle");
        break;
    case RootModal::Kind::commandPalette: {
        auto* model = new CommandPaletteModel(*m_env, sheet);
        connect(model, &CommandPaletteModel::dismissRequested, this, close);
        content = new CommandPaletteView(model);
        width = 520; // as tall as its results
        title = content->accessibleName();
        break;
    }
    case RootModal::Kind::signIn:
    case RootModal::Kind::diskSpeed: {
        const auto kind = shown.kind == RootModal::Kind::signIn ? ScreenFactories::Sheet::signIn
                                                                : ScreenFactories::Sheet::diskSpeed;
        if (const auto& factory = m_screens.sheet(kind))
            content = factory(*m_env, close, nullptr);
        width = shown.kind == RootModal::Kind::diskSpeed ? 560 : 460;
        minHeight = shown.kind == RootModal::Kind::diskSpeed ? 620 : 0;
        title = shown.kind == RootModal::Kind::diskSpeed ? QStringLiteral("Disk Speed")
                                                         : QStringLiteral("Sign in to Varnelle");
        break;
    }
    }
    if (!content) {
        // A sheet whose screen family is not built yet: nothing to show.
        delete sheet;
        m_modal.reset();
        return;
    }
    // Each sheet is named for what it is, as its heading says.
    sheet->setWindowTitle(title);
    sheet->contentLayout()->addWidget(content);
    sheet->setCanDismiss([dismissable] { return dismissable; });
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this,
            [this, shown, sheet = QPointer<SheetDialog>(sheet)](int result) {
                // The introduction closes on its own buttons only, or when the application quits
                // while it is open: that counts as skipped, so the next start does not ask again.
                if (shown.kind == RootModal::Kind::onboarding && result == QDialog::Rejected)
                    m_env->defaults().setBool(OnboardingFlag::key, true);
                if (sheet && m_sheet == sheet) {
                    m_sheet = nullptr;
                    m_modal.reset();
                    emit modalChanged();
                }
                modalWentAway(shown);
                if (sheet)
                    sheet->deleteLater();
            });
    sheet->setSheetWidth(width);
    sheet->fitHeight(minHeight);
    sheet->present();
}

void RootView::modalWentAway(const RootModal& gone)
{
    // Only the modal that went away is resolved: a Photos question still pending when its own
    // sheet goes counts as skipped; one that replaced another sheet is left alone.
    if (gone.kind == RootModal::Kind::photosPreflight && gone.request) {
        const auto& pending = m_env->photosPreflightRequest();
        if (pending && pending->id == gone.request->id && gone.request->onSkip)
            gone.request->onSkip();
    }
    // A sign-in sheet closed by the person or replaced by another modal is no longer wanted;
    // a browser wait it started ends as a cancellation.
    if (gone.kind == RootModal::Kind::signIn && m_env->auth().isPresentingSignIn())
        m_env->auth().setPresentingSignIn(false);
}

void RootView::setSelection(Section section)
{
    const Section leaving = m_selection;
    const bool runWasScanning = m_env->scanRun().phase().kind() == RunPhase::Kind::scanning;
    m_selection = section;
    if (leaving != section) {
        // A page left in its advanced layer opens simple next time, unless a run is busy or
        // the person asked to keep the layer.
        UserDefaults& defaults = m_env->defaults();
        const RunPhase::Kind run = m_env->scanRun().phase().kind();
        PageModeReset::resetOnLeaving(
            leaving, run == RunPhase::Kind::scanning || run == RunPhase::Kind::running,
            AdvancedViewMemory::isOn(defaults), defaults);
    }
    m_sidebar->setSelection(section);
    m_pageChange = leaving != section;
    buildPage();
    showOrbDisplay();
    m_pageChange = false;
    // The focus stays where the person chose the page (a sidebar row): the page shown is told
    // by its title, and by a scan that started as it opened (one announcement: a second, in the
    // same turn, would replace the first). A command chosen in the palette moves the person to
    // the page: the keyboard goes to its first control as the palette closes.
    if (leaving != section && m_sheet && m_modal &&
        m_modal->kind == RootModal::Kind::commandPalette)
        m_sheet->setFocusAfterwards([self = QPointer<RootView>(this)]() -> QWidget* {
            return self ? self->pageEntry() : nullptr;
        });
    if (leaving != section) {
        QString words = QString::fromUtf8(title(section).data(), qsizetype(title(section).size()));
        if (scanStartedWithPage(runWasScanning))
            words += QStringLiteral(". Scan started.");
        // Work the person left running here still runs: they hear so as they come back.
        for (const Job* job : m_jobs ? m_jobs->running() : std::vector<Job*>{})
            if (job->key().page() == section)
                words += QStringLiteral(". ") + QString::fromStdString(job->title()) +
                         QStringLiteral(" is still running.");
        announceToReader(this, words);
    }
    emit selectionChanged(section);
}

namespace {
// The window's parts in the order Tab goes through them.
enum TabPart { sections, header, page, orb, footer };
} // namespace

int RootView::tabPart(const QWidget* widget) const
{
    if (m_orbDock && (widget == m_orbDock || m_orbDock->isAncestorOf(widget)))
        return orb;
    if (m_sidebar->isAncestorOf(widget)) {
        for (const Section s : allSections())
            if (const QWidget* item = m_sidebar->item(s);
                item && (item == widget || item->isAncestorOf(widget)))
                return sections;
        return footer;
    }
    if (m_page && (widget == m_page || m_page->isAncestorOf(widget)))
        return page;
    return header; // the toolbar and the update bar
}

std::vector<QWidget*> RootView::tabStops() const
{
    // In the order the layouts place the controls, not the order they were made: a part
    // a page builds late (a filter row that comes with the advanced layer, the account's
    // button) still comes where it shows.
    std::vector<QWidget*> stops;
    QWidget* top = window();
    std::vector<QWidget*> candidates = TabChain::readingOrder(const_cast<RootView*>(this));
    if (m_orbDock && !isAncestorOf(m_orbDock)) {
        const auto orb = TabChain::readingOrder(m_orbDock);
        candidates.insert(candidates.end(), orb.begin(), orb.end());
    }
    for (QWidget* w : candidates) {
        if (w != this && w->window() == top && w->isVisibleTo(top) && w->isEnabled())
            stops.push_back(w);
    }
    std::stable_sort(stops.begin(), stops.end(), [this](const QWidget* a, const QWidget* b) {
        return tabPart(a) < tabPart(b);
    });
    return stops;
}

QWidget* RootView::pageEntry() const
{
    for (QWidget* stop : tabStops())
        if (tabPart(stop) == TabPart::page)
            return stop;
    return m_sidebar->item(m_selection);
}

bool RootView::moveFocus(bool next)
{
    const std::vector<QWidget*> stops = tabStops();
    if (stops.empty())
        return QWidget::focusNextPrevChild(next);
    QWidget* current = QApplication::focusWidget();
    QWidget* target = nullptr;
    const auto at = std::find(stops.begin(), stops.end(), current);
    if (at != stops.end()) {
        const auto i = static_cast<std::size_t>(at - stops.begin());
        target = stops[next ? (i + 1) % stops.size() : (i + stops.size() - 1) % stops.size()];
    } else {
        // Focus on something that is no stop (a clicked page, nothing yet): go on from its
        // part of the window.
        const int part = current ? tabPart(current) : -1;
        if (next) {
            const auto after = std::find_if(stops.begin(), stops.end(),
                                            [&](QWidget* w) { return tabPart(w) >= part; });
            target = after != stops.end() ? *after : stops.front();
        } else {
            const auto before = std::find_if(stops.rbegin(), stops.rend(),
                                             [&](QWidget* w) { return tabPart(w) <= part; });
            target = before != stops.rend() ? *before : stops.back();
        }
    }
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // A stop scrolled out of sight comes into it.
    for (QWidget* p = target->parentWidget(); p; p = p->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(p);
            scroll && scroll->widget() && scroll->widget()->isAncestorOf(target))
            scroll->ensureWidgetVisible(target);
    return true;
}

void RootView::buildPage()
{
    // The page may be the one whose event asked for this change (a button that opens another
    // section): it goes once that event has returned, and what it opened goes with it now.
    if (m_page)
        PageLifetime::retire(m_page);
    m_scroller = nullptr;
    if (ScreenFactories::pageScrolls(m_selection)) {
        // The first view ends between lines, not through words.
        auto* scroll = new WholeRowsScrollArea(m_detail);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setFocusPolicy(Qt::ClickFocus); // a container, not a Tab stop
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_screen = m_screens.build(m_selection, *m_env, nullptr);
        scroll->setWidget(m_screen);
        ScrollBarStyle::clearBackground(scroll);
        m_page = scroll;
        m_scroller = scroll;
    } else {
        m_screen = m_screens.build(m_selection, *m_env, m_detail);
        m_page = m_screen;
    }
    m_detailLayout->insertWidget(1, m_page, 1); // under the toolbar
    // The first page, made before the window is on screen, shows with it: shown now, it would
    // be laid out at once at a size it does not keep, and again as the window opens.
    if (m_detail->isVisible())
        m_page->show();
    standOrb();
}

void RootView::standOrb()
{
    if (!m_orbHost)
        return;
    // On the pages' column, or on the narrower column a page names for its content.
    QWidget* named = OrbColumn::of(m_page);
    m_orbHost->setColumn(named && named != m_page ? named : m_detail);
}

} // namespace varnelle
