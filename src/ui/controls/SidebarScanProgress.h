#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/theme/ThemedWidget.h"

#include <optional>

namespace varnelle {

// The sidebar's footer for the whole-device run: one upper-case status line ("TITLE · 42%")
// and a thin progress bar. It is always exactly reservedHeight tall, so the list above does
// not move when a status comes or goes; without a status it is empty and silent. A reader
// reads its value where it is and is not told of its changes (the live region tells them).
class SidebarScanProgress : public ThemedWidget, public AccessibleSource {
    Q_OBJECT
public:
    struct Status {
        QString title;
        double progress = 0; // 0…1

        // Clamps the progress to 0…1; a value that is not a number counts as 0.
        Status(QString title, double progress);
        bool operator==(const Status&) const = default;

        // The progress as a whole percentage, halves rounded away from zero.
        int percent() const;
        QString statusLine() const;  // "Cleanup · 13%" (drawn upper-case)
        QString spokenLabel() const; // "Cleanup, 13 percent"
    };

    static constexpr double reservedHeight = 18;

    explicit SidebarScanProgress(std::optional<Status> status, QWidget* parent = nullptr);

    const std::optional<Status>& status() const { return m_status; }
    void setStatus(std::optional<Status> status);

    // The bar's fill width for the current width and progress.
    double fillWidth() const;
    QRectF barRect() const;

    // A progress bar named "Scan progress", its value the status's spoken label and its
    // percentage; with no status it is hidden from assistive technology.
    AccessibleInfo accessibleInfo() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Status> m_status;
};

} // namespace varnelle
