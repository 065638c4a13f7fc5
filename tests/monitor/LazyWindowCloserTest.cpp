#include "monitor/LazyWindowCloser.h"
#include "monitor/X11WindowCloser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace varnelle {
namespace {

// A desktop whose every answer is known, and which counts the questions it was asked.
struct Answering final : WindowCloser {
    std::vector<std::int32_t> closed;
    bool closeWindows(const std::vector<std::int32_t>& pids) override
    {
        closed = pids;
        return true;
    }
    bool hasWindows(const std::vector<std::int32_t>& pids) override { return pids.size() == 1; }
    std::vector<std::int32_t> windowOwners() override { return {7, 9}; }
};

} // namespace

TEST(LazyWindowCloser, OpensItsCloserOnceAtTheFirstQuestionFromAnyThread)
{
    std::atomic<int> opens = 0;
    auto desktop = std::make_shared<Answering>();
    LazyWindowCloser lazy([&]() -> std::shared_ptr<WindowCloser> {
        ++opens;
        return desktop;
    });
    EXPECT_EQ(opens, 0); // made without asking the display server anything

    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i)
        askers.emplace_back([&] {
            EXPECT_EQ(lazy.windowOwners(), (std::vector<std::int32_t>{7, 9}));
        });
    for (auto& asker : askers)
        asker.join();
    EXPECT_EQ(opens, 1);

    EXPECT_TRUE(lazy.hasWindows({3}));
    EXPECT_FALSE(lazy.hasWindows({3, 4}));
    EXPECT_TRUE(lazy.closeWindows({3, 4}));
    EXPECT_EQ(desktop->closed, (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(opens, 1);
}

// Where no display server answers, every question is answered as a quitter without a closer
// would: no windows, none closed, no owners; and the server is not asked again each time.
TEST(LazyWindowCloser, WithoutADisplayServerAnswersAsNoCloserAndTriesOnce)
{
    int opens = 0;
    LazyWindowCloser lazy([&]() -> std::shared_ptr<WindowCloser> {
        ++opens;
        return nullptr;
    });
    EXPECT_FALSE(lazy.hasWindows({3}));
    EXPECT_FALSE(lazy.closeWindows({3}));
    EXPECT_TRUE(lazy.windowOwners().empty());
    EXPECT_EQ(opens, 1);

    const auto nowhere = X11WindowCloser::connectOnFirstUse(":4093"); // no server there
    ASSERT_TRUE(nowhere);
    EXPECT_FALSE(nowhere->closeWindows({3}));
    EXPECT_TRUE(nowhere->windowOwners().empty());
}

} // namespace varnelle
