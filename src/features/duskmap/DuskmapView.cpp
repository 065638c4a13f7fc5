/*
 * Keeps the disk map page in step with its model: changed() runs sync(), which updates the orb and
 * the Rescan button and rebuilds the breadcrumb and the content card when their keys differ from
 * those last shown. Clicks and shortcuts go to the model and come back as another sync(). A
 * rebuild takes away the control that was pressed, so expectLevel() has to run before the model
 * changes level; it notes where the focus should land, and settleFocus() puts it there once the
 * level is read. The row maps, the first row and the treemap pointer describe the card now shown
 * and are reset with it.
 */
#include "features/duskmap/DuskmapView.h"

#include "core/scan/ItemKind.h"
#include "core/scan/MeasuredSize.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/QtStrings.h"
#include "features/duskmap/DuskmapLayers.h"
#include "features/duskmap/DuskmapModel.h"
#include "features/duskmap/TreemapView.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "shell/SectionFindingsModel.h"
#include "shell/WindowJobs.h"
#include "ui/accessibility/ReaderAnnouncement.h"
#include "ui/controls/ActionRow.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/controls/ChapterTile.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/SectionHeader.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/page/AdvancedLayerWidgets.h"
#include "ui/page/PageLifetime.h"
#include "ui/page/PageMode.h"
#include "ui/page/VerdictCard.h"
#include "ui/page/VerdictVisuals.h"
#include "ui/scan/OrbDock.h"
#include "ui/sheets/AccessRequestFlow.h"
#include "ui/sheets/AccessRequestSheet.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/Eyebrow.h"
#include "ui/text/OutsideText.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/ScrollBarStyle.h"
#include "ui/theme/ThemeColors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace varnelle {

namespace {

// On a row of the largest items: the id of its item.
constexpr const char* kDuskmapItemId = "varnelleDuskmapItem";

// A text link of the breadcrumb, with an optional leading symbol.
class CrumbLink : public QAbstractButton {
public:
    CrumbLink(const QString& title, std::string symbol, bool current, QWidget* parent)
        : QAbstractButton(parent), m_symbol(std::move(symbol)), m_current(current)
    {
        if (!SymbolCatalog::contains(m_symbol))
            m_symbol.clear();       // a plain link reads better than the unknown-symbol glyph
        setText(actionText(title)); // a folder's name makes no shortcut
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics m(AppFont::body());
        // The 18 is the 13 pixel symbol and a 5 pixel gap, the same offset at which paintEvent()
        // starts the text; change both together. The text is read back through shownActionText()
        // in both places, because text() holds what actionText() made of the title.
        return {m.horizontalAdvance(shownActionText(text())) + (m_symbol.empty() ? 0 : 18) + 2,
                m.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& c = themeColors(this);
        const QColor color = m_current ? c.fg : c.accentText;
        double x = 0;
        if (!m_symbol.empty()) {
            SymbolCatalog::paint(p, QRectF(0, (height() - 13) / 2.0, 13, 13), m_symbol, color);
            x = 18;
        }
        p.setFont(AppFont::body());
        p.setPen(underMouse() ? color.lighter(120) : color);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   shownActionText(text()));
    }

private:
    std::string m_symbol;
    bool m_current;
};

// A small chevron between crumbs and after drillable rows.
class Chevron : public QWidget {
public:
    explicit Chevron(QWidget* parent) : QWidget(parent) { setFixedSize(10, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(themeColors(this).muted, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double mid = height() / 2.0;
        // At the fixed height of 16 the middle is 8, so the line runs from (3, 4) to the tip at
        // (7, 8) and back to (3, 12).
        p.drawPolyline(QPolygonF{{3, mid - 4}, {7, mid}, {3, mid + 4}});
    }
};

// One row of the largest-items list; clickable only when the item can be opened.
class ItemRowButton : public QAbstractButton {
public:
    ItemRowButton(ActionRow* row, bool drillable, QWidget* parent) : QAbstractButton(parent)
    {
        auto* layout = Layouting::Row{}.spacing(8).attachTo(this);
        // The row covers the button, so it lets the mouse through; otherwise the click would land
        // on the row and not on the button. The chevron below does the same.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(row, 1);
        if (drillable) {
            auto* chevron = new Chevron(this);
            chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(chevron);
            setCursor(Qt::PointingHandCursor);
        }
        // Disabling the button also keeps it out of the Tab order and makes setFocus() do nothing.
        // pendingTarget() relies on this when it asks isEnabled() to tell a row that opens from
        // one that doesn't.
        setEnabled(drillable);
        setAccessibleName(row->spokenLabel());
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // The ActionRow inside draws itself, so nothing is painted here; the override has to exist
    // because QAbstractButton leaves paintEvent() pure virtual.
    void paintEvent(QPaintEvent*) override {}
};

QWidget* progressCard(const QString& text)
{
    auto* card = new GlassCard(12, 16);
    auto* body = new QWidget(card);
    auto* layout = Layouting::Column{}.spacing(12).margins(0, 24, 0, 24).attachTo(body);
    auto* spinner = new BusyIndicator([](const ThemeColors& c) { return c.accent; }, body);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addWidget(new ThemedText(
        text, AppFont::body(), [](const ThemeColors& c) { return c.muted; }, body,
        ThemedText::Wrap::wrap, Qt::AlignHCenter));
    card->contentLayout()->addWidget(body);
    return card;
}

} // namespace

DuskmapView::DuskmapView(AppEnvironment& env, QWidget* parent)
    : ThemedWidget(parent), m_env(env),
      // A map this page's last showing left running is still this page's: shown again, it
      // shows the mapping with its Stop, or the map it reached meanwhile.
      m_model(takeOrMake<DuskmapModel>(
          env.jobs(), JobKey{JobKind::map}, this, [&] { return new DuskmapModel(env, this); },
          &DuskmapModel::stopMapping))
{
    m_layout = Layouting::Column{}.spacing(16).margins(24, 24, 24, 24).attachTo(this);

    m_header = new SectionHeader(Section::duskmap, this);
    m_modeToggle = new PageModeToggle(&m_model->mode(), m_header);
    m_header->setModeControl(m_modeToggle);
    // The button itself is the trailing item, so the header lines its label up with the
    // layer switch's; the header keeps the width set on it.
    m_rescan = new ThemedButton(QStringLiteral("Rescan"), ButtonStyle::secondary, m_header);
    m_rescan->setDesignWidth(120);
    connect(m_rescan, &QAbstractButton::clicked, m_model, &DuskmapModel::rescan);
    m_header->addTrailing(m_rescan);
    m_layout->addWidget(m_header);

    m_breadcrumb = new GlassCard(12, 16, this);
    m_layout->addWidget(m_breadcrumb);
    // The stretch stays last and pushes the page upward. rebuildContent() inserts the card at
    // index 2, after the header (0) and the breadcrumb (1), so another widget added above must
    // move that index as well.
    m_layout->addStretch(1);

    m_orb = new OrbIntentPublisher(this, &env.scanRun().intents(), m_model->orbIntent());
    m_accessSheet = new AccessRequestSheetHost(this, &m_model->access(), Section::duskmap,
                                               [&env] { return env.accessProvider(); });

    // Up a level, as a file manager goes up: from anywhere in the page.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        auto* up = new QShortcut(keys, this);
        // The keys work while the focus is on the page or inside it, so Backspace pressed
        // elsewhere in the window is not taken.
        up->setContext(Qt::WidgetWithChildrenShortcut);
        connect(up, &QShortcut::activated, this, &DuskmapView::goUp);
    }

    connect(m_model, &DuskmapModel::changed, this, &DuskmapView::sync);
    // Called by hand once, because a model taken over from an earlier showing may already hold its
    // map and have no change left to announce.
    sync();
}

DuskmapView::~DuskmapView()
{
    // Tells the window's jobs that this page is going, so a mapping still running can be taken up
    // by the next page through takeOrMake().
    m_env.jobs().leave(m_model);
}

void DuskmapView::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    m_model->appear();
}

std::vector<QAbstractButton*> DuskmapView::breadcrumbButtons() const
{
    return m_crumbs;
}

QString DuskmapView::contentKey() const
{
    // sync() replaces the card when this key changes and for no other reason, so a new choice that
    // alters the card has to be added here. At the root, the layer card starts the key with
    // "2|||0|": the kind, an empty title and message, and no open folders. The categories take
    // part by their address, not by their contents.
    const auto content = m_model->content();
    const auto* categories = m_model->levelCategories();
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(static_cast<int>(content.kind))
        .arg(qs(content.title), qs(content.message))
        .arg(m_model->stack().size())
        .arg(static_cast<int>(m_model->mode().mode()))
        .arg(qs(m_model->filter()), qs(m_model->sort()))
        .arg(reinterpret_cast<quintptr>(categories));
}

void DuskmapView::sync()
{
    // Read before anything is changed, since hiding or replacing a widget can move the focus. The
    // reason derived from it carries on whether the focus was held by keyboard or by mouse when it
    // is handed to another control.
    QWidget* focused = QApplication::focusWidget();
    const bool byKeyboard = focused && FocusIndicator::hasKeyboardFocus(focused);
    const auto reason = byKeyboard ? Qt::OtherFocusReason : Qt::MouseFocusReason;
    m_orb->setIntent(m_model->orbIntent());
    // Rescan leaves as the scan it started begins: the keyboard follows the scan to the orb,
    // moved before Rescan hides, which would hand it to a neighbour first.
    if (focused == m_rescan && !m_model->hasRescan()) {
        if (QWidget* orb = reachableScanOrb(this))
            orb->setFocus(reason);
        else
            m_modeToggle->currentSegment()->setFocus(reason);
        // The focus has just been moved, so the tests below must look at its new holder.
        focused = QApplication::focusWidget();
    }
    m_rescan->setVisible(m_model->hasRescan());
    const QString key = contentKey();
    // Both answers are needed after the rebuilds, but they can only be had before, while the old
    // controls are still in place.
    const bool contentHadFocus = focused && m_content && m_content->isAncestorOf(focused);
    const bool crumbHadFocus = focused && m_breadcrumb->isAncestorOf(focused);
    // Going to another level: the control that asked goes with the level it showed. Focus
    // waits, held by nothing, for the control the new level offers (settleFocus), instead of
    // passing through each neighbour that the old level's going leaves it to.
    const bool switchesLayer = m_model->mode().mode() != m_shownMode;
    // The focus is dropped only if its holder is about to be replaced: the content when its key
    // changed, a crumb when the path did. The m_shown values still describe the old page at this
    // point and are updated further down.
    if ((m_focusAfter != FocusAfter::none || switchesLayer) &&
        ((contentHadFocus && key != m_shownContent) ||
         (crumbHadFocus && breadcrumbKey() != m_shownBreadcrumb)))
        focused->clearFocus();
    rebuildBreadcrumb();
    if (key != m_shownContent) {
        // Kept aside because m_shownMode is overwritten before the rebuild, and the test after it
        // has to know whether the layer was switched.
        const PageMode shownMode = m_shownMode;
        m_shownContent = key;
        m_shownMode = m_model->mode().mode();
        rebuildContent();
        if (contentHadFocus && m_focusAfter == FocusAfter::none && shownMode != m_shownMode) {
            // A tile opens the advanced layer at its item: the keyboard goes with the eye to
            // that row (or that tile of the map, for a file). "Show every detail" leaves with
            // the layer it switched away from: the layer switch's segment now says the same.
            QWidget* target = pendingTarget();
            (target ? target : m_modeToggle->currentSegment())->setFocus(reason);
        }
    }
    // Runs on a sync() without a rebuild too, as the wait for a level can last over several of
    // them. The scroll comes last: it ends by clearing the pending target, which pendingTarget()
    // above still needs.
    settleFocus();
    if (m_model->pendingScrollTarget())
        scrollToPendingRow();
}

void DuskmapView::expectLevel(FocusAfter where)
{
    // Must be called while the pressed control still has the focus, so before the model is told to
    // move. How the focus was held is stored now, because sync() may clear the focus long before
    // settleFocus() gives it back.
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused))
        return; // the keyboard is elsewhere: a click leaves it there
    m_focusAfter = where;
    m_keyboardFocus = FocusIndicator::hasKeyboardFocus(focused);
}

void DuskmapView::settleFocus()
{
    using Kind = DuskmapModel::Content::Kind;
    if (m_focusAfter == FocusAfter::none)
        return;
    // Leaving at progress keeps m_focusAfter as it is, so the request outlasts the progress card
    // and is met by the sync() that brings the level or its error.
    const auto kind = m_model->content().kind;
    if (kind == Kind::progress)
        return; // the level is still being read
    // The target is sought from the most fitting to the least. After going up to a level whose
    // list lacks the folder just left, cameFromTarget() gives null and the first row that opens is
    // taken, or the map if there is none. In the simple layer both are null, so the first button
    // of the card gets the focus; failing that, the last crumb does.
    QWidget* target = nullptr;
    const bool atHome = m_model->stack().empty();
    if (kind == Kind::layer || kind == Kind::levelEmpty) {
        if (m_focusAfter == FocusAfter::upToRow || m_focusAfter == FocusAfter::upToMap)
            target = cameFromTarget(); // the folder just left
        if (!target && m_focusAfter == FocusAfter::crumb && !atHome && !m_crumbs.empty())
            target = m_crumbs.back(); // the crumb of the level now shown
        if (!target && m_focusAfter == FocusAfter::map && m_treemap)
            target = m_treemap;
        if (!target)
            target = m_firstRow ? m_firstRow.data() : m_treemap.data();
    }
    if (!target && m_content) { // an error card: its button
        const auto buttons = m_content->findChildren<QAbstractButton*>();
        if (!buttons.isEmpty())
            target = buttons.front();
    }
    if (!target && !m_crumbs.empty() && !atHome)
        target = m_crumbs.back();
    // The request is used up even if no target was found, so it can't pull the focus away on a
    // later, unrelated sync().
    m_focusAfter = FocusAfter::none;
    if (!target)
        return;
    if (kind == Kind::layer || kind == Kind::levelEmpty)
        announceToReader(target, QStringLiteral("Showing ") +
                                     qs(m_model->levelName().value_or(std::string("Home"))));
    // The new level is shown and laid out before the keyboard goes to it: the page then scrolls
    // to where the control really stands, not to where it stood before its level's layout ran.
    if (m_content && isVisible() && m_content->isHidden())
        m_content->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    target->setFocus(m_keyboardFocus ? Qt::OtherFocusReason : Qt::MouseFocusReason);
}

QWidget* DuskmapView::pendingTarget()
{
    // Null tells sync() to put the focus on the layer switch instead. That happens when no item is
    // pending, when the simple layer is shown, or when the item has no row in the list.
    const auto& id = m_model->pendingScrollTarget();
    if (!id || m_model->mode().mode() != PageMode::advanced)
        return nullptr;
    if (auto it = m_rows.find(*id); it != m_rows.end() && it->second && it->second->isEnabled())
        return it->second;
    // A file's row takes no focus: its tile on the map does.
    if (m_treemap && m_rows.count(*id)) {
        m_treemap->setCurrentItem(*id);
        return m_treemap;
    }
    return nullptr;
}

QWidget* DuskmapView::cameFromTarget()
{
    // Looked up by path because a drill level keeps its name and path but no item id. The map
    // knows its tiles by id, so the row's property translates one into the other. Null is a normal
    // answer: the list is cut to the largest items, and the simple layer has no rows.
    const auto it = m_rowsByPath.find(m_cameFrom);
    if (it == m_rowsByPath.end() || !it->second)
        return nullptr;
    if (m_focusAfter == FocusAfter::upToMap && m_treemap) {
        m_treemap->setCurrentItem(it->second->property(kDuskmapItemId).toString().toStdString());
        return m_treemap;
    }
    return it->second;
}

void DuskmapView::goUp()
{
    // At Home nothing would change, and a focus request noted here would stay behind and steer
    // some later sync().
    if (m_model->stack().empty())
        return;
    // The path is copied before the model drops the level it belongs to. expectLevel() also comes
    // first, because goUp() emits changed() and sync() has run by the time it returns.
    m_cameFrom = m_model->stack().back().path;
    QWidget* focused = QApplication::focusWidget();
    expectLevel(focused && focused == m_treemap ? FocusAfter::upToMap : FocusAfter::upToRow);
    m_model->goUp();
}

QString DuskmapView::breadcrumbKey() const
{
    // Built from paths and not names, since folders in different places can share a name. With /a
    // and /a/b open it is "/a", a newline, "/a/b" and a newline; at Home it is empty.
    QString key;
    for (const auto& level : m_model->stack())
        key += qs(level.path) + QLatin1Char('\n');
    return key;
}

void DuskmapView::rebuildBreadcrumb()
{
    const QString key = breadcrumbKey();
    m_breadcrumb->setVisible(!m_model->stack().empty());
    // At Home the key is as empty as a fresh QString, so the test on m_crumbs is what lets the
    // first build through.
    if (key == m_shownBreadcrumb && !m_crumbs.empty())
        return;
    m_shownBreadcrumb = key;
    // These are plain pointers into the old row, so they are dropped before that row is cleared
    // away.
    m_crumbs.clear();
    // The crumb being clicked may be what asked for this: the old row goes after its click.
    PageLifetime::clearLater(m_breadcrumb->contentLayout());
    auto* row = new QWidget(m_breadcrumb);
    auto* layout = Layouting::Row{}.spacing(8).attachTo(row);
    auto* home = new CrumbLink(QStringLiteral("Home"), "house", false, row);
    connect(home, &QAbstractButton::clicked, this, [this] {
        // Noted before the model moves: goHome() emits changed(), and the clicked crumb may be
        // replaced before that call returns.
        expectLevel(FocusAfter::crumb);
        m_model->goHome();
    });
    layout->addWidget(home);
    m_crumbs.push_back(home);
    const auto& stack = m_model->stack();
    // A folder's crumb stands one place further along m_crumbs than its level on the stack, since
    // Home takes index 0: level 0 is m_crumbs[1]. The click passes the stack's index i, which is
    // what goToLevel() expects.
    for (std::size_t i = 0; i < stack.size(); ++i) {
        layout->addWidget(new Chevron(row));
        auto* link = new CrumbLink(qs(stack[i].name), {}, i + 1 == stack.size(), row);
        connect(link, &QAbstractButton::clicked, this, [this, i] {
            expectLevel(FocusAfter::crumb);
            m_model->goToLevel(i);
        });
        layout->addWidget(link);
        m_crumbs.push_back(link);
    }
    // Heard as the path it is: where each crumb stands in it, and that it goes back up there.
    const auto levels = static_cast<int>(m_crumbs.size());
    // With two folders open there are three crumbs: Home is told as level 1 of 3 and goes back up,
    // the last as level 3 of 3. The first text uses %1 twice, and a single arg() fills both.
    for (int i = 0; i < levels; ++i)
        m_crumbs[std::size_t(i)]->setAccessibleDescription(
            i + 1 == levels
                ? QStringLiteral("Folder path, level %1 of %1: the folder shown now").arg(levels)
                : QStringLiteral("Folder path, level %1 of %2: goes back up to this folder")
                      .arg(i + 1)
                      .arg(levels));
    layout->addStretch(1);
    // A long path scrolls within its own strip instead of widening the page. With both bars
    // switched off, the strip needs only the height of the row.
    auto* scroll = new QScrollArea(m_breadcrumb);
    scroll->setWidget(row);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::ClickFocus); // a container, not a Tab stop
    ScrollBarStyle::clearBackground(scroll);
    scroll->setFixedHeight(row->sizeHint().height());
    m_breadcrumb->contentLayout()->addWidget(scroll);
}

QWidget* DuskmapView::buildCard(QWidget* body, const QString& buttonTitle,
                                std::function<void()> action)
{
    auto* card = new GlassCard(12, 16);
    card->contentLayout()->addWidget(body);
    // An empty title makes a card without a button, and the action is then left unused.
    if (!buttonTitle.isEmpty()) {
        auto* button = new ThemedButton(buttonTitle, ButtonStyle::secondary, card);
        button->setDesignWidth(160);
        connect(button, &QAbstractButton::clicked, card, std::move(action));
        card->contentLayout()->addSpacing(12);
        card->contentLayout()->addWidget(button, 0, Qt::AlignHCenter);
    }
    return card;
}

void DuskmapView::rebuildContent()
{
    using Kind = DuskmapModel::Content::Kind;
    PageLifetime::retire(m_content); // a click inside it may be what got us here
    // The old card may live on for a while after being retired, so its rows could still look
    // valid. Emptying the maps and pointers keeps a lookup from landing on a control that is on
    // its way out.
    m_rows.clear();
    m_rowsByPath.clear();
    m_firstRow = nullptr;
    m_treemap = nullptr;
    const auto content = m_model->content();
    auto info = [](const std::string& title, const std::string& message, const char* symbol) {
        return new EmptyState(
            {EmptyStateContent::Kind::info, qs(title), qs(message), std::string(symbol)});
    };
    switch (content.kind) {
    case Kind::progress:
        m_content = progressCard(qs(content.title));
        break;
    case Kind::drillError:
        m_content = buildCard(info(content.title, content.message, "exclamationmark.triangle"),
                              QStringLiteral("OK"), [this] { m_model->dismissDrillError(); });
        break;
    case Kind::layer:
        // The pointer can be followed here without a test: content() answers layer only for an
        // opened folder with categories or for root results, and levelCategories() is not null in
        // either case.
        m_content = m_model->mode().mode() == PageMode::advanced
                        ? buildAdvanced(*m_model->levelCategories())
                        : buildSimple(*m_model->levelCategories());
        break;
    case Kind::levelEmpty:
    case Kind::rootEmpty:
        m_content = buildCard(info(content.title, content.message, "chart.pie"), {}, {});
        break;
    case Kind::scanError:
        m_content = buildCard(info(content.title, content.message, "exclamationmark.triangle"),
                              QStringLiteral("Try again"), [this] { m_model->rescan(); });
        break;
    case Kind::accessNeeded:
        m_content = new AccessNeededCard(Section::duskmap, m_model->access().missing(),
                                         [this] { m_model->requestAccess(); });
        break;
    case Kind::unavailable:
        m_content = buildCard(
            new EmptyState(EmptyStateContent::unavailable(Section::duskmap, "Linux")), {}, {});
        break;
    }
    m_layout->insertWidget(2, m_content);
}

QWidget* DuskmapView::buildSimple(const std::vector<ScanCategory>& categories)
{
    const DuskmapSummary summary = DuskmapSummary::of(categories, m_model->levelName());
    const ThemeColors& c = colors();
    auto* layer = new QWidget;
    auto* layout = Layouting::Column{}.spacing(16).attachTo(layer);

    std::vector<VerdictSegment> segments;
    // A negative palette stands for the rest and gets the border colour, so rotation() is not
    // asked for a position below 0.
    for (const auto& s : summary.segments)
        segments.push_back(
            {qs(s.id), qs(s.label), s.value, s.palette < 0 ? c.border : c.rotation(s.palette)});
    auto* donut = new VerdictDonut(std::move(segments), 196,
                                   qs(MeasuredSize::text(summary.total, summary.totalIsLowerBound)),
                                   qs(std::string(DuskmapMeasure::caption)));
    // The callbacks below sit in widgets that can outlast this call by far, so they hold the model
    // weakly and check it when they run.
    QPointer<DuskmapModel> model(m_model);
    layout->addWidget(new VerdictCard(
        qs(summary.headline), qs(summary.support), std::nullopt,
        QStringLiteral("Show every detail"),
        [model] {
            if (model)
                model->mode().setMode(PageMode::advanced);
        },
        donut, layer));
    std::vector<ChapterTileContent> tiles;
    for (const auto& t : summary.tiles) {
        // Copied for the callback, because the summary and its tiles are gone when this method
        // returns, long before a tile is clicked.
        const std::string id = t.id;
        tiles.emplace_back(qs(t.id), qs(t.name), qs(t.value), t.fraction, qs(t.fact),
                           c.rotation(t.palette), qs(t.hint), [model, id] {
                               if (model)
                                   model->openInAdvanced(id);
                           });
    }
    if (!tiles.empty())
        layout->addWidget(new ChapterTileGrid(std::move(tiles), layer));
    return layer;
}

QWidget* DuskmapView::buildAdvanced(const std::vector<ScanCategory>& categories)
{
    const auto shown = DuskmapAdvancedItems::of(categories, m_model->filter(), m_model->sort());
    const bool drillDown = m_model->supportsDrillDown();
    auto* layer = new QWidget;
    auto* layout = Layouting::Column{}.spacing(16).attachTo(layer);

    std::vector<AdvancedFilter> filters;
    for (const auto& f : shown.filters)
        filters.push_back({qs(f.id), qs(f.title), f.count});
    // The orders share the filters' type but count nothing, so they pass no count.
    std::vector<AdvancedFilter> sorts;
    for (DuskmapSort s : {DuskmapSort::size, DuskmapSort::name})
        sorts.push_back({qs(DuskmapSorts::key(s)), qs(DuskmapSorts::title(s)), std::nullopt});
    QPointer<DuskmapModel> model(m_model);
    layout->addWidget(
        new AdvancedFilterRow(std::move(filters),
                              {[model] { return model ? qs(model->filter()) : QString(); },
                               [model](const QString& key) {
                                   if (model)
                                       model->setFilter(key.toStdString());
                               }},
                              std::move(sorts),
                              {[model] { return model ? qs(model->sort()) : QString(); },
                               [model](const QString& key) {
                                   if (model)
                                       model->setSort(key.toStdString());
                               }},
                              layer));

    // The map and the list share this one rule, so a folder opens from both or from neither. It is
    // also the check that drill() leaves to its callers.
    auto canOpen = [drillDown](const ScanItem& item) { return drillDown && isFolder(item); };
    QPointer<DuskmapView> self(this);
    auto openFrom = [model, self](FocusAfter where) {
        return [model, self, where](const ScanItem& item) {
            // The focus is noted at once, while the clicked control still holds it; by the time
            // the delayed drill runs it could be elsewhere. The item is copied into the timer
            // because the reference may not last until then.
            if (self)
                self->expectLevel(where);
            // Let the click finish before the page it came from is replaced.
            QTimer::singleShot(0, model, [model, item] {
                if (model)
                    model->drill(item);
            });
        };
    };
    // The two ways in differ only in where the focus goes next: from a row to the first row of the
    // new level, from a tile to the new level's map.
    const auto open = openFrom(FocusAfter::firstRow);

    auto* mapCard = new GlassCard(12, 16, layer);
    mapCard->contentLayout()->setSpacing(8);
    mapCard->addContent(Eyebrow::widget(QStringLiteral("Disk usage"), mapCard));
    if (drillDown)
        mapCard->addContent(new ThemedText(
            QStringLiteral("Tap a folder to drill in; use the breadcrumb to go back."),
            AppFont::caption(), [](const ThemeColors& c) { return c.muted; }, mapCard));
    m_treemap = new TreemapView(shown.treemap, canOpen, openFrom(FocusAfter::map), mapCard);
    mapCard->contentLayout()->addWidget(m_treemap);
    layout->addWidget(mapCard);

    auto* listCard = new GlassCard(12, 16, layer);
    listCard->contentLayout()->setSpacing(8);
    listCard->addContent(Eyebrow::widget(QStringLiteral("Largest items"), listCard));
    listCard->contentLayout()->addWidget(new MonoColumnHeader(
        std::vector<MonoColumn>{MonoColumn(QStringLiteral("Item")),
                                MonoColumn(QStringLiteral("Size"), 96, Qt::AlignRight)},
        listCard));
    for (const ScanItem& item : shown.list) {
        ActionRow::Content row;
        row.iconName = isFolder(item) ? "folder.fill" : std::string(symbolName(item.kind));
        if (!SymbolCatalog::contains(row.iconName))
            row.iconName = "doc.text";
        row.title = qs(item.displayName);
        row.subtitle = qs(item.path);
        // Unmeasured is tested first, since such an item has no size to print. A partly measured
        // one takes its wording from MeasuredSize, because a bare number would read as exact; the
        // rest hand over their bytes as a number.
        if (!item.isSizeMeasured)
            row.trailingText = QStringLiteral("Open to measure");
        else if (item.isLowerBound)
            row.trailingText = qs(MeasuredSize::text(item));
        else
            row.trailingBytes = item.bytes;
        const bool drillable = canOpen(item);
        auto* button = new ItemRowButton(new ActionRow(row), drillable, listCard);
        if (item.isLowerBound)
            button->setAccessibleDescription(qs(std::string(MeasuredSize::lowerBoundReason)));
        // The item is captured by value, as the list it comes from ends with this method, while
        // the row waits for its click.
        if (drillable)
            connect(button, &QAbstractButton::clicked, button, [open, item] { open(item); });
        listCard->contentLayout()->addWidget(button);
        // The rows are filed twice: by id for a tile of the simple layer that asks for its item,
        // and by path for the way back up.
        m_rows[item.id] = button;
        m_rowsByPath[item.path] = button;
        button->setProperty(kDuskmapItemId, qs(item.id));
        // This follows the order shown, so sorting by name can make another folder the first stop
        // than sorting by size.
        if (!m_firstRow && drillable) // a file's row is not a stop
            m_firstRow = button;
    }
    layout->addWidget(listCard);
    layout->addWidget(new PlatformNoteCard(PlatformNoteCard::countingTitle,
                                           QStringList{qs(duskmapCountingNote(drillDown))}, layer));
    return layer;
}

void DuskmapView::scrollToPendingRow()
{
    // Returning here leaves the target pending, so a later sync() that shows the advanced layer
    // can still scroll to it.
    if (m_model->mode().mode() != PageMode::advanced || !m_model->levelCategories())
        return;
    // Copied because the model may have cleared its target before the timer fires. Several syncs
    // can queue several of these; once the target is consumed, a later one finds nothing left to
    // clear.
    const std::string target = *m_model->pendingScrollTarget();
    QPointer<DuskmapView> self(this);
    // After the layout has placed the new rows.
    QTimer::singleShot(0, this, [self, target] {
        if (!self)
            return;
        auto it = self->m_rows.find(target);
        // The map holding the focus for a file's tile stays in sight instead of its row.
        const bool mapHolds = self->m_treemap && self->m_treemap->hasFocus();
        if (it != self->m_rows.end() && it->second && !mapHolds) {
            // The page does not scroll itself, so the nearest scroll area around it is the one to
            // move. The row is kept 48 pixels clear of the upper and lower edges where there is
            // room.
            for (QWidget* w = self->parentWidget(); w; w = w->parentWidget()) {
                if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                    scroll->ensureWidgetVisible(it->second, 0, 48);
                    break;
                }
            }
        }
        // Done even if no row was found; otherwise the target would stay pending and later syncs
        // would go on queueing the scroll.
        self->m_model->consumePendingScroll();
    });
}

} // namespace varnelle
