/*
 * Draws one section's scan page from its page model: a fixed header, then an optional banner above
 * one content layer. The model's changes arrive at sync, which compares a signature of what the
 * widgets were built from and either rebuilds the column or refreshes figures in place. Live feed
 * events take a shorter road to the scan card, so streaming findings do not redraw the page.
 * Presses go back to the model as intents and return as changes. The review, quit and still-open
 * sheets open over the page from state held by the flow or model behind them, and their closing is
 * reported back there.
 */
#include "features/sectionscan/ScanSectionView.h"

#include "core/process/QuitWording.h"
#include "core/scan/SafeCleanClassifier.h"
#include "core/scan/ScanEventCopy.h"
#include "core/settings/AppConfig.h"
#include "core/text/QtStrings.h"
#include "features/sectionscan/InstalledAppCard.h"
#include "features/sectionscan/InstalledAppList.h"
#include "features/sectionscan/ScanItemListModel.h"
#include "features/sectionscan/ScanItemListView.h"
#include "features/sectionscan/WideCard.h"
#include "monitor/RunningAppsModel.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/ScanRunModel.h"
#include "shell/WindowJobs.h"
#include "ui/accessibility/ReaderProgress.h"
#include "ui/controls/AccentProgressBar.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/controls/ChapterTile.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/SectionHeader.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/page/PageLifetime.h"
#include "ui/page/PageMode.h"
#include "ui/page/VerdictCard.h"
#include "ui/page/VerdictVisuals.h"
#include "ui/scan/OrbDock.h"
#include "ui/scan/SectionCheckStatus.h"
#include "ui/scan/SectionEmblemTile.h"
#include "ui/sheets/AccessRequestFlow.h"
#include "ui/sheets/AccessRequestSheet.h"
#include "ui/sheets/CleanupCelebration.h"
#include "ui/sheets/CleanupReviewSheet.h"
#include "ui/sheets/ConfirmationSheet.h"
#include "ui/surfaces/Divider.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/text/Eyebrow.h"
#include "ui/text/OutsideText.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/FocusKeeper.h"
#include "ui/theme/ThemeColors.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

#include <memory>

namespace varnelle {

namespace {

using Content = ScanSectionPageModel::Content;

// Counts the listed items of every category, selected or not. The sum is part of sync's signature,
// so an item that leaves the results brings a rebuild even when the number of categories stays the
// same.
std::size_t itemCount(const std::vector<ScanCategory>& categories)
{
    std::size_t n = 0;
    for (const auto& c : categories)
        n += c.items.size();
    return n;
}

// The verdict's picture: a ring of segments or a status ring, by section.
QWidget* verdictVisual(Section section, const std::vector<ScanCategory>& categories,
                       std::int64_t reclaimable, const ThemeColors& colors)
{
    std::vector<VerdictSegment> segments;
    // Adds one segment per category in list order. A negative value is drawn as 0, yet the
    // category still uses up its colour: values 5, -1 and 7 become 5, 0 and 7 with rotation
    // colours 0, 1 and 2, so a category's colour depends on its position and not on its size.
    auto perCategory = [&](auto value) {
        int i = 0;
        for (const auto& c : categories) {
            segments.push_back({QString::fromStdString(c.id), QString::fromStdString(c.title),
                                static_cast<double>(std::max<std::int64_t>(0, value(c))),
                                colors.rotation(i++)});
        }
    };
    // Only the cloud cleanup donut below shows this sum, as the figure in its middle; the other
    // sections print a figure of their own.
    std::int64_t all = 0;
    for (const auto& c : categories)
        all += c.measuredBytes();

    if (section == Section::cloudCleanup) {
        perCategory([](const ScanCategory& c) { return c.totalBytes(); });
        return new VerdictDonut(segments, PageLayer::visualSmall, bytes(all),
                                QStringLiteral("cached locally"));
    }
    if (section == Section::applications) {
        auto apps = InstalledAppList::applications(categories);
        // The sort is stable, so applications of equal size keep the order in which they were
        // listed and the picture does not change between two drawings of the same results.
        std::stable_sort(apps.begin(), apps.end(),
                         [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
        // A package's size is drawn once, by the first of its launchers.
        std::int64_t rest = 0;
        int drawn = 0;
        // The four largest counted applications get a segment each and the others are added
        // together. Counted sizes 900, 500, 300, 200, 100 and 50 give four segments and a rest of
        // 150. An entry that does not count toward the total is passed over before the test, so it
        // takes none of the four places.
        for (const auto& app : apps) {
            if (!app.countsTowardTotal)
                continue;
            if (drawn < 4)
                segments.push_back({QString::fromStdString(app.id),
                                    QString::fromStdString(app.displayName),
                                    static_cast<double>(app.bytes), colors.rotation(drawn++)});
            else
                rest += app.bytes;
        }
        // With four counted applications or fewer nothing is left over, and an empty "everything
        // else" segment is not added.
        if (rest > 0)
            segments.push_back({QStringLiteral("rest"), QStringLiteral("everything else"),
                                static_cast<double>(rest), colors.border});
        // The middle counts every listed application, also those passed over above because their
        // package's size was already drawn.
        return new VerdictDonut(segments, PageLayer::visualMedium, QString::number(apps.size()),
                                apps.size() == 1 ? QStringLiteral("app") : QStringLiteral("apps"));
    }
    if (section == Section::protection) {
        std::int64_t threats = 0;
        for (const auto& c : categories)
            for (const auto& i : c.items)
                threats += i.kind == ItemKind::threat ? 1 : 0;
        const bool clear = threats == 0;
        // The ring has two states and is no gauge: full at 0 threats, 0.35 at any other count. One
        // threat and twenty draw the same arc; only the number in the middle and the singular or
        // plural label tell them apart.
        return new VerdictStatusRing(
            clear ? 1.0 : 0.35, clear ? colors.success : colors.warn,
            clear ? "checkmark.shield.fill" : "exclamationmark.shield.fill",
            QString::number(threats),
            threats == 1 ? QStringLiteral("suspicious item") : QStringLiteral("suspicious items"),
            PageLayer::visualMedium);
    }
    // Comes after the returns for cloud cleanup, applications and protection, so it concerns the
    // remaining sections only. A plain 0 would read as a finished check that found nothing, hence
    // the dash. If something reclaimable was found despite the part not scanned, the donuts below
    // show that instead.
    if (!notScanned(categories).empty() && reclaimable == 0)
        return new VerdictStatusRing(0, colors.warn, "photo.on.rectangle.angled",
                                     QStringLiteral("\u2014"), QStringLiteral("Not scanned"),
                                     PageLayer::visualLarge);
    if (section == Section::cleanup) {
        // Cleanup leads with what its classifier calls safe, and the segments use the same
        // classifier on one category at a time, so ring and figure speak of the same kind of
        // bytes. With less than 1 safe byte this falls through to the donut of everything
        // reclaimable.
        if (const auto safe = SafeCleanClassifier::safeBytes(categories); safe >= 1) {
            perCategory([](const ScanCategory& c) { return SafeCleanClassifier::safeBytes({c}); });
            return new VerdictDonut(segments, PageLayer::visualLarge, bytes(safe),
                                    QStringLiteral("safe to clean"));
        }
    }
    perCategory([](const ScanCategory& c) { return c.reclaimableBytes(); });
    return new VerdictDonut(segments, PageLayer::visualLarge, bytes(reclaimable),
                            QStringLiteral("can be removed"));
}

} // namespace

// --- The page ---

QString ScanSectionView::cleanVerbFor(Section section)
{
    // Sections without a case, cleanup and cloud cleanup, take the default verb; a section added
    // later would get it too.
    switch (section) {
    case Section::protection:
        return QStringLiteral("Resolve");
    case Section::clutter:
        return QStringLiteral("Remove");
    case Section::applications:
        return QStringLiteral("Uninstall");
    default:
        return QStringLiteral("Clean");
    }
}

namespace {

// What a section's scan has found so far, as a reader hears it while the scan runs: "3 items
// found so far, 1.2 MB" (the size from 1 byte up), or "nothing found yet".
QString sectionFoundSoFar(std::int64_t items, std::int64_t size)
{
    // Both figures must be below 1 for "nothing found yet". Three items of size 0 read "3 items
    // found so far" without a size, and a size that arrives before any item reads "0 items found
    // so far" followed by the size. A negative count is shown as 0.
    if (items < 1 && size < 1)
        return QStringLiteral("nothing found yet");
    QString out = QString::number(std::max<std::int64_t>(items, 0)) +
                  (items == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) +
                  QStringLiteral(" found so far");
    if (size >= 1)
        out += QStringLiteral(", ") + bytes(size);
    return out;
}

} // namespace

// Makes the parts that last as long as the page and connects them; the content layer itself is
// first built by the sync at the end. That sync uses the orb publisher, the mode toggle, the
// Rescan button, the column and the reader's progress, so all of them have to exist before it
// runs.
ScanSectionView::ScanSectionView(Section section, AppEnvironment& env, QString cleanVerb,
                                 QWidget* parent)
    : ThemedWidget(parent),
      // A clean this page's last showing left running is still this page's: shown again, it
      // shows that clean running with its Stop, or what it did meanwhile.
      m_model(takeOrMake<ScanSectionPageModel>(
          env.jobs(), JobKey{JobKind::sectionClean, section}, this,
          [&] { return new ScanSectionPageModel(section, env, std::move(cleanVerb), this); },
          &ScanSectionPageModel::stopClean))
{
    setObjectName(QStringLiteral("ScanSectionView"));
    auto* page = Layouting::Column{}.spacing(16).margins(24, 24, 24, 24).attachTo(this);

    auto* header = new SectionHeader(section, this);
    m_modeToggle = new PageModeToggle(&m_model->pageMode(), header);
    header->setModeControl(m_modeToggle);
    m_rescan = new ThemedButton(QStringLiteral("Rescan"), ButtonStyle::secondary, header);
    connect(m_rescan, &QAbstractButton::clicked, m_model, &ScanSectionPageModel::rescan);
    header->addTrailing(m_rescan);
    page->addWidget(header);

    // Banner and content live in a column of their own, apart from the header, so a rebuild
    // replaces them without touching Rescan or the mode toggle, which the focus handling in sync
    // and rebuild falls back on. The stretch below takes the spare height and keeps the content at
    // the top.
    auto* body = new QWidget(this);
    m_column = Layouting::Column{}.spacing(12).attachTo(body);
    page->addWidget(body);
    page->addStretch(1);

    m_orb = new OrbIntentPublisher(this, &env.scanRun().intents(), m_model->orbIntent());
    m_accessHost = new AccessRequestSheetHost(this, &m_model->access(), section,
                                              [&env] { return env.accessProvider(); });
    m_celebration = new CleanupCelebration(this, ReviewPromptPolicy(env.services().defaults));
    m_scanTold =
        new ReaderProgress(this, QStringLiteral("Scanning"), [this]() -> std::optional<QString> {
            if (m_model->content() != Content::scanning)
                return std::nullopt;
            // The local named bytes hides the bytes() formatter inside this lambda, which is why
            // only raw numbers are summed here and the sentence is put together in
            // sectionFoundSoFar.
            std::int64_t items = 0, bytes = 0;
            for (const auto& c : m_model->feed().shownCategories()) {
                items += c.itemCount;
                bytes += c.bytes;
            }
            return sectionFoundSoFar(items, bytes);
        });

    connect(m_model, &ScanSectionPageModel::changed, this, &ScanSectionView::sync);
    // Feed events do not go through sync: they fill the existing scan card. The content is asked
    // again at each event, because one can still arrive when the page already shows something
    // else.
    connect(m_model, &ScanSectionPageModel::feedChanged, this, [this] {
        if (m_model->content() == Content::scanning)
            fillScanning();
    });
    // The review sheet shows while the page's clean flow is in review.
    connect(&m_model->cleanFlow(), &CleanFlow::changed, this, &ScanSectionView::openReview);
    connect(m_model, &ScanSectionPageModel::quitConfirmationRequested, this,
            &ScanSectionView::openQuitQuestion);
    connect(m_model, &ScanSectionPageModel::appSearchChanged, this, &ScanSectionView::fillApps);
    connect(m_model, &ScanSectionPageModel::celebrationChanged, this,
            &ScanSectionView::syncCelebration);
    // Only the change to active is passed on, since access can be granted in another program while
    // this one is in the background.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            m_model->applicationBecameActive();
    });

    // The advanced layer's selection keys, live only while nothing else holds the page.
    auto* all = new QShortcut(QKeySequence::SelectAll, this);
    // The shortcuts live as long as the page while the layers come and go, and by default a
    // QShortcut answers anywhere in its window. So both this one and Escape below check the layer
    // and the model's shortcutsLive at the moment of the press, not when they are made.
    connect(all, &QShortcut::activated, this, [this] {
        if (m_model->content() == Content::advanced && m_model->shortcutsLive())
            m_model->selectAllVisible();
    });
    auto* none = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(none, &QShortcut::activated, this, [this] {
        if (m_model->content() == Content::advanced && m_model->shortcutsLive())
            m_model->scan().selectNone();
    });
    // A model taken over from an earlier showing may already hold results, a running clean or a
    // celebration. No signal will repeat those for this new view, so both are read once here.
    sync();
    syncCelebration();
}

ScanSectionView::~ScanSectionView()
{
    // Kept or not, the model watches nothing for a page that is gone.
    m_model->disappeared();
    // The model is made as a child of this widget, and QWidget's destructor deletes its children.
    // A model that is to outlive the page must therefore be handed over before this body ends, and
    // nothing here may use it afterwards.
    m_model->env().jobs().leave(m_model);
}

void ScanSectionView::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    // Qt also sends show events when a minimised window comes back, so this can run many times for
    // one page; appeared has to bear repeated calls without starting a new scan over existing
    // results.
    m_model->appeared();
}

void ScanSectionView::hideEvent(QHideEvent* event)
{
    // The destructor calls disappeared as well, so a page that is hidden and then destroyed calls
    // it twice in a row. The second call must do no harm.
    m_model->disappeared();
    ThemedWidget::hideEvent(event);
}

// Runs on every change of the model, and its order counts: the orb gets its new intent first, the
// keyboard leaves Rescan before the button hides, then the page is rebuilt or refreshed, and a
// still-open sheet comes last, over a page that is already up to date.
void ScanSectionView::sync()
{
    m_orb->setIntent(m_model->orbIntent());
    // Rescan leaves as the scan it started begins; the keyboard follows the scan to the orb,
    // which now stops it, not to whatever Qt finds next.
    const bool rescanShown = m_model->results() != nullptr;
    if (m_rescan->hasFocus() && !rescanShown) {
        // Moved before Rescan hides: hidden first, it would hand the keyboard to its neighbour
        // and a reader would hear that control, then the orb.
        QWidget* next = reachableScanOrb(this);
        // Without a reachable orb the keyboard goes to the mode toggle's current segment, which
        // stays on the page whatever the content is.
        if (!next)
            next = m_modeToggle->currentSegment();
        // The focus reason passes on whether Rescan held the focus by keyboard or by mouse, so a
        // mouse click on Rescan does not end up looking like keyboard use on the next control.
        next->setFocus(FocusIndicator::hasKeyboardFocus(m_rescan) ? Qt::OtherFocusReason
                                                                  : Qt::MouseFocusReason);
    }
    m_rescan->setVisible(rescanShown);
    m_rescan->setEnabled(!m_model->scan().isCleaning());

    const auto content = m_model->content();
    // Both counts stay 0 while there are no results, so the arrival or loss of results changes the
    // signature through them as well as through the content.
    std::size_t categories = 0, items = 0;
    if (const auto* r = m_model->results()) {
        categories = r->size();
        items = itemCount(*r);
    }
    // Holds the values that the builders fix into widgets. The selected bytes are left out on
    // purpose: ticking one item changes neither the counts nor the reclaimable total, so the list
    // keeps its widgets and refreshLight updates the sum. Any further value that a builder draws
    // once must be added here, or the page keeps showing the old one until something else changes.
    const Signature signature{static_cast<int>(content),
                              m_model->filter(),
                              m_model->sort(),
                              categories,
                              items,
                              m_model->scan().totalReclaimableBytes(),
                              bannerText(),
                              static_cast<int>(m_model->access().missing().size())};
    if (signature != m_shown) {
        // Stored before the rebuild: should building lead back into sync, the equal signature
        // takes the light path instead of starting a second rebuild inside the first.
        m_shown = signature;
        rebuild();
    } else {
        refreshLight();
    }
    showRecovery();
}

void ScanSectionView::rebuild()
{
    const FocusKeeper keeper(this); // a chip or switch used by keyboard keeps the keyboard
    // These point into the layer that is about to go. refreshLight at the end of this method takes
    // a null pointer to mean that the new layer has no such part, so one left set would be used
    // after its widget was retired. The builders set again those that their layer has.
    m_list = nullptr;
    m_rows = nullptr;
    m_selectedText = m_ofText = m_hiddenNote = m_quitNote = nullptr;
    m_cleanButton = m_selectVisible = m_selectNone = nullptr;
    m_appsCard = nullptr;
    m_appRows = nullptr;
    m_appSearch = nullptr;
    m_appsAll = nullptr;
    // The old layer may hold the chip or button whose click asked for this rebuild: it leaves
    // the page now and is deleted once that click has been delivered.
    PageLifetime::retire(m_banner);
    m_banner = nullptr;
    PageLifetime::retire(m_content);
    m_content = nullptr;

    // Both old parts have left the column by now, so the order of the two addWidget calls alone
    // puts the banner above the content.
    if (bannerText()) {
        m_banner = buildBanner();
        m_column->addWidget(m_banner);
    }
    const auto content = m_model->content();
    // The scan's start and end are told by the orb; what it finds meanwhile, from here.
    if (content == Content::scanning)
        m_scanTold->start();
    else
        m_scanTold->stop();
    // The simple and advanced layers are built from the dereferenced results, so content() may
    // name either of them only while results() is not null. Every other value goes to
    // buildMessage.
    if (content == Content::scanning)
        m_content = buildScanning();
    else if (content == Content::simple)
        m_content = buildSimple(*m_model->results());
    else if (content == Content::advanced)
        m_content = buildAdvanced(*m_model->results());
    else
        m_content = buildMessage(content);
    m_column->addWidget(m_content);
    // The new layer gets its sums, notes and enabled states from the same code that keeps them
    // current later, so the builders need not work them out a second time.
    refreshLight();
    // Widgets added to a page that is already visible do not show at once by themselves. They are
    // shown here because the focus restore and the scroll below need a visible layer; on a page
    // not yet on screen they appear together with it.
    if (isVisible()) {
        m_content->show();
        if (m_banner)
            m_banner->show();
    }
    // "Show every detail" leaves with the layer it switched away from: the layer switch's
    // segment now says the same thing.
    keeper.restore(m_modeToggle->currentSegment());
    // Has to follow the building, since the row is looked up in the new list. The target is
    // consumed even when no header row matches it; otherwise a later rebuild, for a changed filter
    // perhaps, would still jump to it.
    if (content == Content::advanced && m_model->pendingScrollTarget()) {
        if (const auto row = m_rows->headerRow(*m_model->pendingScrollTarget()))
            m_list->scrollTo(m_rows->index(*row), QAbstractItemView::PositionAtTop);
        m_model->consumePendingScroll();
    }
}

// Updates in place what can change while the layer keeps its structure. Each block first tests the
// pointer to its part, which rebuild cleared, so this one method serves every layer and does
// nothing for the parts a layer lacks.
void ScanSectionView::refreshLight()
{
    auto& scan = m_model->scan();
    if (m_rows)
        m_rows->selectionChanged();
    if (m_list)
        m_list->viewport()->update();
    // This one pointer stands for the whole selection bar: the other labels and the two selection
    // buttons are used without a test of their own, so the bar must be built complete or not at
    // all.
    if (m_selectedText) {
        m_selectedText->setText(bytes(scan.selectedBytes()));
        m_ofText->setText(QStringLiteral("of ") + bytes(scan.totalReclaimableBytes()) +
                          QStringLiteral(" reclaimable"));
        // Taken from the rows as the list shows them, or empty without a list. Comparing the
        // selection with it is what lets the page mention selected items that the filter keeps out
        // of sight.
        const auto visible = m_rows ? m_rows->visibleOrder() : std::vector<ScanItem>{};
        const auto note =
            ScanSelection::hiddenNote(ScanSelection::hiddenCount(scan.selectedItems(), visible));
        m_hiddenNote->setText(note ? QString::fromStdString(*note) : QString());
        m_hiddenNote->setVisible(note.has_value());
        const bool anyRemovable = std::any_of(visible.begin(), visible.end(),
                                              [](const ScanItem& i) { return i.isRemovable; });
        // The two buttons look at different sets. Selecting needs a removable item among the
        // visible rows, while clearing looks at the entire selection: with two selected items
        // hidden and no row visible, the first is off and the second still works.
        m_selectVisible->setEnabled(anyRemovable);
        m_selectNone->setEnabled(!scan.selectedItems().empty());
    }
    // The selection must not be empty and no clean may be running, so a second clean cannot be
    // asked for from here while the first is at work.
    if (m_cleanButton)
        m_cleanButton->setEnabled(!scan.selectedItems().empty() && !scan.isCleaning());
    if (m_quitNote) {
        const auto& running = m_model->runningApps();
        QString note;
        // A note about an actual quit goes before the standing reason why quits are refused. That
        // reason shows only while at least one listed application runs, because otherwise there is
        // nothing to quit and the note would only puzzle.
        if (running.note())
            note = QString::fromStdString(*running.note());
        else if (const auto refusal = m_model->quitRefusal(); refusal && !running.running().empty())
            note = *refusal;
        m_quitNote->setText(note);
        m_quitNote->setVisible(!note.isEmpty());
    }
    fillApps();
}

// An error goes before the last clean's outcome, so the page has at most one banner. The sentence
// is also part of sync's signature: dismissing it changes the signature, and the rebuild that
// follows takes the banner away or puts up the outcome.
std::optional<std::string> ScanSectionView::bannerText() const
{
    if (auto error = m_model->shownError())
        return error;
    return m_model->cleanOutcome();
}

QWidget* ScanSectionView::buildBanner()
{
    // A clean's failure or stop, or else what the last clean did and where it went.
    const bool failure = m_model->shownError().has_value();
    auto* card = wideCard();
    auto* row = new QWidget(card);
    auto* layout = Layouting::Row{}.spacing(12).attachTo(row);
    layout->addWidget(new SymbolView(
                          failure ? "exclamationmark.triangle.fill" : "checkmark.circle.fill", 16,
                          [failure](const ThemeColors& c) { return failure ? c.warn : c.success; },
                          row),
                      0, Qt::AlignTop);
    auto* error = new ThemedText(QString::fromStdString(bannerText().value_or("")), AppFont::body(),
                                 &ThemeColors::fg, row);
    error->setRole(ThemedText::Role::status);
    layout->addWidget(error, 1);
    auto* dismiss = new ThemedButton(QStringLiteral("Dismiss"), ButtonStyle::ghost, row);
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    // Error and outcome are cleared separately in the model, so the button is tied to the one this
    // banner shows. The choice can be made once, at building, because a different sentence brings
    // a new banner.
    connect(dismiss, &QAbstractButton::clicked, m_model,
            failure ? &ScanSectionPageModel::dismissError : &ScanSectionPageModel::dismissOutcome);
    layout->addWidget(dismiss, 0, Qt::AlignTop);
    card->contentLayout()->addWidget(row);
    return card;
}

QWidget* ScanSectionView::buildScanning()
{
    // The feed lines of the previous scan went with the old card. Their records are dropped before
    // the new card is filled, so fillScanning does not take them for lines of this one.
    m_liveApps = nullptr;
    m_feedParts.clear();
    m_feedDetails.clear();
    const Section section = m_model->section();
    auto* card = wideCard();
    auto* head = new QWidget(card);
    auto* row = Layouting::Row{}.spacing(16).attachTo(head);
    row->addWidget(new SectionEmblemTile(section, SectionCheckStatus::active(),
                                         SectionTint::color(section, colors()), 84, head));
    auto* words = new QWidget(head);
    auto* wordsColumn = Layouting::Column{}.spacing(4).attachTo(words);
    wordsColumn->addStretch(1);
    wordsColumn->addWidget(new ThemedText(SectionScanCopy::headline(section),
                                          AppFont::system(21, QFont::DemiBold), &ThemeColors::fg,
                                          words));
    wordsColumn->addWidget(new ThemedText(SectionScanCopy::working(section), AppFont::caption(),
                                          &ThemeColors::muted, words));
    wordsColumn->addStretch(1);
    row->addWidget(words, 1);
    head->setAccessibleName(qs(title(section)) + QStringLiteral(", being checked now. ") +
                            SectionScanCopy::working(section));
    card->contentLayout()->addWidget(head);

    // Built once per scan: the progress and the feed change in place (fillScanning), so a
    // reader's place and the emblem's animation stay while findings stream in.
    m_scanCard = card;
    m_scanProgress = new AccentProgressBar(
        {.fill = AccentProgressBar::Fill::solid, .track = &ThemeColors::border}, 0, card);
    m_scanProgress->setAccessibleName(QStringLiteral("Scan progress"));
    // The orb's progress reaches a reader through the window's live region.
    m_scanProgress->setValueNews(AccentProgressBar::ValueNews::toldInWords);
    m_scanProgress->hide();
    card->addContent(m_scanProgress);
    // An unset key differs from every key, even the empty one of a feed with no categories yet.
    // The first fill of a new card therefore always builds its lines, also when they match those
    // of the previous scan.
    m_feedKey.reset();
    fillScanning();
    return card;
}

// Works at two speeds. While the set of lines is unchanged it only rewrites the figures; when a
// line comes, goes or changes its name or icon, it retires the feed's parts and builds them anew.
// The head and the progress bar are never rebuilt here.
void ScanSectionView::fillScanning()
{
    // A feed change can arrive when the model already says it is scanning but sync has not yet
    // built the card.
    if (!m_scanCard || !m_scanProgress)
        return;
    GlassCard* card = m_scanCard;
    const auto* scanning = std::get_if<SectionFindingsModel::Scanning>(&m_model->scan().phase());
    // The bar stays hidden until there is a share to draw: at 0 no empty track is shown, at 0.25
    // it appears a quarter full. Once the phase is no longer scanning it hides again.
    m_scanProgress->setVisible(scanning && scanning->progress > 0);
    if (scanning && scanning->progress > 0)
        m_scanProgress->setFraction(scanning->progress);

    const auto shown = m_model->feed().shownCategories();
    const bool apps = m_model->section() == Section::applications;
    // Names the lines without their figures, so a growing count or size keeps the key and takes
    // the quick path. The line breaks keep the fields apart: id "a" with title "bc" and id "ab"
    // with title "c" would otherwise look alike. For applications the number of found items joins
    // in, so going from 12 to 13 rebuilds the grid with the new one.
    std::string key;
    for (const auto& c : shown)
        key += c.id + '\n' + c.title + '\n' + c.iconName + '\n';
    if (apps)
        key += std::to_string(m_model->feed().items().size());
    // An equal key means the same categories in the same order, so the detail label at position i
    // belongs to category i. That holds only as long as the labels below are recorded in the order
    // of the shown categories.
    if (key == m_feedKey) {
        // The same lines: only their figures move.
        for (std::size_t i = 0; i < shown.size() && i < m_feedDetails.size(); ++i)
            if (m_feedDetails[i])
                m_feedDetails[i]->setText(QString::fromStdString(
                    ScanEventCopy::liveDetail(shown[i].itemCount, shown[i].bytes, false)));
        return;
    }
    m_feedKey = key;
    for (const auto& part : m_feedParts)
        if (part)
            PageLifetime::retire(part);
    m_feedParts.clear();
    m_feedDetails.clear();
    // The grid is one of the parts just retired, so the pointer to it must not stay.
    m_liveApps = nullptr;
    // Records each part, so that the next change of lines can retire it, and shows it at once only
    // if the card is already on screen. During the first fill the card is still hidden and its
    // parts appear with it.
    const auto add = [&](QWidget* part) {
        m_feedParts.emplace_back(part);
        card->addContent(part);
        if (card->isVisible())
            part->show();
    };
    if (!shown.empty()) {
        add(new ThemedText(
            Eyebrow::text(qs(ScanEventCopy::findingItems)), Eyebrow::font(),
            [](const ThemeColors& c) { return Eyebrow::color(c); }, card));
        for (const auto& c : shown) {
            auto* line = new QWidget(card);
            auto* lineRow = Layouting::Row{}.spacing(12).attachTo(line);
            lineRow->addWidget(new SymbolView(
                c.iconName, 15, [](const ThemeColors& t) { return t.accentText; }, line,
                QSize(24, 24)));
            auto* texts = new QWidget(line);
            auto* textsColumn = Layouting::Column{}.spacing(1).attachTo(texts);
            textsColumn->addWidget(new ThemedText(QString::fromStdString(c.title), AppFont::body(),
                                                  &ThemeColors::fg, texts,
                                                  ThemedText::Wrap::singleLine));
            auto* detail = new ThemedText(
                QString::fromStdString(ScanEventCopy::liveDetail(c.itemCount, c.bytes, false)),
                AppFont::caption(), &ThemeColors::muted, texts, ThemedText::Wrap::singleLine);
            m_feedDetails.emplace_back(detail);
            textsColumn->addWidget(detail);
            lineRow->addWidget(texts, 1);
            add(line);
        }
        // The applications found so far, each on a small card of its own.
        if (apps && !m_model->feed().items().empty()) {
            // Divider and grid go straight into the card's layout instead of through add, so they
            // have to be recorded and shown here; unrecorded, they would stay behind when the feed
            // is built again.
            auto* divider = new Divider(card);
            m_feedParts.emplace_back(divider);
            card->contentLayout()->addWidget(divider);
            if (card->isVisible())
                divider->show();
            auto* grid = new InstalledAppGrid(m_model->feed().items(), card);
            grid->setAccessibleName(QStringLiteral("Apps found so far"));
            m_feedParts.emplace_back(grid);
            card->contentLayout()->addWidget(grid);
            if (card->isVisible())
                grid->show();
            m_liveApps = grid;
        }
    }
}

QWidget* ScanSectionView::buildSimple(const std::vector<ScanCategory>& categories)
{
    const Section section = m_model->section();
    // Made without a parent: rebuild puts the layer into the column, and the layout then gives it
    // one. Until that happens nothing else owns it.
    auto* layer = new QWidget;
    auto* layout = Layouting::Column{}.spacing(16).attachTo(layer);
    const auto verdict = SectionResults::verdict(section, categories);
    // The button and tile closures live on after this call and can be run at any later time, so
    // they hold a guarded pointer and do nothing once the model is gone.
    QPointer<ScanSectionPageModel> model(m_model);
    layout->addWidget(new VerdictCard(
        verdict.headline, verdict.support, std::nullopt, PageLayer::advancedRouteTitle,
        [model] {
            if (model)
                model->pageMode().setMode(PageMode::advanced);
        },
        verdictVisual(section, categories, m_model->scan().totalReclaimableBytes(), colors()),
        layer));

    std::vector<ChapterTileContent> specs;
    for (const auto& tile : SectionResults::tiles(categories)) {
        // Copied out because the tile ends with this pass of the loop, while the closure needs the
        // id whenever the tile is pressed.
        const std::string id = tile.categoryId;
        specs.emplace_back(QString::fromStdString(tile.categoryId), tile.name, tile.value,
                           tile.fraction, tile.fact,
                           tile.notScanned ? colors().warn : colors().rotation(tile.position),
                           tile.hint, [model, id] {
                               if (model)
                                   model->openChapter(id);
                           });
    }
    layout->addWidget(new ChapterTileGrid(std::move(specs), layer));

    // buildAppsCard may return null, in which case the layer ends with the tiles.
    if (section == Section::applications)
        if (auto* card = buildAppsCard(categories))
            layout->addWidget(card);
    return layer;
}

// Builds each content that is neither the running scan nor one of the two result layers. Missing
// access and waiting return early with widgets of their own; the others share one wide card. The
// last branch takes whatever is not named above it, so a new Content value would show the
// unavailable text until it gets a branch.
QWidget* ScanSectionView::buildMessage(Content content)
{
    const Section section = m_model->section();
    QPointer<ScanSectionPageModel> model(m_model);
    if (content == Content::accessNeeded)
        return new AccessNeededCard(section, m_model->access().missing(), [model] {
            if (model)
                model->requestSectionAccess();
        });
    if (content == Content::waiting) {
        auto* holder = new QWidget;
        auto* layout = Layouting::Column{}.spacing(0).attachTo(holder);
        layout->addWidget(new BusyIndicator([](const ThemeColors& c) { return c.accent; }, holder),
                          0, Qt::AlignCenter);
        holder->setMinimumHeight(160);
        return holder;
    }
    auto* card = wideCard();
    if (content == Content::error) {
        // The text is read only if the phase still holds an error; otherwise the card appears with
        // an empty explanation rather than reading a state that is not there.
        const auto* error = std::get_if<SectionFindingsModel::Error>(&m_model->scan().phase());
        card->contentLayout()->addWidget(new EmptyState(
            {EmptyStateContent::Kind::info, QStringLiteral("Varnelle couldn't check this"),
             QString::fromStdString(error ? error->text : ""),
             std::string("exclamationmark.triangle")},
            card));
        auto* retry = new ThemedButton(QStringLiteral("Try again"), ButtonStyle::secondary, card);
        retry->setDesignWidth(160);
        connect(retry, &QAbstractButton::clicked, m_model, &ScanSectionPageModel::rescan);
        card->contentLayout()->addWidget(retry, 0, Qt::AlignHCenter);
    } else if (content == Content::empty) {
        const auto copy = SectionResults::emptyCopy(section);
        card->contentLayout()->addWidget(
            new EmptyState({EmptyStateContent::Kind::clean, copy.headline, copy.support,
                            std::string(symbolName(section))},
                           card));
    } else if (content == Content::cloudStart) {
        auto* start = new QWidget(card);
        auto* layout = Layouting::Column{}.spacing(12).attachTo(start);
        layout->setContentsMargins(0, 16, 0, 16);
        layout->addWidget(new SymbolView(
                              "icloud.and.arrow.down", 40,
                              [](const ThemeColors& c) { return c.accentText; }, start),
                          0, Qt::AlignHCenter);
        layout->addWidget(new ThemedText(QStringLiteral("Inspect local cloud caches"),
                                         AppFont::heading(), &ThemeColors::fg, start,
                                         ThemedText::Wrap::wrap, Qt::AlignHCenter));
        auto* explain = new ThemedText(
            QStringLiteral(
                "Inspect local Dropbox and cloud-drive cache metadata on this computer. This "
                "is not a cloud-account scan. Manage offline copies in your "
                "provider\u2019s app; Varnelle does not delete sync databases or "
                "unsynced working files."),
            AppFont::body(), &ThemeColors::muted, start, ThemedText::Wrap::wrap, Qt::AlignHCenter);
        explain->setMaximumTextWidth(420);
        layout->addWidget(explain);
        auto* button =
            new ThemedButton(QStringLiteral("Inspect local caches"), ButtonStyle::primary, start);
        connect(button, &QAbstractButton::clicked, m_model,
                &ScanSectionPageModel::startCloudCleanupScan);
        layout->addSpacing(4);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        card->contentLayout()->addWidget(start);
    } else {
        card->contentLayout()->addWidget(new EmptyState(
            EmptyStateContent::unavailable(section, AppConfig::platformLabel), card));
    }
    return card;
}

void ScanSectionView::openReview()
{
    CleanFlow& flow = m_model->cleanFlow();
    // The flow reports every change, not just the start of a review, so the phase is checked each
    // time, and an open sheet keeps a second from being laid over it. m_review has to read as null
    // once the sheet is deleted, or the next review would open nothing.
    if (m_review || flow.phase() != CleanFlow::Phase::review)
        return;
    QPointer<CleanFlow> review(&flow);
    m_review = new CleanupReviewSheet(this, flow.plan(), QStringLiteral("Review selected items"),
                                      [review](const std::vector<ScanItem>& items) {
                                          if (review)
                                              review->confirm(items);
                                      });
    m_review->setHoldBackRule(lastCopyRule(m_model->env().sharedEngine()));
    m_review->setAttribute(Qt::WA_DeleteOnClose);
    // However the sheet goes without a confirmation, the flow leaves its review.
    connect(m_review, &QDialog::finished, &flow, [review] {
        // QDialog sends finished for every ending, a confirmed one included. closeReview can
        // therefore also be called for a clean that has just been confirmed, and has to leave that
        // clean alone.
        if (review)
            review->closeReview();
    });
    m_review->open();
}

void ScanSectionView::syncCelebration()
{
    m_celebration->setResult(m_model->celebrationResult());
}

void ScanSectionView::showRecovery()
{
    auto& apps = m_model->runningApps();
    const auto& recovery = apps.recovery();
    // The id of the last recovery shown makes repeated syncs open one sheet only. Closing that
    // sheet clears the recovery, and the next sync without one empties the id, so the same
    // application can bring up a new sheet if it stays open again. An empty id equals the cleared
    // value and opens nothing, so a recovery needs a real one.
    if (!recovery) {
        m_recoveryShown.clear();
        return;
    }
    const QString id = QString::fromStdString(recovery->id);
    if (id == m_recoveryShown)
        return;
    m_recoveryShown = id;
    QPointer<RunningAppsModel> model(&apps);
    auto* sheet = stillOpenSheet(this, *recovery);
    connect(sheet, &QDialog::finished, this, [model] {
        if (model)
            model->clearRecovery();
    });
    sheet->open();
}

void ScanSectionView::openQuitQuestion()
{
    // This refers to the model's own pending application, which answering the question may clear.
    // The closures below therefore take copies of the id and never this reference.
    const auto& app = m_model->pendingQuit();
    if (!app)
        return;
    // The question every page asks before an app is quit, with its name as typed in its
    // desktop entry: on one line, unable to reorder the words around it.
    const auto running = m_model->runningApps().running().find(app->id);
    // The explanation speaks of at least one process: an application missing from the running
    // list, or listed with no processes, counts as 1, and one with three processes counts as 3.
    const int processes = running == m_model->runningApps().running().end()
                              ? 1
                              : std::max<int>(1, static_cast<int>(running->second.size()));
    const QString name = isolatedName(QString::fromStdString(app->displayName));
    QPointer<ScanSectionPageModel> model(m_model);
    // Shared between two closures that both outlive this method: the Quit button sets it, and the
    // sheet's focus choice reads it afterwards to tell a quit from a refusal.
    auto quitChosen = std::make_shared<bool>(false);
    ConfirmationSheet::Content content;
    content.title = QString::fromStdString(QuitWording::quitQuestion(name.toStdString()));
    content.text =
        QString::fromStdString(QuitWording::quitExplanation(name.toStdString(), processes));
    content.buttons = {
        {QStringLiteral("Cancel"), ConfirmationSheet::Role::cancel, nullptr, {}},
        {QStringLiteral("Quit"),
         ConfirmationSheet::Role::action,
         [model, quitChosen] {
             *quitChosen = true;
             if (model)
                 model->confirmQuit();
         },
         {}},
    };
    auto* sheet = new ConfirmationSheet(this, std::move(content));
    sheet->setObjectName(QStringLiteral("applications.quitQuestion"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Once Quit is pressed the app's Quit says "Quitting…" and takes no press: the keyboard goes
    // on to what the person can act on next in the rows, rather than back to that button.
    // Turned down, the question gives it back to the Quit that asked.
    sheet->setFocusAfterwards([self = QPointer<ScanSectionView>(this), quitChosen,
                               id = QString::fromStdString(app->id)]() -> QWidget* {
        return self && *quitChosen ? self->appRowsPlace(id, QString()) : nullptr;
    });
    // However it is turned down (Cancel, Escape, the close button), nothing stays asked.
    connect(sheet, &QDialog::finished, m_model, [model](int result) {
        // Accepted means Quit was pressed and confirmQuit has the matter in hand; cancelling then
        // as well would drop what was just confirmed.
        if (model && result != QDialog::Accepted)
            model->cancelQuit();
    });
    sheet->open();
}

// Builds the sheet without opening it, so the caller can connect to its end first; showRecovery
// uses that to clear the recovery.
ConfirmationSheet* ScanSectionView::stillOpenSheet(QWidget* parent, const QuitRecovery& recovery)
{
    // The application's name comes from its desktop entry: shown as typed, on one line, and
    // unable to reorder the words around it.
    const QString name = recovery.name.empty()
                             ? QStringLiteral("It")
                             : isolatedName(QString::fromStdString(recovery.name));
    // The name stands at the start of a sentence and also inside one, so the substitute for a
    // missing name needs two forms: "It is still open", but "Varnelle asked it to quit".
    const QString inner = recovery.name.empty() ? QStringLiteral("it") : name;
    // Copied out of the recovery, since the sheet stays open after this method returns while the
    // model may replace or clear the recovery at any time. Either action may be unset, so the
    // buttons test it before the call.
    auto retryAction = recovery.retry;
    auto forceAction = recovery.force;
    ConfirmationSheet::Content content;
    content.title = name + QStringLiteral(" is still open");
    content.text =
        recovery.offersForce
            ? QStringLiteral("Varnelle asked ") + inner +
                  QStringLiteral(" to quit, but it hasn't closed \u2014 it may be waiting on you "
                                 "to save something. Force Quit closes it immediately; anything "
                                 "unsaved will be lost.")
            : name + QStringLiteral(" is still open. Save your work, quit it yourself, then "
                                    "uninstall.");
    content.buttons.push_back(
        {QStringLiteral("Cancel"), ConfirmationSheet::Role::cancel, nullptr, {}});
    // Hangs on the same flag as the text above, so the sheet mentions force quitting exactly when
    // it has the button for it. Trying again is offered in both cases.
    if (recovery.offersForce)
        content.buttons.push_back({QStringLiteral("Force Quit"),
                                   ConfirmationSheet::Role::alternative,
                                   [forceAction] {
                                       if (forceAction)
                                           forceAction();
                                   },
                                   {}});
    content.buttons.push_back({QStringLiteral("Try Quit Again"),
                               ConfirmationSheet::Role::action,
                               [retryAction] {
                                   if (retryAction)
                                       retryAction();
                               },
                               {}});
    auto* sheet = new ConfirmationSheet(parent, std::move(content));
    sheet->setObjectName(QStringLiteral("applications.stillOpen"));
    // The sheet deletes itself when it closes, so the caller only opens it and must not keep the
    // pointer beyond that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    return sheet;
}

} // namespace varnelle
