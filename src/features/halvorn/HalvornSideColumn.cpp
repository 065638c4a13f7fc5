/*
 * Builds widget trees for a side column and a recommendations band from values read once, while
 * building. Each builder makes its card or host under the given parent, fills it from top to
 * bottom and returns it; nothing here updates a card afterwards, so new data is shown by building
 * again. The recommendations band is the one part that talks to the model, reading its state to
 * pick a layout and sending clicks back to it. The score and summary cards reserve height for
 * wrapped text from a width known in advance, and the summary's follows the text scale through
 * sideWidth().
 */
#include "features/halvorn/HalvornSideColumn.h"

#include "features/halvorn/HalvornModel.h"
#include "features/halvorn/PearlMark.h"
#include "features/halvorn/RecommendationsFeed.h"
#include "ui/charts/ScoreRing.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/GlassChip.h"
#include "ui/controls/SymbolButton.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/scan/SectionCheckStatus.h"
#include "ui/scan/SectionEmblemTile.h"
#include "ui/surfaces/Divider.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/SkeletonBlock.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/text/Eyebrow.h"
#include "ui/text/FittedLine.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ScrollBarStyle.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace varnelle::HalvornSideColumn {

namespace {

// The text column takes all the stretch, so the symbol keeps its own width and stays level with
// the first line when a long summary wraps. The second line is held to a single line.
QWidget* activityRow(const ActivityEvent& event, QWidget* parent)
{
    auto* host = new QWidget(parent);
    auto* h = Layouting::Row{}.spacing(10).attachTo(host);
    h->addWidget(
        new SymbolView(std::string(event.typeSymbolName()), 16, &ThemeColors::accentText, host), 0,
        Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(new ThemedText(qs(event.summary), AppFont::body(), &ThemeColors::fg, host));
    // QDateTime counts milliseconds since the epoch, so the event's finer clock ticks are cut off
    // here; the row shows minutes at most, and the loss never appears.
    const auto when = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(event.at.time_since_epoch()).count());
    // The AP marker switches the hour to the twelve-hour clock: an event at 15:05 local time ends
    // in "3:05 PM". The year is not shown.
    lines->addWidget(new ThemedText(
        qs(event.typeLabel()) + QStringLiteral(" · ") +
            when.toLocalTime().toString(QStringLiteral("MMM d, h:mm AP")),
        AppFont::caption(), &ThemeColors::muted, host, ThemedText::Wrap::singleLine));
    h->addLayout(lines, 1);
    return host;
}

} // namespace

// Rows follow the order of `events` and nothing is sorted here, so the caller's order decides
// which three appear. `needsSignIn` matters only when the list is empty.
GlassCard* lastRunCard(const std::vector<ActivityEvent>& events, bool needsSignIn, QWidget* parent)
{
    auto* card = new GlassCard(12, 16, parent);
    card->setObjectName(QStringLiteral("lastRun"));
    card->contentLayout()->setSpacing(12);
    card->addContent(Eyebrow::widget(QStringLiteral("Last activity"), card));
    if (events.empty()) {
        // Without an account nothing is kept, however many scans ran: say so.
        const EmptyStateContent content =
            needsSignIn
                ? EmptyStateContent{EmptyStateContent::Kind::info,
                                    QStringLiteral("History needs sign-in"),
                                    QStringLiteral("Varnelle keeps a history of your scans and "
                                                   "cleanups once you sign in. Everything else "
                                                   "works without an account."),
                                    "person.crop.circle.badge.plus"}
                : EmptyStateContent{EmptyStateContent::Kind::info,
                                    QStringLiteral("No activity yet"),
                                    QStringLiteral("Run a scan to see your maintenance "
                                                   "history here."),
                                    "clock.arrow.circlepath"};
        auto* empty = new EmptyState(content, card);
        // 140 points tall, or taller where its words need more (the sign-in note, large text).
        empty->setMinimumHeight(140);
        card->contentLayout()->addWidget(empty);
        return card;
    }
    // At most three rows, with a divider between neighbours and none after the last: five events
    // give three rows and two dividers, one event gives one row and no divider.
    const std::size_t shown = std::min<std::size_t>(events.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        card->contentLayout()->addWidget(activityRow(events[i], card));
        if (i + 1 < shown)
            card->contentLayout()->addWidget(new Divider(card));
    }
    return card;
}

namespace {
constexpr int kSideWidth = 300;
} // namespace

// The side column at the desktop's text size: it widens with larger text so that its cards'
// words and buttons keep fitting.
int sideWidth()
{
    // Rounded to the nearest whole pixel: 300 at a text scale of 1, 375 at 1.25.
    return static_cast<int>(std::lround(kSideWidth * AppFont::textScale()));
}

namespace {
// The 32 is twice the 16 that the cards here pass to GlassCard, once for each side, so the two
// must change together. At a text scale of 1 this gives 268.
int cardInner()
{
    return sideWidth() - 32;
}
// The width assumed for the status when its height is reserved. At a text scale of 1 the card has
// 268 inside; the ring's 120 and the gap of 8 leave 140, and the ring's glow margin takes some of
// that.
constexpr int kStatusWidth = 100;
// Narrower than the design's 140 so "Device health" and the status fit beside it in the column.
constexpr double kRingDiameter = 120;
} // namespace

GlassCard* scoreCard(const std::optional<HealthScore>& score, QWidget* parent)
{
    auto* card = new GlassCard(12, 16, parent);
    card->setObjectName(QStringLiteral("scoreCard"));
    // The ring's glow margin is part of its widget, so the row's own gap stays small.
    auto* h = Layouting::Row{}.spacing(8).layout();
    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    left->addWidget(Eyebrow::widget(QStringLiteral("Device health"), card));
    auto* status = new ThemedText(score ? qs(label(score->status)) : QStringLiteral("Computing…"),
                                  AppFont::heading(), &ThemeColors::fg, card);
    status->setObjectName(QStringLiteral("scoreStatus"));
    left->addWidget(status);
    // Reserves the height the status needs when it wraps at the assumed width, so a longer status
    // is not cut off. It has to come after the text and font are set, since both decide the
    // height.
    status->setMinimumHeight(status->heightForWidth(kStatusWidth));
    h->addLayout(left, 1);
    // Without a score, the zero and the attention status only fill the ring's arguments and are
    // not a reading of the device; the words "Computing…" go with them.
    auto* ring = score ? new ScoreRing(static_cast<int>(score->value), score->status, kRingDiameter,
                                       std::nullopt, card)
                       : new ScoreRing(0, HealthStatus::attention, kRingDiameter,
                                       QStringLiteral("Computing…"), card);
    // Fixed at its own hint, which includes the glow margin, so the row can neither stretch nor
    // squeeze the ring.
    ring->setFixedSize(ring->sizeHint());
    if (!score) {
        // A neutral placeholder where the ring will appear.
        auto* fade = new QGraphicsOpacityEffect(ring);
        // The effect dims everything the ring paints, its text included. The ring takes ownership
        // of the effect when it is set.
        fade->setOpacity(0.35);
        ring->setGraphicsEffect(fade);
    }
    h->addWidget(ring, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(h);
    return card;
}

// `fromModel` chooses the heading and the sparkles beside it. `generating` only adds the busy
// indicator: the text in `summary` stays readable while another is being written, so the caller
// passes words worth showing in both states.
GlassCard* summaryCard(const QString& summary, bool fromModel, bool generating, QWidget* parent)
{
    auto* card = new GlassCard(12, 16, parent);
    card->setObjectName(QStringLiteral("summaryCard"));
    card->contentLayout()->setSpacing(8);
    const QString label = fromModel ? QStringLiteral("AI Summary") : QStringLiteral("Summary");
    auto* head = Layouting::Row{}.spacing(4).layout();
    head->addWidget(Eyebrow::widget(label, card));
    if (fromModel)
        head->addWidget(new SymbolView("sparkles", 11, &ThemeColors::accentText, card));
    head->addStretch();
    if (generating) {
        auto* busy = new BusyIndicator(&ThemeColors::accent, card);
        busy->setObjectName(QStringLiteral("summaryWriting"));
        busy->setFixedSize(12, 12);
        // The indicator shows no words, so a screen reader depends on this name to tell what is in
        // progress.
        busy->setAccessibleName(QStringLiteral("Writing the summary"));
        head->addWidget(busy);
    }
    card->contentLayout()->addLayout(head);
    auto* body = new ThemedText(summary, AppFont::body(), &ThemeColors::fg, card);
    body->setObjectName(QStringLiteral("summary"));
    // The column has a fixed width, so the wrapped text's height is known here.
    body->setMinimumHeight(body->heightForWidth(cardInner()));
    card->contentLayout()->addWidget(body);
    // The card itself carries the heading as its name and the whole text as its description, so
    // assistive tools can read the summary from the card alone.
    card->setAccessibleName(label);
    card->setAccessibleDescription(summary);
    return card;
}

// `model` must not be null: it is read straight away, and the feed and the start button call it
// later.
QWidget* recommendationsSection(HalvornModel* model, QWidget* parent)
{
    auto* host = new QWidget(parent);
    host->setObjectName(QStringLiteral("recommendations"));
    auto* v = Layouting::Column{}.spacing(12).margins(0, 0, 0, 4).attachTo(host);
    const auto& recs = model->recommendations();
    auto* head = Layouting::Row{}.spacing(8).layout();
    head->addWidget(Eyebrow::widget(QStringLiteral("Recommendations"), host));
    head->addStretch();
    if (!recs.empty()) {
        const auto n = recs.size();
        // Only a count of one takes the singular: "1 tip", "3 tips". An empty list shows no count
        // at all.
        head->addWidget(new ThemedText(QStringLiteral("%1 %2").arg(n).arg(n == 1 ? "tip" : "tips"),
                                       AppFont::caption(), &ThemeColors::muted, host,
                                       ThemedText::Wrap::singleLine));
    }
    v->addLayout(head);
    // The order of these tests decides what is shown. A running analysis hides tips already held,
    // and tips win over both empty states. With no tips, hasScanned() separates a scan that found
    // nothing to flag from a device not scanned yet, which gets the start button instead.
    if (model->isAnalyzing()) {
        auto* card = new GlassCard(12, 16, host);
        card->contentLayout()->addWidget(
            new SkeletonList(3, QStringLiteral("Analyzing your device…"), card));
        v->addWidget(card);
    } else if (!recs.empty()) {
        // The callback holds a plain pointer to the model, so the model has to outlive the feed.
        v->addWidget(new RecommendationsFeed(
            recs, [model](const Recommendation& r) { model->handle(r); }, host));
    } else if (model->hasScanned()) {
        auto* card = new GlassCard(12, 16, host);
        auto* empty =
            new EmptyState({EmptyStateContent::Kind::clean, QStringLiteral("You're all set"),
                            QStringLiteral("Varnelle scanned your device and didn't "
                                           "find anything worth flagging right now."),
                            "checkmark.seal.fill"},
                           card);
        empty->setMinimumHeight(160);
        card->contentLayout()->addWidget(empty);
        v->addWidget(card);
    } else {
        auto* card = new GlassCard(12, 16, host);
        card->contentLayout()->setSpacing(12);
        card->contentLayout()->addWidget(new EmptyState(
            {EmptyStateContent::Kind::info, QStringLiteral("Get personalized recommendations"),
             QStringLiteral("Run a scan and Varnelle will suggest the highest-impact things you "
                            "can do — based only on what it really finds on your device."),
             "wand.and.stars"},
            card));
        auto* start = new ThemedButton(QStringLiteral("Let's tune up your device"),
                                       ButtonStyle::primary, card);
        start->setObjectName(QStringLiteral("startRecommendations"));
        start->setDesignMaximumWidth(320);
        // Passing the model as the context object ends the connection when the model is destroyed,
        // so a late click cannot reach a dangling pointer.
        QObject::connect(start, &QAbstractButton::clicked, model,
                         [model] { model->startGuidedScan(); });
        // With an alignment given, the layout leaves the button at its preferred width in the
        // middle instead of stretching it across the card.
        card->contentLayout()->addWidget(start, 0, Qt::AlignHCenter);
        v->addWidget(card);
    }
    return host;
}

} // namespace varnelle::HalvornSideColumn
