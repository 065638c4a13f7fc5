#include "features/performance/PerformanceView.h"

#include "features/performance/PerformanceRows.h"
#include "features/performance/PerformanceText.h"
#include "features/performance/PerformanceWidgets.h"
#include "monitor/PerformanceCards.h"
#include "ui/controls/ChapterTile.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/page/AdvancedLayerWidgets.h"
#include "ui/page/PageLifetime.h"
#include "ui/page/VerdictCard.h"
#include "ui/page/VerdictVisuals.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/text/Eyebrow.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ColorRoles.h"
#include "ui/theme/ThemeColors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// The simple layer: the verdict and its memory-pressure ring, the load badge, the memory warning,
// the highlighted apps and the chapter tiles.

namespace varnelle {

using namespace ColorRoles;
using namespace PerformanceText;

namespace {

// The memory warning's card: a glass card with a thin border in the warning's colour.
class WarningBanner : public GlassCard {
public:
    WarningBanner(ThemedText::ColorRole tint, QWidget* parent)
        : GlassCard(12, 16, parent), m_tint(std::move(tint))
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        GlassCard::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor border = m_tint(colors());
        border.setAlphaF(0.55);
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius(),
                          cornerRadius());
    }

private:
    ThemedText::ColorRole m_tint;
};

} // namespace

void PerformanceView::buildSimpleLayer(QWidget* content)
{
    // Simple layer: the verdict with its memory-pressure ring, the load badge, the memory
    // warning, the highlighted apps and the chapter tiles.
    {
        auto* ringBox = new QWidget;
        m_ringHolder = new QVBoxLayout(ringBox);
        m_ringHolder->setContentsMargins(0, 0, 0, 0);
        m_verdict = new VerdictCard(
            PerformancePresentation::simpleHeadline(std::nullopt),
            PerformancePresentation::simpleSupport(std::nullopt, {}), std::nullopt,
            PageLayer::advancedRouteTitle, [this] { setAdvanced(true); }, ringBox, content);
        m_verdict->setObjectName(QStringLiteral("varnelle.performance.verdict"));
        m_column->addWidget(m_verdict);
        m_badge = new LoadSeverityBadge(content);
        m_badge->setObjectName(QStringLiteral("varnelle.performance.load"));
        m_column->addWidget(m_badge, 0, Qt::AlignLeft);
    }

    // The memory warning.
    const auto warningTint = [this](const ThemeColors& c) {
        const auto& warning = m_model->warning();
        return warning ? PerformancePresentation::pressureColor(warning->pressure, c) : c.warn;
    };
    m_warning = new WarningBanner(warningTint, content);
    m_warning->setObjectName(QStringLiteral("varnelle.performance.warning"));
    {
        // Title and "Show me" on one line, the explanation under them at the card's full
        // width, so it wraps to as many lines as it needs.
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new SymbolView("exclamationmark.triangle.fill", 20, warningTint, m_warning));
        m_warningTitle =
            new ThemedText({}, AppFont::subhead(), fg, m_warning, ThemedText::Wrap::singleLine);
        row->addWidget(m_warningTitle, 1);
        m_warningShow =
            new ThemedButton(QStringLiteral("Show me"), ButtonStyle::secondary, m_warning);
        m_warningShow->setFixedWidth(110);
        connect(m_warningShow, &QAbstractButton::clicked, this, [this] {
            if (m_model->warning())
                m_model->focusWarnedApp(*m_model->warning());
        });
        row->addWidget(m_warningShow);
        m_warning->contentLayout()->addLayout(row);
        m_warningBody = new ThemedText({}, AppFont::caption(), muted, m_warning);
        m_warning->contentLayout()->addWidget(m_warningBody);
    }
    m_column->addWidget(m_warning);

    // The highlighted applications, wider the more they deserve attention.
    {
        QVBoxLayout* section = nullptr;
        m_cardsSection = new QWidget(content);
        section = Layouting::Column{}.spacing(12).attachTo(m_cardsSection);
        m_cardsSection->setObjectName(QStringLiteral("varnelle.performance.cards"));
        section->addWidget(
            Eyebrow::widget(QStringLiteral("Using this computer right now"), m_cardsSection));
        m_flow = new EmphasisFlow(12, m_cardsSection);
        m_flow->installEventFilter(this);
        section->addWidget(m_flow);
        auto* placeholder = new GlassCard(12, 16, m_cardsSection);
        placeholder->addContent(
            new ThemedText(QStringLiteral("Measuring…"), AppFont::body(), muted, placeholder));
        m_cardsPlaceholder = placeholder;
        section->addWidget(placeholder);
        m_networkNote = new ThemedText({}, AppFont::caption(), faint, m_cardsSection);
        section->addWidget(m_networkNote);
    }
    m_column->addWidget(m_cardsSection);
    {
        auto* tiles = new QWidget(content);
        m_tilesHolder = Layouting::Column{}.spacing(0).attachTo(tiles);
        tiles->setObjectName(QStringLiteral("varnelle.performance.tiles"));
        m_column->addWidget(tiles);
    }
}

void PerformanceView::rebuildWarning()
{
    const auto& warning = m_model->warning();
    const bool shown = warning.has_value() && !m_advanced;
    if (warning) {
        m_warning->update(); // its border takes the warning's colour
        m_warningTitle->setText(qs(warning->title));
        m_warningBody->setText(qs(warning->body));
        m_warningShow->setVisible(warning->appName.has_value());
        // Heard with the application it shows, as the title beside it is seen.
        m_warningShow->setAccessibleName(
            warning->appName ? QStringLiteral("Show me ") + qs(*warning->appName) : QString());
    }
    if (Layouting::setShown(m_warning, shown))
        scheduleFit();
}

void PerformanceView::rebuildVerdict()
{
    using namespace PerformancePresentation;
    const bool shown = !m_advanced;
    bool changed = Layouting::setShown(m_verdict, shown);
    const auto& vitals = m_model->vitals();
    const auto severity = loadSeverity(vitals);
    changed = Layouting::setShown(m_badge, shown && severity.has_value()) || changed;
    if (severity)
        m_badge->setSeverity(*severity);
    if (!shown) {
        if (changed)
            scheduleFit();
        return;
    }
    const int before = m_verdict->height();
    m_verdict->headlineText()->setText(simpleHeadline(vitals));
    m_verdict->supportText()->setText(simpleSupport(vitals, m_model->groups()));
    // The ring is drawn again, in place, only when what it shows changes.
    const auto ring = memoryRing(vitals, colors());
    if (!m_ring) {
        m_ring = new VerdictStatusRing(ring.fraction, ring.tint, "memorychip", ring.value,
                                       QStringLiteral("memory pressure"), 128);
        m_ringHolder->addWidget(m_ring);
    } else if (ring != m_ringState) {
        m_ring->setState(ring.fraction, ring.tint, ring.value);
    }
    m_ringState = ring;
    if (changed ||
        (m_verdict->hasHeightForWidth() && m_verdict->heightForWidth(m_verdict->width()) != before))
        scheduleFit();
}

void PerformanceView::rebuildTiles()
{
    const bool shown = !m_advanced;
    bool changed = Layouting::setShown(m_tilesHolder->parentWidget(), shown);
    if (shown) {
        const auto* phase = m_loginModel ? &m_loginModel->phase() : nullptr;
        QPointer<PerformanceView> self(this);
        auto tiles = PerformancePresentation::simpleTiles(
            m_model->vitals(), m_model->groups(), phase, colors(), [self](const QString& chapter) {
                if (self)
                    self->openChapter(chapter);
            });
        // Tiles change only when what they say changes, and in place while they are the same
        // chapters.
        if (!std::equal(tiles.begin(), tiles.end(), m_tileContents.begin(), m_tileContents.end(),
                        [](const auto& a, const auto& b) { return a.showsTheSameAs(b); })) {
            m_tileContents = tiles;
            if (!m_tiles || !m_tiles->updateTiles(tiles)) {
                // Later, not now: the tile being clicked may be the one asking.
                PageLifetime::retire(m_tiles);
                m_tiles = nullptr;
                if (!tiles.empty()) {
                    m_tiles = new ChapterTileGrid(std::move(tiles), m_tilesHolder->parentWidget());
                    m_tiles->setObjectName(QStringLiteral("varnelle.performance.tileGrid"));
                    m_tilesHolder->addWidget(m_tiles);
                    m_tiles->show();
                }
                changed = true;
            }
        }
    }
    if (changed)
        scheduleFit();
}

void PerformanceView::rebuildCards()
{
    const auto& cards = m_model->cards();
    const bool shown =
        !m_advanced && PerformancePresentation::showsAppCards(cards.empty(), m_model->hasLoaded());
    bool changed = Layouting::setShown(m_cardsSection, shown);
    if (!shown) {
        if (changed)
            scheduleFit();
        return;
    }
    changed = Layouting::setShown(m_cardsPlaceholder, cards.empty()) || changed;
    changed = Layouting::setShown(m_flow, !cards.empty()) || changed;
    const auto& note = m_model->networkNote();
    m_networkNote->setText(qs(note.value_or("")));
    changed = Layouting::setShown(m_networkNote, note.has_value() && !cards.empty()) || changed;

    // One card widget per application, kept across samples: only cards that come or go are
    // built or dropped. A card that leaves is kept hidden for a while, for the application
    // that comes back a sample later; building a card costs far more than showing one.
    std::vector<std::pair<QWidget*, double>> items;
    std::map<std::string, QPointer<AppCardTile>> kept;
    for (const auto& card : cards) {
        QPointer<AppCardTile> tile;
        if (const auto found = m_cardTiles.find(card.id);
            found != m_cardTiles.end() && found->second)
            tile = found->second;
        if (!tile) {
            const auto parked =
                std::find_if(m_parkedTiles.begin(), m_parkedTiles.end(),
                             [&](const auto& entry) { return entry.first == card.id; });
            if (parked != m_parkedTiles.end()) {
                tile = parked->second;
                m_parkedTiles.erase(parked);
            }
        }
        if (!tile) {
            auto* made = new AppCardTile(m_flow);
            connect(made, &AppCardTile::quitClicked, this,
                    [this, made] { requestCardQuit(made->card(), false); });
            connect(made, &AppCardTile::forceQuitClicked, this,
                    [this, made] { requestCardQuit(made->card(), true); });
            tile = made;
        }
        tile->present(card, m_model->isQuitting(card), m_model->focusedCardID() == card.id,
                      m_model->canForceQuit(), m_model->coreCount());
        kept[card.id] = tile;
        items.emplace_back(tile.data(), card.emphasis);
    }
    for (auto& [id, tile] : m_cardTiles)
        if (tile && !kept.contains(id)) {
            tile->hide();
            m_parkedTiles.emplace_back(id, tile);
        }
    m_cardTiles = std::move(kept);
    std::erase_if(m_parkedTiles, [](const auto& entry) { return !entry.second; });
    while (m_parkedTiles.size() > static_cast<std::size_t>(PerformanceCards::maxCards)) {
        PageLifetime::retire(m_parkedTiles.front().second);
        m_parkedTiles.erase(m_parkedTiles.begin());
    }
    // Emphasis moves cards between rows: placed again on every sample, which only moves
    // widgets whose place changed. The flow places its cards itself, so cards that come, go or
    // trade places measure the page again only when the section's height changes: more or
    // fewer rows, or a card whose words now wrap differently.
    if (m_flow->setItems(std::move(items)) && m_flow->width() > 0)
        changed = true;
    if (changed)
        scheduleFit();
}

} // namespace varnelle
