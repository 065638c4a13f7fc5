// The mount table: /proc/self/mountinfo as the kernel writes it, and as the pseudo file
// system test reads its types.
#include "FuzzInput.h"
#include "core/disk/MountTable.h"
#include "platform/PseudoFileSystem.h"

using varnelle::fuzz::scratchDirectory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = varnelle::fuzz::asText(data, size);
    for (const auto& entry : varnelle::MountTable::parse(text))
        (void)varnelle::platform::isPseudoFileSystemType(entry.filesystemType);
    (void)varnelle::MountTable::unescape(text);
    // The lookup the scanners make, through the file-backed table they hold.
    const auto file = scratchDirectory() / "mountinfo";
    varnelle::fuzz::writeFile(file, text);
    varnelle::MountTable table(file);
    (void)table.mountFor("/home/person/Documents");
    (void)table.mountFor("/");
    return 0;
}
