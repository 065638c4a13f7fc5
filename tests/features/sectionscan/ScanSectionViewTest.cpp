#include "features/sectionscan/FoundItems.h"
#include "shell/ShellTestSupport.h"
#include "ui/UiTestSupport.h"

#include "common/TestSupport.h"
#include "core/text/ByteCountFormatting.h"
#include "engine/LinuxMaintenanceEngine.h"
#include "features/GeneratedHome.h"
#include "features/sectionscan/InstalledAppIcon.h"
#include "features/sectionscan/ScanItemListModel.h"
#include "features/sectionscan/ScanSectionView.h"
#include "shell/AppEnvironment.h"
#include "ui/CleanupCelebration.h"
#include "ui/CleanupReviewSheet.h"
#include "ui/ThemedButton.h"
#include "ui/ThemedText.h"
#include "ui/scan/PageMode.h"

#include <QAbstractButton>
#include <QListView>
#include <QMessageBox>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace varnelle;
using namespace varnelle::test;
namespace fs = std::filesystem;

namespace {

ScanItem item(std::string id, std::int64_t bytes, ItemKind kind = ItemKind::cache,
              bool removable = true, bool byDefault = true)
{
    return foundItem(std::move(id), bytes, kind, removable, byDefault);
}

ScanCategory category(std::string id, std::string title, std::string icon,
                      std::vector<ScanItem> items, Section section)
{
    auto c = foundCategory(std::move(id), std::move(items), section);
    c.title = std::move(title);
    c.iconName = std::move(icon);
    return c;
}

// A believable result for each of the five sections.
std::vector<ScanCategory> sample(Section s)
{
    switch (s) {
    case Section::protection:
        return {category("p.login", "Startup items", "power",
                         {item("updater.desktop", 4'000, ItemKind::threat),
                          item("syncthing.desktop", 2'000, ItemKind::loginItem, false)},
                         s),
                category("p.traces", "Privacy traces", "eye.slash",
                         {item("recently-used.xbel", 120'000, ItemKind::privacyTrace)}, s)};
    case Section::applications:
        return {category("apps", "Installed applications", "square.grid.2x2",
                         {item("GIMP", 310'000'000, ItemKind::application),
                          item("Inkscape", 180'000'000, ItemKind::application),
                          item("<b>Bold</b> Editor", 42'000'000, ItemKind::application),
                          item("Calculator", 2'000'000, ItemKind::application, false)},
                         s)};
    case Section::clutter:
        return {
            category("c.dups", "Duplicates", "doc.on.doc",
                     {item("holiday (copy).jpg", 4'200'000, ItemKind::duplicate, true, false)}, s),
            category("c.large", "Large files", "doc.viewfinder",
                     {item("debian-12.iso", 3'900'000'000, ItemKind::largeFile, true, false)}, s)};
    case Section::cloudCleanup:
        return {category("cloud.dropbox", "Dropbox cache", "icloud",
                         {item("Dropbox/.dropbox.cache", 880'000'000, ItemKind::cloudCopy, false)},
                         s)};
    default:
        return {category("cleanup.userCaches", "App caches", "internaldrive",
                         {item("thumbnails", 120'000'000), item("fontconfig", 2'400'000),
                          item("pip", 640'000'000, ItemKind::devJunk)},
                         s),
                category("cleanup.logs", "Logs", "doc.text",
                         {item("xsession-errors", 28'000'000, ItemKind::log)}, s),
                category("cleanup.trash", "Trash", "trash",
                         {item("Trash", 900'000'000, ItemKind::trash, true, false)}, s)};
    }
}

struct Screen {
    explicit Screen(Section section, const ThemeColors& colors = ThemeColors::dark())
        : ui(colors, {900, 760})
    {
        auto* area = new QScrollArea(ui.root.get());
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->resize(ui.root->size());
        view = new ScanSectionView(section, env, ScanSectionView::cleanVerbFor(section));
        area->setWidget(view);
        scroll = area;
    }
    bool settled()
    {
        return spinUntil([&] {
            return !std::holds_alternative<SectionScanModel::Scanning>(
                view->model().scan().phase());
        });
    }
    std::shared_ptr<ShellEngine> engine = std::make_shared<ShellEngine>();
    AppEnvironment env{scriptedServices(engine)};
    UiHarness ui;
    QScrollArea* scroll;
    ScanSectionView* view;
};

std::string slug(Section s)
{
    return std::string(rawValue(s));
}

} // namespace

// Every section in its main states, in both palettes, for a person to look at.
TEST(ScanSectionView, RendersEachSectionsStatesInBothPalettes)
{
    const Section sections[] = {Section::cleanup, Section::protection, Section::applications,
                                Section::clutter, Section::cloudCleanup};
    for (const bool dark : {true, false}) {
        const auto& colors = dark ? ThemeColors::dark() : ThemeColors::light();
        const QString palette = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const Section s : sections) {
            auto shot = [&](Screen& screen, const char* state) {
                QCoreApplication::processEvents();
                screen.ui.advance(2.0);
                EXPECT_TRUE(saveShot(screen.ui.render(colors.bg), QString::fromStdString(slug(s)) +
                                                                      "-" + state + "-" + palette +
                                                                      ".png"));
            };
            {
                // Scanning, with live findings, until stopped.
                Screen screen(s, colors);
                screen.engine->script(s, [s](const auto& sink, std::stop_token stop) {
                    for (const auto& c : sample(s)) {
                        sink(ScanEvent::categoryStarted(c));
                        for (const auto& i : c.items)
                            sink(ScanEvent::itemFound(i));
                        sink(ScanEvent::categoryUpdated(
                            c.id, static_cast<std::int64_t>(c.items.size()), c.totalBytes()));
                    }
                    waitForStop(stop);
                    return std::vector<ScanCategory>{};
                });
                screen.ui.root->show();
                if (s == Section::cloudCleanup) {
                    shot(screen, "start");
                    screen.view->model().startCloudCleanupScan();
                }
                ASSERT_TRUE(spinUntil(
                    [&] { return !screen.view->model().feed().shownCategories().empty(); }));
                shot(screen, "scanning");
                screen.view->model().stopScan();
                ASSERT_TRUE(screen.settled());
                shot(screen, "error");
            }
            {
                Screen screen(s, colors);
                screen.engine->script(s, [s](const auto&, auto) { return sample(s); });
                screen.ui.root->show();
                if (s == Section::cloudCleanup)
                    screen.view->model().startCloudCleanupScan();
                ASSERT_TRUE(screen.settled());
                ASSERT_NE(screen.view->model().results(), nullptr);
                shot(screen, "simple");
                screen.view->model().pageMode().setMode(PageMode::advanced);
                shot(screen, "advanced");
                screen.view->model().pageMode().setMode(PageMode::simple);
            }
            {
                Screen screen(s, colors);
                screen.ui.root->show();
                if (s == Section::cloudCleanup)
                    screen.view->model().startCloudCleanupScan();
                ASSERT_TRUE(screen.settled());
                shot(screen, "empty");
            }
        }
    }
}

TEST(ScanSectionView, AdvancedListTogglesRowsAndShiftClickSelectsTheRange)
{
    Screen screen(Section::cleanup);
    screen.engine->script(Section::cleanup,
                          [](const auto&, auto) { return sample(Section::cleanup); });
    screen.view->model().pageMode().setMode(PageMode::advanced);
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    auto* list = screen.view->itemList();
    ASSERT_NE(list, nullptr);
    auto& scan = screen.view->model().scan();
    scan.selectNone();
    auto* rows = screen.view->listModel();
    // Rows: header, pip, thumbnails, fontconfig, header, xsession-errors, header, Trash.
    ASSERT_EQ(rows->rowCount(), 8);
    auto click = [&](int row, Qt::KeyboardModifiers modifiers = {}) {
        const QRect r = list->visualRect(rows->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, r.center());
    };
    click(1);
    EXPECT_EQ(scan.selection(), std::set<std::string>{"pip"});
    click(5, Qt::ShiftModifier); // across cards
    EXPECT_EQ(scan.selection(),
              (std::set<std::string>{"pip", "thumbnails", "fontconfig", "xsession-errors"}));
    click(0); // the header: the card's items off, as they are all on
    EXPECT_EQ(scan.selection(), std::set<std::string>{"xsession-errors"});
    EXPECT_EQ(screen.view->cleanButton()->text(), QStringLiteral("Clean\u2026"));

    // A filter that hides the selection drops it; the clean button follows.
    screen.view->model().setFilter("cache");
    EXPECT_TRUE(scan.selection().empty());
    EXPECT_FALSE(screen.view->cleanButton()->isEnabled());
    screen.view->model().pageMode().setMode(PageMode::simple);
}

TEST(ScanSectionView, NamesAreDrawnAsPlainText)
{
    Screen screen(Section::applications);
    screen.engine->script(Section::applications,
                          [](const auto&, auto) { return sample(Section::applications); });
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    // The name with markup is shown verbatim.
    bool found = false;
    for (auto* t : screen.view->findChildren<ThemedText*>())
        found = found || t->text() == QStringLiteral("<b>Bold</b> Editor");
    EXPECT_TRUE(found);
}

// The whole road on a generated home with the real engine: scan, review, move to the Trash.
TEST(ScanSectionView, CleansAGeneratedHomeIntoTheTrash)
{
    TempHome th;
    writeBytes(th.cacheHome() / "fontconfig/a.cache", 64'000);
    writeBytes(th.cacheHome() / "thumbnails/normal/b.png", 32'000);
    writeBytes(th.home() / "Documents/keep.txt", 1'000);
    auto engine = engineOnGeneratedHome(th);

    AppEnvironment env{scriptedServices(engine)};
    UiHarness ui(ThemeColors::dark(), {900, 760});
    auto* view = new ScanSectionView(Section::cleanup, env, QStringLiteral("Clean"), ui.root.get());
    view->resize(ui.root->size());
    ui.root->show();
    ASSERT_TRUE(spinUntil([&] { return view->model().results() != nullptr; }, 20000));

    // Only the thumbnails go: the review starts from a selection of that one item.
    auto& scan = view->model().scan();
    const ScanItem* thumbnails = nullptr;
    for (const auto& c : *view->model().results())
        for (const auto& i : c.items)
            if (i.path.find("thumbnails") != std::string::npos)
                thumbnails = &i;
    ASSERT_NE(thumbnails, nullptr);
    const ScanItem chosen = *thumbnails;
    scan.selectNone();
    scan.toggle(chosen);
    view->model().orbIntent().action(); // "Review selected items"
    ASSERT_TRUE(spinUntil([&] { return view->reviewSheet() != nullptr; }));
    auto* sheet = view->reviewSheet();
    sheet->askToConfirm();
    ASSERT_NE(sheet->alert(), nullptr);
    for (QAbstractButton* b : sheet->alert()->buttons())
        if (sheet->alert()->buttonRole(b) == QMessageBox::DestructiveRole)
            b->click();
    ASSERT_TRUE(spinUntil([&] { return scan.lastResult().has_value(); }, 20000));
    ASSERT_TRUE(scan.lastResult()->errors.empty()) << scan.lastResult()->errors[0];

    const fs::path trash = th.dataHome() / "Trash";
    std::vector<std::string> trashed;
    for (const auto& e : fs::directory_iterator(trash / "files"))
        trashed.push_back(e.path().filename().string());
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_TRUE(fs::exists(trash / "info" / (trashed[0] + ".trashinfo")));
    EXPECT_FALSE(fs::exists(th.cacheHome() / "thumbnails"));
    EXPECT_TRUE(fs::exists(th.cacheHome() / "fontconfig/a.cache"));
    EXPECT_TRUE(fs::exists(th.home() / "Documents/keep.txt"));

    // The page tells the person what came back.
    ASSERT_TRUE(spinUntil([&] { return view->model().celebrationResult().has_value(); }));
    auto* overlay = view->findChild<CelebrationOverlay*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->headline().contains(
        QString::fromStdString(formattedBytes(scan.lastResult()->processedBytes()))))
        << overlay->headline().toStdString();
    ui.advance(2.0);
    saveShot(ui.render(ThemeColors::dark().bg), "cleanup-cleaned-dark.png");
}

TEST(InstalledAppIcon, ReadsTheEntrysIconAsDataAndRunsNothing)
{
    TempHome th;
    const fs::path png = th.home() / "icons/tool.png";
    fs::create_directories(png.parent_path());
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));
    const fs::path marker = th.home() / "ran";
    const fs::path entry = th.home() / "tool.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Tool\nIcon=" << png.string()
                         << "\nExec=touch " << marker.string() << "\n";
    const QIcon icon = installedAppIcon(entry.string());
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_FALSE(fs::exists(marker));

    // A missing icon file gives the generic icon (none at all without an icon theme), never
    // the missing file.
    const fs::path broken = th.home() / "broken.desktop";
    std::ofstream(broken) << "[Desktop Entry]\nType=Application\nName=B\nIcon=/nowhere/x.png\n";
    const QIcon missing = installedAppIcon(broken.string());
    EXPECT_TRUE(missing.isNull() || missing.name() == QStringLiteral("application-x-executable"));
}
