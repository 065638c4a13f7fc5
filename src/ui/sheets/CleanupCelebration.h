#pragma once

#include "core/settings/ReviewPromptPolicy.h"
#include "ui/accessibility/AccessibleElement.h"
#include "ui/theme/FocusKeeper.h"
#include "ui/theme/ThemedWidget.h"

#include "core/scan/CleanupResult.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace varnelle {

class AnimatedValue;
class AnimationDriver;
class ThemedButton;

// The celebration's texts.
namespace CelebrationCopy {
// "Reclaimed " and the size freed; when nothing was freed but files went to the Trash,
// "Moved <size> to the Trash"; else "All done". Space in the Trash is not freed yet, so it is
// never called reclaimed.
QString headline(std::int64_t reclaimedBytes, std::int64_t movedBytes = 0);
// "Cleaned 12 items. Your device just got lighter." or, for no items, the gentle line; when
// files went to the Trash, the second sentence says their space is freed once it is emptied.
QString subline(std::int64_t itemCount, std::int64_t reclaimedBytes = 0,
                std::int64_t movedBytes = 0);
QString spoken(std::int64_t reclaimedBytes, std::int64_t itemCount, std::int64_t movedBytes = 0);
} // namespace CelebrationCopy

// The ring of dots that bursts out of the celebration badge: `count` dots alternating accent
// and accent2, on a ring of radius 8 that flies out to 70 while the dots shrink to a fifth
// and fade away. `burst` runs from 0 (gathered) to 1 (burst).
namespace SparkleBurst {
struct Dot {
    QPointF center;
    double diameter;
    double opacity;
    bool secondary; // accent2 rather than accent
};
std::vector<Dot> dots(QPointF center, int count, double burst);
void paint(QPainter& painter, QPointF center, int count, double burst, const ThemeColors& colors);
} // namespace SparkleBurst

// A short celebration laid over a screen after a clean freed space: a dimmed backdrop, a glass
// card with a sparkle badge, the amount reclaimed, how many items went and "Done". It stays
// until the person taps the backdrop or "Done", or presses Escape; each calls onDismiss. While
// it shows it keeps the keyboard: Tab stays on its card, and a control behind the backdrop
// that gets focus gives it to the card.
class CelebrationOverlay : public ThemedWidget {
    Q_OBJECT
public:
    CelebrationOverlay(std::int64_t reclaimedBytes, std::int64_t itemCount,
                       std::function<void()> onDismiss, QWidget* parent,
                       AnimationDriver* driver = nullptr);
    ~CelebrationOverlay() override;

    // Updates the texts in place; the entrance does not play again.
    void setFigures(std::int64_t reclaimedBytes, std::int64_t itemCount,
                    std::int64_t movedBytes = 0);

    QString headline() const { return CelebrationCopy::headline(m_bytes, m_moved); }
    QString subline() const { return CelebrationCopy::subline(m_items, m_bytes, m_moved); }
    ThemedButton* doneButton() const { return m_done; }
    QRectF cardRect() const;
    // Where the headline is drawn, wrapped to the card's width.
    QRectF headlineRect() const;
    // 0 before the entrance, 1 once it has played.
    double appearance() const;
    double burst() const;
    bool drawsSparkles() const { return !reduceMotion(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void appeared() override;
    void reduceMotionChanged(bool reduceMotion) override;

private:
    struct Layout {
        QRectF card;
        QPointF badgeCenter;
        double badgeHeight = 0;
        QRectF headline;
        QRectF sub;
        QRectF button;
    };
    Layout layout() const;
    // Where the card stands: the part of the overlay a person sees (a tall scrolled page shows
    // only a slice of it) above the scan orb's dock.
    QRectF stage() const;
    void placeButton();
    // Focus went somewhere behind the backdrop: it comes to the card.
    void keepFocus(QWidget* now);
    QWidget* focusTarget();

    // The page celebrated: the card stands on the part of it a person sees.
    QPointer<QWidget> m_page;
    bool m_hiddenWithPage = false;
    std::int64_t m_bytes;
    std::int64_t m_items;
    std::int64_t m_moved = 0; // moved to the Trash: not freed until it is emptied
    std::function<void()> m_onDismiss;
    QMetaObject::Connection m_focusWatch;
    ThemedButton* m_done;
    // What the clean did, spoken as the celebration appears and when its figures change.
    SpokenWords* m_outcome;
    AnimatedValue* m_appear;
    AnimatedValue* m_burst;
    bool m_entered = false;
};

// Attaches the celebration to a screen's content. The screen sets a result to celebrate and
// the overlay shows what was freed and what moved to the Trash; dismissing it clears the
// result and, for a result that freed or moved at least one byte, counts a success with the review
// policy and asks for a review when it says so. A screen that clears the result itself counts
// nothing.
class CleanupCelebration : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<Date()>;

    CleanupCelebration(QWidget* content, ReviewPromptPolicy policy,
                       std::function<void()> requestReview = {}, Clock clock = {},
                       AnimationDriver* driver = nullptr);
    ~CleanupCelebration() override;

    const std::optional<CleanupResult>& result() const { return m_result; }
    void setResult(std::optional<CleanupResult> result);
    CelebrationOverlay* overlay() const { return m_overlay; }
    // What "Done" and a tap on the backdrop do.
    void dismiss();

private:
    QWidget* orbControl() const;

    QPointer<QWidget> m_content;
    ReviewPromptPolicy m_policy;
    std::function<void()> m_requestReview;
    Clock m_clock;
    AnimationDriver* m_driver;
    std::optional<CleanupResult> m_result;
    QPointer<CelebrationOverlay> m_overlay;
    // Where the keyboard was before the celebration took it, to give it back.
    std::optional<FocusKeeper> m_before;
};

} // namespace varnelle
