#pragma once

#include "ui/theme/ThemedWidget.h"

#include <QString>

namespace varnelle {

// An upper-case eyebrow label on one line, painted (a reader hears it as its name).
class EyebrowLabel : public ThemedWidget {
public:
    EyebrowLabel(const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_label;
};

} // namespace varnelle
