#pragma once

#include "core/insights/Recommendation.h"
#include "ui/surfaces/GlassCard.h"

#include <functional>
#include <vector>

class QVBoxLayout;

namespace varnelle {

class ThemedButton;

// The painted content of one recommendation card: the symbol on a tinted square, the title
// with its impact badge, the detail and the action button. It lays itself out in one row when
// the text's natural width fits beside the button, else with the button under the text.
class RecommendationCardBody : public ThemedWidget {
    Q_OBJECT
public:
    RecommendationCardBody(Recommendation rec, std::function<void()> onAction,
                           QWidget* parent = nullptr);

    // The colour of the severity: info, accent, warn or live.
    static QColor accentColor(Recommendation::Severity severity, const ThemeColors& colors);

    struct Layout {
        bool wide = false;
        bool badgeBesideTitle = false;
        QRectF icon, title, badge, detail, button;
        QString titleText, detailText;
        double height = 0;
    };
    Layout layoutFor(double width) const;
    ThemedButton* button() const { return m_button; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double textIdealWidth() const;
    QSizeF badgeSize() const;

    Recommendation m_rec;
    ThemedButton* m_button;
};

// One recommendation on a glass card. The whole card reads as one element whose hint is the
// button's title; pressing the button runs onAction and nothing else.
class RecommendationCard : public GlassCard {
    Q_OBJECT
public:
    RecommendationCard(Recommendation rec, std::function<void()> onAction,
                       QWidget* parent = nullptr);

    const Recommendation& recommendation() const { return m_rec; }
    RecommendationCardBody* body() const { return m_body; }

private:
    Recommendation m_rec;
    RecommendationCardBody* m_body;
};

// A column of recommendation cards in the order given, 12 apart. It never sorts, filters or
// limits, shows nothing for an empty list, and hands a pressed card's recommendation back to
// its owner, who decides what the action means.
class RecommendationsFeed : public QWidget {
    Q_OBJECT
public:
    using OnAction = std::function<void(const Recommendation&)>;

    RecommendationsFeed(std::vector<Recommendation> recommendations, OnAction onAction,
                        QWidget* parent = nullptr);

    const std::vector<Recommendation>& recommendations() const { return m_recommendations; }
    std::vector<RecommendationCard*> cards() const;
    // Replaces the cards when the list differs.
    void setRecommendations(std::vector<Recommendation> recommendations);

private:
    void rebuild();

    std::vector<Recommendation> m_recommendations;
    OnAction m_onAction;
    QVBoxLayout* m_layout;
};

} // namespace varnelle
