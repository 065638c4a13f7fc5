/*
 * Remembers a focused control both by pointer and by description (its identity and its place among
 * equals), then uses these to put focus back. The constructor has to run while the old controls
 * still exist, restore() once the new ones are in place. restore() tries the same control, then
 * its counterpart, then the fallback.
 */
#include "ui/theme/FocusKeeper.h"

#include "ui/theme/FocusIndicator.h"

#include <QAbstractButton>
#include <QApplication>

#include <vector>

namespace varnelle {

namespace {
std::vector<QWidget*> controlsLike(QWidget* page, const QString& identity)
{
    std::vector<QWidget*> found;
    // The focus chain is a ring, so the walk starts just after the window and ends on coming back
    // to it.
    QWidget* top = page->window();
    for (QWidget* w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain())
        if (page->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(top) &&
            FocusKeeper::identity(w) == identity) // a part on its way out is hidden already
            found.push_back(w);
    return found;
}
} // namespace

// Button text counts only when there is no accessible name: a QPushButton named "ok" with the text
// "Save" gives "QPushButton|ok|Save".
QString FocusKeeper::identity(const QWidget* control)
{
    QString name = control->accessibleName();
    if (name.isEmpty())
        if (const auto* button = qobject_cast<const QAbstractButton*>(control))
            name = button->text();
    return QString::fromLatin1(control->metaObject()->className()) + QLatin1Char('|') +
           control->objectName() + QLatin1Char('|') + name;
}

FocusKeeper::FocusKeeper(QWidget* page) : m_page(page)
{
    QWidget* focused = QApplication::focusWidget();
    if (!page || !focused || !page->isAncestorOf(focused))
        return;
    m_held = true;
    m_control = focused;
    m_keyboard = FocusIndicator::hasKeyboardFocus(focused);
    m_identity = identity(focused);
    const auto like = controlsLike(page, m_identity);
    for (std::size_t i = 0; i < like.size(); ++i)
        if (like[i] == focused)
            m_index = static_cast<int>(i);
}

void FocusKeeper::restore(QWidget* fallback) const
{
    if (!m_held || !m_page)
        return;
    const Qt::FocusReason reason = m_keyboard ? Qt::OtherFocusReason : Qt::MouseFocusReason;
    // Not part of what was replaced (an overlay over the page, the orb under a celebration):
    // the control itself stands for itself, whatever its words say now.
    if (m_control && m_control->isVisible()) {
        // Asks the window rather than hasFocus(), so a control that keeps its place in an inactive
        // window is not focused again.
        if (m_control->window()->focusWidget() == m_control)
            return;
        if (m_control->isEnabled() && m_control->focusPolicy() != Qt::NoFocus) {
            m_control->setFocus(reason);
            return;
        }
    }
    const auto like = controlsLike(m_page, m_identity);
    // With fewer namesakes than before the last one stands in: index 2 with two left gives min(1,
    // 2) = 1. The empty check keeps size() - 1 from wrapping.
    QWidget* target = nullptr;
    if (!like.empty())
        target = like[std::min(like.size() - 1, static_cast<std::size_t>(m_index))];
    if (target && target->isEnabled()) {
        target->setFocus(reason);
        return;
    }
    if (fallback && fallback->isVisibleTo(m_page->window()) && fallback->isEnabled())
        fallback->setFocus(reason);
}

} // namespace varnelle
