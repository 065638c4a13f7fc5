#pragma once

#include "ui/sheets/CleanupReviewSheet.h"

#include <QPointer>

namespace varnelle {

class TuneUpFlow;

// The review of a tune-up: the flow's plan, each item checked to start with, titled "Review
// tune-up". Confirming hands the checked items to the flow, which moves them to the Trash;
// closing it any other way tells the flow the person declined. present() opens one over
// `parent` whenever the flow asks for a review, for as long as both live.
class TuneUpSheet : public CleanupReviewSheet {
    Q_OBJECT
public:
    TuneUpSheet(QWidget* parent, TuneUpFlow* flow);

    static void present(QWidget* parent, TuneUpFlow* flow);
    // The sheet open over `parent`, if any.
    static TuneUpSheet* shown(QWidget* parent);

private:
    QPointer<TuneUpFlow> m_flow;
};

} // namespace varnelle
