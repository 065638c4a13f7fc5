/*
 * Holds the tray menu and its model to an engine whose health check waits on a semaphore, so that
 * a test can look at the menu while a check is under way and then let it end. A finished check
 * leaves its score with the engine, and the menu puts it into words. The end of a check does not
 * come inside the call that starts it, so a test spins until isChecking() is false before it reads
 * the outcome. The tray image is checked apart from this, pixel by pixel.
 */
#include "ShellTestSupport.h"

#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "core/capabilities/NoticePosting.h"
#include "core/protection/ProtectionWatch.h"
#include "core/protection/ProtectionWatching.h"
#include "shell/MenuBarExtra.h"

#include <QAction>
#include <QImage>
#include <QMenu>

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::test;

namespace {

class WatchedEngine : public ShellEngine, public ProtectionWatching {
public:
    HealthScore computeHealthScore(std::stop_token) override
    {
        // Counted before the wait, so a second check that got in would show even while it is held.
        ++computations;
        // Blocks until the test releases a permit; a check that never gets one never ends.
        gate.acquire();
        HealthScore s;
        s.value = 41;
        return s;
    }
    bool isProtectionWatchEnabled() const override { return enabled; }
    void setProtectionWatchEnabled(bool on) override { enabled = on; }
    std::optional<MeasuredScore> lastMeasuredScore() const override { return last; }
    void publish(const HealthScore& score) override
    {
        // The status is critical whatever the value, so the tests know which symbol and word to
        // expect. The score is stored before the post, so an observer that reads it on being told
        // finds the new one.
        last = MeasuredScore{score.value, HealthStatus::critical, std::chrono::system_clock::now()};
        AppNotificationCenter::defaultCenter().post(
            AppNotificationName::varnelleProtectionWatchDidMeasure);
    }
    bool notificationsAuthorized() override { return authorized; }

    bool enabled = false;
    bool authorized = true;
    std::optional<MeasuredScore> last;
    std::atomic<int> computations{0};
    std::counting_semaphore<8> gate{0};
};

QStringList texts(QMenu* menu)
{
    QStringList out;
    // Separators have no words to compare; without them the first entry is the menu's first line
    // of text.
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            out << a->text();
    return out;
}

} // namespace

TEST(MenuBarExtraTest, MenuFollowsTheMeasurementsAndChecksOnceAtATime)
{
    auto engine = std::make_shared<WatchedEngine>();
    MenuBarModel model(engine);
    MenuBarExtra extra(&model, nullptr, [] {});
    EXPECT_EQ(model.symbolName(), "shield");
    const QStringList before = texts(extra.menu());
    EXPECT_FALSE(before.filter(QStringLiteral("Measured ")).size());
    EXPECT_TRUE(before.contains(QStringLiteral("Check my computer's health now")));
    EXPECT_TRUE(before.contains(QStringLiteral("Open Varnelle")));
    EXPECT_TRUE(before.contains(QStringLiteral("Quit Varnelle")));

    model.checkNow();
    model.checkNow(); // refused while the first runs
    EXPECT_TRUE(model.isChecking());
    extra.rebuildMenu();
    EXPECT_TRUE(texts(extra.menu()).contains(QStringLiteral("Checking…")));
    // Two permits for one expected check: a second one wrongly let in would finish and be counted,
    // not hang at the gate.
    engine->gate.release(2);
    ASSERT_TRUE(spinUntil([&] { return !model.isChecking(); }));
    EXPECT_EQ(engine->computations.load(), 1);
    EXPECT_EQ(model.symbolName(), "xmark.shield.fill");
    extra.rebuildMenu();
    EXPECT_EQ(texts(extra.menu()).filter(QStringLiteral("Measured just now")).size(), 1);

    // Muted means that the watch is on while notifications are refused. These are plain fields
    // that tell no one of a change, so the model has to be refreshed before it is asked.
    engine->enabled = true;
    engine->authorized = false;
    model.refresh();
    EXPECT_TRUE(model.isMuted());
}

TEST(MenuBarExtraTest, TheTrayIconReadsOnALightPanelAsOnADarkOne)
{
    // The glyph's own pixels must stand apart from either panel: some near white on a dark
    // panel, some near black on a light one.
    for (const std::string symbol : {"shield", "exclamationmark.shield.fill"}) {
        for (int size : {16, 22, 32}) {
            const QImage image = MenuBarExtra::trayImage(symbol, size);
            ASSERT_EQ(image.size(), QSize(size, size));
            int light = 0, dark = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Half-transparent edge pixels take on the panel's colour, so they prove
                    // nothing about the glyph itself.
                    if (c.alphaF() < 0.9)
                        continue;
                    if (c.lightnessF() > 0.85)
                        ++light;
                    else if (c.lightnessF() < 0.2)
                        ++dark;
                }
            // The least number grows with the icon: 8 pixels at size 16, 11 at 22 and 16 at 32.
            EXPECT_GE(light, size / 2)
                << symbol << " at " << size << ": nothing shows on a dark panel";
            EXPECT_GE(dark, size / 2)
                << symbol << " at " << size << ": nothing shows on a light panel";
        }
    }
}

namespace {

class RecordingNotices : public NoticePosting {
public:
    bool isAvailable() const override { return true; }
    std::uint32_t post(const DesktopNotice& notice) override
    {
        // A post and a read may come from different threads, so both take the lock.
        std::lock_guard lock(m_lock);
        m_posted.push_back(notice);
        // The size after adding serves as the id, so the first notice gets 1.
        return static_cast<std::uint32_t>(m_posted.size());
    }
    std::vector<DesktopNotice> posted()
    {
        // The copy is made under the lock, and the caller can walk it without holding anything.
        std::lock_guard lock(m_lock);
        return m_posted;
    }

private:
    std::mutex m_lock;
    std::vector<DesktopNotice> m_posted;
};

class FailingCheckEngine : public WatchedEngine {
public:
    HealthScore computeHealthScore(std::stop_token) override
    {
        // Throws before any gate is reached, so a failing check needs no permit.
        throw std::runtime_error("no disk");
    }
};

} // namespace

// A check started from the tray tells its outcome once the menu has closed: a desktop notice in
// the menu's own words that opens the overview, and a plain sentence when the check failed.
TEST(MenuBarExtraTest, ACheckFromTheTrayIsToldOutsideTheMenu)
{
    // Both models below post here, which is why the failed check's notice is the second in the
    // list.
    auto notices = std::make_shared<RecordingNotices>();
    auto engine = std::make_shared<WatchedEngine>();
    MenuBarModel model(engine, notices);
    model.checkNow();
    // A permit released before the worker reaches the gate is kept for it, so the order of the two
    // does not matter.
    engine->gate.release();
    ASSERT_TRUE(spinUntil([&] { return !model.isChecking(); }));
    auto posted = notices->posted();
    // Read with no further wait: the notice has to be out by the time isChecking() turns false.
    ASSERT_EQ(posted.size(), 1u);
    // The same words as the menu's first line.
    MenuBarExtra extra(&model, nullptr, [] {});
    EXPECT_EQ(QString::fromStdString(posted[0].body), texts(extra.menu()).front());
    EXPECT_EQ(posted[0].body,
              "Health 41 / 100 \u2014 " + ProtectionWatch::statusWord(HealthStatus::critical));
    EXPECT_EQ(AppNotificationName::sectionFromUserInfo(posted[0].userInfo), Section::halvorn);

    auto failing = std::make_shared<FailingCheckEngine>();
    MenuBarModel failingModel(failing, notices);
    failingModel.checkNow();
    ASSERT_TRUE(spinUntil([&] { return !failingModel.isChecking(); }));
    posted = notices->posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].body,
              "Varnelle couldn't check your computer's health \u2014 please try again.");
}
