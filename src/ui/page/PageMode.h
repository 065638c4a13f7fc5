#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/page/SectionPageMode.h"
#include "ui/theme/ThemedWidget.h"

#include <QPointer>
#include <QString>

#include <functional>

class QAbstractButton;

namespace varnelle {

// The Simple/Advanced segmented control of a page's header. It tells the header where its
// labels' baseline lies, so it lines up with the header's buttons and chips.
class PageModeToggle : public ThemedWidget, public BaselineProvider, public AccessibleSource {
    Q_OBJECT
public:
    PageModeToggle(std::function<PageMode()> read, std::function<void(PageMode)> write,
                   QWidget* parent = nullptr);
    // Bound to a page's stored mode, following its changes.
    explicit PageModeToggle(SectionPageMode* mode, QWidget* parent = nullptr);

    PageMode mode() const { return m_read(); }
    QAbstractButton* segment(PageMode mode) const;
    // The segment of the layer now shown: where the keyboard goes when the control that
    // switched the layer leaves with the old layer.
    QAbstractButton* currentSegment() const { return segment(mode()); }
    // Re-reads the bound mode.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int firstBaseline() const override;
    // A group named "Page detail" whose value is the current mode's label.
    AccessibleInfo accessibleInfo() const override;

signals:
    // "Simple view" or "Advanced view", after the person switched the layer.
    void announced(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pick(PageMode mode);

    std::function<PageMode()> m_read;
    std::function<void(PageMode)> m_write;
    std::array<QAbstractButton*, 2> m_segments{};
    bool m_refreshing = false;
};

} // namespace varnelle
