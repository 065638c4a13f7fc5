#pragma once

#include <QAbstractButton>

namespace varnelle {

// "Report" with a flag, in the caption font and the muted colour: reports an answer of the
// assistant.
class ReportButton : public QAbstractButton {
public:
    explicit ReportButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace varnelle
