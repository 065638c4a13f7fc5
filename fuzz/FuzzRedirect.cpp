// The head of one request that reached the sign-in's loopback listener, from anything on this
// machine that can connect to it. Only a GET of "/" to 127.0.0.1:<port> carrying the attempt's
// state may be taken as the browser's way back.
#include "FuzzInput.h"
#include "cloud/LoopbackReceiver.h"

using namespace varnelle;
using namespace varnelle::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray head(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto verdict = LoopbackReceiver::judge(head, 43210, "s7ate");
    if (verdict.parameters.has_value() != (verdict.status == 200))
        __builtin_trap();
    if (verdict.parameters) {
        const auto state = verdict.parameters->find("state");
        if (state == verdict.parameters->end() || state->second != "s7ate" ||
            !head.trimmed().startsWith("GET "))
            __builtin_trap();
    }
    return 0;
}
