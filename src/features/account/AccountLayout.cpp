#include "features/account/AccountLayout.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QWidget>

namespace varnelle::AccountLayout {

ThemedText::ColorRole role(QColor ThemeColors::*member)
{
    return [member](const ThemeColors& c) { return c.*member; };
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
