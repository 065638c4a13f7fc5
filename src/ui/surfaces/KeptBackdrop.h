#pragma once

#include "ui/surfaces/AuroraBackground.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

class QPainter;
class QWidget;

namespace varnelle {

// A copy of the window's backdrop under one widget that animates over it. While the widget
// stands over a backdrop (AuroraBackground::behind) it is drawn opaque: each of its frames lays
// this copy down and draws itself over it, and Qt repaints neither the backdrop nor the widgets
// between the two. The copy is taken again when what the backdrop shows there changes (a step
// of its drift, a new size, palette or pixel ratio) and when the widget moves over it. Over no
// backdrop the widget is drawn see-through, as any widget is.
class KeptBackdrop : public QObject {
    Q_OBJECT
public:
    // Owned by `widget`; looks for the backdrop each time the widget is shown or moves to
    // another parent.
    explicit KeptBackdrop(QWidget* widget);

    // What else lies under the widget, drawn over the backdrop in the widget's coordinates:
    // what its parent draws there itself, which Qt no longer draws under an opaque widget.
    void setBeneath(std::function<void(QPainter&)> beneath);
    // What `beneath` draws has changed: the copy is taken again at the next paint.
    void invalidate();

    // Lays the copy down under `area` (widget coordinates), in place of what the painter holds
    // there; false, drawing nothing, when the widget is drawn see-through.
    bool paint(QPainter& painter, const QRect& area);
    // The copy as the next paint lays it down, taken again first if it is out of date; null
    // when the widget is drawn see-through.
    const QImage* current();

    AuroraBackground* backdrop() const { return m_backdrop; }
    // How many times the copy was taken.
    int refreshCount() const { return m_refreshes; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    // The widget's rectangle in the backdrop's coordinates.
    QRect areaOnBackdrop() const;

    struct Key {
        quint64 serial = 0;
        QRect area; // the widget's rectangle in the backdrop's coordinates
        qreal dpr = 0;
        int beneath = 0;
        bool operator==(const Key&) const = default;
    };
    QWidget* m_widget;
    QPointer<AuroraBackground> m_backdrop;
    QMetaObject::Connection m_watch;
    std::function<void(QPainter&)> m_beneath;
    std::optional<Key> m_key;
    QImage m_copy;
    int m_beneathChanges = 0;
    int m_refreshes = 0;
};

} // namespace varnelle
