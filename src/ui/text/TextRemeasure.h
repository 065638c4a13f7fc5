#pragma once

#include <QSize>

class QResizeEvent;
class QWidget;

namespace varnelle {

// Spares the page around a text widget a new measurement when its words change but not its
// size: a reading that changes every few seconds would otherwise lay the whole page out again
// each time. Layouts keep the heights they were told at other widths, so a change that was not
// announced is announced once the widget's width changes.
class TextRemeasure {
public:
    // What a layout takes from the widget: its hint within its limits (no width where its
    // policy ignores the hint) and its height at the width it has.
    struct Shape {
        QSize hint;
        int height = 0;
        bool operator==(const Shape&) const = default;
    };
    // `hintRead` false for a widget whose parent places it without a layout and asks only its
    // height at the width it gives (one with a height for its width): its hint is then neither
    // worked out nor compared (for a paragraph, that would lay the new words out once more at a
    // width they are never shown at).
    static Shape shape(const QWidget* widget, bool hintRead = true);

    // After the words changed, with the shape from before: asks for a new layout when the
    // shape changed or the widget has not been laid out on screen yet.
    void changed(QWidget* widget, const Shape& before, bool hintRead = true);
    // From the widget's resizeEvent.
    void resized(QWidget* widget, const QResizeEvent* event);

private:
    bool m_unannounced = false;
};

} // namespace varnelle
