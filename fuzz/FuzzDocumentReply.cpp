// The hosted document service's answers: a query's documents and a listing's page. Whatever
// arrives, nothing is thrown; what does not fit is passed over, and every document kept has
// an object of fields.
#include "FuzzInput.h"
#include "cloud/DocumentClient.h"

using namespace varnelle;
using namespace varnelle::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto json = nlohmann::json::parse(asText(data, size), nullptr, false);
    if (json.is_discarded())
        return 0;
    const auto documents = DocumentClient::documentsFromQuery(json);
    if (documents.size() > (json.is_array() ? json.size() : 0))
        __builtin_trap();
    for (const auto& document : documents)
        if (!document.fields.is_object())
            __builtin_trap();

    std::string next = "left from before";
    const auto ids = DocumentClient::idsFromPage(json, next);
    const auto listed = json.is_object() ? json.find("documents") : json.end();
    const std::size_t most =
        json.is_object() && listed != json.end() && listed->is_array() ? listed->size() : 0;
    // A page that is no object ends the listing: no token from before may survive.
    if (ids.size() > most || (!json.is_object() && !next.empty()))
        __builtin_trap();
    return 0;
}
