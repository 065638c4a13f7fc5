/*
 * Makes a card clickable by placing it in a button's layout and taking the button's size answers
 * from that layout.
 */
#include "features/tools/CardButton.h"

#include <QVBoxLayout>

namespace varnelle {

CardButton::CardButton(QWidget* card, QWidget* parent) : QAbstractButton(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without this the card would receive the mouse events itself and clicks could miss the
    // button.
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(card);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize CardButton::sizeHint() const
{
    return layout()->sizeHint();
}

QSize CardButton::minimumSizeHint() const
{
    return layout()->minimumSize();
}

int CardButton::heightForWidth(int w) const
{
    return layout()->totalHeightForWidth(w);
}

} // namespace varnelle
