#pragma once

#include "ui/text/ThemedText.h"
#include "ui/theme/ThemeColors.h"

#include <initializer_list>

class QWidget;

// Small layout helpers the account screens share.
namespace varnelle::AccountLayout {

// A palette colour as a text's colour role.
ThemedText::ColorRole role(QColor ThemeColors::*member);

// A row of widgets without margins; a null entry is a stretch.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> children, int spacing = 8);

} // namespace varnelle::AccountLayout
