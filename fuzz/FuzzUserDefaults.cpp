// A settings document as found on disk: loaded through the file-backed store (a document that
// does not parse is set aside in the scratch folder) and every kind of value read back.
#include "FuzzInput.h"
#include "core/settings/UserDefaults.h"

#include <QtGlobal>

using namespace varnelle::fuzz;

// The store's warning about a damaged file is right for nearly every input; printed, it
// would bury the fuzzer's own report.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto dir = scratchDirectory() / "settings";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    const auto file = dir / "standard.json";
    writeFile(file, asText(data, size));

    varnelle::UserDefaults defaults(file);
    for (const char* key : {"a", "b", "c", "d", "$data", "$date", ""}) {
        (void)defaults.contains(key);
        (void)defaults.boolValue(key);
        (void)defaults.integer(key);
        (void)defaults.doubleValue(key);
        (void)defaults.string(key);
        (void)defaults.date(key);
        (void)defaults.data(key);
        (void)defaults.array(key);
        (void)defaults.dictionary(key);
    }
    return 0;
}
