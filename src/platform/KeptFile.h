#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace varnelle::platform {

// A small file of the kernel's (/proc, /sys) read again and again through one handle: the
// kernel makes such a file anew for every read from its start, so a handle kept open gives
// fresh figures and spares opening the file (a path lookup) and closing it on every sample.
// A read that fails through the kept handle (a /sys device that went away, perhaps to come
// back under the same name) closes it and opens the path afresh. Only files of the kernel's
// own file systems are kept open: a handle to an ordinary file would go on reading the old
// one after it was replaced. A handle opened through /proc/self is reopened in a process
// forked since, whose "self" is another. Thread-safe.
class KeptFile {
public:
    // `wholeInOneRead`: the kernel makes the whole file in one go (a single record, as
    // /proc/stat, /proc/meminfo or a /sys attribute), so a read that leaves room in the
    // buffer got all of it. Otherwise (a table such as /proc/net/route, which the kernel may
    // give a page at a time) reads go on until the end of the file.
    explicit KeptFile(std::filesystem::path path, bool wholeInOneRead = true,
                      std::size_t limit = 1 << 20);
    ~KeptFile();
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    // The file's text, cut at `limit` bytes; none when it cannot be opened or read.
    std::optional<std::string> read();

    const std::filesystem::path& path() const { return m_path; }
    // Whether the last read left a handle open for the next one.
    bool keepsHandle() const;
    // Whether `fd` is a file of /proc or /sys, which the kernel makes anew for every read.
    static bool onKernelFileSystem(int fd);

private:
    std::optional<std::string> readFrom(int fd) const;
    void closeLocked();

    const std::filesystem::path m_path;
    const bool m_wholeInOneRead;
    const std::size_t m_limit;
    mutable std::mutex m_lock;
    int m_fd = -1;
    pid_t m_openedBy = 0;
    std::size_t m_lastSize = 0; // sizes the next read's buffer
};

} // namespace varnelle::platform
