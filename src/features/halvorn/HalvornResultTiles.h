#pragma once

#include "core/base/Section.h"
#include "core/text/QtStrings.h"
#include "features/halvorn/HalvornTiles.h"
#include "ui/theme/ThemedWidget.h"

#include <optional>

namespace varnelle {

class GlassCard;
class HalvornModel;

// The overview's section tiles, as the scanning and results stages show them, and the notices
// and group headers between them; each made from what the model holds.
namespace HalvornResultTiles {

// A rounded surface filled with the panel colour, washed and outlined with a tint.
class TintedFrame : public ThemedWidget {
public:
    TintedFrame(Section section, double radius, double wash, double border, double borderWidth,
                QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Section m_section;
    double m_radius;
    double m_wash;
    double m_border;
    double m_borderWidth;
};

// A notice of the results stage: a symbol beside one or two lines, on glass.
GlassCard* notice(const char* symbol, const QString& first, const std::optional<QString>& second,
                  QWidget* parent);
// One result tile: emblem, title, include toggle, figure, caption and the Review control.
QWidget* resultTile(const ScanResultTile& tile, HalvornModel* model, QWidget* parent);
// A tile of the scanning stage's queue column: emblem, title and what is known so far.
QWidget* queuedTile(const ScanResultTile& tile, QWidget* parent);
QWidget* groupHeader(const QString& title, const std::optional<QString>& trailing, QWidget* parent);

} // namespace HalvornResultTiles

} // namespace varnelle
