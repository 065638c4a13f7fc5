#pragma once

#include "ui/surfaces/GlassCard.h"

#include <QPointer>

#include <string>
#include <vector>

namespace varnelle {

class WindowJobs;

// The overview's card that names the window's work running on other pages and tells the
// outcomes the person has not seen yet; hidden when there is nothing to tell. What it showed
// counts as seen.
class WindowJobsNote : public GlassCard {
    Q_OBJECT
public:
    explicit WindowJobsNote(WindowJobs& jobs, QWidget* parent = nullptr);

    const std::vector<std::string>& lines() const { return m_lines; }

protected:
    bool event(QEvent* event) override;

private:
    void fill();

    QPointer<WindowJobs> m_jobs;
    std::vector<std::string> m_lines;
    bool m_marking = false;
};

} // namespace varnelle
