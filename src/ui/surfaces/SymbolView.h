#pragma once

#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/ThemedText.h"

#include <QSize>

#include <string>

namespace varnelle {

// One symbol of the catalog, fitted into a fixed square and tinted with a palette colour.
class SymbolView : public ThemedWidget {
    Q_OBJECT
public:
    SymbolView(std::string name, double size, ThemedText::ColorRole color,
               QWidget* parent = nullptr, QSize frame = {});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_name;
    double m_size;
    ThemedText::ColorRole m_color;
    SymbolsAhead m_symbolAhead; // its artwork, read while the window is built
};

} // namespace varnelle
