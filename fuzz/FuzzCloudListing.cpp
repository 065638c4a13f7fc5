// One listing page as a cloud provider's server sent it: Dropbox's list_folder answer,
// Google Drive's changes or files page and OneDrive's delta page, each read by its provider.
// A page that does not decode must end in the provider's error, never in a crash or a
// link that leaves the provider's own host.
#include "FuzzInput.h"
#include "cloud/DropboxProvider.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/OneDriveProvider.h"

#include <cctype>
#include <exception>
#include <string_view>

using namespace varnelle;
using namespace varnelle::fuzz;

namespace {

template <typename Read> void readPage(Read read)
{
    try {
        const CloudPage page = read();
        (void)page;
    } catch (const std::exception&) {
        // The provider's own error for a page it cannot read: the expected outcome.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(asText(data, size));
    static const OneDriveProvider oneDrive(nullptr, nullptr,
                                           CloudEndpoint{"graph.microsoft.com", {}},
                                           [] { return std::chrono::system_clock::time_point{}; });
    readPage([&] { return DropboxProvider::parse(body); });
    readPage([&] { return GoogleDriveProvider::parse(body); });
    readPage([&] { return oneDrive.parse(body); });
    if (const auto link = oneDrive.graphURL(body)) {
        // Host names compare without case; anything else would carry the token elsewhere.
        constexpr std::string_view own = "https://graph.microsoft.com/";
        std::string start = link->substr(0, own.size());
        for (char& c : start)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (start != own)
            __builtin_trap();
    }
    return 0;
}
