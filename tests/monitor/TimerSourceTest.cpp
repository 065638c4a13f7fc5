#include "monitor/TimerSource.h"

#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <ctime>

#include <unistd.h>

namespace varnelle {
namespace {

using namespace std::chrono_literals;

// The clocks of this process's timerfds, from /proc/self/fdinfo ("clockid: 7").
std::vector<int> timerClocks()
{
    std::vector<int> clocks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (error || target.string() != "anon_inode:[timerfd]")
            continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);)
            if (line.rfind("clockid:", 0) == 0)
                clocks.push_back(std::stoi(line.substr(8)));
    }
    return clocks;
}

// An hourly run that falls due while the machine sleeps must not wait out the time slept
// again after it resumes: the deadline is kept on the clock that counts the suspension.
TEST(SystemTimerSource, TimersRunOnTheBootTimeClock)
{
    auto& timers = TimerSource::system();
    const auto before = timerClocks();
    auto hourly = timers.schedule(3600s, 900s, [] {});
    const auto during = timerClocks();
    ASSERT_EQ(during.size(), before.size() + 1);
    EXPECT_EQ(std::count(during.begin(), during.end(), CLOCK_BOOTTIME),
              std::count(before.begin(), before.end(), CLOCK_BOOTTIME) + 1);
    hourly.cancel();
    EXPECT_TRUE(test::spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return timerClocks().size() == before.size();
    }));

    // And they fire, once, unless cancelled.
    int fired = 0;
    auto soon = timers.schedule(20ms, 0s, [&] { ++fired; });
    bool cancelledFired = false;
    auto cancelled = timers.schedule(10ms, 0s, [&] { cancelledFired = true; });
    cancelled.cancel();
    EXPECT_TRUE(test::spinUntil([&] { return fired == 1; }));
    auto immediate = timers.schedule(0s, 0s, [&] { ++fired; });
    EXPECT_TRUE(test::spinUntil([&] { return fired == 2; }));
    EXPECT_FALSE(cancelledFired);
}

} // namespace
} // namespace varnelle
