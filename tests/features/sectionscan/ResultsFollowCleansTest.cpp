#include "core/scan/CleanupReview.h"
#include "features/GeneratedHome.h"
#include "features/tools/ToolsModel.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/SectionFindingsModel.h"
#include "shell/ShellTestSupport.h"
#include "shell/TrashCategory.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include <filesystem>

using namespace varnelle;
using namespace varnelle::test;
namespace fs = std::filesystem;

namespace {

const ScanCategory* categoryOf(const SectionFindingsModel& model, std::string_view id)
{
    const auto* results = std::get_if<SectionFindingsModel::Results>(&model.phase());
    if (!results)
        return nullptr;
    for (const auto& category : results->categories)
        if (category.id == id)
            return &category;
    return nullptr;
}

std::size_t trashCount(const SectionFindingsModel& model)
{
    const auto* trash = categoryOf(model, TrashCategory::id);
    return trash ? trash->items.size() : 0;
}

std::int64_t trashBytes(const SectionFindingsModel& model)
{
    const auto* trash = categoryOf(model, TrashCategory::id);
    return trash ? trash->measuredBytes() : 0;
}

bool scanned(SectionFindingsModel& model)
{
    auto task = model.scan();
    return spinUntil(
        [&] { return std::holds_alternative<SectionFindingsModel::Results>(model.phase()); },
        30000);
}

std::size_t filesIn(const fs::path& folder)
{
    if (!fs::exists(folder))
        return 0;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Real files in a generated home, two cleanup results open at once (two windows' pages): a
// clean on one moves a cache into the Trash and the cache leaves both results; what it moved is
// the clean's outcome, not a finding, so each Trash category keeps to what the scan found there.
// Empty Trash then empties both.
TEST(ResultsFollowCleans, TheTrashCategoryOfEveryCleanupResultFollowsACleanAndEmptyTrash)
{
    TempHome th;
    writeBytes(th.cacheHome() / "thumbnails/normal/a.png", 48'000);
    writeBytes(th.cacheHome() / "fontconfig/b.cache", 20'000);
    writeBytes(th.dataHome() / "Trash/files/old.txt", 5'000);
    th.write(".local/share/Trash/info/old.txt.trashinfo",
             "[Trash Info]\nPath=/tmp/old.txt\nDeletionDate=2026-01-01T10:00:00\n");
    auto engine = engineOnGeneratedHome(th);
    const AppServices services = scriptedServices(engine);
    AppEnvironment env{services};
    AppEnvironment otherWindow{services};

    SectionFindingsModel here(Section::cleanup, env);
    ASSERT_TRUE(scanned(here));
    SectionFindingsModel there(Section::cleanup, otherWindow);
    ASSERT_TRUE(scanned(there));
    ASSERT_EQ(trashCount(here), 1u);
    ASSERT_EQ(trashCount(there), 1u);
    const std::int64_t before = trashBytes(here);
    const std::int64_t reclaimable = here.totalReclaimableBytes();

    const auto* caches = categoryOf(here, "cleanup.userCaches");
    ASSERT_NE(caches, nullptr);
    std::optional<ScanItem> thumbnails;
    for (const auto& item : caches->items)
        if (item.path.ends_with("/thumbnails"))
            thumbnails = item;
    ASSERT_TRUE(thumbnails);
    auto clean = here.cleanSelected(std::vector<ScanItem>{*thumbnails});
    ASSERT_TRUE(spinUntil(
        [&] {
            return here.lastResult() && !here.isCleaning() &&
                   there.totalReclaimableBytes() < reclaimable;
        },
        20000));
    ASSERT_TRUE(here.lastResult()->errors.empty());
    EXPECT_EQ(filesIn(th.dataHome() / "Trash/files"), 2u);
    // The cache left both results; the other cache stayed listed; the figures dropped by what
    // moved, and the Trash lists what the scan found there and nothing the clean put there.
    for (const auto* model : {&here, &there}) {
        const auto* left = categoryOf(*model, "cleanup.userCaches");
        ASSERT_NE(left, nullptr);
        for (const auto& item : left->items)
            EXPECT_FALSE(item.path.ends_with("/thumbnails"));
        EXPECT_FALSE(left->items.empty());
        EXPECT_EQ(trashCount(*model), 1u);
        EXPECT_EQ(trashBytes(*model), before);
        EXPECT_EQ(model->totalReclaimableBytes(), reclaimable - thumbnails->bytes);
    }

    // Empty Trash from the tools page: both Trash categories empty, on disk too.
    ToolsModel tools(env);
    tools.runToolByID(std::string(MaintenanceTools::emptyTrashID));
    ASSERT_TRUE(spinUntil([&] { return tools.pendingTool().has_value(); }, 20000));
    tools.confirmPending();
    ASSERT_TRUE(spinUntil([&] { return tools.lastResult() && !tools.isRunning(); }, 20000));
    ASSERT_TRUE(spinUntil([&] { return trashCount(here) == 0 && trashCount(there) == 0; }, 20000));
    EXPECT_EQ(filesIn(th.dataHome() / "Trash/files"), 0u);
    EXPECT_EQ(trashBytes(here), 0);
}

// The review says which copy a clean keeps before the person confirms, in the words of the
// clean's own result, and counts only what will go.
TEST(ResultsFollowCleans, TheReviewNamesTheLastCopyTheCleanWillKeep)
{
    TempHome th;
    for (const char* folder : {"Downloads", "Desktop", "Documents"})
        fs::create_directories(th.home() / folder);
    // The copy the scan keeps is old, so it lists under old files; its twin as a duplicate.
    writeBytes(th.home() / "Downloads/report.pdf", 12'000'000);
    fs::last_write_time(th.home() / "Downloads/report.pdf",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 800));
    writeBytes(th.home() / "Desktop/report.pdf", 12'000'000);
    auto engine = engineOnGeneratedHome(th);
    AppEnvironment env{scriptedServices(engine)};
    SectionFindingsModel clutter(Section::clutter, env);
    ASSERT_TRUE(scanned(clutter));

    // Every listed copy of the report, under whichever category lists it.
    std::vector<ScanItem> copies;
    for (const auto& category : std::get<SectionFindingsModel::Results>(clutter.phase()).categories)
        for (const auto& item : category.items)
            if (item.displayName == "report.pdf" &&
                std::ranges::none_of(copies, [&](const auto& c) { return c.path == item.path; }))
                copies.push_back(item);
    ASSERT_EQ(copies.size(), 2u) << "both copies of a duplicate set must be listed";

    CleanupReviewModel review(copies, "Review selected items");
    review.setHoldBackRule(lastCopyRule(engine));
    ASSERT_EQ(review.heldBack().size(), 1u);
    ASSERT_EQ(review.toClean().size(), 1u);
    EXPECT_NE(review.heldBack()[0].id, review.toClean()[0].id);
    EXPECT_EQ(review.bytes(), review.toClean()[0].bytes);
    const std::vector<std::string> said{
        "report.pdf: Every other copy of this file was selected too, so this one was kept: a "
        "clean never takes your last copy."};
    EXPECT_EQ(review.heldBackNotes(), said);
    EXPECT_NE(review.alertMessage().find(said[0]), std::string::npos);
    EXPECT_NE(review.alertMessage().find("1 item"), std::string::npos) << review.alertMessage();

    // One copy alone is not the last one: nothing held back.
    review.setChecked(copies[0].id, false);
    EXPECT_TRUE(review.heldBack().empty());
    EXPECT_TRUE(review.heldBackNotes().empty());
    review.selectAll();

    // The clean keeps the very copy the review named, and says it in the same words.
    const CleanupResult result = engine->clean(review.selected(), {});
    EXPECT_EQ(result.errors, said);
    EXPECT_TRUE(fs::exists(review.heldBack()[0].path.str()));
    EXPECT_FALSE(fs::exists(review.toClean()[0].path.str()));
}

} // namespace
