// The head of one request that reached the sign-in's loopback listener, from anything on this
// machine that can connect to it. Only a GET of "/" to 127.0.0.1:<port> carrying the attempt's
// state may be taken as the browser's way back; one with another state is refused, and may at
// most end the attempt with the error it reports, carrying nothing else.
#include "FuzzInput.h"
#include "cloud/LoopbackReceiver.h"

using namespace varnelle;
using namespace varnelle::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray head(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto verdict = LoopbackReceiver::judge(head, 43210, "s7ate");
    if (verdict.parameters && !head.trimmed().startsWith("GET "))
        __builtin_trap();
    if (verdict.status == 200) {
        if (!verdict.parameters)
            __builtin_trap();
        const auto state = verdict.parameters->find("state");
        if (state == verdict.parameters->end() || state->second != "s7ate")
            __builtin_trap();
    } else if (verdict.parameters) {
        // Refused: only the reported error goes on, and never a sign of success.
        if (verdict.parameters->size() != 1 || !verdict.parameters->contains("error") ||
            verdict.signedIn)
            __builtin_trap();
    }
    return 0;
}
