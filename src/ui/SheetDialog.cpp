/*
 * Runs a modal sheet of fixed width whose height is measured from its content. Both ways for the
 * user to dismiss it, reject() and closeEvent(), first ask the owner's optional check, while
 * closeQuietly() goes round it.
 */
#include "ui/SheetDialog.h"

#include "ui/AuroraBackground.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace varnelle {

SheetDialog::SheetDialog(QWidget* parent, int width, AnimationDriver* driver)
    : QDialog(parent), m_width(width)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
    AuroraBackground::putBehind(this, driver);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    resize(width, 200);
}

void SheetDialog::fitHeight()
{
    // Applies pending layout changes first, so the height is measured from the current content.
    m_layout->activate();
    const int h = m_layout->hasHeightForWidth() ? m_layout->heightForWidth(m_width)
                                                : m_layout->sizeHint().height();
    // The minimum height wins when it is larger, so the content is not squeezed.
    setFixedSize(m_width, std::max(h, m_layout->minimumSize().height()));
}

void SheetDialog::closeQuietly()
{
    done(QDialog::Accepted);
}

void SheetDialog::reject()
{
    if (m_canDismiss && !m_canDismiss())
        return;
    QDialog::reject();
}

void SheetDialog::closeEvent(QCloseEvent* event)
{
    if (m_canDismiss && !m_canDismiss() && isVisible()) {
        event->ignore();
        return;
    }
    // The base handler calls reject() on a visible dialog, which asks m_canDismiss again, so the
    // check must be harmless to repeat.
    QDialog::closeEvent(event);
}

} // namespace varnelle
