/*
 * Builds the technical details of the assistant page as a column of cards: a heading, a filter
 * row, the cards the filter lets through and a closing note. The constructor reads the grounding
 * and the filter from the model once and lays everything out from those copies, so nothing here
 * follows later changes of the model. A click in the filter row goes back to the model, and the
 * new choice shows when the layer is built again. The one live link is the theme: the snapshot's
 * label takes new ink whenever the colours change.
 */
#include "features/insights/AskVarnelleGroundingLayer.h"

#include "core/text/QtStrings.h"
#include "features/insights/AskVarnelleModel.h"
#include "features/insights/EyebrowLabel.h"
#include "ui/layout/Layouting.h"
#include "ui/page/AdvancedLayerWidgets.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"
#include "ui/surfaces/SymbolView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace varnelle {

namespace {

// The card starts without a parent; adding it to the layer's layout gives it one, and with it an
// owner. Callers append their content below the eyebrow.
GlassCard* groundingCard(const QString& eyebrow)
{
    auto* card = new GlassCard(12, 16);
    card->contentLayout()->setSpacing(8);
    card->contentLayout()->addWidget(new EyebrowLabel(eyebrow));
    return card;
}

// The snapshot's raw fields, which the person can select and copy.
QWidget* groundingSnapshotCard(const std::string& snapshotJSON, const ThemedWidget& page)
{
    auto* card = groundingCard(QStringLiteral("DeviceHealthSnapshot"));
    // A label rather than painted text, so the person can select and copy the fields,
    // with the mouse or the keyboard.
    auto* json = new QLabel(card);
    json->setObjectName(QStringLiteral("askVarnelle.snapshotJSON"));
    // Left to itself a label guesses whether its text is markup. Plain text shows the fields
    // literally, even when a value contains something like a tag.
    json->setTextFormat(Qt::PlainText);
    json->setText(qs(snapshotJSON));
    // A machine's reply, laid out by columns of characters: the fixed-width face.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size follows the text scale and is rounded to whole pixels: a scale of 1.25 gives 13.75,
    // so 14. The floor of 1 is there because a font does not accept a pixel size of 0.
    fixed.setPixelSize(std::max(1, static_cast<int>(std::lround(11 * AppFont::textScale()))));
    json->setFont(fixed);
    json->setWordWrap(true);
    json->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    json->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // This has to follow the interaction flags, since setting those picks a focus policy of its
    // own. Strong focus lets both Tab and a click reach the text.
    json->setFocusPolicy(Qt::StrongFocus);
    // The card does not hand the theme's ink down to a plain label: set it here, and again
    // when the theme changes.
    auto inkFor = [&page, json] {
        QPalette pal = json->palette();
        const QColor ink = page.colors().fg;
        // Both roles get the same ink, so the text looks alike whichever of them the label draws
        // with.
        for (const auto role : {QPalette::WindowText, QPalette::Text})
            pal.setColor(role, ink);
        json->setPalette(pal);
    };
    inkFor();
    // The label is the connection's context, so the link ends when the label is destroyed. The
    // handler keeps a reference to `page`, which therefore has to outlive the label. Without a
    // theme host the ink set above simply stays.
    if (auto* host = ThemeHost::find(&page))
        QObject::connect(host, &ThemeHost::colorsChanged, json, inkFor);
    json->setAccessibleName(QStringLiteral("Grounding snapshot, as JSON"));
    card->contentLayout()->addWidget(json);
    return card;
}

// Lays the facts out as a table made of separate rows. Nothing ties the rows to the header but
// equal numbers: the 96 and 86 given to the header columns must match the fixed widths set on each
// row's labels, or the columns drift apart.
QWidget* groundingFactsCard(const std::vector<AssistantGrounding::Fact>& facts)
{
    auto* card = groundingCard(QStringLiteral("Grounded recommendations"));
    card->contentLayout()->addWidget(
        new MonoColumnHeader({MonoColumn(QStringLiteral("Recommendation")),
                              MonoColumn(QStringLiteral("Impact"), 96, Qt::AlignRight),
                              MonoColumn(QStringLiteral("Severity"), 86, Qt::AlignRight)},
                             card));
    // With no facts the header stays and this sentence stands in for the rows; the loop below then
    // adds nothing.
    if (facts.empty())
        card->contentLayout()->addWidget(new ThemedText(
            QStringLiteral("No recommendations are grounded yet — run a scan and they appear "
                           "here."),
            AppFont::body(), &ThemeColors::muted, card));
    for (const auto& fact : facts) {
        auto* line = new QWidget(card);
        auto* h = Layouting::Row{}.spacing(12).margins(0, 2, 0, 2).attachTo(line);
        auto* texts = new QWidget(line);
        auto* tv = Layouting::Column{}.spacing(1).attachTo(texts);
        tv->addWidget(new ThemedText(
            qs(fact.title), AppFont::body(), [](const ThemeColors& c) { return c.fg; }, texts));
        tv->addWidget(
            new ThemedText(qs(fact.detail), AppFont::caption(), &ThemeColors::muted, texts));
        // The stretch gives the texts all the width the two fixed columns leave, which keeps those
        // columns at the right edge whatever the length of a title.
        h->addWidget(texts, 1);
        auto* impact = new ThemedText(qs(fact.impactLabel), AppFont::mono(), &ThemeColors::muted,
                                      line, ThemedText::Wrap::singleLine, Qt::AlignRight);
        impact->setFixedWidth(96);
        h->addWidget(impact, 0, Qt::AlignVCenter);
        auto* severity = new ThemedText(
            qs(fact.severity), AppFont::caption(), [](const ThemeColors& c) { return c.faint; },
            line, ThemedText::Wrap::singleLine, Qt::AlignRight);
        severity->setFixedWidth(86);
        h->addWidget(severity, 0, Qt::AlignVCenter);
        card->contentLayout()->addWidget(line);
    }
    return card;
}

} // namespace

AskVarnelleGroundingLayer::AskVarnelleGroundingLayer(AskVarnelleModel* model,
                                                     const ThemedWidget& page, QWidget* parent)
    : QWidget(parent)
{
    // model->grounding() runs its provider on each call. One copy serves the count in the filter
    // row and all the cards, so they agree with each other.
    const auto grounding = model->grounding();
    const QString filter = model->filter();
    auto* v = Layouting::Column{}.spacing(16).attachTo(this);

    auto* title = new QWidget(this);
    auto* titleRow = Layouting::Row{}.spacing(4).attachTo(title);
    titleRow->addWidget(new SymbolView("curlybraces", 12, &ThemeColors::muted));
    titleRow->addWidget(new EyebrowLabel(QStringLiteral("Technical details")));
    titleRow->addStretch(1);
    v->addWidget(title);
    v->addWidget(new ThemedText(QStringLiteral("What Ask Varnelle actually reasons over — the same "
                                               "real scan data, shown as raw fields instead of "
                                               "sentences."),
                                AppFont::caption(), &ThemeColors::muted, this));
    // The ids are what the model stores and what the comparisons below look for, so an id changed
    // here must change there too. Only the recommendations carry a count; the other entries have
    // none to show.
    std::vector<AdvancedFilter> filters = {
        {QStringLiteral("all"), QStringLiteral("All"), std::nullopt},
        {QStringLiteral("snapshot"), QStringLiteral("Snapshot"), std::nullopt},
        {QStringLiteral("summary"), QStringLiteral("Summary"), std::nullopt},
        {QStringLiteral("recommendations"), QStringLiteral("Recommendations"),
         int(grounding.facts.size())}};
    // The row's callbacks hold the model weakly: once it is gone, the filter reads as empty and a
    // click does nothing.
    QPointer<AskVarnelleModel> owner(model);
    // The choice is handed on after the click: the model's change rebuilds the page, and with
    // it this row, which must not go while its own signal runs.
    v->addWidget(new AdvancedFilterRow(
        filters,
        {[owner] { return owner ? owner->filter() : QString(); },
         [owner](const QString& id) {
             // The model is also the timer's context, so a choice still waiting is dropped if the
             // model goes first. The id is captured by value because the row that supplied it may
             // be gone by then.
             if (owner)
                 QTimer::singleShot(0, owner, [owner, id] { owner->setFilter(id); });
         }},
        {}, {[] { return QString(); }, [](const QString&) {}}, this));

    // "all" lets each card through and any other id only its own: "summary" adds just the Summary
    // card. An id that matches nothing leaves the heading, the row and the note.
    const bool all = filter == QLatin1String("all");
    if (all || filter == QLatin1String("snapshot"))
        v->addWidget(groundingSnapshotCard(grounding.snapshotJSON, page));
    if (all || filter == QLatin1String("summary")) {
        auto* card = groundingCard(QStringLiteral("Summary"));
        card->contentLayout()->addWidget(new ThemedText(
            qs(grounding.templateSummary), AppFont::body(),
            [](const ThemeColors& c) { return c.fg; }, card));
        v->addWidget(card);
    }
    if (all || filter == QLatin1String("recommendations"))
        v->addWidget(groundingFactsCard(grounding.facts));
    // The note stands outside the filter and closes the layer under each choice.
    v->addWidget(new PlatformNoteCard(
        QStringLiteral("How this answer is grounded"),
        QStringList{QStringLiteral("Every sentence Ask Varnelle produces maps to a field above, "
                                   "and it never reaches the network — inference is on-device."),
                    QStringLiteral("The same facts also fill a deterministic template, labelled "
                                   "“Summary”. That output is never a model and is never "
                                   "presented as AI.")},
        this));
}

} // namespace varnelle
