// dpkg's status file as the package database reads it for installed sizes and versions. Each
// package the input names is asked for, with one name it does not.
#include "FuzzInput.h"
#include "engine/scans/DpkgDatabase.h"
#include "platform/TextFile.h"

#include <set>

using namespace varnelle;
using namespace varnelle::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = asText(data, size);
    static const auto admin = [] {
        const auto dir = scratchDirectory() / "dpkg-status";
        std::filesystem::create_directories(dir / "info");
        return dir;
    }();
    writeFile(admin / "status", text);

    std::set<std::string> names{"not-in-the-file"};
    for (std::size_t at = text.find("Package:"); at != std::string_view::npos && names.size() < 64;
         at = text.find("Package:", at + 1)) {
        const auto end = text.find('\n', at);
        names.emplace(platform::trimmed(text.substr(
            at + 8, end == std::string_view::npos ? std::string_view::npos : end - at - 8)));
    }
    const DpkgDatabase database(admin);
    for (const auto& [name, package] : database.packages(names)) {
        // Only what was asked for, with sizes in whole KiB that never wrapped below zero.
        if (!names.contains(name) || package.installedBytes < 0 ||
            package.installedBytes % 1024 != 0)
            __builtin_trap();
        if (package.version &&
            (package.version->empty() || platform::trimmed(*package.version) != *package.version))
            __builtin_trap();
    }
    return 0;
}
