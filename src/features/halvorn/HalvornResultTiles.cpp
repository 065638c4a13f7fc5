/*
 * Builds the widgets that show a guided scan's sections: full result tiles, the smaller tiles of
 * the scanning queue, notices and group headers. Each tile is a snapshot of the ScanResultTile it
 * is built from and does not update itself, so a changed result needs a new widget. Both kinds of
 * tile get their emblem's state from one helper, which keeps them in agreement. Clicks go to
 * HalvornModel, which owns the state; nothing is stored here. Object names end in the section's
 * raw value, so a section's controls can be looked up.
 */
#include "features/halvorn/HalvornResultTiles.h"

#include "features/halvorn/HalvornModel.h"
#include "features/halvorn/PearlMark.h"
#include "features/halvorn/RecommendationsFeed.h"
#include "ui/charts/ScoreRing.h"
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

namespace varnelle::HalvornResultTiles {

// The wash and border arguments are opacities of the section's tint, and borderWidth is the line's
// thickness. The result tile passes 0.16, 0.40 and 0.5, which gives a faint fill inside a stronger
// thin line.
TintedFrame::TintedFrame(Section section, double radius, double wash, double border,
                         double borderWidth, QWidget* parent)
    : ThemedWidget(parent), m_section(section), m_radius(radius), m_wash(wash), m_border(border),
      m_borderWidth(borderWidth)
{
}

void TintedFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Looked up on each paint, so the frame uses the theme's current colours without being
    // rebuilt.
    const QColor tint = SectionTint::color(m_section, colors());
    const auto shape = PaintKit::continuousRoundedRect(QRectF(rect()), m_radius);
    // The order matters: the panel colour goes down first and the translucent tint over it, so the
    // tint blends with the panel. The border comes last, or the fills would cover it.
    p.fillPath(shape, colors().panel);
    p.fillPath(shape, PaintKit::withOpacity(tint, m_wash));
    PaintKit::strokeInside(p, QRectF(rect()), m_radius, m_borderWidth,
                           PaintKit::withOpacity(tint, m_border));
}

namespace {

SectionCheckStatus visualState(const ScanResultTile& tile, bool isActive)
{
    // Something to act on and something to review count as one and the same state for the emblem.
    // The facts are handed over as they are, and SectionCheckStatus decides which of them wins
    // when several hold.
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
    auto* h = Layouting::Row{}.spacing(8).layout();
    h->addWidget(new SymbolView(symbol, 16, &ThemeColors::accentText, card), 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    // With two lines the first is a heading and the second its muted detail. A single line takes
    // the muted caption style instead, so a short notice does not look like a heading without a
    // body.
    if (second) {
        lines->addWidget(new ThemedText(first, AppFont::subhead(), &ThemeColors::fg, card));
        lines->addWidget(new ThemedText(*second, AppFont::caption(), &ThemeColors::muted, card));
    } else {
        lines->addWidget(new ThemedText(first, AppFont::caption(), &ThemeColors::muted, card));
    }
    h->addLayout(lines, 1);
    card->contentLayout()->addLayout(h);
    return card;
}

// One result tile: emblem, title, include toggle, figure, caption and the Review control.
QWidget* resultTile(const ScanResultTile& tile, HalvornModel* model, QWidget* parent)
{
    // In order: corner radius 12, wash 0.16, border opacity 0.40 and border width 0.5.
    auto* frame = new TintedFrame(tile.section, 12, 0.16, 0.40, 0.5, parent);
    frame->setObjectName(QStringLiteral("tile-%1").arg(qs(rawValue(tile.section))));
    frame->setAccessibleName(qs(tile.spokenSummary(false)));
    auto* v = Layouting::Column{}.spacing(8).margins(12, 12, 12, 12).attachTo(frame);
    const QString name = qs(title(tile.section));

    auto* head = Layouting::Row{}.spacing(8).layout();
    // The emblem is given a tint worked out now from the parent's theme, unlike the frame, which
    // looks its own up when it paints.
    head->addWidget(new SectionEmblemTile(tile.section, visualState(tile, false),
                                          SectionTint::color(tile.section, themeColors(parent)), 34,
                                          frame));
    // The stretch of 1 gives the title the spare width, which pushes the toggle, when there is
    // one, to the right edge.
    head->addWidget(new ThemedText(name, AppFont::system(12.5, QFont::DemiBold), &ThemeColors::fg,
                                   frame, ThemedText::Wrap::singleLine),
                    1);
    // Only sections that can be removed from and that count towards the totals can be included or
    // left out. Others get no toggle.
    if (tile.isRemovable && isCountedSection(tile.section)) {
        // Fixed when the tile is built. A click asks for the opposite of this value: a tile built
        // as included sends setIncluded(section, false). The tile must therefore be rebuilt after
        // the change, or the next click would send the same request again.
        const bool on = tile.isIncluded;
        auto* toggle = new SymbolButton(on ? "checkmark.circle.fill" : "circle", 18,
                                        on ? &ThemeColors::accent : &ThemeColors::faint,
                                        QStringLiteral("Include %1").arg(name), frame);
        toggle->setObjectName(QStringLiteral("include-%1").arg(qs(rawValue(tile.section))));
        toggle->setCheckable(true);
        toggle->setChecked(on);
        const Section section = tile.section;
        // Queued, so the button has finished handling its click before the model acts. A change in
        // the model can lead to the tiles being replaced, and a direct call could then delete the
        // button while its own signal is still being delivered.
        QObject::connect(
            toggle, &QAbstractButton::clicked, model,
            [model, section, on] { model->setIncluded(section, !on); }, Qt::QueuedConnection);
        head->addWidget(toggle);
    }
    v->addLayout(head);

    // A failure takes over the figure, its colour and the caption below together, so a failed
    // section never shows a number that could be taken for a result. The note is read only when it
    // is present.
    const bool failed = tile.failureNote.has_value();
    // A figure shrinks rather than lose its number to a cut ("at least …").
    auto* figure = new FittedLine(
        failed ? QStringLiteral("Couldn't check") : qs(tile.value),
        AppFont::system(25, QFont::Bold), failed ? &ThemeColors::warn : &ThemeColors::fg, 0.6,
        failed ? FittedLine::Cut::belowMinimum : FittedLine::Cut::never, frame);
    figure->setObjectName(QStringLiteral("tile-figure-%1").arg(qs(rawValue(tile.section))));
    v->addWidget(figure);
    v->addWidget(new ThemedText(qs(failed ? *tile.failureNote : tile.caption),
                                AppFont::system(12.5, QFont::Normal), &ThemeColors::muted, frame));
    if (tile.hasReview) {
        // The chip's callback holds the model as a plain pointer, so the model has to outlive the
        // tile. The section is copied because the tile data is only borrowed for this call.
        const Section section = tile.section;
        auto* review = new GlassChip(
            QStringLiteral("Review"), std::nullopt, false,
            [model, section] { model->reviewSection(section); }, frame);
        review->setObjectName(QStringLiteral("review-%1").arg(qs(rawValue(section))));
        review->setAccessibleName(QStringLiteral("Review %1").arg(name));
        review->setKind(GlassChip::Kind::command);
        v->addWidget(review, 0, Qt::AlignLeft);
    }
    // Takes up spare height, so the contents stay at the top when the tile is made taller than it
    // needs.
    v->addStretch();
    if (tile.isSkipped) {
        // The effect covers the whole frame with its children, so a skipped section fades as one
        // piece at 0.7. Its controls still take clicks.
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
    const auto state = visualState(tile, false);
    auto* h = Layouting::Row{}.spacing(8).layout();
    h->addWidget(new SectionEmblemTile(
        tile.section, state, SectionTint::color(tile.section, themeColors(parent)), 38, card));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(new ThemedText(qs(title(tile.section)), AppFont::caption(), &ThemeColors::fg,
                                    card, ThemedText::Wrap::singleLine));
    const QFont small = AppFont::system(11, QFont::Normal);
    const QFont smallMono = AppFont::monospaced(11, QFont::Normal);
    // The first match wins: a failure hides anything found before it, and a skipped section says
    // so even if it has a finding. "queued" is what remains when none of the three holds.
    if (tile.failureNote) {
        lines->addWidget(new ThemedText(QStringLiteral("Couldn't check"), AppFont::subhead(),
                                        &ThemeColors::warn, card, ThemedText::Wrap::singleLine));
        lines->addWidget(new ThemedText(qs(*tile.failureNote), small, &ThemeColors::muted, card));
    } else if (tile.isSkipped) {
        lines->addWidget(new ThemedText(QStringLiteral("not in this scan"), smallMono,
                                        &ThemeColors::muted, card, ThemedText::Wrap::singleLine));
    } else if (tile.hasFinding) {
        lines->addWidget(new ThemedText(qs(tile.value), AppFont::subhead(), &ThemeColors::fg, card,
                                        ThemedText::Wrap::singleLine));
        // A finding can arrive before its section is done. Its caption then gets " — still
        // finding" added, so a figure that may yet grow is not read as final.
        lines->addWidget(
            new ThemedText(qs(tile.isComplete ? tile.caption : tile.caption + " — still finding"),
                           small, &ThemeColors::muted, card));
    } else {
        lines->addWidget(new ThemedText(QStringLiteral("queued"), smallMono, &ThemeColors::muted,
                                        card, ThemedText::Wrap::singleLine));
    }
    h->addLayout(lines, 1);
    card->contentLayout()->addLayout(h);
    // Decided by the emblem's state, not by the text above, so a tile that already shows a finding
    // can still be dimmed. Completed and failed sections stand at full strength and the rest at
    // 0.74.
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
    auto* h = Layouting::Row{}.spacing(4).margins(0, 4, 0, 0).attachTo(host);
    h->addWidget(Eyebrow::widget(title, host));
    // Pushes the trailing figure to the right edge and keeps the title at the left when there is
    // none.
    h->addStretch();
    if (trailing) {
        auto* figure = new ThemedText(*trailing, AppFont::monospaced(11, QFont::Normal),
                                      &ThemeColors::accentText, host, ThemedText::Wrap::singleLine);
        // The same name is used in every header, so a lookup has to start from the header's own
        // widget to find the right total.
        figure->setObjectName(QStringLiteral("groupTotal"));
        h->addWidget(figure);
    }
    return host;
}

} // namespace varnelle::HalvornResultTiles
