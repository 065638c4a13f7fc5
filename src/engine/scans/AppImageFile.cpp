/*
 * Answers two questions about a candidate AppImage by reading its bytes: does it carry the magic,
 * and does it hold update information. Both checks open the file through a small owning descriptor
 * and read at explicit offsets, so no file position is shared between steps. The second check goes
 * from the ELF header to the section name table, then through the sections. A failed open or a
 * malformed header gives false instead of an error.
 */
#include "engine/scans/AppImageFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace varnelle::AppImageFile {

namespace {

class Fd {
public:
    // O_NOFOLLOW refuses a path whose last part is a symbolic link, and O_NONBLOCK keeps the open
    // from hanging on a FIFO that has no writer.
    explicit Fd(const std::filesystem::path& file)
        : m_fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK))
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

    bool readAt(void* out, std::size_t size, std::uint64_t offset) const
    {
        // pread takes a signed offset, so a larger value read from a header would turn negative in
        // the cast. A short read also counts as failure, so callers never see a half-filled
        // buffer.
        if (offset > static_cast<std::uint64_t>(INT64_MAX))
            return false;
        const auto got = ::pread(m_fd, out, size, static_cast<off_t>(offset));
        return got == static_cast<ssize_t>(size);
    }

private:
    int m_fd;
};

template <typename T> T fromLittle(const unsigned char* p)
{
    T v = 0;
    // Each byte is widened to T before the shift; bytes 34 12 (hex) give 0x1234.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
    return v;
}

} // namespace

bool hasMagic(const std::filesystem::path& file)
{
    Fd fd(file);
    if (fd.get() < 0)
        return false;
    unsigned char head[11]{};
    if (!fd.readAt(head, sizeof head, 0))
        return false;
    return head[8] == 'A' && head[9] == 'I' && (head[10] == 1 || head[10] == 2);
}

bool hasUpdateInformation(const std::filesystem::path& file)
{
    Fd fd(file);
    if (fd.get() < 0)
        return false;
    unsigned char ident[64]{};
    if (!fd.readAt(ident, sizeof ident, 0) || std::memcmp(ident,
                                                          "\x7f"
                                                          "ELF",
                                                          4) != 0)
        return false;
    const bool is64 = ident[4] == 2;
    if (ident[5] != 1)
        return false; // only little-endian images are built for the machines we run on

    std::uint64_t shoff = 0;
    std::uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
    if (is64) {
        shoff = fromLittle<std::uint64_t>(ident + 0x28);
        shentsize = fromLittle<std::uint16_t>(ident + 0x3A);
        shnum = fromLittle<std::uint16_t>(ident + 0x3C);
        shstrndx = fromLittle<std::uint16_t>(ident + 0x3E);
    } else {
        shoff = fromLittle<std::uint32_t>(ident + 0x20);
        shentsize = fromLittle<std::uint16_t>(ident + 0x2E);
        shnum = fromLittle<std::uint16_t>(ident + 0x30);
        shstrndx = fromLittle<std::uint16_t>(ident + 0x32);
    }
    // An entry may be longer than the standard header but not shorter, and 64 bytes also fit the
    // raw buffer below.
    const std::size_t minEntry = is64 ? 64 : 40;
    if (shentsize < minEntry || shnum == 0 || shnum > 4096 || shstrndx >= shnum)
        return false;

    struct Section {
        std::uint32_t name;
        std::uint64_t offset;
        std::uint64_t size;
    };
    auto readSection = [&](std::uint16_t index, Section& out) {
        unsigned char raw[64]{};
        if (!fd.readAt(raw, minEntry, shoff + std::uint64_t{index} * shentsize))
            return false;
        out.name = fromLittle<std::uint32_t>(raw);
        if (is64) {
            out.offset = fromLittle<std::uint64_t>(raw + 0x18);
            out.size = fromLittle<std::uint64_t>(raw + 0x20);
        } else {
            out.offset = fromLittle<std::uint32_t>(raw + 0x10);
            out.size = fromLittle<std::uint32_t>(raw + 0x14);
        }
        return true;
    };

    Section names{};
    if (!readSection(shstrndx, names) || names.size > (1u << 20))
        return false;
    // The extra zero byte ends a last name that lacks its own terminator, so strcmp stays inside
    // the table.
    std::vector<char> table(names.size + 1, '\0');
    if (names.size > 0 && !fd.readAt(table.data(), names.size, names.offset))
        return false;

    for (std::uint16_t i = 0; i < shnum; ++i) {
        Section s{};
        // A section that cannot be read or named is passed over; the search goes on.
        if (!readSection(i, s) || s.name >= names.size)
            continue;
        if (std::strcmp(table.data() + s.name, ".upd_info") != 0)
            continue;
        if (s.size == 0 || s.size > (1u << 16))
            return false;
        std::vector<char> body(s.size);
        if (!fd.readAt(body.data(), body.size(), s.offset))
            return false;
        return std::any_of(body.begin(), body.end(), [](char c) { return c != '\0'; });
    }
    return false;
}

} // namespace varnelle::AppImageFile
