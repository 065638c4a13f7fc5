/*
 * Finds which installed Debian package owns each of a wanted set of paths, and the MD5 checksum
 * recorded for it. build() reads dpkg's admin directory in three steps that all feed m_owned: the
 * status file for installed packages and their configuration files, then the diversions, then the
 * packages' checksum lists. The order sets the precedence, since diversions are entered first and
 * the later steps only add paths not yet present. find() is a plain lookup in the result.
 */
#include "platform/DpkgFileIndex.h"

#include "platform/TextFile.h"

#include <fstream>
#include <vector>

namespace varnelle::platform {

namespace {

struct InstalledPackage {
    std::string name;
    std::string architecture;
};

// Splits "d41d8cd98f00b204e9800998ecf8427e  usr/bin/x" into checksum and absolute path.
std::optional<std::pair<std::string, std::string>> checksumLine(std::string_view line)
{
    // 32 checksum characters, a space and at least one more character make 34. The second
    // separating space is dropped by the loop below, and the relative "usr/bin/x" becomes
    // "/usr/bin/x" to match the wanted paths.
    if (line.size() < 34 || line[32] != ' ')
        return std::nullopt;
    auto path = line.substr(33);
    while (!path.empty() && path.front() == ' ')
        path.remove_prefix(1);
    if (!path.empty() && path.back() == '\r')
        path.remove_suffix(1);
    if (path.empty())
        return std::nullopt;
    std::string absolute = path.front() == '/' ? std::string(path) : "/" + std::string(path);
    return std::make_pair(std::string(line.substr(0, 32)), std::move(absolute));
}

} // namespace

std::optional<DpkgFileIndex> DpkgFileIndex::build(const std::filesystem::path& adminDir,
                                                  const std::set<std::string>& wanted,
                                                  std::stop_token stop)
{
    std::ifstream status(adminDir / "status");
    std::error_code ec;
    // Nullopt says there is no readable dpkg database here, unlike an index in which nothing was
    // found. The error_code overload keeps a failed check from throwing.
    if (!status || !std::filesystem::is_directory(adminDir / "info", ec))
        return std::nullopt;

    DpkgFileIndex index;
    std::vector<InstalledPackage> installed;
    std::map<std::string, std::pair<std::string, std::string>> conffiles; // path → (pkg, md5)

    // One paragraph at a time; a package counts when it is fully installed.
    std::string line;
    InstalledPackage current;
    bool isInstalled = false;
    bool inConffiles = false;
    std::vector<std::pair<std::string, std::string>> currentConffiles;
    // Decides about a package only once its paragraph is complete, so the order of the Status,
    // Package and Conffiles fields does not matter. Several blank lines in a row do no harm, as
    // the reset leaves an empty name.
    auto endParagraph = [&] {
        if (isInstalled && !current.name.empty()) {
            installed.push_back(current);
            index.m_installed.insert(current.name);
            for (auto& [path, md5] : currentConffiles)
                if (wanted.contains(path))
                    conffiles.emplace(path, std::make_pair(current.name, md5));
        }
        current = {};
        isInstalled = false;
        inConffiles = false;
        currentConffiles.clear();
    };
    while (std::getline(status, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) {
            endParagraph();
            continue;
        }
        // An indented line continues the field above it; only those under Conffiles are of
        // interest.
        if (line.front() == ' ' || line.front() == '\t') {
            if (!inConffiles)
                continue;
            // " /etc/x.conf 0123abcd… [obsolete]"
            const auto content = trimmed(line);
            // From "/etc/x.conf 0123abcd obsolete" the first space ends the path and the next one
            // ends the checksum, dropping the flag. With no flag, find() gives npos and the whole
            // rest is taken.
            const auto space = content.find(' ');
            if (space == std::string_view::npos)
                continue;
            auto rest = trimmed(content.substr(space + 1));
            const auto md5 = rest.substr(0, rest.find(' '));
            currentConffiles.emplace_back(std::string(content.substr(0, space)), std::string(md5));
            continue;
        }
        // Any unindented line ends the Conffiles list; without this, continuation lines of a later
        // field would be read as configuration files.
        inConffiles = false;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const auto field = std::string_view(line).substr(0, colon);
        // The space in the " installed" test below matters: "install ok installed" passes, while
        // "install ok half-installed" and "install ok not-installed" do not.
        const auto value = trimmed(std::string_view(line).substr(colon + 1));
        if (field == "Package")
            current.name = std::string(value);
        else if (field == "Architecture")
            current.architecture = std::string(value);
        else if (field == "Status")
            isInstalled = value.ends_with(" installed");
        else if (field == "Conffiles")
            inConffiles = true;
    }
    // The last paragraph may end with the file and no blank line.
    endParagraph();

    // Diverted paths belong to a package, but their checksum is another file's.
    std::ifstream diversions(adminDir / "diversions");
    // Each diversion takes three lines: the original path, the path it is diverted to, and the
    // package. An incomplete group at the end is ignored.
    std::vector<std::string> triple;
    while (std::getline(diversions, line)) {
        triple.push_back(line);
        if (triple.size() < 3)
            continue;
        // Both paths are marked as diverted and given no checksum, so neither is compared with one
        // that describes different contents.
        for (int i = 0; i < 2; ++i)
            if (wanted.contains(triple[static_cast<std::size_t>(i)]))
                index.m_owned[triple[static_cast<std::size_t>(i)]] =
                    Ownership{triple[2], std::nullopt, true};
        triple.clear();
    }

    for (auto& [path, owner] : conffiles)
        if (!index.m_owned.contains(path))
            index.m_owned.emplace(path, Ownership{owner.first, owner.second, false});

    // The checksum files, read until every wanted path has been found.
    std::size_t found = index.m_owned.size();
    // m_owned holds wanted paths only, so its size reaching that of `wanted` means all are settled
    // and the remaining lists need not be opened. A stop request also ends the loop; the index
    // built so far is returned.
    for (const auto& package : installed) {
        if (found >= wanted.size() || stop.stop_requested())
            break;
        // A name is a file name inside info/: one that could lead elsewhere is no package's.
        if (package.name.find('/') != std::string::npos)
            continue;
        std::ifstream sums(adminDir / "info" / (package.name + ".md5sums"));
        // Packages installable for several architectures at once have it in the file name, as in
        // "libc6:amd64.md5sums". A successful open() clears the failure left by the first attempt,
        // so the loop below can read.
        if (!sums && !package.architecture.empty())
            sums.open(adminDir / "info" / (package.name + ":" + package.architecture + ".md5sums"));
        while (sums && std::getline(sums, line)) {
            auto parsed = checksumLine(line);
            if (!parsed || !wanted.contains(parsed->second))
                continue;
            // Does nothing for a path already present: diversions and configuration files keep
            // their entry, and among packages listing the same path the first in the status file
            // wins.
            auto [it, added] = index.m_owned.emplace(parsed->second,
                                                     Ownership{package.name, parsed->first, false});
            if (added)
                ++found;
        }
    }
    return index;
}

// Nullopt also covers paths that were not in the wanted set given to build(), so it does not by
// itself mean that no package owns the path.
std::optional<DpkgFileIndex::Ownership> DpkgFileIndex::find(const std::string& path) const
{
    auto it = m_owned.find(path);
    if (it == m_owned.end())
        return std::nullopt;
    return it->second;
}

} // namespace varnelle::platform
