#include "features/halvorn/PreScanStage.h"

#include "features/halvorn/PearlMark.h"

#include <QLayout>

#include <algorithm>

namespace varnelle {

PreScanStage::PreScanStage(PearlMark* mark, QWidget* parent) : QWidget(parent), m_mark(mark) {}

void PreScanStage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The words, picker and chips keep what they need (188 points at the design's text
    // size, more with a larger desktop font); the mark takes the rest, up to 396.
    const double words = layout() ? std::max(layout()->minimumSize().height(), 188) : 188;
    const double s = std::min(std::max(height() - words, 0.0), 396.0);
    m_mark->setMarkSize(s, s * 115.0 / 99.0);
    m_mark->setVisible(s >= 72);
}

} // namespace varnelle
