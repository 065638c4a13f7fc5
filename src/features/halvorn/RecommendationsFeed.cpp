/*
 * Turns a list of recommendations into a column of cards, each painting its own texts and symbol
 * around one real child button. The geometry has a single source: layoutFor works out the
 * rectangles and shortened texts for a width, and the height, the button's placement and the
 * painting are all taken from it, so they agree at the same width. A click travels from the button
 * through the callback given to its card, then to the feed, which passes the recommendation to its
 * owner. A changed list replaces the cards instead of updating them.
 */
#include "features/halvorn/RecommendationsFeed.h"

#include "core/text/QtStrings.h"
#include "ui/controls/ThemedButton.h"
#include "ui/page/PageLifetime.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/OutsideText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {

constexpr double kIcon = 44;
constexpr double kIconRadius = 8;
constexpr double kSymbol = 18;
constexpr double kRowSpacing = 12;
constexpr double kWideGap = 8;
constexpr double kStackSpacing = 8;
constexpr double kBadgeGap = 8;
constexpr double kBadgeUnder = 2;
constexpr double kTextSpacing = 2;
constexpr int kTitleLines = 2;
constexpr int kDetailLines = 2;

double lineWidth(const QString& text, const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace

// The button's title is read from m_rec, since rec has been moved from by then; this relies on
// m_rec being declared before m_button.
RecommendationCardBody::RecommendationCardBody(Recommendation rec, std::function<void()> onAction,
                                               QWidget* parent)
    : ThemedWidget(parent), m_rec(std::move(rec)),
      m_button(new ThemedButton(actionText(qs(m_rec.actionTitle)), ButtonStyle::secondary, this))
{
    m_button->setObjectName(QStringLiteral("recommendationAction"));
    connect(m_button, &QAbstractButton::clicked, this, [onAction = std::move(onAction)] {
        if (onAction)
            onAction();
    });
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QColor RecommendationCardBody::accentColor(Recommendation::Severity severity,
                                           const ThemeColors& colors)
{
    switch (severity) {
    case Recommendation::Severity::info:
        return colors.info;
    case Recommendation::Severity::suggested:
        return colors.accent;
    case Recommendation::Severity::important:
        return colors.warn;
    case Recommendation::Severity::critical:
        return colors.live;
    }
    // Reached only by a value outside the four cases. The switch has no default, so a compiler
    // that checks enums can warn when a new severity is left out.
    return colors.accent;
}

// The padding is 8 on each side and 2 above and below: a label measuring 50 by 12 gives a badge of
// 66 by 16.
QSizeF RecommendationCardBody::badgeSize() const
{
    const QFontMetricsF metrics(AppFont::eyebrow());
    return {metrics.horizontalAdvance(qs(m_rec.impactLabel)) + 16, metrics.height() + 4};
}

// The width at which nothing wraps. With a title of 200, a badge of 66 and a detail of 250, the
// title line needs 200 + 8 + 66 = 274 and decides.
double RecommendationCardBody::textIdealWidth() const
{
    const double titleLine =
        lineWidth(qs(m_rec.title), AppFont::subhead()) + kBadgeGap + badgeSize().width();
    return std::max(titleLine, lineWidth(qs(m_rec.detail), AppFont::caption()));
}

RecommendationCardBody::Layout RecommendationCardBody::layoutFor(double width) const
{
    Layout l;
    const QSizeF button = m_button->sizeHint();
    const QSizeF badge = badgeSize();
    // With an ideal text width of 274 and a button of 90, one row needs 44 + 12 + 274 + 8 + 90 =
    // 428; at 427 the button goes under the text.
    l.wide = kIcon + kRowSpacing + textIdealWidth() + kWideGap + button.width() <= width;
    const double textX = kIcon + kRowSpacing;
    // Stacked, the text gets back the button's share of the width. The floor of 1 keeps the
    // wrapping width positive when the body is narrower than the icon and its gap.
    const double textWidth =
        std::max(1.0, l.wide ? width - textX - kWideGap - button.width() : width - textX);

    // The text block: title (with its badge beside or under it), then the detail.
    const QFont& titleFont = AppFont::subhead();
    const QFont& detailFont = AppFont::caption();
    const QString title = qs(m_rec.title);
    // Tested separately from the wide case, because a stacked card may still have room for the
    // badge beside a short title.
    l.badgeBesideTitle = lineWidth(title, titleFont) + kBadgeGap + badge.width() <= textWidth;
    double y = 0;
    if (l.badgeBesideTitle) {
        const double titleHeight = QFontMetricsF(titleFont).height();
        const double rowHeight = std::max(titleHeight, badge.height());
        l.titleText = title;
        // Title and badge are centred on each other: an 18 high title beside a 22 high badge
        // starts 2 lower.
        l.title = QRectF(textX, y + (rowHeight - titleHeight) / 2, textWidth, titleHeight);
        l.badge = QRectF(QPointF(textX + lineWidth(title, titleFont) + kBadgeGap,
                                 y + (rowHeight - badge.height()) / 2),
                         badge);
        y += rowHeight;
    } else {
        l.titleText = PaintKit::limitLines(title, titleFont, textWidth, kTitleLines);
        // Measured on the shortened text, the same string paintEvent draws, so the rectangle fits
        // what is shown.
        const double titleHeight = PaintKit::wrappedTextHeight(l.titleText, titleFont, textWidth);
        l.title = QRectF(textX, y, textWidth, titleHeight);
        y += titleHeight + kBadgeUnder;
        l.badge = QRectF(QPointF(textX, y), badge);
        y += badge.height();
    }
    l.detailText = PaintKit::limitLines(qs(m_rec.detail), detailFont, textWidth, kDetailLines);
    // An empty detail adds neither gap nor height, and its rectangle stays null.
    if (!l.detailText.isEmpty()) {
        y += kTextSpacing;
        const double detailHeight =
            PaintKit::wrappedTextHeight(l.detailText, detailFont, textWidth);
        l.detail = QRectF(textX, y, textWidth, detailHeight);
        y += detailHeight;
    }
    const double textHeight = y;

    if (l.wide) {
        // One row, centred vertically.
        const double rowHeight = std::max({kIcon, textHeight, button.height()});
        const double textTop = (rowHeight - textHeight) / 2;
        // The text block was laid out from 0, so it is shifted as a whole. The loop takes pointers
        // in order to move the rectangles themselves, not copies.
        for (QRectF* r : {&l.title, &l.badge, &l.detail})
            r->translate(0, textTop);
        l.icon = QRectF(0, (rowHeight - kIcon) / 2, kIcon, kIcon);
        l.button =
            QRectF(QPointF(width - button.width(), (rowHeight - button.height()) / 2), button);
        l.height = rowHeight;
    } else {
        // The icon and text on top, aligned to the top; the button under them.
        const double topHeight = std::max(kIcon, textHeight);
        l.icon = QRectF(0, 0, kIcon, kIcon);
        l.button = QRectF(QPointF(0, topHeight + kStackSpacing), button);
        // With 60 of text and a 28 high button, the button starts at 68 and the height is 96.
        l.height = topHeight + kStackSpacing + button.height();
    }
    return l;
}

int RecommendationCardBody::heightForWidth(int width) const
{
    // Rounded up, so that a fractional height such as 60.2 gets 61 pixels and the last line isn't
    // cut.
    return static_cast<int>(std::ceil(layoutFor(width).height));
}

QSize RecommendationCardBody::sizeHint() const
{
    // The same sum as the test for one row in layoutFor; a gap changed there must change here too.
    // Beyond the cap of 560, the height is that of the stacked layout.
    const double width =
        kIcon + kRowSpacing + textIdealWidth() + kWideGap + m_button->sizeHint().width();
    const int w = PaintKit::pixelExtent(std::min(width, 560.0));
    return {w, heightForWidth(w)};
}

QSize RecommendationCardBody::minimumSizeHint() const
{
    // Leaves 80 for text beside the icon, 136 in all, unless the button alone is wider.
    const int w =
        static_cast<int>(std::max<double>(kIcon + kRowSpacing + 80, m_button->sizeHint().width()));
    return {w, heightForWidth(w)};
}

void RecommendationCardBody::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    // toAlignedRect grows to whole pixels, so centring at a half pixel doesn't trim the button.
    m_button->setGeometry(layoutFor(width()).button.toAlignedRect());
}

void RecommendationCardBody::paintEvent(QPaintEvent*)
{
    const auto& c = colors();
    const QColor accent = accentColor(m_rec.severity, c);
    const Layout l = layoutFor(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    p.fillPath(PaintKit::continuousRoundedRect(l.icon, kIconRadius),
               PaintKit::withOpacity(accent, 0.16));
    const QRectF symbol(l.icon.center() - QPointF(kSymbol / 2, kSymbol / 2),
                        QSizeF(kSymbol, kSymbol));
    SymbolCatalog::paint(p, symbol, m_rec.systemImage, accent);

    PaintKit::drawWrappedText(p, l.title, l.titleText, AppFont::subhead(), c.fg, Qt::AlignLeft);

    p.fillPath(PaintKit::continuousRoundedRect(l.badge, l.badge.height() / 2),
               PaintKit::withOpacity(accent, 0.14));
    p.setFont(AppFont::eyebrow());
    p.setPen(accent);
    p.drawText(l.badge, Qt::AlignCenter, qs(m_rec.impactLabel));

    PaintKit::drawWrappedText(p, l.detail, l.detailText, AppFont::caption(), c.muted,
                              Qt::AlignLeft);
}

RecommendationCard::RecommendationCard(Recommendation rec, std::function<void()> onAction,
                                       QWidget* parent)
    : GlassCard(12, 16, parent), m_rec(std::move(rec)),
      m_body(new RecommendationCardBody(m_rec, std::move(onAction), this))
{
    setObjectName(QStringLiteral("recommendation-%1").arg(qs(m_rec.id)));
    // The body takes the card's whole width, so the button can stand at the trailing edge.
    contentLayout()->addWidget(m_body);
    // The texts are painted, not held in child labels, so assistive tools get them from here.
    setAccessibleName(qs(m_rec.title + ". " + m_rec.impactLabel + ". " + m_rec.detail));
    setAccessibleDescription(qs(m_rec.actionTitle));
}

RecommendationsFeed::RecommendationsFeed(std::vector<Recommendation> recommendations,
                                         OnAction onAction, QWidget* parent)
    : QWidget(parent), m_onAction(std::move(onAction)), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    setRecommendations(std::move(recommendations));
}

std::vector<RecommendationCard*> RecommendationsFeed::cards() const
{
    std::vector<RecommendationCard*> out;
    for (int i = 0; i < m_layout->count(); ++i)
        if (auto* card = qobject_cast<RecommendationCard*>(m_layout->itemAt(i)->widget()))
            out.push_back(card);
    return out;
}

void RecommendationsFeed::setRecommendations(std::vector<Recommendation> recommendations)
{
    // An equal list keeps the existing cards. With no cards yet, the rebuild goes ahead and, for
    // an empty list, adds nothing.
    if (recommendations == m_recommendations && m_layout->count() > 0)
        return;
    m_recommendations = std::move(recommendations);
    rebuild();
}

void RecommendationsFeed::rebuild()
{
    PageLifetime::clearLater(m_layout); // the card being clicked may be what asked
    for (const auto& rec : m_recommendations) {
        // The callback holds its own copy of the recommendation: a reference into the list would
        // dangle once setRecommendations replaces it, which the owner may do while handling the
        // click.
        auto* card = new RecommendationCard(
            rec,
            [this, rec] {
                if (m_onAction)
                    m_onAction(rec);
            },
            this);
        m_layout->addWidget(card);
    }
}

} // namespace varnelle
