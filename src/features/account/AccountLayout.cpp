#include "features/account/AccountLayout.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QWidget>

namespace varnelle::AccountLayout {

ThemedText::ColorRole role(QColor ThemeColors::*member)
{
    return [member](const ThemeColors& c) { return c.*member; };
}

void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once: deletion waits for the event loop, painting may not.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout())
            clear(inner);
        delete item;
    }
}

QWidget* row(QWidget* parent, std::initializer_list<QWidget*> children, int spacing)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) {
        if (child)
            layout->addWidget(child);
        else
            layout->addStretch(1);
    }
    return widget;
}

} // namespace varnelle::AccountLayout
