#pragma once

#include <QDialog>

#include <functional>

class QVBoxLayout;

namespace varnelle {

class AnimationDriver;

// A window-modal sheet drawn by the design system: the aurora backdrop of the parent's palette
// behind a content column, a fixed width and a height that follows the content. Escape and the
// window's close button reject the sheet, unless the owner says it cannot be dismissed now
// (while work it started is running). closeQuietly() hides it without a rejection, for an
// owner whose own state already says the sheet is gone.
class SheetDialog : public QDialog {
    Q_OBJECT
public:
    SheetDialog(QWidget* parent, int width, AnimationDriver* driver = nullptr);

    QVBoxLayout* contentLayout() const { return m_layout; }
    void setCanDismiss(std::function<bool()> canDismiss) { m_canDismiss = std::move(canDismiss); }
    void closeQuietly();
    // Sizes the sheet to its width and the height its content needs at that width; call after
    // the content changes.
    void fitHeight();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QVBoxLayout* m_layout;
    int m_width;
    std::function<bool()> m_canDismiss;
};

} // namespace varnelle
