/*
 * Drives the page against files on disk and checks the outcome in three places: the file system,
 * the recorded activity events and the model. The same activate() call is used twice with
 * different effects, so the scan must have reached ready before the second call. Work goes on
 * while the test spins, so each stage is waited for before the next one starts.
 */
#include "features/halvorn/HalvornModel.h"
#include "features/halvorn/HalvornView.h"

#include "core/scan/CleanupReview.h"
#include "features/GeneratedHome.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "shell/ShellTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/sheets/ConfirmationSheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QVBoxLayout>

#include <filesystem>

using namespace varnelle;
using namespace varnelle::test;
namespace fs = std::filesystem;

namespace {

// The whole road with the real engine on a generated home: the orb starts a quick guided
// scan, the safe items go through the review sheet into the Trash, and the score and the
// activity records follow.
TEST(HalvornEndToEnd, GuidedScanAndSafeCleanOnAGeneratedHome)
{
    // Declared first so that it is destroyed last, after the environment and the UI built on top
    // of it.
    TempHome th;
    writeBytes(th.cacheHome() / "thumbnails/normal/a.png", 48'000);
    writeBytes(th.cacheHome() / "thumbnails/normal/b.png", 32'000);
    writeBytes(th.cacheHome() / "pip/http/c.bin", 96'000);
    writeBytes(th.home() / "Documents/keep.txt", 1'000);
    auto engine = engineOnGeneratedHome(th);
    auto store = std::make_shared<RecordingStore>();

    AppEnvironment env{scriptedServices(engine, store)};
    UiHarness ui(ThemeColors::dark(), {1100, 760});
    auto* model = new HalvornModel(env);
    auto* view = new HalvornView(model, ui.root.get());
    // The view needs the model when it is built, so the model gets its parent afterwards; from
    // then on the view owns it.
    model->setParent(view);
    auto* layout = new QVBoxLayout(ui.root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    ui.root->show();
    model->setStoredDepth(ScanDepth::quick);

    env.scanRun().activate();
    // hasResults() keeps the wait from ending at once, while the scan has not got going and
    // nothing is busy yet.
    ASSERT_TRUE(spinUntil(
        [&] { return !model->isAnalyzing() && !env.scanRun().isBusy() && model->hasResults(); },
        60000));
    ASSERT_EQ(env.scanRun().phase().kind(), RunPhase::Kind::ready)
        << (model->errorMessage() ? *model->errorMessage() : "");
    EXPECT_TRUE(model->hasScanned());
    ASSERT_TRUE(model->score());

    // The orb opens the review of the safe items; confirming moves them to the Trash.
    env.scanRun().activate();
    ASSERT_TRUE(spinUntil([&] { return view->reviewSheet() != nullptr; }));
    auto* sheet = view->reviewSheet();
    // Paths are copied before confirming, so the checks after the clean do not depend on the sheet
    // still being there.
    std::vector<std::string> reviewed;
    for (const auto& i : sheet->model()->items())
        reviewed.push_back(i.path);
    ASSERT_FALSE(reviewed.empty());
    sheet->askToConfirm();
    ASSERT_NE(sheet->alert(), nullptr);
    sheet->alert()->button(ConfirmationSheet::Role::action)->click();
    // The start is waited for first: before it isCleaning() is also false, and the second wait
    // would end straight away.
    ASSERT_TRUE(spinUntil([&] { return model->isCleaning(); }, 30000));
    ASSERT_TRUE(spinUntil([&] { return !model->isCleaning(); }, 60000));
    EXPECT_FALSE(model->errorMessage()) << *model->errorMessage();

    for (const auto& path : reviewed)
        EXPECT_FALSE(fs::exists(path)) << path;
    std::size_t trashed = 0;
    // Each trashed file or folder is one entry in files with a partner in info: a.png needs
    // a.png.trashinfo. The count therefore matches the reviewed paths, not the files inside them.
    for (const auto& e : fs::directory_iterator(th.dataHome() / "Trash/files")) {
        EXPECT_TRUE(fs::exists(th.dataHome() / "Trash/info" /
                               (e.path().filename().string() + ".trashinfo")));
        ++trashed;
    }
    EXPECT_EQ(trashed, reviewed.size());
    EXPECT_TRUE(fs::exists(th.home() / "Documents/keep.txt"));

    // One scan line and one clean line, and the page shows what the clean did.
    ASSERT_TRUE(spinUntil([&] { return store->events().size() >= 2; }));
    std::vector<std::optional<ActivityType>> types;
    // The wait above accepts more than two events; comparing the whole list rejects a third and
    // fixes the order.
    for (const auto& e : store->events())
        types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<std::optional<ActivityType>>{ActivityType::scan,
                                                               ActivityType::cleanup}));
    EXPECT_GT(store->events()[1].reclaimedBytes + store->events()[1].itemCount, 0);
    EXPECT_TRUE(model->actionMessage());
    ASSERT_TRUE(model->score());
    EXPECT_GE(model->score()->value, 0);
    EXPECT_LE(model->score()->value, 100);
    EXPECT_TRUE(model->safeItems().empty());
    // Takes the model along while env still exists, and drops out of the root's children, so the
    // root does not delete it again.
    delete view;
}

} // namespace
