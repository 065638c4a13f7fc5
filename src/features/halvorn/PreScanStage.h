#pragma once

#include <QWidget>

namespace varnelle {

class PearlMark;

// The overview's pre-scan stage: it gives the brand mark what the texts leave of its height.
class PreScanStage : public QWidget {
public:
    PreScanStage(PearlMark* mark, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PearlMark* m_mark;
};

} // namespace varnelle
