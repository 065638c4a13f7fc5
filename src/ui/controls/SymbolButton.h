#pragma once

#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/ThemedText.h"

#include <QAbstractButton>

#include <string>

namespace varnelle {

// A borderless button that is only a symbol of the catalogue, in a colour of the theme;
// dimmed while pressed or disabled.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(std::string symbol, double size, ThemedText::ColorRole color,
                 const QString& accessibleName, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string m_symbol;
    double m_size;
    ThemedText::ColorRole m_color;
    SymbolsAhead m_symbolAhead; // its artwork, read while the window is built
};

} // namespace varnelle
