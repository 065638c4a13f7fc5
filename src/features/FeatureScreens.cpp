#include "features/FeatureScreens.h"

#include "assistant/DeviceAIService.h"
#include "features/account/AccountViews.h"
#include "features/account/ActivityView.h"
#include "features/diskspeed/DiskSpeedModel.h"
#include "features/diskspeed/DiskSpeedView.h"
#include "features/duskmap/DuskmapView.h"
#include "features/halvorn/HalvornModel.h"
#include "features/halvorn/HalvornView.h"
#include "features/halvorn/TuneUpFlow.h"
#include "features/halvorn/TuneUpSheet.h"
#include "features/insights/AskVarnelleView.h"
#include "features/network/NetworkView.h"
#include "features/performance/PerformanceScreen.h"
#include "features/performance/PerformanceView.h"
#include "features/sectionscan/ScanSectionView.h"
#include "features/tools/ToolsView.h"
#include "shell/AppEnvironment.h"
#include "shell/ScreenFactories.h"
#include "shell/WindowJobs.h"
#include "shell/WindowJobsNote.h"

namespace varnelle {

void registerFeatureScreens(ScreenFactories& factories)
{
    // The overview's model belongs to the window, so a guided scan goes on while another page
    // is shown; each visit builds a new page over it.
    factories.add(Section::halvorn, [](AppEnvironment& env, QWidget* parent) -> QWidget* {
        auto& model = HalvornModel::of(env);
        // The local model writes the summary where one is served on this computer; the client
        // chooses which of the server's models to ask exactly as for the assistant page, whether
        // or not that page was ever opened. Set once, so a visit does not count as a new writer
        // to ask. Without the assistant's client the template's summary stays, as with no
        // model server.
        if (!model.hasSummarizer())
            if (auto assistant = env.services().assistant)
                model.setSummarizer(
                    [assistant](const DeviceHealthSnapshot& snapshot, std::stop_token stop) {
                        return assistant->summarizeHealth(snapshot, stop);
                    });
        auto* view = new HalvornView(&model, parent);
        // What runs on the other pages, and how what ended there went, told here too.
        view->addNote(new WindowJobsNote(env.jobs()));
        // The health score is worked out on a worker that would share the processor with the
        // window's first frame; the page draws its placeholder ring until the score comes.
        env.afterFirstFrame([model = QPointer<HalvornModel>(&model)] {
            if (model)
                model->appear();
        });
        return view;
    });

    // The disk speed test is a sheet the navigator raises (from the tools page's card).
    factories.addSheet(ScreenFactories::Sheet::diskSpeed,
                       [](AppEnvironment& env, std::function<void()> close, QWidget* parent) {
                           auto* model = new DiskSpeedModel(DiskSpeedModel::dependenciesFor(env));
                           auto* view = new DiskSpeedView(model, parent);
                           model->setParent(view);
                           QObject::connect(model, &DiskSpeedModel::dismissRequested, view,
                                            [close] { close(); });
                           model->appear();
                           return view;
                       });
    for (const Section section : {Section::cleanup, Section::protection, Section::applications,
                                  Section::clutter, Section::cloudCleanup})
        factories.add(section, [section](AppEnvironment& env, QWidget* parent) -> QWidget* {
            return new ScanSectionView(section, env, ScanSectionView::cleanVerbFor(section),
                                       parent);
        });
    // The orb offers the tune-up where the engine can plan one; the same review sheet as on the
    // overview answers it. Elsewhere the orb re-reads the startup items.
    factories.add(Section::performance, [](AppEnvironment& env, QWidget* parent) -> QWidget* {
        // A tune-up the page's last showing left under way is still this page's: shown again,
        // the page shows it running with its Stop, its review, or the sentence it ended with.
        WindowJobs& jobs = env.jobs();
        auto* tuneUp = takeOrMake<TuneUpFlow>(
            jobs, JobKey{JobKind::tuneUp}, nullptr, [&env] { return new TuneUpFlow(env); },
            &TuneUpFlow::stop);
        auto* page = makePerformanceScreen(env, parent, tuneUp->isAvailable());
        // The page's: as the page goes, a tune-up under way or in review stays with its job.
        jobs.giveToPage(page, tuneUp);
        TuneUpSheet::present(page, tuneUp);
        QObject::connect(page, &PerformanceView::tuneUpRequested, tuneUp, [tuneUp] {
            if (tuneUp->stage() == TuneUpFlow::Stage::idle)
                tuneUp->start();
        });
        QObject::connect(tuneUp, &TuneUpFlow::changed, page, [page, tuneUp] {
            using Shown = PerformanceView::TuneUpStage;
            Shown shown = Shown::idle;
            switch (tuneUp->stage()) {
            case TuneUpFlow::Stage::idle:
                break;
            case TuneUpFlow::Stage::planning:
                shown = Shown::planning;
                break;
            case TuneUpFlow::Stage::reviewing:
                shown = Shown::reviewing;
                break;
            case TuneUpFlow::Stage::running:
                shown = Shown::running;
                break;
            }
            page->setTuneUp(shown, tuneUp->isStopping());
        });
        // The page owns its tune-up: the orb's Stop ends it, and so does the page's going.
        QObject::connect(page, &PerformanceView::tuneUpStopRequested, tuneUp, &TuneUpFlow::stop);
        const auto tell = [page](const QString& message) { showTuneUpOutcome(page, message); };
        QObject::connect(tuneUp, &TuneUpFlow::failed, page, tell);
        QObject::connect(tuneUp, &TuneUpFlow::finished, page,
                         [tell](const QString& message, bool) { tell(message); });
        // Taken back: what it reached meanwhile shows as it would have to a person who stayed.
        if (tuneUp->stage() != TuneUpFlow::Stage::idle)
            emit tuneUp->changed();
        if (tuneUp->stage() == TuneUpFlow::Stage::reviewing)
            emit tuneUp->reviewRequested();
        else if (tuneUp->stage() == TuneUpFlow::Stage::idle && tuneUp->lastMessage())
            tell(*tuneUp->lastMessage());
        return page;
    });
    factories.add(Section::duskmap, [](AppEnvironment& env, QWidget* parent) -> QWidget* {
        return new DuskmapView(env, parent);
    });
    factories.add(Section::tools, [](AppEnvironment& env, QWidget* parent) -> QWidget* {
        return new ToolsView(env, parent);
    });
    factories.add(Section::activity, makeActivityView);
    // The account lives in the window: the sidebar's button and the sheet it raises share the
    // environment's one model, as does the activity page.
    factories.setAccountWidget([](AppEnvironment& env, QWidget* parent) -> QWidget* {
        return new AccountButton(&env.auth(), parent);
    });
    factories.addSheet(ScreenFactories::Sheet::signIn,
                       [](AppEnvironment& env, std::function<void()>, QWidget* parent) {
                           return new SignInView(&env.auth(), parent);
                       });
    factories.add(Section::network, [](AppEnvironment& env, QWidget* parent) {
        return NetworkView::make(env, parent);
    });
    factories.add(Section::aiChat, [](AppEnvironment& env, QWidget* parent) -> QWidget* {
        return AskVarnelleView::make(env, parent);
    });
}

} // namespace varnelle
