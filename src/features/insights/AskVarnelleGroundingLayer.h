#pragma once

#include <QWidget>

namespace varnelle {

class AskVarnelleModel;
class ThemedWidget;

// The assistant page's advanced layer ("Technical details"): the facts an answer is grounded
// in, as the model is given them — the snapshot's raw fields, the template summary and the
// grounded recommendations — behind the model's filter. Built anew when the page rebuilds; the
// filter's choice goes to the model, which asks the page to rebuild.
class AskVarnelleGroundingLayer : public QWidget {
public:
    // `page` lends its palette to the snapshot's selectable text, which the cards do not pass
    // down; it outlives the layer, which it holds.
    AskVarnelleGroundingLayer(AskVarnelleModel* model, const ThemedWidget& page,
                              QWidget* parent = nullptr);
};

} // namespace varnelle
