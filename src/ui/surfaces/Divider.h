#pragma once

#include "ui/theme/ThemedWidget.h"

namespace varnelle {

// A thin line across the width it is given, in the palette's border colour.
class Divider : public ThemedWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace varnelle
