/*
 * Builds the pieces the overview page is put together from: result and queued tiles, notices,
 * group headers, the score, summary and activity cards, the recommendations block, the scroll area
 * and the pre-scan stage. The builders read their tile, score, events or model once, as they run,
 * and connect to no change signals, so new data shows by building the piece again. Widgets are
 * parented to the caller's parent, so Qt frees them with it. Clicks travel the other way, through
 * lambdas that hold the bare HalvornModel pointer and call it. Object names such as "tile-…" and
 * "review-…" are set so that a piece can be found by name.
 */
#include "features/halvorn/HalvornViewParts.h"

#include "features/halvorn/HalvornModel.h"
#include "features/halvorn/PearlMark.h"
#include "features/halvorn/RecommendationsFeed.h"
#include "ui/charts/ScoreRing.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/GlassChip.h"
#include "ui/controls/SymbolButton.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/WholeRowsScrollArea.h"
#include "ui/scan/SectionCheckStatus.h"
#include "ui/scan/SectionEmblemTile.h"
#include "ui/surfaces/Divider.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/PaintKit.h"
#include "ui/surfaces/SkeletonBlock.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/text/Eyebrow.h"
#include "ui/text/FittedLine.h"
#include "ui/theme/AppFont.h"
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

namespace varnelle::HalvornViewParts {

using ColorRole = ThemedText::ColorRole;

// Both overloads read the bytes as UTF-8, which the dashes and other non-ASCII characters in
// captions rely on.
QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// A string_view need not end in a zero byte, so its length is passed along instead of letting Qt
// search for the end.
QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Turns a pointer to a ThemeColors member into a function that reads that member from whichever
// palette it is handed. The colour is looked up at each call, not fixed here, so one role serves
// different themes.
ColorRole role(QColor ThemeColors::*color)
{
    return [color](const ThemeColors& c) { return c.*color; };
}

// The shorthand the builders below use for themed text: they name a palette member and role()
// wraps it.
ThemedText* text(const QString& s, const QFont& font, QColor ThemeColors::*color, QWidget* parent,
                 ThemedText::Wrap wrap, Qt::Alignment alignment)
{
    return new ThemedText(s, font, role(color), parent, wrap, alignment);
}

// The label goes through Eyebrow::text first, so callers pass plain words and leave the styling of
// the text to Eyebrow.
ThemedText* eyebrow(const QString& label, QWidget* parent)
{
    return new ThemedText(
        Eyebrow::text(label), Eyebrow::font(),
        [](const ThemeColors& c) { return Eyebrow::color(c); }, parent,
        ThemedText::Wrap::singleLine);
}

// The layout comes back without a parent: the caller must add it to another layout or a widget,
// which then owns it. Margins are zeroed because these rows are nested in cards and frames that
// bring their own padding.
QHBoxLayout* row(int spacing)
{
    auto* h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    return h;
}

// The wash and border arguments are opacities of the section's tint, from 0 to 1; borderWidth is
// the line's thickness.
TintedFrame::TintedFrame(Section section, double radius, double wash, double border,
                         double borderWidth, QWidget* parent)
    : ThemedWidget(parent), m_section(section), m_radius(radius), m_wash(wash), m_border(border),
      m_borderWidth(borderWidth)
{
}

// Paints from the bottom up: the solid panel, the tint's wash over it, then the border. The wash
// is mostly transparent (0.16 for a result tile), so without the panel below it whatever lies
// behind the frame would show through. The colours are fetched at each paint.
void TintedFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = SectionTint::color(m_section, colors());
    const auto shape = PaintKit::continuousRoundedRect(QRectF(rect()), m_radius);
    p.fillPath(shape, colors().panel);
    p.fillPath(shape, PaintKit::withOpacity(tint, m_wash));
    PaintKit::strokeInside(p, QRectF(rect()), m_radius, m_borderWidth,
                           PaintKit::withOpacity(tint, m_border));
}

namespace {

// Maps a tile's flags to the status its emblem shows. A tile that can be reviewed is passed as
// actionable even when isActionable is false, so both cases look alike. The callers here pass
// false for isActive, since neither result nor queued tiles stand for the running check.
SectionCheckStatus visualState(const ScanResultTile& tile, bool isActive)
{
    return SectionCheckStatus::forTile(tile.isUnavailable, tile.failureNote.has_value(),
                                       tile.isSkipped, tile.isComplete,
                                       tile.isActionable || tile.hasReview, isActive);
}

} // namespace

// A notice of the results stage: a symbol beside one or two lines, on glass.
GlassCard* notice(const char* symbol, const QString& first, const std::optional<QString>& second,
                  QWidget* parent)
{
    auto* card = new GlassCard(12, 12, parent);
    auto* h = row(8);
    h->addWidget(new SymbolView(symbol, 16, role(&ThemeColors::accentText), card), 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    // With two lines the first is a heading in the foreground colour and the second explains it in
    // muted caption text. A single line is set as the muted caption itself, so a lone sentence
    // does not look like a title that lacks its body.
    if (second) {
        lines->addWidget(text(first, AppFont::subhead(), &ThemeColors::fg, card));
        lines->addWidget(text(*second, AppFont::caption(), &ThemeColors::muted, card));
    } else {
        lines->addWidget(text(first, AppFont::caption(), &ThemeColors::muted, card));
    }
    h->addLayout(lines, 1);
    card->contentLayout()->addLayout(h);
    return card;
}

// One result tile: emblem, title, include toggle, figure, caption and the Review control.
QWidget* resultTile(const ScanResultTile& tile, HalvornModel* model, QWidget* parent)
{
    auto* frame = new TintedFrame(tile.section, 12, 0.16, 0.40, 0.5, parent);
    frame->setObjectName(QStringLiteral("tile-%1").arg(qs(rawValue(tile.section))));
    frame->setAccessibleName(qs(tile.spokenSummary(false)));
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(8);
    const QString name = qs(title(tile.section));

    auto* head = row(8);
    // The emblem takes a finished colour, worked out here from the parent's theme, unlike the
    // texts, which take a role that is looked up later.
    head->addWidget(new SectionEmblemTile(tile.section, visualState(tile, false),
                                          SectionTint::color(tile.section, themeColors(parent)), 34,
                                          frame));
    head->addWidget(text(name, AppFont::system(12.5, QFont::DemiBold), &ThemeColors::fg, frame,
                         ThemedText::Wrap::singleLine),
                    1);
    // A tile gets the toggle when its section is both removable and counted; others show no
    // control, since there is nothing to include or leave out.
    if (tile.isRemovable && isCountedSection(tile.section)) {
        const bool on = tile.isIncluded;
        auto* toggle = new SymbolButton(on ? "checkmark.circle.fill" : "circle", 18,
                                        role(on ? &ThemeColors::accent : &ThemeColors::faint),
                                        QStringLiteral("Include %1").arg(name), frame);
        toggle->setObjectName(QStringLiteral("include-%1").arg(qs(rawValue(tile.section))));
        toggle->setCheckable(true);
        toggle->setChecked(on);
        const Section section = tile.section;
        // Queued, so setIncluded runs after the button has finished handling its click; if the
        // change leads to this tile being replaced, the button is not deleted in the middle of its
        // own signal. The value sent is the opposite of the state at build time: on a tile built
        // as included, two quick clicks both send false rather than cancelling each other. With
        // the model as context, the connection ends when the model is destroyed.
        QObject::connect(
            toggle, &QAbstractButton::clicked, model,
            [model, section, on] { model->setIncluded(section, !on); }, Qt::QueuedConnection);
        head->addWidget(toggle);
    }
    v->addLayout(head);

    // A failed check takes over the whole tile: the figure becomes "Couldn't check" in the warning
    // colour and the failure note replaces the caption. Those words may be cut when space runs
    // out, as they hold no number, while a real figure may not.
    const bool failed = tile.failureNote.has_value();
    // A figure shrinks rather than lose its number to a cut ("at least …").
    auto* figure = new FittedLine(
        failed ? QStringLiteral("Couldn't check") : qs(tile.value),
        AppFont::system(25, QFont::Bold), role(failed ? &ThemeColors::warn : &ThemeColors::fg), 0.6,
        failed ? FittedLine::Cut::belowMinimum : FittedLine::Cut::never, frame);
    figure->setObjectName(QStringLiteral("tile-figure-%1").arg(qs(rawValue(tile.section))));
    v->addWidget(figure);
    v->addWidget(text(qs(failed ? *tile.failureNote : tile.caption),
                      AppFont::system(12.5, QFont::Normal), &ThemeColors::muted, frame));
    if (tile.hasReview) {
        // The section is copied because the callback outlives this function and must not hold the
        // tile reference. The model is held as a bare pointer, so it has to outlive the chip's
        // last click.
        const Section section = tile.section;
        auto* review = new GlassChip(
            QStringLiteral("Review"), std::nullopt, false,
            [model, section] { model->reviewSection(section); }, frame);
        review->setObjectName(QStringLiteral("review-%1").arg(qs(rawValue(section))));
        review->setAccessibleName(QStringLiteral("Review %1").arg(name));
        review->setKind(GlassChip::Kind::command);
        v->addWidget(review, 0, Qt::AlignLeft);
    }
    // Takes up spare height at the bottom, so a tile stretched to match a taller neighbour keeps
    // its contents at the top.
    v->addStretch();
    // A graphics effect on the frame fades everything inside it too, emblem and texts alike. The
    // frame takes ownership of the effect.
    if (tile.isSkipped) {
        auto* fade = new QGraphicsOpacityEffect(frame);
        fade->setOpacity(0.7);
        frame->setGraphicsEffect(fade);
    }
    return frame;
}

// A tile of the scanning stage's queue column: emblem, title and what is known so far.
QWidget* queuedTile(const ScanResultTile& tile, QWidget* parent)
{
    auto* card = new GlassCard(12, 8, parent);
    card->setObjectName(QStringLiteral("queued-%1").arg(qs(rawValue(tile.section))));
    card->setAccessibleName(qs(tile.spokenSummary(false)));
    // Worked out once and used twice: for the emblem, and below to decide whether the card is
    // faded.
    const auto state = visualState(tile, false);
    auto* h = row(8);
    h->addWidget(new SectionEmblemTile(
        tile.section, state, SectionTint::color(tile.section, themeColors(parent)), 38, card));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(text(qs(title(tile.section)), AppFont::caption(), &ThemeColors::fg, card,
                          ThemedText::Wrap::singleLine));
    const QFont small = AppFont::system(11, QFont::Normal);
    const QFont smallMono = AppFont::monospaced(11, QFont::Normal);
    // The order decides which state wins. A check that failed after finding something shows the
    // failure, not the partial finding, and a skipped one says so whatever else is set. "queued"
    // is what remains when there is no failure, skip or finding yet.
    if (tile.failureNote) {
        lines->addWidget(text(QStringLiteral("Couldn't check"), AppFont::subhead(),
                              &ThemeColors::warn, card, ThemedText::Wrap::singleLine));
        lines->addWidget(text(qs(*tile.failureNote), small, &ThemeColors::muted, card));
    } else if (tile.isSkipped) {
        lines->addWidget(text(QStringLiteral("not in this scan"), smallMono, &ThemeColors::muted,
                              card, ThemedText::Wrap::singleLine));
    } else if (tile.hasFinding) {
        lines->addWidget(text(qs(tile.value), AppFont::subhead(), &ThemeColors::fg, card,
                              ThemedText::Wrap::singleLine));
        // A finding can arrive before its check is done. A caption of "in 3 places" then reads "in
        // 3 places — still finding" until isComplete is set, so a partial figure is not taken for
        // the final one.
        lines->addWidget(
            text(qs(tile.isComplete ? tile.caption : tile.caption + " — still finding"), small,
                 &ThemeColors::muted, card));
    } else {
        lines->addWidget(text(QStringLiteral("queued"), smallMono, &ThemeColors::muted, card,
                              ThemedText::Wrap::singleLine));
    }
    h->addLayout(lines, 1);
    card->contentLayout()->addLayout(h);
    // Completed and failed checks stand at full strength, because their outcome is settled. Any
    // other kind, a partial finding included, is faded to 0.74.
    const bool full = state.kind() == SectionCheckStatus::Kind::completed ||
                      state.kind() == SectionCheckStatus::Kind::failed;
    if (!full) {
        auto* fade = new QGraphicsOpacityEffect(card);
        fade->setOpacity(0.74);
        card->setGraphicsEffect(fade);
    }
    return card;
}

QWidget* groupHeader(const QString& title, const std::optional<QString>& trailing, QWidget* parent)
{
    auto* host = new QWidget(parent);
    auto* h = new QHBoxLayout(host);
    h->setContentsMargins(0, 4, 0, 0);
    h->setSpacing(4);
    h->addWidget(eyebrow(title, host));
    h->addStretch();
    // Without a trailing figure no label is made at all, so a lookup for "groupTotal" under this
    // header finds nothing.
    if (trailing) {
        auto* figure = text(*trailing, AppFont::monospaced(11, QFont::Normal),
                            &ThemeColors::accentText, host, ThemedText::Wrap::singleLine);
        figure->setObjectName(QStringLiteral("groupTotal"));
        h->addWidget(figure);
    }
    return host;
}

namespace {

// One event: its type's symbol beside the summary, which may wrap, and a single line with type and
// time. The symbol is aligned to the top so that it stays by the first line of a long summary.
QWidget* activityRow(const ActivityEvent& event, QWidget* parent)
{
    auto* host = new QWidget(parent);
    auto* h = new QHBoxLayout(host);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(new SymbolView(std::string(event.typeSymbolName()), 16,
                                role(&ThemeColors::accentText), host),
                 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(text(qs(event.summary), AppFont::body(), &ThemeColors::fg, host));
    // The event's time is counted in whole milliseconds since its clock's epoch, which Qt reads as
    // the Unix epoch; anything finer than a millisecond is dropped.
    const auto when = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(event.at.time_since_epoch()).count());
    // Shown in local time on a 12-hour clock and without the year: an event of type "Scan" at five
    // past two in the afternoon reads "Scan · Mar 4, 2:05 PM".
    lines->addWidget(text(qs(event.typeLabel()) + QStringLiteral(" · ") +
                              when.toLocalTime().toString(QStringLiteral("MMM d, h:mm AP")),
                          AppFont::caption(), &ThemeColors::muted, host,
                          ThemedText::Wrap::singleLine));
    h->addLayout(lines, 1);
    return host;
}

} // namespace

// Rows are taken from the front of the list in the order given, with no sorting here, so the
// caller decides which events count as the latest. needsSignIn matters only while the list is
// empty, where it picks between the two explanations; with events present it is ignored.
GlassCard* lastRunCard(const std::vector<ActivityEvent>& events, bool needsSignIn, QWidget* parent)
{
    auto* card = new GlassCard(12, 16, parent);
    card->setObjectName(QStringLiteral("lastRun"));
    card->contentLayout()->setSpacing(12);
    card->addContent(eyebrow(QStringLiteral("Last activity"), card));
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
    // At most three rows, with a divider between neighbours but none after the last. Five events
    // give three rows and two dividers; one event gives a row and no divider.
    const std::size_t shown = std::min<std::size_t>(events.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        card->contentLayout()->addWidget(activityRow(events[i], card));
        if (i + 1 < shown)
            card->contentLayout()->addWidget(new Divider(card));
    }
    return card;
}

namespace {
// The side column's width at a text scale of 1; sideWidth() multiplies it by the current scale.
constexpr int kSideWidth = 300;
} // namespace

// The side column at the desktop's text size: it widens with larger text so that its cards'
// words and buttons keep fitting.
int sideWidth()
{
    // Rounded to the nearest whole number, not cut: at a text scale of 1.25 the column is 375
    // wide.
    return static_cast<int>(std::lround(kSideWidth * AppFont::textScale()));
}

namespace {
// The width at which a side card's body text is measured. At a text scale of 1 it is 300 - 32 =
// 268, at 1.25 it is 375 - 32 = 343. If the column's width or the cards' padding changes, this
// must follow, or the heights worked out from it no longer match the real wrapping.
int cardInner()
{
    return sideWidth() - 32;
}
// The width at which the status words are measured to reserve their height beside the ring.
constexpr int kStatusWidth = 100;
// Narrower than the design's 140 so "Device health" and the status fit beside it in the column.
constexpr double kRingDiameter = 120;
} // namespace

// An absent score means it is still being worked out: the same card is built with "Computing…" as
// the status and a faded ring, so its layout stays much the same once the score arrives.
GlassCard* scoreCard(const std::optional<HealthScore>& score, QWidget* parent)
{
    auto* card = new GlassCard(12, 16, parent);
    card->setObjectName(QStringLiteral("scoreCard"));
    // The ring's glow margin is part of its widget, so the row's own gap stays small.
    auto* h = row(8);
    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    left->addWidget(eyebrow(QStringLiteral("Device health"), card));
    auto* status = text(score ? qs(label(score->status)) : QStringLiteral("Computing…"),
                        AppFont::heading(), &ThemeColors::fg, card);
    status->setObjectName(QStringLiteral("scoreStatus"));
    left->addWidget(status);
    // Reserves the height the status needs when wrapped at kStatusWidth, so a longer status is not
    // squeezed down to one line. It has to follow the setting of text and font, as both decide the
    // height.
    status->setMinimumHeight(status->heightForWidth(kStatusWidth));
    h->addLayout(left, 1);
    // The placeholder's 0 and attention status only fill the constructor's arguments; "Computing…"
    // is passed as its text so that the zero is not read as a score.
    auto* ring = score ? new ScoreRing(static_cast<int>(score->value), score->status, kRingDiameter,
                                       std::nullopt, card)
                       : new ScoreRing(0, HealthStatus::attention, kRingDiameter,
                                       QStringLiteral("Computing…"), card);
    // Pins the ring to its own preferred size, so the text column beside it takes up any change in
    // width.
    ring->setFixedSize(ring->sizeHint());
    if (!score) {
        // A neutral placeholder where the ring will appear.
        auto* fade = new QGraphicsOpacityEffect(ring);
        fade->setOpacity(0.35);
        ring->setGraphicsEffect(fade);
    }
    h->addWidget(ring, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(h);
    return card;
}

// fromModel changes both the heading and the sparkles symbol, so generated text is marked as such.
// generating adds a small spinner at the row's far end while the summary passed in stays readable
// below.
GlassCard* summaryCard(const QString& summary, bool fromModel, bool generating, QWidget* parent)
{
    auto* card = new GlassCard(12, 16, parent);
    card->setObjectName(QStringLiteral("summaryCard"));
    card->contentLayout()->setSpacing(8);
    const QString label = fromModel ? QStringLiteral("AI Summary") : QStringLiteral("Summary");
    auto* head = row(4);
    head->addWidget(eyebrow(label, card));
    if (fromModel)
        head->addWidget(new SymbolView("sparkles", 11, role(&ThemeColors::accentText), card));
    head->addStretch();
    if (generating) {
        auto* busy = new BusyIndicator(role(&ThemeColors::accent), card);
        busy->setObjectName(QStringLiteral("summaryWriting"));
        busy->setFixedSize(12, 12);
        busy->setAccessibleName(QStringLiteral("Writing the summary"));
        head->addWidget(busy);
    }
    card->contentLayout()->addLayout(head);
    auto* body = text(summary, AppFont::body(), &ThemeColors::fg, card);
    body->setObjectName(QStringLiteral("summary"));
    // The column has a fixed width, so the wrapped text's height is known here.
    body->setMinimumHeight(body->heightForWidth(cardInner()));
    card->contentLayout()->addWidget(body);
    // The card carries its label and the full summary for screen readers, since the eyebrow and
    // body are separate widgets inside it.
    card->setAccessibleName(label);
    card->setAccessibleDescription(summary);
    return card;
}

// Shows one of four bodies, tested in this order: a skeleton during analysis, the feed, "You're
// all set" after a scan without findings, and an invitation to scan. Analysis comes first, so
// older tips give way to the skeleton while new ones are worked out. hasScanned separates "nothing
// found" from "never looked", which would otherwise both be an empty list.
QWidget* recommendationsSection(HalvornModel* model, QWidget* parent)
{
    auto* host = new QWidget(parent);
    host->setObjectName(QStringLiteral("recommendations"));
    auto* v = new QVBoxLayout(host);
    v->setContentsMargins(0, 0, 0, 4);
    v->setSpacing(12);
    const auto& recs = model->recommendations();
    auto* head = row(8);
    head->addWidget(eyebrow(QStringLiteral("Recommendations"), host));
    head->addStretch();
    // The count depends on the list alone, so it can stand above the skeleton while analysis runs.
    // One entry reads "1 tip", three read "3 tips".
    if (!recs.empty()) {
        const auto n = recs.size();
        head->addWidget(text(QStringLiteral("%1 %2").arg(n).arg(n == 1 ? "tip" : "tips"),
                             AppFont::caption(), &ThemeColors::muted, host,
                             ThemedText::Wrap::singleLine));
    }
    v->addLayout(head);
    if (model->isAnalyzing()) {
        auto* card = new GlassCard(12, 16, host);
        card->contentLayout()->addWidget(
            new SkeletonList(3, QStringLiteral("Analyzing your device…"), card));
        v->addWidget(card);
    } else if (!recs.empty()) {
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
        // With the model as context, the connection goes when the model is destroyed, so the
        // button cannot call into a dead one.
        QObject::connect(start, &QAbstractButton::clicked, model,
                         [model] { model->startGuidedScan(); });
        card->contentLayout()->addWidget(start, 0, Qt::AlignHCenter);
        v->addWidget(card);
    }
    return host;
}

// Wraps the content in a vertical scroll area and takes it over: setWidget makes the content a
// child of the scroll area, so the caller must not delete it separately.
QScrollArea* scroller(QWidget* content, QWidget* parent)
{
    // Its first view ends between lines, not through words.
    auto* scroll = new WholeRowsScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::ClickFocus); // a container, not a Tab stop
    // The content is resized to the viewport's width, so its texts wrap to fit. With the
    // horizontal bar off, anything whose minimum width exceeds the viewport is cut at the edge.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    // Clear, with the window's own thin scroll bar (a sheet that reached the bar would draw
    // Qt's default one).
    scroll->setStyleSheet(ScrollBarStyle::clearScrollAreaSheet());
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// The mark is kept as a plain pointer and used on each resize, so it must live as long as this
// stage gets resize events.
PreScanStage::PreScanStage(PearlMark* mark, QWidget* parent) : QWidget(parent), m_mark(mark) {}

// Sizes the mark from the height left over by the words. Before a layout is set there is no
// minimum to ask for, so the design's 188 stands in for it.
void PreScanStage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The words, picker and chips keep what they need (188 points at the design's text
    // size, more with a larger desktop font); the mark takes the rest, up to 396.
    const double words = layout() ? std::max(layout()->minimumSize().height(), 188) : 188;
    // Clamped to 0 to 396, so a stage shorter than its words gives 0, not a negative size. With
    // 188 for the words, a height of 500 leaves 312, and a height of 700 leaves 512, which is
    // capped at 396.
    const double s = std::min(std::max(height() - words, 0.0), 396.0);
    // The second measure keeps the mark's 115:99 proportion: 396 gives 460.
    m_mark->setMarkSize(s, s * 115.0 / 99.0);
    // Below 72 the mark is hidden rather than drawn tiny. With 188 for the words, that happens
    // when the stage is less than 260 high; it comes back once there is room again.
    m_mark->setVisible(s >= 72);
}

} // namespace varnelle::HalvornViewParts
