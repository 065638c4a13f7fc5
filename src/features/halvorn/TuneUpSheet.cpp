#include "features/halvorn/TuneUpSheet.h"

#include "features/halvorn/TuneUpFlow.h"

namespace varnelle {

TuneUpSheet::TuneUpSheet(QWidget* parent, TuneUpFlow* flow)
    : CleanupReviewSheet(parent, flow->plan(), QStringLiteral("Review tune-up"),
                         [flow = QPointer<TuneUpFlow>(flow)](const std::vector<ScanItem>& items) {
                             if (flow)
                                 flow->confirm(items);
                         }),
      m_flow(flow)
{
    setObjectName(QStringLiteral("tuneUpSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A confirmed review has already moved the flow on; only a declined one is dismissed.
    connect(this, &QDialog::rejected, flow, [flow = m_flow] {
        if (flow)
            flow->dismiss();
    });
}

void TuneUpSheet::present(QWidget* parent, TuneUpFlow* flow)
{
    QObject::connect(flow, &TuneUpFlow::reviewRequested, parent, [parent, flow] {
        if (shown(parent) || flow->plan().empty())
            return;
        // The review comes once the plan is ready, not in answer to a press: it asks for the
        // keyboard itself, so that Escape and the keys reach it rather than the window below.
        (new TuneUpSheet(parent, flow))->SheetDialog::present();
    });
}

TuneUpSheet* TuneUpSheet::shown(QWidget* parent)
{
    for (auto* sheet : parent->findChildren<TuneUpSheet*>(QString(), Qt::FindDirectChildrenOnly))
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

} // namespace varnelle
