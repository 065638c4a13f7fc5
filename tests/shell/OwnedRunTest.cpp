#include "shell/OwnedRun.h"

#include "common/TestSupport.h"
#include "core/base/WorkerPool.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QThreadPool>

#include <latch>
#include <memory>
#include <stdexcept>
#include <string>

namespace varnelle {
namespace {

using test::spinUntil;

// What a flow saw: the answer it was resumed with, what the work threw, and whether it ran to
// its end.
struct RunSeen {
    bool resumed = false;
    std::optional<std::string> answer;
    std::string thrown;
};

template <typename Work>
QCoro::Task<> awaitRun(QObject* owner, Work work, std::shared_ptr<RunSeen> seen)
{
    try {
        auto run = OwnedRun(owner, std::move(work));
        seen->answer = co_await run;
    } catch (const std::exception& error) {
        seen->thrown = error.what();
    }
    seen->resumed = true;
}

// The answer reaches a flow whose owner stays, always from the event loop: work that has
// already ended when the flow awaits it does not end the flow inside the call that started it.
// What the work threw comes out where the flow awaits it.
TEST(OwnedRun, TheWorksAnswerOrFailureReachesTheFlowFromTheEventLoop)
{
    QObject owner;
    auto release = std::make_shared<std::latch>(1);
    auto held = std::make_shared<RunSeen>();
    awaitRun(
        &owner,
        [release] {
            release->wait();
            return std::string("answer");
        },
        held);
    EXPECT_FALSE(held->resumed);
    release->count_down();
    ASSERT_TRUE(spinUntil([&] { return held->resumed; }));
    EXPECT_EQ(held->answer, "answer");

    auto quick = std::make_shared<RunSeen>();
    auto ended = std::make_shared<std::latch>(1);
    awaitRun(
        &owner,
        [ended] {
            ended->count_down();
            return std::string("quick");
        },
        quick);
    ended->wait();
    workerPool().waitForDone();
    EXPECT_FALSE(quick->resumed);
    ASSERT_TRUE(spinUntil([&] { return quick->resumed; }));
    EXPECT_EQ(quick->answer, "quick");

    auto failed = std::make_shared<RunSeen>();
    awaitRun(
        &owner, []() -> std::string { throw std::runtime_error("no reading"); }, failed);
    ASSERT_TRUE(spinUntil([&] { return failed->resumed; }));
    EXPECT_EQ(failed->thrown, "no reading");
    EXPECT_FALSE(failed->answer);
}

// An owner that goes while its work runs ends the flow there and then, with nothing, before
// the work has ended and without an event loop: no frame is left waiting for an answer nobody
// will deliver (the leak check at exit sees one that is). The late answer calls no one.
TEST(OwnedRun, AnOwnerThatGoesEndsTheFlowAtOnce)
{
    auto release = std::make_shared<std::latch>(1);
    auto seen = std::make_shared<RunSeen>();
    {
        QObject owner;
        awaitRun(
            &owner,
            [release] {
                release->wait();
                return std::string("late");
            },
            seen);
        EXPECT_FALSE(seen->resumed);
    }
    EXPECT_TRUE(seen->resumed);
    EXPECT_FALSE(seen->answer);

    release->count_down();
    workerPool().waitForDone();
    test::spinEventLoop(20);
    EXPECT_FALSE(seen->answer);
}

} // namespace
} // namespace varnelle
