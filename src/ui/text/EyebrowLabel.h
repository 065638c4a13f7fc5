#pragma once

#include "ui/theme/ThemedWidget.h"

#include <QString>

namespace varnelle {

// An upper-case eyebrow label on one line, as a widget of its own for a layout to hold.
class EyebrowLabel : public ThemedWidget {
public:
    explicit EyebrowLabel(const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
};

} // namespace varnelle
