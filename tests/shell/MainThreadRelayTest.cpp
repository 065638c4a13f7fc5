#include "shell/MainThreadRelay.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <memory>
#include <vector>

namespace varnelle {
namespace {

using test::spinUntil;

// A worker posts without pause while its owner lives and after it has gone: what was posted
// while the receiver lived runs on the main thread in order; once the owner has gone, nothing
// runs and the worker is never held up (AddressSanitizer stops the run at a post to a
// receiver that is gone).
TEST(MainThreadRelay, CallsArriveInOrderWhileTheReceiverLivesAndNeverAfter)
{
    auto relay = std::make_shared<MainThreadRelay>();
    auto owner = std::make_unique<QObject>();
    new MainThreadRelay::Receiver(relay, owner.get());
    auto received = std::make_shared<std::vector<int>>();
    std::atomic<bool> ownerGone{false};
    std::atomic<bool> ranAfterOwnerWent{false};
    std::atomic<bool> done{false};
    QThreadPool::globalInstance()->start([&, relay, received] {
        int afterOwnerWent = 0;
        for (int i = 0; afterOwnerWent < 100; ++i) {
            if (ownerGone)
                ++afterOwnerWent;
            relay->post([&, received, i] {
                if (ownerGone)
                    ranAfterOwnerWent = true;
                received->push_back(i);
            });
        }
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return received->size() >= 10; }));
    owner.reset();
    ownerGone = true;
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    QThreadPool::globalInstance()->waitForDone();
    spinUntil([] { return false; }, 20);
    EXPECT_FALSE(ranAfterOwnerWent.load());
    for (std::size_t i = 0; i < received->size(); ++i)
        ASSERT_EQ((*received)[i], static_cast<int>(i));
}

} // namespace
} // namespace varnelle
