/*
 * Builds the performance page on two freshly made models, and shows how a tune-up ended in a small
 * dialog. The models have to exist before the page, because its constructor takes both, so
 * ownership is handed over only afterwards.
 */
#include "features/performance/PerformanceScreen.h"

#include "features/performance/PerformanceView.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "shell/SectionFindingsModel.h"
#include "ui/controls/ThemedButton.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace varnelle {

void showTuneUpOutcome(QWidget* page, const QString& message)
{
    // An empty message means there is nothing to tell, so no dialog opens.
    if (message.isEmpty())
        return;
    auto* sheet = new SheetDialog(page, 420);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(QStringLiteral("System Tune-up"));
    sheet->contentLayout()->addWidget(new ThemedText(
        message, AppFont::body(), [](const ThemeColors& c) { return c.fg; }, sheet));
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* ok = new ThemedButton(QStringLiteral("OK"), ButtonStyle::primary, sheet);
    QObject::connect(ok, &QAbstractButton::clicked, sheet, &QDialog::accept);
    row->addWidget(ok);
    sheet->contentLayout()->addLayout(row);
    sheet->fitHeight();
    // open() returns at once instead of waiting for the answer, so the sheet lives on the heap and
    // WA_DeleteOnClose frees it.
    sheet->open();
}

PerformanceView* makePerformanceScreen(AppEnvironment& env, QWidget* parent, bool offersTuneUp)
{
    auto* model = new PerformanceModel(performanceSources(env));
    auto* login = new SectionFindingsModel(Section::performance, env);
    PerformanceViewLinks links;
    links.loginModel = login;
    links.intents = &env.scanRun().intents();
    links.offersTuneUp = offersTuneUp;
    auto* page = new PerformanceView(model, env.services().defaults, parent, links);
    // As children of the page, both models are deleted along with it; the caller has only the page
    // to look after.
    model->setParent(page);
    login->setParent(page);
    return page;
}

} // namespace varnelle
