// The local model server's answers: its list of models and a chat completion's text. An
// answer that cannot be read is nothing, never an exception; a text read is the one the
// answer holds, so writing it back into the same shape reads it again unchanged.
#include "FuzzInput.h"
#include "assistant/ModelServerReply.h"

#include <nlohmann/json.hpp>

using namespace varnelle;
using namespace varnelle::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto body = asText(data, size);
    if (const auto models = ModelServerReply::servedModels(body)) {
        nlohmann::json again = {{"data", nlohmann::json::array()}};
        for (const auto& id : *models)
            again["data"].push_back({{"id", id}});
        std::string text;
        try {
            text = again.dump();
        } catch (const nlohmann::json::exception&) {
            return 0; // an id that is not valid UTF-8 cannot be written back as JSON text
        }
        if (ModelServerReply::servedModels(text) != models)
            __builtin_trap();
    }
    if (const auto content = ModelServerReply::answerContent(body)) {
        const nlohmann::json again = {{"choices", {{{"message", {{"content", *content}}}}}}};
        std::string text;
        try {
            text = again.dump();
        } catch (const nlohmann::json::exception&) {
            return 0;
        }
        if (ModelServerReply::answerContent(text) != content)
            __builtin_trap();
    }
    return 0;
}
