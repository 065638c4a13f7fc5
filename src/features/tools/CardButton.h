#pragma once

#include <QAbstractButton>

namespace varnelle {

// A button whose face is a whole card (the disk-speed card): the card wraps its words as a
// card does, where a button would keep them on one line at any cost.
class CardButton : public QAbstractButton {
public:
    explicit CardButton(QWidget* card, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace varnelle
