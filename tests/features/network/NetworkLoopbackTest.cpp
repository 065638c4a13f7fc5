#include "common/TestChild.h"
#include "features/network/NetworkFakes.h"
#include "features/network/NetworkMonitorModel.h"
#include "monitor/LinuxNetworkMonitor.h"
#include "monitor/LinuxProcessIdentityResolver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <thread>

namespace varnelle {
namespace {

using test::TestChild;

std::optional<NetworkProcessUsage> find(const NetworkSnapshot& snapshot, pid_t pid)
{
    for (const auto& process : snapshot.allProcesses())
        if (process.pid == pid)
            return process;
    return std::nullopt;
}

// Two real processes talk over loopback; the page's model shows their bytes and stops one
// of them through the real identity-checked controller.
TEST(NetworkLoopback, TrafficShowsOnThePageAndAStopEndsTheSender)
{
    // Root may stop nothing; as root the pair runs as nobody, whom the page then serves.
    constexpr uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    const uid_t person = root ? nobody : ::geteuid();
    const TestChild::Options as(root ? std::optional<uid_t>(nobody) : std::nullopt, false);
    const TerminationPolicy policy{person, ::getpid(), {}};

    constexpr long bytes = 2'345'678;
    TestChild receiver("tcp-listen:" + std::to_string(bytes), as);
    const auto port = std::stoi(receiver.readLine());
    TestChild sender("tcp-send:" + std::to_string(port) + ":" + std::to_string(bytes), as);
    ASSERT_EQ(sender.readLine(), "done");
    ASSERT_EQ(receiver.readLine(), "done");

    LinuxNetworkSampler::Options options;
    options.isSandboxed = [] { return false; };
    options.policy = policy;
    options.resolver = std::make_shared<LinuxProcessIdentityResolver>(
        platform::ProcFs(), [] { return ApplicationIndex(); }, policy);
    LinuxProcessSampler::Options processOptions;
    processOptions.policy = policy;
    auto processes = std::make_shared<LinuxProcessSampler>(processOptions);
    auto controller = std::make_shared<LinuxProcessController>(processes);
    NetworkMonitorModel::Dependencies deps;
    deps.monitor = std::make_shared<LinuxNetworkMonitor>(
        std::make_shared<LinuxNetworkSampler>(std::move(options)), controller);
    deps.processManager = controller;
    NetworkMonitorModel model(std::move(deps));

    test::runToEnd(model.refresh());
    ASSERT_EQ(model.phase(), NetworkMonitorModel::Phase::loaded) << model.errorText();
    ASSERT_TRUE(model.snapshot()->perAppAvailable) << model.snapshot()->note.value_or("");
    const auto sent = find(*model.snapshot(), sender.pid());
    const auto received = find(*model.snapshot(), receiver.pid());
    ASSERT_TRUE(sent);
    ASSERT_TRUE(received);
    EXPECT_EQ(sent->uploadBytes, bytes);
    EXPECT_EQ(received->downloadBytes, bytes);
    ASSERT_TRUE(sent->isTerminable);

    // A row whose start time no longer matches names another process: nothing is sent.
    auto stale = *sent;
    stale.startedAt = *stale.startedAt - std::chrono::hours(1);
    test::runToEnd(model.terminate(stale));
    EXPECT_EQ(model.actionMessage(), sent->name + " has already closed.");
    EXPECT_FALSE(sender.reap(false));

    test::runToEnd(model.terminate(*sent));
    EXPECT_EQ(model.actionMessage(), sent->name + " closed — its bandwidth is now free.");
    EXPECT_TRUE(sender.reap(true));
    EXPECT_FALSE(receiver.reap(false));
}

// A steady stream over loopback: the rate the page shows for the sender and for the receiver
// is the rate the bytes really moved at, the same in the app and in its process, and the page
// names the traffic as staying on this computer (the interface figures leave it out).
TEST(NetworkLoopback, TheRateShownIsTheRateTheBytesMoved)
{
    constexpr uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    const uid_t person = root ? nobody : ::geteuid();
    const TestChild::Options as(root ? std::optional<uid_t>(nobody) : std::nullopt, false);
    const TerminationPolicy policy{person, ::getpid(), {}};

    constexpr long perSecond = 3'000'000;
    TestChild receiver("tcp-sink", as);
    const auto port = std::stoi(receiver.readLine());
    TestChild sender("tcp-stream:" + std::to_string(port) + ":" + std::to_string(perSecond), as);
    ASSERT_EQ(sender.readLine(), "streaming");

    LinuxNetworkSampler::Options options;
    options.isSandboxed = [] { return false; };
    options.policy = policy;
    options.resolver = std::make_shared<LinuxProcessIdentityResolver>(
        platform::ProcFs(), [] { return ApplicationIndex(); }, policy);
    LinuxProcessSampler::Options processOptions;
    processOptions.policy = policy;
    auto controller = std::make_shared<LinuxProcessController>(
        std::make_shared<LinuxProcessSampler>(processOptions));
    NetworkMonitorModel::Dependencies deps;
    deps.monitor = std::make_shared<LinuxNetworkMonitor>(
        std::make_shared<LinuxNetworkSampler>(std::move(options)), controller);
    deps.processManager = controller;
    NetworkMonitorModel model(std::move(deps));

    // Three readings two seconds apart, as the page takes them.
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::seconds(2));
        test::runToEnd(model.refresh());
        ASSERT_EQ(model.phase(), NetworkMonitorModel::Phase::loaded) << model.errorText();
    }
    const auto& snapshot = *model.snapshot();
    ASSERT_TRUE(snapshot.perAppAvailable) << snapshot.note.value_or("");
    const auto sent = find(snapshot, sender.pid());
    const auto received = find(snapshot, receiver.pid());
    ASSERT_TRUE(sent);
    ASSERT_TRUE(received);
    const auto near = [](std::int64_t shown) {
        return std::abs(static_cast<double>(shown) - perSecond) <= 0.2 * perSecond;
    };
    ASSERT_TRUE(sent->throughput.isMeasured);
    ASSERT_TRUE(received->throughput.isMeasured);
    EXPECT_PRED1(near, sent->throughput.uploadBytesPerSec);
    EXPECT_PRED1(near, received->throughput.downloadBytesPerSec);
    // The app's rate is its processes' rate: one figure for every view of the reading.
    for (const auto& app : snapshot.apps)
        if (app.processes.size() == 1 && app.processes.front().pid == sender.pid())
            EXPECT_EQ(app.throughput, sent->throughput);

    // The loopback carries at least the stream (other programs may use it too).
    ASSERT_TRUE(model.localRate());
    EXPECT_GE(std::max(model.localRate()->downloadBytesPerSec, model.localRate()->uploadBytesPerSec),
              static_cast<std::int64_t>(0.8 * perSecond));
    const auto line = NetworkMonitorModel::localTrafficLine(model.localRate());
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("on this computer only"), std::string::npos) << *line;
}

} // namespace
} // namespace varnelle
