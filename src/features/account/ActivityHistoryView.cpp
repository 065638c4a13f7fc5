#include "features/account/ActivityHistoryView.h"

#include "core/text/ByteCountFormatting.h"
#include "core/text/Plurals.h"
#include "core/text/QtStrings.h"
#include "features/account/ActivityFilter.h"
#include "features/account/ActivityHistoryModel.h"
#include "features/account/ActivitySummary.h"
#include "features/account/ActivityTrends.h"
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
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/text/Eyebrow.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace varnelle {

namespace {

// A hairline between two rows, in the palette's border colour.
class Rule : public ThemedWidget {
public:
    explicit Rule(QWidget* parent) : ThemedWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), colors().border);
    }
};

} // namespace

QWidget* makeActivityRow(const ActivityEvent& event, Date now, QWidget* parent)
{
    auto* text = new QWidget(parent);
    auto* column = Layouting::Column{}.spacing(1).attachTo(text);
    column->addWidget(new ThemedText(QString::fromStdString(Plurals::tidy(event.summary)),
                                     AppFont::body(), &ThemeColors::fg, text,
                                     ThemedText::Wrap::singleLine));
    column->addWidget(new ThemedText(ActivityFilter::sectionLine(event), AppFont::caption(),
                                     &ThemeColors::muted, text, ThemedText::Wrap::singleLine));
    auto* figures = new QWidget(parent);
    auto* figureColumn = Layouting::Column{}.spacing(1).attachTo(figures);
    if (event.reclaimedBytes >= 1)
        figureColumn->addWidget(new ThemedText(bytes(event.reclaimedBytes), AppFont::mono(),
                                               &ThemeColors::success, figures,
                                               ThemedText::Wrap::singleLine, Qt::AlignRight));
    figureColumn->addWidget(new ThemedText(ActivityFilter::relativeTime(event.at, now),
                                           AppFont::caption(), &ThemeColors::faint, figures,
                                           ThemedText::Wrap::singleLine, Qt::AlignRight));
    auto* badge = new SymbolView(std::string(event.typeSymbolName()), 16, &ThemeColors::accentText,
                                 parent, {32, 32});
    badge->setAccessibleName(qs(event.typeLabel()));
    auto* line =
        Layouting::Row{badge, text, Layouting::Stretch{}, figures}.spacing(12).emerge(parent);
    static_cast<QHBoxLayout*>(line->layout())->insertSpacing(3, 12);
    line->setAccessibleName(qs(event.typeLabel()));
    line->layout()->setContentsMargins(0, 4, 0, 4);
    return line;
}

ActivityHistoryView::ActivityHistoryView(ActivityHistoryModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(24, 24, 24, 24);
    m_layout->setSpacing(16);
    connect(m_model, &ActivityHistoryModel::changed, this, &ActivityHistoryView::sync);
    sync();
}

void ActivityHistoryView::sync()
{
    // A new filter redraws the chips and the table only, so the page keeps its place.
    using Phase = ActivityHistoryModel::Phase;
    const QString key = QString::number(int(m_model->phase())) + '|' +
                        QString::number(int(m_model->mode().mode())) + '|' + m_model->errorText() +
                        '|' + QString::number(qulonglong(m_model->eventsVersion())) + '|' +
                        QString::number(qulonglong(m_model->historiesVersion()));
    const bool advancedShown = m_history && m_model->phase() == Phase::loaded &&
                               m_model->mode().mode() == PageMode::advanced;
    if (key == m_shown && advancedShown) {
        auto* card = static_cast<QVBoxLayout*>(m_history->parentWidget()->layout());
        const int at = card->indexOf(m_history);
        QWidget* fresh = historyList();
        card->insertWidget(at, fresh);
        m_history->hide();
        m_history->deleteLater();
        m_history = fresh;
        if (m_filters)
            m_filters->refresh();
    } else if (key != m_shown) {
        m_shown = key;
        rebuild();
    }
    scrollToPending();
}

void ActivityHistoryView::scrollToPending()
{
    if (!m_model->pendingScrollTarget() || m_model->mode().mode() != PageMode::advanced ||
        !m_history)
        return;
    const QString target = *m_model->pendingScrollTarget();
    m_model->consumePendingScroll();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            scrollToChapterWhenLaidOut(target, area);
            return;
        }
}

void ActivityHistoryView::rebuild()
{
    PageLifetime::clearLater(m_layout);
    m_history = nullptr;
    m_filters = nullptr;
    using Phase = ActivityHistoryModel::Phase;
    const Phase phase = m_model->phase();

    auto* header = new SectionHeader(QStringLiteral("Varnelle"), QStringLiteral("My Activity"),
                                     QStringLiteral("History of scans and cleanups"), this);
    header->setModeControl(new PageModeToggle(&m_model->mode(), header));
    if (phase != Phase::signedOut) {
        // The button itself is the trailing item, so the header lines its label up with the
        // layer switch's; the header keeps the width set on it.
        auto* refresh = new ThemedButton(QStringLiteral("Refresh"), ButtonStyle::secondary, header);
        refresh->setDesignWidth(120);
        connect(refresh, &QAbstractButton::clicked, m_model, &ActivityHistoryModel::load);
        header->addTrailing(refresh);
    }
    m_layout->addWidget(header);

    switch (phase) {
    case Phase::loading: {
        auto* card = new GlassCard(12, 16, this);
        auto* busy = new BusyIndicator(&ThemeColors::accent, card);
        card->contentLayout()->addWidget(
            Layouting::Row{Layouting::Stretch{}, busy, Layouting::Stretch{}}.spacing(8).emerge(
                card));
        card->contentLayout()->setContentsMargins(16, 40, 16, 40);
        m_layout->addWidget(card);
        break;
    }
    case Phase::signedOut: {
        auto* card = new GlassCard(12, 16, this);
        card->contentLayout()->setSpacing(12);
        card->contentLayout()->addWidget(new EmptyState(
            {EmptyStateContent::Kind::info, QStringLiteral("Sign in to sync"),
             QStringLiteral(
                 "Your scans and cleanups sync across all your devices once you sign in. "
                 "Varnelle works fully without an account — this only enables cross-device "
                 "history."),
             std::string("person.crop.circle.badge.plus")},
            card));
        auto* signIn =
            new ThemedButton(QStringLiteral("Sign in to sync"), ButtonStyle::primary, card);
        signIn->setDesignWidth(220);
        connect(signIn, &QAbstractButton::clicked, m_model, &ActivityHistoryModel::signIn);
        card->contentLayout()->addWidget(
            Layouting::Row{Layouting::Stretch{}, signIn, Layouting::Stretch{}}.spacing(8).emerge(
                card));
        m_layout->addWidget(card);
        break;
    }
    case Phase::empty: {
        auto* card = new GlassCard(12, 16, this);
        card->contentLayout()->addWidget(
            new EmptyState({EmptyStateContent::Kind::info, QStringLiteral("No activity yet"),
                            QStringLiteral("Scans and cleanups you run on any of your "
                                           "devices appear here."),
                            std::string("clock.arrow.circlepath")},
                           card));
        m_layout->addWidget(card);
        break;
    }
    case Phase::error: {
        auto* card = new GlassCard(12, 16, this);
        card->contentLayout()->setSpacing(12);
        card->contentLayout()->addWidget(
            new EmptyState({EmptyStateContent::Kind::info, QStringLiteral("Couldn’t load history"),
                            m_model->errorText(), std::string("exclamationmark.triangle")},
                           card));
        auto* again = new ThemedButton(QStringLiteral("Try again"), ButtonStyle::secondary, card);
        again->setDesignWidth(160);
        connect(again, &QAbstractButton::clicked, m_model, &ActivityHistoryModel::load);
        card->contentLayout()->addWidget(
            Layouting::Row{Layouting::Stretch{}, again, Layouting::Stretch{}}.spacing(8).emerge(
                card));
        m_layout->addWidget(card);
        break;
    }
    case Phase::loaded:
        m_layout->addWidget(m_model->mode().mode() == PageMode::advanced ? advancedLayer()
                                                                         : simpleLayer());
        break;
    }
    m_layout->addStretch(1);
}

QWidget* ActivityHistoryView::simpleLayer()
{
    auto* layer = new QWidget(this);
    auto* layout = Layouting::Column{}.spacing(16).attachTo(layer);
    const std::vector<ActivityEvent>& events = m_model->events();
    const std::int64_t reclaimed = m_model->reclaimed();
    const ThemeColors& c = ThemeHost::colorsFor(this);

    std::vector<VerdictSegment> segments;
    for (const ActivitySummary::Segment& s : ActivitySummary::segments(events))
        segments.push_back(
            {qs(rawValue(s.type)), qs(label(s.type)), s.value, c.rotation(s.position)});
    auto* donut = new VerdictDonut(std::move(segments), PageLayer::visualLarge, bytes(reclaimed),
                                   QStringLiteral("reclaimed so far"));
    QPointer<ActivityHistoryModel> model(m_model);
    VerdictAction refresh{QStringLiteral("Refresh history"), true, false, [model] {
                              if (model)
                                  model->load();
                          }};
    layout->addWidget(new VerdictCard(
        ActivitySummary::headline(events, reclaimed), ActivitySummary::support(events, reclaimed),
        refresh, PageLayer::advancedRouteTitle,
        [model] {
            if (model)
                model->showAdvanced();
        },
        donut, layer));

    std::vector<ChapterTileContent> tiles;
    for (const ActivitySummary::Tile& t :
         ActivitySummary::tiles(events, std::chrono::system_clock::now())) {
        const ActivityType type = t.type;
        tiles.emplace_back(qs(rawValue(type)), qs(label(type)), QString::number(t.count),
                           t.fraction, t.fact, c.rotation(t.position), t.hint, [model, type] {
                               if (model)
                                   model->openTile(type);
                           });
    }
    layout->addWidget(new ChapterTileGrid(std::move(tiles), layer));
    return layer;
}

QWidget* ActivityHistoryView::advancedLayer()
{
    auto* layer = new QWidget(this);
    auto* layout = Layouting::Column{}.spacing(16).attachTo(layer);
    QPointer<ActivityHistoryModel> model(m_model);
    m_filters = new AdvancedFilterRow(
        m_model->filterOptions(),
        ChoiceBinding{[model] { return model ? model->filter() : QStringLiteral("all"); },
                      [model](const QString& key) {
                          if (model)
                              model->setFilter(key);
                      }},
        {}, ChoiceBinding{[] { return QString(); }, [](const QString&) {}}, layer);
    layout->addWidget(m_filters);
    layout->addWidget(new ActivityTrends(m_model->trendsInput(), layer));

    auto* card = new GlassCard(12, 16, layer);
    card->setObjectName(ActivitySummary::historyChapter);
    card->contentLayout()->setSpacing(0);
    auto* eyebrow = Eyebrow::widget(QStringLiteral("History"), card);
    card->contentLayout()->addWidget(eyebrow);
    card->contentLayout()->addSpacing(8);
    card->contentLayout()->addWidget(
        new MonoColumnHeader({MonoColumn(QStringLiteral("Activity")),
                              MonoColumn(QStringLiteral("Reclaimed / when"), 130, Qt::AlignRight)},
                             card));
    m_history = historyList();
    m_history->setParent(card);
    card->contentLayout()->addWidget(m_history);
    layout->addWidget(card);

    layout->addWidget(new PlatformNoteCard(
        QStringLiteral("What this log records"),
        QStringList{QStringLiteral("This log lists what Varnelle did: your scans, cleanups, "
                                   "tune-ups and security checks."),
                    QStringLiteral("Your scans and cleanups sync across all your devices once "
                                   "you sign in. Varnelle works fully without an account — this "
                                   "only enables cross-device history.")},
        layer));
    return layer;
}

QWidget* ActivityHistoryView::historyList()
{
    auto* list = new QWidget(m_history ? m_history->parentWidget() : nullptr);
    auto* layout = Layouting::Column{}.spacing(0).attachTo(list);
    const std::vector<ActivityEvent> shown = m_model->filteredEvents();
    if (shown.empty()) {
        layout->addSpacing(12);
        layout->addWidget(new ThemedText(QStringLiteral("No runs of that kind are recorded yet."),
                                         AppFont::body(), &ThemeColors::muted, list));
        layout->addSpacing(12);
    }
    const Date now = std::chrono::system_clock::now();
    for (const ActivityEvent& event : shown) {
        layout->addWidget(makeActivityRow(event, now, list));
        if (event.id != shown.back().id)
            layout->addWidget(new Rule(list));
    }
    return list;
}

} // namespace varnelle
