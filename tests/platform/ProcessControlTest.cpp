#include "platform/NetlinkDump.h"
#include "platform/PidFd.h"
#include "platform/SockDiag.h"

#include "common/TestChild.h"
#include "platform/FixtureTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <grp.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

using test::TestChild;

constexpr uid_t kNobody = 65534;

TEST(ProcessControl, QuitAndForceQuitEndTheSampledProcess)
{
    ProcessControl control;
    for (const int signal : {SIGTERM, SIGKILL}) {
        TestChild child("sleep");
        child.waitReady();
        const auto identity = control.identify(child.pid());
        ASSERT_TRUE(identity);
        EXPECT_TRUE(control.isRunning(*identity));
        EXPECT_EQ(control.sendSignal(*identity, signal).outcome, ControlOutcome::done);
        ASSERT_TRUE(child.reap(true));
        EXPECT_TRUE(WIFSIGNALED(child.waitStatus()));
        EXPECT_EQ(WTERMSIG(child.waitStatus()), signal);
        EXPECT_FALSE(control.isRunning(*identity));
        EXPECT_EQ(control.sendSignal(*identity, signal).outcome, ControlOutcome::gone);
    }
}

TEST(ProcessControl, AZombieIsGoneAndGetsNoSignal)
{
    ProcessControl control;
    TestChild child("sleep");
    child.waitReady();
    const auto identity = control.identify(child.pid());
    ASSERT_TRUE(identity);
    ::kill(child.pid(), SIGKILL);
    // Not reaped yet: the child is a zombie until waitpid. siginfo tells when it has died.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(control.isRunning(*identity));
    EXPECT_EQ(control.identify(child.pid()), std::nullopt);
    EXPECT_EQ(control.sendSignal(*identity, SIGTERM).outcome, ControlOutcome::gone);
}

TEST(ProcessControl, AReusedPidIsRefusedAndNothingIsSent)
{
    ProcessControl control;
    TestChild child("sleep");
    child.waitReady();
    const auto identity = control.identify(child.pid());
    ASSERT_TRUE(identity);
    // The same pid with another start time stands for a process that reused the pid.
    const ProcessIdentity stale{identity->pid, identity->startTicks - 1, identity->uid};
    EXPECT_FALSE(control.isRunning(stale));
    EXPECT_EQ(control.sendSignal(stale, SIGKILL).outcome, ControlOutcome::gone);
    EXPECT_EQ(control.setNice(stale, 10).outcome, ControlOutcome::gone);
    // Another owner is the same process under other ids: it still runs, and nothing the
    // check allowed for the old owner reaches it.
    const ProcessIdentity rehomed{identity->pid, identity->startTicks, identity->uid + 1};
    EXPECT_TRUE(control.isRunning(rehomed));
    EXPECT_EQ(control.sendSignal(rehomed, SIGKILL).outcome, ControlOutcome::notPermitted);
    EXPECT_EQ(control.setNice(rehomed, 10).outcome, ControlOutcome::notPermitted);
    EXPECT_FALSE(child.reap(false));
    EXPECT_TRUE(control.isRunning(*identity));
}

TEST(ProcessControl, ThrottlingRenicesEveryThread)
{
    ProcessControl control;
    ProcFs proc;
    TestChild child("threads:4");
    child.waitReady();
    const auto identity = control.identify(child.pid());
    ASSERT_TRUE(identity);
    const auto threads = proc.threadIDs(child.pid());
    ASSERT_EQ(threads.size(), 4u);
    EXPECT_EQ(control.setNice(*identity, 10).outcome, ControlOutcome::done);
    for (const pid_t tid : threads) {
        errno = 0;
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), 10) << tid;
    }
    EXPECT_EQ(control.nice(*identity), 10);
    EXPECT_EQ(control.setNice(*identity, 0).outcome, ControlOutcome::done);
    EXPECT_EQ(control.nice(*identity), 0);
}

// The window between the check and the change: the target ends and another process takes its
// number. Staged with a process table of the test's own, which shows the target as it was
// checked while its task folder names the newcomer; the real target has ended (a zombie).
class ThrottleRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        target.waitReady();
        newcomer.waitReady();
        const auto identity = ProcessControl().identify(target.pid());
        ASSERT_TRUE(identity);
        checked = *identity;
        const auto copy = [&](const std::string& file) {
            std::ifstream in("/proc/" + std::to_string(target.pid()) + "/" + file);
            std::stringstream text;
            text << in.rdbuf();
            tree.write(std::to_string(target.pid()) + "/" + file, text.str());
        };
        copy("stat");
        copy("status");
        tree.mkdir(std::to_string(target.pid()) + "/task/" + std::to_string(newcomer.pid()));
        ::chmod(tree.root().c_str(), 0755);
        ::kill(target.pid(), SIGKILL);
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(target.pid()), &info, WEXITED | WNOWAIT), 0);
    }

    int newcomerNice() const
    {
        return ::getpriority(PRIO_PROCESS, static_cast<id_t>(newcomer.pid()));
    }

    TestChild target{"sleep"};
    TestChild newcomer{"sleep", {kNobody, false}};
    test::FixtureTree tree;
    ProcessIdentity checked;
};

TEST_F(ThrottleRace, WhatReachedTheNewcomerIsSetBackAndTheTargetReadsAsGone)
{
    ASSERT_EQ(newcomerNice(), 0);
    const ProcessControl staged{ProcFs(tree.root())};
    const auto result = staged.setNice(checked, 10);
    EXPECT_EQ(result.outcome, ControlOutcome::gone) << "the change was said to have worked";
    EXPECT_EQ(result.setBack, 1);
    EXPECT_EQ(result.leftChanged, 0);
    EXPECT_EQ(newcomerNice(), 0) << "the newcomer kept the throttle";
}

TEST_F(ThrottleRace, WhatCannotBeSetBackIsCounted)
{
    // An ordinary user may slow its process down but not speed it up again.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NICE, &limit), 0);
    const pid_t checker = ::fork();
    ASSERT_GE(checker, 0);
    if (checker == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(10);
        const ProcessControl staged{ProcFs(tree.root())};
        const auto result = staged.setNice(checked, 10);
        if (result.outcome != ControlOutcome::gone)
            ::_exit(11);
        const bool mayRaise = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 20;
        if (result.setBack != (mayRaise ? 1 : 0) || result.leftChanged != (mayRaise ? 0 : 1))
            ::_exit(12);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(checker, &status, 0), checker);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProcessControl, AProcessThatMayNotBeSignalledStillRuns)
{
    // A root-owned child, checked and signalled by a helper that runs as nobody: EPERM.
    ProcessControl control;
    TestChild target("sleep");
    target.waitReady();
    const auto identity = control.identify(target.pid());
    ASSERT_TRUE(identity);
    const pid_t checker = ::fork();
    ASSERT_GE(checker, 0);
    if (checker == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(10);
        ProcessControl asNobody;
        if (!asNobody.isRunning(*identity))
            ::_exit(11);
        const auto result = asNobody.sendSignal(*identity, SIGTERM);
        if (result.outcome != ControlOutcome::notPermitted || result.error != EPERM)
            ::_exit(12);
        if (asNobody.setNice(*identity, 10).outcome != ControlOutcome::notPermitted)
            ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(checker, &status, 0), checker);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(target.reap(false));
}

TEST(SockDiag, ParsesRepliesErrorsAndShortInfo)
{
    alignas(nlmsghdr) char buffer[1024] = {};
    auto* header = reinterpret_cast<nlmsghdr*>(buffer);
    const auto attributeSpace = RTA_SPACE(offsetof(tcp_info, tcpi_bytes_received) + 8);
    header->nlmsg_len = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(inet_diag_msg)) + attributeSpace);
    header->nlmsg_type = SOCK_DIAG_BY_FAMILY;
    auto* message = static_cast<inet_diag_msg*>(NLMSG_DATA(header));
    message->idiag_family = AF_INET;
    message->idiag_state = 1;
    message->idiag_inode = 777;
    message->idiag_uid = 1000;
    message->id.idiag_sport = htons(8080);
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(message) +
                                                NLMSG_ALIGN(sizeof(inet_diag_msg)));
    attribute->rta_type = INET_DIAG_INFO;
    attribute->rta_len = RTA_LENGTH(offsetof(tcp_info, tcpi_bytes_received) + 8);
    tcp_info info{};
    info.tcpi_bytes_acked = 1500;
    info.tcpi_bytes_received = 2500;
    std::memcpy(RTA_DATA(attribute), &info, offsetof(tcp_info, tcpi_bytes_received) + 8);
    auto* done = reinterpret_cast<nlmsghdr*>(buffer + NLMSG_ALIGN(header->nlmsg_len));
    done->nlmsg_len = NLMSG_LENGTH(sizeof(int));
    done->nlmsg_type = NLMSG_DONE;

    std::vector<TcpSocketCounters> out;
    int error = 0;
    const auto total = NLMSG_ALIGN(header->nlmsg_len) + NLMSG_ALIGN(done->nlmsg_len);
    EXPECT_FALSE(SockDiag::parseReplies(buffer, total, out, &error));
    EXPECT_EQ(error, 0);
    ASSERT_EQ(out.size(), 1u);
    // The SYN's byte of sequence space is not data.
    EXPECT_EQ(out[0], (TcpSocketCounters{777, 1000, AF_INET, 1, 8080, 0, 2500, 1499}));

    // An info block cut before the byte counters leaves them at zero.
    attribute->rta_len = RTA_LENGTH(offsetof(tcp_info, tcpi_bytes_acked));
    out.clear();
    SockDiag::parseReplies(buffer, total, out, &error);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].sentBytes, 0);
    EXPECT_EQ(out[0].receivedBytes, 0);

    // The kernel's error reply ends the dump with its errno.
    header->nlmsg_type = NLMSG_ERROR;
    header->nlmsg_len = NLMSG_LENGTH(sizeof(nlmsgerr));
    reinterpret_cast<nlmsgerr*>(NLMSG_DATA(header))->error = -EPERM;
    out.clear();
    EXPECT_FALSE(SockDiag::parseReplies(buffer, NLMSG_ALIGN(header->nlmsg_len), out, &error));
    EXPECT_EQ(error, EPERM);
    EXPECT_TRUE(out.empty());
}

// The kernel's notice of a freed socket: no inode, state CLOSE, and counters that still hold
// the SYN and both FINs. The data alone is counted, and a notice of a socket that moved nothing
// is left out.
TEST(TcpCloseWatch, ParsesNoticesToTheDataBytes)
{
    alignas(nlmsghdr) char buffer[2048] = {};
    const auto notice = [&](std::size_t at, std::uint64_t acked, std::uint64_t received,
                            std::uint32_t cookie) {
        auto* header = reinterpret_cast<nlmsghdr*>(buffer + at);
        const auto infoLength = offsetof(tcp_info, tcpi_bytes_retrans) + 8;
        header->nlmsg_len =
            NLMSG_LENGTH(NLMSG_ALIGN(sizeof(inet_diag_msg)) + RTA_SPACE(infoLength));
        header->nlmsg_type = SOCK_DIAG_BY_FAMILY;
        auto* message = static_cast<inet_diag_msg*>(NLMSG_DATA(header));
        message->idiag_family = AF_INET;
        message->idiag_state = 7;
        message->id.idiag_sport = htons(40000);
        message->id.idiag_dport = htons(8080);
        message->id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
        message->id.idiag_cookie[0] = cookie;
        message->id.idiag_cookie[1] = 1;
        auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(message) +
                                                    NLMSG_ALIGN(sizeof(inet_diag_msg)));
        attribute->rta_type = INET_DIAG_INFO;
        attribute->rta_len = RTA_LENGTH(infoLength);
        tcp_info info{};
        info.tcpi_bytes_acked = acked;
        info.tcpi_bytes_received = received;
        info.tcpi_bytes_sent = acked > 2 ? acked - 2 : 0; // the data, once each
        std::memcpy(RTA_DATA(attribute), &info, infoLength);
        return NLMSG_ALIGN(header->nlmsg_len);
    };
    auto length = notice(0, 100002, 5001, 9);
    length += notice(length, 1, 1, 10); // connected, closed, nothing sent
    std::vector<TcpSocketCounters> out;
    TcpCloseWatch::parseNotices(buffer, length, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].inode, 0u);
    EXPECT_EQ(out[0].sentBytes, 100000);
    EXPECT_EQ(out[0].receivedBytes, 5000);
    EXPECT_EQ(out[0].cookie, (std::uint64_t{1} << 32) | 9);
    EXPECT_EQ(out[0].localPort, 40000);
    EXPECT_EQ(out[0].remotePort, 8080);
    EXPECT_EQ(out[0].remoteAddress[0], htonl(INADDR_LOOPBACK));
}

TEST(SockDiag, AShortLastMessageEndsTheWalkInsideTheBuffer)
{
    // 19 bytes: one 17-byte message whose aligned length (20) runs past the end. The walk
    // must stop there, not step to byte 20 and read on (AddressSanitizer sees the read).
    std::vector<std::uint32_t> words(5, 0);
    auto* header = reinterpret_cast<nlmsghdr*>(words.data());
    header->nlmsg_len = 17;
    header->nlmsg_type = 0x30; // not a reply this reader knows
    std::vector<TcpSocketCounters> out;
    int error = 0;
    EXPECT_TRUE(SockDiag::parseReplies(words.data(), 19, out, &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(out.empty());
}

std::uint64_t inodeOf(int fd)
{
    struct stat info {};
    ::fstat(fd, &info);
    return static_cast<std::uint64_t>(info.st_ino);
}

// One dump holds the sockets of both address families.
TEST(SockDiag, DumpHoldsIPv4AndIPv6Sockets)
{
    const auto listen = [](int family) {
        const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *v4;
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            length = sizeof *v6;
        }
        if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                        ::listen(fd, 1) != 0)) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    const int v4 = listen(AF_INET);
    ASSERT_GE(v4, 0);
    const int v6 = listen(AF_INET6);
    if (v6 < 0) {
        ::close(v4);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    int error = 0;
    const auto sockets = SockDiag::dumpTcp(&error);
    ASSERT_TRUE(sockets) << error;
    const auto familyOf = [&](std::uint64_t inode) {
        for (const auto& socket : *sockets)
            if (socket.inode == inode)
                return socket.family;
        return 0;
    };
    EXPECT_EQ(familyOf(inodeOf(v4)), AF_INET);
    EXPECT_EQ(familyOf(inodeOf(v6)), AF_INET6);
    std::set<std::uint64_t> inodes;
    for (const auto& socket : *sockets)
        EXPECT_TRUE(inodes.insert(socket.inode).second) << "listed twice: " << socket.inode;
    ::close(v4);
    ::close(v6);
}

// A socket only bound to a port has never connected: no connection and no bytes. A listening
// one is still listed.
TEST(SockDiag, DumpLeavesOutSocketsThatAreOnlyBound)
{
    const auto boundTo = [](bool listening) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                        (listening && ::listen(fd, 1) != 0))) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    const int bound = boundTo(false);
    const int listening = boundTo(true);
    ASSERT_GE(bound, 0);
    ASSERT_GE(listening, 0);
    int error = 0;
    const auto sockets = SockDiag::dumpTcp(&error);
    ASSERT_TRUE(sockets) << error;
    const auto listed = [&](int fd) {
        return std::any_of(sockets->begin(), sockets->end(),
                           [&](const auto& socket) { return socket.inode == inodeOf(fd); });
    };
    EXPECT_TRUE(listed(listening));
    EXPECT_FALSE(listed(bound));
    ::close(bound);
    ::close(listening);
}

TEST(SockDiag, DumpSeesALoopbackConnectionWithItsBytes)
{
    TestChild listener("tcp-listen:300000");
    const auto port = std::stoi(listener.readLine());
    TestChild sender("tcp-send:" + std::to_string(port) + ":300000");
    ASSERT_EQ(sender.readLine(), "done");
    ASSERT_EQ(listener.readLine(), "done");
    ProcFs proc;
    const auto senderSockets = proc.socketInodes(sender.pid());
    const auto listenerSockets = proc.socketInodes(listener.pid());
    int error = 0;
    const auto sockets = SockDiag::dumpTcp(&error);
    ASSERT_TRUE(sockets) << error;
    std::int64_t sent = 0;
    std::int64_t received = 0;
    for (const auto& socket : *sockets) {
        if (std::count(senderSockets.begin(), senderSockets.end(), socket.inode))
            sent += socket.sentBytes;
        if (std::count(listenerSockets.begin(), listenerSockets.end(), socket.inode))
            received += socket.receivedBytes;
    }
    EXPECT_EQ(sent, 300000);
    EXPECT_EQ(received, 300000);
}

// A connected pair over IPv4 loopback, both ends in this process, and the listener.
struct LoopbackPair {
    int listener = -1;
    int client = -1;
    int server = -1;

    LoopbackPair()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), length) == 0)
            server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~LoopbackPair()
    {
        for (const int fd : {listener, client, server})
            if (fd >= 0)
                ::close(fd);
    }
    bool ok() const { return server >= 0; }
};

// A process without privileges hears of the sockets the kernel frees, with what they moved
// to the last byte, under the cookie a dump gave them while they were open. Run as nobody.
TEST(TcpCloseWatch, AnUnprivilegedWatchGetsAClosedConnectionsLastCounters)
{
    const pid_t checker = ::fork();
    ASSERT_GE(checker, 0);
    if (checker == 0) {
        if (::getuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(10);
        TcpCloseWatch watch;
        if (!watch.isWatching())
            ::_exit(11);
        LoopbackPair pair; // left to the child's exit to close
        const int client = pair.client;
        const int server = pair.server;
        if (!pair.ok())
            ::_exit(12);
        const auto dumped = SockDiag::dumpTcp();
        std::uint64_t cookie = 0;
        if (dumped)
            for (const auto& socket : *dumped)
                if (socket.inode == inodeOf(client))
                    cookie = socket.cookie;
        if (server < 0 || cookie == 0)
            ::_exit(14);
        // The client sends 70,000 bytes and closes first; the server reads them all and the
        // client's end of file, answers 3,000 bytes, and closes.
        const std::string request(70000, 'q');
        const std::string reply(3000, 'r');
        if (::write(client, request.data(), request.size()) != 70000)
            ::_exit(15);
        ::shutdown(client, SHUT_WR);
        char sink[65536];
        ssize_t got = 0;
        while ((got = ::read(server, sink, sizeof sink)) > 0) {
        }
        if (::write(server, reply.data(), reply.size()) != 3000)
            ::_exit(16);
        ::close(server);
        while ((got = ::read(client, sink, sizeof sink)) > 0) {
        }
        ::close(client);
        // The kernel sends its notices from a worker of its own, a moment after the close.
        for (int attempt = 0; attempt < 500; ++attempt) {
            for (const auto& freed : watch.take())
                if (freed.cookie == cookie)
                    ::_exit(freed.sentBytes == 70000 && freed.receivedBytes == 3000 ? 0 : 17);
            ::usleep(10'000);
        }
        ::_exit(18);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(checker, &status, 0), checker);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Connections closing by the dozen between two takes, as a program that keeps opening them
// leaves them: each freed socket is told once, with its own counters, however many notices
// one read of the watch brings in.
TEST(TcpCloseWatch, ManySocketsFreedAtOnceAreEachToldOnceWithTheirOwnCounters)
{
    TcpCloseWatch watch;
    ASSERT_TRUE(watch.isWatching()) << std::strerror(watch.error());
    constexpr int kPairs = 40;
    std::vector<std::unique_ptr<LoopbackPair>> pairs;
    for (int i = 0; i < kPairs; ++i) {
        pairs.push_back(std::make_unique<LoopbackPair>());
        ASSERT_TRUE(pairs.back()->ok());
        ASSERT_GE(pairs.back()->client, 0);
    }
    // Pair i's client sends 100 + i bytes and gets 5,000 + i back.
    char sink[8192];
    for (int i = 0; i < kPairs; ++i) {
        const std::string request(100 + i, 'q');
        const std::string reply(5000 + i, 'r');
        ASSERT_EQ(::write(pairs[i]->client, request.data(), request.size()), 100 + i);
        ASSERT_EQ(::read(pairs[i]->server, sink, sizeof sink), 100 + i);
        ASSERT_EQ(::write(pairs[i]->server, reply.data(), reply.size()), 5000 + i);
        std::size_t got = 0;
        while (got < reply.size()) {
            const auto n = ::read(pairs[i]->client, sink, sizeof sink);
            ASSERT_GT(n, 0);
            got += static_cast<std::size_t>(n);
        }
        // The client is done sending, and the server hears it, before either closes: both
        // ends then count every byte and no more.
        ASSERT_EQ(::shutdown(pairs[i]->client, SHUT_WR), 0);
        ASSERT_EQ(::read(pairs[i]->server, sink, sizeof sink), 0);
    }
    const auto dumped = SockDiag::dumpTcp();
    ASSERT_TRUE(dumped);
    // By cookie: the pair and whether it is the client's end.
    std::map<std::uint64_t, std::pair<int, bool>> ours;
    for (const auto& socket : *dumped)
        for (int i = 0; i < kPairs; ++i) {
            if (socket.inode == inodeOf(pairs[i]->client))
                ours[socket.cookie] = {i, true};
            if (socket.inode == inodeOf(pairs[i]->server))
                ours[socket.cookie] = {i, false};
        }
    ASSERT_EQ(ours.size(), 2U * kPairs);
    for (auto& pair : pairs) {
        ::close(std::exchange(pair->server, -1));
        ASSERT_EQ(::read(pair->client, sink, sizeof sink), 0);
        ::close(std::exchange(pair->client, -1));
    }
    pairs.clear();

    std::map<std::uint64_t, int> told;
    for (int attempt = 0; attempt < 500 && told.size() < ours.size(); ++attempt) {
        for (const auto& freed : watch.take()) {
            const auto it = ours.find(freed.cookie);
            if (it == ours.end())
                continue;
            ++told[freed.cookie];
            const auto [pair, isClient] = it->second;
            EXPECT_EQ(freed.sentBytes, isClient ? 100 + pair : 5000 + pair);
            EXPECT_EQ(freed.receivedBytes, isClient ? 5000 + pair : 100 + pair);
        }
        if (told.size() < ours.size())
            ::usleep(10'000);
    }
    EXPECT_EQ(told.size(), ours.size());
    for (const auto& [cookie, times] : told)
        EXPECT_EQ(times, 1) << cookie;
}

const TcpSocketCounters* find(const std::vector<TcpSocketCounters>& sockets, int fd)
{
    for (const auto& socket : sockets)
        if (socket.inode == inodeOf(fd))
            return &socket;
    return nullptr;
}

// Reads until a read takes no dump, checking each read with `check`: other tests' sockets
// coming and going make a lookup fail now and then, and a dump follows, just as right. Fails
// with `otherwise` when 50 reads in a row dumped.
template <typename Check>
void expectAReadWithoutADump(TcpSocketReader& reader, Check check, const char* otherwise)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto dumpsBefore = reader.dumpCount();
        int error = 0;
        const auto sockets = reader.read(&error);
        ASSERT_TRUE(sockets) << std::strerror(error);
        check(*sockets);
        if (::testing::Test::HasFatalFailure() || reader.dumpCount() == dumpsBefore)
            return;
    }
    ADD_FAILURE() << otherwise;
}

// While the activity counters stand still the reader looks the last dump's sockets up one by
// one; what it reads is what a dump would. A socket that closed just drops out, without a dump.
TEST(TcpSocketReader, LooksKnownSocketsUpAndDropsOneThatCloses)
{
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok()) << std::strerror(errno);
    // An IPv6 listener too, where there is IPv6: it is looked up by its own family.
    const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 loopback6{};
    loopback6.sin6_family = AF_INET6;
    loopback6.sin6_addr = in6addr_loopback;
    const bool hasV6 = v6 >= 0 &&
                       ::bind(v6, reinterpret_cast<sockaddr*>(&loopback6), sizeof loopback6) == 0 &&
                       ::listen(v6, 1) == 0;
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closeV6{v6};
    TcpSocketReader reader([] { return TcpActivity{1, 2, 3, 4}; }, 1000);
    int error = 0;
    auto first = reader.read(&error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(reader.dumpCount(), 1u);
    ASSERT_TRUE(find(*first, pair.client) && find(*first, pair.server));
    EXPECT_TRUE(find(*first, pair.listener));

    const std::string bytes(5000, 'x');
    ASSERT_EQ(::write(pair.client, bytes.data(), bytes.size()), 5000);
    std::string in(5000, '\0');
    std::size_t got = 0;
    while (got < in.size()) {
        const auto n = ::read(pair.server, in.data() + got, in.size() - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    ASSERT_NO_FATAL_FAILURE(expectAReadWithoutADump(
        reader,
        [&](const auto& sockets) {
            const auto* client = find(sockets, pair.client);
            const auto* server = find(sockets, pair.server);
            ASSERT_TRUE(client && server && find(sockets, pair.listener));
            if (hasV6)
                ASSERT_TRUE(find(sockets, v6));
            EXPECT_EQ(client->sentBytes, 5000);
            EXPECT_EQ(server->receivedBytes, 5000);
            const auto dumped = SockDiag::dumpTcp(&error);
            ASSERT_TRUE(dumped) << error;
            EXPECT_EQ(*client, *find(*dumped, pair.client));
            EXPECT_EQ(*server, *find(*dumped, pair.server));
        },
        "every read dumped"));

    // The client waits out its close; the server's end, closed by its peer, stays open with
    // what it received.
    const auto clientInode = inodeOf(pair.client);
    ::close(pair.client);
    pair.client = -1;
    const auto isClient = [&](const auto& socket) { return socket.inode == clientInode; };
    ASSERT_NO_FATAL_FAILURE(expectAReadWithoutADump(
        reader,
        [&](const auto& afterClose) {
            EXPECT_TRUE(std::none_of(afterClose.begin(), afterClose.end(), isClient));
            const auto* server = find(afterClose, pair.server);
            ASSERT_TRUE(server && find(afterClose, pair.listener));
            const auto dumped = SockDiag::dumpTcp(&error);
            ASSERT_TRUE(dumped) << error;
            EXPECT_EQ(*server, *find(*dumped, pair.server));
            EXPECT_TRUE(std::none_of(dumped->begin(), dumped->end(), isClient));
        },
        "every read after the close dumped"));
}

// A listener opened while another socket closed moves no counter but the tables' count, which
// the close took back down: the reader reads the listeners afresh and finds it, without a
// dump. One more socket in the tables, or a connection made, makes it dump.
TEST(TcpSocketReader, FindsAListenerOpenedWhileASocketClosed)
{
    TcpActivity activity{10, 20, 30, 40};
    TcpSocketReader reader([&activity] { return activity; }, 1000);
    auto pair = std::make_unique<LoopbackPair>();
    ASSERT_TRUE(pair->ok()) << std::strerror(errno);
    int error = 0;
    ASSERT_TRUE(reader.read(&error)) << error;
    const auto listenerInode = inodeOf(pair->listener);

    // The pair closes, and a listener of its own takes the tables' count back up.
    pair.reset();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_NO_FATAL_FAILURE(expectAReadWithoutADump(
        reader,
        [&](const auto& sockets) {
            EXPECT_TRUE(find(sockets, listener));
            EXPECT_TRUE(std::none_of(sockets.begin(), sockets.end(), [&](const auto& socket) {
                return socket.inode == listenerInode;
            }));
        },
        "every read dumped"));

    // Fewer sockets in the tables: looked up. More, or a connection made: dumped.
    struct Case {
        const char* what;
        void (*change)(TcpActivity&);
        bool dumps;
    };
    const Case cases[] = {
        {"fewer IPv4 sockets", [](TcpActivity& a) { --a.inUse4; }, false},
        {"fewer IPv6 sockets", [](TcpActivity& a) { --a.inUse6; }, false},
        {"more IPv4 sockets", [](TcpActivity& a) { ++a.inUse4; }, true},
        {"more IPv6 sockets", [](TcpActivity& a) { ++a.inUse6; }, true},
        {"a connection made", [](TcpActivity& a) { ++a.activeOpens; }, true},
        {"a connection accepted", [](TcpActivity& a) { ++a.passiveOpens; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Other tests' sockets may make a lookup fail and a read dump: the case is read again
        // from the same counters until the reader looked up, or dumped where it must.
        bool asExpected = false;
        for (int attempt = 0; attempt < 50 && !asExpected; ++attempt) {
            ASSERT_TRUE(reader.read(&error)) << error; // settled on the counters as they stand
            c.change(activity);
            const auto dumpsBefore = reader.dumpCount();
            const auto sockets = reader.read(&error);
            ASSERT_TRUE(sockets) << error;
            EXPECT_TRUE(find(*sockets, listener));
            const bool dumped = reader.dumpCount() > dumpsBefore;
            if (c.dumps)
                EXPECT_TRUE(dumped);
            asExpected = dumped == c.dumps;
        }
        EXPECT_TRUE(asExpected);
    }
    ::close(listener);
}

// A socket opened since the last dump is found as soon as the counters moved, and every
// `fullEvery` reads the sockets are dumped whatever the counters say.
TEST(TcpSocketReader, DumpsWhenTheCountersMoveAndEveryFewReads)
{
    TcpActivity activity{10, 20, 30, 40};
    TcpSocketReader reader([&activity] { return activity; }, 3);
    int error = 0;
    ASSERT_TRUE(reader.read(&error)) << error;
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok()) << std::strerror(errno);
    ++activity.activeOpens;
    const auto dumps = reader.dumpCount();
    const auto sockets = reader.read(&error);
    ASSERT_TRUE(sockets) << error;
    EXPECT_EQ(reader.dumpCount(), dumps + 1);
    EXPECT_TRUE(find(*sockets, pair.client) && find(*sockets, pair.server));

    // Three reads hold at least one dump even with the counters still.
    const auto before = reader.dumpCount();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(reader.read(&error)) << error;
    EXPECT_GE(reader.dumpCount(), before + 1);

    // Counters that cannot be read: every read dumps.
    TcpSocketReader blind([] { return std::optional<TcpActivity>(); }, 1000);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(blind.read(&error)) << error;
    EXPECT_EQ(blind.dumpCount(), 2u);
}

// Connections made and closed between two reads leave the tables, as the real counters find
// them, holding only sockets the reader knows: the next read looks those up without a dump,
// though the counters moved. One still open when the counters are read is dumped and found.
TEST(TcpSocketReader, ConnectionsThatCameAndWentBetweenReadsCostNoDump)
{
    LoopbackPair steady;
    ASSERT_TRUE(steady.ok()) << std::strerror(errno);
    TcpSocketReader reader({}, 1000);
    int error = 0;
    ASSERT_TRUE(reader.read(&error)) << error;
    // Other tests' sockets coming and going, and the passing pair's last close still under
    // way, make a read dump now and then; after each such read a few dump without asking.
    bool lookedUp = false;
    for (int attempt = 0; attempt < 200 && !lookedUp; ++attempt) {
        {
            LoopbackPair passing;
            ASSERT_TRUE(passing.ok()) << std::strerror(errno);
        }
        const auto dumpsBefore = reader.dumpCount();
        const auto sockets = reader.read(&error);
        ASSERT_TRUE(sockets) << error;
        lookedUp = reader.dumpCount() == dumpsBefore;
        if (lookedUp)
            EXPECT_TRUE(find(*sockets, steady.client) && find(*sockets, steady.server) &&
                        find(*sockets, steady.listener));
    }
    EXPECT_TRUE(lookedUp) << "every read dumped";

    LoopbackPair open;
    ASSERT_TRUE(open.ok()) << std::strerror(errno);
    const auto dumpsBefore = reader.dumpCount();
    const auto sockets = reader.read(&error);
    ASSERT_TRUE(sockets) << error;
    EXPECT_EQ(reader.dumpCount(), dumpsBefore + 1);
    EXPECT_TRUE(find(*sockets, open.client) && find(*sockets, open.server));
}

// A connection whose handshake ended before a dump but that its listener accepts only after it
// has no inode at that dump, and gets one later without any counter moving: the next read
// dumps again and finds it.
TEST(TcpSocketReader, AConnectionAcceptedAfterADumpIsFoundByTheNextRead)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);

    TcpSocketReader reader([] { return TcpActivity{1, 2, 3, 4}; }, 1000);
    int error = 0;
    ASSERT_TRUE(reader.read(&error)) << error;
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(server, 0);
    const auto sockets = reader.read(&error);
    ASSERT_TRUE(sockets) << error;
    EXPECT_TRUE(find(*sockets, server));
    EXPECT_EQ(reader.dumpCount(), 2u);
    // Once every connection has been accepted, reads look the sockets up again (other tests'
    // connections waiting to be accepted may make one dump now and then).
    bool lookedUp = false;
    for (int attempt = 0; attempt < 50 && !lookedUp; ++attempt) {
        const auto dumpsBefore = reader.dumpCount();
        ASSERT_TRUE(reader.read(&error)) << error;
        lookedUp = reader.dumpCount() == dumpsBefore;
    }
    EXPECT_TRUE(lookedUp) << "every read dumped";
    for (const int fd : {listener, client, server})
        ::close(fd);
}

// Netlink sockets are kept from one exchange to the next. One whose exchange ended early
// (a reply the reader refused, a lookup of a socket gone since) still holds replies, and must
// never serve the next exchange: every later dump and lookup reads its own answers whole.
TEST(SockDiag, AnExchangeEndedEarlyLeavesNothingForTheNext)
{
    // Enough listeners that a dump takes several buffers.
    std::vector<int> listeners;
    std::set<std::uint16_t> ports;
    for (int i = 0; i < 400; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        ports.insert(ntohs(address.sin_port));
        listeners.push_back(fd);
    }
    const auto ours = [&](const std::vector<TcpSocketCounters>& sockets) {
        std::multiset<std::uint16_t> found;
        for (const auto& socket : sockets)
            if (socket.family == AF_INET && socket.state == 10 && ports.contains(socket.localPort))
                found.insert(socket.localPort);
        return found;
    };
    const std::multiset<std::uint16_t> expected(ports.begin(), ports.end());

    inet_diag_req_v2 request{};
    request.sdiag_family = AF_INET;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0U;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A reader that gives up on the first buffer of a long dump.
        int buffers = 0;
        int error = 0;
        EXPECT_FALSE(netlinkDump(
            NETLINK_SOCK_DIAG, SOCK_DIAG_BY_FAMILY, &request, sizeof request,
            [&buffers](const void*, std::size_t, int* readError) {
                ++buffers;
                *readError = EIO;
                return false;
            },
            &error));
        EXPECT_EQ(error, EIO);
        EXPECT_EQ(buffers, 1);

        std::vector<TcpSocketKey> keys;
        const auto dumped = SockDiag::dumpTcp(nullptr, &keys);
        ASSERT_TRUE(dumped);
        EXPECT_EQ(ours(*dumped), expected);

        // A lookup that fails part way (the first socket it asks for is gone), then one that
        // succeeds.
        std::vector<TcpSocketCounters> mine;
        std::vector<TcpSocketKey> mineKeys;
        for (std::size_t i = 0; i < dumped->size(); ++i)
            if (ours({(*dumped)[i]}).size() == 1) {
                mine.push_back((*dumped)[i]);
                mineKeys.push_back(keys[i]);
            }
        ASSERT_EQ(mine.size(), ports.size());
        auto broken = mine;
        broken.front().inode += 1; // found, but not as it was
        EXPECT_EQ(SockDiag::lookUpTcp(broken, mineKeys), std::nullopt);
        // Another socket where a known one was fails a lookup that leaves closed ones out too.
        std::vector<bool> gone;
        EXPECT_EQ(SockDiag::lookUpTcp(broken, mineKeys, &gone), std::nullopt);
        const auto looked = SockDiag::lookUpTcp(mine, mineKeys);
        ASSERT_TRUE(looked);
        EXPECT_EQ(*looked, mine);
    }
    for (const int fd : listeners)
        ::close(fd);
}

TEST(TcpActivity, ParsesTheKernelsCounters)
{
    const std::string snmp =
        "Ip: Forwarding DefaultTTL\nIp: 1 64\n"
        "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails\n"
        "Tcp: 1 200 120000 -1 7720 7223 446\n"
        "Udp: InDatagrams\nUdp: 5\n";
    const std::string sockstat = "sockets: used 9\nTCP: inuse 12 orphan 0 tw 3 alloc 14 mem 889\n"
                                 "UDP: inuse 0 mem 0\n";
    const std::string sockstat6 = "TCP6: inuse 5\nUDP6: inuse 0\n";
    EXPECT_EQ(TcpActivity::parse(snmp, sockstat, sockstat6), (TcpActivity{7720, 7223, 12, 5}));
    // No IPv6: no sockstat6, and no IPv6 socket.
    EXPECT_EQ(TcpActivity::parse(snmp, sockstat, ""), (TcpActivity{7720, 7223, 12, 0}));

    const struct {
        std::string snmp, sockstat, sockstat6;
    } broken[] = {
        {"Ip: Forwarding\nIp: 1\n", sockstat, sockstat6},                   // no Tcp lines
        {"Tcp: ActiveOpens PassiveOpens\n", sockstat, sockstat6},           // names only
        {"Tcp: ActiveOpens PassiveOpens\nTcp: 5 x\n", sockstat, sockstat6}, // not a number
        {"Tcp: ActiveOpens\nTcp: 5\n", sockstat, sockstat6},                // one missing
        {snmp, "sockets: used 9\nUDP: inuse 0\n", sockstat6},               // no TCP line
        {snmp, sockstat, "UDP6: inuse 0\n"},                                // no TCP6 line
        {snmp, "TCP: inuse\n", sockstat6},                                  // cut short
    };
    for (const auto& text : broken)
        EXPECT_FALSE(TcpActivity::parse(text.snmp, text.sockstat, text.sockstat6))
            << text.snmp << "|" << text.sockstat << "|" << text.sockstat6;
    EXPECT_TRUE(TcpActivity::read());
}

// The counters are read again and again (through kept handles): each reading sees the
// connections opened since the last.
TEST(TcpActivity, EachReadingSeesTheConnectionsOpenedSince)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    auto last = TcpActivity::read();
    ASSERT_TRUE(last);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(client, 0);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const int server = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(server, 0);
        const auto now = TcpActivity::read();
        ASSERT_TRUE(now);
        EXPECT_GT(now->activeOpens, last->activeOpens);
        EXPECT_GT(now->passiveOpens, last->passiveOpens);
        ::close(server);
        ::close(client);
        last = now;
    }
    ::close(listener);
}

} // namespace
} // namespace varnelle::platform
