#include "ui/page/VerdictCard.h"

#include "ui/controls/ThemedButton.h"
#include "ui/page/PageMode.h"
#include "ui/page/VerdictVisuals.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/PaintKit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QPointer>
#include <QResizeEvent>
#include <vector>

namespace varnelle {

namespace {

// Lays the picture and the copy column side by side when the width allows and stacks them
// otherwise, answering the height each width needs.
class VerdictBody : public QWidget {
public:
    VerdictBody(QWidget* visual, ThemedText* headline, ThemedText* support,
                std::vector<QWidget*> buttons, QWidget* parent)
        : QWidget(parent), m_visual(visual), m_headline(headline), m_support(support),
          m_buttons(std::move(buttons))
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool stacked(int width) const
    {
        return width < visualSize().width() + 24 + VerdictCard::minimumCopyWidth;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {640, heightForWidth(640)}; }
    // The least it takes is its height side by side with the copy as wide as a window gives
    // it; narrower, the page's layout asks heightForWidth for the height that width needs.
    // The height at its narrowest would hold every page that shows it taller than its content
    // at every width, and the view would scroll into that.
    QSize minimumSizeHint() const override
    {
        return {visualSize().width(), heightForWidth(kWidest)};
    }
    static constexpr int kWidest = 4096;

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }
    // A new headline or supporting text may need another height, or the same height laid out
    // differently: placed again either way.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place(width(), true);
        }
        return QWidget::event(event);
    }

private:
    int buttonWidth(QWidget* b) const { return std::min(b->sizeHint().width(), b->maximumWidth()); }
    // The size the visual takes: its hint within its own limits. A visual of a fixed size whose
    // contents hint less still takes its fixed size, and the copy must start beside that.
    QSize visualSize() const
    {
        return m_visual->sizeHint()
            .expandedTo(m_visual->minimumSize())
            .boundedTo(m_visual->maximumSize());
    }

    // Computes (and with `apply`, sets) every child's geometry; returns the height used.
    int place(int width, bool apply) const
    {
        const QSize v = visualSize();
        const bool stack = stacked(width);
        const int copyX = stack ? 0 : v.width() + 24;
        const int copyW = std::max(1, width - copyX);
        int rowHeight = 0;
        for (QWidget* b : m_buttons)
            rowHeight = std::max(rowHeight, b->sizeHint().height());
        // The buttons stand side by side while the copy column holds them, and a button that
        // would pass its edge begins a row of its own: none is ever cut in half by the card.
        std::vector<QPoint> spots;
        int bx = 0;
        int by = 0;
        for (QWidget* b : m_buttons) {
            const int w = std::min(buttonWidth(b), copyW);
            if (bx > 0 && bx + w > copyW) {
                bx = 0;
                by += rowHeight + 12;
            }
            spots.emplace_back(bx, by);
            bx += w + 12;
        }
        const int buttonsH = m_buttons.empty() ? 0 : by + rowHeight;
        const int hh = m_headline->heightForWidth(copyW);
        const int sh = m_support->heightForWidth(copyW);
        const int copyH = hh + 12 + sh + 12 + 4 + buttonsH;
        const int total = stack ? v.height() + 16 + copyH : std::max(v.height(), copyH);
        if (apply) {
            const int copyY = stack ? v.height() + 16 : (total - copyH) / 2;
            m_visual->setGeometry(stack ? QRect(QPoint(0, 0), v)
                                        : QRect(QPoint(0, (total - v.height()) / 2), v));
            m_headline->setGeometry(copyX, copyY, copyW, hh);
            m_support->setGeometry(copyX, copyY + hh + 12, copyW, sh);
            const int y = copyY + hh + 12 + sh + 12 + 4;
            for (std::size_t i = 0; i < m_buttons.size(); ++i)
                m_buttons[i]->setGeometry(copyX + spots[i].x(), y + spots[i].y(),
                                          std::min(buttonWidth(m_buttons[i]), copyW), rowHeight);
        }
        return total;
    }

    QWidget* m_visual;
    ThemedText* m_headline;
    ThemedText* m_support;
    std::vector<QWidget*> m_buttons;
};

// The layer switch of the page a control is on: the nearest one among its ancestors' children.
PageModeToggle* pageModeToggleAround(QWidget* control)
{
    for (QWidget* p = control->parentWidget(); p; p = p->parentWidget())
        for (auto* toggle : p->findChildren<PageModeToggle*>())
            if (toggle->isVisible())
                return toggle;
    return nullptr;
}

} // namespace

VerdictCard::VerdictCard(QString headline, QString support, std::optional<VerdictAction> primary,
                         QString advancedTitle, std::function<void()> onAdvanced, QWidget* visual,
                         QWidget* parent)
    : GlassCard(14, 24, parent), m_visual(visual)
{
    m_headline = new ThemedText(
        headline,
        PaintKit::tracked(AppFont::system(PageLayer::verdictHeadline, QFont::DemiBold), -0.5),
        [](const ThemeColors& c) { return c.fg; }, nullptr, ThemedText::Wrap::paragraph);
    m_support = new ThemedText(
        support, AppFont::system(PageLayer::verdictSupport, QFont::Normal),
        [](const ThemeColors& c) { return c.muted; }, nullptr, ThemedText::Wrap::paragraph);
    std::vector<QWidget*> buttons;
    if (primary) {
        m_primary = new ThemedButton(primary->title, ButtonStyle::primary);
        m_primary->setProminent(true);
        m_primary->setDesignMaximumWidth(260);
        m_primary->setEnabled(primary->isEnabled);
        connect(m_primary, &QAbstractButton::clicked, this, [handler = primary->handler] {
            if (handler)
                handler();
        });
        buttons.push_back(m_primary);
    }
    m_advanced = new ThemedButton(std::move(advancedTitle), ButtonStyle::secondary);
    m_advanced->setDesignMaximumWidth(220);
    m_advanced->setAccessibleDescription(
        QStringLiteral("Switches this page to the Advanced layer"));
    connect(m_advanced, &QAbstractButton::clicked, this,
            [button = m_advanced, onAdvanced = std::move(onAdvanced)] {
                if (!onAdvanced)
                    return;
                // The button leaves with the layer it switches away from. The keyboard goes,
                // once, to the segment of the layer switch that now says the same thing,
                // instead of to whatever control the layer's going leaves it to.
                QPointer<PageModeToggle> toggle;
                const bool hadFocus = button->hasFocus();
                const bool keyboard = hadFocus && FocusIndicator::hasKeyboardFocus(button);
                if (hadFocus) {
                    toggle = pageModeToggleAround(button);
                    if (toggle)
                        button->clearFocus();
                }
                onAdvanced(); // may take this card away: only locals from here on
                if (toggle && !QApplication::focusWidget() && toggle->currentSegment())
                    toggle->currentSegment()->setFocus(keyboard ? Qt::OtherFocusReason
                                                                : Qt::MouseFocusReason);
            });
    buttons.push_back(m_advanced);

    // The body places the headline and the supporting text at the width it gives them.
    m_headline->setPlacedByParent(true);
    m_support->setPlacedByParent(true);
    auto* body = new VerdictBody(visual, m_headline, m_support, buttons, this);
    for (QWidget* w : {visual, static_cast<QWidget*>(m_headline), static_cast<QWidget*>(m_support)})
        w->setParent(body);
    for (QWidget* b : buttons)
        b->setParent(body);
    // The copy column stretches to the card's full width, so the body fills it too.
    contentLayout()->addWidget(body);
    m_bodyWidget = body;
}

bool VerdictCard::isStacked() const
{
    return static_cast<VerdictBody*>(m_bodyWidget)->stacked(m_bodyWidget->width());
}

} // namespace varnelle
