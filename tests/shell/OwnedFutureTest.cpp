#include "shell/OwnedFuture.h"

#include "common/TestSupport.h"
#include "core/base/WorkerPool.h"
#include "shell/OwnedRun.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QThreadPool>
#include <QWidget>
#include <QtConcurrent>

#include <latch>
#include <memory>
#include <string>

namespace varnelle {
namespace {

using test::spinUntil;

// What a flow saw: the answer it was resumed with, and whether it ran to its end.
struct Seen {
    bool resumed = false;
    std::optional<std::string> answer;
};

QCoro::Task<> awaitAnswer(QObject* owner, QFuture<std::string> future, std::shared_ptr<Seen> seen)
{
    const auto answer = co_await OwnedFuture(owner, future);
    seen->resumed = true;
    seen->answer = answer;
}

QCoro::Task<> awaitDone(QObject* owner, QFuture<void> future, std::shared_ptr<Seen> seen)
{
    const bool done = co_await OwnedFuture(owner, future);
    seen->resumed = true;
    if (done)
        seen->answer = "done";
}

// A worker held until the test lets it go.
struct HeldWorker {
    std::shared_ptr<std::latch> release = std::make_shared<std::latch>(1);
    QFuture<std::string> start()
    {
        return QtConcurrent::run(&workerPool(), [release = release] {
            release->wait();
            return std::string("answer");
        });
    }
};

// The answer reaches a flow whose owner stays, always from the event loop: a future that has
// already finished does not end the flow inside the call that started it.
TEST(OwnedFuture, TheWorkersAnswerReachesTheFlow)
{
    QObject owner;
    HeldWorker worker;
    auto seen = std::make_shared<Seen>();
    awaitAnswer(&owner, worker.start(), seen);
    EXPECT_FALSE(seen->resumed);
    worker.release->count_down();
    ASSERT_TRUE(spinUntil([&] { return seen->resumed; }));
    EXPECT_EQ(seen->answer, "answer");

    auto ready = std::make_shared<Seen>();
    awaitAnswer(&owner, QtFuture::makeReadyFuture(std::string("ready")), ready);
    EXPECT_FALSE(ready->resumed);
    ASSERT_TRUE(spinUntil([&] { return ready->resumed; }));
    EXPECT_EQ(ready->answer, "ready");

    auto done = std::make_shared<Seen>();
    awaitDone(&owner, QtConcurrent::run(&workerPool(), [] {}), done);
    ASSERT_TRUE(spinUntil([&] { return done->resumed; }));
    EXPECT_EQ(done->answer, "done");
}

// An owner that goes while its worker runs ends the flow there and then, with nothing, before
// the worker has ended and without an event loop: no frame is left waiting for an answer
// nobody will deliver (the leak check at exit sees one that is). A late answer calls no one.
TEST(OwnedFuture, AnOwnerThatGoesEndsTheFlowAtOnce)
{
    HeldWorker worker;
    auto seen = std::make_shared<Seen>();
    auto voidSeen = std::make_shared<Seen>();
    auto voidRelease = std::make_shared<std::latch>(1);
    {
        QObject owner;
        awaitAnswer(&owner, worker.start(), seen);
        awaitDone(&owner, QtConcurrent::run(&workerPool(), [voidRelease] { voidRelease->wait(); }),
                  voidSeen);
        EXPECT_FALSE(seen->resumed);
    }
    EXPECT_TRUE(seen->resumed);
    EXPECT_FALSE(seen->answer);
    EXPECT_TRUE(voidSeen->resumed);
    EXPECT_FALSE(voidSeen->answer);

    worker.release->count_down();
    voidRelease->count_down();
    workerPool().waitForDone();
    test::spinEventLoop(20);
    EXPECT_FALSE(seen->answer);
}

// A widget's QPointers still read alive while its children are deleted, so a widget would
// resume its flow half gone: owners are models. Where the owner's type is known the refusal is
// the compiler's (the widget-owner refusal tests build a source that tries); handed as a plain
// QObject*, the widget is refused as the wait is made, before any work starts.
TEST(OwnedFuture, AWidgetHandedAsAnObjectCannotOwnAWait)
{
    QWidget widget;
    QObject* owner = &widget;
    EXPECT_DEATH((void)OwnedFuture(owner, QFuture<int>()), "A widget cannot own a wait");
    EXPECT_DEATH((void)OwnedRun(owner, [] { return 1; }), "A widget cannot own a wait");
}

} // namespace
} // namespace varnelle
