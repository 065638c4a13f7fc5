/*
 * Runs a temporary copy of cat as a live process and asks whether its pid matches an expected path
 * and owner. One argument is changed at a time, then the file's mode, then the file itself, so
 * each refusal has a single cause.
 */
#include "helper/daemon/ClientCheck.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle {
namespace {

namespace fs = std::filesystem;

TEST(ClientCheck, OnlyTheInstalledRootOwnedProgramPasses)
{
    QTemporaryDir dir;
    const fs::path program = fs::path(dir.path().toStdString()) / "client";
    fs::copy_file("/bin/cat", program);
    ::chmod(program.c_str(), 0755);

    QProcess child; // cat waits on its open stdin until it is closed
    child.start(QString::fromStdString(program.string()), {});
    ASSERT_TRUE(child.waitForStarted());
    const pid_t pid = static_cast<pid_t>(child.processId());
    // The copy belongs to whoever runs the test, so the effective uid takes root's place as the
    // expected owner.
    const uid_t owner = ::geteuid();

    EXPECT_TRUE(isTrustedClientExecutable(pid, program, owner));
    EXPECT_FALSE(isTrustedClientExecutable(pid, "/bin/cat", owner)) << "another program";
    EXPECT_FALSE(isTrustedClientExecutable(pid, program, owner + 1)) << "another owner";
    EXPECT_FALSE(isTrustedClientExecutable(::getpid(), program, owner)) << "another process";
    EXPECT_FALSE(isTrustedClientExecutable(0, program, owner));

    // 0775 adds group write and 0757 adds write for others; either one alone must be refused.
    for (const mode_t writable : {mode_t(0775), mode_t(0757)}) {
        ::chmod(program.c_str(), writable);
        EXPECT_FALSE(isTrustedClientExecutable(pid, program, owner)) << std::oct << writable;
    }
    ::chmod(program.c_str(), 0755);
    // Passing again at 0755 ties the refusals above to the mode, and leaves replacement as the
    // only cause below.
    ASSERT_TRUE(isTrustedClientExecutable(pid, program, owner));

    // Replaced under the running process: a new file at the same path is not what runs.
    fs::remove(program);
    fs::copy_file("/bin/cat", program);
    ::chmod(program.c_str(), 0755);
    EXPECT_FALSE(isTrustedClientExecutable(pid, program, owner));

    child.closeWriteChannel();
    child.waitForFinished();
}

} // namespace
} // namespace varnelle
