#pragma once

#include "ui/theme/ThemeColors.h"

#include <QWidget>

#include <functional>
#include <string>

namespace varnelle {

// A symbol of the tools page drawn in one palette colour, with a pixel of room around it.
class ToolSymbol : public QWidget {
public:
    ToolSymbol(std::string name, double size, std::function<QColor(const ThemeColors&)> color,
               QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string m_name;
    std::function<QColor(const ThemeColors&)> m_color;
};

} // namespace varnelle
