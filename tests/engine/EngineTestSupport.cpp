/*
 * Makes files and trees of known size and age for the engine tests, and measures them in two
 * independent ways: through lstat and through the du command.
 */
#include "engine/EngineTestSupport.h"

#include <QProcess>

#include <chrono>
#include <fstream>
#include <string>

#include <QProcess>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle::test {

void writeFile(const std::filesystem::path& path, std::size_t bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Real bytes are written instead of extending the file, so that it takes up blocks on disk.
    // For 10,000 bytes the loop writes 4,096, 4,096 and 1,808.
    std::string block(4096, 'x');
    while (bytes > 0) {
        const auto n = std::min(bytes, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        bytes -= n;
    }
}

std::int64_t duBytes(const std::filesystem::path& path)
{
    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-s"), QStringLiteral("-B1"),
                                    QStringLiteral("--"), QString::fromStdString(path.string())});
    if (!du.waitForFinished(120'000) || du.exitStatus() != QProcess::NormalExit ||
        du.exitCode() != 0)
        return -1;
    // du prints the size, a tab and the path, so "12288\t/a/b" gives 12288.
    return QString::fromUtf8(du.readAllStandardOutput())
        .section(QLatin1Char('\t'), 0, 0)
        .toLongLong();
}

void writeDeepAndWideTree(const std::filesystem::path& root)
{
    std::filesystem::path level = root / "Deep";
    for (int depth = 0; depth < 40; ++depth) {
        writeFile(level / "here.bin", 3'000);
        // The size grows with the depth, from 5,000 bytes at the top to 8,900 at depth 39, so the
        // levels differ in what they add.
        writeFile(level / "beside" / "there.bin", 5'000 + 100 * static_cast<std::size_t>(depth));
        level /= "d";
    }
    writeFile(level / "bottom.bin", 300'000);
    // The folders first: a file system that lists the newest entries first lists them last.
    const auto wide = root / "Wide";
    for (int i = 0; i < 100; ++i)
        writeFile(wide / ("s" + std::to_string(i)) / "f.bin", 6'000);
    // Opened directly, without creating folders: the loop above has already made `wide`.
    for (int i = 0; i < 20'000; ++i) {
        const auto path = wide / ("e" + std::to_string(i));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

std::int64_t allocatedOf(const std::filesystem::path& path)
{
    struct stat st {};
    // lstat measures a symbolic link itself and not its target. A path that cannot be read counts
    // as 0.
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    // st_blocks counts units of 512 bytes whatever the file system's block size: a 3,000-byte file
    // in one 4,096-byte block has 8 of them, giving 4,096.
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

void ageBy(const std::filesystem::path& path, double hoursAgo)
{
    using namespace std::chrono;
    const auto when = system_clock::now() - duration_cast<system_clock::duration>(
                                                duration<double, std::ratio<3600>>(hoursAgo));
    // Split below into whole seconds and the nanoseconds left over, as timespec needs, so
    // fractions of an hour survive: 1.5 hours is 5,400 seconds back.
    const auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    times[0].tv_nsec = static_cast<long>(ns % 1'000'000'000);
    // The first entry is the access time and the second the modification time; both get the same
    // moment.
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace varnelle::test
