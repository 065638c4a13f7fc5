// An AppImage as any download may be: the magic test and the ELF section walk that looks for
// embedded update information, over a file of whatever bytes.
#include "FuzzInput.h"
#include "engine/scans/AppImageFile.h"

#include <string_view>

using namespace varnelle;
using namespace varnelle::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = asText(data, size);
    static const auto file = scratchDirectory() / "image.AppImage";
    writeFile(file, text);

    // The magic is three bytes at a fixed place: exactly that, nothing else.
    const bool magic =
        size >= 11 && data[8] == 'A' && data[9] == 'I' && (data[10] == 1 || data[10] == 2);
    if (AppImageFile::hasMagic(file) != magic)
        __builtin_trap();

    // Update information is claimed only for an ELF file that names the section and holds
    // some byte other than zero.
    if (AppImageFile::hasUpdateInformation(file)) {
        if (!text.starts_with("\x7f"
                              "ELF") ||
            text.find(".upd_info") == std::string_view::npos)
            __builtin_trap();
    }
    return 0;
}
