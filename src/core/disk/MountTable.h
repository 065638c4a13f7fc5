#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// One line of a mountinfo table.
struct MountEntry {
    int mountID = 0;
    int parentID = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;
    std::string mountPoint;
    std::string options;
    std::string filesystemType;
    std::string source;
    std::string superOptions;

    bool operator==(const MountEntry&) const = default;
};

// The process's mount table, read from a mountinfo file (/proc/self/mountinfo unless a test
// points it at a fixture). It is parsed once and read again only when it changes: the kernel
// flags a change on the proc file through poll(); a plain file counts as changed when its
// size, time or inode differ. Safe to share between threads.
class MountTable {
public:
    explicit MountTable(std::filesystem::path mountInfoPath = "/proc/self/mountinfo");
    ~MountTable();
    MountTable(const MountTable&) = delete;
    MountTable& operator=(const MountTable&) = delete;

    // The mount that holds an absolute, normalised path: the longest mount point that is the
    // path or one of its parents; of equal ones the later (the one mounted on top) wins.
    std::optional<MountEntry> mountFor(std::string_view path);

    // Every entry, in the file's order (after a refresh).
    std::vector<MountEntry> entries();

    // How many times the file has been parsed; lets callers see that nothing was re-read.
    int parseCount();

    // Parses mountinfo text; malformed lines are skipped.
    static std::vector<MountEntry> parse(std::string_view text);

    // Undoes the kernel's octal escapes ("\040" for a space) in a mountinfo field.
    static std::string unescape(std::string_view field);

private:
    void refreshIfChanged();
    bool changedSinceRead();
    void reload();

    std::filesystem::path m_path;
    std::mutex m_mutex;
    std::vector<MountEntry> m_entries;
    int m_fd = -1;
    bool m_isProc = false;
    bool m_loaded = false;
    int m_parseCount = 0;
    // Identity of a plain file at its last read.
    long long m_size = -1;
    long long m_mtimeNs = -1;
    unsigned long long m_inode = 0;
};

} // namespace varnelle
